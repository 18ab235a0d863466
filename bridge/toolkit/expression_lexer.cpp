/*
 * Turns the text of a field expression into a flat list of tokens. tokens() splits the text into
 * grapheme clusters and walks them by index, trying white space, number, name, backticked name,
 * two-character operator and single character in that order, so a later test can rely on the
 * earlier ones having declined. Token text is cut as a byte range of the source, and numbers are
 * converted independently of the process locale. Whatever is refused goes through fail(), which
 * throws, so no partial list is returned.
 */
#include "toolkit/expression_lexer.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "toolkit/echoed.h"
#include "toolkit/unicode.h"

namespace kestrow::toolkit {
namespace {

bool isAsciiDigit(std::string_view c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; }
bool is(std::string_view c, char ch) { return c.size() == 1 && c[0] == ch; }

// Letters of any script: the Alphabetic property, which also holds the
// ideographs and letter-like marks that the general category L leaves out.
bool isAlphabetic(std::string_view c) { return u_hasBinaryProperty(static_cast<UChar32>(firstScalar(c)), UCHAR_ALPHABETIC); }

// Any numeric type counts, not just decimal digits, so a superscript two can continue a name. Only
// the first scalar of the cluster is looked at.
bool isNumeric(std::string_view c) {
  return u_getIntPropertyValue(static_cast<UChar32>(firstScalar(c)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// ASCII characters are classified directly; ICU answers for the rest.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A cluster such as CR LF is two bytes and so does not count as one ASCII character; it is left to
// the Unicode tests.
bool isOneAscii(std::string_view c) { return c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x80; }

// Digits are missing here, so "2x" splits into the number 2 and the name x.
bool isNameStart(std::string_view c) {
  if (isOneAscii(c)) return isAsciiLetter(c[0]) || c[0] == '_' || c[0] == '.';
  return isAlphabetic(c);
}
bool isNamePart(std::string_view c) {
  if (isOneAscii(c)) return isAsciiLetter(c[0]) || (c[0] >= '0' && c[0] <= '9') || c[0] == '_' || c[0] == '.';
  return isAlphabetic(c) || isNumeric(c);
}
bool isSpace(std::string_view c) {
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  if (isOneAscii(c)) return c[0] == ' ' || (c[0] >= '\t' && c[0] <= '\r');
  return isWhitespaceCharacter(c);
}

// Created once on first use and then shared by later conversions; it is not freed.
locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The literal as R reads it: beyond the largest double it is +infinity,
// below the smallest subnormal 0, and subnormals are kept. from_chars refuses
// both ends as out of range without a value, so they are read again by strtod
// under the C locale, whose overflow and underflow results are exactly these.
bool convertNumber(std::string_view text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // A literal with leftovers is refused: for "1.2.3" from_chars stops after "1.2". An out-of-range
  // literal such as "1e999" is still consumed to its end, so it passes this check and reaches
  // strtod_l.
  if (ptr != last) return false;
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // strtod_l needs a terminating NUL, which a string_view does not promise.
  std::string copy(text);
  value = strtod_l(copy.c_str(), nullptr, cLocale());
  return true;
}

// The text of a character for a message: ill-formed bytes become U+FFFD, so
// that every message stays valid UTF-8.
std::string shownCharacter(std::string_view c) {
  std::string_view s = c;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 ch;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, ch);
    if (ch < 0) return "\xEF\xBF\xBD";
  }
  return std::string(c);
}

// Joins the characters from `from` up to but not including `to`. This works on addresses, so the
// views must lie one after another in the same text.
std::string joined(const std::vector<std::string_view>& chars, std::size_t from, std::size_t to) {
  if (from >= to) return {};
  const char* b = chars[from].data();
  const char* e = chars[to - 1].data() + chars[to - 1].size();
  return std::string(b, static_cast<std::size_t>(e - b));
}

}  // namespace

std::vector<Lexed> ExpressionLexer::tokens(std::string_view text) {
  const std::vector<std::string_view> chars = graphemeClusters(text);
  const std::size_t n = chars.size();
  std::vector<Lexed> out;
  std::size_t i = 0;
  auto push = [&](Token t, std::size_t at) { out.push_back(Lexed{std::move(t), static_cast<std::int64_t>(at)}); };
  while (i < n) {
    std::string_view c = chars[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    // A dot begins a number only when a digit follows: ".5" is a number, while ".tmp" and "." fall
    // through to names.
    if (isAsciiDigit(c) || (is(c, '.') && i + 1 < n && isAsciiDigit(chars[i + 1]))) {
      std::size_t j = i;
      while (j < n && (isAsciiDigit(chars[j]) || is(chars[j], '.'))) ++j;
      if (j < n && (is(chars[j], 'e') || is(chars[j], 'E'))) {
        std::size_t k = j + 1;
        if (k < n && (is(chars[k], '+') || is(chars[k], '-'))) ++k;
        // The exponent is taken only if it has a digit. Otherwise j stays before the "e", and
        // "1e+" becomes the number 1, the name e and the operator "+".
        if (k < n && isAsciiDigit(chars[k])) {
          while (k < n && isAsciiDigit(chars[k])) ++k;
          j = k;
        }
      }
      std::string literal = joined(chars, i, j);
      double value = 0;
      if (!convertNumber(literal, value)) fail(static_cast<std::int64_t>(i), "toolkitcore.expression.is_not_a_number.d6e311", {{"s", literal}});
      push(Token::makeNumber(value), i);
      i = j;
      continue;
    }
    if (isNameStart(c)) {
      std::size_t j = i + 1;
      while (j < n && isNamePart(chars[j])) ++j;
      push(Token::makeName(joined(chars, i, j)), i);
      i = j;
      continue;
    }
    // Characters between the backticks are taken as they stand, with no escapes, so a quoted name
    // cannot contain a backtick.
    if (is(c, '`')) {
      std::size_t j = i + 1;
      while (j < n && !is(chars[j], '`')) ++j;
      if (j >= n) fail(static_cast<std::int64_t>(i), "toolkitcore.expression.missing_closing_for_the_field.1d6c40");
      if (j == i + 1) fail(static_cast<std::int64_t>(i), "toolkitcore.expression.empty_field_name.1b6d4d");
      push(Token::makeQuoted(joined(chars, i + 1, j)), i);
      i = j + 1;
      continue;
    }
    // Pairs have to be tried before single characters, or "<=" would yield "<" and then be refused
    // at "=". The two must be adjacent, so "< =" is refused that way.
    if (i + 1 < n && c.size() == 1 && chars[i + 1].size() == 1) {
      const char pair[3] = {c[0], chars[i + 1][0], 0};
      const std::string_view p(pair, 2);
      if (p == "<=" || p == ">=" || p == "==" || p == "!=" || p == "&&" || p == "||") {
        push(Token::makeOp(std::string(p)), i);
        i += 2;
        continue;
      }
    }
    if (c.size() == 1) {
      switch (c[0]) {
        case '+':
        case '-':
        case '*':
        case '/':
        case '^':
        case '<':
        case '>':
        case '!':
        case '&':
        case '|':
          push(Token::makeOp(std::string(c)), i);
          ++i;
          continue;
        case '(':
          push(Token::make(Token::Kind::lparen), i);
          ++i;
          continue;
        case ')':
          push(Token::make(Token::Kind::rparen), i);
          ++i;
          continue;
        case ',':
          push(Token::make(Token::Kind::comma), i);
          ++i;
          continue;
        case '=':
          // Reached only by an "=" outside a recognised pair. fail() does not return, so the case
          // cannot run on into the next one.
          fail(static_cast<std::int64_t>(i), "toolkitcore.expression.use_to_compare.d23a4f");
        case '[':
        case ']':
          fail(static_cast<std::int64_t>(i), "toolkitcore.expression.quote_field_names_with_backticks.5a37d3");
        case '"':
        case '\'':
          fail(static_cast<std::int64_t>(i), "toolkitcore.expression.text_values_are_not_supported.85df85");
        default:
          break;
      }
    }
    fail(static_cast<std::int64_t>(i), "toolkitcore.expression.unexpected_character.886d7c", {{"ch", shownCharacter(c)}});
  }
  // The closing token gives the parser a position for errors at the end of the text: for "a<=b" it
  // is 4.
  push(Token::make(Token::Kind::end), n);
  return out;
}

// The list of known functions is the system's own, never cut.
void ExpressionLexer::fail(std::int64_t position, const char* key, TextArguments args) {
  // args is the function's own copy, so the values can be replaced in place before the message is
  // built.
  for (auto& [name, value] : args) {
    if (name != "known" && !value.isText()) value = echoed(value.plain());
  }
  throw ExpressionError(position, L(key, args));
}

}  // namespace kestrow::toolkit
