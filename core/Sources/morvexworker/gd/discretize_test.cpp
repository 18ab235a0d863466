#include "gd/discretize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>

#include "core/context.h"
#include "core/error.h"
#include "gd/test_support.h"
#include "gd/natural_breaks.h"
#include "stats/na.h"
#include "stats/quantile.h"
#include "stats/seq.h"
#include "stats/unique.h"
#include "property.h"

namespace morvex::gd {
namespace {

using testing::expect_error;

const double kNA = r::na_real();

// GD's quantile rule as it reads: a fresh quantile of the data on every pass.
std::vector<double> gd_quantile_rule(const std::vector<double>& v, int32_t n) {
  std::vector<double> breaks = r::quantile(v, r::seq(0, 1, n + 1.0), false);
  size_t u = r::unique(breaks).size();
  if (u >= static_cast<size_t>(n) + 1) return breaks;
  double k = static_cast<double>(u);
  std::vector<double> q;
  while (u < static_cast<size_t>(n) + 1) {
    k += 1;
    q = r::quantile(v, r::seq(0, 1, k), false);
    u = r::unique(q).size();
  }
  return r::unique(q);
}

class Discretize : public ::testing::Test {
 protected:
  Context ctx{1, 0, nullptr};
  std::vector<double> run(const std::vector<double>& x, int32_t n, DiscMethod m) {
    return discretize(x, n, m, nullptr, ctx);
  }
};

TEST_F(Discretize, CommonChecks) {
  for (int32_t n : {0, -3}) {
    expect_error([&] { run({}, n, DiscMethod::equal); }, 1, "The number of intervals must be at least 1.");
  }
  const std::vector<double> missing = {NAN, kNA};
  for (int32_t m = 0; m <= 5; ++m) {
    expect_error([&] { run(missing, 3, static_cast<DiscMethod>(m)); }, 2,
                 "Discretization: the variable has no non-missing values.");
  }
  expect_error([&] { run({1, 2}, 3, static_cast<DiscMethod>(5)); }, 7, "Unknown discretization method.");
  expect_error([&] { run({1, 2}, 3, static_cast<DiscMethod>(-1)); }, 7, "Unknown discretization method.");
}

TEST_F(Discretize, MethodNames) {
  const char* words[] = {"equal", "natural", "quantile", "geometric", "sd"};
  for (int32_t m = 0; m < 5; ++m) {
    EXPECT_EQ(parse_disc_method(words[m]), static_cast<DiscMethod>(m));
    EXPECT_STREQ(disc_method_name(static_cast<DiscMethod>(m)), words[m]);
  }
  EXPECT_FALSE(parse_disc_method("Equal"));
  EXPECT_FALSE(parse_disc_method(""));
  EXPECT_STREQ(disc_method_name(static_cast<DiscMethod>(5)), "?");
  EXPECT_STREQ(disc_method_name(static_cast<DiscMethod>(-2)), "?");
}

TEST_F(Discretize, Equal) {
  EXPECT_EQ(run({10, 0, 5, NAN}, 5, DiscMethod::equal), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(run({3, 3, 3}, 3, DiscMethod::equal), (std::vector<double>(4, 3.0)));
}

TEST_F(Discretize, Natural) {
  const std::vector<double> x = {12, 1, NAN, 11, 2, 10, 3};
  EXPECT_EQ(run(x, 2, DiscMethod::natural), (std::vector<double>{1, 3, 12}));
  const std::vector<double> present = {12, 1, 11, 2, 10, 3};
  const JenksTable table(present, 4, nullptr);
  EXPECT_EQ(discretize(x, 2, DiscMethod::natural, &table, ctx), (std::vector<double>{1, 3, 12}));
  EXPECT_EQ(run({1, 1, 1, 5, 5}, 4, DiscMethod::natural), (std::vector<double>{1, 1, 5}));
}

TEST_F(Discretize, QuantileEqualsTheRuleOfGD) {
  std::mt19937_64 gen(5);
  for (int rep = 0; rep < 30; ++rep) {
    const size_t n = 20 + gen() % 60;
    const int32_t levels = 2 + static_cast<int32_t>(gen() % 5);
    std::vector<double> v(n);
    for (double& x : v) x = gen() % 3 == 0 ? static_cast<double>(gen() % static_cast<uint64_t>(levels)) : 0.0;
    const int32_t k = 2 + static_cast<int32_t>(gen() % 9);
    std::vector<double> expected;
    try {
      expected = gd_quantile_rule(v, k);
    } catch (const Error&) {
      continue;
    }
    EXPECT_EQ(run(v, k, DiscMethod::quantile), expected) << rep;
  }
  // A few values above 300 zeros: the sequence must grow to hundreds of
  // probabilities, far beyond the runs of ties. Expected breaks from R:
  //   rule <- function(v, n) { b <- quantile(v, seq(0, 1, length.out = n + 1), names = FALSE)
  //     u <- length(unique(b)); if (u >= n + 1) return(b); k <- u
  //     while (u < n + 1) { k <- k + 1; q <- quantile(v, seq(0, 1, length.out = k), names = FALSE)
  //       u <- length(unique(q)) }; unique(q) }
  //   rule(c(rep(0, 300), top), n)
  struct Heavy {
    std::vector<double> top;
    int32_t n;
    std::vector<double> breaks;
  };
  const std::vector<Heavy> heavy = {
      {{1, 1}, 2, {0, 0.0066225165562627808, 1}},
      {{1, 1}, 4, {0, 0.0013280212482982279, 0.40106241699862721, 0.8007968127489562, 1}},
      {{-2, 1, 3, 3}, 2, {-2, 0, 3}},
      {{-2, 1, 3, 3}, 4, {-2, 0, 0.014778325123131708, 2.0147783251231886, 3}},
      {{0.5}, 2, {0, 0.0016611295681059346, 0.5}},
      {{0.5}, 4, {0, 0.00055493895672498184, 0.16703662597114999, 0.33351831298557499, 0.5}},
  };
  for (const Heavy& h : heavy) {
    std::vector<double> v(300, 0.0);
    v.insert(v.end(), h.top.begin(), h.top.end());
    EXPECT_EQ(run(v, h.n, DiscMethod::quantile), h.breaks) << h.top.size() << " " << h.n;
  }
  // Plain data: R's type 7 quantiles, no loop.
  EXPECT_EQ(run({4, 1, 3, 2}, 4, DiscMethod::quantile), (std::vector<double>{1, 1.75, 2.5, 3.25, 4}));
}

TEST_F(Discretize, QuantileFromSortedValuesKeepsEveryBit) {
  // A search sorts a factor once and reads its quantiles from the order; the
  // breaks must be those of R's selection, zero signs included.
  std::mt19937_64 gen(11);
  for (int rep = 0; rep < 40; ++rep) {
    const size_t n = 30 + gen() % 400;
    std::vector<double> x(n);
    for (double& v : x) {
      const uint64_t u = gen() % 10;
      v = u < 3 ? 0.0 : u < 5 ? -0.0 : u < 6 ? kNA : std::ldexp(static_cast<double>(gen() % 2000) - 1000, -7);
    }
    if (rep % 2 == 0) {
      for (double& v : x) v = v == 0.0 ? 0.0 : v;  // no negative zero
    }
    const FactorValues sorted = factor_values(x, true);
    const int32_t k = 2 + static_cast<int32_t>(gen() % 9);
    std::vector<double> want, got;
    try {
      want = run(x, k, DiscMethod::quantile);
    } catch (const Error&) {
      continue;
    }
    got = discretize(sorted, k, DiscMethod::quantile, nullptr, ctx);
    ASSERT_EQ(got.size(), want.size()) << rep;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i])) << rep << " " << i;
    }
  }
}

TEST_F(Discretize, QuantileLoopLimits) {
  expect_error([&] { run({2, 2, 2}, 3, DiscMethod::quantile); }, 2,
               "Quantile discretization: too few distinct values for 3 intervals (GD's loop would not "
               "terminate).");
  // Two neighbouring doubles leave room for two breaks, not three.
  const double a = 1.0;
  const double b = std::nextafter(1.0, 2.0);
  expect_error([&] { run({a, a, a, b}, 2, DiscMethod::quantile); }, 2,
               "Quantile discretization: too few distinct values for 2 intervals (GD's loop would not "
               "terminate).");
  EXPECT_EQ(run({a, a, a, b}, 1, DiscMethod::quantile), (std::vector<double>{a, b}));
  // The loop checks for cancellation on every pass.
  Context cancelled(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(cancelled.progress(0, "x"), Cancelled);
  std::vector<double> heavy(500, 0.0);
  heavy.push_back(1);
  EXPECT_THROW(discretize(heavy, 3, DiscMethod::quantile, nullptr, cancelled), Cancelled);
}

TEST_F(Discretize, Geometric) {
  // Rscript: gb <- function(from, to, count) { r <- ((to + 1) / (from + 1))^(1 / (count - 1))
  //   ((from + 1) / r) * r^(1:count) - 1 }; gb(0, 99, 3)
  std::vector<double> x(100);
  for (int i = 0; i < 100; ++i) x[static_cast<size_t>(i)] = i;
  EXPECT_EQ(run(x, 3, DiscMethod::geometric), (std::vector<double>{0, 9, 99}));
  EXPECT_EQ(run(x, 1, DiscMethod::geometric).size(), 1u);
  expect_error([&] { run({-5, 0, 5}, 3, DiscMethod::geometric); }, 2,
               "Geometric discretization is undefined when |min| equals |max| (GD stops with an error).");
  // Rscript: W <- floor(5 / (2 / 10 + 1)); c(-rev(gb(0, 10, W + 1)[-1]), gb(0, 2, 5 - W + 1)[-1])
  const std::vector<double> expected = {-9.99999999999999822, -5.04010535453723563, -2.31662479035539937,
                                        -0.82116028683787179, 2.0};
  const std::vector<double> got = run({-10, 0, 2}, 4, DiscMethod::geometric);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-15 * std::fabs(expected[i]));
  EXPECT_TRUE(std::isnan(geometric_breaks(0, 9, 1)[0]));
  EXPECT_TRUE(geometric_breaks(0, 9, 0).empty());
}

TEST_F(Discretize, GeometricEndsAreTheExtremesThemselves) {
  // The powers alone put the top of NC's births (319 to 30757, 8 breaks) at
  // 30756.999999999982, which left the largest county out of every interval.
  struct Case {
    double from, to, count;
  };
  const std::vector<Case> cases = {{319, 30757, 8}, {0, 99, 3},     {0, 1e15, 6},       {5.5e-05, 0.99997, 5},
                                   {0, 10, 5},      {0, 2, 2},      {1e-300, 7e307, 9}, {4, 4, 4}};
  for (const Case& c : cases) {
    const std::vector<double> b = geometric_breaks(c.from, c.to, c.count);
    ASSERT_EQ(b.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(b.front(), c.from) << c.from << " to " << c.to;
    EXPECT_EQ(b.back(), c.to) << c.from << " to " << c.to;
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
  }
  // Negative minimum: the ends are -|min| and |max| (here the extremes).
  const std::vector<double> mixed = run({-10, 0, 2}, 4, DiscMethod::geometric);
  EXPECT_EQ(mixed.front(), -10.0);
  EXPECT_EQ(mixed.back(), 2.0);
}

TEST_F(Discretize, StandardDeviation) {
  // Rscript: x <- -3:3; c(mean(x) - sd(x), mean(x), mean(x) + sd(x))
  const std::vector<double> got = run({-3, -2, -1, 0, 1, 2, 3}, 4, DiscMethod::sd);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], -3);
  EXPECT_NEAR(got[1], -2.1602468994692869, 1e-15);
  EXPECT_EQ(got[2], 0);
  EXPECT_NEAR(got[3], 2.1602468994692869, 1e-15);
  EXPECT_EQ(got[4], 3);
  EXPECT_EQ(run({4, 4}, 1, DiscMethod::sd), (std::vector<double>{4, 4}));
  expect_error([&] { run({4, 4, 4}, 2, DiscMethod::sd); }, 2,
               "Standard-deviation discretization cannot give 2 intervals for this variable (GD's loop "
               "would not terminate).");
  // A skewed sample needs a few passes; the breaks ascend and may be more than asked.
  std::vector<double> skewed;
  for (int i = 0; i < 50; ++i) skewed.push_back(std::exp(i / 5.0));
  const std::vector<double> s = run(skewed, 6, DiscMethod::sd);
  EXPECT_GE(s.size(), 7u);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

TEST_F(Discretize, Stratify) {
  const Stratification s = stratify(std::vector<double>{0, 1, 2, 3, 4, NAN}, std::vector<double>{0, 2, 4});
  EXPECT_EQ(s.codes, (std::vector<int32_t>{1, 1, 1, 2, 2, kNaCode}));
  EXPECT_EQ(s.labels, (std::vector<std::string>{"[0,2]", "(2,4]"}));
  EXPECT_EQ(s.n_strata, 2);
  const Stratification r = stratify(std::vector<double>{0, 5, 9}, std::vector<double>{0, 5, 5, 9});
  EXPECT_EQ(r.codes, (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(r.labels, (std::vector<std::string>{"[0,5]", "(5,9]"}));
}

// Every row with a value falls in exactly one class of every classing the
// methods make, the lowest break and the highest included: a complete factor
// loses no row to its classing, at any size, spread, count of distinct values
// and ties, and a row without a value is in none.
KESTROW_PROPERTY(DiscretizeProperty, EveryRowWithAValueIsInExactlyOneClass, 60, ()) {
  const int rows = *rc::gen::inRange(2, 301);
  // Two values at least: a factor of one value is refused before any classing.
  const int distinct = *rc::gen::inRange(2, rows + 1);
  const double scale = *rc::gen::element(1e-9, 1.0, 1e3, 1e12);
  const double shift = *rc::gen::element(0.0, -5.0, 1e6);
  const bool missing = *rc::gen::arbitrary<bool>();
  std::mt19937_64 draw(*rc::gen::arbitrary<std::uint32_t>());
  std::vector<double> levels(static_cast<size_t>(distinct));
  std::exponential_distribution<double> skew(1.0);
  for (double& v : levels) v = shift + scale * skew(draw);
  std::vector<double> x(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i)
    x[static_cast<size_t>(i)] = i < distinct ? levels[static_cast<size_t>(i)] : levels[draw() % levels.size()];
  if (missing) x.insert(x.begin() + static_cast<std::ptrdiff_t>(draw() % x.size()), r::na_real());
  const auto method = static_cast<DiscMethod>(*rc::gen::inRange(0, 5));
  const int intervals = *rc::gen::inRange(2, 11);
  Context ctx{1, 0, nullptr};
  std::vector<double> breaks;
  try {
    breaks = discretize(x, intervals, method, nullptr, ctx);
  } catch (const Error&) {
    return;  // the classing cannot be made: it is said, not made
  }
  const Stratification s = stratify(x, breaks);
  RC_ASSERT(s.codes.size() == x.size());
  std::vector<double> cuts = breaks;
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) {
      RC_ASSERT(s.codes[i] == kNaCode);
      continue;
    }
    RC_ASSERT(s.codes[i] >= 1);
    RC_ASSERT(s.codes[i] <= s.n_strata);
    // Its class is the one interval of the breaks that holds it.
    // (Breaks of a single value make the one class [v, v].)
    size_t holding = cuts.size() == 1 && x[i] == cuts[0] ? 1 : 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
      holding += (k == 0 ? x[i] >= cuts[k] : x[i] > cuts[k]) && x[i] <= cuts[k + 1] ? 1 : 0;
    RC_ASSERT(holding == 1u);
  }
}

}  // namespace
}  // namespace morvex::gd
