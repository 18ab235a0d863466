#include "data/reprojector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "data/gdal_env.h"

namespace kestrow::data {

std::unique_ptr<Reprojector> Reprojector::between(const CRS& from, const CRS& to) {
  GDALEnv::setUp();
  std::unique_ptr<Reprojector> r(new Reprojector());
  r->src_.reset(OSRNewSpatialReference(from.wkt.c_str()));
  r->dst_.reset(OSRNewSpatialReference(to.wkt.c_str()));
  if (!r->src_ || !r->dst_) return nullptr;
  OSRSetAxisMappingStrategy(r->src_.get(), OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(r->dst_.get(), OAMS_TRADITIONAL_GIS_ORDER);
  r->handle_.reset(OCTNewCoordinateTransformation(r->src_.get(), r->dst_.get()));
  if (!r->handle_) return nullptr;
  return r;
}

std::unique_ptr<Reprojector> Reprojector::make(const CRS& from, const CRS& to) {
  if (from.wkt == to.wkt) return nullptr;
  return between(from, to);
}

std::unique_ptr<Reprojector> Reprojector::within(const CRS& crs) { return between(crs, crs); }

void Reprojector::transform(std::span<double> x, std::span<double> y) const {
  if (x.size() != y.size()) throw std::invalid_argument("Reprojector::transform: x and y differ in length");
  constexpr std::size_t kChunk = static_cast<std::size_t>(std::numeric_limits<int>::max());
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<int> success;
  for (std::size_t start = 0; start < x.size(); start += kChunk) {
    const std::size_t n = std::min(kChunk, x.size() - start);
    // Zero first: a call that gives up before writing a flag fails every point.
    success.assign(n, 0);
    OCTTransformEx(handle_.get(), static_cast<int>(n), x.data() + start, y.data() + start, nullptr,
                   success.data());
    for (std::size_t i = 0; i < n; ++i) {
      if (!success[i]) {
        x[start + i] = nan;
        y[start + i] = nan;
      }
    }
  }
}

bool tornApart(const Reprojector& reprojector, Point a, Point b, Point pa, Point pb) {
  const auto apart = [](const Point& u, const Point& v) { return std::hypot(v.x - u.x, v.y - u.y); };
  const double length = apart(pa, pb);
  for (int k = 0; k < 40; ++k) {
    Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const Point at = m;
    reprojector.transform(std::span<double>(&m.x, 1), std::span<double>(&m.y, 1));
    if (!std::isfinite(m.x) || !std::isfinite(m.y)) return false;
    if (apart(pa, m) >= apart(m, pb)) {
      b = at;
      pb = m;
    } else {
      a = at;
      pa = m;
    }
  }
  return apart(pa, pb) > length / 4;
}

}  // namespace kestrow::data
