#include "gd/opgd_report.h"
#include "gd/opgd_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/json_pool.h"
#include "core/outline_layers.h"
#include "core/result.h"

namespace morvex::opgd::report {
namespace {

// A factor's p for the classings tried, as a caption gives it: taken times
// their count, one that reached 1 was capped there and reads "p × 15 ≥ 1",
// never "p = 1.000" beside Table 1's own p of its classing.
std::string factor_p_clause(const Output& output, size_t factor) {
  const double p = factor_p(output, factor);
  const size_t tried = classings_tried(output, factor);
  return cmp::counted_p_capped(p, tried) ? cmp::counted_p_clause(p, tried) : cmp::p_clause(p);
}

// Wider titles no longer fit beside the factor's name in a panel of the figure.
constexpr double kMaxPanelTitleWidth = 74.0;

struct PanelSlot {
  const Json* panel;
  const char* en;
  const char* zh;
  bool with_name;
};

}  // namespace

namespace {

// The factors the factor detector lists first that a reader cannot tell
// apart as their q print, as positions in listed.order: the leaders the
// report names, so that the figure names the same.
std::vector<size_t> leading_factors(const Output& output, const FactorOrder& listed) {
  std::vector<double> q;
  for (const size_t i : listed.order) q.push_back(output.factor[i].q);
  return cmp::leading_run(q, cmp::kQPrinting, cmp::kRatioScale);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> leading_within_chance(const ReportInput& input) {
  const Output& output = input.output;
  const FactorOrder listed = factor_order(output);
  // q on different rows are not ranked: the first given leads nothing, and
  // each factor's own note already weighs its q against its chance level.
  if (!listed.ranked) return std::nullopt;
  const std::vector<size_t> run = leading_factors(output, listed);
  if (run.empty()) return std::nullopt;
  const size_t first = listed.order[run.front()];
  if (first >= input.factors.size()) return std::nullopt;
  const cmp::Figure f = factor_figure(output, first);
  if (f.rows < 2 || !cmp::within_chance(f, cmp::kRatioScale))
    return std::nullopt;
  // Factors whose q reads as the leader's lead with it: the note names them
  // together, each with its own q as Table 1 prints it.
  const bool several = run.size() > 1;
  std::string names_en, names_zh;
  for (size_t k = 0; k < run.size(); ++k) {
    const size_t i = listed.order[run[k]];
    if (i >= input.factors.size()) continue;
    const std::string& name = input.factors[i].name;
    const std::string q = cmp::printed(output.factor[i].q, cmp::kQPrinting);
    names_en += (k == 0 ? "" : k + 1 == run.size() ? " and " : ", ") + name + (several ? " (q = " + q + ")" : "");
    names_zh += (k == 0 ? "" : "、") + name + (several ? "（q = " + q + "）" : "");
  }
  const std::string q_text = cmp::printed(f.value, cmp::kQPrinting), chance = cmp::printed(f.chance, cmp::kQPrinting), rows = std::to_string(f.rows),
                    strata = std::to_string(static_cast<int64_t>(std::llround(f.chance * static_cast<double>(f.rows - 1)) + 1));
  if (several)
    return std::make_pair(names_en + " lead the factor detector, at or below the q of " + chance +
                              " that chance alone gives the first one's " + strata + " strata on " + rows +
                              " rows ((L − 1)/(n − 1)): their lead is no finding.",
                          names_zh + " 并列在因子探测中居首，不大于首个因子的 " + strata + " 个层在 " + rows +
                              " 行上仅由偶然给出的 q（" + chance + "，(L − 1)/(n − 1)）：其居首并非发现。");
  return std::make_pair(names_en + " leads the factor detector with q = " + q_text + ", at or below the q of " + chance +
                            " that chance alone gives its " + strata + " strata on " + rows +
                            " rows ((L − 1)/(n − 1)): its lead is no finding.",
                        names_zh + " 在因子探测中居首，q = " + q_text + "，不大于其 " + strata + " 个层在 " + rows +
                            " 行上仅由偶然给出的 q（" + chance + "，(L − 1)/(n − 1)）：其居首并非发现。");
}

uint64_t best_factor(const std::vector<gd::FactorQ>& factor) {
  uint64_t best = factor.size();
  for (uint64_t i = 0; i < factor.size(); ++i) {
    const double q = factor[i].q;
    if (std::isnan(q)) continue;
    if (best == factor.size() || q > factor[best].q) best = i;
  }
  return best;
}

const std::vector<std::string>& sequential_palettes() {
  static const std::vector<std::string> names = {"YlGn",   "PuBu",    "OrRd",   "RdPu", "YlOrBr", "BuPu",
                                                 "GnBu",   "Reds",    "Purples", "Greens", "PuRd", "YlGnBu",
                                                 "Oranges", "BuGn",   "YlOrRd", "PuBuGn", "Blues"};
  return names;
}

const std::vector<std::pair<std::string, int32_t>>& qualitative_palettes() {
  static const std::vector<std::pair<std::string, int32_t>> names = {
      {"Set1", 9}, {"Dark2", 8}, {"Set2", 8}, {"Paired", 12}, {"Accent", 8}, {"Set3", 12}};
  return names;
}

std::vector<PaletteChoice> choose_palettes(const std::vector<FactorInput>& factors,
                                           const std::vector<gd::Stratification>& strata) {
  const auto& sequential = sequential_palettes();
  const auto& qualitative = qualitative_palettes();
  std::vector<PaletteChoice> out;
  out.reserve(factors.size());
  size_t continuous_seen = 0;
  std::vector<size_t> taken;
  for (size_t i = 0; i < factors.size(); ++i) {
    if (factors[i].continuous) {
      out.push_back({sequential[continuous_seen % sequential.size()], 2, false});
      ++continuous_seen;
      continue;
    }
    int32_t c = 0;
    if (i < strata.size()) {
      for (int32_t code : strata[i].codes) c = std::max(c, code == gd::kNaCode ? 0 : code);
    }
    std::optional<size_t> pick;
    for (size_t p = 0; p < qualitative.size() && !pick; ++p) {
      if (qualitative[p].second >= c && std::find(taken.begin(), taken.end(), p) == taken.end()) pick = p;
    }
    for (size_t p = 0; p < qualitative.size() && !pick; ++p) {
      if (qualitative[p].second >= c) pick = p;
    }
    bool cycle = false;
    if (!pick) {
      pick = 3;  // "Paired", the longest list, repeated
      cycle = true;
    }
    taken.push_back(*pick);
    out.push_back({qualitative[*pick].first, 0, cycle});
  }
  return out;
}

const char* method_label_zh(std::string_view method) {
  if (method == "equal") return "等间距";
  if (method == "natural") return "自然断点";
  if (method == "quantile") return "分位数";
  if (method == "geometric") return "几何间距";
  return "标准差";
}

Json with_title(const Json& panel, Json title) {
  Json copy = panel;
  copy.set("title", std::move(title));
  return copy;
}

Json panel_title(bool name_too_long, const std::string& name, std::string_view en, std::string_view zh) {
  if (name_too_long) return text(en, zh);
  return text(std::string(en) + ": " + name, std::string(zh) + "：" + name);
}

void add_report(Result& result, const ReportInput& input, Context& ctx) {
  const Output& output = input.output;
  FeaturePanels panels;
  // The panels of one factor show the one the run singles out; where none
  // stands out, the first the factor detector lists (the largest q, or the
  // first given where q on different rows cannot be ranked), and the caption
  // says none does and why it shows that one.
  const SingledOut singled = singled_out_factor(output);
  const FactorOrder listed = factor_order(output);
  panels.best = singled.factor.value_or(output.factor.size());
  if (!singled.factor)
    for (const size_t i : listed.order)
      if (!std::isnan(output.factor[i].q)) {
        panels.best = i;
        break;
      }
  add_charts(result, input, panels, ctx);

  const size_t n_factors = input.factors.size();
  const bool has_best = panels.best < n_factors;
  const std::vector<std::string>* best_labels =
      has_best && panels.best < output.strata.size() ? &output.strata[panels.best].labels : nullptr;

  double widest = 0.0;
  for (const FactorInput& f : input.factors) widest = std::max(widest, charts::text_width(f.name));
  if (best_labels != nullptr) {
    for (const std::string& l : *best_labels) widest = std::max(widest, charts::text_width(l));
  }
  size_t n = n_factors;
  if (best_labels != nullptr) n = std::max(n, best_labels->size());

  const std::string name = has_best ? input.factors[panels.best].name : std::string();
  const double q = has_best ? output.factor[panels.best].q : morvex_na_real();
  const double p = has_best ? factor_p(output, panels.best) : morvex_na_real();
  const bool too_long = charts::text_width("Q by number of intervals: " + name) > kMaxPanelTitleWidth;

  const double a = 18.5 - 0.94 * std::max(0.0, std::min(widest, 28.0) - 20.0);
  const double b = std::max(2.6 * static_cast<double>(n), 16.0);
  const int32_t columns = a >= b ? 3 : 2;
  if (!panels.map_panel.is_null()) charts::set_map_frame(panels.map_panel, input.map_units, columns == 2);

  const PanelSlot slots[] = {
      {&panels.q_panel, "Q by number of intervals", "Q 值随区间数的变化", true},
      {&panels.breaks_panel, "Optimal breaks", "最优断点", true},
      {&panels.factor_panel, "Factor detector", "因子探测", false},
      {&panels.risk_mean_panel, "Risk mean", "风险均值", true},
      {&panels.map_panel, "Risk-mean map", "风险均值图", true},
      {&panels.risk_panel, "Risk detector", "风险探测", true},
      {&panels.interaction_panel, "Interaction detector", "交互探测", false},
  };
  std::vector<Json> list;
  std::optional<int32_t> map_position;
  for (const PanelSlot& slot : slots) {
    if (slot.panel->is_null()) continue;
    if (slot.panel == &panels.map_panel) map_position = static_cast<int32_t>(list.size());
    Json title = slot.with_name ? panel_title(too_long, name, slot.en, slot.zh) : text(slot.en, slot.zh);
    list.push_back(with_title(*slot.panel, std::move(title)));
  }
  // A panel's title has a panel's width: the ecological detector is named
  // whole there, as the interaction detector is, and its own chart keeps
  // the rule it follows in its title.
  if (!panels.ecological_panel.is_null())
    list.push_back(with_title(panels.ecological_panel, text("Ecological detector", "生态探测")));

  std::string caption_en, caption_zh;
  if (!name.empty()) {
    // Where the factors cannot be ranked, those standing out each on its own
    // rows, after the sentences on the panels' factor.
    std::string unranked_en, unranked_zh;
    // Every q the caption gives prints as Table 1 prints it, so that what it
    // calls alike or apart holds for the digits it shows.
    const auto q_of = [](double v) { return cmp::printed(v, cmp::kQPrinting); };
    const std::string qt = q_of(q);
    // The largest q may still be no evidence (p of 1 on few rows): its p
    // stands beside it, as Table 1 prints it.
    const std::string pt = has_best ? factor_p_clause(output, panels.best) : cmp::p_clause(p);
    // A row a reader cannot tell from the last leader, though it prints
    // apart from the first, is said not to lead, as the report says it,
    // whether or not the leaders stand out.
    std::string past_en, past_zh;
    if (listed.ranked) {
      const std::vector<size_t> leaders = leading_factors(output, listed);
      std::vector<double> listed_q;
      for (const size_t i : listed.order) listed_q.push_back(output.factor[i].q);
      if (const auto next = cmp::linked_past_leaders(listed_q, cmp::kQPrinting, cmp::kRatioScale);
          next && !leaders.empty() && listed.order[*next] < n_factors && listed.order[leaders.back()] < n_factors &&
          listed.order[leaders.front()] < n_factors) {
        const size_t f = listed.order[*next];
        const size_t last = listed.order[leaders.back()];
        const size_t first = listed.order[leaders.front()];
        // Word for word the report's sentence on the same row: a reader
        // meets both, and a test holds them together.
        const std::string next_q = q_of(output.factor[f].q), first_q = q_of(output.factor[first].q);
        past_en = " " + input.factors[f].name + " (q = " + next_q + ") is not among them: a reader cannot tell it from " +
                  input.factors[last].name +
                  " (values within one unit of their last printed digit count as alike), but it prints apart from "
                  "the first, " + input.factors[first].name + " (q = " + first_q +
                  "), and each is compared with the first alone, so that no chain of small steps reaches a value "
                  "apart from it.";
        past_zh = input.factors[f].name + "（q = " + next_q + "）不在其中：它与 " + input.factors[last].name +
                  " 按所印数字无法区分（相差不超过所印末位一个单位即视为相同），但与第一个因子 " +
                  input.factors[first].name + "（q = " + first_q +
                  "）印出不同；每个因子只与第一个比较，以免一串微小的差距连到与第一个已可区分的值。";
      }
    }
    if (singled.largest) {
      caption_en = "Factor with the largest q: " + name + " (q = " + qt + ", " + pt + ").";
      caption_zh = "q 最大的因子：" + name + "（q = " + qt + "，" + pt + "）。";
    } else if (singled.factor) {
      // Factors a reader cannot tell apart where the report prints their q
      // are named together, as the report names them; "alike" only where
      // their q also print alike, each q given either way.
      bool printed_alike = true;
      std::string en, zh;
      for (size_t k = 0; k < singled.alike.size(); ++k) {
        const size_t f = singled.alike[k];
        const std::string ptf = factor_p_clause(output, f);
        en += (k == 0 ? "" : k + 1 == singled.alike.size() ? " and " : ", ") + input.factors[f].name + " (q = " +
              q_of(output.factor[f].q) + ", " + ptf + ")";
        zh += (k == 0 ? "" : "、") + input.factors[f].name + "（q = " + q_of(output.factor[f].q) + "，" + ptf + "）";
        printed_alike = printed_alike && q_of(output.factor[f].q) == q_of(output.factor[singled.alike.front()].q);
      }
      const bool several = singled.alike.size() > 1;
      caption_en = (!several        ? "Factor that stands out: "
                    : printed_alike ? "Factors that stand out alike: "
                                    : "Factors that stand out together: ") +
                   en + ".";
      caption_zh = (!several ? "突出的因子：" : printed_alike ? "同样突出的因子：" : "并列突出的因子：") + zh + "。";
      caption_en += past_en;
      caption_zh += past_zh;
    } else if (!listed.ranked) {
      // Not ranked is not none standing out: each factor's own test, on its
      // own rows, still holds, and those that pass are named, as the report
      // names them.
      std::vector<std::string> en, zh;
      for (size_t i = 0; i < output.factor.size() && i < n_factors; ++i) {
        const cmp::Figure f = factor_figure(output, i);
        if (!cmp::beyond_chance(f, cmp::kRatioScale)) continue;
        const std::string rows = std::to_string(f.rows);
        en.push_back(input.factors[i].name + " (q = " + q_of(f.value) + ", " + rows + " rows)");
        zh.push_back(input.factors[i].name + "（q = " + q_of(f.value) + "，" + rows + " 行）");
      }
      const size_t standing = en.size();
      caption_en = "The factors' q rest on different rows and cannot be ranked against each other; the panels of one "
                   "factor show the first given, " + name + " (q = " + qt + ", " + pt + ").";
      caption_zh = "各因子的 q 基于不同的行，不能相互排序；单因子子图显示所给的第一个因子 " + name + "（q = " + qt + "，" +
                   pt + "）。";
      const std::string factors = std::to_string(n_factors);
      unranked_en = standing == 0 ? " None of the " + factors +
                                        " factors is significant and beyond the q that chance alone gives its strata on "
                                        "its own rows."
                                  : " " + std::to_string(standing) + " of the " + factors +
                                        (standing == 1 ? " factors is" : " factors are each") +
                                        " significant and beyond the q that chance alone gives its strata on its own "
                                        "rows: " + listed_en(en) + ".";
      unranked_zh = standing == 0 ? factors + " 个因子均未在其自身的行上显著且超出其层仅由偶然给出的 q。"
                                  : factors + " 个因子中有 " + std::to_string(standing) +
                                        " 个各自在其自身的行上显著且超出其层仅由偶然给出的 q：" + listed_zh(zh) + "。";
    } else if (const std::vector<size_t> leaders = leading_factors(output, listed);
               leaders.size() > 1 && listed.order[leaders.front()] == panels.best) {
      // Leaders a reader cannot tell apart are all named, as the report
      // names them; the panels show the first.
      std::string en, zh;
      for (size_t k = 0; k < leaders.size(); ++k) {
        const size_t f = listed.order[leaders[k]];
        if (f >= n_factors) continue;
        const std::string ptf = factor_p_clause(output, f);
        en += (k == 0 ? "" : k + 1 == leaders.size() ? " and " : ", ") + input.factors[f].name + " (q = " +
              q_of(output.factor[f].q) + ", " + ptf + ")";
        zh += (k == 0 ? "" : "、") + input.factors[f].name + "（q = " + q_of(output.factor[f].q) + "，" + ptf + "）";
      }
      caption_en = "No factor stands out (significant and beyond the q chance alone gives, on the same rows); the "
                   "largest q is that of " + en + ", each not told from the first as printed; the panels of one "
                   "factor show the first, " + name + "." + past_en;
      caption_zh = "没有突出的因子（显著、超出仅由偶然给出的 q 且基于相同的行）；q 最大的是 " + zh +
                   "，各自按所印数字与第一个无法区分；单因子子图显示其中第一个因子 " + name + "。" + past_zh;
    } else {
      caption_en = "No factor stands out (significant and beyond the q chance alone gives, on the same rows); "
                   "the panels of one factor show " + name + " (q = " + qt + ", " + pt + ").";
      caption_zh = "没有突出的因子（显著、超出仅由偶然给出的 q 且基于相同的行）；单因子子图显示 " + name + "（q = " + qt +
                   "，" + pt + "）。";
    }
    if (too_long) {
      caption_en += " The panels of Q, breaks, risk mean, map and risk detector are of this factor.";
      caption_zh += "Q 值、断点、风险均值、地图与风险探测的子图均为该因子。";
    }
    caption_en += unranked_en;
    caption_zh += unranked_zh;
    caption_en += " Error bars: 95% confidence interval.";
    caption_zh += "误差棒：95% 置信区间。";
  } else {
    caption_en = kNoDefinedQEn;
    caption_zh = kNoDefinedQZh;
  }
  const auto within_chance = leading_within_chance(input);
  if (within_chance && !name.empty()) {
    caption_en += " " + within_chance->first;
    caption_zh += within_chance->second;
  }
  caption_en += panels.note_en;
  caption_zh += panels.note_zh;

  Json columns_data;
  if (!panels.map_panel.is_null()) columns_data = charts::boundary_layer("boundary", input.outline);

  Json figure = charts::make_chart("opgd-feature", text("OPGD feature figure", "OPGD 代表性图"), std::move(list),
                                   columns, false, text(caption_en, caption_zh), std::move(columns_data));
  if (columns == 3 && map_position) {
    const std::string letter(1, static_cast<char>('a' + *map_position));
    charts::set_panel_key(figure, std::vector<int32_t>{*map_position},
                          text("Mapping elements for figure " + letter, "图 " + letter + " 的制图要素"));
  }
  figure.set("panelFrame", std::clamp(3.0 * static_cast<double>(n), 27.0, 120.0));
  result.add_chart("feature", dump_on_pool(figure, ctx));
  if (within_chance) ctx.warn(within_chance->first, within_chance->second);
}

}  // namespace morvex::opgd::report
