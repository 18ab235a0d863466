/*
 * Rank and p-value helpers that work on plain vectors and keep no state between calls. maxstatCut
 * and countLeftOfCuts walk x through a caller-supplied ascending order, and the counts from the
 * latter have the form lausen94PValue reads. benjaminiHochberg and averageRanks sort indices
 * instead of values, so their results return in input order.
 */
#include "learners/ranger_maxstat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "learners/ranger_data.h"

namespace ranger {

void maxstatCut(const std::vector<double>& scores, const std::vector<double>& x, const std::vector<uint64_t>& order,
                double& statistic, double& cut, double minprop, double maxprop) {
  const uint64_t n = x.size();
  const double nd = static_cast<double>(n);
  double sum = 0;
  for (double s : scores) sum += s;
  const double mean = sum / nd;
  double c = 0;
  for (double s : scores) c += (s - mean) * (s - mean);

  // With n = 10 and minprop 0.2 this is 1, so the first cut tried has 2 samples on the left.
  const uint64_t minsplit = nd * minprop <= 1 ? 0 : static_cast<uint64_t>(std::floor(nd * minprop - 1));
  // Kept as a double because it is -1 when nd * maxprop is below 1, which an unsigned type cannot
  // hold. With n = 10 and maxprop 0.8 it is 7, and the last cut tried has 8 on the left.
  const double maxsplitValue = std::floor(nd * maxprop - 1);
  const double largest = x[order[n - 1]];

  statistic = -1;
  cut = -1;
  double left = 0;
  for (uint64_t i = 1; i <= n; ++i) {
    const double xi = x[order[i - 1]];
    left += scores[order[i - 1]];
    const bool last = i == n;
    // Only the last sample of a run of ties can end the left side, so equal values are never
    // separated.
    if (i - 1 >= minsplit && (last || xi != x[order[i]])) {
      // Everything on the left: no cut remains.
      if (xi == largest) break;
      const double id = static_cast<double>(i);
      // Distance of the left score sum from its expected share, over its standard deviation under
      // random relabelling of the scores.
      const double s = std::fabs(left - sum * id / nd) / std::sqrt(c * id * (nd - id) / (nd * (nd - 1)));
      if (s > statistic) {
        statistic = s;
        // order[i] is in range: at i == n, xi is the largest value and the loop has already ended.
        cut = (xi + x[order[i]]) / 2;
      }
    }
    if (static_cast<double>(i) > maxsplitValue) break;
  }
}

std::vector<uint64_t> countLeftOfCuts(const std::vector<double>& x, const std::vector<uint64_t>& order) {
  std::vector<uint64_t> counts;
  const uint64_t n = order.size();
  for (uint64_t i = 0; i < n; ++i) {
    if (i + 1 == n || x[order[i]] != x[order[i + 1]]) counts.push_back(i + 1);
  }
  return counts;
}

namespace {

double standardNormalDensity(double b) { return std::exp(-0.5 * b * b) / std::sqrt(2 * std::numbers::pi); }

}  // namespace

// L depends on the proportions of the call: a forest grown after another with
// a different minprop must not inherit the first forest's value.
double lausen92PValue(double b, double minprop, double maxprop) {
  // Below 1 the term b - 1 / b turns negative, and at 0 it would divide by zero.
  if (b < 1) return 1;
  const double l = std::log(maxprop * (1 - minprop) / (minprop * (1 - maxprop)));
  const double phi = standardNormalDensity(b);
  const double p = std::fma(phi * (b - 1 / b), l, 4 * phi / b);
  return p < 0 ? 0 : p;
}

double lausen94PValue(double b, double, double, uint64_t n, const std::vector<uint64_t>& leftCounts) {
  const double nd = static_cast<double>(n);
  const double cdf = 0.5 * (1 + std::erf(b / std::numbers::sqrt2));
  double sum = 0;
  // One term per pair of neighbouring cuts. Writing i + 1 < size avoids unsigned wrap-around for
  // an empty list, and a single count adds nothing.
  for (uint64_t i = 0; i + 1 < leftCounts.size(); ++i) {
    const double m1 = static_cast<double>(leftCounts[i]);
    const double m2 = static_cast<double>(leftCounts[i + 1]);
    const double t = 1 - m1 * (nd - m2) / ((nd - m1) * m2);
    sum += (1 / std::numbers::pi) * std::exp(-b * b / 2) * (std::sqrt(t) - (b * b / 4 - 1) * std::pow(t, 1.5) / 6);
  }
  return 2 * (1 - cdf) + sum;
}

std::vector<double> benjaminiHochberg(const std::vector<double>& pvalues) {
  const uint64_t n = pvalues.size();
  std::vector<double> adjusted(n);
  if (n == 0) return adjusted;
  std::vector<uint64_t> order(n);
  for (uint64_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return pvalues[a] > pvalues[b]; });
  const double nd = static_cast<double>(n);
  adjusted[order[0]] = pvalues[order[0]];
  // Runs from the largest p-value down, keeping a running minimum. For {0.01, 0.04, 0.03}, 0.04
  // stays, 0.03 * 3/2 = 0.045 is capped at 0.04, and 0.01 * 3 gives 0.03.
  for (uint64_t i = 1; i < n; ++i) {
    const double candidate = nd / static_cast<double>(n - i) * pvalues[order[i]];
    adjusted[order[i]] = std::min(adjusted[order[i - 1]], candidate);
  }
  return adjusted;
}

std::vector<double> averageRanks(const std::vector<double>& values) {
  const uint64_t n = values.size();
  std::vector<uint64_t> order(n);
  for (uint64_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(n);
  uint64_t i = 0;
  while (i < n) {
    uint64_t r = 1;
    while (i + r < n && values[order[i + r]] == values[order[i]]) ++r;
    // i is the zero-based start of a run of r ties. In {10, 20, 20, 30} the 20s have i = 1 and r =
    // 2, giving (2 + 2 - 1) * 0.5 + 1 = 2.5, the mean of ranks 2 and 3.
    const double rank = (std::fma(2.0, static_cast<double>(i), static_cast<double>(r)) - 1) * 0.5 + 1;
    for (uint64_t j = i; j < i + r; ++j) ranks[order[j]] = rank;
    i += r;
  }
  return ranks;
}

}  // namespace ranger
