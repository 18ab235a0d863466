#pragma once
// The cells of a g x g grid laid over the bounding box of the coordinates: every
// observation gets its grid column, row and the number of its occupied cell,
// cells numbered by row, then column. A direct route (code-indexed tables) and a
// general route (sorting) give the same record.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::methods::sie {

struct GridCells {
  std::vector<int32_t> cell;  // 1..n_cells, integer NA without two codes
  int32_t n_cells = 0;
  std::vector<int32_t> x_code;  // grid column 1..g from the smallest x
  std::vector<int32_t> y_code;  // grid row 1..g from the smallest y
};

// Codes of one axis: g equal intervals from its minimum to its maximum, closed on
// the right and the lowest closed on the left too. Raises for an empty list or a
// NaN, and the statistics' errors for infinite ends or coinciding breaks.
std::vector<int32_t> axis_codes(std::span<const double> values, int32_t g);
// The same codes, or an empty list when a value is NaN.
std::vector<int32_t> axis_codes_direct(std::span<const double> values, int32_t g);

GridCells grid_cells_general(std::span<const double> coord_x, std::span<const double> coord_y,
                             int32_t g);
// Falls back to the general route when there are no points, the lengths differ or
// a coordinate is NaN, so that the general route's error is raised.
GridCells grid_cells_direct(std::span<const double> coord_x, std::span<const double> coord_y,
                            int32_t g);
// Either route, with the errors of the statistics told in terms of coordinates.
GridCells grid_cells(std::span<const double> coord_x, std::span<const double> coord_y, int32_t g,
                     bool direct);

}  // namespace morvex::methods::sie
