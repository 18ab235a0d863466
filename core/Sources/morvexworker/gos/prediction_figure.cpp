/*
 * Turns the GOS result into one figure, serialized as JSON: a map of the prediction, a map of the
 * uncertainty at the chosen ζ, and the κ chart handed in by the caller. Results are first joined
 * to their grid coordinates, then cut to the outline if there is one, and only then measured for
 * aspect ratio and colour range. Without coordinate columns, or without a cell at finite
 * coordinates, the answer is an empty string.
 */
#include "gos/prediction_figure.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/number_text.h"
#include "core/outline_layers.h"
#include "core/params.h"
#include "core/wkt_paths.h"
#include "stats/exp.h"
#include "stats/quantile.h"

namespace morvex::methods::gos {
namespace {

// Parallel arrays with one entry per cell; `polygons` is either empty or as long as the others.
struct Cells {
  std::vector<double> x, y, prediction, uncertainty;
  std::vector<std::optional<std::string>> polygons;

  // Drops the cells flagged 0 from every array at once, so they stay aligned and in order. Cells
  // beyond the end of `inside` are dropped too.
  void keep(const std::vector<uint8_t>& inside) {
    Cells kept;
    for (size_t i = 0; i < inside.size() && i < x.size(); ++i) {
      if (inside[i] == 0) continue;
      kept.x.push_back(x[i]);
      kept.y.push_back(y[i]);
      kept.prediction.push_back(prediction[i]);
      kept.uncertainty.push_back(uncertainty[i]);
      if (!polygons.empty()) kept.polygons.push_back(std::move(polygons[i]));
    }
    *this = std::move(kept);
  }
};

// The colour scale ends at the 99th percentile of the finite uncertainties, so
// that a few extreme cells do not wash out the rest.
std::optional<double> uncertainty_max(const std::vector<double>& values) {
  std::vector<double> finite;
  for (double v : values) {
    if (std::isfinite(v)) finite.push_back(v);
  }
  if (finite.empty()) return std::nullopt;
  const double prob[] = {0.99};
  const double q = r::quantile(finite, prob, false)[0];
  // A limit is given only if it lies above the minimum. When all cells share one value, say 0.2,
  // the percentile is 0.2 as well and would leave a scale of no width.
  if (q > *std::min_element(finite.begin(), finite.end())) return q;
  return std::nullopt;
}

}  // namespace

std::string prediction_figure(const GosSettings& settings, const GosOutput& out,
                              const morvex_table& grid, Json kappa_chart, bool geographic,
                              const std::string& units, const Params& params, const Inputs& inputs,
                              Context& ctx) {
  if (find_field(grid, ".x") == nullptr || find_field(grid, ".y") == nullptr) return {};
  const std::vector<double> gx = to_doubles(get_field(grid, ".x"));
  const std::vector<double> gy = to_doubles(get_field(grid, ".y"));
  std::vector<std::optional<std::string>> polygons = charts::layer_polygons(grid, ctx);
  const std::vector<double>& uncertainty = out.result.uncertainty[static_cast<size_t>(settings.zeta_index)];

  Cells cells;
  for (size_t i = 0; i < out.table_rows.size(); ++i) {
    // Two indices run here: i counts the predicted rows and reads prediction and uncertainty,
    // while r is the row of the grid and reads coordinates and polygons.
    const auto r = static_cast<size_t>(out.table_rows[i]);
    if (!std::isfinite(gx[r]) || !std::isfinite(gy[r])) continue;
    cells.x.push_back(gx[r]);
    cells.y.push_back(gy[r]);
    const double p = out.result.prediction[i];
    // A model fitted on the log scale is brought back to the units of y; the uncertainty is not
    // transformed.
    cells.prediction.push_back(settings.dolog ? r::exp(p) : p);
    cells.uncertainty.push_back(uncertainty[i]);
    if (!polygons.empty()) cells.polygons.push_back(polygons[r]);
  }
  if (cells.x.empty()) return {};

  std::string outline_path;
  if (const auto outline = charts::cell_outline(params, inputs, cells.x, cells.y, ctx, nullptr)) {
    // Has to precede the aspect ratio and the uncertainty limit below, which would otherwise count
    // cells outside the outline.
    cells.keep(outline->inside);
    outline_path = outline->path;
  }
  const double aspect = charts::aspect_ratio(cells.x, cells.y);
  const std::string zeta = format_general(settings.zeta, 7);
  const std::string& y = settings.y;

  charts::MapSpec prediction;
  prediction.id = "gos-prediction-map";
  prediction.title = charts::text("Prediction of " + y, y + " 的预测");
  prediction.x = cells.x;
  prediction.y = cells.y;
  prediction.values = cells.prediction;
  prediction.value_label = charts::text(y, y);
  prediction.palette = "YlOrRd";
  prediction.tiles = true;
  if (geographic) {
    prediction.x_label = charts::text("Longitude", "经度");
    prediction.y_label = charts::text("Latitude", "纬度");
  }
  // The name refers to the layer built under "boundary" further down, so the two strings must
  // match.
  if (!outline_path.empty()) prediction.outline = "boundary";
  if (!cells.polygons.empty()) prediction.polygons = "units";
  prediction.units = units;

  // Copied after the shared fields are set, so both maps have the same cells, axis labels, outline
  // and units; what differs is overwritten here.
  charts::MapSpec spread = prediction;
  spread.id = "gos-uncertainty-map";
  spread.title = charts::text("Uncertainty (ζ = " + zeta + ")", "不确定性（ζ = " + zeta + "）");
  spread.values = cells.uncertainty;
  spread.value_label = spread.title;
  spread.palette = "YlGnBu";
  spread.max = uncertainty_max(cells.uncertainty);
  spread.key = true;

  const double width = charts::panel_width(2, 95);
  const double map_height = units.empty() ? 80 : charts::bare_map_height(62, aspect);
  std::vector<Json> panels;
  for (const charts::MapSpec* spec : {&prediction, &spread}) {
    Json panel = charts::coordinate_map(*spec);
    panel.set("size", Json::object({{"width", width}, {"height", map_height}}));
    panels.push_back(std::move(panel));
  }
  // Replaces the title and size that the chart carries when it stands alone.
  kappa_chart.set("title", charts::text("Optimal similarity (κ–RMSE)", "最优相似度（κ–RMSE）"));
  kappa_chart.set("size", Json::object({{"width", 95}, {"height", 80}}));
  panels.push_back(std::move(kappa_chart));

  Json layers = charts::polygon_layer_with_labels("boundary", outline_path, cells.polygons);
  Json figure = charts::make_chart(
      "gos-prediction",
      charts::text("GOS prediction, uncertainty and optimal similarity", "GOS 预测、不确定性与最优相似度"),
      std::move(panels), 2, false, Json(), std::move(layers));
  // Letters follow the order of `panels`: the maps a and b share the top row, and the κ chart c
  // sits centred beneath them.
  figure.set("panelLayout", Json::array({"a a b b", ". c c ."}));
  return figure.dump();
}

}  // namespace morvex::methods::gos
