#pragma once
// The shapes of a layer's units, read from its ".geom" WKT texts, as path texts
// or point coordinates ready for a chart; layers beyond the drawing limits give
// nothing to draw.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/morvex.h"

namespace morvex::charts {

// Beyond these a layer is not drawn at all, so no chart carries more path text.
inline constexpr int64_t kMaxLayerUnits = 100000;
inline constexpr int64_t kMaxLayerVertices = 500000;

struct LayerShapes {
  enum Kind : int32_t { kNothing = 0, kPolygons = 1, kPoints = 2 };
  int32_t kind = kNothing;
  std::vector<std::optional<std::string>> paths;  // kind 1: one per row, absent without a shape
  std::vector<double> x;                          // kind 2: one per row, NA without a point
  std::vector<double> y;
  uint64_t vertices = 0;  // ring vertices (closing ones included), 4 per tile, 1 per point
  double width = 0.0;     // extent of every coordinate read
  double height = 0.0;
};

// The lattice step of the values, or 0 when they form no lattice; on success
// the number of levels from the smallest to the largest value goes to levels.
double grid_step(std::span<const double> values, double& levels);

// Reads one WKT text (null = missing) per row. Points on a dense lattice are
// drawn as square tiles. overflow, when given, tells whether a limit was passed.
LayerShapes parse_wkt_paths(std::span<const char* const> texts, bool* overflow = nullptr);

// Whether a table's ".geom" text column holds a polygon: its rows are areas,
// not points.
bool holds_polygons(const morvex_table& table);

// The polygon path of each row of a table's ".geom" text column, or an empty
// list when the table has no polygon texts or its layer cannot be drawn (the
// latter with an info note, since the run goes on without the polygons).
std::vector<std::optional<std::string>> layer_polygons(const morvex_table& table, Context& context);

}  // namespace morvex::charts
