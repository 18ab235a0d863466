#include "fitting/loess_vertex_fits.h"

#include <cmath>

#include "fitting/loess_core_state.h"
#include "fitting/loess_interpolate.h"
#include "fitting/loess_local_fit.h"
#include "fitting/loess_messages.h"
#include "stats/blas.h"
#include "stats/qr.h"

namespace morvex::r::loess_core {
namespace {

constexpr int32_t kMaxD = 8;

}  // namespace

int32_t vleaf(const double* z, const int32_t* cut_dim, const double* cut_value,
              const int32_t* cell_lo, const int32_t* cell_hi, int32_t* leaves) {
  int32_t pending[kVleafPendingCapacity];
  int32_t npending = 0;
  int32_t nleaves = 0;
  int32_t stored = 0;
  int32_t p = 1;
  while (p != 0) {
    const int32_t dim = cut_dim[p - 1];
    if (dim == 0) {
      ++nleaves;
      if (stored < kVleafLeafCapacity) leaves[stored++] = p;
      p = npending > 0 ? pending[--npending] : 0;
    } else if (z[dim - 1] == cut_value[p - 1]) {
      // On the cut: both sides hold the point. A branch beyond the pending
      // list's capacity is not visited.
      if (npending < kVleafPendingCapacity) {
        pending[npending++] = cell_hi[p - 1];
      } else {
        loess_record_error(187);
      }
      p = cell_lo[p - 1];
    } else {
      p = z[dim - 1] <= cut_value[p - 1] ? cell_lo[p - 1] : cell_hi[p - 1];
    }
  }
  if (nleaves > kVleafLeafCapacity) loess_record_error(185);
  return stored;
}

void l2tr(const int32_t& n, const int32_t& d, const int32_t& nv, const int32_t& nvmax,
          const int32_t& ncmax, const int32_t& vc, const double* vertex_coords,
          const int32_t* perm, const int32_t* cut_dim, const double* cut_value,
          const int32_t* cell_lo, const int32_t* cell_hi, const int32_t* corners,
          const int32_t& q, const double& span, const double* x, const double* y,
          const double* weights, double& trace, double* diagonal, const int32_t& kernel,
          int32_t& k, int32_t* order, double* dist, double* eta, double* design,
          double* root_weights, const int32_t& od, double* trace_work, double& rcond,
          int32_t& sing, const int32_t& dd, const int32_t& tdeg, const int32_t* cdeg,
          int32_t* op_index, double* op_rows, const bool& op_request, double* vertex_values) {
  constexpr int32_t ld = kMaxFitColumns;
  if (k > q - 1) loess_record_error(104);
  if (k > kMaxFitColumns) loess_record_error(105);
  const bool want_diagonal = trace != 0.0;
  const int32_t rows = d + 1;
  if (want_diagonal) {
    for (int32_t i = 0; i < n; ++i) diagonal[i] = 0.0;
    for (int64_t i = 0; i < static_cast<int64_t>(rows) * nv; ++i) trace_work[i] = 0.0;
  }
  for (int32_t i = 1; i <= n; ++i) order[i - 1] = i;

  double sigma[ld], U[ld * ld], V[ld * ld], gamma[ld], qraux[ld], work[ld];
  double tol = 0.0;
  double point[kMaxD];
  int32_t leaves[kVleafLeafCapacity];
  const auto Um = [&](int32_t i, int32_t j) { return U[(i - 1) + (j - 1) * ld]; };
  const auto Vm = [&](int32_t i, int32_t j) { return V[(i - 1) + (j - 1) * ld]; };
  const auto vertex = [&](int32_t v, int32_t m) {
    return vertex_coords[static_cast<int64_t>(v - 1) + static_cast<int64_t>(m - 1) * nvmax];
  };
  const auto op_row = [&](int32_t j, int32_t l, int32_t i) -> double& {
    return op_rows[j + static_cast<int64_t>(l - 1) * rows +
                   static_cast<int64_t>(i - 1) * rows * nvmax];
  };
  const int32_t dims = d < kMaxD ? d : kMaxD;

  for (int32_t l = 1; l <= nv; ++l) {
    for (int32_t m = 1; m <= dims; ++m) point[m - 1] = vertex(l, m);
    double* coef = vertex_values + static_cast<int64_t>(l - 1) * rows;
    l2fit(point, n, d, q, span, x, order, y, weights, kernel, k, dist, eta, design, od,
          root_weights, rcond, sing, sigma, U, V, gamma, qraux, work, tol, dd, tdeg, cdeg, coef);
    // A design wider than the fixed buffers was not fitted (error 105 above).
    const bool fitted = k <= kMaxFitColumns;

    if (want_diagonal && fitted) {
      double* map = dist;  // the distances are no longer needed
      for (int32_t i = 0; i < n; ++i) map[i] = 0.0;
      for (int32_t i = 1; i <= q; ++i) map[order[i - 1] - 1] = i;
      const int32_t nleaves = vleaf(point, cut_dim, cut_value, cell_lo, cell_hi, leaves);
      double* column = trace_work + static_cast<int64_t>(l - 1) * rows;
      for (int32_t b = 0; b < nleaves; ++b) {
        const int32_t leaf = leaves[b];
        for (int32_t pos = cell_lo[leaf - 1]; pos <= cell_hi[leaf - 1]; ++pos) {
          const int32_t obs = perm[pos - 1];
          const auto i = static_cast<int32_t>(map[obs - 1]);
          if (i == 0) continue;
          if (order[i - 1] != obs) loess_record_error(194);
          for (int32_t e = 0; e < q; ++e) eta[e] = 0.0;
          eta[i - 1] = root_weights[i - 1];
          loess_core_check_cancel();
          int32_t info = 0;
          dqrsl(design, q, q, k, qraux, eta, nullptr, eta, nullptr, nullptr, nullptr, 1000, &info);
          for (int32_t j = 1; j <= k; ++j) {
            gamma[j - 1] = sigma[j - 1] > tol ? ddot(k, &U[(j - 1) * ld], 1, eta, 1) / sigma[j - 1]
                                              : 0.0;
          }
          for (int32_t j = 1; j <= rows; ++j) {
            column[j - 1] = j <= k ? ddot(k, &V[j - 1], ld, gamma, 1) : 0.0;
          }
          double at[kMaxD];
          for (int32_t m = 1; m <= dims; ++m) at[m - 1] = x[(obs - 1) + static_cast<int64_t>(m - 1) * n];
          const double term = eval(at, d, ncmax, vc, cut_dim, cut_value, cell_lo, cell_hi,
                                   corners, vertex_coords, nvmax, trace_work);
          diagonal[obs - 1] = diagonal[obs - 1] + term;
          for (int32_t j = 0; j < rows; ++j) column[j] = 0.0;
        }
      }
    }

    if (op_request) {
      if (k < d + 1) loess_record_error(196);
      for (int32_t i = 1; i <= q; ++i) {
        op_index[(l - 1) + static_cast<int64_t>(i - 1) * nvmax] = order[i - 1];
        for (int32_t j = 0; j <= d; ++j) op_row(j, l, i) = 0.0;
      }
      if (!fitted) continue;
      for (int32_t c = 1; c <= k; ++c) {
        for (int32_t e = 0; e < q; ++e) eta[e] = 0.0;
        for (int32_t e = 1; e <= k; ++e) eta[e - 1] = Um(e, c);
        loess_core_check_cancel();
        int32_t info = 0;
        dqrsl(design, q, q, k, qraux, eta, eta, nullptr, nullptr, nullptr, nullptr, 10000, &info);
        const double scale = sigma[c - 1] > tol ? 1.0 / sigma[c - 1] : 0.0;
        for (int32_t i = 1; i <= q; ++i) eta[i - 1] = (scale * root_weights[i - 1]) * eta[i - 1];
        for (int32_t i = 1; i <= q; ++i) {
          for (int32_t j = 0; j <= d; ++j) {
            op_row(j, l, i) = j < k ? std::fma(Vm(j + 1, c), eta[i - 1], op_row(j, l, i)) : 0.0;
          }
        }
      }
    }
  }

  if (want_diagonal) {
    double sum = 0.0;
    for (int32_t i = n; i >= 1; --i) sum += diagonal[i - 1];
    trace = n <= 0 ? 0.0 : sum;
  }
}

}  // namespace morvex::r::loess_core
