#include "sie/local_maps.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/context.h"
#include "core/antimeridian.h"
#include "core/outline_layers.h"
#include "core/params.h"
#include "core/wkt_paths.h"
#include "core/result.h"
#include "stats/na.h"

namespace morvex::methods::sie {

namespace {

// What leaves a point of a map without a value: its window (too few
// observations, or y says nothing about the cell), or its row, where the
// model has no prediction; the latter counted per model.
struct Unvalued {
  bool windows = false;
  std::vector<std::pair<std::string, int64_t>> unpredicted;
};

Unvalued unvalued(const Data& all, const std::vector<LocalSie>& local) {
  Unvalued out;
  for (size_t m = 0; m < local.size(); ++m) {
    int64_t rows = 0;
    for (size_t i = 0; i < local[m].values.size(); ++i) {
      if (!r::is_missing(local[m].values[i])) continue;
      const bool unpredicted = m < all.preds.size() && i < all.preds[m].size() && std::isnan(all.preds[m][i]);
      if (unpredicted) ++rows;
      else out.windows = true;
    }
    if (rows > 0) out.unpredicted.emplace_back(all.names[m], rows);
  }
  return out;
}

// Tiles without a value are left out, points without one are drawn grey:
// the caption names what the reader sees, each cause the maps show, and
// speaks of grey only while some point is drawn so, as the key's grey swatch
// does. The windows' sentence is the one every stored chart holds.
Json local_maps_caption(bool tiles, const Unvalued& unvalued) {
  const std::string en_start =
      "Local SIE of each model at one scale, the one (g) whose E is nearest its multi-scale E: "
      "for each grid cell, E from the observations of the cell and the cells around it, with "
      "fewer bins than the run's. ";
  const std::string en_missing =
      ": windows with fewer than 30 observations, or where y carries no information about the cell. ";
  const std::string en_end = "Neighbouring windows overlap.";
  const std::string zh_start =
      "各模型在单一尺度上的局部 SIE，该尺度（g）的 E 最接近其多尺度 E：对每个格元，用该格元及其周围格元"
      "内的观测计算 E，分箱数少于整体计算。";
  const std::string zh_missing = "：观测少于 30 个的窗口，或 y 对格元不含信息的窗口。";
  const std::string zh_end = "相邻窗口相互重叠。";
  const bool windows = tiles || unvalued.windows;
  std::string en = en_start, zh = zh_start;
  if (windows) {
    en += (tiles ? "Not drawn" : "Grey") + en_missing;
    zh += (tiles ? "未绘制" : "灰色") + zh_missing;
  }
  if (!unvalued.unpredicted.empty()) {
    std::string en_counts, zh_counts;
    for (const auto& [name, rows] : unvalued.unpredicted) {
      en_counts += (en_counts.empty() ? "" : "; ") + name + ": " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
      zh_counts += (zh_counts.empty() ? "" : "；") + name + "：" + std::to_string(rows) + " 行";
    }
    en += std::string(windows ? (tiles ? "Also not drawn" : "Also grey") : (tiles ? "Not drawn" : "Grey")) +
          ": rows where the model has no prediction (" + en_counts + "). ";
    zh += std::string(windows ? (tiles ? "同样未绘制" : "同样为灰色") : (tiles ? "未绘制" : "灰色")) +
          "：模型没有预测值的行（" + zh_counts + "）。";
  }
  return charts::text(en + en_end, zh + zh_end);
}

// Each map is drawn at its model's own scale g, a grid of g × g cells whose
// windows hold other observations at another g: a colour reads against the
// cells of its own map. Where the scales differ the caption says so, with the
// models at each scale, so that no colour is compared across the maps.
std::pair<std::string, std::string> different_scales_note(const Data& all, const std::vector<LocalSie>& local) {
  std::vector<int32_t> scales;
  for (const LocalSie& l : local)
    if (std::find(scales.begin(), scales.end(), l.g) == scales.end()) scales.push_back(l.g);
  if (scales.size() < 2) return {};
  std::string en, zh;
  for (const int32_t g : scales) {
    std::vector<std::string> names;
    for (size_t m = 0; m < local.size(); ++m)
      if (local[m].g == g) names.push_back(all.names[m]);
    std::string en_names, zh_names;
    for (size_t k = 0; k < names.size(); ++k) {
      en_names += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
      zh_names += (k == 0 ? "" : "、") + names[k];
    }
    const std::string G = std::to_string(g);
    en += (en.empty() ? "" : "; ") + std::string("g = ") + G + ": " + en_names;
    zh += (zh.empty() ? "" : "；") + std::string("g = ") + G + "：" + zh_names;
  }
  return {" The maps are at different scales (" + en +
              "): each map's colours compare the windows of that map, and the colours of maps at different scales "
              "cannot be compared.",
          "各地图的尺度不同（" + zh + "）：每幅地图的颜色只在该图的窗口之间可比，不同尺度地图的颜色不能相互比较。"};
}

// An axis is named by the coordinate field the user chose; the geometry's
// own coordinates (".x", ".y", names no user gave) leave the map's own
// "X coordinate" and "Y coordinate" in each language.
Json axis_label(const std::string& field) {
  if (field == ".x" || field == ".y") return Json();
  return charts::text(field, field);
}

}  // namespace

std::string local_maps_chart(const Data& all, const std::vector<LocalSie>& local,
                             const Params& params, std::string outline,
                             std::vector<std::optional<std::string>> polygons) {
  if (all.y.size() > kMaxMapRows) return {};
  if (polygons.size() != all.y.size()) polygons.clear();
  const std::string units = params.map_units();
  // A set across the antimeridian is mapped as one cluster, its western
  // longitudes carried on east past 180 degrees.
  std::vector<double> x(all.coord_x.begin(), all.coord_x.end());
  if (units == "degrees") charts::carry_across_antimeridian(x, all.coord_y, polygons, outline);
  const std::string cy = params.get_string("coord_y");
  const std::string cx = params.get_string("coord_x");
  // A polygon layer's windows are its polygons, in any system: whether their
  // centres happen to stand on a lattice (a degree grid, not one in Web
  // Mercator) does not decide it.
  const bool tiles = polygons.empty() && charts::is_lattice(x, all.coord_y);
  const auto M = static_cast<int32_t>(all.names.size());
  const int32_t C = charts::grid_columns(M);
  const double a = charts::aspect_ratio(x, all.coord_y);
  const double reserved = M % C == 0 ? 36 : 0;
  const double w = std::min((190 - reserved) / C, 95.0);
  const double h = units.empty() ? charts::axis_map_height(w - 31, a)
                                 : charts::bare_map_height(w - 3, a);
  std::vector<Json> panels;
  for (size_t m = 0; m < all.names.size(); ++m) {
    charts::MapSpec spec;
    const std::string g = std::to_string(local[m].g);
    spec.id = "sie-local-map";
    spec.title = charts::text(all.names[m] + " (g = " + g + ")", all.names[m] + "(g = " + g + ")");
    spec.x = x;
    spec.y = all.coord_y;
    spec.values = local[m].values;
    spec.value_label = charts::text("Local SIE", "局部 SIE");
    // A local SIE is a share from 0 to 1, never below a midpoint: a
    // sequential scheme, darker for a larger share, as its layer is drawn.
    spec.palette = "YlGnBu";
    spec.min = 0;
    spec.max = 1;
    spec.tiles = tiles;
    spec.x_label = axis_label(cx);
    spec.y_label = axis_label(cy);
    if (!outline.empty()) spec.outline = "boundary";
    if (!polygons.empty()) spec.polygons = "units";
    spec.units = units;
    Json panel = charts::coordinate_map(spec);
    // The width is a share of the row, as the other local maps' is: the
    // panel's own w left a third of the page empty beside the key.
    panel.set("size", Json::object({{"width", 100}, {"height", h}}));
    panels.push_back(std::move(panel));
  }
  Json caption = local_maps_caption(tiles, unvalued(all, local));
  if (const auto [en, zh] = different_scales_note(all, local); !en.empty())
    caption = charts::text(caption.find("en")->text + en, caption.find("zh")->text + zh);
  Json chart = charts::make_chart("sie-localmaps", charts::text("Maps of the local SIE", "局部 SIE 地图"),
                                  std::move(panels), C, false, std::move(caption),
                                  polygons.empty() ? charts::boundary_layer("boundary", outline)
                                                   : charts::polygon_layer_with_labels("boundary", outline, polygons));
  charts::set_panel_key(chart, std::nullopt, Json());
  return chart.dump();
}

void add_local_maps(Result& result, const Data& all, const std::vector<LocalSie>& local,
                    const Params& params, const Inputs& inputs, Context& ctx) {
  if (all.y.size() > kMaxMapRows) return;
  const std::string outline = charts::boundary_outline(params, inputs, ctx);
  const morvex_table& table = params.has("layer") ? inputs.table(params.get_string("layer")) : inputs.first();
  result.add_chart("localmaps", local_maps_chart(all, local, params, outline, charts::layer_polygons(table, ctx)));
}

}  // namespace morvex::methods::sie
