#include "gd/q_statistic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "core/error.h"
#include "gd/test_support.h"
#include "gd/interaction.h"
#include "gd/test_data.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::gd {
namespace {

using testing::expect_rel;

using testdata::kFfreq;
using testdata::kSoil;
using testdata::kZinc;

const double kNA = r::na_real();
const double kInf = std::numeric_limits<double>::infinity();

Stratification strata_of(const std::vector<int32_t>& codes, int32_t n) {
  Stratification s;
  s.codes = codes;
  s.n_strata = n;
  for (int32_t k = 1; k <= n; ++k) s.labels.push_back(std::to_string(k));
  return s;
}

// The q statistic written out in base R (N and L before single-row strata are
// dropped, the reduced sample in the sums of squares):
//   q_spec <- function(y, s) {
//     N <- length(y); tab <- table(s[!is.na(s)]); L <- sum(tab >= 1)
//     single <- as.integer(names(tab)[tab == 1]); keep <- is.na(s) | !(s %in% single)
//     y2 <- y[keep]; s2 <- s[keep]; grp <- split(y2, s2)
//     q <- 1 - sum(sapply(grp, function(g) (length(g) - 1) * var(g))) / ((length(y2) - 1) * var(y2))
//     Fv <- (N - L) * q / ((L - 1) * (1 - q)); mh <- sapply(grp, mean); sh <- sapply(grp, length)
//     lambda <- (sum(mh^2) - sum(mh * sqrt(sh))^2 / N) / ((N - 1) * var(y2) / N)
//     c(q, 1 - pf(Fv, L - 1, N - L, ncp = lambda),
//       pf(Fv, L - 1, N - L, ncp = lambda, lower.tail = FALSE)) }
// on the meuse rows of test_data.h; "mixed" is soil with row 5 set to a stratum 4 of
// its own and rows 9 and 20 set to NA; soil x ffreq is interaction(soil, ffreq, drop = TRUE).
TEST(QStatistic, MatchesTheBaseRFormula) {
  std::vector<int32_t> mixed = kSoil;
  mixed[4] = 4;
  mixed[8] = kNaCode;
  mixed[19] = kNaCode;
  const Stratification soil_x_ffreq = collated_interaction(strata_of(kSoil, 3), strata_of(kFfreq, 3));
  struct Case {
    const char* name;
    std::vector<int32_t> codes;
    int32_t n;
    double q, p_mirror, p_upper;
  };
  const std::vector<Case> cases = {
      {"soil", kSoil, 3, 0.22022737481656973, 0.0029608869412856009, 0.0029608869412856499},
      {"ffreq", kFfreq, 3, 0.23609125018325994, 0.0022364100546737875, 0.0022364100546737992},
      {"mixed", mixed, 4, 0.21413374540090135, 0.012857066717552934, 0.01285706671755295},
      {"soil x ffreq", soil_x_ffreq.codes, soil_x_ffreq.n_strata, 0.58340926999762355,
       1.9327677930336407e-06, 1.932767793016185e-06},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FactorQ f = q_statistic(kZinc, c.codes, c.n);
    expect_rel(f.q, c.q, 1e-13);
    // p is 1 - pnf(F): its absolute error stays near the double epsilon.
    EXPECT_NEAR(f.p, c.p_mirror, 1e-15 + 1e-12 * c.p_mirror);
    EXPECT_NEAR(f.p, c.p_upper, 1e-14);
  }
  // Without empty or single-row strata the three variants agree on q.
  const FactorQ fd = factor_detector(kZinc, kSoil, 3);
  expect_rel(fd.q, 0.22022737481656973, 1e-13);
  EXPECT_NEAR(fd.p, 0.0029608869412856009, 1e-15);
  expect_rel(q_value(kZinc, kSoil, 3), 0.22022737481656973, 1e-13);
  // Rscript: qv(y, mixed), the plain q over rows with a stratum (single rows kept).
  expect_rel(q_value(kZinc, mixed, 4), 0.23744314303698355, 1e-13);
}

TEST(QStatistic, LengthsMustAgree) {
  const std::vector<double> y = {1, 2, 3};
  const std::vector<int32_t> codes = {1, 2};
  const std::vector<std::function<void()>> calls = {
      [&] { q_statistic(y, codes, 2); }, [&] { factor_detector(y, codes, 2); },
      [&] { q_value(y, codes, 2); }};
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), 2);
      EXPECT_EQ(e.en(), "The response and the stratification differ in length.");
      EXPECT_EQ(e.zh(), "响应变量与分层变量的长度不同。");
    }
  }
}

TEST(QStatistic, UndefinedCases) {
  const std::vector<double> y = {1, 2, 3, 4, 5, 6};
  // Every stratum holds one row: all rows dropped, q NA.
  EXPECT_EQ(std::bit_cast<uint64_t>(q_statistic(y, std::vector<int32_t>{1, 2, 3, 4, 5, 6}, 6).q), r::kNaRealBits);
  // Stratum 3 holds no row: q and p NA; factor_detector renumbers and gives a q.
  const std::vector<int32_t> gap = {1, 1, 2, 2, 4, 4};
  const FactorQ g = q_statistic(y, gap, 4);
  // Both carry R's NA pattern exactly, though NA reaches q through arithmetic.
  EXPECT_EQ(std::bit_cast<uint64_t>(g.q), r::kNaRealBits);
  EXPECT_EQ(std::bit_cast<uint64_t>(g.p), r::kNaRealBits);
  const FactorQ gf = factor_detector(y, gap, 4);
  EXPECT_NEAR(gf.q, 1.0 - 1.5 / 17.5, 1e-15);
  EXPECT_FALSE(std::isnan(gf.p));
  // A single non-empty stratum: F is 0/0 and p a plain NaN, not NA.
  const FactorQ one = q_statistic(y, std::vector<int32_t>{1, 1, 1, 1, 1, 1}, 1);
  EXPECT_EQ(one.q, 0.0);
  EXPECT_TRUE(std::isnan(one.p));
  EXPECT_FALSE(r::is_na(one.p));
  // factor_detector's guards: one stratum, a stratum per row, a constant response.
  for (const FactorQ& f : {factor_detector(y, std::vector<int32_t>{1, 1, 1, 1, 1, 1}, 1),
                           factor_detector(y, std::vector<int32_t>{1, 2, 3, 4, 5, 6}, 6),
                           factor_detector(std::vector<double>(6, 2.0), gap, 4)}) {
    EXPECT_TRUE(r::is_na(f.q));
    EXPECT_TRUE(r::is_na(f.p));
  }
  // q_value leaves out infinite and missing responses and missing codes.
  const std::vector<double> yy = {1, 2, kInf, 3, 4, kNA, 100};
  const std::vector<int32_t> cc = {1, 1, 1, 2, 2, 2, kNaCode};
  EXPECT_DOUBLE_EQ(q_value(yy, cc, 2), 1.0 - 1.0 / 5.0);
  EXPECT_TRUE(r::is_na(q_value(std::vector<double>(4, 3.0), std::vector<int32_t>{1, 1, 2, 2}, 2)));
}

TEST(QStatistic, SingleRowStrataAndMissingCodes) {
  // Row 6 is alone in stratum 3: it leaves q, yet L = 3 and N = 7 in the degrees of
  // freedom. Row 7 has no stratum: it counts in N and in the total variance.
  const std::vector<double> y = {1, 2, 3, 7, 8, 100, 5};
  const std::vector<int32_t> codes = {1, 1, 1, 2, 2, 3, kNaCode};
  // Rscript: q_spec(c(1, 2, 3, 7, 8, 100, 5), c(1, 1, 1, 2, 2, 3, NA)) (q_spec above)
  const FactorQ f = q_statistic(y, codes, 3);
  expect_rel(f.q, 0.93644067796610164, 1e-14);
  EXPECT_NEAR(f.p, 0.029695763863951452, 1e-15);
  const std::vector<double> kept = {1, 2, 3, 7, 8, 5};
  ReducedSample r = drop_singletons(y, codes, 3, std::vector<int32_t>{3, 2, 1});
  EXPECT_EQ(r.values, kept);
  EXPECT_EQ(r.codes, (std::vector<int32_t>{1, 1, 1, 2, 2, kNaCode}));
  EXPECT_EQ(r.n_strata, 2);
  EXPECT_EQ(r.sizes, (std::vector<int32_t>{3, 2}));
}

TEST(QStatistic, SharedVarianceOfTheResponse) {
  // A caller's var(y) stands in only where no single-row stratum is dropped: a
  // wrong value must not reach the q of the reduced sample.
  const std::vector<double> y = {1, 2, 3, 7, 8, 100, 5};
  const double y_var = r::var(y, false);
  const double wrong = 12345.0;
  struct Case {
    std::vector<int32_t> codes;
    int32_t n;
  } cases[] = {{{1, 1, 1, 2, 2, 3, kNaCode}, 3}, {{1, 1, 2, 2, 3, 3, 3}, 3}, {{1, 2, 1, 2, 1, 2, kNaCode}, 2}};
  for (const Case& c : cases) {
    const FactorQ plain = q_statistic(y, c.codes, c.n);
    const FactorQ shared = q_statistic(y, c.codes, c.n, &y_var);
    EXPECT_EQ(std::bit_cast<uint64_t>(shared.q), std::bit_cast<uint64_t>(plain.q));
    EXPECT_EQ(std::bit_cast<uint64_t>(shared.p), std::bit_cast<uint64_t>(plain.p));
  }
  const FactorQ reduced = q_statistic(y, cases[0].codes, 3, &wrong);
  expect_rel(reduced.q, 0.93644067796610164, 1e-14);
}

// Strata holding the same values in another order have equal means, so the
// within and total sums of squares are equal in exact arithmetic; computed,
// they leave a q of a few units in the last place of 1, of either sign, that
// would rank and chart a factor that explains nothing. Every q is zero there,
// with or without a single-row stratum the detectors leave out.
TEST(QStatistic, StrataWithEqualMeansHaveAQOfZeroNotRoundingNoise) {
  const std::vector<std::vector<double>> firsts = {
      {0.1, 0.7, 0.3}, {0.13, 0.29, 0.71}, {1.1, 2.3, 0.7, 5.9}, {0.01, 0.33, 0.47}, {3.3, 1.7, 2.9, 0.6, 4.1}};
  for (const auto& first : firsts) {
    for (const bool extras : {false, true}) {
      std::vector<double> y = first;
      std::vector<int32_t> codes(first.size(), 1);
      // The same values in reverse order and rotated by one: the same mean.
      std::vector<double> second(first.rbegin(), first.rend());
      std::rotate(second.begin(), second.begin() + 1, second.end());
      y.insert(y.end(), second.begin(), second.end());
      codes.insert(codes.end(), second.size(), 2);
      SCOPED_TRACE(::testing::Message() << first.size() << " values per stratum, first " << first[0]
                                        << (extras ? ", with a single-row stratum" : ""));
      // q_value counts every stratum; the detectors leave a single-row one out.
      EXPECT_EQ(q_value(y, codes, 2), 0.0);
      int32_t n_strata = 2;
      if (extras) {
        y.push_back(9.7);
        codes.push_back(3);
        n_strata = 3;
      }
      EXPECT_EQ(q_statistic(y, codes, n_strata).q, 0.0);
      EXPECT_EQ(factor_detector(y, codes, n_strata).q, 0.0);
    }
  }
}

TEST(QStatistic, NoVarianceBetweenStrataGivesPOneWhereTheTestExists) {
  // F = 0 lies at the foot of every F distribution, so its upper tail is 1;
  // rounding used to leave the non-centrality a hair below 0 and p NaN. p
  // stays NaN only where no test exists: one stratum (F is 0 / 0 on 0
  // degrees of freedom).
  // Four strata of 8, each a rotation of one list.
  const std::vector<double> base = {73.6163, 108.8005, 64.1131, 91.7002, 55.3087, 80.2213, 71.9313, 88.5727};
  std::vector<double> rotated;
  std::vector<int32_t> rotated_codes;
  for (size_t l = 0; l < 4; ++l) {
    for (size_t i = 0; i < base.size(); ++i) {
      rotated.push_back(base[(i + 3 * l) % base.size()]);
      rotated_codes.push_back(static_cast<int32_t>(l) + 1);
    }
  }
  struct Case {
    const char* what;
    std::vector<double> y;
    std::vector<int32_t> codes;
    int32_t n_strata;
    bool defined;
  };
  const std::vector<Case> cases = {
      {"four strata, one list rotated", rotated, rotated_codes, 4, true},
      {"unequal strata, mean 3", {1, 2, 3, 4, 5, 2, 4, 0, 6, 3}, {1, 1, 1, 1, 1, 2, 2, 3, 3, 3}, 3, true},
      {"a one-row stratum besides", {1, 2, 3, 4, 5, 2, 4, 9.7}, {1, 1, 1, 1, 1, 2, 2, 3}, 3, true},
      {"decimals, mean 1.1 / 3", {0.1, 0.7, 0.3, 0.2, 0.5, 0.4, 0.3, 0.1, 0.7}, {1, 1, 1, 2, 2, 2, 3, 3, 3}, 3, true},
      {"one stratum", {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FactorQ opgd = q_statistic(c.y, c.codes, c.n_strata);
    EXPECT_EQ(opgd.q, 0.0);
    if (c.defined) {
      EXPECT_EQ(opgd.p, 1.0);
      const FactorQ local = factor_detector(c.y, c.codes, c.n_strata);
      EXPECT_EQ(local.q, 0.0);
      EXPECT_EQ(local.p, 1.0);
    } else {
      EXPECT_TRUE(std::isnan(opgd.p));
    }
  }
}

TEST(GroupByStratum, RowOrderWithinEachStratumInOneBuffer) {
  const std::vector<double> y = {10, 11, 12, 13, 14, 15, 16};
  const StrataGroups g = group_by_stratum(y, std::vector<int32_t>{3, 1, kNaCode, 3, 0, 1, 5}, 4);
  ASSERT_EQ(g.size(), 4u);
  const std::vector<std::vector<double>> want = {{11, 15}, {}, {10, 13}, {}};
  for (size_t h = 0; h < 4; ++h) {
    EXPECT_EQ(std::vector<double>(g[h].begin(), g[h].end()), want[h]) << h;
  }
  EXPECT_EQ(g.values.size(), 4u);
  EXPECT_EQ(group_by_stratum(y, std::vector<int32_t>(7, 1), 0).size(), 0u);
}

TEST(InteractionType, TableOfCases) {
  struct Case {
    double q1, q2, q12;
    uint8_t type;
  };
  const std::vector<Case> cases = {
      {0.2, 0.3, 0.5, 3}, {0.2, 0.3, 0.25, 1}, {0.2, 0.3, 0.1, 0}, {0.2, 0.3, 0.4, 2},
      {0.2, 0.3, 0.6, 4}, {0.2, 0.3, 0.2, 1},  {0.2, 0.3, 0.3, 1}, {kNA, 0.3, 0.6, 5},
      {0.2, NAN, 0.6, 5}, {0.2, 0.3, kNA, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interaction_type(c.q1, c.q2, c.q12), c.type) << c.q1 << " " << c.q2 << " " << c.q12;
  }
  const Stratification soil = strata_of(kSoil, 3);
  const Stratification ffreq = strata_of(kFfreq, 3);
  const InteractionQ iq = interaction_detector(kZinc, soil, ffreq, collated_interaction(soil, ffreq));
  EXPECT_NEAR(iq.q1, 0.22022737481656973, 1e-13);
  EXPECT_NEAR(iq.q2, 0.23609125018325994, 1e-13);
  EXPECT_NEAR(iq.q12, 0.58340926999762355, 1e-13);
  EXPECT_EQ(iq.type, 4);
  const InteractionQ placeholder;
  EXPECT_EQ(placeholder.type, 5);
  EXPECT_EQ(placeholder.q12, 0.0);
}

TEST(InteractionType, QValuesWithinRoundingOfEachOtherCompareEqual) {
  // An overlay whose cells are one factor's strata gives that factor's q in
  // exact arithmetic, but can come out an ulp or two away. Values farther
  // apart than rounding keep the exact comparisons of the table above.
  const double q = 0.4302954180218988;
  const double up = std::nextafter(std::nextafter(q, 1.0), 1.0);
  const double down = std::nextafter(std::nextafter(q, 0.0), 0.0);
  struct Case {
    const char* what;
    double q1, q2, q12;
    uint8_t type;
  };
  const std::vector<Case> cases = {
      {"identical strata, q12 a rounding below", q, q, down, 1},
      {"identical strata, q12 a rounding above", q, q, up, 1},
      {"nested, q12 a rounding above the finer", q, 0.099, up, 1},
      {"nested, q12 a rounding below the finer", 0.099, q, down, 1},
      {"coarser second, q12 a rounding below the lesser", 0.099, q, std::nextafter(0.099, 0.0), 1},
      {"q12 a rounding above the sum", 0.25, 0.125, std::nextafter(0.375, 1.0), 3},
      {"q12 a rounding below the sum", 0.25, 0.125, std::nextafter(0.375, 0.0), 3},
      {"truly below the lesser", 0.2, 0.3, 0.2 - 1e-12, 0},
      {"truly above the larger", 0.2, 0.3, 0.3 + 1e-12, 2},
      {"truly above the sum", 0.2, 0.3, 0.5 + 1e-12, 4},
      {"truly below the sum", 0.2, 0.3, 0.5 - 1e-12, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interaction_type(c.q1, c.q2, c.q12), c.type) << c.what;
  }
}

TEST(InteractionType, EveryBoundaryWithAFactorThatExplainsNothing) {
  // The conditions are tried in order, so q12 on a boundary takes the first
  // that holds: at max(q1, q2) it is "Weaken, uni-" even where that is also
  // q1 + q2 (one q is 0), and where q12 = min = max (both 0). A factor with a
  // single stratum has q 0 and makes exactly these cases.
  const double q = 0.3;
  const double above = std::nextafter(std::nextafter(q, 1.0), 1.0);  // within rounding
  struct Case {
    const char* what;
    double q1, q2, q12;
    uint8_t type;
  };
  const std::vector<Case> cases = {
      // 0 < q1 < q2: each boundary and each open stretch between them.
      {"below the lesser", 0.2, q, 0.1, 0},
      {"at the lesser", 0.2, q, 0.2, 1},
      {"between lesser and larger", 0.2, q, 0.25, 1},
      {"at the larger", 0.2, q, q, 1},
      {"between the larger and the sum", 0.2, q, 0.4, 2},
      {"at the sum", 0.2, q, 0.5, 3},
      {"above the sum", 0.2, q, 0.6, 4},
      // q1 = 0: min = 0, max = q1 + q2 = q2.
      {"q1 0, q12 0 = min", 0.0, q, 0.0, 1},
      {"q1 0, q12 between", 0.0, q, 0.1, 1},
      {"q1 0, q12 = max = sum", 0.0, q, q, 1},
      {"q1 0, q12 a rounding above max = sum", 0.0, q, above, 1},
      {"q1 0, q12 above max = sum", 0.0, q, 0.4, 4},
      // q2 = 0: the same with the factors swapped.
      {"q2 0, q12 0 = min", q, 0.0, 0.0, 1},
      {"q2 0, q12 = max = sum", q, 0.0, q, 1},
      {"q2 0, q12 above max = sum", q, 0.0, 0.4, 4},
      // Both 0: min = max = sum = 0.
      {"both 0, q12 0", 0.0, 0.0, 0.0, 1},
      {"both 0, q12 a rounding above 0", 0.0, 0.0, 1e-17, 1},
      {"both 0, q12 above 0", 0.0, 0.0, 0.1, 4},
      {"both 0, q12 below 0", 0.0, 0.0, -0.1, 0},
      // Equal factors: min = max.
      {"equal, q12 at both", q, q, q, 1},
      {"equal, q12 at the sum", q, q, 2 * q, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interaction_type(c.q1, c.q2, c.q12), c.type) << c.what;
  }
}

// The rows an interaction rests on. Rows 1-8 cross A (codes 1, 2) and B (codes
// 1, 2) in cells of two rows; rows 9-16 each have a B code of their own (3 to
// 10), so the overlay drops them and B's q already rests on rows 1-8 alone.
// Sums of squares by hand (y below): q(A) on all rows 0.380, on rows 1-8
// 49/423 = 0.116; q(B) 25/423 = 0.0591 on rows 1-8; q12 99/423 = 0.234.
TEST(InteractionType, JudgedOnTheRowsTheOverlayKeeps) {
  const std::vector<double> y = {8, 0, 4, 4, 5, 4, 5, 9, 3, 3, 0, 6, 8, 9, 8, 8};
  const std::vector<int32_t> a = {1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2};
  const std::vector<int32_t> b = {1, 1, 2, 2, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<int32_t> paired = {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2};
  std::vector<int32_t> a_with_na = a;
  a_with_na[0] = kNaCode;
  a_with_na[1] = kNaCode;
  struct Case {
    const char* what;
    std::vector<int32_t> a, b;
    int32_t na, nb;
    bool differ;
    int64_t cells, kept, kept_a, kept_b;
    double q1, q2;  // on the kept rows; NaN: the factor's own q
    uint8_t type;
  };
  const std::vector<Case> cases = {
      {"single-row cells beyond the factors'", a, b, 2, 10, true, 8, 8, 16, 8, 49.0 / 423, 25.0 / 423, 4},
      {"no single-row cell", a, paired, 2, 2, false, 0, 16, 16, 16, NAN, NAN, 255},
      {"the factor's own singletons are the overlay's", b, b, 10, 10, false, 8, 8, 8, 8, NAN, NAN, 255},
      // NA codes stay rows of the factor's sample, in no stratum, on the kept rows as well.
      {"a factor with missing codes", a_with_na, b, 2, 10, true, 8, 8, 16, 8, NAN, 25.0 / 423, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Stratification sa = strata_of(c.a, c.na), sb = strata_of(c.b, c.nb);
    const Stratification ab = collated_interaction(sa, sb);
    const double q1 = q_statistic(y, sa.codes, sa.n_strata).q, q2 = q_statistic(y, sb.codes, sb.n_strata).q;
    const double q12 = q_statistic(y, ab.codes, ab.n_strata).q;
    const SharedRows rows = shared_rows(y, sa, sb, ab, q1, q2);
    EXPECT_EQ(rows.differ(), c.differ);
    EXPECT_EQ(rows.rows, 16);
    EXPECT_EQ(rows.cells, c.cells);
    EXPECT_EQ(rows.kept, c.kept);
    EXPECT_EQ(rows.kept_a, c.kept_a);
    EXPECT_EQ(rows.kept_b, c.kept_b);
    if (!c.differ) {
      EXPECT_EQ(rows.q1, q1);
    }
    if (!std::isnan(c.q1)) {
      EXPECT_NEAR(rows.q1, c.q1, 1e-15);
    }
    if (!std::isnan(c.q2)) {
      EXPECT_NEAR(rows.q2, c.q2, 1e-15);
    }
    if (!c.differ) {
      EXPECT_EQ(shared_interaction_type(rows, q12), interaction_type(q1, q2, q12));
    }
    if (c.type != 255) {
      EXPECT_EQ(shared_interaction_type(rows, q12), c.type);
    }
    // On the same rows the overlay never explains less than either factor.
    EXPECT_GE(q12, std::min(rows.q1, rows.q2) - 1e-15);
    EXPECT_EQ(interaction_detector(y, sa, sb, ab).type, shared_interaction_type(rows, q12));
  }
  // Against the factor's q on all 16 rows the same q12 read as weakening.
  EXPECT_NEAR(q_statistic(y, a, 2).q, 0.37984496124031009, 1e-15);
  EXPECT_EQ(interaction_type(q_statistic(y, a, 2).q, 25.0 / 423, 99.0 / 423), 1);
}

// The gain of an overlay over its stronger factor and its test: F of the
// variance the extra cells explain beyond the stronger factor's strata.
// Expected p from the regularised incomplete beta in mpmath (30 digits):
// sf(F; d1, d2) = I_{d2 / (d2 + d1 F)}(d2 / 2, d1 / 2).
TEST(PairGain, AgainstTheStrongerFactorOnTheSharedRows) {
  struct Case {
    const char* what;
    double q1, q2, q12;
    int64_t strata, strata_a, strata_b, kept;
    double gain, chance, p;  // NaN: undefined
  };
  const double na = NAN;
  const std::vector<Case> cases = {
      // F = (0.1 / 4) / (0.5 / 94) = 4.7 on (4, 94); the chance level is
      // what 4 extra cells explain of the 0.6 left over 98 residual degrees.
      {"the first factor stronger", 0.4, 0.2, 0.5, 6, 2, 3, 100, 0.1, 0.6 * 4 / 98, 0.0016772818790045174},
      {"the second factor stronger", 0.2, 0.4, 0.5, 6, 3, 2, 100, 0.1, 0.6 * 4 / 98, 0.0016772818790045174},
      // Two copies of one factor: its cells are its strata, nothing to test.
      {"cells that are the stronger factor's strata", 0.3, 0.3, 0.3, 3, 3, 3, 50, 0.0, 0.0, na},
      {"a factor without q", na, 0.3, 0.4, 4, 2, 2, 50, na, na, na},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedRows rows;
    rows.rows = rows.kept = rows.kept_a = rows.kept_b = c.kept;
    rows.strata = c.strata;
    rows.strata_a = c.strata_a;
    rows.strata_b = c.strata_b;
    rows.q1 = c.q1;
    rows.q2 = c.q2;
    const PairGain g = pair_gain(rows, c.q12);
    for (const auto& [got, want] : {std::pair{g.gain, c.gain}, std::pair{g.chance, c.chance}, std::pair{g.p, c.p}}) {
      EXPECT_EQ(std::isnan(got), std::isnan(want));
      if (!std::isnan(want)) {
        EXPECT_NEAR(got, want, 1e-14 * std::max(1.0, std::fabs(want)));
      }
    }
  }
}

// A gain its F test finds significant lies beyond the chance level of the
// added cells, and one within that level is never significant: the level is
// the gain the test expects of no effect. The old level, extra / (rows - 1),
// put 96 rows with 10 added cells at 0.105, above gains the test passed.
TEST(PairGain, ASignificantGainLiesBeyondItsChanceLevel) {
  struct Shape {
    int64_t kept, base, extra;
  };
  const std::vector<Shape> shapes = {{96, 5, 10}, {96, 5, 20}, {40, 2, 14}, {300, 9, 72}, {20, 3, 6}};
  for (const Shape& shape : shapes) {
    for (const double strongest : {0.0, 0.1, 0.3, 0.6}) {
      for (double gain = 0.0; gain <= 0.35; gain += 0.005) {
        SharedRows rows;
        rows.rows = rows.kept = rows.kept_a = rows.kept_b = shape.kept;
        rows.strata_a = shape.base;
        rows.strata_b = 2;
        rows.strata = shape.base + shape.extra;
        rows.q1 = strongest;
        rows.q2 = 0;
        const double q12 = strongest + gain;
        if (q12 >= 1) continue;
        const PairGain g = pair_gain(rows, q12);
        SCOPED_TRACE(::testing::Message() << shape.kept << " rows, " << shape.extra << " added cells, q " << strongest
                                        << ", gain " << gain);
        ASSERT_FALSE(std::isnan(g.p));
        const double f = (g.gain / static_cast<double>(shape.extra)) /
                         ((1 - q12) / static_cast<double>(shape.kept - shape.base - shape.extra));
        if (std::fabs(f - 1) > 1e-9) {
          EXPECT_EQ(g.gain > g.chance, f > 1);
        }
        if (g.p < 0.05) {
          EXPECT_GT(g.gain, g.chance);
        }
      }
    }
  }
}

// The strata each factor keeps on the overlay's kept rows: a stratum whose
// only rows sit in single-row cells is gone with them.
TEST(PairGain, SharedRowsCountTheFactorsStrataOnTheKeptRows) {
  const std::vector<double> y = {1, 2, 3, 4, 5, 6, 7, 8};
  const Stratification sa = strata_of({1, 1, 1, 1, 2, 2, 3, 3}, 3);
  const Stratification sb = strata_of({1, 1, 2, 2, 1, 2, 1, 2}, 2);
  const Stratification ab = collated_interaction(sa, sb);
  const SharedRows rows = shared_rows(y, sa, sb, ab, 0, 0);
  EXPECT_EQ(rows.kept, 4);
  EXPECT_EQ(rows.strata, 2);
  EXPECT_EQ(rows.strata_a, 1);
  EXPECT_EQ(rows.strata_b, 2);
}

}  // namespace
}  // namespace morvex::gd
