#include "lisp/variogram_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/charts_layout.h"
#include "core/number_text.h"
#include "lisp/chart_parts.h"
#include "lisp/number_text.h"
#include "stats/na.h"

namespace morvex::methods::lisp {

namespace {

// The first maximum, passing over missing values.
double largest(const std::vector<double>& values) {
  double best = std::nan("");
  for (double v : values) {
    if (std::isnan(v)) continue;
    if (std::isnan(best) || v > best) best = v;
  }
  return best;
}

Json caption(const LispResult& lisp) {
  const bool automap = !std::isnan(lisp.diagonal);
  if (lisp.kappa_by_hand) {
    return automap ? bilingual_text("automap (gstat) fit; a = 3 × range parameter; κ set by hand.",
                                    "automap（gstat）拟合；a = 3 × 变程参数；κ 为手动指定。")
                   : bilingual_text("Grid-search fit; a = 3 × range parameter; κ set by hand.",
                                    "网格搜索拟合；a = 3 × 变程参数；κ 为手动指定。");
  }
  return automap ? bilingual_text("automap (gstat) fit; a = 3 × range parameter; κ = multiplier × a.",
                                  "automap（gstat）拟合；a = 3 × 变程参数；κ = 倍数 × a。")
                 : bilingual_text("Grid-search fit; a = 3 × range parameter; κ = multiplier × a.",
                                  "网格搜索拟合；a = 3 × 变程参数；κ = 倍数 × a。");
}

// The caption of a chart whose fit gives no scale: the fit's own caption,
// then why its lines are not drawn, with the numbers the run notice gives.
// `kappa_drawn`: κ, set by hand within the axis, is drawn all the same.
Json unfitted_caption(const LispResult& lisp, bool kappa_drawn) {
  const Json fit = caption(lisp);
  const std::string a = range_km_text(lisp.model.range), kappa = kappa_km_text(lisp.kappa, lisp.kappa_by_hand);
  // Which of a and κ reaches past the largest distance between the points is
  // said from the run's own figures, with that distance.
  const std::string far = range_km_text(lisp.max_dist);
  const bool both = lisp.max_dist > 0 && lisp.model.range >= lisp.max_dist;
  if (std::isnan(lisp.model.range)) {
    // No model at all (kappa set by hand, the fit could not be made): there
    // is no fit to describe and no range to speak of, only the fit tried and κ.
    const bool automap = !std::isnan(lisp.diagonal);
    const std::string tried_en = automap ? "automap (gstat)" : "grid search";
    const std::string tried_zh = automap ? "automap（gstat）" : "网格搜索";
    return kappa_drawn
               ? bilingual_text("No exponential model could be fitted (" + tried_en + "); κ = " + kappa +
                                    ", set by hand, is drawn.",
                                "未能拟合指数模型（" + tried_zh + "）；手动指定的 κ = " + kappa + " 已画出。")
               : bilingual_text("No exponential model could be fitted (" + tried_en + "); κ = " + kappa +
                                    ", set by hand, reaches past the largest distance between the points, " + far +
                                    ", and is not drawn.",
                                "未能拟合指数模型（" + tried_zh + "）；手动指定的 κ = " + kappa + " 超出点间的最大距离 " +
                                    far + "，图中未画出。");
  }
  if (kappa_drawn) {
    // Only a fit that failed leaves a κ below every distance undrawn.
    return bilingual_text(fit.find("en")->text + " The fit failed: its range a = " + a +
                              " is no fitted scale and is not drawn; κ = " + kappa + ", set by hand, is.",
                          fit.find("zh")->text + "拟合失败：其变程 a = " + a + " 并非拟合所得的尺度，图中未画出；手动指定的 κ = " +
                              kappa + " 已画出。");
  }
  const std::string en =
      !lisp.fit_failure.first.empty()
          ? " The fit failed: its range a = " + a + " and κ = " + kappa + " are no fitted scale and are not drawn."
      : both ? " The fit's range a = " + a + " and κ = " + kappa +
                   " reach past the largest distance between the points, " + far + ": they are not drawn."
             : " κ = " + kappa + " reaches past the largest distance between the points, " + far +
                   " (the fit's range a = " + a + " does not): a and κ are not drawn.";
  const std::string zh =
      !lisp.fit_failure.first.empty()
          ? "拟合失败：其变程 a = " + a + " 与 κ = " + kappa + " 并非拟合所得的尺度，图中未画出。"
      : both ? "拟合的变程 a = " + a + " 与 κ = " + kappa + " 超出点间的最大距离 " + far + "，图中未画出。"
             : "κ = " + kappa + " 超出点间的最大距离 " + far + "（拟合的变程 a = " + a + " 未超出），a 与 κ 图中未画出。";
  return bilingual_text(fit.find("en")->text + en, fit.find("zh")->text + zh);
}

}  // namespace

void add_vline(Json& annotations, double value) {
  annotations.push(Json::object({{"type", "vline"}, {"value", value}}));
}

void TextLabels::add_text_label(const std::string& text, double x0, double y,
                                bool to_the_left) const {
  Json label = Json::object({{"type", "text"},
                             {"x", to_the_left ? x0 - dx : x0 + dx},
                             {"y", y},
                             {"text", bilingual_text(text, text)}});
  if (to_the_left) label.set("align", "end");
  annotations.push(std::move(label));
}

Json variogram_chart(const LispResult& lisp, const std::string& response, std::span<const double> curve_dist,
                     std::span<const double> curve_gamma) {
  const size_t curve = curve_dist.size();
  const size_t bins = lisp.dist.size();
  std::vector<double> dist(curve_dist.begin(), curve_dist.end());
  dist.insert(dist.end(), lisp.dist.begin(), lisp.dist.end());
  std::vector<double> model(curve_gamma.begin(), curve_gamma.end());
  model.resize(curve + bins, r::na_real());
  std::vector<double> gamma(curve, r::na_real());
  gamma.insert(gamma.end(), lisp.gamma.begin(), lisp.gamma.end());

  Json chart = chart_base("line", "lisp-variogram",
                          bilingual_text("Semivariogram of " + response + " and the local extent κ",
                                         charts::name_then_zh(response, "的半变异函数与局部范围 κ")),
                          90, 90, "Dark2");
  std::vector<Json> columns;
  columns.push_back(chart_number_column("dist", dist, bilingual_text("Distance (km)", "距离（km）")));
  columns.push_back(chart_number_column("model", model, bilingual_text("Exponential model", "指数模型")));
  columns.push_back(chart_number_column("gamma", gamma, bilingual_text("Empirical", "经验值")));
  chart.set("data", chart_data(std::move(columns)));

  const double kappa = lisp.kappa;
  const double sill = lisp.model.sill;
  const double a = lisp.model.range;
  // A fit that failed, or whose κ reaches past every distance between the
  // points, gives no scale of the data: the axes span the bins alone, and the
  // caption names a and κ instead of lines drawn far beyond them.
  const bool fitted = lisp.fit_failure.first.empty() && std::isfinite(kappa) && std::isfinite(a) &&
                      std::isfinite(sill) && !(lisp.max_dist > 0 && kappa >= lisp.max_dist);
  // Without a model a κ set by hand within the points' distances is the one
  // scale drawn, and the axis reaches it even where no bin could be made.
  const bool kappa_alone = std::isnan(lisp.model.range) && lisp.kappa_by_hand && std::isfinite(kappa) && kappa > 0 &&
                           !(lisp.max_dist > 0 && kappa >= lisp.max_dist);
  const double bins_reach = largest(lisp.dist);
  const double xmax = (fitted || kappa_alone ? std::max(kappa, std::isnan(bins_reach) ? 0.0 : bins_reach) : bins_reach) * 1.05;
  const double highest = largest(lisp.gamma);
  const double ymax = (fitted ? std::max(sill, highest) : std::isnan(highest) ? 1.0 : highest) * 1.08;
  chart.set("x", Json::object({{"title", bilingual_text("Distance (km)", "距离（km）")}, {"min", 0}, {"max", xmax}}));
  chart.set("y", Json::object({{"title", bilingual_text("Semivariance", "半方差")}, {"min", 0}, {"max", ymax}}));
  Json series = Json::array();
  series.push(Json::object({{"mark", "line"}, {"x", "dist"}, {"y", "model"},
                            {"label", bilingual_text("Exponential model", "指数模型")}, {"color", 0}}));
  series.push(Json::object({{"mark", "point"}, {"x", "dist"}, {"y", "gamma"},
                            {"label", bilingual_text("Empirical", "经验值")}, {"color", 1}}));
  chart.set("series", std::move(series));

  Json annotations = Json::array();
  const TextLabels labels{0.012 * xmax, annotations};
  if (!fitted) {
    // A κ typed by hand is the user's scale, not the fit's: within the axis
    // it is drawn whatever became of the fit.
    const bool kappa_drawn = lisp.kappa_by_hand && std::isfinite(kappa) && kappa > 0 && kappa <= xmax &&
                             !(lisp.max_dist > 0 && kappa >= lisp.max_dist);
    if (kappa_drawn) {
      add_vline(annotations, kappa);
      const std::string kappa_text = "κ = " + kappa_km_text(kappa, true);
      const double w = xmax * (0.021 * static_cast<double>(kappa_text.size()) + 0.012);
      labels.add_text_label(kappa_text, kappa, 0.45 * ymax, xmax - kappa < w);
    }
    chart.set("annotations", std::move(annotations));
    chart.set("legend", Json::object({{"position", "bottom"}}));
    chart.set("caption", unfitted_caption(lisp, kappa_drawn));
    return chart;
  }
  annotations.push(Json::object({{"type", "hline"}, {"value", sill}}));
  const std::string sill_number = format_general(sill, 4);
  {
    const double room = xmax - kappa;
    const double need = std::max(kappa - a, a);
    const bool right_of_kappa = room >= need;
    const double x0 = right_of_kappa ? kappa : (kappa - a >= a ? a : 0.0);
    Json label = Json::object(
        {{"type", "text"},
         {"x", x0 + labels.dx},
         {"y", right_of_kappa ? sill - 0.045 * ymax : sill + 0.015 * ymax},
         {"text", bilingual_text("sill = " + sill_number, "基台值 = " + sill_number)}});
    annotations.push(std::move(label));
  }
  add_vline(annotations, a);
  const std::string kappa_text = "κ = " + kappa_km_text(kappa, lisp.kappa_by_hand);
  const double w = xmax * (0.021 * static_cast<double>(kappa_text.size()) + 0.012);
  const bool kappa_left = xmax - kappa < w;
  const std::string a_text = "a = " + range_km_text(a);
  if (kappa - a >= w) {
    labels.add_text_label(a_text, a, 0.55 * ymax, false);
  } else if (a >= w) {
    labels.add_text_label(a_text, a, 0.55 * ymax, true);
  } else {
    labels.add_text_label(a_text, kappa, 0.55 * ymax, kappa_left);
  }
  add_vline(annotations, kappa);
  labels.add_text_label(kappa_text, kappa, 0.45 * ymax, kappa_left);
  chart.set("annotations", std::move(annotations));
  chart.set("legend", Json::object({{"position", "bottom"}}));
  chart.set("caption", caption(lisp));
  return chart;
}

}  // namespace morvex::methods::lisp
