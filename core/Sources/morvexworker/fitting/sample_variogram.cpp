#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "fitting/variogram_detail.h"
#include "spatial/neighbour_index.h"

namespace morvex::methods::lisp::vario {

namespace {

constexpr int64_t kBlock = 2048;
constexpr int64_t kGrain = 16;
// The pair lists of a block of every pair, small enough to stay in cache.
constexpr size_t kEveryPairBudgetBytes = size_t{16} << 20;

[[noreturn]] void raise_too_many_points() {
  throw_error(MORVEX_E_INVALID_INPUT, "Too many points for the neighbour index.",
              "点数过多,无法建立邻域索引。");
}

void check_boundaries(std::span<const double> b) {
  for (size_t i = 1; i < b.size(); ++i) {
    if (!(b[i - 1] < b[i])) {
      raise_automap_failure(
          "the variogram bin boundaries are not increasing (all points at one place?).",
          "变异函数分箱边界不是严格递增(所有点在同一位置?)。");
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

bool finite_point(std::span<const double> x, std::span<const double> y, size_t i) {
  return std::isfinite(x[i]) && std::isfinite(y[i]);
}

Ev exact_way(Context& ctx, std::span<const double> x, std::span<const double> y,
             std::span<const double> z, std::span<const double> b, bool planar) {
  const size_t n = x.size();
  const double cutoff = b.back();
  std::vector<int32_t> candidates(n);
  for (size_t i = 0; i < n; ++i) candidates[i] = static_cast<int32_t>(i);
  BinSums sums(b.size());
  std::vector<LagPair> pairs;
  for (size_t k = 0; k < n; ++k) {
    ctx.check_cancelled();
    pairs.clear();
    collect_pairs(static_cast<int64_t>(k), x, y, z, cutoff, candidates, planar, pairs);
    for (const LagPair& p : pairs) sums.add(bin_of(b, p.distance), p);
  }
  return sums.result();
}

// One point's pairs, grouped by bin; within a bin they keep their pair order.
struct PointPairs {
  std::vector<LagPair> pairs;
  std::vector<size_t> starts;  // bins + 1 offsets into pairs
};

// The pairs of blocks of points on the pool, summed per bin in the exact way's
// order. The candidates of a point come from a neighbour index, or, when most
// pairs are within the cutoff anyway, are every earlier point.
Ev blocked_way(Context& ctx, std::span<const double> x, std::span<const double> y,
               std::span<const double> z, std::span<const double> b, bool planar,
               size_t budget_bytes, bool every_pair) {
  const size_t budget_pairs = budget_bytes / sizeof(LagPair);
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

  std::vector<PointPairs> lists(static_cast<size_t>(std::min(n, kBlock)));
  BinSums sums(m);
  size_t previous_max = 0;
  for (int64_t o = 0; o < n;) {
    const int64_t c = block_points(o, n, previous_max, budget_bytes);
    parallel_for(ctx, c, every_pair ? 1 : kGrain, [&](int64_t begin, int64_t end) {
      std::vector<int32_t> candidates, merged;
      std::vector<double> distances;
      std::vector<LagPair> raw;
      std::vector<uint32_t> bins;
      std::vector<size_t> next;
      for (int64_t i = begin; i < end; ++i) {
        ctx.check_cancelled();
        const int64_t k = o + i;
        std::span<const int32_t> cand;
        if (every_pair || !finite_point(x, y, static_cast<size_t>(k))) {
          candidates.resize(static_cast<size_t>(k));
          for (int64_t j = 0; j < k; ++j) candidates[static_cast<size_t>(j)] = static_cast<int32_t>(j);
          cand = candidates;
        } else {
          index->within_radius_of(k, radius, candidates, distances);
          cand = candidates;
          if (!unusual.empty()) {
            merged.clear();
            std::merge(candidates.begin(), candidates.end(), unusual.begin(), unusual.end(),
                       std::back_inserter(merged));
            cand = merged;
          }
        }
        raw.clear();
        collect_pairs(k, x, y, z, cutoff, cand, planar, raw);
        PointPairs& out = lists[static_cast<size_t>(i)];
        out.starts.assign(m + 1, 0);
        bins.resize(raw.size());
        for (size_t p = 0; p < raw.size(); ++p) {
          const size_t l = bin_of(b, raw[p].distance);
          bins[p] = static_cast<uint32_t>(l);
          ++out.starts[l + 1];
        }
        for (size_t l = 0; l < m; ++l) out.starts[l + 1] += out.starts[l];
        out.pairs.resize(raw.size());
        next.assign(out.starts.begin(), out.starts.end() - 1);
        for (size_t p = 0; p < raw.size(); ++p) out.pairs[next[bins[p]]++] = raw[p];
      }
    });
    // Each bin is summed by one task, over the points and pairs in order: the
    // same additions in the same order as the exact way's.
    parallel_for(ctx, static_cast<int64_t>(m), 1, [&](int64_t lb, int64_t le) {
      for (int64_t l = lb; l < le; ++l) {
        const size_t bin = static_cast<size_t>(l);
        BinSums local(1);
        local.count[0] = sums.count[bin];
        local.sumdist[0] = sums.sumdist[bin];
        local.sumsq[0] = sums.sumsq[bin];
        for (int64_t i = 0; i < c; ++i) {
          const PointPairs& pp = lists[static_cast<size_t>(i)];
          for (size_t p = pp.starts[bin]; p < pp.starts[bin + 1]; ++p) local.add(0, pp.pairs[p]);
        }
        sums.count[bin] = local.count[0];
        sums.sumdist[bin] = local.sumdist[0];
        sums.sumsq[bin] = local.sumsq[0];
      }
    });
    previous_max = 0;
    size_t capacity = 0;
    for (int64_t i = 0; i < c; ++i) {
      previous_max = std::max(previous_max, lists[static_cast<size_t>(i)].pairs.size());
    }
    for (const PointPairs& pp : lists) capacity += pp.pairs.capacity();
    if (capacity > budget_pairs) {
      for (PointPairs& pp : lists) std::vector<LagPair>().swap(pp.pairs);
    }
    o += c;
  }
  return sums.result();
}

}  // namespace

void BinSums::add(size_t bin, const LagPair& pair) noexcept {
  count[bin] += 1;
  sumdist[bin] += pair.distance;
  sumsq[bin] = std::fma(pair.difference, pair.difference, sumsq[bin]);
}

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

size_t bin_of(std::span<const double> boundaries, double d) noexcept {
  // The boundaries strictly increase and d is at most the last one, so the
  // first bin whose boundary reaches d is the number of boundaries below d;
  // counting them has no branch to mispredict.
  size_t l = 0;
  const size_t last = boundaries.size() - 1;
  for (size_t i = 0; i < last; ++i) l += boundaries[i] < d ? 1 : 0;
  return l;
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
  const size_t kk = static_cast<size_t>(k);
  const size_t limit = static_cast<size_t>(
      std::lower_bound(candidates.begin(), candidates.end(), k,
                       [](int32_t j, int64_t key) { return j < key; }) -
      candidates.begin());
  // Every candidate's pair is written and kept only when within the cutoff:
  // about half of them are, and a branch on it would mostly mispredict.
  const size_t base = out.size();
  out.resize(base + limit);
  LagPair* w = out.data() + base;
  size_t kept = 0;
  for (size_t c = 0; c < limit; ++c) {
    const size_t j = static_cast<size_t>(candidates[c]);
    const double d = lag_distance(x, y, kk, j, planar);
    if (std::isnan(d)) {
      out.resize(base);
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Undefined great-circle distance between two points (gstat).",
                  "两点间的大圆距离无定义(gstat)。");
    }
    w[kept] = LagPair{d, z[kk] - z[j]};
    kept += d <= cutoff ? 1 : 0;
  }
  out.resize(base + kept);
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
  // On one thread the exact loop, whose pairs stay in cache, is the faster;
  // the blocks of every pair are kept small for the same reason.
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
