#pragma once
// Where a raster's cells lie: its size and the six numbers of its
// geotransform, read once from the dataset. The picture, identify and the
// data tools all place cells through it, so a grid whose rows run south to
// north, whose columns run east to west or that is rotated puts every cell in
// the same place for each of them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <gdal.h>

#include "data/geometry.h"

namespace kestrow::data {

struct GridGeometry {
  int width = 0;
  int height = 0;
  // Absent when the file has no georeferencing.
  std::optional<std::array<double, 6>> transform;

  static GridGeometry of(GDALDatasetH dataset);

  // The steps run along the axes (no rotation or shear term).
  bool axisAligned() const { return !transform || ((*transform)[2] == 0 && (*transform)[4] == 0); }
  // Row 0 is the northern edge and column 0 the western one: a picture of the
  // cells in file order shows them where they are.
  bool northUp() const { return !transform || (axisAligned() && (*transform)[1] > 0 && (*transform)[5] < 0); }
  // Axis-aligned but mirrored on one axis or both: the picture is the cells in
  // file order turned over, with no resampling.
  bool mirroredColumns() const { return transform && axisAligned() && (*transform)[1] < 0; }
  bool mirroredRows() const { return transform && axisAligned() && (*transform)[5] > 0; }

  // The bounding rectangle of all four corners; absent without georeferencing.
  std::optional<Rect> extent() const;
  // The map position of the pixel position (column, row).
  std::pair<double, double> at(double column, double row) const;
  // The cell holding a position of the grid's own system, a position on its
  // left or top edge belonging to it; absent off the grid, for a position
  // that is not finite, without georeferencing or for a degenerate transform.
  std::optional<std::pair<std::int64_t, std::int64_t>> cellAt(double x, double y) const;
};

// Turns a picture grid of gw × gh items (row 0 first) over in place, left to
// right and/or top to bottom, `item` values making one cell.
template <typename T>
void mirrorGrid(T* cells, std::size_t gw, std::size_t gh, std::size_t item, bool columns, bool rows) {
  if (columns) {
    for (std::size_t r = 0; r < gh; ++r) {
      T* row = cells + r * gw * item;
      for (std::size_t a = 0, b = gw; a + 1 < b; ++a, --b) {
        for (std::size_t k = 0; k < item; ++k) std::swap(row[a * item + k], row[(b - 1) * item + k]);
      }
    }
  }
  if (rows) {
    const std::size_t span = gw * item;
    for (std::size_t a = 0, b = gh; a + 1 < b; ++a, --b) {
      std::swap_ranges(cells + a * span, cells + (a + 1) * span, cells + (b - 1) * span);
    }
  }
}

}  // namespace kestrow::data
