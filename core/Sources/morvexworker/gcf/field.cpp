/*
 * Turns locations and covariate columns into the value of each output variable at each location,
 * with an optional block of per-radius sweep values. compute_field drives it: parameters are
 * checked and normalised, covariates cleaned, and whole-column summaries built, and a
 * WindowContext then carries pointers to all of them into compute_local_fields. The order matters,
 * because the set of covariates that survives cleaning fixes the variable names, the recipes and
 * the size of the result blocks. Memory estimates are compared with one shared limit along the
 * way. The template parameter A selects the arithmetic flavour used for sums, medians and
 * distances.
 */
#include "gcf/field.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <span>

#include "core/error.h"
#include "core/thread_pool.h"
#include "gcf/arith.h"
#include "gcf/geocomplexity.h"
#include "gcf/lattice.h"
#include "gcf/local_fields.h"
#include "gcf/variogram.h"
#include "gcf/variogram_grid.h"

namespace morvex::gcf {

namespace {

// In bytes. The checks refuse only what is above it, so an estimate of exactly 6e9 passes. The
// optional variogram table is measured against the same figure, but is left out rather than
// refused.
constexpr double kMemoryLimit = 6e9;

std::string gigabytes(double bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", bytes / 1e9);
  return text;
}

// The loop over locations: grain 32 on the pool, or chunks of 256 in order on
// the calling thread; each chunk checks for cancellation first.
template <class Body>
void for_locations(Context& context, int64_t n, bool parallel, Body body) {
  // On the pool several ranges run at once, so a body may write only to elements belonging to its
  // own half-open range, or to atomics. The serial path cuts n = 600 into 0..256, 256..512 and
  // 512..600.
  if (parallel) {
    parallel_for(context, n, 32, [&](int64_t begin, int64_t end) {
      context.check_cancelled();
      body(begin, end);
    });
  } else {
    for (int64_t begin = 0; begin < n; begin += 256) {
      context.check_cancelled();
      body(begin, std::min<int64_t>(n, begin + 256));
    }
  }
}

// Divides by the count minus one, with the mean found first. Fewer than two values give NaN, which
// callers must handle: with a single buffer the scale variance below takes this path and becomes
// 0.
template <class A>
double sample_variance(std::span<const double> v) {
  if (v.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  const double t = two_pass_mean(v);
  double ss = 0.0;
  for (double x : v) ss = add_squared<A>(ss, x - t);
  return ss / static_cast<double>(v.size() - 1);
}

// Ascending, -0 before +0.
void sort_values(double* begin, double* end) { std::sort(begin, end, value_order); }

}  // namespace

std::vector<uint8_t> quantile_bin_codes(const std::vector<double>& column, const std::vector<double>& levels) {
  // Tied values share their mean rank, so equal values always land in the same bin.
  const std::vector<double> ranks = average_ranks(column);
  const auto n = static_cast<double>(column.size());
  const auto bins = static_cast<int32_t>(levels.size()) - 1;
  std::vector<uint8_t> codes(column.size(), 0);
  for (size_t i = 0; i < column.size(); ++i) {
    const double r = ranks[i] / n;
    // These values keep the code 0 that the vector was filled with, which means no bin.
    if (std::isnan(r) || r < levels.front() || r > levels.back()) continue;
    int32_t lo = 0;
    int32_t hi = bins;
    // Bisection that keeps r at or below levels[hi] and, once lo has moved, above levels[lo]. With
    // levels 0, 0.25, 0.5, 0.75, 1 and r = 0.375, mid = 2 lowers hi to 2, mid = 1 raises lo to 1,
    // and the code is 2. The strict comparison is what puts a rank lying on a level into the lower
    // bin.
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (r > levels[static_cast<size_t>(mid)]) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    // Codes start at 1 because 0 is taken; they fit a byte as long as there are at most 255 bins.
    codes[i] = static_cast<uint8_t>(lo + 1);
  }
  return codes;
}

template <class A>
double sorted_median(const double* s, size_t m) {
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  if (m % 2 == 1) return s[m / 2];
  const double lo = s[m / 2 - 1];
  const double hi = s[m / 2];
  // A probe, returned only when it is not finite: an infinite middle value, or a sum that
  // overflows, ends here. Finite cases go on to even_median, which holds the flavour's own
  // rounding.
  const double c = is_r_arith<A> ? 0.5 * ((0.0 + lo) + hi) : 0.5 * (lo + hi);
  if (!std::isfinite(c)) return c;
  return even_median<A>(lo, hi);
}

template <class A>
double mad(const double* values, size_t m, double* scratch) {
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  // The scratch block is split into two runs of m values, so the caller's data stays in its own
  // order. For {1, 2, 3, 4, 100} the median is 3, the sorted deviations are 0, 1, 1, 2, 97, and
  // the result is 1.4826.
  double* sorted = scratch;
  double* deviations = scratch + m;
  std::copy(values, values + m, sorted);
  sort_values(sorted, sorted + m);
  const double med = sorted_median<A>(sorted, m);
  for (size_t e = 0; e < m; ++e) deviations[e] = std::fabs(sorted[e] - med);
  sort_values(deviations, deviations + m);
  return 1.4826 * sorted_median<A>(deviations, m);
}

double sweep_memory_bytes(int64_t p, int64_t B, int64_t Q, int64_t S, int64_t n) {
  // Each covariate has B·Q quantile columns and S local columns. With p = 10, B = 9, Q = 21 and S
  // = 83 that is 10·(189 + 83) = 2720 columns, and 300,000 locations at 8 bytes make 6.528e9.
  const int64_t columns = p * (B * Q + S);
  return static_cast<double>(columns) * static_cast<double>(n) * 8.0;
}

void check_sweep_memory(double bytes) {
  if (bytes > kMemoryLimit) {
    const std::string x = gigabytes(bytes);
    throw_error(1, "The full sweep would need " + x + " GB of memory; turn it off or use fewer buffers/quantiles.",
                "完整扫描需要 " + x + " GB 内存；请关闭它，或减少缓冲半径/分位水平。");
  }
}

double field_memory_bytes(int64_t n, int64_t p, int64_t candidates, int64_t variables, int64_t k) {
  // The factors become doubles first, so that a very large request yields a large estimate instead
  // of overflowing an integer.
  const double dn = static_cast<double>(n);
  const double dp = static_cast<double>(p);
  const double working = 5.0 * dp * dn * 8.0;
  const double codes = dp * dn;
  const double neighbours = dn * static_cast<double>(k) * 4.0;
  const double values = static_cast<double>(variables) * dn * 8.0;
  const double copies = static_cast<double>(candidates) * dn * 8.0;
  return working + codes + neighbours + values + copies;
}

void check_field_memory(double bytes) {
  if (bytes > kMemoryLimit) {
    const std::string x = gigabytes(bytes);
    throw_error(1,
                "The GCF variables would need " + x +
                    " GB of memory; use fewer covariates or buffers, or a coarser grid.",
                "GCF 变量需要 " + x + " GB 内存；请减少协变量或缓冲半径，或使用更粗的格网。");
  }
}

namespace {

struct VariogramMemory {
  // The pair walk on every thread.
  double walk = 0;
  // What the grid's table adds: one window's pairs with their distance at
  // each radius and each location's column and row. A cut window walks the
  // table's pairs where they are.
  double table = 0;
};

template <class A>
VariogramMemory variogram_memory_bytes(const CellIndex& index, double radius, int32_t V, int64_t p,
                                       int32_t threads) {
  const int64_t n = index.n;
  // With no locations there is no window to probe, and both estimates are 0.
  if (n == 0) return {};
  // The fullest window decides: the points within the radius of a location
  // near the extent's middle and of locations spread over the list.
  std::vector<int32_t> indices;
  std::vector<double> distances;
  std::vector<IndexDistance> scratch;
  double most = 0;
  // Only the probe locations are searched, so the count is an estimate found without visiting
  // every window.
  for (int64_t a : window_probes(index)) {
    index.within<A>(a, radius, indices, distances, scratch);
    most = std::max(most, static_cast<double>(indices.size()));
  }
  // Unordered pairs: 101 points in a window make 5050. The quadratic growth is why the variogram
  // radius can dominate memory.
  const double pairs = most * (most - 1) / 2;
  // Per pair: the pair record, its distance or the semivariances of the
  // covariates binned side by side, and per radius a position.
  const auto side_by_side = static_cast<double>(std::clamp<int64_t>(p, 1, static_cast<int64_t>(kVariogramColumns)));
  const double radii = static_cast<double>(V);
  const double per_pair = static_cast<double>(sizeof(VariogramPair)) + 8.0 * side_by_side + 4.0 * radii;
  // Each thread holds one window at a time, and there can be no more windows than locations. The
  // lower bound of 1 keeps the estimate above zero when the thread count is 0.
  const double windows = static_cast<double>(std::max<int64_t>(1, std::min<int64_t>(threads, n)));
  const double pair16 = static_cast<double>(sizeof(PointPair16));
  // The walk is multiplied by the number of simultaneous windows, whereas the table is counted
  // once because all threads read the same copy.
  return {pairs * per_pair * windows, pairs * radii * (pair16 + 8.0) + 8.0 * static_cast<double>(n)};
}

void check_variogram_memory(double bytes) {
  if (bytes > kMemoryLimit) {
    const std::string x = gigabytes(bytes);
    throw_error(1,
                "The local variograms would need " + x +
                    " GB of memory for the point pairs within the largest variogram radius; use smaller "
                    "varioBuffers (or buffers), or turn varioExp off.",
                "局部变异函数在最大变异函数半径内的点对需要 " + x +
                    " GB 内存；请使用更小的 varioBuffers（或 buffers），或关闭 varioExp。");
  }
}

}  // namespace

// y must hold at least as many elements as x, since x.size() bounds both the loop and the range
// searched in y.
void check_coordinates(const std::vector<double>& x, const std::vector<double>& y) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      throw_error(2, "Coordinates must be finite numbers.", "坐标必须是有限数。");
    }
  }
  // On an empty range minmax_element returns the end iterator, which must not be dereferenced.
  if (x.empty()) return;
  // Finite ends are not enough: from -1e308 to 1e308 each coordinate is finite, yet their
  // difference overflows.
  const auto [x_lo, x_hi] = std::minmax_element(x.begin(), x.end());
  const auto [y_lo, y_hi] = std::minmax_element(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(x.size()));
  // Distances across such an extent overflow to infinity: no index, buffer or
  // block can be laid over it.
  if (!std::isfinite(*x_hi - *x_lo) || !std::isfinite(*y_hi - *y_lo)) {
    throw_error(2,
                "The coordinates span too large a range to measure distances; use projected coordinates of a "
                "realistic extent.",
                "坐标范围过大，无法计算距离；请使用范围合理的投影坐标。");
  }
}

void check_locations(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() < 3) throw_error(2, "At least 3 locations are needed.", "至少需要 3 个位置。");
  check_coordinates(x, y);
}

// Each covariate needs one value per location, and names runs parallel to covariates. params is
// taken by value because it is normalised here; the normalised copy goes back in the result.
template <class A>
FieldResult compute_field(const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<std::vector<double>>& covariates, const std::vector<std::string>& names,
                          FieldParams params, bool sweep, bool parallel, Context& context) {
  // 1. Parameters.
  check_field_params(params);
  // Sorts the buffers and probabilities and removes duplicates, so {2, 1, 2} becomes {1, 2}. B and
  // Q must be read after this, and buffers.back() below relies on the ascending order.
  normalise_field_params(params);
  const auto B = static_cast<int32_t>(params.buffers.size());
  const auto Q = static_cast<int32_t>(params.probs.size());
  // 2. Locations.
  const auto n = static_cast<int64_t>(x.size());
  check_locations(x, y);
  // 3.
  FieldResult result;
  result.n_locations = n;
  const auto nu = static_cast<size_t>(n);
  // 4. Stage-1 cleaning.
  std::vector<std::vector<double>> columns;
  // Runs parallel to columns and result.covariates, but keeps the missing values, so that a raw
  // variable can return the input's NA unchanged.
  std::vector<std::vector<double>> raw_columns;
  {
    std::vector<double> work;
    for (size_t c = 0; c < covariates.size(); ++c) {
      const std::vector<double>& col = covariates[c];
      work.clear();
      for (double v : col) {
        if (std::isfinite(v)) work.push_back(v);
      }
      sort_values(work.data(), work.data() + work.size());
      const double median = sorted_median<A>(work.data(), work.size());
      // A column with no finite value has a NaN median; filling it with 0 makes it constant, so it
      // is dropped below. For {1, NA, 4, NaN, 2} the fill is 2 and the replaced count is 2.
      const double fill = std::isfinite(median) ? median : 0.0;
      std::vector<double> clean(col);
      int64_t replaced = 0;
      for (double& v : clean) {
        if (!std::isfinite(v)) {
          v = fill;
          ++replaced;
        }
      }
      // Recorded before the constancy test, so a column can be listed both as imputed and as
      // dropped.
      if (replaced > 0) result.imputed.push_back({names[c], replaced});
      // The comparison treats -0 and 0 as equal, so a column holding only those two counts as
      // constant.
      const bool varies = std::any_of(clean.begin(), clean.end(), [&](double v) { return v != clean.front(); });
      if (varies) {
        result.covariates.push_back(names[c]);
        columns.push_back(std::move(clean));
        raw_columns.push_back(col);
      } else {
        result.dropped.push_back(names[c]);
      }
    }
  }
  if (columns.empty()) {
    throw_error(2, "Stage-1 cleaning dropped all covariate columns (all constant).",
                "第一阶段清洗删除了全部协变量（全部为常数）。");
  }
  const auto p = static_cast<int64_t>(columns.size());
  // 5. Radii and index.
  const std::vector<double> radii = vario_radii(params);
  const std::vector<std::array<double, 5>> breaks = variogram_breaks(radii);
  const auto V = static_cast<int32_t>(radii.size());
  const int32_t S = 8 * B + 2 + V;
  const int32_t C = 4 * B + 2 + V;
  // Start of each group of local columns within one covariate's S columns, with S itself as the
  // last entry. For B = 2 and V = 0 this gives 0, 2, 4, 6, 8, 9, 10, 10, 12, 14, 16, 18; the
  // repeated 10 is the empty variogram group. compute_local_fields and the recipes must agree with
  // this layout.
  const std::array<int32_t, 12> offsets = {0, B, 2 * B, 3 * B, 4 * B, 4 * B + 1, 4 * B + 2, C, C + B, C + 2 * B,
                                           C + 3 * B, S};
  double max_radius = params.buffers.back();
  for (double r : radii) max_radius = std::max(max_radius, r);
  // A location is not its own neighbour, so at most n - 1 are available.
  const int32_t k = static_cast<int32_t>(std::min<int64_t>(n - 1, params.gc_neighbours));
  // The variable count is fixed here, so the call's peak memory is known
  // before any large block is allocated.
  std::vector<VariableRecipe> recipes;
  build_variables(result.covariates, params, result.variables, result.catalog, recipes);
  check_field_memory(field_memory_bytes(n, p, static_cast<int64_t>(covariates.size()),
                                        static_cast<int64_t>(result.variables.size()), k));
  // One index serves both the d_norm queries and the window queries, so its cell size follows the
  // larger of the two radii.
  const CellIndex index = build_cell_index(x, y, 0.5 * std::max(params.d_norm, max_radius));
  // The test on V also guards radii.back(), which is undefined for an empty vector.
  const VariogramMemory vario_memory =
      V > 0 ? variogram_memory_bytes<A>(index, radii.back(), V, p, context.threads) : VariogramMemory{};
  check_variogram_memory(vario_memory.walk);
  // 6.
  context.progress(0.0, "Preparing");
  // 7. Per-covariate summaries.
  std::vector<double> variances(static_cast<size_t>(p));
  std::vector<double> tolerances(static_cast<size_t>(p));
  std::vector<std::vector<uint8_t>> bin_codes(static_cast<size_t>(p));
  {
    const std::vector<double> levels = seq_length_out(0.0, 1.0, params.bins + 1);
    // Sized for mad, which needs two values per location, and reused for every covariate.
    std::vector<double> scratch(2 * nu);
    for (size_t c = 0; c < static_cast<size_t>(p); ++c) {
      context.check_cancelled();
      variances[c] = sample_variance<A>(columns[c]);
      const double spread = mad<A>(columns[c].data(), nu, scratch.data());
      // The constant term keeps this positive even when the MAD is 0, so it can serve as a
      // divisor. A MAD of 4.4478 gives 0.0044478 plus 1e-9.
      tolerances[c] = 1e-9 + 0.001 * spread;
      // Reached by columns that vary but hold one value in more than half of the locations, such
      // as {0, 0, 0, 4}.
      if (spread == 0) result.without_spread.push_back(result.covariates[c]);
      bin_codes[c] = quantile_bin_codes(columns[c], levels);
    }
  }
  // 8. Geocomplexity.
  context.progress(0.02, "Geocomplexity");
  std::vector<std::vector<double>> gc;
  {
    std::vector<std::vector<int32_t>> knn_lists(nu);
    for_locations(context, n, parallel, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) {
        context.check_cancelled();
        // The outer vector is sized beforehand and each location assigns only its own list, so no
        // lock is needed.
        knn_lists[static_cast<size_t>(i)] = index.knn<A>(i, k);
      }
    });
    std::vector<std::vector<double>> z(static_cast<size_t>(p));
    for (size_t c = 0; c < static_cast<size_t>(p); ++c) {
      const double t = two_pass_mean(columns[c]);
      const double s = std::sqrt(sample_variance<A>(columns[c]));
      z[c].resize(nu);
      // Standardised over all locations, unlike local_z further down, which uses each location's
      // own neighbourhood.
      for (size_t i = 0; i < nu; ++i) z[c][i] = (columns[c][i] - t) / s;
    }
    gc = geocomplexity<A>(z, knn_lists, k, parallel, context);
  }
  for (std::vector<double>& col : gc) {
    double lo = col.front();
    double hi = col.front();
    for (double v : col) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    for (double& v : col) {
      // Rescales to 0..1: 0.2, 0.3 and 0.6 become 0, 0.25 and 1. A column of equal values divides
      // 0 by 0, and the next line turns that NaN into 0. Adding 0.0 turns a -0 into +0.
      v = (v - lo) / (hi - lo) + 0.0;
      if (!std::isfinite(v)) v = 0.0;
    }
  }
  // 9. Scale variance. Blocks are squares of side b aligned on multiples of b;
  // the keys stay doubles, since converting a huge quotient to an integer is
  // undefined. The grouping depends only on the locations, so it is found once
  // per buffer and serves every covariate.
  std::vector<std::vector<double>> scale_variance(static_cast<size_t>(p), std::vector<double>(nu, 0.0));
  {
    std::vector<std::vector<int32_t>> group_order(static_cast<size_t>(B));
    std::vector<std::vector<int32_t>> group_start(static_cast<size_t>(B));
    std::vector<double> kx(nu);
    std::vector<double> ky(nu);
    for (int32_t b = 0; b < B; ++b) {
      const double side = params.buffers[static_cast<size_t>(b)];
      for (size_t i = 0; i < nu; ++i) {
        if (i % 4096 == 0) context.check_cancelled();
        // floor, not truncation, keeps the blocks equal in size across zero: with a side of 100,
        // -50 falls in block -1 and 50 in block 0.
        kx[i] = std::floor(x[i] / side);
        ky[i] = std::floor(y[i] / side);
      }
      std::vector<int32_t>& order = group_order[static_cast<size_t>(b)];
      order.resize(nu);
      std::iota(order.begin(), order.end(), 0);
      // Brings the members of a block together. Stability keeps them in ascending location order,
      // so their values always enter the block mean in the same order.
      std::stable_sort(order.begin(), order.end(), [&](int32_t u, int32_t v) {
        const auto su = static_cast<size_t>(u);
        const auto sv = static_cast<size_t>(v);
        return kx[su] < kx[sv] || (kx[su] == kx[sv] && ky[su] < ky[sv]);
      });
      std::vector<int32_t>& starts = group_start[static_cast<size_t>(b)];
      starts.clear();
      for (size_t e = 0; e < nu; ++e) {
        if (e == 0 || kx[static_cast<size_t>(order[e])] != kx[static_cast<size_t>(order[e - 1])] ||
            ky[static_cast<size_t>(order[e])] != ky[static_cast<size_t>(order[e - 1])]) {
          starts.push_back(static_cast<int32_t>(e));
        }
      }
      // An end marker, so that group g always spans starts[g] to starts[g + 1]. Blocks of 3 and 2
      // locations give 0, 3, 5.
      starts.push_back(static_cast<int32_t>(nu));
    }
    // One run of n means per buffer. The groups cover every location, so each covariate overwrites
    // the whole block and no clearing is needed.
    std::vector<double> block_means(static_cast<size_t>(B) * nu);
    std::vector<double> values;
    std::vector<double> across(static_cast<size_t>(B));
    for (size_t c = 0; c < static_cast<size_t>(p); ++c) {
      for (size_t b = 0; b < static_cast<size_t>(B); ++b) {
        const std::vector<int32_t>& order = group_order[b];
        const std::vector<int32_t>& starts = group_start[b];
        for (size_t g = 0; g + 1 < starts.size(); ++g) {
          if (starts[g] / 4096 != (g == 0 ? -1 : (starts[g] - 1) / 4096)) context.check_cancelled();
          values.clear();
          for (int32_t e = starts[g]; e < starts[g + 1]; ++e) values.push_back(columns[c][static_cast<size_t>(order[static_cast<size_t>(e)])]);
          const double m = two_pass_mean(values);
          for (int32_t e = starts[g]; e < starts[g + 1]; ++e) block_means[b * nu + static_cast<size_t>(order[static_cast<size_t>(e)])] = m;
        }
      }
      for (size_t i = 0; i < nu; ++i) {
        if (i % 4096 == 0) context.check_cancelled();
        for (size_t b = 0; b < static_cast<size_t>(B); ++b) across[b] = block_means[b * nu + i];
        // The spread of the means of the blocks holding this location, one per buffer: means of 2
        // and 4 give a variance of 2.
        double s2 = sample_variance<A>(across);
        if (!std::isfinite(s2)) s2 = 0.0;
        scale_variance[c][i] = log1p_variance<A>(s2);
      }
    }
  }
  // 10. Local normalisation.
  context.progress(0.05, "Local normalisation");
  std::vector<double> local_z(static_cast<size_t>(p) * nu, 0.0);
  for_locations(context, n, parallel, [&](int64_t begin, int64_t end) {
    // Declared inside the body so that each chunk has its own buffers, reused from one location to
    // the next.
    std::vector<int32_t> indices;
    std::vector<double> distances;
    std::vector<IndexDistance> scratch;
    std::vector<int32_t> kept;
    std::vector<double> values;
    for (int64_t i = begin; i < end; ++i) {
      context.check_cancelled();
      index.within<A>(i, params.d_norm, indices, distances, scratch);
      kept.clear();
      for (size_t q = 0; q < indices.size(); ++q) {
        // Leaves out the location itself and any other at the same position.
        if (distances[q] > 0) kept.push_back(indices[q]);
      }
      // The element keeps its initial 0, as a standard deviation needs two values.
      if (kept.size() < 2) continue;
      for (size_t c = 0; c < static_cast<size_t>(p); ++c) {
        values.clear();
        for (int32_t j : kept) values.push_back(columns[c][static_cast<size_t>(j)]);
        const double t = two_pass_mean(values);
        const double s = std::sqrt(sample_variance<A>(values));
        // Equal neighbours give s = 0, and a NaN fails both comparisons; in these cases too the 0
        // stays. Neighbours 2 and 4 around a value of 5 give (5 - 3) / 1.414, about 1.414.
        if (s > 0 && s < std::numeric_limits<double>::infinity()) {
          local_z[c * nu + static_cast<size_t>(i)] = (columns[c][static_cast<size_t>(i)] - t) / s;
        }
      }
    }
  });
  // 11. Variables were named before the memory check.
  // 12. Sweep.
  const double quiet_nan = std::numeric_limits<double>::quiet_NaN();
  if (sweep) {
    const double bytes = sweep_memory_bytes(p, B, Q, S, n);
    check_sweep_memory(bytes);
    result.sweep_names = sweep_variable_names(result.covariates, params);
    // All covariates' local columns come first, S for each, followed by the quantile columns
    // ordered by covariate, buffer and level. sweep_names must follow the same order.
    result.sweep_values.assign(static_cast<size_t>(p * (static_cast<int64_t>(B) * Q + S)) * nu, quiet_nan);
  }
  // 13. Window stage.
  context.progress(0.08, "Computing GCF variables");
  // NaN marks an element that the window stage has not written.
  result.values.assign(result.variables.size() * nu, quiet_nan);
  WindowContext wc;
  wc.n = n;
  wc.p = p;
  wc.B = B;
  wc.Q = Q;
  wc.V = V;
  wc.column_offsets = offsets;
  // This pointer and those below refer to locals of this function, so the objects must stay alive
  // and must not be resized until the window loop has returned.
  wc.cell_index = &index;
  wc.max_radius = max_radius;
  wc.theta = params.theta;
  wc.bins = params.bins;
  wc.params = &params;
  wc.probs = &params.probs;
  wc.vario_radii = &radii;
  wc.vario_breaks = &breaks;
  wc.columns = &columns;
  wc.raw_columns = &raw_columns;
  wc.local_z = &local_z;
  wc.bin_codes = &bin_codes;
  wc.variances = &variances;
  wc.tolerances = &tolerances;
  wc.geocomplexity = &gc;
  wc.scale_variance = &scale_variance;
  wc.recipes = &recipes;
  wc.result = &result;
  wc.sweep = sweep;
  wc.parallel = parallel;
  wc.context = &context;
  // The lattice and its tables only save time: the reference mode searches
  // every window, and where the variogram's table would not fit beside the
  // walk, the walk alone runs.
  Lattice lattice;
  LatticeWindow lattice_window;
  // The pointers are set only when both steps succeed; otherwise they stay null and the windows
  // are searched through the cell index.
  if (parallel && recognise_lattice(x, y, lattice) && build_lattice_window<A>(lattice, max_radius, lattice_window)) {
    wc.lattice = &lattice;
    wc.lattice_window = &lattice_window;
  }
  VariogramGrid vario_grid;
  // The table stays in memory while the threads walk their windows, so the two estimates are
  // added.
  const bool table_fits = vario_memory.walk + vario_memory.table <= kMemoryLimit;
  // Takes wc itself, so the fields above must be filled in before this call.
  if (V > 0 && table_fits && build_variogram_grid<A>(wc, vario_grid)) wc.vario_grid = &vario_grid;
  std::atomic<int64_t> located{0};
  for_locations(context, n, parallel, [&](int64_t begin, int64_t end) {
    compute_local_fields<A>(wc, begin, end);
    // fetch_add returns the count before this chunk, so the chunk is added again to include it.
    // With 500 of 2000 locations done the reported fraction is 0.08 + 0.92·0.25 = 0.31.
    const int64_t done = located.fetch_add(end - begin) + (end - begin);
    context.progress(0.08 + 0.92 * static_cast<double>(done) / static_cast<double>(n), "Computing GCF variables");
  });
  // 14.
  result.params = params;
  return result;
}

// The template bodies live in this source file, so other translation units can link only to the
// flavours instantiated here. A new flavour needs its own line below.
#define KESTROW_FIELD_INSTANCE(A)                                                                             \
  template FieldResult compute_field<A>(const std::vector<double>&, const std::vector<double>&,               \
                                        const std::vector<std::vector<double>>&,                              \
                                        const std::vector<std::string>&, FieldParams, bool, bool, Context&); \
  template double mad<A>(const double*, size_t, double*);                                                     \
  template double sorted_median<A>(const double*, size_t);
KESTROW_FIELD_INSTANCE(BuiltinArith)
KESTROW_FIELD_INSTANCE(RLinuxArith)
KESTROW_FIELD_INSTANCE(RArm64Arith)
#undef KESTROW_FIELD_INSTANCE

}  // namespace morvex::gcf
