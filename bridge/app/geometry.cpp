/*
 * Answers three geometric questions about paths given as lists of parts, stopping at the first hit
 * where one is enough. The two line tests walk consecutive point pairs and, when asked, the pair
 * that closes a ring; containment always closes its rings.
 */
#include "app/geometry.h"

#include <algorithm>
#include <cmath>

namespace kestrow::app {
namespace {

using data::Point;

bool ccw(Point p, Point q, Point r) { return (r.y - p.y) * (q.x - p.x) > (q.y - p.y) * (r.x - p.x); }

// Each segment's ends must lie on opposite sides of the other; four collinear points give false
// throughout, so overlap along one line is no crossing.
bool segmentsCross(Point a, Point b, Point c, Point d) {
  return ccw(a, c, d) != ccw(b, c, d) && ccw(a, b, c) != ccw(a, b, d);
}

}  // namespace

bool Geometry::evenOddContains(const Parts& rings, Point p) {
  bool inside = false;
  for (const std::vector<Point>& ring : rings) {
    const std::size_t n = ring.size();
    if (n < 3) continue;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      const Point& a = ring[i];
      const Point& b = ring[j];
      // Counting a vertex at p.y as not above gives a shared vertex to one side only and skips
      // horizontal edges, so the division below never meets zero.
      if ((a.y > p.y) != (b.y > p.y)) {
        const double xc = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
        if (p.x < xc) inside = !inside;
      }
    }
  }
  return inside;
}

bool Geometry::nearLine(const Parts& parts, Point p, double within, bool closed) {
  for (const std::vector<Point>& part : parts) {
    if (part.empty()) continue;
    if (part.size() == 1) {
      if (std::hypot(part[0].x - p.x, part[0].y - p.y) <= within) return true;
      continue;
    }
    // A ring's last segment runs back to its first point.
    const std::size_t segments = closed ? part.size() : part.size() - 1;
    for (std::size_t k = 1; k <= segments; ++k) {
      const Point a = part[k - 1];
      const Point b = part[k % part.size()];
      const double dx = b.x - a.x, dy = b.y - a.y;
      const double length2 = dx * dx + dy * dy;
      Point nearest = a;
      // Repeated points make a zero-length segment, which is measured from a instead of dividing
      // by zero.
      if (!(length2 <= 0)) {
        // From (0,0) to (10,0) with p (13,4), s is 1.3, clamped to 1, so the distance is 5.
        const double s = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
        nearest = Point{a.x + s * dx, a.y + s * dy};
      }
      if (std::hypot(p.x - nearest.x, p.y - nearest.y) <= within) return true;
    }
  }
  return false;
}

bool Geometry::crosses(const Parts& parts, const data::Rect& rect, bool closed) {
  const double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
  const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const auto qualifies = [&](Point a, Point b) {
    // A segment wholly inside crosses no edge, so its ends are tested first.
    if (rect.contains(a) || rect.contains(b)) return true;
    for (int e = 0; e < 4; ++e) {
      if (segmentsCross(a, b, corners[e], corners[(e + 1) % 4])) return true;
    }
    return false;
  };
  for (const std::vector<Point>& part : parts) {
    const std::size_t n = part.size();
    if (n < 2) continue;
    for (std::size_t k = 1; k < n; ++k) {
      if (qualifies(part[k - 1], part[k])) return true;
    }
    if (closed && qualifies(part[n - 1], part[0])) return true;
  }
  return false;
}

}  // namespace kestrow::app
