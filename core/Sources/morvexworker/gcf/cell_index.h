#pragma once
// A regular-grid bucket index over 2-D points in projected coordinates: the
// nearest indexed point to a position, the k nearest indexed points to an
// indexed point, and the typical spacing of the points. Built once, read-only
// afterwards, so queries may run on several threads at once.
#include <cstdint>
#include <vector>

namespace morvex::gcf {

struct NearestPoint {
  int64_t index = -1;
  double distance = 0;
};

struct IndexDistance {
  int32_t index = 0;
  double distance = 0;
};

struct CellIndex {
  std::vector<double> x;
  std::vector<double> y;
  int64_t n = 0;
  double x0 = 0;
  double y0 = 0;
  double cell = 0;
  int64_t nx = 0;
  int64_t ny = 0;
  // nx·ny + 1 offsets into order; cell c = row·nx + column.
  std::vector<int32_t> cell_start;
  // Point indices grouped by cell, ascending within a cell.
  std::vector<int32_t> order;

  int64_t column_of(double px) const noexcept;
  int64_t row_of(double py) const noexcept;

  // Ties go to the smaller index; no point gives index -1 and +infinity.
  NearestPoint nearest(double px, double py) const;

  // The min(k, n - 1) points nearest to point i (i left out), ascending by
  // index, ranked by the flavour's key.
  template <class A>
  std::vector<int32_t> knn(int64_t i, int32_t k) const;

  // Every point within r of point i (i itself at distance 0), ascending by
  // index, with the flavour's distance. scratch is reused between calls so a
  // loop over many points allocates only while it grows.
  // The min(k, n) points nearest to a position, by the plain squared
  // distance, ties to the smaller index, ascending by index.
  std::vector<int32_t> nearest_k(double px, double py, int32_t k) const;

  template <class A>
  void within(int64_t i, double r, std::vector<int32_t>& indices, std::vector<double>& distances,
              std::vector<IndexDistance>& scratch) const;

  // The median distance from a sample of points to their nearest other point
  // (the upper middle for an even count); NaN below two points.
  double median_nn_distance() const;
};

// The element at position floor(count / 2) of the sorted list (the upper of the
// two middle values for an even count); NaN for an empty list.
double upper_median(std::vector<double> values);

CellIndex build_cell_index(const std::vector<double>& x, const std::vector<double>& y, double cell);

}  // namespace morvex::gcf
