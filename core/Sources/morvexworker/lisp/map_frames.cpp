/*
 * Derives the height of a map from the column count, and uses that height both to size a pair of
 * maps and to find how many columns fit the page. The polygons and boundary that the maps draw are
 * built separately and tied to them by layer name.
 */
#include "lisp/map_frames.h"

#include <algorithm>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/outline_layers.h"
#include "lisp/chart_parts.h"

namespace morvex::methods::lisp {

double MapFrames::map_height(uint32_t columns, uint32_t count) const {
  // The column count must not be zero here. Six maps in 3 columns get 160 / 3 - 3 = 50.3 mm each,
  // five get 190 / 3 - 3 = 60.3 mm.
  const double w = (count % columns == 0 ? 160.0 : 190.0) / static_cast<double>(columns) - 3.0;
  return charts::bare_map_height(w, aspect);
}

uint32_t MapFrames::columns_on_a3(uint32_t columns, uint32_t count) const {
  // A figure stands two map rows per row of statistics, plus about 40 mm of
  // title, caption, gaps and key; A3 is 420 mm tall.
  while (columns >= 1 && columns < count) {
    // Rounds up: 5 statistics in 2 columns take 3 rows, so 6 map rows, each at most 380 / 6 = 63.3
    // mm as drawn.
    const double rows = 2.0 * static_cast<double>((count + columns - 1) / columns);
    const double drawn = (map_height(columns, count) - 11) * degree_stretch + 11;
    if (rows * drawn + 40 <= 420) break;
    ++columns;
  }
  return columns;
}

void MapFrames::frame_map_pair(MapPair& maps, uint32_t columns, uint32_t count) const {
  const double height = map_height(columns, count);
  for (Json* map : {&maps.value_map, &maps.significance_map}) {
    // The name must match the layer built in map_layer_columns.
    if (!outline.empty()) charts::add_outline_series(*map, "boundary");
    charts::set_map_frame(*map, units, false);
    map->set("size", Json::object({{"width", 125}, {"height", height}}));
  }
}

Json MapFrames::map_layer_columns() const {
  Json boundary = charts::boundary_layer("boundary", outline);
  if (polygons.empty()) return boundary;
  Json::Items rings;
  rings.reserve(polygons.size());
  for (const std::optional<std::string>& path : polygons) {
    // A unit without a path becomes null, so later rings keep their positions.
    rings.push_back(path ? Json(*path) : Json(nullptr));
  }
  Json columns = Json::array();
  columns.push(Json::object({{"name", "rings"},
                             {"label", bilingual_text("Polygons", "面")},
                             {"strings", Json::array(std::move(rings))}}));
  if (!boundary.is_null()) {
    for (const Json& column : boundary.items()) columns.push(column);
  }
  return columns;
}

}  // namespace morvex::methods::lisp
