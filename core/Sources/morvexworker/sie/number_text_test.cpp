#include "sie/number_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

TEST(SieNumberText, WritesTheShorterOfFixedAndScientific) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {123456, "123456"},
      {100000, "1e+05"},  // "100000" is one wider than "1e+05"
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {0.0001, "1e-04"},
      {-2.5, "-2.5"},
      {1e-300, "1e-300"},  // a three-digit exponent counts one more
      {-0.0, "0"},
      {0.0, "0"},
      {r::na_real(), "NA"},
      {std::numeric_limits<double>::quiet_NaN(), "NA"},
      {inf, "Inf"},
      {-inf, "-Inf"},
      {1234.5, "1234.5"},
      {1e15, "1e+15"},
      {123456789012345678.0, "123456789012345680"},  // 15 digits, fixed is narrower
      {0.1 + 0.2, "0.3"},                             // 15 digits round the last bits away
      {-1e-5, "-1e-05"},
      {0.001, "0.001"},  // equal widths give the fixed text
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.x), c.text) << c.x;
}

}  // namespace
}  // namespace morvex::methods::sie
