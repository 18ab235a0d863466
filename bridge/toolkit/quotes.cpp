#include "toolkit/quotes.h"

#include <unicode/utf8.h>

namespace kestrow::toolkit {

bool opensQuote(std::int32_t previous) {
  switch (previous) {
    case -1: case ' ': case '\t': case '\n': case '\r': case '(': case '[': case '{': case '<': case '/':
    case 0x2013: case 0x2014: case 0x2018: case 0x201C: case 0x00A0:
      return true;
    default:
      return false;
  }
}

std::string curlySingleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::int32_t previous = -1;
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    if (c == '\'') {
      out += opensQuote(previous) ? "\u2018" : "\u2019";
    } else {
      out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
    previous = c < 0 ? 0xFFFD : c;
  }
  return out;
}

}  // namespace kestrow::toolkit
