/*
 * Turns paired values of a variable and GC into quantile bins with t intervals, and into curves on
 * an even grid. Both curve fits try loess first, take a straight line when loess throws an Error,
 * and end in "none" with NA throughout when evaluation fails too. The line goes through a pivoted
 * least-squares fit, whose rank and pivot decide which coefficients take part. quantile_bins comes
 * before fit_bin_curve, which works on the bins' means; fit_curve needs the raw points alone.
 */
#include "gc/curves.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/error.h"
#include "fitting/loess.h"
#include "stats/interval.h"
#include "stats/seq.h"
#include "stats/least_squares.h"
#include "stats/na.h"
#include "stats/quantile.h"
#include "stats/rmath.h"
#include "stats/summary.h"

namespace morvex::gc {

QuantileBins quantile_bins(std::span<const double> x, std::span<const double> y) {
  std::vector<double> probs;
  for (int i = 0; i <= 20; ++i) probs.push_back(std::min(1.0, i * 0.05));
  std::vector<double> breaks = r::quantile(x, probs, true);
  // unique removes neighbours only, so the breaks must be sorted first. Tied values make quantiles
  // coincide, and merging them keeps intervals of zero width out.
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  QuantileBins out;
  // A variable with one distinct value has one break and therefore no interval.
  if (breaks.size() < 2) return out;
  // Intervals are closed on the right, so a value equal to a break falls in the lower one; the
  // lowest break is included, or the minimum would belong to no bin.
  const std::vector<int32_t> codes = r::bincode(x, breaks, true, true);
  const size_t intervals = breaks.size() - 1;
  std::vector<std::vector<double>> values(intervals), gcs(intervals);
  for (size_t i = 0; i < x.size(); ++i) {
    const int32_t c = codes[i];
    if (c < 1 || static_cast<size_t>(c) > intervals) continue;
    values[static_cast<size_t>(c) - 1].push_back(x[i]);
    // The value counts towards the bin's x even when its GC is missing: x = 5, 6 with GC NaN, 0.4
    // gives x = 5.5, gc = 0.4 and n = 1.
    if (!std::isnan(y[i])) gcs[static_cast<size_t>(c) - 1].push_back(y[i]);
  }
  const double na = r::na_real();
  for (size_t k = 0; k < intervals; ++k) {
    // Empty intervals are skipped but keep their number: {1, 1, 1, 2, 2, 2} has breaks 1, 1.25,
    // 1.5, 1.75, 2, and the bins are numbered 1 and 4.
    if (values[k].empty()) continue;
    const size_t n = gcs[k].size();
    const double gc = n > 0 ? r::mean(gcs[k], false) : na;
    // GC values 0.4 and 0.6 have a standard deviation of 0.1414, so the half-width is 12.706 *
    // 0.1414 / sqrt(2) = 1.27. The limits are not clipped to the range of GC. Below two values
    // there are no degrees of freedom, and the NA carries over into both limits.
    const double half =
        n < 2 ? na
              : r::qt(0.975, static_cast<double>(n - 1)) * r::sd(gcs[k], false) /
                    std::sqrt(static_cast<double>(n));
    out.bin.push_back(static_cast<int32_t>(k + 1));
    out.n.push_back(static_cast<int32_t>(n));
    out.x.push_back(r::mean(values[k], false));
    out.gc.push_back(gc);
    out.ci_half.push_back(half);
    out.lower.push_back(gc - half);
    out.upper.push_back(gc + half);
  }
  return out;
}

}  // namespace morvex::gc

namespace morvex::gc {

namespace {

constexpr double kLineTol = 1e-7;

// The design is stored by column, n ones and then the x values. When all x are equal, the second
// column is a multiple of the first and the rank drops to 1.
r::LmFit fit_line(std::span<const double> x, std::span<const double> y) {
  const int32_t n = static_cast<int32_t>(x.size());
  std::vector<double> design(static_cast<size_t>(n) * 2, 1.0);
  std::copy(x.begin(), x.end(), design.begin() + n);
  return r::lm_fit(design, n, 2, y, kLineTol);
}

// Column j is the intercept when pivot[j] = 1 and the new x values otherwise.
std::vector<double> new_design(const r::LmFit& fit, std::span<const double> new_x) {
  const size_t m = new_x.size();
  std::vector<double> x0(m * static_cast<size_t>(fit.rank));
  for (int32_t j = 0; j < fit.rank; ++j) {
    for (size_t i = 0; i < m; ++i) {
      // Same column-by-column layout as the fit's design, but in pivoted order and cut off at the
      // rank.
      x0[static_cast<size_t>(j) * m + i] = fit.qr.pivot[static_cast<size_t>(j)] == 1 ? 1.0 : new_x[i];
    }
  }
  return x0;
}

// Coefficients sit in the original column order, so pivot finds the one for each design column.
// Those beyond the rank are not read: with equal x and y = 1, 2, 4 each prediction is the mean,
// 7/3.
std::vector<double> predict_with(const r::LmFit& fit, std::span<const double> new_x) {
  std::vector<double> beta;
  for (int32_t j = 0; j < fit.rank; ++j) {
    beta.push_back(fit.coefficients[static_cast<size_t>(fit.qr.pivot[static_cast<size_t>(j)] - 1)]);
  }
  return r::mat_vec(new_design(fit, new_x), static_cast<int32_t>(new_x.size()), fit.rank, beta);
}

}  // namespace

std::vector<double> line_predict(std::span<const double> x, std::span<const double> y,
                                 std::span<const double> new_x) {
  return predict_with(fit_line(x, y), new_x);
}

// The variance of a fitted value is v times the squared length of its design row times the inverse
// of R. For y = 1, 2, 4 at equal x, v = 4.667 / 2 = 2.333, the standard error is sqrt(v / 3) =
// 0.882 and the band is 2.333 -/+ 4.303 * 0.882, or -1.461 to 6.128.
LineBand line_band(std::span<const double> x, std::span<const double> y,
                   std::span<const double> new_x) {
  const r::LmFit fit = fit_line(x, y);
  LineBand out;
  out.fit = predict_with(fit, new_x);
  std::vector<double> squares;
  for (double e : fit.residuals) squares.push_back(e * e);
  const double v = r::sum(squares, false) / static_cast<double>(fit.df_residual);
  const int32_t rank = fit.rank;
  const size_t rr = static_cast<size_t>(rank);
  const size_t n = static_cast<size_t>(fit.qr.n);
  std::vector<double> upper_r(rr * rr, 0.0);
  for (size_t b = 0; b < rr; ++b) {
    // Copies the upper triangle alone, since below the diagonal the decomposition stores its
    // reflections, not zeros. The source has n rows per column, the copy rr.
    for (size_t a = 0; a <= b; ++a) upper_r[a + b * rr] = fit.qr.qr[a + b * n];
  }
  const size_t m = new_x.size();
  const std::vector<double> x0 = new_design(fit, new_x);
  std::vector<double> s(m, 0.0);
  for (size_t c = 0; c < rr; ++c) {
    std::vector<double> unit(rr, 0.0);
    unit[c] = 1.0;
    // Solving R against the unit vector gives column c of R's inverse; this solve may pivot as
    // well, so its result is put back in order below.
    const r::QrResult q = r::Cdqrls(upper_r, rank, rank, unit, kLineTol);
    std::vector<double> column(rr, 0.0);
    for (size_t p = 0; p < rr; ++p) column[static_cast<size_t>(q.pivot[p] - 1)] = q.coefficients[p];
    const std::vector<double> w = r::mat_vec(x0, static_cast<int32_t>(m), rank, column);
    for (size_t i = 0; i < m; ++i) s[i] += v * (w[i] * w[i]);
  }
  // With 0 residual degrees of freedom the quantile is NaN, so both limits are NaN while the fit
  // stands.
  const double t = r::qt(0.975, static_cast<double>(fit.df_residual));
  for (size_t i = 0; i < m; ++i) {
    out.lower.push_back(out.fit[i] - t * std::sqrt(s[i]));
    out.upper.push_back(out.fit[i] + t * std::sqrt(s[i]));
  }
  return out;
}

}  // namespace morvex::gc

namespace morvex::gc {

namespace {

r::LoessOptions curve_options(bool exact_trace) {
  r::LoessOptions o;
  o.trace_hat = exact_trace ? r::LoessTraceHat::exact : r::LoessTraceHat::approximate;
  return o;
}

// A failed loess leaves no fit and no note; cancellation is not a failure.
std::optional<r::LoessFit> try_loess(const std::vector<double>& x, const std::vector<double>& y,
                                     bool exact_trace, Context& ctx) {
  try {
    return r::loess(x, 1, y, {}, curve_options(exact_trace), &ctx);
  } catch (const Cancelled&) {
    throw;
  } catch (const Error&) {
    // An empty result sends the callers on to the straight line.
    return std::nullopt;
  }
}

}  // namespace

CurveFit fit_curve(std::span<const double> x, std::span<const double> y, bool exact_trace,
                   int grid_points, Context& ctx) {
  CurveFit out;
  // The grid spans all x values, including those whose GC is missing and which the fit leaves out.
  // x must not be empty.
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  out.x = r::seq(*lo, *hi, grid_points);
  std::vector<double> px, py;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(y[i]) || std::isnan(x[i])) continue;
    px.push_back(x[i]);
    py.push_back(y[i]);
  }
  const std::optional<r::LoessFit> fit = try_loess(px, py, exact_trace, ctx);
  // A loess that fits but cannot be evaluated ends in "none" and is not replaced by a line; the
  // line is for a loess that failed to fit.
  try {
    if (fit) {
      std::vector<std::string> predict_warnings;
      out.gc = r::predict_loess(*fit, out.x, &predict_warnings, &ctx);
      out.warnings = fit->warnings;
      out.warnings.insert(out.warnings.end(), predict_warnings.begin(), predict_warnings.end());
      out.method = "loess";
    } else {
      out.gc = line_predict(px, py, out.x);
      out.method = "lm";
    }
    out.has_curve = true;
  } catch (const Cancelled&) {
    throw;
  } catch (const Error&) {
    out.gc.assign(out.x.size(), r::na_real());
    out.method = "none";
    out.has_curve = false;
    out.warnings.clear();
  }
  return out;
}

BinCurve fit_bin_curve(const QuantileBins& bins, int grid_points, Context& ctx) {
  BinCurve out;
  if (bins.size() == 0) return out;
  const auto [lo, hi] = std::minmax_element(bins.x.begin(), bins.x.end());
  out.x = r::seq(*lo, *hi, grid_points);
  std::vector<double> px, py;
  for (size_t i = 0; i < bins.size(); ++i) {
    // A bin without a GC mean is no point of the fit, yet its x still widens the grid above.
    if (std::isnan(bins.gc[i])) continue;
    px.push_back(bins.x[i]);
    py.push_back(bins.gc[i]);
  }
  const std::optional<r::LoessFit> fit = try_loess(px, py, true, ctx);
  try {
    if (fit) {
      std::vector<std::string> predict_warnings;
      const r::LoessPrediction p = r::predict_loess_se(*fit, out.x, &predict_warnings, &ctx);
      // Three bin means can give a curve whose standard errors and degrees of freedom are NaN; the
      // limits then become NaN and the curve stays.
      const double t = r::qt(0.975, p.df);
      out.gc = p.fit;
      out.lower.clear();
      out.upper.clear();
      for (size_t i = 0; i < p.fit.size(); ++i) {
        out.lower.push_back(p.fit[i] - t * p.se_fit[i]);
        out.upper.push_back(p.fit[i] + t * p.se_fit[i]);
      }
      out.warnings = fit->warnings;
      out.warnings.insert(out.warnings.end(), predict_warnings.begin(), predict_warnings.end());
      out.method = "loess";
    } else {
      LineBand band = line_band(px, py, out.x);
      out.gc = std::move(band.fit);
      out.lower = std::move(band.lower);
      out.upper = std::move(band.upper);
      out.method = "lm";
    }
    out.has_curve = true;
  } catch (const Cancelled&) {
    throw;
  } catch (const Error&) {
    const size_t m = out.x.size();
    out.gc.assign(m, r::na_real());
    out.lower.assign(m, r::na_real());
    out.upper.assign(m, r::na_real());
    out.method = "none";
    out.has_curve = false;
    out.warnings.clear();
  }
  // A limit without its partner is blanked, and one grid point with both limits is enough to set
  // has_band.
  for (size_t i = 0; i < out.lower.size(); ++i) {
    if (std::isnan(out.lower[i]) || std::isnan(out.upper[i])) {
      out.lower[i] = out.upper[i] = r::na_real();
    } else {
      out.has_band = true;
    }
  }
  return out;
}

}  // namespace morvex::gc
