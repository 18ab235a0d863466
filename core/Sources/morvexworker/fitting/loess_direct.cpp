/*
 * Fits a separate local regression at every requested point, and can turn fits into the linear
 * operator that maps the observations to fitted values. lowesf and lowesl only unpack the slots of
 * iv and dv; the work is done by ehg136, which calls l2fit point by point, and by
 * loess_vertex_operator, which interpolates stored vertex rows with eval. Slot 28 of iv is a
 * status that both entry points check: lowesf accepts 171 to 174 and leaves 172, while lowesl
 * expects 173. Errors are recorded and most paths then carry on, so callers have to look at the
 * recorded messages.
 */
#include "fitting/loess_direct.h"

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

constexpr int32_t kMaxD = 8;

// A slot holds a one-based start position, hence the two subtractions: if slot 22 holds 51, the
// block begins at iv + 50.
int32_t* ints_at(int32_t* iv, int32_t slot) { return iv + (iv[slot - 1] - 1); }
double* reals_at(int32_t* iv, double* dv, int32_t slot) { return dv + (iv[slot - 1] - 1); }

}  // namespace

void lowesf(const double* x, const double* y, const double* weights, int32_t* iv, double* dv,
            const int32_t& m, const double* z, double* L, const int32_t& ihat, double* s) {
  const auto I = [&](int32_t slot) -> int32_t& { return iv[slot - 1]; };
  if (I(28) < 171 || I(28) > 174) loess_record_error(171);
  I(28) = 172;
  if (I(14) < I(19)) loess_record_error(186);
  const int32_t od = 0;
  // k, rcond and sing are passed as references into iv and dv, so whatever the fits store in them
  // stays in the workspace after the call.
  ehg136(z, m, m, I(3), I(2), I(19), dv[0], x, ints_at(iv, 22), y, weights, I(20), I(29),
         reals_at(iv, dv, 15), reals_at(iv, dv, 16), reals_at(iv, dv, 18), od, L, ihat,
         reals_at(iv, dv, 26), dv[3], I(30), I(33), I(32), &iv[41 - 1], s);
}

void ehg136(const double* z, const int32_t& ldz, const int32_t& m, const int32_t& n,
            const int32_t& d, const int32_t& q, const double& span, const double* x,
            int32_t* order, const double* y, const double* weights, const int32_t& kernel,
            int32_t& k, double* dist, double* eta, double* design, const int32_t& od, double* L,
            const int32_t& ihat, double* w, double& rcond, int32_t& sing, const int32_t& dd,
            const int32_t& tdeg, const int32_t* cdeg, double* s) {
  constexpr int32_t ld = kMaxFitColumns;
  if (k > q - 1) loess_record_error(104);
  // The stack arrays below have room for kMaxFitColumns columns. A larger k is recorded here, and
  // the operator step further down is skipped for it.
  if (k > kMaxFitColumns) loess_record_error(105);
  // The order is reset once per call, not once per point: each l2fit starts from the arrangement
  // the previous point left. After a fit, order[i - 1] names the observation behind row i of the
  // design.
  for (int32_t i = 1; i <= n; ++i) order[i - 1] = i;
  double sigma[ld], U[ld * ld], V[ld * ld], gamma[ld], qraux[ld], work[ld];
  double tol = 0.0;
  double point[kMaxD];
  double coef[1 + 2 * kMaxD + kMaxD * kMaxD];  // od + 1 coefficients, od <= 15 here
  const int32_t dims = d < kMaxD ? d : kMaxD;
  const auto um = static_cast<int64_t>(m);
  for (int32_t l = 1; l <= m; ++l) {
    for (int32_t c = 1; c <= dims; ++c) point[c - 1] = z[(l - 1) + static_cast<int64_t>(c - 1) * ldz];
    l2fit(point, n, d, q, span, x, order, y, weights, kernel, k, dist, eta, design, od, w, rcond,
          sing, sigma, U, V, gamma, qraux, work, tol, dd, tdeg, cdeg, coef);
    s[l - 1] = coef[0];
    if (k > kMaxFitColumns) continue;  // not fitted: the operator stays as it is
    if (ihat == 2) {
      // Only the q neighbours get a coefficient below, so the whole row is cleared first.
      // Otherwise observations outside the neighbourhood would keep whatever the caller's buffer
      // held.
      for (int32_t c = 1; c <= n; ++c) L[(l - 1) + (c - 1) * um] = 0.0;
      // Row l of L is built as a sum over the singular directions j: column j of U is carried
      // through Q, divided by sigma j, weighted, and multiplied by the first entry of V's column
      // j. Only the first row of V is needed because the fitted value is the first coefficient.
      for (int32_t j = 1; j <= k; ++j) {
        // dqrsl works on a vector of length q, so the entries after the k taken from U must be
        // zero.
        for (int32_t i = 0; i < q; ++i) eta[i] = 0.0;
        for (int32_t i = 1; i <= k; ++i) eta[i - 1] = U[(i - 1) + (j - 1) * ld];
        loess_core_check_cancel();
        int32_t info = 0;
        dqrsl(design, q, q, k, qraux, eta, eta, nullptr, nullptr, nullptr, nullptr, 10000, &info);
        // A direction whose singular value does not exceed tol is dropped instead of divided by,
        // which keeps a rank-deficient fit finite. A sigma of 4 above tol gives 0.25.
        const double scale = tol < sigma[j - 1] ? 1.0 / sigma[j - 1] : 0.0;
        // The regression was solved on weighted rows, so the weight is multiplied back in to get a
        // coefficient for the plain y value.
        for (int32_t i = 1; i <= q; ++i) eta[i - 1] = eta[i - 1] * (scale * w[i - 1]);
        const double v1j = V[(j - 1) * ld];
        for (int32_t i = 1; i <= q; ++i) {
          // order turns the neighbour's row into its observation column. With m = 50, l = 3 and
          // order[0] = 10, the cell is L[2 + 9 * 50] = L[452].
          double& cell = L[(l - 1) + (order[i - 1] - 1) * um];
          cell = std::fma(v1j, eta[i - 1], cell);
        }
      }
    } else if (ihat == 1) {
      if (m != n) loess_record_error(123);
      const int32_t last = q - 1 > 1 ? q - 1 : 1;
      int32_t i = 1;
      // Finds the design row that belongs to observation l itself. The bound ends the walk when l
      // is not met, as can happen when z is not the data; row q then stands in, so the index stays
      // inside eta and w.
      while (order[i - 1] != l) {
        ++i;
        if (i > last) {
          loess_record_error(123);
          i = q;
          break;
        }
      }
      // The diagonal needs the effect of one observation only, so a single weighted unit vector
      // goes through Q transposed. That costs one dqrsl call per point, against k calls for a full
      // row.
      for (int32_t e = 0; e < q; ++e) eta[e] = 0.0;
      eta[i - 1] = w[i - 1];
      loess_core_check_cancel();
      int32_t info = 0;
      dqrsl(design, q, q, k, qraux, eta, nullptr, eta, nullptr, nullptr, nullptr, 1000, &info);
      for (int32_t j = 1; j <= k; ++j) {
        double g = 0.0;
        for (int32_t r = 1; r <= k; ++r) g = std::fma(U[(r - 1) + (j - 1) * ld], eta[r - 1], g);
        gamma[j - 1] = tol < sigma[j - 1] ? g / sigma[j - 1] : 0.0;
      }
      // The stride ld walks along the first row of the column-major V.
      L[l - 1] = ddot(k, V, ld, gamma, 1);
    }
  }
}

void lowesl(int32_t* iv, double* dv, const int32_t& m, const double* z, double* L) {
  const auto I = [&](int32_t slot) -> int32_t& { return iv[slot - 1]; };
  if (I(28) == 172) loess_record_error(172);
  if (I(28) != 173) loess_record_error(173);
  // Both slots hold start positions in dv. Equal starts mean that the block for the operator rows
  // has no length.
  if (I(34) == I(26)) {
    // No operator arrays were reserved: there is nothing to read.
    loess_record_error(175);
    return;
  }
  loess_vertex_operator(m, z, L, I(2), I(3), I(19), I(6), I(17), I(4), ints_at(iv, 7),
                        reals_at(iv, dv, 12), ints_at(iv, 10), ints_at(iv, 9), ints_at(iv, 8),
                        reals_at(iv, dv, 11), I(14), reals_at(iv, dv, 24), reals_at(iv, dv, 34),
                        ints_at(iv, 25));
}

// Interpolation is linear in the vertex values, so column j of L is the surface obtained when each
// vertex value and slope is replaced by its coefficient for observation j. Each column therefore
// costs m calls of eval.
void loess_vertex_operator(const int32_t& m, const double* z, double* L, const int32_t& d,
                           const int32_t& n, const int32_t& q, const int32_t& nv,
                           const int32_t& ncmax, const int32_t& vc, const int32_t* cut_dim,
                           const double* cut_value, const int32_t* cell_lo,
                           const int32_t* cell_hi, const int32_t* corners,
                           const double* vertex_coords, const int32_t& nvmax, double* value_work,
                           const double* op_rows, int32_t* op_index) {
  const int32_t rows = d + 1;
  const auto um = static_cast<int64_t>(m);
  const auto index = [&](int32_t i, int32_t p) -> int32_t& {
    return op_index[(i - 1) + static_cast<int64_t>(p - 1) * nvmax];
  };
  double point[kMaxD];
  const int32_t dims = d < kMaxD ? d : kMaxD;
  // Where each observation stands in each vertex's neighbour list, gathered
  // once: the search from position q down for every (observation, vertex)
  // pair would stride through the index array n x nv x q times. A vertex's
  // neighbours are distinct, so the search finds at most this one position.
  std::vector<int64_t> first(static_cast<size_t>(n) + 2, 0);
  for (int32_t i = 1; i <= nv; ++i) {
    for (int32_t p = 1; p <= q; ++p) {
      const int32_t obs = index(i, p);
      // Counting one place ahead makes the running sum below yield start positions. With n = 3 and
      // 2, 0 and 1 entries, first becomes 0, 0, 2, 2, 3: observation 1 owns slots 0 and 1,
      // observation 2 none, observation 3 slot 2.
      if (obs >= 1 && obs <= n) ++first[static_cast<size_t>(obs) + 1];
    }
  }
  for (size_t j = 1; j < first.size(); ++j) first[j] += first[j - 1];
  std::vector<int32_t> at_vertex(static_cast<size_t>(first.back()));
  std::vector<int32_t> at_position(at_vertex.size());
  // A separate write cursor per observation, because first is still needed as the list of ranges
  // when the columns are built.
  std::vector<int64_t> fill(first.begin(), first.end() - 1);
  for (int32_t i = 1; i <= nv; ++i) {
    // Positions from q down, so that a repeated observation keeps the one
    // the search would find.
    for (int32_t p = q; p >= 1; --p) {
      const int32_t obs = index(i, p);
      // This must skip exactly the entries the counting pass skipped, or the slots would no longer
      // match the ranges.
      if (obs < 1 || obs > n) continue;
      const int64_t slot = fill[static_cast<size_t>(obs)]++;
      at_vertex[static_cast<size_t>(slot)] = i;
      at_position[static_cast<size_t>(slot)] = p;
    }
  }
  // Holds the last observation that filled each vertex. Since j starts at 1, the initial 0 matches
  // none, and the array never has to be cleared between observations.
  std::vector<int32_t> seen(static_cast<size_t>(nv) + 1, 0);
  for (int32_t j = 1; j <= n; ++j) {
    // Vertices that do not have j among their neighbours must contribute zero, not the
    // coefficients of the previous observation.
    for (int64_t e = 0; e < static_cast<int64_t>(rows) * nv; ++e) value_work[e] = 0.0;
    for (int32_t i = 1024; i <= nv; i += 1024) loess_core_check_cancel();
    for (int64_t e = first[static_cast<size_t>(j)]; e < first[static_cast<size_t>(j) + 1]; ++e) {
      const int32_t i = at_vertex[static_cast<size_t>(e)];
      if (seen[static_cast<size_t>(i)] == j) continue;  // the highest position only
      seen[static_cast<size_t>(i)] = j;
      const int32_t p = at_position[static_cast<size_t>(e)];
      // op_rows is laid out as rows x nvmax x q. With rows = 2, nvmax = 200, vertex 3 and position
      // 2, the copy reads entries 404 and 405 and writes value_work entries 4 and 5.
      for (int32_t c = 0; c < rows; ++c) {
        value_work[c + static_cast<int64_t>(i - 1) * rows] =
            op_rows[c + static_cast<int64_t>(i - 1) * rows +
                    static_cast<int64_t>(p - 1) * rows * nvmax];
      }
    }
    for (int32_t i = 1; i <= m; ++i) {
      if (i % 1024 == 0) loess_core_check_cancel();
      for (int32_t c = 1; c <= dims; ++c) point[c - 1] = z[(i - 1) + static_cast<int64_t>(c - 1) * m];
      L[(i - 1) + static_cast<int64_t>(j - 1) * um] =
          eval(point, d, ncmax, vc, cut_dim, cut_value, cell_lo, cell_hi, corners, vertex_coords,
               nvmax, value_work);
    }
  }
}

}  // namespace morvex::r::loess_core
