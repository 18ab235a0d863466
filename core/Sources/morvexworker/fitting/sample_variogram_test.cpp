#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "fitting/variogram_detail.h"
#include "stats/rng.h"

namespace morvex::methods::lisp::vario {
namespace {

using morvex::testing::raises;

struct Points {
  std::vector<double> x, y, z;
};

// A 4 x 4 lattice of unit spacing, z = x + 2y.
Points lattice() {
  Points p;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      p.x.push_back(col);
      p.y.push_back(row);
      p.z.push_back(col + 2.0 * row);
    }
  }
  return p;
}

Ev run(const Points& p, const std::vector<double>& b, bool exact, int threads = 1,
       bool planar = true) {
  Context ctx(threads, exact ? 1 : 0, {});
  return sample_variogram(ctx, p.x, p.y, p.z, b, exact ? PairWay::exact : PairWay::indexed, planar);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_bits(const Ev& a, const Ev& b) {
  return same_bits(a.np, b.np) && same_bits(a.dist, b.dist) && same_bits(a.gamma, b.gamma);
}

TEST(SampleVariogram, LatticeBinsWorkedByHand) {
  // Pairs of the lattice by distance: 1 (12 across, z differs by 1; 12 up, by
  // 2), sqrt 2 (9 with z differing by 3, 9 by 1), 2 (8 across by 2, 8 up by
  // 4), sqrt 5 (6 each of (2,1), (2,-1), (1,2), (1,-2): 4, 0, 5, -3).
  // Boundaries 1, 1.5, 2.5:
  //   bin 0: 24 pairs at 1, squares 12*1 + 12*4 = 60, gamma 60 / 48 = 1.25
  //   bin 1: 18 pairs at sqrt 2, squares 9*9 + 9*1 = 90, gamma 90 / 36 = 2.5
  //   bin 2: 16 at 2 and 24 at sqrt 5, squares 8*4 + 8*16 + 6*(16+0+25+9) = 460,
  //          gamma 460 / 80 = 5.75, mean distance (32 + 24 sqrt 5) / 40.
  for (bool exact : {true, false}) {
    const Ev ev = run(lattice(), {1.0, 1.5, 2.5}, exact);
    ASSERT_EQ(ev.np.size(), 3u);
    EXPECT_EQ(ev.np, (std::vector<double>{24, 18, 40}));
    EXPECT_EQ(ev.dist[0], 1.0);
    EXPECT_DOUBLE_EQ(ev.dist[1], std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(ev.dist[2], (32.0 + 24.0 * std::sqrt(5.0)) / 40.0);
    EXPECT_EQ(ev.gamma, (std::vector<double>{1.25, 2.5, 5.75}));
  }
}

TEST(SampleVariogram, PairOnABoundaryFallsInTheBinItCloses) {
  // Boundaries 1, 2, 3: distance 1 in bin 0, sqrt 2 and 2 in bin 1, sqrt 5,
  // sqrt 8 and the cutoff 3 itself in bin 2; sqrt 10 and beyond are dropped.
  for (bool exact : {true, false}) {
    const Ev ev = run(lattice(), {1.0, 2.0, 3.0}, exact);
    EXPECT_EQ(ev.np, (std::vector<double>{24, 18 + 16, 24 + 8 + 8}));
  }
}

TEST(SampleVariogram, EmptyBinsAreLeftOut) {
  // Only the distances 0.5 and 2.5 lie within the cutoff 3.
  const Points p{{0.0, 0.5, 100.0, 102.5}, {0, 0, 0, 0}, {1.0, 2.0, 10.0, 13.0}};
  for (bool exact : {true, false}) {
    const Ev ev = run(p, {1.0, 2.0, 3.0}, exact);
    EXPECT_EQ(ev.np, (std::vector<double>{1, 1}));
    EXPECT_EQ(ev.dist, (std::vector<double>{0.5, 2.5}));
    EXPECT_EQ(ev.gamma, (std::vector<double>{0.5, 4.5}));
  }
}

TEST(SampleVariogram, FewPointsAndCoincidentPoints) {
  for (bool exact : {true, false}) {
    EXPECT_TRUE(run(Points{}, {1.0}, exact).np.empty());
    EXPECT_TRUE(run(Points{{1.0}, {2.0}, {3.0}}, {1.0}, exact).np.empty());
    const Ev ev = run(Points{{1.0, 1.0}, {2.0, 2.0}, {3.0, 5.0}}, {1.0, 2.0}, exact);
    EXPECT_EQ(ev.np, std::vector<double>{1});
    EXPECT_EQ(ev.dist, std::vector<double>{0.0});
    EXPECT_EQ(ev.gamma, std::vector<double>{2.0});
  }
}

TEST(SampleVariogram, BoundariesMustIncrease) {
  const std::string en =
      "The automatic variogram fit (automap, exponential model) failed: the variogram bin "
      "boundaries are not increasing (all points at one place?). The response may carry no "
      "spatial structure.";
  const std::string zh =
      "自动变异函数拟合（automap，指数模型）失败：变异函数分箱边界不是严格递增（所有点在同一位置？"
      "）。因变量可能没有空间结构。";
  for (bool exact : {true, false}) {
    EXPECT_TRUE(raises([&] { run(lattice(), {1.0, 1.0, 2.0}, exact); }, 2, en, zh));
    EXPECT_TRUE(raises([&] { run(lattice(), {0, 0, 0}, exact); }, 2, en, zh));
    EXPECT_TRUE(raises([&] { run(lattice(), {2.0, 1.0}, exact); }, 2, en, zh));
  }
}

TEST(SampleVariogram, UndefinedDistanceFailsAlikeBothWays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    size_t row;
    bool in_x;
    double value;
  };
  const Case cases[] = {{0, true, nan}, {7, false, nan}, {15, true, nan}};
  for (const Case& c : cases) {
    for (bool planar : {true, false}) {
      Points p = lattice();
      (c.in_x ? p.x : p.y)[c.row] = c.value;
      for (bool exact : {true, false}) {
        EXPECT_TRUE(raises([&] { run(p, {1.0, 2.0, 3.0}, exact, 4, planar); }, 2,
                           "Undefined great-circle distance between two points (gstat).",
                           "两点间的大圆距离无定义（gstat）。"))
            << c.row << " planar " << planar << " exact " << exact;
      }
    }
  }
  // An infinite coordinate measures an infinite distance, dropped both ways.
  Points p = lattice();
  p.x[5] = inf;
  EXPECT_TRUE(same_bits(run(p, {1.0, 2.0, 3.0}, true), run(p, {1.0, 2.0, 3.0}, false, 4)));
}

Points random_points(size_t n, bool planar, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points p;
  for (size_t i = 0; i < n; ++i) {
    if (planar) {
      p.x.push_back(u(gen) * 100000.0);
      p.y.push_back(u(gen) * 100000.0);
    } else {
      p.x.push_back(100.0 + u(gen) * 10.0);
      p.y.push_back(30.0 + u(gen) * 8.0);
    }
    p.z.push_back(std::sin(p.x.back() * 1e-3) + u(gen));
  }
  return p;
}

std::vector<double> automap_boundaries(double diagonal) {
  std::vector<double> b;
  for (double m : {2, 4, 6, 9, 12, 15, 25, 35, 50, 65, 80, 100}) b.push_back(diagonal * m * 0.35 / 100);
  return b;
}

// The exact way measures all n (n - 1) / 2 pairs, so the large sets get a
// short cutoff (many small queries) and the sets with the automatic fit's
// cutoff, which reaches a third of all points, are smaller; the geographic
// distance costs most. One test per set, so that they run side by side.
void expect_same_bits_both_ways(bool planar, size_t n, double diagonal) {
  const Points p = random_points(n, planar, planar ? 5 : 6);
  const auto b = automap_boundaries(diagonal);
  const Ev exact = run(p, b, true, 1, planar);
  ASSERT_EQ(exact.np.size(), 12u);
  for (int threads : {1, 2, 8}) {
    EXPECT_TRUE(same_bits(exact, run(p, b, false, threads, planar))) << "threads " << threads;
  }
}

TEST(SampleVariogram, BothWaysSameBitsPlanarShortCutoff) {
  expect_same_bits_both_ways(true, 20000, 141421.0 / 10.0);
}
TEST(SampleVariogram, BothWaysSameBitsPlanarAutomaticCutoff) {
  expect_same_bits_both_ways(true, 4000, 141421.0);
}
TEST(SampleVariogram, BothWaysSameBitsGeographicShortCutoff) {
  expect_same_bits_both_ways(false, 6000, 1200.0 / 20.0);
}
TEST(SampleVariogram, BothWaysSameBitsGeographicAutomaticCutoff) {
  expect_same_bits_both_ways(false, 2000, 1200.0);
}

TEST(SampleVariogram, BinsEqualBaseR) {
  // set.seed(42); n <- 300
  // x <- runif(n, 0, 1000); y <- runif(n, 0, 1000); z <- rnorm(n)
  // b <- c(50, 100, 150, 225, 300, 350)
  // all pairs k > j: d <- sqrt((x[k]-x[j])^2 + (y[k]-y[j])^2), e <- z[k] - z[j];
  // keep d <= 350; bin <- cut(d, c(-Inf, b), right = TRUE);
  // tapply(d, bin, length), tapply(d, bin, mean), tapply(e^2, bin, sum) / (2 np).
  // No distance lies within 0.0027 of a boundary.
  r::RngState rng;
  r::set_seed(rng, 42);
  Points p;
  p.x = r::runif(rng, 300, 0, 1000);
  p.y = r::runif(rng, 300, 0, 1000);
  p.z = r::rnorm(rng, 300, 0, 1);
  ASSERT_EQ(p.x[0], 914.80604349635541);
  ASSERT_EQ(p.z[299], 1.0270046192914306);
  const std::vector<double> np = {332, 974, 1395, 2963, 3676, 2602};
  const std::vector<double> dist = {33.847769347457302, 78.079877709361483, 126.15684773746449,
                                    188.59011240022849, 263.31747203096961, 325.32994544854887};
  const std::vector<double> gamma = {0.90594538073951736, 0.99843512537561552,
                                     0.95533647477177264, 0.9995824699710153,
                                     0.97504619030535777, 1.0160937525684421};
  for (bool exact : {true, false}) {
    const Ev ev = run(p, {50, 100, 150, 225, 300, 350}, exact, 4);
    EXPECT_EQ(ev.np, np);
    ASSERT_EQ(ev.dist.size(), dist.size());
    for (size_t l = 0; l < dist.size(); ++l) {
      EXPECT_NEAR(ev.dist[l], dist[l], 1e-12 * dist[l]);
      EXPECT_NEAR(ev.gamma[l], gamma[l], 1e-12 * gamma[l]);
    }
  }
}

TEST(SampleVariogram, GreatCircleEqualsSp) {
  // sp::spDistsN1(matrix(c(0, 0), 1), c(0, 1), longlat = TRUE) and
  // sp::spDistsN1(matrix(c(10, 50), 1), c(11.5, 49.2), longlat = TRUE)
  EXPECT_NEAR(great_circle_km(0, 0, 0, 1), 110.57313812782229, 1e-12 * 110.6);
  EXPECT_NEAR(great_circle_km(11.5, 49.2, 10, 50), 140.26179651326069, 1e-12 * 140.3);
  EXPECT_EQ(great_circle_km(3.0, 4.0, 3.0, 4.0), 0.0);
}

TEST(SampleVariogram, BinCountsPassThirtyTwoBits) {
  BinSums sums(2);
  sums.count[1] = 4294967295u;
  sums.add(1, LagPair{2.0, 1.0});
  EXPECT_EQ(sums.count[1], 4294967296u);
  const Ev ev = sums.result();
  EXPECT_EQ(ev.np, std::vector<double>{4294967296.0});
  EXPECT_EQ(ev.dist, std::vector<double>{2.0 / 4294967296.0});
}

TEST(SampleVariogram, BlocksKeepThePairListsWithinTheBudget) {
  constexpr double budget = static_cast<double>(kPairListBudgetBytes / sizeof(LagPair));
  EXPECT_EQ(block_points(0, 100000, 0), 2048);
  EXPECT_EQ(block_points(99000, 100000, 0), 1000);
  EXPECT_EQ(block_points(100000, 100000, 0), 0);
  // A block far into a million points: every list may be a million pairs long.
  const int64_t c = block_points(1000000, 2000000, 1000000);
  EXPECT_GE(c, 1);
  EXPECT_LE(static_cast<double>(c) * 1000000.0, budget);
  // Short lists so far: the block keeps its full size.
  EXPECT_EQ(block_points(1000000, 2000000, 100), 2048);
}

TEST(SampleVariogram, SmallBlocksUnderATightBudgetKeepTheBits) {
  // A 64 KB budget holds 4,096 pairs: blocks shrink to a few points and their
  // sizes vary from block to block, as they do at 100,000 points and more.
  const Points p = random_points(3000, true, 17);
  const auto b = automap_boundaries(141421.0);
  const Ev exact = run(p, b, true);
  for (int threads : {1, 8}) {
    Context ctx(threads, 0, {});
    EXPECT_TRUE(same_bits(exact, sample_variogram(ctx, p.x, p.y, p.z, b, PairWay::indexed, true, 65536)))
        << threads;
  }
  int64_t smallest = 2048;
  for (int64_t start : {100, 1000, 2999}) {
    smallest = std::min(smallest, block_points(start, 3000, size_t(start), 65536));
  }
  EXPECT_LE(smallest, 4);
}

// The lattice's 120 pairs: 24 at distance 1, 18 at sqrt 2, so every point
// probed gives shares 48 / 240 and 84 / 240. Uniform points in a square of
// side 1 lie within r of each other with probability pi r^2 - 8/3 r^3 + r^4 / 2.
TEST(SampleVariogram, ShareOfPairsWithinTheCutoff) {
  EXPECT_DOUBLE_EQ(share_of_pairs_within(lattice().x, lattice().y, 1.0, true), 0.2);
  EXPECT_DOUBLE_EQ(share_of_pairs_within(lattice().x, lattice().y, 1.5, true), 0.35);
  EXPECT_EQ(share_of_pairs_within({}, {}, 1.0, true), 0.0);
  const Points p = random_points(4000, true, 3);
  for (double r : {0.1, 0.5}) {
    const double expected = M_PI * r * r - 8.0 / 3.0 * r * r * r + r * r * r * r / 2.0;
    EXPECT_NEAR(share_of_pairs_within(p.x, p.y, r * 100000.0, true), expected, 0.1 * expected) << r;
  }
  // Geographic: about 111 km per degree of latitude, 96 km per degree of
  // longitude at 30 degrees; 30 km is a small share of the 10 x 8 degree box.
  const Points g = random_points(2000, false, 4);
  EXPECT_LT(share_of_pairs_within(g.x, g.y, 30.0, false), 0.01);
  EXPECT_GT(share_of_pairs_within(g.x, g.y, 2000.0, false), 0.99);
}

// A cutoff over most of the extent takes the exact loop, a short one the
// index; both keep the exact loop's bits.
TEST(SampleVariogram, CheaperWayKeepsTheBits) {
  const Points p = random_points(2500, true, 11);
  for (double diagonal : {141421.0, 14142.1}) {
    const auto b = automap_boundaries(diagonal);
    const double share = share_of_pairs_within(p.x, p.y, b.back(), true);
    EXPECT_EQ(share >= kExactPairShare, diagonal > 100000.0) << share;
    const Ev exact = run(p, b, true);
    for (int threads : {1, 4}) {
      Context ctx(threads, 0, {});
      EXPECT_TRUE(same_bits(exact, sample_variogram(ctx, p.x, p.y, p.z, b, PairWay::cheaper, true)))
          << diagonal << " " << threads;
    }
  }
  // Repeated places and values (pairs at distance 0 and equal distances) and
  // blocks of a few points each, where the pairs of many blocks meet in a bin.
  Points q = random_points(1200, true, 12);
  for (size_t i = 0; i < q.x.size(); i += 7) {
    q.x[i] = q.x[i / 2];
    q.y[i] = q.y[i / 2];
    q.z[i] = q.z[i / 3];
  }
  const auto b = automap_boundaries(141421.0);
  ASSERT_GE(share_of_pairs_within(q.x, q.y, b.back(), true), kExactPairShare);
  const Ev exact = run(q, b, true);
  for (int threads : {1, 3}) {
    Context ctx(threads, 0, {});
    EXPECT_TRUE(same_bits(exact, sample_variogram(ctx, q.x, q.y, q.z, b, PairWay::cheaper, true, 65536)))
        << threads;
  }
}

TEST(SampleVariogram, CancelledRunStopsBothWays) {
  const Points p = random_points(3000, true, 9);
  for (bool exact : {true, false}) {
    Context ctx(2, 0, [](double, const char*) { return true; });
    EXPECT_THROW(
        {
          try {
            ctx.progress(0.1, "x");
          } catch (const Cancelled&) {
          }
          sample_variogram(ctx, p.x, p.y, p.z, automap_boundaries(141421.0),
                           exact ? PairWay::exact : PairWay::indexed, true);
        },
        Cancelled);
  }
}

}  // namespace
}  // namespace morvex::methods::lisp::vario

namespace morvex::methods::lisp::vario {
namespace {

// Pair lists written by the pool's threads, then bins summed by one task each.
TEST(ConcurrencySampleVariogram, IndexedWayOnEightThreads) {
  const Points p = random_points(1500, true, 21);
  const auto b = automap_boundaries(141421.0);
  const Ev exact = run(p, b, true, 1, true);
  EXPECT_TRUE(same_bits(exact, run(p, b, false, 8, true)));
}

}  // namespace
}  // namespace morvex::methods::lisp::vario
