#include "lisp/window_stats.h"

#include <algorithm>
#include <cmath>

#include "lisp/classes.h"
#include "lisp/window_order.h"
#include "stats/interval.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {

namespace {

// A window where a variable takes one value (or is left with one stratum)
// cannot be classed: its q is undefined, not a q of 0, and a 0 would enter
// the means, the share significant and the map's lowest class as a finding.
gd::FactorQ no_power() { return {r::na_real(), r::na_real()}; }

}  // namespace

void gather_window(std::span<const double> y, const std::vector<std::span<const double>>& xs,
                   std::span<const int32_t> window, WindowData& out, const PresortRanks* ranks) {
  out.y.resize(window.size());
  for (size_t k = 0; k < window.size(); ++k) out.y[k] = y[static_cast<size_t>(window[k])];
  out.xs.resize(xs.size());
  for (size_t j = 0; j < xs.size(); ++j) {
    std::vector<double>& column = out.xs[j];
    column.resize(window.size());
    for (size_t k = 0; k < window.size(); ++k) column[k] = xs[j][static_cast<size_t>(window[k])];
  }
  const bool ranked = ranks != nullptr && window.size() > kRankedWindowsAbove;
  out.orders.resize(ranked ? xs.size() : 0);
  for (size_t j = 0; j < out.orders.size(); ++j) ranks->order_window(j, window, out.orders[j]);
}

std::span<const int32_t> order_of(const WindowData& w, size_t j) {
  if (j >= w.orders.size()) return {};
  return w.orders[j];
}

// A stratum of one row is dropped before q; a window left with fewer than
// two strata of two rows or more compares nothing, and its q of about 0 with
// p = 1 would read as a finding of no power.
bool compares_strata(std::span<const int32_t> codes, int32_t count) {
  std::vector<int32_t> sizes(static_cast<size_t>(count > 0 ? count : 0), 0);
  for (const int32_t c : codes) {
    if (c >= 1 && c <= count) ++sizes[static_cast<size_t>(c) - 1];
  }
  return std::count_if(sizes.begin(), sizes.end(), [](int32_t k) { return k >= 2; }) >= 2;
}

gd::FactorQ window_q(std::span<const double> y, std::span<const int32_t> codes, int32_t count) {
  if (!compares_strata(codes, count)) return no_power();
  return finite_q_p(gd::factor_detector(y, codes, count));
}

gd::FactorQ finite_q_p(gd::FactorQ qp) {
  if (!std::isfinite(qp.q)) return no_power();
  return {qp.q, std::isfinite(qp.p) ? qp.p : r::na_real()};
}

gd::FactorQ local_q_single(std::span<const double> y, std::span<const double> x, int32_t k) {
  WindowClasses c;
  window_classes(x, k, c);
  return local_q_single(y, c);
}

gd::FactorQ local_q_single(std::span<const double> y, const WindowClasses& c) {
  if (!c.ok) return no_power();
  return window_q(y, c.codes, c.count);
}

void window_classes(std::span<const double> x, int32_t k, WindowClasses& out,
                    std::span<const int32_t> order) {
  if (order.empty()) {
    out.ok = quantile_class_breaks(x, k, out.breaks);
  } else {
    thread_local std::vector<double> sorted;
    sorted.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = x[static_cast<size_t>(order[i])];
    out.ok = quantile_class_breaks_sorted(sorted, k, out.breaks);
  }
  if (!out.ok) {
    out.breaks.clear();
    return;
  }
  out.codes = r::bincode(x, out.breaks, true, true);
  out.count = static_cast<int32_t>(out.breaks.size()) - 1;
}

void window_classes_at(std::span<const double> x, std::span<const double> breaks,
                       WindowClasses& out) {
  out.ok = !breaks.empty();
  if (!out.ok) return;
  out.breaks.assign(breaks.begin(), breaks.end());
  out.codes = r::bincode(x, out.breaks, true, true);
  out.count = static_cast<int32_t>(out.breaks.size()) - 1;
}

gd::FactorQ local_q_pair(std::span<const double> y, const WindowClasses& a,
                         const WindowClasses& b) {
  // The cells of a member without a q of its own could still hold two strata
  // and give the pair a q where the member has none: a pair's window then
  // rests on the other member alone, and its mean and its comparisons with
  // the member would set windows against windows the member never had.
  if (!a.ok || !b.ok || !compares_strata(a.codes, a.count) || !compares_strata(b.codes, b.count))
    return no_power();
  std::vector<int32_t> codes;
  int32_t count = 0;
  pair_classes(a.codes, a.count, b.codes, b.count, codes, count);
  return window_q(y, codes, count);
}

gd::FactorQ local_q_pair(std::span<const double> y, std::span<const double> x_a,
                         std::span<const double> x_b, int32_t k) {
  WindowClasses a, b;
  window_classes(x_a, k, a);
  if (!a.ok) return no_power();
  window_classes(x_b, k, b);
  return local_q_pair(y, a, b);
}

ComparisonRow make_comparison_row(std::string group, std::string variable,
                                  const std::vector<double>& local_q,
                                  const std::vector<double>& local_p, gd::FactorQ global,
                                  double alpha) {
  ComparisonRow row;
  row.group = std::move(group);
  row.variable = std::move(variable);
  // Windows whose q could not be computed are NA: they are counted, and left
  // out of the mean, the extremes and the share significant.
  std::vector<double> defined_q, defined_p;
  for (size_t i = 0; i < local_q.size(); ++i) {
    if (std::isnan(local_q[i])) continue;
    defined_q.push_back(local_q[i]);
    defined_p.push_back(i < local_p.size() ? local_p[i] : r::na_real());
  }
  row.undefined = local_q.size() - defined_q.size();
  row.windows = local_q.size();
  if (defined_q.empty()) {
    row.local_mean = row.local_min = row.local_max = row.sig_percent = r::na_real();
  } else {
    row.local_mean = r::mean(defined_q, false);
    row.local_min = *std::min_element(defined_q.begin(), defined_q.end());
    row.local_max = *std::max_element(defined_q.begin(), defined_q.end());
    std::vector<int32_t> significant(defined_p.size());
    for (size_t i = 0; i < defined_p.size(); ++i) significant[i] = alpha > defined_p[i] ? 1 : 0;
    row.sig_percent = 100.0 * r::mean_int(significant, false);
  }
  row.global_q = global.q;
  row.global_sig = global.p;
  return row;
}

}  // namespace morvex::methods::lisp
