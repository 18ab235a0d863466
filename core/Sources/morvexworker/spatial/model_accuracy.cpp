/*
 * Plain noexcept readers that each return one stored field of a ModelAccuracy record, computing
 * nothing.
 */
#include "spatial/model_accuracy.h"

namespace morvex::methods::dsi {

double accuracy_r2(const ModelAccuracy& m) noexcept { return m.r2; }
double accuracy_rmse(const ModelAccuracy& m) noexcept { return m.rmse; }
double accuracy_mae(const ModelAccuracy& m) noexcept { return m.mae; }

}  // namespace morvex::methods::dsi
