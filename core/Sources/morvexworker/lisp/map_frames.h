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

  // Outline series, bare frame without key and a 125 mm wide size on both maps
  // of one of `count` statistics in `columns` columns (at least 1).
  void frame_map_pair(MapPair& maps, uint32_t columns, uint32_t count) const;
  // The "rings" column of the unit polygons, then the "boundary" column; null
  // when there is neither.
  Json map_layer_columns() const;
};

}  // namespace morvex::methods::lisp
