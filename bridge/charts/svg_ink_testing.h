#pragma once
// A picture read as an SVG engine draws it: librsvg gives each element's ink
// rectangle after its transforms, <use> references, style sheets and fonts,
// and the page's rendered pixels. What it cannot tell, which clip an element
// is drawn under, is read from the markup. The test programs that include
// this link librsvg (pkg-config librsvg-2.0).
// (Test support only: this header is not part of the library.)

#include <librsvg/rsvg.h>

#include <pugixml.hpp>

#include "charts/svg_check_testing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kestrow::charts::testing {

// A box in page units, y downwards as SVG has it.
struct InkBox {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();

  bool empty() const { return !(x1 > x0) || !(y1 > y0); }
  void add(const InkBox& o) {
    if (o.empty()) return;
    x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
  }
  InkBox intersected(const InkBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  // Inside `o` give or take `slack` on every side.
  bool within(const InkBox& o, double slack) const {
    return empty() || (x0 >= o.x0 - slack && y0 >= o.y0 - slack && x1 <= o.x1 + slack && y1 <= o.y1 + slack);
  }
  // The two share more than `slack` along both axes.
  bool overlaps(const InkBox& o, double slack) const {
    if (empty() || o.empty()) return false;
    return std::min(x1, o.x1) - std::max(x0, o.x0) > slack && std::min(y1, o.y1) - std::max(y0, o.y0) > slack;
  }
};

inline std::string describe(const InkBox& b) {
  std::ostringstream out;
  out << "(" << b.x0 << ", " << b.y0 << ")–(" << b.x1 << ", " << b.y1 << ")";
  return out.str();
}

class InkReader {
 public:
  // Every element gets an id it lacks, so librsvg can be asked about each.
  explicit InkReader(const std::string& svg) {
    ok_ = static_cast<bool>(doc_.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype));
    if (!ok_) return;
    const pugi::xml_node root = doc_.child("svg");
    std::istringstream box(root.attribute("viewBox").value());
    double x = 0, y = 0, w = 0, h = 0;
    box >> x >> y >> w >> h;
    if (!(w > 0 && h > 0)) {
      w = root.attribute("width").as_double();
      h = root.attribute("height").as_double();
    }
    page_ = {x, y, x + w, y + h};
    std::size_t next = 0;
    for (pugi::xpath_node n : doc_.select_nodes("//*")) {
      pugi::xml_node node = n.node();
      if (!node.attribute("id")) node.append_attribute("id") = ("ink-" + std::to_string(++next)).c_str();
      if (std::string_view(node.name()) == "clipPath") clips_[node.attribute("id").value()] = node;
    }
    std::ostringstream text;
    doc_.save(text, "", pugi::format_raw);
    const std::string bytes = text.str();
    GError* error = nullptr;
    handle_.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error));
    if (error) {
      message_ = error->message;
      g_error_free(error);
    }
    ok_ = static_cast<bool>(handle_);
    // A page in millimetres then has one unit per point, as its viewBox.
    if (handle_) rsvg_handle_set_dpi(handle_.get(), 72);
  }

  bool ok() const { return ok_; }
  const std::string& message() const { return message_; }
  const pugi::xml_document& document() const { return doc_; }
  const InkBox& page() const { return page_; }

  // What the element and everything in it paints, on the page; empty when
  // it paints nothing. Clips are not applied (see `clip`).
  InkBox ink(const pugi::xml_node& node) const {
    if (!handle_) return {};
    const std::string id = std::string("#") + node.attribute("id").value();
    RsvgRectangle viewport{page_.x0, page_.y0, page_.x1 - page_.x0, page_.y1 - page_.y0};
    RsvgRectangle inkRect{}, logical{};
    GError* error = nullptr;
    const gboolean done = rsvg_handle_get_geometry_for_layer(handle_.get(), id.c_str(), &viewport, &inkRect, &logical,
                                                             &error);
    if (error) g_error_free(error);
    if (!done || !(inkRect.width > 0 || inkRect.height > 0)) return {};
    const InkBox box{inkRect.x, inkRect.y, inkRect.x + inkRect.width, inkRect.y + inkRect.height};
    // librsvg's rectangle of a text turned off the axes holds far more than
    // its glyphs: such ink is read from the pixels it paints inside it.
    return turnedText(node) ? painted(id, box, 2) : box;
  }

  // The box of the pixels the element paints within `within`, drawn at `zoom`
  // pixels per unit; empty when it paints none there.
  InkBox painted(const std::string& id, const InkBox& within, double zoom) const {
    const int w = static_cast<int>(std::ceil((within.x1 - within.x0) * zoom)) + 2;
    const int h = static_cast<int>(std::ceil((within.y1 - within.y0) * zoom)) + 2;
    if (w <= 0 || h <= 0 || static_cast<double>(w) * h > 6e7) return within;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, zoom, zoom);
    cairo_translate(cr, -within.x0 + 1 / zoom, -within.y0 + 1 / zoom);
    RsvgRectangle viewport{page_.x0, page_.y0, page_.x1 - page_.x0, page_.y1 - page_.y0};
    GError* error = nullptr;
    rsvg_handle_render_layer(handle_.get(), cr, id.c_str(), &viewport, &error);
    if (error) g_error_free(error);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        if ((row[x] >> 24) < 0x20) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (x1 < 0) return {};
    const double ox = within.x0 - 1 / zoom, oy = within.y0 - 1 / zoom;
    return {ox + x0 / zoom, oy + y0 / zoom, ox + (x1 + 1) / zoom, oy + (y1 + 1) / zoom};
  }

  // Whether the element is, or holds, a text turned by an angle off the axes.
  static bool turnedText(const pugi::xml_node& node) {
    const auto turned = [](pugi::xml_node n) {
      for (; n && n.type() == pugi::node_element; n = n.parent()) {
        const std::string_view t = n.attribute("transform").value();
        const std::size_t at = t.find("rotate(");
        if (at == std::string_view::npos) continue;
        const double angle = std::fabs(std::strtod(std::string(t.substr(at + 7)).c_str(), nullptr));
        if (std::fabs(std::remainder(angle, 90.0)) > 0.5) return true;
      }
      return false;
    };
    if (std::string_view(node.name()) == "text") return turned(node);
    for (pugi::xpath_node t : node.select_nodes(".//text")) {
      if (turned(t.node())) return true;
    }
    return false;
  }

  // The box every clip above the element leaves it (the boxes of their
  // shapes, intersected); none when no clip applies.
  std::optional<InkBox> clip(const pugi::xml_node& node) const {
    std::optional<InkBox> out;
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
      std::string_view ref = n.attribute("clip-path").value();
      if (!ref.starts_with("url(#") || !ref.ends_with(")")) continue;
      const auto found = clips_.find(std::string(ref.substr(5, ref.size() - 6)));
      if (found == clips_.end()) continue;
      InkBox box;
      for (const pugi::xml_node shape : found->second.children()) box.add(outline(shape));
      out = out ? out->intersected(box) : box;
    }
    return out;
  }

  // The colour the element alone paints, whatever marks lie over it: the
  // commonest of the pixels it paints whole in a 5 × 5 sample over its ink,
  // finer where that meets none (a fill, not its edge's stroke), as
  // "#RRGGBB"; empty when it paints none.
  std::string colour(const pugi::xml_node& node) const {
    const InkBox box = ink(node);
    if (box.empty() || !handle_) return "";
    const std::string id = std::string("#") + node.attribute("id").value();
    std::map<std::string, int> seen;
    // A thin or scattered shape may paint none of the coarse samples: a
    // finer grid then looks again.
    for (int grid = 5; seen.empty() && grid <= 45; grid *= 3)
    for (int j = 0; j < grid; ++j) {
      for (int i = 0; i < grid; ++i) {
        const double x = box.x0 + (box.x1 - box.x0) * (i * 2 + 1) / (2 * grid);
        const double y = box.y0 + (box.y1 - box.y0) * (j * 2 + 1) / (2 * grid);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 4, 4);
        cairo_translate(cr, -x, -y);
        RsvgRectangle viewport{page_.x0, page_.y0, page_.x1 - page_.x0, page_.y1 - page_.y0};
        GError* error = nullptr;
        rsvg_handle_render_layer(handle_.get(), cr, id.c_str(), &viewport, &error);
        if (error) g_error_free(error);
        cairo_surface_flush(surface);
        const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        // Whole coverage only: an edge's blend is no colour of the mark.
        if ((v >> 24) != 0xFF) continue;
        char text[8];
        std::snprintf(text, sizeof text, "#%06X", v & 0xFFFFFF);
        ++seen[text];
      }
    }
    if (seen.empty()) return "";
    return std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }

  // The page drawn at `zoom` pixels per unit, RGBA, row by row.
  struct Pixels {
    int width = 0, height = 0;
    double zoom = 1;
    std::vector<std::uint32_t> argb;
    // Whether the pixel holding the page point is painted and not white.
    bool inked(double x, double y) const {
      const int px = static_cast<int>(std::floor(x * zoom)), py = static_cast<int>(std::floor(y * zoom));
      if (px < 0 || py < 0 || px >= width || py >= height) return false;
      const std::uint32_t v = argb[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)];
      return (v >> 24) > 0 && (v & 0xFFFFFF) != 0xFFFFFF;
    }
    // Painted pixels in a box of the page.
    std::size_t inkedIn(const InkBox& b) const {
      std::size_t n = 0;
      for (int py = std::max(0, static_cast<int>(std::floor(b.y0 * zoom))); py < std::min(height, static_cast<int>(std::ceil(b.y1 * zoom))); ++py) {
        for (int px = std::max(0, static_cast<int>(std::floor(b.x0 * zoom))); px < std::min(width, static_cast<int>(std::ceil(b.x1 * zoom))); ++px) {
          const std::uint32_t v = argb[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)];
          n += (v >> 24) > 0 && (v & 0xFFFFFF) != 0xFFFFFF;
        }
      }
      return n;
    }
  };
  Pixels pixels(double zoom) const {
    Pixels out;
    out.zoom = zoom;
    if (!handle_) return out;
    out.width = static_cast<int>(std::ceil((page_.x1 - page_.x0) * zoom));
    out.height = static_cast<int>(std::ceil((page_.y1 - page_.y0) * zoom));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width, out.height);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, (page_.x1 - page_.x0) * zoom, (page_.y1 - page_.y0) * zoom};
    GError* error = nullptr;
    rsvg_handle_render_document(handle_.get(), cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    out.argb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      std::copy(row, row + out.width, out.argb.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
  }

 private:
  struct Unref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
  };

  // The box of a clip shape: a rectangle, a circle or the points of a path.
  static InkBox outline(const pugi::xml_node& shape) {
    const std::string_view name = shape.name();
    if (name == "rect") {
      const double x = shape.attribute("x").as_double(), y = shape.attribute("y").as_double();
      return {x, y, x + shape.attribute("width").as_double(), y + shape.attribute("height").as_double()};
    }
    if (name == "circle") {
      const double x = shape.attribute("cx").as_double(), y = shape.attribute("cy").as_double();
      const double r = shape.attribute("r").as_double();
      return {x - r, y - r, x + r, y + r};
    }
    InkBox box;
    if (name != "path") return box;
    std::string d = shape.attribute("d").value();
    for (char& c : d) {
      if (std::isalpha(static_cast<unsigned char>(c)) || c == ',') c = ' ';
    }
    std::istringstream in(d);
    std::vector<double> v;
    for (double n; in >> n;) v.push_back(n);
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) box.add({v[i], v[i + 1], v[i] + 1e-9, v[i + 1] + 1e-9});
    return box;
  }

  pugi::xml_document doc_;
  std::map<std::string, pugi::xml_node> clips_;
  std::unique_ptr<RsvgHandle, Unref> handle_;
  InkBox page_;
  bool ok_ = false;
  std::string message_;
};

// A text as drawn: a <text> element, or a <use> that draws one again elsewhere.
struct DrawnText {
  pugi::xml_node node;
  std::string text;
  InkBox ink;
};

inline std::string textContent(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else {
      out += textContent(c);
    }
  }
  return out;
}

// Whether a node stands inside a drawing embedded in the page (a chart's).
inline bool inEmbeddedDrawing(pugi::xml_node n) {
  int svgs = 0;
  for (n = n.parent(); n; n = n.parent()) svgs += std::string_view(n.name()) == "svg";
  return svgs > 1;
}

// Every text the page draws, in document order; texts inside definitions,
// clips and masks are drawn only through the <use> that names them.
inline std::vector<DrawnText> drawnTexts(const InkReader& reader) {
  std::vector<DrawnText> out;
  auto hidden = [](pugi::xml_node n) {
    for (; n; n = n.parent()) {
      const std::string_view name = n.name();
      if (name == "defs" || name == "clipPath" || name == "mask" || name == "symbol" || name == "pattern") return true;
    }
    return false;
  };
  for (pugi::xpath_node x : reader.document().select_nodes("//text | //use")) {
    const pugi::xml_node n = x.node();
    if (hidden(n)) continue;
    std::string text;
    if (std::string_view(n.name()) == "use") {
      std::string_view ref = n.attribute("href").value();
      if (ref.empty()) ref = n.attribute("xlink:href").value();
      if (!ref.starts_with("#")) continue;
      const pugi::xml_node target =
          reader.document().find_node([&](const pugi::xml_node& k) { return ref.substr(1) == k.attribute("id").value(); });
      if (!target) continue;
      text = std::string_view(target.name()) == "text" ? textContent(target) : "";
      for (pugi::xpath_node t : target.select_nodes(".//text")) text += textContent(t.node());
      if (text.empty()) continue;
    } else {
      text = textContent(n);
    }
    out.push_back({n, std::move(text), reader.ink(n)});
  }
  return out;
}

// Each text of `plain` and then one sign (of `signedTexts`) whose sign is not
// drawn as a glyph, as a message. The sign's ink is what the text paints
// past `plain`'s own width, as librsvg paints it at `zoom` pixels per unit:
// a font without the sign's glyph paints a box of its code taller than the
// letters (a capital's height and more), where a drawn "␣" stands under half
// their height and "⇥" under four fifths.
inline std::vector<std::string> signsNotDrawn(const InkReader& reader, const std::string& plain,
                                              const std::vector<std::string>& signedTexts, double zoom) {
  const std::vector<DrawnText> texts = drawnTexts(reader);
  const auto of = [&](const std::string& text) -> const DrawnText* {
    for (const DrawnText& t : texts)
      if (t.text == text && !t.ink.empty()) return &t;
    return nullptr;
  };
  const DrawnText* bare = of(plain);
  if (!bare) return {"\"" + plain + "\" is not drawn"};
  const double letters = bare->ink.y1 - bare->ink.y0;
  std::vector<std::string> out;
  for (const std::string& text : signedTexts) {
    const DrawnText* withSign = of(text);
    if (!withSign) {
      out.push_back("\"" + text + "\" is not drawn");
      continue;
    }
    const double from = withSign->ink.x0 + (bare->ink.x1 - bare->ink.x0) + 0.1 * letters;
    const InkBox within{from, withSign->ink.y0 - 1, withSign->ink.x1 + 1, withSign->ink.y1 + 1};
    const InkBox sign = reader.painted(std::string("#") + withSign->node.attribute("id").value(), within, zoom);
    if (sign.empty() || sign.x1 - sign.x0 < 0.3 * letters) {
      out.push_back("\"" + text + "\" draws no sign past \"" + plain + "\"");
    } else if (sign.y1 - sign.y0 > 0.9 * letters) {
      out.push_back("\"" + text + "\" draws its sign as a box " + describe(sign) + " against letters " +
                    std::to_string(letters) + " tall");
    }
  }
  return out;
}

// The value of a presentation attribute on the node or the nearest element
// above it that sets one; `fallback` where none does.
inline std::string inheritedAttribute(pugi::xml_node node, const char* name, const std::string& fallback) {
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    if (const pugi::xml_attribute a = node.attribute(name)) return a.value();
  }
  return fallback;
}

// Whether librsvg draws the scalar `c`, set in `family` at `weight`, as the
// box it draws for a code the fonts have no glyph for: at 24 px its ink is
// exactly as wide and as tall as that of a private-use code no font holds
// (U+E000, or U+F0000 for a code past the first plane, whose box holds two
// more digits). A glyph drawn, a letter, an ideograph, "␣", differs in one
// side or the other by far more than the slack.
inline bool drawnAsBox(char32_t c, const std::string& family, const std::string& weight) {
  static std::map<std::tuple<char32_t, std::string, std::string>, bool> seen;
  const auto key = std::make_tuple(c, family, weight);
  if (const auto it = seen.find(key); it != seen.end()) return it->second;
  const auto utf8 = [](char32_t v) {
    std::string out;
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out += {static_cast<char>(0xC0 | (v >> 6)), static_cast<char>(0x80 | (v & 0x3F))};
    } else if (v < 0x10000) {
      out += {static_cast<char>(0xE0 | (v >> 12)), static_cast<char>(0x80 | ((v >> 6) & 0x3F)),
              static_cast<char>(0x80 | (v & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | (v >> 18)), static_cast<char>(0x80 | ((v >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((v >> 6) & 0x3F)), static_cast<char>(0x80 | (v & 0x3F))};
    }
    return out;
  };
  const auto size = [&](char32_t v) {
    pugi::xml_document doc;
    pugi::xml_node svg = doc.append_child("svg");
    svg.append_attribute("xmlns") = "http://www.w3.org/2000/svg";
    svg.append_attribute("width") = 200;
    svg.append_attribute("height") = 60;
    pugi::xml_node text = svg.append_child("text");
    text.append_attribute("x") = 10;
    text.append_attribute("y") = 40;
    text.append_attribute("font-size") = 24;
    text.append_attribute("font-family") = family.c_str();
    if (!weight.empty()) text.append_attribute("font-weight") = weight.c_str();
    text.append_child(pugi::node_pcdata).set_value(utf8(v).c_str());
    std::ostringstream bytes;
    doc.save(bytes, "", pugi::format_raw);
    const InkReader reader(bytes.str());
    const InkBox ink = reader.ok() ? reader.ink(reader.document().child("svg").child("text")) : InkBox{};
    return std::pair(ink.empty() ? 0.0 : ink.x1 - ink.x0, ink.empty() ? 0.0 : ink.y1 - ink.y0);
  };
  const auto box = size(c > 0xFFFF ? 0xF0000 : 0xE000);
  const auto drawn = size(c);
  const bool boxed = box.first > 0 && std::fabs(drawn.first - box.first) < 0.05 && std::fabs(drawn.second - box.second) < 0.05;
  seen.emplace(key, boxed);
  return boxed;
}

// Each drawn text holding a character librsvg draws as a box (a code its
// fonts have no glyph for), with that character's code, as a message.
inline std::vector<std::string> boxesDrawn(const InkReader& reader) {
  const std::string pageFamily = reader.document().child("svg").attribute("font-family").value();
  std::vector<std::string> out;
  for (const DrawnText& t : drawnTexts(reader)) {
    const std::string family = inheritedAttribute(t.node, "font-family", pageFamily.empty() ? "sans-serif" : pageFamily);
    const std::string weight = inheritedAttribute(t.node, "font-weight", "");
    for (std::size_t i = 0; i < t.text.size();) {
      const auto lead = static_cast<unsigned char>(t.text[i]);
      const std::size_t length = std::min<std::size_t>(lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4, t.text.size() - i);
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(t.text[i + k]) & 0x3F);
      i += length;
      // Letters, digits and marks of ASCII: every font has them.
      if (c >= 0x20 && c < 0x7F) continue;
      if (drawnAsBox(c, family, weight)) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        out.push_back("\"" + t.text + "\" draws " + code + " as a box");
      }
    }
  }
  return out;
}

// Each drawn text whose glyphs, as set, stand less than `least` units tall
// (a size a reader cannot read, whether set in an attribute, a style sheet
// or a `font:` shorthand), as a message.
inline std::vector<std::string> textsTooSmall(const InkReader& reader, double least) {
  std::vector<std::string> out;
  for (const DrawnText& t : drawnTexts(reader)) {
    if (t.text.find_first_not_of(" \t") == std::string::npos) continue;
    const double tall = t.ink.empty() ? 0 : t.ink.y1 - t.ink.y0;
    if (tall < least) out.push_back("\"" + t.text + "\" is " + std::to_string(tall) + " units tall");
  }
  return out;
}

// Each drawn text whose rendered pixels do not stand out from the page
// beneath it (white on white, whatever set the colour), as a message. The
// page is drawn with and without the text at `zoom` pixels per unit.
inline std::vector<std::string> textsUnseen(const InkReader& reader, double zoom) {
  std::vector<std::string> out;
  const auto texts = drawnTexts(reader);
  if (texts.empty()) return out;
  const InkReader::Pixels page = reader.pixels(zoom);
  for (const DrawnText& t : texts) {
    if (t.ink.empty()) continue;
    pugi::xml_document copy;
    copy.reset(reader.document());
    const std::string id = t.node.attribute("id").value();
    pugi::xml_node mine = copy.find_node([&](const pugi::xml_node& k) { return id == k.attribute("id").value(); });
    if (!mine) continue;
    mine.parent().remove_child(mine);
    std::ostringstream text;
    copy.save(text, "", pugi::format_raw);
    const InkReader::Pixels without = InkReader(text.str()).pixels(zoom);
    std::size_t differ = 0;
    const int x0 = std::max(0, static_cast<int>(std::floor(t.ink.x0 * zoom)));
    const int x1 = std::min(page.width, static_cast<int>(std::ceil(t.ink.x1 * zoom)));
    const int y0 = std::max(0, static_cast<int>(std::floor(t.ink.y0 * zoom)));
    const int y1 = std::min(page.height, static_cast<int>(std::ceil(t.ink.y1 * zoom)));
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width) + static_cast<std::size_t>(x);
        const std::uint32_t a = page.argb[i], b = without.argb[i];
        int d = 0;
        for (int shift : {0, 8, 16}) d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        differ += d > 96;
      }
    }
    if (differ == 0) out.push_back("\"" + t.text + "\" does not stand out from what lies beneath it");
  }
  return out;
}

// Each text drawn at more than one place (a copy through <use> too), as a message.
inline std::vector<std::string> textsTwice(const InkReader& reader) {
  std::vector<std::string> out;
  std::map<std::string, InkBox> seen;
  for (const DrawnText& t : drawnTexts(reader)) {
    auto [at, fresh] = seen.emplace(t.text, t.ink);
    if (!fresh && !t.ink.empty()) out.push_back("\"" + t.text + "\" is drawn twice");
  }
  return out;
}

// Each text whose ink, as librsvg sets it, leaves the page or the clip it is
// drawn under by more than `slack` units, as a message.
inline std::vector<std::string> textsOutside(const InkReader& reader, double slack) {
  std::vector<std::string> out;
  for (const DrawnText& t : drawnTexts(reader)) {
    if (!t.ink.within(reader.page(), slack)) out.push_back("\"" + t.text + "\" " + describe(t.ink) + " leaves the page");
    if (const auto clip = reader.clip(t.node); clip && !t.ink.within(*clip, slack)) {
      out.push_back("\"" + t.text + "\" " + describe(t.ink) + " leaves its clip " + describe(*clip));
    }
  }
  return out;
}

// Each element drawn on the page whose ink, cut to its clip, leaves the page
// by more than `slack` units, as a message.
inline std::vector<std::string> inkOutsidePage(const InkReader& reader, double slack) {
  std::vector<std::string> out;
  for (pugi::xml_node n : reader.document().child("svg").children()) {
    const std::string_view name = n.name();
    if (name == "title" || name == "defs" || name == "style") continue;
    InkBox ink = reader.ink(n);
    if (const auto clip = reader.clip(n)) ink = ink.intersected(*clip);
    if (!ink.within(reader.page(), slack)) {
      out.push_back(std::string("<") + n.name() + "> " + describe(ink) + " leaves the page " + describe(reader.page()));
    }
  }
  return out;
}

// The id of the nearest group above the element whose role is `role`
// ("axes", "legend", "marks"); empty when none is.
inline std::string groupOf(const pugi::xml_node& node, std::string_view role) {
  for (pugi::xml_node n = node.parent(); n && n.type() == pugi::node_element; n = n.parent()) {
    const std::string id = n.attribute("id").value();
    if (!id.empty() && svgcheck::role(id) == role) return id;
  }
  return "";
}

// Each axis whose numbers, where librsvg draws them, neither rise nor fall
// along it, as a message: the numbers of one axes group standing in one row
// (one ink top) or one column (one ink right edge), three or more and evenly
// spaced once sorted, as the ticks of a scale are. A label moved by `dx`, a
// style sheet or a transform is read where it is drawn.
inline std::vector<std::string> ticksOutOfOrder(const InkReader& reader) {
  std::map<std::string, std::vector<std::pair<double, double>>> lines;  // position along the line, value
  for (const DrawnText& t : drawnTexts(reader)) {
    if (t.ink.empty()) continue;
    const std::string axes = groupOf(t.node, "axes");
    if (axes.empty()) continue;
    const auto v = svgcheck::tickNumber(svgcheck::trimmed(t.text));
    if (!v) continue;
    lines[axes + " row " + std::to_string(std::lround(t.ink.y0 * 2))].push_back({(t.ink.x0 + t.ink.x1) / 2, *v});
    lines[axes + " column " + std::to_string(std::lround(t.ink.x1 * 2))].push_back({(t.ink.y0 + t.ink.y1) / 2, *v});
  }
  return svgcheck::ticksOutOfOrder(lines);
}

// The colour of the page's pixel at a point, as "#RRGGBB"; empty off the
// page or where nothing is painted.
inline std::string pixelColour(const InkReader::Pixels& pixels, double x, double y) {
  const int px = static_cast<int>(std::floor(x * pixels.zoom)), py = static_cast<int>(std::floor(y * pixels.zoom));
  if (px < 0 || py < 0 || px >= pixels.width || py >= pixels.height) return "";
  const std::uint32_t v =
      pixels.argb[static_cast<std::size_t>(py) * static_cast<std::size_t>(pixels.width) + static_cast<std::size_t>(px)];
  if ((v >> 24) == 0) return "";
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", v & 0xFFFFFF);
  return text;
}

inline bool nearColour(const std::string& a, const std::string& b, int slack) {
  if (a.size() != 7 || b.size() != 7) return false;
  for (int k = 0; k < 3; ++k) {
    const int ca = std::stoi(a.substr(1 + 2 * k, 2), nullptr, 16), cb = std::stoi(b.substr(1 + 2 * k, 2), nullptr, 16);
    if (std::abs(ca - cb) > slack) return false;
  }
  return true;
}

inline bool grey(const std::string& c) { return c.size() == 7 && c.substr(1, 2) == c.substr(3, 2) && c.substr(3, 2) == c.substr(5, 2); }

// Each legend swatch whose colour, as librsvg paints it, no mark has, as a
// message: the colour each mark of a marks group paints drawn alone (marks
// over it or not) against each small filled shape of a legend (greys stand
// for sizes, lines and rows without a value, and a colour bar's slices,
// eight or more in one column, are a ramp, not a list of marks).
inline std::vector<std::string> swatchesWithoutMarks(const InkReader& reader) {
  std::set<std::string> marks;
  std::vector<std::pair<pugi::xml_node, InkBox>> swatches;
  for (pugi::xpath_node x : reader.document().select_nodes("//rect | //circle | //path | //polygon")) {
    const pugi::xml_node n = x.node();
    const InkBox ink = reader.ink(n);
    if (ink.empty()) continue;
    if (!groupOf(n, "marks").empty()) {
      marks.insert(reader.colour(n));
      // A ring's thin stroke may cover no whole pixel the samples meet: its
      // stroke is the colour it shows.
      if (std::string_view(n.attribute("fill").value()) == "none" && n.attribute("stroke")) {
        std::string stroke = n.attribute("stroke").value();
        std::transform(stroke.begin(), stroke.end(), stroke.begin(), [](unsigned char c) { return std::toupper(c); });
        marks.insert(stroke);
      }
    } else if (!groupOf(n, "legend").empty() && ink.x1 - ink.x0 < 20 && ink.y1 - ink.y0 < 20) {
      swatches.emplace_back(n, ink);
    }
  }
  std::map<long, std::size_t> column;
  for (const auto& [n, ink] : swatches) ++column[std::lround(ink.x0 * 10) * 100000 + std::lround((ink.x1 - ink.x0) * 10)];
  std::vector<std::string> out;
  if (marks.empty()) return out;
  for (const auto& [n, ink] : swatches) {
    if (column[std::lround(ink.x0 * 10) * 100000 + std::lround((ink.x1 - ink.x0) * 10)] >= 8) continue;
    const std::string c = reader.colour(n);
    if (c.empty() || grey(c)) continue;
    const bool used = std::any_of(marks.begin(), marks.end(), [&](const std::string& m) { return nearColour(m, c, 3); });
    if (!used) out.push_back("legend swatch " + c + " at " + describe(ink) + " that no mark shows");
  }
  return out;
}

// Each colour bar whose slices do not run in one order of colour beside its
// labels running in one order of value, as a message: the slices of a
// legend, eight or more filled rectangles in one column (or row), read from
// the page's pixels, must change their colour monotonically in each channel
// taken as the palette's ramp does between its ends, never turning back on
// more than a rounding; the bar's numbers beside it rise or fall.
inline std::vector<std::string> colourBarsOutOfOrder(const InkReader& reader, double zoom) {
  const InkReader::Pixels pixels = reader.pixels(zoom);
  std::map<std::string, std::vector<InkBox>> bars;  // legend group and column: the slices
  for (pugi::xpath_node x : reader.document().select_nodes("//rect")) {
    const pugi::xml_node n = x.node();
    const std::string legend = groupOf(n, "legend");
    if (legend.empty()) continue;
    const InkBox ink = reader.ink(n);
    if (ink.empty()) continue;
    bars[legend + " " + std::to_string(std::lround(ink.x0 * 10)) + " " + std::to_string(std::lround((ink.x1 - ink.x0) * 10))]
        .push_back(ink);
  }
  std::vector<std::string> out;
  for (auto& [key, slices] : bars) {
    if (slices.size() < 8) continue;
    std::sort(slices.begin(), slices.end(), [](const InkBox& a, const InkBox& b) { return a.y0 < b.y0; });
    // A palette's ramp is a path through its classes' colours: lightness
    // runs one way from end to end, or, for a diverging one, out from the
    // middle each way. Judged on the sum of the channels.
    std::vector<int> light;
    for (const InkBox& b : slices) {
      const std::string c = pixelColour(pixels, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      if (c.size() != 7) continue;
      light.push_back(std::stoi(c.substr(1, 2), nullptr, 16) + std::stoi(c.substr(3, 2), nullptr, 16) +
                      std::stoi(c.substr(5, 2), nullptr, 16));
    }
    // Count the turns of lightness beyond a rounding: a ramp has at most one.
    int turns = 0, direction = 0;
    for (std::size_t i = 1; i < light.size(); ++i) {
      const int d = light[i] - light[i - 1];
      if (std::abs(d) <= 6) continue;
      const int now = d > 0 ? 1 : -1;
      if (direction != 0 && now != direction) ++turns;
      direction = now;
    }
    if (turns > 1) out.push_back("colour bar " + key.substr(0, key.find(' ')) + " whose slices turn " + std::to_string(turns) + " times");
    // The numbers beside the bar, top to bottom.
    const double x1 = slices.front().x1, y0 = slices.front().y0, y1 = slices.back().y1;
    std::vector<std::pair<double, double>> labels;
    for (const DrawnText& t : drawnTexts(reader)) {
      if (t.ink.empty() || t.ink.x0 < x1 - 0.5 || t.ink.x0 > x1 + 30 || t.ink.y1 < y0 - 5 || t.ink.y0 > y1 + 5) continue;
      if (groupOf(t.node, "legend") != key.substr(0, key.find(' '))) continue;
      if (const auto v = svgcheck::tickNumber(svgcheck::trimmed(t.text))) labels.push_back({(t.ink.y0 + t.ink.y1) / 2, *v});
    }
    std::sort(labels.begin(), labels.end());
    bool up = true, down = true;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      up = up && labels[i].second > labels[i - 1].second;
      down = down && labels[i].second < labels[i - 1].second;
    }
    if (labels.size() >= 2 && !up && !down) out.push_back("colour bar " + key.substr(0, key.find(' ')) + " whose labels are out of order");
  }
  return out;
}

// Each pair of drawn texts whose inks, as librsvg sets them, lie over one
// another by more than `slack` units both ways, as a message; turned texts,
// whose boxes are no outline of their slanted glyphs, are left out.
inline std::vector<std::string> textsOverlapping(const InkReader& reader, double slack) {
  std::vector<std::string> out;
  std::vector<DrawnText> texts;
  for (DrawnText& t : drawnTexts(reader)) {
    if (!t.ink.empty() && t.text.find_first_not_of(" \t") != std::string::npos && !InkReader::turnedText(t.node)) {
      texts.push_back(std::move(t));
    }
  }
  std::sort(texts.begin(), texts.end(), [](const DrawnText& a, const DrawnText& b) { return a.ink.x0 < b.ink.x0; });
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size() && texts[j].ink.x0 < texts[i].ink.x1 - slack; ++j) {
      if (texts[i].ink.overlaps(texts[j].ink, slack)) {
        out.push_back("\"" + texts[i].text + "\" " + describe(texts[i].ink) + " over \"" + texts[j].text + "\" " +
                      describe(texts[j].ink));
      }
    }
  }
  return out;
}

// The turn of a text drawn under `rotate(angle cx cy)` on itself: its angle
// in degrees and its centre.
struct Turn {
  double angle = 0, cx = 0, cy = 0;
};
inline std::optional<Turn> turnOf(const pugi::xml_node& text) {
  std::string t = text.attribute("transform").value();
  if (!t.starts_with("rotate(")) return std::nullopt;
  for (char& c : t) {
    if (c == ',' || c == '(' || c == ')') c = ' ';
  }
  std::istringstream in(t.substr(7));
  Turn turn;
  if (!(in >> turn.angle)) return std::nullopt;
  if (!(in >> turn.cx >> turn.cy)) turn.cx = turn.cy = 0;
  if (std::fabs(std::remainder(turn.angle, 90.0)) <= 0.5) return std::nullopt;
  return turn;
}

// Each pair of texts turned by one angle whose glyphs, read across their
// slant as librsvg sets them, lie over one another by more than `slack`
// units both ways, as a message. Each text's ink is taken as drawn without
// its turn and carried into one frame turned back by that angle, where the
// boxes of the turned lines are true outlines of their glyphs.
inline std::vector<std::string> turnedTextsOverlapping(const InkReader& reader, double slack) {
  std::vector<std::string> out;
  pugi::xml_document level;
  level.reset(reader.document());
  std::map<long, std::vector<std::pair<std::string, InkBox>>> byAngle;  // tenths of a degree
  std::vector<std::tuple<std::string, std::string, Turn>> turned;        // id, text, turn
  for (pugi::xpath_node x : level.select_nodes("//text[@transform]")) {
    pugi::xml_node n = x.node();
    const auto turn = turnOf(n);
    if (!turn) continue;
    const std::string text = textContent(n);
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    turned.emplace_back(n.attribute("id").value(), text, *turn);
    n.remove_attribute("transform");
  }
  if (turned.size() < 2) return out;
  std::ostringstream bytes;
  level.save(bytes, "", pugi::format_raw);
  const InkReader flat(bytes.str());
  constexpr double kDegree = 3.14159265358979323846 / 180;
  for (const auto& [id, text, turn] : turned) {
    const pugi::xml_node n = flat.document().find_node([&](const pugi::xml_node& k) { return id == k.attribute("id").value(); });
    InkBox b = flat.ink(n);
    if (b.empty()) continue;
    // The centre turned back by the angle: where the text's own frame puts it.
    const double c = std::cos(-turn.angle * kDegree), s = std::sin(-turn.angle * kDegree);
    const double bx = turn.cx * c - turn.cy * s - turn.cx, by = turn.cx * s + turn.cy * c - turn.cy;
    byAngle[std::lround(turn.angle * 10)].push_back({text, {b.x0 + bx, b.y0 + by, b.x1 + bx, b.y1 + by}});
  }
  for (const auto& [angle, boxes] : byAngle) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        if (!boxes[i].second.overlaps(boxes[j].second, slack)) continue;
        out.push_back("\"" + boxes[i].first + "\" over \"" + boxes[j].first + "\", both turned by " +
                      std::to_string(static_cast<double>(angle) / 10) + "°, across their slant");
      }
    }
  }
  return out;
}

// Whether a node is drawn inside a group whose id starts with `prefix`.
inline bool inGroup(const pugi::xml_node& node, std::string_view prefix) {
  for (pugi::xml_node n = node.parent(); n && n.type() == pugi::node_element; n = n.parent()) {
    if (std::string_view(n.attribute("id").value()).starts_with(prefix)) return true;
  }
  return false;
}

// What a reader finds wrong with a chart's key and its points' names, one
// line each: a key entry cut with "…" or saying `emptyNote` (the words the
// renderer adds to a class no mark falls in), and a point's name whose ink
// lies over the key's.
inline std::vector<std::string> keyAndNameProblems(const InkReader& reader, std::string_view emptyNote) {
  std::vector<std::string> out;
  InkBox key;
  const std::vector<DrawnText> texts = drawnTexts(reader);
  for (const DrawnText& t : texts) {
    if (!inGroup(t.node, "legend")) continue;
    key.add(t.ink);
    if (t.text.find("\u2026") != std::string::npos) out.push_back("a key entry cut: \"" + t.text + "\"");
    if (!emptyNote.empty() && t.text.find(emptyNote) != std::string::npos)
      out.push_back("a key entry said empty: \"" + t.text + "\"");
  }
  for (const DrawnText& t : texts) {
    if (!inGroup(t.node, "point-labels") || t.ink.empty() || key.empty()) continue;
    if (t.ink.overlaps(key, 0.5))
      out.push_back("the point's name \"" + t.text + "\" " + describe(t.ink) + " over the key " + describe(key));
  }
  return out;
}

// What a reader finds wrong in a picture as librsvg draws it, one line each:
// a text or any ink past the page or a text past its clip by more than
// `slack` units, a text less than 2 units tall, texts over one another
// (turned ones read across their slant), an axis whose numbers stand out of
// order, a key's swatch no mark shows and a colour bar out of its palette's
// order.
inline std::vector<std::string> inkProblems(const std::string& svg, double slack) {
  const InkReader reader(svg);
  if (!reader.ok()) return {"librsvg reads no picture: " + reader.message()};
  std::vector<std::string> out;
  for (auto* check : {&textsOutside, &inkOutsidePage, &textsOverlapping, &turnedTextsOverlapping}) {
    for (std::string& p : check(reader, slack)) out.push_back(std::move(p));
  }
  for (std::string& p : textsTooSmall(reader, 2)) out.push_back(std::move(p));
  for (std::string& p : ticksOutOfOrder(reader)) out.push_back(std::move(p));
  for (std::string& p : swatchesWithoutMarks(reader)) out.push_back(std::move(p));
  for (std::string& p : colourBarsOutOfOrder(reader, 2)) out.push_back(std::move(p));
  return out;
}

// What a reader finds wrong in a drawn chart: what the markup alone tells
// (`readerProblems`: a page within A3, marks large enough to see, labels not
// twice) and what it shows as librsvg draws it (`inkProblems`).
inline std::vector<std::string> readingProblems(const std::string& svg) {
  std::vector<std::string> out = readerProblems(svg, 1);
  for (std::string& p : inkProblems(svg, 1)) out.push_back("as drawn: " + std::move(p));
  return out;
}

}  // namespace kestrow::charts::testing
