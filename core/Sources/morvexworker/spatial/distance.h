#pragma once
// Point-to-point distances by metric code. Every form is fixed to the rounding:
// the neighbour searches break ties on these values, so one bit of difference
// changes which neighbour wins. A multiply-add is fused only where std::fma
// is written; the build forbids contracting anything else.
#include <cmath>
#include <cstdint>
#include <limits>

namespace morvex::spatial {

// Compared as unsigned: any code above 5 is unknown and measures NaN.
enum class Metric : uint32_t {
  GreatCircle = 0,      // gcdist, km, fused arithmetic
  GreatCircleFast = 1,  // gcdist_fast, km, guarded arithmetic
  Hypot = 2,            // hypot(dx, dy)
  Euclidean = 3,        // euclidean_distance, one fused step
  EuclideanRounded = 4, // sqrt(dx*dx + dy*dy), every step rounded
  SquaredEuclidean = 5, // squared planar distance
};

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kEquatorialRadiusKm = 6378.137;
inline constexpr double kFlattening = 0.0033528106647474805;

inline bool is_geographic(Metric m) noexcept { return static_cast<uint32_t>(m) < 2; }

// Forsythe-Andoyer-Lambert ellipsoidal distance in km, as spdep measures
// longitude/latitude; longitudes a multiple of 360 apart on one latitude give 0.
double gcdist(double lon1, double lat1, double lon2, double lat2) noexcept;
// The same formula without the near-equality shortcut. Note the argument order.
double gcdist_exact(double lon1, double lon2, double lat1, double lat2) noexcept;
// The formula in the guarded arithmetic with no fused step; never NaN or infinite.
double gcdist_fast(double lon1, double lat1, double lon2, double lat2) noexcept;

// Small-argument guards of the elementary functions: below the thresholds the
// first Taylor terms are exact in double, so they are returned without the call.
double guarded_sin(double x) noexcept;
double guarded_cos(double x) noexcept;
double guarded_atan(double x) noexcept;
double guarded_log(double x) noexcept;

inline double euclidean_distance(double x1, double y1, double x2, double y2) noexcept {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  return std::sqrt(std::fma(dy, dy, std::fma(dx, dx, +0.0)));
}

inline double distance(Metric metric, double x1, double y1, double x2, double y2) noexcept {
  switch (metric) {
    case Metric::GreatCircle: return gcdist(x1, y1, x2, y2);
    case Metric::GreatCircleFast: return gcdist_fast(x1, y1, x2, y2);
    case Metric::Hypot: return std::hypot(x1 - x2, y1 - y2);
    case Metric::Euclidean: return euclidean_distance(x1, y1, x2, y2);
    case Metric::EuclideanRounded: {
      const double dx = x1 - x2;
      const double dy = y1 - y2;
      return std::sqrt(dx * dx + dy * dy);
    }
    case Metric::SquaredEuclidean: {
      const double dx = x2 - x1;
      const double dy = y2 - y1;
      return dx * dx + dy * dy;
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace morvex::spatial
