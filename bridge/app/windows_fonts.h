#pragma once
// A font able to show Chinese, Japanese or Korean joins the font lists of an
// exported SVG. Only names are written: the SVG is read on the user's system,
// which has these fonts, so the table stays the same on every build.

#include <string>
#include <string_view>

#include "toolkit/localized_text.h"

namespace kestrow::app {

struct WindowsFonts {
  static std::string font(std::string_view languageCode);
  // Before the closing `, sans-serif"` of every font list, once: an SVG that
  // already names the font is returned unchanged.
  static std::string named(std::string_view svg, const toolkit::Language& language);
};

}  // namespace kestrow::app
