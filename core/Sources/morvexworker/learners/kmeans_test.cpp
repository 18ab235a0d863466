// k-means against R: the three algorithms with repeated starts, non-convergence,
// the centre-matrix form, the routines' edge cases and every driver refusal.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "learners/kmeans.h"
#include "learners/kmeans_algorithms.h"
#include "learners/kmeans_fixture.h"
#include "stats/na.h"
#include "stats/rng.h"

namespace morvex::r {
namespace {

using namespace kmeans_fixture;

// The inputs are drawn once, on first use, from fixed seeds: 20000 x 2 values for index 0 and 200
// x 2 for any other index. Callers get references to the shared vectors and must copy before
// changing a value.
const std::vector<double>& data_set(int32_t which) {
  static const std::vector<double> big = [] {
    RngState s;
    set_seed(s, 1);
    return rnorm(s, 40000, 0, 1);
  }();
  static const std::vector<double> small = [] {
    RngState s;
    set_seed(s, 2);
    return rnorm(s, 400, 0, 1);
  }();
  return which == 0 ? big : small;
}

::testing::AssertionResult near_all(const std::vector<double>& e, const std::vector<double>& a, double rel = 1e-12) {
  if (e.size() != a.size()) return ::testing::AssertionFailure() << "sizes " << e.size() << " and " << a.size();
  for (size_t i = 0; i < e.size(); ++i) {
    // Written as a negated <= so that a NaN on either side fails. The tolerance is relative for
    // values above 1 and absolute below: an expected 500 allows 5e-10, an expected 0.01 allows
    // 1e-12.
    if (!(std::fabs(e[i] - a[i]) <= rel * std::max(1.0, std::fabs(e[i])))) {
      return ::testing::AssertionFailure() << "entry " << i << ": expected " << e[i] << " got " << a[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// The parameter is a pointer to a fixture case, so each case must outlive the test run.
class KmeansR : public ::testing::TestWithParam<const Case*> {};

// Runs one recorded case through the driver and compares each result component with the recorded
// values. Integers must match exactly, floating-point values within a tolerance.
TEST_P(KmeansR, EqualsR) {
  const Case& c = *GetParam();
  const std::vector<double>& x = data_set(c.data);
  const int32_t m = c.data == 0 ? 20000 : 200;
  KmeansResult r;
  // A case without centre rows draws its starts from the seeded stream; otherwise the listed rows
  // become the initial centres and no stream is used.
  if (c.center_rows.empty()) {
    RngState state;
    set_seed(state, c.seed);
    r = kmeans(x, m, 2, c.k, random_stream(state), c.iter_max, c.nstart, static_cast<KmeansAlgorithm>(c.algorithm),
               nullptr);
  } else {
    std::vector<double> centres;
    for (int32_t j = 0; j < 2; ++j) {
      // The rows are numbered from 1 and x is column-major, so with m = 200 row 3 of the second
      // column is x[202]. Pushing column by column gives the k x p layout the driver takes.
      for (int32_t row : c.center_rows) centres.push_back(x[static_cast<size_t>(j) * m + row - 1]);
    }
    r = kmeans_with_centers(x, m, 2, centres, c.k, c.iter_max, static_cast<KmeansAlgorithm>(c.algorithm), nullptr);
  }
  EXPECT_EQ(r.iter, c.iter);
  // -1 stands for an absent fault code, which keeps it apart from a fault code of 0.
  EXPECT_EQ(r.ifault.value_or(-1), c.ifault);
  EXPECT_EQ(r.size, c.size);
  // Cases without a recorded assignment are covered by the checksum alone.
  if (!c.cluster.empty()) {
    EXPECT_EQ(r.cluster, c.cluster);
  }
  double checksum = 0;
  // Weighting by position catches exchanged labels that a plain sum would miss: (1, 2) gives 5,
  // (2, 1) gives 4. The sums are whole numbers far below 2^53, so the exact comparison holds.
  for (size_t i = 0; i < r.cluster.size(); ++i) checksum += static_cast<double>(r.cluster[i]) * static_cast<double>(i + 1);
  EXPECT_EQ(checksum, c.cluster_checksum);
  EXPECT_TRUE(near_all(c.centers, r.centers));
  EXPECT_TRUE(near_all(c.withinss, r.withinss));
  EXPECT_TRUE(near_all({c.tot_withinss, c.totss}, {r.tot_withinss, r.totss}));
  // The tolerance scales with totss because betweenss may be small beside the total it is part of.
  EXPECT_NEAR(r.betweenss, c.betweenss, 1e-12 * c.totss);
  std::vector<std::string> warnings;
  for (const Warning& w : r.warnings) warnings.push_back(w.en);
  // The whole list is compared, so a missing, extra or reordered warning fails.
  EXPECT_EQ(warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Fixture, KmeansR, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<const Case*>& info) { return std::string(info.param->name); });

// The limit in the message is 50 times the 20000 rows, which is 1000000. The warning belongs to
// the call as a whole, while the start that was kept ended with fault code 0.
TEST(KmeansR, HeadlineCase) {
  // set.seed(1); x <- matrix(rnorm(40000), 20000); set.seed(3); kmeans(x, 8, iter.max = 50, nstart = 25)
  RngState state;
  set_seed(state, 3);
  const KmeansResult r = kmeans(data_set(0), 20000, 2, 8, random_stream(state), 50, 25, KmeansAlgorithm::HartiganWong,
                                nullptr);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].en, "Quick-TRANSfer stage steps exceeded maximum (= 1000000)");
  EXPECT_EQ(r.warnings[0].zh, "Quick-TRANSfer 阶段步数超过上限（= 1000000）");
  EXPECT_EQ(r.iter, 5);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_NEAR(r.tot_withinss, 7999.938139449474, 1e-9);
}

// Owns the work arrays for one direct call of the Hartigan-Wong routine. Outputs start at -5 and
// the fault at -7, values the routine does not produce, so a test can tell what was left
// unwritten.
struct Hw {
  std::vector<double> x, c;
  int32_t m, p, k;
  std::vector<int32_t> ic1, ic2, nc, ncp, itran, live;
  std::vector<double> an1, an2, d, wss;
  int32_t iter = 50, fault = -7;
  Hw(std::vector<double> data, int32_t rows, std::vector<double> centres, int32_t clusters, int32_t limit)
      : x(std::move(data)), c(std::move(centres)), m(rows), p(static_cast<int32_t>(x.size()) / rows), k(clusters) {
    ic1.assign(m, -5);
    ic2.assign(m, -5);
    nc.assign(k, -5);
    ncp.assign(k, 0);
    itran.assign(k + 1, 0);
    // The first flag carries the quick-transfer step limit into the routine, which overwrites it,
    // so an instance serves for one run.
    itran[0] = limit;
    live.assign(k, 0);
    an1.assign(k, 0);
    an2.assign(k, 0);
    d.assign(m, 0);
    wss.assign(k, -5);
  }
  void run() {
    kmeans_hartigan_wong(x.data(), m, p, c.data(), k, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(),
                         ncp.data(), d.data(), itran.data(), live.data(), iter, wss.data(), fault, nullptr, nullptr);
  }
};

TEST(KmeansHartiganWong, EdgeCases) {
  const std::vector<double> line{0, 1, 2, 10, 11, 12, 20, 21};
  // k = 1 and k = m: fault 3 before any output is written.
  for (int32_t k : {1, 8}) {
    Hw h(line, 8, std::vector<double>(line.begin(), line.begin() + k), k, 400);
    h.run();
    EXPECT_EQ(h.fault, 3);
    EXPECT_EQ(h.ic1[0], -5);
    EXPECT_EQ(h.wss[0], -5);
  }
  // Two centres attract every point, the third (far away) stays empty.
  Hw empty(line, 8, {0, 20, 1000}, 3, 400);
  empty.run();
  EXPECT_EQ(empty.fault, 1);
  // k = 2 always reports one iteration.
  Hw two(line, 8, {0, 1}, 2, 400);
  two.run();
  EXPECT_EQ(two.fault, 0);
  EXPECT_EQ(two.iter, 1);
  EXPECT_EQ(two.nc, (std::vector<int32_t>{3, 5}));
  // A step limit of 1 stops in the first quick-transfer stage with finished
  // centres and sums of squares.
  // Centres 0, 1, 2 make the optimal-transfer stage move points, so the
  // quick-transfer stage is reached.
  Hw limited(line, 8, {0, 1, 2}, 3, 1);
  limited.run();
  EXPECT_EQ(limited.fault, 4);
  // Works out each mean and sum of squares again from the assignment alone, so it checks that the
  // outputs agree with each other without fixing which points go where.
  for (int32_t l = 0; l < 3; ++l) {
    double sum = 0, ss = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < 8; ++i) {
      if (limited.ic1[i] == l + 1) {
        sum += line[i];
        ++count;
      }
    }
    // Has to stop the test here, as count divides below.
    ASSERT_GT(count, 0);
    EXPECT_DOUBLE_EQ(limited.c[l], sum / count);
    for (int32_t i = 0; i < 8; ++i) {
      if (limited.ic1[i] == l + 1) ss += (line[i] - sum / count) * (line[i] - sum / count);
    }
    EXPECT_DOUBLE_EQ(limited.wss[l], ss);
  }
}

// Unlike Hartigan-Wong, these two routines have no fault argument, so an empty cluster shows only
// in its size and centre.
TEST(KmeansLloydMacQueen, LimitAndEmptyCluster) {
  const std::vector<double> line{0, 1, 2, 10, 11, 12};
  for (bool macqueen : {false, true}) {
    // Declared inside the loop because centres and iter are overwritten by each call. Even the
    // point 12 is far nearer to 1 (121) than to 100 (7744), so the third cluster gets nothing.
    std::vector<double> c{0, 1, 100};
    std::vector<int32_t> cl(6), nc(3);
    std::vector<double> wss(3);
    int32_t m = 6, p = 1, k = 3, iter = 50;
    if (macqueen) {
      kmeans_macqueen(line.data(), m, p, c.data(), k, cl.data(), iter, nc.data(), wss.data());
    } else {
      kmeans_lloyd(line.data(), m, p, c.data(), k, cl.data(), iter, nc.data(), wss.data());
    }
    EXPECT_LE(iter, 50) << macqueen;
    EXPECT_EQ(nc[2], 0) << macqueen;  // reported as a size of 0, no fault
    EXPECT_TRUE(std::isnan(c[2]) || c[2] == 100) << macqueen;
  }
  // Lloyd not converging within its limit reports limit + 1.
  std::vector<double> c{0, 1};
  std::vector<int32_t> cl(6), nc(2);
  std::vector<double> wss(2);
  // The single pass allowed changes the assignment from its -1 start, so no pass without changes
  // is seen and the count ends at 1 + 1.
  int32_t m = 6, p = 1, k = 2, iter = 1;
  kmeans_lloyd(line.data(), m, p, c.data(), k, cl.data(), iter, nc.data(), wss.data());
  EXPECT_EQ(iter, 2);
}

// Each bad input must raise its own code with both the English and the Chinese message. Most calls
// break one rule and keep the other arguments valid, so that the expected refusal is the one
// reached.
TEST(KmeansDriver, Refusals) {
  const std::vector<double> x{1, 2, 3, 4, 5, 6};  // 3 x 2
  RngState state;
  set_seed(state, 1);
  const RandomStream stream = random_stream(state);
  const auto hw = KmeansAlgorithm::HartiganWong;
  struct Case {
    const char* name;
    int32_t m, p, k, iter_max, nstart;
    int32_t code;
    std::string en, zh;
  };
  // In "negative m" the product -3 * -2 is 6, the true size of x, so comparing the product with
  // the size would not be enough. In "k = m" three rows can be drawn from three, and the refusal
  // is about the range of k.
  const std::vector<Case> cases = {
      {"wrong size", 2, 2, 1, 10, 1, 2, "kmeans: the data matrix has the wrong size.", "kmeans：数据矩阵的大小不对。"},
      {"negative m", -3, -2, 1, 10, 1, 2, "kmeans: the data matrix has the wrong size.", "kmeans：数据矩阵的大小不对。"},
      {"k 0", 3, 2, 0, 10, 1, 1, "number of cluster centres must lie between 1 and nrow(x)", "聚类中心个数必须介于 1 与 nrow(x) 之间"},
      {"iter.max 0", 3, 2, 2, 0, 1, 1, "'iter.max' must be positive", "'iter.max' 必须为正数"},
      {"nstart 0", 3, 2, 2, 10, 0, 1, "must have same number of columns in 'x' and 'centers'", "'x' 与 'centers' 的列数必须相同"},
      {"k > m", 3, 2, 4, 10, 1, 1, "cannot take a sample larger than the population when 'replace = FALSE'",
       "replace = FALSE 时，抽样数不能大于总体大小"},
      {"k = m", 3, 2, 3, 10, 1, 1, "number of cluster centres must lie between 1 and nrow(x)", "聚类中心个数必须介于 1 与 nrow(x) 之间"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(testing::raises([&] { kmeans(x, c.m, c.p, c.k, stream, c.iter_max, c.nstart, hw, nullptr); }, c.code,
                                c.en, c.zh))
        << c.name;
  }
  // Three distinct rows, k = 4.
  const std::vector<double> dup{1, 1, 2, 3, 1, 1, 2, 3};
  EXPECT_TRUE(testing::raises([&] { kmeans(dup, 4, 2, 4, stream, 10, 2, hw, nullptr); }, 1,
                              "more cluster centers than distinct data points.", "聚类中心个数多于不同数据点的个数。"));
  // An empty stream has no function to call, so it must be refused before the first draw.
  EXPECT_TRUE(testing::raises([&] { kmeans(x, 3, 2, 2, RandomStream{}, 10, 1, hw, nullptr); }, 7,
                              "kmeans: the initial centres need the R random stream (sample.int).",
                              "kmeans：初始中心需要 R 随机数流（sample.int）。"));
  // Returns one value where two are asked for.
  const RandomStream short_stream{[](int64_t, int64_t size) { return std::vector<int64_t>(size - 1, 1); }};
  EXPECT_TRUE(testing::raises([&] { kmeans(x, 3, 2, 2, short_stream, 10, 1, hw, nullptr); }, 7,
                              "kmeans: sample.int returned the wrong number of values.", "kmeans：sample.int 返回的数值个数不对。"));
  // Has the right count, but row numbers start at 1, so 0 would point before the matrix.
  const RandomStream zero_stream{[](int64_t, int64_t size) { return std::vector<int64_t>(size, 0); }};
  EXPECT_TRUE(testing::raises([&] { kmeans(x, 3, 2, 2, zero_stream, 10, 1, hw, nullptr); }, 7,
                              "kmeans: sample.int returned an index out of range.", "kmeans：sample.int 返回的下标越界。"));
  // The matrix form.
  const std::vector<double> centres{1, 3, 4, 6};
  EXPECT_TRUE(testing::raises([&] { kmeans_with_centers(x, 3, 2, centres, 3, 10, hw, nullptr); }, 1,
                              "must have same number of columns in 'x' and 'centers'", "'x' 与 'centers' 的列数必须相同"));
  // Column-major, so both centres are the row (1, 4).
  const std::vector<double> same{1, 1, 4, 4};
  EXPECT_TRUE(testing::raises([&] { kmeans_with_centers(x, 3, 2, same, 2, 10, hw, nullptr); }, 1,
                              "initial centers are not distinct", "初始中心有重复"));
  // Four distinct centres for three rows, so the check for duplicates passes and the count is what
  // fails.
  const std::vector<double> four{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(testing::raises([&] { kmeans_with_centers(x, 3, 2, four, 4, 10, hw, nullptr); }, 1,
                              "more cluster centers than data points", "聚类中心个数多于数据点个数"));
  EXPECT_TRUE(testing::raises([&] { kmeans_with_centers(x, 3, 2, centres, 2, 0, hw, nullptr); }, 1,
                              "'iter.max' must be positive", "'iter.max' 必须为正数"));
  // Hartigan-Wong's empty cluster is an error of the run.
  const std::vector<double> line{0, 1, 2, 10, 11, 12, 20, 21};
  const std::vector<double> far{0, 20, 1000};
  EXPECT_TRUE(testing::raises([&] { kmeans_with_centers(line, 8, 1, far, 3, 10, hw, nullptr); }, 6,
                              "empty cluster: try a better set of initial centers", "出现空簇：请换一组更好的初始中心"));
}

TEST(KmeansDriver, LloydEmptyClusterWarnsTwiceAroundNonConvergence) {
  // Centre 3 never attracts a point; one iteration does not converge.
  const std::vector<double> line{0, 1, 2, 10, 11, 12};
  const std::vector<double> centres{0, 1, 100};
  const KmeansResult r = kmeans_with_centers(line, 6, 1, centres, 3, 1, KmeansAlgorithm::Lloyd, nullptr);
  // The order matters: the empty-cluster warning comes both before and after the one about
  // convergence. The message uses the singular because the limit is 1.
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_EQ(r.warnings[0].en, "empty cluster: try a better set of initial centers");
  EXPECT_EQ(r.warnings[1].en, "did not converge in 1 iteration");
  EXPECT_EQ(r.warnings[1].zh, "未在 1 次迭代内收敛");
  EXPECT_EQ(r.warnings[2].en, "empty cluster: try a better set of initial centers");
  EXPECT_EQ(r.ifault, 2);
}

// Covers how rows are told apart, the second draw when the first holds duplicates, and the
// single-cluster case.
TEST(KmeansDriver, DistinctRowsAndDraws) {
  const double na = na_real();
  const double nan_a = std::bit_cast<double>(uint64_t{0x7FF8000000000001});
  const double nan_b = std::bit_cast<double>(uint64_t{0xFFF8000000000000});
  // Rows: (0, 1), (-0, 1), (NaN_a, 2), (NaN_b, 2), (NA, 2), (3, 4)
  const std::vector<double> x{0, -0.0, nan_a, nan_b, na, 3, 1, 1, 2, 2, 2, 4};
  // The result holds the 0-based first row of each distinct group. 0 and -0 count as equal, NaNs
  // with different bits count as one value, and NA stays apart from NaN.
  EXPECT_EQ(unique_rows(x, 6, 2), (std::vector<int32_t>{0, 2, 4, 5}));
  // nstart 1 with a duplicate among the drawn rows draws again from the distinct rows.
  const std::vector<double> y{1, 1, 5, 9, 1, 1, 5, 9};
  int calls = 0;
  const RandomStream stream{[&](int64_t n, int64_t) {
    ++calls;
    // The second draw is from the three distinct rows, so n = 3 picks (9, 9) and 1 picks (1, 1).
    // The row (5, 5) is 32 from both and goes to the first, which gives sizes 2 and 2.
    return calls == 1 ? std::vector<int64_t>{1, 2} : std::vector<int64_t>{n, 1};
  }};
  const KmeansResult r = kmeans(y, 4, 2, 2, stream, 10, 1, KmeansAlgorithm::Lloyd, nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r.size, (std::vector<int32_t>{2, 2}));
  // One cluster runs MacQueen: no fault code.
  RngState state;
  set_seed(state, 1);
  // Hartigan-Wong is asked for on purpose: its routine refuses k = 1, so a result with no fault
  // code shows that another one ran.
  const KmeansResult one = kmeans(y, 4, 2, 1, random_stream(state), 10, 1, KmeansAlgorithm::HartiganWong, nullptr);
  EXPECT_FALSE(one.ifault.has_value());
  EXPECT_EQ(one.size, (std::vector<int32_t>{4}));
}

// One bad value among 400 must be refused with the same message for NaN, NA and infinity,
// whichever algorithm or form of call is used.
TEST(KmeansDriver, NonFiniteDataIsRefused) {
  for (double bad : {std::nan(""), na_real(), std::numeric_limits<double>::infinity()}) {
    // A copy, since data_set returns a shared vector that other tests read.
    std::vector<double> x = data_set(1);
    x[7] = bad;
    RngState state;
    set_seed(state, 4);
    for (KmeansAlgorithm a : {KmeansAlgorithm::HartiganWong, KmeansAlgorithm::Lloyd, KmeansAlgorithm::MacQueen}) {
      EXPECT_TRUE(testing::raises([&] { kmeans(x, 200, 2, 4, random_stream(state), 50, 2, a, nullptr); }, 2,
                                  "kmeans: the data matrix holds a missing or infinite value.",
                                  "kmeans：数据矩阵含有缺失值或无穷值。"));
    }
    const std::vector<double> centres{0, 1, 0, 1};
    EXPECT_TRUE(testing::raises(
        [&] { kmeans_with_centers(x, 200, 2, centres, 2, 10, KmeansAlgorithm::Lloyd, nullptr); }, 2,
        "kmeans: the data matrix holds a missing or infinite value.", "kmeans：数据矩阵含有缺失值或无穷值。"));
  }
}

// The callback answers true each time it is asked, so the call must end in Cancelled and return no
// result.
TEST(KmeansDriver, CancellationBeforeAStart) {
  Context cancelled(1, 0, [](double, const char*) { return true; });
  RngState state;
  set_seed(state, 4);
  EXPECT_THROW(kmeans(data_set(1), 200, 2, 4, random_stream(state), 50, 3, KmeansAlgorithm::Lloyd, &cancelled),
               Cancelled);
}

}  // namespace
}  // namespace morvex::r

namespace morvex::r {
namespace {

using namespace kmeans_fixture;

// Compares floating-point values by their bits. Two NaN centres of an empty cluster then match,
// which == would reject, and a difference in the last digit is still caught.
bool same_result(const KmeansResult& a, const KmeansResult& b) {
  const auto bits = [](const std::vector<double>& v) {
    std::vector<uint64_t> out;
    for (double d : v) out.push_back(std::bit_cast<uint64_t>(d));
    return out;
  };
  std::vector<std::string> wa, wb;
  // Joins both languages, so a warning must agree in each.
  for (const Warning& w : a.warnings) wa.push_back(w.en + "|" + w.zh);
  for (const Warning& w : b.warnings) wb.push_back(w.en + "|" + w.zh);
  return a.cluster == b.cluster && bits(a.centers) == bits(b.centers) && bits(a.withinss) == bits(b.withinss) &&
         std::bit_cast<uint64_t>(a.tot_withinss) == std::bit_cast<uint64_t>(b.tot_withinss) && a.size == b.size &&
         a.iter == b.iter && a.ifault == b.ifault && wa == wb;
}

// Seeds a new state on each call, so a serial and a pooled run draw the same initial centres and
// can be compared.
KmeansResult seeded(std::span<const double> x, int32_t m, int32_t k, int32_t seed, int32_t iter_max, int32_t nstart,
                    KmeansAlgorithm algorithm, Context* ctx) {
  RngState state;
  set_seed(state, seed);
  return kmeans(x, m, 2, k, random_stream(state), iter_max, nstart, algorithm, ctx);
}

// The starts on the pool give a serial run's result: the same best start,
// the warnings of every start in start order, and the same failure.
TEST(ConcurrencyKmeans, StartsOnThePoolEqualASerialRun) {
  struct Run {
    const char* what;
    int32_t data, k, seed, iter_max, nstart;
    KmeansAlgorithm algorithm;
  };
  // The fixture's drawn-start cases on the small data, and one on the large.
  std::vector<Run> runs;
  for (const Case* c : kCases) {
    // Cases with given centres have no starts to spread over the pool. The one large case is
    // picked by address, as the fixture holds pointers.
    if (c->center_rows.empty() && (c->data == 1 || c == &k_big_hartigan_wong)) {
      runs.push_back({c->name, c->data, c->k, c->seed, c->iter_max, c->nstart,
                      static_cast<KmeansAlgorithm>(c->algorithm)});
    }
  }
  // Every start stops after one iteration and warns: 25 warnings in start order.
  runs.push_back({"lloyd one iteration", 1, 6, 9, 1, 25, KmeansAlgorithm::Lloyd});
  runs.push_back({"hartigan-wong one iteration", 1, 6, 9, 1, 25, KmeansAlgorithm::HartiganWong});
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    const int32_t m = r.data == 0 ? 20000 : 200;
    const KmeansResult serial = seeded(data_set(r.data), m, r.k, r.seed, r.iter_max, r.nstart, r.algorithm, nullptr);
    // One thread checks the pooled path without concurrency, and eight let starts finish out of
    // order. The large case runs only with eight to save time.
    for (int threads : {1, 8}) {
      if (r.data == 0 && threads == 1) continue;
      Context ctx(threads, 0, {});
      EXPECT_TRUE(same_result(
          serial, seeded(data_set(r.data), m, r.k, r.seed, r.iter_max, r.nstart, r.algorithm, &ctx)))
          << threads << " threads";
    }
  }
  // A stream that fails at the sixth start's draw: the five starts before it
  // run, then the draw's error ends the run, on the pool as serially.
  const std::vector<double>& x = data_set(1);
  RngState state;
  set_seed(state, 4);
  const RandomStream inner = random_stream(state);
  int calls = 0;
  const RandomStream failing{[&](int64_t n, int64_t size) {
    // The sixth draw returns one value too many; the earlier ones pass through to the real stream.
    return ++calls == 6 ? std::vector<int64_t>(static_cast<size_t>(size) + 1, 1) : inner.sample_int(n, size);
  }};
  Context ctx(8, 0, {});
  // The cast gives both list entries the type Context*, which the braced list needs to deduce its
  // element type.
  for (Context* c : {static_cast<Context*>(nullptr), &ctx}) {
    // The stream captures the counter by reference, so without a reset the second run would never
    // meet its sixth call.
    calls = 0;
    EXPECT_TRUE(testing::raises([&] { kmeans(x, 200, 2, 4, failing, 50, 10, KmeansAlgorithm::HartiganWong, c); }, 7,
                                "kmeans: sample.int returned the wrong number of values.",
                                "kmeans：sample.int 返回的数值个数不对。"));
    // Ten starts are asked for, so exactly six calls show that drawing stops at the failure, on
    // the pool as well.
    EXPECT_EQ(calls, 6);
  }
}

}  // namespace
}  // namespace morvex::r
