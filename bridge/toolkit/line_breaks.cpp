/*
 * Finds the byte offsets at which wrapped text may part, and mends lines left with one character.
 * `boundaries` runs ICU's line or word rules over the UTF-8 bytes; `wordBoundaries` then joins
 * stray Han characters into words, and `breaksBeside` keeps the line breaks that touch an
 * ideograph, if asked only those that are word boundaries too. Both walk grapheme clusters, so
 * offsets are bytes while the tests look at characters. `keepNoCharacterAlone` comes after
 * wrapping and sees the text only through its rule's callbacks.
 */
#include "toolkit/line_breaks.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include "toolkit/library_lifetime.h"
#include "toolkit/unicode.h"

namespace kestrow::toolkit {
namespace {

enum class Breaker { line, word };

// Break iterators load their rules (and the word iterator its dictionary)
// once for the process; each thread works on its own clones.
icu::BreakIterator* breaker(Breaker kind) {
  // A failed load is kept as null: each thread then gets a null iterator and `boundaries` reports
  // no places, so text stays unbroken rather than failing.
  const auto made = [](Breaker k) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale chinese("zh");
    icu::BreakIterator* it = k == Breaker::line ? icu::BreakIterator::createLineInstance(chinese, status)
                                                : icu::BreakIterator::createWordInstance(chinese, status);
    if (U_FAILURE(status)) {
      delete it;
      it = nullptr;
    }
    return LibraryLifetime::held(it);
  };
  // The prototypes are only cloned, never iterated: an iterator carries its text and position,
  // which threads must not share.
  static const icu::BreakIterator* linePrototype = made(Breaker::line);
  static const icu::BreakIterator* wordPrototype = made(Breaker::word);
  thread_local std::unique_ptr<icu::BreakIterator> line(linePrototype ? linePrototype->clone() : nullptr);
  thread_local std::unique_ptr<icu::BreakIterator> word(wordPrototype ? wordPrototype->clone() : nullptr);
  return kind == Breaker::line ? line.get() : word.get();
}

// The boundaries `kind` finds inside a UTF-8 text, as byte offsets.
std::vector<std::size_t> boundaries(Breaker kind, std::string_view text) {
  std::vector<std::size_t> out;
  icu::BreakIterator* it = breaker(kind);
  if (!it) return out;
  UErrorCode status = U_ZERO_ERROR;
  // The iterator reads the caller's bytes in place and reports positions in them, so "北京市"
  // followed by "朝阳区" parts at 9, not at 3.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !ut) {
    if (ut) utext_close(ut);
    return out;
  }
  it->setText(ut, status);
  if (U_SUCCESS(status)) {
    it->first();
    // The start and the end of the text are boundaries to ICU too; only those strictly inside are
    // kept.
    for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) {
      if (at > 0 && static_cast<std::size_t>(at) < text.size()) out.push_back(static_cast<std::size_t>(at));
    }
  }
  // Detach the iterator from the text before the text goes away.
  it->setText(icu::UnicodeString());
  utext_close(ut);
  return out;
}

}  // namespace

namespace {

// Narrower than `ideographic`: kana, Hangul and full-width punctuation fall outside, so
// `wordBoundaries` never takes them for stray characters of a name.
bool han(char32_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF); }

}  // namespace

std::vector<std::size_t> wordBoundaries(std::string_view text) {
  std::vector<std::size_t> words = boundaries(Breaker::word, text);
  // ASCII text holds no Han characters to join, so ICU's boundaries stand as they are.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return words;
  // The dictionary leaves many a name in single characters: its last one
  // ("委员|会", "三里|屯", "朝阳|区") belongs to the word before it, and a run
  // of them after that ("呼|家|楼", "劲|松") is a word of its own, or, one
  // character alone ("空间|分|层"), joins the word before it too.
  const auto single = [&](std::size_t from, std::size_t to) {
    const std::vector<std::string_view> c = graphemeClusters(text.substr(from, to - from));
    return c.size() == 1 && han(firstScalar(c.front()));
  };
  const auto endsHan = [&](std::size_t from, std::size_t to) {
    const std::vector<std::string_view> c = graphemeClusters(text.substr(from, to - from));
    return !c.empty() && han(firstScalar(c.back()));
  };
  // Word k runs from starts[k] to endOf(k). The leading 0 gives the first word a start, though it
  // is never reported as a boundary.
  std::vector<std::size_t> starts{0};
  starts.insert(starts.end(), words.begin(), words.end());
  const auto endOf = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : text.size(); };
  std::vector<std::size_t> out;
  out.reserve(words.size());
  // A run that opens the text is one word.
  std::size_t k = 0;
  while (k < starts.size() && single(starts[k], endOf(k))) ++k;
  // Starts after the opening run, but at 1 at the least: the loop looks back at starts[k - 1], and
  // offset 0 is no place to part.
  for (k = std::max<std::size_t>(k, 1); k < starts.size();) {
    if (!single(starts[k], endOf(k))) {
      out.push_back(starts[k++]);
      continue;
    }
    std::size_t run = k;
    while (run < starts.size() && single(starts[run], endOf(run))) ++run;
    // `first` is the word in the run before which to part. "朝阳|区|劲|松" has k = 1 and run = 4: 区
    // joins 朝阳, so first = 2 and one boundary is left, before 劲. "空间|分|层" has run = 3: first goes
    // to 2, then to 3 as 层 would stand alone, and no boundary is left. After a blank or a Latin
    // word nothing joins backwards, and the run starts its own word.
    std::size_t first = k;
    if (endsHan(starts[k - 1], starts[k]) && !single(starts[k - 1], starts[k])) ++first;
    if (run - first == 1 && first > k) ++first;
    if (first < run) out.push_back(starts[first]);
    k = run;
  }
  return out;
}

bool ideographic(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

namespace {

// `names` matters only with `wholeWords`: it takes the joined words of `wordBoundaries` in place
// of ICU's own.
std::vector<std::size_t> breaksBeside(std::string_view text, bool wholeWords, bool names) {
  std::vector<std::size_t> out;
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return out;
  std::vector<std::size_t> both = boundaries(Breaker::line, text);
  if (wholeWords) {
    const std::vector<std::size_t> words = names ? wordBoundaries(text) : boundaries(Breaker::word, text);
    // The intersection needs both lists ascending, which they are, and must not write into a list
    // it reads, so the line breaks move out of `both` first.
    std::vector<std::size_t> lines = std::move(both);
    both.clear();
    std::set_intersection(lines.begin(), lines.end(), words.begin(), words.end(), std::back_inserter(both));
  }
  // Latin words keep parting at spaces only, as they always have: a hyphen
  // or a slash does not become a place to break.
  std::size_t at = 0;
  char32_t previous = 0;
  // Starting as if after a space, like the tests on `space` and `afterSpace` below, leaves out
  // places beside a blank: only breaks without a space are reported.
  bool afterSpace = true;
  auto next = both.begin();
  for (const std::string_view c : graphemeClusters(text)) {
    const char32_t scalar = firstScalar(c);
    const bool space = isWhitespaceCharacter(c);
    while (next != both.end() && *next < at) ++next;
    // `both` and the clusters are walked in step. An offset that falls inside a cluster matches no
    // `at` and is passed over, so a character is never split from its combining marks.
    if (next != both.end() && *next == at && !space && !afterSpace && (ideographic(previous) || ideographic(scalar))) {
      out.push_back(at);
    }
    previous = scalar;
    afterSpace = space;
    at += c.size();
  }
  return out;
}

}  // namespace

std::vector<std::size_t> ideographicBreaks(std::string_view text, bool wholeWords) {
  return breaksBeside(text, wholeWords, false);
}

std::vector<std::size_t> ideographicNameBreaks(std::string_view text) { return breaksBeside(text, true, true); }

bool opensNoLine(char32_t c) {
  switch (c) {
    case ',': case '.': case ';': case ':': case '!': case '?': case ')': case ']': case '}': case '%':
    case 0x2019: case 0x201D: case 0x2026: case 0x2030: case 0x30FB:
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
    case 0x3017: case 0x3019: case 0x301B: case 0x301E: case 0x301F:
    case 0xFF01: case 0xFF05: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0xFF3D: case 0xFF5D: case 0xFF60: case 0xFF61: case 0xFF63: case 0xFF64:
      return true;
    default:
      return false;
  }
}

// A line of closing punctuation or blanks alone counts 0, so `keepNoCharacterAlone`, which acts on
// exactly 1, leaves it as it is.
std::size_t lineCharacters(std::string_view text) {
  std::size_t n = 0;
  for (const std::string_view c : graphemeClusters(text)) n += isWhitespaceCharacter(c) || opensNoLine(firstScalar(c)) ? 0 : 1;
  return n;
}

// Lines are mended in order, each against the line before as already mended. With lines [0,5) and
// [5,6) of one-character units that may part anywhere, k = 4 is tried first, giving [0,4) and
// [4,6) if the two units fit.
void keepNoCharacterAlone(LineRanges& lines, const LoneLineRule& rule) {
  for (std::size_t j = 1; j < lines.size(); ++j) {
    auto& [from, to] = lines[j];
    if (rule.characters(from, to) != 1) continue;
    const std::size_t before = lines[j - 1].first;
    // k stays above `before`, so the line before is never emptied.
    for (std::size_t k = from - 1; k > before; --k) {
      if (!rule.mayBeginAt(k, from)) continue;
      // Stops rather than tries further back: a smaller k only makes this line longer and the line
      // before shorter. Lines [0,2) and [2,3) stay as they are, since k = 1 would leave one
      // character in the first.
      if (!rule.fits(k, to) || rule.characters(before, k) < 2) break;
      // Both ends move to the same k, so the ranges still touch; `from` is a reference into
      // `lines`.
      lines[j - 1].second = k;
      from = k;
      break;
    }
  }
}

}  // namespace kestrow::toolkit
