/*
 * Computes R's sums, means, variances, covariances and correlations with its handling of missing
 * values. Sums and means work directly on one vector, whereas the variance, covariance and
 * correlation functions are wrappers that end in cov_cor. That function checks the shapes, then
 * lets the CovUse mode decide which rows count: each pair of columns picks its own, or flags from
 * find_na or complete_cases steer moments_path. Results are column-major, with entry (i, j) at i +
 * j * ncx. A caller's sd_zero is cleared first and set when a correlation meets a constant column.
 */
#include "stats/summary.h"

#include <cmath>

#include "core/error.h"
#include "stats/na.h"

namespace morvex::r {
namespace {

[[noreturn]] void fail(const char* en, const char* zh) { throw_error(MORVEX_E_INVALID_INPUT, en, zh); }

// R's two-pass mean of values already free of skipped entries.
double mean_of(std::span<const double> x) {
  // The first pass gives m; the second adds the mean deviation from it, which would be 0 but for
  // rounding. For {1.5e308, 1.5e308} the total is infinite, but 7.5e307 + 7.5e307 gives the finite
  // mean. Infinite or NaN input also reaches the second form and leaves it as soon as m is not
  // finite.
  const auto n = static_cast<double>(x.size());
  if (x.empty()) return std::nan("");
  double s = 0.0;
  for (double v : x) s += v;
  if (std::isfinite(s)) {
    const double m = s / n;
    double t = 0.0;
    for (double v : x) t += v - m;
    return m + t / n;
  }
  // A total that overflowed still gives a finite mean this way.
  double m = 0.0;
  for (double v : x) m += v / n;
  if (!std::isfinite(m)) return m;
  double t = 0.0;
  for (double v : x) t += (v - m) / n;
  return m + t;
}

// Rounding can push a ratio just past 1 or -1. NaN fails both comparisons and is returned as it
// is.
double clamp_cor(double r) {
  if (r >= 1.0) return 1.0;
  if (r <= -1.0) return -1.0;
  return r;
}

// Mean over the rows whose flag is set (every row when flags is empty), with
// one refinement pass while it is finite.
double refined_mean(std::span<const double> x, int64_t n, const std::vector<int32_t>& rows,
                    int64_t count) {
  // count must equal the number of rows summed: n when rows is empty, otherwise the number of set
  // flags.
  double s = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    if (rows.empty() || rows[static_cast<size_t>(k)]) s += x[static_cast<size_t>(k)];
  }
  double m = s / static_cast<double>(count);
  if (std::isfinite(m)) {
    double t = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      if (rows.empty() || rows[static_cast<size_t>(k)]) t += x[static_cast<size_t>(k)] - m;
    }
    m = m + t / static_cast<double>(count);
  }
  return m;
}

// Sum of products of deviations, not yet divided by n - 1. fma rounds once per step, so a separate
// multiply and add could change the last bits.
double cross(std::span<const double> a, double ma, std::span<const double> b, double mb,
             int64_t n, const std::vector<int32_t>& rows) {
  double s = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const auto uk = static_cast<size_t>(k);
    if (rows.empty() || rows[uk]) s = std::fma(a[uk] - ma, b[uk] - mb, s);
  }
  return s;
}

// Shared by the propagating and complete-rows paths: rows empty means all n
// rows, and flagged columns (propagating path only) give NA entries.
void moments_path(ColumnList x, const std::optional<ColumnList>& y, int64_t n,
                  const std::vector<int32_t>& rows, int64_t nobs,
                  const std::vector<int32_t>& xna, const std::vector<int32_t>& yna,
                  bool correlation, bool* sd_zero, std::vector<double>& ans) {
  // nobs must be at least 2, or n1 would be 0; cov_cor settles that before both of its calls. ans
  // must already hold ncx times the number of y columns, or ncx squared without y.
  const size_t ncx = x.size();
  const double na = na_real();
  const double n1 = static_cast<double>(nobs - 1);
  auto flagged = [](const std::vector<int32_t>& f, size_t i) { return !f.empty() && f[i] != 0; };
  std::vector<double> xm(ncx, na);
  for (size_t i = 0; i < ncx; ++i) {
    if (!flagged(xna, i)) xm[i] = refined_mean(x[i], n, rows, nobs);
  }
  if (!y) {
    for (size_t i = 0; i < ncx; ++i) {
      // Only the lower triangle is computed and then mirrored, since swapping the two columns does
      // not change the sum.
      for (size_t j = 0; j <= i; ++j) {
        double v = na;
        if (!flagged(xna, i) && !flagged(xna, j)) v = cross(x[i], xm[i], x[j], xm[j], n, rows) / n1;
        ans[i + j * ncx] = v;
        ans[j + i * ncx] = v;
      }
    }
    if (!correlation) return;
    std::vector<double> sd(ncx, na);
    for (size_t i = 0; i < ncx; ++i) {
      // The diagonal still holds variances here and has to be read before the last loop overwrites
      // it with 1.
      if (!flagged(xna, i)) sd[i] = std::sqrt(ans[i + i * ncx]);
    }
    // Only pairs of unflagged columns are tested: a constant column beside one
    // holding NA gives NA without R's zero-deviation warning.
    for (size_t i = 0; i < ncx; ++i) {
      if (flagged(xna, i)) continue;
      for (size_t j = 0; j < i; ++j) {
        if (flagged(xna, j)) continue;
        if (sd[i] == 0.0 || sd[j] == 0.0) {
          if (sd_zero) *sd_zero = true;
          ans[i + j * ncx] = na;
          ans[j + i * ncx] = na;
        } else {
          // For columns {1, 2, 3} and {2, 4, 6} the covariance is 2 and the deviations are 1 and
          // 2, so r = 2 / (1 * 2) = 1.
          const double r = clamp_cor(ans[i + j * ncx] / (sd[i] * sd[j]));
          ans[i + j * ncx] = r;
          ans[j + i * ncx] = r;
        }
      }
    }
    // Applies to every column, including flagged and constant ones, whose other entries are NA.
    for (size_t i = 0; i < ncx; ++i) ans[i + i * ncx] = 1.0;
    return;
  }
  const ColumnList yc = *y;
  const size_t ncy = yc.size();
  std::vector<double> ym(ncy, na);
  for (size_t j = 0; j < ncy; ++j) {
    if (!flagged(yna, j)) ym[j] = refined_mean(yc[j], n, rows, nobs);
  }
  for (size_t i = 0; i < ncx; ++i) {
    for (size_t j = 0; j < ncy; ++j) {
      ans[i + j * ncx] = flagged(xna, i) || flagged(yna, j)
                             ? na
                             : cross(x[i], xm[i], yc[j], ym[j], n, rows) / n1;
    }
  }
  if (!correlation) return;
  std::vector<double> xsd(ncx, na), ysd(ncy, na);
  // With y the result holds no variances, so each column is crossed with itself to get them.
  for (size_t i = 0; i < ncx; ++i) {
    if (!flagged(xna, i)) xsd[i] = std::sqrt(cross(x[i], xm[i], x[i], xm[i], n, rows) / n1);
  }
  for (size_t j = 0; j < ncy; ++j) {
    if (!flagged(yna, j)) ysd[j] = std::sqrt(cross(yc[j], ym[j], yc[j], ym[j], n, rows) / n1);
  }
  for (size_t i = 0; i < ncx; ++i) {
    if (flagged(xna, i)) continue;
    for (size_t j = 0; j < ncy; ++j) {
      if (flagged(yna, j)) continue;
      if (xsd[i] == 0.0 || ysd[j] == 0.0) {
        if (sd_zero) *sd_zero = true;
        ans[i + j * ncx] = na;
      } else {
        ans[i + j * ncx] = clamp_cor(ans[i + j * ncx] / (xsd[i] * ysd[j]));
      }
    }
  }
}

// Uses the rows where both values are present and takes the means over just those rows, without a
// refinement pass. For a = {1, 2, NA, 4} and b = {2, NA, 3, 6} rows 0 and 3 remain: the means are
// 2.5 and 4, sab is 3 + 3 = 6 and the covariance is 6 / 1.
double pairwise_entry(std::span<const double> a, std::span<const double> b, int64_t n,
                      bool correlation, bool* sd_zero) {
  int64_t nobs = 0;
  double sa = 0.0, sb = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const auto uk = static_cast<size_t>(k);
    if (!is_missing(a[uk]) && !is_missing(b[uk])) {
      ++nobs;
      sa += a[uk];
      sb += b[uk];
    }
  }
  if (nobs < 2) return na_real();
  const double ma = sa / static_cast<double>(nobs);
  const double mb = sb / static_cast<double>(nobs);
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const auto uk = static_cast<size_t>(k);
    if (is_missing(a[uk]) || is_missing(b[uk])) continue;
    const double da = a[uk] - ma;
    const double db = b[uk] - mb;
    sab = std::fma(da, db, sab);
    if (correlation) {
      saa = std::fma(da, da, saa);
      sbb = std::fma(db, db, sbb);
    }
  }
  const double n1 = static_cast<double>(nobs - 1);
  if (!correlation) return sab / n1;
  if (saa == 0.0 || sbb == 0.0) {
    if (sd_zero) *sd_zero = true;
    return na_real();
  }
  return clamp_cor((sab / n1) / (std::sqrt(saa / n1) * std::sqrt(sbb / n1)));
}

}  // namespace

double sum(std::span<const double> x, bool na_rm) {
  double s = 0.0;
  for (double v : x) {
    if (!(na_rm && is_missing(v))) s += v;
  }
  return exact_na(s);
}

double mean(std::span<const double> x, bool na_rm) {
  if (!na_rm) return exact_na(mean_of(x));
  // Present values are copied out first, because mean_of skips nothing itself. If none remain the
  // result is NaN, as for empty input.
  std::vector<double> present;
  present.reserve(x.size());
  for (double v : x) {
    if (!is_missing(v)) present.push_back(v);
  }
  return mean_of(present);
}

double mean_long_double(std::span<const double> x) {
  if (x.empty()) return std::nan("");
  const auto n = static_cast<long double>(x.size());
  long double s = 0;
  for (double v : x) s += v;
  s /= n;
  if (std::isfinite(static_cast<double>(s))) {
    long double t = 0;
    for (double v : x) t += v - s;
    s += t / n;
  }
  return exact_na(static_cast<double>(s));
}

double mean_int(std::span<const int32_t> x, bool na_rm) {
  double s = 0.0;
  int64_t count = 0;
  for (int32_t v : x) {
    // An integer NA is an ordinary int32_t value that would be added like a number, so it is
    // tested first. Without na_rm the first one ends the loop.
    if (v == kNaInteger) {
      if (!na_rm) return na_real();
      continue;
    }
    s += static_cast<double>(v);
    ++count;
  }
  if (count == 0) return std::nan("");
  return s / static_cast<double>(count);
}

double col_mean(std::span<const double> x, bool na_rm) {
  double s = 0.0;
  int64_t count = 0;
  for (double v : x) {
    // Skipped values leave both the sum and the count, so {1, NA, 3} gives 4 / 2 = 2 with na_rm.
    if (na_rm && is_missing(v)) continue;
    s += v;
    ++count;
  }
  if (count == 0) return std::nan("");
  return exact_na(s / static_cast<double>(count));
}

double var(std::span<const double> x, bool na_rm) {
  const std::span<const double> cols[] = {x};
  // na_or_complete yields NA when fewer than two values remain, where complete_obs would throw if
  // there were none.
  return cov_cor(cols, std::nullopt, na_rm ? CovUse::na_or_complete : CovUse::everything, false)[0];
}

double sd(std::span<const double> x, bool na_rm) { return exact_na(std::sqrt(var(x, na_rm))); }

double cov(std::span<const double> x, std::span<const double> y, CovUse use) {
  const std::span<const double> xs[] = {x};
  const std::span<const double> ys[] = {y};
  return cov_cor(xs, ColumnList(ys), use, false)[0];
}

double cor(std::span<const double> x, std::span<const double> y, CovUse use, bool* sd_zero) {
  const std::span<const double> xs[] = {x};
  const std::span<const double> ys[] = {y};
  return cov_cor(xs, ColumnList(ys), use, true, sd_zero)[0];
}

std::vector<double> cov_matrix(ColumnList x, CovUse use) { return cov_cor(x, std::nullopt, use, false); }
std::vector<double> cov_matrix(ColumnList x, ColumnList y, CovUse use) {
  return cov_cor(x, y, use, false);
}
std::vector<double> cor_matrix(ColumnList x, CovUse use, bool* sd_zero) {
  return cov_cor(x, std::nullopt, use, true, sd_zero);
}
std::vector<double> cor_matrix(ColumnList x, ColumnList y, CovUse use, bool* sd_zero) {
  return cov_cor(x, y, use, true, sd_zero);
}

std::vector<int32_t> find_na(int64_t n, ColumnList columns) {
  std::vector<int32_t> flags(columns.size(), 0);
  for (size_t i = 0; i < columns.size(); ++i) {
    for (int64_t k = 0; k < n; ++k) {
      if (is_missing(columns[i][static_cast<size_t>(k)])) {
        flags[i] = 1;
        break;
      }
    }
  }
  return flags;
}

// Flags rows, where find_na flags columns: a row keeps its 1 only if no column of x or y is
// missing there. flags must have room for n entries. With na_fail the first missing value throws
// instead.
void complete_cases(int64_t n, ColumnList x, std::optional<ColumnList> y,
                    std::span<int32_t> flags, bool na_fail) {
  for (int64_t k = 0; k < n; ++k) flags[static_cast<size_t>(k)] = 1;
  auto visit = [&](ColumnList cols) {
    for (const auto& col : cols) {
      for (int64_t k = 0; k < n; ++k) {
        if (is_missing(col[static_cast<size_t>(k)])) {
          if (na_fail) fail("Missing observations in cov/cor.", "cov/cor 中有缺失值。");
          flags[static_cast<size_t>(k)] = 0;
        }
      }
    }
  };
  visit(x);
  if (y) visit(*y);
}

std::vector<double> cov_cor(ColumnList x, std::optional<ColumnList> y, CovUse use,
                            bool correlation, bool* sd_zero) {
  if (sd_zero) *sd_zero = false;
  if (x.empty()) fail("cov/cor: 'x' has no columns.", "cov/cor：x 没有列。");
  const size_t n = x[0].size();
  for (const auto& col : x) {
    if (col.size() != n) fail("cov/cor: incompatible dimensions.", "cov/cor：维数不匹配。");
  }
  if (y) {
    if (y->empty()) fail("cov/cor: 'y' has no columns.", "cov/cor：y 没有列。");
    for (const auto& col : *y) {
      if (col.size() != n) fail("cov/cor: incompatible dimensions.", "cov/cor：维数不匹配。");
    }
  }
  if (n > 2147483647u) fail("cov/cor: too many observations.", "cov/cor：观测数过多。");
  // With no rows, everything and na_or_complete are let through and end in a matrix of NA.
  if (n == 0 && (use == CovUse::all_obs || use == CovUse::pairwise_complete_obs)) {
    fail("cov/cor: 'x' is empty.", "cov/cor：x 为空。");
  }
  if (n == 0 && use == CovUse::complete_obs) {
    fail("cov/cor: no complete element pairs.", "cov/cor：没有完整的观测对。");
  }
  const auto nrow = static_cast<int64_t>(n);
  const size_t ncx = x.size();
  const size_t ncy = y ? y->size() : ncx;
  std::vector<double> ans(ncx * ncy, 0.0);
  const double na = na_real();

  if (use == CovUse::pairwise_complete_obs) {
    if (!y) {
      // Entries of one matrix may rest on different rows. The diagonal goes through the same
      // formula, so a constant column gives a correlation of NA there, not 1.
      for (size_t i = 0; i < ncx; ++i) {
        for (size_t j = 0; j <= i; ++j) {
          const double v = pairwise_entry(x[i], x[j], nrow, correlation, sd_zero);
          ans[i + j * ncx] = v;
          ans[j + i * ncx] = v;
        }
      }
    } else {
      for (size_t i = 0; i < ncx; ++i) {
        for (size_t j = 0; j < ncy; ++j) {
          ans[i + j * ncx] = pairwise_entry(x[i], (*y)[j], nrow, correlation, sd_zero);
        }
      }
    }
    return ans;
  }

  if (use == CovUse::everything) {
    // No row is dropped in this mode; a missing value reaches only the entries that involve its
    // column.
    const std::vector<int32_t> xna = find_na(nrow, x);
    const std::vector<int32_t> yna = y ? find_na(nrow, *y) : std::vector<int32_t>{};
    if (nrow <= 1) {
      ans.assign(ans.size(), na);
      return ans;
    }
    moments_path(x, y, nrow, {}, nrow, xna, yna, correlation, sd_zero, ans);
    return ans;
  }

  std::vector<int32_t> rows(n);
  complete_cases(nrow, x, y, rows, use == CovUse::all_obs);
  int64_t nobs = 0;
  for (int32_t f : rows) nobs += f;
  if (nobs <= 1) {
    ans.assign(ans.size(), na);
  } else {
    // An all-ones flag list would be the same as none; keep it for clarity of the sums.
    moments_path(x, y, nrow, rows, nobs, {}, {}, correlation, sd_zero, ans);
  }
  // A single complete row gives NA, while none at all is an error except under na_or_complete.
  if (nobs == 0 && use != CovUse::na_or_complete) {
    fail("cov/cor: no complete element pairs.", "cov/cor：没有完整的观测对。");
  }
  return ans;
}

}  // namespace morvex::r
