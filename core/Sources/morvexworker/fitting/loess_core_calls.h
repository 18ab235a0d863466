#pragma once
// How the loess drivers hand their data to the core, as R's loess hands it to
// its compiled routines: every double argument tested for non-finite values
// and reported by its position, private copies the core may overwrite,
// zero-filled outputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::r {

struct LoessCoreFitOutput {
  std::vector<double> surface;
  std::vector<int32_t> kd_params;
  std::vector<int32_t> kd_cut_dims;
  std::vector<double> kd_cut_values;
  std::vector<double> kd_box;
  std::vector<double> kd_vertex_values;
  std::vector<double> diagonal;
  double trL = 0.0;
  double delta1 = 0.0;
  double delta2 = 0.0;
};

// max(N, 200): the capacity of the exported tree's arrays.
int32_t loess_kd_capacity(int32_t n);

// Status 6, "loess: NA/NaN/Inf in foreign function call (arg <arg>)." at the
// first value that is not finite.
void check_foreign_arg(const double* values, size_t count, int32_t arg);

LoessCoreFitOutput invoke_loess_core_fit(const std::vector<double>& y,
                                         const std::vector<double>& x,
                                         const std::vector<double>& weights,
                                         const std::vector<double>& robustness, int32_t d,
                                         int32_t n, double span, int32_t degree,
                                         int32_t nonparametric,
                                         const std::vector<int32_t>& square_codes,
                                         int32_t dropped_squares, double span_cell,
                                         const std::string& surface_mode, int32_t setLf);

// The non-parametric predictors first, then the parametric ones, each group
// in increasing order (R's order(parametric)).
std::vector<int32_t> order_by_parametric(const std::vector<bool>& parametric);

}  // namespace morvex::r
