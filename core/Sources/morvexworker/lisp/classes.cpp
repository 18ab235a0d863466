#include <cmath>
#include "lisp/classes.h"

#include <algorithm>
#include <utility>

#include "gd/interaction.h"
#include "gd/stratification.h"
#include "stats/interval.h"
#include "stats/na.h"
#include "stats/quantile.h"
#include "stats/seq.h"
#include "stats/unique.h"

namespace morvex::methods::lisp {

namespace {

// Up to this many values one sort is cheaper than a selection per break;
// beyond it the selections are.
constexpr size_t kSortedClassesUpTo = 128;

double min_of(std::span<const double> x) { return *std::min_element(x.begin(), x.end()); }
double max_of(std::span<const double> x) { return *std::max_element(x.begin(), x.end()); }

gd::Stratification numbered(std::span<const int32_t> codes, int32_t count) {
  gd::Stratification s;
  s.codes.assign(codes.begin(), codes.end());
  s.n_strata = count;
  s.labels.reserve(static_cast<size_t>(count));
  for (int32_t c = 1; c <= count; ++c) s.labels.push_back(std::to_string(c));
  return s;
}

// (min, median, max) of a variable of two values or more whose median is its
// smallest or its largest value gives one class. The end the median sits on is
// then a class of its own: a variable of two values (0 and 1) has its two values
// as its classes. below_hi is the largest value under hi.
std::vector<double> end_class_breaks(double lo, double median, double hi, double below_hi) {
  if (median == lo) return {lo, lo, hi};
  return {lo, below_hi, hi};
}

}  // namespace

// Equal values are equal order statistics however they were found (a zero's
// sign aside, which neither unique nor the codes see), so sorted values give
// the selections' breaks, smallest, median and largest.
bool quantile_class_breaks_sorted(std::span<const double> sorted, int32_t k,
                                  std::vector<double>& out) {
  if (sorted.empty() || k < 1) return false;
  const std::vector<double> probs = r::seq(0.0, 1.0, static_cast<double>(k) + 1.0);
  std::vector<double> breaks = r::unique(r::quantile_sorted(sorted, probs));
  if (breaks.size() < 3) {
    if (sorted.front() == sorted.back()) return false;
    const double median = r::median(sorted, true);
    const double fallback[3] = {sorted.front(), median, sorted.back()};
    breaks = r::unique(fallback);
    if (breaks.size() < 3) {
      const auto top = std::lower_bound(sorted.begin(), sorted.end(), sorted.back());
      breaks = end_class_breaks(sorted.front(), median, sorted.back(), *(top - 1));
    }
  }
  std::sort(breaks.begin(), breaks.end());
  out = std::move(breaks);
  return true;
}

bool quantile_class_breaks(std::span<const double> x, int32_t k, std::vector<double>& out) {
  if (x.empty() || k < 1) return false;
  if (x.size() <= kSortedClassesUpTo && std::none_of(x.begin(), x.end(), r::is_missing)) {
    thread_local std::vector<double> sorted;
    sorted.assign(x.begin(), x.end());
    std::sort(sorted.begin(), sorted.end());
    return quantile_class_breaks_sorted(sorted, k, out);
  }
  const std::vector<double> probs = r::seq(0.0, 1.0, static_cast<double>(k) + 1.0);
  std::vector<double> breaks = r::unique(r::quantile(x, probs, true));
  if (breaks.size() < 3) {
    if (r::unique(x).size() < 2) return false;
    const double lo = min_of(x), median = r::median(x, true), hi = max_of(x);
    const double fallback[3] = {lo, median, hi};
    breaks = r::unique(fallback);
    if (breaks.size() < 3) {
      double below_hi = lo;
      for (const double v : x) {
        if (v < hi && v > below_hi) below_hi = v;
      }
      breaks = end_class_breaks(lo, median, hi, below_hi);
    }
  }
  std::sort(breaks.begin(), breaks.end());
  out = std::move(breaks);
  return true;
}

bool quantile_classes(std::span<const double> x, int32_t k, std::vector<int32_t>& codes,
                      int32_t& count) {
  std::vector<double> breaks;
  if (!quantile_class_breaks(x, k, breaks)) return false;
  codes = r::bincode(x, breaks, true, true);
  count = static_cast<int32_t>(breaks.size()) - 1;
  return true;
}

void pair_classes(std::span<const int32_t> codes_a, int32_t count_a,
                  std::span<const int32_t> codes_b, int32_t count_b, std::vector<int32_t>& codes,
                  int32_t& count) {
  if (count_a <= 9 && count_b <= 9) {
    codes.resize(codes_a.size());
    for (size_t i = 0; i < codes_a.size(); ++i) codes[i] = (codes_a[i] - 1) * 9 + codes_b[i];
    count = 9 * count_a;
    return;
  }
  gd::Stratification combined = gd::interaction_strata(numbered(codes_a, count_a),
                                                       numbered(codes_b, count_b), label_less);
  codes = std::move(combined.codes);
  count = combined.n_strata;
}

bool label_less(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto u = static_cast<unsigned char>(a[i]);
    const auto v = static_cast<unsigned char>(b[i]);
    if (u != v) return (u < v || u == '_') && v != '_';
  }
  return a.size() < b.size();
}

namespace {

// The distinct quintiles of the values that are not NA, and those values.
std::vector<double> distinct_quintiles(std::span<const double> all, std::vector<double>& values) {
  // Windows whose value could not be computed are classed apart, as NA.
  for (double v : all)
    if (!std::isnan(v)) values.push_back(v);
  if (values.empty()) return {};
  // 0.6000000000000001 is 3 * 0.2, the fourth element of R's seq(0, 1, by = 0.2).
  static constexpr double kProbs[6] = {0.0, 0.2, 0.4, 0.6000000000000001, 0.8, 1.0};
  return r::unique(r::quantile(values, kProbs, false));
}

}  // namespace

bool quintiles_hold(std::span<const double> all) {
  std::vector<double> values;
  return distinct_quintiles(all, values).size() > 2;
}

bool one_value(std::span<const double> values) {
  const auto first = std::find_if(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
  if (first == values.end()) return false;
  return std::all_of(first, values.end(), [v = *first](double w) { return !std::isfinite(w) || w == v; });
}

std::vector<double> quintile_breaks(std::span<const double> all) {
  std::vector<double> values;
  std::vector<double> b = distinct_quintiles(all, values);
  if (values.empty()) return {0.0, 1.0};
  if (b.size() <= 2) b = r::unique(r::seq(min_of(values), max_of(values), 6.0));
  if (b.size() <= 1) {
    const double v = b.front();
    b = {v, v + 1e-9};
  }
  return b;
}

}  // namespace morvex::methods::lisp
