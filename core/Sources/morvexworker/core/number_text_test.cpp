/*
 * Checks the number parsers and formatters with tables of cases and with a large generated sample
 * compared against snprintf. append_number has an exact integer path and a to_chars fallback that
 * must agree byte for byte, so the sample covers magnitudes on both. Parsed doubles are compared
 * as bit patterns, because == tells neither -0 from 0 nor one NaN from another. The snprintf
 * comparisons need a decimal-point LC_NUMERIC in force, so the comma locale lives only inside the
 * one test that wants it.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/locale_testing.h"

namespace morvex {
namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

TEST(FormatNumber, GivesRsTexts) {
  // The layout changes with the decimal exponent: 1e16 (exponent 16) is written out, 1e17 is not,
  // and 1e-5 falls below the limit of -4. Comparing texts rather than values is what tells "-0"
  // from "0".
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e21, "1e+21"},
      {1e-5, "1.0000000000000001e-05"},
      {0.1, "0.10000000000000001"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {2.5, "2.5"},
      {-1234.5, "-1234.5"},
      {1e16, "10000000000000000"},
      {1e17, "1e+17"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
      {from_bits(0x7FF00000000007A2), "NA"},
      {from_bits(0xFFF80000000007A2), "NA"},  // the sign and payload above the low word do not matter
      {from_bits(0x7FF8000000000000), "NaN"},
      {from_bits(0x7FF80000000007A3), "NaN"},
      {HUGE_VAL, "Inf"},
      {-HUGE_VAL, "-Inf"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(format_number(x), text) << text;
}

// The exact integer path and the library path both have to give printf's
// bytes: random bit patterns (every exponent), random magnitudes around the
// ends of the integer path, halves, powers of ten and their neighbours.
TEST(FormatNumber, EqualsPrintfSeventeenDigits) {
  // Two literals are already rounded when stored: at 2^52 doubles are 1 apart, so
  // 4503599627370496.5 becomes ...496, and 9007199254740993 becomes ...992.
  std::vector<double> values = {0.5, 1.5, 2.5, 0.1, 0.2, 0.3, 1e-6, 1e17, 9.999999999999999e16,
                                123456789012345678.0, 4503599627370496.5, 9007199254740993.0,
                                0.000123, 1e-5, 1e-4, 5e-324, 1.7976931348623157e308};
  // Next to a power of ten the log10 estimate of the first digit's exponent can be one too high.
  // For the double just below 1000 it can come out as 3; scaling by 10^13 then gives a value under
  // 10^16, and seventeen_digits must retry with 2.
  for (int k = -30; k <= 30; ++k) {
    const double p = std::pow(10.0, k);
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, INFINITY));
  }
  // The fixed seed gives the same sample on every run, so a failure can be repeated. It must not
  // be zero, since the shifts and xors below would then return zero forever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    const double b = from_bits(next());
    // Infinities and NaNs are left out because append_number writes "Inf", "NaN" or "NA", which
    // differ from printf's spelling.
    if (std::isfinite(b)) values.push_back(b);
    // Scales run from 2^-70 to 2^69. Raw bit patterns spread over the whole exponent range and
    // seldom land between 1e-6 and 1e17, so these values give the integer path its share.
    const double scale = std::ldexp(1.0, static_cast<int>(next() % 140) - 70);
    // The top 53 bits divided by 2^53 give a fraction in [0, 1) with no rounding, and the power of
    // two only shifts its exponent.
    values.push_back(static_cast<double>(next() >> 11) / 9007199254740992.0 * scale);
    // Multiples of 1/64 have short exact decimals, such as 1/64 = 0.015625, so they exercise the
    // dropping of trailing zeros.
    values.push_back(static_cast<double>(next() % 100000) / 64.0);
  }
  std::string text;
  char expected[64];
  for (const double v : {1.0, -1.0}) {
    for (const double x : values) {
      // append_number adds to the string, so the previous text has to go first.
      text.clear();
      append_number(v * x, text);
      std::snprintf(expected, sizeof expected, "%.17g", v * x);
      // ASSERT stops at the first mismatch instead of reporting hundreds of thousands; the bits
      // identify the exact double.
      ASSERT_EQ(text, expected) << "bits " << std::hex << bits(v * x);
    }
  }
}

TEST(FormatNumber, IgnoresTheHostLocale) {
  // A decimal comma locale must not leak into the text.
  const testing::CommaDecimalLocale comma;
  // Without a decimal comma in force the checks below would pass and prove nothing, so the test
  // stops here.
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
  EXPECT_EQ(format_number(2.5), "2.5");
  double x = 0.0;
  EXPECT_TRUE(parse_double("2.5", x));
  EXPECT_EQ(x, 2.5);
  // from_chars reports this text as out of range, so the infinity comes from strtod_c_locale, a
  // different route from the one "2.5" takes.
  EXPECT_TRUE(parse_double("1e999", x));
  EXPECT_EQ(x, HUGE_VAL);
}

struct DoubleCase {
  std::string text;
  bool ok;
  uint64_t bits;  // expected bit pattern when ok
};

TEST(ParseDouble, ReadsCellAndTokenTexts) {
  // "NA" must give the NaN whose low word is 1954 (0x7A2), while every spelling of nan gives the
  // same plain NaN, even "-nan". Only "NA" is case-sensitive, so "na" is rejected. Texts such as
  // "0x10" and "1e" fail because from_chars stops before their end, and vertical tab and form feed
  // are not among the blanks trimmed.
  const uint64_t kNA = 0x7FF00000000007A2, kNaN = 0x7FF8000000000000;
  const std::vector<DoubleCase> cases = {
      {" 3.5 ", true, bits(3.5)},
      {"\t\r\n3.5\n", true, bits(3.5)},
      {"+.5", true, bits(0.5)},
      {"5.", true, bits(5.0)},
      {"-.5", true, bits(-0.5)},
      {"-0", true, bits(-0.0)},
      {"1e5", true, bits(1e5)},
      {"1E+05", true, bits(1e5)},
      {"0.1", true, bits(0.1)},
      {"007", true, bits(7.0)},
      {"-INF", true, bits(-HUGE_VAL)},
      {"Infinity", true, bits(HUGE_VAL)},
      {"+iNf", true, bits(HUGE_VAL)},
      {"-infinity", true, bits(-HUGE_VAL)},
      {"nan", true, kNaN},
      {"-nan", true, kNaN},
      {"NaN", true, kNaN},
      {"NA", true, kNA},
      {" NA ", true, kNA},
      {"1e999", true, bits(HUGE_VAL)},
      {"-1e999", true, bits(-HUGE_VAL)},
      {"1e-400", true, bits(0.0)},
      {"-1e-400", true, bits(-0.0)},
      {"4e-320", true, bits(4e-320)},  // subnormal
      {"2.2250738585072011e-308", true, bits(2.2250738585072011e-308)},
      {"", false, 0},
      {"   ", false, 0},
      {"na", false, 0},
      {"N A", false, 0},
      {"-NA", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"1e5x", false, 0},
      {"0x10", false, 0},
      {"1e", false, 0},
      {"1 2", false, 0},
      {"+-5", false, 0},
      {"--5", false, 0},
      {"e5", false, 0},
      {"inff", false, 0},
      {"infin", false, 0},
      {"\v5", false, 0},
      {"5\f", false, 0},
      {"1,5", false, 0},
  };
  for (const DoubleCase& c : cases) {
    // A sentinel that no case expects, to show that a failed parse leaves the output alone.
    double x = 42.0;
    const bool ok = parse_double(c.text, x);
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(bits(x), c.bits) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(x, 42.0) << "'" << c.text << "' changed the output";
    }
  }
}

TEST(ParseInt, ReadsIntegerCells) {
  // INT32_MIN stands for NA, so "-2147483648" is refused and only the text "NA" can produce it. A
  // leading plus is dropped before from_chars reads its own minus, hence "+-7" gives -7, whereas
  // parse_double wants a digit or point after one sign.
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
      {" 42\r\n", 42},
      {"NA", INT32_MIN},
      {" NA\t", INT32_MIN},
      {"007", 7},
      {"+7", 7},
      {"+-7", -7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"-2147483648", std::nullopt},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x1F", std::nullopt},
      {"na", std::nullopt},
      {"4 2", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_int(text), expected) << "'" << text << "'";
}

// Radii as the sd steps' messages quote them: the digits the user typed or
// the form shows, never an exponent a reader must decode.
TEST(DistanceText, WritesRadiiInPlainDecimals) {
  // 1e5 first becomes "1e+05", shorter than "100000", and is then expanded because its magnitude
  // lies in [1e-4, 1e15); 1e-7 and 1e20 lie outside and keep the exponent. 0.1 + 0.2 reads 0.3
  // because at most 15 significant digits survive.
  const struct {
    double x;
    const char* unit;
    const char* text;
  } cases[] = {
      {1e5, " m", "100000 m"},          {10000.0, " m", "10000 m"},      {1.5e6, " m", "1500000 m"},
      {2e7, " m", "20000000 m"},        {0.05, " km", "0.05 km"},        {0.0001, " km", "0.0001 km"},
      {0.1 + 0.2, " km", "0.3 km"},     {88.3, " m", "88.3 m"},          {1e-7, " m", "1e-07 m"},
      {1e20, "", "1e+20"},              {-3e5, " m", "-300000 m"},       {123456.789, " m", "123456.789 m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(distance_text(c.x, c.unit), c.text);
  }
}

TEST(CountText, WritesTheNounSingularOnlyForOne) {
  // The singular depends on n being exactly 1, not on its magnitude, so -1 takes the plural.
  const struct {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0 grid locations"}, {1, "1 grid location"}, {2, "2 grid locations"},
               {29, "29 grid locations"}, {-1, "-1 grid locations"}, {1000000, "1000000 grid locations"}};
  for (const auto& c : cases) EXPECT_EQ(morvex::count_text(c.n, "grid location", "grid locations"), c.text) << c.n;
}

TEST(FormatGeneral, EqualsPrintfInTheCLocale) {
  for (double x : {1.0 / 3.0, 0.05, 0.25, 1.0, 1e-8, 123456789.0, 0.1 + 0.2, -2.5e-300, 1e21}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.7g", x);
    EXPECT_EQ(format_general(x, 7), expected) << x;
  }
  // Literal texts keep part of the check independent of snprintf.
  EXPECT_EQ(format_general(1.0 / 3.0, 7), "0.3333333");
  EXPECT_EQ(format_general(0.08, 7), "0.08");
}

}  // namespace
}  // namespace morvex
