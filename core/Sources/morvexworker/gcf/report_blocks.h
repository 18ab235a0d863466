#pragma once
// The pieces every GCF report document is assembled from: bilingual texts,
// data columns, the chart head, an axis scale, point series sized by |r|, the
// note on the change of R² over the baseline, a map's boundary columns, the
// display label of a GCF variable, the palette lists and the chart under
// construction. Members are set in a fixed order: the dumped order is part of
// what the bridge reads.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/charts.h"
#include "core/json.h"
#include "core/outline.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"

namespace morvex::gcf {

using charts::string_array;
using charts::text;

struct ReportLabels {
  std::string name;         // "GCF", "SDA", "SDO"
  std::string id_prefix;    // "gcf" gives the id gcf-observed-predicted
  std::string model_label;  // the model over the method's variables
  bool annotate = false;    // R² change notes on the cross-validated R² chart
};

inline constexpr std::array<std::string_view, 17> sequential_palettes = {
    "YlGn", "Purples", "BuPu", "YlOrBr", "PuBuGn", "YlGnBu", "OrRd",    "GnBu", "PuRd",
    "RdPu", "BuGn",    "Oranges", "Greens", "YlOrRd", "PuBu", "Reds", "Blues"};
inline constexpr std::array<std::string_view, 6> diverging_palettes = {"RdBu", "PuOr", "BrBG",
                                                                       "PiYG", "PRGn", "RdYlBu"};

struct ChartBuilder {
  Json chart;
  Json columns = Json::array();
  Json series = Json::array();

  // Sets "data" {"columns"} and "series" (in place when present) and returns
  // the chart's compact text; both stay in chart.
  std::string finish();
};

// {"name", "label", <key>: values}.
Json column(std::string_view name, Json label, std::string_view key, Json values);
// An empty string becomes null.
Json nullable_string_array(const std::vector<std::string>& values);
// "schema", "kind", "id", "title", "size", "palette".
Json chart_header(std::string_view id, std::string_view kind, Json title, double width, double height,
                  std::string_view palette);
// {"mark": "point", "x", "y", "size": "abs_r", "label", "color"[, "text"][, "shape"]}.
void add_point_series(ChartBuilder& builder, Json x, Json y, const char* text_column, Json label, int32_t colour,
                      const char* shape);
// {"title", "breaks", "min", "max"} of values sorted ascending.
Json axis_scale(Json title, std::span<const double> values);
// The label of the change of R² over the baseline: the long form ("R² change
// +20.0%") or the short one ("+20.0%").
Json r2_change_text(const CVPartition& partition, bool short_form);
// The height of that label: above the higher error bar, at least 0.
double r2_label_height(const CVPartition& partition);
// {"type": "text", "x", "y", "pos": "above", "strong": true, "text"}.
Json r2_change_note(const CVPartition& partition, double x, bool short_form);
// The boundary and unit-polygon columns of a map; null when there are none.
Json outline_layers(const charts::MapOutline* outline);
// The name without its covariate's prefix, "_" shown as blanks.
std::string variable_label(const SelectedVariable& variable);
// Whether the name begins with "P_" and the operator word.
bool has_operator_prefix(std::string_view name, std::string_view word);

}  // namespace morvex::gcf
