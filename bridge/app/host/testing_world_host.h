#pragma once
// Boxes of the world in longitude and latitude for the hosts' GeoJSON layers.
#include <algorithm>
#include <cmath>
#include <string>

namespace kestrow::host_testing {

// The outer ring of a box of the world in degrees as GeoJSON coordinates, a
// point every degree along its sides (a band across the date line runs east
// past 180°).
inline std::string worldBoxRing(double west, double south, double east, double north) {
  std::string ring;
  const auto edge = [&](double x0, double y0, double x1, double y1) {
    const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
    for (int i = 0; i < steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      ring += "[" + std::to_string(x0 + t * (x1 - x0)) + "," + std::to_string(y0 + t * (y1 - y0)) + "],";
    }
  };
  edge(west, south, east, south);
  edge(east, south, east, north);
  edge(east, north, west, north);
  edge(west, north, west, south);
  return "[" + ring + "[" + std::to_string(west) + "," + std::to_string(south) + "]]";
}

}  // namespace kestrow::host_testing
