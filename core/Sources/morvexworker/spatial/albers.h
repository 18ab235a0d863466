#pragma once
// The Albers equal-area conic projection with Snyder's ellipsoidal formulas:
// parameters chosen from the points' extent, their PROJ definition text, and
// the forward projection in three roundings (WGS84 metres with domain checks,
// any ellipsoid in the guarded arithmetic, and kilometres).
#include <span>
#include <string>

namespace morvex::spatial {

struct AlbersParams {
  double lon_0 = 0;  // degrees
  double lat_1 = 0;
  double lat_2 = 0;
  double lat_0 = 0;
  double a = 6378137.0;  // metres
  double rf = 298.257222101;
  std::string definition;  // filled by albers_for_points only
};

// Centred on the extent (the narrower one across the antimeridian), rounded
// to 4 decimals, lon_0 wrapped into (-180, 180], with the definition text.
// Code 2 without points.
AlbersParams albers_for_points(std::span<const double> x, std::span<const double> y);
// lon = {west, east}; parallels at one and five sixths of the latitude range.
AlbersParams albers_parameters(std::span<const double> lon, std::span<const double> lat);
std::string albers_definition(const AlbersParams& p);
// The projection as a message names it to the user, its kind, datum and
// parameters in degrees (never the PROJ text, which is for PROJ).
struct ProjectionName {
  std::string en, zh;
};
ProjectionName albers_name(const AlbersParams& p);
// "%.15g", or "%.17g" when that does not read back as the same number.
std::string format_proj_number(double v);
// Half away from zero at 4 decimals, without the error of adding 0.5.
double round4(double v) noexcept;

// WGS84 metres from the first four parameters. Code 1 for parallels that give
// no cone, code 2 for a point outside the domain (earlier outputs written).
void albers_project(std::span<const double> x, std::span<const double> y, const AlbersParams& p,
                    std::span<double> out_x, std::span<double> out_y);
// Projected in the unit of p.a; never raises, a point outside the domain gives NaN.
void albers_forward(std::span<const double> x, std::span<const double> y, const AlbersParams& p,
                    std::span<double> out_x, std::span<double> out_y);
void albers_forward_km(std::span<const double> x, std::span<const double> y,
                       const AlbersParams& p, std::span<double> out_x, std::span<double> out_y);

}  // namespace morvex::spatial
