/*
 * Computes type 7 quantiles, medians and scaled columns on copies, leaving the caller's data
 * alone. A quantile passes through three steps: positions turns probabilities into 1-based places,
 * select_positions puts the values for those places where they belong, and interpolate reads just
 * those places. quantile_sorted skips the selection, so it shares both the arithmetic and the
 * probability checks.
 */
#include "stats/quantile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/error.h"
#include "stats/na.h"
#include "stats/sort_keys.h"
#include "stats/summary.h"
#include "stats/unique.h"

namespace morvex::r {

std::vector<double> na_omit(std::span<const double> x) {
  std::vector<double> out;
  out.reserve(x.size());
  for (double v : x) {
    if (!is_missing(v)) out.push_back(v);
  }
  return out;
}

namespace {

// R's type 7 positions of probs over n values: index, its floor and ceiling.
struct Positions {
  std::vector<double> p, index, lo, hi;
};

Positions positions(std::span<const double> probs, int64_t n) {
  // About 2.2e-14, so a probability of 1 + 1e-15 is accepted as 1, while -1e-13 is an error.
  const double eps = 100 * DBL_EPSILON;
  Positions out;
  out.p.assign(probs.begin(), probs.end());
  for (double& v : out.p) {
    // A NaN fails both range tests anyway; skipping it also keeps it from the clamp, so it reaches
    // the result as it came.
    if (v != v) continue;
    if (v < -eps || v > 1 + eps) {
      throw_error(MORVEX_E_INVALID_PARAMS, "quantile(): 'probs' outside [0,1].",
                  "quantile()：probs 超出 [0,1]。");
    }
    // Clamping keeps each index within 1..n when there is data.
    v = std::max(std::min(v, 1.0), 0.0);
  }
  const double span = static_cast<double>(std::max<int64_t>(n - 1, 0));
  const size_t m = out.p.size();
  out.index.resize(m);
  out.lo.resize(m);
  out.hi.resize(m);
  for (size_t i = 0; i < m; ++i) {
    // For n = 12 and p = 0.1 the product is 1.1 and the index 2.1, so the quantile lies a tenth of
    // the way from the second to the third smallest value.
    const double product = span * out.p[i];
    out.index[i] = product + 1;
    out.lo[i] = std::floor(out.index[i]);
    out.hi[i] = std::ceil(out.index[i]);
  }
  return out;
}

// The quantiles from data whose listed positions hold their sorted values.
std::vector<double> interpolate(std::span<const double> data, const Positions& pos) {
  const auto n = static_cast<int64_t>(data.size());
  auto at = [&](double at_pos) {
    // Without data the index is 1, which is beyond n = 0, so the answer is NA and nothing is read.
    return at_pos >= 1 && at_pos <= static_cast<double>(n) ? data[static_cast<size_t>(at_pos) - 1] : na_real();
  };
  std::vector<double> out(pos.p.size());
  for (size_t i = 0; i < pos.p.size(); ++i) {
    if (pos.p[i] != pos.p[i]) {
      out[i] = pos.p[i];
      continue;
    }
    const double q = at(pos.lo[i]);
    const double x_hi = at(pos.hi[i]);
    const double h = pos.index[i] - pos.lo[i];
    // Equal neighbours and whole positions return the lower value untouched. This avoids rounding
    // and, at h = 0, a NaN from 0 * Inf.
    if (h > 0 && x_hi == x_hi && q == q && x_hi != q) {
      const double a = h * x_hi;
      const double b = (1 - h) * q;
      out[i] = a + b;
    } else {
      out[i] = q;
    }
  }
  return out;
}

}  // namespace

std::vector<double> quantile(std::span<const double> x, std::span<const double> probs,
                             bool na_rm) {
  std::vector<double> data;
  if (na_rm) {
    data = na_omit(x);
  } else {
    // The data are checked before the probabilities, so when both are bad the error is about the
    // missing values.
    if (std::any_of(x.begin(), x.end(), is_missing)) {
      const std::string name = "quantile";
      throw_error(MORVEX_E_INVALID_INPUT,
                  name + "(): missing values and NaN's not allowed if 'na.rm' is FALSE.",
                  name + "()：na.rm 为 FALSE 时不允许缺失值或 NaN。");
    }
    data.assign(x.begin(), x.end());
  }
  const auto n = static_cast<int64_t>(data.size());
  const Positions pos = positions(probs, n);
  if (n >= 1) {
    std::vector<double> wanted;
    // A NaN probability has no place that could be converted to an integer, so it is left out of
    // the selection.
    for (size_t i = 0; i < pos.p.size(); ++i) {
      if (pos.p[i] == pos.p[i]) wanted.push_back(pos.lo[i]);
    }
    for (size_t i = 0; i < pos.p.size(); ++i) {
      if (pos.p[i] == pos.p[i]) wanted.push_back(pos.hi[i]);
    }
    // Floor and ceiling coincide at whole positions, and neighbouring probabilities share places,
    // so repeats are dropped.
    const std::vector<double> distinct = unique(wanted);
    std::vector<int64_t> at(distinct.begin(), distinct.end());
    // Only the listed positions are read, so any selection that puts their
    // values in place gives R's numbers; this one needs no full sort.
    select_positions(data, std::move(at));
  }
  return interpolate(data, pos);
}

// The data are taken as given: unsorted input yields wrong numbers without an error.
std::vector<double> quantile_sorted(std::span<const double> sorted, std::span<const double> probs) {
  return interpolate(sorted, positions(probs, static_cast<int64_t>(sorted.size())));
}

double median(std::span<const double> x, bool na_rm) {
  std::vector<double> data;
  if (na_rm) {
    data = na_omit(x);
  } else {
    if (std::any_of(x.begin(), x.end(), is_missing)) return na_real();
    data.assign(x.begin(), x.end());
  }
  const auto n = static_cast<int64_t>(data.size());
  if (n == 0) return na_real();
  // Five values give place 3; four give places 2 and 3, whose mean is the result.
  const int64_t half = (n + 1) / 2;
  if (n % 2 == 1) {
    select_positions(data, {half});
    return data[static_cast<size_t>(half - 1)];
  }
  select_positions(data, {half, half + 1});
  const double two[] = {data[static_cast<size_t>(half - 1)], data[static_cast<size_t>(half)]};
  return mean(two, false);
}

Scaled scale(std::span<const std::span<const double>> columns, bool center, bool scale) {
  Scaled out;
  out.columns.reserve(columns.size());
  for (const auto& col : columns) out.columns.emplace_back(col.begin(), col.end());
  if (center) {
    for (auto& col : out.columns) {
      const double m = col_mean(col, true);
      out.centers.push_back(m);
      for (double& v : col) v = exact_na(v - m);
    }
  }
  if (scale) {
    // Works on the columns as centring left them, so the divisor is the standard deviation after
    // centring and the root mean square about zero otherwise.
    for (auto& col : out.columns) {
      std::vector<double> squares;
      squares.reserve(col.size());
      for (double v : col) {
        if (!is_missing(v)) squares.push_back(v * v);
      }
      const auto k = static_cast<int64_t>(squares.size());
      // Missing cells do not count towards k, and the divisor stays at least 1 for columns with
      // one value or none. For 1, 2, 3 this gives sqrt(2 / 2) = 1 centred and sqrt(14 / 2)
      // uncentred.
      const double d = std::sqrt(sum(squares, false) / static_cast<double>(std::max<int64_t>(k - 1, 1)));
      out.scales.push_back(d);
      for (double& v : col) v = exact_na(v / d);
    }
  }
  return out;
}

}  // namespace morvex::r
