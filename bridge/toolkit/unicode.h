#pragma once
// User-perceived characters (grapheme clusters) and the character classes the
// text rules of the bridge use. Text is UTF-8 throughout; ill-formed bytes are
// treated as single characters so that nothing is ever lost.

#include <cstddef>
#include <string>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrow::toolkit {

// The text cut into grapheme clusters, as views into `text`, in order.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// Number of grapheme clusters of `text`.
std::size_t characterCount(std::string_view text);

// The first Unicode scalar of `text` (U+FFFD for ill-formed or empty text).
char32_t firstScalar(std::string_view text);

// Unicode White_Space property of the character's first scalar.
bool isWhitespaceCharacter(std::string_view character);

// Letters (general category L*) and decimal digits (Nd).
bool isLetterScalar(char32_t c);
bool isDigitScalar(char32_t c);

// The text without white space and line breaks at both ends.
std::string trimmedWhitespace(std::string_view text);

// True when the text is empty after trimming white space and line breaks.
bool isBlank(std::string_view text);

// A character one cannot see: white space, a character that is displayed as
// nothing (Unicode's Default_Ignorable_Code_Point: U+200B, U+2060, U+FEFF,
// the Hangul fillers U+115F, U+1160, U+3164 and U+FFA0) or a format
// character (Cf) other than the marks drawn before the digits they stand
// over, and the blank Braille pattern U+2800, which no property marks as
// blank though it is drawn as no dot.
bool isInvisibleScalar(char32_t c);
// True when the text holds no character one can see (empty text too);
// ill-formed bytes are seen, as the replacement character that shows them.
bool isInvisible(std::string_view text);

// The text in Unicode normalisation form C: canonically equivalent texts give
// the same bytes. Ill-formed text is returned unchanged.
std::string canonicalComposition(std::string_view text);

// Case mappings in the root locale, so no language's rule (such as the Turkish
// dotless i) applies whatever locale the host runs in.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// The first user-perceived character upper-cased, the rest unchanged.
std::string firstUppercased(std::string_view text);

}  // namespace kestrow::toolkit
