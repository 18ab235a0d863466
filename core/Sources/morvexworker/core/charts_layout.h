#pragma once
// Layout arithmetic of chart figures (panel grids, map heights, label widths,
// all in millimetres) and the lattice test that decides whether map values are
// drawn as tiles or as points.
#include <algorithm>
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
// The smallest width and height in mm of a figure or panel the renderer draws.
inline constexpr double kMinFigureSide = 20.0;
// The room in mm a bare map's panel keeps below and above its map: its strip
// and the gaps.
inline constexpr double kBareMapRoom = 11.0;
// The least a map is drawn across, in mm (the renderer widens a thin plane
// about its data to it): a bare map's panel of that map is the smallest
// figure, and any more would be blank above and below a thin set's marks.
inline constexpr double kMinMapHeight = kMinFigureSide - kBareMapRoom;
// Height of a panel whose map, with coordinate axes, is at least kMinMapHeight
// high. A set far wider than tall (a strip, a line along a parallel) would give
// a map too low to read, below even the smallest figure the renderer draws: the
// map's own part of the panel keeps the floor, and the renderer widens the
// plane to fill it. Inline: the renderer sizes a bare map's panel by the same rule.
inline double axis_map_height(double width, double aspect) {
  return std::max(width * aspect, kMinMapHeight) + 22.0;
}
// Height of a panel whose bare map, without axes, is at least kMinMapHeight high.
inline double bare_map_height(double width, double aspect) {
  return std::max(width * aspect, kMinMapHeight) + kBareMapRoom;
}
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
