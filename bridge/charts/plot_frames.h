#pragma once
// Reads the plot frames of a drawn figure back out of its SVG text and checks
// that the panels of a figure line up: equal sizes, shared column and row
// edges, square chart panels and level rows. Problems are short English lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::charts::PlotFrames {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool inLayout = false;
  bool bare = false;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The place of one panel in a figure's grid, counted from 0.
struct Cell {
  std::int64_t column = 0;
  std::int64_t row = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The frames of every numbered panel, in ascending panel number.
std::vector<Rect> parse(std::string_view svg);
// The frame of a drawing with a single plot.
std::optional<Rect> parseSingle(std::string_view svg);

// None of the checks fails: a column count below 1 counts as 1, a missing map
// flag as false and a missing cell as the next place of one row of panels.
std::vector<std::string> problems(const std::vector<Rect>& frames, std::int64_t columns);
std::vector<std::string> problems(const std::vector<Rect>& frames, std::int64_t columns,
                                  const std::vector<bool>& isMap);
std::vector<std::string> problems(const std::vector<Rect>& frames, const std::vector<Cell>& cells,
                                  const std::vector<bool>& isMap);
std::vector<std::string> layoutProblems(const std::vector<Rect>& frames, const std::vector<bool>& isMap);

}  // namespace kestrow::charts::PlotFrames
