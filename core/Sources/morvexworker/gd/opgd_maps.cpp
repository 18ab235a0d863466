/*
 * Turns the layer's WKT geometry and the core's strata into the JSON text of one chart with a
 * scatter panel per factor. The geometry is parsed once and stored in columns shared by the chart,
 * while a panel adds unit numbers, stratum labels and means. The panels are built in parallel, and
 * the one at panels.best also leaves a copy with its own geometry in panels.map_panel. Geometry
 * that cannot be drawn ends the work before any panel is built, with a note and an empty text.
 */
#include "gd/opgd_maps.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/context.h"
#include "core/json_pool.h"
#include "core/outline_layers.h"
#include "core/thread_pool.h"
#include "core/wkt_paths.h"

namespace morvex::opgd::report {
namespace {

// Used both as the label in the data and as the key under which the legend finds its translation,
// so the two have to stay the same text.
constexpr const char* kNoStratum = "(no stratum)";

// The height is the larger of what legend and map need. Thirty strata ask for 22 + 3.7 * 31 =
// 136.7; a layer 6 wide and 4 high asks for 22 + 52 * 4 / 6 = 56.7. A layer of zero width has no
// ratio and gets 74, the height of a square one.
double panel_height(const charts::LayerShapes& shapes, size_t legend_rows) {
  const double legend = 22.0 + 3.7 * static_cast<double>(legend_rows + 1);
  double map = shapes.width > 0 ? 22.0 + 52.0 * (shapes.height / shapes.width) : 74.0;
  // The limits hold for the map alone; a long legend may still take the panel above 110.
  map = std::clamp(map, 45.0, 110.0);
  return std::max(legend, map);
}

}  // namespace

std::string risk_mean_maps(const ReportInput& input, const std::vector<PaletteChoice>& palettes,
                           FeaturePanels& panels, Context& ctx) {
  if (input.geometry.empty()) {
    ctx.info("The layer has no geometry: the maps of the risk means are left out.", "图层没有几何：风险均值地图未生成。");
    return {};
  }
  bool over_limit = false;
  charts::LayerShapes shapes = charts::parse_wkt_paths(input.geometry, &over_limit);
  if (over_limit) {
    const std::string units = std::to_string(charts::kMaxLayerUnits);
    const std::string vertices = std::to_string(charts::kMaxLayerVertices);
    ctx.info("The maps of the risk means are left out (more than " + units + " units or " + vertices + " vertices).",
             "风险均值地图未生成（超过 " + units + " 个单元或 " + vertices + " 个顶点）。");
  }
  if (shapes.kind == charts::LayerShapes::kNothing) {
    // Over the limit a note has already been written, so this one is kept for layers that hold no
    // drawable shape.
    if (!over_limit) {
      ctx.info("The layer has no points or polygons: the maps of the risk means are left out.",
               "图层没有点或面：风险均值地图未生成。");
    }
    return {};
  }

  const Output& out = input.output;
  const size_t units = input.geometry.size();
  const Json x_title = input.geographic ? text("Longitude", "经度") : text("X coordinate", "X 坐标");
  const Json y_title = input.geographic ? text("Latitude", "纬度") : text("Y coordinate", "Y 坐标");
  const bool polygons = shapes.kind == charts::LayerShapes::kPolygons;

  std::vector<Json> geometry_columns;
  if (polygons) {
    // One entry per unit keeps the rings in line with the unit, stratum and mean columns, which
    // are as long as the geometry.
    shapes.paths.resize(units);
    geometry_columns.push_back(optional_string_column("rings", text("Polygons", "面"), shapes.paths));
  } else {
    geometry_columns.push_back(number_column("x", x_title, shapes.x));
    geometry_columns.push_back(number_column("y", y_title, shapes.y));
  }
  // A copy, since the boundary column joins it further down while the best factor's copy takes the
  // geometry columns alone.
  std::vector<Json> shared = geometry_columns;

  // Each panel is as tall as its own legend needs: one factor of many strata
  // would otherwise leave every other map in a cell half empty. The figure
  // gives each row of panels the height of its tallest.
  std::vector<std::vector<std::string>> levels(input.factors.size());
  for (size_t i = 0; i < input.factors.size(); ++i) {
    const std::vector<std::string>& labels = out.strata[i].labels;
    const std::vector<StratumStat>& stats = out.stratum_stats[i];
    for (size_t s = 0; s < stats.size() && s < labels.size(); ++s) {
      // Strata without rows get no palette level and add nothing to the height of the legend.
      if (stats[s].n > 0) levels[i].push_back(labels[s]);
    }
  }

  std::vector<double> unit_numbers(units);
  for (size_t u = 0; u < units; ++u) unit_numbers[u] = static_cast<double>(u + 1);
  const Json unit_column = number_column("unit", text("Unit", "单元"), unit_numbers);
  const Json series =
      polygons ? Json::object({{"mark", "polygon"}, {"rings", "rings"}, {"group", "stratum"}})
               : Json::object({{"mark", "point"}, {"x", "x"}, {"y", "y"}, {"group", "stratum"}});
  const size_t n_factors = input.factors.size();
  // The panels stand two to a row. A single panel or an even number leaves no free cell, so the
  // last panel carries the north arrow and scale bar; with 3, 5 and so on the chart gets a key
  // instead, set at the end.
  const bool keyed_last = n_factors == 1 || n_factors % 2 == 0;

  // The factors' panels share nothing they change: they are built side by
  // side, each in its own place of the list.
  std::vector<Json> list(n_factors);
  // Written by the one call whose index is panels.best and read after parallel_for, so it needs no
  // lock.
  Json map_panel;
  // The mean a unit's colour stands for, as the risk-mean chart writes it: the
  // unit's tip gives it beside the stratum.
  const Json mean_title = text("Mean of " + input.response_name, charts::name_then_zh(input.response_name, "的均值"));
  const auto build_panel = [&](size_t i) {
    const gd::Stratification& s = out.strata[i];
    const std::vector<StratumStat>* stats = i < out.stratum_stats.size() ? &out.stratum_stats[i] : nullptr;
    std::vector<std::string> unit_labels(units, kNoStratum);
    std::vector<double> unit_means(units, morvex_na_real());
    // Codes follow the used rows and the map follows the layer's units; used_rows leads from one
    // to the other. Units that were not used, or whose code is missing, keep the no-stratum label
    // and an NA mean.
    for (size_t r = 0; r < input.used_rows.size() && r < s.codes.size(); ++r) {
      const int32_t code = s.codes[r];
      const int64_t row = input.used_rows[r];
      if (code == gd::kNaCode || code < 1 || static_cast<size_t>(code) > s.labels.size()) continue;
      if (row < 0 || static_cast<size_t>(row) >= units) continue;
      // Codes count from 1: code 2 takes labels[1] and the mean at index 1.
      unit_labels[static_cast<size_t>(row)] = s.labels[static_cast<size_t>(code - 1)];
      if (stats && static_cast<size_t>(code) <= stats->size()) {
        unit_means[static_cast<size_t>(row)] = (*stats)[static_cast<size_t>(code - 1)].mean;
      }
    }
    const std::string& name = input.factors[i].name;
    Json panel = chart_spec("scatter", "opgd-riskmean-map", text(name, name), 90, panel_height(shapes, levels[i].size()),
                            palettes[i].name);
    panel.set("palette", palette_spec(palettes[i], levels[i]));
    const Json stratum_column = string_column("stratum", text("Stratum", "层"), unit_labels);
    const Json mean_column = number_column("mean", mean_title, unit_means);
    panel.set("data", data_columns({unit_column, stratum_column, mean_column}));
    panel.set("series", one_item_array(series));
    panel.set("x", axis(x_title));
    panel.set("y", axis(y_title));
    panel.set("legend", Json::object({{"position", "right"},
                                      {"title", text("Stratum", "层")},
                                      {"labels", Json::object({{kNoStratum, text("No stratum", "无分层")}})}}));
    panel.set("equalAxes", true);
    if (i == panels.best) {
      // Copied before the map frame is set, because the frame depends on the place in this grid.
      // The copy leaves the chart and its shared columns, so it needs the geometry in its own
      // data.
      Json copy = panel;
      std::vector<Json> own = {unit_column, stratum_column, mean_column};
      own.insert(own.end(), geometry_columns.begin(), geometry_columns.end());
      copy.set("data", data_columns(std::move(own)));
      if (!input.outline.empty()) charts::add_outline_series(copy, "boundary");
      map_panel = std::move(copy);
    }
    if (!input.outline.empty()) charts::add_outline_series(panel, "boundary");
    charts::set_map_frame(panel, input.map_units, keyed_last && i + 1 == n_factors);
    list[i] = std::move(panel);
  };
  // A grain of 1 makes every factor a piece of work of its own.
  parallel_for(ctx, static_cast<int64_t>(n_factors), 1, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) build_panel(static_cast<size_t>(i));
  });
  // Still null when panels.best matches no factor; the caller's panel is then left as it was.
  if (!map_panel.is_null()) panels.map_panel = std::move(map_panel);

  if (!input.outline.empty()) {
    const Json boundary = charts::boundary_layer("boundary", input.outline);
    shared.push_back(boundary.items().front());
  }
  Json chart = charts::make_chart("opgd-riskmean-maps", text("Maps of the risk means", "风险均值地图"), std::move(list),
                                  n_factors == 1 ? 1 : 2, false,
                                  text("Each unit has the colour of its stratum in the risk-mean chart.",
                                       "每个单元的颜色即风险均值图中其分层的颜色。"),
                                  Json::array(std::move(shared)));
  if (n_factors >= 3 && n_factors % 2 == 1) charts::set_panel_key(chart, std::vector<int32_t>{}, Json());
  return dump_on_pool(chart, ctx);
}

}  // namespace morvex::opgd::report
