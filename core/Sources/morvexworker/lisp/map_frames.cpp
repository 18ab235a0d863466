#include "lisp/map_frames.h"

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/outline_layers.h"
#include "lisp/chart_parts.h"

namespace morvex::methods::lisp {

void MapFrames::frame_map_pair(MapPair& maps, uint32_t columns, uint32_t count) const {
  const double w = (count % columns == 0 ? 160.0 : 190.0) / static_cast<double>(columns) - 3.0;
  const double height = charts::bare_map_height(w, aspect);
  for (Json* map : {&maps.value_map, &maps.significance_map}) {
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
