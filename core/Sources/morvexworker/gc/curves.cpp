#include "gc/curves.h"

#include <algorithm>
#include <cmath>

#include "stats/interval.h"
#include "stats/na.h"
#include "stats/quantile.h"
#include "stats/rmath.h"
#include "stats/summary.h"

namespace morvex::gc {

QuantileBins quantile_bins(std::span<const double> x, std::span<const double> y) {
  std::vector<double> probs;
  for (int i = 0; i <= 20; ++i) probs.push_back(std::min(1.0, i * 0.05));
  std::vector<double> breaks = r::quantile(x, probs, true);
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  QuantileBins out;
  if (breaks.size() < 2) return out;
  const std::vector<int32_t> codes = r::bincode(x, breaks, true, true);
  const size_t intervals = breaks.size() - 1;
  std::vector<std::vector<double>> values(intervals), gcs(intervals);
  for (size_t i = 0; i < x.size(); ++i) {
    const int32_t c = codes[i];
    if (c < 1 || static_cast<size_t>(c) > intervals) continue;
    values[static_cast<size_t>(c) - 1].push_back(x[i]);
    if (!std::isnan(y[i])) gcs[static_cast<size_t>(c) - 1].push_back(y[i]);
  }
  const double na = r::na_real();
  for (size_t k = 0; k < intervals; ++k) {
    if (values[k].empty()) continue;
    const size_t n = gcs[k].size();
    const double gc = n > 0 ? r::mean(gcs[k], false) : na;
    const double half =
        n < 2 ? na
              : r::qt(0.975, static_cast<double>(n - 1)) * r::sd(gcs[k], false) /
                    std::sqrt(static_cast<double>(n));
    out.bin.push_back(static_cast<int32_t>(k + 1));
    out.n.push_back(static_cast<int32_t>(n));
    out.x.push_back(r::mean(values[k], false));
    out.gc.push_back(gc);
    out.ci_half.push_back(half);
    out.lower.push_back(gc - half);
    out.upper.push_back(gc + half);
  }
  return out;
}

}  // namespace morvex::gc
