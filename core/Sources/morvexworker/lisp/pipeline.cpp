#include "lisp/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "core/comparisons.h"
#include "core/context.h"
#include "core/error.h"
#include "core/params.h"
#include "core/thread_pool.h"
#include "fitting/variogram.h"
#include "lisp/classes.h"
#include "lisp/max_distance.h"
#include "lisp/number_text.h"
#include "lisp/reference_matrices.h"
#include "lisp/variogram.h"
#include "lisp/window_finder.h"
#include "lisp/window_order.h"
#include "lisp/zones.h"
#include "spatial/albers.h"
#include "stats/na.h"
#include "stats/order.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {

namespace {

constexpr int64_t kGrain = 8;
constexpr uint64_t kCachedPairs = 16777216;
constexpr int32_t kReferenceCrossValidations = 10;

std::string km_text(double km) { return lisp::km_text(km, 1); }

// The windows of the run: one at a time from the finder in fast mode, from
// the distance rows in reference mode.
struct Windows {
  WindowFinderHandle finder;
  std::unique_ptr<ReferenceWindows> reference;
  double kappa = 0.0;
  int32_t min_window = 0;

  std::span<const int32_t> of(int64_t i, std::vector<int32_t>& scratch) const {
    if (reference) return reference->of(i, scratch);
    local_window(*finder, i, kappa, min_window, scratch);
    return scratch;
  }
};

void fit_variogram(Context& ctx, std::span<const double> px, std::span<const double> py,
                    std::span<const double> y, const Settings& s, bool reference,
                    LispResult& out) {
  if (s.automap) {
    VariogramFit fit = autofit_variogram(ctx, px, py, y, reference, true);
    // A fit that did not settle is a warning, not a remark on the way.
    const bool failed = !fit.converged || fit.singular;
    out.fit_converged = fit.converged;
    for (const auto& warning : fit.warnings) {
      // The kappa step says the failure the fit ends with: with kappa set by
      // hand as its iteration limit or singular model (without advice on
      // initial values the user never set), else as the reason its range is
      // no fitted scale. Said here too, it would be said twice.
      const bool saidByKappa = s.kappa_km > 0.0 ? (!fit.converged && warning == no_convergence_warning()) ||
                                                      (fit.singular && warning == singular_fit_warning())
                                                : failed && warning == fit.warnings.front();
      if (saidByKappa) continue;
      const auto [en, zh] = fit_warning_said(warning);
      if (failed) {
        ctx.warn("The variogram fit did not settle: " + en + ".", "变异函数拟合未能确定模型：" + zh + "。");
      } else {
        // A fit that settled warned only on a pass before its last, which
        // ends where a nugget or partial sill comes out negative.
        ctx.info("One pass of the variogram fit did not settle (" + en +
                     "); the fit was made again with the part of the sill that came out negative held at 0, and "
                     "settled.",
                 "变异函数拟合有一轮未能确定模型（" + zh + "）；将为负的块金或偏基台固定为 0 后重新拟合，已确定模型。");
      }
    }
    out.dist.resize(fit.dist.size());
    for (size_t k = 0; k < fit.dist.size(); ++k) out.dist[k] = fit.dist[k] / 1000.0;
    out.gamma = std::move(fit.gamma);
    out.np.resize(fit.np.size());
    for (size_t k = 0; k < fit.np.size(); ++k) {
      out.np[k] = bin_pair_count(static_cast<uint64_t>(fit.np[k]));
    }
    out.cutoff = fit.boundaries.back() / 1000.0;
    out.diagonal = fit.diagonal / 1000.0;
    out.max_dist_projected = r::na_real();
    ExponentialFit& m = out.model;
    m.ok = true;
    m.c0 = fit.nugget;
    m.c = fit.psill;
    m.a_par = fit.range / 1000.0;
    m.rss = fit.sserr;
    m.sill = m.c0 + m.c;
    m.range = 3.0 * fit.range / 1000.0;
    if (failed && !fit.warnings.empty()) out.fit_failure = fit_warning_said(fit.warnings.front());
    return;
  }
  out.diagonal = r::na_real();
  Variogram v;
  if (reference) {
    out.max_dist_projected = largest_planar_distance(px, py, &ctx);
    out.cutoff = out.max_dist_projected / static_cast<double>(s.vario_cutoff);
    ctx.progress(0.06, "semivariogram");
    v = planar_variogram_by_pairs(px, py, y, s.vario_bins, out.cutoff, &ctx);
  } else {
    out.max_dist_projected = max_dist_fast(ctx, px, py, Space::planar);
    out.cutoff = out.max_dist_projected / static_cast<double>(s.vario_cutoff);
    ctx.progress(0.06, "semivariogram");
    v = empirical_variogram_fast(ctx, px, py, y, s.vario_bins, out.cutoff, kCachedPairs,
                                 Space::planar);
  }
  out.dist = std::move(v.dist);
  out.gamma = std::move(v.gamma);
  out.np = std::move(v.np);
  if (out.dist.size() < 4) {
    throw FitFailure("Too few variogram bins with data — increase the cutoff or the number of bins.",
                     "有数据的变异函数分箱太少——请增大截断距离或分箱数。", "fewer than 4 variogram bins hold data",
                     "有数据的变异函数分箱少于 4 个");
  }
  out.model = fit_exponential_grid(out.dist, out.gamma, out.np);
  if (!out.model.ok) {
    throw FitFailure("The exponential variogram fit failed — the response may carry no spatial "
                     "structure at these distances.",
                     "指数变异函数拟合失败——在这些距离上因变量可能没有空间结构。",
                     "no exponential model fits the sample variogram", "没有指数模型能拟合样本变异函数");
  }
}

// With kappa set by hand the variogram is only shown: a fit that cannot be
// made leaves the sample variogram it has and a model of NA, and the run goes
// on, saying so (kappa_step). Otherwise its failure ends the run.
void variogram_step(Context& ctx, std::span<const double> px, std::span<const double> py,
                    std::span<const double> y, const Settings& s, bool reference,
                    LispResult& out) {
  if (!(s.kappa_km > 0.0)) {
    fit_variogram(ctx, px, py, y, s, reference, out);
    return;
  }
  try {
    fit_variogram(ctx, px, py, y, s, reference, out);
  } catch (const Cancelled&) {
    throw;
  } catch (const Error& e) {
    if (e.code() != MORVEX_E_INVALID_INPUT) throw;
    const double na = r::na_real();
    out.model = ExponentialFit{false, na, na, na, na, na, na};
    // The run goes on: the warning gives the reason alone.
    const auto* failure = dynamic_cast<const FitFailure*>(&e);
    out.fit_failure = failure ? std::pair{failure->reason_en(), failure->reason_zh()} : std::pair{e.en(), e.zh()};
    if (s.automap) {
      // The extent's diagonal is the points', fit or no fit; it also tells
      // the chart's caption which fit was tried.
      const auto [xlo, xhi] = std::minmax_element(px.begin(), px.end());
      const auto [ylo, yhi] = std::minmax_element(py.begin(), py.end());
      out.diagonal = px.empty() ? na : std::hypot(*xhi - *xlo, *yhi - *ylo) / 1000.0;
      out.cutoff = na;
      out.max_dist_projected = na;
    }
  }
}

void kappa_step(Context& ctx, const Settings& s, LispResult& out) {
  if (s.kappa_km > 0.0) {
    out.kappa = s.kappa_km;
    out.kappa_by_hand = true;
    const std::string k = lisp::kappa_km_text(out.kappa, true);
    if (out.model.ok && out.fit_failure.first.empty()) {
      ctx.info("The local extent kappa = " + k +
                   " is set by hand; the variogram's range is shown but not used.",
               "局部范围 κ = " + k + " 为手动指定；变异函数的变程仅作显示，未被使用。");
    } else if (out.model.ok) {
      // A fit that ran and failed (automap without convergence) leaves a
      // model the chart calls no fitted scale; the log says the same.
      const bool converged = out.fit_converged;
      const std::string n = std::to_string(kFitIterations);
      ctx.warn("The local extent kappa = " + k + " is set by hand; the variogram fit " +
                   (converged ? "gave a singular model" : "did not converge within " + n + " iterations") +
                   ", so its range is no fitted scale, and it is not used.",
               "局部范围 κ = " + k + " 为手动指定；变异函数拟合" +
                   (converged ? "得到奇异模型" : "迭代 " + n + " 次仍未收敛") + "，其变程并非拟合所得的尺度，未被使用。");
    } else {
      const auto& [en, zh] = out.fit_failure;
      ctx.warn("The local extent kappa = " + k + " is set by hand, so the run does not need the variogram: its " +
                   (s.automap ? "automatic" : "grid-search") + " fit could not be made (" + en +
                   "), and no model or range is shown.",
               "局部范围 κ = " + k + " 为手动指定，本次运行不需要变异函数：未能" +
                   (s.automap ? "自动拟合" : "以网格搜索拟合") + "（" + zh + "），不显示模型与变程。");
    }
  } else {
    out.kappa = s.multiplier * out.model.range;
    out.kappa_by_hand = false;
    if (!out.fit_failure.first.empty()) {
      // A range the fit never settled on can lie far beyond the data; the
      // windows built from it would say so only through their sizes.
      const std::string k = lisp::kappa_km_text(out.kappa, false);
      const std::string r = lisp::range_km_text(out.model.range);
      const auto& [en, zh] = out.fit_failure;
      ctx.warn("The variogram fit failed (" + en + "), so its range of " + r +
                   " is no fitted scale; the local extent kappa = " + k +
                   " is taken from it all the same. Set kappa by hand, or try another cutoff or "
                   "number of bins.",
               "变异函数拟合失败（" + zh + "），其变程 " + r + " 并非拟合所得的尺度；局部范围 κ = " + k +
                   " 仍由它得出。请手动指定 κ，或尝试其他截断距离或分箱数。");
    }
  }
  if (out.kappa >= out.max_dist) {
    const std::string k = lisp::kappa_km_text(out.kappa, out.kappa_by_hand);
    const std::string m = km_text(out.max_dist);
    // A kappa set by hand owes nothing to the variogram: the advice names
    // the setting the user chose.
    const std::string why_en = out.kappa_by_hand
                                   ? "kappa was set by hand: set a smaller kappa, below the largest distance, to "
                                     "have windows that hold part of the points."
                                   : "The variogram may have no clear range; consider a smaller multiplier or "
                                     "another cutoff.";
    const std::string why_zh = out.kappa_by_hand ? "κ 为手动指定：请设一个小于点间最大距离的 κ，使窗口只含部分点。"
                                                 : "变异函数可能没有明确的变程；可减小倍数或换一个截断距离。";
    ctx.warn("The local extent kappa = " + k + " is at least the largest distance between points (" + m +
                 "): every window holds all points, so the local values do not vary much and the run is slow. " +
                 why_en,
             "局部范围 κ = " + k + " 不小于点间最大距离（" + m + "）：每个窗口都包含全部点，局部值变化很小，计算也很慢。" +
                 why_zh);
  }
}

void choose_pairs(const std::vector<std::string>& names, const Settings& s, LispResult& out) {
  const int64_t p = static_cast<int64_t>(names.size());
  const int64_t k = std::min<int64_t>(p - 1, s.n_pairs);
  if (k < 1) return;
  // A window where a variable takes one value gives it no local q: its mean
  // is over the windows it has, and a variable with none goes last, so
  // undefined windows never make a variable the top one.
  std::vector<double> means(static_cast<size_t>(p));
  for (size_t j = 0; j < means.size(); ++j) means[j] = r::col_mean(out.q[j], true);
  const std::vector<int32_t> ord = r::order(means, r::NaLast::last, true);
  const int32_t a = ord[0] - 1;
  for (int64_t t = 0; t < k; ++t) {
    const int32_t b = ord[static_cast<size_t>(t + 1)] - 1;
    out.pairs.push_back({a, b, names[static_cast<size_t>(a)] + " \u2229 " + names[static_cast<size_t>(b)]});
  }
}

// A variable's quantile classes over all samples, as the global q sees them;
// false where it takes a single value.
bool global_classes(std::span<const double> x, int32_t k, gd::Stratification& s) {
  return quantile_classes(x, k, s.codes, s.n_strata);
}

// The global q of a pair's cells, and what they add to the stronger of its
// variables on the rows q12 rests on, judged as any interaction is.
ComparisonRow pair_row(size_t t, const LispResult& out, std::span<const double> y,
                       std::span<const double> xa, std::span<const double> xb, int32_t k,
                       const std::vector<ComparisonRow>& singles, double alpha) {
  gd::Stratification a, b, ab;
  gd::FactorQ global{r::na_real(), r::na_real()};
  const bool classed = global_classes(xa, k, a) && global_classes(xb, k, b);
  if (classed) {
    pair_classes(a.codes, a.n_strata, b.codes, b.n_strata, ab.codes, ab.n_strata);
    global = gd::factor_detector(y, ab.codes, ab.n_strata);
  }
  const Pair& pair = out.pairs[t];
  ComparisonRow row = make_comparison_row("pair", pair.label, out.omega[t], out.sig_omega[t], global, alpha);
  if (!classed || std::isnan(global.q)) return row;
  const gd::SharedRows rows = gd::shared_rows(y, a, b, ab, singles[static_cast<size_t>(pair.a)].global_q,
                                              singles[static_cast<size_t>(pair.b)].global_q);
  const gd::PairGain gain = gd::pair_gain(rows, global.q);
  const auto na = [](double v) { return std::isnan(v) ? r::na_real() : v; };
  row.chance12 = na(cmp::chance_q(rows.strata, rows.kept));
  row.n12 = static_cast<double>(rows.kept);
  row.gain12 = na(gain.gain);
  row.gain_chance12 = na(gain.chance);
  row.gain_p12 = na(gain.p);
  return row;
}

void global_step(Context& ctx, std::span<const double> y,
                 const std::vector<std::span<const double>>& xs,
                 const std::vector<std::string>& names, const Settings& s, bool reference,
                 LispResult& out) {
  ctx.progress(0.96, "global benchmark");
  std::vector<ComparisonRow> rows;
  for (size_t j = 0; j < xs.size(); ++j) {
    std::vector<int32_t> codes;
    int32_t count = 0;
    const bool classed = quantile_classes(xs[j], s.n_strata, codes, count);
    const gd::FactorQ global = classed ? gd::factor_detector(y, codes, count) : gd::FactorQ{r::na_real(), r::na_real()};
    if (!classed) {
      // An NA in the table reads like a failed run unless its cause is named.
      ctx.warn("Variable " + quoted(names[j]) + ": it takes a single value over all samples, so it cannot be cut into "
                   "classes and its global q is NA.",
               "变量“" + names[j] + "”在全部样点上只有一个取值，因此无法分类，其全局 q 为 NA。");
    }
    rows.push_back(make_comparison_row("variable", names[j], out.q[j], out.sig[j], global, s.alpha));
  }
  const std::vector<ComparisonRow> singles = rows;
  for (size_t t = 0; t < out.pairs.size(); ++t) {
    const Pair& pair = out.pairs[t];
    rows.push_back(pair_row(t, out, y, xs[static_cast<size_t>(pair.a)], xs[static_cast<size_t>(pair.b)],
                            s.n_strata, singles, s.alpha));
  }
  std::vector<int32_t> zones;
  int32_t count = 0;
  gd::FactorQ all{r::na_real(), r::na_real()};
  if (rpart_zones(y, xs, names, reference ? kReferenceCrossValidations : 0, 1, zones, count, &ctx)) {
    all = gd::factor_detector(y, zones, count);
    // The tree chooses its splits to explain y, so a test of y on its zones
    // is passed by construction, on noise too: its p says nothing, and the
    // report judges omega0 by the chance level of the zones' count alone.
    const std::string Z = std::to_string(count), N = std::to_string(y.size());
    const std::string C = fixed_text(cmp::chance_q(count, static_cast<int64_t>(y.size())), 3);
    ctx.info("omega0 is tested on the zones that a regression tree grows from y itself, so its p values, local and "
                 "global, are optimistic and do not show it significant. Its global q rests on the tree's " + Z +
                 " zones of " + N + " points, where chance alone gives " + C + ".",
             "ω0 的检验所用的分区由回归树依据 y 本身生成，因此其局部与全局 p 值均偏乐观，不能说明其显著。其全局 q "
             "基于回归树在 " + N + " 个点上划出的 " + Z + " 个分区，仅由偶然给出的 q 为 " + C + "。");
  } else {
    // The table's NA would otherwise read as a failed run.
    ctx.warn("The global omega0 is NA: the regression tree of the response on all the variables together finds "
                 "no split over the whole area, so it draws no zones to give a global q that the local omega0 "
                 "could be compared with.",
             "全局 ω0 为 NA：响应变量对全部变量的回归树在整个研究区内找不到任何划分，因此没有可用于计算全局 q "
             "的分区，局部 ω0 无从与之比较。");
  }
  rows.push_back(make_comparison_row("all", "omega0", out.omega0, out.sig_omega0, all, s.alpha));
  for (const ComparisonRow& row : rows) {
    // A single variable's unclassed windows were counted as they were found.
    const size_t j = static_cast<size_t>(&row - rows.data());
    const size_t said = row.group == "variable" && j < out.unclassed.size()
                            ? static_cast<size_t>(out.unclassed[j]) : 0;
    if (row.undefined <= said) continue;
    // Counted where it is said, so an NA in the layer or a mean over fewer
    // windows than points does not pass for a q of 0 or a failed run.
    const size_t undefined = row.undefined - said;
    const std::string count = std::to_string(undefined) + " of " + std::to_string(row.windows);
    const std::string count_zh = std::to_string(row.windows) + " 个窗口中有 " + std::to_string(undefined);
    // Beside the windows of a single value said before, the total of the
    // variable's NA windows, which its layer holds.
    const std::string total = std::to_string(row.undefined) + " of " + std::to_string(row.windows);
    const std::string total_zh = std::to_string(row.windows) + " 个窗口中共有 " + std::to_string(row.undefined);
    const bool first = !std::exchange(out.undefined_told, true);
    ctx.warn(quoted(row.variable) + ": local q could not be computed in " + count +
                 " windows (a variable takes a single value there, or one class is left): they are NA" +
                 (first ? ", and the mean, the extremes and the share significant are of the other windows." : " too.") +
                 (said > 0 ? " With the " + std::to_string(said) + " windows where it takes a single value, " + total +
                                 " windows are NA in all."
                           : std::string()),
             "“" + row.variable + "”：" + count_zh +
                 " 个无法计算局部 q（变量在其中只有一个取值，或只剩一个类别）：这些窗口" +
                 (first ? "为 NA，均值、极值与显著比例仅基于其余窗口。" : "同样为 NA。") +
                 (said > 0 ? "连同其只有一个取值的 " + std::to_string(said) + " 个窗口，" + total_zh + " 个窗口为 NA。"
                           : std::string()));
  }

  // Within its group a row goes above another only where its mean is higher
  // beyond rounding, stays so over the windows where both have a local q and
  // passes the paired test over them that counts the points the windows
  // share: means over different windows compare different places, and rows
  // that cannot be ranked keep the order they were given in. Decided once
  // here, the order is that of the table, the report, the pairs' maps and
  // the charts alike.
  const auto windows_of = [&](size_t k) -> const std::vector<double>& {
    if (k < out.q.size()) return out.q[k];
    if (k - out.q.size() < out.omega.size()) return out.omega[k - out.q.size()];
    return out.omega0;
  };
  const std::vector<double> sizes(out.n_window.begin(), out.n_window.end());
  // Each judgement walks every window; the ranks and the order ask the same
  // ones, so each is made once.
  std::vector<int8_t> judged(rows.size() * rows.size(), -1);
  const auto above = [&](size_t a, size_t b) {
    int8_t& known = judged[a * rows.size() + b];
    if (known < 0) {
      const double ma = rows[a].local_mean, mb = rows[b].local_mean;
      known = rows[a].group != rows[b].group || rows[a].group == "all" || std::isnan(ma) ? 0
              : std::isnan(mb) ? 1
                               : cmp::order_window_means(windows_of(a), windows_of(b), ma, mb, sizes).above;
    }
    return known == 1;
  };
  for (size_t from = 0; from < rows.size();) {
    size_t to = from;
    while (to < rows.size() && rows[to].group == rows[from].group) ++to;
    const std::vector<size_t> ranks =
        cmp::ranks_where_ranked(to - from, [&](size_t a, size_t b) { return above(from + a, from + b); });
    for (size_t k = from; k < to; ++k) rows[k].rank = ranks[k - from];
    from = to;
  }
  const std::vector<size_t> order = cmp::order_where_ranked(rows.size(), above);
  for (const size_t k : order) {
    if (rows[k].group == "pair") out.pair_order.push_back(k - out.q.size());
    out.comparison.push_back(std::move(rows[k]));
  }
}

// Progress after each window, sent only when the stage has moved on by a
// thousandth: slow windows are seen one by one, and many quick ones do not
// queue on the context. The fraction never steps back when threads finish
// out of order.
class WindowProgress {
 public:
  WindowProgress(Context& ctx, int64_t n, double from, double span, const char* message)
      : ctx_(ctx), n_(std::max<int64_t>(n, 1)), from_(from), span_(span), message_(message) {
    ctx_.progress(from_, message_);
  }

  void window_done() {
    const int64_t done = done_.fetch_add(1) + 1;
    const int64_t step = done * kSteps / n_;
    if (step == (done - 1) * kSteps / n_) return;
    std::lock_guard<std::mutex> lock(lock_);
    if (step <= sent_) return;
    sent_ = step;
    ctx_.progress(from_ + span_ * static_cast<double>(step) / static_cast<double>(kSteps), message_);
  }

 private:
  static constexpr int64_t kSteps = 1000;
  Context& ctx_;
  int64_t n_;
  double from_;
  double span_;
  const char* message_;
  std::atomic<int64_t> done_{0};
  std::mutex lock_;
  int64_t sent_ = 0;
};

const char* const kSingle = "local q of individual variables";
const char* const kPairs = "local q of variable pairs";
const char* const kAll = "local interaction of all variables (regression trees)";
const char* const kPairsAndAll = "local q of variable pairs and of all variables (regression trees)";

// Every window holds every point in index order, in both run modes, when no
// distance exceeds kappa and the set is at least the smallest window (a
// smaller set fills its windows by distance, each point in its own order).
bool whole_set_windows(int64_t n, double kappa, double max_dist, int32_t min_window) {
  return kappa >= max_dist && n >= min_window;
}

// The statistics of a window depend only on the values it gathers, so one
// whole-set window gives every point's values.
void whole_set_step(Context& ctx, std::span<const double> y,
                    const std::vector<std::span<const double>>& xs,
                    const std::vector<std::string>& names, const Settings& s, bool reference,
                    LispResult& out) {
  const auto un = static_cast<size_t>(y.size());
  std::vector<int32_t> everyone(un);
  for (size_t i = 0; i < un; ++i) everyone[i] = static_cast<int32_t>(i);
  WindowData w;
  gather_window(y, xs, everyone, w);
  everyone = {};

  ctx.progress(0.1, kSingle);
  std::fill(out.n_window.begin(), out.n_window.end(), static_cast<int32_t>(un));
  for (size_t j = 0; j < xs.size(); ++j) {
    const gd::FactorQ r = local_q_single(w.y, w.xs[j], s.discnum);
    std::fill(out.q[j].begin(), out.q[j].end(), r.q);
    std::fill(out.sig[j].begin(), out.sig[j].end(), r.p);
  }

  choose_pairs(names, s, out);
  ctx.progress(0.35, kPairs);
  out.omega.clear();
  out.sig_omega.clear();
  for (const Pair& pair : out.pairs) {
    const gd::FactorQ r = local_q_pair(w.y, w.xs[static_cast<size_t>(pair.a)],
                                       w.xs[static_cast<size_t>(pair.b)], s.discnum);
    out.omega.emplace_back(un, r.q);
    out.sig_omega.emplace_back(un, r.p);
  }

  ctx.progress(0.55, kAll);
  const gd::FactorQ r =
      local_q_all(w.y, w.xs, names, reference ? kReferenceCrossValidations : 0, &ctx);
  out.omega0.assign(un, r.q);
  out.sig_omega0.assign(un, r.p);
}

// The class breaks of every variable in every window, at most stride per
// window, or nothing when they would pass the budget.
class ClassBreaks {
 public:
  // Only runs with pairs (two variables or more) read them.
  ClassBreaks(int64_t n, size_t p, int32_t discnum)
      : stride_(static_cast<size_t>(std::max(discnum + 1, 3))) {
    if (p < 2) return;
    const double bytes = static_cast<double>(n) * static_cast<double>(p) *
                         (static_cast<double>(stride_) * sizeof(double) + 1.0);
    if (bytes > kBudgetBytes) return;
    const size_t slots = static_cast<size_t>(n) * p;
    breaks_.resize(slots * stride_);
    lengths_.resize(slots);
    points_ = static_cast<size_t>(n);
  }

  bool holds() const noexcept { return !lengths_.empty(); }

  void keep(size_t variable, size_t point, const WindowClasses& c) {
    if (!holds()) return;
    const size_t slot = variable * points_ + point;
    // quantile_class_breaks gives at most stride_ breaks.
    const size_t length = c.ok ? c.breaks.size() : 0;
    std::copy_n(c.breaks.begin(), length, breaks_.begin() + static_cast<ptrdiff_t>(slot * stride_));
    lengths_[slot] = static_cast<uint8_t>(length);
  }

  std::span<const double> of(size_t variable, size_t point) const {
    const size_t slot = variable * points_ + point;
    return {breaks_.data() + slot * stride_, lengths_[slot]};
  }

 private:
  static constexpr double kBudgetBytes = 256.0 * 1024 * 1024;
  size_t stride_;
  size_t points_ = 0;
  std::vector<double> breaks_;
  std::vector<uint8_t> lengths_;
};

// A variable of a single value in a window has no classes there; its local q
// and p are NA, and the count is said so that the NA cells and a mean over
// fewer windows than points are not read as a failed run. Every such variable
// is said in one sentence, each count beside its name: a sentence a variable
// would repeat word for word says nothing new.
void warn_unclassed(Context& ctx, const std::vector<std::string>& names, const std::vector<int64_t>& windows, int64_t n,
                    bool& told) {
  std::vector<size_t> unclassed;
  for (size_t j = 0; j < names.size() && j < windows.size(); ++j) {
    if (windows[j] > 0) unclassed.push_back(j);
  }
  if (unclassed.empty()) return;
  const std::string N = std::to_string(n);
  const bool first = !std::exchange(told, true);
  const std::string rest = first ? ", and the mean, the extremes and the share significant are of the other windows." : " too.",
                    rest_zh = first ? "为 NA，均值、极值与显著比例仅基于其余窗口。" : "同样为 NA。";
  if (unclassed.size() == 1) {
    const size_t j = unclassed.front();
    const std::string k = std::to_string(windows[j]);
    ctx.warn("Variable " + quoted(names[j]) + ": it takes a single value in " + k + " of the " + N +
                 " windows, so it cannot be cut into classes there; its local q and p there are NA" + rest,
             "变量“" + names[j] + "”在 " + N + " 个窗口中有 " + k + " 个窗口内只有一个取值，因此无法在那里分类；这些窗口的局部 q 与 p " +
                 rest_zh);
    return;
  }
  std::string named, named_zh, counts, counts_zh;
  for (size_t i = 0; i < unclassed.size(); ++i) {
    const bool last = i + 1 == unclassed.size();
    const std::string between = i == 0 ? "" : last ? " and " : ", ", between_zh = i == 0 ? "" : last ? "和" : "、";
    const size_t j = unclassed[i];
    named += between + quoted(names[j]);
    named_zh += between_zh + "“" + names[j] + "”";
    counts += between + std::to_string(windows[j]);
    counts_zh += between_zh + std::to_string(windows[j]);
  }
  ctx.warn("Variables " + named + " take a single value in " + counts + " of the " + N +
               " windows respectively, so they cannot be cut into classes there; their local q and p there are NA" + rest,
           "变量" + named_zh + "在 " + N + " 个窗口中分别有 " + counts_zh +
               " 个窗口内只有一个取值，因此无法在那里分类；这些窗口的局部 q 与 p " + rest_zh);
}

void window_step(Context& ctx, std::span<const double> y,
                 const std::vector<std::span<const double>>& xs,
                 const std::vector<std::string>& names, const Settings& s, bool reference,
                 const Windows& windows, LispResult& out) {
  const int64_t n = static_cast<int64_t>(y.size());
  const auto un = static_cast<size_t>(n);
  const size_t p = xs.size();
  // Each window's breaks of each variable, kept from the single variables for
  // the pairs when they fit the budget: the pairs then only cut their values.
  ClassBreaks kept(n, p, s.discnum);
  const PresortRanks ranks(xs);
  std::vector<std::atomic<int64_t>> unclassed(p);
  const auto single_point = [&](int64_t i, std::vector<int32_t>& scratch, WindowData& w) {
    ctx.check_cancelled();
    const std::span<const int32_t> window = windows.of(i, scratch);
    const auto at = static_cast<size_t>(i);
    out.n_window[at] = static_cast<int32_t>(window.size());
    gather_window(y, xs, window, w, &ranks);
    thread_local WindowClasses c;
    for (size_t j = 0; j < p; ++j) {
      window_classes(w.xs[j], s.discnum, c, order_of(w, j));
      kept.keep(j, at, c);
      if (!c.ok) unclassed[j].fetch_add(1, std::memory_order_relaxed);
      const gd::FactorQ r = local_q_single(w.y, c);
      out.q[j][at] = r.q;
      out.sig[j][at] = r.p;
    }
  };
  WindowProgress single_progress(ctx, n, 0.1, 0.25, kSingle);
  if (reference) {
    std::vector<int32_t> scratch;
    WindowData w;
    for (int64_t i = 0; i < n; ++i) {
      single_point(i, scratch, w);
      single_progress.window_done();
    }
  } else {
    parallel_for(ctx, n, kGrain, [&](int64_t begin, int64_t end) {
      ctx.check_cancelled();
      std::vector<int32_t> scratch;
      WindowData w;
      for (int64_t i = begin; i < end; ++i) {
        single_point(i, scratch, w);
        single_progress.window_done();
      }
    });
  }
  out.unclassed.assign(p, 0);
  for (size_t j = 0; j < p; ++j) out.unclassed[j] = unclassed[j].load();
  warn_unclassed(ctx, names, out.unclassed, n, out.undefined_told);

  choose_pairs(names, s, out);
  const size_t P = out.pairs.size();
  out.omega.assign(P, std::vector<double>(un, 0.0));
  out.sig_omega.assign(P, std::vector<double>(un, 1.0));
  out.omega0.assign(un, 0.0);
  out.sig_omega0.assign(un, 1.0);
  // A variable in several pairs is classed once per window.
  std::vector<size_t> paired;
  for (const Pair& pair : out.pairs) {
    for (const int32_t v : {pair.a, pair.b}) {
      if (std::find(paired.begin(), paired.end(), static_cast<size_t>(v)) == paired.end()) {
        paired.push_back(static_cast<size_t>(v));
      }
    }
  }
  const auto pair_point = [&](size_t at, const WindowData& w, std::vector<WindowClasses>& classes) {
    classes.resize(p);
    for (const size_t v : paired) {
      if (kept.holds()) {
        window_classes_at(w.xs[v], kept.of(v, at), classes[v]);
      } else {
        window_classes(w.xs[v], s.discnum, classes[v], order_of(w, v));
      }
    }
    for (size_t t = 0; t < P; ++t) {
      const Pair& pair = out.pairs[t];
      const gd::FactorQ r = local_q_pair(w.y, classes[static_cast<size_t>(pair.a)],
                                         classes[static_cast<size_t>(pair.b)]);
      out.omega[t][at] = r.q;
      out.sig_omega[t][at] = r.p;
    }
  };
  const auto all_point = [&](size_t at, const WindowData& w, int32_t cross_validations) {
    const gd::FactorQ all = local_q_all(w.y, w.xs, names, cross_validations, &ctx, r::rpart, w.orders);
    out.omega0[at] = all.q;
    out.sig_omega0[at] = all.p;
  };
  if (reference) {
    std::vector<int32_t> scratch;
    WindowData w;
    std::vector<WindowClasses> classes;
    {
      WindowProgress progress(ctx, n, 0.35, 0.2, kPairs);
      for (int64_t i = 0; i < n; ++i) {
        ctx.check_cancelled();
        gather_window(y, xs, windows.of(i, scratch), w, &ranks);
        pair_point(static_cast<size_t>(i), w, classes);
        progress.window_done();
      }
    }
    WindowProgress progress(ctx, n, 0.55, 0.4, kAll);
    for (int64_t i = 0; i < n; ++i) {
      ctx.check_cancelled();
      gather_window(y, xs, windows.of(i, scratch), w, &ranks);
      all_point(static_cast<size_t>(i), w, kReferenceCrossValidations);
      progress.window_done();
    }
  } else {
    WindowProgress progress(ctx, n, 0.35, 0.6, kPairsAndAll);
    parallel_for(ctx, n, kGrain, [&](int64_t begin, int64_t end) {
      ctx.check_cancelled();
      std::vector<int32_t> scratch;
      WindowData w;
      std::vector<WindowClasses> classes;
      for (int64_t i = begin; i < end; ++i) {
        ctx.check_cancelled();
        gather_window(y, xs, windows.of(i, scratch), w, &ranks);
        pair_point(static_cast<size_t>(i), w, classes);
        all_point(static_cast<size_t>(i), w, 0);
        progress.window_done();
      }
    });
  }
}

}  // namespace

void check_reference_size(int64_t n) {
  if (n <= kReferencePointLimit) return;
  const std::string count = std::to_string(n);
  const std::string pairs = std::to_string(static_cast<uint64_t>(n) * static_cast<uint64_t>(n - 1) / 2);
  throw_error(MORVEX_E_INTERNAL,
              "The reference run mode measures all " + pairs + " pairs of the " + count +
                  " points several times on one thread, which takes many hours: use the fast run "
                  "mode.",
              "参考运行模式需在单个线程上多次计算 " + count + " 个点的全部 " + pairs +
                  " 个点对，耗时将达数小时：请使用快速运行模式。");
}

std::vector<size_t> listed_pairs(const LispResult& lisp) {
  if (lisp.pair_order.size() == lisp.pairs.size()) return lisp.pair_order;
  std::vector<size_t> built(lisp.pairs.size());
  for (size_t t = 0; t < built.size(); ++t) built[t] = t;
  return built;
}

LispResult run_lisp_pipeline(Context& ctx, std::span<const double> lon,
                             std::span<const double> lat, std::span<const double> y,
                             const std::vector<std::span<const double>>& xs,
                             const std::vector<std::string>& names, const Settings& s) {
  const int64_t n = static_cast<int64_t>(y.size());
  const auto un = static_cast<size_t>(n);
  const bool reference = ctx.reference == 1;
  LispResult out;
  ctx.progress(0.02, "distance matrix");
  if (reference) check_reference_size(n);

  if (!reference) out.max_dist = max_dist_fast(ctx, lon, lat, Space::geographic);

  const spatial::AlbersParams albers = spatial::albers_for_points(lon, lat);
  out.crs = albers.definition;
  {
    std::vector<double> px(un), py(un);
    spatial::albers_project(lon, lat, albers, px, py);
    variogram_step(ctx, px, py, y, s, reference, out);
  }
  // The reference mode measures each row of distances once for both the
  // largest distance and the windows, which needs kappa before its notes.
  std::unique_ptr<ReferenceWindows> rows;
  if (reference) {
    const double kappa = s.kappa_km > 0.0 ? s.kappa_km : s.multiplier * out.model.range;
    rows = std::make_unique<ReferenceWindows>(lon, lat, kappa, s.min_window,
                                              ReferenceWindows::kept_entries_for(n));
    out.max_dist = rows->keep(&ctx);
  }
  kappa_step(ctx, s, out);

  const size_t p = xs.size();
  out.n_window.assign(un, 0);
  out.q.assign(p, std::vector<double>(un, 0.0));
  out.sig.assign(p, std::vector<double>(un, 1.0));
  if (whole_set_windows(n, out.kappa, out.max_dist, s.min_window)) {
    rows.reset();
    whole_set_step(ctx, y, xs, names, s, reference, out);
  } else {
    Windows windows;
    windows.kappa = out.kappa;
    windows.min_window = s.min_window;
    if (reference) {
      if (std::memcmp(&rows->kappa(), &out.kappa, sizeof(double)) != 0) {
        rows = std::make_unique<ReferenceWindows>(lon, lat, out.kappa, s.min_window,
                                                  ReferenceWindows::kept_entries_for(n));
        rows->keep(&ctx);
      }
      windows.reference = std::move(rows);
    } else {
      windows.finder = make_window_finder(lon, lat, ctx);
    }
    window_step(ctx, y, xs, names, s, reference, windows, out);
  }
  global_step(ctx, y, xs, names, s, reference, out);
  return out;
}

}  // namespace morvex::methods::lisp
