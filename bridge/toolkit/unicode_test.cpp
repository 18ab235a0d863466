// Case mappings of report texts: the root locale whatever ICU's default, and
// the first user-perceived character as a whole.

#include "toolkit/unicode.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace kestrow::toolkit {
namespace {

TEST(UnicodeCaseTest, RootLocaleAndWholeCharacters) {
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr"), status);
  struct Case {
    std::string text, lower, first;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"imp", "imp", "Imp"},  // Turkish would give a dotted capital I
      {"Index; İstanbul", "index; i\u0307stanbul", "Index; İstanbul"},
      {"tau", "tau", "Tau"},
      {"\u00dfx", "\u00dfx", "SSx"},  // one character, two capitals
      // e with a combining acute is one character: both scalars go through.
      {"e\u0301clair", "e\u0301clair", "E\u0301clair"},
      {"\u03c3\u03bf\u03c6\u03af\u03b1", "\u03c3\u03bf\u03c6\u03af\u03b1", "\u03a3\u03bf\u03c6\u03af\u03b1"},
      {"9lives", "9lives", "9lives"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowercased(c.text), c.lower) << c.text;
    EXPECT_EQ(firstUppercased(c.text), c.first) << c.text;
  }
  icu::Locale::setDefault(before, status);
}

// Names of characters one cannot see pass for no name: white space, the
// characters drawn as nothing and the blank Braille pattern; a character one
// sees beside them, a visible format mark or a bad byte does not.
TEST(UnicodeInvisibleTest, OnlyCharactersDrawnAsNothingAreInvisible) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {" \t\u3000\u00a0", true},
      {"\u200b", true},
      {"\u2060\ufeff\u200d", true},
      {"\u2800", true},
      {"\u3164", true},
      {"\u115f\u1160", true},
      {"\uffa0", true},
      {"\u00ad", true},
      {"\u200bx", false},
      {"\u2801", false},          // one dot
      {"\u0600", false},          // drawn over the digits after it
      {"\x01", false},            // a control character is shown by its sign
      {"\xe2\x80", false},       // cut short
  };
  for (const auto& [text, invisible] : cases) EXPECT_EQ(isInvisible(text), invisible) << text;
}

}  // namespace
}  // namespace kestrow::toolkit
