/*
 * Checks loess predictions against reference values from R on the cars and mtcars data, and checks
 * which points become NA, which inputs raise errors and how warnings reach the caller. Most tests
 * fit first and then predict through predict_loess or predict_loess_se. Several end by asserting
 * that the core state's block list is empty, including after an error was thrown, because that
 * state outlives a single call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "fitting/loess.h"
#include "fitting/loess_core_state.h"
#include "fitting/loess_testing.h"
#include "stats/na.h"

namespace morvex::r {
namespace {

using namespace morvex::r::loess_core::testing;

// The tolerance scales with want: for 23.64 and 1e-12 the allowed gap is about 2.4e-11. A want of
// zero would demand exact equality, and a NaN result fails.
void expect_rel(double got, double want, double tol, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << what << ": " << got << " vs " << want;
}

// Only the surface differs from the default options, so the interpolated and direct tests share
// the same data and settings.
LoessFit cars_fit(LoessSurface surface = LoessSurface::interpolate) {
  LoessOptions o;
  o.surface = surface;
  return loess(std::vector<double>(std::begin(kSpeed), std::end(kSpeed)), 1,
               std::vector<double>(std::begin(kDist), std::end(kDist)), {}, o, nullptr);
}

TEST(LoessPredictTest, CarsPredictionWithStandardErrorsEqualsR) {
  // p <- predict(loess(dist ~ speed, cars), data.frame(speed = c(4, 10.5, 25, 26)), se = TRUE)
  const LoessFit fit = cars_fit();
  // This stale entry must be gone at the end, which shows that the list is replaced and not
  // extended.
  std::vector<std::string> warnings = {"old"};
  const LoessPrediction p = predict_loess_se(fit, std::vector<double>{4, 10.5, 25, 26}, &warnings,
                                             nullptr);
  const double want_fit[3] = {5.8936279902916553, 23.643324050326790, 95.324047436889501};
  const double want_se[3] = {9.8854664960811611, 3.9635818064355299, 8.3020144896404027};
  // Three rows only; the fourth point, 26, is expected to be NA.
  for (int i = 0; i < 3; ++i) {
    expect_rel(p.fit[i], want_fit[i], 1e-12, "fit");
    expect_rel(p.se_fit[i], want_se[i], 1e-12, "se.fit");
  }
  EXPECT_TRUE(is_na(p.fit[3]));  // beyond the largest speed
  EXPECT_TRUE(is_na(p.se_fit[3]));
  expect_rel(p.df, 44.617901450381709, 1e-12, "df");
  EXPECT_EQ(p.residual_scale, fit.s);
  EXPECT_TRUE(warnings.empty());
  // No values give zero rows, which is a valid request, and a null warnings pointer is accepted.
  EXPECT_TRUE(predict_loess(fit, std::vector<double>{}, nullptr, nullptr).empty());
  EXPECT_TRUE(loess_core::loess_core_state().blocks.empty());
}

TEST(LoessPredictTest, TwoPredictorsAtBoundsOutsideAndMissing) {
  // fit <- loess(mpg ~ wt + hp, mtcars); predict(fit, data.frame(wt = c(1.513, 3, 5.424, 5.5),
  //   hp = c(150, NA, 335, 100)), se = TRUE)
  std::vector<double> x(std::begin(kWt), std::end(kWt));
  // Predictors are laid out one after the other, so all of hp follows all of wt.
  x.insert(x.end(), std::begin(kHp), std::end(kHp));
  const LoessFit fit =
      loess(x, 2, std::vector<double>(std::begin(kMpg), std::end(kMpg)), {}, {}, nullptr);
  // Four wt values, then four hp values: the points are (1.513, 150), (3, NA), (5.424, 335) and
  // (5.5, 100). The first and third lie on bounds and count as inside; the second has a missing
  // value and the fourth exceeds the largest wt.
  const std::vector<double> at = {1.513, 3, 5.424, 5.5, 150, na_real(), 335, 100};
  const LoessPrediction p = predict_loess_se(fit, at, nullptr, nullptr);
  expect_rel(p.fit[0], 30.033288753151105, 1e-12, "fit at the lower bound");
  expect_rel(p.fit[2], 22.162309898965042, 1e-12, "fit at the upper bounds");
  expect_rel(p.se_fit[0], 3.3998411480814652, 1e-12, "se at the lower bound");
  expect_rel(p.se_fit[2], 10.779646412134078, 1e-12, "se at the upper bounds");
  EXPECT_TRUE(is_na(p.fit[1]) && is_na(p.se_fit[1]));
  EXPECT_TRUE(is_na(p.fit[3]) && is_na(p.se_fit[3]));
  expect_rel(p.df, 20.076822243154467, 1e-12, "df");
  // Three values cannot fill two columns: 3 % 2 is 1.
  EXPECT_TRUE(morvex::testing::raises(
      [&] { predict_loess(fit, std::vector<double>{1, 2, 3}, nullptr, nullptr); }, 1,
      "loess: new data have the wrong number of columns.", "loess：新数据的列数不对。"));
}

TEST(LoessPredictTest, DirectSurface) {
  // predict(loess(dist ~ speed, cars, surface = "direct"), data.frame(speed = c(4, 30, NA)))
  const LoessFit fit = cars_fit(LoessSurface::direct);
  // 30 lies beyond the largest speed. The direct surface extrapolates there, where the
  // interpolated one would give NA.
  const std::vector<double> p =
      predict_loess(fit, std::vector<double>{4, 30, na_real()}, nullptr, nullptr);
  expect_rel(p[0], 5.8870567519925441, 1e-12, "direct at 4");
  expect_rel(p[1], 168.19028337242861, 1e-12, "direct at 30");
  EXPECT_TRUE(is_na(p[2]));
  // Infinity is not NaN, so the row is kept and the check of the third argument rejects it.
  EXPECT_TRUE(morvex::testing::raises(
      [&] { predict_loess(fit, std::vector<double>{INFINITY}, nullptr, nullptr); }, 6,
      "loess: NA/NaN/Inf in foreign function call (arg 3).",
      "loess：外部函数调用中有 NA/NaN/Inf（参数 3）。"));
  EXPECT_TRUE(morvex::testing::raises(
      [&] { predict_loess_se(fit, std::vector<double>{1}, nullptr, nullptr); }, 1,
      "loess: standard errors are available only for surface = \"interpolate\".",
      "loess：只有 surface = “interpolate” 时才能计算标准误。"));
  EXPECT_TRUE(loess_core::loess_core_state().blocks.empty());
}

}  // namespace
}  // namespace morvex::r

namespace morvex::r {
namespace {

// Asks for a single point, yet the 40000 observations alone make the operator step's workspace too
// large. The call must fail with the core's message, and the state must be empty afterwards.
TEST(LoessPredictTest, StandardErrorWorkspaceIsRefusedBeforeAllocating) {
  std::vector<double> x(40000), y(40000);
  for (int i = 0; i < 40000; ++i) {
    x[i] = i;
    y[i] = std::sin(i / 5000.0);
  }
  LoessOptions o;
  o.trace_hat = LoessTraceHat::approximate;
  const LoessFit fit = loess(x, 1, y, {}, o, nullptr);
  EXPECT_TRUE(morvex::testing::raises(
      [&] { predict_loess_se(fit, std::vector<double>{100.0}, nullptr, nullptr); }, 6,
      "loess: workspace required (2400430050) is too large probably because of setting "
      "'se = TRUE'.",
      "loess 计算失败：workspace required (2400430050) is too large probably because of setting "
      "'se = TRUE'."));
  EXPECT_TRUE(loess_core::loess_core_state().blocks.empty());
}

TEST(LoessPredictTest, CoreWarningsReachTheFitAndTheCaller) {
  // Five distinct values, fifteen neighbours: the local quadratics see two
  // values at most and need the pseudo-inverse.
  std::vector<double> x, y;
  for (int i = 0; i < 50; ++i) {
    // Integer division: i = 0 to 9 give 1, and i = 40 to 49 give 5, so each value occurs ten
    // times.
    x.push_back(1 + i / 10);
    y.push_back(std::sin(i * 1.0));
  }
  LoessOptions o;
  o.span = 0.3;
  const LoessFit fit = loess(x, 1, y, {}, o, nullptr);
  // One near-singular local fit records a group of four messages, whose order the next lines
  // check.
  ASSERT_GE(fit.warnings.size(), 4u);
  EXPECT_EQ(fit.warnings[0].rfind("pseudoinverse used at ", 0), 0u) << fit.warnings[0];
  EXPECT_EQ(fit.warnings[1].rfind("neighborhood radius ", 0), 0u);
  // Two spaces: one ends the core's text, the other begins the number format.
  EXPECT_EQ(fit.warnings[2].rfind("reciprocal condition number  ", 0), 0u);
  EXPECT_EQ(fit.warnings[3].rfind("There are other near singularities as well. ", 0), 0u);
  std::vector<std::string> warnings = {"replaced"};
  // Evaluating the stored surface makes no new local fits, so nothing is recorded and the old
  // entry is cleared.
  predict_loess(fit, std::vector<double>{2.5}, &warnings, nullptr);
  EXPECT_TRUE(warnings.empty());
  predict_loess_se(fit, std::vector<double>{2.5}, &warnings, nullptr);
  ASSERT_GE(warnings.size(), 1u);  // the standard-error step's own vertex fits
  EXPECT_EQ(warnings[0].rfind("pseudoinverse used at ", 0), 0u);
}

}  // namespace
}  // namespace morvex::r
