/*
 * Holds the parallel search and the all-pairs search to the same answers: on shared generated
 * point sets, each row must equal the oracle's row in index and in distance, with no tolerance.
 * Further tests fix the behaviour at the edges, such as ties, duplicate points, the bounded
 * candidate buffer, the order of the input checks, progress and cancellation. The last test turns
 * neighbour tables into lists and checks their order and symmetry. Error cases compare the code
 * and both message texts, so rewording a message means changing it here too.
 */
#include "spatial/knn.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "spatial/test_point_sets.h"

namespace morvex::spatial {
namespace {

using point_sets::PointSet;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_error(const std::function<void()>& f, int32_t code, const std::string& en,
                  const std::string& zh) {
  // Does not end the test on a mismatch, so the cases after it still run.
  EXPECT_TRUE(testing::raises(f, code, en, zh));
}

// Compares the first k entries of an expected row, which may be longer, with row i of the table.
// Slot s of point i sits at i * k + s. A failed assertion leaves only this helper, so the caller
// goes on to its next row.
void expect_row(const KnnResult& r, size_t i, const std::vector<std::pair<double, int32_t>>& row) {
  const size_t k = static_cast<size_t>(r.k);
  ASSERT_GE(row.size(), k);
  for (size_t s = 0; s < k; ++s) {
    ASSERT_EQ(r.index[i * k + s], row[s].second) << "point " << i << " slot " << s;
    ASSERT_EQ(r.dist[i * k + s], row[s].first) << "point " << i << " slot " << s;
  }
}

// Rows of search results against the comparison of all pairs. Each result
// either leaves the point itself out or lists it.
void expect_matches_oracle(const PointSet& p, Metric m, const std::vector<const KnnResult*>& others,
                           const std::vector<const KnnResult*>& with_self) {
  // Becomes the largest k among the results, so that one oracle row per point serves them all.
  int32_t k = 0;
  for (const KnnResult* r : others) {
    ASSERT_EQ(r->n, static_cast<int64_t>(p.x.size()));
    ASSERT_EQ(r->index.size(), p.x.size() * static_cast<size_t>(r->k));
    k = std::max(k, r->k);
  }
  for (const KnnResult* r : with_self) {
    ASSERT_EQ(r->n, static_cast<int64_t>(p.x.size()));
    k = std::max(k, r->k);
  }
  for (size_t i = 0; i < p.x.size(); ++i) {
    // Nothing is excluded here, so the row may list point i itself; the extra entry makes up for
    // its removal below. With k = 6 the row has 7 entries and 6 are left. If duplicates of lower
    // index push i out of the row, nothing is removed and the first 6 are still right.
    auto all = point_sets::oracle_row(p, m, p.x[i], p.y[i], -1, static_cast<size_t>(k) + 1);
    // Must come before the erase, since these results list the point itself.
    for (const KnnResult* r : with_self) expect_row(*r, i, all);
    std::erase_if(all, [&](const auto& c) { return c.second == static_cast<int32_t>(i); });
    for (const KnnResult* r : others) expect_row(*r, i, all);
  }
}

// Exercises the pool: chunks of 1024 points go to different threads.
TEST(ConcurrencyKnn, ParallelSearchEqualsTheOracleForOneAndEightThreads) {
  // 2100 points make three chunks and 1300 make two, so the pool of eight has work to share in
  // both cases.
  const PointSet flat = point_sets::planar_with_ties(2100, 21);
  const PointSet geo = point_sets::geographic_mixed(1300, 22);
  Context one(1, 0, {});
  Context eight(8, 0, {});
  for (uint32_t code : {0u, 1u, 3u, 5u}) {
    const Metric m{code};
    const PointSet& p = is_geographic(m) ? geo : flat;
    SCOPED_TRACE(code);
    const KnnResult a = knn(one, p.x, p.y, 6, m, false);
    const KnnResult b = knn(eight, p.x, p.y, 6, m, false);
    // A different k from the searches above: the comparison takes each result's own k and checks
    // that many slots.
    const KnnResult c = knn(one, p.x, p.y, 3, m, true);
    const KnnResult d = knn(eight, p.x, p.y, 3, m, true);
    expect_matches_oracle(p, m, {&a, &b}, {&c, &d});
  }
}

TEST(ConcurrencyKnn, ThreadCountDoesNotChangeTheResult) {
  // Five chunks, and the two planar metrics that the test above leaves out. Whole tables are
  // compared here, without the oracle.
  const PointSet flat = point_sets::planar_with_ties(5000, 23);
  Context one(1, 0, {});
  Context eight(8, 0, {});
  for (uint32_t code : {2u, 4u}) {
    const KnnResult a = knn(one, flat.x, flat.y, 10, Metric{code}, false);
    const KnnResult b = knn(eight, flat.x, flat.y, 10, Metric{code}, false);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.dist, b.dist);
  }
}

TEST(ConcurrencyKnn, LowestFailingPointIsReported) {
  // An unknown metric measures NaN everywhere: every point fails, and the
  // error names the first one whatever thread met it.
  const PointSet flat = point_sets::planar_with_ties(4000, 24);
  // 4000 points make four chunks, so a later chunk can fail before the first one has.
  Context ctx(8, 0, {});
  expect_error([&] { knn(ctx, flat.x, flat.y, 2, Metric{7}, false); }, 2,
               "Point 1 has fewer valid neighbours than requested (distances are not finite).",
               "第 1 个点的有效邻居少于所需数量（距离不是有限值）。");
}

TEST(Knearneigh, SameNeighboursAsTheParallelSearch) {
  Context ctx(1, 0, {});
  const PointSet flat = point_sets::planar_with_ties(300, 25);
  const PointSet geo = point_sets::geographic_mixed(300, 26);
  for (uint32_t code = 0; code <= 5; ++code) {
    const Metric m{code};
    const PointSet& p = is_geographic(m) ? geo : flat;
    // k = n - 1: past half the points the index measures every point.
    for (int k : {1, 7, 30, 299}) {
      const KnnResult a = knearneigh(p.x, p.y, k, m, false, &ctx);
      // Each point has 299 others. For k of 1, 7 and 30, 2k stays below that count, so the index
      // tries its tree; 299 makes it compare all points.
      const KnnResult b = knn(ctx, p.x, p.y, k, m, false);
      const KnnResult c = knearneigh(p.x, p.y, k, m, true);
      expect_matches_oracle(p, m, {&a, &b}, {&c});
    }
  }
}

// The all-pairs search reports its progress as it goes, in its span and under
// its message, and stops when the host answers stop; the neighbours are those
// of a search that reports nothing.
TEST(Knearneigh, ReportsProgressInsideTheSearchAndStopsWhenCancelled) {
  const PointSet p = point_sets::planar_with_ties(1500, 27);
  const SearchProgress span{0.05, 0.3, "neighbours"};
  for (bool self : {false, true}) {
    std::vector<std::pair<double, std::string>> seen;
    Context ctx(1, 0, [&](double f, const char* m) {
      // A null message becomes an empty string, because a std::string cannot be built from a null
      // pointer.
      seen.emplace_back(f, m != nullptr ? m : "");
      return false;
    });
    const KnnResult reported = knearneigh(p.x, p.y, 5, Metric::Euclidean, self, &ctx, &span);
    const KnnResult quiet = knearneigh(p.x, p.y, 5, Metric::Euclidean, self);
    EXPECT_EQ(reported.index, quiet.index);
    EXPECT_EQ(reported.dist, quiet.dist);
    ASSERT_EQ(seen.size(), 6u);  // points 0, 256, ..., 1280
    for (size_t i = 0; i < seen.size(); ++i) {
      // Report i comes at point 256 * i, before that point counts as done: the second gives 0.05 +
      // 0.25 * 256 / 1500, about 0.093, and the last about 0.263, so the end of the span is not
      // reported.
      EXPECT_EQ(seen[i].first, 0.05 + 0.25 * static_cast<double>(256 * i) / 1500.0);
      EXPECT_EQ(seen[i].second, "neighbours");
    }
    int calls = 0;
    // Lets the first report pass and stops at the second, so the search has to be under way when
    // it is cancelled.
    Context stop(1, 0, [&](double, const char*) { return ++calls == 2; });
    EXPECT_THROW(knearneigh(p.x, p.y, 5, Metric::Euclidean, self, &stop, &span), morvex::Cancelled);
    // No further report may follow the one that was answered with stop.
    EXPECT_EQ(calls, 2);
  }
}

TEST(Knearneigh, TiesAndDuplicates) {
  Context ctx(1, 0, {});
  // Three points at distance 1 from (0, 0): the lowest index wins.
  const std::vector<double> x{1.0, 0.0, -1.0, 0.0}, y{0.0, 1.0, 0.0, 0.0};
  for (bool self : {false, true}) {
    // Adding self to k makes room for the point itself, which takes slot 0 at distance 0. The
    // first real neighbour is then in slot self: entry 3 * 1 + 0 = 3 without the point, 3 * 2 + 1
    // = 7 with it.
    const KnnResult a = knearneigh(x, y, 1 + self, Metric::Euclidean, self);
    const KnnResult b = knn(ctx, x, y, 1 + self, Metric::Euclidean, self);
    EXPECT_EQ(a.index[3 * a.k + self], 0);
    EXPECT_EQ(b.index[3 * b.k + self], 0);
  }
  // Two points at one location: each the other's nearest at distance 0.
  const std::vector<double> dx{2.0, 2.0, 5.0}, dy{3.0, 3.0, 3.0};
  const KnnResult d = knearneigh(dx, dy, 1, Metric::EuclideanRounded, false);
  // The third point is 3 away from both others and takes index 0, the lower one.
  EXPECT_EQ(d.index, (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(d.dist[0], 0.0);
  EXPECT_EQ(d.dist[1], 0.0);
  // With the point itself: the lower index lists itself first, the higher one
  // lists the lower one first and then itself.
  const KnnResult s = knearneigh(dx, dy, 2, Metric::EuclideanRounded, true);
  EXPECT_EQ(s.index, (std::vector<int32_t>{0, 1, 0, 1, 2, 0}));
  EXPECT_EQ(knn(ctx, dx, dy, 2, Metric::EuclideanRounded, true).index, s.index);
}

TEST(Knearneigh, CandidateBufferLimits) {
  // A fixed seed gives the same points on every run.
  std::mt19937_64 gen(27);
  std::uniform_real_distribution<double> u(0.0, 1000.0);
  std::vector<double> x(1000), y(1000, 0.0);
  for (double& v : x) v = u(gen);
  const std::string ties_en = "Too many ties in the k-nearest-neighbour search.";
  const std::string ties_zh = "k 近邻搜索中并列的距离过多。";
  const std::vector<double> x500(x.begin(), x.begin() + 500), y500(500, 0.0);
  EXPECT_NO_THROW(knearneigh(x500, y500, 499, Metric::Hypot, false));
  // Both values pass the k < 999 check and still overflow the candidate buffer on 1000 points, so
  // the error is the one for ties and not the one for k.
  for (int k : {500, 998}) {
    expect_error([&] { knearneigh(x, y, k, Metric::Hypot, false); }, 2, ties_en, ties_zh);
  }
  expect_error([&] { knearneigh(x, y, 999, Metric::Hypot, false); }, 2,
               "Too many neighbours requested (k must be below 999).",
               "请求的邻居数过多（k 必须小于 999）。");
  // The indexed search has no such buffer: k = 999, the largest allowed for 1000 points without
  // the point itself, succeeds.
  Context ctx(2, 0, {});
  EXPECT_EQ(knn(ctx, x, y, 999, Metric::Hypot, false).k, 999);
}

TEST(Knearneigh, TiesError) {
  const std::string ties_en = "Too many ties in the k-nearest-neighbour search.";
  const std::string ties_zh = "k 近邻搜索中并列的距离过多。";
  // The other 999 points all at the same distance from point 1.
  std::vector<double> tx(1000, 1.0), ty(1000, 0.0);
  tx[0] = 0.0;
  expect_error([&] { knearneigh(tx, ty, 1, Metric::Euclidean, false); }, 2, ties_en, ties_zh);
  // With one point fewer, 998 equal distances remain, and these still fit.
  tx.pop_back();
  ty.pop_back();
  EXPECT_NO_THROW(knearneigh(tx, ty, 1, Metric::Euclidean, false));
}

TEST(KnnInput, ChecksInOrder) {
  Context ctx(1, 0, {});
  const std::vector<double> five{1, 2, 3, 4, 5}, four{1, 2, 3, 4};
  std::vector<double> bad_y(10, 1.0), ten(10, 2.0);
  bad_y[6] = kNaN;
  for (int search = 0; search < 2; ++search) {
    const auto run = [&](const std::vector<double>& x, const std::vector<double>& y, int k,
                         bool self) {
      if (search == 0) return knn(ctx, x, y, k, Metric::Euclidean, self);
      return knearneigh(x, y, k, Metric::Euclidean, self);
    };
    // Breaks two rules at once, the lengths and k = 0; the length error has to win.
    expect_error([&] { run(five, four, 0, false); }, 2, "Coordinate columns differ in length.",
                 "坐标列的长度不一致。");
    expect_error([&] { run(five, five, 0, false); }, 2,
                 "The number of neighbours k must be at least 1.", "邻居数 k 至少为 1。");
    expect_error([&] { run(five, five, 5, false); }, 2,
                 "k (5) must be smaller than the number of points (5).",
                 "k（5）必须小于点的个数（5）。");
    expect_error([&] { run(five, five, 6, true); }, 2,
                 "k (6) must be smaller than the number of points (5).",
                 "k（6）必须小于点的个数（5）。");
    // Counting the point itself allows k = n, one more than without it.
    EXPECT_EQ(run(five, five, 5, true).k, 5);
    expect_error([&] { run(ten, bad_y, 1, false); }, 2,
                 "Coordinates contain missing or infinite values (row 7).",
                 "坐标含有缺失值或无穷值（第 7 行）。");
    // The NaN in row 7 is still there, but k is checked before the coordinates are scanned.
    expect_error([&] { run(ten, bad_y, 20, false); }, 2,
                 "k (20) must be smaller than the number of points (10).",
                 "k（20）必须小于点的个数（10）。");
  }
  expect_error([&] { knearneigh(five, five, 2, Metric{6}, false); }, 2,
               "Point 1 has fewer valid neighbours than requested (distances are not finite).",
               "第 1 个点的有效邻居少于所需数量（距离不是有限值）。");
  expect_error([&] { knearneigh(five, five, 2, Metric{6}, true); }, 2,
               "Point 1 has fewer valid neighbours than requested (distances are not finite).",
               "第 1 个点的有效邻居少于所需数量（距离不是有限值）。");
  // Takes a 0-based index and names the point 1-based.
  expect_error([] { fewer_neighbours_error(41); }, 2,
               "Point 42 has fewer valid neighbours than requested (distances are not finite).",
               "第 42 个点的有效邻居少于所需数量（距离不是有限值）。");
}

TEST(Knearneigh, CancelledAtAPointStart) {
  Context ctx(1, 0, [](double, const char*) { return true; });
  // Cancels the context before either search starts. Both must then throw on it, although the
  // all-pairs search is given no progress span.
  EXPECT_THROW(ctx.progress(0.5, ""), Cancelled);
  const std::vector<double> x{1, 2, 3};
  EXPECT_THROW(knearneigh(x, x, 1, Metric::Euclidean, false, &ctx), Cancelled);
  EXPECT_THROW(knn(ctx, x, x, 1, Metric::Euclidean, false), Cancelled);
}

TEST(NeighbourLists, FromKnnResults) {
  KnnResult r;
  r.n = 6;
  r.k = 2;
  r.index = {5, 3, 0, 2, 1, 0, 0, 1, 3, 0, 1, 2};
  r.dist.assign(12, 1.0);
  const NeighbourList nb = knn2nb(r);
  // Each row keeps its k = 2 entries, so the offsets rise by 2; only the order within a row
  // changes, as 5, 3 becomes 3, 5.
  EXPECT_EQ(nb.offsets, (std::vector<int64_t>{0, 2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(nb.neighbours, (std::vector<int32_t>{3, 5, 0, 2, 0, 1, 0, 1, 0, 3, 1, 2}));

  KnnResult chain;
  chain.n = 3;
  chain.k = 1;
  // The relations are 0 to 1, 1 to 2 and 2 to 1. Row 1 gains 0 as the reverse of the first, while
  // the mutual pair 1 and 2 is listed once in each row, giving row sizes 1, 2 and 1.
  chain.index = {1, 2, 1};
  chain.dist = {1, 1, 1};
  const NeighbourList sym = knn2nb_symmetric(chain);
  EXPECT_EQ(sym.offsets, (std::vector<int64_t>{0, 1, 3, 4}));
  EXPECT_EQ(sym.neighbours, (std::vector<int32_t>{1, 0, 2, 1}));

  // Symmetry on a real search: j in row i exactly when i in row j.
  Context ctx(1, 0, {});
  const PointSet p = point_sets::planar_with_ties(300, 28);
  const KnnResult found = knn(ctx, p.x, p.y, 4, Metric::Euclidean, false);
  const NeighbourList s = knn2nb_symmetric(found);
  ASSERT_EQ(s.offsets.size(), 301u);
  // The binary search relies on sorted rows, which the loop below checks as well.
  const auto has = [&](int32_t i, int32_t j) {
    return std::binary_search(s.neighbours.begin() + s.offsets[i],
                              s.neighbours.begin() + s.offsets[i + 1], j);
  };
  for (int32_t i = 0; i < 300; ++i) {
    EXPECT_TRUE(std::is_sorted(s.neighbours.begin() + s.offsets[i],
                               s.neighbours.begin() + s.offsets[i + 1]));
    // Reaching the row's end means that no two adjacent entries are equal, which in a sorted row
    // rules out repeats.
    EXPECT_TRUE(std::adjacent_find(s.neighbours.begin() + s.offsets[i],
                                   s.neighbours.begin() + s.offsets[i + 1]) ==
                s.neighbours.begin() + s.offsets[i + 1]);
    // First, no relation found by the search is lost; then each listed entry must have its
    // reverse.
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(has(i, found.index[i * 4 + c]));
    for (int64_t e = s.offsets[i]; e < s.offsets[i + 1]; ++e) EXPECT_TRUE(has(s.neighbours[e], i));
  }

  KnnResult broken = chain;
  // The mark for no neighbour is refused, not skipped.
  broken.index[1] = -1;
  expect_error([&] { knn2nb_symmetric(broken); }, 7,
               "The neighbour table holds an invalid point index.", "邻居表含有无效的点索引。");
}

}  // namespace
}  // namespace morvex::spatial
