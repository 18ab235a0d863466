#pragma once
// A picture read as an SVG engine draws it: librsvg gives each element's ink
// rectangle after its transforms, <use> references, style sheets and fonts,
// and the page's rendered pixels. What it cannot tell, which clip an element
// is drawn under, is read from the markup. The test programs that include
// this link librsvg (pkg-config librsvg-2.0).
// (Test support only: this header is not part of the library.)

#include <librsvg/rsvg.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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
    return {inkRect.x, inkRect.y, inkRect.x + inkRect.width, inkRect.y + inkRect.height};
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

// Each text whose ink, as librsvg sets it, leaves the page or the clip it is
// drawn under by more than `slack` units, as a message.
inline std::vector<std::string> textsOutside(const InkReader& reader, double slack) {
  std::vector<std::string> out;
  for (pugi::xpath_node n : reader.document().select_nodes("//text")) {
    const InkBox ink = reader.ink(n.node());
    std::string text;
    for (pugi::xml_node c : n.node().children()) text += c.child_value();
    text += n.node().child_value();
    if (!ink.within(reader.page(), slack)) out.push_back("\"" + text + "\" " + describe(ink) + " leaves the page");
    if (const auto clip = reader.clip(n.node()); clip && !ink.within(*clip, slack)) {
      out.push_back("\"" + text + "\" " + describe(ink) + " leaves its clip " + describe(*clip));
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

}  // namespace kestrow::charts::testing
