#pragma once
// The local fit of loess at one point: a weighted least-squares polynomial on
// the q nearest observations with tricube weights, solved through an
// equilibrated QR and the SVD of its triangle (a pseudo-inverse when near
// singular). Callers reuse the neighbour order, the root weights, the
// factored design and the SVD it leaves behind to build operator rows.
// One-based, column-major, every argument by reference.
#include <cstdint>

namespace morvex::r::loess_core {

// Capacity of the small matrices of one local fit (columns of the design).
inline constexpr int32_t kMaxFitColumns = 15;

// Number of design columns for total degree tdeg and per-predictor degrees.
int32_t local_fit_columns(int32_t d, int32_t tdeg, const int32_t* cdeg);

// sigma, gamma, qraux, work: 15 doubles; U, V: 15 x 15. design is q x k; eta
// and w q doubles; dist n doubles; coef od + 1 doubles. k is set when tdeg >= 2.
// A design wider than 15 columns is not fitted: coef is left 0 (the callers
// record the capacity error).
void l2fit(const double* point, const int32_t& n, const int32_t& d, const int32_t& q,
           const double& span, const double* x, int32_t* order, const double* y,
           const double* weights, const int32_t& kernel, int32_t& k, double* dist, double* eta,
           double* design, const int32_t& od, double* w, double& rcond, int32_t& sing,
           double* sigma, double* U, double* V, double* gamma, double* qraux, double* work,
           double& tol, const int32_t& dd, const int32_t& tdeg, const int32_t* cdeg,
           double* coef);

}  // namespace morvex::r::loess_core
