/*
 * Computes the trace of the loess operator L and the two sums delta1 and delta2 by separate
 * routes. The exact route forms (I - L)(I - L)' from the full matrix. The approximate route starts
 * from a trace, which loess_approx_trace can estimate from tau, d and span;
 * loess_approx_statistics then blends two loess_delta_approx results, each built from the
 * coefficient table and the correction curve. That curve is held as constant k-d tree arrays and
 * goes through the same eval that l2tr uses.
 */
#include "fitting/loess_statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fitting/loess_core_state.h"
#include "fitting/loess_interpolate.h"
#include "fitting/loess_messages.h"
#include "stats/blas.h"

namespace morvex::r::loess_core {
namespace {

// (c1, c2, c3) by delta, degree and d; group start 24(delta-1) + 12(degree-1) + 3(d-1).
constexpr double kDeltaCoefficients[48] = {
    0.297162,  0.380266,  0.5886043, 0.4263766, 0.3346498, 0.6271053, 0.5241198, 0.3484836,
    0.6687687, 0.6338795, 0.4076457, 0.7207693, 0.1611761, 0.3091323, 0.4401023, 0.2939609,
    0.3580278, 0.5555741, 0.397239,  0.4171278, 0.6293196, 0.4675173, 0.469907,  0.6674802,
    0.2848308, 0.2254512, 0.2914126, 0.5393624, 0.251723,  0.389897,  0.7603231, 0.2969113,
    0.474013,  0.9664956, 0.3629838, 0.5348889, 0.207567,  0.2822574, 0.2369957, 0.3911566,
    0.2981154, 0.3623232, 0.5508869, 0.3501989, 0.4371032, 0.7002667, 0.4291632, 0.493037};

// The table stops at d = 4, and beyond it the last step is continued linearly. For delta 1, degree
// 1 and which 0, d = 5 gives 0.6338795 + (0.6338795 - 0.5241198) = 0.7436392.
double coefficient(int32_t delta, int32_t degree, int32_t d, int32_t which) {
  const auto at = [&](int32_t dim) {
    return kDeltaCoefficients[24 * (delta - 1) + 12 * (degree - 1) + 3 * (dim - 1) + which];
  };
  if (d <= 4) return at(d);
  return std::fma(static_cast<double>(d - 4), at(4) - at(3), at(4));
}

// The correction curve's tree, in the layout of the core's k-d tree arrays.
constexpr int32_t kCorrectionNv = 10;
constexpr int32_t kCorrectionNc = 17;
// The two outer vertices lie just outside [0, 1], so a z clamped to that range falls inside the
// tree.
constexpr double kCorrectionCoords[kCorrectionNv] = {-0.005, 1.005,  0.3705, 0.2017, 0.5591,
                                                     0.1204, 0.2815, 0.4536, 0.7132, 0.8751};
// Two entries per vertex, the value first: vertex 3, at 0.3705, has the value -0.053718 and then
// the slope -0.3495.
constexpr double kCorrectionValues[2 * kCorrectionNv] = {
    -0.090572, 4.4844,  -0.010856, -0.7736, -0.053718, -0.3495,  0.026152,
    -0.7286,   -0.058387, 0.1611,  0.095807, -0.7978, -0.031926, -0.4457,
    -0.06417,  0.032813, -0.020636, 0.335,   0.040172, -0.041032};
// A 0 marks a leaf; the cells with a 1 have their cut value and 1-based children in the arrays
// below.
constexpr int32_t kCorrectionCutDim[kCorrectionNc] = {1, 1, 1, 1, 1, 1, 1, 0, 0,
                                                      0, 0, 0, 0, 0, 1, 0, 0};
constexpr double kCorrectionCutValue[kCorrectionNc] = {
    0.3705, 0.2017, 0.5591, 0.1204, 0.2815, 0.4536, 0.7132, 0, 0, 0, 0, 0, 0, 0, 0.8751, 0, 0};
constexpr int32_t kCorrectionLo[kCorrectionNc] = {2, 4, 6, 8, 10, 12, 14, 0, 0,
                                                  0, 0, 0, 0, 0, 16, 0, 0};
constexpr int32_t kCorrectionHi[kCorrectionNc] = {3, 5, 7, 9, 11, 13, 15, 0, 0,
                                                  0, 0, 0, 0, 0, 17, 0, 0};
// One vertex pair per cell: cell 1 spans vertices 1 and 2, and its cut at vertex 3 gives cell 2
// (1, 3) and cell 3 (3, 2).
constexpr int32_t kCorrectionCorners[2 * kCorrectionNc] = {
    1, 2, 1, 3, 3, 2, 1, 4, 4, 3, 3, 5, 5, 2, 1, 6, 6,
    4, 4, 7, 7, 3, 3, 8, 8, 5, 5, 9, 9, 2, 9, 10, 10, 2};

}  // namespace

double loess_delta_correction(const double& z) {
  const int32_t d = 1, ncmax = kCorrectionNc, vc = 2, nvmax = kCorrectionNv;
  return eval(&z, d, ncmax, vc, kCorrectionCutDim, kCorrectionCutValue, kCorrectionLo,
              kCorrectionHi, kCorrectionCorners, kCorrectionCoords, nvmax, kCorrectionValues);
}

void loess_delta_approx(const double& trL, const int32_t& n, const int32_t& degree,
                        const int32_t& tau, const int32_t& d, const int32_t& sing, int32_t& dk,
                        double& delta1, double& delta2) {
  dk = degree == 0 ? 1 : degree == 1 ? d + 1 : (d + 2) * (d + 1) / 2;
  const double corx = std::sqrt(static_cast<double>(tau) / static_cast<double>(n));
  // z is 0 at trL = n and 1 at trL = tau, so it places the trace between its two limits.
  double z = (std::sqrt(static_cast<double>(tau) / trL) - corx) / (1.0 - corx);
  if (sing == 0 && z > 1.0) {
    record_real_warning("Chernobyl! trL<k", &trL, 1, 1);
  } else if (z < 0.0) {
    record_real_warning("Chernobyl! trL>n", &trL, 1, 1);
  }
  // Keeps both bases of pow below from going negative, where a fractional exponent would give NaN.
  z = std::min(1.0, std::max(0.0, z));
  const double c4 = std::exp(loess_delta_correction(z));
  // The table covers degrees 1 and 2, so degree 0 borrows the coefficients of degree 1.
  const int32_t g = degree < 1 ? 1 : (degree > 2 ? 2 : degree);
  const auto delta = [&](int32_t which) {
    const double c1 = coefficient(which, g, d, 0);
    const double c2 = coefficient(which, g, d, 1);
    const double c3 = coefficient(which, g, d, 2);
    const double inner = (c1 * std::pow(z, c2)) * std::pow(1.0 - z, c3);
    // At z = 0 or z = 1 the inner product is 0 and the result is n - trL, such as 50 - 3 = 47.
    return std::fma(-trL, std::exp(c4 * inner), static_cast<double>(n));
  };
  delta1 = delta(1);
  delta2 = delta(2);
}

void loess_approx_statistics(const double& trL, const int32_t& n, const int32_t& d,
                             const int32_t& tau, const int32_t& sing, double& delta1,
                             double& delta2) {
  int32_t dka = 0, dkb = 0;
  double d1a = 0, d2a = 0, d1b = 0, d2b = 0;
  loess_delta_approx(trL, n, 1, tau, d, sing, dka, d1a, d2a);
  loess_delta_approx(trL, n, 2, tau, d, sing, dkb, d1b, d2b);
  // Weights the two degrees by where tau falls between their column counts: d = 2 and tau = 5 give
  // dka = 3, dkb = 6 and alpha = 2/3, while d = 1 and tau = 3 give alpha = 1, the degree 2 result
  // alone.
  const double alpha = static_cast<double>(tau - dka) / static_cast<double>(dkb - dka);
  delta1 = std::fma(1.0 - alpha, d1a, alpha * d1b);
  delta2 = std::fma(1.0 - alpha, d2a, alpha * d2b);
}

void loess_approx_trace(const int32_t& tau, const int32_t& d, const double& span, double& trL) {
  const double dd = d;
  const double g1 = std::fma(std::fma(-0.08125, dd, 0.13), dd, 1.05);
  // The factor e is 1 once span reaches g1, and the trace is then tau itself. For d = 1, tau = 3
  // and span 0.75, g1 = 1.09875, e = 1.465 and trL = 3 * 1.465 = 4.395.
  const double e = 1.0 + std::max(0.0, (g1 - span) / span);
  const double dka = dd + 1.0;
  const double dkb = std::trunc((dd + 2.0) * (dd + 1.0) / 2.0);
  const double alpha = (tau - dka) / (dkb - dka);
  trL = (1.0 - alpha) * dka * e + alpha * dkb * e;
}

void loess_exact_statistics(const int32_t& n, double* L, double* LL, double& trL, double& delta1,
                            double& delta2) {
  const auto un = static_cast<int64_t>(n);
  const auto at = [&](double* m, int32_t i, int32_t j) -> double& {
    return m[(i - 1) + (j - 1) * un];
  };
  for (int32_t i = 1; i <= n; ++i) at(L, i, i) = at(L, i, i) - 1.0;
  // The rows of L - I as contiguous columns: the same products summed in the
  // same order as the dot products along rows, without striding through L.
  std::vector<double> rows(static_cast<size_t>(un * un));
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t i = 1; i <= n; ++i) rows[(k - 1) + (i - 1) * un] = at(L, i, k);
  }
  // Only the lower triangle is computed; the copy that follows makes the symmetry exact.
  for (int32_t i = 1; i <= n; ++i) {
    const double* row_i = &rows[(i - 1) * un];
    for (int32_t j = 1; j <= i; ++j) {
      loess_core_check_cancel();
      at(LL, i, j) = ddot(n, row_i, 1, &rows[(j - 1) * un], 1);
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    for (int32_t j = i + 1; j <= n; ++j) at(LL, i, j) = at(LL, j, i);
  }
  for (int32_t i = 1; i <= n; ++i) at(L, i, i) = at(L, i, i) + 1.0;
  trL = 0.0;
  delta1 = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    trL += at(L, i, i);
    delta1 += at(LL, i, i);
  }
  // With LL symmetric, the trace of its square is the sum of its squared entries.
  delta2 = 0.0;
  // LL is symmetric bit for bit, so row i is column i.
  for (int32_t i = 1; i <= n; ++i) delta2 += ddot(n, &at(LL, 1, i), 1, &at(LL, 1, i), 1);
}

}  // namespace morvex::r::loess_core
