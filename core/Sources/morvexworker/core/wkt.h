#pragma once
// The WKT subset the worker draws (POLYGON, MULTIPOLYGON, POINT) and the path
// text charts carry: polygons separated by "|", rings by ";", vertices by ","
// and x and y by one blank, with as many decimals as the map's extent needs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvex::charts {

using Vertex = std::pair<double, double>;
using Ring = std::vector<Vertex>;
using Polygon = std::vector<Ring>;

// The content of one WKT text: polygons or a point, never both.
struct WktShape {
  std::vector<Polygon> polygons;
  Vertex point{0.0, 0.0};
  bool has_point = false;
};

// Bounding box of vertices; empty (min above max) until a vertex is added.
struct Bounds {
  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  void add(const Vertex& v) noexcept {
    min_x = std::min(min_x, v.first);
    max_x = std::max(max_x, v.first);
    min_y = std::min(min_y, v.second);
    max_y = std::max(max_y, v.second);
  }
  void add(const Polygon& polygon) noexcept {
    for (const Ring& ring : polygon) {
      for (const Vertex& v : ring) add(v);
    }
  }
};

// Never fails: a text it cannot read, or a geometry of another type, gives an
// empty shape. Z and M coordinates are ignored.
WktShape read_wkt(std::string_view text);

// Reads "x y[ ...], x y[ ...], ...)" from text[pos], appending the pairs to the
// ring. True leaves pos on the closing ")"; false on a bad number, a
// coordinate beyond 1e15 or NaN, or the end of the text.
bool read_coordinates(std::string_view text, size_t& pos, Ring& ring);

// Fixed notation with the given decimals (0 to 12), trailing zeros and a
// trailing point removed, "-0" written as "0".
std::string format_coordinate(double value, int32_t decimals);
// Appends the same text to out.
void append_coordinate(double value, int32_t decimals, std::string& out);

// Decimals that resolve about a hundred-thousandth of the extent, 0 to 12; 6
// for an extent of 0 or NaN.
int32_t coordinate_decimals(double extent);

// A path text with every vertex moved by `move(x, y)` (both by reference) and
// written with `decimals`; the separators stay as they were.
template <typename Move>
std::string moved_path(const std::string& path, int32_t decimals, Move move) {
  std::string out;
  out.reserve(path.size() + path.size() / 2);
  size_t at = 0;
  while (at < path.size()) {
    const char c = path[at];
    if (c == ',' || c == ';' || c == '|') {
      out += c;
      ++at;
      continue;
    }
    const char* begin = path.c_str() + at;
    char* end = nullptr;
    double x = std::strtod(begin, &end);
    double y = std::strtod(end, &end);
    at = static_cast<size_t>(end - path.c_str());
    if (end == begin) {
      ++at;  // nothing a path writes; skipped rather than looped on
      continue;
    }
    move(x, y);
    append_coordinate(x, decimals, out);
    out += ' ';
    append_coordinate(y, decimals, out);
  }
  return out;
}

// Appends the ring's vertices: the closing vertex left out, consecutive
// vertices that format alike written once.
void write_ring(const Ring& ring, int32_t decimals, std::string& path);

// Appends the path text of the polygons ("|" between polygons, ";" between rings).
void write_polygons(const std::vector<Polygon>& polygons, int32_t decimals, std::string& path);

}  // namespace morvex::charts
