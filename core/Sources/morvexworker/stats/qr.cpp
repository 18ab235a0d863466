/*
 * Factors a matrix by Householder reflections and uses the factors to solve least squares. The
 * decompositions leave R on and above the diagonal, the tails of the reflection vectors below it,
 * and their first components in qraux. dqrsl replays those reflections on a response, so it needs
 * x and qraux exactly as a decomposition left them. dqrls joins the two steps: it decomposes once,
 * then solves for each response column.
 */
#include "stats/qr.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "stats/blas.h"

namespace morvex::r {
namespace {

// ddot of the Householder vector of column j, whose first component is held
// apart (qraux_j in place of the diagonal), with y(j..n).
double householder_dot(double first, const double* below, const double* y, int32_t len) {
  // Rows are added strictly in order, each with one rounding, so the last bits of the result
  // depend on this loop staying as it is.
  double s = std::fma(first, y[0], 0.0);
  for (int32_t i = 1; i < len; ++i) s = std::fma(below[i - 1], y[i], s);
  return s;
}

// daxpy of that vector into y(j..n), with daxpy's early return for t = 0.
void householder_axpy(double t, double first, const double* below, double* y, int32_t len) {
  // With t = 0 nothing is touched, so an infinite entry in the vector cannot turn y into NaN
  // through 0 * Inf.
  if (t == 0.0) return;
  y[0] = std::fma(t, first, y[0]);
  for (int32_t i = 1; i < len; ++i) y[i] = std::fma(t, below[i - 1], y[i]);
}

// Applies the transformation of step j (1-based) to v(j..n).
void reflect(const double* x, int32_t ldx, int32_t n, const double* qraux, int32_t j, double* v) {
  const double* col = x + static_cast<int64_t>(j - 1) * ldx;
  // The diagonal of x holds R's entry by now, so the first component has to come from qraux. It is
  // also the divisor below, so callers skip steps whose qraux is 0.
  const double first = qraux[j - 1];
  const int32_t len = n - j + 1;
  const double* below = col + j;  // x(j+1..n, j)
  // The vector v is a unit vector plus 1 in its first place, so v'v = 2 * v1 and the usual factor
  // 2 / v'v reduces to 1 / v1.
  const double t = -householder_dot(first, below, v + (j - 1), len) / first;
  householder_axpy(t, first, below, v + (j - 1), len);
}

}  // namespace

void dqrdc2(double* x, int32_t ldx, int32_t n, int32_t p, double tol, int32_t* k,
            double* qraux, int32_t* jpvt, double* work) {
  auto X = [&](int32_t i, int32_t j) -> double& {
    return x[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * ldx];
  };
  double* work1 = work;
  // work1 holds the norm when last computed in full, work2 the original norm that the tolerance
  // test compares with.
  double* work2 = work + p;
  if (n > 0 && p > 0) {
    for (int32_t j = 1; j <= p; ++j) {
      qraux[j - 1] = dnrm2(n, &X(1, j), 1);
      work1[j - 1] = qraux[j - 1];
      // An all-zero column gets 1 as its original norm, so 0 < 1 * tol holds for a positive tol
      // and the column is moved away; 0 < 0 would keep it.
      work2[j - 1] = qraux[j - 1] == 0.0 ? 1.0 : qraux[j - 1];
    }
  }
  const int32_t lup = std::min(n, p);
  // Columns kk..p are those already moved to the end, and the loop below stops before them.
  int32_t kk = p + 1;
  for (int32_t l = 1; l <= lup; ++l) {
    // A column whose norm has fallen below tol of its original goes to the end.
    while (l < kk && qraux[l - 1] < work2[l - 1] * tol) {
      // Shifting instead of swapping keeps the other columns in order: with p = 4 and l = 2,
      // columns 1 2 3 4 become 1 3 4 2 and kk falls from 5 to 4. The labels and norms must shift
      // the same way. The column that arrives at l is then tested in turn.
      for (int32_t i = 1; i <= n; ++i) {
        const double t = X(i, l);
        for (int32_t j = l + 1; j <= p; ++j) X(i, j - 1) = X(i, j);
        X(i, p) = t;
      }
      const int32_t ip = jpvt[l - 1];
      const double t = qraux[l - 1];
      const double tt = work1[l - 1];
      const double ttt = work2[l - 1];
      for (int32_t j = l + 1; j <= p; ++j) {
        jpvt[j - 2] = jpvt[j - 1];
        qraux[j - 2] = qraux[j - 1];
        work1[j - 2] = work1[j - 1];
        work2[j - 2] = work2[j - 1];
      }
      jpvt[p - 1] = ip;
      qraux[p - 1] = t;
      work1[p - 1] = tt;
      work2[p - 1] = ttt;
      --kk;
    }
    if (l == n) continue;
    double nrmxl = dnrm2(n - l + 1, &X(l, l), 1);
    if (nrmxl == 0.0) continue;
    // Taking the diagonal's sign makes the scaled diagonal nonnegative, so adding 1 cannot cancel.
    // Column (3, 4) has norm 5, scales to (0.6, 0.8), gives the vector (1.6, 0.8) and leaves -5 in
    // R.
    if (X(l, l) != 0.0) nrmxl = std::copysign(std::fabs(nrmxl), X(l, l));
    dscal(n - l + 1, 1.0 / nrmxl, &X(l, l), 1);
    X(l, l) = 1.0 + X(l, l);
    for (int32_t j = l + 1; j <= p; ++j) {
      const double t = -ddot(n - l + 1, &X(l, l), 1, &X(l, j), 1) / X(l, l);
      daxpy(n - l + 1, t, &X(l, l), 1, &X(l, j), 1);
      if (qraux[j - 1] != 0.0) {
        // Row l now belongs to R, so the norm of the rest shrinks by sqrt(1 - r * r): norm 5 with
        // entry 3 gives r = 0.6 and 5 * 0.8 = 4.
        const double r = std::fabs(X(l, j)) / qraux[j - 1];
        double tt = std::fma(-r, r, 1.0);
        // Rounding can push r just above 1, and the square root below would then give NaN.
        tt = std::max(tt, 0.0);
        // So little is left that the subtraction has lost its accuracy, so the norm is computed
        // afresh from the rows below l.
        if (tt < 1e-6) {
          qraux[j - 1] = dnrm2(n - l, &X(l + 1, j), 1);
          work1[j - 1] = qraux[j - 1];
        } else {
          qraux[j - 1] = qraux[j - 1] * std::sqrt(tt);
        }
      }
    }
    // The norm of column l is no longer needed, so its slot takes the vector's first component and
    // the diagonal is free for R.
    qraux[l - 1] = X(l, l);
    X(l, l) = -nrmxl;
  }
  *k = std::min(kk - 1, n);
}

void dqrdc(double* x, int32_t ldx, int32_t n, int32_t p, double* qraux, int32_t* jpvt,
           double* work, int32_t job) {
  auto X = [&](int32_t i, int32_t j) -> double& {
    return x[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * ldx];
  };
  auto Q = [&](int32_t j) -> double& { return qraux[j - 1]; };
  auto W = [&](int32_t j) -> double& { return work[j - 1]; };
  auto J = [&](int32_t j) -> int32_t& { return jpvt[j - 1]; };
  // pl..pu is the range of free columns. It starts empty, so job 0 computes no norms, moves
  // nothing and never touches work.
  int32_t pl = 1;
  int32_t pu = 0;
  if (job != 0) {
    for (int32_t j = 1; j <= p; ++j) {
      const bool swapj = J(j) > 0;
      const bool negj = J(j) < 0;
      // The minus sign survives this pass as a mark for the next one, which sends the column to
      // the back and clears the sign.
      J(j) = negj ? -j : j;
      if (swapj) {
        if (j != pl) dswap(n, &X(1, pl), 1, &X(1, j), 1);
        J(j) = J(pl);
        J(pl) = j;
        ++pl;
      }
    }
    pu = p;
    // Going from the right fills the back places from p downwards: jpvt (-1, 0, 0) ends as (3, 2,
    // 1) with pu = 2.
    for (int32_t j = p; j >= 1; --j) {
      if (J(j) >= 0) continue;
      J(j) = -J(j);
      if (j != pu) {
        dswap(n, &X(1, pu), 1, &X(1, j), 1);
        std::swap(J(pu), J(j));
      }
      --pu;
    }
  }
  for (int32_t j = pl; j <= pu; ++j) {
    Q(j) = dnrm2(n, &X(1, j), 1);
    W(j) = Q(j);
  }
  const int32_t lup = std::min(n, p);
  for (int32_t l = 1; l <= lup; ++l) {
    if (l >= pl && l < pu) {
      // The free column of largest remaining norm; the first one wins ties.
      double maxnrm = 0.0;
      int32_t maxj = l;
      for (int32_t j = l; j <= pu; ++j) {
        if (Q(j) > maxnrm) {
          maxnrm = Q(j);
          maxj = j;
        }
      }
      if (maxj != l) {
        dswap(n, &X(1, l), 1, &X(1, maxj), 1);
        // Only the displaced column's norms need saving, since Q(l) is overwritten next.
        Q(maxj) = Q(l);
        W(maxj) = W(l);
        std::swap(J(maxj), J(l));
      }
    }
    // Zero marks a step without a reflection, and dqrsl skips such steps; the early exits below
    // rely on it.
    Q(l) = 0.0;
    if (l == n) continue;
    double nrmxl = dnrm2(n - l + 1, &X(l, l), 1);
    if (nrmxl == 0.0) continue;
    if (X(l, l) != 0.0) nrmxl = std::copysign(std::fabs(nrmxl), X(l, l));
    dscal(n - l + 1, 1.0 / nrmxl, &X(l, l), 1);
    X(l, l) = 1.0 + X(l, l);
    for (int32_t j = l + 1; j <= p; ++j) {
      const double t = -ddot(n - l + 1, &X(l, l), 1, &X(l, j), 1) / X(l, l);
      daxpy(n - l + 1, t, &X(l, l), 1, &X(l, j), 1);
      if (j < pl || j > pu || Q(j) == 0.0) continue;
      const double r = std::fabs(X(l, j)) / Q(j);
      const double tt = std::max(std::fma(-r, r, 1.0), 0.0);
      const double ratio = Q(j) / W(j);
      // True once the share of the squared norm left since W(j) was computed, times 0.05, vanishes
      // beside 1. The running norm is then too inaccurate to go on shrinking.
      if (std::fma(0.05 * tt, ratio * ratio, 1.0) == 1.0) {
        Q(j) = dnrm2(n - l, &X(l + 1, j), 1);
        W(j) = Q(j);
      } else {
        Q(j) = Q(j) * std::sqrt(tt);
      }
    }
    Q(l) = X(l, l);
    X(l, l) = -nrmxl;
  }
}

void dqrsl(const double* x, int32_t ldx, int32_t n, int32_t k, const double* qraux,
           const double* y, double* qy, double* qty, double* b, double* rsd, double* xb,
           int32_t job, int32_t* info) {
  auto X = [&](int32_t i, int32_t j) {
    return x[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * ldx];
  };
  *info = 0;
  const bool cqy = job / 10000 != 0;
  // b, rsd and xb are all built from qty, so asking for any of them also fills qty, which must
  // then be a real array. Job 1110 gives qty, b and rsd.
  const bool cqty = job % 10000 != 0;
  const bool cb = (job % 1000) / 100 != 0;
  const bool cr = (job % 100) / 10 != 0;
  const bool cxb = job % 10 != 0;
  // The last row has nothing below it to eliminate, so there are at most n - 1 reflections.
  const int32_t ju = std::min(k, n - 1);
  if (ju == 0) {
    if (cqy) qy[0] = y[0];
    if (cqty) qty[0] = y[0];
    if (cxb) xb[0] = y[0];
    if (cb) {
      if (X(1, 1) != 0.0) {
        b[0] = y[0] / X(1, 1);
      } else {
        *info = 1;
      }
    }
    if (cr) rsd[0] = 0.0;
    return;
  }
  if (cqy) dcopy(n, y, 1, qy, 1);
  if (cqty) dcopy(n, y, 1, qty, 1);
  if (cqy) {
    // Q is the product of the reflections in step order, so Qy applies the last one first, and Q'y
    // below runs the other way.
    for (int32_t j = ju; j >= 1; --j) {
      if (qraux[j - 1] != 0.0) reflect(x, ldx, n, qraux, j, qy);
    }
  }
  if (cqty) {
    for (int32_t j = 1; j <= ju; ++j) {
      if (qraux[j - 1] != 0.0) reflect(x, ldx, n, qraux, j, qty);
    }
  }
  if (cb) dcopy(k, qty, 1, b, 1);
  if (cxb) dcopy(k, qty, 1, xb, 1);
  if (cr && k < n) dcopy(n - k, qty + k, 1, rsd + k, 1);
  if (cxb) {
    // The first k entries of qty carry the fit and the rest the residual. Each output zeroes the
    // other's part before Q maps it back.
    for (int32_t i = k; i < n; ++i) xb[i] = 0.0;
  }
  if (cr) {
    for (int32_t i = 0; i < k; ++i) rsd[i] = 0.0;
  }
  if (cb) {
    // Back substitution by columns: R = (2 1; 0 4) with qty (5, 4) gives b2 = 1, takes 1 * 1 from
    // 5, and gives b1 = 2. A zero diagonal stops it with info = j, leaving b1..bj unsolved.
    for (int32_t j = k; j >= 1; --j) {
      if (X(j, j) == 0.0) {
        *info = j;
        break;
      }
      b[j - 1] = b[j - 1] / X(j, j);
      if (j > 1) daxpy(j - 1, -b[j - 1], x + static_cast<int64_t>(j - 1) * ldx, 1, b, 1);
    }
  }
  if (cr || cxb) {
    for (int32_t j = ju; j >= 1; --j) {
      if (qraux[j - 1] == 0.0) continue;
      if (cr) reflect(x, ldx, n, qraux, j, rsd);
      if (cxb) reflect(x, ldx, n, qraux, j, xb);
    }
  }
}

void dqrls(double* x, int32_t n, int32_t p, const double* y, int32_t ny, double tol, double* b,
           double* rsd, double* qty, int32_t* k, int32_t* jpvt, double* qraux, double* work) {
  dqrdc2(x, n, n, p, tol, k, qraux, jpvt, work);
  int32_t info = 0;
  const auto un = static_cast<int64_t>(n);
  const auto up = static_cast<int64_t>(p);
  if (*k > 0) {
    for (int32_t jj = 0; jj < ny; ++jj) {
      double* r = rsd + jj * un;
      // r also fills the qy and xb slots, which job 1110 never writes.
      dqrsl(x, n, n, *k, qraux, y + jj * un, r, qty + jj * un, b + jj * up, r, r, 1110, &info);
    }
  } else {
    // At rank zero nothing is fitted, so the residuals are the response itself.
    for (int64_t i = 0; i < un * ny; ++i) rsd[i] = y[i];
  }
  for (int32_t jj = 0; jj < ny; ++jj) {
    for (int32_t j = *k; j < p; ++j) b[j + jj * up] = 0.0;
  }
}

}  // namespace morvex::r
