// Chart statistics against R 4.2.2 and the hand cases of their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/chart_stats.h"

namespace kestrow::charts {
namespace {

using V = std::vector<double>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Debian's R sums in long double: 1e-14 relative unless told otherwise.
void near(const V& got, const V& want, double rel = 1e-14) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
    } else {
      EXPECT_NEAR(got[i], want[i], rel * std::max(1e-300, std::fabs(want[i]))) << i;
    }
  }
}

TEST(ChartStatsTest, PrettyAgainstR) {
  struct Case {
    double lo, up;
    std::int64_t n;
    std::optional<std::int64_t> minN;
    V want;
  };
  // pretty(c(lo, up), n[, min.n]) in R 4.2.2, printed with %.17g.
  const Case cases[] = {
      {1e-300, 3e-300, 5, {}, {1e-300, 1.5000000000000001e-300, 2.0000000000000004e-300, 2.5000000000000003e-300, 3.0000000000000002e-300}},
      {1e300, 1.7e308, 5, {}, {0, 5.6666666666666668e+307, 1.1333333333333334e+308, 1.6999999999999999e+308}},
      {-1234.5, -17.25, 7, {}, {-1400, -1200, -1000, -800, -600, -400, -200, 0}},
      {-0.37, 12.9, 5, 2, {-2, 0, 2, 4, 6, 8, 10, 12, 14}},
      {42, 42, 5, {}, {40, 50}},
      {-3.3, 7.7, 10, 1, {-4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {0.001234, 0.001239, 4, {}, {0.0012339999999999999, 0.001235, 0.0012359999999999999, 0.001237, 0.001238, 0.0012390000000000001}},
      {1e9, 1e9 + 1, 6, {}, {1000000000, 1000000000.2, 1000000000.4, 1000000000.6, 1000000000.8, 1000000001}},
      // Widths that overflow: pretty(c(-1e308, 1e308)) and its kin, n = 5.
      {-1e308, 1e308, 5, {}, {-1e+308, -5.0000000000000001e+307, 0, 5.0000000000000001e+307, 1e+308}},
      {-1.7e308, 1.7e308, 5, {}, {-1.6999999999999999e+308, -1.1333333333333332e+308, -5.6666666666666658e+307, 0,
                                  5.6666666666666678e+307, 1.1333333333333336e+308, 1.6999999999999999e+308}},
      {-8e307, 1.5e308, 5, {}, {-1e+308, -5.0000000000000001e+307, 0, 5.0000000000000001e+307, 1e+308, 1.5e+308}},
      {-1.7976931348623157e308, 1.7976931348623157e308, 5, {}, {-1.7976931348623157e+308, 0, 1.7976931348623157e+308}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " " + std::to_string(c.up));
    near(ChartStats::pretty(c.lo, c.up, c.n, c.minN), c.want);
  }
}

TEST(ChartStatsTest, PrettyHandCases) {
  EXPECT_EQ(ChartStats::pretty(0, 0, 5), (V{-1, 0}));
  const V unit = ChartStats::pretty(0, 1, 5);
  EXPECT_EQ(unit, (V{0, 0.2, 0.4, 3 * 0.2, 0.8, 1}));
  EXPECT_EQ(unit[3], 0.6000000000000001);
  EXPECT_EQ(ChartStats::pretty(0, 3, 1, 4), (V{0, 5, 10, 15, 20}));
  EXPECT_EQ(ChartStats::pretty(-3, 0, 1, 4), (V{-20, -15, -10, -5, 0}));
  EXPECT_EQ(ChartStats::pretty(1, 9, 1, 4), (V{-20, -10, 0, 10, 20}));
  const V residue = ChartStats::pretty(-0.7, 0.35, 5);
  ASSERT_EQ(residue.size(), 7u);
  EXPECT_EQ(residue.front(), -0.8);
  EXPECT_EQ(residue[4], 0.0);  // about 1.1e-16 before the residue rule
  EXPECT_TRUE(ChartStats::pretty(nan, 1, 5).empty());
  EXPECT_TRUE(ChartStats::pretty(0, inf, 5).empty());
  EXPECT_TRUE(ChartStats::pretty(V{nan, inf}, 5).empty());
  EXPECT_EQ(ChartStats::pretty(V{3, nan, 0, 1}, 1, 4), ChartStats::pretty(0, 3, 1, 4));
  // minN above n, which R refuses, is taken as asked.
  EXPECT_EQ(ChartStats::pretty(0, 1, 2, 5).size(), 6u);
  // Where the interval count would overflow there are no breaks.
  EXPECT_TRUE(ChartStats::pretty(0, 1, 5, std::numeric_limits<std::int64_t>::max()).empty());
  EXPECT_TRUE(ChartStats::pretty(-1e300, 1e300, 1, std::numeric_limits<std::int64_t>::max()).empty());
}

TEST(ChartStatsTest, SeqLength) {
  EXPECT_TRUE(ChartStats::seqLength(0, 1, 0).empty());
  EXPECT_EQ(ChartStats::seqLength(4, 9, 1), (V{4}));
  EXPECT_EQ(ChartStats::seqLength(0, 1, 4), (V{0, 1.0 / 3, 2 * (1.0 / 3), 1}));
  const V wide = ChartStats::seqLength(-1.5e308, 1.5e308, 3);
  EXPECT_EQ(wide, (V{-1.5e308, 1.5e308 / 2 - -1.5e308 / 2 + -1.5e308, 1.5e308}));
  EXPECT_EQ(evenlySpaced(-1.5e308, 1.5e308, 3, SpanOverflow::quarter), (V{-1.5e308, 0, 1.5e308}));
}

const V kX = {8.12, 10.55, 7.49, 14.79, 10.99, 7.54, 11.46, 12.21, 11.73, 9.08, 14.54, 11.17, 8.14, 3.36,
              13.37, 9.87, 9.95, 12.83, 12.46, 11.78, 12.76, 12.35, 10.22, 4.03, 11.86, 9.83, 9.53, 5.59,
              8.57, 11.25, 14.08, 9.69, 11.16, 9.84, 5.87, 8.76, 8.82, 9.82, 13.3, 12.29};  // set.seed(1); round(rnorm(40, 10, 3), 2)

TEST(ChartStatsTest, HistogramAgainstR) {
  using I = std::vector<std::int64_t>;
  // hist(x, plot = FALSE, include.lowest = TRUE, right = TRUE)
  auto h = ChartStats::histogram(kX, std::nullopt, std::nullopt, true);
  EXPECT_EQ(h.breaks, (V{2, 4, 6, 8, 10, 12, 14, 16}));
  EXPECT_EQ(h.counts, (I{1, 3, 2, 13, 10, 8, 3}));
  near(h.density, {0.012500000000000001, 0.037499999999999999, 0.025000000000000001, 0.16250000000000001, 0.125,
                   0.10000000000000001, 0.037499999999999999});
  // hist(x, breaks = c(0, 5, 8, 10, 12, 15, 25), ..., right = FALSE) and right = TRUE agree here.
  const V given = {0, 5, 8, 10, 12, 15, 25};
  for (bool right : {false, true}) {
    h = ChartStats::histogram(kX, given, std::nullopt, right);
    EXPECT_EQ(h.counts, (I{2, 4, 13, 10, 11, 0}));
    near(h.density, {0.01, 0.033333333333333333, 0.16250000000000001, 0.125, 0.09166666666666666, 0});
  }
  // Values on the breaks: hist(c(1,2,2,3,3,3,4,4,5,6,6,7), breaks = c(1,3,5,7), right = TRUE)
  h = ChartStats::histogram(V{1, 2, 2, 3, 3, 3, 4, 4, 5, 6, 6, 7}, V{1, 3, 5, 7}, std::nullopt, true);
  EXPECT_EQ(h.counts, (I{6, 3, 3}));
  near(h.density, {0.25, 0.125, 0.125});
}

TEST(ChartStatsTest, HistogramHandCasesAndDeparturesFromR) {
  using I = std::vector<std::int64_t>;
  auto h = ChartStats::histogram(V{1, 2, 2, 3}, std::nullopt, std::nullopt, true);
  EXPECT_EQ(h.breaks, (V{1, 1.5, 2, 2.5, 3}));
  EXPECT_EQ(h.counts, (I{1, 2, 0, 1}));
  EXPECT_EQ(ChartStats::histogram(V{1, 2, 2, 3}, std::nullopt, std::nullopt, false).counts, (I{1, 0, 2, 1}));
  h = ChartStats::histogram(V{5, 5, 5}, std::nullopt, std::nullopt, true);
  EXPECT_EQ(h.breaks, (V{0, 5}));
  EXPECT_EQ(h.counts, (I{3}));
  EXPECT_EQ(h.density, (V{0.2}));
  h = ChartStats::histogram(V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::nullopt, std::nullopt, true);
  EXPECT_EQ(h.breaks, (V{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(h.counts, (I{2, 2, 2, 2, 2}));
  EXPECT_EQ(ChartStats::histogram(V{}, std::nullopt, std::nullopt, true), ChartStats::Histogram());
  h = ChartStats::histogram(V{nan}, V{0, 1, 2}, std::nullopt, true);
  EXPECT_EQ(h.counts, (I{0, 0}));
  EXPECT_EQ(h.density, (V{0, 0}));
  // Given breaks are sorted; a value outside them is dropped and not in the density.
  h = ChartStats::histogram(V{1.5, 2.5, 5}, V{3, 1, 2}, std::nullopt, true);
  EXPECT_EQ(h.breaks, (V{1, 2, 3}));
  EXPECT_EQ(h.counts, (I{1, 1}));
  EXPECT_EQ(h.density, (V{0.5, 0.5}));
  // A zero-width bin: infinite density with values, NaN without.
  h = ChartStats::histogram(V{1, 1, 1.5}, V{1, 1, 2}, std::nullopt, false);
  EXPECT_EQ(h.counts, (I{0, 3}));
  EXPECT_TRUE(std::isnan(h.density[0]));
  h = ChartStats::histogram(V{1, 1.5}, V{1, 1, 2}, std::nullopt, true);
  EXPECT_EQ(h.counts, (I{1, 1}));
  EXPECT_TRUE(std::isinf(h.density[0]));
  // The fuzz of six breaks is 1e-7 of the median width: hist(2 + 1e-8, breaks = 0:5)$counts
  h = ChartStats::histogram(V{2 + 1e-8}, V{0, 1, 2, 3, 4, 5}, std::nullopt, true);
  EXPECT_EQ(h.counts, (I{0, 1, 0, 0, 0}));
  // hist(c(5, 5), breaks = 3)$breaks
  EXPECT_EQ(ChartStats::histogram(V{5, 5}, std::nullopt, 3, true).breaks, (V{0, 5}));
}

TEST(ChartStatsTest, FivenumAndBoxplotAgainstR) {
  near(ChartStats::fivenum(kX), {3.3599999999999999, 8.7899999999999991, 10.385000000000002, 12.25, 14.789999999999999});
  V withOutliers = kX;
  withOutliers.push_back(30);
  withOutliers.push_back(-5);
  withOutliers.push_back(nan);
  // boxplot.stats(c(x, 30, -5), coef = 1.5)
  auto b = ChartStats::boxplot(withOutliers, 1.5);
  near(b.stats, {4.0300000000000002, 8.7599999999999998, 10.385000000000002, 12.289999999999999, 14.789999999999999});
  EXPECT_EQ(b.outliers, (V{3.36, 30, -5}));
  EXPECT_EQ(b.n, 42);
  // coef = 0: R lists no outliers and the whiskers reach the extremes.
  b = ChartStats::boxplot(withOutliers, 0);
  near(b.stats, {-5, 8.7599999999999998, 10.385000000000002, 12.289999999999999, 30});
  EXPECT_TRUE(b.outliers.empty());
  EXPECT_EQ(ChartStats::boxplot(withOutliers, -2), b);  // R refuses a negative factor
  b = ChartStats::boxplot(withOutliers, 0.5);
  near(b.stats, {7.4900000000000002, 8.7599999999999998, 10.385000000000002, 12.289999999999999, 13.369999999999999});
  EXPECT_EQ(b.outliers, (V{14.79, 14.54, 3.36, 4.03, 5.59, 14.08, 5.87, 30, -5}));
}

TEST(ChartStatsTest, FivenumAndBoxplotHandCases) {
  EXPECT_EQ(ChartStats::fivenum(V{1, 2, 3, 4}), (V{1, 1.5, 2.5, 3.5, 4}));
  EXPECT_EQ(ChartStats::fivenum(V{7}), (V{7, 7, 7, 7, 7}));
  for (double v : ChartStats::fivenum(V{nan})) EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(ChartStats::fivenum(V{-inf, 1, inf}), (V{-inf, -inf, 1, inf, inf}));
  const auto b = ChartStats::boxplot(V{1, 2, 3, 4, 100}, 1.5);
  EXPECT_EQ(b.stats, (V{1, 2, 3, 4, 4}));
  EXPECT_EQ(b.outliers, (V{100}));
  EXPECT_EQ(b.n, 5);
  const auto none = ChartStats::boxplot(V{nan}, 1.5);
  EXPECT_EQ(none.n, 0);
  EXPECT_TRUE(none.outliers.empty());
  EXPECT_TRUE(std::isnan(none.stats[2]));
}

TEST(ChartStatsTest, LineFitAgainstR) {
  // set.seed(2); lx <- runif(25, 0, 10); ly <- 3 - 0.7 * lx + rnorm(25)
  const V lx = {1.8488225992769003, 7.0237403595820069, 5.7332633482292295, 1.6805192036554217, 9.4383933884091675,
                9.434749586507678,  1.2915897672064602, 8.3344881562516093, 4.6801851550117135, 5.4998374171555042,
                5.5267406697385013, 2.3889475944451988, 7.605133131146431,  1.8082010070793331, 4.0528218122199178,
                8.5354845295660198, 9.7639848943799734, 2.2582546109333634, 4.4480922911316156, 0.74979424709454179,
                6.618987584952265,  3.8754954258911312, 8.3688917686231434, 1.5050144074484706, 3.472722489386797};
  const V ly = {1.6776791206182535,  -2.2829397551881248, -2.1285327246316124, 0.84808045342527894, -2.4858520217837219,
                -3.2798879902640845, 1.5274544084785768,  -3.8685624445559768, -0.8091471016534435, -1.8312735572919756,
                -0.04530401314612964, 0.93995394942322819, -1.4442320240642696, -0.44398536232091823, 1.6367351930379945,
                -2.0900690152523866, -1.5477871061106865, 1.9731491749228269,  1.0969798963396216,  1.8327233508729242,
                -1.7906324481683926, 0.19050049907913635, -4.364988789138855,  1.4517194922979881,  -0.32860309863263515};
  const auto f = ChartStats::lm(lx, ly);
  ASSERT_TRUE(f);
  // coef(lm(ly ~ lx)) and summary(...)$r.squared, 1e-12 relative (QR against sums).
  EXPECT_NEAR(f->intercept, 2.2103344122792126, 1e-12 * 2.21);
  EXPECT_NEAR(f->slope, -0.56235386207687788, 1e-12 * 0.56);
  EXPECT_NEAR(f->r2, 0.74520395317181487, 1e-12);
  EXPECT_EQ(f->n, 25);
}

TEST(ChartStatsTest, LineFitAndRSquaredHandCases) {
  const auto f = ChartStats::lm(V{1, 2, 3, nan, 5}, V{2, 4, 6, 1, inf});
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (ChartStats::LineFit{0, 2, 1, 3}));
  EXPECT_FALSE(ChartStats::lm(V{2, 2, 2}, V{1, 2, 3}));
  EXPECT_FALSE(ChartStats::lm(V{1}, V{1}));
  EXPECT_EQ(ChartStats::rSquared(V{1, 2, 3}, V{1, 2, 3}), 1);
  EXPECT_TRUE(std::isnan(ChartStats::rSquared(V{4, 4, 4}, V{1, 2, 3})));
  EXPECT_TRUE(std::isnan(ChartStats::rSquared(V{1, nan}, V{1, 2})));
}

}  // namespace
}  // namespace kestrow::charts
