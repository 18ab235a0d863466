// What the host paints a layer from: its geometry as flat coordinate lists in
// map units, colours as text and rasters or cell pictures as PNG images; and
// the scale and pointer texts shown beside the map.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/bridge.h"
#include "data/map_display.h"
#include "data/symbology.h"
#include "map/png_writer.h"
#include "toolkit/base64.h"
#include "toolkit/num.h"

namespace kestrow::app {
namespace {

using data::Point;
using toolkit::Json;

// The shared writer would turn a NaN into null inside a number list, which a
// host reading numbers cannot take: a non-finite number travels as null on
// its own and is left out of coordinate lists.
Json finiteOrNull(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json rectangle(const data::Rect& r) {
  if (!r.isFinite()) return nullptr;
  return Json::array({r.minX(), r.minY(), r.maxX(), r.maxY()});
}

template <typename Points>
Json flat(const Points& points) {
  Json list = Json::array();
  auto& numbers = list.get_ref<Json::array_t&>();
  numbers.reserve(2 * std::size(points));
  for (const Point& p : points) {
    // A point the data layers could not convert is NaN.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    numbers.emplace_back(p.x);
    numbers.emplace_back(p.y);
  }
  return list;
}

Json colourText(const std::optional<data::RGB>& colour) {
  if (!colour) return nullptr;
  return Bridge::hexString(*colour);
}

Json pngText(const data::CGImage& image) { return toolkit::base64(map::PNGWriter::png(image)); }

// One colour per feature: the rendering's, null where it has none (its list
// may be shorter than the features after a failed re-rendering), or the
// fill for every feature without a list.
Json colours(const data::Layer& layer, std::size_t count) {
  const auto& list = layer.rendering().featureColors;
  Json out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(count);
  const Json fill = Bridge::hexString(layer.style().fill);
  for (std::size_t i = 0; i < count; ++i) {
    if (!list) {
      items.push_back(fill);
    } else {
      items.push_back(i < list->size() ? colourText((*list)[i]) : Json(nullptr));
    }
  }
  return out;
}

void drawCells(const data::Layer& layer, const data::PointGrid& grid, Json& out) {
  const data::LayerStyle& style = layer.style();
  const data::CGImageRef& picture = layer.rendering().cellImage;
  out["cells"] = true;
  Json cells = Json::array();
  auto& items = cells.get_ref<Json::array_t&>();
  const std::int64_t n = grid.featureCount();
  items.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const auto corners = grid.corners(i);
    items.push_back(corners ? flat(*corners) : Json(nullptr));
  }
  // A cell the display's seam or edge parts (null among the corners) is
  // drawn as its pieces: per feature, its closed rings, flat.
  if (!grid.pieces.empty()) {
    Json pieces = Json::array();
    auto& each = pieces.get_ref<Json::array_t&>();
    each.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      Json rings = Json::array();
      for (const auto& ring : grid.rings(i)) rings.push_back(flat(ring));
      each.push_back(std::move(rings));
    }
    out["pieces"] = std::move(pieces);
  }
  if (picture) {
    out["image"] = pngText(*picture);
    out["imageBounds"] = rectangle(grid.bounds());
  } else {
    out["corners"] = cells;
    out["colors"] = colours(layer, static_cast<std::size_t>(n));
  }
  out["cellStroke"] = colourText(data::Symbology::shownCellOutline(style, layer.rendering()));
  out["smallestOutlinedCell"] = 3;
  out["features"] = std::move(cells);
}

void drawFeatures(const data::Layer& layer, const data::VectorData& data, Json& out) {
  const data::LayerStyle& style = layer.style();
  const auto& features = data.features();
  Json shapes = Json::array();
  auto& items = shapes.get_ref<Json::array_t&>();
  items.reserve(features.size());
  for (const data::Feature& feature : features) {
    Json parts = Json::array();
    for (const auto& part : feature.parts) parts.push_back(flat(part));
    items.push_back(std::move(parts));
  }
  out["features"] = std::move(shapes);
  out["colors"] = colours(layer, features.size());
  if (data.kind() == data::GeometryKind::point) {
    const auto& list = layer.rendering().featureRadius;
    Json radii = Json::array();
    for (std::size_t i = 0; i < features.size(); ++i)
      radii.push_back(finiteOrNull(list && i < list->size() ? (*list)[i] : style.pointRadius));
    out["radii"] = std::move(radii);
  } else {
    const bool polygon = data.kind() == data::GeometryKind::polygon;
    out["lineWidth"] = finiteOrNull(polygon ? style.lineWidth : std::max(1.0, style.lineWidth));
    out["noFill"] = style.noFill;
  }
  const bool filled = data.kind() == data::GeometryKind::point || (data.kind() == data::GeometryKind::polygon && !style.noFill);
  out["stroke"] = colourText(filled ? data::Symbology::shownOutline(style, layer.rendering()) : style.stroke);
}

}  // namespace

Json App::drawing(const data::Layer& layer) const {
  Json out = Json::object();
  out["id"] = layer.idText();
  out["key"] = drawKey(layer);
  out["opacity"] = finiteOrNull(layer.style().opacity);
  out["extent"] = rectangle(layer.extent);
  if (const std::shared_ptr<data::RasterData> raster = layer.raster()) {
    out["kind"] = "raster";
    // A raster the display system has no place for is kept, not drawn, and
    // its drawing says why in the words the import said it: a bare null
    // image left the host to guess.
    const bool placed = !layer.outside(document.displayCRS());
    // Decided before encoding: a picture of bytes the file no longer holds
    // is not drawn (its drawing says why), and costs no PNG.
    const data::CGImageRef image = placed ? layer.drawableImage() : nullptr;
    out["image"] = image ? pngText(*image) : Json(nullptr);
    if (!placed) {
      out["outside"] = keptNotDrawn(layer);
      // Its extent counts in its own system's units, which mean nothing on
      // the map: it has no place there, and is placed in degrees instead.
      out["extent"] = nullptr;
      if (const std::optional<data::Rect> r = layer.lonLatRect(); r && r->isFinite()) {
        out["lonLatExtent"] = rectangle(*r);
      }
    }
    return out;
  }
  const std::shared_ptr<data::VectorData> data = layer.vector();
  out["kind"] = std::string(data::GeometryKinds::rawValue(data->kind()));
  if (data->drawsCells(layer.style())) {
    drawCells(layer, *data->pointGrid, out);
  } else {
    drawFeatures(layer, *data, out);
  }
  return out;
}

std::string App::scaleText(const MapViewGeometry& view, double dpi) const {
  const std::optional<data::CRS> crs = document.displayCRS();
  if (!crs || document.layers().empty() || !(dpi > 0)) return "";
  const double k = view.geographic ? std::max(std::cos(view.center.y * M_PI / 180), 0.1) : 1.0;
  double ground = 1;
  if (crs->isGeographic) {
    ground = 111320 * k;
  } else if (const std::optional<double> factor = data::MapDisplay::groundFactor(view.center.x, view.center.y, *crs)) {
    ground = *factor;
  } else if (crs->metresPerUnit) {
    ground = *crs->metresPerUnit;
  }
  const double d = (view.unitsPerPoint / k) * ground / (0.0254 / dpi);
  if (!std::isfinite(d) || !(d > 0)) return "";
  const double n = d > 1000 ? std::round(d / 1000) * 1000 : std::round(d);
  // A view of less than half a unit of ground to a unit of screen has no
  // scale of this form: "1 : 0" reads as no scale at all.
  if (!(n >= 1)) return "";
  return "1 : " + toolkit::Num::printfFixed(n, 0);
}

namespace {

constexpr double kFarthestPlace = 1e15;

}  // namespace

std::string App::pointerText(const std::optional<Point>& point) const {
  // A view too large for a double (a host's 1e400) has no place to name.
  if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) return "";
  const std::optional<data::CRS> crs = document.displayCRS();
  if (crs && crs->isGeographic) {
    // Past the edge of the world the view still has points, but no place on
    // the Earth is there.
    if (!(std::fabs(point->x) <= 180) || !(std::fabs(point->y) <= 90)) return "";
    return toolkit::Num::printfFixed(std::fabs(point->x), 5) + "°" + (point->x < 0 ? "W" : "E") + ", " +
           toolkit::Num::printfFixed(std::fabs(point->y), 5) + "°" + (point->y < 0 ? "S" : "N");
  }
  // A coordinate too large to be a place in any unit a map is drawn in names
  // none (the Earth is 4e7 metres round, 1.6e9 inches): past 1e15 a double
  // no longer holds the tenth the text gives, and 1e308 is 309 digits.
  if (!(std::fabs(point->x) < kFarthestPlace) || !(std::fabs(point->y) < kFarthestPlace)) return "";
  return toolkit::Num::printfFixed(point->x, 1) + ", " + toolkit::Num::printfFixed(point->y, 1);
}

}  // namespace kestrow::app
