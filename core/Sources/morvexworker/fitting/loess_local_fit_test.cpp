#include "fitting/loess_local_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "fitting/loess_core_state.h"
#include "fitting/loess_select.h"
#include "fitting/loess_testing.h"

namespace morvex::r::loess_core {
namespace {

using namespace morvex::r::loess_core::testing;

// One l2fit with its scratch; the running rcond and sing persist across fits.
struct LocalFit {
  LocalFit(std::vector<double> x, std::vector<double> y, int32_t d, std::vector<int32_t> cdeg)
      : x(std::move(x)), y(std::move(y)), d(d), cdeg(std::move(cdeg)) {
    n = static_cast<int32_t>(this->y.size());
    order.resize(n);
    std::iota(order.begin(), order.end(), 1);
    weights.assign(n, 1.0);
    dist.resize(n);
  }
  std::vector<double> fit(const std::vector<double>& point, int32_t q, double span, int32_t tdeg,
                          int32_t od) {
    k = 1;
    if (tdeg == 1) k = 1 + d;
    eta.assign(q, 0.0);
    w.assign(q, 0.0);
    design.assign(static_cast<size_t>(q) * 15, 0.0);
    std::vector<double> coef(od + 1, -1.0);
    l2fit(point.data(), n, d, q, span, x.data(), order.data(), y.data(), weights.data(), 1, k,
          dist.data(), eta.data(), design.data(), od, w.data(), rcond, sing, sigma, U, V, gamma,
          qraux, work, tol, d, tdeg, cdeg.data(), coef.data());
    return coef;
  }
  std::vector<double> x, y;
  int32_t d, n = 0, k = 1;
  std::vector<int32_t> cdeg, order;
  std::vector<double> weights, dist, eta, w, design;
  double rcond = 1.0, tol = 0.0;
  int32_t sing = 0;
  double sigma[15], U[225], V[225], gamma[15], qraux[15], work[15];
};

void expect_rel(const std::vector<double>& got, const std::vector<double>& want, double tol) {
  ASSERT_GE(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_LE(std::fabs(got[i] - want[i]), tol * std::fabs(want[i]))
        << i << ": " << got[i] << " vs " << want[i];
  }
}

class LocalFitTest : public ::testing::Test {
 protected:
  LoessCoreCall call_{nullptr};
  std::vector<std::string>& messages() { return loess_core_state().messages; }
};

// R: tc <- function(x, p, q, span = 1) { d <- sqrt(rowSums(sweep(as.matrix(x), 2, p)^2));
//      rho <- sort(d)[q]; if (span > 1) rho <- rho * sqrt(span);
//      ifelse(d < rho, (1 - (d/rho)^3)^3, 0) }
TEST_F(LocalFitTest, EqualsWeightedLeastSquaresOnTheNearestPoints) {
  LocalFit cars({std::begin(kSpeed), std::end(kSpeed)}, {std::begin(kDist), std::end(kDist)}, 1,
                {2});
  // w <- tc(cars$speed, p, 37); z <- cars$speed - p; coef(lm(cars$dist ~ z + I(z^2), weights = w))
  expect_rel(cars.fit({10.5}, 37, 0.75, 2, 2),
             {23.720854415497925, 3.5642285482632312, 0.047729976305224284}, 1e-12);
  EXPECT_EQ(cars.k, 3);
  // span <= 1: the q-th neighbour (and any tied with it) weighs nothing.
  for (int i = 0; i < 37; ++i) {
    const double d = cars.dist[cars.order[i] - 1];
    EXPECT_EQ(cars.w[i] > 0.0, d < cars.dist[cars.order[36] - 1]) << i;
  }
  expect_rel(cars.fit({4}, 37, 0.75, 2, 2),
             {5.8870567519925361, 1.750101209615702, 0.13642425273778214}, 1e-12);
  // The same with span 2 and q = n: every weight positive.
  expect_rel(cars.fit({10.5}, 50, 2.0, 2, 3),
             {23.620004037892915, 3.1538224115872926, 0.070090813499015373, 0.0}, 1e-12);
  for (int i = 0; i < 50; ++i) EXPECT_GT(cars.w[i], 0.0) << i;

  // Two predictors, hp without its square: columns 1, wt, hp, wt^2, wt*hp.
  std::vector<double> x(std::begin(kWt), std::end(kWt));
  x.insert(x.end(), std::begin(kHp), std::end(kHp));
  LocalFit mt(x, {std::begin(kMpg), std::end(kMpg)}, 2, {2, 1});
  // w <- tc(mtcars[, c("wt", "hp")], c(3, 150), 24); a <- mtcars$wt - 3; b <- mtcars$hp - 150
  // coef(lm(mtcars$mpg ~ a + b + I(a^2) + I(a*b), weights = w))
  expect_rel(mt.fit({3, 150}, 24, 0.75, 2, 4),
             {19.893875004648603, -4.810639891898842, -0.012599024765300474,
              0.81148468338332436, -0.0034927452525446213},
             1e-12);
  EXPECT_EQ(mt.k, 5);

  // Total degree 0 with observation weights: the weighted mean of the neighbours.
  // pw <- seq_len(50)/10; w <- tc(cars$speed, 15, 20) * pw; sum(w * cars$dist)/sum(w)
  for (int i = 0; i < 50; ++i) cars.weights[i] = (i + 1) / 10.0;
  expect_rel(cars.fit({15}, 20, 0.4, 0, 2), {40.569515394364991, 0.0, 0.0}, 1e-12);
  EXPECT_EQ(cars.k, 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(cars.sing, 0);
}

TEST_F(LocalFitTest, DegenerateNeighbourhoodsAreRecordedAndTheFitGoesOn) {
  // Every neighbour at the point: zero radius.
  LocalFit same({1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, 1, {2});
  same.fit({1}, 3, 0.6, 1, 1);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages()[0], "zero-width neighborhood. make span bigger");
  EXPECT_TRUE(std::isnan(same.w[0]));  // 0/0 under the tricube kernel
  messages().clear();

  // Every neighbour on the boundary: all tricube weights 0.
  LocalFit ring({-1, 1, -1, 1}, {1, 2, 3, 4}, 1, {2});
  ring.fit({0}, 3, 0.75, 1, 1);
  ASSERT_GE(messages().size(), 3u);
  EXPECT_EQ(messages()[0], "at  0");
  EXPECT_EQ(messages()[1], "radius  1");
  EXPECT_EQ(messages()[2], "all data on boundary of neighborhood. make span bigger");
}

TEST_F(LocalFitTest, NearSingularFitsWarnThreeTimesThenOnceThenNever) {
  // The second predictor is constant: its column is a multiple of the first.
  std::vector<double> x(std::begin(kSpeed), std::end(kSpeed));
  x.insert(x.end(), 50, 7.0);
  LocalFit fit(x, {std::begin(kDist), std::end(kDist)}, 2, {1, 1});
  const auto first = fit.fit({10.5, 7}, 30, 0.6, 1, 2);
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[0], "pseudoinverse used at 10.5 7");
  EXPECT_EQ(messages()[1].rfind("neighborhood radius ", 0), 0u) << messages()[1];
  EXPECT_EQ(messages()[2].rfind("reciprocal condition number  ", 0), 0u) << messages()[2];
  EXPECT_TRUE(std::isfinite(first[0]));
  EXPECT_LT(fit.rcond, 1e-14);
  fit.fit({15, 7}, 30, 0.6, 1, 2);
  ASSERT_EQ(messages().size(), 4u);
  EXPECT_EQ(messages()[3].rfind("There are other near singularities as well. ", 0), 0u);
  fit.fit({20, 7}, 30, 0.6, 1, 2);
  EXPECT_EQ(messages().size(), 4u);
  EXPECT_EQ(fit.sing, 3);
}

TEST_F(LocalFitTest, CancellationEndsTheFit) {
  Context context(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(context.progress(0.1, "ask"), Cancelled);
  loess_core_state().context = &context;
  LocalFit cars({std::begin(kSpeed), std::end(kSpeed)}, {std::begin(kDist), std::end(kDist)}, 1,
                {2});
  EXPECT_THROW(cars.fit({10.5}, 37, 0.75, 2, 2), Cancelled);
}

TEST(LoessSelect, PartialSelectPlacesTheKthKey) {
  const std::vector<double> keys = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3};
  const auto n = static_cast<int32_t>(keys.size());
  std::vector<double> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t k = 1; k <= n; ++k) {
    std::vector<int32_t> index(n);
    std::iota(index.begin(), index.end(), 1);
    partial_select(1, n, k, 1, keys.data(), index.data());
    const double kth = keys[index[k - 1] - 1];
    EXPECT_EQ(kth, sorted[k - 1]);
    for (int32_t i = 1; i < k; ++i) EXPECT_LE(keys[index[i - 1] - 1], kth);
    for (int32_t i = k + 1; i <= n; ++i) EXPECT_GE(keys[index[i - 1] - 1], kth);
    std::vector<int32_t> seen = index;
    std::sort(seen.begin(), seen.end());
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], i + 1);
  }
  // first = last returns at once; a stride reads a row of a column-major matrix.
  std::vector<int32_t> one = {3, 1, 2};
  partial_select(2, 2, 2, 1, keys.data(), one.data());
  EXPECT_EQ(one, (std::vector<int32_t>{3, 1, 2}));
  const double m[6] = {9, 0, 1, 0, 5, 0};  // 2 x 3, row 1 = 9, 1, 5
  std::vector<int32_t> cols = {1, 2, 3};
  partial_select(1, 3, 1, 2, m, cols.data());
  EXPECT_EQ(cols[0], 2);
}

}  // namespace
}  // namespace morvex::r::loess_core
