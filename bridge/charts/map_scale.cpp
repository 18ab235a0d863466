#include "charts/map_scale.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrow::charts::MapScale {

bool holds(double least, double most) { return least > 0 && std::isfinite(most) && most <= 1.2 * least; }

std::pair<double, double> alongParallels(double lo, double hi) {
  constexpr double toRadians = std::numbers::pi / 180;
  const double nearest = lo <= 0 && hi >= 0 ? 0 : std::min(std::fabs(lo), std::fabs(hi));
  const double farthest = std::min(90.0, std::max(std::fabs(lo), std::fabs(hi)));
  return {std::cos(farthest * toRadians), std::cos(nearest * toRadians)};
}

}  // namespace kestrow::charts::MapScale
