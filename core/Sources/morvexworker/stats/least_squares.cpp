/*
 * Fits one response by least squares, with all numerical work done by a single dqrls call inside
 * Cdqrls, which validates the input and copies what the decomposition overwrites. lm_fit and lsfit
 * both go through Cdqrls: the first puts coefficients back in input column order and marks aliased
 * ones NA, the second drops incomplete rows, applies weights and spreads the residuals back over
 * the input rows. mat_vec is a separate product that the fits do not use. Nothing is shared
 * between calls, and bad input ends in a thrown error.
 */
#include "stats/least_squares.h"

#include <cmath>
#include <string>

#include "core/error.h"
#include "stats/na.h"
#include "stats/qr.h"

namespace morvex::r {
namespace {

// Does not return, so the code after a failed check can rely on what was checked. mat_vec reports
// a different code and therefore throws directly.
[[noreturn]] void fail(const std::string& en, const std::string& zh) {
  throw_error(MORVEX_E_INVALID_INPUT, en, zh);
}

// Rejects infinities as well as NaN; an empty span passes.
bool all_finite(std::span<const double> v) {
  for (double e : v) {
    if (!std::isfinite(e)) return false;
  }
  return true;
}

}  // namespace

QrResult Cdqrls(std::span<const double> x, int32_t n, int32_t p, std::span<const double> y,
                double tol) {
  // Negative sizes are tested first because the casts would turn them into huge unsigned numbers.
  // The product is taken in 64 bits, where two 32-bit sizes cannot overflow it.
  if (n < 0 || p < 0 || x.size() != static_cast<uint64_t>(n) * static_cast<uint64_t>(p) ||
      y.size() != static_cast<uint64_t>(n)) {
    fail("least squares: the matrix and the response do not match.",
         "最小二乘：矩阵与响应变量的大小不匹配。");
  }
  if (!all_finite(x)) fail("NA/NaN/Inf in 'x'", "'x' 中有 NA/NaN/Inf");
  if (n > 0 && !all_finite(y)) fail("NA/NaN/Inf in 'y'", "'y' 中有 NA/NaN/Inf");
  QrResult z;
  z.n = n;
  z.p = p;
  z.tol = tol;
  // dqrls works in these buffers, so the caller's x and y stay untouched. Residuals and effects
  // start as y and coefficients as 0, which is what remains wherever dqrls writes nothing.
  z.qr.assign(x.begin(), x.end());
  z.coefficients.assign(static_cast<size_t>(p), 0.0);
  z.residuals.assign(y.begin(), y.end());
  z.effects.assign(y.begin(), y.end());
  z.pivot.resize(static_cast<size_t>(p));
  for (int32_t j = 0; j < p; ++j) z.pivot[static_cast<size_t>(j)] = j + 1;
  z.qraux.assign(static_cast<size_t>(p), 0.0);
  std::vector<double> work(2 * static_cast<size_t>(p), 0.0);
  dqrls(z.qr.data(), n, p, y.data(), 1, tol, z.coefficients.data(), z.residuals.data(),
        z.effects.data(), &z.rank, z.pivot.data(), z.qraux.data(), work.data());
  // Pivot started as 1..p, so any place that differs means a column was moved: {1, 3, 2} sets the
  // flag.
  for (int32_t j = 0; j < p; ++j) z.pivoted = z.pivoted || z.pivot[static_cast<size_t>(j)] != j + 1;
  return z;
}

LmFit lm_fit(std::span<const double> x, int32_t n, int32_t p, std::span<const double> y,
             double tol) {
  if (n == 0) fail("0 (non-NA) cases", "没有（非 NA 的）观测");
  LmFit fit;
  if (p == 0) {
    fit.residuals.assign(y.begin(), y.end());
    fit.fitted_values.resize(y.size());
    // Multiplying instead of storing 0 keeps a missing or infinite response visible, as NaN, in
    // the fitted values.
    for (size_t k = 0; k < y.size(); ++k) fit.fitted_values[k] = 0.0 * y[k];
    fit.df_residual = static_cast<int32_t>(y.size());
    fit.qr.tol = 1e-7;
    return fit;
  }
  if (y.size() != static_cast<uint64_t>(n < 0 ? 0 : n)) fail("incompatible dimensions", "维数不相容");
  fit.qr = Cdqrls(x, n, p, y, tol);
  const QrResult& z = fit.qr;
  std::vector<double> coef = z.coefficients;
  // Must come before the reordering, since the rank counts places in pivoted order. With p = 3,
  // rank 2, pivot {1, 3, 2} and coefficients {4, 5, 0}, this gives {4, 5, NA} and the loop below
  // {4, NA, 5}. It works on a copy, so fit.qr keeps its 0.
  for (int32_t j = z.rank; j < p; ++j) coef[static_cast<size_t>(j)] = na_real();
  if (z.pivoted) {
    fit.coefficients.assign(static_cast<size_t>(p), 0.0);
    for (int32_t i = 0; i < p; ++i) {
      fit.coefficients[static_cast<size_t>(z.pivot[static_cast<size_t>(i)] - 1)] = coef[static_cast<size_t>(i)];
    }
  } else {
    fit.coefficients = std::move(coef);
  }
  fit.residuals = z.residuals;
  fit.effects = z.effects;
  fit.fitted_values.resize(y.size());
  // Taken from the residuals and not from x times the coefficients, where an NA coefficient would
  // spread to every row.
  for (size_t k = 0; k < y.size(); ++k) fit.fitted_values[k] = y[k] - fit.residuals[k];
  fit.rank = z.rank;
  fit.df_residual = n - z.rank;
  return fit;
}

LsfitResult lsfit(std::span<const double> x, int32_t n, int32_t p, std::span<const double> y,
                  std::span<const double> wt, bool intercept, double tol) {
  if (n < 0 || p < 0 || x.size() != static_cast<uint64_t>(n) * static_cast<uint64_t>(p)) {
    fail("lsfit: the matrix has the wrong size.", "lsfit：矩阵大小不对。");
  }
  const auto un = static_cast<size_t>(n);
  const auto up = static_cast<size_t>(p);
  const size_t ncx = up + (intercept ? 1 : 0);
  if (y.size() != un || (!wt.empty() && wt.size() != un)) {
    fail("lsfit: not all arguments have the same length", "lsfit：参数的长度不一致");
  }
  const bool weighted = !wt.empty();
  // Reads the design matrix without building it: with an intercept, column 0 is all ones and
  // column 2 is column 1 of x.
  auto design = [&](size_t row, size_t col) {
    if (intercept) return col == 0 ? 1.0 : x[row + (col - 1) * un];
    return x[row + col * un];
  };
  std::vector<size_t> rows;
  rows.reserve(un);
  for (size_t k = 0; k < un; ++k) {
    bool complete = !is_missing(y[k]) && !(weighted && is_missing(wt[k]));
    for (size_t j = 0; complete && j < up; ++j) complete = !is_missing(x[k + j * un]);
    if (complete) rows.push_back(k);
  }
  LsfitResult out;
  out.intercept = intercept;
  // Counts rows, so a row with several missing entries adds one.
  const size_t m = un - rows.size();
  if (m > 0) {
    const std::string count = std::to_string(m);
    out.messages.push_back({count + (m == 1 ? " missing value deleted" : " missing values deleted"),
                            "删除了 " + count + " 个缺失值"});
  }
  const size_t nc = rows.size();
  // The intercept counts as a variable; as many rows as variables is still accepted.
  if (nc < ncx) {
    const std::string cases = std::to_string(nc);
    const std::string vars = std::to_string(ncx);
    fail("only " + cases + (nc == 1 ? " case" : " cases") + ", but " + vars +
             (ncx == 1 ? " variable" : " variables"),
         "只有 " + cases + " 个观测，却有 " + vars + " 个变量");
  }
  std::vector<double> xc(nc * ncx);
  std::vector<double> yc(nc);
  std::vector<double> wc;
  for (size_t k = 0; k < nc; ++k) {
    for (size_t j = 0; j < ncx; ++j) xc[k + j * nc] = design(rows[k], j);
    yc[k] = y[rows[k]];
  }
  // Rows of weight 0 drop out of the weighted fit; their residuals are computed
  // afterwards from their unweighted values, as R does.
  std::vector<size_t> zero_rows;
  std::vector<double> inv;
  if (weighted) {
    wc.resize(nc);
    for (size_t k = 0; k < nc; ++k) wc[k] = wt[rows[k]];
    for (double w : wc) {
      if (w < 0) fail("negative weights not allowed", "不允许负权重");
    }
    inv.resize(nc);
    for (size_t k = 0; k < nc; ++k) {
      if (wc[k] == 0) zero_rows.push_back(k);
    }
    // Saved before the scaling below, which turns these rows into zeros. Unlike xc, zero_x is
    // stored row by row.
    std::vector<double> zero_x(zero_rows.size() * ncx), zero_y(zero_rows.size());
    for (size_t z = 0; z < zero_rows.size(); ++z) {
      for (size_t j = 0; j < ncx; ++j) zero_x[z * ncx + j] = xc[zero_rows[z] + j * nc];
      zero_y[z] = yc[zero_rows[z]];
    }
    for (size_t k = 0; k < nc; ++k) {
      // Scaling by the root makes the plain fit minimise the weighted sum of squares. Weight 4
      // doubles the row and its response, and inv = 0.5 undoes that in the residual. Weight 0
      // takes 1, avoiding a division by zero.
      const double s = std::sqrt(wc[k]);
      for (size_t j = 0; j < ncx; ++j) xc[k + j * nc] *= s;
      yc[k] *= s;
      inv[k] = wc[k] == 0 ? 1.0 : 1.0 / s;
    }
    out.qr = Cdqrls(xc, static_cast<int32_t>(nc), static_cast<int32_t>(ncx), yc, tol);
    std::vector<double> r = out.qr.residuals;
    for (size_t z = 0; z < zero_rows.size(); ++z) {
      double fitted = 0.0;
      for (size_t j = 0; j < ncx; ++j) {
        const double term = zero_x[z * ncx + j] * out.qr.coefficients[j];
        fitted += term;
      }
      r[zero_rows[z]] = zero_y[z] - fitted;
    }
    for (size_t k = 0; k < nc; ++k) r[k] *= inv[k];
    // Deleted rows keep NA: with rows {0, 2} of three, the two residuals land in places 0 and 2.
    out.residuals.assign(un, na_real());
    for (size_t k = 0; k < nc; ++k) out.residuals[rows[k]] = r[k];
    out.wt.assign(un, na_real());
    for (size_t k = 0; k < nc; ++k) out.wt[rows[k]] = wc[k];
  } else {
    out.qr = Cdqrls(xc, static_cast<int32_t>(nc), static_cast<int32_t>(ncx), yc, tol);
    out.residuals.assign(un, na_real());
    for (size_t k = 0; k < nc; ++k) out.residuals[rows[k]] = out.qr.residuals[k];
  }
  out.coefficients = out.qr.coefficients;
  // Collinearity is reported as a note, and the fit is still returned.
  if (out.qr.rank != static_cast<int32_t>(ncx)) {
    out.messages.push_back({"'X' matrix was collinear", "'X' 矩阵共线"});
  }
  return out;
}

std::vector<double> mat_vec(std::span<const double> x, int32_t n, int32_t p,
                            std::span<const double> b) {
  // An empty result or, when p is not positive, n zeros come back before any size check. Later, b
  // may be longer than p; the extra values are ignored.
  if (n <= 0) return {};
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  if (p <= 0) return out;
  const auto un = static_cast<size_t>(n);
  const auto up = static_cast<size_t>(p);
  if (x.size() != un * up || b.size() < up) {
    throw_error(MORVEX_E_INVALID_PARAMS, "mat_vec: the matrix and the coefficients do not match.",
                "mat_vec：矩阵与系数的大小不匹配。");
  }
  for (size_t j = 0; j < up; ++j) {
    const double bj = b[j];
    const double* col = x.data() + j * un;
    for (size_t i = 0; i < un; ++i) {
      const double term = col[i] * bj;
      out[i] += term;
    }
  }
  return out;
}

}  // namespace morvex::r
