#pragma once
// The coordinate data of map charts outside their numeric columns: polygon
// rings stored as text, and the extent of a chart's map data.

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::data {

class Reprojector;

namespace mapchart {

struct Point {
  double x;
  double y;
  friend bool operator==(const Point&, const Point&) = default;
};

// The polygons of one feature. Text form: "x y" points joined by "," into
// rings, rings by ";" into polygons (outer ring first, then its holes),
// polygons by "|".
struct Rings {
  using Ring = std::vector<Point>;
  using Polygon = std::vector<Ring>;
  std::vector<Polygon> polygons;

  // Nothing for an absent text and for any text that breaks the grammar;
  // ring texts come from run folders, so the reader is linear and never reads
  // past the end of the text.
  static std::optional<Rings> read(const std::optional<std::string>& text);
  static std::optional<Rings> read(std::string_view text);

  // Every point of every ring, in text order.
  std::vector<Point> flat() const;
  // Scaled and converted, written back as text. Points that fail to convert
  // are left out, then rings under 3 points, and with an outer ring under 3
  // points its whole polygon; the empty text when nothing is left.
  std::string transformed(double scale, const Reprojector& by) const;
  // The text of the rings whose flat points, already converted, stand in xs
  // and ys from `index` on; `index` moves past them. Lets many texts share
  // one conversion.
  std::string written(std::span<const double> xs, std::span<const double> ys, std::size_t& index) const;

  friend bool operator==(const Rings&, const Rings&) = default;
};

// The shortest text that reads back to the same double, whole numbers with a
// ".0" (500000.0), tiny and huge ones in exponent form (1e-05).
std::string ringNumber(double v);

struct Bounds {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();

  bool empty() const { return x0 > x1; }
  // Takes in each corner of `other` whose two values are finite.
  void add(const Bounds& other);
  // Takes in the point when both its values are finite.
  void widen(double x, double y);
};

}  // namespace mapchart
}  // namespace kestrow::data
