/*
 * Fits an Albers equal-area cone to a set of longitudes and latitudes and projects degrees onto
 * it. Extents become an origin and two standard parallels, and that parameter struct is then
 * handed to one of three forward functions. These share the same formulas but differ in where the
 * ellipsoid comes from, how angles are treated and the unit of the result, so their last bits may
 * differ too. Bad cones and points outside the domain raise an error in albers_project alone; the
 * other two let NaN through. Nothing is kept between calls.
 */
#include "spatial/albers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "spatial/distance.h"

namespace morvex::spatial {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// The slack keeps an angle that rounding has put just past pi where it is, instead of flipping it
// to the far side at -pi.
constexpr double kWrapThreshold = 3.141592653590793;  // pi + 1e-12

// WGS84 as albers_project fixes it, to the last bit.
constexpr double kE2 = 0.0066943799901413165;
// This and the next two constants derive from kE2 and have to change with it: its square root e,
// then -1/(2e) and 1 - e². albers_project reads them and kA in place of p.rf and p.a, so those two
// fields have no effect there.
constexpr double kE = 0.08181919084262149;
constexpr double kMinusHalfOverE = -6.111035746634866;
constexpr double kOneMinusE2 = 0.9933056200098587;
constexpr double kA = 6378137.0;

// Needs at least one value, as it reads v[0]. A NaN further on is skipped because both comparisons
// are false, but a NaN in first place stays as both ends.
void extent(std::span<const double> v, double& lo, double& hi) {
  lo = v[0];
  hi = v[0];
  for (double a : v) {
    if (a < lo) lo = a;
    if (a > hi) hi = a;
  }
}

// The loops index all four spans by x.size(), so this has to run before the first write.
void check_outputs(std::span<const double> x, std::span<const double> y, std::span<double> ox,
                   std::span<double> oy) {
  if (y.size() != x.size() || ox.size() != x.size() || oy.size() != x.size()) {
    throw_error(MORVEX_E_INTERNAL, "The projection's outputs do not match its inputs.",
                "投影的输出与输入的长度不一致。");
  }
}

// The q of the ellipsoidal formulas, taking the sine of the latitude. It is odd in s, 0 at the
// equator and about 1.9955 at the pole. For a real sine |t| stays below 0.082, so the two infinity
// returns just keep other arguments from dividing by zero.
double q_wgs84(double s) noexcept {
  const double t = kE * s;
  if (1.0 + t == 0.0) return std::numeric_limits<double>::infinity();
  const double u = 1.0 - t * t;
  if (u == 0.0) return std::numeric_limits<double>::infinity();
  return (s / u + std::log((1.0 - t) / (1.0 + t)) * kMinusHalfOverE) * kOneMinusE2;
}

double wrap_angle(double v) noexcept {
  // The negated comparison also sends NaN through the formula, where it stays NaN. Angles within
  // the threshold come back bit for bit. For 1.5 pi: 2.5 pi - 2 pi × floor(1.25) - pi = -0.5 pi.
  if (!(std::fabs(v) < kWrapThreshold)) v = (v + kPi) - kTwoPi * std::floor((v + kPi) / kTwoPi) - kPi;
  return v;
}

}  // namespace

// The constant is the largest double below 0.5. An exact half still moves outward, since 0.5 plus
// it rounds to 1. For 1.23456, 12345.6 becomes 12346.1, is cut to 12346 and gives 1.2346.
double round4(double v) noexcept {
  const double w = v * 10000.0;
  const double r = std::signbit(w) ? std::trunc(w - 0.49999999999999994)
                                   : std::trunc(w + 0.49999999999999994);
  return r / 10000.0;
}

// Prints 15 significant digits, reads them back and falls back to 17, which restore any double.
// Neither conversion looks at the locale, so the decimal separator stays a point.
std::string format_proj_number(double v) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  double back = 0.0;
  const auto parsed = std::from_chars(buf, res.ptr, back);
  if (std::isnan(v) || parsed.ec != std::errc() || back != v) {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  }
  return std::string(buf, res.ptr);
}

// The west value may be negative and the east one above 180; lon_0 is returned unwrapped and the
// caller brings it into range. An empty lat counts as the range 0 to 0, which ends with both
// parallels at 0.5.
AlbersParams albers_parameters(std::span<const double> lon, std::span<const double> lat) {
  if (lon.size() != 2) {
    throw_error(MORVEX_E_INTERNAL, "The longitude extent needs a west and an east value.",
                "经度范围需要西端和东端两个值。");
  }
  AlbersParams p;
  p.lon_0 = round4((lon[0] + lon[1]) * 0.5);
  double s = 0.0, t = 0.0;
  if (!lat.empty()) extent(lat, s, t);
  const double f = (t - s) / 6.0;
  double lat_1 = s + f;
  double lat_2 = t - f;
  // Parallels symmetric about the equator would make the cone a cylinder (n = 0).
  if (std::fabs(lat_1 + lat_2) < 1e-6) {
    // Both move the same way, so their distance stays and their sum becomes about 1.
    lat_1 += 0.5;
    lat_2 += 0.5;
  }
  p.lat_1 = round4(lat_1);
  p.lat_2 = round4(lat_2);
  // Points within a few metres of the equator give parallels that round to
  // mirror images (or both to 0) though they did not sum to 0 before: the
  // same cylinder, so the same shift on the rounded values.
  if (p.lat_1 + p.lat_2 == 0.0) {
    p.lat_1 = round4(p.lat_1 + 0.5);
    p.lat_2 = round4(p.lat_2 + 0.5);
  }
  p.lat_0 = round4((s + t) * 0.5);
  p.a = 6378137.0;
  p.rf = 298.257222101;
  return p;
}

std::string albers_definition(const AlbersParams& p) {
  return "+proj=aea +lat_0=" + format_proj_number(p.lat_0) + " +lon_0=" +
         format_proj_number(p.lon_0) + " +lat_1=" + format_proj_number(p.lat_1) +
         " +lat_2=" + format_proj_number(p.lat_2) +
         " +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
}

// Uses the same number format as the definition, so a message shows the digits PROJ is given.
ProjectionName albers_name(const AlbersParams& p) {
  const std::string lat_1 = format_proj_number(p.lat_1) + "°", lat_2 = format_proj_number(p.lat_2) + "°";
  const std::string lat_0 = format_proj_number(p.lat_0) + "°", lon_0 = format_proj_number(p.lon_0) + "°";
  return {"an Albers equal-area projection of WGS84 (standard parallels " + lat_1 + " and " + lat_2 +
              ", latitude of origin " + lat_0 + ", central meridian " + lon_0 + ")",
          "WGS84 上的 Albers 等积投影（标准纬线 " + lat_1 + " 与 " + lat_2 + "，原点纬度 " + lat_0 + "，中央经线 " +
              lon_0 + "）"};
}

AlbersParams albers_for_points(std::span<const double> x, std::span<const double> y) {
  if (x.empty()) throw_error(MORVEX_E_INVALID_INPUT, "No points to project.", "没有可投影的点。");
  double west, east;
  extent(x, west, east);
  // Up to a width of 180 the shift cannot help: the shifted set would hold both east and west +
  // 360, at least 180 apart.
  if (east - west > 180.0) {
    // A set that straddles the antimeridian is narrower with its western half shifted east.
    double w2 = x[0] < 0 ? x[0] + 360.0 : x[0];
    double e2 = w2;
    for (double v : x) {
      const double s = v < 0 ? v + 360.0 : v;
      if (s < w2) w2 = s;
      if (s > e2) e2 = s;
    }
    // A tie keeps the unshifted extent.
    if (east - west > e2 - w2) {
      west = w2;
      east = e2;
    }
  }
  const double lon[2] = {west, east};
  AlbersParams p = albers_parameters(lon, y);
  // Wrapping has to come before the definition is built, or the text would carry the unwrapped
  // meridian. Exactly 180 stays, and -180 becomes 180.
  if (p.lon_0 > 180.0) p.lon_0 -= 360.0;
  if (p.lon_0 <= -180.0) p.lon_0 += 360.0;
  p.definition = albers_definition(p);
  return p;
}

void albers_project(std::span<const double> x, std::span<const double> y, const AlbersParams& p,
                    std::span<double> out_x, std::span<double> out_y) {
  check_outputs(x, y, out_x, out_y);
  const double phi1 = p.lat_1 * kDegToRad;
  const double phi2 = p.lat_2 * kDegToRad;
  const double phi0 = kDegToRad * p.lat_0;
  const double lambda0 = kDegToRad * p.lon_0;
  const double s1 = std::sin(phi1);
  const double m1 = std::cos(phi1) / std::sqrt(s1 * (s1 * (-kE2)) + 1.0);
  const double q1 = q_wgs84(s1);
  double n;
  // For parallels this close the quotient below tends to 0/0, so the cone constant takes its
  // limit, the sine of the one parallel.
  if (std::fabs(phi1 - phi2) >= 1e-10) {
    const double s2 = std::sin(phi2);
    const double m2 = std::cos(phi2) / std::sqrt(s2 * (s2 * (-kE2)) + 1.0);
    const double q2 = q_wgs84(s2);
    // Near a pole q is so flat that distinct parallels can share one value, and the division would
    // be by zero.
    if (q2 == q1) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Invalid Albers standard parallels.",
                  "Albers 标准纬线无效。");
    }
    n = (m1 * m1 - m2 * m2) / (q2 - q1);
  } else {
    n = s1;
  }
  // Mirrored parallels have equal m1 and m2, so n is 0 and 1/n below would be infinite.
  if (n == 0.0) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Invalid Albers parameters (n = 0).",
                "Albers 参数无效（n = 0）。");
  }
  // Radii are in units of the semi-major axis until the last two lines of the loop multiply by kA.
  const double c = m1 * m1 + q1 * n;
  const double rho0 = (1.0 / n) * std::sqrt(c - n * q_wgs84(std::sin(phi0)));
  for (size_t i = 0; i < x.size(); ++i) {
    const double lambda = wrap_angle(kDegToRad * x[i]);
    // The difference needs its own wrap: 179 seen from a meridian at -179.875 is 358.875 degrees
    // away, which becomes -1.125, just to its west.
    const double delta = wrap_angle(lambda - lambda0);
    const double phi = kDegToRad * y[i];
    const double j = c - n * q_wgs84(std::sin(phi));
    // A NaN coordinate is not caught, as the comparison is false, and gives NaN outputs.
    if (j < 0.0) {
      throw_error(MORVEX_E_INVALID_INPUT, "A point lies outside the Albers projection's domain.",
                  "有点位于 Albers 投影的定义域之外。");
    }
    const double rho = (1.0 / n) * std::sqrt(j);
    const double theta = n * delta;
    // South of the equator n is negative, and so are rho and theta; the signs cancel and east
    // stays positive.
    out_x[i] = (rho * std::sin(theta)) * kA;
    out_y[i] = kA * (rho0 - rho * std::cos(theta));
  }
}

// The parallels must differ, because n has no branch for a single one. The longitude difference is
// not wrapped either, so x has to be given on the same side of the antimeridian as lon_0.
void albers_forward(std::span<const double> x, std::span<const double> y, const AlbersParams& p,
                    std::span<double> out_x, std::span<double> out_y) {
  check_outputs(x, y, out_x, out_y);
  const double inv_f = 1.0 / p.rf;
  const double e2 = inv_f * (2.0 - inv_f);
  const double e = std::sqrt(e2);
  const double phi1 = p.lat_1 * kDegToRad;
  const double phi2 = p.lat_2 * kDegToRad;
  const double phi0 = p.lat_0 * kDegToRad;
  const double lambda0 = kDegToRad * p.lon_0;
  const double sin1 = std::sin(phi1), sin2 = std::sin(phi2);
  const double m1 = std::cos(phi1) / std::sqrt(1.0 - e2 * (sin1 * sin1));
  const double m2 = std::cos(phi2) / std::sqrt(1.0 - e2 * (sin2 * sin2));
  const double h = 1.0 / (e + e);
  const auto q = [&](double s) {
    return (1.0 - e2) * (s / (1.0 - e2 * (s * s)) - h * guarded_log((1.0 - s * e) / (1.0 + s * e)));
  };
  const double n = (m1 * m1 - m2 * m2) / (q(sin2) - q(sin1));
  const double c = m1 * m1 + n * q(sin1);
  const double rho0 = (std::sqrt(c - n * q(std::sin(phi0))) * p.a) / n;
  for (size_t i = 0; i < x.size(); ++i) {
    const double phi = kDegToRad * y[i];
    const double lambda = kDegToRad * x[i];
    const double s = guarded_sin(phi);
    const double rho = (std::sqrt(c - n * q(s)) * p.a) / n;
    const double theta = n * (lambda - lambda0);
    out_x[i] = rho * guarded_sin(theta);
    out_y[i] = rho0 - rho * guarded_cos(theta);
  }
}

void albers_forward_km(std::span<const double> x, std::span<const double> y,
                       const AlbersParams& p, std::span<double> out_x, std::span<double> out_y) {
  check_outputs(x, y, out_x, out_y);
  const double inv_f = 1.0 / p.rf;
  // Equal to inv_f * (2 - inv_f) in exact arithmetic, but it can round differently.
  const double e2 = (inv_f + inv_f) - inv_f * inv_f;
  const double e = std::sqrt(e2);
  const double phi1 = p.lat_1 * kDegToRad;
  const double phi2 = p.lat_2 * kDegToRad;
  const double phi0 = p.lat_0 * kDegToRad;
  const double sin1 = std::sin(phi1), sin2 = std::sin(phi2);
  const double m1 = std::cos(phi1) / std::sqrt(1.0 - e2 * (sin1 * sin1));
  const double m2 = std::cos(phi2) / std::sqrt(1.0 - e2 * (sin2 * sin2));
  const double h = 1.0 / (e + e);
  const auto q = [&](double s) {
    return (1.0 - e2) * (s / (1.0 - e2 * (s * s)) - h * std::log((1.0 - s * e) / (1.0 + s * e)));
  };
  // Has its own branch for a single parallel, with a tighter tolerance than albers_project.
  const double n = std::fabs(phi1 - phi2) < 1e-12 ? sin1
                                                 : (m1 * m1 - m2 * m2) / (q(sin2) - q(sin1));
  const double c = m1 * m1 + n * q(sin1);
  const double rho0 = (std::sqrt(c - n * q(std::sin(phi0))) * p.a) / n;
  for (size_t i = 0; i < x.size(); ++i) {
    const double phi = kDegToRad * y[i];
    const double rho = (std::sqrt(c - n * q(std::sin(phi))) * p.a) / n;
    // The difference is taken and scaled in degrees and converted last; it is not wrapped.
    const double theta = (n * (x[i] - p.lon_0)) * kDegToRad;
    out_x[i] = (rho * std::sin(theta)) / 1000.0;
    out_y[i] = (rho0 - rho * std::cos(theta)) / 1000.0;
  }
}

}  // namespace morvex::spatial
