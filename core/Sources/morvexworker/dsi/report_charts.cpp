#include "dsi/report_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/charts.h"
#include "core/comparisons.h"
#include "core/result.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

using charts::text;

Json label(const std::string& s) { return text(s, s); }

std::string value_text(const char* prefix, double v) {
  // A minus sign, not a hyphen, so that no line break parts a value from its sign.
  std::string digits = cmp::printed_fixed(v, 3);
  if (digits.starts_with('-')) digits.replace(0, 1, "\u2212");
  return std::string(prefix) + " (" + digits + ")";
}

bool finite_theta(const ModelRow& r) {
  return std::isfinite(r.theta_min) && std::isfinite(r.theta_probable) &&
         std::isfinite(r.theta_max);
}

struct AccuracyMetric {
  const char* key;
  const char* en;
  const char* zh;
  AccuracyReader value;
};

constexpr AccuracyMetric kMetrics[] = {
    {"R2", "R² (1 − SSE/SST)", "R²(1 − SSE/SST)", &accuracy_r2},
    {"RMSE", "RMSE", "RMSE", &accuracy_rmse},
    {"MAE", "MAE", "MAE", &accuracy_mae},
};

}  // namespace

PaletteChoice choose_palette(std::size_t n) {
  if (n <= 7) return {true, "Dark2", 8, 7};
  if (n <= 11) return {true, "Paired", 12, 0};
  return {false, "Dark2", 8, 7};
}

Json chart_head(const char* kind, const char* id, Json title, double width, double height,
                const PaletteChoice& palette, bool legend) {
  Json chart = charts::chart_head(kind, id, std::move(title), width, height, palette.name);
  chart.set("palette", Json::object({{"name", palette.name}, {"classes", palette.classes}}));
  if (legend && palette.per_model) {
    chart.set("legend", Json::object({{"position", "right"}, {"title", text("Model", "模型")}}));
  } else {
    chart.set("legend", Json::object({{"position", "none"}}));
  }
  return chart;
}

Json aligned_text_annotation(double x, double y, const std::string& s, const char* align) {
  return Json::object(
      {{"type", "text"}, {"x", x}, {"y", y}, {"align", align}, {"text", label(s)}});
}

Json text_annotation(double x, double y, const std::string& s, const char* pos,
                     std::string panel) {
  Json a = Json::object({{"type", "text"}, {"x", x}, {"y", y}, {"pos", pos}, {"text", label(s)}});
  if (!panel.empty()) a.set("panel", std::move(panel));
  return a;
}

Json padded_axis(double lo, double hi) {
  const double d = hi - lo;
  return Json::object({{"min", lo - 0.04 * d}, {"max", hi + 0.04 * d}});
}

Json titled_axis(Json title, double lo, double hi) {
  Json axis = padded_axis(lo, hi);
  axis.set("title", std::move(title));
  return axis;
}

void add_theta_chart(Result& out, const std::vector<ModelRow>& rows, ThetaOrderCaption caption) {
  std::vector<const ModelRow*> kept;
  for (const ModelRow& r : rows) {
    if (finite_theta(r)) kept.push_back(&r);
  }
  const auto n = static_cast<double>(kept.size());
  const PaletteChoice palette = choose_palette(kept.size());

  double lo13 = 0, hi13 = 0, lo = 0, hi = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const ModelRow& r = *kept[i];
    const double a = std::min(r.theta_min, r.theta_max);
    const double b = std::max(r.theta_min, r.theta_max);
    lo13 = i == 0 ? a : std::min(lo13, a);
    hi13 = i == 0 ? b : std::max(hi13, b);
    lo = i == 0 ? std::min(a, r.theta_probable) : std::min({lo, a, r.theta_probable});
    hi = i == 0 ? std::max(b, r.theta_probable) : std::max({hi, b, r.theta_probable});
  }
  const double height = std::max(22 * n + 25, 105.0);
  const double pad = 0.035 * std::max(0.05, hi13 - lo13);
  const double f = 13.5 / (height - 22);
  const double w_all = (hi - lo + 2 * pad) / (1 - 2 * f);
  const double room = f * w_all;
  const double xmin = std::min(lo - pad - room, lo13 - 5.5 * pad);
  const double xmax = std::max(hi + pad + room, hi13 + 5.5 * pad);
  const double w = f * (xmax - xmin);
  const double d = 3.5 * (n + 0.07) / (height - 22);
  const bool zero_line = xmin < 0;

  std::vector<std::string> model;
  std::vector<double> theta, row, apex_theta, apex_row, breaks;
  std::vector<std::string> labels;
  Json::Items annotations;
  const double na = r::na_real();
  for (size_t i = 0; i < kept.size(); ++i) {
    const ModelRow& m = *kept[i];
    const double r = n - static_cast<double>(i);
    breaks.push_back(r);
    labels.push_back(m.name);
    const double t1 = m.theta_min, t2 = m.theta_probable, t3 = m.theta_max;
    const double base = r - 0.22, apex = r + 0.3;
    for (int k = 0; k < 5; ++k) model.push_back(m.name);
    theta.insert(theta.end(), {t1, t3, t2, t1, na});
    row.insert(row.end(), {base, base, apex, base, na});
    apex_theta.insert(apex_theta.end(), {t2, t2, na, na, na});
    apex_row.insert(apex_row.end(), {base, apex, na, na, na});

    const std::string s1 = value_text("θ₁", t1), s2 = value_text("θ₂", t2),
                      s3 = value_text("θ₃", t3);
    // An apex beyond the base puts its dashed line outside the base's ends:
    // the end labels stand clear of the whole triangle, dashed line included.
    const double left_end = std::min(t1, t2), right_end = std::max(t3, t2);
    if (zero_line && 0 < t1 - pad && t1 - pad < w) {
      annotations.push_back(aligned_text_annotation(t1, base - d, s1, "start"));
    } else {
      annotations.push_back(text_annotation(left_end - pad, r - 0.05, s1, "left", ""));
    }
    if (zero_line && t3 + pad < 0 && 0 < t3 + pad + w) {
      annotations.push_back(aligned_text_annotation(t3, base - d, s3, "end"));
    } else {
      annotations.push_back(text_annotation(right_end + pad, r - 0.05, s3, "right", ""));
    }
    if (zero_line && -w / 2 < t2 && t2 < w / 2) {
      annotations.push_back(t2 < 0 ? aligned_text_annotation(t2 - pad, r + 0.4, s2, "end")
                                   : aligned_text_annotation(t2 + pad, r + 0.4, s2, "start"));
    } else {
      annotations.push_back(text_annotation(t2, r + 0.44, s2, "center", ""));
    }
  }
  if (zero_line) annotations.push_back(Json::object({{"type", "vline"}, {"value", 0}}));

  const Json dsi_label = text("Degree of spatial interpretability (DSI, θ)", "空间解释度（DSI,θ）");
  Json chart = chart_head("line", "dsi-theta", text("θ range by model", "各模型的 θ 范围"), 140,
                          height, palette, false);
  switch (caption) {
    case ThetaOrderCaption::by_theta:
      chart.set("subtitle", text("Triangle base θ₁ to θ₃, apex (dashed) at θ₂; models ordered by θ₃.",
                                 "三角形底边从 θ₁ 到 θ₃，顶点（虚线）位于 θ₂；模型按 θ₃ 排序。"));
      break;
    case ThetaOrderCaption::by_theta_then_no_share:
      chart.set("subtitle",
                text("Triangle base θ₁ to θ₃, apex (dashed) at θ₂; models ordered by θ₃, then those whose θ₃ is no "
                     "share of structure removed, in the order given.",
                     "三角形底边从 θ₁ 到 θ₃，顶点（虚线）位于 θ₂；模型按 θ₃ 排序，θ₃ 不是所去除结构份额的模型"
                     "随后按给定顺序排列。"));
      break;
    case ThetaOrderCaption::no_autocorrelation:
      chart.set("subtitle",
                text("Triangle base θ₁ to θ₃, apex (dashed) at θ₂; models in the order given: the response shows "
                     "no significant spatial autocorrelation, so θ does not rank them.",
                     "三角形底边从 θ₁ 到 θ₃，顶点（虚线）位于 θ₂；模型按给定顺序排列：因变量没有显著的空间自相关，"
                     "θ 不能为模型排序。"));
      break;
    case ThetaOrderCaption::other_kind:
      chart.set("subtitle",
                text("Triangle base θ₁ to θ₃, apex (dashed) at θ₂; models in the order given: a model column reads "
                     "as the other kind than the one chosen, so θ does not rank them.",
                     "三角形底边从 θ₁ 到 θ₃，顶点（虚线）位于 θ₂；模型按给定顺序排列：有模型字段看起来与所选内容不符，"
                     "θ 不能为模型排序。"));
      break;
  }
  std::vector<Json> columns;
  columns.push_back(charts::string_column("model", text("Model", "模型"), model));
  columns.push_back(charts::number_column("theta", dsi_label, theta));
  columns.push_back(charts::number_column("row", text("Model", "模型"), row));
  columns.push_back(charts::number_column("apex_theta", text("θ₂", "θ₂"), apex_theta));
  columns.push_back(charts::number_column("apex_row", text("Model", "模型"), apex_row));
  chart.set("data", charts::data_columns(std::move(columns)));
  chart.set("x", titled_axis(dsi_label, xmin, xmax));
  Json y = padded_axis(0.55, n + 0.62);
  y.set("breaks", charts::number_array(breaks));
  y.set("labels", charts::string_array(labels));
  chart.set("y", std::move(y));
  Json triangles = Json::object({{"mark", "line"}, {"x", "theta"}, {"y", "row"}});
  if (palette.per_model) {
    triangles.set("group", "model");
  } else {
    triangles.set("color", 0);
  }
  Json::Items series;
  series.push_back(Json::object({{"mark", "line"},
                                 {"x", "apex_theta"},
                                 {"y", "apex_row"},
                                 {"dash", true},
                                 {"color", palette.accent}}));
  series.push_back(std::move(triangles));
  chart.set("series", Json::array(std::move(series)));
  chart.set("annotations", Json::array(std::move(annotations)));
  out.add_chart("theta", chart.dump());
}

void add_accuracy_chart(Result& out, const std::vector<ModelRow>& rows,
                        const std::vector<Accuracy>& accuracy) {
  std::vector<size_t> kept;
  for (size_t i = 0; i < rows.size() && i < accuracy.size(); ++i) {
    const Accuracy& a = accuracy[i];
    if (finite_theta(rows[i]) && std::isfinite(a.r2) && std::isfinite(a.rmse) &&
        std::isfinite(a.mae)) {
      kept.push_back(i);
    }
  }
  const PaletteChoice palette = choose_palette(kept.size());
  double lo = 0, hi = 0;
  for (size_t j = 0; j < kept.size(); ++j) {
    const ModelRow& r = rows[kept[j]];
    const double a = std::min(r.theta_min, r.theta_max);
    const double b = std::max(r.theta_min, r.theta_max);
    lo = j == 0 ? a : std::min(lo, a);
    hi = j == 0 ? b : std::max(hi, b);
  }
  const double span = std::max(0.1, hi - lo);

  std::vector<std::string> metric, model;
  std::vector<double> value, theta_range, theta_probable;
  Json::Items annotations;
  Json facet_labels = Json::object();
  Json panels = Json::object();
  Json::Items order;
  const double na = r::na_real();
  for (const AccuracyMetric& am : kMetrics) {
    double vmin = 0, vmax = 0;
    for (size_t j = 0; j < kept.size(); ++j) {
      const double v = am.value(accuracy[kept[j]]);
      vmin = j == 0 ? v : std::min(vmin, v);
      vmax = j == 0 ? v : std::max(vmax, v);
    }
    const double m =
        std::max({0.01, 0.06 * std::max(std::fabs(vmax), std::fabs(vmin)), 0.08 * (vmax - vmin)});
    for (size_t i : kept) {
      const ModelRow& r = rows[i];
      const double v = am.value(accuracy[i]);
      for (int k = 0; k < 3; ++k) {
        metric.push_back(am.key);
        model.push_back(r.name);
      }
      value.insert(value.end(), {v, v, na});
      theta_range.insert(theta_range.end(), {r.theta_min, r.theta_max, na});
      theta_probable.insert(theta_probable.end(), {r.theta_probable, na, na});
      if (!palette.per_model) {
        Json a = text_annotation(v, r.theta_probable, r.name, "right", am.key);
        a.set("offset", 0.35);
        annotations.push_back(std::move(a));
      }
    }
    order.emplace_back(am.key);
    facet_labels.set(am.key, text(am.en, am.zh));
    panels.set(am.key, Json::object({{"x", padded_axis(vmin - m, vmax + m)}}));
  }

  Json chart = chart_head("scatter", "dsi-accuracy", text("DSI and accuracy metrics", "DSI 与精度指标"),
                          190, 75, palette, true);
  std::vector<Json> columns;
  columns.push_back(charts::string_column("metric", text("Metric", "指标"), metric));
  columns.push_back(charts::string_column("model", text("Model", "模型"), model));
  columns.push_back(charts::number_column("value", text("Accuracy", "精度"), value));
  columns.push_back(charts::number_column("theta_range", text("θ₁–θ₃", "θ₁–θ₃"), theta_range));
  columns.push_back(charts::number_column("theta_probable", text("θ₂", "θ₂"), theta_probable));
  chart.set("data", charts::data_columns(std::move(columns)));
  chart.set("y", titled_axis(text("DSI (θ)", "DSI(θ)"), lo - 0.06 * span, hi + 0.1 * span));
  chart.set("facet", Json::object({{"by", "metric"},
                                   {"order", Json::array(std::move(order))},
                                   {"scales", "free_x"},
                                   {"label", "x"},
                                   {"tags", "a"},
                                   {"labels", std::move(facet_labels)},
                                   {"panels", std::move(panels)}}));
  Json points = Json::object({{"mark", "point"}, {"x", "value"}, {"y", "theta_probable"}});
  if (palette.per_model) {
    points.set("group", "model");
  } else {
    points.set("color", 0);
    points.set("label", text("θ₂", "θ₂"));
  }
  Json::Items series;
  series.push_back(Json::object({{"mark", "line"},
                                 {"x", "value"},
                                 {"y", "theta_range"},
                                 {"color", palette.accent},
                                 {"caps", true},
                                 {"label", text("θ₁–θ₃ range", "θ₁–θ₃ 范围")}}));
  series.push_back(std::move(points));
  chart.set("series", Json::array(std::move(series)));
  chart.set("annotations", Json::array(std::move(annotations)));
  out.add_chart("comparison", chart.dump());
}

void add_report_charts(Result& out, const std::vector<ModelRow>& rows_by_theta,
                       const std::vector<ModelRow>& rows_by_name,
                       const std::vector<Accuracy>& accuracy, ThetaOrderCaption caption) {
  add_theta_chart(out, rows_by_theta, caption);
  add_accuracy_chart(out, rows_by_name, accuracy);
}

}  // namespace morvex::methods::dsi
