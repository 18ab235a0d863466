#pragma once
// The check every SVG the renderer tests produce goes through: well-formed
// XML of XML characters only, unique ids, and finite decimals in every
// attribute that carries numbers.
// (Test support only: this header is not part of the library.)

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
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
