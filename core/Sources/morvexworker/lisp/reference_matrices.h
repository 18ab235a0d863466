#pragma once
// The reference run mode's distances (km) and what it takes from them: the
// largest distance, the windows of all points and the sample variogram. The
// full n x n matrices remain as the plain statement of those results; the
// pipeline measures one row or one pair at a time, in the matrices' order, so
// its memory stays linear in the points and its results equal the matrices'
// bit for bit. The fast mode reaches the same lists without either. A null
// context skips the cancellation checks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lisp/variogram.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

// Exactly symmetric: each entry is symmetric_gcdist of its two points.
std::vector<double> geographic_distance_matrix(std::span<const double> lon,
                                               std::span<const double> lat, Context* ctx);
// x and y in metres.
std::vector<double> planar_distance_matrix(std::span<const double> x, std::span<const double> y,
                                           Context* ctx);

// Every point within kappa in ascending index, or, when that is fewer than
// min_window, the min(n, min_window) nearest by distance, ties by index.
std::vector<std::vector<int32_t>> windows_from_matrix(std::span<const double> matrix, int64_t n,
                                                      double kappa, int32_t min_window,
                                                      Context* ctx);

// Row e of the geographic matrix without the matrix.
void geographic_distance_row(std::span<const double> lon, std::span<const double> lat, int64_t e,
                             std::vector<double>& row);
double largest_planar_distance(std::span<const double> x, std::span<const double> y,
                               Context* ctx);

// The window of the point whose matrix row this is, as windows_from_matrix
// makes it.
void window_from_row(std::span<const double> row, double kappa, int32_t min_window,
                     std::vector<int32_t>& window);

// The windows of windows_from_matrix, a row at a time: the first windows are
// kept while their entries fit the budget, the rest are measured again from
// their row whenever they are asked for. Not for several threads at once.
class ReferenceWindows {
 public:
  // Window entries kept unless told otherwise.
  static constexpr size_t kDefaultKeptEntries = size_t{1} << 24;
  // Entries kept per point by a run: windows of every point at once are the
  // square of the points, so wide windows beyond these are measured again
  // from their rows. Below about 16,000 points this keeps less than the
  // default; above, the default is the smaller, and measuring more rows again
  // would cost a quarter more time for no memory that shows beside the
  // report's own.
  static constexpr size_t kKeptEntriesPerPoint = 1024;
  static size_t kept_entries_for(int64_t n) noexcept {
    return std::min(kDefaultKeptEntries, kKeptEntriesPerPoint * static_cast<size_t>(std::max<int64_t>(n, 0)));
  }

  // lon and lat are borrowed and must outlive the windows.
  ReferenceWindows(std::span<const double> lon, std::span<const double> lat, double kappa,
                   int32_t min_window, size_t kept_entries = kDefaultKeptEntries);

  // Measures every row once: keeps the windows that fit and returns the
  // largest entry of the matrix.
  double keep(Context* ctx);
  const double& kappa() const noexcept { return kappa_; }
  int64_t kept_windows() const noexcept { return static_cast<int64_t>(start_.size()) - 1; }
  std::span<const int32_t> of(int64_t i, std::vector<int32_t>& scratch) const;

 private:
  std::span<const double> lon_, lat_;
  double kappa_;
  int32_t min_window_;
  size_t budget_;
  std::vector<int32_t> kept_;
  std::vector<size_t> start_{0};
  mutable std::vector<double> row_;
};

Variogram variogram_from_matrix(std::span<const double> y, std::span<const double> matrix,
                                int32_t bins, double cutoff, Context* ctx);

// variogram_from_matrix of the planar matrix of x and y (metres), each pair
// measured as it is needed: R's two-pass mean runs as passes over the pairs.
Variogram planar_variogram_by_pairs(std::span<const double> x, std::span<const double> y,
                                    std::span<const double> z, int32_t bins, double cutoff,
                                    Context* ctx);

}  // namespace morvex::methods::lisp
