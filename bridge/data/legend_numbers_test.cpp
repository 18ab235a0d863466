// Legend number labels: one decimal count per list, and single values, against
// the texts R prints for the same numbers.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/locale_testing.h"
#include "data/symbology.h"

namespace kestrow::data {
namespace {

using Texts = std::optional<std::vector<std::string>>;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LegendNumbersTest, OneDecimalCountPerList) {
  const std::vector<std::pair<std::vector<double>, Texts>> cases = {
      {{0, 0.5, 1}, std::vector<std::string>{"0.0", "0.5", "1.0"}},
      {{10, 20, 30}, std::vector<std::string>{"10", "20", "30"}},
      {{1.23456, 1.23457}, std::vector<std::string>{"1.23456", "1.23457"}},
      {{3.14159}, std::vector<std::string>{"3.14"}},
      {{0}, std::vector<std::string>{"0"}},
      {{0.001, 0.002}, std::vector<std::string>{"0.001", "0.002"}},
      // Negative values keep their sign; a negative zero loses it.
      {{-0.0001, 1, 2}, std::vector<std::string>{"-0.0001", "1.0000", "2.0000"}},
      {{-0.004, 0.5, 1}, std::vector<std::string>{"-0.004", "0.500", "1.000"}},
      {{-0.0, 5}, std::vector<std::string>{"0", "5"}},
      {{}, std::nullopt},
      {{1, std::nan("")}, std::nullopt},
      {{1, kInf}, std::nullopt},
      {{-kInf, 1}, std::nullopt},
      {{1, 1e15}, std::nullopt},
      {{-2e15, 1}, std::nullopt},
      {{5, 5}, std::nullopt},
      {{1e-12, 1}, std::nullopt},
  };
  for (const auto& [values, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(values));
    EXPECT_EQ(Symbology::legendNumbers(values), expected);
  }
}

TEST(LegendNumbersTest, SingleValues) {
  const std::vector<std::tuple<double, std::optional<std::int64_t>, std::string>> cases = {
      {3.14159, std::nullopt, "3.142"},
      {100, std::nullopt, "100"},
      {2.5, 2, "2.50"},
      {-0.0, 2, "-0.00"},
      {-0.0001, 3, "-0.000"},
      // A count from a project file is clamped to what a format can show.
      {2.5, -3, "2"},
      {1.0 / 3, 1000000000, "0.333333333333333"},
  };
  for (const auto& [x, decimals, expected] : cases) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Symbology::fmt(x, decimals), expected);
  }
}

// The texts of R 4.x for the same numbers:
//   x <- c(0, 0.5, 1, 3.14159, -0.0001, 1234567, 0.000123456, 2.5, 100, 1e-5,
//          123456.789, -2.675, 1e21, 0.1 + 0.2)
//   cat(sprintf("%.4g|%.3f", x, x), sep = "\n")
const std::vector<std::tuple<double, std::string, std::string>> kR = {
    {0, "0", "0.000"},
    {0.5, "0.5", "0.500"},
    {1, "1", "1.000"},
    {3.14159, "3.142", "3.142"},
    {-0.0001, "-0.0001", "-0.000"},
    {1234567, "1.235e+06", "1234567.000"},
    {0.000123456, "0.0001235", "0.000"},
    {2.5, "2.5", "2.500"},
    {100, "100", "100.000"},
    {1e-5, "1e-05", "0.000"},
    {123456.789, "1.235e+05", "123456.789"},
    {-2.675, "-2.675", "-2.675"},
    {1e21, "1e+21", "1000000000000000000000.000"},
    {0.1 + 0.2, "0.3", "0.300"},
};

void expectRTexts() {
  for (const auto& [x, g4, f3] : kR) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Symbology::fmt(x, std::nullopt), g4);
    EXPECT_EQ(Symbology::fmt(x, 3), f3);
  }
  EXPECT_EQ(Symbology::legendNumbers({0, 0.5, 1}), (std::vector<std::string>{"0.0", "0.5", "1.0"}));
}

TEST(LegendNumbersTest, TextsMatchRsSprintf) { expectRTexts(); }

TEST(LegendNumbersTest, TextsDoNotFollowTheHostLocale) {
  const morvex::testing::CommaDecimalLocale comma;
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
  expectRTexts();
}

}  // namespace
}  // namespace kestrow::data
