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
      const double r = v[0] * 3.14159265358979323846 / 180, cx = v.size() > 2 ? v[1] : 0, cy = v.size() > 2 ? v[2] : 0;
      const Affine to{1, 0, 0, 1, -cx, -cy}, turn{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0},
          back{1, 0, 0, 1, cx, cy};
      step = to.then(turn).then(back);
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

// A colour's relative luminance (sRGB); none for "none", a gradient or an unknown word.
inline std::optional<double> luminance(std::string_view colour) {
  if (colour == "white") colour = "#FFFFFF";
  if (colour == "black") colour = "#000000";
  if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
  double out = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = std::strtol(std::string(colour.substr(1 + 2 * i, 2)).c_str(), nullptr, 16) / 255.0;
    out += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return out;
}

inline double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// One drawn element as the page shows it: its box in page points after every
// transform above it, its inks and its opacity through its ancestors.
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
};

inline std::string inherited(const pugi::xml_node& n, const char* name, const char* otherwise) {
  for (pugi::xml_node p = n; p; p = p.parent()) {
    if (const pugi::xml_attribute a = p.attribute(name)) return a.value();
  }
  return otherwise;
}

// The corners of a path, polyline or polygon's points in its own coordinates.
inline std::vector<std::array<double, 2>> pathPoints(const pugi::xml_node& n) {
  std::vector<std::array<double, 2>> out;
  const std::string_view name = n.name();
  if (name == "polyline" || name == "polygon") {
    const std::vector<double> v = numbersIn(n.attribute("points").value());
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) out.push_back({v[i], v[i + 1]});
    return out;
  }
  const std::string d = n.attribute("d").value();
  double x = 0, y = 0;
  char command = 'M';
  std::size_t i = 0;
  while (i < d.size()) {
    if (std::isalpha(static_cast<unsigned char>(d[i]))) {
      command = d[i++];
      if (command == 'Z' || command == 'z') continue;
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
    out.push_back({x, y});
  }
  return out;
}

// Every element that puts ink on the page, in document order.
inline std::vector<Drawn> drawnElements(const pugi::xml_node& root) {
  std::vector<Drawn> out;
  struct Walk {
    std::vector<Drawn>& out;
    void operator()(const pugi::xml_node& n, const Affine& parent, double opacity, const std::string& group) {
      const std::string_view name = n.name();
      if (name == "defs" || name == "clipPath" || name == "title") return;
      const Affine m = ownTransform(n.attribute("transform").value()).then(parent);
      const double o = opacity * attribute(n, "opacity", 1);
      const std::string g = name == "g" && n.attribute("id") ? std::string(n.attribute("id").value()) : group;
      std::vector<std::array<double, 2>> local;
      Drawn d;
      d.node = n;
      d.name = std::string(name);
      if (name == "text") {
        const double x = attribute(n, "x"), y = attribute(n, "y");
        const double size = attribute(n, "font-size", 16);
        const double w = TextMetrics::width(n.child_value(), size);
        const std::string anchor = inherited(n, "text-anchor", "start");
        const double left = anchor == "middle" ? x - w / 2 : anchor == "end" ? x - w : x;
        const std::array<std::array<double, 2>, 4> rect{{{left, y - 0.72 * size}, {left + w, y - 0.72 * size},
                                                         {left + w, y + 0.2 * size}, {left, y + 0.2 * size}}};
        for (int i = 0; i < 4; ++i) d.corners[static_cast<std::size_t>(i)] = m(rect[static_cast<std::size_t>(i)][0], rect[static_cast<std::size_t>(i)][1]);
        local.assign(rect.begin(), rect.end());
        d.fontSize = size * m.scale();
        d.fill = inherited(n, "fill", "#000000");
      } else if (name == "rect") {
        const double x = attribute(n, "x"), y = attribute(n, "y");
        local = {{x, y}, {x + attribute(n, "width"), y + attribute(n, "height")}};
      } else if (name == "circle" || name == "ellipse") {
        const double cx = attribute(n, "cx"), cy = attribute(n, "cy");
        const double rx = name == "circle" ? attribute(n, "r") : attribute(n, "rx");
        const double ry = name == "circle" ? attribute(n, "r") : attribute(n, "ry");
        local = {{cx - rx, cy - ry}, {cx + rx, cy + ry}};
      } else if (name == "line") {
        local = {{attribute(n, "x1"), attribute(n, "y1")}, {attribute(n, "x2"), attribute(n, "y2")}};
      } else if (name == "path" || name == "polyline" || name == "polygon") {
        local = pathPoints(n);
      } else if (name == "image") {
        const double x = attribute(n, "x"), y = attribute(n, "y");
        local = {{x, y}, {x + attribute(n, "width"), y + attribute(n, "height")}};
      }
      if (!local.empty()) {
        d.box = {1e300, 1e300, -1e300, -1e300};
        // A rectangle's other two corners turn too.
        if (local.size() == 2 && name != "line") local.push_back({local[0][0], local[1][1]}), local.push_back({local[1][0], local[0][1]});
        for (const auto& [x, y] : local) {
          const auto q = m(x, y);
          d.box = {std::min(d.box[0], q[0]), std::min(d.box[1], q[1]), std::max(d.box[2], q[0]), std::max(d.box[3], q[1])};
        }
        if (name != "text") {
          d.fill = inherited(n, "fill", name == "line" ? "none" : "#000000");
          d.stroke = inherited(n, "stroke", "none");
          d.strokeWidth = d.stroke == "none" ? 0 : std::strtod(inherited(n, "stroke-width", "1").c_str(), nullptr) * m.scale();
        }
        d.opacity = o * attribute(n, "fill-opacity", 1);
        d.group = g;
        out.push_back(std::move(d));
      }
      for (const pugi::xml_node& child : n.children()) {
        if (child.type() == pugi::node_element) (*this)(child, m, o, g);
      }
    }
  } walk{out};
  walk(root, Affine{}, 1, "");
  return out;
}

inline bool meets(const std::array<double, 4>& a, const std::array<double, 4>& b, double slack = 0) {
  return a[0] <= b[2] + slack && b[0] <= a[2] + slack && a[1] <= b[3] + slack && b[1] <= a[3] + slack;
}

}  // namespace svgcheck

// What a reader of a drawn chart would find wrong, one line each. Every
// element is placed with the transforms of all the groups above it. Found:
// a page no A3 sheet holds; a text reaching past the page less `margin`
// points, smaller than 4 points, or hardly differing from what lies under it
// (opacity 0 included); a mark of a "marks" group too small to see (less
// than a square point, unless such marks stand side by side as one field of
// colour), outside its plot frame or off the page, or one whose fill
// its own stroke hides (in more than half of a group's filled marks), a group
// of marks most of which hardly differ from the page; a legend or an axis
// showing one label twice (two different names cut to one text); labels of
// one axis or legend written over one another; and texts of different groups
// over one another (a title over the legend), or a legend or title text
// inside a plot frame.
inline std::vector<std::string> readerProblems(const std::string& svg, double margin) {
  using namespace svgcheck;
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
  const std::array<double, 4> page{vb[0], vb[1], vb[0] + vb[2], vb[1] + vb[3]};
  const auto boxText = [](const std::array<double, 4>& b) {
    return std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) + " " + std::to_string(b[3]);
  };

  // Plot frames: the clip rectangles, by id.
  std::map<std::string, std::array<double, 4>> frames;
  for (const pugi::xpath_node& c : root.select_nodes("//clipPath")) {
    const pugi::xml_node r = c.node().child("rect");
    if (!r) continue;
    const double x = attribute(r, "x"), y = attribute(r, "y");
    frames[c.node().attribute("id").value()] = {x, y, x + attribute(r, "width"), y + attribute(r, "height")};
  }
  const auto frameOf = [&](const std::string& marks) -> const std::array<double, 4>* {
    const auto it = frames.find("plot" + marks.substr(std::string_view("marks").size()));
    return it == frames.end() ? nullptr : &it->second;
  };

  const std::vector<Drawn> drawn = drawnElements(root);
  const std::optional<double> white = luminance("#FFFFFF");
  struct GroupCount {
    std::size_t filled = 0, hidden = 0, pale = 0;
    bool outside = false, offPage = false;
    double tinyArea = 0;
    std::array<double, 4> tinyBox{1e300, 1e300, -1e300, -1e300};
  };
  std::map<std::string, GroupCount> groups;
  std::vector<const Drawn*> texts;
  std::map<std::string, std::pair<std::size_t, double>> small;  // by group: texts under 4 pt, the smallest size
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const Drawn& d = drawn[k];
    if (d.name == "text") {
      texts.push_back(&d);
      const std::string text = d.node.child_value();
      const auto& b = d.box;
      if (b[0] < page[0] + margin || b[1] < page[1] + margin || b[2] > page[2] - margin || b[3] > page[3] - margin) {
        out.push_back("text past the page: \"" + text + "\" at " + boxText(b) + " of " + std::to_string(vb[2]) + " x " +
                      std::to_string(vb[3]));
      }
      if (d.fontSize < 4) {
        auto& [count, smallest] = small[d.group];
        ++count;
        smallest = std::min(smallest, d.fontSize);
      }
      // What lies under the text's middle: the last filled rectangle drawn before it, else the page.
      double under = *white;
      const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
      for (std::size_t j = k; j-- > 0;) {
        const Drawn& e = drawn[j];
        if ((e.name != "rect" && e.name != "circle" && e.name != "path") || e.opacity <= 0) continue;
        if (!(cx >= e.box[0] && cx <= e.box[2] && cy >= e.box[1] && cy <= e.box[3])) continue;
        if (const auto l = luminance(e.fill)) {
          under = *l;
          break;
        }
      }
      const auto ink = luminance(d.fill);
      if (d.opacity <= 0.05 || (ink && contrast(*ink, under) < 1.5)) {
        out.push_back("text hardly differs from what lies under it: \"" + text + "\" in " + d.fill);
      }
      continue;
    }
    if (!d.group.starts_with("marks")) continue;
    GroupCount& g = groups[d.group];
    const double w = d.box[2] - d.box[0] + d.strokeWidth, h = d.box[3] - d.box[1] + d.strokeWidth;
    const bool area = d.name == "rect" || d.name == "circle" || d.name == "ellipse" || d.name == "path" ||
                      d.name == "polygon" || d.name == "image";
    // An empty bin's bar is 0 high, a small count's bar thin but wide: a
    // mark is lost when it covers less than a square point, stroke included.
    if (area && w * h < 1 && (w > 0 || h > 0)) {
      g.tinyArea += w * h;
      g.tinyBox = {std::min(g.tinyBox[0], d.box[0]), std::min(g.tinyBox[1], d.box[1]), std::max(g.tinyBox[2], d.box[2]),
                   std::max(g.tinyBox[3], d.box[3])};
    }
    if (!meets(d.box, page)) g.offPage = true;
    if (const auto* f = frameOf(d.group); f && !meets(d.box, *f, 0.5)) g.outside = true;
    const auto fill = luminance(d.fill);
    if (area && fill && d.opacity > 0.05) {
      ++g.filled;
      // A stroke takes half its width inside every edge.
      const double iw = d.box[2] - d.box[0] - d.strokeWidth, ih = d.box[3] - d.box[1] - d.strokeWidth;
      if (d.stroke != "none" && d.stroke != d.fill && d.box[2] > d.box[0] && d.box[3] > d.box[1] &&
          std::min(iw, ih) < 0.3) {
        ++g.hidden;
      }
      const auto edge = luminance(d.stroke);
      const bool edged = edge && d.strokeWidth >= 0.3 && contrast(*edge, *white) >= 1.5;
      if (!edged && contrast(*fill, *white) < 1.02) ++g.pale;
    } else if (area && (d.opacity <= 0.05)) {
      ++g.filled;
      ++g.pale;
    }
  }
  for (const auto& [id, n] : small) {
    out.push_back(std::to_string(n.first) + " texts too small to read in " + (id.empty() ? "the page" : id) + " (" +
                  std::to_string(n.second) + " pt)");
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
    if (g.filled > 0 && 2 * g.pale > g.filled) out.push_back("marks hardly differ from the page in " + id);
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
  }
  // Texts over one another: within one axis or legend, and across groups.
  std::vector<const Drawn*> sorted = texts;
  std::sort(sorted.begin(), sorted.end(), [](const Drawn* a, const Drawn* b) { return a->box[0] < b->box[0]; });
  std::map<std::string, std::size_t> within;
  std::set<std::string> across;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = i + 1; j < sorted.size() && sorted[j]->box[0] <= sorted[i]->box[2]; ++j) {
      const Drawn& a = *sorted[i];
      const Drawn& b = *sorted[j];
      if (!meets(a.box, b.box) || !textsOverlap(a.corners, b.corners, 0.5)) continue;
      if (a.group == b.group) {
        if (a.group.starts_with("legend") || a.group.starts_with("axes")) ++within[a.group];
      } else {
        across.insert("\"" + std::string(a.node.child_value()) + "\" (" + (a.group.empty() ? "page" : a.group) +
                      ") over \"" + b.node.child_value() + "\" (" + (b.group.empty() ? "page" : b.group) + ")");
      }
    }
  }
  for (const auto& [id, n] : within) out.push_back(std::to_string(n) + " pairs of labels over one another in " + id);
  for (const std::string& a : across) out.push_back("texts over one another: " + a);
  // A legend's texts and the page's titles and captions never stand inside a plot.
  for (const Drawn* t : texts) {
    const bool title = t->group.empty() && (std::string_view(t->node.attribute("font-weight").value()) == "bold" ||
                                            std::string_view(t->node.attribute("fill").value()) == "#737373");
    if (!(title || t->group.starts_with("legend"))) continue;
    for (const auto& [id, f] : frames) {
      const std::array<double, 4> inner{f[0] + 0.5, f[1] + 0.5, f[2] - 0.5, f[3] - 0.5};
      if (meets(t->box, inner)) {
        out.push_back("text inside plot " + id + ": \"" + std::string(t->node.child_value()) + "\"");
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
