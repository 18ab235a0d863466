#include "gd/optidisc.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "gd/natural_breaks.h"
#include "gd/q_statistic.h"
#include "stats/cut.h"
#include "stats/na.h"
#include "stats/quantile.h"
#include "stats/summary.h"
#include "stats/unique.h"

namespace morvex::gd {

namespace {

[[noreturn]] void length_error() {
  throw_error(2, "The response and the explanatory variable differ in length.",
              "响应变量与解释变量的长度不同。");
}

[[noreturn]] void single_break_error() {
  throw_error(6, "Discretization gave a single break; GD's cut() cannot use it.",
              "离散化只得到一个断点，GD 的 cut() 无法使用。");
}

}  // namespace

std::vector<double> drop_missing(std::span<const double> x) { return r::na_omit(x); }

std::vector<int32_t> interval_sizes(std::span<const double> values, std::span<const double> breaks) {
  if (breaks.size() < 2) single_break_error();
  const r::CutResult cut = r::cut(values, breaks, true, true, 3);
  return r::tabulate(cut.codes, static_cast<int32_t>(cut.labels.size()));
}

namespace {

double candidate_q_of(std::span<const double> y, std::span<const double> x, const FactorValues& f,
                      DiscMethod method, int32_t intervals, const JenksTable* table, Context& context,
                      const double* y_variance) {
  const std::vector<double> breaks = discretize(f, intervals, method, table, context);
  if (r::unique(breaks).size() < breaks.size()) return r::na_real();
  if (breaks.size() < 2) single_break_error();
  // The breaks are distinct, so the strata are the cut of the NA-free values plus
  // NA rows, and their sizes are the interval sizes: the factor is cut once.
  const Stratification s = stratify(x, breaks);
  const std::vector<int32_t> sizes = r::tabulate(s.codes, s.n_strata);
  if (!sizes.empty() && *std::min_element(sizes.begin(), sizes.end()) < 2) return r::na_real();
  return q_statistic(y, s.codes, s.n_strata, y_variance).q;
}

}  // namespace

double candidate_q(std::span<const double> y, std::span<const double> x, DiscMethod method,
                   int32_t intervals, const JenksTable* table, Context& context,
                   const double* y_variance) {
  if (y.size() != x.size()) length_error();
  return candidate_q_of(y, x, factor_values(x, method == DiscMethod::quantile), method, intervals, table,
                        context, y_variance);
}

OptidiscResult optidisc(std::span<const double> y, std::span<const double> x,
                        std::span<const DiscMethod> methods, std::span<const int32_t> interval_counts,
                        Context& context, const OptidiscOptions& options) {
  if (y.size() != x.size()) length_error();
  if (methods.empty() || interval_counts.empty()) {
    throw_error(1, "Optimal discretization needs at least one method and one number of intervals.",
                "最优离散化至少需要一种方法和一个区间数。");
  }
  for (int32_t n : interval_counts) {
    if (n < 1) throw_error(1, "The number of intervals must be at least 1.", "区间个数至少为 1。");
  }
  // Each candidate reads the factor's values, extremes and order from here.
  const bool sort = std::find(methods.begin(), methods.end(), DiscMethod::quantile) != methods.end();
  const FactorValues f = factor_values(x, sort);
  const std::vector<double>& v = f.values;
  if (v.empty()) {
    throw_error(2, "Discretization: the variable has no non-missing values.",
                "离散化：变量没有非缺失值。");
  }
  OptidiscResult out;
  out.methods.assign(methods.begin(), methods.end());
  out.interval_counts.assign(interval_counts.begin(), interval_counts.end());
  const size_t C = interval_counts.size();
  const size_t total = methods.size() * C;
  out.q.assign(total, r::na_real());
  std::vector<std::optional<Error>> slots(total);
  // Shared by every candidate whose strata all hold two rows or more.
  const double y_variance = r::var(y, false);

  auto evaluate = [&](size_t c, const JenksTable* table) {
    const DiscMethod method = methods[c / C];
    const int32_t n = interval_counts[c % C];
    if (!options.tolerate_candidate_errors) {
      out.q[c] = candidate_q_of(y, x, f, method, n, table, context, &y_variance);
      return;
    }
    try {
      out.q[c] = candidate_q_of(y, x, f, method, n, table, context, &y_variance);
    } catch (const Cancelled&) {
      throw;
    } catch (const Error& e) {
      if (e.code() == 7) throw;
      out.q[c] = r::na_real();
      slots[c].emplace(e);
    }
  };

  // The class columns of the natural-breaks programme for fewer classes are those
  // of the programme for more, so one table for the most intervals any natural
  // candidate asks for gives every natural candidate the breaks of its own
  // programme, bit for bit, for a fraction of the work.
  int32_t largest = 0;
  for (size_t c = 0; c < total; ++c) {
    if (methods[c / C] == DiscMethod::natural) largest = std::max(largest, interval_counts[c % C]);
  }
  std::optional<JenksTable> table;
  if (context.threads == 1 || context.reference == 1) {
    // One thread, or the reference run mode: candidates in order on the calling
    // thread, the table built there when the first natural candidate comes (an
    // earlier candidate that ends the search still does so before any programme
    // runs). v is not empty and every count is at least 1, so building can only
    // fail by cancellation or lack of memory, never with a candidate's error.
    for (size_t c = 0; c < total; ++c) {
      context.check_cancelled();
      if (!table && methods[c / C] == DiscMethod::natural) table.emplace(v, largest, &context, false);
      evaluate(c, table ? &*table : nullptr);
    }
  } else {
    if (largest > 0) table.emplace(v, largest, &context);
    const JenksTable* shared = table ? &*table : nullptr;
    parallel_for(context, static_cast<int64_t>(total), 1, [&](int64_t begin, int64_t end) {
      for (int64_t c = begin; c < end; ++c) evaluate(static_cast<size_t>(c), shared);
    });
  }

  for (size_t c = 0; c < total; ++c) {
    if (slots[c]) out.failures.push_back({c, slots[c]->en(), slots[c]->zh()});
  }
  std::optional<size_t> best;
  for (size_t c = 0; c < total; ++c) {
    if (std::isnan(out.q[c])) continue;
    if (!best || out.q[c] > out.q[*best]) best = c;
  }
  if (!best) {
    if (out.failures.empty()) {
      throw_error(6, "No discretization candidate gives a q value (every q is NA; GD stops with an error here).",
                  "没有任何离散化候选给出 q 值（全部为 NA；GD 在此报错停止）。");
    }
    const std::string count = std::to_string(out.failures.size());
    throw_error(6,
                "No discretization candidate gives a q value: " + count +
                    " cannot be computed (GD stops or never returns), the others give NA. First: " +
                    out.failures[0].en,
                "没有任何离散化候选给出 q 值：" + count + " 个无法计算（GD 报错或不终止），其余为 NA。第一个原因：" +
                    out.failures[0].zh);
  }
  out.best = *best;
  out.method = methods[*best / C];
  out.intervals = interval_counts[*best % C];
  context.check_cancelled();
  out.breaks = discretize(f, out.intervals, out.method, table ? &*table : nullptr, context);
  out.interval_sizes = interval_sizes(v, out.breaks);
  out.strata = stratify(x, out.breaks);
  return out;
}

}  // namespace morvex::gd
