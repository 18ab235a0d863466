/*
 * Checks number labels as exact texts, since a label that differs by one character is a different
 * name. Two tables of doubles and expected texts run through one loop each, covering rounding, the
 * choice between fixed and scientific, and the extremes of the double range. Separate tests take
 * the values that skip that choice and a host locale with a decimal comma.
 */
#include "sd/number_label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/locale_testing.h"

namespace {

// One double with the exact label it must give; the text also names the row when a check fails.
struct LabelCase {
  double x;
  const char* text;
};

// The labels' own table.
const LabelCase kTable[] = {
    {0.5, "0.5"},       {100, "100"},      {100000, "1e+05"},         {123456, "123456"},
    {0.001, "0.001"},   {0.0001, "1e-04"}, {1.0 / 3, "0.333333333333333"}, {0.1 + 0.2, "0.3"},
    {-0.00012, "-0.00012"}, {1e-300, "1e-300"},
};

// as.character() of R 4.2.2, 15 significant digits:
//   for (v in x) cat(sprintf('{%.17g, "%s"},\n', v, as.character(v)))
// over the doubles below (the last four set.seed(7); runif(4) * 10^sample(-8:8, 4)).
const LabelCase kR[] = {
    {0.5, "0.5"},
    {100, "100"},
    {100000, "1e+05"},
    {123456, "123456"},
    {0.001, "0.001"},
    {0.0001, "1e-04"},
    {0.33333333333333331, "0.333333333333333"},
    {0.30000000000000004, "0.3"},
    {-0.00012, "-0.00012"},
    {1e-300, "1e-300"},
    {4.9406564584124654e-324, "4.94065645841247e-324"},
    {1e+308, "1e+308"},
    {0.66666666666666663, "0.666666666666667"},
    {-0.14285714285714285, "-0.142857142857143"},
    {3.1415926535897931, "3.14159265358979"},
    {2.7182818284590451, "2.71828182845905"},
    {1000000000000000, "1e+15"},
    {10000000000000000, "1e+16"},
    {123456789012345, "123456789012345"},
    {1234567890123456, "1234567890123456"},
    {0.14999999999999999, "0.15"},
    {0.29999999999999999, "0.3"},
    {250, "250"},
    {1.5, "1.5"},
    {-2.5e-300, "-2.5e-300"},
    {6378137, "6378137"},
    {0.017453292519943295, "0.0174532925199433"},
    {1.0000000000000001e-05, "1e-05"},
    {0.00011, "0.00011"},
    {12345.678, "12345.678"},
    {99999.999999999985, "1e+05"},
    {1.0000000000000002, "1"},
    {1e+22, "1e+22"},
    {1.7976931348623157e+308, "1.79769313486232e+308"},
    {2.2250738585072014e-308, "2.2250738585072e-308"},
    {-123.456, "-123.456"},
    {7.9000000000000004, "7.9"},
    {0.0098890929785557091, "0.00988909297855571"},
    {3.9774545328691599e-08, "3.97745453286916e-08"},
    {115697.77876138687, "115697.778761387"},
    {0.69748678710311651, "0.697486787103117"},
};

// Rounding comes before the choice of form: 99999.999999999985 becomes 1.00000000000000e+05 at 15
// digits, so it is labelled "1e+05" (5 characters) rather than "100000" (6).
TEST(NumberLabel, GivesTheTableAndRsFifteenDigitTexts) {
  for (const auto& c : kTable) EXPECT_EQ(morvex::sd::number_label(c.x), c.text) << c.text;
  for (const auto& c : kR) EXPECT_EQ(morvex::sd::number_label(c.x), c.text) << c.text;
}

// These values return before the mantissa is split from the exponent. Negative zero keeps its
// sign, so it gets another label than 0 although the two compare equal.
TEST(NumberLabel, ZeroAndNonFiniteValuesUseGeneralFormat) {
  EXPECT_EQ(morvex::sd::number_label(0.0), "0");
  EXPECT_EQ(morvex::sd::number_label(-0.0), "-0");
  EXPECT_EQ(morvex::sd::number_label(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(morvex::sd::number_label(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(morvex::sd::number_label(std::nan("")), "nan");
}

// One value for each form: 0.15 comes out fixed and -2.5e-300 scientific, and both must keep the
// point while the comma locale object is alive.
TEST(NumberLabel, IgnoresTheHostLocale) {
  morvex::testing::CommaDecimalLocale comma;
  EXPECT_EQ(morvex::sd::number_label(0.15), "0.15");
  EXPECT_EQ(morvex::sd::number_label(-2.5e-300), "-2.5e-300");
}

}  // namespace
