#include "fitting/loess_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/loess_core_state.h"

namespace morvex::r::loess_core {
namespace {

class LoessStatisticsTest : public ::testing::Test {
 protected:
  LoessCoreCall call_{nullptr};
  std::vector<std::string>& messages() { return loess_core_state().messages; }
};

void expect_rel(double got, double want, double tol) {
  EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << got << " vs " << want;
}

TEST_F(LoessStatisticsTest, ApproximateDeltasOfTheCarsFitEqualR) {
  // fit <- loess(dist ~ speed, cars): fit$trace.hat, fit$one.delta, fit$two.delta
  double d1 = 0, d2 = 0;
  loess_approx_statistics(5.2387806128773269, 50, 1, 3, 0, d1, d2);
  expect_rel(d1, 44.301543082570483, 1e-13);
  expect_rel(d2, 43.987427819289742, 1e-13);
  EXPECT_TRUE(messages().empty());
  // loess(dist ~ speed, cars, control = loess.control(trace.hat = "approximate"))$trace.hat
  double trL = 0;
  loess_approx_trace(3, 1, 0.75, trL);
  expect_rel(trL, 4.3950000000000005, 1e-15);
}

TEST_F(LoessStatisticsTest, ApproximationLimits) {
  double d1 = 0, d2 = 0;
  int32_t dk = 0;
  // trL = tau: z = 1, so both deltas are n - trL.
  loess_delta_approx(3.0, 50, 2, 3, 1, 0, dk, d1, d2);
  EXPECT_EQ(dk, 3);
  EXPECT_DOUBLE_EQ(d1, 47.0);
  EXPECT_DOUBLE_EQ(d2, 47.0);
  // trL = n: z = 0 and delta1 = 0.
  loess_delta_approx(50.0, 50, 1, 2, 1, 0, dk, d1, d2);
  EXPECT_EQ(dk, 2);
  EXPECT_NEAR(d1, 0.0, 1e-12);
  EXPECT_TRUE(messages().empty());
  // trL below tau without a singular fit: warned once per degree, z clamped.
  loess_approx_statistics(2.5, 50, 1, 3, 0, d1, d2);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0], "Chernobyl! trL<k 2.5");
  EXPECT_EQ(messages()[1], "Chernobyl! trL<k 2.5");
  EXPECT_DOUBLE_EQ(d1, 47.5);
  messages().clear();
  loess_approx_statistics(2.5, 50, 1, 3, 1, d1, d2);  // a singular fit silences it
  EXPECT_TRUE(messages().empty());
  // The correction curve at a cut value takes the vertex value.
  EXPECT_DOUBLE_EQ(loess_delta_correction(0.3705), -0.053718);
  EXPECT_DOUBLE_EQ(loess_delta_correction(-0.005), -0.090572);
  EXPECT_DOUBLE_EQ(loess_delta_correction(1.005), -0.010856);
}

TEST_F(LoessStatisticsTest, ExactStatisticsEqualR) {
  // n <- 6; L <- outer(1:n, 1:n, function(i, j) 1/(1 + abs(i - j) + 0.3*i)); I <- diag(n)
  // M <- (I - L) %*% t(I - L); sum(diag(L)); sum(diag(M)); sum(diag(M %*% M))
  const int32_t n = 6;
  std::vector<double> L(n * n), LL(n * n);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) L[(i - 1) + (j - 1) * n] = 1.0 / (1 + std::abs(i - j) + 0.3 * i);
  }
  const std::vector<double> before = L;
  double trL = 0, d1 = 0, d2 = 0;
  loess_exact_statistics(n, L.data(), LL.data(), trL, d1, d2);
  expect_rel(trL, 3.1322348703927649, 1e-14);
  expect_rel(d1, 3.5433950933367258, 1e-14);
  expect_rel(d2, 2.3740694839878058, 1e-14);
  for (int i = 0; i < n * n; ++i) EXPECT_NEAR(L[i], before[i], 1e-16) << i;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) EXPECT_EQ(LL[i + j * n], LL[j + i * n]);
  }
}

}  // namespace
}  // namespace morvex::r::loess_core
