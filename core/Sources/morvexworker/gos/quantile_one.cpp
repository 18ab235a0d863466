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

QuantilePlan::QuantilePlan(int64_t n, std::span<const double> probs) : n_(n) {
  std::vector<size_t> raw;
  for (double prob : probs) {
    Probability q;
    const double p = std::max(std::min(prob, 1.0), 0.0);
    q.index = static_cast<double>(n - 1) * p + 1;
    q.lo = std::floor(q.index);
    q.valid = n > 0 && q.lo >= 1 && q.lo <= static_cast<double>(n);
    q.next = q.valid && q.index - q.lo > 0 && std::ceil(q.index) <= static_cast<double>(n);
    raw.push_back(q.valid ? static_cast<size_t>(q.lo) - 1 : 0);
    if (q.valid) positions_.push_back(raw.back());
    probs_.push_back(q);
  }
  std::sort(positions_.begin(), positions_.end());
  positions_.erase(std::unique(positions_.begin(), positions_.end()), positions_.end());
  for (size_t i = 0; i < probs_.size(); ++i) {
    probs_[i].slot = static_cast<size_t>(std::lower_bound(positions_.begin(), positions_.end(), raw[i]) -
                                         positions_.begin());
  }
}

void QuantilePlan::place(std::vector<double>& values, size_t first_slot, size_t last_slot, size_t begin,
                         size_t end) const {
  // Positions [first_slot, last_slot) all lie in [begin, end), which holds the
  // order statistics begin .. end - 1 in some order. Splitting at the position
  // nearest the middle of the range halves the range, however the κ cluster.
  while (first_slot < last_slot) {
    const auto first = positions_.begin() + static_cast<std::ptrdiff_t>(first_slot);
    const auto last = positions_.begin() + static_cast<std::ptrdiff_t>(last_slot);
    const size_t centre = begin + (end - begin) / 2;
    auto split = std::lower_bound(first, last, centre);
    if (split == last || (split != first && *split - centre > centre - *(split - 1))) --split;
    const auto mid = static_cast<size_t>(split - positions_.begin());
    const size_t k = positions_[mid];
    const auto base = values.begin();
    std::nth_element(base + static_cast<std::ptrdiff_t>(begin), base + static_cast<std::ptrdiff_t>(k),
                     base + static_cast<std::ptrdiff_t>(end));
    // The smaller side by recursion, the larger by the loop.
    if (k - begin < end - k) {
      place(values, first_slot, mid, begin, k);
      first_slot = mid + 1;
      begin = k + 1;
    } else {
      place(values, mid + 1, last_slot, k + 1, end);
      last_slot = mid;
      end = k;
    }
  }
}

void QuantilePlan::evaluate(std::vector<double>& values, std::span<double> out) const {
  const auto n = static_cast<size_t>(std::max<int64_t>(n_, 0));
  if (n > 0) place(values, 0, positions_.size(), 0, n);
  for (size_t i = 0; i < probs_.size(); ++i) {
    const Probability& q = probs_[i];
    if (!q.valid) {
      out[i] = r::na_real();
      continue;
    }
    const size_t k = positions_[q.slot];
    const double x_lo = values[k];
    if (!q.next) {
      out[i] = x_lo;
      continue;
    }
    // Between two placed positions lie exactly the order statistics between
    // them, so the successor is the smallest value up to the next position.
    const size_t bound = q.slot + 1 < positions_.size() ? positions_[q.slot + 1] : n;
    const auto base = values.begin();
    const double x_hi = k + 1 < bound ? *std::min_element(base + static_cast<std::ptrdiff_t>(k) + 1,
                                                          base + static_cast<std::ptrdiff_t>(bound))
                                      : values[bound];
    out[i] = interpolate(q.index, q.lo, x_lo, x_hi);
  }
}

}  // namespace morvex::methods::gos
