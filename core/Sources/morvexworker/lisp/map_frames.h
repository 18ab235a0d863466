#pragma once
// Sizes, frames and outline of the class maps of a figure laid out in
// columns, and the layer columns (unit polygons, study-area boundary) that
// the figure's maps draw.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "lisp/class_maps.h"

namespace morvex::methods::lisp {

struct MapFrames {
  const std::string& outline;  // empty: no boundary
  const std::string& units;
  double aspect = 0.5;
  const std::vector<std::optional<std::string>>& polygons;  // empty: points
  // How much taller than its size the renderer draws a map in degrees (one
  // over the cosine of the mid latitude, for the part above 11 mm); 1 otherwise.
  double degree_stretch = 1;

  // Whether the maps draw projected coordinates rather than degrees.
  bool planar() const { return units != "degrees"; }
  // Outline series, bare frame without key and a 125 mm wide size on both maps
  // of one of `count` statistics in `columns` columns (at least 1).
  void frame_map_pair(MapPair& maps, uint32_t columns, uint32_t count) const;
  // The height in mm of each map of such a pair.
  double map_height(uint32_t columns, uint32_t count) const;
  // `columns`, raised (up to `count`) until the figure of `count` map pairs,
  // with maps as `frame_map_pair` sizes them, fits the height of an A3 page.
  uint32_t columns_on_a3(uint32_t columns, uint32_t count) const;
  // The "rings" column of the unit polygons, then the "boundary" column; null
  // when there is neither.
  Json map_layer_columns() const;
};

}  // namespace morvex::methods::lisp
