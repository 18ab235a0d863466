#pragma once
// Layout arithmetic of chart figures (panel grids, map heights, label widths,
// all in millimetres) and the lattice test that decides whether map values are
// drawn as tiles or as points.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::charts {

// Height over width of the points' extent, limited to [0.15, 1.5]; 0.5 when
// the extent has no width.
double aspect_ratio(std::span<const double> x, std::span<const double> y);
// Panel columns of a grid of n panels: n below 4, else ceil(sqrt(n)).
int32_t grid_columns(int32_t n);
// Width of one of n panels in a row of at most 190 mm.
double panel_width(int32_t n, double width);
// The smallest height in mm of a map figure or panel the renderer draws, and
// the least the map drawn in it measures across (the renderer widens a thin
// plane about its data to it).
inline constexpr double kMinMapHeight = 20.0;
// Height of a panel whose map, with coordinate axes, is at least kMinMapHeight high.
double axis_map_height(double width, double aspect);
// Height of a panel whose bare map, without axes, is at least kMinMapHeight high.
double bare_map_height(double width, double aspect);
// Estimated printed width of a UTF-8 text.
double text_width(std::string_view text);
// A field's name followed by Chinese text: a blank parts a name ending in a
// Latin letter or digit from the Chinese, none follows a Chinese character.
std::string name_then_zh(const std::string& name, std::string_view zh);

struct GridLevels {
  std::vector<int64_t> levels;  // level index of each value, in input order
  double count = 0.0;           // number of levels from the smallest to the largest value
};

// The levels of values that lie on a regular step; nothing when they do not.
std::optional<GridLevels> grid_levels(std::span<const double> values);

// True when the points fill a regular lattice densely enough, each in a cell of its own.
bool is_lattice(std::span<const double> x, std::span<const double> y);

}  // namespace morvex::charts
