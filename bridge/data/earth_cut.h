#pragma once
// Lines and polygons cut where a display system's Earth ends: at the edge of
// its area of use (the same area the raster view draws rasters within) and
// at its seam, the meridian opposite its centre where a world map's two
// sides meet. A feature crossing either is drawn as the pieces on the map,
// never as a band across it or a smear towards a pole at infinity; the
// pieces are the feature's shape for drawing, identify and selection alike.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/crs.h"
#include "data/geometry.h"
#include "data/geometry_clipping.h"
#include "data/map_display.h"
#include "data/outermost_scope.h"
#include "data/reprojector.h"
#include "data/raster_view.h"

namespace kestrow::data {

class EarthCut {
 public:
  // A display that states no area of use shows the whole Earth. None where
  // the source's positions cannot be placed on the Earth.
  static std::optional<EarthCut> make(const CRS& source, const CRS& display);
  // `make`'s cut with conversions of its own, never a copy `MadeOnce` shares:
  // for a holder that keeps it past the scope and converts on other threads
  // (a raster view drawn while another is).
  static std::optional<EarthCut> makeOwn(const CRS& source, const CRS& display) { return makeAfresh(source, display); }
  // The cut of a layer shown in `display`: `make`'s where the layer is
  // converted into it (`converted`); where it is read in its own system, a
  // geographic one's is a map in degrees', which shows the whole world
  // whatever the system's stated area, as it shows a raster, and ends at
  // 180°.
  static std::optional<EarthCut> forLayer(const CRS& source, const CRS& display, bool converted);
  // The cut a map of results is drawn through: as `make`'s, but a polar
  // plane takes its shapes to a degree short of the other pole, beyond the
  // area GDAL states for it, as it takes the map's points.
  static std::optional<EarthCut> forMaps(const CRS& source, const CRS& display);
  // While one lives on its thread, the cut of a pair of systems is made once
  // and copied after: an add of a file's many layers of one system asks for
  // it per layer, and each making asks PROJ's database for three
  // conversions. The copies share those conversions, so they stay on the
  // thread, within the scope.
  class MadeOnce;

  // The parts (in the source's coordinates) cut to the display's Earth:
  // rings cut as areas, the others as lines. Parts already inside come back
  // unchanged. `lost`, where given, is set where the cut leaves some of them
  // out (a position beyond the area's parallels or meridians, or with no
  // place on the Earth), not where it only parts them at a seam.
  std::vector<std::vector<Point>> cut(std::vector<std::vector<Point>> parts, bool rings, bool* lost = nullptr) const;

  // The converted parts (in the display's coordinates) cut to the rectangle
  // a raster in the display is drawn within, so that both end at one edge.
  // On a polar plane a ring loses the slits it goes out and straight back
  // along: a ring stored cut at 180° runs down one side of that meridian
  // and up the other, which the plane puts on one line, and its outline
  // would draw a line across its fill there.
  // `lost`, where given, is set where some of them lie beyond the rectangle.
  std::vector<std::vector<Point>> within(const std::vector<std::vector<Point>>& parts, bool rings,
                                         bool* lost = nullptr) const;

  // The lines an area's outline is drawn along (in the source's
  // coordinates, as the rings are): its rings without their edges along a
  // meridian where the world is cut, the source's seam (180° in degrees) or
  // the display's. Such an edge bounds no land: it is where a file stored a
  // shape in pieces (Russia's either side of 180°) or where two features
  // meet only because the world was cut there, and drawn it is a line across
  // the map. None where no edge lies along one.
  std::optional<std::vector<std::vector<Point>>> outlineOf(const std::vector<std::vector<Point>>& rings) const;

  // A polygon (its outer ring, then its holes) cut as `cut` cuts rings, one
  // polygon for each piece of the outer ring with the pieces of its holes
  // that the same window cuts, so that a hole stays a hole of the piece it
  // lies in.
  using Polygon = std::vector<std::vector<Point>>;
  std::vector<Polygon> cutPolygon(Polygon polygon) const;
  // A feature's polygons (in the source's coordinates) with those stored in
  // halves either side of 180° joined into one on a polar plane, as `cut`
  // joins rings; cut each of them with `cutPolygon`.
  std::vector<Polygon> joinedRoundThePole(const std::vector<Polygon>& polygons) const;
  // The converted polygon cut as `within` cuts rings; nothing when its outer
  // ring lies outside.
  std::vector<Polygon> withinPolygon(const Polygon& polygon) const;

  // Which positions, in the source's coordinates, lie on the display's
  // Earth, longitudes taken round the world: a hair inside the parallels
  // that bound it, so that a grid meeting it only along one is off it, and a
  // hair past its meridians, where a seam's two sides meet. A raster's
  // cells are drawn and found only there, as shapes are cut to it.
  std::vector<bool> onTheEarth(std::vector<double> xs, std::vector<double> ys) const;

  // Whether a part in degrees jumps by more than half the world between
  // neighbours and is whole read the short way, as a file stores a shape
  // across 180° (177°, 180°, -179.6°); a cap's rim from 180° to -180° is not.
  static bool readTheShortWay(const std::vector<std::vector<Point>>& parts);
  // Whether parts in the source's own coordinates, shown in that system,
  // reach past the map its world shows, so that the cut reads them as it
  // reads them converted from another system: one reading of a shape,
  // whichever system it was stored in. They do where they are stored
  // across its seam, read the short way (in a world plane, Web Mercator's
  // metres, a part whose x jumps by more than half the world, as a file
  // converted from degrees stores a box from 170° to 190°: x from
  // 18924313 m to -18924313 m); past its edge (in degrees past 180°, in a
  // world plane each point taken in the turn its own x places it); or
  // beyond the parallels its area ends at all round the world (Web
  // Mercator's 85.06°). A map ends at its edge and shows what lies beyond
  // at its other edge (170° to 190° is two pieces, one at each edge), as it
  // shows a shape stored in degrees; what lies beyond its parallels is cut
  // there.
  bool storedPastItsMap(std::vector<std::vector<Point>> parts) const;
  // Points (in the source's coordinates) where they lie on the Earth, in
  // the one world of the source's map: one stored past that map's edge (in
  // degrees past 180°, in a world plane past its edge) is taken the whole
  // turns back that bring it onto the map, as the cut reads a shape stored
  // there, so that 185° in degrees is drawn at 175° W in every display.
  // Others, those with no place on the Earth, and every point of a national
  // or a polar plane, stay as stored; so does every point of a layer with
  // one beyond a pole, which is not in degrees whatever it is read as.
  // Whether any moved.
  bool ontoItsWorld(std::vector<Point>& points) const;

  // Intervals of longitude that are drawn, before shifts by whole turns.
  struct Window {
    double west = 0, east = 0;
  };
  const std::vector<Window>& windows() const { return windows_; }
  double south() const { return south_; }
  double north() const { return north_; }
  // Whether every longitude is drawn (a polar map): no meridian bounds it.
  bool wholeTurn() const { return wholeTurn_; }

 private:
  static std::optional<EarthCut> makeAfresh(const CRS& source, const CRS& display);
  std::vector<Window> windows_;
  double south_ = -90, north_ = 90;
  // A polar map draws every longitude and is whole across every meridian: a
  // feature is cut at its latitudes only, and one across 180° stays one.
  bool wholeTurn_ = false;
  // Whether the area goes all round the world between its parallels (Web
  // Mercator's, Robinson's), not only part of the way (the Pacific
  // Mercator's).
  bool roundTheWorld_ = false;
  // Where a parallel or a meridian is a curve (any projected map without a
  // seam), a long edge is given a point every degree before it converts.
  bool bends_ = false;
  // A source that is a world plane with a seam: x runs with longitude, one
  // turn in the plane's width (the same at every latitude in a cylinder,
  // `sourceTurn_`; at each latitude's own in Robinson or Mollweide), its
  // centre meridian `sourceCentre_`, so a ring stored past the plane's edge is read on
  // along it, not wrapped back, and a step across the whole plane (a cap's
  // rim stored edge to edge) stays a whole turn.
  std::optional<MapDisplay::Turn> sourceTurn_;
  std::optional<double> sourceCentre_;
  double sourceCentreX_ = 0;
  std::optional<Rect> drawn_;
  // The meridians, in degrees, where the source's or the display's world is
  // cut: an area's edge along one is drawn filled but not outlined.
  std::vector<double> cutMeridians_;

  // The parts in degrees, each in the turn its own x places it; a point a
  // hair past the plane's edge is moved onto it in `parts` too, and one
  // further past into the plane, where it converts.
  std::vector<std::vector<Point>> inDegrees(std::vector<std::vector<Point>>& parts) const;
  // As `inDegrees`, before a part stored across 180° is read the short way.
  std::vector<std::vector<Point>> inTheirTurns(std::vector<std::vector<Point>>& parts) const;
  // The points of a part that the plane's inverse found no place for
  // (`degrees`, as converted from `stored`), found from inside the plane:
  // each one's index and its x there, where the part is moved to convert.
  std::vector<std::pair<std::size_t, double>> backIntoThePlane(const std::vector<Point>& stored,
                                                               std::vector<Point>& degrees) const;
  // Parts in degrees converted back to the source's coordinates (where it is
  // not in degrees), points on the source plane's own seam kept a hair on
  // their side, where its inverse finds them.
  void backToTheSource(std::vector<std::vector<Point>>& parts) const;
  // A part in degrees with its points on the edges of the window it lies in
  // moved `inside` it.
  void keptInsideItsWindow(std::vector<Point>& part, double inside) const;
  // The parts in the source's coordinates, with their long edges given a
  // point every degree; the parts themselves where no edge needs one.
  std::vector<std::vector<Point>> bent(const std::vector<std::vector<Point>>& parts,
                                       std::vector<std::vector<Point>> degrees) const;
  bool onTheMap(const std::vector<std::vector<Point>>& inDegrees) const;
  // Whether some of the parts in degrees lies beyond the area, read as the
  // cut reads them: each part whole within one stretch of longitudes the
  // windows draw side by side (round the world where they meet across a
  // seam), every position within the parallels.
  bool reachesBeyond(const std::vector<std::vector<Point>>& inDegrees) const;
  // Whether a position in degrees lies `inward` inside the area's latitudes
  // (a pole is no edge) and within `outward` of a window's longitudes (or
  // their whole turns round the world, where `anyTurn`).
  bool contains(const Point& degrees, double inward, double outward, bool anyTurn) const;
  // Each window's turns that meet longitudes from `west` to `east`, as the
  // rectangle drawn and the shift back to the part's own turn.
  void eachWindow(double west, double east, const std::function<void(const Geometry::Rect&, double)>& each) const;
  std::optional<Geometry::Rect> drawnWithRounding() const;
  // Between the source and degrees, for a source that is not in degrees.
  std::shared_ptr<Reprojector> toDegrees_, fromDegrees_;
};

class EarthCut::MadeOnce : public OutermostScope<EarthCut::MadeOnce> {
 public:
  MadeOnce() = default;

 private:
  friend class EarthCut;
  std::map<std::pair<std::string, std::string>, std::optional<EarthCut>> made_;
};

// The parts of a feature in a display whose world map has a seam, drawn
// where a view from x = `west` to `east` shows them: each part moved by the
// whole turns (of `width`, the central meridian at x = `centre`) that bring
// it in, left out where none does. Rings the cut parted at a seam are joined
// again where the view shows both sides of it, so that a shape across the
// seam is one shape, with no outline along the seam.
std::vector<std::vector<Point>> carriedIntoView(const std::vector<std::vector<Point>>& parts, bool rings, double centre,
                                                double width, double west, double east);

}  // namespace kestrow::data
