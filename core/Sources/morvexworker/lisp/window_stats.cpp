#include "lisp/window_stats.h"

#include <algorithm>
#include <cmath>

#include "lisp/classes.h"
#include "lisp/window_order.h"
#include "stats/interval.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {

namespace {

constexpr gd::FactorQ kNoPower{0.0, 1.0};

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

gd::FactorQ finite_q_p(gd::FactorQ qp) {
  return {std::isfinite(qp.q) ? qp.q : 0.0, std::isfinite(qp.p) ? qp.p : 1.0};
}

gd::FactorQ local_q_single(std::span<const double> y, std::span<const double> x, int32_t k) {
  WindowClasses c;
  window_classes(x, k, c);
  return local_q_single(y, c);
}

gd::FactorQ local_q_single(std::span<const double> y, const WindowClasses& c) {
  if (!c.ok) return kNoPower;
  return finite_q_p(gd::factor_detector(y, c.codes, c.count));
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
  if (!a.ok || !b.ok) return kNoPower;
  std::vector<int32_t> codes;
  int32_t count = 0;
  pair_classes(a.codes, a.count, b.codes, b.count, codes, count);
  return finite_q_p(gd::factor_detector(y, codes, count));
}

gd::FactorQ local_q_pair(std::span<const double> y, std::span<const double> x_a,
                         std::span<const double> x_b, int32_t k) {
  WindowClasses a, b;
  window_classes(x_a, k, a);
  if (!a.ok) return kNoPower;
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
  row.local_mean = r::mean(local_q, false);
  row.local_min = *std::min_element(local_q.begin(), local_q.end());
  row.local_max = *std::max_element(local_q.begin(), local_q.end());
  std::vector<int32_t> significant(local_p.size());
  for (size_t i = 0; i < local_p.size(); ++i) significant[i] = alpha > local_p[i] ? 1 : 0;
  row.sig_percent = 100.0 * r::mean_int(significant, false);
  row.global_q = global.q;
  row.global_sig = global.p;
  return row;
}

}  // namespace morvex::methods::lisp
