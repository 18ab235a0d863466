#pragma once
// The study-area outline of a map: the path text of its polygons and, for a
// list of points or grid cells, which of them lie inside (even-odd rule, so
// holes stay outside), found through horizontal bands of each polygon's edges.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/wkt.h"

namespace morvex::charts {

struct MapOutline {
  std::string path;                                    // empty when the outline has no polygon
  std::vector<uint8_t> inside;                         // per point: 1 inside, 0 outside
  uint64_t inside_count = 0;                           // entries of inside equal to 1
  std::vector<std::optional<std::string>> cell_paths;  // per grid cell, when the grid has polygons
};

struct PolygonEdge {
  double x1, y1, x2, y2;
};

// The search structure of one polygon: its bounding box and its edges filed into
// floor(sqrt(N)) horizontal bands (N its vertex count), each edge in every band
// its y range touches.
struct PolygonIndex {
  double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0;
  double band_height = 1.0;
  std::vector<std::vector<PolygonEdge>> bands;
};

PolygonIndex index_polygon(const Polygon& polygon);

// Even-odd test of one point; a NaN coordinate is never inside.
bool polygon_contains(const PolygonIndex& index, double px, double py);

// The outline of the polygons of the WKT texts (null = missing; points and
// unreadable texts add nothing), with the inside flags of the points
// (x[i], y[i]) for i below the shorter of the two lengths. Without any
// polygon the outline is empty and so are its flags.
MapOutline make_outline(std::span<const char* const> texts, std::span<const double> x, std::span<const double> y);

}  // namespace morvex::charts
