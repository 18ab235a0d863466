/*
 * Looks a layer up by its id, reads its points, columns or geometries, and converts positions to
 * the system asked for. Points of a geographic layer go through `computeCRS` for the projected
 * forms, while a layer already projected keeps its own system. Failures in points and columns are
 * thrown as BridgeError; a layer without geometries gives an empty result instead.
 */
#include "data/gdal_coordinate_provider.h"

#include <cmath>
#include <limits>

#include "data/data_source.h"
#include "data/reprojector.h"
#include "workerclient/bridge_table.h"
#include "toolkit/echoed.h"

namespace kestrow::data {

using workerclient::BridgeError;
using workerclient::CoordinateForm;
using workerclient::LayerCoordinates;
using workerclient::LayerGeometries;

// An id mapped to a null pointer throws just as an unknown one does. The reference holds only
// while the layer stays alive in `layers`.
const Layer& GDALCoordinateProvider::layer(const std::string& id) const {
  auto it = layers.find(id);
  if (it == layers.end() || !it->second) throw BridgeError(toolkit::L("datakit.layerinputs.unknown_layer.0f6526"));
  return *it->second;
}

LayerCoordinates GDALCoordinateProvider::coordinates(const std::string& layerID, CoordinateForm form) const {
  const Layer& l = layer(layerID);
  auto [x, y] = DataSource::surfacePoints(l);
  LayerCoordinates out{std::move(x), std::move(y)};
  const auto source = l.effectiveCRS();
  switch (form) {
    case CoordinateForm::native: return out;
    case CoordinateForm::lonlat: {
      if (!source) {
        throw BridgeError(toolkit::noCoordinateSystem(l.name(), l.driver()));
      }
      // Already in the target system, so the numbers go out without a transformation.
      if (source->isGeographic && source->epsg == 4326) return out;
      auto wgs = CRS::fromUserInput("EPSG:4326");
      auto r = wgs ? Reprojector::make(*source, *wgs) : nullptr;
      if (!r) throw BridgeError(toolkit::L("datakit.layerinputs.cannot_transform_to_wgs_84.434960", {{"name", toolkit::echoed(l.name())}}));
      r->transform(out.x, out.y);
      return out;
    }
    case CoordinateForm::projected:
    case CoordinateForm::projectedKm: break;
  }
  const bool geographic = source && source->isGeographic;
  if (geographic) {
    std::unique_ptr<Reprojector> r;
    if (computeCRS && !computeCRS->isGeographic) r = Reprojector::make(*source, *computeCRS);
    // Empty when `computeCRS` is missing, is itself geographic, or cannot be reached from the
    // layer's system; all three end in the same message. Past this point a geographic layer
    // implies that `computeCRS` is set, which the kilometre step relies on.
    if (!r) {
      throw BridgeError(toolkit::L("datakit.layerinputs.is_in_longitude_latitude_and.f69ff1", {{"name", toolkit::echoed(l.name())}}));
    }
    r->transform(out.x, out.y);
  }
  if (form == CoordinateForm::projectedKm) {
    // The unit of the system the numbers are now in; a layer without a system
    // is sent as read, so its numbers are in no known unit.
    double f = 1;
    if (geographic) {
      f = computeCRS->metresPerUnit.value_or(1);
    } else if (source) {
      f = source->metresPerUnit.value_or(1);
    }
    // Metres per unit over 1000: a system in feet of 0.3048 m has the factor 0.0003048, so 10000
    // becomes 3.048.
    const double factor = f / 1000;
    for (double& v : out.x) v *= factor;
    for (double& v : out.y) v *= factor;
  }
  return out;
}

LayerCoordinates GDALCoordinateProvider::values(const std::string& layerID, const std::string& x,
                                                const std::string& y) const {
  const Layer& l = layer(layerID);
  // The columns are read by position below: 0 is `x`, 1 is `y`.
  auto table = l.bridgeTable("coordinates", {x, y}, {});
  LayerCoordinates out;
  for (std::size_t k = 0; k < 2; ++k) {
    auto numbers = table.columns[k].doubleValues();
    if (!numbers) {
      throw BridgeError(toolkit::L("datakit.layerinputs.layer_has_no_field.284723", {{"name", toolkit::echoed(l.name())}, {"n", toolkit::echoed(k == 0 ? x : y)}}));
    }
    std::vector<double>& target = k == 0 ? out.x : out.y;
    target.reserve(numbers->size());
    // An empty cell becomes NaN rather than being dropped, so that x and y of one row keep the
    // same index.
    for (const auto& v : *numbers) target.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
  }
  return out;
}

namespace {
bool hasGeometries(const Layer& l) {
  auto v = l.vector();
  return v && v->kind() != GeometryKind::none;
}
}  // namespace

LayerGeometries GDALCoordinateProvider::geometry(const std::string& layerID) const {
  const Layer& l = layer(layerID);
  if (!hasGeometries(l)) return std::nullopt;
  return DataSource::wktGeometries(l);
}

LayerGeometries GDALCoordinateProvider::geometry(const std::string& layerID, const std::string& like,
                                                 std::optional<CoordinateForm> form) const {
  const Layer& l = layer(layerID);
  // Looked up before the geometry check, so an unknown `like` throws even where the layer has no
  // geometries.
  const Layer& k = layer(like);
  if (!hasGeometries(l)) return std::nullopt;
  const auto likeSystem = k.effectiveCRS();
  // Stays the system of `like` when `form` is absent or native.
  std::optional<CRS> target = likeSystem;
  if (form == CoordinateForm::lonlat) {
    target = CRS::fromUserInput("EPSG:4326");
  } else if (form == CoordinateForm::projected || form == CoordinateForm::projectedKm) {
    // A geographic `like` has no plane coordinates of its own, so `computeCRS` stands in for it,
    // as it does in coordinates().
    target = likeSystem && likeSystem->isGeographic ? computeCRS : likeSystem;
  }
  const auto source = l.effectiveCRS();
  std::unique_ptr<Reprojector> r;
  if (source && target) r = Reprojector::make(*source, *target);
  return DataSource::wktGeometries(l, r.get());
}

}  // namespace kestrow::data
