#include "gcf/report_summary_page.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/charts.h"
#include "gcf/report_blocks.h"
#include "gcf/report_catalog_table.h"
#include "gcf/report_cv.h"
#include "gcf/report_observed_predicted.h"
#include "gcf/report_prediction_map.h"

namespace morvex::gcf {
namespace {

Json summary_size() { return Json::object({{"width", 90}, {"height", 68}}); }

void append_sentence(std::string& text, const std::string& sentence, const char* separator) {
  if (!text.empty()) text += separator;
  text += sentence;
}

}  // namespace

std::string report_summary_page(const CVResult& cv, const SelectedCatalog& selected,
                                const std::vector<double>& y_observed, const std::vector<double>& x,
                                const std::vector<double>& y, const std::vector<double>& predicted,
                                const std::string& y_name, const charts::MapOutline* outline,
                                const std::string& map_unit) {
  std::set<std::string> labels;
  size_t name_bytes = 0;
  for (const SelectedVariable& v : selected.entries) {
    labels.insert(variable_label(v));
    name_bytes += v.variable.size();
  }
  const size_t labels_n = labels.size();
  const size_t covariates_n = selected.covariates.size();
  const size_t extent = std::max(labels_n, covariates_n);
  const bool names_short = name_bytes < 111;
  const bool has_cv = !cv.partitions.empty();
  const bool has_selection = !selected.entries.empty();

  std::vector<Json> panels;
  // With nothing selected there is nothing to count, so no too-many sentence.
  const bool too_many = has_selection && extent >= 16;
  bool big_table = false;
  if (has_selection && !too_many) {
    Json table = report_catalog_table(selected, true, names_short);
    big_table = labels_n >= 5 || covariates_n >= 4 || name_bytes >= 71;
    if (big_table) {
      table.set("sizeScale", Json::object({{"title", text("|r|", "|r|")},
                                           {"maxRadius", std::min(87.0 / static_cast<double>(std::max<size_t>(
                                                                             extent, 1)),
                                                                  9.0)}}));
    }
    panels.push_back(std::move(table));
  }
  if (has_cv) panels.push_back(report_summary_cv_r2(cv));
  Json map = prediction_map(x, y, predicted, y_name, outline, map_unit, true);
  map.set("size", summary_size());
  panels.push_back(std::move(map));
  if (has_cv) {
    Json scatter = report_observed_predicted(cv, y_observed, ReportLabels{"GCF", "gcf", "GCF", false}, true);
    scatter.set("size", summary_size());
    panels.push_back(std::move(scatter));
  }

  std::string en, zh;
  if (has_cv) {
    en = "R² = 1 − SSE/SST. Bars: mean over the folds, with the change of GCF over the baseline; the scatter's R² "
         "is pooled over all out-of-fold values.";
    zh = "R² = 1 − SSE/SST。柱：各折平均，并标出 GCF 相对基线的变化；散点图的 R² 按全部折外预测合并计算。";
  }
  if (too_many) {
    const std::string count = std::to_string(selected.entries.size());
    append_sentence(en,
                    count + " selected variables are too many to draw here: the table and the chart of the selection "
                            "step list them.",
                    " ");
    zh += count + " 个入选变量太多，此处不绘出：见结果表和变量选择步骤的图。";
  } else if (has_selection && !names_short) {
    append_sentence(en, "In a, a variable's name is its covariate and its row; the table lists them.", " ");
    zh += "a 中变量名由所在的协变量和行组成；结果表列出全部入选变量。";
  }

  const int32_t columns = static_cast<int32_t>(std::min<size_t>(panels.size(), 2));
  Json chart = charts::make_chart("gcf-feature",
                                  text("GCF: selected variables, validation and prediction", "GCF：入选变量、验证与预测"),
                                  std::move(panels), columns, false, en.empty() ? Json() : text(en, zh),
                                  outline_layers(outline));
  if (big_table) chart.set("panelFrame", 70);
  return chart.dump();
}

}  // namespace morvex::gcf
