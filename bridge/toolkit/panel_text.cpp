#include "toolkit/panel_text.h"

#include <array>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "toolkit/library_lifetime.h"

namespace kestrow::toolkit {
namespace {

// Applied in this order; each keeps only its first group (the last component).
// A path ends at the quotation marks and punctuation of Chinese and
// typographic text as at their ASCII forms: a message that holds two paths
// keeps the words between them.
constexpr std::array<const char*, 5> kPatterns = {
    // Windows absolute paths: drive, \\server or //server prefixes.
    R"re((?:file:/*)?(?<![\w.:])(?:[A-Za-z]:[\\/]|\\\\[^\\/\s:;"'“”‘’：；。，、《》「」]+[\\/]|//[^\\/\s:;"'“”‘’：；。，、《》「」]+/)(?:[^\\/:;"'“”‘’：；。，、《》「」\n]+[\\/])*([^\\/\s:;,"'()“”‘’：；。，、《》「」（）]+)[\\/]?)re",
    // Windows relative paths to a file with an extension. A backslash before
    // "u" and four hex digits is a character written as echoed writes it
    // ("␠\u3000.gpkg"), no folder's end.
    R"re((?<![\w.\\/:-])(?:\.\.?\\)*(?:[^\s\\/:;"'“”‘’：；。，、《》「」\n]+\\(?!u[0-9A-Fa-f]{4}))+([^\\/\s:;,"'()“”‘’：；。，、《》「」（）]+\.[A-Za-z][A-Za-z0-9]{0,7})(?![\w\\]))re",
    // Absolute paths with slashes, home-folder tilde included.
    R"re((?:file:/*|(?<![\w.)/]))(?:~|/[^/:;"'“”‘’：；。，、《》「」\n]+)(?:/[^/:;"'“”‘’：；。，、《》「」\n]+)*/([^/\s:;,"'()“”‘’：；。，、《》「」（）]+)/?)re",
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

}  // namespace

std::string PanelText::scrub(std::string_view text) {
  if (text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos) {
    return std::string(text);
  }
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8("$1");
  for (const auto& p : compiled().patterns) {
    if (!p) continue;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(s, status));
    if (U_FAILURE(status) || !m) continue;
    // Long runs of separators make some patterns backtrack quadratically: a text
    // that would take longer than this leaves that pattern's paths as they are.
    m->setTimeLimit(kStepLimit, status);
    icu::UnicodeString next = m->replaceAll(replacement, status);
    m.reset();  // the matcher refers to `s`
    if (U_SUCCESS(status)) s = next;
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace kestrow::toolkit
