#pragma once
// Free text made safe inside Markdown: titles, citations and cells copied from
// manifests and licence files must never open a link, a heading or emphasis.

#include <string>
#include <string_view>

namespace kestrow::toolkit {

struct MarkdownEscape {
  // A backslash before each whole character that is one of \ ` * _ [ ] < > #.
  // Characters are user-perceived: "#" carrying a combining mark is another
  // character and stays as it is.
  static std::string text(std::string_view text);
};

}  // namespace kestrow::toolkit
