/*
 * Builds the JSON pieces that the report's charts are put together from. A chart takes its head
 * from chart_header, gathers columns and series in a ChartBuilder, and receives both when finish
 * is called. Series name their columns by text, so a column and the series that reads it must
 * spell the name alike. The R² helpers each read one CVPartition, and r2_change_note joins their
 * label and height into one note.
 */
#include "gcf/report_blocks.h"

#include <cmath>
#include <optional>
#include <utility>

#include "core/outline_layers.h"
#include "core/comparisons.h"

namespace morvex::gcf {

// Columns and series are copied into the chart, so the builder still holds them and can be
// finished again after more are added.
std::string ChartBuilder::finish() {
  chart.set("data", Json::object({{"columns", columns}}));
  chart.set("series", series);
  return chart.dump();
}

Json column(std::string_view name, Json label, std::string_view key, Json values) {
  return Json::object({{"name", std::string(name)}, {"label", std::move(label)}, {std::string(key), std::move(values)}});
}

Json nullable_string_array(const std::vector<std::string>& values) {
  Json::Items items;
  items.reserve(values.size());
  for (const std::string& v : values) items.emplace_back(v.empty() ? Json() : Json(v));
  return Json::array(std::move(items));
}

// The id and the kind change places in the call; both are string views, so the compiler would not
// notice a mix-up.
Json chart_header(std::string_view id, std::string_view kind, Json title, double width, double height,
                  std::string_view palette) {
  return charts::chart_head(kind, id, std::move(title), width, height, palette);
}

void add_point_series(ChartBuilder& builder, Json x, Json y, const char* text_column, Json label, int32_t colour,
                      const char* shape) {
  Json s = Json::object({{"mark", "point"},
                         {"x", std::move(x)},
                         {"y", std::move(y)},
                         {"size", "abs_r"},
                         {"label", std::move(label)},
                         {"color", colour}});
  if (text_column != nullptr) s.set("text", text_column);
  if (shape != nullptr) s.set("shape", shape);
  builder.series.push(std::move(s));
}

// Breaks are thinned so that neighbours stand at least 8% of the range apart: 0, 1, 10, 20 has the
// step 1.6 and keeps 0, 10 and 20, with the ends at -2 and 22. No values give -0.1 to 1.1 without
// breaks.
Json axis_scale(Json title, std::span<const double> values) {
  double lo = 0.0;
  double hi = 1.0;
  Json breaks = Json::array();
  double pad = 0.1;
  if (!values.empty()) {
    lo = values.front();
    hi = values.back();
    const double step = 0.08 * (hi - lo);
    bool any = false;
    double last = 0.0;
    for (double v : values) {
      if (!any || v - last >= step) {
        breaks.push(v);
        last = v;
        any = true;
      }
    }
    if (hi > lo) {
      pad = 0.1 * (hi - lo);
    } else {
      // Equal values have no range to pad by: 50 gets 5 on each side, 3 gets 1.
      const double a = 0.1 * std::fabs(hi);
      pad = a > 1.0 ? a : 1.0;
    }
  }
  return Json::object(
      {{"title", std::move(title)}, {"breaks", std::move(breaks)}, {"min", lo - pad}, {"max", hi + pad}});
}

// A baseline of 0.5 with r2_imp at 20 reads as +20.0%. At a baseline of 0 or below a percentage
// would divide by zero or turn the sign, so the plain difference is shown instead: -0.2 to 0.4 is
// a change of 0.6, printed to three decimals.
Json r2_change_text(const CVPartition& partition, bool short_form) {
  const double d = partition.r2_model - partition.r2_base;
  if (!std::isfinite(d)) return text("R² undefined: a fold's y is constant", "R² 无定义：某折测试 y 无变化");
  // Over bars whose R² print alike (as the notes print them, three
  // decimals) the label shows no change, whatever digits the change has.
  if (cmp::figures_alike_as_printed(partition.r2_base, partition.r2_model, 3))
    return short_form ? text("no change", "无变化") : text("R² unchanged", "R² 无变化");
  // A change that prints as nought has no sign: it shows no move.
  std::string v = partition.r2_base > 0 ? cmp::printed_signed(partition.r2_imp, 1) + "%" : cmp::printed_signed(d, 3);
  // The minus sign the charts' own numbers take beside it, not a hyphen.
  if (v.starts_with('-')) v.replace(0, 1, "\u2212");
  if (short_form) return text(v, v);
  return text("R² change " + v, "R² 变化 " + v);
}

double r2_label_height(const CVPartition& partition) {
  const double sb = std::isfinite(partition.r2_base_sd) ? partition.r2_base_sd : 0.0;
  const double sm = std::isfinite(partition.r2_model_sd) ? partition.r2_model_sd : 0.0;
  const double base_top = partition.r2_base + sb;
  const double model_top = partition.r2_model + sm;
  // A comparison with NaN is false: a missing baseline leaves the height missing.
  const double t = model_top > base_top ? model_top : base_top;
  // Written this way round, a NaN passes through; std::max(0.0, t) would turn it into 0.
  return 0.0 > t ? 0.0 : t;
}

Json r2_change_note(const CVPartition& partition, double x, bool short_form) {
  return Json::object({{"type", "text"},
                       {"x", x},
                       {"y", r2_label_height(partition)},
                       {"pos", "above"},
                       {"strong", true},
                       {"text", r2_change_text(partition, short_form)}});
}

Json outline_layers(const charts::MapOutline* outline) {
  if (outline == nullptr) return Json();
  Json layers = Json::array();
  if (!outline->path.empty()) {
    layers.push(column("outline", text("Boundary", "边界"), "strings", Json::array({Json(outline->path)})));
  }
  std::vector<std::optional<std::string>> cells;
  // The shorter list sets the count, so an outline without cell polygons draws only its path.
  const size_t n = std::min(outline->cell_paths.size(), outline->inside.size());
  for (size_t i = 0; i < n; ++i) {
    if (outline->inside[i] != 0) cells.push_back(outline->cell_paths[i]);
  }
  if (!cells.empty()) {
    const Json units = charts::polygon_layer_with_labels("", std::string(), cells);
    for (const Json& u : units.items()) layers.push(u);
  }
  if (layers.size() == 0) return Json();
  return layers;
}

// dist_P_lisa_fine of dist becomes "P lisa fine"; a name without its covariate's prefix is kept
// whole.
std::string variable_label(const SelectedVariable& variable) {
  const std::string prefix = variable.covariate + "_";
  std::string label = variable.variable.compare(0, prefix.size(), prefix) == 0 && variable.variable.size() >= prefix.size()
                          ? variable.variable.substr(prefix.size())
                          : variable.variable;
  for (char& c : label) {
    if (c == '_') c = ' ';
  }
  return label;
}

bool has_operator_prefix(std::string_view name, std::string_view word) {
  const std::string prefix = "P_" + std::string(word);
  return name.substr(0, prefix.size()) == prefix && name.size() >= prefix.size();
}

}  // namespace morvex::gcf
