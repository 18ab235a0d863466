#pragma once
// A model's accuracy from the response and its residuals (R², RMSE, MAE over
// the rows where both are finite), and the three value readers the accuracy
// chart takes; the readers share one signature so that they can stand as
// values in a table of metrics.
#include <cstdint>
#include <span>

namespace morvex::methods::dsi {

struct ModelAccuracy {
  int64_t n = 0;  // rows with response and residual both finite
  double r2 = 0;  // 1 - SSE/SST
  double rmse = 0;
  double mae = 0;
};
using Accuracy = ModelAccuracy;

// y and r of equal length; no complete row gives n = 0 and NaN measures.
Accuracy accuracy(std::span<const double> y, std::span<const double> r);

using AccuracyReader = double (*)(const ModelAccuracy&);

double accuracy_r2(const ModelAccuracy& m) noexcept;
double accuracy_rmse(const ModelAccuracy& m) noexcept;
double accuracy_mae(const ModelAccuracy& m) noexcept;

}  // namespace morvex::methods::dsi
