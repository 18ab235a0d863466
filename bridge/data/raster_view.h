#pragma once
// A raster as a display system shows it: which display positions show which
// cell, the rectangle it is drawn in, and the values its cells hold. The
// picture, identify, the information sheet, the stretch and the data tools
// all go through it, so a cell is drawn exactly where identify finds it and
// holds the same value for each of them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gdal.h>

#include "data/crs.h"
#include "data/geometry.h"
#include "data/grid_geometry.h"
#include "data/reprojector.h"

namespace kestrow::data {

class EarthCut;

// The area where a system may be used, in degrees (west > east where it
// crosses the date line): PROJ's own for a world or polar system, widened by
// kRegionalMargin on every side for a regional one (a zone, a national
// grid); none when the system states none. Every layer, of any kind, is
// drawn and found within it: rasters and vectors are cut at one line.
struct AreaInDegrees {
  double west = -180, south = -90, east = 180, north = 90;
};
// How far past its stated area, in degrees, a regional system is used. A
// UTM zone's area is its 6° strip, yet the data a user shows in one lie
// across its borders: North Carolina's counties, 84.3–75.5° W, shown in
// zone 17N (84–78° W); survey points a few centimetres south of the
// equator in a northern zone. Three degrees keeps such data on the map;
// further out a zone's scale error grows past a percent and keeps growing,
// and the area's meaning with it. A world or polar system gets none: its
// area is where its projection ends.
inline constexpr double kRegionalMargin = 3;
std::optional<AreaInDegrees> areaOfUseInDegrees(const CRS& crs);
// The area as PROJ states it, before any margin: what a user reads in the
// register (projinfo), against which the part shown is told.
std::optional<AreaInDegrees> statedAreaInDegrees(const CRS& crs);
// Whether a system whose area PROJ states so is used kRegionalMargin beyond
// it: a regional one, not a world or polar one.
bool usedPastItsArea(const AreaInDegrees& stated);
// Whether a point in degrees lies within an area (across the date line too).
bool within(const AreaInDegrees& area, double lon, double lat);

// The rectangle of a system's own coordinates (x the longitude or easting)
// that covers its area of use in degrees (areaOfUseInDegrees);
// none when the system states none or it cannot be transformed.
std::optional<Rect> areaOfUse(const CRS& crs);

// How a band's stored numbers become the values shown and analysed: cells of
// the mask, of the no-data value and that are not finite are missing (NaN),
// the rest are scaled and offset as the band says.
class BandValues {
 public:
  explicit BandValues(GDALRasterBandH band);
  double operator()(double stored, std::uint8_t mask = 255) const;
  bool scaled() const { return scaled_; }
  // The no-data value as the values are given, scaled and offset alike, to
  // the decimals `text` tells a value by.
  std::optional<double> noData() const;
  // The no-data value as the file stores it: a code, never scaled.
  std::optional<double> storedNoData() const {
    if (!hasNoData_) return std::nullopt;
    return noData_;
  }
  // The stored range [lo, hi] as values.
  std::pair<double, double> range(double lo, double hi) const;
  // A cell's value as a reader is told it (`value` read from `stored`): its
  // category's name where the band names one; else the shortest text of
  // the value at the precision the band holds: a single-precision float's
  // own digits; a scaled integer's to the decimals of its scale and offset
  // without the binary noise of the product (22.8, not 22.800000000000004);
  // a scaled float's to the fewest decimals at which no two stored floats
  // read alike (`stored` NaN: the one `value` comes from); empty for a
  // missing value.
  std::string text(double value, double stored) const;
  // The categories cells are told by, as their stored codes and names, the
  // unnamed left out; none for a scaled band, whose values are no codes.
  std::vector<std::pair<std::int64_t, std::string>> categories() const;
  // A number in the band's values, as a cell holding it is told, but never
  // by a category's name: the range, the stretch, a class.
  std::string number(double value) const;
  // The text of a bound between two classes of `values` (NaN ignored; the
  // whole band's `range` counted with them) at `at`, which belongs to the
  // class below where `closesBelow` is set, else to the one above: the
  // number of a value it is; else `at` to the fewest decimals, from those a
  // legend shows it by, at which every value's number reads on its side
  // (no higher for the class below, no lower for the one above); at most
  // the band's own number of it.
  std::string bound(double at, bool closesBelow, const std::vector<double>& values,
                    const std::optional<std::pair<double, double>>& range = std::nullopt) const;

 private:
  GDALDataType type_ = GDT_Float64;
  std::vector<std::string> categories_;
  bool hasNoData_ = false;
  double noData_ = 0;
  bool scaled_ = false;
  double scale_ = 1, offset_ = 0;
};

class RasterView {
 public:
  // The view of a grid in `source` shown in `display` (either may be absent:
  // the grid is then shown as it stands).
  RasterView(const GridGeometry& grid, const std::optional<CRS>& source, const std::optional<CRS>& display);

  // Whether the cells must be resampled to be drawn: another system, a
  // rotated grid, or longitudes beyond ±180° brought back onto the world.
  bool resampled() const { return resampled_; }
  // False when the source's system cannot be converted to the display's.
  bool convertible() const { return convertible_; }
  const GridGeometry& grid() const { return grid_; }
  const std::optional<CRS>& display() const { return display_; }

  // The cell under a display position: none off the grid, and none where the
  // position has no place on the Earth (its conversion to the source system
  // does not come back to it), such as the corners of a world system.
  std::optional<std::pair<std::int64_t, std::int64_t>> cellAt(double x, double y) const;
  // The cells under many positions at once, as row × width + column, or −1.
  std::vector<std::int64_t> cellsAt(std::vector<double> xs, std::vector<double> ys) const;

  // A degree grid's rows past a pole, drawn and found only up to it: those
  // wholly beyond it, the cells wholly beyond it (beyondAPole's, the count
  // Raster to grid leaves out; a turned grid may have such cells and no
  // such row), and whether a row crosses it.
  struct PastAPole {
    std::int64_t rows = 0;
    std::int64_t cells = 0;
    bool crossed = false;
  };
  // The north pole's, then the south's; none for a grid in another system.
  std::pair<PastAPole, PastAPole> pastThePoles() const;
  // Whether a degree grid's cell lies wholly beyond a pole: it has no place
  // on the Earth, and is neither drawn, found, counted in the range nor
  // made a point.
  bool beyondAPole(std::int64_t column, std::int64_t row) const;
  // Whether a degree grid wider than a turn has its cell drawn under another
  // a whole turn on: where its centre lies, brought within ±180°, the view
  // draws and finds that other cell, so it is neither drawn, found nor made
  // a point, which would stand where identify finds another value.
  bool underATurnOn(std::int64_t column, std::int64_t row) const;
  // The cells underATurnOn leaves out, counted once for every reader that
  // says them (the sheet, Raster to grid's note), and the columns all of
  // whose cells on the Earth are among them.
  struct UnderATurn {
    std::int64_t columns = 0;
    std::int64_t cells = 0;
  };
  UnderATurn underATurn() const;
  // The place a cell stands at as a point (Raster to grid's), where
  // identify finds it: its centre, a degree grid's longitude brought within
  // ±180° as the view draws it. A degree grid's cell whose centre lies on or
  // past a pole, though part of it is on the Earth, stands at the centre of
  // that part: clamped to the pole, every such cell of a row would stand at
  // one place, which a polar display shows as one point and identify as one
  // cell. None for a cell wholly beyond a pole or under another a turn on.
  std::optional<Point> pointOf(std::int64_t column, std::int64_t row) const;

  // Where a projected display's area cuts a grid warped into it (a zone's
  // strip, a polar cap, Mercator's square), in the grid's own coordinates:
  // the spans of x, west to east, and the latitudes (or y) of the part of
  // it whose places lie within the area. That part is drawn and found but
  // for a degree grid's cells under others a whole turn on, which are the
  // turn's cut (underATurn), not the area's: a grid wider than a turn keeps
  // its own longitudes here, and a zone across 180° a span on either side
  // of it. None where the area holds the whole grid or none of it; a
  // degree grid's rows past a pole are the pole's cut (pastThePoles).
  struct AreaCut {
    std::vector<std::pair<double, double>> spans;
    double south = 0, north = 0;
    // The spans and band bound the part rather than give it: a turned
    // grid's, or one whose system is not degrees, where the area's border
    // runs across the grid's axes.
    bool bounding = false;
  };
  std::optional<AreaCut> cutByTheArea() const;

  // A picture of the view: `width` × `height` pixels over `drawn`, each
  // showing one cell or none.
  struct Picture {
    Rect drawn;
    std::int64_t width = 0, height = 0;
  };
  // The cell each pixel shows, row by row from the top, as row × width +
  // column, or −1: the one identify finds at its centre.
  // A pixel whose centre lies outside `within` (the layer's extent, where
  // identify looks) shows none: what is drawn is what identify finds.
  std::vector<std::int64_t> pixelCells(const Picture& picture, const std::optional<Rect>& within = std::nullopt) const;
  // Whether a display position lies within a layer's extent, edges included.
  static bool holds(const Rect& extent, double x, double y) {
    return x >= extent.minX() && x <= extent.maxX() && y >= extent.minY() && y <= extent.maxY();
  }

  // A picture cut to the box of its pixels that show a cell, and the cells
  // they show (pixelCells): what is drawn, whose extent the layer is
  // drawn, zoomed to and identified within. A grid cut by the system's
  // area leaves no band of empty pixels beside it. A warp into a projected
  // display is kept whole: its frame is already the box of the positions it
  // finds cells at, and the box of its pixels' centres lies up to half a
  // pixel inside them. None when no pixel shows a cell.
  struct Shown {
    Picture picture;
    std::vector<std::int64_t> cells;
  };
  std::optional<Shown> shown(const Picture& picture) const;

  // The pixels of a view that cover `extent`: the view's pixels are
  // `pixel` map units a side in x and y, in whole columns and rows from the
  // view's bottom left corner `origin`, `columns` × `rows` of them. The
  // picture is those of them that meet `extent`, so that each of its pixels
  // is one the view shows; none when no pixel does, or when they are too
  // many to draw.
  static std::optional<Picture> within(Point origin, Point pixel, std::int64_t columns, std::int64_t rows, const Rect& extent);

  struct Frame {
    Rect extent;
    // The size, in display units, of a source cell there.
    double cell = 0;
  };
  // Where a resampled view is drawn: the source's footprint in the display
  // system, its longitudes brought within ±180°, within the display system's
  // area of use where the grid is warped from another system (a grid of
  // metres in its own system keeps its whole footprint); none when the two
  // have nothing in common. A warp into a projected display is framed by
  // the box of the positions it finds cells at, traced along the grid's
  // and the area's edges, so that it reaches the corners and crests of what
  // it shows.
  std::optional<Frame> frame() const;

 private:
  std::optional<std::pair<std::int64_t, std::int64_t>> closedCellAt(double x, double y) const;
  // pointOf's place, whether or not another cell is drawn over it.
  std::optional<Point> placeOf(std::int64_t column, std::int64_t row) const;
  // cellsAt, with `converting_` held.
  std::vector<std::int64_t> cellsHeld(std::vector<double> xs, std::vector<double> ys) const;
  // The bounds, in the display, of every position a warp into a projected
  // display finds a cell at, with `converting_` held: the grid's edges
  // within the system's area and the area's edges within the grid, each
  // traced densely, its ends found where it leaves the other.
  Bounds traced() const;
  std::optional<std::pair<std::int64_t, std::int64_t>> cellOfSource(double x, double y) const;
  void toDisplay(std::vector<double>& xs, std::vector<double>& ys) const;
  // The rectangle of the display a warp into it is drawn in, a rounding
  // wider than its traced bounds; none where the display has none. The
  // frame, the picture, identify and the sheet's part all end at it. With
  // `converting_` held.
  const std::optional<Rect>& drawnHeld() const;
  // The lowest and highest latitude of the corners of columns [first, last)
  // of a row (a turned grid's rows slope).
  std::pair<double, double> latitudes(double first, double last, std::int64_t row) const;

  GridGeometry grid_;
  std::optional<CRS> source_, display_;
  bool resampled_ = false;
  bool convertible_ = true;
  bool sourceGeographic_ = false, displayGeographic_ = false;
  // Shown in the system it is stored in (under any of its names).
  bool ownSystem_ = true;
  std::shared_ptr<Reprojector> toSource_, toDisplay_;
  // A projected display's own projection, from and to the longitudes and
  // latitudes of its datum: the test of a position's place on the Earth.
  // Made under `converting_` when first asked.
  struct Plane {
    std::shared_ptr<Reprojector> from, to;
  };
  mutable std::optional<Plane> plane_;
  // A projected display's Earth, its area of use in degrees, that shapes are
  // cut to: no cell warped into it is shown beyond it.
  std::shared_ptr<const EarthCut> earth_;
  // The rectangle a warp into a projected display is drawn in (its area,
  // Mercator's square), found when first asked, under `converting_`.
  mutable std::optional<std::optional<Rect>> drawn_;
  // cutByTheArea's answer, found when first asked, under `converting_`.
  mutable std::optional<std::optional<AreaCut>> cut_;
  // underATurn's answer, found when first asked.
  mutable std::once_flag turnCounted_;
  mutable UnderATurn underATurn_;
  // A conversion is not safe to use from two threads at once.
  mutable std::mutex converting_;
};

}  // namespace kestrow::data
