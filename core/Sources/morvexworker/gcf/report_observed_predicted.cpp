/*
 * Builds a bilingual scatter chart, as JSON, of out-of-fold predictions against observed values.
 * One partition of the CV result is picked, its predictions are paired by index with the
 * observations, and the pairs become two columns that the series and fit refer to by name. The
 * string variant serialises the same chart in its non-panel form.
 */
#include "gcf/report_observed_predicted.h"

#include <cmath>
#include <vector>

namespace morvex::gcf {

Json report_observed_predicted(const CVResult& cv, std::span<const double> observed, const ReportLabels& labels,
                               bool panel) {
  // Zero doubles as the fallback: without a "spatial" partition the first one is plotted, and its
  // title says random folds whatever its name.
  size_t k = 0;
  for (size_t i = 0; i < cv.partition_names.size(); ++i) {
    if (cv.partition_names[i] == "spatial") k = i;
  }
  // Checks the name again because k == 0 may mean either a match or the fallback; the bounds test
  // covers an empty name list.
  const bool spatial = k < cv.partition_names.size() && cv.partition_names[k] == "spatial";
  std::vector<double> pred, obs;
  if (k < cv.oof_model.size()) {
    const std::vector<double>& oof = cv.oof_model[k];
    for (size_t i = 0; i < oof.size(); ++i) {
      // NaN rows are dropped from both vectors together, so they stay aligned: oof {1.5, NaN, 2.0}
      // keeps observed[0] and observed[2]. observed must be at least as long as oof.
      if (std::isnan(oof[i])) continue;
      pred.push_back(oof[i]);
      obs.push_back(observed[i]);
    }
  }
  Json title;
  if (panel) {
    title = spatial ? text("Observed vs predicted (spatial-block folds)", "观测值与预测值（空间块折）")
                    : text("Observed vs predicted (random folds)", "观测值与预测值（随机折）");
  } else if (spatial) {
    title = text(labels.model_label + ": observed vs predicted (spatial blocks)",
                 labels.model_label + "：观测值与预测值（空间块）");
  } else {
    title = text(labels.model_label + ": observed vs predicted (random folds)",
                 labels.model_label + "：观测值与预测值（随机折）");
  }
  Json chart = chart_header(labels.id_prefix + "-observed-predicted", "scatter", std::move(title), 90, 80, "Set2");
  chart.set("data",
            Json::object({{"columns", Json::array({column("pred", text("Predicted (out of fold)", "预测值（折外）"),
                                                          "numbers", charts::number_array(pred)),
                                                   column("obs", text("Observed", "观测值"), "numbers",
                                                          charts::number_array(obs))})}}));
  chart.set("series", Json::array({Json::object({{"mark", "point"}, {"x", "pred"}, {"y", "obs"}, {"color", 1}})}));
  chart.set("fit", Json::object({{"method", "identity"}, {"r2", true}, {"observed", "y"}}));
  if (!panel) {
    chart.set("caption", text("R² pooled over all out-of-fold values; the R² chart shows the fold mean.",
                              "R² 按全部折外预测合并计算；R² 图为各折平均。"));
  }
  return chart;
}

std::string report_observed_predicted_json(const CVResult& cv, std::span<const double> observed,
                                           const ReportLabels& labels) {
  return report_observed_predicted(cv, observed, labels, false).dump();
}

}  // namespace morvex::gcf
