#include "gos/kappa_chart.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/charts.h"
#include "core/number_text.h"

namespace morvex::methods::gos {
namespace {

std::string g7(double x) { return format_general(x, 7); }

// Ticks from λ on, leaving out candidates closer than 0.13 of the axis to a
// tick already taken, so that the labels of close candidates do not collide.
std::vector<double> breaks(const std::vector<double>& kappas, double best, bool log_scale) {
  const double lo = *std::min_element(kappas.begin(), kappas.end());
  const double hi = *std::max_element(kappas.begin(), kappas.end());
  const auto position = [&](double v) {
    return log_scale ? (std::log(v) - std::log(lo)) / (std::log(hi) - std::log(lo))
                     : (v - lo) / (hi - lo);
  };
  std::vector<double> out = {best};
  for (double c : kappas) {
    const bool crowded = std::any_of(out.begin(), out.end(), [&](double b) {
      const double d = std::fabs(position(c) - position(b));
      return d != d || d < 0.13;
    });
    if (!crowded) out.push_back(c);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Json kappa_rmse_chart(const GosSettings& settings, const GosOutput& out) {
  const std::vector<double>& kappas = settings.kappas;
  const double lo = *std::min_element(kappas.begin(), kappas.end());
  const double hi = *std::max_element(kappas.begin(), kappas.end());
  const bool log_scale = kappas.size() >= 4 && lo > 0 && hi / lo >= 20;
  const std::string lambda = g7(out.best_kappa);
  const std::string repeats = std::to_string(settings.nrepeat);
  const std::string share = g7(settings.nsplit * 100);
  const Json rmse_label = charts::text("Cross-validation RMSE", "交叉验证 RMSE");
  const Json optimal_label = charts::text("λ (optimal κ)", "λ(最优 κ)");

  std::vector<double> optimal(kappas.size(), std::nan(""));
  optimal[static_cast<size_t>(out.best_index)] = out.mean_rmse[static_cast<size_t>(out.best_index)];

  Json chart = Json::object();
  chart.set("schema", "kestrow.chart/1");
  chart.set("kind", "line");
  chart.set("id", "gos-kappa-rmse");
  chart.set("title", charts::text("Optimal similarity: κ versus cross-validation RMSE",
                                  "最优相似度:κ 与交叉验证 RMSE"));
  chart.set("caption",
            charts::text("Mean of " + repeats + " random splits, " + share + "% training; λ = " +
                             lambda + (settings.dolog ? "; RMSE on the log scale." : "."),
                         repeats + " 次随机划分的平均,训练集 " + share + "%;λ = " + lambda +
                             (settings.dolog ? ";RMSE 为对数尺度。" : "。")));
  chart.set("size", Json::object({{"width", 90}, {"height", 80}}));
  chart.set("palette", Json::object({{"name", "Set1"}, {"classes", 9}}));
  chart.set("data", charts::data_columns({
                        charts::number_column("kappa", charts::text("κ", "κ"), kappas),
                        charts::number_column("cv_rmse", rmse_label, out.mean_rmse),
                        charts::number_column("optimal", optimal_label, optimal),
                    }));
  chart.set("x", Json::object({{"title", log_scale ? charts::text("κ (log scale)", "κ(对数刻度)")
                                                   : charts::text("κ", "κ")},
                               {"scale", log_scale ? "log10" : "linear"},
                               {"breaks", charts::number_array(breaks(kappas, out.best_kappa, log_scale))}}));
  chart.set("y", charts::axis(rmse_label));
  chart.set("legend", Json::object({{"position", "none"}}));
  chart.set("series", Json::array({
                          Json::object({{"mark", "line"},
                                        {"x", "kappa"},
                                        {"y", "cv_rmse"},
                                        {"points", true},
                                        {"color", 8},
                                        {"label", rmse_label}}),
                          Json::object({{"mark", "point"},
                                        {"x", "kappa"},
                                        {"y", "optimal"},
                                        {"color", 0},
                                        {"label", optimal_label}}),
                      }));
  chart.set("annotations",
            Json::array({Json::object({{"type", "vline"},
                                       {"value", out.best_kappa},
                                       {"text", charts::text("λ = " + lambda, "λ = " + lambda)}})}));
  return chart;
}

}  // namespace morvex::methods::gos
