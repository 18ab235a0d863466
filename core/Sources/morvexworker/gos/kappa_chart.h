#pragma once
// The κ–RMSE chart: the mean cross-validation error over the candidate κ values
// with the optimal κ (λ) marked.
#include "core/json.h"
#include "gos/preparation.h"
#include "gos/runner.h"

namespace morvex::methods::gos {

Json kappa_rmse_chart(const GosSettings& settings, const GosOutput& out);

}  // namespace morvex::methods::gos
