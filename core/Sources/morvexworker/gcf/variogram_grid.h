#pragma once
// The local variogram's pairs on a regular grid. The fast mode's pair walk
// reads a location's point list only through the neighbours' coordinate
// differences (between two points, and from the location), so two locations
// whose neighbours lie at the same column and row offsets, in the same order,
// and whose coordinate differences round alike, get the same pairs, distances,
// bins and lag means. The table holds what the walk forms at one location with
// a full window; a location uses it only when all of that holds there, and
// walks its own pairs otherwise (edges, missing cells, irregular spacing).
#include <array>
#include <cstdint>
#include <vector>

#include "gcf/cell_index.h"
#include "gcf/variogram.h"

namespace morvex::gcf {

// Two points of the table's point list, by their positions in it.
struct PointPair16 {
  uint16_t later = 0;
  uint16_t earlier = 0;
};

// A variogram radius of the table: the pairs of each bin in pair order, the
// lag means and whether the radius gets a slope.
struct GridRadius {
  std::array<std::vector<PointPair16>, 4> bins;
  BinMeans lags;
  bool valid = false;
};

struct VariogramGrid {
  // Each location's position among the distinct x (column) and y (row)
  // values, ascending, told apart by their bits.
  std::vector<int32_t> column;
  std::vector<int32_t> row;
  // Entry c counts the columns (rows) before c whose coordinate differences to
  // the next span columns (rows) are not the table's; span + 1 entries more.
  std::vector<int32_t> odd_columns_before;
  std::vector<int32_t> odd_rows_before;
  // Column and row offsets of the table's point list after the location, in
  // its order, and their ranges (the location's own 0 included).
  std::vector<int32_t> column_offsets;
  std::vector<int32_t> row_offsets;
  int32_t column_lo = 0;
  int32_t column_hi = 0;
  int32_t row_lo = 0;
  int32_t row_hi = 0;
  // What the pair walk formed there, for every variogram radius.
  std::vector<GridRadius> radii;
};

// Locations spread over the list and the one nearest the middle of the
// index's extent: where the fullest windows are looked for.
std::vector<int64_t> window_probes(const CellIndex& index);

// The table of the fast mode's pair walk, from the probe location with the
// longest point list around which the coordinate differences round alike;
// nothing when there is none or its list is too long for 16-bit positions.
template <class A>
bool build_variogram_grid(const WindowContext& wc, VariogramGrid& grid);

// Whether the table gives the walk of the location whose point list is
// points (the location first).
bool variogram_grid_applies(const VariogramGrid& grid, const std::vector<int32_t>& points);

}  // namespace morvex::gcf
