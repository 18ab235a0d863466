#include "app/map_view_geometry.h"

#include <algorithm>

#include "app/app.h"
#include "app/bridge.h"
#include "map/map_renderer.h"

namespace kestrow::app {
namespace {

double member(const toolkit::Json& view, const char* key) {
  const auto it = view.find(key);
  if (it == view.end() || !it->is_number()) return 0;
  return it->get<double>();
}

}  // namespace

MapViewGeometry::MapViewGeometry(const toolkit::Json& view, bool geographic)
    : center{member(view, "cx"), member(view, "cy")},
      unitsPerPoint(std::max(1e-300, member(view, "upp"))),
      size{member(view, "width"), member(view, "height")},
      geographic(geographic) {}

map::CGAffineTransform MapViewGeometry::transform() const {
  return map::MapRenderer::transform(data::Rect{0, 0, size.width, size.height}, center, unitsPerPoint, geographic);
}

data::Rect MapViewGeometry::visibleRect() const {
  const map::CGAffineTransform back = transform().inverted();
  const data::Point a = map::applying(data::Point{0, 0}, back);
  const data::Point b = map::applying(data::Point{size.width, size.height}, back);
  const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return data::Rect{x, y, std::max(a.x, b.x) - x, std::max(a.y, b.y) - y};
}

}  // namespace kestrow::app

namespace kestrow::app {

std::optional<MapViewGeometry> Bridge::view(const Json& request) {
  if (!request.is_object()) return std::nullopt;
  const auto it = request.find("view");
  if (it == request.end() || !it->is_object()) return std::nullopt;
  const std::optional<data::CRS> crs = session().app().document.displayCRS();
  return MapViewGeometry(*it, crs && crs->isGeographic);
}

}  // namespace kestrow::app
