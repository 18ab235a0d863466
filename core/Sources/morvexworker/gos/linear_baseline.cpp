/*
 * Fits y by least squares on an intercept and the training covariates, then predicts as a
 * matrix-vector product over the columns the fit kept. The pivot of the decomposition links the
 * two halves, choosing both the coefficients and the matching columns of `pred`.
 */
#include "gos/linear_baseline.h"

#include <algorithm>
#include <cstdint>

#include "core/context.h"
#include "stats/least_squares.h"

namespace morvex::methods::gos {

std::vector<double> linear_regression_predict(const Matrix& train, std::span<const double> y,
                                              const Matrix& pred, Context& ctx) {
  const auto n = static_cast<int32_t>(train.rows);
  const int32_t p = train.cols + 1;
  // Filling with ones makes the first n entries the intercept column; the covariates, already
  // column-major, follow it unchanged.
  std::vector<double> design(static_cast<size_t>(n) * static_cast<size_t>(p), 1.0);
  std::copy(train.data.begin(), train.data.end(), design.begin() + n);
  const r::LmFit fit = r::lm_fit(design, n, p, y, 1e-7);
  const int32_t rank = fit.rank;
  if (rank < p) {
    ctx.warn("Linear regression: prediction from a rank-deficient fit (collinear covariates).",
             "线性回归：模型秩亏（协变量共线），预测可能不可靠。");
  }
  const auto m = static_cast<size_t>(pred.rows);
  // Only the columns in the fit take part, so the NA coefficients of aliased
  // columns never reach a prediction.
  std::vector<double> used(m * static_cast<size_t>(rank));
  std::vector<double> coefficients(static_cast<size_t>(rank));
  for (int32_t k = 0; k < rank; ++k) {
    // The pivot counts design columns from 1: j = 1 is the intercept and j = 2 is covariate 0,
    // hence j - 2 below.
    const int32_t j = fit.qr.pivot[static_cast<size_t>(k)];
    coefficients[static_cast<size_t>(k)] = fit.coefficients[static_cast<size_t>(j - 1)];
    double* column = used.data() + static_cast<size_t>(k) * m;
    if (j == 1) {
      std::fill(column, column + m, 1.0);
    } else {
      const auto x = pred.column(j - 2);
      std::copy(x.begin(), x.end(), column);
    }
  }
  return r::mat_vec(used, static_cast<int32_t>(m), rank, coefficients);
}

}  // namespace morvex::methods::gos
