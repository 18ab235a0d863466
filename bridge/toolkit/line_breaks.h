#pragma once
// Where wrapped lines may part, as charts and print layouts wrap their texts:
// no line opens with closing punctuation, and none holds one character alone
// when the line before can give it company.

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrow::toolkit {

// Punctuation that closes what stands before it ("，", "）", "。", ",", "…"):
// no line opens with it.
bool opensNoLine(char32_t c);

// Whether `c` is an ideograph or a full-width form, beside which lines may
// part without a space.
bool ideographic(char32_t c);

// The byte offsets inside `text` (neither 0 nor its end) where a line may
// part beside an ideograph without a space: where the standard line-breaking
// rules allow it (so no line opens with closing punctuation and none ends
// with an opening mark) and, with `wholeWords`, between words only, so that
// "之外" stays whole. Ascending; none for a text without ideographs.
std::vector<std::size_t> ideographicBreaks(std::string_view text, bool wholeWords = true);

// The same between the words `wordBoundaries` finds, so that the last
// character of a name goes with it ("居民委员会", "空间分层"); fewer places
// to part than `ideographicBreaks` gives.
std::vector<std::size_t> ideographicNameBreaks(std::string_view text);

// The byte offsets inside `text` (neither 0 nor its end) where ICU's word
// rules, with the dictionary the wrapping uses for Chinese, part two words
// or a word and a blank: "北京市|朝阳区", "Beacon| |Hill". Digits stay together,
// and the single characters the dictionary leaves of a Chinese name join
// into words ("三里屯", "委员会", "呼家楼").
std::vector<std::size_t> wordBoundaries(std::string_view text);

// The characters a line holds, blanks and closing punctuation aside: "区）"
// and "棒。" are one character, as "区" is.
std::size_t lineCharacters(std::string_view text);

// Lines as [begin, end) of the units a text is wrapped in (characters or
// words), in order and touching.
using LineRanges = std::vector<std::pair<std::size_t, std::size_t>>;

struct LoneLineRule {
  // The characters units [from, to) hold, as `lineCharacters` counts them.
  std::function<std::size_t(std::size_t from, std::size_t to)> characters;
  // Whether the line that now begins at unit `start` may begin at unit k < start instead.
  std::function<bool(std::size_t k, std::size_t start)> mayBeginAt;
  // Whether units [from, to) fit on one line.
  std::function<bool(std::size_t from, std::size_t to)> fits;
};

// A line of one character takes the end of the line before along, from the
// nearest place that line may part, where the two still fit and the line
// before keeps two characters or more.
void keepNoCharacterAlone(LineRanges& lines, const LoneLineRule& rule);

}  // namespace kestrow::toolkit
