#pragma once
// The local SIE of every model: at one grid scale per model, E again from the
// observations of the 3 x 3 window of cells around each occupied cell, with
// fewer bins; every observation takes the value of the window centred on its
// own cell.
#include <cstdint>
#include <vector>

#include "sie/sie_runner.h"

namespace morvex::methods::sie {

struct LocalSie {
  int32_t g = 0;
  std::vector<double> values;  // one per row of the data; R's NA where there is none
  int64_t cells = 0;           // occupied cells, one window each
  int64_t no_value = 0;        // windows without a value
};

// The first profile row whose E_r is nearest E; a NaN difference never wins.
size_t local_scale_row(const std::vector<ScaleProfile>& profile, double E);

// Bins of a window of n_w observations: floor(sqrt(n_w / 5)), 2 below 3, at most nbins.
int32_t window_bins(size_t n_w, int32_t nbins);

// One window's value from its observations, residuals and cell labels 1..cells;
// NA when it has too few observations or cells, when y tells nothing about the
// cells, or when the bins or the information fail.
double window_sie(const std::vector<double>& y, const std::vector<double>& residual,
                  const std::vector<int32_t>& label, int32_t cells, int32_t nbins);

// One model; the context is polled before each window.
LocalSie local_sie(const Data& all, size_t model, const ModelResult& result, int32_t nbins,
                   Context& ctx);

}  // namespace morvex::methods::sie
