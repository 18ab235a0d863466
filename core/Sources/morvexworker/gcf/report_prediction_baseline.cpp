/*
 * Builds a figure of two maps and returns it as a JSON string. report_prediction_vs_baseline first
 * scans both value vectors for their common finite range and stores it in a ComparisonContext,
 * then has comparison_map draw a panel from each vector. The scan must finish before the first
 * panel is made, because comparison_map copies the range into the panel's colour limits. The
 * context holds references to the caller's vectors and strings, so it is valid only during the
 * call.
 */
#include "gcf/report_prediction_baseline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "gcf/report_prediction_map.h"

namespace morvex::gcf {

// values is indexed like context.x, so it must be at least as long. With an outline, a cell whose
// index lies past the end of inside counts as outside.
Json comparison_map(const ComparisonContext& context, const std::string& id_suffix, Json title,
                    const std::vector<double>& values, bool map_marks) {
  charts::MapSpec spec;
  spec.id = context.labels.id_prefix + "-" + id_suffix;
  spec.title = std::move(title);
  const charts::MapOutline* outline = context.outline;
  for (size_t i = 0; i < context.x.size(); ++i) {
    if (outline != nullptr && (i >= outline->inside.size() || outline->inside[i] == 0)) continue;
    spec.x.push_back(context.x[i]);
    spec.y.push_back(context.y[i]);
    spec.values.push_back(values[i]);
  }
  set_outline_columns(spec, outline);
  spec.units = context.map_unit;
  spec.key = map_marks;
  spec.value_label = text("Predicted " + context.y_name, context.y_name + " 预测值");
  spec.palette = "YlOrRd";
  spec.tiles = true;
  // With no finite value lo is still +infinity and hi -infinity, and with one constant value they
  // are equal. In both cases the limits stay unset.
  if (context.hi > context.lo) {
    spec.min = context.lo;
    spec.max = context.hi;
  }
  if (context.lonlat) {
    spec.x_label = text("Longitude", "经度");
    spec.y_label = text("Latitude", "纬度");
  }
  Json panel = charts::coordinate_map(spec);
  if (!context.map_unit.empty()) {
    // The height is the one of an 81-wide bare map, though the panel is 106 wide.
    panel.set("size", Json::object({{"width", 106},
                                    {"height", charts::bare_map_height(81, charts::aspect_ratio(spec.x, spec.y))}}));
  }
  return panel;
}

std::string report_prediction_vs_baseline(const std::vector<double>& x, const std::vector<double>& y,
                                          const std::vector<double>& model_values,
                                          const std::vector<double>& baseline_values, const std::string& y_name,
                                          const ReportLabels& labels, bool lonlat,
                                          const charts::MapOutline* outline, const std::string& map_unit) {
  // The range starts inverted so that the first finite value replaces both ends. Cells outside the
  // outline also count towards it.
  ComparisonContext context{x, y, y_name, labels, lonlat, outline, map_unit,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const std::vector<double>* list : {&model_values, &baseline_values}) {
    for (double v : *list) {
      if (!std::isfinite(v)) continue;
      context.lo = std::min(context.lo, v);
      context.hi = std::max(context.hi, v);
    }
  }
  const std::string& name = labels.name;
  std::vector<Json> panels;
  panels.push_back(comparison_map(context, "prediction-model",
                                  text(name + " prediction (" + labels.model_label + ")",
                                       name + " 预测（" + labels.model_label + "）"),
                                  model_values, false));
  // The last argument turns the key on for this panel alone.
  panels.push_back(comparison_map(context, "prediction-base", text("Baseline prediction (X)", "基线预测（X）"),
                                  baseline_values, true));
  Json chart = charts::make_chart(labels.id_prefix + "-prediction",
                                  text("Prediction of " + y_name + ": " + name + " and baseline",
                                       y_name + " 的预测：" + name + " 与基线"),
                                  std::move(panels), 2, false, Json(), outline_layers(outline));
  return chart.dump();
}

}  // namespace morvex::gcf
