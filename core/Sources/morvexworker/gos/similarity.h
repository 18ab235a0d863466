#pragma once
// The GOS kernel: the similarity of a location's covariate configuration to every
// training sample, the κ threshold that keeps the most similar samples, the
// similarity-weighted prediction and its uncertainty at six ζ levels.
//
// gos_fast serves every κ of a list in one pass, in parallel over the prediction
// rows; gos_reference serves one κ serially, the way R writes it (one exp per
// covariate, then the minimum, sum() and quantile()). For the same inputs the two
// agree bit for bit.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gos/matrix.h"

namespace morvex {
class Context;
}

namespace morvex::methods::gos {

inline constexpr std::array<double, 6> kZetaLevels = {0.9, 0.95, 0.99, 0.995, 0.999, 1.0};

struct GosMultiResult {
  std::vector<std::vector<double>> predictions;  // per κ, per prediction row
  std::array<std::vector<double>, 6> uncertainty;  // per ζ level; empty without a request
};

struct GosResult {
  std::vector<double> prediction;
  std::array<std::vector<double>, 6> uncertainty;
};

// R's sd() of each covariate over the training values followed by the
// prediction values; NaN among them gives NaN, a constant covariate 0.
std::vector<double> covariate_sd(const Matrix& train, const Matrix& pred);

// Code 2: a similarity is NaN, where R's quantile() would stop.
[[noreturn]] void throw_nan_similarity();

// y has train.rows values, both matrices the same covariates, every κ in (0, 1].
// uncertainty_kappa selects, by position in `kappas`, the κ whose uncertainty is
// computed; a negative index asks for none.
GosMultiResult gos_fast(const Matrix& train, std::span<const double> y, const Matrix& pred,
                        std::span<const double> kappas, int uncertainty_kappa, Context& ctx);

GosResult gos_reference(const Matrix& train, std::span<const double> y, const Matrix& pred,
                        double kappa, Context& ctx);

}  // namespace morvex::methods::gos
