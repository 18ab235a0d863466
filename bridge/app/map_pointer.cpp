// Identify and selection on the map page: what lies under a view point or
// inside a dragged rectangle, tested in view points so the tolerances do not
// change with the zoom.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/app.h"
#include "app/attribute_table.h"
#include "app/geometry.h"
#include "app/layer_titles.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "toolkit/panel_text.h"
#include "toolkit/echoed.h"

namespace kestrow::app {
namespace {

using data::Point;
using data::Rect;

// A layer re-read after its file changed keeps its old rendering when the new
// one fails, so the lists can be shorter than the features: past the end a
// colour counts as absent.
bool colourAbsent(const data::Rendering& rendering, std::size_t index) {
  // No list at all leaves every feature findable, while an empty list makes each index absent.
  const auto& colors = rendering.featureColors;
  if (!colors) return false;
  return index >= colors->size() || !(*colors)[index];
}

// The rendering's own radius wins where its list reaches index; past its end, or without a list,
// the style's common radius applies.
double radiusOf(const data::Layer& layer, std::size_t index) {
  const auto& radii = layer.rendering().featureRadius;
  if (radii && index < radii->size()) return (*radii)[index];
  return layer.style().pointRadius;
}

// The feature's parts in view points, into storage kept between features.
void mapParts(const data::Feature& feature, const map::CGAffineTransform& t, Geometry::Parts& out) {
  out.resize(feature.parts.size());
  for (std::size_t k = 0; k < feature.parts.size(); ++k) {
    std::vector<Point>& mapped = out[k];
    mapped.clear();
    for (const Point& p : feature.parts[k]) mapped.push_back(map::applying(p, t));
  }
}

bool anyVertexIn(const Geometry::Parts& parts, const Rect& r) {
  for (const auto& part : parts) {
    for (const Point& p : part) {
      if (r.contains(p)) return true;
    }
  }
  return false;
}

}  // namespace

// Returns the index of the topmost feature at the view point, or nothing. Features are tried from
// the last index down and the first hit ends the loop, so of two overlapping ones the higher index
// wins. A cheap box test in map units comes first, then the exact test in view points.
std::optional<std::int64_t> App::hits(const data::Layer& layer, const data::VectorData& data, Point at,
                                      const MapViewGeometry& view, double tol) const {
  const data::Rendering& rendering = layer.rendering();
  const map::CGAffineTransform t = view.transform();
  const map::CGAffineTransform back = view.inverse();
  const Point p = view.mapPoint(at);
  // A layer drawn as cells answers from its grid: the cell under the map point, with no tolerance
  // and no symbol radius.
  if (data.drawsCells(layer.style())) {
    for (const std::int64_t candidate : data.pointGrid->features(p)) {
      if (!colourAbsent(rendering, static_cast<std::size_t>(candidate))) return candidate;
    }
    return std::nullopt;
  }
  // The square around the click is 2 * tol wide, so the padding is twice the tolerance: tol 4 at
  // one unit per point pads the box by 8. The excess only lets more features through to the exact
  // test below.
  const Rect rm = map::applying(Rect{at.x - tol, at.y - tol, 2 * tol, 2 * tol}, back);
  const double padX = rm.absWidth(), padY = rm.absHeight();
  const auto& features = data.features();
  Geometry::Parts parts;
  for (std::size_t i = features.size(); i-- > 0;) {
    const data::Feature& feature = features[i];
    // Points skip the box test, because a feature's own radius can reach farther than the padding,
    // which knows only tol.
    if (data.kind() != data::GeometryKind::point) {
      const Rect& b = feature.bbox;
      // The range test is negated as a whole, so a NaN coordinate fails the comparisons and the
      // feature is skipped.
      if (b.isNull() || !(p.x >= b.minX() - padX && p.x <= b.maxX() + padX && p.y >= b.minY() - padY &&
                          p.y <= b.maxY() + padY))
        continue;
    }
    if (colourAbsent(rendering, i)) continue;
    bool hit = false;
    switch (data.kind()) {
      case data::GeometryKind::point: {
        // The tolerance counts from the symbol's rim: radius 5 and tol 4 accept a vertex up to 9
        // points away.
        const double reach = radiusOf(layer, i) + tol;
        for (const auto& part : feature.parts) {
          hit = hit || std::any_of(part.begin(), part.end(), [&](const Point& v) {
                  const Point q = map::applying(v, t);
                  return std::hypot(q.x - at.x, q.y - at.y) <= reach;
                });
        }
        break;
      }
      case data::GeometryKind::polygon:
        mapParts(feature, t, parts);
        // A click on the outline picks the polygon within the tolerance a
        // point's click has: the even-odd test alone leaves an edge to
        // rounding either way.
        hit = Geometry::evenOddContains(parts, at) || Geometry::nearLine(parts, at, tol, true);
        break;
      case data::GeometryKind::line:
      case data::GeometryKind::none:
        mapParts(feature, t, parts);
        hit = Geometry::nearLine(parts, at, tol);
        break;
    }
    if (hit) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

// Returns the indices of the features the view rectangle r touches. Boxes are compared in map
// units, against r carried back through the inverse; survivors are mapped to view points and
// tested by vertex, then by the checks of their kind. Unlike hits, it applies no tolerance.
std::set<std::int64_t> App::features(const data::Layer& layer, const data::VectorData& data, const Rect& r,
                                     const MapViewGeometry& view) const {
  const data::Rendering& rendering = layer.rendering();
  const map::CGAffineTransform t = view.transform();
  const Rect rm = map::applying(r, view.inverse());
  std::set<std::int64_t> found;
  const auto& features = data.features();
  if (data.drawsCells(layer.style())) {
    const std::int64_t n = data.pointGrid->featureCount();
    for (std::int64_t i = 0; i < n; ++i) {
      if (colourAbsent(rendering, static_cast<std::size_t>(i))) continue;
      const std::optional<Rect> cell = data.pointGrid->cellBounds(i);
      // Indices ascend, so the end of the set is the right hint and insertion takes constant time.
      if (cell && rm.intersects(*cell)) found.insert(found.end(), i);
    }
    return found;
  }
  // Four corners and the centre of r. They find a polygon that surrounds the rectangle, which has
  // neither a vertex inside it nor an edge across it.
  const Point probes[5] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()},
                           {r.maxX(), r.maxY()}, {r.midX(), r.midY()}};
  Geometry::Parts parts;
  for (std::size_t i = 0; i < features.size(); ++i) {
    const data::Feature& feature = features[i];
    if (!rm.intersects(feature.bbox)) {
      // A single point's box has no width, and the rectangle test alone
      // would miss it on the rectangle's edge.
      const bool pointInside = data.kind() == data::GeometryKind::point && feature.bbox.width == 0 &&
                               rm.contains(feature.bbox.origin());
      if (!pointInside) continue;
    }
    if (colourAbsent(rendering, i)) continue;
    mapParts(feature, t, parts);
    bool touched = anyVertexIn(parts, r);
    if (!touched) {
      switch (data.kind()) {
        case data::GeometryKind::point:
          break;
        case data::GeometryKind::polygon:
          touched = std::any_of(std::begin(probes), std::end(probes),
                                [&](const Point& probe) { return Geometry::evenOddContains(parts, probe); }) ||
                    Geometry::crosses(parts, r, true);
          break;
        case data::GeometryKind::line:
        case data::GeometryKind::none:
          touched = Geometry::crosses(parts, r, false);
          break;
      }
    }
    if (touched) found.insert(found.end(), static_cast<std::int64_t>(i));
  }
  return found;
}

// Vector layers are asked first, in document order, and the first hit ends the search; rasters are
// read only when no visible vector layer answers.
void App::identify(Point at, const MapViewGeometry& view) {
  std::shared_ptr<data::Layer> hitLayer;
  std::int64_t hitFeature = 0;
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (!layer->visible()) continue;
    const std::shared_ptr<data::VectorData> data = layer->vector();
    if (!data) continue;
    if (const std::optional<std::int64_t> hit = hits(*layer, *data, at, view, 4)) {
      hitLayer = layer;
      hitFeature = *hit;
      break;
    }
  }
  if (page == 4) {
    showPage(0, false);
  }
  if (hitLayer) {
    identified = map::MapRenderer::Identified{hitLayer->id(), hitFeature};
    inspector->showIdentified(hitLayer, hitFeature);
    return;
  }
  // A raster cell is no feature, so the earlier one is forgotten even when a cell is shown below.
  identified.reset();
  const Point p = view.mapPoint(at);
  const std::optional<data::CRS> displayCRS = document.displayCRS();
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (!layer->drawnIn(displayCRS) || !layer->isRaster()) continue;
    std::optional<data::DataSource::PixelValues> cell;
    // A failed read ends the search, so no cell of a later raster is presented in its place. An
    // empty result without an error moves on to the next raster.
    try {
      cell = data::DataSource::pixelValues(*layer, p, displayCRS);
    } catch (const data::DataError& e) {
      alert(toolkit::L("morvex.mainwindow.cannot_identify_a_cell_of.4e81c7",
                       {{"name", titleApart(document.layers(), *layer).value_or(toolkit::echoed(layer->name()))}})
                .text(),
            saidOfError(document.layers(), e).text());
      // The user pointed at a drawn cell: the panel says why none is shown.
      inspector->showNothingIdentified(saidOfError(document.layers(), e));
      return;
    }
    if (cell) {
      inspector->showIdentified(layer, cell->col, cell->row, std::move(cell->values), std::move(cell->names),
                                 std::move(cell->texts));
      return;
    }
  }
  inspector->showNothingIdentified();
}

// Turns a click or a drag into new selections. Candidate layers are taken one by one, each one's
// hits are combined with its present selection as the modifiers ask, and an attribute table
// limited to selected rows is refiltered last, once the selections are final.
void App::select(Point from, Point to, const std::set<std::string>& modifiers, const MapViewGeometry& view) {
  std::vector<std::shared_ptr<data::Layer>> candidates;
  for (const std::shared_ptr<data::Layer>& layer : document.layers()) {
    if (selectedLayerID && layer->id() == *selectedLayerID && layer->vector()) {
      // Replaces the visible layers gathered so far: a selected vector layer is the sole
      // candidate, and its visibility is not asked.
      candidates = {layer};
      break;
    }
    if (layer->visible() && layer->vector()) candidates.push_back(layer);
  }
  // Normalised so that a drag in either direction works: from (110, 110) to (90, 95) gives origin
  // (90, 95) and size 20 by 15.
  const Rect r{std::min(from.x, to.x), std::min(from.y, to.y), std::fabs(from.x - to.x), std::fabs(from.y - to.y)};
  const bool click = r.width < 3 && r.height < 3;
  const bool shift = modifiers.count("shift") > 0;
  for (const std::shared_ptr<data::Layer>& layer : candidates) {
    const std::shared_ptr<data::VectorData> data = layer->vector();
    std::set<std::int64_t> hit;
    if (click) {
      if (const std::optional<std::int64_t> one = hits(*layer, *data, from, view, 4)) hit.insert(*one);
    } else {
      hit = features(*layer, *data, r, view);
    }
    const std::set<std::int64_t>& current = layer->selection();
    std::set<std::int64_t> next;
    // The order makes shift beat ctrl and ctrl beat alt. With {1, 2} selected and {2, 3} hit,
    // shift gives {1, 2, 3}, ctrl {1, 3}, alt {1} and no modifier {2, 3}.
    if (shift) {
      std::set_union(current.begin(), current.end(), hit.begin(), hit.end(), std::inserter(next, next.end()));
    } else if (modifiers.count("ctrl")) {
      std::set_symmetric_difference(current.begin(), current.end(), hit.begin(), hit.end(),
                                    std::inserter(next, next.end()));
    } else if (modifiers.count("alt")) {
      std::set_difference(current.begin(), current.end(), hit.begin(), hit.end(), std::inserter(next, next.end()));
    } else {
      // An empty hit is taken over too, so a plain click or drag on nothing clears the layer.
      next = hit;
    }
    document.setSelection(std::move(next), layer);
    // hit is still whole here, since only next was moved from. Without shift, a click that finds a
    // feature empties the other candidates and skips those not yet tested; a drag goes through
    // them all.
    if (click && !hit.empty() && candidates.size() >= 2 && !shift) {
      for (const std::shared_ptr<data::Layer>& other : candidates) {
        if (other != layer) document.setSelection({}, other);
      }
      break;
    }
  }
  if (const std::shared_ptr<data::Layer> shown = table ? table->layer : nullptr; shown && table->selectedOnly) {
    const std::set<std::int64_t>& selection = shown->selection();
    if (std::any_of(table->rows.begin(), table->rows.end(),
                    [&](std::int64_t row) { return selection.count(row) == 0; }))
      table->applyFilter();
  }
}

}  // namespace kestrow::app
