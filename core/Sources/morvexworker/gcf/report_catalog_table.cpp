/*
 * Lays the selected variables out as dots, covariates along x and variable labels along y. Each
 * variable adds one entry to two row columns, its label in one and null in the other, so the
 * positive and the negative series split the same data by sign. selected_variables_base starts the
 * builder, and the columns, series and axes are added to it here.
 */
#include "gcf/report_catalog_table.h"

#include <algorithm>
#include <vector>

#include "gcf/report_blocks.h"
#include "gcf/report_search_range.h"

namespace morvex::gcf {

Json report_catalog_table(const SelectedCatalog& selected, bool compact, bool point_labels) {
  std::vector<std::string> labels, covariates, positive, negative;
  for (const SelectedVariable& v : selected.entries) {
    const std::string label = variable_label(v);
    labels.push_back(label);
    covariates.push_back(v.covariate);
    // A missing r counts as negative.
    const bool pos = v.r >= 0;
    positive.push_back(pos ? label : std::string());
    negative.push_back(pos ? std::string() : label);
  }
  std::vector<std::string> rows = labels;
  // Two covariates may share a label, such as "P gc", and then share one row. The copy is sorted,
  // as labels must stay in step with the entries.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const double n = static_cast<double>(rows.size());
  const double width = compact ? 90 : 125;
  // Three rows in the compact form need 57 and get the least height, 68; five rows get 75.
  const double height = compact ? std::max(9 * n + 30, 68.0) : std::max(11 * n + 35, 105.0);
  ChartBuilder b = selected_variables_base("gcf-selected", width, height, selected);
  const Json row_title = compact ? text("Category, operator/statistic, band", "类别、算子或统计量、尺度带")
                                 : text("Category, operator or statistic, band", "类别、算子或统计量、尺度带");
  b.columns.push(column("covariate", text("Covariate", "协变量"), "strings", string_array(covariates)));
  b.columns.push(column("row_positive", row_title, "strings", nullable_string_array(positive)));
  b.columns.push(column("row_negative", row_title, "strings", nullable_string_array(negative)));
  const char* point_text = point_labels ? "variable" : nullptr;
  add_point_series(b, "covariate", "row_positive", point_text, text("positive", "正相关"), 0, nullptr);
  add_point_series(b, "covariate", "row_negative", point_text, text("negative", "负相关"), 6, nullptr);
  b.chart.set("x", Json::object({{"title", text("Covariate", "协变量")},
                                 {"scale", "category"},
                                 {"order", string_array(selected.covariates)}}));
  b.chart.set("y", Json::object({{"title", row_title}, {"scale", "category"}, {"order", string_array(rows)}}));
  // Needed although its text is dropped: it puts the columns and series into the chart.
  b.finish();
  return b.chart;
}

std::string report_catalog_table_json(const SelectedCatalog& selected) {
  return report_catalog_table(selected, false, true).dump();
}

}  // namespace morvex::gcf
