#pragma once
// Points, sizes and rectangles of the data layers, with the null rectangle
// that stands for "no extent". The map canvas draws with these same types.

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrow::data {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle may have a negative width or height; its edges are then taken
// from the standardised form, as the platform's rectangles do.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // A union with the null rectangle gives the other rectangle.
  static constexpr Rect null() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect{inf, inf, 0, 0};
  }
  static constexpr Rect zero() { return Rect{}; }
  constexpr bool isNull() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return x == inf || y == inf;
  }
  // Not null, and every edge a finite number.
  bool isFinite() const {
    return !isNull() && std::isfinite(minX()) && std::isfinite(minY()) && std::isfinite(maxX()) &&
           std::isfinite(maxY());
  }
  constexpr Point origin() const { return {x, y}; }
  constexpr Size size() const { return {width, height}; }

  constexpr double minX() const { return width < 0 ? x + width : x; }
  constexpr double maxX() const { return width < 0 ? x : x + width; }
  constexpr double midX() const { return x + width / 2; }
  constexpr double minY() const { return height < 0 ? y + height : y; }
  constexpr double maxY() const { return height < 0 ? y : y + height; }
  constexpr double midY() const { return y + height / 2; }
  // Non-negative extents.
  constexpr double absWidth() const { return width < 0 ? -width : width; }
  constexpr double absHeight() const { return height < 0 ? -height : height; }

  constexpr Rect standardized() const {
    if (isNull()) return *this;
    return Rect{minX(), minY(), absWidth(), absHeight()};
  }

  // The smallest rectangle holding both.
  constexpr Rect united(const Rect& o) const {
    if (isNull()) return o;
    if (o.isNull()) return *this;
    const double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    return Rect{x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
  }
  // True when the two share an area or a piece of edge; never for the null rectangle.
  constexpr bool intersects(const Rect& o) const {
    if (isNull() || o.isNull()) return false;
    return std::max(minX(), o.minX()) <= std::min(maxX(), o.maxX()) &&
           std::max(minY(), o.minY()) <= std::min(maxY(), o.maxY());
  }
  // The lower and left edges belong to the rectangle, the upper and right do not.
  constexpr bool contains(Point p) const {
    if (isNull()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  // Each side moved inwards; the null rectangle for an inset past the middle.
  constexpr Rect insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    const Rect s = standardized();
    const Rect r{s.x + dx, s.y + dy, s.width - 2 * dx, s.height - 2 * dy};
    return r.width < 0 || r.height < 0 ? null() : r;
  }
  constexpr Rect offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    const Rect s = standardized();
    return Rect{s.x + dx, s.y + dy, s.width, s.height};
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Growing bounds of points, from the null rectangle.
struct Bounds {
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();

  void add(double px, double py) {
    minX = std::min(minX, px);
    minY = std::min(minY, py);
    maxX = std::max(maxX, px);
    maxY = std::max(maxY, py);
  }
  bool empty() const { return !(minX <= maxX); }
  Rect rect() const { return empty() ? Rect::null() : Rect{minX, minY, maxX - minX, maxY - minY}; }
};

}  // namespace kestrow::data
