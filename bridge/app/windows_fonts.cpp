/*
 * Picks a font for a language code and puts its name before each closing generic sans-serif entry
 * in an SVG's font lists.
 */
#include "app/windows_fonts.h"

namespace kestrow::app {

std::string WindowsFonts::font(std::string_view code) {
  if (code == "zh-Hant") return "Microsoft JhengHei";
  if (code == "ja") return "Yu Gothic";
  if (code == "ko") return "Malgun Gothic";
  return "Microsoft YaHei";
}

std::string WindowsFonts::named(std::string_view svg, const toolkit::Language& language) {
  const std::string name = font(language.code());
  if (svg.find(name) != std::string_view::npos) return std::string(svg);
  static constexpr std::string_view ending = ", sans-serif\"";
  // The quotes are written as entities because the list sits inside a double-quoted attribute,
  // which a plain quote would end.
  const std::string replacement = ", &quot;" + name + "&quot;, sans-serif\"";
  std::string out;
  out.reserve(svg.size());
  std::size_t from = 0;
  for (std::size_t at; (at = svg.find(ending, from)) != std::string_view::npos; from = at + ending.size()) {
    out.append(svg, from, at - from);
    out += replacement;
  }
  out.append(svg, from);
  return out;
}

}  // namespace kestrow::app
