#pragma once
// The local variogram's pairs on a regular grid. The fast mode's pair walk
// reads a location's point list only through the neighbours' coordinate
// differences (between two points, and from the location), so two locations
// whose neighbours lie at the same column and row offsets, in the same order,
// and whose coordinate differences round alike, get the same pairs, distances,
// bins and lag means. The table holds what the walk forms at one location with
// a full window. A location whose point list keeps only some of the table's
// points, in the table's order (a window cut by an edge or missing cells),
// walks the table's pairs of those points in the same order, so its pairs and
// distances are the table's that remain. A location uses the table only when
// all of that holds there, and walks its own pairs otherwise (irregular
// spacing, points off the table's offsets, coincident points).
#include <array>
#include <cstdint>
#include <vector>

#include "gcf/cell_index.h"
#include "gcf/variogram.h"

namespace morvex::gcf {

struct VariogramGrid {
  // Each location's position among the distinct x (column) and y (row)
  // values, ascending, told apart by their bits.
  std::vector<int32_t> column;
  std::vector<int32_t> row;
  // Entry c counts the columns (rows) before c that are odd: a difference to
  // one of the next columns (rows) within the table's span does not round to
  // the bits it has at the table's location. One entry more than columns
  // (rows).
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
  // Position in the table's point list of each offset of the ranges
  // ((row - row_lo) * columns + column - column_lo), -1 for none.
  std::vector<int32_t> position_of_offset;
  // What the pair walk formed there, for every variogram radius, with the
  // distance of each binned pair.
  std::vector<GridRadius> radii;
  std::vector<std::array<std::vector<double>, 4>> distances;
};

// How the table serves a location's point list: with its whole window, with
// the part of it that the list keeps, or not at all.
enum class GridFit { none, whole, cut };

// Locations spread over the list and the one nearest the middle of the
// index's extent: where the fullest windows are looked for.
std::vector<int64_t> window_probes(const CellIndex& index);

// The table of the fast mode's pair walk, from the probe location with the
// longest point list around which the coordinate differences round alike;
// nothing when there is none or its list is too long for 16-bit positions.
template <class A>
bool build_variogram_grid(const WindowContext& wc, VariogramGrid& grid);

// How the table serves the location whose point list is points (the location
// first); for whole and cut, positions gets each point's position in the
// table's point list.
GridFit fit_variogram_grid(const VariogramGrid& grid, const std::vector<int32_t>& points,
                           std::vector<int32_t>& positions);

// The records of a cut window into scratch.cut, from scratch.reach and
// scratch.table_positions: per radius with at least 6 points within it, the
// table's binned pairs whose two points the list holds, in pair order, and
// their lag means as the pair walk forms them.
void cut_variogram_grid(const VariogramGrid& grid, const std::vector<double>& radii, VariogramScratch& scratch);

}  // namespace morvex::gcf
