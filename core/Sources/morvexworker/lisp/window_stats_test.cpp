#include "lisp/window_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lisp/classes.h"
#include "lisp/window_stats_fixture.h"
#include "lisp/zones.h"
#include "stats/na.h"

namespace morvex::methods::lisp {
namespace {

using D = std::vector<double>;
namespace fx = window_stats_fixture;

void expect_near_relative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << "expected " << expected;
}

// p is 1 minus the lower tail, which lies within a rounding of 1 for small p:
// R's long double sums move that tail by an ulp of 1, so small p values agree
// to a few ulps of 1 rather than relatively.
void expect_p(double actual, double expected, double ulps_of_one) {
  EXPECT_NEAR(actual, expected, std::max(1e-12 * std::fabs(expected), ulps_of_one * 1.12e-16))
      << "expected " << expected;
}

TEST(LispWindowStats, FiniteQP) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    gd::FactorQ in, out;
  };
  // A q that could not be computed is NA with its p, never a q of 0 and a p of 1.
  const double na = r::na_real();
  const std::vector<Case> cases = {{{0.25, 0.01}, {0.25, 0.01}}, {{na, na}, {na, na}},
                                   {{std::nan(""), std::nan("")}, {na, na}}, {{inf, -inf}, {na, na}},
                                   {{0.5, std::nan("")}, {0.5, na}}};
  const auto same = [](double a, double b) { return r::is_na(b) ? r::is_na(a) : a == b; };
  for (const Case& c : cases) {
    const gd::FactorQ r = finite_q_p(c.in);
    EXPECT_TRUE(same(r.q, c.out.q)) << r.q;
    EXPECT_TRUE(same(r.p, c.out.p)) << r.p;
  }
}

// The pairs of a window cut its values at the breaks its single variables
// found: the same classes as forming them again, failures included.
TEST(LispWindowStats, ClassesAtKeptBreaksAreTheClassesFormedAgain) {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int failed = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const size_t n = 5 + static_cast<size_t>(u(gen) * 300.0);
    const double levels = trial % 3 == 0 ? 2.0 : trial % 3 == 1 ? 6.0 : 1e9;
    D x;
    for (size_t i = 0; i < n; ++i) x.push_back(std::floor(u(gen) * levels) - (trial % 5 == 0 ? 0.0 : 1.0));
    if (trial % 7 == 0) std::fill(x.begin() + 1, x.end(), x[0]);
    for (int32_t k = 3; k <= 8; ++k) {
      WindowClasses fresh, kept_at;
      window_classes(x, k, fresh);
      window_classes_at(x, fresh.ok ? std::span<const double>(fresh.breaks) : std::span<const double>(),
                        kept_at);
      ASSERT_EQ(kept_at.ok, fresh.ok) << trial;
      failed += fresh.ok ? 0 : 1;
      if (!fresh.ok) continue;
      EXPECT_LE(fresh.breaks.size(), static_cast<size_t>(std::max(k + 1, 3)));
      EXPECT_EQ(kept_at.codes, fresh.codes) << trial;
      EXPECT_EQ(kept_at.count, fresh.count) << trial;
      std::vector<int32_t> codes;
      int32_t count = 0;
      ASSERT_TRUE(quantile_classes(x, k, codes, count));
      EXPECT_EQ(codes, fresh.codes);
      EXPECT_EQ(count, fresh.count);
    }
  }
  EXPECT_GT(failed, 0);
}

TEST(LispWindowStats, MeuseWindowsAgainstR) {
  const std::vector<std::span<const double>> xs = {fx::kDist, fx::kElev, fx::kOm};
  const std::vector<std::string> names = {"dist", "elev", "om"};
  WindowData w;
  for (size_t k = 0; k < fx::kWindows.size(); ++k) {
    SCOPED_TRACE("window " + std::to_string(k));
    gather_window(fx::kZinc, xs, fx::kWindows[k], w);
    ASSERT_EQ(w.y.size(), 40u);
    ASSERT_EQ(w.xs.size(), 3u);
    EXPECT_EQ(w.xs[2][5], fx::kOm[static_cast<size_t>(fx::kWindows[k][5])]);
    std::vector<gd::FactorQ> got;
    for (size_t j = 0; j < 3; ++j) got.push_back(local_q_single(w.y, w.xs[j], 4));
    got.push_back(local_q_pair(w.y, w.xs[0], w.xs[1], 4));
    got.push_back(local_q_pair(w.y, w.xs[0], w.xs[2], 4));
    got.push_back(local_q_pair(w.y, w.xs[1], w.xs[2], 4));
    got.push_back(local_q_all(w.y, w.xs, names, 0, nullptr));
    const D& expected = fx::kLocal[k];
    ASSERT_EQ(expected.size(), 2 * got.size());
    for (size_t s = 0; s < got.size(); ++s) {
      SCOPED_TRACE("statistic " + std::to_string(s));
      expect_near_relative(got[s].q, expected[2 * s], 1e-12);
      expect_p(got[s].p, expected[2 * s + 1], 2);
      // R's own upper tail subtracts in long double.
      expect_p(got[s].p, fx::kUpper[k][2 * s + 1], 4);
    }
  }
}

TEST(LispWindowStats, ConstantVariableOrResponseHasNoPower) {
  const D y = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4};
  D x(y.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  const D flat_x(y.size(), 7.0);
  const D flat_y(y.size(), 2.5);
  const auto none = [](gd::FactorQ r) { return r::is_na(r.q) && r::is_na(r.p); };
  EXPECT_TRUE(none(local_q_single(y, flat_x, 4)));
  EXPECT_TRUE(none(local_q_pair(y, x, flat_x, 4)));
  EXPECT_TRUE(none(local_q_pair(y, flat_x, x, 4)));
  EXPECT_TRUE(none(local_q_single(flat_y, x, 4)));
  EXPECT_TRUE(none(local_q_pair(flat_y, x, x, 4)));
  // The regression tree of a flat response has one leaf: no zones, no q.
  EXPECT_TRUE(none(local_q_all(flat_y, {x}, {"x"}, 0, nullptr)));
  // Classes of one row each but one: dropped, they leave a single stratum.
  const D lone = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_TRUE(none(local_q_single(y, lone, 4)));
  EXPECT_TRUE(none(local_q_pair(y, lone, lone, 4)));
  EXPECT_FALSE(none(local_q_single(y, x, 4)));
}

TEST(LispWindowStats, ComparisonRow) {
  const D q = {0.1, 0.4, 0.25, 0.05};
  const D p = {0.01, 0.05, 0.2, 0.049};
  const ComparisonRow row =
      make_comparison_row("variable", "elev", q, p, {0.3, r::na_real()}, 0.05);
  EXPECT_EQ(row.group, "variable");
  EXPECT_EQ(row.variable, "elev");
  EXPECT_DOUBLE_EQ(row.local_mean, 0.2);
  EXPECT_EQ(row.local_min, 0.05);
  EXPECT_EQ(row.local_max, 0.4);
  // p = alpha is not significant: 2 of 4.
  EXPECT_EQ(row.sig_percent, 50.0);
  EXPECT_EQ(row.global_q, 0.3);
  EXPECT_TRUE(r::is_na(row.global_sig));
  EXPECT_EQ(row.undefined, 0u);

  // Windows whose q is NA are counted and stay out of the mean, the extremes
  // and the share significant: two constant windows do not pull a mean of
  // 0.2 down to 0.133, nor add a minimum of 0.
  const D q_na = {0.1, r::na_real(), 0.4, 0.25, r::na_real(), 0.05};
  const D p_na = {0.01, r::na_real(), 0.05, 0.2, r::na_real(), 0.049};
  const ComparisonRow with_na = make_comparison_row("variable", "elev", q_na, p_na, {0.3, 0.1}, 0.05);
  EXPECT_DOUBLE_EQ(with_na.local_mean, 0.2);
  EXPECT_EQ(with_na.local_min, 0.05);
  EXPECT_EQ(with_na.local_max, 0.4);
  EXPECT_EQ(with_na.sig_percent, 50.0);
  EXPECT_EQ(with_na.undefined, 2u);
  EXPECT_EQ(with_na.windows, 6u);
  const ComparisonRow all_na = make_comparison_row("variable", "c", {r::na_real()}, {r::na_real()}, {0.3, 0.1}, 0.05);
  EXPECT_TRUE(r::is_na(all_na.local_mean) && r::is_na(all_na.local_min) && r::is_na(all_na.sig_percent));
}

}  // namespace
}  // namespace morvex::methods::lisp
