#pragma once
// The local variogram's pairs on a regular grid. The fast mode's pair walk
// reads a location's point list only through the neighbours' coordinate
// differences (between two points, and from the location), so wherever a
// lattice window serves a location (lattice.h) the walk forms the pairs,
// distances, bins and lag means that it forms over the window's full set of
// offsets, less the pairs of cells that hold no location. The table holds
// what the walk forms over the full window once. A location whose window
// holds every cell within the largest variogram radius takes the table's
// records; one whose window is cut by an edge or by absent cells walks the
// table's pairs of the points it keeps, in the same order, so its pairs and
// distances are the table's that remain. Locations the window does not serve
// walk their own pairs.
#include <array>
#include <cstdint>
#include <vector>

#include "gcf/cell_index.h"
#include "gcf/variogram.h"

namespace morvex::gcf {

struct VariogramGrid {
  // The position in the table's point list (the location first, then the
  // window's offsets within the largest variogram radius) of each offset of
  // the lattice window, -1 for the offsets beyond that radius.
  std::vector<int32_t> position_of_entry;
  size_t points = 0;
  // What the pair walk formed over the full window, for every variogram
  // radius, with the distance of each binned pair.
  std::vector<GridRadius> radii;
  std::vector<std::array<std::vector<double>, 4>> distances;
};

// How the table serves a location's point list: with its whole window, with
// the part of it that the list keeps, or not at all.
enum class GridFit { none, whole, cut };

// Locations spread over the list and the one nearest the middle of the
// index's extent: where the fullest windows are looked for.
std::vector<int64_t> window_probes(const CellIndex& index);

// The table of the fast mode's pair walk over wc's lattice window; nothing
// when its point list is too long for 16-bit positions.
template <class A>
bool build_variogram_grid(const WindowContext& wc, VariogramGrid& grid);

// How the table serves a location that the lattice window serves, from the
// window offsets (entries) and distances of its radius query; positions gets
// each point of the location's point list (the location first, then the
// neighbours within radius T in query order) its position in the table's.
GridFit fit_variogram_grid(const VariogramGrid& grid, const std::vector<int32_t>& entries,
                           const std::vector<double>& distances, double T, std::vector<int32_t>& positions);

// A window cut by an edge or by absent cells, from scratch.reach:
// scratch.open flags the radii with at least 6 points within them, and
// scratch.cut gets one record per radius, not yet valid. The walk over the
// table's bins then skips the pairs whose points the list (scratch.
// table_positions) does not hold and sets each open radius's lag means and
// validity.
void cut_variogram_grid(const VariogramGrid& grid, const std::vector<double>& radii, VariogramScratch& scratch);

}  // namespace morvex::gcf
