#include "data/regular_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <utility>
#include <numeric>
#include <vector>

#include "data/point_grid.h"
#include "data/reprojector.h"

namespace kestrow::data {

namespace {

// Degrees. Coordinates stored projected to the millimetre or centimetre come
// back as longitudes and latitudes that scatter by about 1e-7 degrees around
// their lattice line; grid steps are a thousand times this and more.
constexpr double kSettleDegrees = 1e-6;

// Gives every run of values that lie within the tolerance of their neighbours
// the run's mean, so that a lattice line read back with rounding is one line.
void settle(std::vector<double>& values, double tolerance) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&values](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    double sum = values[order[start]];
    while (end < order.size() && values[order[end]] - values[order[end - 1]] <= tolerance) sum += values[order[end++]];
    const double mean = sum / static_cast<double>(end - start);
    for (std::size_t i = start; i < end; ++i) values[order[i]] = mean;
    start = end;
  }
}

bool lattice(std::span<const double> x, std::span<const double> y, double turn = 0) {
  return PointGrid::examine(x, y, turn).grid.has_value();
}

// The nearest neighbour of up to 2000 points spread over the set, as offsets
// (dx, dy); points sorted by x are swept both ways until x alone is farther
// than the best found.
std::vector<std::pair<double, double>> nearestOffsets(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<std::pair<double, double>> sorted;
  sorted.reserve(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) sorted.emplace_back(x[i], y[i]);
  std::sort(sorted.begin(), sorted.end());
  const std::size_t stride = std::max<std::size_t>(1, sorted.size() / 2000);
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i < sorted.size(); i += stride) {
    const auto [qx, qy] = sorted[i];
    double best = std::numeric_limits<double>::infinity();
    std::pair<double, double> offset{0, 0};
    const auto consider = [&](std::size_t j) {
      const double d = std::hypot(sorted[j].first - qx, sorted[j].second - qy);
      if (d > 0 && d < best) {
        best = d;
        offset = {sorted[j].first - qx, sorted[j].second - qy};
      }
    };
    for (std::size_t j = i + 1; j < sorted.size() && sorted[j].first - qx < best; ++j) consider(j);
    for (std::size_t j = i; j-- > 0 && qx - sorted[j].first < best;) consider(j);
    if (std::isfinite(best)) out.push_back(offset);
  }
  return out;
}

// The points with degrees of longitude shortened to the length they have at
// the points' middle latitude, so that distances compare across directions.
struct Plane {
  std::vector<double> u, v;
  // Nearest-neighbour offsets of a spread of the points.
  std::vector<std::pair<double, double>> offsets;
  // Their median length.
  double step = 0;
};

Plane plane(std::span<const double> x, std::span<const double> y, bool degrees) {
  Plane p{std::vector<double>(x.begin(), x.end()), std::vector<double>(y.begin(), y.end()), {}, 0};
  if (degrees) {
    const double middle = (*std::min_element(p.v.begin(), p.v.end()) + *std::max_element(p.v.begin(), p.v.end())) / 2;
    const double shortening = std::cos(middle * std::numbers::pi / 180);
    for (double& a : p.u) a *= shortening;
  }
  p.offsets = nearestOffsets(p.u, p.v);
  std::vector<double> spacing;
  for (const auto& [dx, dy] : p.offsets) spacing.push_back(std::hypot(dx, dy));
  if (spacing.empty()) return p;
  std::nth_element(spacing.begin(), spacing.begin() + static_cast<std::ptrdiff_t>(spacing.size() / 2), spacing.end());
  p.step = spacing[spacing.size() / 2];
  return p;
}

// Every grid, however it is laid out, has most of its points a step from
// their nearest neighbour; scattered samples have those distances spread
// widely. This cheap test spares them the conversions that follow.
bool evenlySpaced(const Plane& p) {
  if (p.offsets.empty() || !(p.step > 0)) return false;
  std::size_t near = 0;
  for (const auto& [dx, dy] : p.offsets) {
    if (std::fabs(std::hypot(dx, dy) - p.step) <= 0.1 * p.step) ++near;
  }
  return 2 * near >= p.offsets.size();
}

// A grid laid out in some other projection than the one its points are
// stored in runs, over the extent of a study area, along straight rows
// turned by an angle, evenly spaced in the plane. Its points' nearest
// neighbours give the angle (folded to a quarter turn) and the spacing.
bool turnedLattice(Plane p) {
  double sine = 0, cosine = 0;
  for (const auto& [dx, dy] : p.offsets) {
    const double quadruple = 4 * std::atan2(dy, dx);
    sine += std::sin(quadruple);
    cosine += std::cos(quadruple);
  }
  const double angle = std::atan2(sine, cosine) / 4;
  const double c = std::cos(angle), s = std::sin(angle);
  for (std::size_t i = 0; i < p.u.size(); ++i) {
    const double a = p.u[i], b = p.v[i];
    p.u[i] = c * a + s * b;
    p.v[i] = -s * a + c * b;
  }
  settle(p.u, 0.05 * p.step);
  settle(p.v, 0.05 * p.step);
  return lattice(p.u, p.v);
}

bool allFinite(std::span<const double> x, std::span<const double> y) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
  }
  return true;
}

}  // namespace

bool formsRegularGrid(std::span<const double> x, std::span<const double> y, const std::optional<CRS>& crs) {
  if (x.size() != y.size() || !allFinite(x, y)) return false;
  const bool degrees = crs && crs->isGeographic;
  // In degrees, as the map reads a grid stored either side of 180°.
  if (lattice(x, y, degrees ? 360 : 0)) return true;
  if (x.size() < 9) return false;
  Plane flat = plane(x, y, degrees);
  if (!evenlySpaced(flat)) return false;
  // A grid laid out in longitude and latitude and stored in a projection has
  // curved rows and columns there, at any extent.
  if (crs && !degrees) {
    const auto geographic = crs->geographic();
    const auto toGeographic = geographic ? Reprojector::make(*crs, *geographic) : nullptr;
    if (toGeographic) {
      std::vector<double> lon(x.begin(), x.end()), lat(y.begin(), y.end());
      toGeographic->transform(lon, lat);
      if (allFinite(lon, lat)) {
        settle(lon, kSettleDegrees);
        settle(lat, kSettleDegrees);
        if (lattice(lon, lat)) return true;
      }
    }
  }
  return turnedLattice(std::move(flat));
}

}  // namespace kestrow::data
