#include "data/map_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include <geodesic.h>
#include <ogr_srs_api.h>

#include "charts/map_scale.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/reprojector.h"
#include "toolkit/json_value.h"

namespace kestrow::data::MapDisplay {

std::string text(const CRS& crs) {
  if (crs.epsg) return "EPSG:" + std::to_string(*crs.epsg);
  return crs.wkt;
}

std::string stamp(std::string_view chartJSON, const CRS& crs) {
  constexpr std::string_view kMap = "\"map\":{";
  std::string member = "\"crs\":";
  toolkit::JSONValue(text(crs)).appendJsonText(member);

  std::string out;
  out.reserve(chartJSON.size());
  std::size_t from = 0;
  for (auto at = chartJSON.find(kMap); at != std::string_view::npos; at = chartJSON.find(kMap, from)) {
    const std::size_t end = at + kMap.size();
    out.append(chartJSON.substr(from, end - from));
    out += member;
    // An empty object takes the member alone, so the result stays valid JSON.
    if (end >= chartJSON.size() || chartJSON[end] != '}') out.push_back(',');
    from = end;
  }
  out.append(chartJSON.substr(from));
  return out;
}

std::optional<CRS> chartCRS(const std::optional<CRS>& document) {
  // The value is taken exactly as stored: the user-input reader refuses file
  // names and URLs, so the variable can never make us open or fetch anything.
  if (const char* value = std::getenv(kChartDisplayCRSVariable)) {
    if (auto crs = CRS::fromUserInput(value)) return crs;
  }
  return document;
}

double longitudeArc(std::span<const double> longitudes) {
  std::vector<double> round;
  round.reserve(longitudes.size());
  for (const double lon : longitudes) {
    if (std::isfinite(lon)) round.push_back(lon - 360 * std::floor(lon / 360));
  }
  if (round.size() < 2) return 0;
  std::sort(round.begin(), round.end());
  // The widest gap between neighbours, the step from the last back round to
  // the first included, is the part of the circle the set leaves empty.
  double gap = round.front() + 360 - round.back();
  for (std::size_t i = 1; i < round.size(); ++i) gap = std::max(gap, round[i] - round[i - 1]);
  // Read to a billionth of a degree, so that a set spanning exactly half a
  // turn is read so wherever its longitudes start.
  return std::round((360 - gap) * 1e9) / 1e9;
}

std::optional<std::string> polarPlane(std::span<const double> longitudes, double latMin, double latMax) {
  // Half a turn of longitude or more beyond 45°: a plate carrée stretches
  // such a set by 1/cos φ and cuts it where it crosses 180°; the pole's
  // plane draws it whole, at true shape near the pole. A set across the
  // antimeridian, stored either side of it or carried past it, spans its own
  // few degrees and stays in degrees.
  const char* plane = latMax <= -45 && latMin >= -90 ? "EPSG:3031"
                      : latMin >= 45 && latMax <= 90 ? "EPSG:3995"
                                                     : nullptr;
  if (!plane || !(longitudeArc(longitudes) >= 180)) return std::nullopt;
  return plane;
}

namespace {

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

std::optional<double> northAngle(double x, double y, const CRS& crs) {
  if (crs.isGeographic) return 0.0;
  const auto geographic = CRS::fromUserInput("EPSG:4326");
  if (!geographic) return std::nullopt;
  const auto forward = Reprojector::make(crs, *geographic);
  const auto inverse = Reprojector::make(*geographic, crs);
  if (!forward || !inverse) return std::nullopt;

  double lon = x, lat = y;
  forward->transform({&lon, 1}, {&lat, 1});
  if (!finite(lon, lat) || std::fabs(lat) > 90) return std::nullopt;

  // A step north, or south from 89 degrees on, where north would leave the sphere.
  const bool low = lat < 89;
  double xs[2] = {lon, lon};
  double ys[2] = {lat, low ? lat + 0.01 : lat - 0.01};
  inverse->transform(xs, ys);
  if (!finite(xs[0], ys[0]) || !finite(xs[1], ys[1])) return std::nullopt;
  const double s = low ? 1.0 : -1.0;
  return std::atan2((xs[1] - xs[0]) * s, (ys[1] - ys[0]) * s) * 180 / std::numbers::pi;
}

namespace {

// Ground factors of a projected system at many points, with one conversion.
class GroundFactors {
 public:
  explicit GroundFactors(const CRS& crs) {
    if (crs.isGeographic || !crs.metresPerUnit || !(*crs.metresPerUnit > 0)) return;
    metresPerUnit_ = *crs.metresPerUnit;
    GDALEnv::setUp();
    SpatialReferenceHandle srs(OSRNewSpatialReference(crs.wkt.c_str()));
    if (!srs) return;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    OGRErr err = OGRERR_NONE;
    const double a = OSRGetSemiMajor(srs.get(), &err);
    const double inverseFlattening = OSRGetInvFlattening(srs.get(), &err);
    if (err != OGRERR_NONE || !(a > 0)) return;
    geod_init(&geodesic_, a, inverseFlattening > 0 ? 1 / inverseFlattening : 0.0);
    const auto geographic = crs.geographic();
    if (geographic) toGeographic_ = Reprojector::make(crs, *geographic);
  }

  std::optional<double> at(double x, double y) const {
    if (!toGeographic_) return std::nullopt;
    // A 1000-metre step in map units: half either side of the point, or,
    // where one half lies off the Earth (at the edge of a world map whose
    // inverse refuses what lies past it, as Robinson's does), the whole
    // step on the side that lies on it.
    const double h = 500 / metresPerUnit_;
    std::array<double, 5> lons{x - h, x + h, x - 2 * h, x, x + 2 * h};
    std::array<double, 5> lats{y, y, y, y, y};
    toGeographic_->transform(lons, lats);
    const auto onTheEarth = [&](std::size_t k) { return finite(lons[k], lats[k]) && std::fabs(lats[k]) <= 90; };
    for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{0, 1}, {2, 3}, {3, 4}}) {
      if (!onTheEarth(a) || !onTheEarth(b)) continue;
      // The geodesic between the step's ends: a difference of longitudes
      // times a parallel's radius loses its meaning near a pole, where the
      // two ends lie on meridians far apart.
      double d = 0;
      geod_inverse(&geodesic_, lats[a], lons[a], lats[b], lons[b], &d, nullptr, nullptr);
      const double factor = d / (2 * h);
      if (!std::isfinite(factor) || !(factor > 0)) return std::nullopt;
      return factor;
    }
    return std::nullopt;
  }

 private:
  double metresPerUnit_ = 1;
  struct geod_geodesic geodesic_ {};
  std::unique_ptr<Reprojector> toGeographic_;
};

}  // namespace

namespace {

// The meridian a projected system is centred on, 0 where it names none.
double centralMeridianOf(const Reprojector& fromDegrees) {
  for (const char* name : {SRS_PP_CENTRAL_MERIDIAN, SRS_PP_LONGITUDE_OF_CENTER, SRS_PP_LONGITUDE_OF_ORIGIN}) {
    OGRErr err = OGRERR_NONE;
    const double v = OSRGetProjParm(fromDegrees.target(), name, NAN, &err);
    if (err == OGRERR_NONE && std::isfinite(v)) return v;
  }
  return 0;
}

std::unique_ptr<Reprojector> fromDegreesTo(const CRS& crs) {
  if (crs.isGeographic) return nullptr;
  const auto geographic = CRS::fromUserInput("EPSG:4326");
  if (!geographic) return nullptr;
  return Reprojector::make(*geographic, crs);
}

}  // namespace

std::optional<Seam> seamOf(const CRS& crs) {
  const auto inverse = fromDegreesTo(crs);
  if (!inverse) return std::nullopt;
  const double centre = centralMeridianOf(*inverse);
  constexpr std::array<double, 1> kEquator{0};
  const auto at = turnsAt(*inverse, centre, kEquator);
  if (!at[0]) return std::nullopt;
  return Seam{centre, at[0]->centre};
}

std::optional<SplitAtTheSeam> splitAtTheSeam(std::span<const double> xs, std::span<const double> ys, const Seam& seam,
                                             const Reprojector& toDegrees) {
  const std::size_t n = std::min(xs.size(), ys.size());
  std::vector<double> lon(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double> lat(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(n));
  toDegrees.transform(lon, lat);
  // Each point's side is its side of the map, not of its longitude: a point
  // on the seam converts to 180° E or W as rounding falls, at either edge.
  double eastReach = -1, westReach = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(lon[i]) || !std::isfinite(lat[i]) || !std::isfinite(xs[i])) continue;
    const double fromSeam = 180 - std::fabs(std::remainder(lon[i] - seam.meridian, 360.0));
    double& reach = xs[i] > seam.x ? eastReach : westReach;
    reach = std::max(reach, fromSeam);
  }
  // Carried together the parts span the two reaches. A set over a third of
  // the world is a map of the world, drawn with its parts where they lie,
  // not one part of it alone; and a set near half a turn would be parted
  // or not as a few metres of a cut fell.
  constexpr double kWidestParted = 120;
  if (eastReach < 0 || westReach < 0 || !(eastReach + westReach < kWidestParted)) return std::nullopt;
  SplitAtTheSeam out;
  // As far within a metre: the same places stored in another system come
  // back through a conversion a rounding apart, which picks no part.
  constexpr double kAsFar = 1e-5;
  out.eastEdge = eastReach >= westReach - kAsFar;
  double centre = seam.meridian + 180 + (westReach - eastReach) / 2;
  centre -= 360 * std::ceil((centre - 180) / 360);
  out.centre = centre;
  return out;
}

std::optional<Turn> turnOf(const CRS& crs) {
  const auto inverse = fromDegreesTo(crs);
  if (!inverse) return std::nullopt;
  const double centre = centralMeridianOf(*inverse);
  // Along three parallels: a map whose width changes with latitude
  // (Robinson, Mollweide) is no cylinder a shift of one width could carry a
  // set round.
  constexpr std::array<double, 3> kLatitudes{-60, 0, 60};
  std::optional<Turn> turn;
  for (const auto& at : turnsAt(*inverse, centre, kLatitudes)) {
    if (!at) return std::nullopt;
    if (turn && !(std::fabs(turn->width - at->width) <= 1e-9 * at->width &&
                  std::fabs(turn->centre - at->centre) <= 1e-9 * at->width))
      return std::nullopt;
    turn = at;
  }
  return turn;
}

std::optional<double> barTrueAt(double south, double north, const CRS& crs, const std::optional<Turn>& turn,
                                 const Reprojector* toDegrees) {
  if (!turn || !(turn->width > 0)) return std::nullopt;
  std::array<double, 3> lats{south, (south + north) / 2, north};
  if (!crs.isGeographic) {
    if (!toDegrees) return std::nullopt;
    std::array<double, 3> xs{turn->centre, turn->centre, turn->centre};
    toDegrees->transform(xs, lats);
  }
  for (const double lat : lats) {
    if (!(std::fabs(lat) < 90)) return std::nullopt;
  }
  return charts::MapScale::statedLatitude(lats[0], lats[1], lats[2]);
}

std::vector<std::optional<Turn>> turnsAt(const Reprojector& fromDegrees, double centre,
                                         std::span<const double> latitudes) {
  // Just either side of the seam, the centre and a degree east of it.
  constexpr double kBeside = 1e-9;
  std::vector<double> xs, ys;
  xs.reserve(4 * latitudes.size());
  ys.reserve(4 * latitudes.size());
  for (const double lat : latitudes) {
    xs.insert(xs.end(), {centre + 180 - kBeside, centre - 180 + kBeside, centre, centre + 1});
    ys.insert(ys.end(), {lat, lat, lat, lat});
  }
  fromDegrees.transform(xs, ys);
  std::vector<std::optional<Turn>> out(latitudes.size());
  for (std::size_t k = 0; k < latitudes.size(); ++k) {
    const double width = xs[4 * k] - xs[4 * k + 1], middle = xs[4 * k + 2], degree = xs[4 * k + 3] - middle;
    if (!std::isfinite(width) || !std::isfinite(middle) || !(degree > 0)) continue;
    // A seam is a jump of the whole map, not a step of one degree.
    if (!(std::fabs(width / degree - 360) < 1e-6)) continue;
    out[k] = Turn{middle, width};
  }
  return out;
}

std::optional<double> groundFactor(double x, double y, const CRS& crs) { return GroundFactors(crs).at(x, y); }

std::optional<double> groundFactorAmong(std::span<const double> xs, std::span<const double> ys, const CRS& crs) {
  const GroundFactors factors(crs);
  std::vector<double> found;
  const std::size_t n = std::min(xs.size(), ys.size());
  // An even sample keeps the cost bounded on large sets.
  constexpr std::size_t kMostSampled = 101;
  const std::size_t step = std::max<std::size_t>(1, n / kMostSampled);
  for (std::size_t i = 0; i < n; i += step) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    if (const auto f = factors.at(xs[i], ys[i])) found.push_back(*f);
  }
  if (found.empty()) return std::nullopt;
  const auto middle = found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2);
  std::nth_element(found.begin(), middle, found.end());
  return *middle;
}

bool scaleHolds(double x0, double y0, double x1, double y1, const CRS& crs) {
  if (crs.isGeographic) {
    if (!(std::fabs(y0) <= 90) || !(std::fabs(y1) <= 90)) return false;
    const auto [least, most] = charts::MapScale::alongParallels(std::min(y0, y1), std::max(y0, y1));
    return charts::MapScale::holds(least, most);
  }
  // A lattice of 5 × 5 points over the extent, its edges and corners among
  // them. A point off the Earth (the corner of a frame on a world map's
  // curved edge) has no ground for a bar to stand for and is passed over;
  // a map of which most points lie off it, or that no point converts on, is
  // one no bar holds.
  const GroundFactors factors(crs);
  double least = INFINITY, most = 0;
  constexpr int kSteps = 4;
  int measured = 0;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      const auto f = factors.at(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * j / kSteps);
      if (!f) continue;
      ++measured;
      least = std::min(least, *f);
      most = std::max(most, *f);
    }
  }
  constexpr int kPoints = (kSteps + 1) * (kSteps + 1);
  return 2 * measured > kPoints && charts::MapScale::holds(least, most);
}

bool northHolds(double x0, double y0, double x1, double y1, const CRS& crs) {
  if (crs.isGeographic) return true;
  // North's direction over a lattice of 5 × 5 points, each taken from the
  // first: round a pole it turns through every direction.
  constexpr int kSteps = 4;
  constexpr double kMostSpread = 45;
  std::optional<double> first;
  double least = 0, most = 0;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      const auto a = northAngle(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * j / kSteps, crs);
      if (!a) return false;
      if (!first) first = *a;
      const double turned = std::remainder(*a - *first, 360.0);
      least = std::min(least, turned);
      most = std::max(most, turned);
    }
  }
  return most - least <= kMostSpread;
}

}  // namespace kestrow::data::MapDisplay
