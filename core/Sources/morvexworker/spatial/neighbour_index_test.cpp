/*
 * Compares the k-d tree and the grid with a plain scan that measures the distance from the query
 * to every point, and demands equal indices and bit-equal distances. The scan's answers come from
 * OracleRow or from the shared point_sets helpers, and expect_knn and expect_radius hold them
 * against what an index wrote into its output vectors. Random queries use fixed seeds, so a
 * failure repeats. Separate tests pin the tree's shape, the sure flags of the candidate query,
 * build errors, inputs the tree cannot serve, the grid's cell budget and simultaneous queries from
 * several threads.
 */
#include "spatial/neighbour_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "core/thread_pool.h"
#include "spatial/test_point_sets.h"

namespace morvex::spatial {
namespace {

using point_sets::PointSet;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Expects row in ascending (distance, index) order and compares only its first k entries, so one
// long row serves several values of k. Distances must match exactly, without a tolerance, because
// the index has to report the metric's own value.
void expect_knn(const std::vector<int32_t>& idx, const std::vector<double>& dist,
                const std::vector<std::pair<double, int32_t>>& row, int k, const char* what,
                int64_t i) {
  // Clamping k to 0 comes before the cast, as a negative k would turn into a huge size_t. With 4
  // entries in row, k = 10 expects 4 answers, and k = -1 expects none.
  const size_t want = std::min(row.size(), static_cast<size_t>(std::max(k, 0)));
  ASSERT_EQ(idx.size(), want) << what << " point " << i << " k " << k;
  ASSERT_EQ(dist.size(), want);
  for (size_t s = 0; s < want; ++s) {
    ASSERT_EQ(idx[s], row[s].second) << what << " point " << i << " k " << k << " slot " << s;
    ASSERT_EQ(dist[s], row[s].first);
  }
}

// Here the pairs are (index, distance), the reverse of expect_knn, and the whole list must match:
// a radius answer has no length limit and is ordered by point index.
void expect_radius(const std::vector<int32_t>& idx, const std::vector<double>& dist,
                   const std::vector<std::pair<int32_t, double>>& hits, const char* what,
                   int64_t i, double r) {
  ASSERT_EQ(idx.size(), hits.size()) << what << " point " << i << " r " << r;
  ASSERT_EQ(dist.size(), hits.size());
  for (size_t s = 0; s < hits.size(); ++s) {
    ASSERT_EQ(idx[s], hits[s].first) << what << " point " << i << " r " << r;
    ASSERT_EQ(dist[s], hits[s].second);
  }
}

// The oracle's answers from one row of distances to every point.
struct OracleRow {
  std::vector<double> d;  // to every point, in index order
  // Putting the distance first in the pair lets the default pair comparison break ties by the
  // lower point index. NaN and infinite distances are dropped, and an excluded value of -1 matches
  // no point, so the query point stays in.
  std::vector<std::pair<double, int32_t>> nearest(int64_t excluded, size_t limit) const {
    std::vector<std::pair<double, int32_t>> row;
    for (size_t j = 0; j < d.size(); ++j) {
      if (static_cast<int64_t>(j) != excluded && std::isfinite(d[j])) row.emplace_back(d[j], j);
    }
    // A limit beyond the row's length would push the middle iterator of partial_sort past the end,
    // hence the smaller of the two.
    const size_t keep = std::min(limit, row.size());
    std::partial_sort(row.begin(), row.begin() + static_cast<ptrdiff_t>(keep), row.end());
    row.resize(keep);
    return row;
  }
  // The scan already runs in index order, so no sort is needed. A NaN distance or a NaN r fails
  // the comparison and yields no hit; a point exactly at r is one.
  std::vector<std::pair<int32_t, double>> within(double r) const {
    std::vector<std::pair<int32_t, double>> hits;
    for (size_t j = 0; j < d.size(); ++j) {
      if (d[j] <= r) hits.emplace_back(static_cast<int32_t>(j), d[j]);
    }
    return hits;
  }
};

// The query goes in as the first point of the distance call. The order is kept fixed because the
// two directions are not assumed to give the same last bits.
OracleRow oracle_from(const PointSet& p, Metric m, double qx, double qy) {
  OracleRow row;
  for (size_t j = 0; j < p.x.size(); ++j) row.d.push_back(distance(m, qx, qy, p.x[j], p.y[j]));
  return row;
}

// Every query of the index against a comparison of all points.
void check_against_oracle(const PointSet& p, Metric m, const char* what) {
  // The index only refers to the coordinate arrays, so p has to outlive it; here p belongs to the
  // caller.
  const auto index = build_neighbour_index(p.x, p.y, m, nullptr);
  ASSERT_FALSE(index->unusable());
  std::vector<int32_t> idx;
  std::vector<double> dist;
  std::mt19937_64 gen(99);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int64_t n = index->size();
  for (int64_t i = 0; i < n; ++i) {
    const OracleRow oracle = oracle_from(p, m, p.x[i], p.y[i]);
    // 13 is the largest k asked below, so this one row covers the three values of k.
    const auto others = oracle.nearest(i, 13);
    // With nothing excluded the row starts at the query point or a duplicate of it. 41 entries are
    // kept because all[40] supplies a radius below, so the point set needs at least 41 finite
    // distances.
    const auto all = oracle.nearest(-1, 41);
    for (int k : {1, 4, 13}) {
      index->knn_of(i, k, false, idx, dist);
      expect_knn(idx, dist, others, k, what, i);
      index->knn_of(i, k, true, idx, dist);
      expect_knn(idx, dist, all, k, what, i);
    }
    // Radii on an exact neighbour distance put points on the boundary.
    for (double r : {all[2].first, all[9].first, all[40].first * u(gen)}) {
      index->within_radius_of(i, r, idx, dist);
      expect_radius(idx, dist, oracle.within(r), what, i, r);
    }
  }
}

// Ties in the point set make the order by point index matter, since equal distances leave several
// orders that a search could return.
TEST(NeighbourIndex, PlanarQueriesMatchTheOracle) {
  const PointSet p = point_sets::planar_with_ties(900, 1);
  for (uint32_t code : {2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(code);
    check_against_oracle(p, Metric{code}, "planar");
  }
}

TEST(NeighbourIndex, GeographicQueriesMatchTheOracle) {
  const PointSet p = point_sets::geographic_mixed(900, 2);
  for (uint32_t code : {0u, 1u}) {
    SCOPED_TRACE(code);
    check_against_oracle(p, Metric{code}, "geographic");
  }
}

TEST(NeighbourIndex, QueriesAtArbitraryLocations) {
  const PointSet geo = point_sets::geographic_mixed(800, 3);
  const PointSet flat = point_sets::planar_with_ties(800, 4);
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<int32_t> idx;
  std::vector<double> dist;
  for (uint32_t code = 0; code <= 5; ++code) {
    const Metric m{code};
    const PointSet& p = is_geographic(m) ? geo : flat;
    const auto index = build_neighbour_index(p.x, p.y, m, nullptr);
    for (int q = 0; q < 120; ++q) {
      double qx, qy;
      if (is_geographic(m)) {
        // Longitudes run from -200 to 200, so some queries describe a place by a longitude more
        // than half a turn out. The first query sits exactly on the antimeridian, and the second
        // one, below, exactly on the south pole.
        qx = q == 0 ? 180.0 : u(gen) * 400.0 - 200.0;  // beyond +-180 too
        qy = q == 1 ? -90.0 : u(gen) * 180.0 - 90.0;
      } else {
        qx = u(gen) * 30.0 - 5.0;
        // Odd queries lie near y = 1e6, while even ones stay between 0 and 30.
        qy = q % 2 == 0 ? u(gen) * 30.0 : 1e6 + u(gen) * 30.0;
      }
      const auto row = point_sets::oracle_row(p, m, qx, qy, -1);
      index->knn_at(qx, qy, 7, idx, dist);
      expect_knn(idx, dist, row, 7, "knn_at", q);
      // The sixth smallest distance serves as the radius, so that point lies exactly on the
      // boundary and must be included.
      const double r = row[5].first;
      index->within_radius_at(qx, qy, r, idx, dist);
      expect_radius(idx, dist, point_sets::oracle_radius(p, m, qx, qy, r), "radius_at", q, r);
    }
  }
}

TEST(NeighbourIndex, LocationsOutsideTheIndexDomainCompareAllPoints) {
  const PointSet p = point_sets::geographic_mixed(300, 6);
  std::vector<int32_t> idx;
  std::vector<double> dist;
  // gcdist_fast measures 0 from a missing coordinate: every point is nearest.
  const auto fast = build_neighbour_index(p.x, p.y, Metric::GreatCircleFast, nullptr);
  // NaN has no place in index space, so no tree search can be started from it and the answer has
  // to come from measuring the points.
  fast->knn_at(kNaN, 10.0, 3, idx, dist);
  expect_knn(idx, dist, point_sets::oracle_row(p, Metric::GreatCircleFast, kNaN, 10.0, -1), 3,
             "nan", 0);
  // With every distance 0 the tie rule alone decides, which gives the three lowest indices.
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 1, 2}));
  fast->within_radius_at(kNaN, 10.0, 0.0, idx, dist);
  EXPECT_EQ(idx.size(), p.x.size());
  const auto fused = build_neighbour_index(p.x, p.y, Metric::GreatCircle, nullptr);
  // Latitude 95 lies beyond the pole, so this is a finite query that is still outside the domain
  // of the tree.
  fused->knn_at(20.0, 95.0, 5, idx, dist);
  expect_knn(idx, dist, point_sets::oracle_row(p, Metric::GreatCircle, 20.0, 95.0, -1), 5, "95", 0);
}

// Checks the node layout that searches walk: a parent's range of tree positions is divided between
// its children without gap or overlap, and leaves stay small.
TEST(NeighbourIndex, TreeShape) {
  const PointSet p = point_sets::planar_with_ties(1000, 7);
  const auto index = build_neighbour_index(p.x, p.y, Metric::Euclidean, nullptr);
  const auto& nodes = index->nodes();
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0].first, 0);
  EXPECT_EQ(nodes[0].end, 1000);
  for (const auto& node : nodes) {
    if (node.left < 0) {
      // Halving 1000 points seven times leaves 7 or 8 in a range, which is within this limit.
      EXPECT_LE(node.end - node.first, 8);
      EXPECT_EQ(node.right, -1);
    } else {
      // The left child takes the smaller half of an odd range: [0, 125) is cut at 62, giving 62
      // and 63 points. The root's 1000 are cut at 500.
      const int32_t mid = node.first + (node.end - node.first) / 2;
      EXPECT_EQ(nodes[node.left].first, node.first);
      EXPECT_EQ(nodes[node.left].end, mid);
      EXPECT_EQ(nodes[node.right].first, mid);
      EXPECT_EQ(nodes[node.right].end, node.end);
    }
    // A planar tree uses two coordinates, and the third slot of each box must still hold 0 rather
    // than an undefined value.
    EXPECT_EQ(node.lower[2], 0.0);
    EXPECT_EQ(node.upper[2], 0.0);
  }
  EXPECT_EQ(index->dimension(), 2);
  EXPECT_EQ(build_neighbour_index(p.x, p.y, Metric::GreatCircle, nullptr)->dimension(), 3);
}

TEST(NeighbourIndex, UnusableIndexesStillAnswer) {
  // Both vectors start with a stale entry, so the first query shows that an empty answer clears
  // its outputs instead of leaving or extending them.
  std::vector<int32_t> idx{9};
  std::vector<double> dist{9.0};
  const std::vector<double> none;
  const auto empty = build_neighbour_index(none, none, Metric::Euclidean, nullptr);
  EXPECT_TRUE(empty->unusable());
  empty->knn_at(0, 0, 3, idx, dist);
  EXPECT_TRUE(idx.empty() && dist.empty());
  empty->within_radius_at(0, 0, kInf, idx, dist);
  EXPECT_TRUE(idx.empty());

  // One latitude of 95 is enough to make the whole index unusable, yet the build succeeds and
  // queries still answer.
  const std::vector<double> x{0.0, 1.0, 2.0, 3.0}, y{0.0, 95.0, 1.0, 2.0};
  const auto polar = build_neighbour_index(x, y, Metric::GreatCircle, nullptr);
  EXPECT_TRUE(polar->unusable());
  polar->knn_of(0, 2, false, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{2, 3}));

  // Under gcdist_fast a missing coordinate lies at distance 0 from everything.
  const std::vector<double> xn{0.0, kNaN, 2.0}, yn{0.0, 1.0, 1.0};
  const auto missing = build_neighbour_index(xn, yn, Metric::GreatCircleFast, nullptr);
  EXPECT_TRUE(missing->unusable());
  missing->knn_of(0, 1, false, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{1}));
  EXPECT_EQ(dist, (std::vector<double>{0.0}));
}

TEST(NeighbourIndex, EdgeCasesOfTheQueries) {
  // Points 0 and 1 coincide. The squared distances from them are 2 to point 2, 50 to point 3 and 4
  // to point 4.
  const std::vector<double> x{0.0, 0.0, 1.0, 5.0, 0.0}, y{0.0, 0.0, 1.0, 5.0, 2.0};
  std::vector<int32_t> idx;
  std::vector<double> dist;
  const auto sq = build_neighbour_index(x, y, Metric::SquaredEuclidean, nullptr);
  // The radius is in the metric's own unit, here a squared length: 4.0 reaches 2 coordinate units,
  // so point 4 at (0, 2) lies exactly on the boundary.
  sq->within_radius_of(0, 4.0, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 1, 2, 4}));
  EXPECT_EQ(dist, (std::vector<double>{0.0, 0.0, 2.0, 4.0}));
  // Only four other points exist, so k = 10 returns those four. Point 4 precedes point 3 because 4
  // is less than 50.
  sq->knn_of(0, 10, false, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 2, 4, 3}));
  sq->knn_of(0, 0, false, idx, dist);
  EXPECT_TRUE(idx.empty());
  // Leaving the query out goes by index and not by position, so its duplicate, point 0, is still
  // found at distance 0.
  sq->knn_of(1, 1, false, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{0}));
  EXPECT_EQ(dist, (std::vector<double>{0.0}));
  sq->knn_of(0, 1, true, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{0}));
  // The query point gets no precedence over a duplicate: both lie at 0, and the lower index comes
  // first.
  sq->knn_of(1, 2, true, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 1}));
  sq->within_radius_of(1, 0.0, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 1}));
  sq->within_radius_of(1, -1.0, idx, dist);
  EXPECT_TRUE(idx.empty());
  sq->within_radius_of(1, kNaN, idx, dist);
  EXPECT_TRUE(idx.empty());
  sq->within_radius_of(3, kInf, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // Index 7 is outside the five points, which gives an empty answer and no error.
  sq->knn_of(7, 1, false, idx, dist);
  EXPECT_TRUE(idx.empty());
  EXPECT_EQ(sq->size(), 5);
  EXPECT_EQ(sq->metric(), Metric::SquaredEuclidean);

  // An unknown metric measures NaN everywhere: nothing is ever found.
  const auto unknown = build_neighbour_index(x, y, Metric{6}, nullptr);
  unknown->knn_of(0, 2, false, idx, dist);
  EXPECT_TRUE(idx.empty());
  unknown->within_radius_of(0, kInf, idx, dist);
  EXPECT_TRUE(idx.empty());
}

TEST(NeighbourIndex, WideGreatCircleQueriesFallBackToAllPoints) {
  // Twenty points spread over the globe: every tree answer lies beyond the
  // chord bound, and the full comparison decides.
  PointSet p;
  for (int i = 0; i < 20; ++i) {
    // Longitudes climb from -180 to 523, so many of them lie outside one turn, and latitudes run
    // from -80 to 72.
    p.x.push_back(-180.0 + i * 37.0);
    p.y.push_back(-80.0 + i * 8.0);
  }
  for (uint32_t code : {0u, 1u}) {
    const auto index = build_neighbour_index(p.x, p.y, Metric{code}, nullptr);
    std::vector<int32_t> idx;
    std::vector<double> dist;
    int beyond = 0;
    for (int64_t i = 0; i < 20; ++i) {
      index->knn_of(i, 6, false, idx, dist);
      expect_knn(idx, dist, point_sets::oracle_row(p, Metric{code}, p.x[i], p.y[i], i), 6, "wide", i);
      // Counts the queries whose sixth neighbour lies beyond this distance. The check after the
      // loop wants more than 15 of the 20, so that the test cannot pass without reaching the
      // fallback.
      beyond += dist.back() > 6314.35563;
      index->within_radius_of(i, 7000.0, idx, dist);
      expect_radius(idx, dist, point_sets::oracle_radius(p, Metric{code}, p.x[i], p.y[i], 7000.0),
                    "wide", i, 7000.0);
    }
    EXPECT_GT(beyond, 15);
  }
}

// One candidate query against every point: ascending and distinct; every
// point within r_outer listed; a sure flag only where both one-way distances
// are at most r_sure. Returns the share of sure candidates.
double check_candidates(const NeighbourIndex& index, const PointSet& p, Metric m, int64_t i,
                        double r_sure, double r_outer) {
  std::vector<int32_t> idx;
  std::vector<uint8_t> sure;
  index.candidates_within_of(i, r_sure, r_outer, idx, sure);
  // Uses EXPECT throughout, since the ASSERT macros return without a value and cannot stand in a
  // function that returns a double.
  EXPECT_EQ(idx.size(), sure.size());
  // Comparing with <= makes is_sorted reject equal neighbours too, so the list must be strictly
  // ascending and thereby free of duplicates.
  EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end(), [](int32_t a, int32_t b) { return a <= b; }))
      << "point " << i;
  const auto qi = static_cast<size_t>(i);
  // listed is a cursor into idx that moves along with j. For idx {2, 5} it stays at 0 until j is
  // 2, then at 1 until j is 5.
  size_t listed = 0, proven = 0;
  for (size_t j = 0; j < p.x.size(); ++j) {
    const double d = distance(m, p.x[qi], p.y[qi], p.x[j], p.y[j]);
    const bool is_listed = listed < idx.size() && idx[listed] == static_cast<int32_t>(j);
    // The check goes one way only: a candidate farther than r_outer is allowed, a missing point
    // within it is not.
    if (d <= r_outer) {
      EXPECT_TRUE(is_listed) << "point " << i << " misses " << j;
    }
    if (!is_listed) continue;
    if (sure[listed] != 0) {
      ++proven;
      EXPECT_LE(d, r_sure) << "point " << i << " to " << j;
      // A proven pair must hold from either end, so a caller may use the flag for both directions
      // without measuring one of them.
      EXPECT_LE(distance(m, p.x[j], p.y[j], p.x[qi], p.y[qi]), r_sure) << j << " to point " << i;
    }
    ++listed;
  }
  // An entry that is repeated, out of order or outside the point set never equals j when its turn
  // comes, so the cursor stops there and ends short of the list.
  EXPECT_EQ(listed, idx.size()) << "point " << i;
  return idx.empty() ? 0.0 : static_cast<double>(proven) / static_cast<double>(idx.size());
}

TEST(NeighbourIndex, CandidatesProveOnlyTrueDistances) {
  // Poles, the antimeridian, duplicates; and a dense region at 60 degrees
  // north, where the flattening moves distances most against the chord.
  PointSet mixed = point_sets::geographic_mixed(1200, 21);
  PointSet north;
  std::mt19937_64 gen(22);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 1200; ++i) {
    north.x.push_back(10.0 + 4.0 * u(gen));
    north.y.push_back(58.0 + 4.0 * u(gen));
  }
  for (uint32_t code : {0u, 1u}) {
    const Metric m{code};
    for (const PointSet* p : {&mixed, &north}) {
      SCOPED_TRACE(::testing::Message() << "metric " << code << (p == &mixed ? " mixed" : " north"));
      const auto index = build_neighbour_index(p->x, p->y, m, nullptr);
      double wide_share = 0.0;
      int wide = 0;
      // Every seventh point is queried, 172 of the 1200, because each query is checked against the
      // full set for 16 radii.
      for (int64_t i = 0; i < index->size(); i += 7) {
        const auto row = point_sets::oracle_row(*p, m, p->x[i], p->y[i], -1);
        // Radii on and just below exact distances: the flag must not round
        // a distance below the radius.
        for (size_t rank : {size_t{1}, size_t{12}, size_t{150}, size_t{600}}) {
          // The rank is clamped to the last entry, as the row may hold fewer than 601 distances.
          const double d = row[std::min(rank, row.size() - 1)].first;
          // The second radius is the next double below d and the third about one part in ten
          // million below: a point at d may then be listed but must not be flagged sure.
          for (double r : {d, std::nextafter(d, 0.0), d * (1.0 - 1e-7), d * 1.02}) {
            // The outer radius is slightly larger than the sure radius, so the two limits are
            // tested as separate bounds.
            const double share = check_candidates(*index, *p, m, i, r, r * 1.000001);
            // The exact comparison works because r came from the same expression. Requiring d > 1
            // also keeps out d = 0, where the four radii coincide and would each be counted.
            if (rank == 150 && r == d * 1.02 && d > 1.0 && d < 2000.0) {
              wide_share += share;
              ++wide;
            }
          }
        }
      }
      // Only the candidates near the radius are left to measure.
      ASSERT_GT(wide, 0);
      EXPECT_GT(wide_share / wide, 0.9);
    }
  }
}

TEST(NeighbourIndex, CandidatesEdgeCases) {
  const PointSet geo = point_sets::geographic_mixed(300, 23);
  const auto index = build_neighbour_index(geo.x, geo.y, Metric::GreatCircleFast, nullptr);
  std::vector<int32_t> idx;
  std::vector<uint8_t> sure;
  for (double bad : {-1.0, kNaN}) {
    index->candidates_within_of(0, 10.0, bad, idx, sure);
    EXPECT_TRUE(idx.empty());
  }
  // Valid indices end at 299, so 300 is the first one outside.
  index->candidates_within_of(300, 10.0, 20.0, idx, sure);
  EXPECT_TRUE(idx.empty());
  // Beyond the chord bound every point is a candidate, none proven.
  index->candidates_within_of(5, 7000.0, kInf, idx, sure);
  ASSERT_EQ(idx.size(), 300u);
  EXPECT_EQ(std::count(sure.begin(), sure.end(), 0), 300);
  // A radius of 0 proves nothing, but lists the point and its duplicates.
  check_candidates(*index, geo, Metric::GreatCircleFast, 5, 0.0, 0.0);
  index->candidates_within_of(5, 0.0, 0.0, idx, sure);
  // The point itself lies at distance 0 and has to be listed even at a radius of 0.
  EXPECT_NE(std::find(idx.begin(), idx.end(), 5), idx.end());
  EXPECT_EQ(std::count(sure.begin(), sure.end(), 1), 0);

  // Planar metrics list the candidates and prove none.
  const PointSet flat = point_sets::planar_with_ties(400, 24);
  for (uint32_t code : {2u, 3u, 4u}) {
    const auto planar = build_neighbour_index(flat.x, flat.y, Metric{code}, nullptr);
    for (int64_t i = 0; i < 400; i += 13) {
      EXPECT_EQ(check_candidates(*planar, flat, Metric{code}, i, 3.0, 3.0), 0.0);
    }
  }

  // Longitudes far outside a turn: their radians are too coarse to prove by.
  PointSet far = geo;
  // A single far longitude is enough: whether anything may be proven is decided for the whole
  // index, so queries from the other points must return no sure flag either.
  far.x[7] = 1e6;
  const auto coarse = build_neighbour_index(far.x, far.y, Metric::GreatCircleFast, nullptr);
  for (int64_t i = 0; i < 300; i += 11) {
    EXPECT_EQ(check_candidates(*coarse, far, Metric::GreatCircleFast, i, 500.0, 500.0), 0.0);
  }
}

TEST(NeighbourIndex, BuildErrors) {
  const std::vector<double> a{1.0, 2.0}, b{1.0};
  EXPECT_TRUE(testing::raises([&] { build_neighbour_index(a, b, Metric::Euclidean, nullptr); }, 2,
                              "Coordinate columns differ in length.", "坐标列的长度不一致。"));
  // A cancelled context stops the build at its first check.
  Context ctx(1, 0, [](double, const char*) { return true; });
  // Shows first that this context does cancel when its callback returns true; otherwise a failure
  // of the next check could not be pinned on the build.
  EXPECT_THROW(ctx.progress(0.0, ""), Cancelled);
  EXPECT_THROW(build_neighbour_index(a, a, Metric::Euclidean, &ctx), Cancelled);
}

// ---------------------------------------------------------------------------

TEST(GridIndex, RadiusQueriesMatchTheOracle) {
  const PointSet p = point_sets::planar_with_ties(900, 8);
  std::vector<int32_t> idx;
  std::vector<double> dist;
  std::mt19937_64 gen(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (uint32_t code : {2u, 3u, 4u, 5u}) {
    const Metric m{code};
    // A size of 0.0 leaves the choice to the grid, 0.3 and 2.5 are used as requests, and 1e9 is
    // far wider than the radii taken from near neighbours. The answers must not depend on the cell
    // size.
    for (double cell : {0.0, 0.3, 2.5, 1e9}) {
      const GridIndex grid(p.x, p.y, cell, m);
      EXPECT_LE(grid.columns() * grid.rows(), 4 * 3600);
      for (int64_t i = 0; i < 900; i += 5) {
        const OracleRow oracle = oracle_from(p, m, p.x[i], p.y[i]);
        const auto row = oracle.nearest(-1, 31);
        for (double r : {row[0].first, row[6].first, row[30].first * u(gen)}) {
          grid.within_radius_of(i, r, idx, dist);
          expect_radius(idx, dist, oracle.within(r), "grid", i, r);
        }
      }
      // The query lies far from the points, so the range of cells to visit has to be clamped to
      // the grid.
      const double qx = -50.0, qy = 5e5;
      grid.within_radius_at(qx, qy, 6e5, idx, dist);
      expect_radius(idx, dist, point_sets::oracle_radius(p, m, qx, qy, 6e5), "far", -1, 6e5);
      grid.within_radius_at(qx, qy, kInf, idx, dist);
      EXPECT_EQ(idx.size(), p.x.size());
      grid.within_radius_at(qx, qy, -1.0, idx, dist);
      EXPECT_TRUE(idx.empty());
    }
  }
}

TEST(GridIndex, CellBudget) {
  std::vector<double> x, y;
  for (int i = 0; i < 10; ++i) {
    x.push_back(i == 9 ? 1.0 : i * 0.1);
    y.push_back(i == 9 ? 1.0 : 0.05 * i);
  }
  const GridIndex grid(x, y, 0.0, Metric::Euclidean);
  // The points span a 1 by 1 square, so this is 0.03125 * 1.01 = 0.0315625. The extent divided by
  // that is 31.68, which puts the last point in column 31 and makes 32 columns.
  EXPECT_EQ(grid.cell_size(), std::sqrt(1.0 / 1024) * 1.01);
  EXPECT_EQ(grid.columns(), 32);
  EXPECT_EQ(grid.rows(), 32);
  EXPECT_EQ(grid.origin_x(), 0.0);
  EXPECT_EQ(grid.cell_of(-5.0, 0.0, 32), 0);
  // 0.5 / 0.0315625 is 15.84, whose floor is 15. The values around it test the clamping: -5 goes
  // to the first cell, 9 to the last, and NaN to cell 0.
  EXPECT_EQ(grid.cell_of(0.5, 0.0, 32), 15);
  EXPECT_EQ(grid.cell_of(9.0, 0.0, 32), 31);
  EXPECT_EQ(grid.cell_of(kNaN, 0.0, 32), 0);

  // Points almost on a line keep the grid within the budget of cells.
  std::vector<double> lx, ly;
  for (int i = 0; i < 10; ++i) {
    // The x extent is 0, so the bounding box has no area from which a cell size could be derived.
    lx.push_back(0.0);
    ly.push_back(i * 1e8);
  }
  const GridIndex line(lx, ly, 0.0, Metric::Euclidean);
  EXPECT_LE(line.columns() * line.rows(), 1024);
  std::vector<int32_t> idx;
  std::vector<double> dist;
  // Neighbours in the column are exactly 1e8 apart, so points 3 and 5 lie on the boundary and
  // count.
  line.within_radius_of(4, 1e8, idx, dist);
  EXPECT_EQ(idx, (std::vector<int32_t>{3, 4, 5}));
  const GridIndex none({}, {}, 1.0, Metric::Euclidean);
  none.within_radius_at(0, 0, kInf, idx, dist);
  EXPECT_TRUE(idx.empty());
  // A NaN cell size gives the same 32 columns as 0.0 did for these points.
  const GridIndex nan_cell(x, y, kNaN, Metric::Euclidean);
  EXPECT_EQ(nan_cell.columns(), 32);
}

TEST(GridIndex, BuildErrors) {
  const std::vector<double> x{1.0, 2.0, 3.0}, y{1.0, kInf, 3.0}, shorter{1.0};
  // One expected failure: the constructor's arguments, the error code and the message in both
  // languages.
  struct Case {
    std::vector<double> x, y;
    Metric metric;
    int32_t code;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {x, shorter, Metric::Euclidean, 2, "Coordinate columns differ in length.",
       "坐标列的长度不一致。"},
      {x, x, Metric::GreatCircleFast, 1, "The grid index needs planar coordinates.",
       "格网索引需要平面坐标。"},
      {x, y, Metric::Hypot, 2, "Coordinates contain missing or infinite values (row 2).",
       "坐标含有缺失值或无穷值（第 2 行）。"},
  };
  for (const Case& c : cases) {
    // The grid refers to the vectors held in c, which outlive it, so no temporary coordinates are
    // involved.
    EXPECT_TRUE(testing::raises([&] { GridIndex grid(c.x, c.y, 1.0, c.metric); }, c.code, c.en,
                                c.zh));
  }
}

// ---------------------------------------------------------------------------

TEST(ConcurrencyNeighbourIndex, ManyThreadsQueryOneIndex) {
  const PointSet p = point_sets::geographic_mixed(3000, 10);
  const auto index = build_neighbour_index(p.x, p.y, Metric::GreatCircleFast, nullptr);
  const int64_t n = index->size();
  // The outer vectors get their full size before the threads start, so each index writes to its
  // own slot and nothing is reallocated or locked.
  std::vector<std::vector<int32_t>> serial(static_cast<size_t>(n)), parallel(static_cast<size_t>(n));
  std::vector<std::vector<int32_t>> serial_r(static_cast<size_t>(n)), parallel_r(static_cast<size_t>(n));
  std::vector<double> dist;
  for (int64_t i = 0; i < n; ++i) {
    index->knn_of(i, 9, false, serial[i], dist);
    index->within_radius_of(i, 150.0, serial_r[i], dist);
  }
  Context ctx(8, 0, {});
  parallel_for(ctx, n, 64, [&](int64_t begin, int64_t end) {
    // The distance buffer is local to the call, since every query overwrites it and a shared one
    // would be a data race.
    std::vector<double> d;
    for (int64_t i = begin; i < end; ++i) {
      index->knn_of(i, 9, false, parallel[i], d);
      index->within_radius_of(i, 150.0, parallel_r[i], d);
    }
  });
  // The serial answers are the reference. Only point lists are compared, because the distances are
  // overwritten by the next query.
  EXPECT_EQ(serial, parallel);
  EXPECT_EQ(serial_r, parallel_r);
}

}  // namespace
}  // namespace morvex::spatial
