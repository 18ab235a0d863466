// The natural order's keys order texts as the collator does, let letter case
// decide only last and compare digit runs by value, the fewer leading zeros
// first among runs of one value; Chinese texts follow
// their reading in both orders.
#include "toolkit/collation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalOrderTest, KeysAgreeWithTheCollatorOnDigitsCaseAndEmptyText) {
  // expected: -1 before, 0 equal, 1 after
  const std::vector<std::tuple<std::string, std::string, int>> table = {
      {"b2", "b10", -1},          {"item2", "item10", -1}, {"item", "Item", -1},   {"", "a", -1},
      {"", "", 0},                {"apple", "Banana", -1}, {"Zebra", "apple", 1}, {"x9", "x09", -1},
      {"Gaston", "Gates", -1},    {"café", "cafe", 1},     {"100", "99", 1},
      {"abc", "ABC", -1},         {"ABC", "abd", -1},      {"Abc", "ABC", -1},   {"甲", "乙", -1},
      {"丙", "甲", -1},           {"Zebra", "甲", -1},     {"0", "00", -1},      {"00", "0", 1},
      {"-0", "0", -1},     {"乙2", "乙10", -1},  {"北京", "上海", -1},
  };
  for (const auto& [a, b, expected] : table) {
    SCOPED_TRACE(a + " vs " + b);
    EXPECT_EQ(NaturalOrder::compare(a, b), expected);
    const std::string ka = NaturalOrder::key(a), kb = NaturalOrder::key(b);
    EXPECT_EQ(sign(ka.compare(kb)), expected);
  }
}

TEST(NaturalOrderTest, LongTextsGetWholeKeys) {
  const std::string a(500, 'q'), b = std::string(500, 'q') + "2", c = std::string(500, 'q') + "10";
  EXPECT_LT(NaturalOrder::key(a), NaturalOrder::key(b));
  EXPECT_LT(NaturalOrder::key(b), NaturalOrder::key(c));
}

TEST(NaturalOrderTest, AppendedKeysAreTheKeysOneAfterAnother) {
  std::string buffer = "prefix";
  const std::vector<std::string> texts = {"b10", "", "Straße", std::string(300, 'z'), "\xff\xfe bad", "item2"};
  std::string expected = "prefix";
  for (const auto& t : texts) {
    NaturalOrder::appendKey(t, buffer);
    expected += NaturalOrder::key(t);
  }
  EXPECT_EQ(buffer, expected);
  // Ill-formed bytes collate as replacement characters, never as nothing.
  EXPECT_NE(NaturalOrder::key("\xff"), NaturalOrder::key(""));
}

TEST(LabelOrderTest, DigitsCompareByCharacterAndChineseByReading) {
  const std::vector<std::tuple<std::string, std::string, int>> table = {
      {"10", "9", -1}, {"b", "A", 1}, {"a", "A", -1}, {"甲", "乙", -1}, {"Zebra", "甲", -1}, {"", "a", -1}, {"x", "x", 0},
  };
  for (const auto& [a, b, expected] : table) {
    SCOPED_TRACE(a + " vs " + b);
    EXPECT_EQ(LabelOrder::compare(a, b), expected);
    EXPECT_EQ(LabelOrder::compare(b, a), -expected);
  }
}

}  // namespace
}  // namespace kestrow::toolkit
