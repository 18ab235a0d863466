#include "sie/sie_runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/column.h"
#include "core/comparisons.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/number_text.h"
#include "core/result.h"
#include "core/thread_pool.h"
#include "sie/figures.h"
#include "sie/local_maps.h"
#include "sie/local_sie.h"

namespace morvex::methods {
namespace {

sie::FigureInput figure_input(const RunInput& in, const std::vector<ModelResult>& results,
                              const ModelSummary& summary) {
  sie::FigureInput f;
  f.models = in.data.names;
  f.scales = in.settings.scales;
  f.sie_values = summary.E;
  f.r2_values = summary.R2;
  f.sie_se = summary.E_se;
  f.r2_se = summary.R2_se;
  f.has_folds = !in.data.folds.empty();
  for (const ModelResult& r : results) {
    std::vector<double> er;
    for (const sie::ScaleProfile& row : r.profile) er.push_back(row.E_r);
    f.scale_sie.push_back(std::move(er));
  }
  return f;
}

void summary_note(const RunInput& in, Context& ctx) {
  const auto M = static_cast<int64_t>(in.data.names.size());
  const auto N = static_cast<int64_t>(in.data.y.size());
  const std::string nb = std::to_string(in.settings.nbins);
  const auto S = static_cast<int64_t>(in.settings.scales.size());
  std::string en = "SIE of " + count_text(M, "model", "models") + " on " + count_text(N, "observation", "observations") +
                   "; n_b = " + nb + ", " + count_text(S, "scale", "scales");
  std::string zh = "已对 " + std::to_string(N) + " 个观测计算 " + std::to_string(M) + " 个模型的 SIE；n_b = " + nb + "，" +
                   std::to_string(S) + " 个尺度";
  if (!in.data.folds.empty()) {
    const auto K = static_cast<int64_t>(in.data.folds.size());
    en += ", " + count_text(K, "fold", "folds") + ".";
    zh += "，" + std::to_string(K) + " 折。";
  } else {
    en += "; no fold field, so no fold standard errors.";
    zh += "；未指定折号字段，因此没有折标准误。";
  }
  ctx.info(std::move(en), std::move(zh));
  if (in.unfolded != 0) {
    const std::string U = std::to_string(in.unfolded);
    ctx.warn(in.unfolded == 1 ? "1 observation has no fold: it counts in E but in no fold."
                              : U + " observations have no fold: they count in E but in no fold.",
             U + " 个观测没有折号：参与总体 E 的计算，但不属于任何一折。");
  }
}

std::string fixed3(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}

// The plug-in mutual information counts every bin and cell of the sample: on
// few rows with many bins and cells its bias can match or pass the spatial
// information itself, and E then measures the bias rather than the models.
// Each set of rows where it does is warned of with the grid where the bias
// weighs most.
// The rows model m rests on: those where its prediction is given. Its
// profile is counted from them, not from every row of the layer.
int64_t model_rows(const RunInput& in, size_t m) {
  const std::vector<double>& pred = in.data.preds[m];
  return static_cast<int64_t>(std::count_if(pred.begin(), pred.end(), [](double v) { return v == v; }));
}

// The models share their folds, so the largest E singles its model out only
// where a paired test of E over the folds tells it from every other model's;
// the report's sentence asks the same test of the same fold values.
// Models whose E lies within rounding of the largest share it (a model's
// exact copy, say): they lead together, and the test is of the others.
bool e_told_apart_over_folds(const std::vector<ModelResult>& results, const ModelSummary& summary) {
  if (results.size() < 2 || results.front().fold_E.empty()) return true;
  const std::vector<size_t> order = cmp::order_within_rounding(summary.E, cmp::kRatioScale);
  if (std::isnan(summary.E[order.front()])) return true;
  std::vector<std::vector<double>> units;
  for (size_t m = 0; m < results.size(); ++m)
    units.push_back(m != order.front() && cmp::equal_within_rounding(summary.E[m], summary.E[order.front()], cmp::kRatioScale)
                        ? std::vector<double>()
                        : results[m].fold_E);
  return !cmp::paired_reaching_highest(units, order.front());
}

// The models sharing the largest E within rounding, in the order given;
// empty where one model alone has it.
std::vector<std::string> e_leaders(const RunInput& in, const ModelSummary& summary) {
  std::vector<std::string> leaders;
  if (summary.E.empty()) return leaders;
  const size_t top = cmp::order_within_rounding(summary.E, cmp::kRatioScale).front();
  if (std::isnan(summary.E[top])) return leaders;
  for (size_t m = 0; m < summary.E.size() && m < in.data.names.size(); ++m)
    if (cmp::equal_within_rounding(summary.E[m], summary.E[top], cmp::kRatioScale)) leaders.push_back(in.data.names[m]);
  if (leaders.size() < 2) leaders.clear();
  return leaders;
}

// Without folds nothing tests one model's E against another's: the largest
// singles its model out only where every other model's E lies at or below its
// chance level, as the report's sentence decides.
bool e_untested_rivals(const std::vector<ModelResult>& results, const ModelSummary& summary) {
  if (results.size() < 2 || !results.front().fold_E.empty()) return false;
  std::vector<cmp::Figure> figures(summary.E.size());
  for (size_t i = 0; i < figures.size(); ++i) {
    figures[i].value = summary.E[i];
    figures[i].chance = summary.E_chance[i];
  }
  const cmp::Superlative most = cmp::superlative_as_printed(figures, 3, cmp::kRatioScale);
  return most.index && !cmp::untested_rivals(figures, most, cmp::kRatioScale).empty();
}

// The largest E singles its model out only where it, and every E tied with
// it, lies above the chance level of the largest: the plug-in's bias is in that
// level, so on few rows with many bins and cells it, not a rule of thumb, decides.
bool e_beyond_chance(const ModelSummary& summary) {
  if (summary.E.empty()) return true;
  const size_t top = cmp::order_within_rounding(summary.E, cmp::kRatioScale).front();
  if (std::isnan(summary.E[top])) return true;
  for (size_t i = 0; i < summary.E.size(); ++i) {
    if (cmp::compare_within_rounding(summary.E[i], summary.E[top], cmp::kRatioScale) != 0) continue;
    cmp::Figure f;
    f.value = summary.E[i];
    f.chance = summary.E_chance[i];
    if (!cmp::beyond_chance(f, cmp::kRatioScale)) return false;
  }
  return true;
}

// The models resting on the same rows as model m, where some model rests on
// other rows: a warning counted from m's rows concerns those models alone.
// Empty where every model rests on m's rows.
std::vector<std::string> row_group_of(const RunInput& in, size_t m) {
  const auto given = [&](size_t k, size_t i) { return in.data.preds[k][i] == in.data.preds[k][i]; };
  std::vector<std::string> group;
  for (size_t k = 0; k < in.data.preds.size(); ++k) {
    bool same = true;
    for (size_t i = 0; same && i < in.data.preds[k].size(); ++i) same = given(k, i) == given(m, i);
    if (same) group.push_back(in.data.names[k]);
  }
  if (group.size() == in.data.preds.size()) group.clear();
  return group;
}

// One warning for each set of rows where E says little, counted from that
// set's rows and with its own figures: where the models rest on several sets,
// it names the set's models, and "these data" are every model's rows.
void bias_warning(const RunInput& in, const std::vector<ModelResult>& results, Context& ctx) {
  const double nb = static_cast<double>(in.settings.nbins);
  const std::string B = std::to_string(in.settings.nbins);
  const auto grid = [](const sie::ScaleProfile& row) {
    const std::string g = std::to_string(static_cast<int64_t>(row.n_grid));
    return g + " × " + g;
  };
  const auto share = [](const sie::ScaleProfile& row) {
    return std::to_string(static_cast<int64_t>(std::lround(row.bias / row.I_Y_S * 100)));
  };
  const std::string advice_en =
      " Choose fewer bins or coarser grids (among the advanced settings), or use more observations.";
  const std::string advice_zh = "请选择更少的分箱或更粗的格网（高级设置中），或使用更多观测。";
  std::vector<bool> warned(results.size(), false);
  for (size_t first = 0; first < results.size(); ++first) {
    if (warned[first]) continue;
    const std::vector<std::string> group = row_group_of(in, first);
    std::vector<size_t> members;
    for (size_t m = 0; m < results.size(); ++m)
      if (group.empty() || std::find(group.begin(), group.end(), in.data.names[m]) != group.end()) members.push_back(m);
    for (size_t m : members) warned[m] = true;
    // The set's rows are each member's own; its profile is counted from them.
    const int64_t rows = model_rows(in, first);
    const sie::ScaleProfile* worst = nullptr;
    const sie::ScaleProfile* most_crowded = nullptr;
    double worst_share = 0;
    bool says_little = false;
    for (size_t m : members)
      for (const sie::ScaleProfile& row : results[m].profile) {
        says_little = says_little || cmp::plug_in_says_little(row.bias, row.I_Y_S, nb, row.cells, static_cast<double>(rows));
        if (nb * row.cells > static_cast<double>(rows) && (most_crowded == nullptr || row.cells > most_crowded->cells))
          most_crowded = &row;
        const double sh = cmp::plug_in_bias_share(row.bias, row.I_Y_S);
        if (sh > worst_share) {
          worst_share = sh;
          worst = &row;
        }
      }
    if (!says_little) continue;
    std::string on_en = "E says little on these data", on_zh = "在这些数据上 E 的意义有限";
    if (!group.empty()) {
      std::string en, zh;
      for (size_t k = 0; k < group.size(); ++k) {
        en += (k == 0 ? "" : k + 1 == group.size() ? " and " : ", ") + group[k];
        zh += (k == 0 ? "" : "、") + group[k];
      }
      on_en = "E says little on the rows of " + en;
      on_zh = "在 " + zh + " 所用的行上 E 的意义有限";
    }
    const std::string N = std::to_string(rows);
    if (worst_share >= 0.5) {
      const std::string g = grid(*worst), pct = share(*worst), C = std::to_string(worst->cells);
      ctx.warn(on_en + ": at the " + g + " grid the estimate’s bias (" + fixed3(worst->bias) + ") is " + pct +
                   " % of the spatial information of the observations (I(Y; S) = " + fixed3(worst->I_Y_S) +
                   "), counted from " + N + " observations in " + B + " bins and " + C + " occupied cells." + advice_en,
               on_zh + "：在 " + g + " 的格网上，估计的偏差（" + fixed3(worst->bias) + "）为观测值空间信息（I(Y; S) = " +
                   fixed3(worst->I_Y_S) + "）的 " + pct + " %，它由 " + N + " 个观测、" + B + " 个分箱与 " + C +
                   " 个非空格元计算而得。" + advice_zh);
      continue;
    }
    // Fired by crowding alone: the bias share is under half, and saying only
    // that would not say why E is in doubt.
    const sie::ScaleProfile& c = *most_crowded;
    const std::string g = grid(c), C = std::to_string(c.cells);
    const std::string BC = std::to_string(static_cast<int64_t>(in.settings.nbins) * c.cells);
    const bool has_share = c.I_Y_S > 0 && std::isfinite(c.bias);
    const std::string bias_en = has_share ? " Its bias there (" + fixed3(c.bias) + ") is " + share(c) +
                                                " % of the spatial information of the observations (I(Y; S) = " +
                                                fixed3(c.I_Y_S) + "), but counts this sparse make that estimate itself uncertain."
                                          : "";
    const std::string bias_zh = has_share ? "该处估计的偏差（" + fixed3(c.bias) + "）为观测值空间信息（I(Y; S) = " +
                                                fixed3(c.I_Y_S) + "）的 " + share(c) + " %，但如此稀疏的计数使这一估计本身也不可靠。"
                                          : "";
    ctx.warn(on_en + ": at the " + g + " grid, " + B + " bins and " + C + " occupied cells make " + BC + " combinations for " +
                 N + " observations, so most combinations hold one observation or none." + bias_en + advice_en,
             on_zh + "：在 " + g + " 的格网上，" + B + " 个分箱与 " + C + " 个非空格元构成 " + BC + " 种组合，而观测只有 " +
                 N + " 个，因此大多数组合只含一个观测或不含观测。" + bias_zh + advice_zh);
  }
}

// A model whose residuals are all equal has no E; the run goes on with the
// others, and each such model is named with why, in all its rows or in folds.
void undefined_warning(const RunInput& in, const std::vector<ModelResult>& results, Context& ctx) {
  for (size_t m = 0; m < results.size(); ++m) {
    const ModelResult& r = results[m];
    const std::string& name = in.data.names[m];
    if (std::isnan(r.E)) {
      ctx.warn("Model '" + name +
                   "': its residuals y − prediction all have the same value (the model reproduces y exactly, or up to "
                   "a constant), so they cannot be cut into equal-frequency bins: its E is NA, and the other models "
                   "are compared without it.",
               "模型“" + name +
                   "”：其残差 y − 预测值全部相同（模型与 y 完全一致，或只差一个常数），无法分成等频分箱：其 E 为 "
                   "NA，其他模型的比较不含该模型。");
      continue;
    }
    const size_t folds = r.fold_E.size();
    const size_t na = cmp::count_undefined(r.fold_E);
    if (na == 0) continue;
    const std::string k = std::to_string(na), K = std::to_string(folds);
    ctx.warn("Model '" + name + "': its residuals y − prediction all have the same value in " + k + " of " + K +
                 " folds, whose E is NA, so its fold spread of E is NA.",
             "模型“" + name + "”：在 " + K + " 折中有 " + k + " 折其残差 y − 预测值全部相同，这些折的 E 为 NA，因此其 E "
                 "的折间离散度为 NA。");
  }
}

}  // namespace

Result run_sie_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  const RunInput in = read_run_input(params, inputs, ctx);
  std::vector<ModelGroup> groups = build_groups(in.data);
  check_groups(groups, in.data, ctx);
  // Models whose predictions are missing on other rows rest on other data,
  // however alike their counts: E then ranks none of them, as where it says
  // little. Each group is one set of rows.
  const bool same_rows = groups.size() <= 1;
  const std::vector<ModelResult> results = evaluate(in.data, groups, in.settings, ctx);
  std::vector<double> chance = chance_levels(in.data, groups, results, in.settings, ctx);
  groups.clear();
  bias_warning(in, results, ctx);
  undefined_warning(in, results, ctx);
  Result result;
  ModelSummary summary = summarise(results);
  summary.E_chance = std::move(chance);
  add_tables(result, in.data, results, summary);
  sie::FigureInput figures = figure_input(in, results, summary);
  figures.e_within_chance = !e_beyond_chance(summary);
  figures.other_rows = !same_rows;
  figures.e_not_told_apart = !e_told_apart_over_folds(results, summary);
  figures.e_untested = e_untested_rivals(results, summary);
  figures.e_leaders = e_leaders(in, summary);
  sie::add_figures(result, figures);

  // The models' local SIE are independent: on the fast path they share the
  // pool, each filling its own slot; columns and notes follow in model order.
  const size_t models = in.data.names.size();
  std::vector<sie::LocalSie> local(models);
  const auto local_of = [&](size_t m) { local[m] = sie::local_sie(in.data, m, results[m], in.settings.nbins, ctx); };
  if (ctx.reference == 1) {
    for (size_t m = 0; m < models; ++m) local_of(m);
  } else {
    parallel_for(ctx, static_cast<int64_t>(models), 1, [&](int64_t begin, int64_t end) {
      for (int64_t m = begin; m < end; ++m) local_of(static_cast<size_t>(m));
    });
  }
  result.add_fields("local", std::string(name_of(in.table->name)));
  for (size_t m = 0; m < models; ++m) {
    const std::string& name = in.data.names[m];
    const sie::LocalSie& l = local[m];
    // The reference stays valid: no output is added while the columns are.
    result.outputs.back().columns.push_back(make_numeric_column("sie_local_" + name, l.values));
    const std::string g = std::to_string(l.g), none = std::to_string(l.no_value),
                      cells = std::to_string(l.cells);
    ctx.info("Local SIE of '" + name + "': scale g = " + g + "; " + none + " of " + cells +
                 " cells have no local value.",
             "“" + name + "”的局部 SIE：尺度 g = " + g + "；" + cells + " 个格元中有 " + none +
                 " 个没有局部值。");
  }
  sie::add_local_maps(result, in.data, local, params, inputs, ctx);
  local.clear();
  summary_note(in, ctx);
  return result;
}

}  // namespace morvex::methods
