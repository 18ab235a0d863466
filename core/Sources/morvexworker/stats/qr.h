#pragma once
// The Householder QR with limited column pivoting under R's lm.fit and lsfit
// (dqrdc2), LINPACK's dqrsl and R's dqrls, column-major with a leading
// dimension, rows and columns numbered from 1 in jpvt. Nothing allocates.
#include <cstdint>

namespace morvex::r {

// In place: R and the Householder vectors in x, their first components in qraux,
// negligible columns (norm below tol times their initial norm) moved to the end.
// work holds 2p doubles of scratch.
void dqrdc2(double* x, int32_t ldx, int32_t n, int32_t p, double tol, int32_t* k,
            double* qraux, int32_t* jpvt, double* work);

// LINPACK's dqrdc: with job != 0, columns with jpvt > 0 go to the front, those
// with jpvt < 0 to the back, and the free ones are pivoted by largest remaining
// norm; job 0 moves nothing. work holds p doubles of scratch (only with job != 0).
void dqrdc(double* x, int32_t ldx, int32_t n, int32_t p, double* qraux, int32_t* jpvt,
           double* work, int32_t job);

// job digits ask for qy, qty, b, rsd, xb (10000, 1000, 100, 10, 1). x is only
// read; outputs not asked for are not touched, so they may alias.
void dqrsl(const double* x, int32_t ldx, int32_t n, int32_t k, const double* qraux,
           const double* y, double* qy, double* qty, double* b, double* rsd, double* xb,
           int32_t job, int32_t* info);

// Decomposes x (ldx = n), then per response coefficients b (p x ny, pivoted
// order, zero after the rank), residuals rsd and effects qty (n x ny).
void dqrls(double* x, int32_t n, int32_t p, const double* y, int32_t ny, double tol, double* b,
           double* rsd, double* qty, int32_t* k, int32_t* jpvt, double* qraux, double* work);

}  // namespace morvex::r
