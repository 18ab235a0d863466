#pragma once
// The SIE of one prediction model on one set of observations: per grid scale the
// information the cells carry about the bins of y and of the residuals, their
// single-scale SIE, and the weighted multi-scale SIE E. A per-model route
// computes everything for each model; a prepared route computes the model-free
// side once per set of observations. Both give the same doubles.
#include <cstdint>
#include <span>
#include <vector>

#include "sie/settings.h"

namespace morvex {
class Context;
}

namespace morvex::methods::sie {

struct ScaleProfile {
  double n_grid = 0;
  int32_t cells = 0;
  double I_Y_S = 0;
  double I_e_S = 0;
  double E_r = 0;
  double bias = 0;
  double weight = 0;
};

struct SieEstimate {
  double E = 0;
  std::vector<ScaleProfile> profile;  // one row per entry of the settings' scales
};

// What does not depend on a model; entry r of each list belongs to scales[r].
struct ObservationInfo {
  uint64_t n = 0;
  std::vector<int32_t> y_bins;
  std::vector<std::vector<int32_t>> cells;
  std::vector<int32_t> n_cells;
  std::vector<double> I_Y_S;
  std::vector<double> weights;
};

// The context, when given, is polled for cancellation before each costly step.
SieEstimate model_sie(std::span<const double> y, std::span<const double> y_hat,
                      std::span<const double> coord_x, std::span<const double> coord_y,
                      const SieSettings& settings, Context* ctx);
// Checks nothing: the caller has checked every model's data.
ObservationInfo prepare_observations(std::span<const double> y, std::span<const double> coord_x,
                                     std::span<const double> coord_y, const SieSettings& settings,
                                     Context* ctx);
// info must come from prepare_observations on the same rows and settings.
SieEstimate model_sie_prepared(const ObservationInfo& info, std::span<const double> y,
                               std::span<const double> y_hat, const SieSettings& settings,
                               Context* ctx);

// True when every residual y - y_hat has one value within rounding at the size
// of y and y_hat: the model reproduces y exactly, or up to a constant. Its E and every E_r and I_e_S are then NA (its residuals
// cannot be binned), while the observations' side of its rows stands.
bool residuals_all_equal(std::span<const double> y, std::span<const double> y_hat);

// 1 - SSE/SST with no guard: a constant y gives -Inf, or NaN for exact predictions.
double r_squared(std::span<const double> y, std::span<const double> y_hat);
// Softmax of I with temperature tau; all quiet NaN when any I is NaN.
std::vector<double> scale_weights(std::span<const double> I, double tau);
void apply_weights(SieEstimate& estimate, std::span<const double> weights);
double independence_bias(double n_bins, double cells, double n);
// 0 when I_Y_S < 1e-10, else 1 - I_e_S / I_Y_S, limited to [0, 1]; 0 as well
// where that is within rounding of zero.
double single_scale_sie(double I_Y_S, double I_e_S);

}  // namespace morvex::methods::sie
