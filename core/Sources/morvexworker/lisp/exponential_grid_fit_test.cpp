#include "lisp/exponential_grid_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace morvex::methods::lisp {
namespace {

// Expected values from base R, looping over the same 400 ranges:
//   fitgrid <- function(d, g, np) {
//     w <- np / d^2; dmax <- max(d)
//     a <- exp(seq(log(dmax/500), log(dmax), length.out = 400)); best <- NULL
//     for (r in seq_along(a)) {
//       X <- cbind(1, 1 - exp(-d / a[r]))
//       f <- tryCatch(lsfit(X, g, wt = w, intercept = FALSE), error = function(e) NULL,
//                     warning = function(w) NULL)
//       if (is.null(f)) next
//       c0 <- f$coefficients[1]; cc <- f$coefficients[2]
//       if (cc <= 0) next; if (c0 < 0) c0 <- 0
//       rss <- sum(w * (g - X %*% c(c0, cc))^2)
//       if (is.null(best) || rss < best$rss) best <- list(r = r, c0 = c0, c = cc, a = a[r], rss = rss)
//     }
//     best
//   }
struct Case {
  std::string name;
  std::vector<double> dist, gamma;
  std::vector<int32_t> np;
  double c0, c, a, rss;
};

std::vector<double> synthetic_dist() {
  std::vector<double> d;
  for (int k = 1; k <= 12; ++k) d.push_back(0.1 * k);
  return d;
}

// sg <- 2 + 5 * (1 - exp(-sd / 0.3)) + 0.05 * sin(k), sd <- 0.1 * k, k = 1..12;
// with shift -0.8 in place of 2 the unconstrained nugget is negative.
std::vector<double> synthetic_gamma(double nugget) {
  std::vector<double> g;
  for (int k = 1; k <= 12; ++k) {
    g.push_back(nugget + 5.0 * (1.0 - std::exp(-(0.1 * k) / 0.3)) + 0.05 * std::sin(k));
  }
  return g;
}

std::vector<int32_t> synthetic_np() {
  std::vector<int32_t> np;
  for (int k = 1; k <= 12; ++k) np.push_back(100 + 10 * k);
  return np;
}

TEST(ExponentialGridFit, MatchesBaseRGridSearch) {
  const std::vector<Case> cases = {
      // The meuse zinc variogram of variogram_test.cpp (12 bins, quarter cutoff).
      {"meuse zinc",
       {0.073899461954720011, 0.14633986495446952, 0.23319943760797168, 0.32488151045092256,
        0.41806289407357966, 0.51024102605791066, 0.60274843018749968, 0.69508604073268276,
        0.78499321869728211, 0.87957083669160685, 0.97149089468155736, 1.0620976726744984},
       {41431.177777777775, 63171.283783783787, 73621.392537313426, 94331.945876288664,
        122477.82505643342, 131540.35607675905, 147217.39324618736, 145993.51313131314,
        150044.55346534654, 161672.70275590551, 165375.65644820296, 170347.42367256636},
       {45, 222, 335, 388, 443, 469, 459, 495, 505, 508, 473, 452},
       19351.338405483086, 184053.06277656934, 0.578569264829776, 778353434283.30701},
      {"synthetic exponential", synthetic_dist(), synthetic_gamma(2.0), synthetic_np(),
       2.0701814667581169, 4.9084982208113654, 0.30002355680998249, 6.2793199624032114},
      // The fitted nugget is negative: it is set to 0, the partial sill stays
      // as fitted and the rss is that of the clamped model.
      {"clamped nugget", synthetic_dist(), synthetic_gamma(-0.8), synthetic_np(), 0.0,
       5.9324472839232856, 0.67437400240590029, 798.28930590682307},
  };
  for (const auto& c : cases) {
    const ExponentialFit fit = fit_exponential_grid(c.dist, c.gamma, c.np);
    ASSERT_TRUE(fit.ok) << c.name;
    EXPECT_EQ(fit.a_par, c.a) << c.name;  // the same grid point
    EXPECT_NEAR(fit.c0, c.c0, 1e-12 * std::fabs(c.c0)) << c.name;
    EXPECT_NEAR(fit.c, c.c, 1e-12 * c.c) << c.name;
    EXPECT_NEAR(fit.rss, c.rss, 1e-12 * c.rss) << c.name;
    EXPECT_EQ(fit.sill, fit.c0 + fit.c) << c.name;
    EXPECT_EQ(fit.range, 3.0 * fit.a_par) << c.name;
  }
}

TEST(ExponentialGridFit, FallingSemivarianceFindsNoModel) {
  std::vector<double> g;
  for (double d : synthetic_dist()) g.push_back(10.0 - d);
  const ExponentialFit fit = fit_exponential_grid(synthetic_dist(), g, synthetic_np());
  EXPECT_FALSE(fit.ok);
  EXPECT_EQ(fit.c0, 0.0);
  EXPECT_EQ(fit.c, 0.0);
  EXPECT_EQ(fit.a_par, 0.0);
  EXPECT_EQ(fit.rss, 0.0);
  EXPECT_EQ(fit.sill, 0.0);
  EXPECT_EQ(fit.range, 0.0);
}

TEST(ExponentialGridFit, CurveStartsAtTheNuggetAndEndsAtTo) {
  ExponentialFit fit;
  fit.ok = true;
  fit.c0 = 1.5;
  fit.c = 4.0;
  fit.a_par = 0.25;
  std::vector<double> xs = {9.0}, ys;
  fit.curve(1.2, 200, xs, ys);
  ASSERT_EQ(xs.size(), 200u);
  ASSERT_EQ(ys.size(), 200u);
  EXPECT_EQ(xs.front(), 0.0);
  EXPECT_EQ(ys.front(), 1.5);
  EXPECT_EQ(xs.back(), 1.2);
  EXPECT_EQ(ys.back(), 1.5 + 4.0 * (1.0 - std::exp(-1.2 / 0.25)));
}

}  // namespace
}  // namespace morvex::methods::lisp
