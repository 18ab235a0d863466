/*
 * Checks quantile, median, scale and na_omit against literal R results and small cases worked by
 * hand. Quantiles are compared exactly, while scaled columns mostly get a tolerance because their
 * sums may round differently. Further tests compare two routes to the same number: many
 * probabilities at once against each alone, and selection against data sorted beforehand. The
 * error cases also fix which complaint comes first.
 */
#include "stats/quantile.h"

#include <algorithm>
#include <bit>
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

// z <- c(2.5, 7.1, 3.3, 9.9, 4.4, 1.2, 8.8, 5.5, 6.6, 0.3, 7.7, 5.5)
const D kZ = {2.5, 7.1, 3.3, 9.9, 4.4, 1.2, 8.8, 5.5, 6.6, 0.3, 7.7, 5.5};

// Type 7 quantiles use no sums, so they equal R's bit for bit.
TEST(QuantileTest, EqualsR) {
  struct Case {
    const char* r_call;
    D x;
    D probs;
    bool na_rm;
    D expected;
  };
  D every_twentieth;
  // Multiplying avoids the drift of repeated addition and gives the exact doubles the expected
  // values rest on, such as 3 * 0.05 = 0.15000000000000002.
  for (int i = 0; i <= 20; ++i) every_twentieth.push_back(i * 0.05);
  // With 1, 4, 9 left after na.rm, p = 0.2 has index 1.4 and gives 1 + 0.4 * 3 = 2.2, while p =
  // 0.95 has index 2.9 and gives 4 + 0.9 * 5 = 8.5. The expected values carry enough digits to
  // name one double each.
  const Case cases[] = {
      {"quantile(z, c(0.1, 0.5, 0.9))", kZ, {0.1, 0.5, 0.9}, false,
       {1.3300000000000001, 5.5, 8.6900000000000013}},
      {"quantile(z, seq(0, 1, 0.05))", kZ, every_twentieth, false,
       {0.29999999999999999, 0.79500000000000004, 1.3300000000000001, 2.0450000000000004,
        2.6600000000000001, 3.0999999999999996, 3.6300000000000008, 4.2350000000000003,
        4.8400000000000007, 5.4450000000000003, 5.5, 5.5550000000000006, 6.1600000000000019,
        6.6749999999999998, 6.9500000000000011, 7.2499999999999991, 7.5800000000000001,
        8.0850000000000026, 8.6900000000000013, 9.2950000000000017, 9.9000000000000004}},
      {"quantile(c(1e10, 1, 3, 1e-3, 7), c(0.333, 0.5, 0.77777))", {1e10, 1, 3, 1e-3, 7},
       {0.333, 0.5, 0.77777}, false, {1.6639999999999997, 3, 1110800006.222434}},
      {"quantile(c(NA, 4, NaN, 1, 9), c(0.2, NA, 0.95), na.rm=TRUE)", {NA, 4, NaN, 1, 9},
       {0.2, NA, 0.95}, true, {2.1999999999999997, NA, 8.5}},
      {"quantile(1:4, c(0.5, 0, 1, 0.25))", {1, 2, 3, 4}, {0.5, 0, 1, 0.25}, false, {2.5, 1, 4, 1.75}},
      {"probabilities within 100 eps of [0, 1]", {1, 2, 3, 4}, {-1e-15, 1 + 1e-15}, false, {1, 4}},
      {"a NaN probability keeps its slot", {1, 2, 3, 4}, {NaN, 0.5}, false, {NaN, 2.5}},
      {"no data", {}, {0.5, NA}, false, {NA, NA}},
      {"no data left", {NA, NaN}, {0.1}, true, {NA}},
  };
  for (const auto& c : cases) {
    // Plain equality would fail on the NA and NaN slots, since a NaN never equals itself.
    EXPECT_TRUE(same_values(quantile(c.x, c.probs, c.na_rm), c.expected)) << c.r_call;
  }
}

TEST(QuantileTest, ManyProbabilitiesAgreeWithEachAlone) {
  D x;
  // The remainders come in no sorted order, and lowering every fifth one by 3 adds some negative
  // values.
  for (int i = 0; i < 997; ++i) x.push_back(std::fmod(i * 7.31, 13.7) - (i % 5 == 0 ? 3.0 : 0.0));
  D probs;
  for (int i = 0; i <= 40; ++i) probs.push_back(i / 40.0);
  // Selection rearranges its copy of the data for all requested places together. A single
  // probability needs at most two places, so agreement shows that the result does not depend on
  // what else was asked.
  const D all = quantile(x, probs, false);
  for (size_t i = 0; i < probs.size(); ++i) {
    EXPECT_EQ(all[i], quantile(x, D{probs[i]}, false)[0]) << probs[i];
  }
}

TEST(QuantileTest, SortedDataGiveTheSelectedNumbers) {
  // The same positions and interpolation as the selection, bit for bit.
  D sorted = kZ;
  std::sort(sorted.begin(), sorted.end());
  // The sets include both ends, a probability just above 1 that is clamped, and a NaN between
  // valid ones.
  for (const D& probs : {D{0, 0.25, 0.5, 0.75, 1}, D{0.1, 0.33, 0.999, 1 + 1e-15}, D{0.5, NAN, 0}}) {
    const D a = quantile(kZ, probs, false), b = quantile_sorted(sorted, probs);
    ASSERT_EQ(a.size(), b.size());
    // Comparing bits lets the NaN slot match itself and would also tell -0.0 from 0.0.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(std::bit_cast<uint64_t>(a[i]), std::bit_cast<uint64_t>(b[i])) << i;
  }
  // Sorted input does not bypass the range check on the probabilities.
  EXPECT_THROW(quantile_sorted(sorted, D{1.5}), Error);
}

TEST(QuantileTest, Errors) {
  auto expect_error = [](const D& x, const D& probs, bool na_rm, int32_t code, const std::string& en) {
    try {
      quantile(x, probs, na_rm);
      ADD_FAILURE() << en;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_EQ(e.en(), en);
    }
  };
  const std::string missing = "quantile(): missing values and NaN's not allowed if 'na.rm' is FALSE.";
  expect_error({1, NA}, {0.5}, false, MORVEX_E_INVALID_INPUT, missing);
  // Missing data are an error even when no probability is asked for.
  expect_error({1, NaN}, {}, false, MORVEX_E_INVALID_INPUT, missing);
  expect_error({1, NA}, {7}, false, MORVEX_E_INVALID_INPUT, missing);  // data before probabilities
  // -1e-13 lies beyond the tolerance of about 2.2e-14, unlike the -1e-15 accepted in the table
  // above.
  expect_error({1, 2}, {-1e-13}, false, MORVEX_E_INVALID_PARAMS, "quantile(): 'probs' outside [0,1].");
  // Removing missing values does not relax the check on probabilities.
  expect_error({1, 2}, {1.5}, true, MORVEX_E_INVALID_PARAMS, "quantile(): 'probs' outside [0,1].");
}

TEST(MedianTest, EqualsR) {
  // median(z); median(c(3,1,2)); median(c(1e308, 1e308, -1, 2)) through R's mean
  EXPECT_EQ(median(kZ, false), 5.5);
  EXPECT_EQ(median(D{3, 1, 2}, false), 2);
  EXPECT_EQ(median(D{4, 1, 3, 2}, false), 2.5);
  // The middle pair is 2 and 1e308, where the 2 is far too small to affect the mean.
  EXPECT_EQ(median(D{1e308, 1e308, -1, 2}, false), 5.0000000000000001e+307);
  // median answers NA where quantile would throw for the same data.
  EXPECT_TRUE(is_na(median(D{1, NA}, false)));
  EXPECT_EQ(median(D{1, NA}, true), 1);
  EXPECT_TRUE(is_na(median(D{}, false)));
  // Dropping the NaN leaves no data, so the result is NA and not the NaN that was passed in.
  EXPECT_TRUE(is_na(median(D{NaN}, true)));
}

// R's scale sums its squares in long double: relative tolerance.
TEST(ScaleTest, EqualsR) {
  // s <- scale(cbind(c(1,2,3,NA,10), c(4,4,5,6,1)))
  const D a = {1, 2, 3, NA, 10}, b = {4, 4, 5, 6, 1};
  const std::span<const double> cols[] = {a, b};
  const Scaled s = scale(cols, true, true);
  ASSERT_EQ(s.columns.size(), 2u);
  EXPECT_TRUE(near_values(s.columns[0], {-0.73484692283495334, -0.4898979485566356, -0.2449489742783178, NA, 1.4696938456699067}));
  EXPECT_TRUE(near_values(s.columns[1], {0, 0, 0.53452248382484879, 1.0690449676496976, -1.6035674514745464}));
  // Column a averages 16 / 4 = 4 because its NA is left out of both the sum and the count.
  EXPECT_TRUE(same_values(s.centers, {4, 4}));
  // Column a centred is -3, -2, -1, 6 with squares adding to 50, so its scale is sqrt(50 / 3).
  // Column b gives sqrt(14 / 4).
  EXPECT_TRUE(near_values(s.scales, {4.0824829046386304, 1.8708286933869707}));
  // scale(cbind(c(1,2,3,NA,10)), center=FALSE)
  const std::span<const double> one[] = {a};
  const Scaled t = scale(one, false, true);
  EXPECT_TRUE(t.centers.empty());
  EXPECT_TRUE(near_values(t.columns[0], {0.16222142113076254, 0.32444284226152509, 0.48666426339228763, NA, 1.6222142113076254}));
  // Without centring the squares 1, 4, 9 and 100 add to 114, which gives sqrt(114 / 3) = sqrt(38).
  EXPECT_TRUE(near_values(t.scales, {6.164414002968976}));
  // the missing cell comes out as NA exactly, centred or not
  EXPECT_EQ(std::bit_cast<uint64_t>(s.columns[0][3]), kNaRealBits);
  // Comparing bits is stricter than a NaN test: arithmetic on a missing cell must not leave a
  // different NaN behind.
  EXPECT_EQ(std::bit_cast<uint64_t>(t.columns[0][3]), kNaRealBits);
  // hand cases: (1, 2, 3) centred and scaled; scaled only by sqrt(14 / 2)
  const D c = {1, 2, 3};
  const std::span<const double> three[] = {c};
  // These deviations and their scale of 1 are exact in binary, so no tolerance is needed.
  EXPECT_TRUE(same_values(scale(three, true, true).columns[0], {-1, 0, 1}));
  EXPECT_TRUE(same_values(scale(three, false, true).scales, {std::sqrt(7.0)}));
  // a constant column scaled after centring divides by zero, as in R
  const D k = {5, 5};
  const std::span<const double> constant[] = {k};
  // Centring turns 5, 5 into 0, 0 with scale 0, and 0 / 0 is NaN.
  EXPECT_TRUE(std::isnan(scale(constant, true, true).columns[0][0]));
  EXPECT_TRUE(same_values(na_omit(D{NA, 1, NaN, -0.0}), {1, -0.0}));
}

}  // namespace
}  // namespace morvex::r
