/*
 * Runs a table of values and scales through both functions, so that the zeroing and the yes-or-no
 * answer are checked together, then tries NaN and NA separately because they cannot be compared
 * with ==.
 */
#include "stats/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stats/na.h"

namespace morvex::r {
namespace {

TEST(Rounding, ZeroWithinRoundingOfTheTermsSize) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  struct Case {
    const char* what;
    double value;
    double scale;
    double zeroed;
  };
  const Case cases[] = {
      {"1 - a / b of equal terms, one ulp", 1.1102230246251565e-16, 1, 0},
      {"a weighted mean of such", 5.0268332806034533e-17, 1, 0},
      {"negative residue", -3 * eps, 1, 0},
      {"at the band's edge", 64 * eps, 1, 0},
      {"just past it", 65 * eps, 1, 65 * eps},
      {"a real small value", 1e-9, 1, 1e-9},
      {"the band follows the terms' size", 1e-12, 1e4, 0},
      {"terms of size 1e-6", 1e-21, 1e-6, 0},
      {"and a value above their rounding", 1e-19, 1e-6, 1e-19},
      {"zero", 0, 1, 0},
      {"zero scale keeps every value but zero", 1e-300, 0, 1e-300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zero_within_rounding(c.value, c.scale), c.zeroed);
    // Holds for the zero row too: zero is within the band at whatever scale.
    EXPECT_EQ(within_rounding_of_zero(c.value, c.scale), c.zeroed == 0);
  }
  EXPECT_TRUE(std::isnan(zero_within_rounding(std::nan(""), 1)));
  // Checks that NA's own bit pattern comes through, not just some NaN.
  EXPECT_TRUE(is_na(zero_within_rounding(na_real(), 1)));
  EXPECT_FALSE(within_rounding_of_zero(std::nan(""), 1));
}

}  // namespace
}  // namespace morvex::r
