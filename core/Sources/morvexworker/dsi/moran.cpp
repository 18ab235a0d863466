#include "dsi/moran.h"

#include <cmath>
#include <optional>
#include <vector>

#include "core/context.h"
#include "core/thread_pool.h"
#include "dsi/neighbours.h"
#include "stats/na.h"
#include "stats/rmath.h"
#include "stats/summary.h"

namespace morvex::methods::dsi {
namespace {

constexpr int64_t kCancelEvery = 4096;
constexpr int64_t kLagChunk = 16384;
// spdep's test for a constant variable: every value within sqrt(epsilon) of the mean.
constexpr double kConstantTolerance = 1.4901161193847656e-8;

// The centred values, or nothing when the variable is constant.
std::optional<std::vector<double>> centred(std::span<const double> x) {
  const double m1 = r::mean(x, true);
  bool constant = true;
  for (const double v : x) {
    if (!(std::fabs(v - m1) < kConstantTolerance)) {
      constant = false;
      break;
    }
  }
  if (constant) return std::nullopt;
  const double m = r::mean(x, false);
  std::vector<double> z(x.size());
  for (size_t i = 0; i < x.size(); ++i) z[i] = x[i] - m;
  return z;
}

void fill_lag(std::span<const double> z, const spatial::KnnResult& nb, int64_t begin,
              int64_t end, std::vector<double>& lag) {
  const size_t k = static_cast<size_t>(nb.k);
  for (int64_t i = begin; i < end; ++i) {
    const int32_t* row = nb.index.data() + static_cast<size_t>(i) * k;
    double s = 0;
    for (size_t j = 0; j < k; ++j) s += z[static_cast<size_t>(row[j])];
    lag[static_cast<size_t>(i)] = s / static_cast<double>(nb.k);
  }
}

// Exact where spdep's pow is exact, and the three products R's pow uses for
// small whole powers elsewhere.
double fourth_power(double z) {
  if (z == 1.0) return 1.0;
  if (z == 0.0) return 0.0;
  if (std::fabs(z) <= 11.0) return z * (z * (z * z));
  return std::pow(z, 4.0);
}

Moran not_available() { return {r::na_real(), r::na_real()}; }

}  // namespace

MoranWeights moran_weights(const spatial::KnnResult& nb, Context* ctx) {
  const int64_t n = nb.n;
  const size_t k = static_cast<size_t>(nb.k);
  const double e = 1.0 / static_cast<double>(nb.k);
  std::vector<double> column(static_cast<size_t>(n), 0.0);
  const std::vector<uint8_t> mutual = reciprocal_links(nb, ctx);
  double s1 = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (ctx != nullptr && i % kCancelEvery == 0) ctx->check_cancelled();
    const int32_t* row = nb.index.data() + static_cast<size_t>(i) * k;
    for (size_t s = 0; s < k; ++s) {
      const size_t j = static_cast<size_t>(row[s]);
      column[j] += e;
      s1 += mutual[static_cast<size_t>(i) * k + s] != 0 ? 2.0 * e * e : e * e;
    }
  }
  double s2 = 0;
  for (const double c : column) s2 += (1.0 + c) * (1.0 + c);
  return {s1, s2};
}

Moran moran_from_lag(std::span<const double> z, std::span<const double> lag,
                     const MoranWeights& weights) {
  const double n = static_cast<double>(z.size());
  double zz = 0, zl = 0, z4 = 0;
  for (size_t i = 0; i < z.size(); ++i) zz += z[i] * z[i];
  for (size_t i = 0; i < z.size(); ++i) zl += z[i] * lag[i];
  for (size_t i = 0; i < z.size(); ++i) z4 += fourth_power(z[i]);
  const double moran_i = ((zl / zz) * n) / n;
  const double expected = -1.0 / (n - 1.0);
  const double m2 = zz / n;
  const double kurtosis = (z4 / n) / (m2 * m2);
  const double n2 = n * n;
  const double a = n * ((n2 - 3.0 * n + 3.0) * weights.s1 - n * weights.s2 + 3.0 * n2);
  const double b = kurtosis * ((n2 - n) * weights.s1 - 2.0 * n * weights.s2 + 6.0 * n2);
  const double variance =
      (a - b) / (n2 * (n - 3.0) * (n - 1.0) * (n - 2.0)) - expected * expected;
  const double deviate = (moran_i - expected) / std::sqrt(variance);
  return {moran_i, r::pnorm(deviate, 0.0, 1.0, false, false)};
}

Moran moran_serial(std::span<const double> x, const spatial::KnnResult& nb, Context* ctx) {
  const std::optional<std::vector<double>> z = centred(x);
  if (!z) return not_available();
  std::vector<double> lag(z->size());
  fill_lag(*z, nb, 0, nb.n, lag);
  return moran_from_lag(*z, lag, moran_weights(nb, ctx));
}

Moran moran_fast(Context& ctx, std::span<const double> x, const spatial::KnnResult& nb,
                 const MoranWeights& weights) {
  const std::optional<std::vector<double>> z = centred(x);
  if (!z) return not_available();
  std::vector<double> lag(z->size());
  parallel_for(ctx, nb.n, kLagChunk, [&](int64_t begin, int64_t end) {
    ctx.check_cancelled();
    fill_lag(*z, nb, begin, end, lag);
  });
  return moran_from_lag(*z, lag, weights);
}

}  // namespace morvex::methods::dsi
