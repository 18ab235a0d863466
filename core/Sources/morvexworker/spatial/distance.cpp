/*
 * Measures ellipsoidal distances in kilometres from coordinates in degrees, in two arithmetic
 * styles. gcdist and gcdist_exact differ only in when they return 0 early, and share one fused
 * formula; gcdist_fast writes the formula out again with separately rounded steps and the guarded
 * functions. Merging the two or reordering their terms would change the last bits of the results.
 */
#include "spatial/distance.h"

#include <cmath>
#include <limits>

namespace morvex::spatial {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

// Steps shared by gcdist and gcdist_exact; both must give the same bits.
double andoyer_lambert(double lon1, double lat1, double lon2, double lat2) noexcept {
  const double p1 = lat1 * kDegToRad;
  const double p2 = lat2 * kDegToRad;
  const double l1 = lon1 * kDegToRad;
  const double l2 = lon2 * kDegToRad;
  const double g = 0.5 * (p1 - p2);
  const double f = (p1 + p2) * 0.5;
  const double l = (l1 - l2) * 0.5;
  const double sg = std::sin(g), cg = std::cos(g);
  const double sf = std::sin(f), cf = std::cos(f);
  const double sl = std::sin(l), cl = std::cos(l);
  const double sg2 = sg * sg, cg2 = cg * cg;
  const double sf2 = sf * sf, cf2 = cf * cf;
  const double sl2 = sl * sl, cl2 = cl * cl;
  // s and c are the squared sine and cosine of w, half the angle between the points, and add up to
  // 1. From (0, 0) to (1, 0), w is half a degree, both flattening terms vanish, and d is 111.319
  // km.
  const double s = std::fma(sg2, cl2, cf2 * sl2);
  const double c = std::fma(cg2, cl2, sf2 * sl2);
  const double w = std::atan(std::sqrt(s / c));
  const double r = std::sqrt(s * c) / w;
  const double d = (w + w) * kEquatorialRadiusKm;
  const double h1 = std::fma(3.0, r, -1.0) / (c + c);
  const double h2 = std::fma(3.0, r, 1.0) / (s + s);
  const double t = std::fma(cg2, sf2 * (h1 * kFlattening), 1.0);
  return d * std::fma(-(cf2 * (h2 * kFlattening)), sg2, t);
}

}  // namespace

// Coincident points would make the shared formula divide 0 by 0, hence the early return.
// Longitudes -180 and 180 differ by -360, whose remainder is zero, so they count as the same
// meridian.
double gcdist(double lon1, double lat1, double lon2, double lat2) noexcept {
  // fmod keeps the dividend's sign; a NaN difference fails both tests and runs the formula.
  if (std::fabs(lat1 - lat2) < kEpsilon && std::fabs(std::fmod(lon1 - lon2, 360.0)) < kEpsilon) {
    return 0.0;
  }
  return andoyer_lambert(lon1, lat1, lon2, lat2);
}

double gcdist_exact(double lon1, double lon2, double lat1, double lat2) noexcept {
  // Only exact equality returns early, so -180 and 180 go through the formula. NaN equals nothing
  // and comes out as NaN.
  if (lon1 == lon2 && lat1 == lat2) return 0.0;
  return andoyer_lambert(lon1, lat1, lon2, lat2);
}

// NaN goes back untouched, so its payload survives, and -0.0 becomes +0.0. At the threshold the
// dropped cubic term is about 1.1e-16 of x, at the level of rounding.
double guarded_sin(double x) noexcept {
  if (std::isnan(x)) return x;
  if (x == 0.0) return 0.0;
  if (std::fabs(x) <= 2.5809568279517847e-8) return x;
  return std::sin(x);
}

double guarded_cos(double x) noexcept {
  if (std::isnan(x)) return x;
  if (x == 0.0) return 1.0;
  // At the threshold the next term, x to the fourth over 24, is about 1.1e-16, too small to matter
  // beside 1.
  if (std::fabs(x) < 0.00022719845192922352) return (x * x) * (-0.5) + 1.0;
  return std::cos(x);
}

double guarded_atan(double x) noexcept {
  if (std::isnan(x)) return x;
  if (x == 0.0) return 0.0;
  if (std::fabs(x) <= 1.8250120749944284e-8) return x;
  return std::atan(x);
}

double guarded_log(double x) noexcept {
  if (std::isnan(x)) return x;
  if (x > 0.0) return std::log(x);
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  return std::numeric_limits<double>::quiet_NaN();
}

// There is no test for longitudes 360 apart, so -180 and 180 on one latitude leave a tiny positive
// residue instead of 0.
double gcdist_fast(double lon1, double lat1, double lon2, double lat2) noexcept {
  // Halved in degrees first, converted afterwards: the rounding differs from gcdist.
  const double g = kDegToRad * (0.5 * (lat1 - lat2));
  const double f = (0.5 * (lat1 + lat2)) * kDegToRad;
  const double l = (0.5 * (lon1 - lon2)) * kDegToRad;
  const double sg = guarded_sin(g), cg = guarded_cos(g);
  const double sf = guarded_sin(f), cf = guarded_cos(f);
  const double sl = guarded_sin(l), cl = guarded_cos(l);
  const double sg2 = sg * sg, cg2 = cg * cg;
  const double sf2 = sf * sf, cf2 = cf * cf;
  const double sl2 = sl * sl, cl2 = cl * cl;
  const double s = cf2 * sl2 + sg2 * cl2;
  const double c = sf2 * sl2 + cg2 * cl2;
  const double w = guarded_atan(std::sqrt(s / c));
  const double r = std::sqrt(s * c) / w;
  const double d = (w + w) * kEquatorialRadiusKm;
  const double h1 = (r * 3.0 - 1.0) / (c + c);
  const double h2 = (r * 3.0 + 1.0) / (s + s);
  const double t1 = cg2 * (sf2 * (h1 * kFlattening));
  const double t2 = sg2 * (cf2 * (h2 * kFlattening));
  const double result = d * ((t1 + 1.0) - t2);
  // Coincident points divide 0 by 0; they and missing coordinates measure 0.
  if (!std::isfinite(result)) return 0.0;
  return result;
}

}  // namespace morvex::spatial
