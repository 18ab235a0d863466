// The per-factor charts of the report: the q of every candidate discretisation,
// the histogram with the chosen breaks, the factor detector, and per factor the
// risk means and the risk detector; then the maps and the pair charts.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/charts_layout.h"
#include "core/comparisons.h"
#include "core/context.h"
#include "core/json_pool.h"
#include "core/thread_pool.h"
#include "core/morvex.h"
#include "core/result.h"
#include "gd/discretize.h"
#include "gd/opgd_maps.h"
#include "gd/opgd_report.h"
#include "gd/opgd_tables.h"
#include "gd/opgd_report_pairs.h"
#include "gd/opgd_report_pieces.h"
#include "stats/rmath.h"

namespace morvex::opgd::report {
namespace {

// Beyond this a histogram's chart data (every value) grows too large to carry.
constexpr size_t kMaxHistogramValues = 100000;

// Charts built in order, their texts written afterwards.
using PendingCharts = std::vector<std::pair<std::string, Json>>;

double at_or_na(const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : morvex_na_real(); }

Json q_label() { return text("Q", "Q"); }

void add_q_chart(PendingCharts& result, const ReportInput& input, FeaturePanels& panels, size_t k) {
  const gd::OptidiscResult& r = input.output.optidisc[k];
  const uint64_t factor = input.output.optimised[k];
  const std::string& name = input.factors[factor].name;
  const size_t counts = r.interval_counts.size();

  std::vector<double> intervals, q;
  std::vector<std::string> methods;
  intervals.reserve(r.methods.size() * counts);
  q.reserve(r.methods.size() * counts);
  methods.reserve(r.methods.size() * counts);
  // A method none of whose candidates gave a Q draws no curve, yet keeps its
  // place in the key, which says why it has none: a classing that could not
  // be made is missing, not gone.
  std::vector<bool> drawn(r.methods.size(), false);
  for (size_t i = 0; i < r.methods.size(); ++i)
    for (size_t j = 0; j < counts; ++j) drawn[i] = drawn[i] || std::isfinite(at_or_na(r.q, i * counts + j));
  std::vector<bool> tied(r.methods.size(), false);
  for (const size_t m : methods_without_q(r)) tied[m] = true;
  for (size_t i = 0; i < r.methods.size(); ++i) {
    for (size_t j = 0; j < counts; ++j) {
      intervals.push_back(r.interval_counts[j]);
      methods.emplace_back(gd::disc_method_name(r.methods[i]));
      q.push_back(at_or_na(r.q, i * counts + j));
    }
  }
  const std::string distinct = std::to_string(distinct_values(input.factors[factor].values));
  std::string asked;
  if (counts > 0) {
    const auto [lo, hi] = std::minmax_element(r.interval_counts.begin(), r.interval_counts.end());
    asked = *lo == *hi ? std::to_string(*lo) : std::to_string(*lo) + "–" + std::to_string(*hi);
  }

  Json chart = chart_spec("surface", "opgd-qsurface",
                          text("Q by number of intervals: " + name, "Q 值随区间数的变化：" + name), 90, 70, "Set2");
  chart.set("data", data_columns({number_column("intervals", text("Number of intervals", "区间数"), intervals),
                                  string_column("method", text("Discretization", "离散化方法"), methods),
                                  number_column("q", q_label(), q)}));
  chart.set("series", one_item_array(Json::object({{"x", "intervals"}, {"y", "method"}, {"fill", "q"}})));
  chart.set("surface", Json::object({{"view", "lines"}}));
  Json x = axis(text("Number of intervals", "区间数"));
  Json breaks = Json::array();
  for (int32_t c : r.interval_counts) breaks.push(c);
  x.set("breaks", std::move(breaks));
  chart.set("x", std::move(x));
  chart.set("y", axis(q_label()));
  Json labels = Json::object();
  std::string missing_en, missing_zh;
  for (size_t i = 0; i < r.methods.size(); ++i) {
    const char* word = gd::disc_method_name(r.methods[i]);
    const std::string zh = method_label_zh(word);
    // The key has room for the word and its NA; the caption says why.
    labels.set(word, drawn[i] ? text(word, zh) : text(std::string(word) + ": NA", zh + "：NA"));
    if (tied[i]) {
      missing_en += std::string(" ") + word + ": no classing with " + asked + " classes: only " + distinct +
                    " distinct values.";
      missing_zh += zh + "：无法分为 " + asked + " 类：仅有 " + distinct + " 个不同取值。";
    }
  }
  chart.set("legend",
            Json::object({{"position", "right"}, {"title", text("Method", "方法")}, {"labels", std::move(labels)}}));
  if (factor == panels.best) panels.q_panel = chart;

  const char* chosen = gd::disc_method_name(r.method);
  const std::string qt = cmp::printed(at_or_na(r.q, r.best), cmp::kQPrinting);
  const std::string count = std::to_string(r.intervals);
  chart.set("caption", text(std::string("Optimal: ") + chosen + ", " + count + " intervals, Q = " + qt + "." + missing_en,
                            std::string("最优：") + method_label_zh(chosen) + "，" + count + " 个区间，Q = " + qt + "。" +
                                missing_zh));
  result.emplace_back("qplot_" + std::to_string(k + 1), std::move(chart));
}

void add_histogram(PendingCharts& result, const ReportInput& input, FeaturePanels& panels, Context& ctx, size_t k) {
  const uint64_t factor = input.output.optimised[k];
  const FactorInput& f = input.factors[factor];
  if (f.values.size() > kMaxHistogramValues) {
    const std::string limit = std::to_string(kMaxHistogramValues);
    ctx.info("Histogram of " + f.name + " left out (more than " + limit + " rows).",
             f.name + " 的直方图未生成（超过 " + limit + " 行）。");
    return;
  }
  Json chart = chart_spec("histogram", "opgd-breaks", text("Optimal intervals: " + f.name, "最优区间：" + f.name), 90,
                          70, "Greys");
  chart.set("data", data_columns({number_column("x", text(f.name, f.name), f.values)}));
  chart.set("series", one_item_array(Json::object({{"x", "x"}, {"color", 1}})));
  chart.set("histogram", Json::object({{"bins", 30}}));
  Json lines = Json::array();
  for (double b : input.output.optidisc[k].breaks) {
    lines.push(Json::object({{"type", "vline"}, {"value", b}, {"dash", false}, {"strong", true}}));
  }
  chart.set("annotations", std::move(lines));
  Json x_axis = axis(text(f.name, f.name));
  // A positive factor over more than four decades is drawn on a log axis,
  // where its breaks stand apart rather than on the first bar.
  double lo = INFINITY, hi = 0;
  bool positive = true;
  for (double v : f.values) {
    if (std::isnan(v)) continue;
    positive = positive && v > 0;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (positive && lo > 0 && hi / lo > 1e4) x_axis.set("scale", "log10");
  chart.set("x", std::move(x_axis));
  chart.set("y", axis(text("Frequency", "频数")));
  if (factor == panels.best) panels.breaks_panel = chart;
  chart.set("caption", text("Vertical lines: the optimal breaks.", "竖线：最优断点。"));
  result.emplace_back("breakplot_" + std::to_string(k + 1), std::move(chart));
}

void add_factor_chart(PendingCharts& result, const ReportInput& input, FeaturePanels& panels, Context& ctx) {
  const std::vector<gd::FactorQ>& fq = input.output.factor;
  // The bars stand in the order the report's table lists the factors.
  const std::vector<size_t> order = factor_order(input.output).order;
  // A factor the chart keeps is one the report calls significant: its p
  // counted for the factors compared as well, so that the chart never shows
  // as a finding a factor whose p times the factors is 0.135 in the report.
  const auto significant = [&](size_t i) {
    return cmp::significant(cmp::chosen_among(factor_figure(input.output, i), fq.size()).p);
  };
  const bool any_significant = std::any_of(order.begin(), order.end(), significant);
  const std::string compared = std::to_string(fq.size());
  const size_t before_family = static_cast<size_t>(std::count_if(
      order.begin(), order.end(), [&](size_t i) { return cmp::significant(factor_p(input.output, i)); }));
  if (input.fct_sig && !any_significant && before_family > 0) {
    const std::string k = std::to_string(before_family);
    ctx.warn("No factor has p < 0.05 after allowing for the " + compared + " factors compared (p times " + compared +
                 "); before it, " + k + " of " + compared + (before_family == 1 ? " factors has" : " factors have") +
                 ". The factor chart shows all of them.",
             "按所比较的 " + compared + " 个因子校正后（p 乘以 " + compared + "），没有 p < 0.05 的因子；校正前，" +
                 compared + " 个因子中有 " + k + " 个。因子图显示全部因子。");
  } else if (input.fct_sig && !any_significant) {
    // Where a classing was chosen among several, the p said is the one
    // counted for the classings tried; the table beside it also prints the
    // chosen classing's own p, which may fall below 0.05 on its own.
    size_t chosen = 0, alone = 0;
    for (size_t i = 0; i < fq.size(); ++i) {
      if (classings_tried(input.output, i) < 2) continue;
      ++chosen;
      alone += cmp::significant(fq[i].p);
    }
    if (chosen == 0) {
      ctx.warn("No factor has p < 0.05; the factor chart shows all of them.",
               "没有 p < 0.05 的因子；因子图显示全部因子。");
    } else if (alone == 0) {
      ctx.warn("No factor has p < 0.05, neither for the classings tried nor by a chosen classing's own p; the factor "
               "chart shows all of them.",
               "没有 p < 0.05 的因子（无论按所试分级计，还是按所选分级自身的 p）；因子图显示全部因子。");
    } else {
      const std::string a = std::to_string(alone), n = std::to_string(fq.size());
      ctx.warn("No factor has p < 0.05 for the classings tried (a chosen classing's p times the classings compared); "
               "by a chosen classing's own p, " + a + " of " + n + (alone == 1 ? " factors has" : " factors have") +
                   ". The factor chart shows all of them.",
               "按所试分级计（所选分级的 p 乘以所比较的分级数），没有 p < 0.05 的因子；按所选分级自身的 p，" +
                   n + " 个因子中有 " + a + " 个。因子图显示全部因子。");
    }
  }
  const bool restricted = input.fct_sig && any_significant;
  std::vector<std::string> names;
  std::vector<double> q;
  for (size_t i : order) {
    if (restricted && !significant(i)) continue;
    names.push_back(input.factors[i].name);
    q.push_back(fq[i].q);
  }
  Json chart = chart_spec("bar", "opgd-factor", text("Factor detector", "因子探测"), 90, 70, "Set2");
  chart.set("data", data_columns({string_column("variable", text("Factor", "因子"), names),
                                  number_column("q", q_label(), q)}));
  chart.set("series",
            one_item_array(Json::object({{"mark", "bar"}, {"x", "variable"}, {"y", "q"}, {"color", 2}})));
  chart.set("x", ordered_axis(text("Factor", "因子"), names));
  chart.set("y", Json::object({{"title", q_label()}, {"zero", true}}));
  panels.factor_panel = chart;
  if (restricted) {
    // Where a classing was chosen among several, the p that leaves a factor
    // out is the one counted for the classings tried; a factor it leaves out
    // by that p alone is named in the log.
    std::string left_out;
    std::vector<std::string> left_out_names;
    bool counted = false;
    for (size_t i = 0; i < fq.size(); ++i) {
      if (classings_tried(input.output, i) < 2) continue;
      counted = true;
      if (cmp::significant(factor_p(input.output, i)) || !cmp::significant(fq[i].p)) continue;
      left_out += (left_out.empty() ? "" : ", ") + input.factors[i].name;
      left_out_names.push_back(input.factors[i].name);
    }
    // The report counts significant factors both before and after allowing
    // for the factors compared; the chart keeps those after, and says so.
    const std::string which_en = std::string(counted ? " for the classings tried" : "") +
                                 (fq.size() > 1 ? ", after allowing for the " + compared + " factors compared" : "");
    // Chinese sets a blank between its characters and the "p" that follows.
    const std::string which_zh = counted ? "按所试分级计 " : " ";
    const std::string before_zh = fq.size() > 1 ? "（已按所比较的 " + compared + " 个因子校正）" : "";
    // The factor that leads the detector keeps its word of chance beside
    // the restriction, as the table's first row does.
    const auto within_chance = leading_within_chance(input);
    chart.set("caption", text("Factors with p < 0.05" + which_en + "." + (within_chance ? " " + within_chance->first : ""),
                              "仅显示" + which_zh + "p < 0.05 的因子" + before_zh + "。" + (within_chance ? within_chance->second : "")));
    add_note(panels, "Factor detector: factors with p < 0.05" + which_en + ".",
             "因子探测：仅显示" + which_zh + "p < 0.05 的因子" + before_zh + "。");
    if (!left_out.empty())
      ctx.info("The factor chart leaves out factors with p < 0.05 by a chosen classing's own p but not for the "
               "classings tried: " + left_out + ".",
               "因子图未显示按所选分级自身的 p 小于 0.05、但按所试分级计不小于 0.05 的因子：" + listed_zh(left_out_names) + "。");
  } else if (std::all_of(fq.begin(), fq.end(), [](const gd::FactorQ& f) { return std::isnan(f.q); })) {
    // Drawn alone the chart is an empty axis: it says why, as the figure does.
    chart.set("caption", text(kNoDefinedQEn, kNoDefinedQZh));
  } else if (const auto within_chance = leading_within_chance(input)) {
    // Its first bar leads as the table's first row does, with the same word.
    chart.set("caption", text(within_chance->first, within_chance->second));
  }
  result.emplace_back("factorplot", std::move(chart));
}

// The width in millimetres a landscape A4 page prints.
constexpr double kWidestRiskMean = 270;

// The room in millimetres a risk-mean chart's drawing takes beside its plot:
// across it, the value axis's title and numbers or the first name turned by
// 45° where that reaches further, and the gaps at both ends; below it, the
// turned names, the axis title and the caption, with the title above.
struct RiskMeanRoom {
  double across;
  double below;
};

// The longest name's width in the axis's 8-point letters: a wide (CJK)
// character takes two.
double longest_letters(const std::vector<std::string>& labels) {
  double longest = 0;
  for (const std::string& label : labels) {
    double w = 0;
    for (size_t i = 0; i < label.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(label[i]);
      if ((c & 0xC0) == 0x80) continue;
      w += c >= 0xE0 ? 2 : 1;
    }
    longest = std::max(longest, w);
  }
  return longest;
}

RiskMeanRoom risk_mean_room(const std::vector<std::string>& labels) {
  // A turned letter reaches about 1.1 mm each way.
  const double turned = 1.1 * longest_letters(labels);
  // Numbers of up to 8 characters and the axis title beside them.
  const double value_axis = 1.6 * 8 + 6;
  return {12 + std::max(value_axis, turned), 23 + turned};
}

void add_risk_mean_chart(PendingCharts& result, const ReportInput& input, FeaturePanels& panels,
                         const PaletteChoice& palette, size_t n) {
  const std::string& name = input.factors[n].name;
  const std::vector<StratumStat>& stats = input.output.stratum_stats[n];
  const std::vector<std::string>& labels = input.output.strata[n].labels;
  std::vector<double> means, half_widths;
  std::vector<std::string> levels;
  means.reserve(stats.size());
  half_widths.reserve(stats.size());
  for (size_t s = 0; s < stats.size(); ++s) {
    const StratumStat& st = stats[s];
    means.push_back(st.mean);
    const double rows = static_cast<double>(st.n);
    half_widths.push_back(st.n >= 2 ? r::qt(0.975, rows - 1.0, true, false) * st.sd / std::sqrt(rows)
                                    : morvex_na_real());
    if (st.n >= 1 && s < labels.size()) levels.push_back(labels[s]);
  }
  const int32_t factors = static_cast<int32_t>(input.factors.size());
  const double width = charts::panel_width(charts::grid_columns(factors), 90);
  const Json mean_title = text("Mean of " + input.response_name, charts::name_then_zh(input.response_name, "的均值"));
  Json chart = chart_spec("bar", "opgd-riskmean", text("Risk mean: " + name, "风险均值：" + name), width, 70,
                          palette.name);
  chart.set("palette", palette_spec(palette, levels));
  chart.set("data", data_columns({string_column("stratum", text("Stratum", "层"), labels),
                                  number_column("mean", mean_title, means),
                                  number_column("ci", text("95% CI half-width", "95% 置信区间半宽"), half_widths)}));
  chart.set("series", one_item_array(Json::object(
                          {{"mark", "bar"}, {"x", "stratum"}, {"y", "mean"}, {"error", "ci"}, {"group", "stratum"}})));
  chart.set("x", ordered_axis(text(name, name), labels));
  chart.set("y", Json::object({{"title", mean_title}, {"zero", true}}));
  chart.set("legend", Json::object({{"position", "none"}}));
  if (n == panels.best) panels.risk_mean_panel = chart;
  // A chart of its own gives each of many strata a bar a reader can tell
  // from its neighbours (0.8 mm), up to a landscape page's width, once the
  // axes have taken their room; its height leaves the bars a plot to read
  // beside the turned stratum names.
  const RiskMeanRoom room = risk_mean_room(labels);
  const double readable = std::min(0.8 * static_cast<double>(labels.size()) + room.across, kWidestRiskMean);
  if (readable > width) {
    chart.set("size", Json::object({{"width", readable}, {"height", std::max(70.0, 45.0 + room.below)}}));
  }
  // A stratum of one row has no interval: the caption says so rather than
  // leave a bar without one unexplained.
  const bool lone = std::any_of(stats.begin(), stats.end(), [](const StratumStat& st) { return st.n == 1; });
  chart.set("caption", text(std::string("Error bars: 95% confidence interval, mean ± t(0.975, n−1) SD/√n.") +
                                (lone ? " Strata of one row have none." : ""),
                            std::string("误差棒：95% 置信区间，均值 ± t(0.975, n−1) SD/√n。") +
                                (lone ? "仅有一行的层没有误差棒。" : "")));
  result.emplace_back("riskmeanplot_" + std::to_string(n + 1), std::move(chart));
}

// What a risk triangle too dense to mark its cells says in their place.
constexpr std::string_view kRiskColoursOnlyEn =
    "Colour: −log10 p of the Welch t test of two strata's means; too many pairs to mark those differing at the "
    "0.05 level, which the risk detector's table lists.";
constexpr std::string_view kRiskColoursOnlyZh =
    "颜色：两层均值 Welch t 检验的 −log10 p；层对过多，图中未标出在 0.05 水平上差异显著的层对，见风险探测表。";

// Whether a risk triangle of these strata in a plot `side` mm across leaves
// its cells the 1.7 mm (4.8 pt) a letter needs to be drawn. Callers give a
// side that errs small, so that a triangle said to be marked is marked.
bool cells_hold_letters(const std::vector<std::string>& labels, double side) {
  if (labels.size() < 2) return true;
  return side / static_cast<double>(labels.size() - 1) >= 1.7;
}

void add_risk_chart(PendingCharts& result, const ReportInput& input, FeaturePanels& panels, size_t n) {
  const std::string& name = input.factors[n].name;
  const std::vector<gd::RiskPair>& pairs = input.output.risk[n];
  const std::vector<std::string>& labels = input.output.strata[n].labels;
  const auto label = [&](int32_t s) {
    return s >= 1 && static_cast<size_t>(s) <= labels.size() ? labels[static_cast<size_t>(s - 1)] : std::string("NA");
  };
  std::vector<std::string> first, second, verdict;
  std::vector<double> p, drawn;
  bool untested = false, unlike = false, alike = false;
  for (const gd::RiskPair& tested : pairs) {
    const gd::RiskPair r = gd::as_reported(tested);
    untested = untested || tested.untested;
    first.push_back(label(r.first));
    second.push_back(label(r.second));
    p.push_back(r.p);
    verdict.emplace_back(r.significant == 1 ? "Y" : r.significant == 0 ? "N" : "NA");
    // Means the test does not tell apart are no difference found: coloured
    // by their p they would draw the least unlikely of them as the strongest.
    drawn.push_back(r.significant == 1 ? r.p : std::nan(""));
    unlike = unlike || r.significant == 1;
    alike = alike || r.significant == 0;
  }
  const double height = input.factors.size() >= 5 ? 72 : 80;
  Json chart = chart_spec("heatmap", "opgd-risk", text("Risk detector: " + name, "风险探测：" + name), 90, height,
                          "YlOrRd");
  chart.set("panelColumns", 2);
  chart.set("data", data_columns({string_column("stratum1", text("Stratum", "层"), first),
                                  string_column("stratum2", text("Stratum", "层"), second),
                                  number_column("p", text("p value", "p 值"), p),
                                  string_column("sig", text("Significant", "显著"), verdict),
                                  number_column("p_drawn", text("p drawn where the means differ", "均值差异显著处绘出的 p"),
                                                drawn)}));
  // A triangle too dense for letters in its cells marks none, and its notes
  // then speak of its colours alone.
  const auto set_series = [](Json& drawn, bool marked) {
    Json series = Json::object({{"mark", "tile"}, {"x", "stratum1"}, {"y", "stratum2"}, {"fill", "p_drawn"}});
    if (marked) series.set("text", "sig");
    drawn.set("series", one_item_array(std::move(series)));
  };
  // The names stand level beside the triangle (1.55 mm a letter) and turned
  // below it (1.1 mm), beside the key, titles and caption.
  const double letters = longest_letters(labels);
  const bool marked = cells_hold_letters(labels, 0.8 * std::min(height - 38 - 1.1 * letters, 62 - 1.55 * letters));
  const double frame = std::clamp(3.0 * static_cast<double>(std::max(input.factors.size(), labels.size())), 27.0, 120.0);
  const bool panel_marked = cells_hold_letters(labels, 0.8 * frame);
  set_series(chart, marked);
  const std::vector<std::string> x_order(labels.begin(), labels.empty() ? labels.end() : labels.end() - 1);
  const std::vector<std::string> y_order(labels.empty() ? labels.begin() : labels.begin() + 1, labels.end());
  chart.set("x", ordered_axis(text("Stratum", "层"), x_order));
  chart.set("y", ordered_axis(text("Stratum", "层"), y_order));
  chart.set("heatmap", Json::object({{"transform", "neglog10"}, {"min", 0}, {"legendTitle", text("−log10 p", "−log10 p")}}));
  // Pairs no test could be made for have no p: their cells take the key's
  // colour for no value, named here.
  if (untested || alike) {
    // The key stays as short as a panel's key must: the caption says what
    // each grey stands for.
    const Json grey = untested && alike ? text("N or NA", "N 或 NA")
                      : untested        ? text("NA: not testable", "NA：无法检验")
                                        : text("N", "N");
    chart.set("legend", Json::object({{"labels", Json::object({{"NA", grey}})}}));
  }
  // Where no two means differ, the triangle is grey and says so.
  std::string none_en = alike ? " Grey (N): means that do not differ at the 0.05 level." : "";
  std::string none_zh = alike ? "灰色（N）：在 0.05 水平上差异不显著的两层均值。" : "";
  if (!unlike && !pairs.empty()) {
    none_en += " No two strata stand out: no pair of means differs at the 0.05 level.";
    none_zh += "没有突出的层对：没有两层均值在 0.05 水平上差异显著。";
  }
  if (n == panels.best && !pairs.empty()) {
    panels.risk_panel = chart;
    set_series(panels.risk_panel, panel_marked);
    if (panel_marked) {
      add_note(panels, "Risk detector: Y if the means differ at the 0.05 level (Welch t test).",
               "风险探测：Y 表示两层均值在 0.05 水平上差异显著（Welch t 检验）。");
    } else {
      add_note(panels, "Risk detector: " + std::string(kRiskColoursOnlyEn), "风险探测：" + std::string(kRiskColoursOnlyZh));
    }
    if (!none_en.empty()) add_note(panels, "Risk detector:" + none_en, "风险探测：" + none_zh);
    if (untested) {
      add_note(panels, "Risk detector: NA where no test could be made (a stratum has one row or constant values).",
               "风险探测：NA 表示无法检验（某层仅一行或取值恒定）。");
    }
  }
  if (!marked) {
    const std::string grey_en = untested ? " Grey: not testable, a stratum has one row or constant values." : "";
    const std::string grey_zh = untested ? "灰色：无法检验，某层仅一行或取值恒定。" : "";
    chart.set("caption", text(std::string(kRiskColoursOnlyEn) + grey_en + none_en,
                              std::string(kRiskColoursOnlyZh) + grey_zh + none_zh));
  } else if (untested) {
    chart.set("caption", text("Y: means differ at the 0.05 level (Welch t test). NA: not testable, a stratum has one "
                              "row or constant values." + none_en,
                              "Y：两层均值在 0.05 水平上差异显著（Welch t 检验）。NA：无法检验，某层仅一行或取值恒定。" + none_zh));
  } else {
    chart.set("caption", text("Y: means differ at the 0.05 level (Welch t test)." + none_en,
                              "Y：两层均值在 0.05 水平上差异显著（Welch t 检验）。" + none_zh));
  }
  result.emplace_back("riskplot_" + std::to_string(n + 1), std::move(chart));
}

// What one chart's building gives: its charts, the panels and notes it sets and
// its messages, kept apart until they are taken in the order of a serial build.
struct Built {
  PendingCharts charts;
  FeaturePanels panels;
  std::vector<LogEntry> logs;
};

using Build = std::function<void(PendingCharts&, FeaturePanels&, Context&)>;

constexpr Json FeaturePanels::*kPanelSlots[] = {
    &FeaturePanels::q_panel,   &FeaturePanels::breaks_panel, &FeaturePanels::factor_panel,
    &FeaturePanels::risk_mean_panel, &FeaturePanels::map_panel, &FeaturePanels::risk_panel,
    &FeaturePanels::interaction_panel, &FeaturePanels::ecological_panel,
};

// The builds side by side on the pool, each with panels and a message log of
// its own; then, in the builds' order, their charts joined, the panels they
// set taken over, their notes appended and their messages given, so that
// panels, notes and messages are those of building one chart after another.
PendingCharts build_all(const std::vector<Build>& builds, FeaturePanels& panels, Context& ctx) {
  std::vector<Built> built(builds.size());
  parallel_for(ctx, static_cast<int64_t>(builds.size()), 1, [&](int64_t begin, int64_t end) {
    for (int64_t b = begin; b < end; ++b) {
      Built& own = built[static_cast<size_t>(b)];
      own.panels.best = panels.best;
      Context log(1, ctx.reference, nullptr);
      builds[static_cast<size_t>(b)](own.charts, own.panels, log);
      own.logs = log.take_logs();
    }
  });
  PendingCharts pending;
  for (Built& b : built) {
    for (auto& chart : b.charts) pending.push_back(std::move(chart));
    for (Json FeaturePanels::*slot : kPanelSlots) {
      if (!(b.panels.*slot).is_null()) panels.*slot = std::move(b.panels.*slot);
    }
    panels.note_en += b.panels.note_en;
    panels.note_zh += b.panels.note_zh;
    for (LogEntry& e : b.logs) {
      if (e.level == 1) {
        ctx.warn(std::move(e.en), std::move(e.zh));
      } else {
        ctx.info(std::move(e.en), std::move(e.zh));
      }
    }
  }
  return pending;
}

}  // namespace

void add_charts(Result& result, const ReportInput& input, FeaturePanels& panels, Context& ctx) {
  const std::vector<PaletteChoice> palettes = choose_palettes(input.factors, input.output.strata);
  // Each chart is built on the pool (a histogram copies every value) and
  // written there, long data columns cut into runs; the texts are added in
  // the order of the builds.
  std::vector<Build> builds;
  for (size_t k = 0; k < input.output.optidisc.size(); ++k) {
    builds.emplace_back([&, k](PendingCharts& out, FeaturePanels& p, Context&) { add_q_chart(out, input, p, k); });
    builds.emplace_back(
        [&, k](PendingCharts& out, FeaturePanels& p, Context& c) { add_histogram(out, input, p, c, k); });
  }
  builds.emplace_back([&](PendingCharts& out, FeaturePanels& p, Context& c) { add_factor_chart(out, input, p, c); });
  for (size_t n = 0; n < input.factors.size(); ++n) {
    builds.emplace_back([&, n](PendingCharts& out, FeaturePanels& p, Context&) {
      add_risk_mean_chart(out, input, p, palettes[n], n);
    });
    builds.emplace_back([&, n](PendingCharts& out, FeaturePanels& p, Context&) { add_risk_chart(out, input, p, n); });
  }
  PendingCharts pending = build_all(builds, panels, ctx);
  std::vector<const Json*> charts;
  charts.reserve(pending.size());
  for (const auto& chart : pending) charts.push_back(&chart.second);
  std::vector<std::string> texts = dump_on_pool(charts, ctx);
  for (size_t c = 0; c < pending.size(); ++c) result.add_chart(std::move(pending[c].first), std::move(texts[c]));
  std::string maps = risk_mean_maps(input, palettes, panels, ctx);
  if (!maps.empty()) result.add_chart("riskmeanmaps", std::move(maps));
  add_pair_charts(result, input, panels);
}

}  // namespace morvex::opgd::report
