#include "stats/summary.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "stats/test_values.h"

namespace morvex::r {
namespace {

using namespace morvex::r::testing;
using D = std::vector<double>;
using Cols = std::vector<std::span<const double>>;

// Fixture of the R calls below:
// x1 <- c(0.9, 2.3, NA, 4.1, 5.7, 3.3, 8.2); x2 <- c(1.1, NA, 2.2, 6.5, 4.4, 9.1, 3.0)
// x3 <- c(5.0, 4.2, 3.1, 2.8, NA, 1.5, 0.7); m <- cbind(x1, x2, x3)
// y1 <- c(3, 1, 4, 1, 5, 9, 2); y2 <- c(2, 7, 1, 8, 2, 8, NA); y3 <- c(1, 2, 3, 4, 5, 6, 8)
const D x1 = {0.9, 2.3, NA, 4.1, 5.7, 3.3, 8.2};
const D x2 = {1.1, NA, 2.2, 6.5, 4.4, 9.1, 3.0};
const D x3 = {5.0, 4.2, 3.1, 2.8, NA, 1.5, 0.7};
const D y1 = {3, 1, 4, 1, 5, 9, 2};
const D y2 = {2, 7, 1, 8, 2, 8, NA};
const D y3 = {1, 2, 3, 4, 5, 6, 8};

TEST(SummaryTest, MeansEqualR) {
  EXPECT_TRUE(is_na(mean(x1, false)));
  // mean(x1, na.rm=TRUE); mean(c(1e308, 1e308, -1e308)); mean(c(0.1, ..., 0.7))
  EXPECT_EQ(mean(x1, true), 4.083333333333333);
  // R's long double sum does not overflow and gives 3.3333333333333332e+307; the
  // double sum does, and the scaled branch still gives a finite mean.
  EXPECT_EQ(mean(D{1e308, 1e308, -1e308}, false), 3.3333333333333337e+307);
  // R: 0.40000000000000002, from a long double sum
  EXPECT_NEAR(mean(D{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, false), 0.40000000000000002, 1e-15);
  // mean(c(910.4, 471.3, 224.4, 127.8, 279.7)) in R sums in long double; the
  // double passes end an ulp away.
  EXPECT_EQ(mean_long_double(D{910.4, 471.3, 224.4, 127.8, 279.7}), 402.71999999999997);
  EXPECT_EQ(mean(D{910.4, 471.3, 224.4, 127.8, 279.7}, false), 402.72000000000003);
  EXPECT_EQ(mean_long_double(D{1e308, 1e308, -1e308}), 3.3333333333333332e+307);
  EXPECT_EQ(bits(mean_long_double(x1)), kNaRealBits);
  EXPECT_TRUE(std::isnan(mean_long_double(D{})));
  EXPECT_TRUE(std::isnan(mean(D{}, false)));
  EXPECT_TRUE(std::isnan(mean(D{NA}, true)));
  EXPECT_EQ(col_mean(x1, true), 4.083333333333333);  // colMeans(cbind(x1), na.rm=TRUE)
  EXPECT_TRUE(std::isnan(col_mean(D{}, false)));
  EXPECT_EQ(bits(mean_int(std::vector<int32_t>{1, NA_INT}, false)), kNaRealBits);
  EXPECT_EQ(mean_int(std::vector<int32_t>{1, NA_INT}, true), 1);
  EXPECT_TRUE(std::isnan(mean_int(std::vector<int32_t>{}, false)));
  EXPECT_EQ(sum(D{1, NA, 2}, true), 3);
  EXPECT_TRUE(std::isnan(sum(D{1, NA, 2}, false)));
}

TEST(SummaryTest, MissingResultsCarryTheExactNaPattern) {
  // Arithmetic quiets NA into 0x7FF80000000007A2; what is handed out is NA itself.
  const D with_na = {1, 2, NA};
  EXPECT_EQ(bits(mean(with_na, false)), kNaRealBits);
  EXPECT_EQ(bits(mean(D{NA}, false)), kNaRealBits);
  EXPECT_EQ(bits(sum(with_na, false)), kNaRealBits);
  EXPECT_EQ(bits(col_mean(with_na, false)), kNaRealBits);
  EXPECT_EQ(bits(var(with_na, false)), kNaRealBits);
  EXPECT_EQ(bits(sd(with_na, false)), kNaRealBits);
  EXPECT_EQ(bits(sd(D{7}, false)), kNaRealBits);
  EXPECT_EQ(bits(cor(with_na, D{1, 2, 3}, CovUse::everything)), kNaRealBits);
  // A NaN that is not NA stays what it is.
  const double nan = std::nan("");
  EXPECT_FALSE(is_na(mean(D{1, nan}, false)));
  EXPECT_TRUE(std::isnan(mean(D{1, nan}, false)));
}

// R sums cross products in long double: relative tolerance 1e-14 throughout.
TEST(SummaryTest, VarianceEqualsR) {
  EXPECT_TRUE(is_na(var(x1, false)));
  EXPECT_NEAR(var(x1, true), 6.6976666666666658, 1e-14 * 6.7);
  EXPECT_EQ(var(D{1, 2, 3, 4}, false), 1.6666666666666667);
  EXPECT_NEAR(var(D{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.71}, false), 0.047680952380952372, 1e-14 * 0.05);
  EXPECT_NEAR(sd(x1, true), 2.5879850592046827, 1e-14 * 2.6);
  EXPECT_NEAR(sd(D{2.5, 3.5, 10}, false), 4.0722639076235385, 1e-14 * 4.1);
  EXPECT_TRUE(is_na(var(D{7}, false)));
  EXPECT_TRUE(is_na(var(D{NA, 5}, false)));
  EXPECT_TRUE(is_na(var(D{NA, 5}, true)));
  EXPECT_TRUE(is_na(var(D{}, false)));
  EXPECT_TRUE(is_na(sd(D{NA, 5}, true)));
}

TEST(SummaryTest, MatricesEqualR) {
  const Cols m = {x1, x2, x3};
  const Cols e = {y1, x1, y3};
  const Cols ys = {y1, y2};
  struct Case {
    const char* r_call;
    Cols x;
    std::optional<Cols> y;
    CovUse use;
    bool correlation;
    D expected;
  };
  const D complete_cov = {9.2291666666666643, 0.33583333333333332, -4.8599999999999994, 0.33583333333333332, 12.749166666666666, -3.2666666666666666, -4.8599999999999994, -3.2666666666666666, 3.5266666666666668};
  const D complete_cor = {1, 0.03096005021304106, -0.85186900792729658, 0.03096005021304106, 1, -0.48717132216596581, -0.85186900792729658, -0.48717132216596581, 1};
  const Case cases[] = {
      {"cov(m)", m, std::nullopt, CovUse::everything, false, D(9, NA)},
      {"cor(m)", m, std::nullopt, CovUse::everything, true, {1, NA, NA, NA, 1, NA, NA, NA, 1}},
      {"cov(cbind(y1, x1, y3))", e, std::nullopt, CovUse::everything, false,
       {7.9523809523809526, NA, 2.0714285714285716, NA, NA, NA, 2.0714285714285716, NA, 5.8095238095238093}},
      {"cor(cbind(y1, x1, y3))", e, std::nullopt, CovUse::everything, true,
       {1, NA, 0.30475518693192449, NA, 1, NA, 0.30475518693192449, NA, 1}},
      {"cov(m, use='complete.obs')", m, std::nullopt, CovUse::complete_obs, false, complete_cov},
      {"cor(m, use='complete.obs')", m, std::nullopt, CovUse::complete_obs, true, complete_cor},
      {"cov(m, use='na.or.complete')", m, std::nullopt, CovUse::na_or_complete, false, complete_cov},
      {"cor(m, use='na.or.complete')", m, std::nullopt, CovUse::na_or_complete, true, complete_cor},
      {"cov(m, use='pairwise.complete.obs')", m, std::nullopt, CovUse::pairwise_complete_obs, false,
       {6.6976666666666658, 0.086500000000000077, -4.2654999999999994, 0.086500000000000077, 8.8376666666666654, -2.7770000000000001, -4.2654999999999994, -2.7770000000000001, 2.589666666666667}},
      {"cor(m, use='pairwise.complete.obs')", m, std::nullopt, CovUse::pairwise_complete_obs, true,
       {1, 0.01024124804458789, -0.86253381927957029, 0.01024124804458789, 1, -0.50688435105308494, -0.86253381927957029, -0.50688435105308494, 1}},
      {"cor(m, cbind(y1, y2))", m, ys, CovUse::everything, true, D(6, NA)},
      {"cor(cbind(y1, y3), cbind(x1, y1))", Cols{y1, y3}, Cols{x1, y1}, CovUse::everything, true,
       {NA, NA, 1, 0.30475518693192449}},
      {"cor(m, cbind(y1, y2), use='complete.obs')", m, ys, CovUse::complete_obs, true,
       {0.038461538461538491, 0.56896442320538565, -0.61094104095020996, 0.97072534339415117, 0.94790232358194026, -0.93006234975989366}},
      {"cov(m, cbind(y1, y2), use='pairwise.complete.obs')", m, ys, CovUse::pairwise_complete_obs, false,
       {-0.40999999999999964, 4.6600000000000001, -1.6733333333333333, 0.11999999999999941, 10.035, -2.355}},
      {"cor(m, cbind(y1, y2), use='pairwise.complete.obs')", m, ys, CovUse::pairwise_complete_obs, true,
       {-0.051399665100116232, 0.55420713748472672, -0.34533190500285876, 0.021139869585728041, 0.88777295319915506, -0.51217562292213625}},
  };
  for (const auto& c : cases) {
    bool sd_zero = true;
    const std::optional<ColumnList> y = c.y ? std::optional<ColumnList>(*c.y) : std::nullopt;
    const D got = cov_cor(c.x, y, c.use, c.correlation, &sd_zero);
    EXPECT_TRUE(near_values(got, c.expected)) << c.r_call;
    EXPECT_FALSE(sd_zero) << c.r_call;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != got[i]) {
        EXPECT_EQ(bits(got[i]), kNaRealBits) << c.r_call << " entry " << i;
      }
    }
  }
  // the vector forms: cor(x1, y1, use='complete.obs'); cov(x1, y1, use='pairwise.complete.obs')
  EXPECT_NEAR(cor(x1, y1, CovUse::complete_obs), -0.051399665100116232, 1e-15);
  EXPECT_NEAR(cov(x1, y1, CovUse::pairwise_complete_obs), -0.40999999999999964, 1e-14);
}

TEST(SummaryTest, ZeroDeviationAndClamping) {
  // cor(c(1,2,3), c(2,2,2)) warns "the standard deviation is zero" and gives NA
  bool sd_zero = false;
  EXPECT_TRUE(is_na(cor(D{1, 2, 3}, D{2, 2, 2}, CovUse::everything, &sd_zero)));
  EXPECT_TRUE(sd_zero);
  // cor(c(1,2,3)*0.1, c(1,2,3)*0.1 + 5) computes 1.0000000000000002 and returns 1
  EXPECT_EQ(cor(D{0.1, 0.2, 0.30000000000000004}, D{5.1, 5.2, 5.3}, CovUse::everything), 1.0);
  // A zero deviation paired with a column holding NA is not tested: the pair is NA
  // anyway. R agrees for cor(cbind(c(2,2,2), c(1,NA,3))) (no warning); for
  // cor(cbind(c(1,NA,3), c(2,2,2))) it warns, which the flag does not follow.
  const D with_na = {1, NA, 3}, flat = {2, 2, 2};
  for (const Cols& m : {Cols{with_na, flat}, Cols{flat, with_na}}) {
    sd_zero = true;
    EXPECT_TRUE(same_values(cor_matrix(m, CovUse::everything, &sd_zero), {1, NA, NA, 1}));
    EXPECT_FALSE(sd_zero);
  }
  // Three columns: the flat one still meets the unflagged one.
  sd_zero = false;
  EXPECT_TRUE(same_values(cor_matrix(Cols{with_na, flat, D{1, 2, 4}}, CovUse::everything, &sd_zero),
                          {1, NA, NA, NA, 1, NA, NA, NA, 1}));
  EXPECT_TRUE(sd_zero);
  // but not for a single column, nor for vectors of which y holds the NA:
  // cor(cbind(c(2,2,2))); cor(c(2,2,2), c(1,NA,3))
  sd_zero = true;
  EXPECT_TRUE(same_values(cor_matrix(Cols{flat}, CovUse::everything, &sd_zero), {1}));
  EXPECT_FALSE(sd_zero);
  EXPECT_TRUE(is_na(cor(flat, with_na, CovUse::everything, &sd_zero)));
  EXPECT_FALSE(sd_zero);
  // cor(cbind(c(1,NA,NA), c(1,2,3)), use='pairwise.complete.obs'): one present value
  EXPECT_TRUE(same_values(cor_matrix(Cols{D{1, NA, NA}, D{1, 2, 3}}, CovUse::pairwise_complete_obs), {NA, NA, NA, 1}));
  // n of 0 or 1 with everything: all NA, no error
  EXPECT_TRUE(same_values(cov_matrix(Cols{D{5}, D{6}}, CovUse::everything), D(4, NA)));
  EXPECT_TRUE(same_values(cor_matrix(Cols{D{}}, CovUse::everything), {NA}));
  EXPECT_TRUE(same_values(cor_matrix(Cols{D{1, NA}, D{NA, 2}}, CovUse::na_or_complete), D(4, NA)));
}

TEST(SummaryTest, CompleteCasesAndFlags) {
  const Cols x = {x1, x2};
  const Cols y = {x3};
  std::vector<int32_t> flags(7);
  complete_cases(7, x, y, flags, false);
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(find_na(7, Cols{x1, y1, x3}), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(find_na(2, Cols{x1, x3}), (std::vector<int32_t>{0, 0}));
}

}  // namespace
}  // namespace morvex::r
