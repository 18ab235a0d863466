#pragma once
// Lines and polygons cut where a display system's Earth ends: at the edge of
// its area of use (the same area the raster view draws rasters within) and
// at its seam, the meridian opposite its centre where a world map's two
// sides meet. A feature crossing either is drawn as the pieces on the map,
// never as a band across it or a smear towards a pole at infinity; the
// pieces are the feature's shape for drawing, identify and selection alike.

#include <memory>
#include <optional>
#include <vector>

#include "data/crs.h"
#include "data/geometry.h"
#include "data/reprojector.h"
#include "data/raster_view.h"

namespace kestrow::data {

class EarthCut {
 public:
  // None when the display states no area of use or the source's positions
  // cannot be placed on the Earth.
  static std::optional<EarthCut> make(const CRS& source, const CRS& display);

  // The parts (in the source's coordinates) cut to the display's Earth:
  // rings cut as areas, the others as lines. Parts already inside come back
  // unchanged.
  std::vector<std::vector<Point>> cut(const std::vector<std::vector<Point>>& parts, bool rings) const;

  // The converted parts (in the display's coordinates) cut to the rectangle
  // a raster in the display is drawn within, so that both end at one edge.
  std::vector<std::vector<Point>> within(const std::vector<std::vector<Point>>& parts, bool rings) const;

  // Intervals of longitude that are drawn, before shifts by whole turns.
  struct Window {
    double west = 0, east = 0;
  };
  const std::vector<Window>& windows() const { return windows_; }
  double south() const { return south_; }
  double north() const { return north_; }

 private:
  std::vector<Window> windows_;
  double south_ = -90, north_ = 90;
  std::optional<Rect> drawn_;
  // Between the source and degrees, for a source that is not in degrees.
  std::shared_ptr<Reprojector> toDegrees_, fromDegrees_;
};

}  // namespace kestrow::data
