#include "gos/kappa_chart.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/charts.h"
#include "core/comparisons.h"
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

// The lowest and highest RMSE of the splits at each κ, NaN where none is
// finite (or where the splits were not kept).
struct Spread {
  std::vector<double> low, high;
  bool any = false;
};

Spread split_spread(const GosOutput& out) {
  Spread s;
  const size_t k = out.mean_rmse.size();
  s.low.assign(k, std::nan(""));
  s.high.assign(k, std::nan(""));
  if (out.rmse.size() != k) return s;
  for (size_t j = 0; j < k; ++j) {
    for (double v : out.rmse[j]) {
      if (!std::isfinite(v)) continue;
      s.low[j] = std::isnan(s.low[j]) ? v : std::min(s.low[j], v);
      s.high[j] = std::isnan(s.high[j]) ? v : std::max(s.high[j], v);
      s.any = true;
    }
  }
  return s;
}

// λ stands out only where its mean RMSE lies below the lowest split of every
// other κ: within another κ's range of splits, the splits alone could have
// put that κ first.
bool lambda_stands_out(const GosSettings& settings, const GosOutput& out, const Spread& spread) {
  if (!spread.any || out.best_index < 0) return true;
  // One split has no spread to clear: no κ stands out on it.
  if (!cmp::splits_give_a_spread(static_cast<size_t>(std::max(0, settings.nrepeat)))) return false;
  return !cmp::spread_reaching_lowest(out.mean_rmse, spread.low, static_cast<size_t>(out.best_index));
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

  const Spread spread = split_spread(out);
  const bool stands_out = lambda_stands_out(settings, out, spread);
  std::vector<double> optimal(kappas.size(), std::nan(""));
  if (stands_out) optimal[static_cast<size_t>(out.best_index)] = out.mean_rmse[static_cast<size_t>(out.best_index)];
  const Json spread_label = charts::text("Range of the splits' RMSE", "各次划分 RMSE 的范围");
  // λ is still the κ the prediction uses; within another κ's range it is not
  // called the optimum.
  // Users read κ, the letter of the setting they chose candidates for; the
  // chosen one is called optimal only where it stands out.
  const Json optimal_label = stands_out ? charts::text("Optimal κ", "最优 κ")
                                        : charts::text("κ of the lowest mean RMSE", "平均 RMSE 最低的 κ");
  const std::string chosen_en =
      stands_out ? "optimal κ = " + lambda : "κ = " + lambda + ", inside another κ's range";
  const std::string chosen_zh =
      stands_out ? "最优 κ = " + lambda : "κ = " + lambda + "，落在另一 κ 的范围内";

  Json chart = Json::object();
  chart.set("schema", "kestrow.chart/1");
  chart.set("kind", "line");
  chart.set("id", "gos-kappa-rmse");
  chart.set("title", charts::text("Optimal similarity: κ versus cross-validation RMSE",
                                  "最优相似度：κ 与交叉验证 RMSE"));
  // One split has no range: the caption says so rather than describe one.
  const bool one_split = !cmp::splits_give_a_spread(static_cast<size_t>(std::max(0, settings.nrepeat)));
  const std::string log_en = settings.dolog ? "; RMSE on the log scale." : ".";
  if (one_split)
    chart.set("caption", charts::text("RMSE of one random split, " + share + "% training, which gives no range of "
                                          "the splits; κ = " + lambda + log_en,
                                      "一次随机划分的 RMSE，训练集 " + share + "%，一次划分没有各次划分的范围；κ = " +
                                          lambda + (settings.dolog ? "；RMSE 为对数尺度。" : "。")));
  else
    chart.set("caption",
              charts::text(std::string(spread.any ? "Mean and range of " : "Mean of ") + repeats + " random splits, " +
                               share + "% training; " + chosen_en + log_en,
                           spread.any ? repeats + " 次随机划分的平均与范围，训练集 " + share + "%；" + chosen_zh + (settings.dolog ? "；RMSE 为对数尺度。" : "。")
                                      : repeats + " 次随机划分的平均，训练集 " + share + "%；" + chosen_zh +
                                            (settings.dolog ? "；RMSE 为对数尺度。" : "。")));
  chart.set("size", Json::object({{"width", 90}, {"height", 80}}));
  chart.set("palette", Json::object({{"name", "Set1"}, {"classes", 9}}));
  std::vector<Json> columns = {
      charts::number_column("kappa", charts::text("κ", "κ"), kappas),
      charts::number_column("cv_rmse", rmse_label, out.mean_rmse),
      charts::number_column("optimal", optimal_label, optimal),
  };
  if (spread.any) {
    columns.push_back(charts::number_column("rmse_low", charts::text("Lowest RMSE of the splits", "各次划分的最低 RMSE"),
                                            spread.low));
    columns.push_back(charts::number_column(
        "rmse_high", charts::text("Highest RMSE of the splits", "各次划分的最高 RMSE"), spread.high));
  }
  chart.set("data", charts::data_columns(std::move(columns)));
  chart.set("x", Json::object({{"title", log_scale ? charts::text("κ (log scale)", "κ（对数刻度）")
                                                   : charts::text("κ", "κ")},
                               {"scale", log_scale ? "log10" : "linear"},
                               {"breaks", charts::number_array(breaks(kappas, out.best_kappa, log_scale))}}));
  chart.set("y", charts::axis(rmse_label));
  chart.set("legend", Json::object({{"position", "none"}}));
  Json series = Json::array();
  if (spread.any) {
    series.push(Json::object({{"mark", "band"},
                              {"x", "kappa"},
                              {"y", "rmse_low"},
                              {"yUpper", "rmse_high"},
                              {"color", 8},
                              {"label", spread_label}}));
  }
  for (const Json& s : {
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
                      }) {
    series.push(s);
  }
  chart.set("series", std::move(series));
  chart.set("annotations",
            Json::array({Json::object({{"type", "vline"},
                                       {"value", out.best_kappa},
                                       {"text", charts::text("κ = " + lambda, "κ = " + lambda)}})}));
  return chart;
}

}  // namespace morvex::methods::gos
