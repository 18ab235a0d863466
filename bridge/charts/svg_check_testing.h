#pragma once
// The check every SVG the renderer tests produce goes through: well-formed
// XML of XML characters only, unique ids, and finite decimals in every
// attribute that carries numbers.
// (Test support only: this header is not part of the library.)

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "charts/segment.h"
#include "charts/svg_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::charts::testing {

namespace svgcheck {

// The first code point that XML 1.0 cannot carry, as a message; empty when all are allowed.
inline std::string badCharacter(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, len = 4;
    } else {
      return "ill-formed byte at " + std::to_string(i);
    }
    if (i + len > s.size()) return "truncated sequence at " + std::to_string(i);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    const bool ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                    (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!ok) return "character U+" + std::to_string(static_cast<unsigned>(c)) + " at " + std::to_string(i);
    i += len;
  }
  return {};
}

// Why a number-bearing attribute value is refused; empty when every number in it is finite.
inline std::string badNumbers(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size()) {
    const char c = v[i];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < v.size() && std::isalpha(static_cast<unsigned char>(v[j]))) ++j;
      std::string word(v.substr(i, j - i));
      for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (word == "na" || word == "nan" || word == "inf" || word == "infinity") return "word " + word;
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      const std::string rest(v.substr(i));
      char* end = nullptr;
      const double d = std::strtod(rest.c_str(), &end);
      if (end == rest.c_str()) {
        ++i;
        continue;
      }
      if (!std::isfinite(d)) return "number " + rest.substr(0, static_cast<std::size_t>(end - rest.c_str()));
      i += static_cast<std::size_t>(end - rest.c_str());
    } else {
      ++i;
    }
  }
  return {};
}

inline bool bearsNumbers(std::string_view name) {
  static const std::set<std::string, std::less<>> names = {
      "x",  "y",  "width", "height",    "r",            "cx",     "cy", "x1",      "y1",
      "x2", "y2", "font-size", "stroke-width", "points", "d",  "viewBox", "transform"};
  return names.contains(name);
}

}  // namespace svgcheck

// Adds a test failure for each way `svg` breaks the shared rules; returns the parsed document.
inline void expectSoundSVG(const std::string& svg, pugi::xml_document& doc) {
  const std::string bad = svgcheck::badCharacter(svg);
  EXPECT_TRUE(bad.empty()) << bad;
  const pugi::xml_parse_result r = doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype);
  ASSERT_TRUE(r) << r.description() << " at " << r.offset;
  std::set<std::string> ids;
  struct Walker : pugi::xml_tree_walker {
    std::set<std::string>* ids;
    bool for_each(pugi::xml_node& node) override {
      for (const pugi::xml_attribute& a : node.attributes()) {
        const std::string_view name = a.name();
        if (name == "id") {
          EXPECT_TRUE(ids->insert(a.value()).second) << "duplicate id " << a.value();
        }
        if (svgcheck::bearsNumbers(name)) {
          const std::string why = svgcheck::badNumbers(a.value());
          EXPECT_TRUE(why.empty()) << node.name() << " " << name << "=\"" << a.value() << "\": " << why;
        }
      }
      return true;
    }
  } walker;
  walker.ids = &ids;
  doc.traverse(walker);
}

inline void expectSoundSVG(const std::string& svg) {
  pugi::xml_document doc;
  expectSoundSVG(svg, doc);
}

// The lowest ink of an element and everything inside it: a text's baseline
// plus `descent`, a circle's bottom, a rectangle's bottom edge; -inf when it
// holds none of them.
inline double inkBottom(const pugi::xml_node& node, double descent) {
  double bottom = -std::numeric_limits<double>::infinity();
  const std::string_view name = node.name();
  if (name == "text") bottom = node.attribute("y").as_double() + descent;
  if (name == "circle") bottom = node.attribute("cy").as_double() + node.attribute("r").as_double();
  if (name == "rect") bottom = node.attribute("y").as_double() + node.attribute("height").as_double();
  for (const pugi::xml_node& child : node.children()) bottom = std::max(bottom, inkBottom(child, descent));
  return bottom;
}

// The four corners of the rectangle a text covers, measured as a reader sees
// it drawn (as wide as Helvetica or Arial set it, never narrower than the
// renderer's estimate; 0.72 of the size above the baseline and 0.2 below),
// turned by its rotation about its anchor point.
inline std::array<std::array<double, 2>, 4> textCorners(const pugi::xml_node& text) {
  const double x = text.attribute("x").as_double(), y = text.attribute("y").as_double();
  const double size = text.attribute("font-size").as_double();
  const double w = TextMetrics::reach(text.child_value(), size);
  const std::string_view anchor = text.attribute("text-anchor").value();
  const double left = anchor == "middle" ? x - w / 2 : anchor == "end" ? x - w : x;
  double angle = 0;
  const std::string_view transform = text.attribute("transform").value();
  if (transform.starts_with("rotate(")) angle = std::strtod(std::string(transform.substr(7)).c_str(), nullptr);
  const double a = angle * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  std::array<std::array<double, 2>, 4> out{};
  const double px[4] = {left, left + w, left + w, left}, py[4] = {y - 0.72 * size, y - 0.72 * size, y + 0.2 * size, y + 0.2 * size};
  for (int i = 0; i < 4; ++i) {
    out[i] = {x + (px[i] - x) * c - (py[i] - y) * s, y + (px[i] - x) * s + (py[i] - y) * c};
  }
  return out;
}

// The box (x0, y0, x1, y1) a text element covers on the page.
inline std::array<double, 4> textBox(const pugi::xml_node& text) {
  std::array<double, 4> box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& [x, y] : textCorners(text)) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

// Whether two turned text rectangles overlap by more than `slack` points
// along every axis that could separate them.
inline bool textsOverlap(const std::array<std::array<double, 2>, 4>& a, const std::array<std::array<double, 2>, 4>& b,
                         double slack) {
  for (const auto* r : {&a, &b}) {
    for (int i = 0; i < 2; ++i) {
      const double ex = (*r)[i + 1][0] - (*r)[i][0], ey = (*r)[i + 1][1] - (*r)[i][1];
      const double len = std::hypot(ex, ey);
      if (!(len > 0)) continue;
      const double nx = -ey / len, ny = ex / len;
      double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
      for (const auto& p : a) a0 = std::min(a0, p[0] * nx + p[1] * ny), a1 = std::max(a1, p[0] * nx + p[1] * ny);
      for (const auto& p : b) b0 = std::min(b0, p[0] * nx + p[1] * ny), b1 = std::max(b1, p[0] * nx + p[1] * ny);
      if (std::min(a1, b1) - std::max(a0, b0) <= slack) return false;
    }
  }
  return true;
}

namespace svgcheck {

// A 2-by-3 affine map (a b c d e f, as SVG writes it): x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Affine then(const Affine& o) const {  // o applied after this
    return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d, o.a * e + o.c * f + o.e,
            o.b * e + o.d * f + o.f};
  }
  std::array<double, 2> operator()(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  double scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

inline std::vector<double> numbersIn(std::string_view v) {
  std::vector<double> out;
  std::string text(v);
  const char* p = text.c_str();
  while (*p) {
    if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end != p) {
        out.push_back(x);
        p = end;
        continue;
      }
    }
    ++p;
  }
  return out;
}

inline constexpr double kPi = 3.14159265358979323846;

// The element's own transform list composed into one map (rightmost first, as SVG applies it).
inline Affine ownTransform(std::string_view t) {
  Affine m;
  std::size_t at = 0;
  while (at < t.size()) {
    const std::size_t open = t.find('(', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = t.find(')', open);
    if (close == std::string_view::npos) break;
    std::string name(t.substr(at, open - at));
    name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) || ch == ','; }),
               name.end());
    const std::vector<double> v = numbersIn(t.substr(open + 1, close - open - 1));
    Affine step;
    if (name == "translate" && !v.empty()) {
      step.e = v[0];
      step.f = v.size() > 1 ? v[1] : 0;
    } else if (name == "scale" && !v.empty()) {
      step.a = v[0];
      step.d = v.size() > 1 ? v[1] : v[0];
    } else if (name == "rotate" && !v.empty()) {
      const double r = v[0] * kPi / 180, cx = v.size() > 2 ? v[1] : 0, cy = v.size() > 2 ? v[2] : 0;
      const Affine to{1, 0, 0, 1, -cx, -cy}, turn{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0},
          back{1, 0, 0, 1, cx, cy};
      step = to.then(turn).then(back);
    } else if (name == "skewX" && !v.empty()) {
      step.c = std::tan(v[0] * kPi / 180);
    } else if (name == "skewY" && !v.empty()) {
      step.b = std::tan(v[0] * kPi / 180);
    } else if (name == "matrix" && v.size() >= 6) {
      step = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    m = step.then(m);  // later entries apply first
    at = close + 1;
  }
  return m;
}

inline double attribute(const pugi::xml_node& n, const char* name, double otherwise = 0) {
  const pugi::xml_attribute a = n.attribute(name);
  return a ? a.as_double() : otherwise;
}

inline std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

inline std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// A property as the element sets it: a declaration of its style attribute
// wins over the attribute of that name, as in a browser; none when neither.
inline std::optional<std::string> own(const pugi::xml_node& n, std::string_view name) {
  const std::string_view style = n.attribute("style").value();
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at < style.size()) {
    std::size_t end = style.find(';', at);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view declaration = style.substr(at, end - at);
    if (const std::size_t colon = declaration.find(':'); colon != std::string_view::npos) {
      if (lower(trimmed(declaration.substr(0, colon))) == name) {
        std::string value = trimmed(declaration.substr(colon + 1));
        if (const std::size_t bang = value.find("!important"); bang != std::string::npos) value = trimmed(value.substr(0, bang));
        found = value;
      }
    }
    at = end + 1;
  }
  if (found) return found;
  if (const pugi::xml_attribute a = n.attribute(std::string(name).c_str())) return trimmed(a.value());
  return std::nullopt;
}

// An inherited property: the nearest setting on the element or an ancestor ("inherit" passes up).
inline std::string inherited(const pugi::xml_node& n, const char* name, const char* otherwise) {
  for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent()) {
    if (const auto v = own(p, name); v && *v != "inherit") return *v;
  }
  return otherwise;
}

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;  // 0 to 1
};

// The CSS colour keywords (CSS Color Module Level 4).
inline const std::map<std::string, std::uint32_t, std::less<>>& namedColours() {
  static const std::map<std::string, std::uint32_t, std::less<>> names = {
      {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
      {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
      {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
      {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
      {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
      {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
      {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
      {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC},
      {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B},
      {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F}, {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3},
      {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
      {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22},
      {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700},
      {"goldenrod", 0xDAA520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F},
      {"grey", 0x808080}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C},
      {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA},
      {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
      {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
      {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A},
      {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
      {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00}, {"limegreen", 0x32CD32},
      {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66CDAA},
      {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3}, {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371},
      {"mediumslateblue", 0x7B68EE}, {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
      {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1},
      {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6},
      {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500},
      {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE},
      {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F},
      {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080},
      {"rebeccapurple", 0x663399}, {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1},
      {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57},
      {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB},
      {"slateblue", 0x6A5ACD}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xFFFAFA},
      {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080},
      {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE},
      {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00},
      {"yellowgreen", 0x9ACD32}};
  return names;
}

// A colour as a browser reads it: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() and
// rgba() with numbers or percentages, a keyword, "transparent"; none for
// "none", a gradient or pattern, currentColor or what no browser reads.
inline std::optional<Colour> colour(std::string_view text) {
  const std::string t = lower(trimmed(text));
  if (t.empty() || t == "none") return std::nullopt;
  if (t == "transparent") return Colour{0, 0, 0, 0};
  if (t[0] == '#') {
    const std::string hex = t.substr(1);
    if (!std::all_of(hex.begin(), hex.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); })) {
      return std::nullopt;
    }
    const auto digit = [&](std::size_t i, std::size_t width) {
      const double v = static_cast<double>(std::strtol(hex.substr(i, width).c_str(), nullptr, 16));
      return width == 1 ? v * 17 / 255 : v / 255;
    };
    if (hex.size() == 3 || hex.size() == 4) return Colour{digit(0, 1), digit(1, 1), digit(2, 1), hex.size() == 4 ? digit(3, 1) : 1};
    if (hex.size() == 6 || hex.size() == 8) return Colour{digit(0, 2), digit(2, 2), digit(4, 2), hex.size() == 8 ? digit(6, 2) : 1};
    return std::nullopt;
  }
  if (t.starts_with("rgb(") || t.starts_with("rgba(")) {
    const std::size_t open = t.find('('), close = t.find(')');
    if (close == std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    for (const char ch : t.substr(open + 1, close - open - 1)) {
      if (ch == ',' || ch == ' ' || ch == '/') {
        if (!part.empty()) parts.push_back(part), part.clear();
      } else {
        part += ch;
      }
    }
    if (!part.empty()) parts.push_back(part);
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    double v[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool percent = parts[i].back() == '%';
      const double x = std::strtod(parts[i].c_str(), nullptr);
      v[i] = i == 3 ? (percent ? x / 100 : x) : (percent ? x / 100 : x / 255);
      v[i] = std::clamp(v[i], 0.0, 1.0);
    }
    return Colour{v[0], v[1], v[2], v[3]};
  }
  if (const auto it = namedColours().find(t); it != namedColours().end()) {
    const std::uint32_t c = it->second;
    return Colour{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, 1};
  }
  return std::nullopt;
}

inline double luminanceOf(const Colour& c) {
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  const double rgb[3] = {c.r, c.g, c.b};
  double out = 0;
  for (int i = 0; i < 3; ++i) out += weights[i] * (rgb[i] <= 0.04045 ? rgb[i] / 12.92 : std::pow((rgb[i] + 0.055) / 1.055, 2.4));
  return out;
}

// A colour's relative luminance (sRGB); none for "none", a gradient or an unknown word.
inline std::optional<double> luminance(std::string_view text) {
  const auto c = colour(text);
  if (!c) return std::nullopt;
  return luminanceOf(*c);
}

// The colour as one spelling ("#RRGGBB"), to compare colours written differently.
inline std::string spelled(std::string_view text) {
  const auto c = colour(text);
  if (!c || c->a <= 0) return "";
  char out[8];
  std::snprintf(out, sizeof out, "#%02X%02X%02X", static_cast<int>(std::lround(c->r * 255)),
                static_cast<int>(std::lround(c->g * 255)), static_cast<int>(std::lround(c->b * 255)));
  return out;
}

inline double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// A length in user units: plain numbers and px as they are, pt, pc, mm, cm
// and in as CSS sizes them, em and % of `relative`.
inline std::optional<double> length(std::string_view text, double relative) {
  const std::string t = lower(trimmed(text));
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return std::nullopt;
  const std::string unit = trimmed(end);
  if (unit.empty() || unit == "px") return v;
  if (unit == "pt") return v * 4 / 3;
  if (unit == "pc") return v * 16;
  if (unit == "mm") return v * 96 / 25.4;
  if (unit == "cm") return v * 96 / 2.54;
  if (unit == "in") return v * 96;
  if (unit == "em") return v * relative;
  if (unit == "%") return v / 100 * relative;
  return std::nullopt;
}

// The font size an element's text is set in, in its own user units:
// inherited, from attributes or style, relative sizes of the parent's.
inline double fontSize(const pugi::xml_node& n) {
  if (!n || n.type() != pugi::node_element) return 16;
  const double parent = fontSize(n.parent());
  if (const auto v = own(n, "font-size"); v && *v != "inherit") {
    if (const auto size = length(*v, parent)) return *size;
  }
  return parent;
}

// One drawn element as the page shows it: its box in page points after every
// transform above it, its inks and its opacity through its ancestors. A text
// gives one entry per run of its characters (a tspan placed on its own
// starts a run).
struct Drawn {
  pugi::xml_node node;
  std::string name;
  std::array<double, 4> box{};  // x0, y0, x1, y1
  std::array<std::array<double, 2>, 4> corners{};  // texts: the turned rectangle
  std::string fill, stroke;
  double strokeWidth = 0;  // on the page
  double opacity = 1;
  double fontSize = 0;  // on the page
  std::string group;  // id of the nearest group with an id
  std::string text;  // a text's characters
  bool hidden = false;  // display none or visibility hidden
  std::string clipGroup;  // the id of the group whose clip holds the element
};

// The subpaths of a path, polyline or polygon's points in its own coordinates.
inline std::vector<std::vector<std::array<double, 2>>> pathRings(const pugi::xml_node& n) {
  std::vector<std::vector<std::array<double, 2>>> out;
  const std::string_view name = n.name();
  if (name == "polyline" || name == "polygon") {
    const std::vector<double> v = numbersIn(n.attribute("points").value());
    out.emplace_back();
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) out.back().push_back({v[i], v[i + 1]});
    return out;
  }
  const std::string d = n.attribute("d").value();
  double x = 0, y = 0, startX = 0, startY = 0;
  char command = 'M';
  std::size_t i = 0;
  bool fresh = true;
  while (i < d.size()) {
    if (std::isalpha(static_cast<unsigned char>(d[i]))) {
      command = d[i++];
      if (command == 'Z' || command == 'z') {
        x = startX, y = startY;
        continue;
      }
      fresh = command == 'M' || command == 'm';
    }
    const char* p = d.c_str() + i;
    char* end = nullptr;
    const double a = std::strtod(p, &end);
    if (end == p) {
      ++i;
      continue;
    }
    i = static_cast<std::size_t>(end - d.c_str());
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    if (upper == 'H') {
      x = relative ? x + a : a;
    } else if (upper == 'V') {
      y = relative ? y + a : a;
    } else {
      p = d.c_str() + i;
      const double b = std::strtod(p, &end);
      if (end == p) break;
      i = static_cast<std::size_t>(end - d.c_str());
      x = relative ? x + a : a;
      y = relative ? y + b : b;
    }
    if (fresh || out.empty()) {
      out.emplace_back();
      startX = x, startY = y;
      fresh = false;
      // Further pairs after a move are lines.
      if (command == 'M') command = 'L';
      if (command == 'm') command = 'l';
    }
    out.back().push_back({x, y});
  }
  return out;
}

// The corners of a path, polyline or polygon's points in its own coordinates.
inline std::vector<std::array<double, 2>> pathPoints(const pugi::xml_node& n) {
  std::vector<std::array<double, 2>> out;
  for (const auto& ring : pathRings(n)) out.insert(out.end(), ring.begin(), ring.end());
  return out;
}

// The map of a nested svg element's viewport: its place, and its view box
// fitted in as preserveAspectRatio says (xMidYMid meet unless "none").
inline Affine viewport(const pugi::xml_node& n) {
  const double x = attribute(n, "x"), y = attribute(n, "y");
  Affine m{1, 0, 0, 1, x, y};
  const std::vector<double> vb = numbersIn(n.attribute("viewBox").value());
  const auto w = length(n.attribute("width").value(), 0), h = length(n.attribute("height").value(), 0);
  if (vb.size() != 4 || !(vb[2] > 0) || !(vb[3] > 0) || !w || !h) return m;
  double sx = *w / vb[2], sy = *h / vb[3], tx = x - vb[0] * sx, ty = y - vb[1] * sy;
  if (std::string_view(n.attribute("preserveAspectRatio").value()) != "none") {
    const double s = std::min(sx, sy);
    tx = x + (*w - vb[2] * s) / 2 - vb[0] * s;
    ty = y + (*h - vb[3] * s) / 2 - vb[1] * s;
    sx = sy = s;
  }
  return {sx, 0, 0, sy, tx, ty};
}

// Every element that puts ink on the page, in document order; frames gets
// each clipped group's clip rectangle on the page, by the group's id.
inline std::vector<Drawn> drawnElements(const pugi::xml_node& root,
                                        std::map<std::string, std::array<double, 4>>* frames = nullptr) {
  std::vector<Drawn> out;
  std::map<std::string, pugi::xml_node> clips;
  for (const pugi::xpath_node& c : root.select_nodes("//clipPath")) clips[c.node().attribute("id").value()] = c.node();
  struct Walk {
    std::vector<Drawn>& out;
    std::map<std::string, pugi::xml_node>& clips;
    std::map<std::string, std::array<double, 4>>* frames;
    const pugi::xml_node root;
    static void toBox(const std::vector<std::array<double, 2>>& local, const Affine& m, Drawn& d) {
      d.box = {1e300, 1e300, -1e300, -1e300};
      for (const auto& [x, y] : local) {
        const auto q = m(x, y);
        d.box = {std::min(d.box[0], q[0]), std::min(d.box[1], q[1]), std::max(d.box[2], q[0]), std::max(d.box[3], q[1])};
      }
    }
    void text(const pugi::xml_node& n, const Affine& m, double opacity, bool hidden, const std::string& group,
              const std::string& clip) {
      struct Run {
        pugi::xml_node holder;
        double x, y;
        std::string text;
      };
      std::vector<Run> runs{{n, attribute(n, "x") + attribute(n, "dx"), attribute(n, "y") + attribute(n, "dy"), ""}};
      double penX = runs[0].x, penY = runs[0].y;
      const auto gather = [&](const auto& self, const pugi::xml_node& at) -> void {
        for (const pugi::xml_node& c : at.children()) {
          if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            runs.back().text += c.value();
          } else if (c.type() == pugi::node_element && std::string_view(c.name()) == "tspan") {
            // Each tspan is a run of its own: its place, size and ink may be its own.
            penX += TextMetrics::reach(runs.back().text, fontSize(runs.back().holder));
            const double x = (c.attribute("x") ? attribute(c, "x") : penX) + attribute(c, "dx");
            const double y = (c.attribute("y") ? attribute(c, "y") : penY) + attribute(c, "dy");
            runs.push_back({c, x, y, ""});
            penX = x, penY = y;
            self(self, c);
            // What follows the tspan continues from its end, in the text's own style.
            penX += TextMetrics::reach(runs.back().text, fontSize(c));
            runs.push_back({at, penX, penY, ""});
          }
        }
      };
      gather(gather, n);
      for (const Run& run : runs) {
        if (trimmed(run.text).empty()) continue;
        Drawn d;
        d.node = n;
        d.name = "text";
        d.text = run.text;
        const double size = fontSize(run.holder);
        const double w = TextMetrics::reach(run.text, size);
        const std::string anchor = inherited(run.holder, "text-anchor", "start");
        const double left = anchor == "middle" ? run.x - w / 2 : anchor == "end" ? run.x - w : run.x;
        const std::array<std::array<double, 2>, 4> rect{{{left, run.y - 0.72 * size}, {left + w, run.y - 0.72 * size},
                                                         {left + w, run.y + 0.2 * size}, {left, run.y + 0.2 * size}}};
        for (std::size_t i = 0; i < 4; ++i) d.corners[i] = m(rect[i][0], rect[i][1]);
        toBox({rect.begin(), rect.end()}, m, d);
        d.fontSize = size * m.scale();
        d.fill = inherited(run.holder, "fill", "#000000");
        d.stroke = inherited(run.holder, "stroke", "none");
        d.opacity = opacity * std::strtod(inherited(run.holder, "fill-opacity", "1").c_str(), nullptr);
        d.hidden = hidden || inherited(run.holder, "visibility", "visible") == "hidden" ||
                   inherited(run.holder, "visibility", "visible") == "collapse";
        d.group = group;
        d.clipGroup = clip;
        out.push_back(std::move(d));
      }
    }
    void operator()(const pugi::xml_node& n, const Affine& parent, double opacity, bool hidden, const std::string& group,
                    const std::string& clip) {
      const std::string_view name = n.name();
      if (name == "defs" || name == "clipPath" || name == "title" || name == "desc" || name == "metadata" ||
          name == "style" || name == "mask" || name == "pattern" || name == "symbol" || name == "marker") {
        return;
      }
      Affine m = ownTransform(n.attribute("transform").value()).then(parent);
      if (name == "svg" && n != root) m = viewport(n).then(m);
      const double o = opacity * std::strtod(own(n, "opacity").value_or("1").c_str(), nullptr);
      const bool h = hidden || own(n, "display").value_or("") == "none";
      const std::string g = (name == "g" || name == "svg") && n.attribute("id") ? std::string(n.attribute("id").value()) : group;
      std::string c = clip;
      if (const std::string_view ref = n.attribute("clip-path").value(); ref.starts_with("url(#") && ref.ends_with(")")) {
        const std::string id(ref.substr(5, ref.size() - 6));
        if (const auto it = clips.find(id); it != clips.end()) {
          if (const pugi::xml_node r = it->second.child("rect")) {
            Drawn frame;
            const double x = attribute(r, "x"), y = attribute(r, "y"), w = attribute(r, "width"), hh = attribute(r, "height");
            toBox({{x, y}, {x + w, y}, {x, y + hh}, {x + w, y + hh}}, m, frame);
            if (frames && n.attribute("id")) (*frames)[n.attribute("id").value()] = frame.box;
            c = n.attribute("id") ? n.attribute("id").value() : id;
          }
        }
      }
      if (name == "text") {
        text(n, m, o, h, g, c);
        return;
      }
      std::vector<std::array<double, 2>> local;
      if (name == "rect" || name == "image") {
        const double x = attribute(n, "x"), y = attribute(n, "y"), w = attribute(n, "width"), hh = attribute(n, "height");
        local = {{x, y}, {x + w, y}, {x, y + hh}, {x + w, y + hh}};
      } else if (name == "circle" || name == "ellipse") {
        const double cx = attribute(n, "cx"), cy = attribute(n, "cy");
        const double rx = name == "circle" ? attribute(n, "r") : attribute(n, "rx");
        const double ry = name == "circle" ? attribute(n, "r") : attribute(n, "ry");
        local = {{cx - rx, cy - ry}, {cx + rx, cy - ry}, {cx - rx, cy + ry}, {cx + rx, cy + ry}};
      } else if (name == "line") {
        local = {{attribute(n, "x1"), attribute(n, "y1")}, {attribute(n, "x2"), attribute(n, "y2")}};
      } else if (name == "path" || name == "polyline" || name == "polygon") {
        local = pathPoints(n);
      }
      if (!local.empty()) {
        Drawn d;
        d.node = n;
        d.name = std::string(name);
        toBox(local, m, d);
        d.fill = inherited(n, "fill", name == "line" ? "none" : "#000000");
        if (name == "image") d.fill = "";
        d.stroke = inherited(n, "stroke", "none");
        const auto width = length(inherited(n, "stroke-width", "1"), 0);
        d.strokeWidth = d.stroke == "none" ? 0 : width.value_or(1) * m.scale();
        d.opacity = o * std::strtod(inherited(n, "fill-opacity", "1").c_str(), nullptr);
        d.hidden = h || inherited(n, "visibility", "visible") == "hidden" || inherited(n, "visibility", "visible") == "collapse";
        d.group = g;
        d.clipGroup = c;
        out.push_back(std::move(d));
      }
      for (const pugi::xml_node& child : n.children()) {
        if (child.type() == pugi::node_element) (*this)(child, m, o, h, g, c);
      }
    }
  } walk{out, clips, frames, root};
  walk(root, Affine{}, 1, false, "", "");
  return out;
}

inline bool meets(const std::array<double, 4>& a, const std::array<double, 4>& b, double slack = 0) {
  return a[0] <= b[2] + slack && b[0] <= a[2] + slack && a[1] <= b[3] + slack && b[1] <= a[3] + slack;
}

// What a group is for, whatever a page that embeds the chart put before its
// id ("e1-marks_2" is a chart's second marks group): "marks", "axes",
// "legend" or the id itself.
inline std::string role(std::string_view id) {
  while (id.size() > 2 && id[0] == 'e' && std::isdigit(static_cast<unsigned char>(id[1]))) {
    std::size_t i = 1;
    while (i < id.size() && std::isdigit(static_cast<unsigned char>(id[i]))) ++i;
    if (i >= id.size() || id[i] != '-') break;
    id.remove_prefix(i + 1);
  }
  for (const char* r : {"marks", "axes", "legend"}) {
    if (id.starts_with(r)) return r;
  }
  return std::string(id);
}

// Whether a page point lies inside an element's shape: a rectangle's or
// circle's box, a path's rings by the even-odd rule.
inline bool covers(const Drawn& e, double x, double y, const Affine& toPage) {
  if (!(x >= e.box[0] && x <= e.box[2] && y >= e.box[1] && y <= e.box[3])) return false;
  if (e.name != "path" && e.name != "polygon") return true;
  bool inside = false;
  for (const auto& ring : pathRings(e.node)) {
    for (std::size_t i = 0, j = ring.empty() ? 0 : ring.size() - 1; i < ring.size(); j = i++) {
      const auto a = toPage(ring[i][0], ring[i][1]), b = toPage(ring[j][0], ring[j][1]);
      if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
    }
  }
  return inside;
}

// The transform from an element's own coordinates to the page.
inline Affine pageTransform(const pugi::xml_node& n, const pugi::xml_node& root) {
  Affine m;
  for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent()) {
    m = m.then(ownTransform(p.attribute("transform").value()));
    if (std::string_view(p.name()) == "svg" && p != root) m = m.then(viewport(p));
  }
  return m;
}

// Numbers a tick label shows: plain decimals with the minus sign or "−",
// after a "≥" or "≤"; none for any other text.
inline std::optional<double> tickNumber(std::string text) {
  for (const std::string_view sign : {"\u2265", "\u2264"}) {
    if (text.starts_with(sign)) text.erase(0, sign.size());
  }
  if (text.starts_with("\u2212")) text.replace(0, 3, "-");
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  for (const char ch : text) {
    if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.')) return std::nullopt;
  }
  return v;
}

// The lines of an axis' numbers (keyed by their group, a space, then the
// line), each as (position along the line, value): a message for each group
// with a line of three or more numbers, evenly spaced once sorted as the
// ticks of a scale are, that neither rises nor falls along it.
inline std::vector<std::string> ticksOutOfOrder(std::map<std::string, std::vector<std::pair<double, double>>>& lines) {
  std::vector<std::string> out;
  std::set<std::string> reported;
  for (auto& [key, line] : lines) {
    if (line.size() < 3) continue;
    std::sort(line.begin(), line.end());
    bool up = true, down = true;
    for (std::size_t i = 1; i < line.size(); ++i) {
      up = up && line[i].second > line[i - 1].second;
      down = down && line[i].second < line[i - 1].second;
    }
    std::vector<double> values;
    for (const auto& p : line) values.push_back(p.second);
    std::sort(values.begin(), values.end());
    bool even = true;
    const double step = values[1] - values[0];
    for (std::size_t i = 2; i < values.size(); ++i) {
      even = even && std::fabs(values[i] - values[i - 1] - step) <= 1e-6 * std::max(1.0, std::fabs(step));
    }
    const std::string group = key.substr(0, key.find(' '));
    if (!up && !down && even && reported.insert(group).second) out.push_back("tick labels out of order in " + group);
  }
  return out;
}

inline std::string points(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", v);
  return out;
}

}  // namespace svgcheck

// What a reader of a drawn chart, map or page would find wrong, one line
// each. Every element is placed with the transforms and nested viewports of
// all that holds it, and styled as a browser styles it (style declarations,
// inherited fills and sizes, CSS colours). Found: a page no A3 sheet holds;
// a text reaching past the page less `margin` points, smaller than 4 points
// on the page, drawn without ink, hidden or hardly differing from what lies
// under it (opacity 0 included), or covered by a mark drawn after it; a mark
// of a "marks" group too small to see (less than a square point, unless such
// marks stand side by side as one field of colour), outside its plot frame
// or off the page, or one whose fill its own stroke hides (in more than half
// of a group's filled marks), a group of marks most of which hardly differ
// from what lies under them or are hidden; a legend most of whose swatch
// colours no mark has; a legend or an axis showing one label twice (two different names
// cut to one text), or an axis whose numbers stand out of order; texts of one
// group over one another, texts of different groups over one another (a
// title over the legend), or a legend or title text inside a plot frame.
inline std::vector<std::string> readerProblems(const std::string& svg, double margin) {
  using namespace svgcheck;
  std::vector<std::string> out;
  pugi::xml_document doc;
  if (!doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype)) return {"not XML"};
  const pugi::xml_node root = doc.child("svg");
  std::vector<double> vb = numbersIn(root.attribute("viewBox").value());
  // A page prints on A3 (297 by 420 mm) either way round.
  const auto mm = [](std::string_view v) { return length(v, 0).value_or(0) * 25.4 / 96; };
  const double wmm = mm(root.attribute("width").value()), hmm = mm(root.attribute("height").value());
  if (std::max(wmm, hmm) > 420 || std::min(wmm, hmm) > 297) {
    out.push_back("page larger than A3: " + std::to_string(wmm) + " x " + std::to_string(hmm) + " mm");
  }
  if (vb.size() != 4) vb = {0, 0, wmm * 72 / 25.4, hmm * 72 / 25.4};
  // Printed points per user unit.
  const double pt = vb[2] > 0 && wmm > 0 ? wmm * 72 / 25.4 / vb[2] : 1;
  const std::array<double, 4> page{vb[0], vb[1], vb[0] + vb[2], vb[1] + vb[3]};
  const auto boxText = [](const std::array<double, 4>& b) {
    return std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) + " " + std::to_string(b[3]);
  };

  // Plot frames: the clip rectangles of the clipped groups, on the page, by group id.
  std::map<std::string, std::array<double, 4>> frames;
  const std::vector<Drawn> drawn = drawnElements(root, &frames);
  const auto frameOf = [&](const Drawn& d) -> const std::array<double, 4>* {
    const auto it = frames.find(d.clipGroup);
    return it == frames.end() ? nullptr : &it->second;
  };
  std::vector<Affine> toPage(drawn.size());
  for (std::size_t k = 0; k < drawn.size(); ++k) toPage[k] = pageTransform(drawn[k].node, root);
  const auto isArea = [](const Drawn& d) {
    return d.name == "rect" || d.name == "circle" || d.name == "ellipse" || d.name == "path" || d.name == "polygon" ||
           d.name == "image";
  };
  // The shapes that paint their inside opaquely enough to hide what is
  // under them, in document order, with their luminance (none: a picture).
  std::vector<std::size_t> painters, grounds;  // grounds: those no marks group drew
  std::vector<std::optional<double>> painted(drawn.size());
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const Drawn& d = drawn[k];
    if (!isArea(d) || d.hidden || d.opacity <= 0.5) continue;
    if (d.name != "image") {
      const auto c = colour(d.fill);
      if (!c || c->a <= 0.5) continue;
      painted[k] = luminanceOf(*c);
    }
    painters.push_back(k);
    if (role(d.group) != "marks") grounds.push_back(k);
  }
  // The luminance of what lies under a page point before element k: the
  // last painted shape that covers it, else the white page; none over a
  // picture. A mark's ground is what no marks group drew: marks that overlap
  // (crowded points) stand on the same ground.
  const auto underAt = [&](std::size_t k, double x, double y, bool ground = false) -> std::optional<double> {
    const std::vector<std::size_t>& under = ground ? grounds : painters;
    for (auto it = std::lower_bound(under.begin(), under.end(), k); it != under.begin();) {
      const std::size_t j = *--it;
      if (!covers(drawn[j], x, y, toPage[j])) continue;
      return painted[j];
    }
    return luminance("#FFFFFF");
  };

  struct GroupCount {
    std::size_t filled = 0, hidden = 0, pale = 0, unseen = 0;
    bool outside = false, offPage = false;
    double tinyArea = 0;
    std::array<double, 4> tinyBox{1e300, 1e300, -1e300, -1e300};
  };
  std::map<std::string, GroupCount> groups;
  std::vector<const Drawn*> texts;
  std::map<std::string, std::pair<std::size_t, double>> small;  // by group: texts under 4 pt, the smallest size
  std::set<std::string> markColours;
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const Drawn& d = drawn[k];
    if (d.name == "text") {
      texts.push_back(&d);
      const std::string& text = d.text;
      const auto& b = d.box;
      if (b[0] < page[0] + margin || b[1] < page[1] + margin || b[2] > page[2] - margin || b[3] > page[3] - margin) {
        out.push_back("text past the page: \"" + text + "\" at " + boxText(b) + " of " + std::to_string(vb[2]) + " x " +
                      std::to_string(vb[3]));
      }
      if (d.fontSize * pt < 4) {
        auto& [count, smallest] = small.try_emplace(d.group, 0, std::numeric_limits<double>::infinity()).first->second;
        ++count;
        smallest = std::min(smallest, d.fontSize * pt);
      }
      const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
      const auto ink = colour(d.fill);
      const auto edge = colour(d.stroke);
      if (!ink && !edge) {
        out.push_back("text drawn without ink: \"" + text + "\" (fill " + d.fill + ")");
      } else if (d.hidden) {
        out.push_back("text hidden: \"" + text + "\"");
      } else if (ink) {
        const auto under = underAt(k, cx, cy);
        if (d.opacity * ink->a <= 0.05 || (under && contrast(luminanceOf(*ink), *under) < 1.5)) {
          out.push_back("text hardly differs from what lies under it: \"" + text + "\" in " + d.fill);
        }
      }
      // A later shape painted over the text's middle hides it.
      for (auto it = std::upper_bound(painters.begin(), painters.end(), k); it != painters.end(); ++it) {
        if (!covers(drawn[*it], cx, cy, toPage[*it])) continue;
        out.push_back("text covered by a later " + drawn[*it].name + ": \"" + text + "\"");
        break;
      }
      continue;
    }
    const std::string r = role(d.group);
    if (r != "marks") continue;
    GroupCount& g = groups[d.group];
    for (const std::string& c : {spelled(d.fill), spelled(d.stroke)}) {
      if (!c.empty()) markColours.insert(c);
    }
    const double w = d.box[2] - d.box[0] + d.strokeWidth, h = d.box[3] - d.box[1] + d.strokeWidth;
    // An empty bin's bar is 0 high, a small count's bar thin but wide: a
    // mark is lost when it covers less than a square point, stroke included.
    if (isArea(d) && w * h * pt * pt < 1 && (w > 0 || h > 0)) {
      g.tinyArea += w * h * pt * pt;
      g.tinyBox = {std::min(g.tinyBox[0], d.box[0] * pt), std::min(g.tinyBox[1], d.box[1] * pt),
                   std::max(g.tinyBox[2], d.box[2] * pt), std::max(g.tinyBox[3], d.box[3] * pt)};
    }
    if (!meets(d.box, page)) g.offPage = true;
    if (const auto* f = frameOf(d); f && !meets(d.box, *f, 0.5)) g.outside = true;
    const auto fill = colour(d.fill);
    const auto edge = colour(d.stroke);
    const double cx = (d.box[0] + d.box[2]) / 2, cy = (d.box[1] + d.box[3]) / 2;
    if (d.hidden) {
      ++g.filled;
      ++g.unseen;
    } else if (isArea(d) && fill && d.opacity * fill->a > 0.05) {
      ++g.filled;
      // A stroke takes half its width inside every edge: the fill is hidden
      // where what it leaves is narrower than what it covers (a thin stroke
      // on a thin bar leaves the bar's colour to be read).
      const double iw = d.box[2] - d.box[0] - d.strokeWidth, ih = d.box[3] - d.box[1] - d.strokeWidth;
      if (edge && spelled(d.stroke) != spelled(d.fill) && d.box[2] > d.box[0] && d.box[3] > d.box[1] &&
          std::min(iw, ih) < std::min(0.3, d.strokeWidth)) {
        ++g.hidden;
      }
      const auto under = underAt(k, cx, cy, true);
      const double ground = under.value_or(*luminance("#FFFFFF"));
      const bool edged = edge && d.strokeWidth >= 0.3 && contrast(luminanceOf(*edge), ground) >= 1.5;
      if (under && !edged && contrast(luminanceOf(*fill), *under) < 1.02) ++g.pale;
    } else if (isArea(d) && d.opacity <= 0.05) {
      ++g.filled;
      ++g.pale;
    } else if (!fill && edge && d.strokeWidth > 0 && d.name != "rect") {
      // A line series: its stroke is its ink.
      ++g.filled;
      const auto under = underAt(k, cx, cy, true);
      if (d.opacity * edge->a <= 0.05 || (under && contrast(luminanceOf(*edge), *under) < 1.05)) ++g.pale;
    }
  }
  // A key's swatches, bars and frames, like its texts, stay on the page.
  {
    std::set<std::string> cut;
    for (const Drawn& d : drawn) {
      if (d.name == "text" || d.hidden) continue;
      const std::string r = role(d.group);
      if (r != "legend" && d.group.find("key") == std::string::npos) continue;
      const double half = d.strokeWidth / 2;
      if (d.box[0] - half < page[0] || d.box[1] - half < page[1] || d.box[2] + half > page[2] || d.box[3] + half > page[3]) {
        cut.insert(d.group);
      }
    }
    for (const std::string& g : cut) out.push_back("key past the page in " + (g.empty() ? std::string("the page") : g));
  }
  // An axis' tick labels stand in a band (a column of labels at one anchor,
  // a row at one baseline and turn); its title stands outside that band,
  // whether or not a label is written where the title is.
  {
    struct Band {
      std::array<double, 4> box{1e300, 1e300, -1e300, -1e300};
      std::vector<const Drawn*> texts;
    };
    std::map<std::string, std::map<std::string, Band>> bands;  // group: line key: band
    std::map<std::string, std::vector<const Drawn*>> members;
    for (const Drawn& d : drawn) {
      if (d.name != "text" || d.hidden || role(d.group) != "axes") continue;
      members[d.group].push_back(&d);
      const std::string turn = d.node.attribute("transform").value();
      const std::string anchor = inherited(d.node, "text-anchor", "start");
      // Turned labels' band is no rectangle: the overlap test below covers them.
      if (!turn.empty()) continue;
      std::vector<std::string> keys{"row " + points(attribute(d.node, "y"))};
      if (anchor == "end") keys.push_back("column " + points(attribute(d.node, "x")));
      for (const std::string& key : keys) {
        Band& b = bands[d.group][key];
        b.texts.push_back(&d);
        b.box = {std::min(b.box[0], d.box[0]), std::min(b.box[1], d.box[1]), std::max(b.box[2], d.box[2]),
                 std::max(b.box[3], d.box[3])};
      }
    }
    for (const auto& [group, lines] : bands) {
      std::set<const Drawn*> labelled;
      for (const auto& [key, band] : lines) {
        if (band.texts.size() >= 2) labelled.insert(band.texts.begin(), band.texts.end());
      }
      for (const Drawn* t : members[group]) {
        if (labelled.contains(t)) continue;
        for (const auto& [key, band] : lines) {
          if (band.texts.size() < 2) continue;
          const std::array<double, 4> inner{band.box[0] + 0.5, band.box[1] + 0.5, band.box[2] - 0.5, band.box[3] - 0.5};
          if (inner[0] < inner[2] && inner[1] < inner[3] && meets(t->box, inner)) {
            out.push_back("axis title over the tick labels in " + group + ": \"" + t->text + "\"");
            break;
          }
        }
      }
    }
  }
  for (const auto& [id, n] : small) {
    out.push_back(std::to_string(n.first) + " texts too small to read in " + (id.empty() ? "the page" : id) + " (" +
                  points(n.second) + " pt)");
  }
  for (const auto& [id, g] : groups) {
    // Small cells side by side read as one field of colour; small marks
    // scattered over the plot are each lost.
    const double spread = std::max(0.0, g.tinyBox[2] - g.tinyBox[0]) * std::max(0.0, g.tinyBox[3] - g.tinyBox[1]);
    const bool speck = g.tinyBox[2] - g.tinyBox[0] < 1 && g.tinyBox[3] - g.tinyBox[1] < 1;
    if (g.tinyArea > 0 && (speck || g.tinyArea < 0.25 * spread)) out.push_back("mark too small to see in " + id);
    if (g.outside) out.push_back("mark outside its plot frame in " + id);
    if (g.offPage) out.push_back("mark off the page in " + id);
    if (g.filled > 0 && 2 * g.hidden > g.filled) out.push_back("fills hidden under their strokes in " + id);
    if (g.filled > 0 && 2 * (g.pale + g.unseen) > g.filled) {
      out.push_back(std::string(g.unseen > g.pale ? "marks hidden in " : "marks hardly differ from the page in ") + id);
    }
  }

  // A legend's swatches stand for marks: each colour a swatch shows is on
  // some mark (greys stand for sizes, lines and marks without a value; a
  // colour bar's slices are a ramp, not a list).
  if (!markColours.empty()) {
    std::map<std::string, std::size_t> slices;
    for (const Drawn& d : drawn) {
      if (role(d.group) == "legend" && d.name == "rect") ++slices[std::to_string(std::lround(d.box[0] * 10)) + " " + std::to_string(std::lround((d.box[2] - d.box[0]) * 10))];
    }
    // A fixed key may list a class no mark falls in (a sign or p class that
    // did not occur); a key most of whose colours no mark has describes
    // other marks than those drawn.
    std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> keys;  // group: shown, unused
    for (const Drawn& d : drawn) {
      if (role(d.group) != "legend" || d.name == "text" || d.hidden) continue;
      if (d.name == "rect" && slices[std::to_string(std::lround(d.box[0] * 10)) + " " + std::to_string(std::lround((d.box[2] - d.box[0]) * 10))] >= 8) continue;
      const std::string c = spelled(d.name == "line" || d.name == "polyline" ? d.stroke : d.fill);
      if (c.empty() || (c.substr(1, 2) == c.substr(3, 2) && c.substr(3, 2) == c.substr(5, 2))) continue;
      keys[d.group].first.insert(c);
      if (!markColours.contains(c)) keys[d.group].second.insert(c);
    }
    for (const auto& [group, key] : keys) {
      if (2 * key.second.size() <= key.first.size()) continue;
      std::string colours;
      for (const std::string& c : key.second) colours += (colours.empty() ? "" : ", ") + c;
      out.push_back("legend swatch no mark uses: " + colours + " in " + group);
    }
  }

  // A legend's labels are one list; an axis' labels are the texts of one row
  // (one baseline and turn) or of one column (one anchor x).
  for (const pugi::xpath_node& g : root.select_nodes("//g[@id]")) {
    const std::string id = g.node().attribute("id").value();
    const std::string r = role(id);
    if (r != "legend" && r != "axes") continue;
    const bool legend = r == "legend";
    std::set<std::string> seen;
    for (const pugi::xml_node& t : g.node().children("text")) {
      const std::string text = t.child_value();
      const std::string turn = t.attribute("transform").value();
      const std::string row = std::string("row ") + t.attribute("y").value() + " " + turn.substr(0, turn.find(' '));
      const std::string column = std::string("column ") + t.attribute("x").value();
      const bool twice = legend ? !seen.insert(text).second
                                : !seen.insert(row + "|" + text).second | !seen.insert(column + "|" + text).second;
      if (twice) out.push_back("label shown twice in " + id + ": " + text);
    }
  }
  // An axis' numbers: along a row or down a column they rise or fall, never
  // both (three or more, evenly spaced once sorted, as the ticks of a scale are).
  {
    std::map<std::string, std::vector<std::pair<double, double>>> lines;  // position along the line, value
    for (const Drawn& d : drawn) {
      if (d.name != "text" || role(d.group) != "axes") continue;
      const auto v = tickNumber(trimmed(d.text));
      if (!v) continue;
      const std::string turn = d.node.attribute("transform").value();
      const double x = attribute(d.node, "x"), y = attribute(d.node, "y");
      lines[d.group + " row " + points(y) + " " + turn.substr(0, turn.find(' '))].push_back({(d.box[0] + d.box[2]) / 2, *v});
      if (turn.empty()) lines[d.group + " column " + points(x)].push_back({(d.box[1] + d.box[3]) / 2, *v});
    }
    for (auto& p : svgcheck::ticksOutOfOrder(lines)) out.push_back(std::move(p));
  }
  // A label stands beside the marks it names, never over them: a stroked
  // line of a marks or annotations group (a series, an interval, a dashed
  // reference line) crossing a key's, title's or annotation's text is read
  // as striking it out. Lines are taken as the plot's clip shows them.
  {
    std::set<std::string> struck;
    for (const Drawn* t : texts) {
      if (t->hidden) continue;
      const std::string r = role(t->group);
      if (r == "marks" || r == "axes") continue;
      const double inset = 0.1 * t->fontSize;
      const std::array<double, 4> box{t->box[0] + inset, t->box[1] + inset, t->box[2] - inset, t->box[3] - inset};
      if (!(box[0] < box[2] && box[1] < box[3])) continue;
      for (std::size_t k = 0; k < drawn.size(); ++k) {
        const Drawn& d = drawn[k];
        const std::string dr = role(d.group);
        const bool lines = dr == "marks" || (d.group.starts_with("annotations") && !d.group.starts_with("annotation-"));
        if (!lines || d.hidden || d.strokeWidth <= 0 || colour(d.fill) || !colour(d.stroke)) continue;
        if (d.name != "line" && d.name != "polyline" && d.name != "path") continue;
        if (!meets(d.box, box)) continue;
        std::vector<std::vector<std::array<double, 2>>> rings;
        if (d.name == "line") {
          rings.push_back({toPage[k](attribute(d.node, "x1"), attribute(d.node, "y1")),
                           toPage[k](attribute(d.node, "x2"), attribute(d.node, "y2"))});
        } else {
          for (const auto& ring : pathRings(d.node)) {
            rings.emplace_back();
            for (const auto& [x, y] : ring) rings.back().push_back(toPage[k](x, y));
          }
        }
        // A segment clipped to the plot meets the text where it meets the
        // part of the text's box inside the plot.
        std::array<double, 4> seen = box;
        if (const auto* f = frameOf(d)) {
          seen = {std::max(box[0], (*f)[0]), std::max(box[1], (*f)[1]), std::min(box[2], (*f)[2]), std::min(box[3], (*f)[3])};
        }
        if (!(seen[0] < seen[2] && seen[1] < seen[3])) continue;
        bool crosses = false;
        for (const auto& ring : rings) {
          for (std::size_t i = 1; i < ring.size() && !crosses; ++i) {
            crosses = segmentMeets(ring[i - 1][0], ring[i - 1][1], ring[i][0], ring[i][1], seen[0], seen[1], seen[2], seen[3]);
          }
        }
        if (crosses) {
          struck.insert("\"" + t->text + "\" (" + (t->group.empty() ? "page" : t->group) + ") under a " + d.name + " of " +
                        d.group);
          break;
        }
      }
    }
    for (const std::string& s : struck) out.push_back("label over a mark: " + s);
  }
  // A label set inside a round mark fits it; one beside it keeps off it.
  {
    std::set<std::string> spilt;
    for (const Drawn* t : texts) {
      if (t->hidden || role(t->group) == "marks" || role(t->group) == "axes") continue;
      const double tx = (t->box[0] + t->box[2]) / 2, ty = (t->box[1] + t->box[3]) / 2;
      for (const Drawn& d : drawn) {
        if (d.name != "circle" || role(d.group) != "marks" || d.hidden || !meets(d.box, t->box)) continue;
        const double cx = (d.box[0] + d.box[2]) / 2, cy = (d.box[1] + d.box[3]) / 2, r = (d.box[2] - d.box[0]) / 2;
        if (!(r > 0)) continue;
        if (std::hypot(tx - cx, ty - cy) > r) continue;
        bool fits = true;
        for (const auto& [x, y] : t->corners) fits = fits && std::hypot(x - cx, y - cy) <= r;
        if (!fits) spilt.insert("\"" + t->text + "\" in " + (t->group.empty() ? "page" : t->group));
      }
    }
    for (const std::string& s : spilt) out.push_back("label spills out of its mark: " + s);
  }
  // A tick label touching the page's edge reads as cut where a font sets it
  // a little wider: an axis' level texts keep 0.4 of their size from every
  // edge (turned labels are placed by their own corner rule).
  for (const Drawn* t : texts) {
    if (t->hidden || role(t->group) != "axes" || !t->node.attribute("transform").empty()) continue;
    const double keep = 0.4 * t->fontSize;
    const auto& b = t->box;
    if (b[0] < page[0] + keep || b[1] < page[1] + keep || b[2] > page[2] - keep || b[3] > page[3] - keep) {
      out.push_back("tick label at the page's edge: \"" + t->text + "\"");
    }
  }
  // Texts over one another: within one group, and across groups.
  std::vector<const Drawn*> sorted;
  for (const Drawn* t : texts) {
    if (!t->hidden) sorted.push_back(t);
  }
  std::sort(sorted.begin(), sorted.end(), [](const Drawn* a, const Drawn* b) { return a->box[0] < b->box[0]; });
  std::map<std::string, std::size_t> within;
  std::set<std::string> across;
  // Two texts closer than a twentieth of the smaller size read as touching
  // (a key's title on its end label): they count as over one another.
  const auto clearance = [](const Drawn& a, const Drawn& b) { return 0.05 * std::min(a.fontSize, b.fontSize); };
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = i + 1; j < sorted.size() && sorted[j]->box[0] <= sorted[i]->box[2] + 1; ++j) {
      const Drawn& a = *sorted[i];
      const Drawn& b = *sorted[j];
      const double gap = clearance(a, b);
      if (a.node == b.node || !meets(a.box, b.box, gap) || !textsOverlap(a.corners, b.corners, -gap)) continue;
      if (a.group == b.group) {
        ++within[a.group];
      } else {
        across.insert("\"" + a.text + "\" (" + (a.group.empty() ? "page" : a.group) + ") over \"" + b.text + "\" (" +
                      (b.group.empty() ? "page" : b.group) + ")");
      }
    }
  }
  for (const auto& [id, n] : within) {
    out.push_back(std::to_string(n) + " pairs of labels over one another in " + (id.empty() ? "the page" : id));
  }
  for (const std::string& a : across) out.push_back("texts over one another: " + a);
  // A legend's texts and the page's titles and captions never stand inside a plot.
  for (const Drawn* t : texts) {
    const bool title = t->group.empty() && (inherited(t->node, "font-weight", "") == "bold" ||
                                            spelled(t->fill) == "#737373");
    if (!(title || role(t->group) == "legend")) continue;
    for (const auto& [id, f] : frames) {
      if (role(id) != "marks") continue;
      const std::array<double, 4> inner{f[0] + 0.5, f[1] + 0.5, f[2] - 0.5, f[3] - 0.5};
      if (meets(t->box, inner)) {
        out.push_back("text inside plot " + id + ": \"" + t->text + "\"");
        break;
      }
    }
  }
  return out;
}

// The share of `frame` (x0, y0, x1, y1 in points) that the rectangles paint,
// counted on a grid of quarter points, each rectangle clipped to the frame:
// what a reader sees filled, whatever the number or overlap of the elements.
inline double paintedShare(const std::vector<std::array<double, 4>>& rects, const std::array<double, 4>& frame) {
  constexpr double step = 0.25;
  const auto cols = static_cast<std::size_t>(std::max(0.0, std::ceil((frame[2] - frame[0]) / step)));
  const auto rows = static_cast<std::size_t>(std::max(0.0, std::ceil((frame[3] - frame[1]) / step)));
  if (cols == 0 || rows == 0) return 0;
  std::vector<char> painted(cols * rows, 0);
  for (const auto& r : rects) {
    const auto index = [&](double v, double origin, std::size_t n) {
      return static_cast<std::size_t>(std::clamp(std::round((v - origin) / step), 0.0, static_cast<double>(n)));
    };
    const std::size_t c0 = index(r[0], frame[0], cols), c1 = index(r[0] + r[2], frame[0], cols);
    const std::size_t r0 = index(r[1], frame[1], rows), r1 = index(r[1] + r[3], frame[1], rows);
    for (std::size_t y = r0; y < r1; ++y) {
      for (std::size_t x = c0; x < c1; ++x) painted[y * cols + x] = 1;
    }
  }
  return static_cast<double>(std::count(painted.begin(), painted.end(), 1)) / static_cast<double>(painted.size());
}

}  // namespace kestrow::charts::testing
