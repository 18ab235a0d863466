/*
 * Shifts a map's points, polygon paths and outline past 180 degrees together, but only when the
 * points then span less. carry_across_antimeridian tests the longitudes, moves them in place, and
 * only then calls carry_paths_east, which reads its extent from longitudes that must already be
 * carried.
 */
#include "core/antimeridian.h"

#include <algorithm>
#include <cmath>

#include "core/wkt.h"

namespace morvex::charts {

bool across_antimeridian(std::span<const double> lon) {
  double lo = 360.0, hi = -360.0, east_lo = 360.0, east_hi = -360.0;
  for (double v : lon) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    east_lo = std::min(east_lo, carried_east(v));
    east_hi = std::max(east_hi, carried_east(v));
  }
  // With no finite value, hi - lo stays at -720 and the answer is false. For {120, -100} the raw
  // spread is 220 and the carried one, 120 to 260, is 140, so it is true.
  if (!(hi - lo > 180.0)) return false;
  return east_hi - east_lo < hi - lo;
}

std::string path_carried_east(const std::string& path, int32_t decimals) {
  return moved_path(path, decimals, [](double& lon, double&) { lon = carried_east(lon); });
}

void carry_paths_east(std::span<const double> lon, std::span<const double> lat,
                      std::span<std::optional<std::string>> polygons, std::string& outline) {
  double xlo = 360.0, xhi = -360.0, ylo = 90.0, yhi = -90.0;
  for (double v : lon) {
    if (std::isfinite(v)) xlo = std::min(xlo, v), xhi = std::max(xhi, v);
  }
  for (double v : lat) {
    if (std::isfinite(v)) ylo = std::min(ylo, v), yhi = std::max(yhi, v);
  }
  // Uncarried longitudes would inflate this extent: 179.5 and -179.5 span 359, but 1 once carried.
  const int32_t decimals = coordinate_decimals(std::max(xhi - xlo, yhi - ylo));
  for (std::optional<std::string>& path : polygons) {
    if (path) path = path_carried_east(*path, decimals);
  }
  if (!outline.empty()) outline = path_carried_east(outline, decimals);
}

bool carry_across_antimeridian(std::vector<double>& lon, std::span<const double> lat,
                               std::span<std::optional<std::string>> polygons, std::string& outline) {
  if (!across_antimeridian(lon)) return false;
  for (double& v : lon) v = carried_east(v);
  carry_paths_east(lon, lat, polygons, outline);
  return true;
}

}  // namespace morvex::charts
