#pragma once
// Points and rectangles of the data layers, with the null rectangle that
// stands for "no extent".

#include <algorithm>
#include <limits>

namespace kestrow::data {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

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
  constexpr bool isNull() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return x == inf || y == inf;
  }
  constexpr double maxX() const { return x + width; }
  constexpr double maxY() const { return y + height; }

  // The smallest rectangle holding both.
  constexpr Rect united(const Rect& o) const {
    if (isNull()) return o;
    if (o.isNull()) return *this;
    const double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return Rect{x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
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
