#include "lisp/reference_matrices.h"

#include <cmath>
#include <vector>

#include "core/context.h"
#include "lisp/sizes.h"
#include "lisp/space.h"
#include "spatial/distance.h"
#include "stats/interval.h"
#include "stats/order.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {
namespace {

void check(Context* ctx) {
  if (ctx != nullptr) ctx->check_cancelled();
}

size_t at(int64_t i, int64_t j, int64_t n) noexcept {
  return static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j);
}

}  // namespace

std::vector<double> geographic_distance_matrix(std::span<const double> lon,
                                               std::span<const double> lat, Context* ctx) {
  const auto n = static_cast<int64_t>(lon.size());
  const size_t cells =
      checked_count(static_cast<uint64_t>(n), static_cast<uint64_t>(n), sizeof(double));
  std::vector<double> one_way(cells);
  for (int64_t i = 0; i < n; ++i) {
    check(ctx);
    const auto a = static_cast<size_t>(i);
    for (int64_t j = 0; j < n; ++j) {
      const auto b = static_cast<size_t>(j);
      one_way[at(i, j, n)] = spatial::gcdist_fast(lon[a], lat[a], lon[b], lat[b]);
    }
  }
  std::vector<double> matrix(cells);
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      matrix[at(i, j, n)] = (one_way[at(i, j, n)] + one_way[at(j, i, n)]) * 0.5;
    }
  }
  return matrix;
}

std::vector<double> planar_distance_matrix(std::span<const double> x, std::span<const double> y,
                                           Context* ctx) {
  const auto n = static_cast<int64_t>(x.size());
  std::vector<double> matrix(
      checked_count(static_cast<uint64_t>(n), static_cast<uint64_t>(n), sizeof(double)), 0.0);
  for (int64_t i = 0; i < n; ++i) {
    check(ctx);
    for (int64_t j = 0; j < i; ++j) {
      const double d = pair_distance_km(Space::planar, x, y, i, j);
      matrix[at(i, j, n)] = d;
      matrix[at(j, i, n)] = d;
    }
  }
  return matrix;
}

std::vector<std::vector<int32_t>> windows_from_matrix(std::span<const double> matrix, int64_t n,
                                                      double kappa, int32_t min_window,
                                                      Context* ctx) {
  const int64_t b = std::min<int64_t>(n, min_window);
  std::vector<std::vector<int32_t>> windows(static_cast<size_t>(n));
  for (int64_t e = 0; e < n; ++e) {
    check(ctx);
    const std::span<const double> row = matrix.subspan(at(e, 0, n), static_cast<size_t>(n));
    std::vector<int32_t>& window = windows[static_cast<size_t>(e)];
    for (int64_t j = 0; j < n; ++j) {
      if (kappa >= row[static_cast<size_t>(j)]) window.push_back(static_cast<int32_t>(j));
    }
    if (static_cast<int64_t>(window.size()) >= min_window) continue;
    const std::vector<int32_t> ord = r::order(row, r::NaLast::first, false);
    window.clear();
    for (int64_t k = 0; k < b; ++k) window.push_back(ord[static_cast<size_t>(k)] - 1);
  }
  return windows;
}

Variogram variogram_from_matrix(std::span<const double> y, std::span<const double> matrix,
                                int32_t bins, double cutoff, Context* ctx) {
  const auto n = static_cast<int64_t>(y.size());
  std::vector<double> dist;
  std::vector<double> gamma;
  for (int64_t i = 0; i < n; ++i) {
    check(ctx);
    for (int64_t j = 0; j < i; ++j) {
      const double d = matrix[at(j, i, n)];
      if (d > 0.0 && d <= cutoff) {
        const double diff = y[static_cast<size_t>(j)] - y[static_cast<size_t>(i)];
        dist.push_back(d);
        gamma.push_back(0.5 * (diff * diff));
      }
    }
  }
  const std::vector<double> breaks = variogram_breaks(bins, cutoff);
  const std::vector<int32_t> codes = r::bincode(dist, breaks, true, true);
  const size_t count = breaks.empty() ? 0 : breaks.size() - 1;

  // Pairs grouped by bin, each group in recording order.
  std::vector<size_t> start(count + 1, 0);
  for (int32_t c : codes) {
    if (c >= 1 && static_cast<size_t>(c) <= count) ++start[static_cast<size_t>(c)];
  }
  for (size_t k = 1; k <= count; ++k) start[k] += start[k - 1];
  std::vector<double> grouped_dist(start[count]);
  std::vector<double> grouped_gamma(start[count]);
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t p = 0; p < codes.size(); ++p) {
    const int32_t c = codes[p];
    if (c < 1 || static_cast<size_t>(c) > count) continue;
    const size_t slot = next[static_cast<size_t>(c - 1)]++;
    grouped_dist[slot] = dist[p];
    grouped_gamma[slot] = gamma[p];
  }

  Variogram out;
  for (size_t k = 0; k < count; ++k) {
    const size_t len = start[k + 1] - start[k];
    if (len == 0) continue;
    const double g = r::mean(std::span<const double>(grouped_gamma).subspan(start[k], len), false);
    if (std::isnan(g)) continue;
    const int32_t np = bin_pair_count(len);
    out.dist.push_back(
        r::mean(std::span<const double>(grouped_dist).subspan(start[k], len), false));
    out.gamma.push_back(g);
    out.np.push_back(np);
  }
  return out;
}

}  // namespace morvex::methods::lisp
