#pragma once
// Whether points stand for the cells of a regular grid, as the tools that
// predict at grid cells need: a lattice in the points' own coordinates, or in
// the longitude and latitude of the system they are stored in.

#include <optional>
#include <span>

#include "data/crs.h"

namespace kestrow::data {

// One coordinate pair per point, in the system `crs` (none: unknown). A point
// without coordinates makes the set no grid: it stands for no cell.
bool formsRegularGrid(std::span<const double> x, std::span<const double> y, const std::optional<CRS>& crs);

}  // namespace kestrow::data
