/*
 * Turns the finished GC fields of a run into one chart with a panel per variable, and writes the
 * closing log note. field_maps first settles what the panels share (longitudes, outline, cell
 * mask, panel size), then refills one MapSpec for each variable and collects the panels. The
 * colours come from map_palette_order, which depends on the names and their order alone.
 * Coordinates, GC columns and polygons are indexed by complete row and must stay parallel.
 */
#include "gc/field_maps.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/antimeridian.h"
#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/outline_layers.h"
#include "core/params.h"
#include "core/result.h"
#include "core/wkt_paths.h"

namespace morvex::gc {

// The 64-bit FNV-1a hash of the names seeds a linear congruential generator that drives a
// Fisher-Yates shuffle. The unsigned arithmetic wraps, so the order is the same on every platform,
// which a standard library shuffle would not promise.
std::vector<std::string> map_palette_order(const std::vector<std::string>& names) {
  uint64_t h = 14695981039346656037ULL;
  for (const std::string& name : names) {
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
    // A closing byte after each name keeps {"ab"} and {"a", "b"} from hashing alike.
    h = (h ^ 0x0AU) * 1099511628211ULL;
  }
  std::vector<std::string> order(sequential_palettes.begin(), sequential_palettes.end());
  for (uint64_t i = order.size(); i >= 2; --i) {
    h = h * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper 31 bits are used because the low bits of such a generator repeat quickly. The
    // remainder then brings r into 0 to i - 1.
    uint64_t r = h >> 33;
    if (r >= i) r %= i;
    std::swap(order[i - 1], order[r]);
  }
  return order;
}

void field_maps(const FieldMapInput& in, const Params& params, const Inputs& inputs, Context& ctx,
                Result& result) {
  const size_t n = in.x.size();
  // Exactly 100000 points are still mapped.
  if (static_cast<int64_t>(n) > kMaxMappedPoints) {
    ctx.info(
        "The maps of the GC fields are left out (more than 100000 points); the fields are in the "
        "output layer.",
        "GC 字段地图未生成（超过 100000 个点）；各字段在输出图层中。");
    return;
  }
  using charts::text;
  std::vector<std::optional<std::string>> units;
  {
    std::vector<std::optional<std::string>> all = charts::layer_polygons(*in.table, ctx);
    if (!all.empty()) {
      units.reserve(n);
      // The polygons come per table row, so they are picked by row number to line up with in.x.
      // Each is moved out, so rows must not name a row twice.
      for (int64_t r : in.rows) units.push_back(std::move(all[static_cast<size_t>(r)]));
    }
  }
  // A set across the antimeridian is mapped as one cluster, its western
  // longitudes carried on east past 180 degrees.
  const std::string unit = params.map_units();
  std::vector<double> lon(in.x.begin(), in.x.end());
  std::string outline;
  // This may change lon, so it has to come before the lattice test, the aspect and the outlines,
  // which read lon.
  const bool carried =
      (unit.empty() || unit == "degrees") && charts::carry_across_antimeridian(lon, in.y, units, outline);
  const bool lattice = units.empty() && charts::is_lattice(lon, in.y);
  const double aspect = charts::aspect_ratio(lon, in.y);
  const std::vector<std::string>& names = *in.names;
  const auto m = static_cast<int32_t>(names.size());
  const int32_t cols = charts::grid_columns(m);

  std::vector<uint8_t> drawn;  // empty: every point is drawn
  if (lattice) {
    if (auto cells = charts::cell_outline(params, inputs, lon, in.y, ctx, nullptr)) {
      outline = std::move(cells->path);
      drawn = std::move(cells->inside);
    }
  } else {
    outline = charts::boundary_outline(params, inputs, ctx);
    // The outline has just been replaced, so it must be carried as well, or it would lie 360
    // degrees away from the carried points.
    if (carried) charts::carry_paths_east(lon, in.y, {}, outline);
  }
  const std::vector<std::string> palettes = map_palette_order(names);
  // Widths are in mm: three columns give 63.3 each, while a single one is held to 95.
  const double w = std::min(190.0 / cols, 95.0);
  const double h = unit.empty() ? charts::axis_map_height(w - 31, aspect)
                                : charts::bare_map_height(w - 15, aspect);

  // Running lon, y and every GC column through the same mask keeps them parallel. The polygons
  // need no mask, as one is made only when units is empty.
  auto kept = [&](std::span<const double> v) {
    if (drawn.empty()) return std::vector<double>(v.begin(), v.end());
    std::vector<double> out;
    for (size_t i = 0; i < v.size() && i < drawn.size(); ++i) {
      if (drawn[i] == 1) out.push_back(v[i]);
    }
    return out;
  };
  charts::MapSpec spec;
  spec.id = "gc-map";
  spec.x = kept(lon);
  spec.y = kept(in.y);
  spec.value_label = text("GC", "GC");
  spec.min = 0.0;
  spec.max = 1.0;
  spec.tiles = lattice;
  spec.x_label = text("Longitude", "经度");
  spec.y_label = text("Latitude", "纬度");
  if (!outline.empty()) spec.outline = "boundary";
  if (!units.empty()) spec.polygons = "units";
  spec.units = unit;

  std::vector<Json> panels;
  panels.reserve(names.size());
  for (int32_t j = 0; j < m; ++j) {
    const std::string& v = names[static_cast<size_t>(j)];
    spec.title = text(v, v);
    spec.values = kept((*in.gc)[static_cast<size_t>(j)]);
    // More variables than palettes start over: the 18th takes the first one's palette.
    spec.palette = palettes[static_cast<size_t>(j) % palettes.size()];
    // The north arrow and bar stand in the figure's key, beside the maps or
    // in a free cell, as on the other tools' maps: drawn on a full grid's
    // last map they covered its marks with a box where the map left no
    // corner free.
    spec.key = false;
    Json panel = charts::coordinate_map(spec);
    panel.set("size", Json::object({{"width", w}, {"height", h}}));
    panels.push_back(std::move(panel));
  }
  Json chart = charts::make_chart(
      "gc-maps", text("Maps of the GC fields", "GC 字段地图"), std::move(panels), cols, false,
      text("Each variable is scaled to 0–1 on its own: compare locations within a variable, not "
           "values across variables.",
           "每个变量各自归一化到 0–1：应比较同一变量内的不同位置，而不是跨变量比较数值。"),
      charts::polygon_layer_with_labels("boundary", outline, units));
  if (!unit.empty()) charts::set_panel_key(chart, std::vector<int32_t>{}, Json());
  result.add_chart("gcmaps", chart.dump());
}

void run_summary(Context& ctx, int64_t n, int64_t n_dropped, int k, bool older) {
  const std::string head = std::to_string(n);
  const std::string dropped = std::to_string(n_dropped);
  const std::string kk = std::to_string(k);
  ctx.info("GC: " + head + " points (" + dropped + " dropped), k = " + kk + ", " +
               (older ? "older computation" : "geocomplexity package") + " variant.",
           "GC：" + head + " 个点（剔除 " + dropped + " 个），k = " + kk + "，" +
               (older ? "旧算法。" : "geocomplexity 包算法。"));
}

}  // namespace morvex::gc
