/*
 * Builds the scatter charts that place the selected variables along the search range, and returns
 * them as JSON strings. Both reports start from selected_variables_base, which hands back an
 * unfinished ChartBuilder, then add their own columns, point series and axes before calling
 * finish. The columns are parallel, with one row for each entry of the catalogue in its order.
 * Points are split into series by giving each series its own y column, with NaN in the rows that
 * belong to another one.
 */
#include "gcf/report_search_range.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace morvex::gcf {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Infinity counts as a number here, and an empty vector gives false.
bool any_number(const std::vector<double>& v) {
  for (double x : v) {
    if (!std::isnan(x)) return true;
  }
  return false;
}

// r >= 0; a missing r counts as negative.
bool positive(double r) { return r >= 0; }

}  // namespace

// The caller must add columns of the same length and order as selected.entries, since rows are
// matched by position.
ChartBuilder selected_variables_base(const std::string& id, double width, double height,
                                     const SelectedCatalog& selected) {
  ChartBuilder b;
  b.chart = chart_header(id, "scatter", selected.picked_none ? text("Variables kept (the resamples picked none out)", "保留的变量（重抽样未区分出任何一个）")
                                                          : text("Selected variables", "入选变量"), width, height, "RdBu");
  // Replaces the palette entry of the head to fix the number of classes at 7. The series below
  // pick the two ends of it by index, 0 for positive and 6 for negative r.
  b.chart.set("palette", Json::object({{"name", "RdBu"}, {"classes", 7}}));
  std::vector<std::string> names;
  std::vector<double> r, abs_r;
  for (const SelectedVariable& v : selected.entries) {
    names.push_back(v.variable);
    r.push_back(v.r);
    abs_r.push_back(std::fabs(v.r));
  }
  b.columns.push(column("variable", text("Variable", "变量"), "strings", string_array(names)));
  b.columns.push(column("r", text("r with y", "与 y 的 r"), "numbers", charts::number_array(r)));
  b.columns.push(column("abs_r", text("|r|", "|r|"), "numbers", charts::number_array(abs_r)));
  b.chart.set("sizeScale", Json::object({{"title", text("|r|", "|r|")}, {"maxRadius", 9}}));
  b.chart.set("legend", Json::object({{"position", "right"}}));
  return b;
}

std::string report_search_range_km(const SelectedCatalog& selected, const ReportLabels& labels) {
  ChartBuilder b = selected_variables_base(labels.id_prefix + "-selected", 125, 105, selected);
  std::vector<std::string> covariates;
  std::vector<double> buffers, tau_pos, tau_neg;
  for (const SelectedVariable& v : selected.entries) {
    covariates.push_back(v.covariate);
    buffers.push_back(v.buffer);
    // A row has its τ in one column and NaN in the other: r = 0.4 with τ = 0.9 gives 0.9 and NaN,
    // r = -0.4 gives NaN and 0.9. A NaN r goes with the negative ones.
    tau_pos.push_back(positive(v.r) ? v.tau : kNaN);
    tau_neg.push_back(positive(v.r) ? kNaN : v.tau);
  }
  const Json x_label = text("Searching range b (km)", "搜索范围 b（km）");
  const Json q_label = text("Quantile τ", "分位数 τ");
  b.columns.push(column("covariate", text("Covariate", "协变量"), "strings", string_array(covariates)));
  b.columns.push(column("buffer", x_label, "numbers", charts::number_array(buffers)));
  b.columns.push(column("tau_positive", q_label, "numbers", charts::number_array(tau_pos)));
  b.columns.push(column("tau_negative", q_label, "numbers", charts::number_array(tau_neg)));
  // A sign that no variable has gets no series, though its column is already written.
  if (any_number(tau_pos)) add_point_series(b, "buffer", "tau_positive", "covariate", text("positive", "正相关"), 0, nullptr);
  if (any_number(tau_neg)) add_point_series(b, "buffer", "tau_negative", "covariate", text("negative", "负相关"), 6, nullptr);
  b.chart.set("x", axis_scale(x_label, selected.buffers));
  Json breaks = Json::array();
  // Each break is the product k * 0.2, so the fourth is 0.6000000000000001.
  for (int k = 0; k <= 5; ++k) breaks.push(k * 0.2);
  // The limits reach past 0 and 1 so that points at the extreme quantiles do not sit on the frame.
  b.chart.set("y", Json::object({{"title", q_label}, {"breaks", std::move(breaks)}, {"min", -0.08}, {"max", 1.12}}));
  return b.finish();
}

std::string report_search_range_units(const SelectedCatalog& selected, const ReportLabels& labels) {
  // A row for each covariate some selected variable derives from, in the
  // catalogue's order: a covariate none of whose forms was kept has no
  // point to show.
  std::vector<std::string> rowsOf;
  for (const std::string& c : selected.covariates) {
    for (const SelectedVariable& v : selected.entries) {
      if (v.covariate == c) {
        rowsOf.push_back(c);
        // One match is enough; going on would add the covariate again for each further variable
        // derived from it.
        break;
      }
    }
  }
  const size_t n = rowsOf.size();
  // Rows take 9 each plus 35 for the rest, but the chart is never lower than 105: 7 rows would
  // need 98 and get 105, 8 rows get 107.
  const double height = std::max(9.0 * static_cast<double>(n) + 35.0, 105.0);
  ChartBuilder b = selected_variables_base(labels.id_prefix + "-selected", 125, height, selected);
  const size_t count = selected.entries.size();
  // One y column for each pair of outlier sign and sign of r, all NaN until a point is put in. The
  // order must match groups below, which is read with the same index.
  std::vector<std::vector<double>> rows(4, std::vector<double>(count, kNaN));
  std::vector<std::string> covariates;
  std::vector<double> buffers;
  for (size_t i = 0; i < count; ++i) {
    const SelectedVariable& v = selected.entries[i];
    covariates.push_back(v.covariate);
    buffers.push_back(v.buffer);
    size_t k = 0;
    while (k < n && rowsOf[k] != v.covariate) ++k;
    // Rows count down so that the first covariate is on top: with n = 3 the rows lie at y = 3, 2
    // and 1.
    double y = static_cast<double>(n - k);
    size_t group;
    // A shift of 0.17 keeps the two outlier signs of a covariate apart when they share a buffer,
    // and still nearer to their own row than to the next. Any sign but "p" goes below.
    if (v.sign == "p") {
      y = y + 0.17;
      group = 0;
    } else {
      y = y - 0.17;
      group = 2;
    }
    // The sign of r picks within the pair: "p" with r = -0.3 gives group 1, another sign with r =
    // 0.5 gives group 2.
    group += positive(v.r) ? 0 : 1;
    rows[group][i] = y;
  }
  const Json x_label = text("Searching range b (coordinate units)", "搜索范围 b（坐标单位）");
  const Json c_label = text("Covariate", "协变量");
  struct Group {
    const char* column;
    const char* en;
    const char* zh;
    int32_t colour;
    const char* shape;
  };
  const Group groups[4] = {
      {"row_po_rpos", "Positive outlier, r > 0", "正异常，r > 0", 0, nullptr},
      {"row_po_rneg", "Positive outlier, r < 0", "正异常，r < 0", 6, nullptr},
      {"row_no_rpos", "Negative outlier, r > 0", "负异常，r > 0", 0, "ring"},
      {"row_no_rneg", "Negative outlier, r < 0", "负异常，r < 0", 6, "ring"},
  };
  b.columns.push(column("covariate", c_label, "strings", string_array(covariates)));
  b.columns.push(column("buffer", x_label, "numbers", charts::number_array(buffers)));
  // Kept beyond the loop because the legend lists just what was drawn.
  bool present[4] = {};
  for (size_t g = 0; g < 4; ++g) {
    present[g] = any_number(rows[g]);
    if (!present[g]) continue;
    b.columns.push(column(groups[g].column, c_label, "numbers", charts::number_array(rows[g])));
    add_point_series(b, "buffer", groups[g].column, "variable", text(groups[g].en, groups[g].zh), groups[g].colour,
                     groups[g].shape);
  }
  // The legend has two sections instead of four entries. Colour stands for the sign of r, so
  // groups 0 and 2 share an item, and shape stands for the outlier sign, so groups 0 and 1 do. The
  // shape items pass -1 to stay without a colour.
  Json correlation = Json::array();
  if (present[0] || present[2]) correlation.push(legend_item(text("r > 0", "r > 0"), "circle", 0));
  if (present[1] || present[3]) correlation.push(legend_item(text("r < 0", "r < 0"), "circle", 6));
  Json outlier = Json::array();
  if (present[0] || present[1]) outlier.push(legend_item(text("Positive outlier", "正异常"), "circle", -1));
  if (present[2] || present[3]) outlier.push(legend_item(text("Negative outlier", "负异常"), "ring", -1));
  Json sections = Json::array(
      {Json::object({{"title", text("Correlation with y", "与 y 的相关")}, {"items", std::move(correlation)}}),
       Json::object({{"title", text("Outlier", "异常")}, {"items", std::move(outlier)}})});
  // Replaces the plain legend set by selected_variables_base.
  b.chart.set("legend", Json::object({{"position", "right"}, {"sections", std::move(sections)}}));
  b.chart.set("x", axis_scale(x_label, selected.buffers));
  Json breaks = Json::array();
  // The breaks run n, n-1, ..., 1 in step with rowsOf, so label j stands at the y its points were
  // given above.
  for (size_t j = 0; j < n; ++j) breaks.push(static_cast<double>(n - j));
  b.chart.set("y", Json::object({{"title", c_label},
                                 {"breaks", std::move(breaks)},
                                 {"labels", string_array(rowsOf)},
                                 {"min", 0.5},
                                 {"max", static_cast<double>(n) + 0.5}}));
  return b.finish();
}

// 0 is a valid palette index, so "no colour" has to be a negative number.
Json legend_item(Json label, const std::string& shape, int32_t colour) {
  Json item = Json::object({{"label", std::move(label)}, {"shape", shape}});
  if (colour >= 0) item.set("color", colour);
  return item;
}

}  // namespace morvex::gcf
