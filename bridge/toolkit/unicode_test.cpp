// Case mappings of report texts: the root locale whatever ICU's default, and
// the first user-perceived character as a whole.

#include "toolkit/unicode.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "property.h"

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

// The characters of a text as ICU's own iterator for the root locale finds
// them, asked directly.
std::vector<std::string> charactersByICU(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  it->setText(ut, status);
  std::vector<std::string> out;
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  it->setText(icu::UnicodeString());
  utext_close(ut);
  return out;
}

// Texts of ideographs, letters and marks, with the scalars that join
// characters among them (marks, joiners, jamo, flags, pictographs, controls):
// the characters found are those ICU's iterator finds, however long the run
// of ideographs they break.
KESTROW_PROPERTY(UnicodeCharactersProperty, CharactersAreThoseICUsIteratorFinds, 300, ()) {
  static const std::vector<std::string> pieces = {
      "a", "Z", "7", " ", "-", "\r", "\n", "\t", "\u9ec4", "\u6cb3", "\u3400", "\u3001", "\u3002", "\uff08", "\uff09",
      "\u3010", "\u2026", "\u00e9", "\u0301", "\u302a", "\u200d", "\u200b", "\ufe0f", "\U0001f600", "\u2764",
      "\u00a9", "\U0001f1e8", "\U0001f1f3", "\u1100", "\u1161", "\u11a8", "\uac00", "\u0e01", "\u0e33", "\u0915",
      "\u094d", "\u0600", "\u0378", "\U00020000"};
  const auto picked = *rc::gen::container<std::vector<std::size_t>>(
      rc::gen::inRange<std::size_t>(0, pieces.size()));
  const bool ideographs = *rc::gen::arbitrary<bool>();
  std::string text;
  for (const std::size_t k : picked) {
    // Long runs of ideographs, as long names are written.
    if (ideographs && k % 3 == 0) {
      for (int i = 0; i < 40; ++i) text += i % 2 ? "\u6c34" : "\u8d44";
    }
    text += pieces[k];
  }
  std::vector<std::string> found;
  for (const std::string_view c : graphemeClusters(text)) found.emplace_back(c);
  RC_ASSERT(found == charactersByICU(text));
}

}  // namespace
}  // namespace kestrow::toolkit
