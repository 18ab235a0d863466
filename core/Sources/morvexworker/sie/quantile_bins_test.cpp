/*
 * Checks equal-frequency binning on small inputs whose breaks can be worked out by hand, then the
 * error raised when breaks coincide. The calls pass no name for the values, so the expected texts
 * carry the default one.
 */
#include "sie/quantile_bins.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using morvex::testing::raises;

constexpr int32_t NA = r::kNaInteger;

std::string tie_en(int32_t nb) {
  return "Quantile breaks are not unique: there are too many tied values in the variable for " +
         std::to_string(nb) + " equal-frequency bins. Reduce Bins.";
}
std::string tie_zh(int32_t nb) {
  return "分位数断点不唯一：该变量中的重复值太多，无法分成 " + std::to_string(nb) +
         " 个等频分箱。请减少“分箱数”。";
}

TEST(SieQuantileBins, HandCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> values;
    int32_t nb;
    std::vector<int32_t> codes;
  } cases[] = {
      {{1, 2, 3, 4}, 2, {1, 1, 2, 2}},          // breaks 1, 2.5, 4
      {{0, 10}, 4, {1, 4}},                     // breaks 0, 2.5, 5, 7.5, 10; bins 2 and 3 empty
      {{0, 1, inf}, 2, {1, 1, 2}},              // breaks 0, 1, Inf
      {{3, r::na_real(), 1, 2, 4}, 2, {2, NA, 1, 1, 2}},  // breaks from the other values
      {{5, 1, 3}, 2, {2, 1, 1}},                // the value on the middle break goes down
  };
  // Bins are closed on the right and the lowest value joins bin 1: in the last case the breaks are
  // 1, 3, 5, so 3 gets code 1 and 5 gets code 2.
  for (const auto& c : cases) EXPECT_EQ(quantile_bins(c.values, c.nb), c.codes);
}

TEST(SieQuantileBins, TiedBreaks) {
  const std::vector<double> tied{1, 1, 1, 1, 2};
  // The median is 1 as well, so the breaks 1, 1, 2 repeat.
  EXPECT_TRUE(raises([&] { quantile_bins(tied, 2); }, 2, tie_en(2), tie_zh(2)));
  const std::vector<double> constant{4, 4, 4}, empty, all_na{r::na_real(), r::na_real()};
  EXPECT_TRUE(raises([&] { quantile_bins(constant, 20); }, 2, tie_en(20), tie_zh(20)));
  EXPECT_TRUE(raises([&] { quantile_bins(empty, 3); }, 2, tie_en(3), tie_zh(3)));
  // With no usable value both breaks are NaN, which counts as a repeat even for a single bin.
  EXPECT_TRUE(raises([&] { quantile_bins(all_na, 1); }, 2, tie_en(1), tie_zh(1)));
}

}  // namespace
}  // namespace morvex::methods::sie
