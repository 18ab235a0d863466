#include "data/grid_geometry.h"

#include <cmath>

namespace kestrow::data {

GridGeometry GridGeometry::of(GDALDatasetH dataset) {
  GridGeometry g;
  g.width = GDALGetRasterXSize(dataset);
  g.height = GDALGetRasterYSize(dataset);
  std::array<double, 6> t{};
  if (GDALGetGeoTransform(dataset, t.data()) == CE_None) g.transform = t;
  return g;
}

std::pair<double, double> GridGeometry::at(double column, double row) const {
  if (!transform) return {column, row};
  const auto& g = *transform;
  return {g[0] + column * g[1] + row * g[2], g[3] + column * g[4] + row * g[5]};
}

std::optional<Rect> GridGeometry::extent() const {
  if (!transform) return std::nullopt;
  // All four corners: a rotated or sheared grid reaches beyond the two on
  // its diagonal.
  Bounds b;
  for (const double column : {0.0, static_cast<double>(width)}) {
    for (const double row : {0.0, static_cast<double>(height)}) {
      const auto [x, y] = at(column, row);
      b.add(x, y);
    }
  }
  return b.rect();
}

std::optional<std::pair<std::int64_t, std::int64_t>> GridGeometry::cellAt(double x, double y) const {
  if (!transform) return std::nullopt;
  const auto& g = *transform;
  const double det = g[1] * g[5] - g[2] * g[4];
  if (det == 0) return std::nullopt;
  const double dx = x - g[0], dy = y - g[3];
  const double column = std::floor((g[5] * dx - g[2] * dy) / det);
  const double row = std::floor((g[1] * dy - g[4] * dx) / det);
  // Checked as doubles: a far-off or missing position never becomes an integer.
  if (!(column >= 0 && row >= 0 && column < width && row < height)) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(column), static_cast<std::int64_t>(row)};
}

}  // namespace kestrow::data
