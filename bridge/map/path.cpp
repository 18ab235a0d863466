/*
 * Builds paths, maps them through transforms, measures them and recognises rectangles among them.
 * A path is a flat list of elements, and the count of an element says how many of its three point
 * slots hold data. Comparison, mapping and bounds loop by that count, so an element with a wrong
 * count would be mishandled by all three. The factories fill the list in map-independent
 * coordinates first and apply an optional transform last.
 */
#include "map/path.h"

#include <cmath>

namespace kestrow::map {

std::size_t CGPath::Element::count() const {
  switch (kind) {
    case Kind::move:
    case Kind::line: return 1;
    case Kind::quad: return 2;
    case Kind::curve: return 3;
    case Kind::close: return 0;
  }
  return 0;
}

// Unused slots are left out, so two closes are equal whatever their slots hold.
bool operator==(const CGPath::Element& l, const CGPath::Element& r) {
  if (l.kind != r.kind) return false;
  for (std::size_t k = 0; k < l.count(); ++k) {
    if (!(l.points[k] == r.points[k])) return false;
  }
  return true;
}

CGPathRef CGPath::rect(const CGRect& r, const std::optional<CGAffineTransform>& transform) {
  auto p = make();
  p->appendRect(r);
  if (transform) p->transformInPlace(*transform);
  return p;
}

CGPathRef CGPath::roundedRect(const CGRect& r, double cornerWidth, double cornerHeight,
                              const std::optional<CGAffineTransform>& transform) {
  // Keeping the half extent only when strictly smaller lets a NaN corner size
  // through as a NaN radius.
  const double halfW = r.absWidth() / 2, halfH = r.absHeight() / 2;
  // Each axis is limited by itself: a 10 by 4 rectangle with corners of 3 by 3 gets rx 3 and ry 2,
  // and its upright sides shrink to zero length but stay in the list.
  const double rx = halfW < cornerWidth ? halfW : cornerWidth;
  const double ry = halfH < cornerHeight ? halfH : cornerHeight;
  // Share of the radius from the arc's end to its control point: with rx 2 the control point lies
  // about 1.1 beyond x1 - rx.
  constexpr double k = 0.5522847498;
  const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
  auto p = make();
  p->elements = {
      Element::move({x0 + rx, y0}),
      Element::line({x1 - rx, y0}),
      Element::curve({x1 - rx + rx * k, y0}, {x1, y0 + ry - ry * k}, {x1, y0 + ry}),
      Element::line({x1, y1 - ry}),
      Element::curve({x1, y1 - ry + ry * k}, {x1 - rx + rx * k, y1}, {x1 - rx, y1}),
      Element::line({x0 + rx, y1}),
      Element::curve({x0 + rx - rx * k, y1}, {x0, y1 - ry + ry * k}, {x0, y1 - ry}),
      Element::line({x0, y0 + ry}),
      Element::curve({x0, y0 + ry - ry * k}, {x0 + rx - rx * k, y0}, {x0 + rx, y0}),
      Element::close(),
  };
  if (transform) p->transformInPlace(*transform);
  return p;
}

void CGPath::appendRect(const CGRect& r) {
  elements.push_back(Element::move({r.minX(), r.minY()}));
  elements.push_back(Element::line({r.maxX(), r.minY()}));
  elements.push_back(Element::line({r.maxX(), r.maxY()}));
  elements.push_back(Element::line({r.minX(), r.maxY()}));
  elements.push_back(Element::close());
}

void CGPath::transformInPlace(const CGAffineTransform& t) {
  std::vector<Element> mapped;
  mapped.reserve(elements.size());
  for (const Element& e : elements) {
    Element m = e;
    for (std::size_t k = 0; k < e.count(); ++k) m.points[k] = applying(e.points[k], t);
    mapped.push_back(m);
  }
  elements = std::move(mapped);
}

CGPathRef CGPath::copy(const std::optional<CGAffineTransform>& transform) const {
  auto p = make();
  p->elements = elements;
  if (transform) p->transformInPlace(*transform);
  return p;
}

// Control points can widen the box beyond the drawn curve: from (0,0) to (10,0) with controls
// (0,10) and (10,10) the box is 10 high, though the curve rises to 7.5.
CGRect CGPath::boundingBox() const {
  CGRect box = CGRect::null();
  for (const Element& e : elements) {
    for (std::size_t k = 0; k < e.count(); ++k) box = box.united(CGRect{e.points[k].x, e.points[k].y, 0, 0});
  }
  return box;
}

bool CGPath::isRect(CGRect* slot) const {
  using K = Element::Kind;
  if (elements.size() != 5 || elements[0].kind != K::move || elements[1].kind != K::line ||
      elements[2].kind != K::line || elements[3].kind != K::line || elements[4].kind != K::close) {
    return false;
  }
  const CGPoint p0 = elements[0].points[0], p1 = elements[1].points[0], p2 = elements[2].points[0],
                p3 = elements[3].points[0];
  // Coordinates are compared exactly, so a rotation that leaves rounding errors makes the answer
  // false.
  const bool horizontalFirst = p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x;
  const bool verticalFirst = p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y;
  if (!horizontalFirst && !verticalFirst) return false;
  // p0 and p2 are opposite corners in either winding: (4,3) and (1,1) give origin (1,1) and size 3
  // by 2.
  if (slot) *slot = CGRect{std::min(p0.x, p2.x), std::min(p0.y, p2.y), std::fabs(p2.x - p0.x), std::fabs(p2.y - p0.y)};
  return true;
}

// Starts a new subpath instead of joining the current one; a single point adds just a move.
void CGMutablePath::addLines(const std::vector<CGPoint>& between) {
  if (between.empty()) return;
  elements.reserve(elements.size() + between.size());
  move(between.front());
  for (std::size_t i = 1; i < between.size(); ++i) addLine(between[i]);
}

}  // namespace kestrow::map
