#include "gc/neighbourhood.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "spatial/geocomplexity.h"
#include "spatial/weights.h"
#include "stats/summary.h"

namespace morvex::gc {

namespace {

constexpr int64_t kChunk = 2048;
constexpr int64_t kCancelStride = 256;

double local_moran_knn_at(std::span<const double> z, const spatial::KnnResult& t, int64_t i,
                          std::vector<double>& shared) {
  const size_t k = static_cast<size_t>(t.k);
  const int32_t* row = t.index.data() + static_cast<size_t>(i) * k;
  double d = 0.0;
  for (size_t c = 0; c < k; ++c) d += z[static_cast<size_t>(row[c])];
  double s = 0.0;
  for (size_t c = 0; c < k; ++c) {
    const int32_t j = row[c];
    const int32_t* row_j = t.index.data() + static_cast<size_t>(j) * k;
    shared.clear();
    for (size_t e = 0; e < k; ++e) {
      if (std::find(row_j, row_j + k, row[e]) != row_j + k) {
        shared.push_back(z[static_cast<size_t>(row[e])]);
      }
    }
    if (!shared.empty()) s = s + z[static_cast<size_t>(j)] * spatial::two_pass_mean(shared);
  }
  const double f = -1.0 / static_cast<double>(t.k);
  return (f * z[static_cast<size_t>(i)]) * d + f * s;
}

}  // namespace

Neighbourhood build_neighbourhood(Context& ctx, std::span<const double> x,
                                  std::span<const double> y, int k, bool older, bool reference) {
  const spatial::Metric metric =
      older ? spatial::Metric::GreatCircleFast : spatial::Metric::GreatCircle;
  Neighbourhood hood;
  // The reference search compares all pairs: the longest part of such a run.
  const spatial::SearchProgress progress{0.05, 0.1, "k-nearest neighbours"};
  hood.knn = reference ? spatial::knearneigh(x, y, k, metric, false, &ctx, &progress)
                       : spatial::knn(ctx, x, y, k, metric, false);
  hood.kind = older ? 1 : 0;
  if (!older) hood.list = spatial::knn2nb(hood.knn);
  return hood;
}

std::vector<double> standardise(std::span<const double> values, bool /*older*/) {
  const double m = r::mean(values, false);
  const double s = r::sd(values, false);
  std::vector<double> z(values.size());
  for (size_t i = 0; i < values.size(); ++i) z[i] = (values[i] - m) / s;
  return z;
}

double local_moran_at(std::span<const double> z, const spatial::NeighbourList& list, int64_t i,
                      std::vector<double>& scratch) {
  const int32_t* first = list.neighbours.data() + list.offsets[static_cast<size_t>(i)];
  const int32_t* last = list.neighbours.data() + list.offsets[static_cast<size_t>(i) + 1];
  const double c = -1.0 / static_cast<double>(last - first);
  double s = 0.0;
  for (const int32_t* p = first; p != last; ++p) {
    const double v = z[static_cast<size_t>(*p)];
    if (!std::isnan(v)) s += v;
  }
  double acc = 0.0;
  for (const int32_t* pj = first; pj != last; ++pj) {
    const int32_t j = *pj;
    const int32_t* jf = list.neighbours.data() + list.offsets[static_cast<size_t>(j)];
    const int32_t* jl = list.neighbours.data() + list.offsets[static_cast<size_t>(j) + 1];
    // The shared neighbours are averaged in ascending order, the order of the
    // reference routine's walk over row i: the two modes then agree to the bit.
    scratch.clear();
    bool any = false;
    for (const int32_t* pt = first; pt != last; ++pt) {
      if (!std::binary_search(jf, jl, *pt)) continue;
      any = true;
      const double v = z[static_cast<size_t>(*pt)];
      if (!std::isnan(v)) scratch.push_back(v);
    }
    if (any) acc = std::fma(spatial::two_pass_mean(scratch), z[static_cast<size_t>(j)], acc);
  }
  return std::fma(c, acc, s * (z[static_cast<size_t>(i)] * c));
}

std::vector<double> local_moran(Context& ctx, std::span<const double> z,
                                const Neighbourhood& hood, bool reference) {
  if (reference) {
    if (hood.kind == 1) return geocomplexity_knn(z, hood.knn, &ctx);
    const spatial::WeightsList lw = spatial::nb2listw(hood.list, spatial::WeightsStyle::B, true);
    return geocomplexity_listw(z, lw, &ctx);
  }
  const int64_t n = hood.knn.n;
  if (static_cast<int64_t>(z.size()) != n) {
    throw_error(MORVEX_E_INVALID_INPUT, "The variable and the neighbours differ in length.",
                "变量与邻居表的长度不一致。");
  }
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  parallel_for(ctx, n, kChunk, [&](int64_t begin, int64_t end) {
    std::vector<double> scratch;
    scratch.reserve(static_cast<size_t>(std::max<int32_t>(hood.knn.k, 1)));
    ctx.check_cancelled();
    for (int64_t i = begin; i < end; ++i) {
      if ((i - begin) % kCancelStride == kCancelStride - 1) ctx.check_cancelled();
      out[static_cast<size_t>(i)] = hood.kind == 1 ? local_moran_knn_at(z, hood.knn, i, scratch)
                                                   : local_moran_at(z, hood.list, i, scratch);
    }
  });
  return out;
}

std::vector<double> rescale(std::span<const double> local, bool older) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any_nan = false;
  for (double v : local) {
    if (std::isnan(v)) {
      any_nan = true;
      continue;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  std::vector<double> out(local.begin(), local.end());
  if (older && (any_nan || !(lo < hi))) return out;
  const double range = hi - lo;
  for (double& v : out) v = (v - lo) / range;
  return out;
}

}  // namespace morvex::gc
