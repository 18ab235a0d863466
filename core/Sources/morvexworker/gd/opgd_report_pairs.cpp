#include "gd/opgd_report_pairs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/comparisons.h"
#include "core/result.h"
#include "gd/opgd_tables.h"
#include "gd/risk.h"
#include "stats/rmath.h"

namespace morvex::opgd::report {
namespace {

struct TypeRow {
  uint8_t type;
  const char* en;
  const char* zh;
  int32_t pick;
};

// Legend order, strongest interaction first; type 5 (undecided) has no row.
constexpr TypeRow kTypes[] = {
    {4, "Enhance, nonlinear", "非线性增强", 5},
    {3, "Independent", "独立", 7},
    {2, "Enhance, bi-", "双因子增强", 4},
    {1, "Weaken, uni-", "单因子非线性减弱", 0},
    {0, "Weaken, nonlinear", "非线性减弱", 1},
};
// The key of the pairs whose q12 does not stand out, drawn in the palest
// colour of the palette.
constexpr const char* kWithinChance = "Within chance";
constexpr int32_t kWithinChancePick = 10;
// A pair whose q12 rests on one cell or none has no value to draw by: its own
// key, never read as chance or as a type.
constexpr const char* kCannotBeComputed = "Cannot be computed";
constexpr int32_t kCannotBeComputedPick = 2;

const char* type_name(uint8_t type) {
  for (const TypeRow& row : kTypes) {
    if (row.type == type) return row.en;
  }
  return nullptr;
}

double position_of(const std::vector<std::string>& list, const std::string& name) {
  const auto it = std::find(list.begin(), list.end(), name);
  return static_cast<double>(it - list.begin());
}

Json factor_label() { return text("Factor", "因子"); }

}  // namespace

void add_pair_charts(Result& result, const ReportInput& input, FeaturePanels& panels) {
  const size_t m = input.factors.size();
  if (m < 3) return;
  const Output& out = input.output;

  std::vector<std::string> first, second, x_order, y_order;
  for (const auto& [i, j] : out.pairs) {
    first.push_back(input.factors[i].name);
    second.push_back(input.factors[j].name);
  }
  for (size_t i = 0; i + 1 < m; ++i) x_order.push_back(input.factors[i].name);
  for (size_t i = 1; i < m; ++i) y_order.push_back(input.factors[i].name);

  // A pair is coloured by its type only where its q12 stands out: significant
  // and beyond the q chance alone gives its cells; any other is drawn pale
  // under one key (its type stays in the table). The gain and the type
  // compare q12 with the factors' q on the rows q12 rests on.
  std::vector<double> q12, gain, gain_chance, gain_p, chance, p12, rows12;
  Json::Items shown;
  std::optional<size_t> labelled;
  for (size_t k = 0; k < out.interaction.size(); ++k) {
    const gd::InteractionQ& iq = out.interaction[k];
    const cmp::Figure figure = pair_figure(out, k);
    // The tip states the figures the colour is judged by: the gain with its
    // chance level and its p, as the interaction table writes them.
    const cmp::Figure added = gain_figure(out, k);
    q12.push_back(iq.q12);
    gain.push_back(added.value);
    // Without the pair's shared rows there is neither (-1): the tip leaves them out.
    gain_chance.push_back(added.chance >= 0 ? added.chance : std::nan(""));
    gain_p.push_back(added.p >= 0 ? added.p : std::nan(""));
    chance.push_back(pair_chance(out, k));
    p12.push_back(figure.p);
    rows12.push_back(figure.rows >= 0 ? static_cast<double>(figure.rows) : std::nan(""));
    const char* name = iq.type == 5 ? nullptr : type_name(iq.type);
    const bool stands = pair_stands_out(out, k);
    if (std::isnan(iq.q12))
      shown.emplace_back(kCannotBeComputed);
    else if (stands)
      shown.emplace_back(name);
    else
      // A pair that adds nothing (a factor beside itself, say) is within
      // chance by its gain, as the report's table reads it, however far its
      // q12 lies beyond chance.
      shown.emplace_back(name ? kWithinChance : nullptr);
    if (stands && (!labelled || cmp::compare_within_rounding(iq.q12, out.interaction[*labelled].q12,
                                                             cmp::kRatioScale) > 0)) {
      labelled = k;
    }
  }
  // Every pair standing out with a q12 within rounding of the largest is
  // labelled alike: equal values get equal emphasis. Pairs on different rows
  // have no largest, and none is drawn out as if it were.
  const cmp::Superlative compared = pairs_compared(out);
  const bool ranked = compared.support != cmp::Support::kOtherRows;
  std::vector<size_t> label_at;
  if (labelled && ranked)
    for (size_t k = 0; k < out.interaction.size(); ++k)
      if (pair_stands_out(out, k) &&
          cmp::equal_within_rounding(out.interaction[k].q12, out.interaction[*labelled].q12, cmp::kRatioScale))
        label_at.push_back(k);

  Json chart = chart_spec("scatter", "opgd-interaction", text("Interaction detector", "交互探测"), 110, 90, "Paired");
  Json palette = *chart.find("palette");
  Json levels = Json::array(), picks = Json::array(), legend_labels = Json::object();
  for (const TypeRow& row : kTypes) {
    levels.push(row.en);
    picks.push(row.pick);
    legend_labels.set(row.en, text(row.en, row.zh));
  }
  levels.push(kWithinChance);
  picks.push(kWithinChancePick);
  legend_labels.set(kWithinChance, text(kWithinChance, "偶然水平以内"));
  // The pale state beside chance's is keyed only where a pair is in it.
  const auto in_state = [&](const char* state) {
    return std::any_of(shown.begin(), shown.end(), [&](const Json& j) { return j.is_string() && j.text == state; });
  };
  if (in_state(kCannotBeComputed)) {
    levels.push(kCannotBeComputed);
    picks.push(kCannotBeComputedPick);
    legend_labels.set(kCannotBeComputed, text(kCannotBeComputed, "无法计算"));
  }
  palette.set("levels", std::move(levels));
  palette.set("picks", std::move(picks));
  chart.set("palette", std::move(palette));
  const Json var1 = string_column("var1", factor_label(), first);
  const Json var2 = string_column("var2", factor_label(), second);
  chart.set("data", data_columns({var1, var2, number_column("q12", text("q(X1∩X2)", "q(X1∩X2)"), q12),
                                  number_column("gain", text("q(X1∩X2) − max(q1, q2)", "q(X1∩X2) − max(q1, q2)"), gain),
                                  Json::object({{"name", "interaction"},
                                                {"label", text("Interaction", "交互类型")},
                                                {"strings", Json::array(std::move(shown))}}),
                                  number_column("chance12", text("q by chance alone", "仅由偶然给出的 q"), chance),
                                  number_column("p12", text("p of q(X1∩X2)", "q(X1∩X2) 的 p 值"), p12),
                                  number_column("n12", text("Rows of q(X1∩X2), q1 and q2", "q(X1∩X2)、q1 与 q2 所基于的行数"),
                                                rows12),
                                  number_column("gain_chance12",
                                                text("Gain by chance alone", "增量中仅由偶然给出的部分"), gain_chance),
                                  number_column("gain_p12", text("p of the gain", "增量的 p 值"), gain_p)}));
  chart.set("series", one_item_array(Json::object(
                          {{"mark", "point"}, {"x", "var1"}, {"y", "var2"}, {"group", "interaction"}, {"size", "q12"}})));
  chart.set("x", ordered_axis(factor_label(), x_order));
  chart.set("y", ordered_axis(factor_label(), y_order));
  chart.set("legend", Json::object({{"position", "right"},
                                    {"title", text("Interaction", "交互类型")},
                                    {"labels", std::move(legend_labels)}}));
  chart.set("sizeScale", Json::object({{"title", text("q(X1∩X2)", "q(X1∩X2)")}}));
  if (!label_at.empty()) {
    Json annotations = Json::array();
    for (const size_t k : label_at) {
      const std::string s = cmp::printed(out.interaction[k].q12, cmp::kQPrinting);
      annotations.push(Json::object({{"type", "text"},
                                     {"x", position_of(x_order, first[k])},
                                     {"y", position_of(y_order, second[k])},
                                     {"text", text(s, s)},
                                     {"pos", "center"},
                                     {"strong", true}}));
    }
    chart.set("annotations", std::move(annotations));
  }
  panels.interaction_panel = chart;
  // The largest pair that stands out, named in words: a circle too small for
  // its label, among others, is drawn without it, so no caption promises one.
  std::string largest_en = "no pair does.", largest_zh = "没有这样的组合。";
  if (!ranked) {
    // Each pair's colour is its own test's; which is larger is no claim the
    // rows allow, so those standing out are counted and named in the order
    // of their factors.
    std::vector<std::string> names;
    for (size_t k = 0; k < out.interaction.size(); ++k)
      if (pair_stands_out(out, k)) names.push_back(first[k] + " \u2229 " + second[k]);
    const size_t standing = names.size();
    const std::string names_en = listed_en(names), names_zh = listed_zh(names);
    const std::string rows = std::to_string(compared.fewest_rows) + " to " + std::to_string(compared.most_rows);
    const std::string rows_zh = std::to_string(compared.fewest_rows) + " 至 " + std::to_string(compared.most_rows);
    largest_en = "the pairs' q(X1∩X2) rest on " + rows + " rows and cannot be ranked against each other; " +
                 (standing == 0 ? std::string("none stands out.")
                                : std::to_string(standing) + " of the " + std::to_string(compared.compared) +
                                      (standing == 1 ? " stands out: " : " stand out: ") + names_en + ".");
    largest_zh = "各组合的 q(X1∩X2) 基于 " + rows_zh + " 行，不能相互排序；" +
                 (standing == 0 ? std::string("其中没有突出的组合。")
                                : std::to_string(compared.compared) + " 个组合中有 " + std::to_string(standing) +
                                      " 个突出：" + names_zh + "。");
  } else if (!label_at.empty()) {
    std::string names_en, names_zh;
    for (size_t i = 0; i < label_at.size(); ++i) {
      const std::string pair = first[label_at[i]] + " \u2229 " + second[label_at[i]];
      names_en += (i == 0 ? "" : i + 1 == label_at.size() ? " and " : ", ") + pair;
      names_zh += (i == 0 ? "" : "、") + pair;
    }
    const std::string value = cmp::printed(out.interaction[label_at.front()].q12, cmp::kQPrinting);
    largest_en = std::string(label_at.size() == 1 ? "the largest such is " : "the largest such are ") + names_en +
                 " (q = " + value + ").";
    largest_zh = "其中最大的是 " + names_zh + "（q = " + value + "）。";
  }
  add_note(panels,
           "Interaction detector: circle area is the q of the two factors together; a pair is coloured by its type "
           "only where its q is significant and beyond the q that chance alone gives its cells, and its gain over "
           "the stronger factor is significant and beyond the q that chance alone gives the cells it adds; " +
               largest_en,
           "交互探测：圆面积为两个因子共同的 q；仅当组合的 q 显著且超过其格元仅由偶然给出的 q，且其相对较强因子的增量"
           "显著并超过所增格元仅由偶然给出的 q 时，才按交互类型着色；" +
               largest_zh);
  chart.set("caption", text("Circle area: q of the two factors together; coloured by type where q and its gain over the "
                            "stronger factor are significant and beyond the q chance alone gives the pair's cells and "
                            "the cells it adds; " + largest_en,
                            "圆面积：两个因子共同的 q；q 及其相对较强因子的增量均显著且分别超过其格元与所增格元仅由偶然给出的 q 时按类型着色；" +
                                largest_zh));
  result.add_chart("interactionplot", chart.dump());

  std::vector<double> values;
  std::vector<std::string> verdicts;
  Json eco;
  if (input.gdverse_eco) {
    // Only a pair its test marks Yes takes a colour, as in the GD rule's chart.
    std::vector<double> drawn;
    for (const gd::EcoTest& e : out.eco_gdverse) {
      values.push_back(e.p);
      verdicts.emplace_back(e.significant == 1 ? "Yes" : e.significant == 0 ? "No" : "NA");
      drawn.push_back(e.significant == 1 ? e.p : std::nan(""));
    }
    const bool any_yes = std::any_of(drawn.begin(), drawn.end(), [](double v) { return !std::isnan(v); });
    eco = chart_spec("heatmap", "opgd-ecological", text("Ecological detector (gdverse)", "生态探测（gdverse）"), 90, 80,
                     "YlOrRd");
    eco.set("data", data_columns({var1, var2, number_column("p", text("p value", "p 值"), values),
                                  string_column("eco", text("p < 0.05", "p < 0.05"), verdicts),
                                  number_column("p_drawn", text("p drawn where Yes", "为 Yes 处绘出的 p"), drawn)}));
    eco.set("series", one_item_array(Json::object(
                          {{"mark", "tile"}, {"x", "var1"}, {"y", "var2"}, {"fill", "p_drawn"}, {"text", "eco"}})));
    eco.set("legend", Json::object({{"labels", Json::object({{"NA", text("No, or NA", "No，或 NA")}})}}));
    eco.set("x", ordered_axis(factor_label(), x_order));
    eco.set("y", ordered_axis(factor_label(), y_order));
    eco.set("heatmap",
            Json::object({{"transform", "neglog10"}, {"min", 0}, {"legendTitle", text("−log10 p", "−log10 p")}}));
    panels.ecological_panel = eco;
    add_note(panels, "Ecological detector: F = (1 − q1)/(1 − q2) with F(n−1, n−1); Yes if p < 0.05.",
             "生态探测：F = (1 − q1)/(1 − q2)，F(n−1, n−1) 检验；p < 0.05 时为 Yes。");
    const std::string none_en = any_yes ? "" : " No pair stands out: none is marked Yes.";
    const std::string none_zh = any_yes ? "" : "没有突出的组合：没有标为 Yes 的组合。";
    if (!any_yes) add_note(panels, "Ecological detector:" + none_en, "生态探测：" + none_zh);
    eco.set("caption", text("gdverse: F = (1 − q1)/(1 − q2) with F(n−1, n−1); Yes if p < 0.05; grey otherwise." + none_en,
                            "gdverse：F = (1 − q1)/(1 − q2)，F(n−1, n−1) 检验；p < 0.05 时为 Yes，否则为灰色。" + none_zh));
  } else {
    // A factor without a q is undefined, not a factor of no finding.
    const auto idle_factor = [&](size_t f) {
      const cmp::Figure figure = factor_figure(out, f);
      return !std::isnan(figure.value) && !cmp::beyond_chance(figure, cmp::kRatioScale);
    };
    // The colour is drawn only between two findings: a ratio of two q at
    // their chance level (3,477 for a q of 3.7e-6) is no difference anyone
    // found, and in the ramp's top colour it would read as the strongest.
    // Such a pair is grey, its F kept in the data beside the colour.
    std::vector<double> drawn;
    bool idle_drawn = false, any_found = false;
    for (size_t k = 0; k < out.interaction.size(); ++k) {
      const double q1 = out.interaction[k].q1, q2 = out.interaction[k].q2;
      values.push_back(gd::ecological_gd_ratio(q1, q2));
      const uint8_t d = k < out.eco_gd.size() ? out.eco_gd[k] : 255;
      verdicts.emplace_back(d == 1 ? "Y" : d == 0 ? "N" : "NA");
      const bool idle_pair = k < out.pairs.size() && (idle_factor(out.pairs[k].first) || idle_factor(out.pairs[k].second));
      // Only an F its own rule marks Y between two findings is a difference
      // found: an F below the threshold, or of two q alike as printed, is
      // none, and in the ramp's top colour it would read as the strongest.
      const bool found = d == 1 && !cmp::equal_within_rounding(q1, q2, cmp::kRatioScale);
      const bool grey = idle_pair || !found;
      idle_drawn = idle_drawn || (grey && std::isfinite(values.back()));
      drawn.push_back(grey ? std::nan("") : values.back());
      any_found = any_found || !grey;
    }
    // F values within rounding of each other take one colour: the ramp is
    // never spread over their last bits.
    drawn = cmp::settle_within_rounding(drawn, cmp::kRatioScale);
    const double n = static_cast<double>(input.response.size());
    const std::string t = fixed4(r::qf(0.9, n - 1.0, n - 1.0, true, false));
    eco = chart_spec("heatmap", "opgd-ecological", text("Ecological detector (GD)", "生态探测（GD）"), 90, 80, "YlOrRd");
    eco.set("data", data_columns({var1, var2,
                                  number_column("F", text("F = max(q2/q1, q1/q2)", "F = max(q2/q1, q1/q2)"), values),
                                  string_column("eco", text("F ratio above threshold", "F 比值超过阈值"), verdicts),
                                  number_column("F_drawn", text("F drawn between two findings", "两个发现之间绘出的 F"),
                                                drawn)}));
    eco.set("series", one_item_array(Json::object(
                          {{"mark", "tile"}, {"x", "var1"}, {"y", "var2"}, {"fill", "F_drawn"}, {"text", "eco"}})));
    eco.set("x", ordered_axis(factor_label(), x_order));
    eco.set("y", ordered_axis(factor_label(), y_order));
    eco.set("heatmap", Json::object({{"legendTitle", text("F", "F")}}));
    // A factor with q 0 makes F infinite: the chart cannot colour it, yet the
    // rule decides it, so its grey cell says Y and the key says why it is grey;
    // and why a finite F is grey, where one is.
    const bool infinite = std::any_of(values.begin(), values.end(), [](double v) { return std::isinf(v); });
    const bool undefined = std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    if (infinite || idle_drawn) {
      std::string grey_en, grey_zh;
      if (infinite && undefined) {
        grey_en = "F infinite or undefined: a factor's q is 0 or missing";
        grey_zh = "F 为无穷大或无定义：某因子的 q 为 0 或缺失";
      } else if (infinite) {
        grey_en = "F infinite: a factor's q is 0";
        grey_zh = "F 为无穷大：某因子的 q 为 0";
      } else if (undefined) {
        grey_en = "F undefined: a factor's q is missing";
        grey_zh = "F 无定义：某因子的 q 缺失";
      }
      // Beside another reason the key stays short, as a panel's key must:
      // its reason is said in full in the caption.
      if (idle_drawn && grey_en.empty()) {
        grey_en = "n/a";
        grey_zh = "不适用";
      } else if (idle_drawn) {
        grey_en = infinite ? "F infinite, or n/a" : "F undefined, or n/a";
        grey_zh = infinite ? "F 为无穷大，或不适用" : "F 无定义，或不适用";
      }
      eco.set("legend", Json::object({{"labels", Json::object({{"NA", text(grey_en, grey_zh)}})}}));
    }
    panels.ecological_panel = eco;
    add_note(panels,
             "Ecological detector, F ratio above threshold: Y if F > " + t +
                 ", the 0.9 quantile of F(n−1, n−1); GD's threshold rule.",
             "生态探测，F 比值超过阈值：F > " + t + "（F(n−1, n−1) 的 0.9 分位数）时为 Y；这是 GD 的阈值规则。");
    // Y is the F ratio's threshold alone: between factors either of which
    // is no finding (not significant, or within chance) it claims no
    // difference of findings, and the caption names those pairs.
    std::vector<std::string> idle;
    // The factors of no finding those pairs hold, in the order given.
    std::vector<bool> idle_held(input.factors.size(), false);
    for (size_t k = 0; k < out.pairs.size() && k < verdicts.size(); ++k) {
      if (verdicts[k] != "Y") continue;
      const auto [i, j] = out.pairs[k];
      const bool idle_i = idle_factor(i), idle_j = idle_factor(j);
      if (idle_i && i < idle_held.size()) idle_held[i] = true;
      if (idle_j && j < idle_held.size()) idle_held[j] = true;
      if (idle_i || idle_j) idle.push_back(first[k] + " \u2229 " + second[k]);
    }
    std::string idle_en, idle_zh;
    if (!idle.empty()) {
      const std::string count = std::to_string(idle.size());
      // Pairs grow as the square of the factors: past a few, the caption
      // names the factors of no finding they hold, lest it outgrow its chart.
      constexpr size_t kMostIdlePairsNamed = 6;
      if (idle.size() <= kMostIdlePairsNamed) {
        idle_en = " " + count + (idle.size() == 1 ? " pair marked Y holds" : " pairs marked Y hold") +
                  " a factor that is no finding (not significant, or within the q chance alone gives): " +
                  listed_en(idle) + "; there Y is the F ratio alone, not a finding.";
        idle_zh = "标为 Y 的组合中有 " + count + " 个含有并非发现的因子（不显著，或未超出仅由偶然给出的 q）：" +
                  listed_zh(idle) + "；其 Y 仅为 F 比值，并非发现。";
      } else {
        std::vector<std::string> held;
        for (size_t f = 0; f < idle_held.size(); ++f)
          if (idle_held[f]) held.push_back(input.factors[f].name);
        idle_en = " " + count + " pairs marked Y hold one of the factors that are no finding (not significant, or "
                  "within the q chance alone gives): " + listed_en(held) + "; there Y is the F ratio alone, not a finding.";
        idle_zh = "标为 Y 的组合中有 " + count + " 个含有以下并非发现的因子之一（不显著，或未超出仅由偶然给出的 q）：" +
                  listed_zh(held) + "；其 Y 仅为 F 比值，并非发现。";
      }
    }
    // The key's word for the grey of a finite F is short, as a panel's key
    // must be: the caption says what it stands for.
    if (idle_drawn) {
      idle_en += " Grey (n/a): a pair holding a factor that is no finding, whose F compares no two findings, or a "
                 "pair not marked Y.";
      idle_zh += "灰色（不适用）：含有并非发现的因子的组合，其 F 并不比较两个发现；或未标为 Y 的组合。";
    }
    if (!any_found) {
      idle_en += " No pair stands out: no pair of two findings has an F above the threshold.";
      idle_zh += "没有突出的组合：没有哪一对发现的 F 超过阈值。";
    }
    if (!idle_en.empty()) add_note(panels, "Ecological detector:" + idle_en, "生态探测：" + idle_zh);
    eco.set("caption", text("F ratio above threshold: Y if F > " + t + ", the 0.9 quantile of F(n−1, n−1). GD's threshold rule." + idle_en,
                            "F 比值超过阈值：F > " + t + "（F(n−1, n−1) 的 0.9 分位数）时为 Y。这是 GD 的阈值规则。" + idle_zh));
  }
  result.add_chart("ecologicalplot", eco.dump());
}

}  // namespace morvex::opgd::report
