#include "sie/figures.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <string>
#include <utility>

#include "core/charts.h"
#include "core/comparisons.h"
#include "core/error.h"
#include "core/result.h"

namespace morvex::methods::sie {
namespace {

Json model_label() { return text("Prediction model", "预测模型"); }
Json sie_label() { return text("SIE (E)", "SIE(E)"); }
Json scale_label() { return text("Grid scale g (g × g cells)", "格网尺度 g（g × g 个格元）"); }
Json scale_sie_label() { return text("Scale SIE (Eᵣ)", "单尺度 SIE(Eᵣ)"); }
Json r2_label(bool folds) {
  return folds ? text("Mean fold R² (1 − SSE/SST)", "各折 R² 均值（1 − SSE/SST）")
               : text("R² on all observations (1 − SSE/SST)", "全部观测的 R²(1 − SSE/SST)");
}

// E lies in [0, 1]. An axis over values that are all zero would otherwise
// span whatever the renderer makes of an empty range (or, before zeros were
// zeros, a rounding residue): it is held at E's own range instead.
Json sie_axis(Json title, std::span<const double> values) {
  Json a = axis(std::move(title), true);
  if (std::none_of(values.begin(), values.end(), [](double v) { return v > 0; })) {
    a.set("min", 0);
    a.set("max", 1);
  }
  return a;
}

Json models_panel(const FigureInput& in) {
  const size_t n = in.models.size();
  // Larger E first; NaN after every number; values within rounding keep the
  // models' order. Where E cannot rank them, the models keep their order.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  if (!in.e_within_chance && !in.other_rows && !in.e_not_told_apart && !in.e_untested) order = cmp::order_within_rounding(in.sie_values, cmp::kRatioScale);
  std::vector<std::string> names;
  std::vector<double> e, se;
  for (size_t i : order) {
    names.push_back(in.models[i]);
    e.push_back(in.sie_values[i]);
    if (in.has_folds) se.push_back(in.sie_se[i]);
  }
  Json panel = base_chart("bar", "sie-models", text("SIE by model", "各模型的 SIE"), 64, 60, n);
  panel.set("square", false);
  std::vector<Json> columns;
  columns.push_back(string_column("model", names, model_label()));
  columns.push_back(number_column("E", e, sie_label()));
  if (in.has_folds) columns.push_back(number_column("E_se", se, text("Fold SE of E", "E 的折标准误")));
  panel.set("data", chart_data(std::move(columns)));
  panel.set("x", sie_axis(sie_label(), e));
  Json y = axis(model_label(), false);
  y.set("order", charts::string_array(names));
  panel.set("y", std::move(y));
  Json series = Json::object({{"mark", "bar"}, {"x", "E"}, {"y", "model"}, {"color", 1}});
  if (in.has_folds) series.set("error", "E_se");
  panel.set("series", array_of_one(std::move(series)));
  return panel;
}

Json scales_panel(const FigureInput& in) {
  const size_t n = in.models.size();
  std::vector<std::string> names;
  std::vector<double> g, er;
  for (size_t m = 0; m < n; ++m) {
    for (size_t j = 0; j < in.scales.size(); ++j) {
      names.push_back(in.models[m]);
      g.push_back(in.scales[j]);
      er.push_back(in.scale_sie[m][j]);
    }
  }
  std::vector<int32_t> breaks = in.scales;
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  Json break_list = Json::array();
  for (int32_t b : breaks) break_list.push(b);
  Json panel = base_chart("line", "sie-scales", text("Multi-scale SIE", "多尺度 SIE"), 64, 60, n);
  panel.set("square", false);
  std::vector<Json> columns;
  columns.push_back(string_column("model", names, model_label()));
  columns.push_back(number_column("n_grid", g, scale_label()));
  columns.push_back(number_column("E_r", er, scale_sie_label()));
  panel.set("data", chart_data(std::move(columns)));
  Json x = axis(scale_label(), false);
  x.set("breaks", std::move(break_list));
  panel.set("x", std::move(x));
  panel.set("y", sie_axis(scale_sie_label(), er));
  panel.set("legend", Json::object({{"position", "none"}}));
  panel.set("series", array_of_one(Json::object({{"mark", "line"},
                                                 {"x", "n_grid"},
                                                 {"y", "E_r"},
                                                 {"group", "model"},
                                                 {"points", true}})));
  return panel;
}

Json r2_panel(const FigureInput& in) {
  Json panel = base_chart("scatter", "sie-r2", text("SIE and R²", "SIE 与 R²"), 126, 120,
                          in.models.size());
  std::vector<Json> columns;
  columns.push_back(string_column("model", in.models, model_label()));
  columns.push_back(number_column("E", in.sie_values, sie_label()));
  if (in.has_folds) {
    columns.push_back(number_column("E_se", in.sie_se, text("Fold SE of E", "E 的折标准误")));
  }
  columns.push_back(number_column("R2", in.r2_values, r2_label(in.has_folds)));
  if (in.has_folds) {
    columns.push_back(number_column("R2_se", in.r2_se, text("Fold SE of R²", "R² 的折标准误")));
  }
  panel.set("data", chart_data(std::move(columns)));
  panel.set("x", axis(sie_label(), false));
  panel.set("y", axis(r2_label(in.has_folds), false));
  panel.set("legend", Json::object({{"position", "right"}, {"title", model_label()}}));
  Json series = Json::object({{"mark", "point"}});
  if (in.has_folds) {
    series.set("xError", "E_se");
    series.set("error", "R2_se");
  }
  series.set("x", "E");
  series.set("y", "R2");
  series.set("group", "model");
  panel.set("series", array_of_one(std::move(series)));
  return panel;
}

// Models drawn one over another: groups of two or more whose values the
// panel plots at one place, each group in the models' order. Values within
// rounding are one value (the figure settles them so), and a missing value
// draws nothing to hide behind.
template <class Same>
std::vector<std::vector<size_t>> drawn_together(size_t n, Same same) {
  std::vector<std::vector<size_t>> groups;
  std::vector<bool> taken(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    std::vector<size_t> group{i};
    for (size_t j = i + 1; j < n; ++j)
      if (!taken[j] && same(i, j)) {
        group.push_back(j);
        taken[j] = true;
      }
    if (group.size() > 1) groups.push_back(std::move(group));
  }
  return groups;
}

bool same_drawn(double a, double b) {
  return std::isfinite(a) && std::isfinite(b) && (a == b || cmp::equal_within_rounding(a, b, cmp::kRatioScale));
}

// The lines of panel b lie on one another where every scale's E_r does; the
// points of panel c where E and R² both do.
std::vector<std::vector<size_t>> lines_together(const FigureInput& in) {
  return drawn_together(in.models.size(), [&](size_t i, size_t j) {
    for (size_t k = 0; k < in.scales.size(); ++k)
      if (!same_drawn(in.scale_sie[i][k], in.scale_sie[j][k])) return false;
    return !in.scales.empty();
  });
}

// With folds a point carries its error bars: two points alike in E and R²
// but not in their fold spreads are drawn apart by their bars.
std::vector<std::vector<size_t>> points_together(const FigureInput& in) {
  const auto same_bar = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || same_drawn(a, b); };
  return drawn_together(in.models.size(), [&](size_t i, size_t j) {
    return same_drawn(in.sie_values[i], in.sie_values[j]) && same_drawn(in.r2_values[i], in.r2_values[j]) &&
           (!in.has_folds || (same_bar(in.sie_se[i], in.sie_se[j]) && same_bar(in.r2_se[i], in.r2_se[j])));
  });
}

// "m1 and m2; m3, m4 and m5" / "m1 与 m2；m3、m4 与 m5".
std::pair<std::string, std::string> group_names(const FigureInput& in, const std::vector<std::vector<size_t>>& groups) {
  std::string en, zh;
  for (size_t g = 0; g < groups.size(); ++g) {
    en += g ? "; " : "";
    zh += g ? "；" : "";
    for (size_t k = 0; k < groups[g].size(); ++k) {
      const bool last = k + 1 == groups[g].size();
      en += (k == 0 ? "" : last ? " and " : ", ") + in.models[groups[g][k]];
      zh += (k == 0 ? "" : last ? " 与 " : "、") + in.models[groups[g][k]];
    }
  }
  return {en, zh};
}

// Models whose values are the same are drawn one over another, the last
// drawn hiding the others: the caption names them, so that no model seems
// left out of b or c.
std::pair<std::string, std::string> overplotted_note(const FigureInput& in) {
  const auto lines = lines_together(in), points = points_together(in);
  if (lines.empty() && points.empty()) return {};
  const auto said = [&](const std::string& panels_en, const std::string& panels_zh,
                        const std::vector<std::vector<size_t>>& groups) -> std::pair<std::string, std::string> {
    const auto [names_en, names_zh] = group_names(in, groups);
    return {"In " + panels_en + ", models with the same values are drawn one over another: " + names_en + ".",
            panels_zh + " 中，取值相同的模型彼此重叠绘制：" + names_zh + "。"};
  };
  if (lines == points) return said("b and c", "b 与 c", lines);
  std::string en, zh;
  for (const auto& [panel, groups] : {std::pair{"b", &lines}, std::pair{"c", &points}}) {
    if (groups->empty()) continue;
    const auto [one_en, one_zh] = said(panel, panel, *groups);
    en += (en.empty() ? "" : " ") + one_en;
    zh += one_zh;
  }
  return {en, zh};
}

// Every panel reads each model's entry of each list, the fold spreads too
// where folds are said to be given: a list that falls short would be read
// past its end, so the figure is refused before any panel is built.
void check_lengths(const FigureInput& in) {
  const size_t n = in.models.size();
  bool whole = in.sie_values.size() == n && in.r2_values.size() == n && in.scale_sie.size() == n;
  for (const std::vector<double>& row : in.scale_sie) whole = whole && row.size() == in.scales.size();
  if (in.has_folds) whole = whole && in.sie_se.size() == n && in.r2_se.size() == n;
  if (whole) return;
  throw Error(MORVEX_E_INTERNAL,
              "The SIE figure was given " + std::to_string(n) +
                  " models but not a value of E, R², each scale's E" + (in.has_folds ? " and the fold spreads" : "") +
                  " for each of them.",
              "SIE 图收到 " + std::to_string(n) + " 个模型，但并非每个模型都有 E、R²、各尺度的 E" +
                  (in.has_folds ? "与各折离散度" : "") + "的值。");
}

}  // namespace

Json base_chart(std::string_view kind, std::string_view id, Json title, double width,
                double height, uint64_t n_models) {
  return charts::chart_head(kind, id, std::move(title), width, height,
                            n_models < 13 ? "Paired" : "Spectral");
}

Json text(std::string_view en, std::string_view zh) { return charts::text(en, zh); }

Json string_column(std::string_view name, const std::vector<std::string>& values, Json label) {
  return charts::string_column(name, std::move(label), values);
}

Json number_column(std::string_view name, const std::vector<double>& values, Json label) {
  return charts::number_column(name, std::move(label), values);
}

Json chart_data(std::vector<Json>&& columns) {
  std::vector<Json> taken = std::move(columns);
  columns.clear();
  columns.shrink_to_fit();
  return charts::data_columns(std::move(taken));
}

Json axis(Json title, bool zero) {
  Json a = charts::axis(std::move(title));
  if (zero) a.set("zero", true);
  return a;
}

Json array_of_one(Json value) { return charts::one_item_array(std::move(value)); }

void add_figures(Result& result, const FigureInput& given) {
  check_lengths(given);
  // Values within rounding of each other are one value to every bar, point
  // and axis: an axis spread over their residue would draw noise as a range.
  FigureInput input = given;
  input.sie_values = cmp::settle_within_rounding(given.sie_values, cmp::kRatioScale);
  std::vector<double> scale_values;
  for (const std::vector<double>& row : given.scale_sie) scale_values.insert(scale_values.end(), row.begin(), row.end());
  scale_values = cmp::settle_within_rounding(scale_values, cmp::kRatioScale);
  size_t k = 0;
  for (std::vector<double>& row : input.scale_sie)
    for (double& v : row) v = scale_values[k++];
  std::vector<Json> panels;
  panels.push_back(models_panel(input));
  panels.push_back(scales_panel(input));
  panels.push_back(r2_panel(input));
  Json figure = Json::object();
  figure.set("schema", "kestrow.chart/1");
  figure.set("kind", "panels");
  figure.set("id", "sie-figure");
  figure.set("title", text("SIE of the prediction models", "各预测模型的 SIE"));
  figure.set("size", Json::object({{"width", 190}, {"height", 120}}));
  figure.set("data", Json::object({{"columns", Json::array()}}));
  figure.set("series", Json::array());
  figure.set("panels", Json::array(std::move(panels)));
  figure.set("panelLayout", Json::array({Json("a c"), Json("b c")}));
  figure.set("panelMaxWidth", 190);
  std::string caption_en, caption_zh;
  if (input.has_folds) {
    // The bars are the spread of the values recomputed within each fold, which
    // estimate another quantity than E on all rows: they do not bound E.
    // Panel c's R² is the mean over the folds, not R² on all observations.
    // Models on other rows each have their E on their own rows, not on all
    // observations.
    const std::string whole_en = input.other_rows ? "E on each model's rows" : "E on all observations";
    const std::string whole_zh = input.other_rows ? "各模型自身各行上的 E" : "全部观测上的 E";
    caption_en = "Bars and points: " + whole_en +
                 ", and in c the mean fold R²; error bars: ± the spread of the "
                 "fold values (SD/√k), not a standard error of the estimate, in c of E (horizontal) "
                 "and R² (vertical).";
    caption_zh = "柱与点：" + whole_zh +
                 "，c 中的 R² 为各折 R² 均值；误差线：± 各折值的离散程度（SD/√k），并非估计值的标准误，"
                 "c 中为 E（横）与 R²（竖）。";
    // E of a fold is counted on that fold's rows alone, with its own bins and
    // cells: a scale of its own, which the sentence below already names where
    // the folds' test is spoken of.
    if (!input.e_not_told_apart) {
      caption_en += " The fold values of E are computed on each fold's rows alone, another scale than " + whole_en +
                    ", so its error bars do not bound it.";
      caption_zh += std::string("各折的 E 仅用该折的行计算，与") + (input.other_rows ? "各模型自身各行上" : "全部观测上") +
                    " E 的尺度不同，故其误差线并不界定 E。";
    }
  }
  // A copy of the leader is no rival a test fails to tell apart: the models
  // sharing the largest E are named as sharing it, as the report names them,
  // whatever the test says of the others.
  std::string leaders_en, leaders_zh;
  for (size_t k = 0; k < input.e_leaders.size(); ++k) {
    leaders_en += (k == 0 ? "" : k + 1 == input.e_leaders.size() ? " and " : ", ") + input.e_leaders[k];
    leaders_zh += (k == 0 ? "" : "、") + input.e_leaders[k];
  }
  const std::string sharing_en =
      leaders_en.empty() ? "" : leaders_en + " share the largest E, alike within rounding; ";
  const std::string sharing_zh = leaders_zh.empty() ? "" : leaders_zh + " 的 E 并列最大（在舍入误差内相同）；";
  if (input.other_rows || input.e_within_chance) {
    caption_en += std::string(caption_en.empty() ? "" : " ") +
                  (input.other_rows
                       ? "In a the models are in the order given: they rest on different rows, so E does not rank them."
                       : "In a the models are in the order given: the largest E does not lie above its chance level "
                         "(the level the largest E of the models passes by chance in no more than 5 runs of 100, their "
                         "predictions shuffled across the rows), so E does not rank them.");
    caption_zh += input.other_rows ? "a 中模型按给定顺序排列：各模型所用的行不同，E 不能为它们排序。"
                                   : "a 中模型按给定顺序排列：最大的 E 不高于其机会水平（各模型的预测值在各行间随机打乱时，最大的 E "
                                     "每 100 次运行中至多 5 次会超过的水平），"
                                     "E 不能为模型排序。";
  } else if (input.e_not_told_apart) {
    caption_en += std::string(caption_en.empty() ? "" : " ") +
                  "In a the models are in the order given: " + sharing_en +
                  "a paired t test of E over the folds does not tell the "
                  "largest E from every other model's, so E does not rank them. The test pairs E recomputed within "
                  "each fold on that fold's rows alone, another scale than the bars of E on all observations.";
    caption_zh += "a 中模型按给定顺序排列：" + sharing_zh + "各折 E 的配对 t 检验不能把最大的 E 与其他每个模型的 E 区分开，E 不能为它们排序。"
                  "该检验配对的是在每一折内仅用该折的行重新计算的 E，与全部观测上 E 的柱尺度不同。";
  } else if (input.e_untested) {
    caption_en += std::string(caption_en.empty() ? "" : " ") +
                  "In a the models are in the order given: " + sharing_en +
                  "the E of more than one model lies above its chance level, "
                  "and without folds no test tells the largest from the others, so E does not rank them.";
    caption_zh += "a 中模型按给定顺序排列：" + sharing_zh + "不止一个模型的 E 高于其机会水平，没有折，便没有检验能把最大的 E 与其他的区分开，"
                  "E 不能为它们排序。";
  } else if (!input.e_leaders.empty()) {
    caption_en += std::string(caption_en.empty() ? "" : " ") + "In a, " + leaders_en +
                  " share the largest E, alike within rounding: their bars stand in the order given.";
    caption_zh += "a 中，" + leaders_zh + " 的 E 并列最大（在舍入误差内相同）：其柱按给定顺序排列。";
  }
  if (const auto [en, zh] = overplotted_note(input); !en.empty()) {
    caption_en += std::string(caption_en.empty() ? "" : " ") + en;
    caption_zh += zh;
  }
  if (!caption_en.empty()) figure.set("caption", text(caption_en, caption_zh));
  result.add_chart("sier2", figure.dump());
}

}  // namespace morvex::methods::sie
