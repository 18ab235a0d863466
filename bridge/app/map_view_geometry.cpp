/*
 * Converts between view points and map coordinates for a view described in JSON, and builds that
 * view from a bridge request. In a geographic view x is also narrowed by the cosine of the
 * centre's latitude. The forward transform comes from the map renderer while inverse and mapPoint
 * compute the way back here, so all three must change together. A request passes viewRefused
 * before a geometry is made from it.
 */
#include "app/map_view_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "app/bridge.h"
#include "app/request_members.h"
#include "map/map_renderer.h"

namespace kestrow::app {
namespace {

// A missing or non-numeric member reads as 0, not as an error.
double member(const toolkit::Json& view, const char* key) {
  const auto it = view.find(key);
  if (it == view.end() || !it->is_number()) return 0;
  return it->get<double>();
}

}  // namespace

// The floor of 1e-300 turns a zero or negative scale into a tiny positive one, so later divisions
// by it stay defined.
MapViewGeometry::MapViewGeometry(const toolkit::Json& view, bool geographic)
    : center{member(view, "cx"), member(view, "cy")},
      unitsPerPoint(std::max(1e-300, member(view, "upp"))),
      size{member(view, "width"), member(view, "height")},
      geographic(geographic) {}

map::CGAffineTransform MapViewGeometry::transform() const {
  return map::MapRenderer::transform(data::Rect{0, 0, size.width, size.height}, center, unitsPerPoint, geographic);
}

namespace {

// The horizontal stretch of a geographic view, as the view transform takes it.
double stretch(const MapViewGeometry& g) {
  if (!g.geographic) return 1;
  const double k = std::cos(std::numbers::pi * g.center.y / 180.0);
  // Near the poles the cosine goes to 0, and the way back divides by this value.
  return k >= 0.1 ? k : 0.1;
}

}  // namespace

// With centre x 10, width 200, u 2 and k 0.5, a is 4 and tx is 10 - 400 = -390, so view x 100
// returns to 10, the centre.
map::CGAffineTransform MapViewGeometry::inverse() const {
  const double k = stretch(*this), u = unitsPerPoint;
  map::CGAffineTransform t;
  t.a = u / k;
  t.b = 0;
  t.c = 0;
  t.d = u;
  t.tx = center.x - size.width / 2 * u / k;
  t.ty = center.y - size.height / 2 * u;
  return t;
}

data::Point MapViewGeometry::mapPoint(data::Point v) const {
  const double k = stretch(*this), u = unitsPerPoint;
  return data::Point{center.x + (v.x - size.width / 2) * u / k, center.y + (v.y - size.height / 2) * u};
}

data::Rect MapViewGeometry::visibleRect() const {
  const data::Point a = mapPoint(data::Point{0, 0});
  const data::Point b = mapPoint(data::Point{size.width, size.height});
  const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return data::Rect{x, y, std::max(a.x, b.x) - x, std::max(a.y, b.y) - y};
}

std::optional<data::RasterView::Picture> MapViewGeometry::pixelsOver(const data::Rect& extent) const {
  const double k = stretch(*this), u = unitsPerPoint;
  const double columns = std::ceil(size.width), rows = std::ceil(size.height);
  // The negated comparisons also turn away NaN, and the upper bounds keep the casts below within
  // range.
  if (!(columns >= 1) || !(rows >= 1) || columns > 1e6 || rows > 1e6) return std::nullopt;
  const data::Point origin = mapPoint(data::Point{0, 0});
  return data::RasterView::within(origin, data::Point{u / k, u}, static_cast<std::int64_t>(columns),
                                  static_cast<std::int64_t>(rows), extent);
}

}  // namespace kestrow::app

namespace kestrow::app {

// A refusal needs a number not above 0; a missing view or a non-numeric scale yields no message
// here.
std::optional<toolkit::LocalizedText> Bridge::viewRefused(const Json& request) {
  const Json* view = RequestMembers::object(request, "view");
  const auto upp = view ? view->find("upp") : Json::const_iterator();
  if (!view || upp == view->end() || !upp->is_number() || upp->get<double>() > 0) return std::nullopt;
  return toolkit::L("kestrowbridge.mapcommands.units_per_point_not_above_0.6d0e3b",
                    {{"value", RequestMembers::sentValue(*upp, "/view/upp")}});
}

std::optional<MapViewGeometry> Bridge::view(const Json& request) {
  const Json* view = RequestMembers::object(request, "view");
  if (!view || viewRefused(request)) return std::nullopt;
  const std::optional<data::CRS> crs = session().app().document.displayCRS();
  // Without a display CRS the view counts as not geographic.
  return MapViewGeometry(*view, crs && crs->isGeographic);
}

}  // namespace kestrow::app
