/*
 * Turns a response and its residuals into R², RMSE and MAE. A first pass keeps the complete rows
 * with their squared and absolute errors. A second takes deviations from the mean of the kept
 * responses, so a row dropped for its residual does not shift SST either.
 */
#include "dsi/accuracy.h"

#include <cmath>
#include <vector>

#include "stats/summary.h"

namespace morvex::methods::dsi {

Accuracy accuracy(std::span<const double> y, std::span<const double> r) {
  std::vector<double> kept_y, squared, absolute;
  for (size_t i = 0; i < y.size() && i < r.size(); ++i) {
    if (!std::isfinite(y[i]) || !std::isfinite(r[i])) continue;
    // The error is taken back from the prediction, as R computes it from the
    // fitted values, not copied from the residual.
    const double prediction = y[i] - r[i];
    const double e = y[i] - prediction;
    kept_y.push_back(y[i]);
    squared.push_back(e * e);
    absolute.push_back(std::fabs(e));
  }
  const double m = r::mean(kept_y, false);
  std::vector<double> deviations(kept_y.size());
  for (size_t i = 0; i < kept_y.size(); ++i) deviations[i] = (kept_y[i] - m) * (kept_y[i] - m);
  Accuracy a;
  a.n = static_cast<int64_t>(kept_y.size());
  // A constant response leaves SST at 0: y = {2, 2} with r = {1, -1} gives 1 - 2/0, minus
  // infinity.
  a.r2 = 1.0 - r::sum(squared, false) / r::sum(deviations, false);
  a.rmse = std::sqrt(r::mean(squared, false));
  a.mae = r::mean(absolute, false);
  return a;
}

double accuracy_r2(const ModelAccuracy& m) noexcept { return m.r2; }
double accuracy_rmse(const ModelAccuracy& m) noexcept { return m.rmse; }
double accuracy_mae(const ModelAccuracy& m) noexcept { return m.mae; }

}  // namespace morvex::methods::dsi
