#include "spatial/knn.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "spatial/neighbour_index.h"

namespace morvex::spatial {

namespace {

// Points per chunk: 1024 for small k, fewer as each point's search grows with
// k, so that a k near n still gives every thread its share.
constexpr int64_t kParallelGrain = 1024;
constexpr int64_t kLinksPerChunk = 65536;
constexpr int32_t kBufferSlots = 999;
constexpr int32_t kMaxBufferedK = kBufferSlots - 1;
// 0.99 of the largest double: above every real distance, and still finite
// after the tie factor multiplies it.
const double kSentinel = std::bit_cast<double>(uint64_t{0x7FEFAE147AE147AD});

void check_buffered_k(int32_t k) {
  if (k > kMaxBufferedK) {
    throw_error(MORVEX_E_INVALID_INPUT, "Too many neighbours requested (k must be below 999).",
                "请求的邻居数过多（k 必须小于 999）。");
  }
}

KnnResult empty_result(int64_t n, int32_t k) {
  KnnResult r;
  r.n = n;
  r.k = k;
  r.index.assign(static_cast<size_t>(n) * static_cast<size_t>(k), -1);
  r.dist.assign(static_cast<size_t>(n) * static_cast<size_t>(k), 0.0);
  return r;
}

}  // namespace

void check_knn_result(const KnnResult& result) {
  const size_t cells = static_cast<size_t>(result.n) * static_cast<size_t>(result.k);
  bool ok = result.n >= 0 && result.k >= 0 && result.index.size() == cells;
  for (size_t c = 0; ok && c < cells; ++c) ok = result.index[c] >= 0 && result.index[c] < result.n;
  if (!ok) {
    throw_error(MORVEX_E_INTERNAL, "The neighbour table holds an invalid point index.",
                "邻居表含有无效的点索引。");
  }
}

void check_knn_input(std::span<const double> x, std::span<const double> y, int k,
                     bool include_self) {
  check_same_length(x, y);
  if (k < 1) {
    throw_error(MORVEX_E_INVALID_INPUT, "The number of neighbours k must be at least 1.",
                "邻居数 k 至少为 1。");
  }
  const int64_t n = static_cast<int64_t>(x.size());
  if (include_self ? k > n : k >= n) {
    const std::string ks = std::to_string(k), ns = std::to_string(n);
    throw_error(MORVEX_E_INVALID_INPUT,
                "k (" + ks + ") must be smaller than the number of points (" + ns + ").",
                "k（" + ks + "）必须小于点的个数（" + ns + "）。");
  }
  check_finite_coordinates(x, y);
}

void fewer_neighbours_error(int64_t i) {
  const std::string p = std::to_string(i + 1);
  throw_error(MORVEX_E_INVALID_INPUT,
              "Point " + p +
                  " has fewer valid neighbours than requested (distances are not finite).",
              "第 " + p + " 个点的有效邻居少于所需数量（距离不是有限值）。");
}

KnnResult knn(Context& ctx, std::span<const double> x, std::span<const double> y, int32_t k,
              Metric metric, bool include_self) {
  check_knn_input(x, y, k, include_self);
  const NeighbourIndexHandle index = build_neighbour_index(x, y, metric, &ctx);
  const int64_t n = static_cast<int64_t>(x.size());
  KnnResult result = empty_result(n, k);
  const int64_t grain = std::clamp<int64_t>(kLinksPerChunk / k, 1, kParallelGrain);
  parallel_for(ctx, n, grain, [&](int64_t begin, int64_t end) {
    std::vector<int32_t> idx;
    std::vector<double> dist;
    idx.reserve(static_cast<size_t>(k));
    dist.reserve(static_cast<size_t>(k));
    for (int64_t i = begin; i < end; ++i) {
      index->knn_of(i, k, include_self, idx, dist);
      if (idx.size() < static_cast<size_t>(k)) fewer_neighbours_error(i);
      const size_t row = static_cast<size_t>(i) * static_cast<size_t>(k);
      std::copy(idx.begin(), idx.end(), result.index.begin() + static_cast<ptrdiff_t>(row));
      std::copy(dist.begin(), dist.end(), result.dist.begin() + static_cast<ptrdiff_t>(row));
    }
  });
  return result;
}

void knearneigh_row(std::span<const double> x, std::span<const double> y, int32_t k, Metric metric,
                    int64_t p, std::span<int32_t> index, std::span<double> dist) {
  check_buffered_k(k);
  const double eps = is_geographic(metric) ? 1.00000001 : 1.0001;
  const int64_t n = static_cast<int64_t>(x.size());
  double bd[kBufferSlots];
  int32_t bi[kBufferSlots];
  for (int32_t s = 0; s <= k; ++s) {
    bd[s] = kSentinel;
    bi[s] = -1;
  }
  int32_t kn = k;
  for (int64_t j = 0; j < n; ++j) {
    if (j == p) continue;
    const double delta = distance(metric, x[p], y[p], x[j], y[j]);
    if (delta <= eps * bd[k - 1]) {
      // Slots 0..kn stay in ascending order (the sentinel last), so the first
      // strictly greater distance is found by bisection.
      const int32_t q = static_cast<int32_t>(std::upper_bound(bd, bd + kn + 1, delta) - bd);
      if (q <= kn) {
        std::copy_backward(bd + q, bd + kn, bd + kn + 1);
        std::copy_backward(bi + q, bi + kn, bi + kn + 1);
        bd[q] = delta;
        bi[q] = static_cast<int32_t>(j);
        // spdep's bookkeeping: while fewer than k are stored the sentinels tie
        // as well, so the buffer grows with every early candidate.
        if (bd[k - 1] >= bd[kn]) {
          if (kn == kMaxBufferedK) {
            throw_error(MORVEX_E_INVALID_INPUT, "Too many ties in the k-nearest-neighbour search.",
                        "k 近邻搜索中并列的距离过多。");
          }
          ++kn;
        }
      }
    }
    bd[kn] = kSentinel;
  }
  for (int32_t s = 0; s < k; ++s) {
    if (bi[s] < 0) fewer_neighbours_error(p);
    index[static_cast<size_t>(s)] = bi[s];
    dist[static_cast<size_t>(s)] = bd[s];
  }
}

KnnResult knearneigh(std::span<const double> x, std::span<const double> y, int32_t k,
                     Metric metric, bool include_self, Context* ctx, const SearchProgress* progress) {
  check_knn_input(x, y, k, include_self);
  const int64_t n = static_cast<int64_t>(x.size());
  KnnResult result = empty_result(n, k);
  // Each point costs a pass over all n, so a few hundred points are enough
  // between two reports however large n is.
  const auto point_done = [&](int64_t p) {
    if (ctx == nullptr) return;
    if (progress != nullptr && p % 256 == 0) {
      ctx->progress(progress->from + (progress->to - progress->from) * static_cast<double>(p) / static_cast<double>(n),
                    progress->message);
    } else {
      ctx->check_cancelled();
    }
  };

  if (include_self) {
    // Sorting by (distance, index) is the stable sort by distance of pairs
    // made in index order; NaN distances go last, infinities count as numbers.
    std::vector<std::pair<double, int32_t>> pairs(static_cast<size_t>(n));
    const auto before = [](const std::pair<double, int32_t>& a,
                           const std::pair<double, int32_t>& b) {
      const bool an = std::isnan(a.first), bn = std::isnan(b.first);
      if (an != bn) return bn;
      if (!an && a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    };
    for (int64_t p = 0; p < n; ++p) {
      point_done(p);
      for (int64_t j = 0; j < n; ++j) {
        pairs[static_cast<size_t>(j)] = {distance(metric, x[p], y[p], x[j], y[j]),
                                         static_cast<int32_t>(j)};
      }
      std::partial_sort(pairs.begin(), pairs.begin() + k, pairs.end(), before);
      const size_t row = static_cast<size_t>(p) * static_cast<size_t>(k);
      for (int32_t s = 0; s < k; ++s) {
        if (std::isnan(pairs[s].first)) fewer_neighbours_error(p);
        result.index[row + s] = pairs[s].second;
        result.dist[row + s] = pairs[s].first;
      }
    }
    return result;
  }

  check_buffered_k(k);
  for (int64_t p = 0; p < n; ++p) {
    point_done(p);
    const size_t row = static_cast<size_t>(p) * static_cast<size_t>(k);
    knearneigh_row(x, y, k, metric, p, std::span<int32_t>(result.index).subspan(row, static_cast<size_t>(k)),
                   std::span<double>(result.dist).subspan(row, static_cast<size_t>(k)));
  }
  return result;
}

NeighbourList knn2nb(const KnnResult& result) {
  check_knn_result(result);
  NeighbourList nb;
  const size_t k = static_cast<size_t>(result.k);
  nb.offsets.resize(static_cast<size_t>(result.n) + 1);
  for (int64_t i = 0; i <= result.n; ++i) nb.offsets[static_cast<size_t>(i)] = i * result.k;
  nb.neighbours = result.index;
  for (int64_t i = 0; i < result.n; ++i) {
    const auto row = nb.neighbours.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(i) * k);
    std::sort(row, row + static_cast<ptrdiff_t>(k));
  }
  return nb;
}

NeighbourList knn2nb_symmetric(const KnnResult& result) {
  check_knn_result(result);
  const size_t n = static_cast<size_t>(result.n);
  const size_t k = static_cast<size_t>(result.k);
  // Counting sort of both directions into rows, then each row sorted and deduplicated.
  std::vector<int64_t> start(n + 1, 0);
  for (size_t b = 0; b < n; ++b) {
    for (size_t c = 0; c < k; ++c) {
      ++start[b + 1];
      ++start[static_cast<size_t>(result.index[b * k + c]) + 1];
    }
  }
  for (size_t i = 1; i <= n; ++i) start[i] += start[i - 1];
  std::vector<int64_t> fill(start.begin(), start.end() - 1);
  std::vector<int32_t> both(static_cast<size_t>(start[n]));
  for (size_t b = 0; b < n; ++b) {
    for (size_t c = 0; c < k; ++c) {
      const int32_t j = result.index[b * k + c];
      both[static_cast<size_t>(fill[b]++)] = j;
      both[static_cast<size_t>(fill[static_cast<size_t>(j)]++)] = static_cast<int32_t>(b);
    }
  }
  NeighbourList nb;
  nb.offsets.assign(n + 1, 0);
  nb.neighbours.reserve(both.size());
  for (size_t i = 0; i < n; ++i) {
    const auto first = both.begin() + start[i];
    const auto last = both.begin() + start[i + 1];
    std::sort(first, last);
    const auto unique_end = std::unique(first, last);
    nb.neighbours.insert(nb.neighbours.end(), first, unique_end);
    nb.offsets[i + 1] = static_cast<int64_t>(nb.neighbours.size());
  }
  return nb;
}

}  // namespace morvex::spatial
