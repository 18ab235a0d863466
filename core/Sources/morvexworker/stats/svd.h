#pragma once
// LINPACK's dsvdc: bidiagonalisation and implicitly shifted QR iteration,
// column-major with leading dimensions. The tests that decide whether an
// element is negligible are relative rather than exact equality, so the
// iteration ends on values that settle within rounding. Nothing allocates.
#include <cstdint>

namespace morvex::r {

// x (n x p) is destroyed; s gets min(n+1, p) singular values in decreasing
// order, e the superdiagonal (zero on success), u and v the vectors asked for
// by job (tens digit: 1 all n, 2 the first min(n, p) left vectors; units
// digit: right vectors). work holds n doubles. info = the number of values
// not found after 30 iterations each.
void dsvdc(double* x, int32_t ldx, int32_t n, int32_t p, double* s, double* e, double* u,
           int32_t ldu, double* v, int32_t ldv, double* work, int32_t job, int32_t* info);

}  // namespace morvex::r
