#pragma once
// The print layout's renderer: the page drawing and its shared measuring.

#include <string>
#include <string_view>
#include <vector>

#include "map/font.h"

namespace kestrow::map {

class LayoutRenderer {
 public:
  // Greedy lines no wider than `width` in `font`, broken at plain spaces and
  // inside words that do not fit, each trimmed of spaces and tabs; blank
  // lines are dropped.
  static std::vector<std::string> wrap(std::string_view text, const NSFont& font, double width);
};

}  // namespace kestrow::map
