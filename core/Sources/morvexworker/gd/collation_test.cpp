/*
 * Pins the label order from three sides: sorted lists, exact keys for unusual bytes, and the laws
 * of a strict total order tried on every pair and triple of a text list. The lists show the
 * resulting order, while the keys show which weight causes it.
 */
#include "gd/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvex::gd {
namespace {

TEST(LabelCollation, SortsTheTableOfCases) {
  struct Case {
    std::vector<std::string> input;
    std::vector<std::string> sorted;
  };
  const std::vector<Case> cases = {
      {{"c", "B", "b", "a"}, {"a", "b", "B", "c"}},
      {{"item9", "item10"}, {"item10", "item9"}},
      {{"a-b", "a_b", "a b"}, {"a b", "a_b", "a-b"}},
      {{"[0,2]", "(2,4]"}, {"(2,4]", "[0,2]"}},
      {{"abc", "ab"}, {"ab", "abc"}},
      {{"x\xC3\xA9", "xz"}, {"xz", "x\xC3\xA9"}},
      // U+0001 weighs 1001: after the letters, before any non-ASCII character.
      {{"\xC3\xA9", "\x01", "z"}, {"z", "\x01", "\xC3\xA9"}},
      {{"9", "!", "a", " "}, {" ", "!", "9", "a"}},
      {{"Ab", "aB", "ab", "AB"}, {"ab", "aB", "Ab", "AB"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> v = c.input;
    // std::sort needs a strict weak ordering, which the last test of this file tries out on
    // awkward texts.
    std::sort(v.begin(), v.end(), label_less);
    EXPECT_EQ(v, c.sorted) << c.input.front();
  }
}

TEST(LabelCollation, KeysOfSpecialBytes) {
  using P = std::pair<int32_t, int32_t>;
  // Weights count from 1: tab is first, five control characters and the space fill 1 to 6, and the
  // underscore follows at 7.
  EXPECT_EQ(collation_key("\t"), (CollationKey{P{1, 0}}));
  EXPECT_EQ(collation_key("_"), (CollationKey{P{7, 0}}));
  // The digits start at 39, straight after "$", and the letters at 49. "Z" has the weight of "z"
  // and differs only in its flag.
  EXPECT_EQ(collation_key("$0aZ"), (CollationKey{P{38, 0}, P{39, 0}, P{49, 0}, P{74, 1}}));
  // A lone lead byte at the end, and a stray continuation byte, weigh as themselves.
  EXPECT_EQ(collation_key("a\xC3"), (CollationKey{P{49, 0}, P{0xC3 + 1000, 0}}));
  EXPECT_EQ(collation_key("\x80"), (CollationKey{P{0x80 + 1000, 0}}));
  EXPECT_EQ(collation_key("\xF8"), (CollationKey{P{0xF8 + 1000, 0}}));
  // An overlong "A" still reads as the ASCII letter; a CJK character by code point.
  EXPECT_EQ(collation_key("\xC1\x81"), (CollationKey{P{49, 1}}));
  EXPECT_EQ(collation_key("\xE4\xB8\xAD"), (CollationKey{P{0x4E2D + 1000, 0}}));
  EXPECT_EQ(collation_key("\xF0\x9F\x98\x80"), (CollationKey{P{0x1F600 + 1000, 0}}));
  // DEL is ASCII but not in the weight list, so it takes its code plus 1000.
  EXPECT_EQ(collation_key("\x7F"), (CollationKey{P{127 + 1000, 0}}));
}

TEST(LabelCollation, IsAStrictTotalOrder) {
  const std::vector<std::string> texts = {"",     "a",   "A",   "b",    "ab",    "aB",   "a b",
                                          "a_b",  "a-b", "10",  "9",    "(2,4]", "[0,2]", "NA_x",
                                          "\x01", "\xC3", "\xC3\xA9", "z\xC3", "x\xC3\xA9", "\x80"};
  for (const auto& a : texts) {
    EXPECT_FALSE(label_less(a, a));
    for (const auto& b : texts) {
      if (a == b) continue;
      // Exactly one direction may hold for two distinct texts; a tie would leave their sorted
      // order open.
      EXPECT_NE(label_less(a, b), label_less(b, a)) << a << " vs " << b;
      for (const auto& c : texts) {
        // Transitivity, including truncated and stray bytes, whose weights lie among those of
        // non-ASCII characters.
        if (label_less(a, b) && label_less(b, c)) {
          EXPECT_TRUE(label_less(a, c));
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvex::gd
