/*
 * Builds a DOI's link in one pass over its bytes, appending the encoded text to the resolver's
 * address.
 */
#include "toolkit/doi.h"

namespace kestrow::toolkit {

namespace {

bool isKeptCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string DOI::encoded(std::string_view doi) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(doi.size());
  for (const char ch : doi) {
    // Unsigned, since a negative char would index before hex: the byte 0xC3 gives 12 and 3,
    // written "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (isKeptCharacter(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string DOI::address(std::string_view doi) { return std::string(resolver) + encoded(doi); }

}  // namespace kestrow::toolkit
