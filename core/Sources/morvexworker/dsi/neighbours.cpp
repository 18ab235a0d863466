#include "dsi/neighbours.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "spatial/albers.h"

namespace morvex::methods::dsi {
namespace {

// spdep's candidate buffer refuses every k from 500 on, with "Too many ties"
// or with its k limit; above this k the reference search takes the indexed
// one, which returns the same neighbours in the same order (ascending
// distance, ties by lower index), so no number changes and the reference mode
// accepts every k the fast mode accepts.
constexpr int kLargestBufferedK = 499;
constexpr int64_t kProjectionChunk = 65536;
constexpr size_t kLinksPerChunk = 65536;
// The reciprocity's parts: at most 64, and a count per point for every eight
// links at the least.
constexpr size_t kMostParts = 64;
constexpr size_t kLinksPerCount = 8;

spatial::AlbersParams albers_3577() {
  spatial::AlbersParams p;
  p.lon_0 = 132.0;
  p.lat_1 = -18.0;
  p.lat_2 = -36.0;
  p.lat_0 = 0.0;
  p.a = 6378137.0;
  p.rf = 298.257222101;
  return p;
}

spatial::Metric metric_of(Distance distance) {
  switch (distance) {
    case Distance::Albers3577:
      return spatial::Metric::SquaredEuclidean;
    case Distance::GreatCircleSpdep:
      return spatial::Metric::GreatCircle;
    case Distance::GreatCircle:
      break;
  }
  return spatial::Metric::GreatCircleFast;
}

void check_fewer_than_points(int k, int64_t n) {
  if (k >= n) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "k (" + std::to_string(k) + ") must be smaller than the number of points (" +
                    std::to_string(n) + ").",
                "k（" + std::to_string(k) + "）必须小于点数（" + std::to_string(n) + "）。");
  }
}

// Projects into px and py when the distance is measured on the Albers grid and
// points x and y at them; other choices leave the coordinates as they are.
void project_for(Context& ctx, Distance distance, std::span<const double>& x, std::span<const double>& y,
                 std::vector<double>& px, std::vector<double>& py) {
  if (distance != Distance::Albers3577) return;
  const int64_t n = static_cast<int64_t>(x.size());
  px.resize(static_cast<size_t>(n));
  py.resize(static_cast<size_t>(n));
  const spatial::AlbersParams params = albers_3577();
  parallel_for(ctx, n, kProjectionChunk, [&](int64_t begin, int64_t end) {
    ctx.check_cancelled();
    const size_t b = static_cast<size_t>(begin), len = static_cast<size_t>(end - begin);
    spatial::albers_forward(x.subspan(b, len), y.subspan(b, len), params, std::span<double>(px).subspan(b, len),
                            std::span<double>(py).subspan(b, len));
  });
  x = px;
  y = py;
}

bool spdep_search(int k, bool reference) { return reference && k <= kLargestBufferedK; }

}  // namespace

spatial::KnnResult knn_neighbors(Context& ctx, std::span<const double> x,
                                 std::span<const double> y, int k, Distance distance,
                                 bool reference) {
  check_fewer_than_points(k, static_cast<int64_t>(x.size()));
  const spatial::Metric metric = metric_of(distance);
  std::vector<double> px, py;
  project_for(ctx, distance, x, y, px, py);
  if (spdep_search(k, reference)) {
    // All pairs, as spdep compares them: the longest part of a reference run.
    const spatial::SearchProgress progress{0.05, 0.3, "neighbours"};
    return spatial::knearneigh(x, y, k, metric, false, &ctx, &progress);
  }
  return spatial::knn(ctx, x, y, k, metric, false);
}

NeighbourRows::NeighbourRows(Context& ctx, std::span<const double> x, std::span<const double> y, int k,
                             Distance distance, bool reference)
    : k_(k), metric_(metric_of(distance)) {
  check_fewer_than_points(k, static_cast<int64_t>(x.size()));
  project_for(ctx, distance, x, y, px_, py_);
  x_ = x;
  y_ = y;
  spatial::check_knn_input(x_, y_, k, false);
  if (!spdep_search(k, reference)) index_ = spatial::build_neighbour_index(x_, y_, metric_, &ctx);
}

void NeighbourRows::row(int64_t i, std::vector<int32_t>& index, std::vector<double>& dist) const {
  if (index_) {
    index_->knn_of(i, k_, false, index, dist);
    if (index.size() < static_cast<size_t>(k_)) spatial::fewer_neighbours_error(i);
    return;
  }
  index.resize(static_cast<size_t>(k_));
  dist.resize(static_cast<size_t>(k_));
  spatial::knearneigh_row(x_, y_, k_, metric_, i, index, dist);
}

std::vector<uint8_t> reciprocal_links(const spatial::KnnResult& nb, Context* ctx) {
  const size_t k = static_cast<size_t>(nb.k);
  const auto n = static_cast<size_t>(nb.n);
  const size_t links = n * k;
  if (links == 0) return {};
  // i -> j runs both ways exactly when j is among the points that name i: the
  // table turned round by counting gives each row its own list to be checked
  // against, never another row, in time linear in the links. The rows fall
  // into parts that count and place their own links in slots of their own,
  // each part holding a count per point, so the parts stay few enough for
  // their counts to take a small share of the links' room.
  const auto parts = static_cast<size_t>(std::clamp<size_t>(links / (kLinksPerCount * n), 1, kMostParts));
  const int64_t part_rows = (nb.n + static_cast<int64_t>(parts) - 1) / static_cast<int64_t>(parts);
  const auto each_part = [&](const auto& body) {
    if (ctx == nullptr) {
      for (int64_t begin = 0; begin < nb.n; begin += part_rows) body(begin, std::min(nb.n, begin + part_rows));
      return;
    }
    parallel_for(*ctx, nb.n, part_rows, [&](int64_t begin, int64_t end) {
      ctx->check_cancelled();
      body(begin, end);
    });
  };
  // slot[p * n + j]: part p's links to j, then where the next of them goes.
  std::vector<int64_t> slot(parts * n, 0);
  each_part([&](int64_t begin, int64_t end) {
    int64_t* count = slot.data() + static_cast<size_t>(begin / part_rows) * n;
    for (auto c = static_cast<size_t>(begin) * k; c < static_cast<size_t>(end) * k; ++c) {
      if (nb.index[c] >= 0) ++count[nb.index[c]];
    }
  });
  std::vector<int64_t> start(n + 1, 0);
  int64_t placed = 0;
  for (size_t j = 0; j < n; ++j) {
    start[j] = placed;
    for (size_t p = 0; p < parts; ++p) {
      const int64_t count = slot[p * n + j];
      slot[p * n + j] = placed;
      placed += count;
    }
  }
  start[n] = placed;
  // Left unset: every entry is written once below, on the pool, and zeroing
  // n k entries first would be a pass on one thread.
  const std::unique_ptr<int32_t[]> naming = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(placed));
  each_part([&](int64_t begin, int64_t end) {
    int64_t* next = slot.data() + static_cast<size_t>(begin / part_rows) * n;
    for (auto c = static_cast<size_t>(begin) * k; c < static_cast<size_t>(end) * k; ++c) {
      if (nb.index[c] >= 0) naming[static_cast<size_t>(next[nb.index[c]]++)] = static_cast<int32_t>(c / k);
    }
  });
  std::vector<int64_t>().swap(slot);
  std::vector<uint8_t> flags(links, 0);
  // A chunk marks the namers of each of its rows in a map of n entries; it
  // holds enough links to outweigh that map, and no more, so that large k
  // still spreads over the pool.
  const auto mark = [&](int64_t begin, int64_t end) {
    std::vector<int32_t> named_by(n, -1);
    for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i) {
      for (auto s = static_cast<size_t>(start[i]); s < static_cast<size_t>(start[i + 1]); ++s) {
        named_by[static_cast<size_t>(naming[s])] = static_cast<int32_t>(i);
      }
      for (size_t e = 0; e < k; ++e) {
        const int32_t j = nb.index[i * k + e];
        flags[i * k + e] = j >= 0 && named_by[static_cast<size_t>(j)] == static_cast<int32_t>(i) ? 1 : 0;
      }
    }
  };
  const auto rows = static_cast<int64_t>((std::max<size_t>(n, kLinksPerChunk) + k - 1) / k);
  if (ctx != nullptr) {
    parallel_for(*ctx, nb.n, rows, [&](int64_t begin, int64_t end) {
      ctx->check_cancelled();
      mark(begin, end);
    });
  } else {
    mark(0, nb.n);
  }
  return flags;
}

}  // namespace morvex::methods::dsi
