/*
 * Turns the optional boundary input into what the map charts draw: an outline path, inside flags
 * for grid cells and JSON layer objects. The outline functions read the geometry texts, hand them
 * to make_outline and report an unusable boundary as an info note instead of an error. The layer
 * functions then take the resulting path or MapOutline, and an empty path or null outline carries
 * through as a null Json. Nothing is kept between calls; notes go to the caller's Context.
 */
#include "core/outline_layers.h"

#include <utility>

#include "core/charts.h"
#include "core/wkt_paths.h"

namespace morvex::charts {
namespace {

// The ".geom" texts of the boundary input, or nothing when it has no text column.
std::optional<std::span<const char* const>> boundary_texts(const Params& params, const Inputs& inputs) {
  // A non-string parameter or an unknown input name throws here, so nullopt stands just for a
  // missing or non-text ".geom" column. The returned span borrows the request's memory.
  const morvex_table& table = inputs.table(params.get_string("boundary"));
  const morvex_column* geom = find_field(table, ".geom");
  if (geom == nullptr || geom->type != MORVEX_COL_STRING) return std::nullopt;
  return as_text(*geom);
}

Json layer_object(std::string_view name, Json label, Json strings) {
  return Json::object({{"name", std::string(name)}, {"label", std::move(label)}, {"strings", std::move(strings)}});
}

}  // namespace

std::string boundary_outline(const Params& params, const Inputs& inputs, Context& context) {
  if (!params.has("boundary")) return {};
  const auto texts = boundary_texts(params, inputs);
  if (!texts) {
    context.info("The boundary layer has no geometry here: the maps draw no outline.",
                 "边界图层在此没有几何：地图不画轮廓。");
    return {};
  }
  // Empty coordinate spans ask for the path alone, with no inside flags.
  MapOutline outline = make_outline(*texts, {}, {});
  if (outline.path.empty()) {
    context.info("The boundary layer has no polygon: the maps draw no outline.", "边界图层没有面：地图不画轮廓。");
  }
  // The path is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(outline.path);
}

std::optional<MapOutline> cell_outline(const Params& params, const Inputs& inputs, std::span<const double> cell_x,
                                       std::span<const double> cell_y, Context& context,
                                       const morvex_table* grid) {
  const size_t n = cell_x.size();
  std::optional<MapOutline> result;
  if (params.has("boundary")) {
    const auto texts = boundary_texts(params, inputs);
    if (!texts) {
      context.info("The boundary layer has no geometry here: the maps show every cell.",
                   "边界图层在此没有几何：地图显示全部格元。");
    } else {
      MapOutline o = make_outline(*texts, cell_x, cell_y);
      if (o.path.empty()) {
        context.info("The boundary layer has no polygon: the maps show every cell.",
                     "边界图层没有面：地图显示全部格元。");
      } else if (o.inside_count > 0) {
        const std::string k = std::to_string(o.inside_count), total = std::to_string(n);
        context.info("The maps show the " + k + " of " + total +
                         " cells inside the boundary; the fields and tables keep them all.",
                     "地图显示边界内的 " + k + " 个格元（共 " + total + " 个）；字段和各表保留全部格元。");
        // The outline is kept only when it holds a cell. Otherwise result stays empty, so that a
        // boundary elsewhere does not hide the whole grid.
        result = std::move(o);
      } else {
        context.info(
            "No grid cell lies inside the boundary (is it in another coordinate system?): the maps show every cell.",
            "没有格元位于边界内（坐标系是否不同？）：地图显示全部格元。");
      }
    }
  }
  if (grid != nullptr) {
    std::vector<std::optional<std::string>> cells = layer_polygons(*grid, context);
    // Polygons are matched to cells by position, so a table of another length is dropped: 99
    // polygons for 100 cells leave the result as it was.
    if (!cells.empty() && cells.size() == n) {
      if (!result) {
        result.emplace();
        // Without a usable boundary each cell counts as inside and the path stays empty, so
        // polygon_layer later emits the units without an outline.
        result->inside.assign(n, 1);
        result->inside_count = n;
      }
      result->cell_paths = std::move(cells);
    }
  }
  return result;
}

Json boundary_layer(std::string_view name, const std::string& path) {
  if (path.empty()) return Json();
  return Json::array({layer_object(name, text("Study-area boundary", "研究区边界"), Json::array({path}))});
}

Json polygon_layer_with_labels(std::string_view name, const std::string& path,
                               const std::vector<std::optional<std::string>>& unit_paths) {
  Json layers = boundary_layer(name, path);
  if (unit_paths.empty()) return layers;
  // boundary_layer gave null for an empty path, and push needs an array.
  if (layers.is_null()) layers = Json::array();
  Json::Items strings;
  strings.reserve(unit_paths.size());
  for (const auto& p : unit_paths) strings.emplace_back(p ? Json(*p) : Json());
  layers.push(layer_object("units", text("Polygons", "面"), Json::array(std::move(strings))));
  return layers;
}

Json polygon_layer(std::string_view name, const MapOutline* outline) {
  if (outline == nullptr) return Json();
  std::vector<std::optional<std::string>> kept;
  const size_t n = std::min(outline->cell_paths.size(), outline->inside.size());
  for (size_t i = 0; i < n; ++i) {
    // A kept cell without a polygon stays as nullopt and becomes a null string, which holds its
    // place among the units.
    if (outline->inside[i] == 1) kept.push_back(outline->cell_paths[i]);
  }
  return polygon_layer_with_labels(name, outline->path, kept);
}

}  // namespace morvex::charts
