#include "map/layout_renderer.h"
#include "toolkit/unicode.h"

namespace kestrow::map {
namespace {

std::string trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::vector<std::string> LayoutRenderer::wrap(std::string_view text, const NSFont& font, double width) {
  // Widths are sums of ems in text order, so adding the scalars of c one at a
  // time to the line's running sum gives, rounding for rounding, the width of
  // line + c measured afresh.
  std::vector<std::string> lines;
  std::string line;
  double lineEms = 0;
  constexpr std::size_t none = std::string::npos;
  std::size_t lastSpace = none;  // byte offset of the last " " character in `line`
  for (const std::string_view c : toolkit::graphemeClusters(text)) {
    const bool isSpace = c == " ";
    if (line.empty()) {
      line.assign(c);
      lineEms = NSFont::ems(c);
      lastSpace = isSpace ? 0 : none;
      continue;
    }
    const double withC = NSFont::addEms(lineEms, c);
    if (font.points(withC) <= width) {
      if (isSpace) lastSpace = line.size();
      line.append(c);
      lineEms = withC;
      continue;
    }
    if (isSpace) {
      lines.push_back(std::move(line));
      line.clear();
      lineEms = 0;
      lastSpace = none;
    } else if (lastSpace != none) {
      lines.emplace_back(line.substr(0, lastSpace));
      std::string rest = line.substr(lastSpace + 1);
      rest.append(c);
      line = std::move(rest);
      lineEms = NSFont::ems(line);
      lastSpace = none;
    } else {
      lines.push_back(std::move(line));
      line.assign(c);
      lineEms = NSFont::ems(c);
      lastSpace = none;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& l : lines) {
    std::string t = trimmed(l);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace kestrow::map
