/*
 * Copies text one grapheme cluster at a time, putting a backslash before a cluster that is a
 * single byte from a fixed set.
 */
#include "toolkit/markdown_escape.h"

#include "toolkit/unicode.h"

namespace kestrow::toolkit {

std::string MarkdownEscape::text(std::string_view text) {
  static constexpr std::string_view special = "\\`*_[]<>#";
  std::string out;
  out.reserve(text.size());
  for (const std::string_view character : graphemeClusters(text)) {
    if (character.size() == 1 && special.find(character.front()) != std::string_view::npos) out += '\\';
    out += character;
  }
  return out;
}

}  // namespace kestrow::toolkit
