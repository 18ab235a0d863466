#pragma once
// The vector path every drawing operation takes: a shared list of move, line,
// curve and close elements, kept exactly as appended.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "map/affine_transform.h"

namespace kestrow::map {

enum class CGPathElementType : std::uint8_t { moveToPoint, addLineToPoint, addQuadCurveToPoint, addCurveToPoint, closeSubpath };

// What a visitor sees of one element; `points` is valid during the visit only.
struct CGPathElement {
  CGPathElementType type;
  const CGPoint* points;
};

class CGPath;
using CGPathRef = std::shared_ptr<CGPath>;

class CGPath {
 public:
  // The kinds follow `CGPathElementType` position for position.
  struct Element {
    enum class Kind : std::uint8_t { move, line, quad, curve, close };
    Kind kind = Kind::close;
    std::array<CGPoint, 3> points{};

    static Element move(CGPoint p) { return {Kind::move, {p}}; }
    static Element line(CGPoint p) { return {Kind::line, {p}}; }
    static Element quad(CGPoint control, CGPoint end) { return {Kind::quad, {control, end}}; }
    static Element curve(CGPoint c1, CGPoint c2, CGPoint end) { return {Kind::curve, {c1, c2, end}}; }
    static Element close() { return {}; }
    // Stored points: one, one, two, three or none.
    std::size_t count() const;
    friend bool operator==(const Element& l, const Element& r);
  };

  CGPath() = default;

  static CGPathRef make() { return std::make_shared<CGPath>(); }
  static CGPathRef rect(const CGRect& r, const std::optional<CGAffineTransform>& transform = std::nullopt);
  // Corners of a quarter circle's cubic approximation, radii at most half the extents.
  static CGPathRef roundedRect(const CGRect& r, double cornerWidth, double cornerHeight,
                               const std::optional<CGAffineTransform>& transform = std::nullopt);

  std::vector<Element> elements;

  void appendRect(const CGRect& r);
  void transformInPlace(const CGAffineTransform& t);
  bool isEmpty() const { return elements.empty(); }
  // Always a plain path, never a mutable one.
  CGPathRef copy(const std::optional<CGAffineTransform>& transform = std::nullopt) const;
  // Control points included; the null rectangle for a path without points.
  CGRect boundingBox() const;
  // A move, three lines and a close around an axis-parallel rectangle (either
  // winding); `slot` is filled only then.
  bool isRect(CGRect* slot = nullptr) const;

  template <class Visitor>
  void applyWithBlock(Visitor&& visit) const {
    std::array<CGPoint, 3> buffer{};
    for (const Element& e : elements) {
      const std::size_t n = e.count();
      for (std::size_t k = 0; k < n; ++k) buffer[k] = e.points[k];
      visit(CGPathElement{static_cast<CGPathElementType>(e.kind), buffer.data()});
    }
  }
};

class CGMutablePath : public CGPath {
 public:
  static std::shared_ptr<CGMutablePath> make() { return std::make_shared<CGMutablePath>(); }

  void move(CGPoint to) { elements.push_back(Element::move(to)); }
  void addLine(CGPoint to) { elements.push_back(Element::line(to)); }
  void addLines(const std::vector<CGPoint>& between);
  void addQuadCurve(CGPoint to, CGPoint control) { elements.push_back(Element::quad(control, to)); }
  void addCurve(CGPoint to, CGPoint control1, CGPoint control2) {
    elements.push_back(Element::curve(control1, control2, to));
  }
  void closeSubpath() { elements.push_back(Element::close()); }
  void addRect(const CGRect& r) { appendRect(r); }
};

}  // namespace kestrow::map
