#pragma once
// Ordinary least squares with an intercept, the baseline GOS is compared with.
#include <span>
#include <vector>

#include "gos/matrix.h"

namespace morvex {
class Context;
}

namespace morvex::methods::gos {

// Fits y on the training covariates (lm.fit, tolerance 1e-7) and predicts the
// rows of `pred` from the columns the decomposition kept; a rank-deficient fit
// logs one warning.
std::vector<double> linear_regression_predict(const Matrix& train, std::span<const double> y,
                                              const Matrix& pred, Context& ctx);

}  // namespace morvex::methods::gos
