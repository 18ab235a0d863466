/*
 * Runs dense vector and matrix-vector arithmetic directly on raw arrays the caller owns; nothing
 * is kept between calls, and results go back through the pointers or the return value. Strided
 * walks take their first offset from start and then add the increment, in 64-bit arithmetic so
 * that a large count times a large stride does not overflow. Callers must supply arrays long
 * enough for the count and stride they pass.
 */
#include "stats/blas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace morvex::r {
namespace {

// Start of a vector walked with increment inc: from its far end when inc < 0.
int64_t start(int32_t n, int32_t inc) {
  // n = 4, inc = -2 gives (1 - 4) * -2 = 6, so the walk visits 6, 4, 2, 0. The cast widens before
  // the product is formed.
  return inc < 0 ? static_cast<int64_t>(1 - n) * inc : 0;
}

}  // namespace

void daxpy(int32_t n, double a, const double* x, int32_t incx, double* y, int32_t incy) {
  // With a == 0, y stays as it is even where x holds NaN or infinity.
  if (n <= 0 || a == 0.0) return;
  if (incx == 1 && incy == 1) {
    for (int32_t i = 0; i < n; ++i) y[i] = std::fma(a, x[i], y[i]);
    return;
  }
  int64_t ix = start(n, incx);
  int64_t iy = start(n, incy);
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] = std::fma(a, x[ix], y[iy]);
}

void dcopy(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  if (n <= 0) return;
  int64_t ix = start(n, incx);
  int64_t iy = start(n, incy);
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] = x[ix];
}

double ddot(int32_t n, const double* x, int32_t incx, const double* y, int32_t incy) {
  double s = 0.0;
  if (n <= 0) return s;
  if (incx == 1 && incy == 1) {
    for (int32_t i = 0; i < n; ++i) s = std::fma(x[i], y[i], s);
    return s;
  }
  int64_t ix = start(n, incx);
  int64_t iy = start(n, incy);
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) s = std::fma(x[ix], y[iy], s);
  return s;
}

void dscal(int32_t n, double a, double* x, int32_t incx) {
  if (n <= 0 || incx <= 0 || a == 1.0) return;
  const int64_t end = static_cast<int64_t>(n) * incx;
  for (int64_t i = 0; i < end; i += incx) x[i] = a * x[i];
}

double dnrm2(int32_t n, const double* x, int32_t incx) {
  if (n < 1) return 0.0;
  // The reference's constants for doubles: squares of values between tsml and
  // tbig neither overflow nor underflow; the others are scaled first.
  const double tsml = std::ldexp(1.0, -511);
  const double tbig = std::ldexp(1.0, 486);
  const double ssml = std::ldexp(1.0, 537);
  const double sbig = std::ldexp(1.0, -538);
  // Once a value above tbig is seen, tiny ones no longer matter to the rounded result and are
  // skipped.
  bool notbig = true;
  double asml = 0.0, amed = 0.0, abig = 0.0;
  int64_t ix = start(n, incx);
  for (int32_t i = 0; i < n; ++i, ix += incx) {
    const double v = x[ix];
    const double ax = std::fabs(v);
    if (ax > tbig) {
      const double s = ax * sbig;
      abig = std::fma(s, s, abig);
      notbig = false;
    } else if (ax < tsml) {
      if (notbig) {
        const double s = ax * ssml;
        asml = std::fma(s, s, asml);
      }
    } else {
      // NaN fails both comparisons above and so reaches amed, which carries it to the result.
      amed = std::fma(v, v, amed);
    }
  }
  if (abig > 0.0) {
    // amed joins at the scale of abig, multiplied by sbig twice because it holds squares. A NaN is
    // not > 0, hence the separate test that keeps it from being lost.
    if (amed > 0.0 || std::isnan(amed)) abig = std::fma(amed * sbig, sbig, abig);
    return std::ldexp(1.0, 538) * std::sqrt(abig);
  }
  if (asml > 0.0) {
    if (amed > 0.0 || std::isnan(amed)) {
      const double a = std::sqrt(amed);
      const double b = std::sqrt(asml) * std::ldexp(1.0, -537);
      const double ymax = b > a ? b : a;
      const double ymin = b > a ? a : b;
      const double ratio = ymin / ymax;
      // The larger part is factored out: for 3 and 4, ratio = 0.75 and 16 * 1.5625 = 25, root 5.
      return std::sqrt(ymax * ymax * std::fma(ratio, ratio, 1.0));
    }
    return std::ldexp(1.0, -537) * std::sqrt(asml);
  }
  return std::sqrt(amed);
}

void drot(int32_t n, double* x, int32_t incx, double* y, int32_t incy, double c, double s) {
  if (n <= 0) return;
  int64_t ix = start(n, incx);
  int64_t iy = start(n, incy);
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) {
    // Both old values are read first, since the new y needs the x from before the rotation.
    const double xv = x[ix];
    const double yv = y[iy];
    x[ix] = std::fma(c, xv, s * yv);
    y[iy] = std::fma(c, yv, -(s * xv));
  }
}

void dswap(int32_t n, double* x, int32_t incx, double* y, int32_t incy) {
  if (n <= 0) return;
  int64_t ix = start(n, incx);
  int64_t iy = start(n, incy);
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) {
    const double t = x[ix];
    x[ix] = y[iy];
    y[iy] = t;
  }
}

int32_t idamax(int32_t n, const double* x, int32_t incx) {
  if (n < 1 || incx <= 0) return 0;
  if (n == 1) return 1;
  int32_t best = 1;
  double largest = std::fabs(x[0]);
  int64_t ix = incx;
  for (int32_t i = 2; i <= n; ++i, ix += incx) {
    const double a = std::fabs(x[ix]);
    // Strict comparison keeps the first of equal maxima: 2, 5, 5 gives 2. A NaN never wins here,
    // but one in first place is never displaced.
    if (a > largest) {
      best = i;
      largest = a;
    }
  }
  return best;
}

void drotg(double* a, double* b, double* c, double* s) {
  const double safmin = std::ldexp(1.0, -1022);
  const double safmax = std::ldexp(1.0, 1023);
  const double anorm = std::fabs(*a);
  const double bnorm = std::fabs(*b);
  if (bnorm == 0.0) {
    *c = 1.0;
    *s = 0.0;
    *b = 0.0;
    return;
  }
  if (anorm == 0.0) {
    *c = 0.0;
    *s = 1.0;
    *a = *b;
    *b = 1.0;
    return;
  }
  // Dividing by the larger magnitude keeps the squares in range: a = 3, b = 4 gives scale 4, r = 4
  // * sqrt(0.5625 + 1) = 5, c = 0.6, s = 0.8.
  const double scale = std::min(safmax, std::max({safmin, anorm, bnorm}));
  const double sigma = anorm > bnorm ? std::copysign(1.0, *a) : std::copysign(1.0, *b);
  const double as = *a / scale;
  const double bs = *b / scale;
  const double r = sigma * (scale * std::sqrt(std::fma(as, as, bs * bs)));
  *c = *a / r;
  *s = *b / r;
  double z;
  // z packs the rotation into one number: below 1 in magnitude it is s, above 1 it is 1 / c, and
  // exactly 1 stands for c = 0.
  if (anorm > bnorm) {
    z = *s;
  } else if (*c != 0.0) {
    z = 1.0 / *c;
  } else {
    z = 1.0;
  }
  *a = r;
  *b = z;
}

void dgemv(char trans, int32_t m, int32_t n, double alpha, const double* a, int32_t lda,
           const double* x, int32_t incx, double beta, double* y, int32_t incy) {
  if (m <= 0 || n <= 0 || (alpha == 0.0 && beta == 1.0)) return;
  const bool plain = trans == 'N' || trans == 'n';
  const int32_t leny = plain ? m : n;
  const int32_t lenx = plain ? n : m;
  if (beta != 1.0) {
    int64_t iy = start(leny, incy);
    // beta == 0 stores zeros without reading the old y, so a NaN there does not survive.
    for (int32_t i = 0; i < leny; ++i, iy += incy) y[iy] = beta == 0.0 ? 0.0 : beta * y[iy];
  }
  if (alpha == 0.0) return;
  const auto col = [&](int32_t j) { return a + static_cast<int64_t>(j) * lda; };
  if (plain) {
    int64_t jx = start(lenx, incx);
    for (int32_t j = 0; j < n; ++j, jx += incx) {
      const double t = alpha * x[jx];
      int64_t iy = start(leny, incy);
      for (int32_t i = 0; i < m; ++i, iy += incy) {
        const double term = t * col(j)[i];
        y[iy] += term;
      }
    }
    return;
  }
  // Each y element gains alpha times the dot product of column j with x; beta was already applied
  // above.
  int64_t jy = start(leny, incy);
  for (int32_t j = 0; j < n; ++j, jy += incy) {
    double t = 0.0;
    int64_t ix = start(lenx, incx);
    for (int32_t i = 0; i < m; ++i, ix += incx) {
      const double term = col(j)[i] * x[ix];
      t += term;
    }
    const double add = alpha * t;
    y[jy] += add;
  }
}

}  // namespace morvex::r
