/*
 * Carries out a local regression fit or prediction on this thread's workspace, whose integer array
 * iv and real array dv hold all working data. An entry sets the workspace up, lets lowesb build a
 * k-d tree or lowesf fit directly, evaluates, adds statistics if the mode asks for them, and
 * releases. An interpolated fit can be copied out as compact arrays before the release;
 * loess_core_interpolate_predict later rebuilds a workspace from them and needs no data. The two
 * robustness routines use just the caller's arrays and partial_select.
 */
#include "fitting/loess_core_entry.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "fitting/loess_core_state.h"
#include "fitting/loess_direct.h"
#include "fitting/loess_messages.h"
#include "fitting/loess_select.h"
#include "fitting/loess_statistics.h"
#include "fitting/loess_surface.h"
#include "fitting/loess_workspace.h"

namespace morvex::r::loess_core {
namespace {

// Slots count from 1, and a slot that locates an array holds its 1-based start, so both numbers
// drop by one. With 50 in slot 7, the array begins at iv + 49.
int32_t* ints_at(int32_t* iv, int32_t slot) { return iv + (iv[slot - 1] - 1); }
double* reals_at(int32_t* iv, double* dv, int32_t slot) { return dv + (iv[slot - 1] - 1); }

// Two tracked zeroed n x n matrices; they stay tracked until the driver frees all.
double* square_matrix(int32_t n) {
  // The product is taken in size_t because n * n leaves the int32_t range from n = 46341 on.
  const auto un = static_cast<size_t>(n);
  return static_cast<double*>(loess_core_calloc(un * un, sizeof(double)));
}

double sum_in_order(const double* v, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += v[i];
  return s;
}

// The stored cells form one breadth-first k-d tree: every cut names a
// dimension of the data, belongs to a cell already created, and its children
// are stored too.
bool stored_tree_is_sound(int32_t d, int32_t nc, const int32_t* cut_dims) {
  if (nc < 1) return false;
  // mc counts the cells created so far, the root first; a cut adds two. For nc = 3, the dimensions
  // {1, 0, 0} raise mc to 3 and pass, while {0, 1, 0} fail because cell 2 is cut before it exists.
  int64_t mc = 1;
  for (int32_t p = 1; p <= nc; ++p) {
    const int32_t k = cut_dims[p - 1];
    if (k == 0) continue;
    if (k < 0 || k > d || p > mc || mc + 2 > nc) return false;
    mc += 2;
  }
  // Stored cells that no cut created also fail, for example nc = 3 with all dimensions 0.
  return mc == nc;
}

}  // namespace

void loess_core_fit(const double* y, const double* x, const double* weights, const double* robust,
                    const int32_t& d, const int32_t& n, const double& span, const int32_t& degree,
                    const int32_t& nonparametric_count, const int32_t* square_codes,
                    const int32_t& dropped_squares, const double& cell, const char* surface_mode,
                    double* surface, int32_t* kd_params, int32_t* kd_cut_dims,
                    double* kd_cut_values, double* kd_box, double* kd_vertex_values,
                    double* diagonal, double& trL, double& delta1, double& delta2,
                    const int32_t& setLf) {
  // Set before the mode is matched, so the modes without statistics, and a string that matches no
  // mode, return 0. In those cases delta1 and delta2 keep the caller's values.
  trL = 0.0;
  const auto is = [&](const char* mode) { return std::strcmp(surface_mode, mode) == 0; };
  // The exact interpolated statistics read the vertex operators, which only
  // exist when they were kept.
  const bool keep_operators = setLf != 0 || is("interpolate/exact");
  loess_core_workspace(d, n, span, degree, nonparametric_count, square_codes, dropped_squares,
                       keep_operators);
  LoessWorkspace& ws = loess_workspace();
  int32_t* iv = ws.iv;
  double* dv = ws.dv;
  dv[1] = cell;
  double no_diagonal = 0.0;
  const int32_t no = 0, yes = 1;
  const int32_t ihat0 = 0, ihat1 = 1, ihat2 = 2;
  // The two modes without statistics weight the fit by robust, the others by weights, so the
  // caller must fill the array its mode reads.
  if (is("interpolate/none")) {
    lowesb(x, y, robust, &no_diagonal, no, iv, dv);
    lowese(iv, dv, n, x, surface);
    loess_core_export_tree(kd_params, kd_cut_dims, kd_cut_values, kd_box, kd_vertex_values);
  } else if (is("direct/none")) {
    lowesf(x, y, robust, iv, dv, n, x, &no_diagonal, ihat0, surface);
  } else if (is("interpolate/1.approx")) {
    lowesb(x, y, weights, diagonal, yes, iv, dv);
    lowese(iv, dv, n, x, surface);
    const int32_t sing = iv[30 - 1];
    // The trace is the sum of the operator's diagonal, which lowesb was asked for with yes. It
    // must be ready before the deltas are approximated from it.
    trL = sum_in_order(diagonal, n);
    loess_approx_statistics(trL, n, d, ws.tau, sing, delta1, delta2);
    loess_core_export_tree(kd_params, kd_cut_dims, kd_cut_values, kd_box, kd_vertex_values);
  } else if (is("interpolate/2.approx")) {
    lowesb(x, y, weights, &no_diagonal, no, iv, dv);
    lowese(iv, dv, n, x, surface);
    const int32_t sing = iv[30 - 1];
    // No diagonal is requested in this mode, so trL is estimated from tau, d and span instead of
    // summed.
    loess_approx_trace(ws.tau, d, span, trL);
    loess_approx_statistics(trL, n, d, ws.tau, sing, delta1, delta2);
    loess_core_export_tree(kd_params, kd_cut_dims, kd_cut_values, kd_box, kd_vertex_values);
  } else if (is("direct/approximate")) {
    lowesf(x, y, weights, iv, dv, n, x, diagonal, ihat1, surface);
    const int32_t sing = iv[30 - 1];
    trL = sum_in_order(diagonal, n);
    loess_approx_statistics(trL, n, d, ws.tau, sing, delta1, delta2);
  } else if (is("interpolate/exact")) {
    double* L = square_matrix(n);
    double* LL = square_matrix(n);
    lowesb(x, y, weights, diagonal, yes, iv, dv);
    // lowesl reads the vertex operators, so it must follow lowesb and relies on keep_operators
    // being true for this mode.
    lowesl(iv, dv, n, x, L);
    loess_exact_statistics(n, L, LL, trL, delta1, delta2);
    lowese(iv, dv, n, x, surface);
    loess_core_export_tree(kd_params, kd_cut_dims, kd_cut_values, kd_box, kd_vertex_values);
  } else if (is("direct/exact")) {
    double* L = square_matrix(n);
    double* LL = square_matrix(n);
    lowesf(x, y, weights, iv, dv, n, x, L, ihat2, surface);
    loess_exact_statistics(n, L, LL, trL, delta1, delta2);
    for (int32_t i = 1; i <= n; ++i) {
      // L is stored by columns, so entry (i, i) lies at (i - 1) + (i - 1) * n: 102 for n = 50 and
      // i = 3. The 64-bit product keeps a large n from overflowing.
      diagonal[i - 1] = L[(i - 1) + static_cast<int64_t>(i - 1) * n];
    }
  }
  loess_core_release_workspace();
}

// Reads the live workspace, so it has to run before the release. nc and nv are known after the
// fit, so the caller sizes the arrays beforehand for the largest tree it may get.
void loess_core_export_tree(int32_t* kd_params, int32_t* kd_cut_dims, double* kd_cut_values,
                            double* kd_box, double* kd_vertex_values) {
  LoessWorkspace& ws = loess_workspace();
  int32_t* iv = ws.iv;
  double* dv = ws.dv;
  const auto I = [&](int32_t slot) { return iv[slot - 1]; };
  const int32_t d = I(2), vc = I(4), nc = I(5), nv = I(6), nvmax = I(14);
  // Slots 22 and 15 less one become the liv and lv with which loess_core_interpolate_predict
  // allocates its arrays.
  const int32_t params[kKdParams] = {d, I(3), vc, nc, nv, I(22) - 1, I(15) - 1};
  for (int32_t i = 0; i < kKdParams; ++i) kd_params[i] = params[i];
  const double* coords = reals_at(iv, dv, 11);
  for (int32_t i = 1; i <= d; ++i) {
    // Vertex 1 is the lower corner and vertex vc the upper one, so two rows describe the box. A
    // coordinate column is nvmax long, not nv, hence the stride.
    kd_box[i - 1] = coords[static_cast<int64_t>(i - 1) * nvmax];
    kd_box[d + i - 1] = coords[(vc - 1) + static_cast<int64_t>(i - 1) * nvmax];
  }
  const int32_t* cut_dim = ints_at(iv, 7);
  const double* cut_value = reals_at(iv, dv, 12);
  for (int32_t i = 0; i < nc; ++i) {
    kd_cut_values[i] = cut_value[i];
    kd_cut_dims[i] = cut_dim[i];
  }
  const double* values = reals_at(iv, dv, 13);
  // The d + 1 numbers of a vertex lie together, so the used part is one run without a stride: 22
  // values for d = 1 and nv = 11.
  for (int64_t i = 0; i < static_cast<int64_t>(d + 1) * nv; ++i) kd_vertex_values[i] = values[i];
}

void loess_core_direct_predict(const double* y, const double* x, const double* x_new,
                               const double* weights, const double& span, const int32_t& degree,
                               const int32_t& nonparametric_count, const int32_t* square_codes,
                               const int32_t& dropped_squares, const int32_t& d,
                               const int32_t& n, const int32_t& m, double* fit) {
  loess_core_workspace(d, n, span, degree, nonparametric_count, square_codes, dropped_squares,
                       false);
  LoessWorkspace& ws = loess_workspace();
  double unused = 0.0;
  const int32_t ihat0 = 0;
  // lowesf fits afresh for the m new points, so the data and weights are needed again. With ihat0
  // no operator is requested and unused merely fills the argument.
  lowesf(x, y, weights, ws.iv, ws.dv, m, x_new, &unused, ihat0, fit);
  loess_core_release_workspace();
}

void loess_core_interpolate_predict(const int32_t* kd_params, const int32_t* kd_cut_dims,
                                    const double* kd_cut_values, const double* kd_box,
                                    const double* kd_vertex_values, const int32_t& m,
                                    const double* x_new, double* fit) {
  const int32_t d = kd_params[0], n = kd_params[1], vc = kd_params[2], nc = kd_params[3],
                nv = kd_params[4], liv = kd_params[5], lv = kd_params[6];
  // The compact layout below must lie inside the stored sizes, and the cells
  // must form one tree, or the rebuild and the descent would leave the arrays.
  const bool sizes_fit = d >= 1 && d <= 8 && vc == (1 << d) && nv >= vc && nc >= 1 &&
                         49 + static_cast<int64_t>(vc + 3) * nc <= liv &&
                         49 + static_cast<int64_t>(2 * d + 1) * nv + nc <= lv;
  if (!sizes_fit || !stored_tree_is_sound(d, nc, kd_cut_dims)) {
    loess_record_error(193);
    for (int32_t i = 0; i < m; ++i) fit[i] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  LoessWorkspace& ws = loess_workspace();
  ws.liv = liv;
  ws.lv = lv;
  ws.iv = static_cast<int32_t*>(loess_core_calloc(static_cast<size_t>(liv), sizeof(int32_t)));
  ws.dv = static_cast<double*>(loess_core_calloc(static_cast<size_t>(lv), sizeof(double)));
  int32_t* iv = ws.iv;
  double* dv = ws.dv;
  const auto I = [&](int32_t slot) -> int32_t& { return iv[slot - 1]; };
  I(2) = d;
  I(3) = n;
  I(4) = vc;
  I(5) = nc;
  I(17) = nc;
  I(6) = nv;
  // Capacity equals count here, so the coordinate stride below is nv, where the export stepped by
  // nvmax.
  I(14) = nv;
  // The arrays lie end to end. With the sizes above, the integer ones start at 50, 69, 107 and
  // 126; in dv the coordinates start at 50, the vertex values at 61 and the cut values at 83.
  I(7) = 50;
  I(8) = 50 + nc;
  I(9) = I(8) + vc * nc;
  I(10) = I(9) + nc;
  I(11) = 50;
  I(13) = 50 + nv * d;
  I(12) = I(13) + (d + 1) * nv;
  I(28) = 173;
  double* coords = reals_at(iv, dv, 11);
  for (int32_t i = 1; i <= d; ++i) {
    coords[static_cast<int64_t>(i - 1) * nv] = kd_box[i - 1];
    coords[(vc - 1) + static_cast<int64_t>(i - 1) * nv] = kd_box[d + i - 1];
  }
  double* cut_value = reals_at(iv, dv, 12);
  int32_t* cut_dim = ints_at(iv, 7);
  for (int32_t i = 0; i < nc; ++i) {
    cut_value[i] = kd_cut_values[i];
    cut_dim[i] = kd_cut_dims[i];
  }
  double* values = reals_at(iv, dv, 13);
  for (int64_t i = 0; i < static_cast<int64_t>(d + 1) * nv; ++i) values[i] = kd_vertex_values[i];
  // Needs the corners and cuts in place, and must run before lowese, because the export stores
  // neither the other vertices nor the links between cells.
  loess_rebuild_cells(d, vc, nc, nc, nv, nv, coords, cut_dim, cut_value, ints_at(iv, 8),
                      ints_at(iv, 9), ints_at(iv, 10));
  lowese(iv, dv, m, x_new, fit);
  loess_core_release_workspace();
}

void loess_core_interpolate_operator(const double* y, const double* x, const double* x_new,
                                     const double* weights, const double& span,
                                     const int32_t& degree, const int32_t& nonparametric_count,
                                     const int32_t* square_codes, const int32_t& dropped_squares,
                                     const double& cell, const int32_t& d, const int32_t& n,
                                     const int32_t& m, double* fit, double* L) {
  (void)fit;
  loess_core_workspace(d, n, span, degree, nonparametric_count, square_codes, dropped_squares,
                       true);
  LoessWorkspace& ws = loess_workspace();
  ws.dv[1] = cell;
  double no_diagonal = 0.0;
  const int32_t no = 0;
  lowesb(x, y, weights, &no_diagonal, no, ws.iv, ws.dv);
  // Needs the operators kept by the true above. L gets m rows and n columns, stored by columns;
  // row i times y is the fit at point i.
  lowesl(ws.iv, ws.dv, m, x_new, L);
  loess_core_release_workspace();
}

// Gives bisquare weights with a cutoff of six median absolute residuals. partial_select reorders
// the indices in work and leaves rw in data order, which the last loop relies on.
void loess_core_robustness_weights(const double* residuals, const int32_t& n, double* rw,
                                   int32_t* work) {
  for (int32_t i = 1; i <= n; ++i) {
    rw[i - 1] = std::fabs(residuals[i - 1]);
    work[i - 1] = i;
  }
  const int32_t h = n / 2 + 1;
  const int32_t one = 1;
  partial_select(one, n, h, one, rw, work);
  double cmad;
  // True for even n, where the median averages two middle values. For absolute residuals 1, 2, 3,
  // 4, h is 3, the second selection finds the 2, and cmad = 3 * (3 + 2) = 15.
  if ((n - h) + 1 < h) {
    const int32_t below = h - 1;
    partial_select(one, below, below, one, rw, work);
    cmad = 3.0 * (rw[work[h - 1] - 1] + rw[work[h - 2] - 1]);
  } else {
    cmad = 6.0 * rw[work[h - 1] - 1];
  }
  // With residuals 0, 0, 0, 0, 7 cmad is 0 and all points keep weight 1; going on would give the 7
  // a weight of 0.
  if (cmad < 2.2250738585072014e-308) {
    for (int32_t i = 0; i < n; ++i) rw[i] = 1.0;
    return;
  }
  const double c9 = 0.999 * cmad;
  const double c1 = 0.001 * cmad;
  for (int32_t i = 0; i < n; ++i) {
    const double r = rw[i];
    // For cmad = 15, residuals above 14.985 get 0 and those up to 0.015 get 1. In between, r = 4
    // gives (1 - 16/225)^2, about 0.863.
    if (c9 < r) {
      rw[i] = 0.0;
    } else if (r <= c1) {
      rw[i] = 1.0;
    } else {
      const double q = r / cmad;
      const double inner = std::fma(-q, q, 1.0);
      rw[i] = inner * inner;
    }
  }
}

// pseudo holds in turn the scaled absolute residuals for the median, the terms of the sum and the
// result, so it must not overlap y or yhat.
void loess_core_pseudovalues(const int32_t& n, const double* y, const double* yhat,
                             const double* prior_weights, const double* robustness_weights,
                             int32_t* work, double* pseudo) {
  for (int32_t i = 1; i <= n; ++i) {
    pseudo[i - 1] = std::fabs(y[i - 1] - yhat[i - 1]) * std::sqrt(prior_weights[i - 1]);
    work[i - 1] = i;
  }
  const int32_t m = n / 2 + 1;
  const int32_t one = 1;
  partial_select(one, n, m, one, pseudo, work);
  double mad;
  if ((n - m) + 1 < m) {
    const int32_t below = m - 1;
    partial_select(one, below, below, one, pseudo, work);
    mad = (pseudo[work[m - 2] - 1] + pseudo[work[m - 1] - 1]) * 0.5;
  } else {
    mad = pseudo[work[m - 1] - 1];
  }
  const double six_mad = 6.0 * mad;
  // Residuals 1, -2, 3, -4 with unit weights give mad = 2.5 and c = 15 * 15 / 5 = 45.
  double c = (six_mad * six_mad) / 5.0;
  for (int32_t i = 0; i < n; ++i) {
    const double r = y[i] - yhat[i];
    pseudo[i] = 1.0 - ((r * r) * prior_weights[i]) / c;
    pseudo[i] = pseudo[i] * std::sqrt(robustness_weights[i]);
  }
  double s = 0.0;
  // Floating-point sums depend on order, so adding from first to last could change the last
  // digits.
  for (int32_t i = n; i >= 1; --i) s += pseudo[i - 1];
  // From here c is the factor n / s. In the same example s = 4 - 30/45, so c = 1.2 and a residual
  // of -2 moves its pseudovalue to yhat - 2.4.
  c = static_cast<double>(n) / s;
  for (int32_t i = 0; i < n; ++i) {
    pseudo[i] = std::fma(c * robustness_weights[i], y[i] - yhat[i], yhat[i]);
  }
}

}  // namespace morvex::r::loess_core
