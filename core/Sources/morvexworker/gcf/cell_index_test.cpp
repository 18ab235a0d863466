/*
 * Checks the grid index against brute-force searches that scan every point under the same
 * distance, key and tie rules. Generated point sets (random, duplicated, collinear, lattice) run
 * through one shared driver that builds an index for several cell sides, verifies its layout and
 * compares query results, distances bit for bit. Separate tests cover ties, empty and degenerate
 * input, very distant points, the sampling step of the median, and a grid read from a data file.
 * The generators use fixed seeds, so a failure repeats on the same standard library.
 */
#include "gcf/cell_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gcf/arith.h"

namespace morvex::gcf {
namespace {

// x and y are parallel: point j is (x[j], y[j]). The name only labels failure messages.
struct PointSet {
  std::string name;
  std::vector<double> x;
  std::vector<double> y;
};

// Brute-force answers over all points, by the same distance and key rules.
NearestPoint brute_nearest(const PointSet& s, double px, double py) {
  NearestPoint best{-1, std::numeric_limits<double>::infinity()};
  for (size_t j = 0; j < s.x.size(); ++j) {
    const double d = fused_distance(s.x[j] - px, s.y[j] - py);
    // The strict comparison over ascending j keeps the lowest index among equal distances, the
    // same rule the index follows.
    if (d < best.distance) best = {static_cast<int64_t>(j), d};
  }
  return best;
}

// Sorts every other point by key and then index, keeps the first k and returns them ascending by
// index, so the result can be compared directly with knn.
template <class A>
std::vector<int32_t> brute_knn(const PointSet& s, size_t i, int32_t k) {
  if (k < 1 || s.x.size() < 2) return {};
  std::vector<std::pair<double, int32_t>> all;
  for (size_t j = 0; j < s.x.size(); ++j) {
    if (j != i) all.emplace_back(knn_key<A>(s.x[j] - s.x[i], s.y[j] - s.y[i]), static_cast<int32_t>(j));
  }
  const size_t keep = std::min(all.size(), static_cast<size_t>(k));
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end());
  all.resize(keep);
  std::vector<int32_t> out;
  for (const auto& p : all) out.push_back(p.second);
  std::sort(out.begin(), out.end());
  return out;
}

// The sampling step repeats the formula in median_nn_distance; the two must change together or the
// medians cover different points.
double brute_median_nn(const PointSet& s) {
  const size_t n = s.x.size();
  if (n < 2) return std::nan("");
  const size_t step = std::max<size_t>(1, n / 5000);
  std::vector<double> d;
  for (size_t i = 0; i < n; i += step) {
    // Starts from the lowest index other than i. Because later points replace it only when
    // strictly closer, ties stay with the lower index.
    size_t j = i == 0 ? 1 : 0;
    double best = squared_distance(s.x[j] - s.x[i], s.y[j] - s.y[i]);
    for (size_t c = 0; c < n; ++c) {
      const double key = squared_distance(s.x[c] - s.x[i], s.y[c] - s.y[i]);
      if (c != i && key < best) {
        best = key;
        j = c;
      }
    }
    d.push_back(fused_distance(s.x[j] - s.x[i], s.y[j] - s.y[i]));
  }
  std::sort(d.begin(), d.end());
  return d[d.size() / 2];
}

// Comparing bit patterns demands identical doubles, so even 0.0 and -0.0 count as different.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Every point once, in its own cell, ascending within the cell; the grid within
// the cap's bound.
void expect_sound_grid(const CellIndex& g) {
  const auto cells = static_cast<size_t>(g.nx * g.ny);
  ASSERT_EQ(g.cell_start.size(), cells + 1);
  ASSERT_EQ(g.cell_start.front(), 0);
  ASSERT_EQ(g.cell_start.back(), g.n);
  std::vector<int> seen(static_cast<size_t>(g.n), 0);
  for (size_t c = 0; c < cells; ++c) {
    ASSERT_LE(g.cell_start[c], g.cell_start[c + 1]);
    for (int32_t p = g.cell_start[c]; p < g.cell_start[c + 1]; ++p) {
      const int32_t i = g.order[static_cast<size_t>(p)];
      // Strictly ascending order inside a cell also rules out the same index appearing there
      // twice.
      if (p > g.cell_start[c]) {
        ASSERT_LT(g.order[static_cast<size_t>(p) - 1], i);
      }
      const auto k = static_cast<size_t>(i);
      ASSERT_EQ(static_cast<size_t>(g.row_of(g.y[k]) * g.nx + g.column_of(g.x[k])), c);
      ++seen[k];
    }
  }
  for (int s : seen) ASSERT_EQ(s, 1);
  const double cap = std::max(4.0 * static_cast<double>(g.n), 1024.0);
  // Each dimension is at most cap + 1 and the area term stays below cap, so the product of both
  // dimensions is below 3 * cap + 3 even for long, thin extents.
  EXPECT_LT(static_cast<double>(cells), 3 * cap + 3);
}

// x and y are drawn in separate statements, which fixes their order in the random sequence.
PointSet random_set(size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0, 1000);
  PointSet s{"random " + std::to_string(n), {}, {}};
  for (size_t i = 0; i < n; ++i) {
    s.x.push_back(u(g));
    s.y.push_back(u(g));
  }
  return s;
}

// A lattice of spacing 10 with many exact ties, its points listed in shuffled order.
PointSet lattice_set(size_t side, uint64_t seed) {
  PointSet s{"lattice " + std::to_string(side * side), {}, {}};
  for (size_t r = 0; r < side; ++r) {
    for (size_t c = 0; c < side; ++c) {
      s.x.push_back(10.0 * static_cast<double>(c));
      s.y.push_back(10.0 * static_cast<double>(r));
    }
  }
  std::mt19937_64 g(seed);
  // A Fisher-Yates shuffle that swaps x and y with the same j, so each point stays whole.
  // Shuffling separates index order from cell order, which makes the tie rules matter.
  for (size_t i = s.x.size(); i > 1; --i) {
    const size_t j = g() % i;
    std::swap(s.x[i - 1], s.x[j]);
    std::swap(s.y[i - 1], s.y[j]);
  }
  return s;
}

// Each position held by up to four points.
PointSet duplicated_set(size_t n, uint64_t seed) {
  // Rounding up keeps at least one base position, so the modulo below never divides by zero: n = 1
  // gives 1 and n = 7 gives 2. Positions are drawn with replacement, so exact duplicates are
  // common.
  PointSet base = random_set((n + 3) / 4, seed);
  std::mt19937_64 g(seed + 1);
  PointSet s{"duplicated " + std::to_string(n), {}, {}};
  for (size_t i = 0; i < n; ++i) {
    const size_t k = g() % base.x.size();
    s.x.push_back(base.x[k]);
    s.y.push_back(base.y[k]);
  }
  return s;
}

// A constant y gives the grid a zero extent in one direction, which the build replaces with its
// minimum extent.
PointSet collinear_set(size_t n, uint64_t seed) {
  PointSet s = random_set(n, seed);
  s.name = "collinear " + std::to_string(n);
  std::fill(s.y.begin(), s.y.end(), 42.0);
  return s;
}

// The sizes below 23 make k exceed the available neighbours, and 20,000 passes the 5,000-point
// limit at which the driver cuts its work.
const size_t kSizes[] = {1, 2, 3, 7, 50, 600, 20000};

// Every point for small sets; an even spread of them for large ones.
std::vector<size_t> query_points(size_t n, size_t limit) {
  std::vector<size_t> q;
  // The step rounds down, so the result can hold more than limit entries: n = 7 with limit 4 gives
  // step 1 and all 7 points, and n = 20,000 with limit 15 gives step 1,333 and 16 points.
  const size_t step = std::max<size_t>(1, n / limit);
  for (size_t i = 0; i < n; i += step) q.push_back(i);
  return q;
}

template <class A>
void expect_knn_like_brute_force(const CellIndex& index, const PointSet& s, const char* flavour) {
  const auto n = static_cast<int32_t>(s.x.size());
  // n - 1 asks for exactly all other points and n + 5 for more than exist. With a single point n -
  // 1 is 0, which must give an empty list.
  for (int32_t k : {1, 23, n - 1, n + 5}) {
    // Asking for all neighbours makes both sides sort the entire set, so only a few points are
    // tried.
    const size_t limit = k >= n - 1 ? 4 : (n > 5000 ? 15 : 150);
    for (size_t i : query_points(s.x.size(), limit)) {
      ASSERT_EQ(index.knn<A>(static_cast<int64_t>(i), k), brute_knn<A>(s, i, k))
          << s.name << " " << flavour << " k=" << k << " i=" << i;
    }
  }
}

void expect_like_brute_force(const std::vector<PointSet>& sets) {
  // One generator serves all sets and cell sides, so adding or reordering sets changes the queries
  // of those that follow.
  std::mt19937_64 g(7);
  for (const PointSet& s : sets) {
    SCOPED_TRACE(s.name);
    // Over an extent near 1000, a side of 1e-3 asks for about a million cells in one direction and
    // forces the build to coarsen the grid.
    for (double cell : {1.0, 25.0, 1e-3}) {
      const CellIndex index = build_cell_index(s.x, s.y, cell);
      expect_sound_grid(index);
      std::uniform_real_distribution<double> u(-300, 1300);
      const int queries = s.x.size() > 5000 ? 60 : 300;
      for (int q = 0; q < queries; ++q) {
        // Inside and outside the extent, and at indexed positions (exact ties).
        double px = u(g), py = u(g);
        if (q % 3 == 0) {
          const size_t j = g() % s.x.size();
          px = s.x[j];
          py = s.y[j];
        }
        const NearestPoint got = index.nearest(px, py);
        const NearestPoint want = brute_nearest(s, px, py);
        ASSERT_EQ(got.index, want.index) << "cell " << cell << " at " << px << ", " << py;
        ASSERT_EQ(bits(got.distance), bits(want.distance));
        // The k nearest to a position, inside the extent or beyond it, are
        // those a full sort by squared distance and index gives.
        if (q % 5 == 0 && s.x.size() <= 5000) {
          // k runs from 1 to 12 and can exceed the smallest sets, where every point is expected
          // back.
          const auto k = static_cast<int32_t>(1 + g() % 12);
          std::vector<std::pair<double, int32_t>> all;
          for (size_t j = 0; j < s.x.size(); ++j)
            all.emplace_back((s.x[j] - px) * (s.x[j] - px) + (s.y[j] - py) * (s.y[j] - py), static_cast<int32_t>(j));
          std::sort(all.begin(), all.end());
          std::vector<int32_t> nearest_k;
          for (size_t j = 0; j < std::min(all.size(), static_cast<size_t>(k)); ++j) nearest_k.push_back(all[j].second);
          std::sort(nearest_k.begin(), nearest_k.end());
          ASSERT_EQ(index.nearest_k(px, py, k), nearest_k) << "cell " << cell << " k " << k << " at " << px << ", " << py;
        }
      }
      // The knn and median checks run for one cell side only, as they cost the most.
      if (cell != 25.0) continue;
      expect_knn_like_brute_force<BuiltinArith>(index, s, "builtin");
      expect_knn_like_brute_force<RLinuxArith>(index, s, "r-ldouble");
      expect_knn_like_brute_force<RArm64Arith>(index, s, "r-arm64");
      // The sampling of large sets is checked on the parity sets below.
      if (s.x.size() > 5000) continue;
      const double median = index.median_nn_distance();
      const double want = brute_median_nn(s);
      // A single point has no neighbour, so both medians are NaN; NaN never compares equal and
      // needs its own test.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(median));
      } else {
        EXPECT_EQ(bits(median), bits(want));
      }
    }
  }
}

// The size doubles as the seed, so each set draws its own sequence.
template <class Make>
std::vector<PointSet> sets_of(Make make) {
  std::vector<PointSet> sets;
  for (size_t n : kSizes) sets.push_back(make(n, n));
  return sets;
}

TEST(GcfCellIndex, RandomSetsAsBruteForce) { expect_like_brute_force(sets_of(random_set)); }
TEST(GcfCellIndex, DuplicatedSetsAsBruteForce) { expect_like_brute_force(sets_of(duplicated_set)); }
TEST(GcfCellIndex, CollinearSetsAsBruteForce) { expect_like_brute_force(sets_of(collinear_set)); }
TEST(GcfCellIndex, LatticesAsBruteForce) {
  std::vector<PointSet> sets;
  // A side of 141 gives 19,881 points, enough to take the reduced path for large sets.
  for (size_t side : {1, 2, 5, 31, 141}) sets.push_back(lattice_set(side, side));
  expect_like_brute_force(sets);
}

TEST(GcfCellIndex, NearestTiesGoToTheLowerIndex) {
  // The query lies halfway between points 2 and 0; point 1 is farther.
  const PointSet s{"tie", {10, 0, 0}, {0, 5, 0}};
  // The query falls in column 5, and ring 5 reaches point 2 in column 0 before point 0 in column
  // 10. Both are at distance 5, so only the index comparison makes 0 win.
  const CellIndex index = build_cell_index(s.x, s.y, 1);
  EXPECT_EQ(index.nearest(5, 0).index, 0);
  EXPECT_EQ(index.nearest(5, 0).distance, 5);
  const PointSet t{"tie reversed", {0, 0, 10}, {5, 0, 0}};
  EXPECT_EQ(build_cell_index(t.x, t.y, 1).nearest(5, 0).index, 1);
  // knn keeps the smaller indices among equal keys.
  const PointSet u{"ring", {0, 1, -1, 0, 0}, {0, 0, 0, 1, -1}};
  const CellIndex ui = build_cell_index(u.x, u.y, 0.5);
  EXPECT_EQ(ui.knn<BuiltinArith>(0, 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ui.knn<RArm64Arith>(0, 3), (std::vector<int32_t>{1, 2, 3}));
}

TEST(GcfCellIndex, EdgeCases) {
  const double inf = std::numeric_limits<double>::infinity();
  {
    const CellIndex empty = build_cell_index({}, {}, 5);
    EXPECT_EQ(empty.nx * empty.ny, 1);
    EXPECT_EQ(empty.nearest(1, 2).index, -1);
    EXPECT_EQ(empty.nearest(1, 2).distance, inf);
    EXPECT_TRUE(std::isnan(empty.median_nn_distance()));
    // The minimum extent equals the cell side here, so each direction gets trunc(1) + 1 = 2 cells
    // even without points.
    const CellIndex tiny = build_cell_index({}, {}, 1e-12);
    EXPECT_EQ(tiny.nx, 2);
    EXPECT_EQ(tiny.ny, 2);
  }
  {
    const CellIndex one = build_cell_index({3}, {4}, 1);
    EXPECT_TRUE(one.knn<BuiltinArith>(0, 5).empty());
    EXPECT_TRUE(std::isnan(one.median_nn_distance()));
    // The grid has one cell, found in ring 0; the search then ends at the ring limit because the
    // distance is far larger than the grid.
    EXPECT_EQ(one.nearest(-100, 900).index, 0);
    EXPECT_EQ(one.nearest(1e6, -1e6).index, 0);
  }
  {
    const std::vector<double> x(40, 7.5), y(40, -2.25);
    const CellIndex same = build_cell_index(x, y, 1);
    EXPECT_EQ(same.nx * same.ny, 1);
    // All 40 points share one position, so the lowest indices win and only the queried index is
    // left out: 0, 1, 2 for point 5, but 1, 2, 3 for point 0.
    EXPECT_EQ(same.knn<RLinuxArith>(5, 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(same.knn<BuiltinArith>(0, 3), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(same.median_nn_distance(), 0);
  }
  {
    const PointSet s = random_set(100, 3);
    const CellIndex index = build_cell_index(s.x, s.y, 10);
    // The NaN position is placed in column 0, yet no distance from it ever compares as smaller.
    const NearestPoint nan_query = index.nearest(std::nan(""), 5);
    EXPECT_EQ(nan_query.index, -1);
    EXPECT_EQ(nan_query.distance, inf);
    EXPECT_TRUE(index.knn<BuiltinArith>(0, 0).empty());
    EXPECT_EQ(index.column_of(std::nan("")), 0);
    EXPECT_EQ(index.row_of(std::nan("")), 0);
    // Far positions clamp to the border cells without an out-of-range conversion.
    EXPECT_EQ(index.column_of(1e300), index.nx - 1);
    EXPECT_EQ(index.column_of(-1e300), 0);
    EXPECT_EQ(index.row_of(1e300), index.ny - 1);
    for (const auto& [px, py] : std::vector<std::pair<double, double>>{
             {1e300, 1e300}, {-1e300, 500}, {500, 1e300}, {1e150, 0}, {-1e150, -1e150}}) {
      const NearestPoint got = index.nearest(px, py);
      const NearestPoint want = brute_nearest(s, px, py);
      EXPECT_EQ(got.index, want.index) << px << ", " << py;
      EXPECT_EQ(bits(got.distance), bits(want.distance));
    }
  }
}

TEST(GcfCellIndex, OneFarPointOnALineKeepsTheGridSmall) {
  PointSet s = collinear_set(1000, 11);
  s.x.push_back(1e9);
  s.y.push_back(42.0);
  // With 1,001 points cap is 4,004, so the longer extent raises the side from 1 to roughly
  // 250,000. The thousand near points then share one cell, and results must still match.
  const CellIndex index = build_cell_index(s.x, s.y, 1);
  expect_sound_grid(index);
  const double cap = std::max(4.0 * static_cast<double>(s.x.size()), 1024.0);
  EXPECT_LE(index.nx, static_cast<int64_t>(cap) + 1);
  EXPECT_LE(index.ny, static_cast<int64_t>(cap) + 1);
  EXPECT_LT(static_cast<double>(index.nx * index.ny), 3 * cap + 3);
  for (size_t i : query_points(s.x.size(), 60)) {
    ASSERT_EQ(index.knn<BuiltinArith>(static_cast<int64_t>(i), 23), brute_knn<BuiltinArith>(s, i, 23)) << i;
    ASSERT_EQ(index.knn<RLinuxArith>(static_cast<int64_t>(i), 23), brute_knn<RLinuxArith>(s, i, 23)) << i;
  }
  // The loop above steps by 16 and ends at 992, so the far point, index 1000, is checked on its
  // own.
  EXPECT_EQ(index.knn<BuiltinArith>(1000, 1), brute_knn<BuiltinArith>(s, 1000, 1));
  // The positions lie left of all points, among the cluster, in the empty gap and beyond the far
  // point.
  for (double px : {-5.0, 500.0, 5e8, 2e9}) {
    EXPECT_EQ(index.nearest(px, 40).index, brute_nearest(s, px, 40).index) << px;
  }
  EXPECT_EQ(bits(index.median_nn_distance()), bits(brute_median_nn(s)));
}

// Clusters far apart: points 4q and 4q + 2 a pair at distance 5 (q < 1250) or 7,
// points 4q + 1 and 4q + 3 a pair at distance 1.
PointSet parity_set(size_t n) {
  // y starts as zeros, so the even points need no assignment to lie on the line y = 0, 500 away
  // from the odd ones.
  PointSet s{"parity " + std::to_string(n), std::vector<double>(n), std::vector<double>(n)};
  for (size_t i = 0; i < n; ++i) {
    const size_t q = i / 4;
    const double base = 1000.0 * static_cast<double>(q);
    switch (i % 4) {
      case 0: s.x[i] = base; break;
      case 2: s.x[i] = base + (q < 1250 ? 5.0 : 7.0); break;
      case 1: s.x[i] = base; s.y[i] = 500; break;
      default: s.x[i] = base + 1; s.y[i] = 500; break;
    }
  }
  return s;
}

TEST(GcfCellIndex, MedianSpacingSamplesEverySecondPointFromTenThousand) {
  // 10,000 points sample the even ones only (2,500 fives, 2,500 sevens; the upper
  // middle is 7); 9,999 sample all, and the ones of the odd points pull it to 5.
  const PointSet even = parity_set(10000);
  EXPECT_EQ(build_cell_index(even.x, even.y, 1).median_nn_distance(), 7);
  // The last group lacks its fourth point, leaving 4,998 ones. Position 4,999 of the sorted
  // distances is therefore the second of the 2,500 fives.
  const PointSet all = parity_set(9999);
  EXPECT_EQ(build_cell_index(all.x, all.y, 1).median_nn_distance(), 5);
  EXPECT_EQ(upper_median({4, 1, 3, 2}), 3);
  EXPECT_EQ(upper_median({2, 1, 3}), 2);
  EXPECT_TRUE(std::isnan(upper_median({})));
}

TEST(GcfCellIndex, MeuseGridAsBruteForce) {
  std::ifstream in(std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/gcf/testdata/meuse_grid.csv");
  ASSERT_TRUE(in) << "meuse_grid.csv";
  PointSet s{"meuse_grid", {}, {}};
  std::string line;
  // Discards the header line; only the first two columns of each later line are read.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string x, y;
    std::getline(cells, x, ',');
    std::getline(cells, y, ',');
    s.x.push_back(std::stod(x));
    s.y.push_back(std::stod(y));
  }
  ASSERT_EQ(s.x.size(), 3103u);
  // A first index with an arbitrary side serves only to measure the spacing, from which the side
  // of the second one is derived: 2 * 40 = 80. The lower bound keeps that side positive if the
  // spacing were 0.
  const CellIndex probe = build_cell_index(s.x, s.y, 1);
  const double spacing = probe.median_nn_distance();
  EXPECT_EQ(spacing, 40);
  const CellIndex index = build_cell_index(s.x, s.y, 2 * std::max(spacing, 1e-9));
  std::mt19937_64 g(40);
  std::uniform_real_distribution<double> ux(178400, 181600), uy(329600, 333800);
  for (int q = 0; q < 2000; ++q) {
    const double px = ux(g), py = uy(g);
    const NearestPoint got = index.nearest(px, py);
    const NearestPoint want = brute_nearest(s, px, py);
    ASSERT_EQ(got.index, want.index);
    ASSERT_EQ(bits(got.distance), bits(want.distance));
  }
  for (size_t i = 0; i < s.x.size(); i += 7) {
    ASSERT_EQ(index.knn<RArm64Arith>(static_cast<int64_t>(i), 23), brute_knn<RArm64Arith>(s, i, 23)) << i;
  }
}

}  // namespace
}  // namespace morvex::gcf
