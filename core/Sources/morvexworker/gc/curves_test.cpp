#include "gc/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

}  // namespace
}  // namespace morvex::gc
