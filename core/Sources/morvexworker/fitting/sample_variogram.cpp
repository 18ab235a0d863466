#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "fitting/variogram_detail.h"
#include "spatial/neighbour_index.h"

namespace morvex::methods::lisp::vario {

namespace {

constexpr int64_t kBlock = 2048;
constexpr int64_t kGrain = 16;
// The pair lists of the blocks of every pair, both halves small enough to
// stay in cache.
constexpr size_t kEveryPairBudgetBytes = size_t{32} << 20;

[[noreturn]] void raise_too_many_points() {
  throw_error(MORVEX_E_INVALID_INPUT, "Too many points for the neighbour index.",
              "点数过多，无法建立邻域索引。");
}

void check_boundaries(std::span<const double> b) {
  for (size_t i = 1; i < b.size(); ++i) {
    if (!(b[i - 1] < b[i])) {
      raise_automap_failure(
          "the variogram bin boundaries are not increasing (all points at one place?).",
          "变异函数分箱边界不是严格递增（所有点在同一位置？）。");
    }
  }
}

double lag_distance(std::span<const double> x, std::span<const double> y, size_t k, size_t j, bool planar) {
  if (planar) {
    const double dx = x[k] - x[j];
    const double dy = y[k] - y[j];
    return std::sqrt(std::fma(dx, dx, dy * dy));
  }
  return std::sqrt(std::pow(great_circle_km(x[k], y[k], x[j], y[j]), 2.0));
}

// The pairs of point kk with the candidates candidate(0 .. limit - 1), each
// distance formed as lag_distance forms it, written to w; the pairs within the
// cutoff come first, in candidate order. Returns their number, or SIZE_MAX
// when a distance is undefined.
template <bool Planar, class Candidate>
size_t pairs_into(size_t kk, const double* x, const double* y, const double* z, double cutoff,
                  size_t limit, Candidate candidate, LagPair* w) {
  const double xk = x[kk], yk = y[kk], zk = z[kk];
  size_t kept = 0;
  bool undefined = false;
  // Every candidate's pair is written and kept only when within the cutoff:
  // about half of them are, and a branch on it would mostly mispredict.
  for (size_t c = 0; c < limit; ++c) {
    const size_t j = candidate(c);
    double d;
    if constexpr (Planar) {
      const double dx = xk - x[j];
      const double dy = yk - y[j];
      d = std::sqrt(std::fma(dx, dx, dy * dy));
    } else {
      d = std::sqrt(std::pow(great_circle_km(xk, yk, x[j], y[j]), 2.0));
    }
    undefined = undefined || std::isnan(d);
    w[kept] = LagPair{d, zk - z[j]};
    kept += d <= cutoff ? 1 : 0;
  }
  return undefined ? SIZE_MAX : kept;
}

// Point k's pairs with its candidates below k, or with every earlier point
// when candidates is null, into w (room for all of them).
size_t point_pairs(int64_t k, std::span<const double> x, std::span<const double> y,
                   std::span<const double> z, double cutoff, const int32_t* candidates,
                   size_t limit, bool planar, LagPair* w) {
  const auto kk = static_cast<size_t>(k);
  const auto listed = [candidates](size_t c) { return static_cast<size_t>(candidates[c]); };
  const auto earlier = [](size_t c) { return c; };
  size_t kept = 0;
  if (candidates == nullptr) {
    kept = planar ? pairs_into<true>(kk, x.data(), y.data(), z.data(), cutoff, limit, earlier, w)
                  : pairs_into<false>(kk, x.data(), y.data(), z.data(), cutoff, limit, earlier, w);
  } else {
    kept = planar ? pairs_into<true>(kk, x.data(), y.data(), z.data(), cutoff, limit, listed, w)
                  : pairs_into<false>(kk, x.data(), y.data(), z.data(), cutoff, limit, listed, w);
  }
  if (kept == SIZE_MAX) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "Undefined great-circle distance between two points (gstat).",
                "两点间的大圆距离无定义（gstat）。");
  }
  return kept;
}

// Candidates below k in an ascending list.
size_t candidates_below(std::span<const int32_t> candidates, int64_t k) {
  return static_cast<size_t>(std::lower_bound(candidates.begin(), candidates.end(), k,
                                              [](int32_t j, int64_t key) { return j < key; }) -
                             candidates.begin());
}

// Room for a point's pairs, kept from point to point: it only grows, so its
// pairs are not cleared for each point.
LagPair* room_for(std::vector<LagPair>& buffer, size_t count) {
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

// bin_of of every pair's distance, four at a time: a lane counts the
// boundaries below its distance with the same comparison.
void bins_of(std::span<const double> boundaries, const LagPair* pairs, size_t count,
             uint32_t* out) {
  const size_t last = boundaries.size() - 1;
  size_t p = 0;
  for (; p + 4 <= count; p += 4) {
    const __m256d d = _mm256_set_pd(pairs[p + 3].distance, pairs[p + 2].distance,
                                    pairs[p + 1].distance, pairs[p].distance);
    __m256i below = _mm256_setzero_si256();
    for (size_t i = 0; i < last; ++i) {
      const __m256d less = _mm256_cmp_pd(_mm256_set1_pd(boundaries[i]), d, _CMP_LT_OQ);
      below = _mm256_sub_epi64(below, _mm256_castpd_si256(less));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), below);
    for (int q = 0; q < 4; ++q) out[p + static_cast<size_t>(q)] = static_cast<uint32_t>(lanes[q]);
  }
  for (; p < count; ++p) out[p] = static_cast<uint32_t>(bin_of(boundaries, pairs[p].distance));
}

bool finite_point(std::span<const double> x, std::span<const double> y, size_t i) {
  return std::isfinite(x[i]) && std::isfinite(y[i]);
}

Ev exact_way(Context& ctx, std::span<const double> x, std::span<const double> y,
             std::span<const double> z, std::span<const double> b, bool planar) {
  const size_t n = x.size();
  const double cutoff = b.back();
  BinSums sums(b.size());
  std::vector<LagPair> buffer;
  std::vector<uint32_t> bins;
  for (size_t k = 0; k < n; ++k) {
    ctx.check_cancelled();
    LagPair* pairs = room_for(buffer, k);
    const size_t kept = point_pairs(static_cast<int64_t>(k), x, y, z, cutoff, nullptr, k, planar, pairs);
    if (bins.size() < kept) bins.resize(kept);
    bins_of(b, pairs, kept, bins.data());
    for (size_t p = 0; p < kept; ++p) sums.add(bins[p], pairs[p]);
  }
  return sums.result();
}

// One point's pairs, grouped by bin; within a bin they keep their pair order.
// Every slot is written before it is read, so the storage is not cleared.
struct PointPairs {
  std::unique_ptr<LagPair[]> pairs;
  size_t size = 0;
  size_t capacity = 0;
  std::vector<size_t> starts;  // bins + 1 offsets into pairs

  LagPair* resize(size_t count) {
    if (capacity < count) {
      pairs = std::make_unique_for_overwrite<LagPair[]>(count);
      capacity = count;
    }
    size = count;
    return pairs.get();
  }
  void release() {
    pairs.reset();
    size = 0;
    capacity = 0;
  }
};

// The pairs of blocks of points on the pool, summed per bin in the exact way's
// order. The candidates of a point come from a neighbour index, or, when most
// pairs are within the cutoff anyway, are every earlier point.
Ev blocked_way(Context& ctx, std::span<const double> x, std::span<const double> y,
               std::span<const double> z, std::span<const double> b, bool planar,
               size_t budget_bytes, bool every_pair) {
  const int64_t n = static_cast<int64_t>(x.size());
  const size_t m = b.size();
  const double cutoff = b.back();
  spatial::NeighbourIndexHandle index;
  if (!every_pair) {
    index = spatial::build_neighbour_index(
        x, y, planar ? spatial::Metric::EuclideanRounded : spatial::Metric::GreatCircleFast, &ctx);
  }
  const double radius = std::fma(cutoff, 1.000001, 0.000001);

  // The index never returns a point whose coordinates are not finite, while
  // the exact way measures it (and fails on a NaN distance). Such points are
  // added to every candidate list, so both ways see the same pairs and errors.
  std::vector<int32_t> unusual;
  for (int64_t i = 0; i < n; ++i) {
    if (!finite_point(x, y, static_cast<size_t>(i))) unusual.push_back(static_cast<int32_t>(i));
  }

  // Two sets of pair lists, each within half the budget: while the pool
  // fills one block's lists it also sums the previous block's, so a block
  // costs one pass over the pool instead of two.
  const size_t half_budget = std::max<size_t>(budget_bytes / 2, sizeof(LagPair));
  const size_t half_pairs = half_budget / sizeof(LagPair);
  std::vector<PointPairs> lists[2];
  for (auto& l : lists) l.resize(static_cast<size_t>(std::min(n, kBlock)));
  BinSums sums(m);
  const int64_t grain = every_pair ? 1 : kGrain;

  const auto fill_point = [&](std::vector<PointPairs>& block, int64_t o, int64_t i) {
    // Kept by each thread from block to block, so a point's scratch is not
    // allocated and cleared again.
    thread_local std::vector<int32_t> candidates, merged;
    thread_local std::vector<double> distances;
    thread_local std::vector<LagPair> buffer;
    thread_local std::vector<uint32_t> bins;
    thread_local std::vector<size_t> next;
    ctx.check_cancelled();
    const int64_t k = o + i;
    const int32_t* cand = nullptr;  // every earlier point
    size_t limit = static_cast<size_t>(k);
    if (!every_pair && finite_point(x, y, static_cast<size_t>(k))) {
      index->within_radius_of(k, radius, candidates, distances);
      std::span<const int32_t> listed = candidates;
      if (!unusual.empty()) {
        merged.clear();
        std::merge(candidates.begin(), candidates.end(), unusual.begin(), unusual.end(),
                   std::back_inserter(merged));
        listed = merged;
      }
      cand = listed.data();
      limit = candidates_below(listed, k);
    }
    LagPair* raw = room_for(buffer, limit);
    const size_t kept = point_pairs(k, x, y, z, cutoff, cand, limit, planar, raw);
    PointPairs& out = block[static_cast<size_t>(i)];
    out.starts.assign(m + 1, 0);
    if (bins.size() < kept) bins.resize(kept);
    bins_of(b, raw, kept, bins.data());
    for (size_t p = 0; p < kept; ++p) ++out.starts[bins[p] + 1];
    for (size_t l = 0; l < m; ++l) out.starts[l + 1] += out.starts[l];
    LagPair* grouped = out.resize(kept);
    next.assign(out.starts.begin(), out.starts.end() - 1);
    for (size_t p = 0; p < kept; ++p) grouped[next[bins[p]]++] = raw[p];
  };
  // Each bin is summed by one task, over the points and pairs in order: the
  // same additions in the same order as the exact way's.
  const auto sum_bin = [&](const std::vector<PointPairs>& block, int64_t c, size_t bin) {
    uint64_t count = sums.count[bin];
    double sumdist = sums.sumdist[bin];
    double sumsq = sums.sumsq[bin];
    for (int64_t i = 0; i < c; ++i) {
      const PointPairs& pp = block[static_cast<size_t>(i)];
      const LagPair* pairs = pp.pairs.get();
      for (size_t p = pp.starts[bin]; p < pp.starts[bin + 1]; ++p) {
        count += 1;
        sumdist += pairs[p].distance;
        sumsq = std::fma(pairs[p].difference, pairs[p].difference, sumsq);
      }
    }
    sums.count[bin] = count;
    sums.sumdist[bin] = sumdist;
    sums.sumsq[bin] = sumsq;
  };
  // The fullest bins of a block first, so the last task to start is short.
  const auto bins_by_load = [&](const std::vector<PointPairs>& block, int64_t c) {
    std::vector<uint64_t> load(m, 0);
    for (int64_t i = 0; i < c; ++i) {
      const PointPairs& pp = block[static_cast<size_t>(i)];
      for (size_t l = 0; l < m; ++l) load[l] += pp.starts[l + 1] - pp.starts[l];
    }
    std::vector<size_t> order(m);
    for (size_t l = 0; l < m; ++l) order[l] = l;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t d) { return load[a] > load[d]; });
    return order;
  };

  size_t previous_max = 0;
  int current = 0;
  int64_t pending = 0;  // points of the block in the other lists, not yet summed
  std::vector<size_t> pending_bins;
  for (int64_t o = 0; o < n || pending > 0;) {
    const int64_t c = o < n ? block_points(o, n, previous_max, half_budget) : 0;
    std::vector<PointPairs>& block = lists[current];
    const std::vector<PointPairs>& previous = lists[1 - current];
    const auto sums_left = static_cast<int64_t>(pending_bins.size());
    const int64_t chunks = (c + grain - 1) / grain;
    parallel_for(ctx, sums_left + chunks, 1, [&](int64_t begin, int64_t end) {
      for (int64_t t = begin; t < end; ++t) {
        if (t < sums_left) {
          sum_bin(previous, pending, pending_bins[static_cast<size_t>(t)]);
          continue;
        }
        const int64_t first = (t - sums_left) * grain;
        for (int64_t i = first; i < std::min(c, first + grain); ++i) fill_point(block, o, i);
      }
    });
    previous_max = 0;
    for (int64_t i = 0; i < c; ++i) {
      previous_max = std::max(previous_max, block[static_cast<size_t>(i)].size);
    }
    pending_bins = c > 0 ? bins_by_load(block, c) : std::vector<size_t>{};
    pending = c;
    // The lists just summed may be released now that their sums are taken.
    size_t held = 0;
    for (const PointPairs& pp : lists[1 - current]) held += pp.capacity;
    if (held > half_pairs) {
      for (PointPairs& pp : lists[1 - current]) pp.release();
    }
    current = 1 - current;
    o += c;
  }
  return sums.result();
}

}  // namespace

Ev BinSums::result() const {
  Ev ev;
  for (size_t l = 0; l < count.size(); ++l) {
    if (count[l] == 0) continue;
    const double np = static_cast<double>(count[l]);
    ev.np.push_back(np);
    ev.dist.push_back(sumdist[l] / np);
    ev.gamma.push_back(sumsq[l] / (np + np));
  }
  return ev;
}

int64_t block_points(int64_t start, int64_t n, size_t previous_max,
                     size_t pair_budget_bytes) noexcept {
  const double budget = static_cast<double>(pair_budget_bytes / sizeof(LagPair));
  const int64_t left = n - start;
  if (left <= 0) return 0;
  const int64_t most = std::min(kBlock, left);
  // Point k pairs with at most k earlier points, so c points from `start`
  // hold at most c * start + c (c - 1) / 2 pairs.
  const auto bound = [start](int64_t c) {
    return static_cast<double>(c) * static_cast<double>(start) +
           static_cast<double>(c) * static_cast<double>(c - 1) * 0.5;
  };
  int64_t sure = most;
  while (sure > 1 && bound(sure) > budget) sure /= 2;
  // Pair lists grow slowly from block to block; the estimate lets a block with
  // short lists keep its full size beyond the sure bound.
  const double expected = static_cast<double>(previous_max) * 1.25 + 16.0;
  const auto estimated = static_cast<int64_t>(budget / expected);
  return std::clamp(std::max(sure, estimated), int64_t{1}, most);
}

void collect_pairs(int64_t k, std::span<const double> x, std::span<const double> y,
                   std::span<const double> z, double cutoff, std::span<const int32_t> candidates,
                   bool planar, std::vector<LagPair>& out) {
  const size_t limit = candidates_below(candidates, k);
  const size_t base = out.size();
  out.resize(base + limit);
  try {
    out.resize(base + point_pairs(k, x, y, z, cutoff, candidates.data(), limit, planar,
                                  out.data() + base));
  } catch (...) {
    out.resize(base);
    throw;
  }
}

// The Forsythe-Andoyer-Lambert distance as gstat evaluates it: every step
// rounded on its own, unlike spatial::gcdist, whose multiply-adds are fused.
double great_circle_km(double lon1, double lat1, double lon2, double lat2) noexcept {
  if (lat1 == lat2 && lon1 == lon2) return 0.0;
  constexpr double a = 6378.137;
  constexpr double f = 0.0033528106647474805;
  constexpr double rad = 0.017453292519943295;
  const double p1 = lat1 * rad, p2 = lat2 * rad;
  const double l1 = lon1 * rad, l2 = lon2 * rad;
  const double F = (p1 + p2) / 2.0;
  const double G = (p1 - p2) / 2.0;
  const double L = (l1 - l2) / 2.0;
  const double sg = std::sin(G), cg = std::cos(G);
  const double sf = std::sin(F), cf = std::cos(F);
  const double sl = std::sin(L), cl = std::cos(L);
  const double sg2 = sg * sg, cg2 = cg * cg;
  const double sf2 = sf * sf, cf2 = cf * cf;
  const double sl2 = sl * sl, cl2 = cl * cl;
  const double S = sg2 * cl2 + cf2 * sl2;
  const double C = cg2 * cl2 + sf2 * sl2;
  const double w = std::atan(std::sqrt(S / C));
  const double R = std::sqrt(S * C) / w;
  const double D = 2.0 * w * a;
  const double H1 = (3.0 * R - 1.0) / (2.0 * C);
  const double H2 = (3.0 * R + 1.0) / (2.0 * S);
  return D * (1.0 + f * H1 * sf2 * cg2 - f * H2 * cf2 * sg2);
}

double share_of_pairs_within(std::span<const double> x, std::span<const double> y, double cutoff,
                             bool planar) {
  const size_t n = x.size();
  if (n < 2) return 0.0;
  const size_t probes = std::min<size_t>(n, 64);
  double within = 0;
  for (size_t p = 0; p < probes; ++p) {
    const size_t k = p * n / probes;
    for (size_t j = 0; j < n; ++j) {
      if (j != k) within += lag_distance(x, y, k, j, planar) <= cutoff ? 1.0 : 0.0;
    }
  }
  return within / (static_cast<double>(probes) * static_cast<double>(n - 1));
}

Ev sample_variogram(Context& ctx, std::span<const double> x, std::span<const double> y,
                    std::span<const double> z, std::span<const double> boundaries, PairWay way,
                    bool planar, size_t pair_budget_bytes) {
  check_boundaries(boundaries);
  if (x.size() >= (size_t{1} << 31)) raise_too_many_points();
  // Where most pairs are within the cutoff an index would return nearly every
  // point: the blocks then take every earlier point as a candidate.
  // On one thread the exact loop, whose pairs stay in cache, is the faster.
  bool every_pair = false;
  if (way == PairWay::cheaper) {
    every_pair = share_of_pairs_within(x, y, boundaries.back(), planar) >= kExactPairShare;
    if (every_pair && ctx.threads < 2) way = PairWay::exact;
  }
  if (way == PairWay::exact) return exact_way(ctx, x, y, z, boundaries, planar);
  if (every_pair) pair_budget_bytes = std::min(pair_budget_bytes, kEveryPairBudgetBytes);
  return blocked_way(ctx, x, y, z, boundaries, planar, pair_budget_bytes, every_pair);
}

}  // namespace morvex::methods::lisp::vario
