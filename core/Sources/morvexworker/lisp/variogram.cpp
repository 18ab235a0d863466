/*
 * Computes a sample semivariogram by visiting each point pair once, in the column of its
 * higher-indexed point, and averaging distance and half squared difference per distance bin.
 * PairSource queries a neighbour index on worker threads and fills a reusable block of columns;
 * the calling thread then folds the block into the per-bin sums in column order. Means take two
 * passes over the pairs, sums first and residual corrections second, so the pairs are either kept
 * in a cache or generated again. Floating-point addition depends on order, so both passes must
 * walk columns and pairs in the same sequence.
 */
#include "lisp/variogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "lisp/sizes.h"
#include "spatial/neighbour_index.h"
#include "stats/interval.h"
#include "stats/seq.h"

namespace morvex::methods::lisp {
namespace {

// Upper limit on the columns of one block, and so on the slots PairSource allocates; the byte
// budget can end a block earlier.
constexpr int64_t kBlockColumns = 2048;
constexpr int64_t kGrain = 16;
// Columns filled between two looks at the block's size.
constexpr int64_t kWaveColumns = 256;
// Bytes of one pair: distance, semivariance and bin code.
constexpr size_t kPairBytes = 2 * sizeof(double) + sizeof(int32_t);

// Point b with every point i < b inside the cutoff, in ascending i.
struct ColumnPairs {
  // The three vectors run in parallel: entry p of each describes the same pair, so they must keep
  // equal lengths.
  std::vector<double> dist;
  std::vector<double> gamma;
  std::vector<int32_t> bin;
};

// One running mean. The correction collects the residuals against the rounded mean and is divided
// by the count only when the result is written out.
struct Accumulator {
  double value = 0.0;  // the sum, then the mean
  double correction = 0.0;
};

struct Bins {
  explicit Bins(size_t n) : dist(n), gamma(n), count(n, 0) {}
  std::vector<Accumulator> dist;
  std::vector<Accumulator> gamma;
  // Counted in 64 bits while accumulating; bin_pair_count narrows the total at the end.
  std::vector<uint64_t> count;
};

// Holds spans, not copies, of the coordinates, values and breaks, so the caller's arrays must
// outlive it. A column reference is good only until the next fill_block, which overwrites the
// slots.
class PairSource {
 public:
  PairSource(Context& ctx, std::span<const double> x, std::span<const double> y,
             std::span<const double> z, std::span<const double> breaks, double cutoff, Space space,
             size_t budget_bytes)
      : ctx_(ctx),
        x_(x),
        y_(y),
        z_(z),
        breaks_(breaks),
        cutoff_(cutoff),
        space_(space),
        budget_pairs_(std::max<size_t>(1, budget_bytes / kPairBytes)) {
    const spatial::Metric metric =
        is_planar(space) ? spatial::Metric::Euclidean : spatial::Metric::GreatCircleFast;
    index_ = spatial::build_neighbour_index(x, y, metric, &ctx);
    // Planar coordinates are metres, so the cutoff in km is scaled by 1000. The slight widening
    // makes the index return a few pairs too many rather than lose one at the edge to rounding;
    // fill_column then applies the exact cutoff.
    radius_ = is_planar(space) ? cutoff * 1000.0 * 1.000001 : cutoff * 1.000001;
    // Sized once and never grown, so worker threads can write to separate slots without any
    // reallocation moving them.
    block_.resize(static_cast<size_t>(std::min<int64_t>(kBlockColumns, size())));
  }

  int64_t size() const noexcept { return static_cast<int64_t>(x_.size()); }

  // Fills the block that starts at column off and returns its column count:
  // at most 2048, fewer once its pairs reach the budget. Columns are filled in
  // waves sized to the budget's remaining room, so one block passes it by at
  // most one wave.
  int64_t fill_block(int64_t off, uint64_t& pairs) {
    const int64_t most = std::min(kBlockColumns, size() - off);
    int64_t filled = 0;
    pairs = 0;
    // The budget counts what the column vectors hold, growth slack included.
    size_t held = 0;
    // The first wave runs even under a tiny budget; without it a block could return 0 columns and
    // the caller's loop would never advance.
    while (filled < most && (filled == 0 || held < budget_pairs_)) {
      const auto room = static_cast<double>(budget_pairs_ > held ? budget_pairs_ - held : 1);
      // Column b holds at most b pairs: a wave of this size cannot pass the room.
      int64_t sure = std::min(kWaveColumns, most - filled);
      const auto start = static_cast<double>(off + filled);
      // Halves the wave until its worst case fits. With start 1000 and room 100000, 256 × 1256 and
      // 128 × 1128 are too many, 64 × 1064 = 68096 fits, so sure is 64.
      while (sure > 1 && static_cast<double>(sure) * (start + static_cast<double>(sure)) > room) {
        sure /= 2;
      }
      // Column lengths change slowly with b; the longest so far estimates the next.
      const double expected = static_cast<double>(longest_column_) * 1.25 + 16.0;
      // If the longest column so far has 100 pairs, expected is 141 and a room of 100000 allows
      // 709 columns, which the clamp below cuts to 256. The 1e9 cap keeps the conversion to an
      // integer in range.
      const auto estimated = static_cast<int64_t>(std::min(room / expected, 1e9));
      const int64_t wave =
          std::clamp(std::max(sure, estimated), int64_t{1}, std::min(kWaveColumns, most - filled));
      const int64_t first = filled;
      parallel_for(ctx_, wave, kGrain, [&](int64_t begin, int64_t end) {
        std::vector<int32_t> near;
        std::vector<double> near_dist;
        for (int64_t k = begin; k < end; ++k) {
          ctx_.check_cancelled();
          fill_column(off + first + k, block_[static_cast<size_t>(first + k)], near, near_dist);
        }
      });
      // Totals are updated after the parallel part has finished, so held and longest_column_ need
      // no locking.
      for (int64_t k = first; k < first + wave; ++k) {
        const ColumnPairs& col = block_[static_cast<size_t>(k)];
        const size_t len = col.dist.size();
        pairs += len;
        held += std::max({col.dist.capacity(), col.gamma.capacity(), col.bin.capacity()});
        longest_column_ = std::max(longest_column_, len);
      }
      filled += wave;
    }
    // Slots this block did not reach would keep an earlier block's storage
    // outside the budget.
    for (size_t k = static_cast<size_t>(filled); k < block_.size(); ++k) {
      if (block_[k].dist.capacity() != 0) block_[k] = ColumnPairs{};
    }
    return filled;
  }

  const ColumnPairs& column(int64_t k) const { return block_[static_cast<size_t>(k)]; }

 private:
  // Runs on several threads at once: it is const and writes only to its own slot and the scratch
  // vectors passed in.
  void fill_column(int64_t b, ColumnPairs& out, std::vector<int32_t>& near,
                   std::vector<double>& near_dist) const {
    out.dist.clear();
    out.gamma.clear();
    index_->within_radius_of(b, radius_, near, near_dist);
    const double zb = z_[static_cast<size_t>(b)];
    for (int32_t i : near) {
      // Relies on near being in ascending order: from b onwards come the point itself and pairs
      // that belong to later columns.
      if (i >= b) break;
      const double d = pair_distance_km(space_, x_, y_, i, b);
      // Coincident points, at distance 0, are left out, and a NaN distance fails both comparisons.
      if (d > 0.0 && d <= cutoff_) {
        const double diff = z_[static_cast<size_t>(i)] - zb;
        out.dist.push_back(d);
        out.gamma.push_back(0.5 * (diff * diff));
      }
    }
    // Codes count from 1, with intervals closed on the right: for breaks 0, 10, 20 a distance of
    // 10 gets code 1 and 10.5 gets code 2.
    out.bin = r::bincode(out.dist, breaks_, true, true);
  }

  Context& ctx_;
  std::span<const double> x_, y_, z_;
  std::span<const double> breaks_;
  double cutoff_;
  Space space_;
  size_t budget_pairs_;
  spatial::NeighbourIndexHandle index_;
  double radius_ = 0.0;
  std::vector<ColumnPairs> block_;
  // Never reset, so later blocks and the second pass start from a known column length. Block
  // boundaries may therefore differ between passes, which leaves the pair order unchanged.
  size_t longest_column_ = 0;
};

// Guards the code - 1 indexing: a code outside 1 .. bins belongs to no bin and its pair is
// skipped.
bool usable_code(int32_t code, size_t bins) noexcept {
  return code >= 1 && static_cast<size_t>(code) <= bins;
}

}  // namespace

int32_t bin_pair_count(uint64_t count) {
  if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    throw_error(6, "Too many point pairs in one variogram bin for a 32-bit count.",
                "某个变异函数分箱内的点对过多，超出 32 位计数。");
  }
  return static_cast<int32_t>(count);
}

// For 4 bins and a cutoff of 20 the breaks are 0, 5, 10, 15, 20. A cutoff of 0 makes them all
// equal and ends in the error below.
std::vector<double> variogram_breaks(int32_t bins, double cutoff) {
  std::vector<double> breaks = r::seq(0.0, cutoff, static_cast<double>(bins) + 1.0);
  std::sort(breaks.begin(), breaks.end());
  for (size_t k = 1; k < breaks.size(); ++k) {
    if (breaks[k] == breaks[k - 1]) {
      throw_error(2,
                  "The variogram distance bins are empty: all points are at the same location "
                  "(R: 'breaks' are not unique).",
                  "变异函数的距离分箱为空：所有点位于同一位置（R:'breaks' are not unique）。");
    }
  }
  return breaks;
}

Variogram empirical_variogram_fast(Context& ctx, std::span<const double> x,
                                   std::span<const double> y, std::span<const double> z,
                                   int32_t nbins, double cutoff, uint64_t max_cached_pairs,
                                   Space space, size_t block_budget_bytes) {
  const std::vector<double> breaks = variogram_breaks(nbins, cutoff);
  const size_t bins = breaks.empty() ? 0 : breaks.size() - 1;
  PairSource source(ctx, x, y, z, breaks, cutoff, space, block_budget_bytes);
  const int64_t n = source.size();
  Bins acc(bins);

  bool caching = true;
  std::vector<ColumnPairs> cache;
  uint64_t cached_pairs = 0;
  for (int64_t off = 0; off < n;) {
    uint64_t pairs = 0;
    const int64_t m = source.fill_block(off, pairs);
    for (int64_t k = 0; k < m; ++k) {
      const ColumnPairs& col = source.column(k);
      for (size_t p = 0; p < col.dist.size(); ++p) {
        if (!usable_code(col.bin[p], bins)) continue;
        const auto c = static_cast<size_t>(col.bin[p] - 1);
        acc.dist[c].value += col.dist[p];
        acc.gamma[c].value += col.gamma[p];
        ++acc.count[c];
      }
    }
    if (caching) {
      // Caching is all or nothing. The first block that would pass the limit drops everything kept
      // so far, and the second pass then generates every column again.
      if (cached_pairs + pairs <= max_cached_pairs) {
        checked_count(cached_pairs + pairs, 1, kPairBytes);
        // Copied, because the next fill_block reuses the slots.
        for (int64_t k = 0; k < m; ++k) cache.push_back(source.column(k));
        cached_pairs += pairs;
      } else {
        caching = false;
        std::vector<ColumnPairs>().swap(cache);
      }
    }
    ctx.progress(
        0.03 + 0.04 * static_cast<double>(off + kBlockColumns) / (2.0 * static_cast<double>(n)),
        "");
    off += m;
  }

  for (size_t c = 0; c < bins; ++c) {
    if (acc.count[c] == 0) continue;
    const auto count = static_cast<double>(acc.count[c]);
    acc.dist[c].value /= count;
    acc.gamma[c].value /= count;
  }
  // The second pass of R's mean, in the pair order of the first.
  const auto correct = [&](const ColumnPairs& col) {
    for (size_t p = 0; p < col.dist.size(); ++p) {
      if (!usable_code(col.bin[p], bins)) continue;
      const auto c = static_cast<size_t>(col.bin[p] - 1);
      if (acc.count[c] == 0) continue;
      // An infinite mean is left as it is: subtracting it from an infinite term would turn the bin
      // into NaN.
      if (std::isfinite(acc.dist[c].value)) {
        acc.dist[c].correction += col.dist[p] - acc.dist[c].value;
      }
      if (std::isfinite(acc.gamma[c].value)) {
        acc.gamma[c].correction += col.gamma[p] - acc.gamma[c].value;
      }
    }
  };
  if (caching) {
    for (const ColumnPairs& col : cache) correct(col);
  } else {
    for (int64_t off = 0; off < n;) {
      uint64_t pairs = 0;
      const int64_t m = source.fill_block(off, pairs);
      for (int64_t k = 0; k < m; ++k) correct(source.column(k));
      off += m;
    }
  }

  Variogram out;
  for (size_t c = 0; c < bins; ++c) {
    if (acc.count[c] == 0) continue;
    const auto count = static_cast<double>(acc.count[c]);
    double g = acc.gamma[c].value;
    if (std::isfinite(g)) g += acc.gamma[c].correction / count;
    // A bin whose mean semivariance is NaN is dropped whole, as an empty one is, so output
    // positions need not match bin numbers.
    if (std::isnan(g)) continue;
    double d = acc.dist[c].value;
    if (std::isfinite(d)) d += acc.dist[c].correction / count;
    const int32_t np = bin_pair_count(acc.count[c]);
    out.dist.push_back(d);
    out.gamma.push_back(g);
    out.np.push_back(np);
  }
  return out;
}

}  // namespace morvex::methods::lisp
