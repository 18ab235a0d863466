#include "gcf/selection_outputs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/column.h"
#include "core/comparisons.h"
#include "gcf/printf_fixed.h"
#include "stats/summary.h"
#include "stats/na.h"

namespace morvex::gcf {

namespace {

using Strings = std::vector<std::optional<std::string>>;

// An accuracy that is not a number (R² of a fold whose test y is constant,
// a mean over such folds) is written as R's NA, the table's one mark for
// "not defined", never as NaN or Inf beside NA in the same column.
double defined_or_na(double v) { return std::isfinite(v) ? v : r::na_real(); }

// ktop as the selection forms of the three toolsets label it, so that a
// warning names the setting the user can find.
const std::string kTopLabelEn = "Top variables per resample";
const std::string kTopLabelZh = "每次重抽样的前列变量数";

std::optional<std::string> missing_if_empty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// What a top count that takes in every ranked candidate leaves the
// frequencies to say: those marked in every subsample tie, and the others'
// frequencies count the subsamples in which the forest used them at all,
// which is no ranking either.
struct Untold {
  std::string en, zh;
};
Untold what_frequencies_tell(const SelectionResult& selection, size_t ranked) {
  const auto every = static_cast<size_t>(std::count_if(selection.frequencies.begin(), selection.frequencies.end(),
                                                       [](const auto& f) { return f.second >= 1; }));
  if (every >= ranked) return {"the selection cannot tell them apart", "选择无法区分它们"};
  const std::string r = std::to_string(ranked), f = std::to_string(every), rest = std::to_string(ranked - every);
  const std::string head_en = "a frequency counts the subsamples in which the forest used a candidate at all, never a "
                              "ranking: ";
  const std::string head_zh = "因此频率只计随机森林在多少个子样本中用到某个候选变量，并非排名：";
  if (every == 0 && ranked == 1) return {head_en + "it is marked in only some subsamples", head_zh + "它只在部分子样本中被标记"};
  if (every == 0)
    return {head_en + "each of the " + r + " is marked in only some subsamples",
            head_zh + "这 " + r + " 个都只在部分子样本中被标记"};
  return {head_en + f + " of the " + r + (every == 1 ? " is" : " are") +
              " marked in every subsample, which the selection cannot tell apart, and the other " + rest + " in only some",
          head_zh + r + " 个中有 " + f + " 个在每个子样本中都被标记，无法区分，其余 " + rest + " 个只在部分子样本中被标记"};
}

// What to do about a top count not below `count`: go below it, unless one
// candidate is all there is to rank, which no top count picks out.
std::pair<std::string, std::string> top_count_advice(size_t count) {
  if (count == 1)
    return {"; with one candidate to rank, no number of top variables per resample can pick it out.",
            "；只有一个候选变量可排序，每次重抽样的前列变量数无论设为多少都无法把它区分出来。"};
  const std::string c = std::to_string(count);
  return {". Choose a number below " + c + ".", "。请选择小于 " + c + " 的数。"};
}

}  // namespace

void selection_summary_note(const SelectionResult& selection, Context& context, const std::string& label) {
  const std::string n = std::to_string(selection.variables.size());
  const std::string raw = std::to_string(selection.raw.size());
  const std::string g = std::to_string(selection.selected.size());
  const std::string b = std::to_string(selection.n_blocks);
  context.info("Selected " + n + (selection.variables.size() == 1 ? " variable (" : " variables (") + raw + " raw + " + g +
                   " " + label + ") using " + b + (selection.n_blocks == 1 ? " spatial block." : " spatial blocks."),
               "选出 " + n + " 个变量（" + raw + " 个原始 + " + g + " 个 " + label + "），共 " + b + " 个空间块。");
  const size_t candidates = selection.frequencies.size();
  const auto varying = static_cast<size_t>(selection.varying);
  const size_t ranked = ranked_candidates(selection);
  const Untold untold = what_frequencies_tell(selection, ranked);
  if (ranked > 0 && ranked < varying && static_cast<size_t>(selection.ktop) >= ranked) {
    // Some that vary never ranked in any resample: the count to go below is
    // that of those that did, as the reports count them.
    const std::string k = std::to_string(selection.ktop), r = std::to_string(ranked), c = std::to_string(candidates),
                      never = std::to_string(candidates - ranked), flat = std::to_string(candidates - varying);
    const bool one = candidates - ranked == 1;
    context.warn(kTopLabelEn + " (" + k + ") is not below the number of candidates that ranked in some resample (" + r +
                     " of " + c + "; " + (one ? "the other one never did" : "the other " + never + " never did") +
                     (varying < candidates ? ", " + flat + " of them constant at the samples" : std::string()) +
                     "): every candidate of positive importance is marked in every subsample, so " + untold.en +
                     top_count_advice(ranked).first,
                 kTopLabelZh + "（" + k + "）不小于在某次重抽样中排入前列的候选变量数（" + c + " 个中的 " + r + " 个，其余 " +
                     never + " 个从未排入" +
                     (varying < candidates ? "，其中 " + flat + " 个在样本上为常数" : std::string()) +
                     "）：每个子样本都会标记所有重要性为正的候选变量，" + untold.zh + top_count_advice(ranked).second);
  } else if (varying > 0 && varying < candidates && static_cast<size_t>(selection.ktop) >= varying) {
    const std::string k = std::to_string(selection.ktop), v = std::to_string(varying), c = std::to_string(candidates),
                      flat = std::to_string(candidates - varying);
    context.warn(kTopLabelEn + " (" + k + ") is not below the number of candidates that vary at the samples (" + v +
                     " of " + c + "; " + (candidates - varying == 1 ? "the other one is" : "the other " + flat + " are") +
                     " constant there): every varying candidate of positive importance is marked in "
                     "every subsample, so " + untold.en + top_count_advice(varying).first,
                 kTopLabelZh + "（" + k + "）不小于在样本上有变化的候选变量数（" + c + " 个中的 " + v +
                     " 个，其余 " + flat + " 个在样本上为常数）：每个子样本都会标记所有重要性为正的变化候选变量，" + untold.zh +
                     top_count_advice(varying).second);
  } else if (varying > 0 && static_cast<size_t>(selection.ktop) >= candidates) {
    // (With no candidate varying at the samples no top count tells them
    // apart, and the advice to lower it would be false.)
    const std::string k = std::to_string(selection.ktop), c = std::to_string(candidates);
    context.warn(kTopLabelEn + " (" + k + ") is not below the number of candidates (" + c +
                     "): every candidate of positive importance is marked in every subsample, so " + untold.en +
                     top_count_advice(candidates).first,
                 kTopLabelZh + "（" + k + "）不小于候选变量数（" + c +
                     "）：每个子样本都会标记所有重要性为正的候选变量，" + untold.zh + top_count_advice(candidates).second);
  }
}

void selection_table(Result& result, const SelectionResult& selection, const CatalogVariables& variables) {
  struct Entry {
    std::string group;
    std::string category;
  };
  std::unordered_map<std::string, Entry> catalogue;
  for (size_t i = 0; i < variables.features.size(); ++i) {
    catalogue[variables.features[i]] = Entry{variables.groups[i], variables.categories[i]};
  }
  // A repeated key: its first entry counts.
  std::unordered_map<std::string, double> group_frequency;
  for (const auto& [key, f] : selection.group_frequencies) group_frequency.try_emplace(key, f);
  const std::unordered_set<std::string> chosen(selection.variables.begin(), selection.variables.end());

  Strings name, category, group;
  std::vector<int32_t> selected;
  std::vector<double> frequency, group_fire;
  auto add_row = [&](const std::string& v) -> const Entry* {
    const auto it = catalogue.find(v);
    const Entry* e = it == catalogue.end() ? nullptr : &it->second;
    name.emplace_back(v);
    category.emplace_back(e != nullptr ? e->category : std::string());
    group.emplace_back(e != nullptr ? e->group : std::string());
    return e;
  };
  const double na = r::na_real();
  for (const std::string& v : selection.raw) {
    add_row(v);
    selected.push_back(1);
    frequency.push_back(na);
    group_fire.push_back(na);
  }
  for (const auto& [v, f] : selection.frequencies) {
    const Entry* e = add_row(v);
    selected.push_back(chosen.count(v) != 0 ? 1 : 0);
    frequency.push_back(f);
    const std::string key = e != nullptr ? e->group + " " + e->category : std::string(" ");
    const auto it = group_frequency.find(key);
    group_fire.push_back(it == group_frequency.end() ? 0.0 : it->second);
  }
  Output& t = result.add_table("selection");
  t.columns.push_back(make_string_column("variable", std::move(name)));
  t.columns.push_back(make_string_column("category", std::move(category)));
  t.columns.push_back(make_string_column("group", std::move(group)));
  t.columns.push_back(make_logical_column("selected", std::move(selected)));
  t.columns.push_back(make_numeric_column("frequency", std::move(frequency)));
  t.columns.push_back(make_numeric_column("group_fire", std::move(group_fire)));
}

void near_copy_note(const std::vector<SelectedVariable>& records, Context& context) {
  std::string en, zh, raw_en, raw_zh;
  size_t pairs = 0, raws = 0;
  for (const SelectedVariable& s : records) {
    if (s.copy_of.empty()) continue;
    if (s.copies_covariate) {
      const std::string rc = printf_fixed(s.copy_r, 4, false);
      raw_en += (raws == 0 ? "" : "; ") + s.variable + " nearly copies " + s.copy_of + " (r = " + rc + ")";
      raw_zh += (raws == 0 ? "" : "；") + s.variable + " 近似复制了 " + s.copy_of + "（r = " + rc + "）";
      ++raws;
      continue;
    }
    en += (pairs == 0 ? "" : "; ") + s.variable + " nearly copies " + s.copy_of;
    zh += (pairs == 0 ? "" : "；") + s.variable + " 近似复制了 " + s.copy_of;
    ++pairs;
  }
  // The model holds the covariate itself: what the copy adds to it is that
  // covariate again, not its surroundings, and a gain with it says nothing
  // of them.
  if (raws > 0)
    context.warn(std::string(raws == 1 ? "A selected variable moves" : "Selected variables move") +
                     " with a covariate of the model at the samples (|r| of at least 0.99): " + raw_en +
                     ". Every model takes the covariates themselves, so " + (raws == 1 ? "it gives" : "they give") +
                     " the model that covariate a second time, and a gain with " + (raws == 1 ? "it" : "them") +
                     " is not one of the surroundings.",
                 "有入选变量在样本上近似复制了模型中的协变量（|r| 不小于 0.99）：" + raw_zh +
                     "。每个模型都含协变量本身，因而它只是把该协变量再给模型一次；含它的增益并非来自周边信息。");
  if (pairs == 0) return;
  context.warn(std::string(pairs == 1 ? "A selected variable moves" : "Selected variables move") +
                   " with another at the samples (|r| of at least 0.99): " + en +
                   ". Together they tell the model one thing; keep one of them.",
               "有入选变量在样本上近似复制了另一个入选变量（|r| 不小于 0.99）：" + zh +
                   "。二者对模型只提供同一信息；请只保留其中一个。");
}

void raw_near_copy_note(const CatalogVariables& variables, std::span<const std::vector<double>> values,
                        std::span<const int64_t> rows, Context& context) {
  std::vector<size_t> raw;
  std::vector<std::vector<double>> at_samples;
  std::string en, zh;
  size_t pairs = 0;
  for (size_t i = 0; i < variables.features.size() && i < values.size(); ++i) {
    if (variables.categories[i] != "X") continue;
    std::vector<double> v(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) v[k] = values[i][static_cast<size_t>(rows[k])];
    for (size_t e = 0; e < raw.size(); ++e) {
      const double c = r::cor(at_samples[e], v, r::CovUse::everything);
      if (!std::isfinite(c) || std::fabs(c) < 0.99) continue;
      const std::string& copy = variables.features[i];
      const std::string& of = variables.features[raw[e]];
      const std::string rc = printf_fixed(c, 4, false);
      en += (pairs == 0 ? "" : "; ") + copy + " nearly copies " + of + " (r = " + rc + ")";
      zh += (pairs == 0 ? "" : "；") + copy + " 近似复制了 " + of + "（r = " + rc + "）";
      ++pairs;
      break;
    }
    raw.push_back(i);
    at_samples.push_back(std::move(v));
  }
  if (pairs == 0) return;
  context.warn(std::string(pairs == 1 ? "A covariate moves" : "Covariates move") +
                   " with another at the samples (|r| of at least 0.99): " + en +
                   ". Every model takes the covariates themselves, so it is given one signal twice; keep one of "
                   "each pair.",
               "有协变量在样本上近似复制了另一个协变量（|r| 不小于 0.99）：" + zh +
                   "。每个模型都含协变量本身，因而同一信息进入模型两次；每对请只保留一个。");
}

SelectedCatalog tell_selection(const Params& params, const SelectionResult& selection,
                               const CatalogVariables& variables, std::span<const std::vector<double>> values,
                               std::span<const int64_t> rows, std::span<const double> y, Context& context,
                               const std::string& label) {
  raw_near_copy_note(variables, values, rows, context);
  selection_summary_note(selection, context, label);
  SelectedCatalog kept = read_catalog(params, selection, variables, values, rows, y);
  near_copy_note(kept.entries, context);
  return kept;
}

void selected_variables_table(Result& result, const std::vector<SelectedVariable>& records, const std::string& kind) {
  Strings variable, covariate, category, op, scale, sign, copy_of;
  std::vector<double> buffer, tau, r;
  for (const SelectedVariable& s : records) {
    variable.emplace_back(s.variable);
    covariate.emplace_back(s.covariate);
    category.push_back(missing_if_empty(s.category));
    op.push_back(missing_if_empty(s.op));
    scale.push_back(missing_if_empty(s.scale));
    sign.push_back(missing_if_empty(s.sign));
    buffer.push_back(s.buffer);
    tau.push_back(s.tau);
    r.push_back(s.r);
    copy_of.push_back(missing_if_empty(s.copy_of));
  }
  Output& t = result.add_table("selected_vars");
  t.columns.push_back(make_string_column("variable", std::move(variable)));
  t.columns.push_back(make_string_column("covariate", std::move(covariate)));
  if (kind == "sign") {
    t.columns.push_back(make_string_column("sign", std::move(sign)));
    t.columns.push_back(make_numeric_column("buffer", std::move(buffer)));
  } else if (kind == "tau") {
    t.columns.push_back(make_numeric_column("buffer", std::move(buffer)));
    t.columns.push_back(make_numeric_column("tau", std::move(tau)));
  } else {
    t.columns.push_back(make_string_column("category", std::move(category)));
    t.columns.push_back(make_string_column("operator", std::move(op)));
    t.columns.push_back(make_string_column("scale", std::move(scale)));
  }
  t.columns.push_back(make_numeric_column("r", std::move(r)));
  t.columns.push_back(make_string_column("copy_of", std::move(copy_of)));
}

namespace {

// A figure of a note: a value that is not a number, of whichever kind, is
// NA, and one that rounds to nought has no sign.
std::string figure(double value, int decimals) {
  return std::isfinite(value) ? cmp::printed_fixed(value, decimals) : "NA";
}

// An error of a note beside the largest of its line, with the digits its
// size needs (cmp::kErrorPrinting), an exact fit as nought.
std::string error_figure(double value, double largest) {
  return std::isfinite(value) ? cmp::printed_error(value, largest) : "NA";
}

// A change of a note: its sign where it prints other than as nought.
std::string signed_figure(double change, int decimals) {
  return std::isfinite(change) ? cmp::printed_signed(change, decimals) : "NA";
}

// A negative number takes the minus sign the charts' numbers take, not a
// hyphen.
std::string minus_sign(std::string text) {
  if (text.starts_with('-')) text.replace(0, 1, "\u2212");
  return text;
}

using Said = std::pair<std::string, std::string>;
const Said kWithinFolds{"within the spread of the folds", "在各折的离散范围内"};

// Whether the model's and the baseline's means (R² where `higher`, else
// RMSE) lie within the spread of the folds of each other, either way round:
// the single tools' rule for means with fold spreads, for a gain and a fall
// alike, so that no change of this line is said beyond what the folds hold.
bool within_fold_spread(const CVPartition& p, bool higher) {
  const double sign = higher ? 1 : -1;
  const double means[2] = {sign * (higher ? p.r2_model : p.rmse_model), sign * (higher ? p.r2_base : p.rmse_base)};
  const double spreads[2] = {higher ? p.r2_model_sd : p.rmse_model_sd, higher ? p.r2_base_sd : p.rmse_base_sd};
  if (!std::isfinite(means[0]) || !std::isfinite(means[1]) || means[0] == means[1] || !std::isfinite(spreads[0]) ||
      !std::isfinite(spreads[1]))
    return false;
  return cmp::spread_reaching_highest(means, spreads, means[0] > means[1] ? 0 : 1).has_value();
}

// Whether the run's own fold figures bear out a gain of the model over the
// baseline (`higher` for R², else for RMSE): beyond the spread of the folds,
// and ahead in most of the folds it computed. Empty where they bear it out;
// else the reason, in English and Chinese, that the gain is said as a change.
std::optional<Said> gain_not_borne_out(const CVResult& cv, const CVPartition& p, bool higher) {
  if (within_fold_spread(p, higher)) return kWithinFolds;
  int64_t folds = 0, ahead = 0;
  for (const CVFold& f : cv.folds) {
    if (f.partition != p.partition) continue;
    const double model = higher ? f.r2_model : f.rmse_model, base = higher ? f.r2_base : f.rmse_base;
    if (!std::isfinite(model) || !std::isfinite(base)) continue;
    ++folds;
    if (higher ? model > base : model < base) ++ahead;
  }
  if (folds > 0 && 2 * ahead <= folds) {
    const std::string a = std::to_string(ahead), n = std::to_string(folds);
    return Said{"ahead in only " + a + " of " + n + " folds", "仅在 " + n + " 折中的 " + a + " 折更好"};
  }
  return std::nullopt;
}

// How a note words the move of an accuracy figure from the baseline's to
// the model's, one rule for R² and the RMSE alike, so that two moves side by
// side read in one form: a move in percent is said as the figure's own
// direction, higher or lower, followed by "an improvement" where it is a
// gain the folds bear out, else by the reason a gain is not borne out; a
// difference of two R² over a base at or below 0 is said as the change it
// is; a move of nought as printed is a change of nought. `moved` is the
// figure's own direction as printed (cmp::moved_as_printed), `relative`
// whether `change` is in percent of the base.
Said change_said(bool higher_better, int moved, bool relative, double change, const std::optional<Said>& unproven) {
  constexpr int kPercent = 1, kFigure = 3;
  const bool gained = higher_better ? moved > 0 : moved < 0;
  Said said;
  if (!relative || moved == 0) {
    const std::string v = minus_sign(signed_figure(change, relative ? kPercent : kFigure)) + (relative ? "%" : "");
    said = {"change " + v, "变化 " + v};
  } else {
    const std::string by = figure(std::fabs(change), kPercent) + "%";
    said = moved > 0 ? Said{by + " higher", "升高 " + by} : Said{by + " lower", "降低 " + by};
  }
  const Said improvement{"an improvement", "有所改善"};
  const std::optional<Said> after = unproven ? unproven : gained && relative ? std::optional<Said>(improvement) : std::nullopt;
  if (after) {
    said.first += ", " + after->first;
    said.second += "，" + after->second;
  }
  return said;
}

// Why a move of a figure is no improvement the folds bear out (`higher` for
// R², else for the RMSE): a gain not borne out (gain_not_borne_out), or any
// other move within the spread of the folds. Only a change relative to a
// positive base can be an improvement; a difference is judged by the spread.
std::optional<Said> move_unproven(const CVResult& cv, const CVPartition& p, bool higher, int moved, bool relative) {
  const bool gained = higher ? moved > 0 : moved < 0;
  if (gained && relative) return gain_not_borne_out(cv, p, higher);
  if (moved != 0 && within_fold_spread(p, higher)) return kWithinFolds;
  return std::nullopt;
}

}  // namespace

void cv_summary_notes(const CVResult& cv, double response_sd, Context& context) {
  // The decimals the notes print the figures and their changes with, and so
  // the digits every change's direction is read at.
  constexpr int kFigure = 3, kPercent = 1;
  for (const CVPartition& p : cv.partitions) {
    if (std::isnan(p.rmse_base)) continue;
    const double d = p.r2_model - p.r2_base;
    Said r2_said;
    if (!std::isfinite(d)) {
      r2_said = {"not defined: a test fold's y is constant", "无定义：某折测试 y 无变化"};
    } else {
      const bool relative = p.r2_base > 0;
      const double change = relative ? p.r2_imp : d;
      const int moved = cmp::moved_as_printed(p.r2_base, p.r2_model, kFigure, change, relative ? kPercent : kFigure);
      r2_said = change_said(true, moved, relative, change, move_unproven(cv, p, true, moved, relative));
    }
    const bool spatial = p.partition == "spatial";
    const std::string r2_base = minus_sign(figure(p.r2_base, kFigure));
    const std::string r2_model = minus_sign(figure(p.r2_model, kFigure));
    // An exact fit is compared as the nought it prints as, never by its last bits.
    const double largest = std::max({std::isfinite(p.rmse_base) ? p.rmse_base : 0.0,
                                     std::isfinite(p.rmse_model) ? p.rmse_model : 0.0,
                                     std::isfinite(response_sd) ? std::fabs(response_sd) : 0.0});
    const std::string rmse_base = error_figure(p.rmse_base, largest);
    const std::string rmse_model = error_figure(p.rmse_model, largest);
    // A base RMSE of 0 (or an exact fit's) leaves the improvement 0 / 0:
    // said, not printed.
    const bool rmse_defined = std::isfinite(p.rmse_imp) && !cmp::exact_fit(p.rmse_base, largest);
    Said rmse_said{"improvement not defined", "改善无定义"};
    if (rmse_defined) {
      // The improvement is the fall of the RMSE, in percent of the base: the
      // RMSE's own change is its negation.
      const int moved = cmp::error_moved_as_printed(p.rmse_base, p.rmse_model, largest, p.rmse_imp, kPercent);
      rmse_said = change_said(false, moved, true, -p.rmse_imp, move_unproven(cv, p, false, moved, true));
    }
    // Equal as printed is said as no change, not as a move to the same value.
    const bool r2_same = std::isfinite(d) && cmp::figures_alike_as_printed(p.r2_base, p.r2_model, kFigure);
    const bool rmse_same =
        rmse_defined && cmp::errors_alike_as_printed(p.rmse_base, p.rmse_model, largest);
    const std::string r2_en = r2_same ? r2_base + " (no change)" : r2_base + " → " + r2_model + " (" + r2_said.first + ")";
    const std::string r2_zh = r2_same ? r2_base + "（无变化）" : r2_base + " → " + r2_model + "（" + r2_said.second + "）";
    const std::string rmse_en_all =
        rmse_same ? rmse_base + " (no change)" : rmse_base + " → " + rmse_model + " (" + rmse_said.first + ")";
    const std::string rmse_zh_all =
        rmse_same ? rmse_base + "（无变化）" : rmse_base + " → " + rmse_model + "（" + rmse_said.second + "）";
    context.info(std::string(spatial ? "Spatial-block" : "Random") + " CV: R² " + r2_en + ", RMSE " + rmse_en_all + ".",
                 std::string(spatial ? "空间块" : "随机") + "交叉验证：R² " + r2_zh + "，RMSE " + rmse_zh_all + "。");
  }
}

void cv_results_table(Result& result, const CVResult& cv, const std::string& key) {
  {
    Strings partition;
    constexpr size_t kFields = 14;
    const double CVPartition::*fields[kFields] = {
        &CVPartition::r2_base,         &CVPartition::r2_base_sd,       &CVPartition::r2_model,
        &CVPartition::r2_model_sd,     &CVPartition::rmse_base,        &CVPartition::rmse_base_sd,
        &CVPartition::rmse_model,      &CVPartition::rmse_model_sd,    &CVPartition::r2_imp,
        &CVPartition::rmse_imp,        &CVPartition::pooled_r2_base,   &CVPartition::pooled_r2_model,
        &CVPartition::pooled_rmse_base, &CVPartition::pooled_rmse_model};
    const std::string names[kFields] = {"R2_base",          "R2_base_sd",      "R2_" + key,
                                        "R2_" + key + "_sd", "RMSE_base",       "RMSE_base_sd",
                                        "RMSE_" + key,       "RMSE_" + key + "_sd", "R2_imp",
                                        "RMSE_imp",          "pooled_R2_base",  "pooled_R2_" + key,
                                        "pooled_RMSE_base",  "pooled_RMSE_" + key};
    std::vector<std::vector<double>> values(kFields);
    for (const CVPartition& p : cv.partitions) {
      partition.emplace_back(p.partition);
      for (size_t i = 0; i < kFields; ++i) values[i].push_back(defined_or_na(p.*fields[i]));
    }
    Output& t = result.add_table("cv");
    t.columns.push_back(make_string_column("partition", std::move(partition)));
    for (size_t i = 0; i < kFields; ++i) t.columns.push_back(make_numeric_column(names[i], std::move(values[i])));
  }
  Strings partition, sel_partition, sel_variable;
  std::vector<int32_t> fold, n_test, n_selected, sel_fold;
  std::vector<double> r2_base, r2_model, rmse_base, rmse_model;
  for (const CVFold& f : cv.folds) {
    partition.emplace_back(f.partition);
    fold.push_back(f.fold);
    n_test.push_back(static_cast<int32_t>(f.n_test));
    n_selected.push_back(static_cast<int32_t>(f.n_selected));
    r2_base.push_back(defined_or_na(f.r2_base));
    r2_model.push_back(defined_or_na(f.r2_model));
    rmse_base.push_back(defined_or_na(f.rmse_base));
    rmse_model.push_back(defined_or_na(f.rmse_model));
    for (const std::string& v : f.variables) {
      sel_partition.emplace_back(f.partition);
      sel_fold.push_back(f.fold);
      sel_variable.emplace_back(v);
    }
  }
  {
    Output& t = result.add_table("folds");
    t.columns.push_back(make_string_column("partition", std::move(partition)));
    t.columns.push_back(make_integer_column("fold", std::move(fold)));
    t.columns.push_back(make_integer_column("n_test", std::move(n_test)));
    t.columns.push_back(make_integer_column("n_selected", std::move(n_selected)));
    t.columns.push_back(make_numeric_column("R2_base", std::move(r2_base)));
    t.columns.push_back(make_numeric_column("R2_" + key, std::move(r2_model)));
    t.columns.push_back(make_numeric_column("RMSE_base", std::move(rmse_base)));
    t.columns.push_back(make_numeric_column("RMSE_" + key, std::move(rmse_model)));
  }
  Output& t = result.add_table("foldSelections");
  t.columns.push_back(make_string_column("partition", std::move(sel_partition)));
  t.columns.push_back(make_integer_column("fold", std::move(sel_fold)));
  t.columns.push_back(make_string_column("variable", std::move(sel_variable)));
}

}  // namespace morvex::gcf
