#pragma once
// The entries of the loess core the drivers call: a fit by one of seven mode
// strings, the export and re-import of an interpolated fit's k-d tree, the
// prediction entries and the two robustness routines. Each entry creates
// this thread's workspace at its start and frees it at its end.
#include <cstdint>

namespace morvex::r::loess_core {

// Sizes of the exported tree: 7 parameters, the cells' cut dimensions and
// values, the outer box (2d) and the vertex values ((d + 1) x nv).
inline constexpr int32_t kKdParams = 7;

void loess_core_fit(const double* y, const double* x, const double* weights, const double* robust,
                    const int32_t& d, const int32_t& n, const double& span, const int32_t& degree,
                    const int32_t& nonparametric_count, const int32_t* square_codes,
                    const int32_t& dropped_squares, const double& cell, const char* surface_mode,
                    double* surface, int32_t* kd_params, int32_t* kd_cut_dims,
                    double* kd_cut_values, double* kd_box, double* kd_vertex_values,
                    double* diagonal, double& trL, double& delta1, double& delta2,
                    const int32_t& setLf);

void loess_core_export_tree(int32_t* kd_params, int32_t* kd_cut_dims, double* kd_cut_values,
                            double* kd_box, double* kd_vertex_values);

void loess_core_direct_predict(const double* y, const double* x, const double* x_new,
                               const double* weights, const double& span, const int32_t& degree,
                               const int32_t& nonparametric_count, const int32_t* square_codes,
                               const int32_t& dropped_squares, const int32_t& d,
                               const int32_t& n, const int32_t& m, double* fit);

// A tree whose arrays do not describe one k-d tree (cut dimensions outside
// 1..d, children beyond the stored cells, a compact layout larger than its
// stored sizes) is not evaluated: error 193 is recorded and fit is NaN.
void loess_core_interpolate_predict(const int32_t* kd_params, const int32_t* kd_cut_dims,
                                    const double* kd_cut_values, const double* kd_box,
                                    const double* kd_vertex_values, const int32_t& m,
                                    const double* x_new, double* fit);

void loess_core_interpolate_operator(const double* y, const double* x, const double* x_new,
                                     const double* weights, const double& span,
                                     const int32_t& degree, const int32_t& nonparametric_count,
                                     const int32_t* square_codes, const int32_t& dropped_squares,
                                     const double& cell, const int32_t& d, const int32_t& n,
                                     const int32_t& m, double* fit, double* L);

void loess_core_robustness_weights(const double* residuals, const int32_t& n, double* rw,
                                   int32_t* work);

void loess_core_pseudovalues(const int32_t& n, const double* y, const double* yhat,
                             const double* prior_weights, const double* robustness_weights,
                             int32_t* work, double* pseudo);

}  // namespace morvex::r::loess_core
