/*
 * Fits an exponential variogram model by trying a fixed grid of ranges. Once the range is fixed
 * the model is linear in nugget and partial sill, so each candidate costs one weighted linear
 * solve. The candidate with the smallest weighted residual sum is kept, and sill and practical
 * range are derived from it after the loop.
 */
#include "lisp/exponential_grid_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/error.h"
#include "stats/least_squares.h"
#include "stats/seq.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {

void ExponentialFit::curve(double to, int32_t count, std::vector<double>& xs,
                           std::vector<double>& ys) const {
  xs = r::seq(0.0, to, static_cast<double>(count));
  ys.resize(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) ys[i] = c0 + c * (1.0 - std::exp(-xs[i] / a_par));
}

ExponentialFit fit_exponential_grid(std::span<const double> dist, std::span<const double> gamma,
                                    std::span<const int32_t> np) {
  ExponentialFit best;
  const size_t m = dist.size();
  if (m == 0 || gamma.size() != m || np.size() != m) return best;
  std::vector<double> weights(m);
  // 100 pairs at distance 0.5 weigh 400, so short lags dominate. Distances must be above 0.
  for (size_t k = 0; k < m; ++k) weights[k] = static_cast<double>(np[k]) / (dist[k] * dist[k]);
  const double dmax = *std::max_element(dist.begin(), dist.end());
  const std::vector<double> grid =
      r::seq(std::log(dmax / 500.0), std::log(dmax), static_cast<double>(kGridRanges));

  const auto rows = static_cast<int32_t>(m);
  // Stored by column: the first m entries stay 1 for the nugget, and only the second half changes
  // with the range.
  std::vector<double> design(2 * m, 1.0);
  std::vector<double> squared(m);
  for (double g : grid) {
    const double a = std::exp(g);
    for (size_t k = 0; k < m; ++k) design[m + k] = 1.0 - std::exp(-dist[k] / a);
    std::vector<double> coef;
    try {
      coef = r::lsfit(design, rows, 2, gamma, weights, false, 1e-7).coefficients;
    } catch (const Cancelled&) {
      throw;
    } catch (const Error&) {
      continue;  // this range cannot be fitted
    }
    double c0 = coef[0];
    const double c = coef[1];
    // The negated test also rejects a NaN slope.
    if (!(c > 0.0)) continue;
    if (c0 < 0.0) c0 = 0.0;  // clamped, the partial sill kept as fitted
    // Refitted values use the clamped nugget, so candidates compete on the model that is returned.
    const std::vector<double> fitted = r::mat_vec(design, rows, 2, std::vector<double>{c0, c});
    for (size_t k = 0; k < m; ++k) {
      const double r = gamma[k] - fitted[k];
      squared[k] = weights[k] * (r * r);
    }
    const double rss = r::sum(squared, false);
    // The strict comparison keeps the shorter range on a tie.
    if (!best.ok || rss < best.rss) {
      best.ok = true;
      best.c0 = c0;
      best.c = c;
      best.a_par = a;
      best.rss = rss;
    }
  }
  if (best.ok) {
    best.sill = best.c0 + best.c;
    best.range = 3.0 * best.a_par;
  }
  return best;
}

}  // namespace morvex::methods::lisp
