#pragma once
// The check every SVG the renderer tests produce goes through: well-formed
// XML of XML characters only, unique ids, and finite decimals in every
// attribute that carries numbers.
// (Test support only: this header is not part of the library.)

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "charts/svg_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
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

// The four corners of the rectangle a text covers, measured as the renderer
// measures it (its own text metrics, 0.72 of the size above the baseline and
// 0.2 below), turned by its rotation about its anchor point.
inline std::array<std::array<double, 2>, 4> textCorners(const pugi::xml_node& text) {
  const double x = text.attribute("x").as_double(), y = text.attribute("y").as_double();
  const double size = text.attribute("font-size").as_double();
  const double w = TextMetrics::width(text.child_value(), size);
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

// What a reader of a drawn chart would find wrong, one line each: a page no
// A3 sheet holds, a text reaching past the page less `margin` points, a tile
// or point too small to be seen (under 0.5 points both ways), a legend or an
// axis showing one label twice (two different names cut to one text), and
// labels of one axis or legend written over one another.
inline std::vector<std::string> readerProblems(const std::string& svg, double margin) {
  std::vector<std::string> out;
  pugi::xml_document doc;
  if (!doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype)) return {"not XML"};
  const pugi::xml_node root = doc.child("svg");
  double vb[4] = {0, 0, 0, 0};
  std::sscanf(root.attribute("viewBox").value(), "%lf %lf %lf %lf", &vb[0], &vb[1], &vb[2], &vb[3]);
  // A page prints on A3 (297 by 420 mm) either way round.
  const double wmm = std::strtod(root.attribute("width").value(), nullptr);
  const double hmm = std::strtod(root.attribute("height").value(), nullptr);
  if (std::max(wmm, hmm) > 420 || std::min(wmm, hmm) > 297) {
    out.push_back("page larger than A3: " + std::to_string(wmm) + " x " + std::to_string(hmm) + " mm");
  }
  for (const pugi::xpath_node& t : root.select_nodes("//text")) {
    const auto b = textBox(t.node());
    if (b[0] < vb[0] + margin || b[1] < vb[1] + margin || b[2] > vb[0] + vb[2] - margin || b[3] > vb[1] + vb[3] - margin) {
      out.push_back("text past the page: \"" + std::string(t.node().child_value()) + "\" at " +
                    std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) + " " +
                    std::to_string(b[3]) + " of " + std::to_string(vb[2]) + " x " + std::to_string(vb[3]));
    }
  }
  for (const pugi::xpath_node& m : root.select_nodes("//g[starts-with(@id, 'marks')]")) {
    for (const pugi::xml_node& e : m.node().children()) {
      const std::string_view name = e.name();
      // An empty bin's bar is 0 high, a small count's bar thin but wide: a
      // mark is lost only when it is small both ways.
      const double w = e.attribute("width").as_double(), h = e.attribute("height").as_double();
      const double r = e.attribute("r").as_double();
      const bool tiny = (name == "rect" && w < 0.5 && h < 0.5 && (w > 0 || h > 0)) ||
                        (name == "circle" && r > 0 && r * 2 < 0.5);
      if (tiny) {
        out.push_back("mark too small to see in " + std::string(m.node().attribute("id").value()));
        break;
      }
    }
  }
  // A legend's labels are one list; an axis' labels are the texts of one row
  // (one baseline and turn) or of one column (one anchor x).
  for (const pugi::xpath_node& g : root.select_nodes("//g[starts-with(@id, 'legend') or starts-with(@id, 'axes')]")) {
    const bool legend = std::string_view(g.node().attribute("id").value()).starts_with("legend");
    std::set<std::string> seen;
    for (const pugi::xml_node& t : g.node().children("text")) {
      const std::string text = t.child_value();
      const std::string turn = t.attribute("transform").value();
      const std::string row = std::string("row ") + t.attribute("y").value() + " " + turn.substr(0, turn.find(' '));
      const std::string column = std::string("column ") + t.attribute("x").value();
      const bool twice = legend ? !seen.insert(text).second
                                : !seen.insert(row + "|" + text).second | !seen.insert(column + "|" + text).second;
      if (twice) out.push_back("label shown twice in " + std::string(g.node().attribute("id").value()) + ": " + text);
    }
    std::vector<std::pair<std::string, std::array<std::array<double, 2>, 4>>> placed;
    for (const pugi::xml_node& t : g.node().children("text")) placed.emplace_back(t.child_value(), textCorners(t));
    std::size_t overlaps = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      for (std::size_t j = i + 1; j < placed.size(); ++j) overlaps += textsOverlap(placed[i].second, placed[j].second, 0.5);
    }
    if (overlaps > 0) {
      out.push_back(std::to_string(overlaps) + " pairs of labels over one another in " +
                    std::string(g.node().attribute("id").value()));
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
