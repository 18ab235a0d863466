/*
 * Each override appends one Call through add and fills in just the arguments that operation
 * received, so the other fields keep their defaults. Tests read calls directly, or use ops for the
 * bare sequence and only for the calls of one kind. Nothing is rendered, and save and restore are
 * merely logged, so recorded state does not carry over from one call to the next.
 */
#pragma once
// A drawing surface that records every call with its arguments, in order,
// for tests of what the map and layout renderers hand to a surface.
// (Test support only: this header is not part of the library.)

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "map/drawing_surface.h"

namespace kestrow::map::testing {

// Which fields mean something depends on op: alpha is set by an alpha call alone, so the 0 in a
// draw call is the default and not the opacity in effect.
struct Call {
  std::string op;  // save, restore, clip, alpha, draw, rect, ellipse, cells, text, image
  CGPath path;
  CGRect rect;
  std::optional<std::array<double, 4>> fill;
  std::optional<std::array<double, 4>> stroke;
  bool evenOdd = false;
  double width = 0;
  double alpha = 0;
  std::string text;
  CGPoint at;
  std::optional<NSFont> font;
  // Borrowed address of the caller's image, good for identity checks; dereference it only while
  // that image is alive.
  const data::CGImage* image = nullptr;

  // Closed subpaths of the path: the cells a `cells` call fills.
  std::size_t closes() const {
    std::size_t n = 0;
    for (const auto& e : path.elements) n += e.kind == CGPath::Element::Kind::close;
    return n;
  }
};

// No colour gives nullopt, which keeps "not painted" distinct from a fully transparent colour.
// Otherwise up to three components are copied unconverted and the last slot comes from alpha(): a
// list holding just 0.5 with alpha 1 gives {0.5, 0, 0, 1}.
inline std::optional<std::array<double, 4>> components(const CGColorRef& c) {
  if (!c) return std::nullopt;
  std::array<double, 4> out{0, 0, 0, c->alpha()};
  if (const auto& list = c->components()) {
    for (std::size_t k = 0; k < 3 && k < list->size(); ++k) out[k] = (*list)[k];
  }
  return out;
}

class RecordingSurface final : public DrawingSurface {
 public:
  std::vector<Call> calls;

  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.op);
    return out;
  }
  std::vector<Call> only(const std::string& op) const {
    std::vector<Call> out;
    for (const auto& c : calls) {
      if (c.op == op) out.push_back(c);
    }
    return out;
  }

  void save() override { add("save"); }
  void restore() override { add("restore"); }
  void clip(const CGPath& to) override { add("clip").path = to; }
  void setAlpha(double alpha) override { add("alpha").alpha = alpha; }
  void draw(const CGPath& path, const CGColorRef& fill, bool evenOdd, const CGColorRef& stroke,
            double lineWidth) override {
    Call& c = add("draw");
    c.path = path;
    c.fill = components(fill);
    c.stroke = components(stroke);
    c.evenOdd = evenOdd;
    c.width = lineWidth;
  }
  void rect(const CGRect& rect, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) override {
    Call& c = add("rect");
    c.rect = rect;
    c.fill = components(fill);
    c.stroke = components(stroke);
    c.width = lineWidth;
  }
  void ellipse(const CGRect& in, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) override {
    Call& c = add("ellipse");
    c.rect = in;
    c.fill = components(fill);
    c.stroke = components(stroke);
    c.width = lineWidth;
  }
  void cells(const CGPath& path, const CGColorRef& fill) override {
    Call& c = add("cells");
    c.path = path;
    c.fill = components(fill);
  }
  void text(std::string_view text, CGPoint at, const NSFont& font, const NSColor& color) override {
    Call& c = add("text");
    c.fill = components(color.cgColor());
    // Copied because a string_view does not own its characters, and the record may outlive them.
    c.text = std::string(text);
    c.at = at;
    c.font = font;
  }
  void image(const data::CGImage& image, const CGRect& in) override {
    Call& c = add("image");
    c.rect = in;
    c.image = &image;
  }

 private:
  // The reference points into calls, so the next add may invalidate it when the vector grows;
  // finish filling one record before adding another.
  Call& add(const char* op) {
    calls.emplace_back();
    calls.back().op = op;
    return calls.back();
  }
};

}  // namespace kestrow::map::testing
