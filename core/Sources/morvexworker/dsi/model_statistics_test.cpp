#include "dsi/model_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/error_testing.h"
#include "dsi/accuracy.h"
#include "dsi/local.h"
#include "dsi/meuse_fixture.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kNa = r::na_real();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Eta, RelativeReductionOrNa) {
  struct Case {
    double a, b, expected;
  };
  for (const Case c : {Case{0.5, 0.1, 0.8}, Case{0.5, 0.7, -0.4}, Case{-0.2, -0.1, 0.5},
                       Case{1e-8, 0, 1}}) {
    EXPECT_DOUBLE_EQ(eta(c.a, c.b), c.expected) << c.a << " " << c.b;
  }
  for (const auto& [a, b] : {std::pair{5e-9, 0.0}, {-5e-9, 0.0}, {kNa, 0.1}, {0.1, kNaN}}) {
    EXPECT_TRUE(r::is_na(eta(a, b))) << a << " " << b;
  }
  // Errors that keep the response's statistic but for its last bits (the same
  // Moran's I summed in another order) reduce nothing; the local shares agree.
  for (const double a : {0.3, -0.2, 0.61}) {
    const double b = std::nextafter(a, 0.0);
    EXPECT_EQ(eta(a, b), 0.0) << a;
    EXPECT_EQ(share_a(std::fabs(a), std::nextafter(std::fabs(a), 1.0)), 0.0) << a;
    EXPECT_EQ(share_h(std::fabs(a), std::nextafter(std::fabs(a), 0.0)), 0.0) << a;
  }
  EXPECT_GT(eta(0.3, 0.3 * (1 - 1e-12)), 0.0);
}

TEST(FillTheta, FromTheAvailableEtas) {
  struct Case {
    double ea, eh, min, probable, max;
  };
  for (const Case c : {Case{0.8, 0.2, 0.2, 0.8, 1 - 0.2 * 0.8}, Case{kNa, 0.3, 0.3, 0.3, 0.3},
                       Case{-0.4, kNaN, -0.4, -0.4, -0.4}, Case{-0.5, 0.5, -0.5, 0.5, 1 - 1.5 * 0.5}}) {
    ModelRow row;
    fill_theta(c.ea, c.eh, row);
    EXPECT_DOUBLE_EQ(row.theta_min, c.min);
    EXPECT_DOUBLE_EQ(row.theta_probable, c.probable);
    EXPECT_DOUBLE_EQ(row.theta_max, c.max);
  }
  ModelRow row;
  fill_theta(kNa, kNaN, row);
  EXPECT_TRUE(r::is_na(row.theta_min) && r::is_na(row.theta_probable) && r::is_na(row.theta_max));
}

// R on meuse: y <- zinc; r <- resid(lm(zinc ~ dist)); e <- y - (y - r);
// 1 - sum(e^2) / sum((y - mean(y))^2), sqrt(mean(e^2)), mean(abs(e)).
TEST(AccuracyOfModel, MatchesBaseROnMeuse) {
  namespace fx = meuse_fixture;
  const Accuracy a = accuracy(fx::kZinc, fx::kResidDist);
  EXPECT_EQ(a.n, 155);
  EXPECT_NEAR(a.r2, fx::kAccuracyR2, 1e-12 * fx::kAccuracyR2);
  EXPECT_NEAR(a.rmse, fx::kAccuracyRmse, 1e-12 * fx::kAccuracyRmse);
  EXPECT_NEAR(a.mae, fx::kAccuracyMae, 1e-12 * fx::kAccuracyMae);
}

TEST(AccuracyOfModel, Cases) {
  const Accuracy perfect = accuracy(std::vector<double>{1, 2, 4}, std::vector<double>{0, 0, 0});
  EXPECT_EQ(perfect.n, 3);
  EXPECT_EQ(perfect.r2, 1.0);
  EXPECT_EQ(perfect.rmse, 0.0);
  EXPECT_EQ(perfect.mae, 0.0);
  // The row with an infinite residual and the one with a missing response are left out:
  // y 1, 3 with errors 1, -1: mean 2, SST 2, SSE 2.
  const Accuracy partial =
      accuracy(std::vector<double>{1, 7, kNa, 3}, std::vector<double>{1, kInf, 2, -1});
  EXPECT_EQ(partial.n, 2);
  EXPECT_DOUBLE_EQ(partial.r2, 0.0);
  EXPECT_DOUBLE_EQ(partial.rmse, 1.0);
  EXPECT_DOUBLE_EQ(partial.mae, 1.0);
  const Accuracy none = accuracy(std::vector<double>{kNaN}, std::vector<double>{1});
  EXPECT_EQ(none.n, 0);
  EXPECT_TRUE(std::isnan(none.r2) && std::isnan(none.rmse) && std::isnan(none.mae));
  const Accuracy flat = accuracy(std::vector<double>{2, 2}, std::vector<double>{1, 0});
  EXPECT_EQ(flat.r2, -kInf);
}

TEST(ZoningQ, QOverTheZoneCodes) {
  Strata s;
  s.codes = {1, 1, 2, 2};
  s.labels = {"3", "9"};
  // Zones {1, 3} and {5, 7}: within 2 + 2, total 20.
  EXPECT_DOUBLE_EQ(zoning_q(std::vector<double>{1, 3, 5, 7}, s), 0.8);
  EXPECT_TRUE(testing::raises([&] { zoning_q(std::vector<double>{1, 2, 3}, s); }, 2,
                              "The response and the stratification differ in length.",
                              "响应变量与分层变量的长度不同。"));
}

}  // namespace
}  // namespace morvex::methods::dsi
