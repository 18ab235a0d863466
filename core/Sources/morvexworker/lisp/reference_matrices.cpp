/*
 * Builds neighbour windows and binned variograms from pairwise distances between points, either
 * through full n by n matrices or by recomputing distances row by row to save memory. Rows from
 * geographic_distance_row or a matrix go to window_from_row, which picks the neighbours of one
 * point. ReferenceWindows keeps as many of those windows as its budget allows in keep(), and of()
 * rebuilds the rest on demand. The two variogram functions record pairs in the same order, because
 * their floating-point means depend on it.
 */
#include "lisp/reference_matrices.h"

#include <cmath>
#include <vector>

#include "core/context.h"
#include "lisp/sizes.h"
#include "lisp/space.h"
#include "spatial/distance.h"
#include "stats/interval.h"
#include "stats/na.h"
#include "stats/order.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {
namespace {

// A null context means the work cannot be cancelled. Callers poll once per outer row, which keeps
// the cost out of the inner pair loops.
void check(Context* ctx) {
  if (ctx != nullptr) ctx->check_cancelled();
}

// Row-major index. Both factors are widened before multiplying, so the product is formed in
// size_t: i = 2, j = 1, n = 4 gives 9.
size_t at(int64_t i, int64_t j, int64_t n) noexcept {
  return static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j);
}

// r::mean(x, na.rm = FALSE) of values that arrive once per pass, in the same
// order each time: the sum, then the correction against the first mean; a sum
// that overflowed takes R's divided passes instead, one more.
class MeanByPasses {
 public:
  void add(double v) noexcept {
    // Other bins may still need a pass after this one has finished, so late values are ignored
    // rather than added twice.
    if (done_) return;
    switch (pass_) {
      case 0:
        ++count_;
        sum_ += v;
        break;
      case 1:
        if (finite_sum_) {
          correction_ += v - mean_;
        } else {
          // The sum overflowed, so the mean is rebuilt from divided terms, starting at zero: two
          // values of 1e308 sum to infinity, but 5e307 + 5e307 gives 1e308.
          mean_ += v / n_;
        }
        break;
      default:
        correction_ += (v - mean_) / n_;
        break;
    }
  }

  // Ends a pass; true while the mean needs another.
  bool end_pass() noexcept {
    if (done_) return false;
    ++pass_;
    if (pass_ == 1) {
      n_ = static_cast<double>(count_);
      finite_sum_ = std::isfinite(sum_);
      if (finite_sum_) mean_ = sum_ / n_;
      done_ = count_ == 0;
    } else {
      // A mean that is still infinite or NaN after the divided pass ends here, since a correction
      // against it would be meaningless.
      done_ = pass_ > 2 || finite_sum_ || !std::isfinite(mean_);
    }
    return !done_;
  }

  uint64_t count() const noexcept { return count_; }

  // Meaningful once end_pass() has returned false. The correction is divided by n here on the
  // finite route, but was already divided term by term on the other.
  double value() const noexcept {
    if (count_ == 0) return std::nan("");
    if (finite_sum_) return r::exact_na(mean_ + correction_ / n_);
    if (!std::isfinite(mean_)) return r::exact_na(mean_);
    return r::exact_na(mean_ + correction_);
  }

 private:
  int pass_ = 0;
  bool done_ = false;
  uint64_t count_ = 0;
  double n_ = 0.0;
  double sum_ = 0.0;
  bool finite_sum_ = true;
  double mean_ = 0.0;
  double correction_ = 0.0;
};

}  // namespace

void geographic_distance_row(std::span<const double> lon, std::span<const double> lat, int64_t e,
                             std::vector<double>& row) {
  const auto a = static_cast<size_t>(e);
  row.resize(lon.size());
  for (size_t b = 0; b < lon.size(); ++b) row[b] = symmetric_gcdist(lon[a], lat[a], lon[b], lat[b]);
}

// Returns 0 for fewer than two points. A NaN distance leaves the maximum unchanged, because
// std::max keeps its first argument when the comparison fails.
double largest_planar_distance(std::span<const double> x, std::span<const double> y,
                               Context* ctx) {
  const auto n = static_cast<int64_t>(x.size());
  double best = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    check(ctx);
    for (int64_t j = 0; j < i; ++j) best = std::max(best, pair_distance_km(Space::planar, x, y, i, j));
  }
  return best;
}

// Takes the points within kappa, in index order; if they number fewer than min_window, it replaces
// them with the first min_window points by distance rank, capped at n. With row {0, 5, 2, 9},
// kappa 1 and min_window 3, the first try gives {0} and the result is {0, 2, 1}. NaN distances
// fail the kappa test but rank first in the fallback.
void window_from_row(std::span<const double> row, double kappa, int32_t min_window,
                     std::vector<int32_t>& window) {
  const auto n = static_cast<int64_t>(row.size());
  window.clear();
  for (int64_t j = 0; j < n; ++j) {
    if (kappa >= row[static_cast<size_t>(j)]) window.push_back(static_cast<int32_t>(j));
  }
  if (static_cast<int64_t>(window.size()) >= min_window) return;
  const std::vector<int32_t> ord = r::order(row, r::NaLast::first, false);
  const int64_t b = std::min<int64_t>(n, min_window);
  window.clear();
  // r::order returns 1-based positions, while windows hold 0-based indices.
  for (int64_t k = 0; k < b; ++k) window.push_back(ord[static_cast<size_t>(k)] - 1);
}

ReferenceWindows::ReferenceWindows(std::span<const double> lon, std::span<const double> lat,
                                   double kappa, int32_t min_window, size_t kept_entries)
    : lon_(lon), lat_(lat), kappa_(kappa), min_window_(min_window), budget_(kept_entries) {}

// Returns the largest distance and stores windows back to back in kept_, with window e spanning
// start_[e] to start_[e + 1]. With a budget of 10 and window sizes 4, 5 and 3, the third would
// make 12, so start_ ends as {0, 4, 9}.
double ReferenceWindows::keep(Context* ctx) {
  std::vector<int32_t> window;
  const auto n = static_cast<int64_t>(lon_.size());
  kept_.clear();
  start_.assign(1, 0);
  bool keeping = true;
  double best = 0.0;
  for (int64_t e = 0; e < n; ++e) {
    check(ctx);
    geographic_distance_row(lon_, lat_, e, row_);
    for (const double d : row_) best = std::max(best, d);
    // Once a window does not fit, storing stops for good, even if a later one would fit: start_
    // can describe only an unbroken run from point 0. The loop continues for the maximum alone.
    if (!keeping) continue;
    window_from_row(row_, kappa_, min_window_, window);
    keeping = kept_.size() + window.size() <= budget_;
    if (!keeping) continue;
    kept_.insert(kept_.end(), window.begin(), window.end());
    start_.push_back(kept_.size());
  }
  // Swapping with an empty vector releases the row's capacity, which clear() would not do.
  std::vector<double>().swap(row_);
  return best;
}

// The result views either kept_ or scratch, so it is valid until keep() runs again or scratch
// changes. The fallback also overwrites the shared row_ despite the const, so concurrent calls on
// one object need their own synchronisation.
std::span<const int32_t> ReferenceWindows::of(int64_t i, std::vector<int32_t>& scratch) const {
  const auto at = static_cast<size_t>(i);
  if (at + 1 < start_.size()) {
    return std::span<const int32_t>(kept_).subspan(start_[at], start_[at + 1] - start_[at]);
  }
  geographic_distance_row(lon_, lat_, i, row_);
  window_from_row(row_, kappa_, min_window_, scratch);
  return scratch;
}

// Averages the distances computed in both directions, so that cells (i, j) and (j, i) are equal
// even if gcdist_fast depends on argument order. Two n by n buffers are alive at once.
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

// Computes each pair once and mirrors it; the diagonal keeps its initial 0.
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
  std::vector<std::vector<int32_t>> windows(static_cast<size_t>(n));
  for (int64_t e = 0; e < n; ++e) {
    check(ctx);
    window_from_row(matrix.subspan(at(e, 0, n), static_cast<size_t>(n)), kappa, min_window,
                    windows[static_cast<size_t>(e)]);
  }
  return windows;
}

// Bins the pairs by distance and averages distance and half squared difference per bin. It reads
// matrix cells with row below column, so the other triangle has no effect.
Variogram variogram_from_matrix(std::span<const double> y, std::span<const double> matrix,
                                int32_t bins, double cutoff, Context* ctx) {
  const auto n = static_cast<int64_t>(y.size());
  std::vector<double> dist;
  std::vector<double> gamma;
  for (int64_t i = 0; i < n; ++i) {
    check(ctx);
    for (int64_t j = 0; j < i; ++j) {
      const double d = matrix[at(j, i, n)];
      // Coincident points and pairs beyond the cutoff are dropped, as are NaN distances, which
      // fail both comparisons.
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
  // Write cursors are a separate copy, because start is still needed for the bin bounds below.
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
    // One NaN value makes the whole bin's mean NaN, and the bin is left out of all three output
    // vectors, keeping them aligned.
    if (std::isnan(g)) continue;
    const int32_t np = bin_pair_count(len);
    out.dist.push_back(
        r::mean(std::span<const double>(grouped_dist).subspan(start[k], len), false));
    out.gamma.push_back(g);
    out.np.push_back(np);
  }
  return out;
}

// Avoids storing the matrix or the full pair list: it holds one column of pairs at a time and
// recomputes the distances on each pass. The price is two passes over all pairs when some bin is
// filled, or three if a bin's sum overflows.
Variogram planar_variogram_by_pairs(std::span<const double> x, std::span<const double> y,
                                    std::span<const double> z, int32_t bins, double cutoff,
                                    Context* ctx) {
  const auto n = static_cast<int64_t>(z.size());
  const std::vector<double> breaks = variogram_breaks(bins, cutoff);
  const size_t count = breaks.empty() ? 0 : breaks.size() - 1;
  std::vector<MeanByPasses> dist(count);
  std::vector<MeanByPasses> gamma(count);
  // Column i's pairs j < i, in the order variogram_from_matrix records them.
  std::vector<double> d_col;
  std::vector<double> g_col;
  const auto pass = [&] {
    for (int64_t i = 0; i < n; ++i) {
      check(ctx);
      d_col.clear();
      g_col.clear();
      const double zi = z[static_cast<size_t>(i)];
      for (int64_t j = 0; j < i; ++j) {
        const double d = pair_distance_km(Space::planar, x, y, i, j);
        if (d > 0.0 && d <= cutoff) {
          const double diff = z[static_cast<size_t>(j)] - zi;
          d_col.push_back(d);
          g_col.push_back(0.5 * (diff * diff));
        }
      }
      // A code depends on its own distance and the breaks, so binning column by column gives the
      // same codes as binning all pairs together.
      const std::vector<int32_t> codes = r::bincode(d_col, breaks, true, true);
      for (size_t p = 0; p < codes.size(); ++p) {
        const int32_t c = codes[p];
        if (c < 1 || static_cast<size_t>(c) > count) continue;
        dist[static_cast<size_t>(c - 1)].add(d_col[p]);
        gamma[static_cast<size_t>(c - 1)].add(g_col[p]);
      }
    }
  };
  for (bool again = true; again;) {
    pass();
    again = false;
    for (size_t k = 0; k < count; ++k) {
      // Both ends run: each mean must count every pass.
      const bool d_more = dist[k].end_pass();
      const bool g_more = gamma[k].end_pass();
      again = again || d_more || g_more;
    }
  }

  Variogram out;
  for (size_t k = 0; k < count; ++k) {
    // The gamma count serves for both means, since each accepted pair is added to dist and gamma
    // together.
    if (gamma[k].count() == 0) continue;
    const double g = gamma[k].value();
    if (std::isnan(g)) continue;
    const int32_t np = bin_pair_count(gamma[k].count());
    out.dist.push_back(dist[k].value());
    out.gamma.push_back(g);
    out.np.push_back(np);
  }
  return out;
}

}  // namespace morvex::methods::lisp
