#pragma once
// The two distance spaces of LISP and the pair distance every LISP loop uses.
// Pair distances must not depend on the order of the two points: windows,
// variogram bins and the largest distance are compared between the matrix and
// the indexed paths bit for bit.
#include <cstdint>
#include <span>

#include "spatial/distance.h"

namespace morvex::methods::lisp {

// Any value but geographic measures planar.
enum class Space : int32_t { geographic = 0, planar = 1 };

inline bool is_planar(Space space) noexcept { return space != Space::geographic; }

// The mean of the two one-way ellipsoidal distances, km.
inline double symmetric_gcdist(double lon1, double lat1, double lon2, double lat2) noexcept {
  return (spatial::gcdist_fast(lon1, lat1, lon2, lat2) +
          spatial::gcdist_fast(lon2, lat2, lon1, lat1)) *
         0.5;
}

// Planar coordinates are metres; both spaces answer in km.
inline double pair_distance_km(Space space, std::span<const double> x, std::span<const double> y,
                               int64_t i, int64_t j) noexcept {
  const auto a = static_cast<size_t>(i);
  const auto b = static_cast<size_t>(j);
  if (is_planar(space)) return spatial::euclidean_distance(x[a], y[a], x[b], y[b]) / 1000.0;
  return symmetric_gcdist(x[a], y[a], x[b], y[b]);
}

}  // namespace morvex::methods::lisp
