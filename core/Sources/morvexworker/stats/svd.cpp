/*
 * Computes the singular values, and on request the vectors, of a dense matrix in two stages.
 * Householder reflections first reduce x to a bidiagonal matrix, diagonal in s and superdiagonal
 * in e, and their vectors are multiplied out into u and v. A loop then works on the leading block
 * of order m: each pass looks for negligible entries, picks one of four cases and shrinks, splits
 * or improves the block until m is 0. Rotations applied to s and e are repeated on the columns of
 * u and v, so the product stays the same.
 */
#include "stats/svd.h"

#include <algorithm>
#include <cmath>

#include "stats/blas.h"

namespace morvex::r {
namespace {

// test + addend is test within rounding; a quotient that is not a number
// counts as negligible too.
bool negligible(double test, double addend) {
  const double ztest = test + addend;
  // The negated comparison lets NaN count as negligible, so NaN input deflates instead of using up
  // iterations. With test = 1, an addend of 1e-16 is lost in the sum and passes; 4e-15 does not.
  return !(std::fabs(test - ztest) / (1e-100 + test) > 1e-15);
}

}  // namespace

// e needs p entries even when fewer singular values exist, because it also serves as workspace for
// the row reflections.
void dsvdc(double* x, int32_t ldx, int32_t n, int32_t p, double* s, double* e, double* u,
           int32_t ldu, double* v, int32_t ldv, double* work, int32_t job, int32_t* info) {
  // Indices are 1-based: with ldx = 5, X(2, 3) is x[11]. The product is formed in 64 bits so that
  // a large matrix cannot overflow it.
  auto X = [&](int32_t i, int32_t j) -> double& {
    return x[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * ldx];
  };
  auto U = [&](int32_t i, int32_t j) -> double& {
    return u[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * ldu];
  };
  auto V = [&](int32_t i, int32_t j) -> double& {
    return v[static_cast<int64_t>(i - 1) + static_cast<int64_t>(j - 1) * ldv];
  };
  auto S = [&](int32_t i) -> double& { return s[i - 1]; };
  auto E = [&](int32_t i) -> double& { return e[i - 1]; };
  auto WK = [&](int32_t i) -> double& { return work[i - 1]; };

  constexpr int32_t maxit = 30;
  const int32_t jobu = (job % 100) / 10;
  const int32_t ncu = jobu > 1 ? std::min(n, p) : n;
  const bool wantu = jobu != 0;
  const bool wantv = job % 10 != 0;

  // Reduction to bidiagonal form.
  *info = 0;
  // Counts of column and row reflections: n = 5, p = 3 gives 3 and 1; n = 3, p = 5 gives 2 and 3.
  const int32_t nct = std::min(n - 1, p);
  const int32_t nrt = std::max(0, std::min(p - 2, n));
  const int32_t lu = std::max(nct, nrt);
  for (int32_t l = 1; l <= lu; ++l) {
    const int32_t lp1 = l + 1;
    if (l <= nct) {
      S(l) = dnrm2(n - l + 1, &X(l, l), 1);
      if (S(l) != 0.0) {
        // Taking the sign of the diagonal makes the scaled X(l, l) non-negative, so adding 1
        // cancels nothing and the later divisions by it are by at least 1.
        if (X(l, l) != 0.0) S(l) = std::copysign(std::fabs(S(l)), X(l, l));
        dscal(n - l + 1, 1.0 / S(l), &X(l, l), 1);
        X(l, l) = 1.0 + X(l, l);
      }
      S(l) = -S(l);
    }
    for (int32_t j = lp1; j <= p; ++j) {
      if (l <= nct && S(l) != 0.0) {
        const double t = -ddot(n - l + 1, &X(l, l), 1, &X(l, j), 1) / X(l, l);
        daxpy(n - l + 1, t, &X(l, l), 1, &X(l, j), 1);
      }
      // Row l is copied only after the column reflection has reached column j; the row reflection
      // below is built from this copy.
      E(j) = X(l, j);
    }
    if (wantu && l <= nct) {
      for (int32_t i = l; i <= n; ++i) U(i, l) = X(i, l);
    }
    if (l > nrt) continue;
    E(l) = dnrm2(p - l, &E(lp1), 1);
    if (E(l) != 0.0) {
      if (E(lp1) != 0.0) E(l) = std::copysign(std::fabs(E(l)), E(lp1));
      dscal(p - l, 1.0 / E(l), &E(lp1), 1);
      E(lp1) = 1.0 + E(lp1);
    }
    E(l) = -E(l);
    if (lp1 <= n && E(l) != 0.0) {
      for (int32_t i = lp1; i <= n; ++i) WK(i) = 0.0;
      // work collects the trailing columns weighted by e, then each column gets its multiple back:
      // a row reflection done entirely in column operations.
      for (int32_t j = lp1; j <= p; ++j) daxpy(n - l, E(j), &X(lp1, j), 1, &WK(lp1), 1);
      for (int32_t j = lp1; j <= p; ++j) {
        daxpy(n - l, -E(j) / E(lp1), &WK(lp1), 1, &X(lp1, j), 1);
      }
    }
    if (wantv) {
      for (int32_t i = lp1; i <= p; ++i) V(i, l) = E(i);
    }
  }

  // The final bidiagonal matrix of order m.
  int32_t m = std::min(p, n + 1);
  const int32_t nctp1 = nct + 1;
  const int32_t nrtp1 = nrt + 1;
  if (nct < p) S(nctp1) = X(nctp1, nctp1);
  // With p > n the block has order n + 1, and its last diagonal entry has no row in x.
  if (n < m) S(m) = 0.0;
  if (nrtp1 < m) E(nrtp1) = X(nrtp1, m);
  E(m) = 0.0;

  if (wantu) {
    for (int32_t j = nctp1; j <= ncu; ++j) {
      for (int32_t i = 1; i <= n; ++i) U(i, j) = 0.0;
      U(j, j) = 1.0;
    }
    // Runs backwards because columns l and up still hold their reflection vectors until their
    // turn. Column l itself becomes the unit vector minus the reflection vector, hence the scaling
    // by -1 and the added 1.
    for (int32_t l = nct; l >= 1; --l) {
      if (S(l) != 0.0) {
        for (int32_t j = l + 1; j <= ncu; ++j) {
          const double t = -ddot(n - l + 1, &U(l, l), 1, &U(l, j), 1) / U(l, l);
          daxpy(n - l + 1, t, &U(l, l), 1, &U(l, j), 1);
        }
        dscal(n - l + 1, -1.0, &U(l, l), 1);
        U(l, l) = 1.0 + U(l, l);
        for (int32_t i = 1; i <= l - 1; ++i) U(i, l) = 0.0;
      } else {
        for (int32_t i = 1; i <= n; ++i) U(i, l) = 0.0;
        U(l, l) = 1.0;
      }
    }
  }
  if (wantv) {
    for (int32_t l = p; l >= 1; --l) {
      const int32_t lp1 = l + 1;
      if (l <= nrt && E(l) != 0.0) {
        for (int32_t j = lp1; j <= p; ++j) {
          const double t = -ddot(p - l, &V(lp1, l), 1, &V(lp1, j), 1) / V(lp1, l);
          daxpy(p - l, t, &V(lp1, l), 1, &V(lp1, j), 1);
        }
      }
      for (int32_t i = 1; i <= p; ++i) V(i, l) = 0.0;
      V(l, l) = 1.0;
    }
  }

  // Iteration for the singular values.
  const int32_t mm = m;
  int32_t iter = 0;
  while (m != 0) {
    // iter counts QR steps since the last convergence, so the limit applies per value. On giving
    // up, the entries after m are already final.
    if (iter >= maxit) {
      *info = m;
      break;
    }
    int32_t l = 0;
    for (int32_t ll = 1; ll <= m; ++ll) {
      l = m - ll;
      if (l == 0) break;
      // Scans upwards for a superdiagonal entry that is small beside its two diagonal neighbours;
      // l = 0 means the block reaches the top.
      const double test = std::fabs(S(l)) + std::fabs(S(l + 1));
      if (negligible(test, std::fabs(E(l)))) {
        E(l) = 0.0;
        break;
      }
    }
    int32_t kase;
    if (l == m - 1) {
      kase = 4;
    } else {
      const int32_t lp1 = l + 1;
      const int32_t mp1 = m + 1;
      int32_t ls = l;
      for (int32_t lls = lp1; lls <= mp1; ++lls) {
        ls = m - lls + lp1;
        if (ls == l) break;
        double test = 0.0;
        if (ls != m) test += std::fabs(E(ls));
        // E(l) is left out: it was just set to zero, or does not exist when l is 0.
        if (ls != l + 1) test += std::fabs(E(ls - 1));
        if (negligible(test, std::fabs(S(ls)))) {
          S(ls) = 0.0;
          break;
        }
      }
      if (ls == l) {
        kase = 3;
      } else if (ls == m) {
        kase = 1;
      } else {
        kase = 2;
        // The increment after this branch starts the block just below the zero: for ls = 3, l
        // becomes 4 and case 2 picks up E(3).
        l = ls;
      }
    }
    ++l;
    double cs = 0.0, sn = 0.0;
    switch (kase) {
      case 1: {  // deflate a negligible s(m)
        const int32_t mm1 = m - 1;
        double f = E(m - 1);
        E(m - 1) = 0.0;
        // The removed E(m - 1) is chased up and out of column m. These are column rotations, so
        // only v changes.
        for (int32_t k = mm1; k >= l; --k) {
          double t1 = S(k);
          drotg(&t1, &f, &cs, &sn);
          S(k) = t1;
          if (k != l) {
            f = -sn * E(k - 1);
            E(k - 1) = cs * E(k - 1);
          }
          if (wantv) drot(p, &V(1, k), 1, &V(1, m), 1, cs, sn);
        }
        break;
      }
      case 2: {  // split at a negligible s(l)
        double f = E(l - 1);
        E(l - 1) = 0.0;
        // Here the entry is chased down along row l - 1 by row rotations, so only u changes.
        for (int32_t k = l; k <= m; ++k) {
          double t1 = S(k);
          drotg(&t1, &f, &cs, &sn);
          S(k) = t1;
          f = -sn * E(k);
          E(k) = cs * E(k);
          if (wantu) drot(n, &U(1, k), 1, &U(1, l - 1), 1, cs, sn);
        }
        break;
      }
      case 3: {  // one QR step
        // Dividing by the largest entry keeps the squares below from overflowing.
        const double scale = std::max({std::fabs(S(m)), std::fabs(S(m - 1)), std::fabs(E(m - 1)),
                                       std::fabs(S(l)), std::fabs(E(l))});
        const double sm = S(m) / scale;
        const double smm1 = S(m - 1) / scale;
        const double emm1 = E(m - 1) / scale;
        const double sl = S(l) / scale;
        const double el = E(l) / scale;
        const double b = std::fma(smm1 + sm, smm1 - sm, emm1 * emm1) * 0.5;
        const double c = (sm * emm1) * (sm * emm1);
        double shift = 0.0;
        if (b != 0.0 || c != 0.0) {
          shift = std::sqrt(std::fma(b, b, c));
          // Giving the root the sign of b avoids cancellation in b + shift. For smm1 = 1, sm =
          // emm1 = 0.5: b = 0.5, c = 0.0625, shift is about 0.059, and sm * sm - shift = 0.191 is
          // the eigenvalue of the trailing 2 x 2 block nearer to sm * sm.
          if (b < 0.0) shift = -shift;
          shift = c / (b + shift);
        }
        double f = std::fma(sl + sm, sl - sm, shift);
        double g = sl * el;
        const int32_t mm1 = m - 1;
        // g is the unwanted entry: the first rotation moves it below the diagonal, the second to
        // the right of the superdiagonal, one step further down each round.
        for (int32_t k = l; k <= mm1; ++k) {
          drotg(&f, &g, &cs, &sn);
          if (k != l) E(k - 1) = f;
          f = std::fma(cs, S(k), sn * E(k));
          E(k) = std::fma(cs, E(k), -(sn * S(k)));
          g = sn * S(k + 1);
          S(k + 1) = cs * S(k + 1);
          if (wantv) drot(p, &V(1, k), 1, &V(1, k + 1), 1, cs, sn);
          drotg(&f, &g, &cs, &sn);
          S(k) = f;
          f = std::fma(cs, E(k), sn * S(k + 1));
          S(k + 1) = std::fma(-sn, E(k), cs * S(k + 1));
          g = sn * E(k + 1);
          E(k + 1) = cs * E(k + 1);
          // k reaches n only when the block has order n + 1; u may have no column n + 1 then.
          if (wantu && k < n) drot(n, &U(1, k), 1, &U(1, k + 1), 1, cs, sn);
        }
        E(m - 1) = f;
        ++iter;
        break;
      }
      default: {  // convergence: make s(l) non-negative and move it into order
        if (S(l) < 0.0) {
          S(l) = -S(l);
          if (wantv) dscal(p, -1.0, &V(1, l), 1);
        }
        // Values after l are already in order, so this is an insertion: 5 before 7, 3 swaps once
        // and gives 7, 5, 3.
        while (l != mm && S(l) < S(l + 1)) {
          std::swap(S(l), S(l + 1));
          if (wantv && l < p) dswap(p, &V(1, l), 1, &V(1, l + 1), 1);
          if (wantu && l < n) dswap(n, &U(1, l), 1, &U(1, l + 1), 1);
          ++l;
        }
        iter = 0;
        --m;
        break;
      }
    }
  }
}

}  // namespace morvex::r
