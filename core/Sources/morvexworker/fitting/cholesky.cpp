#include <cmath>

#include "fitting/variogram_detail.h"

namespace morvex::methods::lisp::vario {

namespace {

// Column-major element (i, j), zero-based.
inline double& at(double* a, int32_t lda, int32_t i, int32_t j) {
  return a[static_cast<size_t>(j) * static_cast<size_t>(lda) + static_cast<size_t>(i)];
}
inline double at(const double* a, int32_t lda, int32_t i, int32_t j) {
  return a[static_cast<size_t>(j) * static_cast<size_t>(lda) + static_cast<size_t>(i)];
}

// Reference BLAS dtrsm, side "L", uplo "U", trans "T", diag "N", alpha 1:
// solves UᵀX = B for the m x n block B.
void trsm_upper_transposed(int32_t m, int32_t n, const double* u, int32_t ldu, double* b,
                           int32_t ldb) {
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < m; ++i) {
      double temp = at(b, ldb, i, j);
      for (int32_t k = 0; k < i; ++k) temp -= at(u, ldu, k, i) * at(b, ldb, k, j);
      temp /= at(u, ldu, i, i);
      at(b, ldb, i, j) = temp;
    }
  }
}

// Reference BLAS dtrsm, side "L", uplo "U", trans "N", diag "N", alpha 1.
void trsm_upper(int32_t m, int32_t n, const double* u, int32_t ldu, double* b, int32_t ldb) {
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = m - 1; k >= 0; --k) {
      if (at(b, ldb, k, j) != 0.0) {
        at(b, ldb, k, j) /= at(u, ldu, k, k);
        for (int32_t i = 0; i < k; ++i) at(b, ldb, i, j) -= at(b, ldb, k, j) * at(u, ldu, i, k);
      }
    }
  }
}

// Reference BLAS dsyrk, uplo "U", trans "T", alpha -1, beta 1: C -= AᵀA on
// the upper triangle of the n x n block C, A being k x n.
void syrk_upper_transposed(int32_t n, int32_t k, const double* a, int32_t lda, double* c,
                           int32_t ldc) {
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i <= j; ++i) {
      double temp = 0.0;
      for (int32_t l = 0; l < k; ++l) temp += at(a, lda, l, i) * at(a, lda, l, j);
      at(c, ldc, i, j) = -temp + at(c, ldc, i, j);
    }
  }
}

}  // namespace

int32_t cholesky_upper(int32_t n, double* a, int32_t lda) {
  if (n <= 0) return 0;
  if (n == 1) {
    // A NaN pivot fails the test as a non-positive one does.
    if (!(a[0] > 0.0)) return 1;
    a[0] = std::sqrt(a[0]);
    return 0;
  }
  const int32_t n1 = n / 2;
  const int32_t n2 = n - n1;
  double* a12 = a + static_cast<size_t>(n1) * static_cast<size_t>(lda);
  double* a22 = a12 + n1;
  const int32_t info1 = cholesky_upper(n1, a, lda);
  if (info1 != 0) return info1;
  trsm_upper_transposed(n1, n2, a, lda, a12, lda);
  syrk_upper_transposed(n2, n1, a12, lda, a22, lda);
  const int32_t info2 = cholesky_upper(n2, a22, lda);
  if (info2 != 0) return info2 + n1;
  return 0;
}

void cholesky_solve_upper(int32_t n, const double* u, int32_t ldu, double* b) {
  trsm_upper_transposed(n, 1, u, ldu, b, n);
  trsm_upper(n, 1, u, ldu, b, n);
}

}  // namespace morvex::methods::lisp::vario
