#include "gc/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/context.h"

namespace morvex::gc {
namespace {

// R 4.2.2:
//   i <- 0:59
//   x <- c(rep(1, 12), rep(2, 9), (i[22:60] %% 13) * 0.7 + 3)
//   y <- sin(i) / 3 + 0.5; y[c(3, 30, 31)] <- NaN
//   br <- unique(sort(quantile(x, seq(0, 1, 0.05))))
//   code <- .bincode(x, br, right = TRUE, include.lowest = TRUE)
//   per code k: n = defined y, mean(x), mean(y), qt(0.975, n - 1) * sd(y) / sqrt(n)
TEST(GcBins, TiesMergeBreaksAndLeaveGapsAsR) {
  std::vector<double> x, y;
  for (int i = 0; i < 60; ++i) {
    x.push_back(i < 12 ? 1.0 : i < 21 ? 2.0 : (i % 13) * 0.7 + 3);
    y.push_back(std::sin(i) / 3 + 0.5);
  }
  y[2] = y[29] = y[30] = std::nan("");
  struct Row {
    int bin, n;
    double x, gc, half;
  };
  const Row want[] = {
      {1, 11, 1, 0.48490608296489773, 0.16073632421891551},
      {2, 9, 2, 0.52174161925009166, 0.1869158735016784},
      {4, 3, 3, 0.80144238097824172, 0.10210211959813109},
      {5, 3, 3.7000000000000002, 0.733046026562854, 0.23436997827856632},
      {6, 3, 4.4000000000000004, 0.45038823007239376, 0.34358439973813415},
      {7, 2, 5.0999999999999996, 0.18062054645429107, 0.17626391430210989},
      {8, 2, 5.7999999999999998, 0.27444570921408162, 0.65696106022410072},
      {9, 3, 6.5, 0.50553655944779707, 0.34786395993225544},
      {10, 3, 7.1999999999999993, 0.76613365042892734, 0.18660639659223732},
      {11, 3, 7.8999999999999995, 0.78204869054391268, 0.15556657537219554},
      {12, 3, 8.5999999999999996, 0.66547904971125604, 0.29615923519486465},
      {13, 3, 9.3000000000000007, 0.3660790399877531, 0.31498072383517306},
      {14, 3, 10, 0.1898053432913602, 0.062512839647052509},
      {15, 3, 10.699999999999999, 0.29872318343693866, 0.26781904505276583},
      {16, 3, 11.399999999999999, 0.59269400049499854, 0.33254558022521941},
  };
  const QuantileBins b = quantile_bins(x, y);
  ASSERT_EQ(b.size(), std::size(want));
  for (size_t i = 0; i < b.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.bin[i], want[i].bin);
    EXPECT_EQ(b.n[i], want[i].n);
    EXPECT_NEAR(b.x[i], want[i].x, 1e-14 * want[i].x);
    EXPECT_NEAR(b.gc[i], want[i].gc, 1e-14 * want[i].gc);
    EXPECT_NEAR(b.ci_half[i], want[i].half, 1e-13 * want[i].half);
    EXPECT_EQ(b.lower[i], b.gc[i] - b.ci_half[i]);
    EXPECT_EQ(b.upper[i], b.gc[i] + b.ci_half[i]);
  }
}

TEST(GcBins, EdgeCases) {
  const double nan = std::nan("");
  {  // every GC value missing: bins with n = 0 and NA means
    const QuantileBins b = quantile_bins(std::vector<double>{1, 2, 3, 4}, std::vector<double>{nan, nan, nan, nan});
    ASSERT_FALSE(b.bin.empty());
    for (size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b.n[i], 0);
      EXPECT_TRUE(std::isnan(b.gc[i]) && std::isnan(b.lower[i]) && std::isnan(b.upper[i]));
    }
  }
  {  // all values but the largest equal: one bin holding every value
    std::vector<double> x(25, 3.0), y;
    x.back() = 5.0;
    for (int i = 0; i < 25; ++i) y.push_back(i * 0.01);
    const QuantileBins b = quantile_bins(x, y);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b.bin[0], 1);
    EXPECT_EQ(b.n[0], 25);
  }
  {  // a bin with one defined value has no interval; an all-equal bin has a zero half-width
    const std::vector<double> x{1, 1, 1, 2, 2, 2};
    const std::vector<double> y{0.5, 0.5, 0.5, 0.2, nan, nan};
    const QuantileBins b = quantile_bins(x, y);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b.ci_half[0], 0.0);
    EXPECT_EQ(b.gc[0], 0.5);
    EXPECT_EQ(b.n[1], 1);
    EXPECT_EQ(b.gc[1], 0.2);
    EXPECT_TRUE(std::isnan(b.ci_half[1]) && std::isnan(b.lower[1]) && std::isnan(b.upper[1]));
  }
  {  // one distinct value: fewer than two breaks, no bins
    EXPECT_EQ(quantile_bins(std::vector<double>{2, 2, 2}, std::vector<double>{0, 1, 0.5}).size(), 0u);
  }
}

// R 4.2.2:
//   x <- c(0.3, 1.1, 1.9, 2.2, 3.7, 4.1, 5.6); y <- c(0.41, 0.52, 0.47, 0.66, 0.71, 0.69, 0.88)
//   predict(lm(y ~ x), data.frame(x = c(0.3, 2.5, 5.6, 7)), interval = "confidence")
//   predict(lm(y ~ x, data.frame(x = c(2, 2, 2), y = c(1, 2, 4))), ..., interval = "confidence")
TEST(GcLine, PredictionAndBandAsR) {
  const std::vector<double> x{0.3, 1.1, 1.9, 2.2, 3.7, 4.1, 5.6};
  const std::vector<double> y{0.41, 0.52, 0.47, 0.66, 0.71, 0.69, 0.88};
  const std::vector<double> nx{0.3, 2.5, 5.6, 7};
  const double want[4][3] = {{0.42104956268221538, 0.32251224609029661, 0.51958687927413416},
                             {0.60342079689018446, 0.54575089176400371, 0.66109070201636522},
                             {0.86039844509232266, 0.74785012017696828, 0.97294677000767704},
                             {0.97645286686103028, 0.82180205991636102, 1.1311036738056996}};
  const LineBand band = line_band(x, y, nx);
  EXPECT_EQ(band.fit, line_predict(x, y, nx));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(band.fit[i], want[i][0], 1e-13 * want[i][0]);
    EXPECT_NEAR(band.lower[i], want[i][1], 1e-13 * want[i][1]);
    EXPECT_NEAR(band.upper[i], want[i][2], 1e-13 * want[i][2]);
  }
  // Equal x: rank 1, a constant line 7/3 with the band of a mean.
  const LineBand flat = line_band(std::vector<double>{2, 2, 2}, std::vector<double>{1, 2, 4}, nx);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(flat.fit[i], 7.0 / 3, 1e-15);
    EXPECT_NEAR(flat.lower[i], -1.46125, 1e-5);
    EXPECT_NEAR(flat.upper[i], 6.127916, 1e-6);
  }
  // One point: a constant without residual degrees of freedom, so no band.
  const LineBand one = line_band(std::vector<double>{3}, std::vector<double>{0.4}, nx);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(one.fit[i], 0.4);
    EXPECT_TRUE(std::isnan(one.lower[i]) && std::isnan(one.upper[i]));
  }
}

// R 4.2.2, with ctl <- loess.control(surface = "interpolate", statistics = "approximate",
// trace.hat = "exact", cell = 0.2):
//   i <- 0:59; x <- (i %% 17) * 0.45 + i / 50
//   y <- sin(x) / 3 + 0.5 + cos(i * 7) / 20; y[c(5, 40)] <- NaN; ok <- !is.nan(y)
//   fit <- loess(y ~ x, data.frame(x = x[ok], y = y[ok]), span = 0.75, degree = 2, control = ctl)
//   predict(fit, data.frame(x = seq(min(x), max(x), length.out = 200)))[c(1, 50, 137, 200)]
TEST(GcCurves, CurveOverAllPointsAsR) {
  std::vector<double> x, y;
  for (int i = 0; i < 60; ++i) {
    x.push_back((i % 17) * 0.45 + i / 50.0);
    y.push_back(std::sin(x.back()) / 3 + 0.5 + std::cos(i * 7) / 20);
  }
  y[4] = y[39] = std::nan("");
  const size_t at[] = {0, 49, 136, 199};
  const double want[] = {0.63223558365516497, 0.74304114473126703, 0.30514663906269179,
                         0.97861547044392516};
  for (bool exact : {true, false}) {
    Context ctx(1, 0, {});
    const CurveFit c = fit_curve(x, y, exact, 200, ctx);
    EXPECT_EQ(c.method, "loess");
    EXPECT_TRUE(c.has_curve);
    ASSERT_EQ(c.gc.size(), 200u);
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(c.gc[at[k]], want[k], 1e-12 * want[k]);
  }
}

// R 4.2.2, ctl as above:
//   bx <- c(1, 2, 3, 3.7, 4.4, 5.1, 5.8, 6.5, 7.2)
//   by <- c(0.48, 0.52, 0.80, 0.73, 0.45, 0.18, 0.27, 0.51, 0.77)
//   bp <- predict(loess(y ~ x, data.frame(x = bx, y = by), span = 0.75, degree = 2,
//                       control = ctl), data.frame(x = seq(1, 7.2, length.out = 200)), se = TRUE)
//   bp$fit -/+ qt(0.975, bp$df) * bp$se.fit at grid points 1, 77, 200
TEST(GcCurves, BinCurveAndItsBandAsR) {
  QuantileBins b;
  b.x = {1, 2, 3, 3.7, 4.4, 5.1, 5.8, 6.5, 7.2};
  b.gc = {0.48, 0.52, 0.80, 0.73, 0.45, 0.18, 0.27, 0.51, 0.77};
  b.gc.push_back(std::nan(""));  // a bin without a defined mean takes no part
  b.x.push_back(7.2);
  b.bin.assign(b.x.size(), 1);
  Context ctx(1, 0, {});
  const BinCurve d = fit_bin_curve(b, 200, ctx);
  EXPECT_EQ(d.method, "loess");
  EXPECT_TRUE(d.has_curve && d.has_band);
  const double want[3][4] = {{0, 0.44936119266826902, 0.20830648102078289, 0.69041590431575517},
                             {76, 0.77600815768785836, 0.60009609011062692, 0.95192022526508979},
                             {199, 0.78841947137950463, 0.55190670609600778, 1.0249322366630014}};
  for (const auto& w : want) {
    const size_t i = static_cast<size_t>(w[0]);
    EXPECT_NEAR(d.gc[i], w[1], 1e-12 * w[1]);
    EXPECT_NEAR(d.lower[i], w[2], 1e-11 * w[2]);
    EXPECT_NEAR(d.upper[i], w[3], 1e-11 * w[3]);
  }
}

TEST(GcCurves, Fallbacks) {
  const double nan = std::nan("");
  Context ctx(1, 0, {});
  {  // no defined GC value: neither loess nor a line, so "none" with NA throughout
    const CurveFit c = fit_curve(std::vector<double>{1, 2, 3}, std::vector<double>{nan, nan, nan}, true, 200, ctx);
    EXPECT_EQ(c.method, "none");
    EXPECT_FALSE(c.has_curve);
    ASSERT_EQ(c.gc.size(), 200u);
    for (double g : c.gc) EXPECT_TRUE(std::isnan(g));
    EXPECT_EQ(c.x.back(), 3.0);
  }
  {  // one defined bin mean: a constant line without a band
    QuantileBins b;
    b.x = {1, 2, 3};
    b.gc = {nan, 0.4, nan};
    b.bin = {1, 2, 3};
    const BinCurve d = fit_bin_curve(b, 200, ctx);
    EXPECT_EQ(d.method, "lm");
    EXPECT_TRUE(d.has_curve);
    EXPECT_FALSE(d.has_band);
    for (size_t i = 0; i < 200; ++i) {
      EXPECT_EQ(d.gc[i], 0.4);
      EXPECT_TRUE(std::isnan(d.lower[i]) && std::isnan(d.upper[i]));
    }
  }
  {  // no bins at all
    const BinCurve d = fit_bin_curve(QuantileBins{}, 200, ctx);
    EXPECT_EQ(d.method, "none");
    EXPECT_TRUE(d.x.empty() && d.gc.empty());
    EXPECT_FALSE(d.has_curve || d.has_band);
  }
}

// A variable with a few distinct values (meuse ffreq and soil) leaves a bin
// curve on two or three points, a loess neighbourhood smaller than its local
// model. R 4.2.2 (warnings muffled):
//   f <- loess(y ~ x, data.frame(x = c(1, 2, 3), y = c(0.52, 0.71, 0.64)))
//   p <- predict(f, data.frame(x = seq(1, 3, length.out = 200)), se = TRUE)
//   sprintf("%.17g", p$fit[c(1, 50, 100, 150, 200)])  # se.fit and df are NaN
// On two points (ffreq's bins at k = 6) R's fit is NaN and predict() stops
// with "NA/NaN/Inf in foreign function call": no curve.
TEST(GcCurves, FewDistinctValuesAsR) {
  Context ctx(1, 0, {});
  {
    QuantileBins b;
    b.x = {1, 2, 3};
    b.gc = {0.52, 0.71, 0.64};
    b.bin = {1, 2, 3};
    const BinCurve d = fit_bin_curve(b, 200, ctx);
    EXPECT_EQ(d.method, "loess");
    EXPECT_TRUE(d.has_curve);
    EXPECT_FALSE(d.has_band);
    const std::pair<size_t, double> at[] = {{0, 0.52000000000000002},
                                            {49, 0.61285192153540624},
                                            {99, 0.70998565464376506},
                                            {149, 0.67526381687483394},
                                            {199, 0.64000000000000001}};
    ASSERT_EQ(d.gc.size(), 200u);
    for (const auto& [i, want] : at) EXPECT_NEAR(d.gc[i], want, 1e-12) << "grid point " << i;
  }
  {
    QuantileBins b;
    b.x = {1.3636363636363635, 3};
    b.gc = {0.833755, 0.423689};
    b.bin = {1, 2};
    const BinCurve d = fit_bin_curve(b, 200, ctx);
    EXPECT_EQ(d.method, "none");
    EXPECT_FALSE(d.has_curve);
    for (double g : d.gc) EXPECT_TRUE(std::isnan(g));
  }
}

}  // namespace
}  // namespace morvex::gc
