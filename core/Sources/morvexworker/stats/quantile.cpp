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

std::vector<double> quantile(std::span<const double> x, std::span<const double> probs,
                             bool na_rm) {
  std::vector<double> data;
  if (na_rm) {
    data = na_omit(x);
  } else {
    if (std::any_of(x.begin(), x.end(), is_missing)) {
      const std::string name = "quantile";
      throw_error(MORVEX_E_INVALID_INPUT,
                  name + "(): missing values and NaN's not allowed if 'na.rm' is FALSE.",
                  name + "()：na.rm 为 FALSE 时不允许缺失值或 NaN。");
    }
    data.assign(x.begin(), x.end());
  }
  const double eps = 100 * DBL_EPSILON;
  std::vector<double> p(probs.begin(), probs.end());
  for (double& v : p) {
    if (v != v) continue;
    if (v < -eps || v > 1 + eps) {
      throw_error(MORVEX_E_INVALID_PARAMS, "quantile(): 'probs' outside [0,1].",
                  "quantile()：probs 超出 [0,1]。");
    }
    v = std::max(std::min(v, 1.0), 0.0);
  }
  const auto n = static_cast<int64_t>(data.size());
  const double span = static_cast<double>(std::max<int64_t>(n - 1, 0));
  std::vector<double> index(p.size()), lo(p.size()), hi(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    const double product = span * p[i];
    index[i] = product + 1;
    lo[i] = std::floor(index[i]);
    hi[i] = std::ceil(index[i]);
  }
  if (n >= 1) {
    std::vector<double> wanted;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == p[i]) wanted.push_back(lo[i]);
    }
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == p[i]) wanted.push_back(hi[i]);
    }
    const std::vector<double> distinct = unique(wanted);
    std::vector<int64_t> positions(distinct.begin(), distinct.end());
    // Only the listed positions are read, so any selection that puts their
    // values in place gives R's numbers; this one needs no full sort.
    select_positions(data, std::move(positions));
  }
  auto at = [&](double pos) {
    return pos >= 1 && pos <= static_cast<double>(n) ? data[static_cast<size_t>(pos) - 1] : na_real();
  };
  std::vector<double> out(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != p[i]) {
      out[i] = p[i];
      continue;
    }
    const double q = at(lo[i]);
    const double x_hi = at(hi[i]);
    const double h = index[i] - lo[i];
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
    for (auto& col : out.columns) {
      std::vector<double> squares;
      squares.reserve(col.size());
      for (double v : col) {
        if (!is_missing(v)) squares.push_back(v * v);
      }
      const auto k = static_cast<int64_t>(squares.size());
      const double d = std::sqrt(sum(squares, false) / static_cast<double>(std::max<int64_t>(k - 1, 1)));
      out.scales.push_back(d);
      for (double& v : col) v = exact_na(v / d);
    }
  }
  return out;
}

}  // namespace morvex::r
