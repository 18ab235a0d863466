#include "charts/map_cell.h"

#include "core/charts_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <numbers>
#include <vector>

namespace kestrow::charts {

std::optional<double> MapCell::gridSpacing(std::span<const double> values) {
  std::vector<double> v;
  v.reserve(values.size());
  for (double x : values) {
    if (std::isfinite(x)) v.push_back(x);
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  if (v.size() < 2) return std::nullopt;
  std::vector<double> gaps(v.size() - 1);
  for (std::size_t i = 1; i < v.size(); ++i) gaps[i - 1] = v[i] - v[i - 1];
  std::sort(gaps.begin(), gaps.end());
  const double tolerance = std::max(1e-6 * (v.back() - v.front()), 0.001 * gaps[gaps.size() / 2]);
  for (double g : gaps) {
    if (g > tolerance) return g;
  }
  return std::nullopt;
}

namespace {

// The median distance from a centre to its nearest other centre, over an even
// sample of at most 1,000 centres; x is multiplied by `stretch` first. Absent
// with fewer than two distinct finite centres.
std::optional<double> neighbourDistance(std::span<const double> x, std::span<const double> y, double stretch) {
  std::vector<std::pair<double, double>> points;
  const std::size_t n = std::min(x.size(), y.size());
  points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) points.emplace_back(x[i] * stretch, y[i]);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 2) return std::nullopt;
  const std::size_t samples = std::min<std::size_t>(points.size(), 1000);
  std::vector<double> nearest;
  nearest.reserve(samples);
  for (std::size_t s = 0; s < samples; ++s) {
    const std::size_t i = s * points.size() / samples;
    const auto [px, py] = points[i];
    double best = std::numeric_limits<double>::infinity();
    // Points sorted by x: the walk stops once the x gap alone exceeds the best.
    for (std::size_t j = i + 1; j < points.size() && points[j].first - px < best; ++j) {
      best = std::min(best, std::hypot(points[j].first - px, points[j].second - py));
    }
    for (std::size_t j = i; j-- > 0 && px - points[j].first < best;) {
      best = std::min(best, std::hypot(points[j].first - px, points[j].second - py));
    }
    if (std::isfinite(best) && best > 0) nearest.push_back(best);
  }
  if (nearest.empty()) return std::nullopt;
  std::nth_element(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(nearest.size() / 2), nearest.end());
  return nearest[nearest.size() / 2];
}

// Whether nearly all distinct finite values lie on the lattice of step `step`
// through the smallest one: a grid regular along this axis, cells missing or not.
bool onLattice(std::span<const double> values, double step) {
  std::vector<double> v;
  for (double d : values) {
    if (std::isfinite(d)) v.push_back(d);
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  if (v.size() < 2 || !(step > 0)) return false;
  std::size_t on = 0;
  for (double d : v) {
    const double k = (d - v.front()) / step;
    if (std::fabs(k - std::round(k)) <= 0.01) ++on;
  }
  return static_cast<double>(on) >= 0.9 * static_cast<double>(v.size());
}

// A lattice on neither axis may still be a lattice turned or bent a little,
// as a grid regular in longitude and latitude is in projected metres: over
// the same sample of centres, the nearest neighbour lying more along x than
// along y gives the spacing along x, and the other way round. Absent unless
// both spacings hold nearly the same at every sampled centre (within 5 %
// between the quartiles), which scattered points never do.
std::optional<std::pair<double, double>> turnedLattice(std::span<const double> x, std::span<const double> y,
                                                       double stretch) {
  std::vector<std::pair<double, double>> points;
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) points.emplace_back(x[i] * stretch, y[i]);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 4) return std::nullopt;
  const std::size_t samples = std::min<std::size_t>(points.size(), 1000);
  std::vector<double> along, across;
  for (std::size_t s = 0; s < samples; ++s) {
    const std::size_t i = s * points.size() / samples;
    const auto [px, py] = points[i];
    double bx = std::numeric_limits<double>::infinity(), by = bx;
    // Sorted by x: the walk stops once the x gap alone exceeds both bests
    // (a y-dominant neighbour lies at most its |dy| away in x).
    const auto visit = [&](std::size_t j) {
      const double dx = std::fabs(points[j].first - px), dy = std::fabs(points[j].second - py);
      if (dx > dy) bx = std::min(bx, dx);
      if (dy > dx) by = std::min(by, dy);
    };
    // At most 20,000 centres each way: a single row never finds a neighbour
    // across and would otherwise walk every centre.
    const std::size_t up = std::min(points.size(), i + 20001);
    for (std::size_t j = i + 1; j < up && points[j].first - px < std::max(bx, by); ++j) visit(j);
    const std::size_t down = i > 20000 ? i - 20000 : 0;
    for (std::size_t j = i; j-- > down && px - points[j].first < std::max(bx, by);) visit(j);
    if (std::isfinite(bx)) along.push_back(bx);
    if (std::isfinite(by)) across.push_back(by);
  }
  const auto steady = [](std::vector<double>& v) -> std::optional<double> {
    if (v.size() < 4) return std::nullopt;
    std::sort(v.begin(), v.end());
    const double low = v[v.size() / 4], mid = v[v.size() / 2], high = v[(3 * v.size()) / 4];
    if (!(mid > 0) || high - low > 0.05 * mid) return std::nullopt;
    return mid;
  };
  const std::optional<double> w = steady(along), h = steady(across);
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

}  // namespace

std::optional<MapCell::Size> MapCell::lattice(std::span<const double> x, std::span<const double> y) {
  // Two rows or columns tell no spacing from a rounding between them.
  const auto across = [](std::span<const double> values) {
    std::vector<double> v;
    for (double d : values) {
      if (std::isfinite(d)) v.push_back(d);
    }
    std::sort(v.begin(), v.end());
    return static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin());
  };
  if (across(x) < 3 || across(y) < 3) return std::nullopt;
  const Size out{gridSpacing(x), gridSpacing(y)};
  if (out.width && out.height && onLattice(x, *out.width) && onLattice(y, *out.height)) return out;
  return std::nullopt;
}

MapCell::Size MapCell::tileSize(std::span<const double> x, std::span<const double> y, double stretch) {
  if (!(stretch > 0) || !std::isfinite(stretch)) stretch = 1;
  Size out{gridSpacing(x), gridSpacing(y)};
  const bool xRegular = out.width && onLattice(x, *out.width);
  const bool yRegular = out.height && onLattice(y, *out.height);
  if (xRegular && yRegular) return out;
  if (!xRegular && !yRegular) {
    if (const auto cell = turnedLattice(x, y, stretch)) return Size{cell->first / stretch, cell->second};
  }
  const std::optional<double> d = neighbourDistance(x, y, stretch);
  if (!d) return out;
  if (!xRegular) out.width = *d / stretch;
  if (!yRegular) out.height = *d;
  return out;
}

MapCell::Size MapCell::tileSize(std::span<const double> x, std::span<const double> y,
                                std::optional<MapStyle::Units> units) {
  double ylo = std::numeric_limits<double>::infinity(), yhi = -ylo;
  for (double v : y) {
    if (!std::isfinite(v)) continue;
    ylo = std::min(ylo, v);
    yhi = std::max(yhi, v);
  }
  return tileSize(x, y, degreeStretch(units, ylo, yhi));
}

double MapCell::degreeStretch(std::optional<MapStyle::Units> units, double ylo, double yhi) {
  if (units != MapStyle::Units::degrees || !(std::fabs(ylo) <= 90) || !(std::fabs(yhi) <= 90)) return 1;
  return std::max(std::cos(((ylo + yhi) * 0.5) * std::numbers::pi / 180), 0.1);
}

double MapCell::heightAcross(double width, std::optional<MapStyle::Units> units, double xlo, double xhi, double ylo,
                             double yhi) {
  return width * (yhi - ylo) / (xhi - xlo) / degreeStretch(units, ylo, yhi);
}

double MapCell::height(double height, double aspectChange) {
  return height <= 11 ? height : (height - 11) * aspectChange + 11;
}

double MapCell::height(double height, double aspectChange, double most) {
  if (height <= 11) return height;
  const double map = height - 11;
  return 11 + std::max(std::min(map * aspectChange, most), std::min(map, morvex::charts::kMinMapHeight));
}

double MapCell::aspect(double width, double height) {
  if (!(width > 0)) return 0.5;
  return std::clamp(height / width, 0.15, 1.5);
}

}  // namespace kestrow::charts
