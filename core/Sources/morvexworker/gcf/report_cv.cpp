/*
 * Draws the cross-validated R² as bar charts from the partitions of a CVResult. Both charts read
 * the same four columns from r2_columns, and y_range turns means and deviations into axis ends
 * that leave room for the change labels. The method's own chart splits the partitions into facets
 * and puts the models along x, while the summary panel puts the partitions along x and groups the
 * bars by model. The first returns text, the second a Json for the summary page to place.
 */
#include "gcf/report_cv.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace morvex::gcf {

namespace {

// Each partition gives two rows, the baseline first and then the model, and the four vectors must
// grow together to keep the rows aligned.
Json r2_columns(const CVResult& cv, const std::string& model_label) {
  std::vector<std::string> partition, model;
  std::vector<double> r2, sd;
  for (const CVPartition& p : cv.partitions) {
    partition.push_back(p.partition);
    partition.push_back(p.partition);
    model.push_back("Baseline (X)");
    model.push_back(model_label);
    r2.push_back(p.r2_base);
    r2.push_back(p.r2_model);
    sd.push_back(p.r2_base_sd);
    sd.push_back(p.r2_model_sd);
  }
  return Json::array({column("partition", text("Partition", "划分"), "strings", string_array(partition)),
                      column("model", text("Model", "模型"), "strings", string_array(model)),
                      column("R2", text("R² (mean over folds)", "R²（各折平均）"), "numbers", charts::number_array(r2)),
                      column("sd", text("SD over folds", "各折标准差"), "numbers", charts::number_array(sd))});
}

struct Range {
  double min;
  double max;
};

// Both ends start at 0, so the foot of the bars is in range. With 0.5 ± 0.1 and 0.6 ± 0.05, hi is
// 0.65; the top is the larger of 0.728 and 0.78, and the bottom is -0.04 * 0.78 = -0.0312.
Range y_range(const CVResult& cv) {
  double lo = 0.0;
  double hi = 0.0;
  auto take = [&](double mean, double sd) {
    if (!std::isfinite(mean)) return;
    const double s = std::isfinite(sd) ? sd : 0.0;
    lo = std::min(lo, mean - s);
    hi = std::max(hi, mean + s);
  };
  for (const CVPartition& p : cv.partitions) {
    take(p.r2_base, p.r2_base_sd);
    take(p.r2_model, p.r2_model_sd);
  }
  const double t = std::max(hi + 0.12 * (hi - lo), 1.2 * hi);
  // t is 0 when no finite mean or deviation leaves zero; the axis then still needs a height.
  const double max = t > 0 ? t : 1.0;
  return Range{lo - 0.04 * (max - lo), max};
}

// The key must equal the text r2_columns writes for the baseline, or the bar loses its translated
// label.
Json baseline_label() { return Json::object({{"Baseline (X)", text("Baseline (X)", "基线（X）")}}); }

}  // namespace

std::string report_cv_r2(const CVResult& cv, const ReportLabels& labels) {
  Json chart = chart_header(labels.id_prefix + "-cv", "bar", text("Cross-validated R²", "交叉验证 R²"), 140, 85, "Set2");
  chart.set("data", Json::object({{"columns", r2_columns(cv, labels.model_label)}}));
  chart.set("caption", text("Bars: mean R² over folds. The observed-predicted chart's R² is pooled over all "
                            "out-of-fold values.",
                            "柱：各折 R² 的平均。观测-预测图的 R² 按全部折外预测合并计算。"));
  chart.set("x", Json::object({{"categoryLabels", baseline_label()}}));
  const Json y_title = text("R² = 1 − SSE/SST (mean over folds ± SD)", "R² = 1 − SSE/SST（各折平均 ± 标准差）");
  chart.set("y", Json::object({{"title", y_title}, {"zero", true}}));
  chart.set("legend", Json::object({{"position", "none"}}));
  chart.set("facet", Json::object({{"by", "partition"},
                                   {"tags", "a"},
                                   {"labels", Json::object({{"spatial", text("Spatial-block folds", "空间块折")},
                                                            {"random", text("Random folds", "随机折")}})}}));
  chart.set("series",
            Json::array({Json::object({{"mark", "bar"}, {"x", "model"}, {"y", "R2"}, {"error", "sd"}, {"color", 1}})}));
  if (labels.annotate) {
    Json notes = Json::array();
    for (const CVPartition& p : cv.partitions) {
      // The note sits at 0.5, between the positions 0 and 1 of the two bars, and the partition's
      // name ties it to its facet.
      notes.push(Json::object({{"type", "text"},
                               {"x", 0.5},
                               {"y", r2_label_height(p)},
                               {"pos", "above"},
                               {"strong", true},
                               {"panel", p.partition},
                               {"text", r2_change_text(p, false)}}));
    }
    // Replaces the y set above: with notes over the bars the axis needs a fixed top that leaves
    // space for them.
    chart.set("y", Json::object({{"title", y_title}, {"zero", true}, {"max", y_range(cv).max}}));
    chart.set("annotations", std::move(notes));
  }
  return chart.dump();
}

Json report_summary_cv_r2(const CVResult& cv) {
  Json chart = chart_header("gcf-cv", "bar", text("Cross-validated R²", "交叉验证 R²"), 90, 68, "Set2");
  chart.set("data", Json::object({{"columns", r2_columns(cv, "GCF")}}));
  // The order is spelled out because the notes below use a partition's index as their x position.
  std::vector<std::string> order;
  for (const CVPartition& p : cv.partitions) order.push_back(p.partition);
  chart.set("x", Json::object({{"title", text("Partition", "划分")},
                               {"order", string_array(order)},
                               {"categoryLabels", Json::object({{"spatial", text("Spatial", "空间块")},
                                                                {"random", text("Random", "随机")}})}}));
  const Range range = y_range(cv);
  chart.set("y", Json::object(
                     {{"title", text("R² (mean over folds ± SD)", "R²（各折平均 ± 标准差）")}, {"min", range.min}, {"max", range.max}}));
  chart.set("legend", Json::object({{"position", "right"}, {"title", text("Model", "模型")}, {"labels", baseline_label()}}));
  chart.set("series", Json::array({Json::object(
                          {{"mark", "bar"}, {"x", "partition"}, {"y", "R2"}, {"group", "model"}, {"error", "sd"}})}));
  Json notes = Json::array();
  for (size_t i = 0; i < cv.partitions.size(); ++i) {
    notes.push(r2_change_note(cv.partitions[i], static_cast<double>(i), true));
  }
  chart.set("annotations", std::move(notes));
  return chart;
}

}  // namespace morvex::gcf
