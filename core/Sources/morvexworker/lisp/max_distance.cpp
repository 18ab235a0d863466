/*
 * Finds the greatest distance between two points without measuring every pair once the set exceeds
 * kAllPairsLimit. Sweeps first give a distance that some pair reaches; the points are then split
 * into boxes, and boxes and points whose upper bound stays below that distance are dropped.
 * exact_max measures the pairs that remain. Exactness relies on box_bound never understating a
 * distance: both ends of the farthest pair then have a bound no smaller than the swept distance,
 * so neither is dropped.
 */
#include "lisp/max_distance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/thread_pool.h"

namespace morvex::methods::lisp {
namespace {

constexpr int64_t kExactGrain = 16;
constexpr int64_t kSweepGrain = 4096;
constexpr int64_t kLeafGrain = 8;
constexpr int kSweeps = 4;
// In kilometres, added to a bound before the comparison, so that a pair equal to the lower bound
// up to rounding is kept.
constexpr double kBoundSlack = 1e-9;

using Box = std::array<double, 6>;  // minimum x, y, z, then maximum x, y, z

struct Farthest {
  double distance;
  int64_t index;
};

// Largest separation of two boxes along each axis; a point is a flat box.
double box_bound(const double* a, const double* b, bool planar) noexcept {
  double g[3];
  for (int k = 0; k < 3; ++k) {
    // For x ranges 0 to 1000 and 3000 to 5000 this takes the larger of 2000 and 5000, the gap
    // between the outer edges.
    g[k] = std::max(std::fabs(a[3 + k] - b[k]), std::fabs(b[3 + k] - a[k]));
  }
  if (planar) return 1.000000001 * std::sqrt(g[0] * g[0] + g[1] * g[1]) / 1000.0;
  // The factors just above 1 push the bound upwards, since rounding down could drop an end of the
  // farthest pair.
  const double chord = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * 1.000000000001;
  // Half the chord on the unit sphere is the sine of half the central angle. For opposite points
  // the inflated value can pass 1, where asin would give NaN, hence the cap.
  const double h = std::min(1.0, 0.5 * (1e-15 + chord));
  return 2.0 * std::asin(h) * 6378.137 * 1.0033528106647476 * 1.000000001;
}

struct Search {
  double answer = 0.0;
  int64_t candidates = 0;
};

Search search(Context& ctx, std::span<const double> x, std::span<const double> y, Space space) {
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<int32_t> index(static_cast<size_t>(n));
  // A permutation of the point numbers: the splits below reorder it, and a leaf is a range of it,
  // not of the coordinates.
  std::iota(index.begin(), index.end(), 0);
  if (n <= kAllPairsLimit) return {exact_max(ctx, x, y, index, space), n};

  // Farthest-point sweeps: a lower bound that some pair really reaches.
  double lower = 0.0;
  int64_t anchor = 0;
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    const auto take = [](Farthest best, Farthest next) {
      return next.distance > best.distance ? next : best;
    };
    // Starts from -1 so that even a distance of 0 is accepted, while a NaN distance never wins.
    // Each sweep measures from the farthest point of the one before: from 3 on a line with points
    // 3, 0 and 10 it finds 10 at distance 7, then from 10 it finds 0 at distance 10.
    const Farthest far = parallel_reduce(
        ctx, n, kSweepGrain, Farthest{-1.0, 0},
        [&](int64_t begin, int64_t end) {
          Farthest best{-1.0, 0};
          for (int64_t i = begin; i < end; ++i) {
            const double d = pair_distance_km(space, x, y, anchor, i);
            if (d > best.distance) best = {d, i};
          }
          return best;
        },
        take);
    lower = std::max(lower, far.distance);
    anchor = far.index;
  }

  const bool planar = is_planar(space);
  std::vector<double> embedded(static_cast<size_t>(n) * 3);
  for (int64_t i = 0; i < n; ++i) {
    double* e = &embedded[static_cast<size_t>(i) * 3];
    const auto p = static_cast<size_t>(i);
    if (planar) {
      e[0] = x[p];
      e[1] = y[p];
      e[2] = 0.0;
    } else {
      // Degrees become points on the unit sphere, so longitudes 179 and -179 lie close together
      // and axis-aligned boxes work across the date line.
      const double lambda = x[p] * 0.017453292519943295;
      const double phi = y[p] * 0.017453292519943295;
      e[0] = std::cos(phi) * std::cos(lambda);
      e[1] = std::cos(phi) * std::sin(lambda);
      e[2] = std::sin(phi);
    }
  }
  const auto coord = [&](int32_t point, int axis) {
    return embedded[static_cast<size_t>(point) * 3 + static_cast<size_t>(axis)];
  };
  const auto box_of = [&](int64_t begin, int64_t end) {
    const double inf = std::numeric_limits<double>::infinity();
    Box box{inf, inf, inf, -inf, -inf, -inf};
    for (int64_t k = begin; k < end; ++k) {
      for (int axis = 0; axis < 3; ++axis) {
        const double v = coord(index[static_cast<size_t>(k)], axis);
        // Both comparisons are false for NaN, so such a coordinate leaves the box unchanged.
        if (v < box[static_cast<size_t>(axis)]) box[static_cast<size_t>(axis)] = v;
        if (v > box[static_cast<size_t>(3 + axis)]) box[static_cast<size_t>(3 + axis)] = v;
      }
    }
    return box;
  };

  // Median splits on the axis of greatest extent.
  const int64_t leaf_size = std::max<int64_t>(32, (n + 1023) / 1024);
  // Ten halvings bring a range down to the leaf size, so there are at most 1024 leaves and about a
  // million box pairs. For 100000 points the size is 101023 / 1024 = 98.
  std::vector<std::pair<int64_t, int64_t>> leaves;
  std::vector<std::pair<int64_t, int64_t>> stack{{0, n}};
  while (!stack.empty()) {
    const auto [begin, end] = stack.back();
    stack.pop_back();
    if (end - begin <= leaf_size) {
      leaves.emplace_back(begin, end);
      continue;
    }
    const Box box = box_of(begin, end);
    const double ex = box[3] - box[0];
    const double ey = box[4] - box[1];
    const double ez = box[5] - box[2];
    const int axis = ez > std::max(ex, ey) ? 2 : (ey > ex ? 1 : 0);
    const int64_t mid = begin + (end - begin) / 2;
    // NaN coordinates sort last so the comparison stays a strict weak order.
    std::nth_element(index.begin() + begin, index.begin() + mid, index.begin() + end,
                     [&](int32_t a, int32_t b) {
                       const double va = coord(a, axis);
                       const double vb = coord(b, axis);
                       if (std::isnan(vb)) return !std::isnan(va);
                       return va < vb;
                     });
    stack.emplace_back(begin, mid);
    stack.emplace_back(mid, end);
  }
  std::vector<Box> boxes(leaves.size());
  for (size_t l = 0; l < leaves.size(); ++l) boxes[l] = box_of(leaves[l].first, leaves[l].second);

  const auto leaf_count = static_cast<int64_t>(leaves.size());
  // Bytes rather than vector<bool>, whose packed bits could not be written from several threads at
  // once; each task writes only the flags of its own leaves.
  std::vector<uint8_t> leaf_flag(leaves.size(), 0);
  parallel_for(ctx, leaf_count, kLeafGrain, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const auto li = static_cast<size_t>(i);
      // Stops at the first box far enough away. The leaf's own box counts too, since both ends of
      // the farthest pair may lie in it.
      for (size_t j = 0; j < boxes.size() && leaf_flag[li] == 0; ++j) {
        if (box_bound(boxes[li].data(), boxes[j].data(), planar) + kBoundSlack >= lower) {
          leaf_flag[li] = 1;
        }
      }
    }
  });
  std::vector<size_t> flagged;
  for (size_t l = 0; l < leaves.size(); ++l) {
    if (leaf_flag[l] != 0) flagged.push_back(l);
  }

  std::vector<uint8_t> point_flag(static_cast<size_t>(n), 0);
  parallel_for(ctx, static_cast<int64_t>(flagged.size()), 1, [&](int64_t begin, int64_t end) {
    for (int64_t f = begin; f < end; ++f) {
      const auto [first, last] = leaves[flagged[static_cast<size_t>(f)]];
      for (int64_t k = first; k < last; ++k) {
        ctx.check_cancelled();
        const int32_t p = index[static_cast<size_t>(k)];
        const double* e = &embedded[static_cast<size_t>(p) * 3];
        const double point[6] = {e[0], e[1], e[2], e[0], e[1], e[2]};
        // Flagged leaves are enough: the bound is the same in both directions, so a leaf that
        // reaches the lower bound with another has that other flagged as well.
        for (size_t other : flagged) {
          if (box_bound(point, boxes[other].data(), planar) + kBoundSlack >= lower) {
            point_flag[static_cast<size_t>(p)] = 1;
            break;
          }
        }
      }
    }
  });
  std::vector<int32_t> candidates;
  // Collected in point order, so the list does not depend on how the tasks were scheduled.
  for (int64_t i = 0; i < n; ++i) {
    if (point_flag[static_cast<size_t>(i)] != 0) candidates.push_back(static_cast<int32_t>(i));
  }
  const double best = exact_max(ctx, x, y, candidates, space);
  // The swept distance is a measured one, so it stands if the candidates yield less.
  return {std::max(best, lower), static_cast<int64_t>(candidates.size())};
}

}  // namespace

// Measures each unordered pair of candidates once; fewer than two candidates give 0. The maximum
// does not depend on how the rows are divided among threads.
double exact_max(Context& ctx, std::span<const double> x, std::span<const double> y,
                 std::span<const int32_t> candidates, Space space) {
  const auto m = static_cast<int64_t>(candidates.size());
  return parallel_reduce(
      ctx, m, kExactGrain, 0.0,
      [&](int64_t begin, int64_t end) {
        double best = 0.0;
        for (int64_t i = begin; i < end; ++i) {
          ctx.check_cancelled();
          const int32_t a = candidates[static_cast<size_t>(i)];
          // Early rows have the most partners: row 0 has m - 1 and the last has none.
          for (int64_t j = i + 1; j < m; ++j) {
            const double d = pair_distance_km(space, x, y, a, candidates[static_cast<size_t>(j)]);
            if (d > best) best = d;
          }
        }
        return best;
      },
      [](double a, double b) { return b > a ? b : a; });
}

double max_dist_fast(Context& ctx, std::span<const double> x, std::span<const double> y,
                     Space space) {
  return search(ctx, x, y, space).answer;
}

// Runs the whole search again, so it costs as much as max_dist_fast. The count is that of the
// points left for the exact pass, or all n when the set is within kAllPairsLimit.
int64_t max_dist_candidates(Context& ctx, std::span<const double> x, std::span<const double> y,
                            Space space) {
  return search(ctx, x, y, space).candidates;
}

}  // namespace morvex::methods::lisp
