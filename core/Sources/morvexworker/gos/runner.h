#pragma once
// The "gos" run: the preparation, then κ selection over repeated splits, the
// model comparison and the final prediction, then the result tables and charts.
#include <array>
#include <cstdint>
#include <vector>

#include "gos/similarity.h"
#include "gos/split.h"

namespace morvex {
class Context;
class Inputs;
class Params;
class Result;
}  // namespace morvex

namespace morvex::methods::gos {

struct GosOutput {
  std::vector<double> mean_rmse;          // per κ: mean RMSE over the repeats, NaN removed
  std::vector<std::vector<double>> rmse;  // rmse[j][r - 1]
  int64_t best_index = 0;
  double best_kappa = 0.0;                   // λ
  std::array<GosAccuracy, 3> accuracy;       // GOS at λ, GOS at κ = 1, linear regression
  GosResult result;                          // final prediction, model scale
  std::vector<int64_t> table_rows;           // predicted rows of the target table, ascending
  std::vector<double> observed;              // without a grid: the held-out responses
};

// Plain means per model: nothing removed, no values gives NaN.
void average_accuracy(const std::array<std::vector<GosAccuracy>, 3>& lists, GosOutput& out);

Result run_gos_analysis(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::methods::gos
