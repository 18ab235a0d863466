#pragma once
// Draws a map document's layers onto a drawing surface through a view
// transform: rasters as images, vector layers as styled paths and point
// symbols, point grids as filled cells, and highlights over the selected and
// identified features. Geometry is kept as paths in map units per layer data
// object, so zooming and panning never rebuild it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/layer.h"
#include "data/map_document.h"
#include "data/point_grid.h"
#include "data/rgb.h"
#include "data/uuid.h"
#include "map/affine_transform.h"
#include "map/drawing_surface.h"
#include "map/path.h"

namespace kestrow::map {

class MapRenderer final {
 public:
  struct Identified {
    data::UUID layer;
    std::int64_t feature = 0;
    friend bool operator==(const Identified&, const Identified&) = default;
  };

  MapRenderer() = default;

  // The area being drawn, in surface points; every culling test uses it.
  CGRect clip = CGRect::zero();
  // Highlighted even when not selected, and more heavily.
  std::optional<Identified> identified;
  bool drawsHighlights = true;
  double legendFontSize = 11.0;
  std::optional<std::string> legendFont;
  bool forPrint = false;
  // Black outlines of unfilled polygons turn white over a dark map.
  bool darkBackground = false;

  // The colour of every highlight: the first of "Set1"'s nine colours.
  static const data::RGB& highlight();

  // Map units to surface points: `center` on the middle of `rect`, one point
  // spanning `unitsPerPoint` map units vertically; on a geographic map a
  // degree of longitude shrinks with the cosine of the centre's latitude
  // (never below 0.1). No check of `unitsPerPoint`: zero or NaN gives
  // non-finite coordinates, which the surface leaves out.
  static CGAffineTransform transform(const CGRect& rect, CGPoint center, double unitsPerPoint, bool geographic);

  // Every visible layer, the last listed first, each bracketed by its
  // opacity, with its highlights above it at full opacity. No clip, no
  // background: the caller clips.
  void drawLayers(const data::MapDocument& document, DrawingSurface& surface, const CGAffineTransform& transform);
  void drawLayers(const std::vector<std::shared_ptr<data::Layer>>& layers, DrawingSurface& surface,
                  const CGAffineTransform& transform);
  // Drops the caches of every layer not in the set.
  void prune(const std::set<data::UUID>& keeping);
  // One path per feature in map units, built on first use; the caller has
  // checked that the cache belongs to `data`.
  const std::vector<CGPathRef>& paths(const data::Layer& layer, const data::VectorData& data);

  // Paths built since the renderer was made, to see the caches at work.
  std::int64_t pathBuilds() const { return pathBuilds_; }

 private:
  void draw(const std::shared_ptr<data::VectorData>& data, const data::Layer& layer, DrawingSurface& surface,
            const CGAffineTransform& transform);
  void drawHighlights(const data::VectorData& data, const data::Layer& layer, DrawingSurface& surface,
                      const CGAffineTransform& transform);
  void drawCells(const data::PointGrid& grid, const data::Layer& layer, DrawingSurface& surface,
                 const CGAffineTransform& transform);
  void drawPoints(const data::VectorData& data, const data::Layer& layer, DrawingSurface& surface,
                  const CGAffineTransform& transform);
  CGPathRef makePath(const data::Feature* first, std::size_t count, bool closed);

  std::map<data::UUID, CGPathRef> paths_;
  std::map<data::UUID, std::vector<CGPathRef>> featurePaths_;
  // Held, not just remembered by address: a freed object's address may be
  // reused by new data, which must not pass for the cached one.
  std::map<data::UUID, std::shared_ptr<const data::VectorData>> pathsOf_;
  std::int64_t pathBuilds_ = 0;
};

}  // namespace kestrow::map
