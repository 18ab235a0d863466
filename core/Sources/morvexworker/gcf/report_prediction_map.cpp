/*
 * Builds the figure that sets cross-validated R² bars beside a map of the predicted values, and
 * returns it as a JSON string. report_model_comparison takes one y range over the partitions,
 * makes a bar panel for each of them with it, then appends the panel from prediction_map. The map
 * comes last because the code that places its key relies on its position in the panel list.
 * set_outline_columns is kept apart from prediction_map so that other map builders can share it.
 */
#include "gcf/report_prediction_map.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/charts.h"
#include "gcf/report_blocks.h"

namespace morvex::gcf {
namespace {

// One y range for every bar panel, so the partition kinds compare by eye.
std::pair<double, double> bar_range(const std::vector<CVPartition>& partitions) {
  // Both ends start at 0, so the range contains the zero line whether the R² values are positive
  // or negative.
  double lo = 0, hi = 0;
  for (const CVPartition& p : partitions) {
    for (const auto& [mean, sd] : {std::pair{p.r2_base, p.r2_base_sd}, std::pair{p.r2_model, p.r2_model_sd}}) {
      if (!std::isfinite(mean)) continue;
      // A mean without a finite SD still counts, as a bar without spread.
      const double s = std::isfinite(sd) ? sd : 0.0;
      lo = std::min(lo, mean - s);
      hi = std::max(hi, mean + s);
    }
  }
  // The headroom is the larger of 12% of the span and 20% of hi. With lo 0 and hi 0.5 the top is
  // max(0.56, 0.6) = 0.6 and the bottom -0.024; with lo -1 and hi 0.5 the top is max(0.68, 0.6) =
  // 0.68.
  double top = std::max(hi + 0.12 * (hi - lo), 1.2 * hi);
  // This happens when lo and hi are both 0, for example with no finite mean; the axis then runs
  // from -0.04 to 1 instead of having no height.
  if (!(top > 0)) top = 1;
  return {lo - 0.04 * (top - lo), top};
}

// A partition with any name but "spatial" gets the random-folds title, while the id carries the
// name itself.
Json bar_panel(const CVPartition& p, double bottom, double top) {
  Json title = p.partition == "spatial" ? text("Spatial-block folds", "空间块折") : text("Random folds", "随机折");
  Json panel = chart_header("gcf-cv-" + p.partition, "bar", std::move(title), 90, 80, "Set2");
  const double r2[] = {p.r2_base, p.r2_model};
  const double sd[] = {p.r2_base_sd, p.r2_model_sd};
  panel.set("data",
            Json::object({{"columns",
                           Json::array({column("model", text("Model", "模型"), "strings",
                                               string_array({"Baseline (X)", "GCF"})),
                                        column("R2", text("R² (mean over folds)", "R²（各折平均）"), "numbers",
                                               charts::number_array(r2)),
                                        column("sd", text("SD over folds", "各折标准差"), "numbers",
                                               charts::number_array(sd))})}}));
  // The key must repeat the string in the model column exactly, or the label would not match its
  // category.
  panel.set("x", Json::object({{"categoryLabels",
                                Json::object({{"Baseline (X)", text("Baseline (X)", "基线（X）")}})}}));
  panel.set("y", Json::object({{"title", text("R² = 1 − SSE/SST (mean over folds ± SD)",
                                              "R² = 1 − SSE/SST（各折平均 ± 标准差）")},
                               {"min", bottom},
                               {"max", top}}));
  panel.set("legend", Json::object({{"position", "none"}}));
  panel.set("series",
            Json::array({Json::object({{"mark", "bar"}, {"x", "model"}, {"y", "R2"}, {"error", "sd"}, {"color", 1}})}));
  panel.set("annotations", Json::array({r2_change_note(p, 0.5, false)}));
  return panel;
}

}  // namespace

// The two columns are independent: an outline can bring a path, cell paths, both or neither. A
// null outline leaves the spec as it was.
void set_outline_columns(charts::MapSpec& spec, const charts::MapOutline* outline) {
  if (outline == nullptr) return;
  if (!outline->path.empty()) spec.outline = "outline";
  if (!outline->cell_paths.empty()) spec.polygons = "units";
}

// values must be at least as long as x. No colour limits are set here, unlike in comparison_map.
Json prediction_map(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& values,
                    const std::string& y_name, const charts::MapOutline* outline, const std::string& map_unit,
                    bool map_marks) {
  charts::MapSpec spec;
  spec.id = "gcf-prediction-map";
  spec.title = text("GCF prediction", "GCF 预测");
  if (outline == nullptr) {
    spec.x = x;
    spec.y = y;
    spec.values = values;
  } else {
    for (size_t i = 0; i < x.size(); ++i) {
      if (i >= outline->inside.size() || outline->inside[i] == 0) continue;
      spec.x.push_back(x[i]);
      spec.y.push_back(y[i]);
      spec.values.push_back(values[i]);
    }
  }
  set_outline_columns(spec, outline);
  spec.value_label = text("Predicted " + y_name, y_name + " 预测值");
  spec.palette = "YlOrRd";
  spec.tiles = true;
  spec.units = map_unit;
  spec.key = map_marks;
  return charts::coordinate_map(spec);
}

std::string report_model_comparison(const CVResult& cv, const std::vector<double>& x, const std::vector<double>& y,
                                    const std::vector<double>& predicted, const std::string& y_name,
                                    const charts::MapOutline* outline, const std::string& map_unit) {
  const auto [bottom, top] = bar_range(cv.partitions);
  std::vector<Json> panels;
  for (const CVPartition& p : cv.partitions) panels.push_back(bar_panel(p, bottom, top));
  // Taken before the map is appended. Two bar panels and the map fill three cells of a two-column
  // grid, so the map draws no key of its own and the key is placed separately below, with 2 as the
  // map's index.
  const bool two_bars = panels.size() == 2;
  panels.push_back(prediction_map(x, y, predicted, y_name, outline, map_unit, !two_bars));
  // Without partitions the map stands alone in one column.
  const int32_t columns = static_cast<int32_t>(std::min<size_t>(panels.size(), 2));
  Json chart = charts::make_chart("gcf-cv-map",
                                  text("Cross-validated R² and the GCF prediction", "交叉验证 R² 与 GCF 预测"),
                                  std::move(panels), columns, false, Json(), outline_layers(outline));
  if (two_bars) charts::set_panel_key(chart, std::vector<int32_t>{2}, Json());
  return chart.dump();
}

}  // namespace morvex::gcf
