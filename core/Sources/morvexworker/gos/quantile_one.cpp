#include "gos/quantile_one.h"

#include <algorithm>
#include <cmath>

#include "stats/na.h"

namespace morvex::methods::gos {
namespace {

// R's interpolation between the lo-th and hi-th smallest, written as the
// statistics' quantile writes it so that both round alike.
double interpolate(double index, double lo, double x_lo, double x_hi) {
  const double h = index - lo;
  if (h > 0 && x_hi == x_hi && x_lo == x_lo && x_hi != x_lo) {
    const double a = h * x_hi;
    const double b = (1 - h) * x_lo;
    return a + b;
  }
  return x_lo;
}

}  // namespace

double quantile_one(std::vector<double>& values, double prob) {
  const auto n = static_cast<int64_t>(values.size());
  if (n == 0) return r::na_real();
  const double p = std::max(std::min(prob, 1.0), 0.0);
  const double index = static_cast<double>(n - 1) * p + 1;
  const double lo = std::floor(index);
  const double hi = std::ceil(index);
  if (!(lo >= 1 && lo <= static_cast<double>(n))) return r::na_real();
  const auto k = static_cast<size_t>(lo) - 1;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  const double x_lo = values[k];
  if (!(index - lo > 0) || hi > static_cast<double>(n)) return x_lo;
  // Everything after position k is at least x_lo, so the next order statistic is
  // the smallest of them.
  const double x_hi = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(k) + 1, values.end());
  return interpolate(index, lo, x_lo, x_hi);
}

double quantile_sorted_tail(const double* sorted_tail, int64_t first, int64_t n, double prob) {
  if (n == 0) return r::na_real();
  const double index = static_cast<double>(n - 1) * prob + 1;
  const double lo = std::floor(index);
  const double hi = std::ceil(index);
  const auto at = [&](double pos) {
    return pos >= static_cast<double>(first) && pos <= static_cast<double>(n)
               ? sorted_tail[static_cast<int64_t>(pos) - first]
               : r::na_real();
  };
  return interpolate(index, lo, at(lo), at(hi));
}

}  // namespace morvex::methods::gos
