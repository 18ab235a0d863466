/*
 * Exercises the automatic variogram fit from input to record: the wording of its failures,
 * cancellation, bin merging, starting values, progress messages and repeatability over threads.
 * Most tests build a Points set by hand or from a seeded generator and run it through the autofit
 * helper, which works on the plane; those that need a callback make their own Context. Several
 * expected values are recomputed here with the same order of operations as the fit, because they
 * are compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "fitting/variogram.h"
#include "fitting/variogram_detail.h"

namespace morvex::methods::lisp {
namespace {

using morvex::testing::raises;

// Parallel columns: entry i of x, y and z together describes one point.
struct Points {
  std::vector<double> x, y, z;
};

Points from_triples(std::initializer_list<std::array<double, 3>> rows) {
  Points p;
  for (const auto& r : rows) {
    p.x.push_back(r[0]);
    p.y.push_back(r[1]);
    p.z.push_back(r[2]);
  }
  return p;
}

// Makes a new context for each call, with no progress callback, so nothing here can cancel the
// run.
VariogramFit autofit(const Points& p, bool exact = true, int threads = 1) {
  Context ctx(threads, exact ? 1 : 0, {});
  return autofit_variogram(ctx, p.x, p.y, p.z, exact, true);
}

// Builds the frame put around a failure reason. The reason has to bring its own closing period;
// the space after it belongs to the frame.
std::string wrapped_en(const std::string& inner) {
  return "The automatic variogram fit (automap, exponential model) failed: " + inner +
         " The response may carry no spatial structure.";
}
// The full-width stop ends the reason, so no space follows it here.
std::string wrapped_zh(const std::string& inner) {
  return "自动变异函数拟合（automap，指数模型）失败：" + inner + "因变量可能没有空间结构。";
}

// A sine wave along x, a little under one period (6 radians) over the extent, plus noise between 0
// and 0.5. All draws come from one generator in the order x, y, noise, so reordering them changes
// every field built here and the bins the tests expect.
Points random_field(size_t n, uint64_t seed, double extent) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points p;
  for (size_t i = 0; i < n; ++i) {
    p.x.push_back(u(gen) * extent);
    p.y.push_back(u(gen) * extent);
    p.z.push_back(std::sin(p.x.back() * 6.0 / extent) + 0.5 * u(gen));
  }
  return p;
}

TEST(AutofitVariogram, FailuresNameTheAutomaticFit) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Six points on one spot have a diagonal of 0, so all twelve boundaries are 0 and none exceeds
  // the one before.
  Points one_place;
  for (int i = 0; i < 6; ++i) {
    one_place.x.push_back(5.0);
    one_place.y.push_back(7.0);
    one_place.z.push_back(i);
  }
  // Two groups of four coincident points, 100 apart: the cutoff 35 keeps only
  // the 12 zero-distance pairs, in the first bin. gamma 0 there, so the
  // initial nugget and partial sill are 0 and range0 is 100 * 0.1.
  Points coincident;
  for (int i = 0; i < 8; ++i) {
    coincident.x.push_back(i < 4 ? 0.0 : 100.0);
    coincident.y.push_back(0.0);
    coincident.z.push_back(i < 4 ? 1.0 : 2.0);
  }
  // Found by search: a small integer lattice whose fitted range comes out
  // negative. The initial values are those of its merged sample variogram.
  const Points negative_range = from_triples(
      {{3, 8, 2}, {1, 1, 0}, {4, 1, 2}, {2, 6, 1}, {6, 6, 3}, {1, 1, 3}, {2, 7, 3},
       {3, 4, 3}, {4, 2, 1}, {5, 6, 3}, {3, 4, 3}, {8, 9, 2}, {0, 4, 1}, {7, 0, 2}});
  // One NaN value makes the mean and with it all residuals NaN, while the coordinates stay finite,
  // so the failure comes only after the fit.
  Points undefined = random_field(40, 4, 100.0);
  undefined.z[2] = nan;
  Points nan_coordinate = random_field(40, 4, 100.0);
  // Placed mid-column to show that the scan for the extent finds a NaN that is not the first
  // entry.
  nan_coordinate.y[17] = nan;

  struct Case {
    const char* name;
    Points points;
    std::string en;
    std::string zh;
  };
  // The no-pairs points are 50 apart, past their largest boundary of 17.5. The lattice of the last
  // case spans 8 by 9, so its diagonal is 12.0416 and the initial range a tenth of that, 1.20416.
  const Case cases[] = {
      {"no data", Points{}, "no data.", "没有数据。"},
      {"infinite extent", Points{{0.0, inf}, {0.0, 1.0}, {1.0, 2.0}},
       "non-finite distances in spDistsN1.", "spDistsN1 得到非有限距离。"},
      {"NaN coordinate", nan_coordinate, "non-finite distances in spDistsN1.",
       "spDistsN1 得到非有限距离。"},
      {"one place", one_place,
       "the variogram bin boundaries are not increasing (all points at one place?).",
       "变异函数分箱边界不是严格递增（所有点在同一位置？）。"},
      {"no pairs", Points{{0.0, 30.0}, {0.0, 40.0}, {1.0, 2.0}},
       "no point pairs within the variogram cutoff.", "变异函数截断距离内没有点对。"},
      {"zero distance", coincident,
       "An error has occured during variogram fitting (fit.method 7 will not work with zero "
       "distance semivariances); this particular variogram fit is not taken into account. "
       "(initial nugget 0, partial sill 0, range 10 m).",
       "变异函数拟合出错（fit.method 7 will not work with zero distance semivariances），此次拟合"
       "不予采用。（初值：块金 0，偏基台 0，变程 10 m）。"},
      {"undefined model", undefined, "the fitted model is undefined (NaN).",
       "拟合的模型无定义（NaN）。"},
      {"negative range", negative_range,
       "Some models where removed for being either NULL or having a negative "
       "sill/range/nugget. (initial nugget 0.789474, partial sill 0.664693, range 1.20416 m).",
       "部分模型因为为空或基台值/变程/块金为负而被剔除。（初值：块金 0.789474，偏基台 0.664693，"
       "变程 1.20416 m）。"},
  };
  for (const Case& c : cases) {
    // Both ways of computing the pairs must end in the same error text.
    for (bool exact : {true, false}) {
      EXPECT_TRUE(raises([&] { autofit(c.points, exact, 2); }, 2, wrapped_en(c.en),
                         wrapped_zh(c.zh)))
          << c.name;
    }
  }
}

TEST(AutofitVariogram, CancellationPassesUnwrapped) {
  // A callback that returns true asks for cancellation. It has to surface as Cancelled, not
  // dressed up as a failed fit.
  Context ctx(1, 0, [](double, const char*) { return true; });
  const Points q{{0, 1, 2}, {0, 1, 0}, {1, 2, 3}};
  EXPECT_THROW(autofit_variogram(ctx, q.x, q.y, q.z, true, true), Cancelled);
}

TEST(AutofitVariogram, SparseBinsMergeIntoTheFirst) {
  const Points p = random_field(25, 3, 1000.0);
  const VariogramFit fit = autofit(p);
  // The boundaries that are left are the last ones of the twelve.
  const double multipliers[12] = {2, 4, 6, 9, 12, 15, 25, 35, 50, 65, 80, 100};
  // Also guards the code below: with nothing dropped, dropped - 1 would wrap around and index
  // outside the table.
  ASSERT_LT(fit.boundaries.size(), 12u);
  ASSERT_FALSE(fit.boundaries.empty());
  const size_t dropped = 12 - fit.boundaries.size();
  for (size_t i = 0; i < fit.boundaries.size(); ++i) {
    // With nine boundaries left, three were dropped and the first one left uses multiplier 9.
    EXPECT_EQ(fit.boundaries[i], ((fit.diagonal * multipliers[dropped + i]) * 0.35) / 100.0);
  }
  ASSERT_FALSE(fit.np.empty());
  EXPECT_EQ(fit.dist.size(), fit.np.size());
  EXPECT_EQ(fit.gamma.size(), fit.np.size());
  for (int64_t np : fit.np) EXPECT_GE(np, 5);
  // One boundary fewer leaves a sparse bin.
  std::vector<double> more(fit.boundaries);
  // Puts back the boundary that was removed last, which restores the bins as they stood one merge
  // earlier.
  more.insert(more.begin(), ((fit.diagonal * multipliers[dropped - 1]) * 0.35) / 100.0);
  Context ctx(1, 1, {});
  std::vector<double> residuals(p.z);
  double s = 0.0;
  for (double v : p.z) s += v;
  // Two divisions by the root, as in the fit, so that the residuals match its own to the last bit.
  const double t = s / std::sqrt(25.0) / std::sqrt(25.0);
  for (double& r : residuals) r -= t;
  const vario::Ev ev = vario::sample_variogram(ctx, p.x, p.y, residuals, more, vario::PairWay::exact, true);
  EXPECT_TRUE(std::any_of(ev.np.begin(), ev.np.end(), [](double n) { return n < 5; }));
}

TEST(AutofitVariogram, ConstantResponseStartsBothSillsFromOne) {
  // A 4 x 3 lattice of spacing 10: every bin but the one holding the 17 pairs
  // at 10 merges away, and one bin cannot fix three parameters, so the record
  // carries the starting values: both sills 1.0 (gamma is 0 everywhere) and
  // range0 = diagonal / 10.
  Points p;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      p.x.push_back(col * 10.0);
      p.y.push_back(row * 10.0);
      p.z.push_back(3.0);
    }
  }
  const VariogramFit fit = autofit(p);
  EXPECT_EQ(fit.gamma, std::vector<double>{0.0});
  // The lattice has 9 neighbours along rows and 8 along columns. Diagonal neighbours, 14.14 apart,
  // lie past the cutoff of 36.06 * 0.35 = 12.62.
  EXPECT_EQ(fit.np, std::vector<int64_t>{17});
  EXPECT_EQ(fit.nugget, 1.0);
  EXPECT_EQ(fit.psill, 1.0);
  // Equality with the starting range shows that the singular exit comes before any step is
  // applied.
  EXPECT_EQ(fit.range, std::hypot(30.0, 20.0) * 0.1);
  EXPECT_TRUE(fit.singular);
  ASSERT_EQ(fit.warnings.size(), 1u);
  EXPECT_EQ(fit.warnings[0].first, "singular model in variogram fit");
}

TEST(AutofitVariogram, FitsAFieldAndReportsProgress) {
  const Points p = random_field(600, 11, 50000.0);
  std::vector<std::string> messages;
  Context ctx(1, 1, [&](double, const char* m) {
    // A string must not be built from a null pointer, so null becomes an empty message, which the
    // check below then rejects.
    messages.emplace_back(m ? m : "");
    return false;
  });
  const VariogramFit fit = autofit_variogram(ctx, p.x, p.y, p.z, true, true);
  // The context repeats its last message while a long step runs, so the
  // message may arrive more than once.
  ASSERT_FALSE(messages.empty());
  for (const std::string& m : messages) EXPECT_EQ(m, "semivariogram (automap)");
  // The fit subtracts the other way round, but hypot ignores the signs.
  EXPECT_EQ(fit.diagonal, std::hypot(*std::max_element(p.x.begin(), p.x.end()) -
                                         *std::min_element(p.x.begin(), p.x.end()),
                                     *std::max_element(p.y.begin(), p.y.end()) -
                                         *std::min_element(p.y.begin(), p.y.end())));
  // With 600 points no bin falls below five pairs, so nothing merges and all twelve boundaries
  // stay.
  EXPECT_EQ(fit.boundaries.size(), 12u);
  EXPECT_EQ(fit.np.size(), 12u);
  EXPECT_GT(fit.psill, 0.0);
  EXPECT_GT(fit.range, 0.0);
  EXPECT_GE(fit.nugget, 0.0);
  EXPECT_TRUE(std::isfinite(fit.sserr));
}

TEST(AutofitVariogram, SameRecordInBothWaysAndOnAnyThreadCount) {
  const Points p = random_field(3000, 12, 100000.0);
  const VariogramFit reference = autofit(p, true, 1);
  // Compares the bytes, which is stricter than ==: it tells 0.0 from -0.0 and accepts a NaN with
  // the same bits.
  const auto bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int threads : {1, 3, 8}) {
    // The cheaper way is held against the exact way on one thread, so a difference in method or in
    // summation order would show.
    const VariogramFit f = autofit(p, false, threads);
    EXPECT_EQ(f.np, reference.np);
    ASSERT_EQ(f.dist.size(), reference.dist.size());
    // The size assertion above keeps this from reading past the shorter buffer; 8 is the size of a
    // double.
    EXPECT_EQ(std::memcmp(f.dist.data(), reference.dist.data(), f.dist.size() * 8), 0);
    EXPECT_EQ(std::memcmp(f.gamma.data(), reference.gamma.data(), f.gamma.size() * 8), 0);
    EXPECT_TRUE(bits(f.nugget, reference.nugget));
    EXPECT_TRUE(bits(f.psill, reference.psill));
    EXPECT_TRUE(bits(f.range, reference.range));
    EXPECT_TRUE(bits(f.sserr, reference.sserr));
    EXPECT_EQ(f.warnings, reference.warnings);
  }
}

TEST(AutofitVariogram, FormatsNumbersAsPrintfG6) {
  EXPECT_EQ(vario::format_g6(0.0), "0");
  EXPECT_EQ(vario::format_g6(0.78947368421), "0.789474");
  // Exponent 6 reaches the six-digit precision and switches to scientific form, while 100000 with
  // exponent 5 stays plain. Below 1e-4 the form switches too.
  EXPECT_EQ(vario::format_g6(1234567.0), "1.23457e+06");
  EXPECT_EQ(vario::format_g6(1e-5), "1e-05");
  EXPECT_EQ(vario::format_g6(100000.0), "100000");
  EXPECT_EQ(vario::format_g6(-2.5), "-2.5");
}

}  // namespace
}  // namespace morvex::methods::lisp
