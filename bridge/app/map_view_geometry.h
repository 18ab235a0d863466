#pragma once
// The host's map view as a request carries it under "view": the map point at
// the view's middle, map units per view point and the view's size in points;
// the geographic flag comes from the map document, not from the host.

#include <optional>

#include "data/geometry.h"
#include "data/map_document.h"
#include "data/raster_view.h"
#include "map/affine_transform.h"
#include "toolkit/json_coding.h"

namespace kestrow::app {

struct MapViewGeometry {
  data::Point center;
  // Never below 1e-300.
  double unitsPerPoint = 1;
  data::Size size;
  bool geographic = false;

  // Each member a JSON number taken as it is; missing or of another type, 0.
  MapViewGeometry(const toolkit::Json& view, bool geographic);

  // Map units to view points.
  map::CGAffineTransform transform() const;
  // View points to map units, written out rather than inverted: a view of
  // very few units per point would overflow the determinant of the inversion.
  map::CGAffineTransform inverse() const;
  data::Point mapPoint(data::Point viewPoint) const;
  // The smallest map rectangle that holds both corners of the view.
  data::Rect visibleRect() const;
  // The view's own pixels, one a point, that cover `extent`: where a
  // resampled raster is drawn for this view and identify looks at it.
  std::optional<data::RasterView::Picture> pixelsOver(const data::Rect& extent) const;
};

}  // namespace kestrow::app
