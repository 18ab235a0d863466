/*
 * Holds three ways of computing an empirical variogram to the same answer: block by block with
 * threads and a cache, from a full distance matrix, and pair by pair. Numbers from base R anchor
 * the values through expect_matches, within a relative tolerance; the matrix route then serves as
 * the reference that the other two must reproduce bit for bit through expect_identical. Planar
 * coordinates go in as metres, while distances and cutoffs are in kilometres. The later tests pin
 * the edges: duplicates, missing responses, a zero cutoff, counts and sizes that overflow,
 * progress and cancellation.
 */
#include "lisp/variogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "lisp/max_distance.h"
#include "lisp/reference_matrices.h"
#include "lisp/sizes.h"
#include "lisp/test_data.h"

namespace morvex::methods::lisp {
namespace {

using morvex::testing::raises;

struct Expected {
  double dist;
  double gamma;
  int32_t np;
};

// Base R on meuse in RD metres, zinc, 12 bins, cutoff a quarter of the largest
// distance (no distance within 4e-5 relative of a break):
//   m <- read.csv("dsi/testdata/meuse_lonlat.csv")
//   d <- as.matrix(dist(cbind(m$x, m$y))) / 1000; cutoff <- max(d) / 4
//   pairs j < i with 0 < d[j, i] <= cutoff: dd, gg <- 0.5 * (zinc[j] - zinc[i])^2
//   f <- cut(dd, seq(0, cutoff, length.out = 13), include.lowest = TRUE)
//   tapply(dd, f, mean); tapply(gg, f, mean); table(f)
constexpr double kMeuseCutoff = 1.1101910871557201;
// The counts add up to 4,794 of the 155 * 154 / 2 = 11,935 pairs of points; the others lie beyond
// the cutoff or at distance 0. A bin is 1.11019 / 12 = 0.0925 km wide, so the first mean distance,
// 0.0739, lies in the first bin and the second, 0.1463, between 0.0925 and 0.185.
const std::vector<Expected> kMeuseZinc = {
    {0.073899461954720011, 41431.177777777775, 45}, {0.14633986495446952, 63171.283783783787, 222},
    {0.23319943760797168, 73621.392537313426, 335}, {0.32488151045092256, 94331.945876288664, 388},
    {0.41806289407357966, 122477.82505643342, 443}, {0.51024102605791066, 131540.35607675905, 469},
    {0.60274843018749968, 147217.39324618736, 459}, {0.69508604073268276, 145993.51313131314, 495},
    {0.78499321869728211, 150044.55346534654, 505}, {0.87957083669160685, 161672.70275590551, 508},
    {0.97149089468155736, 165375.65644820296, 473}, {1.0620976726744984, 170347.42367256636, 452},
};

// The size checks are fatal so that the loop can't index past a shorter result, but they leave
// just this helper: the calling test goes on. The tolerance scales with the expected value, about
// 4e-10 for a gamma of 41431 at rel = 1e-14, and rel = 0 demands exact equality.
void expect_matches(const Variogram& v, const std::vector<Expected>& e, double rel,
                    const std::string& what) {
  ASSERT_EQ(v.dist.size(), e.size()) << what;
  ASSERT_EQ(v.gamma.size(), e.size()) << what;
  ASSERT_EQ(v.np.size(), e.size()) << what;
  for (size_t k = 0; k < e.size(); ++k) {
    EXPECT_NEAR(v.dist[k], e[k].dist, rel * e[k].dist) << what << " bin " << k;
    EXPECT_NEAR(v.gamma[k], e[k].gamma, rel * e[k].gamma) << what << " bin " << k;
    EXPECT_EQ(v.np[k], e[k].np) << what << " bin " << k;
  }
}

// Comparing bytes is stricter than == on zeros, since 0.0 and -0.0 differ, and looser on NaN,
// since equal NaN bits match. The sizes come first because memcmp reads a.size() values from both.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expect_identical(const Variogram& a, const Variogram& b, const std::string& what) {
  EXPECT_TRUE(same_bits(a.dist, b.dist)) << what;
  EXPECT_TRUE(same_bits(a.gamma, b.gamma)) << what;
  EXPECT_EQ(a.np, b.np) << what;
}

// Runs the block route in a fresh context with no progress callback. The last two parameters are
// in the opposite order to those of empirical_variogram_fast, which takes the space before the
// budget, so take care when adding an argument here.
Variogram fast(const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& z, int32_t bins, double cutoff, int threads = 1,
               uint64_t cache = kDefaultCachedPairs, size_t budget = kBlockBudgetBytes,
               Space space = Space::planar) {
  Context ctx(threads, 0, {});
  return empirical_variogram_fast(ctx, x, y, z, bins, cutoff, cache, space, budget);
}

TEST(Variogram, MeuseZincMatchesBaseR) {
  const auto m = test_data::meuse();
  ASSERT_EQ(m.x.size(), 155u);
  Context ctx(1, 0, {});
  const double cutoff = max_dist_fast(ctx, m.x, m.y, Space::planar) / 4.0;
  // The tolerance is about 1.1e-15, or four units in the last place near 1.11. The comparisons
  // below use the constant and not this computed cutoff, so a last-bit difference here can't move
  // the breaks they depend on.
  EXPECT_NEAR(cutoff, kMeuseCutoff, 1e-15 * kMeuseCutoff);
  expect_matches(fast(m.x, m.y, m.zinc, 12, kMeuseCutoff), kMeuseZinc, 1e-14, "fast");
  const auto matrix = planar_distance_matrix(m.x, m.y, nullptr);
  expect_matches(variogram_from_matrix(m.zinc, matrix, 12, kMeuseCutoff, nullptr), kMeuseZinc,
                 1e-14, "matrix");
}

TEST(Variogram, FastEqualsMatrixForEveryThreadCountCacheAndBlockSize) {
  // 2,049 points: two blocks of the full size, the second of one column.
  auto p = test_data::clustered_planar(2049, 21);
  std::vector<double> z;
  std::mt19937_64 gen(4);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (size_t i = 0; i < p.x.size(); ++i) z.push_back(p.x[i] / 1000.0 + noise(gen));
  const auto matrix = planar_distance_matrix(p.x, p.y, nullptr);
  Context one(1, 0, {});
  const double cutoff = max_dist_fast(one, p.x, p.y, Space::planar) / 4.0;
  const Variogram reference = variogram_from_matrix(z, matrix, 12, cutoff, nullptr);
  // Guards the comparisons below: two empty variograms would also count as identical.
  ASSERT_GE(reference.np.size(), 4u);
  for (int threads : {1, 8}) {
    // The 2,049 points form 2,098,176 pairs, so the limit of 2^24 = 16,777,216 exceeds them, while
    // 0 leaves no room for a cached pair. Sums of doubles depend on the order of addition, so
    // bitwise equality across these settings means that threads, cache and block cuts must not
    // change that order's result.
    for (uint64_t cache : {uint64_t{0}, uint64_t{1} << 24}) {
      for (size_t budget : {kBlockBudgetBytes, size_t{4096}}) {
        const std::string what = std::to_string(threads) + " threads, cache " +
                                 std::to_string(cache) + ", budget " + std::to_string(budget);
        expect_identical(fast(p.x, p.y, z, 12, cutoff, threads, cache, budget), reference, what);
      }
    }
  }
  // The geographic space against the symmetric great-circle matrix.
  const auto g = test_data::lonlat_across_antimeridian(700, 8);
  // Latitude itself serves as the response, so this part needs no random noise.
  std::vector<double> gz(g.y.begin(), g.y.end());
  const auto gmatrix = geographic_distance_matrix(g.x, g.y, nullptr);
  const double gcut = max_dist_fast(one, g.x, g.y, Space::geographic) / 4.0;
  expect_identical(fast(g.x, g.y, gz, 10, gcut, 8, 0, 4096, Space::geographic),
                   variogram_from_matrix(gz, gmatrix, 10, gcut, nullptr), "geographic");
}

TEST(Variogram, PairByPairEqualsTheMatrixBitForBit) {
  // The reference mode measures each pair as it bins it, so R's two-pass mean
  // becomes passes over the pairs: every branch of that mean, every bin count
  // and cutoff, against the matrix that records the pairs first.
  const auto p = test_data::clustered_planar(1500, 5);
  const auto m = test_data::meuse();
  // Four responses for the same points. In overflowing, values near 6e153 alternate in sign: an
  // opposite pair differs by 1.2e154, its square 1.44e308 is still below the double limit of about
  // 1.8e308, and its semivariance is 7.2e307, so three such pairs in a bin already overflow the
  // sum. In infinite, opposite values differ by 2e300, whose square is infinite, while equal
  // values give 0.
  std::vector<double> smooth, overflowing, infinite, missing;
  std::mt19937_64 gen(9);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (size_t i = 0; i < p.x.size(); ++i) {
    smooth.push_back(p.x[i] / 1000.0 + noise(gen));
    // Each semivariance stays finite, their sum in a bin does not.
    overflowing.push_back((i % 2 == 0 ? 1.0 : -1.0) * 6e153 * (1.0 + noise(gen) * 1e-3));
    // Single semivariances are infinite.
    infinite.push_back(i % 3 == 0 ? 1e300 : -1e300);
    // Reads the value pushed to smooth earlier in this same pass, so missing differs from smooth
    // at point 700 alone. That push has to stay first.
    missing.push_back(i == 700 ? std::numeric_limits<double>::quiet_NaN() : smooth.back());
  }
  Context one(1, 0, {});
  const double longest = max_dist_fast(one, p.x, p.y, Space::planar);
  // Holds pointers to the vectors above, which must outlive the cases and must not be replaced
  // while these are in use.
  struct Case {
    std::string name;
    const std::vector<double>* x;
    const std::vector<double>* y;
    const std::vector<double>* z;
    int32_t bins;
    double cutoff;
  };
  const std::vector<Case> cases = {
      {"meuse zinc", &m.x, &m.y, &m.zinc, 12, kMeuseCutoff},
      {"meuse zinc, one bin to the longest pair", &m.x, &m.y, &m.zinc, 1, 10.0},
      {"clustered, quarter cutoff", &p.x, &p.y, &smooth, 12, longest / 4.0},
      {"clustered, thirty bins to the longest pair", &p.x, &p.y, &smooth, 30, longest},
      {"clustered, a cutoff inside the clusters", &p.x, &p.y, &smooth, 7, longest / 400.0},
      {"sums that overflow", &p.x, &p.y, &overflowing, 12, longest / 2.0},
      {"infinite semivariances", &p.x, &p.y, &infinite, 12, longest / 2.0},
      {"a missing response", &p.x, &p.y, &missing, 12, longest / 4.0},
  };
  for (const Case& c : cases) {
    const Variogram expected = variogram_from_matrix(
        *c.z, planar_distance_matrix(*c.x, *c.y, nullptr), c.bins, c.cutoff, nullptr);
    // Matters most for the missing response: if its NaN emptied the whole variogram, the
    // comparison below would pass without testing anything.
    ASSERT_FALSE(expected.np.empty()) << c.name;
    expect_identical(planar_variogram_by_pairs(*c.x, *c.y, *c.z, c.bins, c.cutoff, nullptr),
                     expected, c.name);
  }
  // The overflowing case really took the divided passes: finite means of an
  // infinite sum.
  const Variogram big = planar_variogram_by_pairs(p.x, p.y, overflowing, 12, longest / 2.0, nullptr);
  // Pairs of opposite sign contribute about 7.2e307, so a correct mean lies far above 1e300 and a
  // sum that overflowed would show as infinity. all_of also accepts an empty vector, but the loop
  // has already required bins for this same input.
  EXPECT_TRUE(std::all_of(big.gamma.begin(), big.gamma.end(), [](double g) { return std::isfinite(g) && g > 1e300; }));
  // Exact equality on purpose: the cutoffs above derive from this maximum, and a last-bit
  // difference could put a pair on the other side of a break.
  EXPECT_EQ(largest_planar_distance(p.x, p.y, nullptr), longest);
  const auto matrix = planar_distance_matrix(m.x, m.y, nullptr);
  EXPECT_EQ(largest_planar_distance(m.x, m.y, nullptr), *std::max_element(matrix.begin(), matrix.end()));
}

TEST(Variogram, HandCasesBreaksDuplicatesEmptyAndMissingBins) {
  // km 0, 1, 2, 3 on a line and a duplicate of the first point; the last
  // point lies far away with a missing response.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The last point is 10.5, 9.5, 8.5, 7.5 and 10.5 km from the others. With bins 1 km wide its
  // pairs land beyond the first three bins, so leaving out the bins with a NaN doesn't touch the
  // expected values.
  const std::vector<double> x = {0.0, 1000.0, 2000.0, 3000.0, 0.0, 10500.0};
  const std::vector<double> y(6, 0.0);
  // At 1 km the semivariances are 0.5 twice (the duplicate repeats the first point's pair), 2 and
  // 8: 11 / 4 = 2.75. At 2 km they are 4.5 twice and 18: 27 / 3 = 9. At 3 km they are 24.5 twice.
  const std::vector<double> z = {1.0, 2.0, 4.0, 8.0, 1.0, nan};
  // Pairs at the inner breaks 1 and 2 fall in the lower bin, the pair at the
  // cutoff in the last; the duplicate's distance-0 pair is never counted.
  const std::vector<Expected> first_three = {{1.0, 2.75, 4}, {2.0, 9.0, 3}, {3.0, 24.5, 2}};
  // points is the length of the prefix taken from the vectors above: 5 leaves out the far point
  // with the missing response, 6 includes it.
  struct Case {
    std::string name;
    size_t points;
    int32_t bins;
    double cutoff;
  };
  const std::vector<Case> cases = {
      {"three bins, cutoff at the longest pair", 5, 3, 3.0},
      {"twelve bins, only three with pairs", 5, 12, 12.0},
      {"missing response: its bins are left out", 6, 12, 12.0},
  };
  for (const auto& c : cases) {
    const std::vector<double> cx(x.begin(), x.begin() + static_cast<long>(c.points));
    const std::vector<double> cy(y.begin(), y.begin() + static_cast<long>(c.points));
    const std::vector<double> cz(z.begin(), z.begin() + static_cast<long>(c.points));
    // A tolerance of 0 is possible because these distances, semivariances and means are small
    // multiples of a quarter, which doubles hold exactly.
    expect_matches(fast(cx, cy, cz, c.bins, c.cutoff), first_three, 0.0, c.name);
    expect_matches(variogram_from_matrix(cz, planar_distance_matrix(cx, cy, nullptr), c.bins,
                                         c.cutoff, nullptr),
                   first_three, 0.0, c.name + " (matrix)");
  }
}

// Four equal points with a cutoff of 0 make the breaks coincide, so there is no bin to fill. The
// three routes must raise the same error, with the same text in both languages, so that callers
// can switch between them.
TEST(Variogram, CutoffZeroAndOversizedBinsRaise) {
  const std::vector<double> x(4, 1.0), y(4, 2.0), z = {1.0, 2.0, 3.0, 4.0};
  const std::string en =
      "The variogram distance bins are empty: all points are at the same location (R: 'breaks' "
      "are not unique).";
  const std::string zh = "变异函数的距离分箱为空：所有点位于同一位置（R:'breaks' are not unique）。";
  EXPECT_TRUE(raises([&] { fast(x, y, z, 12, 0.0); }, 2, en, zh));
  EXPECT_TRUE(raises(
      [&] { variogram_from_matrix(z, planar_distance_matrix(x, y, nullptr), 12, 0.0, nullptr); },
      2, en, zh));
  EXPECT_TRUE(raises([&] { planar_variogram_by_pairs(x, y, z, 12, 0.0, nullptr); }, 2, en, zh));
  // 2^31 - 1 is the largest count an int32_t holds and must pass unchanged; one more has to raise
  // instead of wrapping to a negative count.
  EXPECT_EQ(bin_pair_count(2147483647u), 2147483647);
  EXPECT_TRUE(raises([&] { bin_pair_count(2147483648u); }, 6,
                     "Too many point pairs in one variogram bin for a 32-bit count.",
                     "某个变异函数分箱内的点对过多，超出 32 位计数。"));
}

TEST(Variogram, BlockBudgetCutsBlocksAndProgressAdvancesPerBlock) {
  const auto p = test_data::clustered_planar(2049, 21);
  const std::vector<double> z(p.x.begin(), p.x.end());
  // Runs the block route with one thread and no cache and collects the distinct progress fractions
  // in the order they arrive. Returning false from the callback lets the run go on.
  const auto fractions = [&](size_t budget) {
    std::vector<double> seen;
    Context ctx(1, 0, [&](double f, const char*) {
      // Cancellation checks resend the last fraction, 0 before the first block.
      if (f > 0.0 && (seen.empty() || seen.back() != f)) seen.push_back(f);
      return false;
    });
    empirical_variogram_fast(ctx, p.x, p.y, z, 12, 20.0, 0, Space::planar, budget);
    return seen;
  };
  // Full blocks: 2,048 columns and then one.
  EXPECT_EQ(fractions(kBlockBudgetBytes),
            (std::vector<double>{0.03 + 0.04 * 2048.0 / 4098.0, 0.03 + 0.04 * 4096.0 / 4098.0}));
  // 64 KiB hold 8,192 doubles, fewer than four columns of 2,049, so many more steps are reported
  // than with the full budget. Repeated neighbours were dropped while collecting, so a sorted list
  // here means strictly growing progress.
  const auto small = fractions(64 * 1024);
  EXPECT_GT(small.size(), 2u);
  EXPECT_TRUE(std::is_sorted(small.begin(), small.end()));
  // No points, or one: no pairs and no error.
  for (size_t n : {size_t{0}, size_t{1}}) {
    const std::vector<double> v(n, 1.0);
    const Variogram empty = fast(v, v, v, 12, 1.0);
    EXPECT_TRUE(empty.dist.empty() && empty.gamma.empty() && empty.np.empty()) << n;
  }
}

TEST(Variogram, OverflowingBufferSizesAreAllocationFailures) {
  // The result is the number of elements, 155 * 155, not the number of bytes; the element size
  // serves to check the total.
  EXPECT_EQ(checked_count(155, 155, sizeof(double)), 24025u);
  // In 64 bits 2^32 * 2^32 wraps to 0, which unchecked would pass for a request for nothing. In
  // the next two cases the element count, 2^62, still fits and the multiplication by the element
  // size overflows, so both products need a check.
  EXPECT_THROW(checked_count(uint64_t{1} << 32, uint64_t{1} << 32, 1), std::bad_alloc);
  EXPECT_THROW(checked_count(uint64_t{1} << 31, uint64_t{1} << 31, sizeof(double)),
               std::bad_alloc);
  EXPECT_THROW(checked_count(uint64_t{1} << 62, 1, 20), std::bad_alloc);
}

TEST(Variogram, CancelledContextStopsEveryPath) {
  const auto p = test_data::clustered_planar(3000, 2);
  const std::vector<double> z(p.x.size(), 1.0);
  // One cancelled context serves the whole test: it stays cancelled after a throw, so the order of
  // the checks doesn't matter.
  auto ctx = test_data::cancelled_context(4);
  EXPECT_THROW(empirical_variogram_fast(*ctx, p.x, p.y, z, 12, 5.0, 0, Space::planar), Cancelled);
  EXPECT_THROW(planar_distance_matrix(p.x, p.y, ctx.get()), Cancelled);
  EXPECT_THROW(geographic_distance_matrix(p.x, p.y, ctx.get()), Cancelled);
  EXPECT_THROW(largest_planar_distance(p.x, p.y, ctx.get()), Cancelled);
  EXPECT_THROW(planar_variogram_by_pairs(p.x, p.y, z, 12, 5.0, ctx.get()), Cancelled);
  // The constructor takes no context, so cancellation can first show in keep.
  ReferenceWindows windows(p.x, p.y, 1.0, 10);
  EXPECT_THROW(windows.keep(ctx.get()), Cancelled);
  // A 3 by 3 matrix for the first three responses: even so small an input has to notice the
  // cancellation.
  const std::vector<double> small(9, 0.0);
  EXPECT_THROW(variogram_from_matrix({z.data(), 3}, small, 2, 1.0, ctx.get()), Cancelled);
}

}  // namespace
}  // namespace morvex::methods::lisp
