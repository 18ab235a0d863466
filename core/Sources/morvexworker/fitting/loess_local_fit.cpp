/*
 * Fits one weighted polynomial around a point and leaves its intermediate factors in the caller's
 * arrays. Squared distances select the q nearest observations and set their root weights, which
 * scale both the design and the response. The scaled design goes through QR, the triangle through
 * an SVD, and the coefficients come from the singular values above a tolerance. Degenerate input
 * is recorded as messages while the computation continues; cancellation leaves by exception.
 */
#include "fitting/loess_local_fit.h"

#include <cmath>

#include "fitting/loess_core_state.h"
#include "fitting/loess_messages.h"
#include "fitting/loess_select.h"
#include "stats/blas.h"
#include "stats/qr.h"
#include "stats/svd.h"

namespace morvex::r::loess_core {

// Must agree with the columns l2fit lays out. For d = 2, tdeg = 2 and degrees {2, 1} the count is
// 1 + 2 linear + 1 square + 1 cross product = 5; a predictor of degree 0 adds nothing.
int32_t local_fit_columns(int32_t d, int32_t tdeg, const int32_t* cdeg) {
  int32_t k = 1;
  if (tdeg >= 1) {
    for (int32_t j = 0; j < d; ++j) k += cdeg[j] >= 1 ? 1 : 0;
  }
  if (tdeg >= 2) {
    for (int32_t j = 0; j < d; ++j) {
      if (cdeg[j] < 1) continue;
      if (cdeg[j] >= 2) ++k;
      for (int32_t m = j + 1; m < d; ++m) k += cdeg[m] >= 1 ? 1 : 0;
    }
  }
  return k;
}

void l2fit(const double* point, const int32_t& n, const int32_t& d, const int32_t& q,
           const double& span, const double* x, int32_t* order, const double* y,
           const double* weights, const int32_t& kernel, int32_t& k, double* dist, double* eta,
           double* design, const int32_t& od, double* w, double& rcond, int32_t& sing,
           double* sigma, double* U, double* V, double* gamma, double* qraux, double* work,
           double& tol, const int32_t& dd, const int32_t& tdeg, const int32_t* cdeg,
           double* coef) {
  constexpr int32_t ld = kMaxFitColumns;
  const auto X = [&](int32_t i, int32_t j) {
    return x[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * n];
  };
  const auto O = [&](int32_t i) { return order[i - 1]; };
  const auto D = [&](int32_t i, int32_t j) -> double& {
    return design[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * q];
  };
  const auto Um = [&](int32_t i, int32_t j) -> double& { return U[(i - 1) + (j - 1) * ld]; };
  const auto Vm = [&](int32_t i, int32_t j) -> double& { return V[(i - 1) + (j - 1) * ld]; };

  loess_core_check_cancel();
  for (int32_t i = 1; i <= n; ++i) {
    double s = 0.0;
    // Distance uses the first dd predictors while the design uses d, so predictors after dd enter
    // the polynomial without shaping the neighbourhood.
    for (int32_t j = 1; j <= dd; ++j) {
      const double z = X(i, j) - point[j - 1];
      s = std::fma(z, z, s);
    }
    dist[i - 1] = s;
  }
  loess_core_check_cancel();
  partial_select(1, n, q, 1, dist, order);
  double rho = dist[O(q) - 1];
  // rho is a squared distance, so the radius itself grows by the square root of span: 9 with span
  // 2 becomes 18, a radius of 4.24 instead of 3.
  if (span > 1.0) rho = rho * span;
  if (rho <= 0.0) loess_record_error(120);

  double wmax = 0.0;
  for (int32_t i = 1; i <= q; ++i) {
    const int32_t o = O(i);
    if (kernel == 2) {
      w[i - 1] = dist[o - 1] < rho ? std::sqrt(weights[o - 1]) : 0.0;
    } else {
      const double r = std::sqrt(dist[o - 1] / rho);
      const double t = std::fma(-r, r * r, 1.0);
      // This is the root of the weight, because it multiplies rows of a least-squares problem. At
      // half the radius t is 0.875 and, for an observation weight of 1, the root is about 0.818.
      w[i - 1] = std::sqrt(weights[o - 1] * (t * t * t));
    }
    if (w[i - 1] > wmax) wmax = w[i - 1];
  }
  if (wmax == 0.0) {
    record_real_warning("at ", point, dd, 1);
    record_real_warning("radius ", &rho, 1, 1);
    loess_record_error(121);
  }

  // Below degree 2 the caller's k is used as it stands and must match the columns filled below.
  if (tdeg >= 2) k = local_fit_columns(d, tdeg, cdeg);
  for (int32_t j = 0; j <= od; ++j) coef[j] = 0.0;
  if (k > kMaxFitColumns) return;  // the callers record the capacity error

  // The weighted design in the Part's column order.
  int32_t col = 1;
  for (int32_t i = 1; i <= q; ++i) D(i, 1) = w[i - 1];
  if (tdeg >= 1) {
    for (int32_t j = 1; j <= d; ++j) {
      if (cdeg[j - 1] < 1) continue;
      ++col;
      // Centring on the point makes the first coefficient the fitted value there and the linear
      // ones its slopes.
      for (int32_t i = 1; i <= q; ++i) D(i, col) = w[i - 1] * (X(O(i), j) - point[j - 1]);
    }
  }
  if (tdeg >= 2) {
    for (int32_t j = 1; j <= d; ++j) {
      if (cdeg[j - 1] < 1) continue;
      if (cdeg[j - 1] >= 2) {
        ++col;
        for (int32_t i = 1; i <= q; ++i) {
          const double z = X(O(i), j) - point[j - 1];
          D(i, col) = (z * z) * w[i - 1];
        }
      }
      // Cross products follow their predictor's square, so two predictors of degree 2 give 1, a,
      // b, a*a, a*b, b*b.
      for (int32_t m = j + 1; m <= d; ++m) {
        if (cdeg[m - 1] < 1) continue;
        ++col;
        for (int32_t i = 1; i <= q; ++i) {
          const double zj = X(O(i), j) - point[j - 1];
          const double zm = X(O(i), m) - point[m - 1];
          D(i, col) = (zj * w[i - 1]) * zm;
        }
      }
    }
  }
  for (int32_t i = 1; i <= q; ++i) eta[i - 1] = w[i - 1] * y[O(i) - 1];

  // Equilibration: the kept norms undo it on V below.
  double colnorm[kMaxFitColumns];
  for (int32_t j = 1; j <= k; ++j) {
    double s = 0.0;
    for (int32_t i = 1; i <= q; ++i) s = std::fma(D(i, j), D(i, j), s);
    const double norm = std::sqrt(s);
    if (norm > 0.0) {
      for (int32_t i = 1; i <= q; ++i) D(i, j) = D(i, j) / norm;
      colnorm[j - 1] = norm;
    } else {
      // A zero column keeps divisor 1, which avoids 0/0 here and in the scaling of V.
      colnorm[j - 1] = 1.0;
    }
  }

  loess_core_check_cancel();
  int32_t jpvt_unused[kMaxFitColumns] = {};
  // Job 0 means no pivoting, so columns keep their order and colnorm still matches them.
  dqrdc(design, q, q, k, qraux, jpvt_unused, nullptr, 0);
  loess_core_check_cancel();
  int32_t info = 0;
  // Job 1000 asks only for Q'y, which replaces eta.
  dqrsl(design, q, q, k, qraux, eta, nullptr, eta, nullptr, nullptr, nullptr, 1000, &info);

  for (int32_t i = 1; i <= k; ++i) {
    // Below its diagonal design holds the Householder vectors, so zeros are written there instead
    // of copying.
    for (int32_t j = 1; j <= k; ++j) Um(i, j) = i <= j ? D(i, j) : 0.0;
  }
  double e[kMaxFitColumns];
  dsvdc(U, ld, k, k, sigma, e, U, ld, V, ld, work, 21, &info);
  if (info != 0) loess_record_error(182);

  tol = sigma[0] * 2.220446049250313e-14;
  // rcond is a running minimum over the caller's fits, and sing counts the near-singular ones,
  // which limits the warnings.
  rcond = std::fmin(rcond, sigma[k - 1] / sigma[0]);
  if (sigma[k - 1] <= tol) {
    ++sing;
    if (sing == 1) {
      record_real_warning("pseudoinverse used at", point, d, 1);
      const double radius = std::sqrt(rho);
      record_real_warning("neighborhood radius", &radius, 1, 1);
      record_real_warning("reciprocal condition number ", &rcond, 1, 1);
    } else if (sing == 2) {
      record_real_warning("There are other near singularities as well.", &rho, 1, 1);
    }
  }

  for (int32_t j = 1; j <= k; ++j) {
    // Row j of V belongs to design column j, so this returns the coefficients to the original
    // units.
    for (int32_t m = 1; m <= k; ++m) Vm(j, m) = Vm(j, m) / colnorm[j - 1];
  }
  for (int32_t j = 1; j <= k; ++j) {
    // Directions at or below tol contribute nothing, which gives the pseudo-inverse solution
    // instead of dividing by a tiny value.
    gamma[j - 1] = sigma[j - 1] > tol ? ddot(k, &Um(1, j), 1, eta, 1) / sigma[j - 1] : 0.0;
  }
  for (int32_t j = 0; j <= od; ++j) {
    // Entries past the last column are 0: with k = 3 and od = 3, coef[3] is 0.
    coef[j] = j < k ? ddot(k, &Vm(j + 1, 1), ld, gamma, 1) : 0.0;
  }
}

}  // namespace morvex::r::loess_core
