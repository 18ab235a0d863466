#include "charts/map_cell.h"

#include <algorithm>
#include <cmath>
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

double MapCell::degreeStretch(std::optional<MapStyle::Units> units, double ylo, double yhi) {
  if (units != MapStyle::Units::degrees || !(std::fabs(ylo) <= 90) || !(std::fabs(yhi) <= 90)) return 1;
  return std::max(std::cos(((ylo + yhi) * 0.5) * std::numbers::pi / 180), 0.1);
}

double MapCell::height(double height, double aspectChange) {
  return height <= 11 ? height : (height - 11) * aspectChange + 11;
}

double MapCell::aspect(double width, double height) {
  if (!(width > 0)) return 0.5;
  return std::clamp(height / width, 0.15, 1.5);
}

}  // namespace kestrow::charts
