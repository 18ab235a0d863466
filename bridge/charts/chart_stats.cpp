#include "charts/chart_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrow::charts {

void sortAscending(std::vector<double>& values) {
  std::sort(values.begin(), values.end(), [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
}

std::vector<double> evenlySpaced(double from, double to, std::int64_t count, SpanOverflow overflow) {
  if (count <= 0) return {};
  if (count == 1) return {from};
  std::vector<double> out(static_cast<std::size_t>(count));
  out.front() = from;
  out.back() = to;
  const double intervals = static_cast<double>(count - 1);
  const double span = to - from;
  if (std::isfinite(span)) {
    const double step = span / intervals;
    for (std::int64_t i = 1; i + 1 < count; ++i) out[static_cast<std::size_t>(i)] = static_cast<double>(i) * step + from;
  } else if (overflow == SpanOverflow::divideEach) {
    // i × step + from on halves, doubled: the same bits wherever the whole
    // product stays finite, and no infinity where it would not (past the middle
    // of a span wider than the largest double), as R gives.
    const double half = (to / intervals - from / intervals) / 2, from2 = from / 2;
    for (std::int64_t i = 1; i + 1 < count; ++i) {
      out[static_cast<std::size_t>(i)] = (static_cast<double>(i) * half + from2) * 2;
    }
  } else {
    const double f = from * 0.25, step = (to * 0.25 - f) / intervals;
    for (std::int64_t i = 1; i + 1 < count; ++i) {
      out[static_cast<std::size_t>(i)] = (static_cast<double>(i) * step + f) * 4;
    }
  }
  return out;
}

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

// A double count as a signed 64-bit integer, when it fits.
std::optional<std::int64_t> wholeCount(double d) {
  if (!(d >= -kTwo63 && d < kTwo63)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

std::vector<double> ChartStats::pretty(double lo, double up, std::int64_t n, std::optional<std::int64_t> minNOpt) {
  const std::int64_t minN = minNOpt.value_or(n / 3);
  if (!std::isfinite(lo) || !std::isfinite(up)) return {};
  const double dx = up - lo;
  double cell;
  if (up == 0 && dx == 0) {
    cell = 0.75;
    if (minN >= 2) cell /= static_cast<double>(minN);
  } else {
    const double M = std::max(std::fabs(lo), std::fabs(up));
    const double factor = static_cast<double>(std::max<std::int64_t>(1, n));
    const bool small = dx < factor * 0x1p-52 * 1.4 * M * 3;
    if (small) {
      cell = M <= 10 ? M : M / 10 + 9;
      cell *= 0.75;
      if (minN >= 2) cell /= static_cast<double>(minN);
    } else {
      cell = dx;
      if (n >= 2) cell = std::isfinite(dx) ? dx / static_cast<double>(n) : up / static_cast<double>(n) - lo / static_cast<double>(n);
    }
  }
  constexpr double kCellMax = 1.4381545078898526e308;
  constexpr double kCellMin = 0x1p-1042;
  if (cell > kCellMax) cell = kCellMax;
  if (cell < kCellMin) cell = kCellMin;

  const double base = std::pow(10.0, std::floor(std::log10(cell)));
  double unit = base;
  if (1.5 * (cell - base) > 2 * base - cell) {
    unit = 2 * base;
    if (2.75 * (cell - 2 * base) > 5 * base - cell) {
      unit = 5 * base;
      if (1.5 * (cell - 5 * base) > 10 * base - cell) unit = 10 * base;
    }
  }
  double ns = std::floor(lo / unit + 1e-10);
  double nu = std::ceil(up / unit - 1e-10);
  while (ns * unit > lo + 1e-10 * unit) --ns;
  while (!std::isfinite(ns * unit)) ++ns;
  while (nu * unit < up - 1e-10 * unit) ++nu;
  while (!std::isfinite(nu * unit)) --nu;

  const auto kOpt = wholeCount(0.5 + nu - ns);
  if (!kOpt) return {};
  const std::int64_t k = *kOpt;
  std::int64_t intervals = k;
  if (k < minN) {
    // minN - k cannot overflow here only when k is not far below zero.
    if (k < 0 && minN > std::numeric_limits<std::int64_t>::max() + k) return {};
    const std::int64_t d = minN - k;
    const double half = static_cast<double>(d / 2), rest = static_cast<double>(d / 2 + d % 2);
    if (up != 0 && lo == 0 && ns == 0) {
      nu += static_cast<double>(d);
    } else if (lo != 0 && up == 0 && nu == 0) {
      ns -= static_cast<double>(d);
    } else if (ns >= 0) {
      nu += half;
      ns -= rest;
    } else {
      ns -= half;
      nu += rest;
    }
    intervals = minN;
  }
  if (intervals == std::numeric_limits<std::int64_t>::max()) return {};
  const double first = ns * unit < lo ? ns * unit : lo;
  const double last = nu * unit > up ? nu * unit : up;
  std::vector<double> out = evenlySpaced(first, last, intervals + 1, SpanOverflow::divideEach);
  if (intervals >= 1) {
    // Over a span that overflows, each end is divided first, as the step was.
    const double lo_ = std::min(first, last), hi_ = std::max(first, last), count = static_cast<double>(intervals);
    const double width = std::isfinite(hi_ - lo_) ? (hi_ - lo_) / count : hi_ / count - lo_ / count;
    const double tiny = width * 1e-14;
    for (double& v : out) {
      if (std::fabs(v) < tiny) v = 0;
    }
  }
  return out;
}

std::vector<double> ChartStats::pretty(std::span<const double> values, std::int64_t n, std::optional<std::int64_t> minN) {
  double lo = std::numeric_limits<double>::infinity(), up = -lo;
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    any = true;
    lo = std::min(lo, v);
    up = std::max(up, v);
  }
  if (!any) return {};
  return pretty(lo, up, n, minN.value_or(n / 3));
}

ChartStats::Histogram ChartStats::histogram(std::span<const double> values,
                                            const std::optional<std::vector<double>>& givenBreaks,
                                            std::optional<std::int64_t> bins, bool right) {
  std::vector<double> x;
  x.reserve(values.size());
  for (double v : values) {
    if (std::isfinite(v)) x.push_back(v);
  }
  double xmin = 0, xmax = 0;
  if (!x.empty()) {
    const auto [a, b] = std::minmax_element(x.begin(), x.end());
    xmin = *a;
    xmax = *b;
  }
  Histogram h;
  if (givenBreaks && givenBreaks->size() >= 2) {
    h.breaks = *givenBreaks;
    sortAscending(h.breaks);
  } else {
    if (x.empty()) return h;
    const std::int64_t wished =
        bins ? *bins : static_cast<std::int64_t>(std::ceil(std::log2(static_cast<double>(x.size())) + 1));
    h.breaks = pretty(xmin, xmax, wished, 1);
  }
  const std::size_t nB = h.breaks.size();
  if (nB < 2) return h;
  std::vector<double> widths(nB - 1);
  for (std::size_t i = 0; i + 1 < nB; ++i) widths[i] = h.breaks[i + 1] - h.breaks[i];
  double fuzz;
  if (nB >= 6) {
    std::vector<double> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t m = sorted.size();
    fuzz = 1e-7 * (m % 2 ? sorted[m / 2] : (sorted[m / 2 - 1] + sorted[m / 2]) / 2);
  } else if (nB >= 4) {
    double smallest = 0;
    for (double w : widths) {
      if (w > 0 && (smallest == 0 || w < smallest)) smallest = w;
    }
    fuzz = 1e-7 * smallest;
  } else {
    fuzz = 1e-7 * (xmax - xmin);
  }
  std::vector<double> fuzzy(nB);
  for (std::size_t i = 0; i < nB; ++i) {
    if (right) {
      fuzzy[i] = i == 0 ? h.breaks[i] - fuzz : h.breaks[i] + fuzz;
    } else {
      fuzzy[i] = i + 1 == nB ? h.breaks[i] + fuzz : h.breaks[i] - fuzz;
    }
  }
  h.counts.assign(nB - 1, 0);
  for (double v : x) {
    if (!(fuzzy[0] <= v && v <= fuzzy[nB - 1])) continue;
    std::size_t lo = 0, hi = nB - 1;
    while (hi - lo >= 2) {
      const std::size_t mid = (lo + hi) / 2;
      if (v > fuzzy[mid] || (!right && v == fuzzy[mid])) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    ++h.counts[lo];
  }
  std::int64_t total = 0;
  for (auto c : h.counts) total += c;
  h.density.assign(nB - 1, 0.0);
  if (total > 0) {
    for (std::size_t i = 0; i + 1 < nB; ++i) {
      h.density[i] = static_cast<double>(h.counts[i]) / (static_cast<double>(total) * widths[i]);
    }
  }
  return h;
}

std::vector<double> ChartStats::fivenum(std::span<const double> values) {
  std::vector<double> x;
  x.reserve(values.size());
  for (double v : values) {
    if (!std::isnan(v)) x.push_back(v);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (x.empty()) return {nan, nan, nan, nan, nan};
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  const double h = std::floor((n + 3) * 0.5) * 0.5;
  std::vector<double> out;
  for (double p : {1.0, h, (n + 1) * 0.5, n + 1 - h, n}) {
    const auto a = static_cast<std::size_t>(std::floor(p)) - 1, b = static_cast<std::size_t>(std::ceil(p)) - 1;
    out.push_back((x[a] + x[b]) * 0.5);
  }
  return out;
}

ChartStats::BoxStats ChartStats::boxplot(std::span<const double> values, double coef) {
  std::vector<double> kept;
  for (double v : values) {
    if (!std::isnan(v)) kept.push_back(v);
  }
  BoxStats b;
  b.n = static_cast<std::int64_t>(kept.size());
  b.stats = fivenum(kept);
  if (kept.empty()) return b;
  if (coef <= 0) {
    // As R for coef = 0: every value is inside, the whiskers reach the extremes.
    const auto [lo, hi] = std::minmax_element(kept.begin(), kept.end());
    b.stats[0] = *lo;
    b.stats[4] = *hi;
    return b;
  }
  const double w = (b.stats[3] - b.stats[1]) * coef;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool inside = false;
  for (double v : kept) {
    if (v < b.stats[1] - w || v > b.stats[3] + w) {
      b.outliers.push_back(v);
    } else {
      inside = true;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (inside) {
    b.stats[0] = lo;
    b.stats[4] = hi;
  }
  return b;
}

double ChartStats::rSquared(std::span<const double> observed, std::span<const double> predicted) {
  std::vector<std::pair<double, double>> pairs;
  const std::size_t m = std::min(observed.size(), predicted.size());
  for (std::size_t i = 0; i < m; ++i) {
    if (std::isfinite(observed[i]) && std::isfinite(predicted[i])) pairs.emplace_back(observed[i], predicted[i]);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (pairs.size() < 2) return nan;
  double sum = 0;
  for (const auto& p : pairs) sum += p.first;
  const double mean = sum / static_cast<double>(pairs.size());
  double res = 0, tot = 0;
  for (const auto& [o, p] : pairs) {
    res += (o - p) * (o - p);
    tot += (o - mean) * (o - mean);
  }
  return tot > 0 ? 1 - res / tot : nan;
}

std::optional<ChartStats::LineFit> ChartStats::lm(std::span<const double> x, std::span<const double> y) {
  std::vector<double> xs, ys;
  const std::size_t m = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < m; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) {
      xs.push_back(x[i]);
      ys.push_back(y[i]);
    }
  }
  if (xs.size() < 2) return std::nullopt;
  const double count = static_cast<double>(xs.size());
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i];
    sy += ys[i];
  }
  const double mx = sx / count, my = sy / count;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sxx += (xs[i] - mx) * (xs[i] - mx);
    sxy += (xs[i] - mx) * (ys[i] - my);
  }
  if (!(sxx > 0)) return std::nullopt;
  const double slope = sxy / sxx;
  const double intercept = my - mx * slope;
  std::vector<double> fitted(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) fitted[i] = xs[i] * slope + intercept;
  return LineFit{intercept, slope, rSquared(ys, fitted), static_cast<std::int64_t>(xs.size())};
}

}  // namespace kestrow::charts
