#include "gd/risk.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "gd/test_support.h"
#include "gd/stratification.h"
#include "gd/test_data.h"
#include "stats/na.h"

namespace morvex::gd {
namespace {

using testing::expect_rel;

using testdata::kSoil;
using testdata::kZinc;

const double kNA = r::na_real();
const double kInf = std::numeric_limits<double>::infinity();

TEST(RiskDetector, WelchMatchesRTTest) {
  // Rscript: for each pair (a, b) of soil classes on the meuse rows of test_data.h,
  //   t <- t.test(y[soil == a], y[soil == b]); c(t$statistic, t$parameter, t$p.value)
  struct Expected {
    int32_t first, second;
    double t, df, p;
  };
  const std::vector<Expected> expected = {
      {1, 2, 4.0026723366017389, 46.986330457569458, 0.00022100711305089813},
      {1, 3, 6.5519926717890771, 33.657761319597519, 1.7488370418765745e-07},
      {2, 3, 2.7410679257918571, 16.624337683937199, 0.014131851759038534},
  };
  const std::vector<RiskPair> pairs = risk_detector(kZinc, kSoil, 3);
  ASSERT_EQ(pairs.size(), expected.size());
  for (size_t k = 0; k < pairs.size(); ++k) {
    EXPECT_EQ(pairs[k].first, expected[k].first);
    EXPECT_EQ(pairs[k].second, expected[k].second);
    expect_rel(pairs[k].t, expected[k].t, 1e-13);
    expect_rel(pairs[k].df, expected[k].df, 1e-13);
    expect_rel(pairs[k].p, expected[k].p, 1e-11);
    EXPECT_EQ(pairs[k].significant, 1);
    EXPECT_FALSE(pairs[k].untested);
  }
}

TEST(RiskDetector, UntestedAndUndecidedPairs) {
  // Stratum 1: one row; 2: constant 5; 3: constant 7; 4: no row; 5: zeros; 6: zeros
  // with a NaN, which the test drops but the stratum's size still counts.
  const std::vector<double> y = {1, 5, 5, 5, 7, 7, 0, 0, 0, 0, NAN};
  const std::vector<int32_t> codes = {1, 2, 2, 2, 3, 3, 5, 5, 6, 6, 6};
  const std::vector<RiskPair> pairs = risk_detector(y, codes, 6);
  ASSERT_EQ(pairs.size(), 10u);  // the five strata with rows, in pairs
  auto find = [&](int32_t a, int32_t b) {
    for (const auto& p : pairs) {
      if (p.first == a && p.second == b) return p;
    }
    ADD_FAILURE() << "pair " << a << " " << b;
    return RiskPair{};
  };
  const RiskPair single = find(1, 2);
  EXPECT_TRUE(single.untested);
  EXPECT_EQ(single.t, 0.0);
  EXPECT_EQ(single.df, 2.0);  // the larger stratum's size minus one
  EXPECT_EQ(single.p, 1.0);
  EXPECT_EQ(single.significant, 0);
  EXPECT_EQ(find(1, 6).df, 2.0);  // sizes before the NaN is dropped
  const RiskPair constant = find(2, 3);
  EXPECT_TRUE(constant.untested);
  EXPECT_EQ(constant.df, 2.0);
  // Two strata of zeros: the threshold is 0, so the test runs and gives NaN.
  const RiskPair zeros = find(5, 6);
  EXPECT_FALSE(zeros.untested);
  EXPECT_TRUE(std::isnan(zeros.t));
  EXPECT_TRUE(std::isnan(zeros.df));
  EXPECT_TRUE(std::isnan(zeros.p));
  EXPECT_EQ(zeros.significant, 255);
  for (const auto& p : pairs) {
    EXPECT_NE(p.first, 4);
    EXPECT_NE(p.second, 4);
  }
  const std::vector<double> means = stratum_means(y, codes, 6);
  EXPECT_EQ(means[0], 1.0);
  EXPECT_EQ(means[1], 5.0);
  EXPECT_TRUE(r::is_na(means[3]));
  EXPECT_TRUE(std::isnan(means[5]));
  EXPECT_TRUE(risk_detector(y, std::vector<int32_t>(11, 2), 3).empty());
}

TEST(RiskDetector, WelchWithoutATest) {
  const std::vector<double> one = {1};
  const std::vector<double> two = {1, 2};
  EXPECT_FALSE(welch_t_test(one, two).ok);
  EXPECT_FALSE(welch_t_test(two, std::vector<double>{NAN, 3, kNA}).ok);
  const WelchTest w = welch_t_test(std::vector<double>{1, 2, 3}, std::vector<double>{2, 4, NAN, 6});
  // Rscript -e 't <- t.test(c(1, 2, 3), c(2, 4, 6)); print(c(t$statistic, t$parameter, t$p.value), digits = 17)'
  EXPECT_TRUE(w.ok);
  expect_rel(w.t, -1.5491933384829668, 1e-14);
  expect_rel(w.df, 2.9411764705882355, 1e-14);
  expect_rel(w.p, 0.22088084049409576, 1e-12);
}

TEST(EcologicalDetector, Rules) {
  // Rscript -e 'print(qf(0.9, 51, 51), digits = 17)': 1.435686490851535
  EXPECT_EQ(ecological_gd(0.3, 0.3 * 1.435686490851535 * 1.0001, 52), 1);
  EXPECT_EQ(ecological_gd(0.3, 0.3 * 1.435686490851535 * 0.9999, 52), 0);
  EXPECT_EQ(ecological_gd(0.5, 0.5 / (1.435686490851535 * 1.0001), 52), 1);
  EXPECT_EQ(ecological_gd(0.0, 0.2, 52), 1);
  EXPECT_EQ(ecological_gd(0.0, 0.0, 52), 255);
  EXPECT_EQ(ecological_gd(kNA, 0.2, 52), 255);
  // Rscript -e 'print(pf((1 - 0.3) / (1 - 0.5), 51, 51, lower.tail = FALSE), digits = 17)'
  const EcoTest e = ecological_gdverse(0.3, 0.5, 52, 0.95);
  EXPECT_DOUBLE_EQ(e.F, 1.4);
  expect_rel(e.p, 0.1164771211054802, 1e-12);
  EXPECT_EQ(e.significant, 0);
  const EcoTest inf = ecological_gdverse(0.3, 1.0, 52, 0.95);
  EXPECT_EQ(inf.F, kInf);
  EXPECT_EQ(inf.p, 0.0);
  EXPECT_EQ(inf.significant, 1);
  EXPECT_EQ(ecological_gdverse(1.0, 1.0, 52, 0.95).significant, 255);
  const EcoTest undefined = ecological_gdverse(kNA, 0.5, 52, 0.95);
  EXPECT_EQ(std::bit_cast<uint64_t>(undefined.F), r::kNaRealBits);
  EXPECT_EQ(std::bit_cast<uint64_t>(undefined.p), r::kNaRealBits);
  EXPECT_EQ(undefined.significant, 255);
  const EcoTest placeholder;
  EXPECT_EQ(placeholder.significant, 255);
  EXPECT_EQ(placeholder.F, 0.0);
}

// What the form's help says of the two tests: the variance-ratio rule decides a
// pair the same both ways, the F test with p values only when the second
// factor is the stronger.
TEST(EcologicalDetector, OnlyTheFTestDependsOnTheOrderOfThePair) {
  struct Case {
    double q1, q2;
    uint8_t gd, gdverse;
  };
  const Case cases[] = {
      {0.1, 0.8, 1, 1},  // var2 stronger: both significant
      {0.8, 0.1, 1, 0},  // the same pair the other way round: p = 1 - tiny
      {0.5, 0.52, 0, 0},
      {0.52, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ecological_gd(c.q1, c.q2, 155), c.gd) << c.q1 << " " << c.q2;
    EXPECT_EQ(ecological_gd(c.q2, c.q1, 155), c.gd);
    EXPECT_EQ(ecological_gdverse(c.q1, c.q2, 155, 0.95).significant, c.gdverse) << c.q1 << " " << c.q2;
  }
}

TEST(EcologicalDetector, EcologicalQ) {
  // Without single-row strata or missing codes it is the plain q.
  // Rscript: 1 - sum(tapply(y, soil, function(g) sum((g - mean(g))^2))) / sum((y - mean(y))^2)
  expect_rel(ecological_q(kZinc, kSoil, 3), 0.22022737481656973, 1e-13);
  // A single-row stratum and a single missing code leave both their rows out.
  const std::vector<double> y = {1, 2, 3, 10, 11, 50, 60};
  const std::vector<int32_t> codes = {1, 1, 1, 2, 2, 3, kNaCode};
  // kept rows 1, 2, 3, 10, 11 (mean 5.4): SST = 89.2, SSW = 2 + 0.5
  EXPECT_NEAR(ecological_q(y, codes, 3), 1 - 2.5 / 89.2, 1e-15);
  // Two rows without a stratum join the total but no group: mean 137 / 7.
  const std::vector<int32_t> two_missing = {1, 1, 1, 2, 2, kNaCode, kNaCode};
  double sst = 0;
  for (double v : y) sst += (v - 137.0 / 7.0) * (v - 137.0 / 7.0);
  EXPECT_NEAR(ecological_q(y, two_missing, 2), 1 - 2.5 / sst, 1e-13);
  // A different value in every row: every row is skipped.
  EXPECT_TRUE(r::is_na(ecological_q(y, std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}, 7)));
}

TEST(EcologicalDetector, LengthsMustAgree) {
  const std::vector<double> y = {1, 2, 3};
  const std::vector<int32_t> codes = {1, 2};
  for (int k = 0; k < 3; ++k) {
    try {
      if (k == 0) risk_detector(y, codes, 2);
      if (k == 1) stratum_means(y, codes, 2);
      if (k == 2) ecological_q(y, codes, 2);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), 2);
      EXPECT_EQ(e.en(), "The response and the stratification differ in length.");
    }
  }
}

}  // namespace
}  // namespace morvex::gd
