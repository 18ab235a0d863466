/*
 * Looks the preceding code point up in a fixed set; any value outside it means a closing mark.
 */
#include "toolkit/quotes.h"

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

}  // namespace kestrow::toolkit
