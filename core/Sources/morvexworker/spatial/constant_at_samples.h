#pragma once
// A raw covariate with one value at every sample the models use while its
// grid cells differ: a model trained at the samples cannot learn what its
// other values mean, so a prediction of the grid says so. One sentence for
// every toolset whose last step predicts a grid, so that they never differ.
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/context.h"

namespace morvex::spatial {

// Every finite value of at(0) … at(n − 1) equal (none at all too).
template <class At>
bool all_equal(size_t n, At&& at) {
  bool seen = false;
  double first = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = at(i);
    if (!std::isfinite(x)) continue;
    if (!seen) {
      first = x;
      seen = true;
    } else if (x != first) {
      return false;
    }
  }
  return true;
}

// One raw covariate of the model: its values at the samples the models use,
// and at every grid cell.
struct CovariateSpread {
  std::string name;
  std::vector<double> at_samples;
  std::span<const double> on_grid;
};

// The covariates constant at the samples but varying on the grid, in the
// order given; with several, one warning with their count among all the
// covariates given and every name, so that ten such covariates are not ten
// warnings. Nothing when none is.
void tell_constant_at_samples(const std::vector<CovariateSpread>& covariates, Context& ctx);

}  // namespace morvex::spatial
