#pragma once
// Level-1 vector kernels with the reference BLAS semantics (and dgemv), over raw
// arrays with the published argument order. Multiply-adds are fused exactly
// where the reference leaves one rounding to the hardware on our processors.
#include <cstdint>

namespace morvex::r {

void daxpy(int32_t n, double a, const double* x, int32_t incx, double* y, int32_t incy);
void dcopy(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
double ddot(int32_t n, const double* x, int32_t incx, const double* y, int32_t incy);
void dscal(int32_t n, double a, double* x, int32_t incx);
double dnrm2(int32_t n, const double* x, int32_t incx);
// (x, y) := (c x + s y, c y - s x).
void drot(int32_t n, double* x, int32_t incx, double* y, int32_t incy, double c, double s);
void dswap(int32_t n, double* x, int32_t incx, double* y, int32_t incy);
// One-based index of the first largest |x|; 0 when n < 1 or incx <= 0.
int32_t idamax(int32_t n, const double* x, int32_t incx);
// Givens rotation with the current reference's safe scaling: a becomes r, b
// the reconstruction value z.
void drotg(double* a, double* b, double* c, double* s);
// y := alpha * op(A) * x + beta * y, op(A) = A for trans 'N' (or 'n'), else A'.
void dgemv(char trans, int32_t m, int32_t n, double alpha, const double* a, int32_t lda,
           const double* x, int32_t incx, double beta, double* y, int32_t incy);

}  // namespace morvex::r
