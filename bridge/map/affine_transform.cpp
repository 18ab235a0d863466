#include "map/affine_transform.h"

#include <array>

namespace kestrow::map {

CGAffineTransform CGAffineTransform::concatenating(const CGAffineTransform& t2) const {
  return {a * t2.a + b * t2.c,  a * t2.b + b * t2.d,  c * t2.a + d * t2.c,
          c * t2.b + d * t2.d, tx * t2.a + ty * t2.c + t2.tx, tx * t2.b + ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransform::scaledBy(double x, double y) const {
  return {x * a + 0 * c, x * b + 0 * d, 0 * a + y * c, 0 * b + y * d, 0 * a + 0 * c + tx, 0 * b + 0 * d + ty};
}

CGAffineTransform CGAffineTransform::translatedBy(double x, double y) const {
  return {a + 0 * c, b + 0 * d, 0 * a + c, 0 * b + d, x * a + y * c + tx, x * b + y * d + ty};
}

CGAffineTransform CGAffineTransform::inverted() const {
  const double det = a * d - b * c;
  if (det == 0) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

CGPoint applying(const CGPoint& p, const CGAffineTransform& t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGSize applying(const CGSize& s, const CGAffineTransform& t) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect applying(const CGRect& r, const CGAffineTransform& t) {
  if (r.isNull()) return r;
  const std::array<CGPoint, 4> corners = {
      applying(CGPoint{r.minX(), r.minY()}, t), applying(CGPoint{r.maxX(), r.minY()}, t),
      applying(CGPoint{r.minX(), r.maxY()}, t), applying(CGPoint{r.maxX(), r.maxY()}, t)};
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (std::size_t i = 1; i < corners.size(); ++i) {
    if (corners[i].x < x0) x0 = corners[i].x;
    if (corners[i].x > x1) x1 = corners[i].x;
    if (corners[i].y < y0) y0 = corners[i].y;
    if (corners[i].y > y1) y1 = corners[i].y;
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace kestrow::map
