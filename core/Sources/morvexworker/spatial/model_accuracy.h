#pragma once
// The DSI method's per-model accuracy record and the three value readers its
// accuracy chart takes; the readers share one signature so that they can
// stand as values in a table of metrics.
#include <cstdint>

namespace morvex::methods::dsi {

struct ModelAccuracy {
  int64_t pairs = 0;  // observed and predicted both finite
  double r2 = 0;      // 1 - SSE/SST
  double rmse = 0;
  double mae = 0;
};

using AccuracyReader = double (*)(const ModelAccuracy&);

double accuracy_r2(const ModelAccuracy& m) noexcept;
double accuracy_rmse(const ModelAccuracy& m) noexcept;
double accuracy_mae(const ModelAccuracy& m) noexcept;

}  // namespace morvex::methods::dsi
