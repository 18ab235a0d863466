#pragma once
// Ground lengths as PROJ's geodesics measure them, the oracle of the scale
// bars of maps and print layouts.

#include <geodesic.h>

namespace kestrow::host_testing {

// The geodesic on WGS 84 between two points `degrees` of longitude apart
// on the parallel at `lat`, in km (as `geod` has it).
inline double geodKmAlongParallel(double lat, double degrees) {
  geod_geodesic g{};
  geod_init(&g, 6378137, 1 / 298.257223563);
  double metres = 0;
  geod_inverse(&g, lat, 0, lat, degrees, &metres, nullptr, nullptr);
  return metres / 1000;
}

}  // namespace kestrow::host_testing
