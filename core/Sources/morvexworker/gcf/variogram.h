#pragma once
// The local variogram exponent: the slope of log semivariance against log lag
// over four distance bins of the pairs around a location.
#include <array>
#include <cstdint>
#include <vector>

#include "gcf/field.h"

namespace morvex::gcf {

struct BinMeans {
  std::array<double, 4> means{};
  std::array<int64_t, 4> counts{};
};

// Per-bin two-pass means; element e's value is values[positions[e]] (or
// values[e] without positions), its bin codes[e] in 1..4.
BinMeans bin_means(const double* values, const int32_t* positions, const uint8_t* codes, size_t count);

// The elements of each of the four bins, in element order.
using BinPositions = std::array<std::vector<int32_t>, 4>;

// Covariates whose semivariances are binned side by side.
inline constexpr size_t kVariogramColumns = 8;

// bin_means of up to kVariogramColumns interleaved columns at once: column c's
// value at position q is values[q * width + c]; out[c] gets the bits that
// bin_means gives for that column with the bins' codes.
void bin_means_columns(const double* values, size_t width, const BinPositions& bins, BinMeans* out);

// Weighted least-squares slope over the usable bins; 0 with fewer than two.
double variogram_slope(const std::array<double, 4>& gamma, const std::array<double, 4>& lag,
                       const std::array<int64_t, 4>& counts);

// Two points of a location's point list, by their positions in it.
struct VariogramPair {
  int32_t later = 0;
  int32_t earlier = 0;
};

struct VariogramRadius {
  BinPositions bins;
  BinMeans lags;
  bool valid = false;
};

// Two points of a regular grid's table (variogram_grid.h), by their positions
// in its point list.
struct PointPair16 {
  uint16_t later = 0;
  uint16_t earlier = 0;
};

// A variogram radius of the table: the pairs of each bin in pair order, the
// lag means and whether the radius gets a slope. Of the part of the table's
// window a location keeps, only the lag means and validity: its pairs are the
// table's whose two points it holds, in the table's order.
struct GridRadius {
  std::array<std::vector<PointPair16>, 4> bins;
  BinMeans lags;
  bool valid = false;
};

// Reused for every location of one call: the buffers only grow. points and
// reach hold the location's point list with the distances from it; pairs,
// pair_values, radii and open what the pair walk forms from them (open also
// for a cut window of the grid's table).
struct VariogramScratch {
  std::vector<int32_t> points;
  std::vector<double> reach;
  std::vector<double> px;
  std::vector<double> py;
  std::vector<double> point_values;
  std::vector<VariogramPair> pairs;
  std::vector<double> pair_values;
  std::vector<VariogramRadius> radii;
  std::vector<uint8_t> open;
  // Where the grid's table serves the location: each point's position in the
  // table's point list, and the records of a window cut by an edge or missing
  // cells.
  std::vector<int32_t> table_positions;
  std::vector<GridRadius> cut;
};

// The lag breaks 0, t/4, t/2, 3t/4, t of every radius t, as seq(0, t, length.out = 5).
std::vector<std::array<double, 5>> variogram_breaks(const std::vector<double>& radii);

// The fast mode's point list of location a for the largest radius T: a at
// distance 0, then the neighbours with 0 < d <= T in query order.
void collect_variogram_points(int64_t a, const std::vector<int32_t>& indices, const std::vector<double>& distances,
                              double T, VariogramScratch& scratch);

// The fast mode's walk over the pairs of the point list: which radii have
// enough points, the binned pairs with their distances in pair_values, and per
// radius its bins, lag means and validity.
template <class A>
void form_variogram_pairs(const WindowContext& wc, VariogramScratch& scratch);

// The same walk over a point list of lattice window offsets (scratch.points
// holds entries of the window), each pair's coordinate differences those of
// the window's steps.
template <class A>
void form_window_variogram_pairs(const WindowContext& wc, const LatticeWindow& window, VariogramScratch& scratch);

// Writes column 4B + 2 + v of every covariate's block for location a, from the
// location's window query (indices and distances ascending by index) and,
// where the lattice window served it, each neighbour's offset in the window.
template <class A>
void variogram_exponents(const WindowContext& wc, int64_t a, const std::vector<int32_t>& indices,
                         const std::vector<double>& distances, const std::vector<int32_t>* entries,
                         VariogramScratch& scratch, double* local_fields);

}  // namespace morvex::gcf
