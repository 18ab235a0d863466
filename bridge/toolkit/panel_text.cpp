#include "toolkit/panel_text.h"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "toolkit/echoed.h"
#include "toolkit/library_lifetime.h"

namespace kestrow::toolkit {
namespace {

// Applied in this order; each keeps only its first group (the last component).
// A path ends at the quotation marks and punctuation of Chinese and
// typographic text as at their ASCII forms: a message that holds two paths
// keeps the words between them.
constexpr std::array<const char*, 7> kPatterns = {
    // Windows absolute paths: drive, \\server or //server prefixes.
    R"re((?:file:/*)?(?<![\w.:])(?:[A-Za-z]:[\\/]|\\\\[^\\/\s:;"'“”‘’：；。，、《》「」]+[\\/]|//[^\\/\s:;"'“”‘’：；。，、《》「」]+/)(?:[^\\/:;"'“”‘’：；。，、《》「」\n]+[\\/])*([^\\/\s:;,"'()“”‘’：；。，、《》「」（）]+)[\\/]?)re",
    // Windows relative paths to a file with an extension.
    R"re((?<![\w.\\/:-])(?:\.\.?\\)*(?:[^\s\\/:;"'“”‘’：；。，、《》「」\n]+\\)+([^\\/\s:;,"'()“”‘’：；。，、《》「」（）]+\.[A-Za-z][A-Za-z0-9]{0,7})(?![\w\\]))re",
    // Absolute paths with slashes, home-folder tilde included.
    R"re((?:file:/*|(?<![\w.)/]))(?:~|/[^/:;"'“”‘’：；。，、《》「」\n]+)(?:/[^/:;"'“”‘’：；。，、《》「」\n]+)*/([^/\s:;,"'()“”‘’：；。，、《》「」（）]+)/?)re",
    // A relative path quoted whole, whose folders and file may hold blanks:
    // the quotes end it, not a blank. One with ./ or ../ steps, then one
    // ending in a file name with an extension.
    R"re((?<=[“"'‘「《])(?:\.\.?/)+(?:[^/:;"'“”‘’：；。，、《》「」\n]+/)*([^/:;,"'“”‘’：；。，、《》「」\n]+)(?=[”"'’」》]))re",
    R"re((?<=[“"'‘「《])(?:[^/:;"'“”‘’：；。，、《》「」\n]+/)+([^/:;,"'“”‘’：；。，、《》「」\n]+\.[A-Za-z][A-Za-z0-9]{0,7})(?=[”"'’」》]))re",
    // Relative paths beginning with ./ or ../ steps.
    R"re((?<![\w./])(?:\.\.?/)+(?:[^/\s:;"'“”‘’：；。，、《》「」\n]+/)*([^/\s:;,"'()“”‘’：；。，、《》「」（）]+))re",
    // Other relative paths with slashes ending in a file name with an extension.
    R"re((?<![\w./:-])(?:[^\s/:;"'“”‘’：；。，、《》「」\n]+ (?=\())?(?:[^\s/:;"'“”‘’：；。，、《》「」\n]+/)+([^/\s:;,"'()“”‘’：；。，、《》「」（）]+\.[A-Za-z][A-Za-z0-9]{0,7})(?![\w/]))re",
};

// About a tenth of a second of matching per pattern (the engine's steps are of the
// order of milliseconds); ordinary messages need a handful.
constexpr int32_t kStepLimit = 100;

struct Compiled {
  std::array<std::unique_ptr<icu::RegexPattern>, kPatterns.size()> patterns;
};

const Compiled& compiled() {
  static const Compiled* c = [] {
    auto* out = LibraryLifetime::held(new Compiled());
    for (std::size_t i = 0; i < kPatterns.size(); ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError pe;
      out->patterns[i].reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kPatterns[i]), 0, pe, status));
      if (U_FAILURE(status)) out->patterns[i].reset();
    }
    return out;
  }();
  return *c;
}

// Whether the path found from `start` cannot be cut to its last part: it
// begins at, or just after, a sign that echoing wrote for a blank or a
// control character (" /data/x.csv" is shown "␣/data/x.csv": its last part
// alone would name a file that is there), or the cut before its last part
// (at `last`) would fall on or after an escape echoing wrote ("␣\\u3000.gpkg"
// is no Windows folder "␣" and a file "u3000.gpkg"); an escape within the last
// part ("/data/a\\u0085b.csv") is cut with it. Such a name is already cut to a
// quoted length, and stays whole.
bool signed_(const icu::UnicodeString& text, int32_t start, int32_t last) {
  const auto sign = [&](int32_t i) { return i >= 0 && i < text.length() && isSignCharacter(text.charAt(i)); };
  if (sign(start - 1) || sign(start)) return true;
  const auto hex = [](char16_t h) { return (h >= u'0' && h <= u'9') || (h >= u'A' && h <= u'F') || (h >= u'a' && h <= u'f'); };
  // "\\u" and four digits, or "\\U" and eight above U+FFFF; one whose
  // backslash ends the text before the path ("a\\u200B/x.csv" found from
  // its "u") is within it too.
  for (int32_t i = std::max(start - 1, 0); i < last && i + 6 <= text.length(); ++i) {
    if (text.charAt(i) != u'\\' || (text.charAt(i + 1) != u'u' && text.charAt(i + 1) != u'U')) continue;
    const int32_t digits = text.charAt(i + 1) == u'u' ? 4 : 8;
    bool all = i + 2 + digits <= text.length();
    for (int32_t d = 0; all && d < digits; ++d) all = hex(text.charAt(i + 2 + d));
    if (all) return true;
  }
  return false;
}

// An apostrophe inside a word ("folder's", "O’Brien") is a letter of a
// name, never a quotation mark that ends a path: the patterns stop at both
// marks, so such a one is held apart as a character they never stop at
// while the paths are found, and given back after. Nothing is held apart in
// a text that already holds those characters.
constexpr char16_t kHeldApostrophe = u'\uFDD0';
constexpr char16_t kHeldRightQuote = u'\uFDD1';

bool holdApostrophes(icu::UnicodeString& text) {
  if (text.indexOf(kHeldApostrophe) >= 0 || text.indexOf(kHeldRightQuote) >= 0) return false;
  const auto letter = [&](int32_t i) { return i >= 0 && i < text.length() && u_isalnum(text.char32At(i)); };
  bool held = false;
  for (int32_t i = 1; i + 1 < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if ((c != u'\'' && c != u'\u2019') || !letter(i - 1) || !letter(i + 1)) continue;
    text.setCharAt(i, c == u'\'' ? kHeldApostrophe : kHeldRightQuote);
    held = true;
  }
  return held;
}

void giveBackApostrophes(icu::UnicodeString& text) {
  text.findAndReplace(icu::UnicodeString(kHeldApostrophe), icu::UnicodeString(u'\''));
  text.findAndReplace(icu::UnicodeString(kHeldRightQuote), icu::UnicodeString(u'\u2019'));
}

}  // namespace

std::string PanelText::scrub(std::string_view text) {
  if (text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos) {
    return std::string(text);
  }
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const bool held = holdApostrophes(s);
  const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8("$1");
  const icu::UnicodeString wholeMatch = icu::UnicodeString::fromUTF8("$0");
  for (const auto& p : compiled().patterns) {
    if (!p) continue;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(s, status));
    if (U_FAILURE(status) || !m) continue;
    // Long runs of separators make some patterns backtrack quadratically: a text
    // that would take longer than this leaves that pattern's paths as they are.
    m->setTimeLimit(kStepLimit, status);
    icu::UnicodeString next;
    while (U_SUCCESS(status) && m->find(status)) {
      const int32_t start = m->start(status), last = m->start(1, status);
      m->appendReplacement(next, signed_(s, start, last) ? wholeMatch : replacement, status);
    }
    m->appendTail(next);
    m.reset();  // the matcher refers to `s`
    if (U_SUCCESS(status)) s = next;
  }
  if (held) giveBackApostrophes(s);
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace kestrow::toolkit
