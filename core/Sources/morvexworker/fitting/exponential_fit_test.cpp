#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "fitting/variogram_detail.h"

namespace morvex::methods::lisp::vario {
namespace {

const std::vector<double> kH = {20, 45, 70, 100, 130, 165, 200, 240, 280, 330, 380, 440};
const std::vector<double> kNp = {30, 60, 90, 120, 140, 160, 170, 180, 185, 190, 195, 200};

const std::pair<std::string, std::string> kSingular{"singular model in variogram fit",
                                                     "变异函数拟合中出现奇异模型"};
const std::pair<std::string, std::string> kInfinite{"infinite weight during fit",
                                                    "拟合中出现无穷大的权重"};
const std::pair<std::string, std::string> kNoConvergence{
    "No convergence after 200 iterations: try different initial values?",
    "迭代 200 次后仍未收敛：可尝试其他初值？"};

Ev bins_of(double (*gamma)(double, size_t)) {
  Ev ev;
  ev.dist = kH;
  ev.np = kNp;
  for (size_t i = 0; i < kH.size(); ++i) ev.gamma.push_back(gamma(kH[i], i));
  return ev;
}

ExponentialFit fit(const Ev& ev, double nugget0, double psill0, double range0, Warnings& w) {
  Context ctx(1, 0, {});
  return fit_exponential_variogram(ctx, ev, nugget0, psill0, range0, w);
}

TEST(ExponentialFit, RecoversTheModelItWasMadeFrom) {
  const Ev ev = bins_of([](double h, size_t) { return 0.5 + 2.0 * (1.0 - std::exp(-h / 300.0)); });
  Warnings w;
  // The automatic fit's starting values for these bins.
  const ExponentialFit f = fit(ev, ev.gamma[0], 1.0, 44.0, w);
  EXPECT_TRUE(w.empty());
  EXPECT_FALSE(f.singular);
  EXPECT_TRUE(f.converged);
  EXPECT_NEAR(f.nugget, 0.5, 0.5e-8);
  EXPECT_NEAR(f.psill, 2.0, 2e-8);
  EXPECT_NEAR(f.range, 300.0, 300e-8);
  EXPECT_LT(f.sserr, 1e-18);
}

TEST(ExponentialFit, NoisyBinsEqualWeightedNls) {
  // h, np as above; gamma <- 0.5 + 2 * (1 - exp(-h / 100)) + noise with
  // noise <- c(0.05, -0.04, 0.03, -0.06, 0.02, 0.04, -0.03, 0.01, -0.02, 0.05, -0.01, 0.02)
  // coef(nls(gamma ~ c0 + c * (1 - exp(-h / a)), weights = np / h^2,
  //          start = list(c0 = 0.5, c = 2, a = 100), control = nls.control(tol = 1e-6)))
  // sum(np / h^2 * residuals(fit)^2)
  Ev ev;
  ev.dist = kH;
  ev.np = kNp;
  ev.gamma = {0.9125384938440364, 1.1847436967564533, 1.536829392417181,  1.7042411176571153,
              1.9749364139319749, 2.1559001827584918, 2.1993294335267746, 2.3285640934211749,
              2.3583798747495641, 2.4762336651975199, 2.4452584562876689, 2.4954453201938631};
  Warnings w;
  // Starting values as the automatic fit takes them: min, mean(max, median) - min, 44.
  const ExponentialFit f = fit(ev, 0.9125384938440364, 1.4239915703242119, 44.0, w);
  EXPECT_TRUE(w.empty());
  EXPECT_FALSE(f.singular);
  // The fit stops once the error sum changes by less than 1e-5 of itself,
  // which leaves it within 1e-9 of the optimum and the parameters within a
  // few millionths (0.58483225, 1.98128995, 113.898947 here).
  EXPECT_NEAR(f.nugget, 0.58483127932088796, 5e-6 * 0.585);
  EXPECT_NEAR(f.psill, 1.9812883441757512, 5e-6 * 1.98);
  EXPECT_NEAR(f.range, 113.89855726243414, 5e-6 * 113.9);
  EXPECT_NEAR(f.sserr, 0.00016413660473922883, 1e-9 * 0.000164);
}

TEST(ExponentialFit, NegativePsillRefitsWithThePsillFixedAtZero) {
  // 1 + exp(-h / 44) is the model with nugget 2, psill -1, range 44, which
  // the first pass finds from range0 = 44. The second pass holds the psill at
  // 0, which leaves the range without any influence: its system is singular
  // at once, and nugget and range stay where the pass started.
  const Ev ev = bins_of([](double h, size_t) { return 1.0 + std::exp(-h / 44.0); });
  Warnings w;
  const ExponentialFit f = fit(ev, 1.0, 0.5, 44.0, w);
  EXPECT_NEAR(f.nugget, 2.0, 1e-12);
  EXPECT_EQ(f.psill, 0.0);
  EXPECT_EQ(f.range, 44.0);
  EXPECT_TRUE(f.singular);
  EXPECT_TRUE(f.converged);
  EXPECT_EQ(w, Warnings{kSingular});
}

TEST(ExponentialFit, WarningsOfEveryPassStayInOrder) {
  // A falling line with a small ripple: the first pass runs its 200
  // iterations into a negative nugget, the second (nugget fixed at 0) too.
  const Ev ev = bins_of([](double h, size_t i) {
    return 2.0 - 0.0005 * h + (i % 3 == 0 ? 0.01 : -0.005);
  });
  Warnings w;
  const ExponentialFit f = fit(ev, 1.0, 0.5, 10.0, w);
  EXPECT_EQ(w, (Warnings{kNoConvergence, kNoConvergence}));
  EXPECT_FALSE(f.converged);
  EXPECT_EQ(f.nugget, 0.0);
  EXPECT_GT(f.psill, 0.0);
  EXPECT_FALSE(f.singular);
}

TEST(ExponentialFit, InfiniteWeightReturnsTheStartingValues) {
  // Zero starting sills start from 1.0. The bin at 1e-31 stops the weights:
  // it keeps its bare count (7), the later bins 0, so the error sum is
  // 7 (gamma - 1)^2 with the model value 1 + (1 - exp(-1e-31 / 50)) = 1.
  Ev ev = bins_of([](double h, size_t) { return 1.0 + h / 1000.0; });
  ev.dist[0] = 1e-31;
  ev.np[0] = 7;
  ev.gamma[0] = 0.25;
  Warnings w;
  const ExponentialFit f = fit(ev, 0.0, 0.0, 50.0, w);
  EXPECT_EQ(w, (Warnings{kInfinite, kSingular}));
  EXPECT_TRUE(f.singular);
  EXPECT_EQ(f.nugget, 1.0);
  EXPECT_EQ(f.psill, 1.0);
  EXPECT_EQ(f.range, 50.0);
  EXPECT_EQ(f.sserr, 7.0 * 0.75 * 0.75);
}

TEST(ExponentialFit, NoConvergenceAfterTwoHundredIterations) {
  const Ev ev = bins_of([](double h, size_t) { return std::exp(h / 100.0); });
  Warnings w;
  const ExponentialFit f = fit(ev, 1.2, 40.0, 44.0, w);
  EXPECT_EQ(w, Warnings{kNoConvergence});
  EXPECT_FALSE(f.singular);
  EXPECT_FALSE(f.converged);
}

TEST(ExponentialFit, CutStepsNeverEndTheFit) {
  // A straight line through the origin is the limit of ever larger psill
  // and range in a fixed ratio. Along that ridge the error sum is below the
  // relative threshold and barely moves, while every step is cut: a cut step
  // that counted as converged would stop the fit near range 7e7. The fit
  // goes on until the steps are small enough to pass uncut.
  const Ev ev = bins_of([](double h, size_t) { return 0.001 * h; });
  Warnings w;
  const ExponentialFit f = fit(ev, 0.02, 0.2, 44.0, w);
  EXPECT_TRUE(w.empty());
  EXPECT_GT(f.range, 1e9);
  EXPECT_NEAR(f.psill / f.range, 0.001, 1e-6);
}

TEST(ExponentialFit, CancelledBeforeAPass) {
  const Ev ev = bins_of([](double h, size_t) { return h; });
  Context ctx(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(ctx.progress(0.0, "x"), Cancelled);
  Warnings w;
  EXPECT_THROW(fit_exponential_variogram(ctx, ev, 1, 1, 10, w), Cancelled);
}

TEST(CholeskyUpper, FactorsAndSolves) {
  constexpr double lower = 99.0;  // never read or written
  {
    double a[4] = {4, lower, 2, 3};
    ASSERT_EQ(cholesky_upper(2, a, 2), 0);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(a[1], lower);
    EXPECT_EQ(a[2], 1.0);
    EXPECT_EQ(a[3], std::sqrt(2.0));
  }
  {
    // A = UᵀU with U = [2 1 -1; 0 3 2; 0 0 1].
    double a[9] = {4, lower, lower, 2, 10, lower, -2, 5, 6};
    ASSERT_EQ(cholesky_upper(3, a, 3), 0);
    const double u[9] = {2, lower, lower, 1, 3, lower, -1, 2, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], u[i]) << i;
    // A (1, 2, 3) = (2, 37, 26).
    double b[3] = {2, 37, 26};
    cholesky_solve_upper(3, a, 3, b);
    EXPECT_DOUBLE_EQ(b[0], 1.0);
    EXPECT_DOUBLE_EQ(b[1], 2.0);
    EXPECT_DOUBLE_EQ(b[2], 3.0);
  }
  {
    // Leading dimension above the order: the extra rows stay untouched.
    double a[6] = {9, lower, lower, 3, 5, lower};
    ASSERT_EQ(cholesky_upper(2, a, 3), 0);
    EXPECT_EQ(a[0], 3.0);
    EXPECT_EQ(a[3], 1.0);
    EXPECT_EQ(a[4], 2.0);
    EXPECT_EQ(a[2], lower);
    EXPECT_EQ(a[5], lower);
  }
}

TEST(CholeskyUpper, ReportsTheFirstMinorThatIsNotPositive) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int32_t n;
    std::vector<double> a;
    int32_t expected;
  };
  const Case cases[] = {
      {1, {-1.0}, 1},
      {1, {0.0}, 1},
      {1, {nan}, 1},
      {2, {1, 0, 2, 1}, 2},              // 1 - 4 < 0
      {2, {0, 0, 1, 1}, 1},
      {3, {1, 0, 0, 0, 1, 0, 0, 0, 0}, 3},  // the third pivot is 0
      {3, {4, 0, 0, 2, 1, 0, 0, 0, 1}, 2},  // 1 - 1 = 0 at the second
      {3, {1, 0, 0, 0, nan, 0, 0, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    std::vector<double> a = c.a;
    EXPECT_EQ(cholesky_upper(c.n, a.data(), c.n), c.expected) << c.n << " " << c.a[0];
  }
}

}  // namespace
}  // namespace morvex::methods::lisp::vario
