#include "data/crs_advice.h"

#include <charconv>
#include <cmath>

#include "data/gdal_env.h"
#include "data/gdal_handles.h"

namespace kestrow::data {

const toolkit::LocalizedText& CRSAdvice::centredLabel() {
  static const toolkit::LocalizedText label = toolkit::L("datakit.crsadvice.albers_centred_on_the_study.6f6a81");
  return label;
}

const toolkit::LocalizedText& CRSAdvice::recentredLabel() {
  static const toolkit::LocalizedText label = toolkit::L("datakit.crsadvice.albers_centred_again_on_the.c7348d");
  return label;
}

namespace {

double rounded4(double v) {
  double r = std::round(v * 10000) / 10000;
  return r == 0 ? 0.0 : r;  // no "-0.0000" in the definition
}

std::string fixed4(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

}  // namespace

std::optional<CRSAdvice::Recommendation> CRSAdvice::recommended(double lonMin, double lonMax, double latMin,
                                                                double latMax) {
  if (!std::isfinite(lonMin) || !std::isfinite(lonMax) || !std::isfinite(latMin) || !std::isfinite(latMax)) {
    return std::nullopt;
  }
  if (!(lonMax - lonMin < 180)) return std::nullopt;
  GDALEnv::setUp();

  const double lon0 = rounded4((lonMin + lonMax) / 2);
  const double lat0 = rounded4((latMin + latMax) / 2);
  const double s = (latMax - latMin) / 6;
  double lat1 = rounded4(latMin + s);
  double lat2 = rounded4(latMax - s);
  if (lat1 == lat2) {
    lat1 = rounded4(std::max(lat0 - 0.5, -89.0));
    lat2 = rounded4(std::min(lat0 + 0.5, 89.0));
  }
  if (std::fabs(lat1 + lat2) < 1e-6) lat2 = rounded4(lat2 + 1);

  std::string definition = "+proj=aea +lat_1=" + fixed4(lat1) + " +lat_2=" + fixed4(lat2) + " +lat_0=" +
                           fixed4(lat0) + " +lon_0=" + fixed4(lon0) + " +datum=WGS84 +units=m +no_defs";

  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  if (!srs) return std::nullopt;
  if (OSRImportFromProj4(srs.get(), definition.c_str()) != OGRERR_NONE) return std::nullopt;
  if (OSRSetProjCS(srs.get(), "Kestrow centred Albers") != OGRERR_NONE) return std::nullopt;
  auto crs = CRS::fromSRS(srs.get());
  if (!crs) return std::nullopt;
  return Recommendation{std::move(*crs), std::move(definition)};
}

}  // namespace kestrow::data
