#include "lisp/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvex::methods::lisp {
namespace {

TEST(LispNumberText, DistancesShowTwoSignificantDigitsAtLeast) {
  struct Case {
    double km;
    int decimals;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.015, 1, "0.015 km"},   // set by hand: not "0.0 km"
      {0.015, 2, "0.015 km"},   // not "0.01 km"
      {0.001, 1, "0.001 km"},   // the smallest the form takes, without padding
      {0.0156, 2, "0.016 km"},  // two significant digits, rounded
      {0.12, 2, "0.12 km"},     // already two digits at two decimals
      {0.12, 1, "0.12 km"},
      {0.5, 1, "0.5 km"},       // one digit at the asked decimals is kept as is
      {1.4208, 1, "1.4 km"},    // the usual decimals from 1 km up
      {45.25, 2, "45.25 km"},
      {0.0, 1, "0.0 km"},
      {-0.015, 1, "-0.015 km"},
  };
  for (const Case& c : cases) EXPECT_EQ(km_text(c.km, c.decimals), c.text) << c.km << " " << c.decimals;
  EXPECT_EQ(km_text(std::nan(""), 1), fixed_text(std::nan(""), 1) + " km");
}

}  // namespace
}  // namespace morvex::methods::lisp
