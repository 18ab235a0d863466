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
  // The width and height of the tiles drawn at cell centres (x[i], y[i]): the
  // grid spacing of each axis, unless the centres are a grid that is regular
  // only in another coordinate system (a projected grid given in longitude and
  // latitude has a distinct x for nearly every cell, so its spacing is noise).
  // Then a side follows from the typical distance between neighbouring
  // centres, measured with x shortened by `stretch` (a degree of longitude
  // against one of latitude), so the tiles keep their visible size.
  struct Size {
    std::optional<double> width, height;
  };
  static Size tileSize(std::span<const double> x, std::span<const double> y, double stretch);
  // The spacings of centres that stand on one grid regular along both axes,
  // of three rows and three columns at least (cells missing or not); none for
  // any others.
  static std::optional<Size> lattice(std::span<const double> x, std::span<const double> y);
  // As above, with the stretch of `units` over the finite range of y.
  static Size tileSize(std::span<const double> x, std::span<const double> y, std::optional<MapStyle::Units> units);
  // How much shorter a degree of longitude is than one of latitude mid-range.
  static double degreeStretch(std::optional<MapStyle::Units> units, double ylo, double yhi);
  // The height of a map `width` across that draws x xlo…xhi and y ylo…yhi
  // at their true shape, a degree of longitude shortened as `degreeStretch`
  // says: the one reckoning of a map's height for its width, in a panel and
  // in a figure's row. Not finite where the x range is empty.
  static double heightAcross(double width, std::optional<MapStyle::Units> units, double xlo, double xhi, double ylo,
                             double yhi);
  static double height(double height, double aspectChange);
  // As above, the map part held to `most` (a map as wide as its panel at its
  // drawn shape) but never below the least a map is drawn across: a map its
  // worker gave that least, being thinner still, keeps it.
  static double height(double height, double aspectChange, double most);
  static double aspect(double width, double height);
};

}  // namespace kestrow::charts
