#pragma once
// Geometric rules of map charts drawn as cells of a regular grid.

#include <optional>
#include <span>

#include "charts/map_style.h"

namespace kestrow::charts {

struct MapCell {
  // The regular step of cell centre coordinates (any order, repeats allowed);
  // noise far below the step is not taken for it.
  static std::optional<double> gridSpacing(std::span<const double> values);
  // How much shorter a degree of longitude is than one of latitude mid-range.
  static double degreeStretch(std::optional<MapStyle::Units> units, double ylo, double yhi);
  static double height(double height, double aspectChange);
  static double aspect(double width, double height);
};

}  // namespace kestrow::charts
