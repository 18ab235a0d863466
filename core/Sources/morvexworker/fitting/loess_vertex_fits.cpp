/*
 * Fits the local regression at each vertex of the k-d tree and stores its value and slopes for
 * interpolation. On request l2tr also derives how those coefficients depend on each observation,
 * in two forms: the diagonal of the operator with its trace, or the operator rows per vertex. Both
 * reuse the QR and singular value factors that l2fit has just left for the vertex, so they must
 * run before the next fit. vleaf finds the cells that touch a vertex, and householder_qty_lanes
 * applies the QR reflections to several observations at once.
 */
#include "fitting/loess_vertex_fits.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fitting/loess_core_state.h"
#include "fitting/loess_interpolate.h"
#include "fitting/loess_local_fit.h"
#include "fitting/loess_messages.h"
#include "stats/blas.h"
#include "stats/qr.h"

namespace morvex::r::loess_core {
namespace {

// Size of the stack buffers for one point.
constexpr int32_t kMaxD = 8;

}  // namespace

// Each lane takes dqrsl's fused multiply-adds in dqrsl's order; the lanes
// share only the passes over the design, where one observation at a time
// would wait on every multiply-add of its single running sum.
void householder_qty_lanes(const double* design, int32_t q, int32_t k, const double* qraux,
                           const int32_t* row, const double* weight, double* work) {
  // The lanes are interleaved: entry r of lane b is at r * kLanes + b, so one load takes the same
  // row from four lanes.
  std::fill(work, work + static_cast<int64_t>(q) * kLanes, 0.0);
  // Each lane starts as a unit vector scaled by its weight; a lane of weight 0 stays zero
  // throughout.
  for (int32_t b = 0; b < kLanes; ++b) work[static_cast<int64_t>(row[b]) * kLanes + b] = weight[b];
  // The last row has nothing below it to eliminate, so at most q - 1 reflections exist.
  const int32_t ju = std::min(k, q - 1);
  for (int32_t j = 1; j <= ju; ++j) {
    const double first = qraux[j - 1];
    // A zero here means that no reflection was stored for this column.
    if (first == 0.0) continue;
    // The diagonal of design holds R, so the leading entry of the reflection vector comes from
    // qraux instead.
    const double* below = design + static_cast<int64_t>(j - 1) * q;  // below the diagonal from [j]
    double* head = work + static_cast<int64_t>(j - 1) * kLanes;
    const __m256d f = _mm256_set1_pd(first);
    __m256d s0 = _mm256_fmadd_pd(f, _mm256_loadu_pd(head), _mm256_setzero_pd());
    __m256d s1 = _mm256_fmadd_pd(f, _mm256_loadu_pd(head + 4), _mm256_setzero_pd());
    for (int32_t r = j; r < q; ++r) {
      const __m256d u = _mm256_set1_pd(below[r]);
      const double* v = work + static_cast<int64_t>(r) * kLanes;
      s0 = _mm256_fmadd_pd(u, _mm256_loadu_pd(v), s0);
      s1 = _mm256_fmadd_pd(u, _mm256_loadu_pd(v + 4), s1);
    }
    // t = -s / first; a lane whose t is 0 is left alone, as daxpy leaves it.
    const __m256d sign = _mm256_set1_pd(-0.0);
    // Flipping the sign bit negates the sum, zeros included.
    const __m256d t0 = _mm256_div_pd(_mm256_xor_pd(s0, sign), f);
    const __m256d t1 = _mm256_div_pd(_mm256_xor_pd(s1, sign), f);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d keep0 = _mm256_cmp_pd(t0, zero, _CMP_EQ_OQ);
    const __m256d keep1 = _mm256_cmp_pd(t1, zero, _CMP_EQ_OQ);
    const auto update = [&](double* v, __m256d u) {
      const __m256d a = _mm256_loadu_pd(v);
      const __m256d b = _mm256_loadu_pd(v + 4);
      // Takes the old value where t is 0, because adding a zero product could still turn -0.0 into
      // 0.0 or bring in a NaN.
      _mm256_storeu_pd(v, _mm256_blendv_pd(_mm256_fmadd_pd(t0, u, a), a, keep0));
      _mm256_storeu_pd(v + 4, _mm256_blendv_pd(_mm256_fmadd_pd(t1, u, b), b, keep1));
    };
    update(head, f);
    for (int32_t r = j; r < q; ++r) update(work + static_cast<int64_t>(r) * kLanes, _mm256_set1_pd(below[r]));
  }
}

// Walks down from cell 1 and collects the leaves that contain z, lower sides first. In the
// correction curve's tree, z = 0.3705 lies on the cut of cell 1: cell 3 is put aside, the walk
// through cells 2 and 5 ends in leaf 11, and cell 3 then leads through cell 6 to leaf 12.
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
      // Counting goes on past the capacity so that the overflow can be recorded after the walk,
      // while the stored list stays within bounds.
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

// Runs one local fit per vertex. trace is both input and output: nonzero on entry asks for the
// diagonal, and it then returns the sum of that diagonal.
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
    // trace_work has the layout of vertex_values and must be zero outside the column in use,
    // because eval reads the vertices of a whole cell.
    for (int64_t i = 0; i < static_cast<int64_t>(rows) * nv; ++i) trace_work[i] = 0.0;
  }
  // Set up once as the identity; after each fit the first q entries name the observations that fit
  // used.
  for (int32_t i = 1; i <= n; ++i) order[i - 1] = i;

  double sigma[ld], U[ld * ld], V[ld * ld], gamma[ld], qraux[ld], work[ld];
  double tol = 0.0;
  double point[kMaxD];
  int32_t leaves[kVleafLeafCapacity];
  std::vector<double> lane_work;
  const auto Um = [&](int32_t i, int32_t j) { return U[(i - 1) + (j - 1) * ld]; };
  const auto Vm = [&](int32_t i, int32_t j) { return V[(i - 1) + (j - 1) * ld]; };
  const auto vertex = [&](int32_t v, int32_t m) {
    return vertex_coords[static_cast<int64_t>(v - 1) + static_cast<int64_t>(m - 1) * nvmax];
  };
  // The coefficient index j runs fastest, then the vertex, then the neighbour. For d = 1 and nvmax
  // = 10, op_row(1, 3, 2) is at 1 + 2 * 2 + 1 * 20 = 25.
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
      // Inverts order: map gives an observation's position among the q used, or 0 if it was not
      // used.
      for (int32_t i = 1; i <= q; ++i) map[order[i - 1] - 1] = i;
      // A vertex usually lies on cuts, so several leaves can touch it. Observations in other
      // leaves are interpolated from other vertices and get nothing from this one.
      const int32_t nleaves = vleaf(point, cut_dim, cut_value, cell_lo, cell_hi, leaves);
      double* column = trace_work + static_cast<int64_t>(l - 1) * rows;
      lane_work.resize(static_cast<size_t>(q) * kLanes);
      const int32_t qty_rows = std::min(k, q);
      int32_t lane_obs[kLanes];
      int32_t lane_row[kLanes];
      double lane_weight[kLanes];
      int32_t lanes = 0;
      const auto flush = [&] {
        // Unused lanes get weight 0 on row 0, so a partial batch runs through the same code.
        for (int32_t b = lanes; b < kLanes; ++b) {
          lane_row[b] = 0;
          lane_weight[b] = 0.0;
        }
        householder_qty_lanes(design, q, k, qraux, lane_row, lane_weight, lane_work.data());
        for (int32_t b = 0; b < lanes; ++b) {
          const int32_t obs = lane_obs[b];
          // Qty has q entries; with q < k the products below read eta past them, into
          // the workspace that follows it, exactly as the one-lane path does.
          for (int32_t e = 0; e < qty_rows; ++e) {
            eta[e] = lane_work[static_cast<size_t>(e) * kLanes + static_cast<size_t>(b)];
          }
          for (int32_t j = 1; j <= k; ++j) {
            // Applies the pseudoinverse: singular values at or below tol contribute 0 instead of a
            // division by a tiny number.
            gamma[j - 1] = sigma[j - 1] > tol ? ddot(k, &U[(j - 1) * ld], 1, eta, 1) / sigma[j - 1]
                                              : 0.0;
          }
          for (int32_t j = 1; j <= rows; ++j) {
            // Row j of V times gamma gives the change in coefficient j per unit of this
            // observation's y. Stepping by ld walks along that row.
            column[j - 1] = j <= k ? ddot(k, &V[j - 1], ld, gamma, 1) : 0.0;
          }
          double at[kMaxD];
          for (int32_t m = 1; m <= dims; ++m) at[m - 1] = x[(obs - 1) + static_cast<int64_t>(m - 1) * n];
          // With the other vertices at zero, the interpolated value is this vertex's share of the
          // observation's diagonal entry; the loop over vertices adds up the shares.
          const double term = eval(at, d, ncmax, vc, cut_dim, cut_value, cell_lo, cell_hi,
                                   corners, vertex_coords, nvmax, trace_work);
          diagonal[obs - 1] = diagonal[obs - 1] + term;
          // Cleared for the next lane and, after the last one, for the next vertex.
          for (int32_t j = 0; j < rows; ++j) column[j] = 0.0;
        }
        lanes = 0;
      };
      for (int32_t b = 0; b < nleaves; ++b) {
        const int32_t leaf = leaves[b];
        // For a leaf, cell_lo and cell_hi are not children but the first and last position of its
        // observations in perm.
        for (int32_t pos = cell_lo[leaf - 1]; pos <= cell_hi[leaf - 1]; ++pos) {
          const int32_t obs = perm[pos - 1];
          const auto i = static_cast<int32_t>(map[obs - 1]);
          // An observation outside the q used has no influence on this fit.
          if (i == 0) continue;
          if (order[i - 1] != obs) loess_record_error(194);
          loess_core_check_cancel();
          lane_obs[lanes] = obs;
          lane_row[lanes] = i - 1;
          // The weights follow the order of the fit, so they are indexed by position and not by
          // observation.
          lane_weight[lanes] = root_weights[i - 1];
          if (++lanes == kLanes) flush();
        }
      }
      if (lanes > 0) flush();
    }

    if (op_request) {
      if (k < d + 1) loess_record_error(196);
      for (int32_t i = 1; i <= q; ++i) {
        // Records which observation each neighbour position stands for, since order changes with
        // the vertex.
        op_index[(l - 1) + static_cast<int64_t>(i - 1) * nvmax] = order[i - 1];
        for (int32_t j = 0; j <= d; ++j) op_row(j, l, i) = 0.0;
      }
      if (!fitted) continue;
      // Builds the rows one singular component at a time: column c of U, padded with zeros to
      // length q, is multiplied by Q, scaled and weighted, then added in proportion to column c of
      // V. This yields the coefficients for all q neighbours together, where the diagonal code
      // goes observation by observation.
      for (int32_t c = 1; c <= k; ++c) {
        for (int32_t e = 0; e < q; ++e) eta[e] = 0.0;
        for (int32_t e = 1; e <= k; ++e) eta[e - 1] = Um(e, c);
        loess_core_check_cancel();
        int32_t info = 0;
        // Job 10000 asks dqrsl for Q times the vector alone, and eta serves as both input and
        // output.
        dqrsl(design, q, q, k, qraux, eta, eta, nullptr, nullptr, nullptr, nullptr, 10000, &info);
        const double scale = sigma[c - 1] > tol ? 1.0 / sigma[c - 1] : 0.0;
        for (int32_t i = 1; i <= q; ++i) eta[i - 1] = (scale * root_weights[i - 1]) * eta[i - 1];
        for (int32_t i = 1; i <= q; ++i) {
          for (int32_t j = 0; j <= d; ++j) {
            // Coefficients the design has no column for stay 0.
            op_row(j, l, i) = j < k ? std::fma(Vm(j + 1, c), eta[i - 1], op_row(j, l, i)) : 0.0;
          }
        }
      }
    }
  }

  if (want_diagonal) {
    double sum = 0.0;
    // Adds from the last observation to the first; another order could change the final bits of
    // the trace.
    for (int32_t i = n; i >= 1; --i) sum += diagonal[i - 1];
    trace = n <= 0 ? 0.0 : sum;
  }
}

}  // namespace morvex::r::loess_core
