// Rasters of every footprint, orientation and band kind in every display
// system: warped ones drawn within the system's area, those in the display's
// own system over their whole footprint, never left undrawn while a cell shows,
// and identify finds exactly the cells the picture draws, with the values
// GDAL's own unscaling gives.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/raster_view.h"
#include "data/reprojector.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "geotiff_fixture.h"
#include "property.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// north360, south360: a polar cap of longitudes 0…360° (or from another
// meridian once round); pastThePole: rows run past 90°, from any meridian,
// a wedge or once round, and pastTheSouthPole likewise past −90°; pole,
// southPole: a polar system's grid around its pole; utm: a zone's grid in
// metres; band60, southBand60: rows from 60° (where polar systems' areas
// end) towards a pole, from any meridian; area: the display system's area
// of use in degrees, exactly; acrossTheArea: degrees from inside the
// display system's stated area to well beyond its east side; ownBeyond: a
// grid stored in a projected display's own system (UTM 33N's under a map in
// degrees) over the box of its area of use and half as far again beyond
// every side; overTheArea: degrees 3° past the display system's area (as
// used) either side, across a few degrees of latitude, its top and bottom
// curves up to the corners of the area; nearTheEdge: degrees ending within
// a few hundredths of a degree of the area's east side, inside or out.
enum class Footprint {
  small, globe, globe360, antimeridian, pole, north360, south360, southPole, utm, pastThePole, pastTheSouthPole, band60, southBand60,
  area, acrossTheArea, ownBeyond, overTheArea, nearTheEdge
};

struct RasterCase {
  Footprint footprint = Footprint::small;
  int width = 4, height = 3;
  bool west = false, south = false;  // columns run westwards, rows northwards
  int rotation = 0;                  // degrees
  GDALDataType type = GDT_Float32;
  bool scaled = false;
  double scale = 1, offset = 0;
  bool noData = false, mask = false, twoBands = false;
  int display = 4326;
  // The first meridian and the longitudes spanned of a cap or of a grid
  // past the pole.
  int firstMeridian = 0, span = 360;
  // How far a grid past a pole runs beyond it: a row's centre lies on the
  // pole, short of it or beyond it as the rows fall.
  int pastBy = 25;
};

std::ostream& operator<<(std::ostream& os, const RasterCase& c) {
  return os << "footprint " << static_cast<int>(c.footprint) << " " << c.width << "x" << c.height << " west " << c.west
            << " south " << c.south << " rotation " << c.rotation << " type " << GDALGetDataTypeName(c.type) << " scale "
            << c.scale << " offset " << c.offset << " noData " << c.noData << " mask " << c.mask << " bands "
            << (c.twoBands ? 2 : 1) << " display EPSG:" << c.display << " meridians " << c.firstMeridian << " + "
            << c.span << " past by " << c.pastBy;
}

constexpr double kMargin = kRegionalMargin;

// Whether a layer is shown in the projected display system it is stored in:
// read as it stands, every cell where its geotransform puts it, however far
// past the system's area of use.
bool inItsOwnSystem(const Layer& layer, const CRS& display) {
  return !display.isGeographic && layer.crs() && layer.crs()->isSame(display);
}

// A system's area of use as PROJ states it.
AreaInDegrees statedArea(int epsg) {
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(srs.get(), epsg);
  AreaInDegrees a;
  const char* name = nullptr;
  EXPECT_TRUE(OSRGetAreaOfUse(srs.get(), &a.west, &a.south, &a.east, &a.north, &name));
  return a;
}

// What a raster layer's picture shows against identify at its pixels'
// centres, in `display` (EPSG `epsg`): every pixel identify finds a cell of
// value at is drawn; every drawn pixel identifies a cell at its centre, at
// the grid's own edges as at the system's area; and its picture is the box
// of what it shows, positions within two pixels of each side finding a
// cell.
void drawnExactlyWhereFound(const Layer& layer, const CRS& display, int epsg) {
  if (layer.outsideOf) return;
  const auto raster = layer.raster();
  RC_ASSERT(static_cast<bool>(raster));
  const Rect e = layer.extent;
  const std::int64_t gw = raster->gridWidth, gh = raster->gridHeight;
  const auto& bytes = raster->image->premultipliedRGBA();
  if (raster->view && raster->view->resampled()) {
    // A warp's extent is the box of the positions it finds cells at, whose
    // touch of a side may fall between the centres of the outermost pixels
    // (a corner): within two pixels of each side, positions finding a cell
    // lie.
    bool left = false, right = false, top = false, bottom = false;
    const double pw = e.width / gw, ph = e.height / gh;
    constexpr int kAlong = 4000;
    std::vector<double> xs, ys;
    for (int depth = 1; depth <= 8; ++depth) {
      const double dx = pw * depth / 4, dy = ph * depth / 4;
      for (int k = 0; k <= kAlong; ++k) {
        const double u = static_cast<double>(k) / kAlong;
        for (const auto& [x, y] : {std::pair{e.minX() + dx, e.minY() + u * e.height}, std::pair{e.maxX() - dx, e.minY() + u * e.height},
                                   std::pair{e.minX() + u * e.width, e.maxY() - dy}, std::pair{e.minX() + u * e.width, e.minY() + dy}}) {
          xs.push_back(x);
          ys.push_back(y);
        }
      }
    }
    const std::vector<std::int64_t> near = raster->view->cellsAt(xs, ys);
    for (std::size_t k = 0; k < near.size(); ++k) {
      if (near[k] < 0) continue;
      (k % 4 == 0 ? left : k % 4 == 1 ? right : k % 4 == 2 ? top : bottom) = true;
    }
    RC_LOG() << std::setprecision(17) << "sides showing a cell " << left << right << top << bottom << " of " << e.minX() << " " << e.minY() << " " << e.maxX() << " " << e.maxY() << " " << gw << " x " << gh << "\n";
    RC_ASSERT(left && right && top && bottom);
  }
  const AreaInDegrees stated = statedArea(epsg);
  const bool regional = !display.isGeographic && std::fabs(stated.east - stated.west) < 359;
  const auto toDegrees = regional ? Reprojector::make(display, *CRS::fromUserInput("EPSG:4326")) : nullptr;
  RC_ASSERT(!regional || toDegrees);
  const bool ownSystem = inItsOwnSystem(layer, display);
  const auto inTheArea = [&](Point p) {
    if (!regional || ownSystem) return true;
    std::vector<double> lon{p.x}, lat{p.y};
    toDegrees->transform(lon, lat);
    const double hair = 1e-6;
    // An area across the date line runs east of its west side by a turn.
    const double l = stated.west <= stated.east ? lon[0] : lon[0] - 360 * std::floor((lon[0] - stated.west + kMargin) / 360);
    const double east = stated.west <= stated.east ? stated.east : stated.east + 360;
    return std::isfinite(l) && l >= stated.west - kMargin - hair && l <= east + kMargin + hair &&
           lat[0] >= stated.south - kMargin - hair && lat[0] <= stated.north + kMargin + hair;
  };
  const std::int64_t n = gw * gh, step = std::max<std::int64_t>(1, n / 200);
  const auto centreOf = [&](std::int64_t i) {
    return Point{e.x + (i % gw + 0.5) * e.width / gw, e.y + e.height - (i / gw + 0.5) * e.height / gh};
  };
  const std::int64_t first = *rc::gen::inRange<std::int64_t>(0, step);
  // Pixels spread over the picture, and every pixel of its drawn edge:
  // drawn beside one that is not, or on the picture's own side. A pixel
  // there is decided at its centre as anywhere (the trial's edges a pixel
  // apart were its samples off the centres).
  const auto drawnAt = [&](std::int64_t x, std::int64_t y) { return bytes[static_cast<std::size_t>(4 * (y * gw + x) + 3)] != 0; };
  std::vector<std::int64_t> pixels;
  for (std::int64_t i = first; i < n; i += step) pixels.push_back(i);
  const std::size_t spread = pixels.size();
  for (std::int64_t y = 0; y < gh; ++y) {
    for (std::int64_t x = 0; x < gw; ++x) {
      const bool a = drawnAt(x, y);
      bool edge = a && (x == 0 || y == 0 || x == gw - 1 || y == gh - 1);
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const std::int64_t qx = x + dx, qy = y + dy;
        edge = edge || (qx >= 0 && qy >= 0 && qx < gw && qy < gh && drawnAt(qx, qy) != a);
      }
      if (edge) pixels.push_back(y * gw + x);
    }
  }
  RC_TAG(pixels.size() > spread);
  // Identified all at once, as a host asks for many positions: one reading
  // of the file, not one a position.
  std::vector<Point> centres;
  for (const std::int64_t i : pixels) centres.push_back(centreOf(i));
  const auto ids = DataSource::pixelValues(layer, centres, display);
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    const std::int64_t i = pixels[k];
    const std::int64_t px = i % gw, py = i / gw;
    const Point centre = centres[static_cast<std::size_t>(k)];
    const auto& id = ids[static_cast<std::size_t>(k)];
    const bool drawn = bytes[static_cast<std::size_t>(4 * i + 3)] != 0;
    const bool found = id && !std::isnan(id->values[0]);
    if (found != drawn) {
      RC_LOG() << std::setprecision(17) << "pixel " << px << ", " << py << " at " << centre.x << ", " << centre.y << " drawn "
               << drawn << " found " << found << "\n";
    }
    if (found) RC_ASSERT(drawn);
    if (!drawn) continue;
    RC_ASSERT(inTheArea(centre));
    RC_ASSERT(id.has_value());
  }
}

rc::Gen<RasterCase> rasterCases() {
  return rc::gen::apply(
      [](Footprint f, int w, int h, bool west, bool south, int rotation, GDALDataType type, int scaling, bool noData,
         bool mask, bool twoBands, int display, bool ownDisplay, int firstMeridian, int span, int pastBy) {
        RasterCase c;
        c.footprint = f;
        c.width = w;
        c.height = h;
        c.west = west;
        c.south = south;
        // A turned globe would reach past the poles: turned grids are local.
        c.rotation = f == Footprint::small || f == Footprint::pole || f == Footprint::southPole || f == Footprint::utm ||
                             f == Footprint::ownBeyond
                         ? rotation
                         : 0;
        c.type = type;
        const double scales[][2] = {{1, 0}, {0.05, -20}, {-0.5, 3.5}, {2, 0}};
        c.scale = scales[scaling][0];
        c.offset = scales[scaling][1];
        c.scaled = scaling != 0;
        c.noData = noData;
        c.mask = mask;
        c.twoBands = twoBands;
        c.display = display;
        // A grid of metres shown in the system it is stored in, now and
        // then: the place decides, whatever system the grid is stored in.
        if (ownDisplay && f == Footprint::pole) c.display = 3413;
        if (ownDisplay && f == Footprint::southPole) c.display = 3031;
        if (ownDisplay && f == Footprint::utm) c.display = 32633;
        if (f == Footprint::ownBeyond && display == 4326) c.display = 32633;
        const bool past = f == Footprint::pastThePole || f == Footprint::pastTheSouthPole || f == Footprint::band60 ||
                          f == Footprint::southBand60;
        if (f == Footprint::north360 || f == Footprint::south360 || past || f == Footprint::nearTheEdge) {
          c.firstMeridian = firstMeridian;
        }
        if (past) c.span = span;
        if (f == Footprint::pastThePole || f == Footprint::pastTheSouthPole) c.pastBy = pastBy;
        return c;
      },
      rc::gen::element(Footprint::small, Footprint::globe, Footprint::globe360, Footprint::antimeridian, Footprint::pole,
                       Footprint::north360, Footprint::south360, Footprint::southPole, Footprint::utm,
                       Footprint::pastThePole, Footprint::pastTheSouthPole, Footprint::band60, Footprint::southBand60,
                       Footprint::area, Footprint::acrossTheArea, Footprint::ownBeyond, Footprint::overTheArea,
                       Footprint::nearTheEdge),
      // Coarse grids, and now and then finer ones whose cells meet at more
      // seam positions.
      rc::gen::weightedOneOf<int>({{4, rc::gen::inRange(1, 9)}, {1, rc::gen::element(24, 36, 72)}}),
      rc::gen::weightedOneOf<int>({{4, rc::gen::inRange(1, 8)}, {1, rc::gen::element(18, 40)}}), rc::gen::arbitrary<bool>(),
      rc::gen::arbitrary<bool>(),
      rc::gen::element(0, 0, 17, -40), rc::gen::element(GDT_Byte, GDT_UInt16, GDT_Int32, GDT_UInt32, GDT_Float32, GDT_Float64),
      rc::gen::inRange(0, 4), rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>(),
      rc::gen::element(4326, 3857, 3031, 3413, 3995, 8857, 2154, 32633, 5070, 3832, 28992, 27700, 32617, 32750),
      rc::gen::arbitrary<bool>(),
      // Edges on the meridians where grids start (0°, the date line) and
      // anywhere else round the world.
      rc::gen::weightedOneOf<int>({{1, rc::gen::element(0, 180, 260, 300)}, {1, rc::gen::inRange(0, 360)}}),
      rc::gen::element(100, 360, 45), rc::gen::element(25, 9, 3, 14));
}

// The stored number of band b at cell (c, r): distinct per cell, some cells
// the no-data value.
double stored(const RasterCase& rc, int b, int c, int r) {
  if (rc.noData && (c + 2 * r + b) % 5 == 0) return 200;
  return (7 * c + 11 * r + 3 * b) % 97 + 1;
}

fs::path writeCase(const fs::path& folder, const RasterCase& c) {
  GDALEnv::setUp();
  const fs::path path = folder / "case.tif";
  fs::remove(path);
  fs::remove(folder / "case.tif.msk");
  const int bands = c.twoBands ? 2 : 1;
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), c.width, c.height, bands, c.type, nullptr));
  RC_ASSERT(static_cast<bool>(ds));
  // The footprint's west, east, south and north, in its own system.
  int epsg = 4326;
  double x0 = 5, x1 = 6, y0 = 45, y1 = 45.8;
  switch (c.footprint) {
    case Footprint::small:
      break;
    case Footprint::globe:
      x0 = -180, x1 = 180, y0 = -90, y1 = 90;
      break;
    case Footprint::globe360:
      x0 = 0, x1 = 360, y0 = -90, y1 = 90;
      break;
    case Footprint::antimeridian:
      x0 = 170, x1 = 195, y0 = -12, y1 = 12;
      break;
    case Footprint::north360:
      x0 = c.firstMeridian, x1 = x0 + 360, y0 = 50, y1 = 90;
      break;
    case Footprint::southPole:
      epsg = 3031;
      x0 = -2.6e6, x1 = 1.8e6, y0 = -1.7e6, y1 = 2.3e6;
      break;
    case Footprint::utm:
      epsg = 32633;
      x0 = 420000, x1 = 530000, y0 = 5.0e6, y1 = 5.09e6;
      break;
    case Footprint::south360:
      x0 = c.firstMeridian, x1 = x0 + 360, y0 = -90, y1 = -50;
      break;
    case Footprint::pastThePole:
      // Rows written on past 90°, as an ASCII grid's corner and cell size may run.
      x0 = c.firstMeridian, x1 = x0 + c.span, y0 = 65, y1 = 90 + c.pastBy;
      break;
    case Footprint::pastTheSouthPole:
      x0 = c.firstMeridian, x1 = x0 + c.span, y0 = -90 - c.pastBy, y1 = -65;
      break;
    case Footprint::band60:
      x0 = c.firstMeridian, x1 = x0 + c.span, y0 = 60, y1 = 75;
      break;
    case Footprint::southBand60:
      x0 = c.firstMeridian, x1 = x0 + c.span, y0 = -75, y1 = -60;
      break;
    case Footprint::area:
      if (const auto area = areaOfUseInDegrees(*CRS::fromUserInput("EPSG:" + std::to_string(c.display)))) {
        x0 = area->west, x1 = area->east < area->west ? area->east + 360 : area->east, y0 = area->south, y1 = area->north;
      }
      break;
    case Footprint::acrossTheArea: {
      const AreaInDegrees stated = statedArea(c.display);
      const double middle = std::clamp((stated.south + stated.north) / 2, -70.0, 70.0);
      x0 = stated.east - std::min(4.0, (stated.east - stated.west) / 2), x1 = stated.east + 12;
      y0 = middle - 3, y1 = middle + 3;
      break;
    }
    case Footprint::overTheArea:
    case Footprint::nearTheEdge: {
      const AreaInDegrees stated = statedArea(c.display);
      const double middle = std::clamp((stated.south + stated.north) / 2, -70.0, 70.0);
      y0 = middle - 2.5, y1 = middle + 4;
      if (c.footprint == Footprint::overTheArea) {
        x0 = stated.west - kMargin - 3, x1 = (stated.east < stated.west ? stated.east + 360 : stated.east) + kMargin + 3;
      } else {
        x1 = (stated.east < stated.west ? stated.east + 360 : stated.east) + kMargin + (c.firstMeridian % 9 - 4) * 0.013;
        x0 = x1 - 5;
      }
      break;
    }
    case Footprint::pole:
      epsg = 3413;
      x0 = -2e6, x1 = 2.4e6, y0 = -2.2e6, y1 = 1.9e6;
      break;
    case Footprint::ownBeyond: {
      epsg = c.display;
      const std::optional<Rect> area = areaOfUse(*CRS::fromUserInput("EPSG:" + std::to_string(epsg)));
      RC_ASSERT(area.has_value());
      x0 = area->minX() - area->width / 2, x1 = area->maxX() + area->width / 2;
      y0 = area->minY() - area->height / 2, y1 = area->maxY() + area->height / 2;
      break;
    }
  }
  const double cw = (x1 - x0) / c.width, ch = (y1 - y0) / c.height;
  const double a = c.rotation * M_PI / 180;
  // Column and row steps, turned by the rotation about the footprint's corner.
  double col[2] = {cw, 0}, row[2] = {0, -ch};
  double origin[2] = {x0, y1};
  if (c.west) {
    col[0] = -cw;
    origin[0] = x1;
  }
  if (c.south) {
    row[1] = ch;
    origin[1] = y0;
  }
  const auto turn = [&](double v[2]) {
    const double x = v[0] * std::cos(a) - v[1] * std::sin(a), y = v[0] * std::sin(a) + v[1] * std::cos(a);
    v[0] = x;
    v[1] = y;
  };
  turn(col);
  turn(row);
  double gt[6] = {origin[0], col[0], row[0], origin[1], col[1], row[1]};
  GDALSetGeoTransform(ds.get(), gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  GDALSetSpatialRef(ds.get(), srs);
  OSRDestroySpatialReference(srs);
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
    if (c.noData) GDALSetRasterNoDataValue(band, 200);
    if (c.scaled) {
      GDALSetRasterScale(band, c.scale);
      GDALSetRasterOffset(band, c.offset);
    }
    std::vector<double> cells;
    for (int r = 0; r < c.height; ++r) {
      for (int k = 0; k < c.width; ++k) cells.push_back(stored(c, b, k, r));
    }
    RC_ASSERT(GDALRasterIO(band, GF_Write, 0, 0, c.width, c.height, cells.data(), c.width, c.height, GDT_Float64, 0, 0) == CE_None);
  }
  if (c.mask) {
    RC_ASSERT(GDALCreateDatasetMaskBand(ds.get(), GMF_PER_DATASET) == CE_None);
    GDALRasterBandH m = GDALGetMaskBand(GDALGetRasterBand(ds.get(), 1));
    std::vector<GByte> bytes;
    for (int r = 0; r < c.height; ++r) {
      for (int k = 0; k < c.width; ++k) bytes.push_back((k + r) % 3 == 1 ? 0 : 255);
    }
    RC_ASSERT(GDALRasterIO(m, GF_Write, 0, 0, c.width, c.height, bytes.data(), c.width, c.height, GDT_Byte, 0, 0) == CE_None);
  }
  return path;
}

// GDAL's own reading of each band's values: unscaled by gdal_translate, and
// missing where GDAL's mask of the band says so.
struct GDALReading {
  DatasetHandle source, unscaled;
  double value(int band, std::int64_t col, std::int64_t row) const {
    const int c = static_cast<int>(col), r = static_cast<int>(row);
    GDALRasterBandH s = GDALGetRasterBand(source.get(), band);
    GByte valid = 0;
    if (GDALRasterIO(GDALGetMaskBand(s), GF_Read, c, r, 1, 1, &valid, 1, 1, GDT_Byte, 0, 0) != CE_None || valid == 0) return kNaN;
    // GDAL's mask of a band with a mask band of its own leaves the no-data
    // value to the reader.
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(s, &hasNoData);
    double raw = kNaN;
    if (GDALRasterIO(s, GF_Read, c, r, 1, 1, &raw, 1, 1, GDT_Float64, 0, 0) != CE_None || (hasNoData && raw == noData)) {
      return kNaN;
    }
    double v = kNaN;
    if (GDALRasterIO(GDALGetRasterBand(unscaled.get(), band), GF_Read, c, r, 1, 1, &v, 1, 1, GDT_Float64, 0, 0) != CE_None) {
      return kNaN;
    }
    return v;
  }
};

GDALReading readWithGDAL(const fs::path& file) {
  GDALReading out;
  out.source.reset(GDALOpen(file.c_str(), GA_ReadOnly));
  const char* args[] = {"-of", "MEM", "-ot", "Float64", "-unscale", nullptr};
  GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
  out.unscaled.reset(GDALTranslate("", out.source.get(), options, nullptr));
  GDALTranslateOptionsFree(options);
  return out;
}

// The lowest and highest latitude of a degree grid's cell, its four corners
// by GDAL's geotransform.
std::pair<double, double> cornerLatitudes(const double gt[6], std::int64_t col, std::int64_t row) {
  double south = 90, north = -90;
  for (const double r : {row + 0.0, row + 1.0}) {
    for (const double k : {col + 0.0, col + 1.0}) {
      double x = 0, y = 0;
      GDALApplyGeoTransform(const_cast<double*>(gt), static_cast<double>(k), static_cast<double>(r), &x, &y);
      south = std::min(south, y);
      north = std::max(north, y);
    }
  }
  return {south, north};
}

// Whether a degree grid's cell lies wholly beyond a pole, where no place on
// the Earth is.
bool beyondAPole(const double gt[6], std::int64_t col, std::int64_t row) {
  const auto [south, north] = cornerLatitudes(gt, col, row);
  return south >= 90 || north <= -90;
}

bool inDegrees(const RasterCase& c) {
  return c.footprint != Footprint::pole && c.footprint != Footprint::southPole && c.footprint != Footprint::utm &&
         c.footprint != Footprint::ownBeyond;
}

// Whether some valid cell's centre (any cell's, with `valid` false) lies on
// the Earth the display system can show, by PROJ's conversion alone: inside
// the system's area of use in degrees, where it converts.
bool someCellShows(const RasterCase& c, const fs::path& file, const CRS& display, bool valid = true) {
  const GDALReading gdal = readWithGDAL(file);
  double gt[6];
  GDALGetGeoTransform(gdal.source.get(), gt);
  const std::optional<CRS> source = CRS::fromUserInput(GDALGetProjectionRef(gdal.source.get()));
  const auto forward = Reprojector::make(*source, display);
  const auto toDegrees = Reprojector::make(*source, *CRS::fromUserInput("EPSG:4326"));
  const std::optional<AreaInDegrees> area = areaOfUseInDegrees(display);
  // A grid in the projected display's own system shows every cell.
  const bool ownSystem = !display.isGeographic && source->isSame(display);
  for (int r = 0; r < c.height; ++r) {
    for (int k = 0; k < c.width; ++k) {
      if (valid && std::isnan(gdal.value(1, k, r))) continue;
      if (ownSystem) return true;
      std::vector<double> x{gt[0] + (k + 0.5) * gt[1] + (r + 0.5) * gt[2]}, y{gt[3] + (k + 0.5) * gt[4] + (r + 0.5) * gt[5]};
      if (source->isGeographic && std::fabs(y[0]) >= 89.9) continue;
      std::vector<double> lon = x, lat = y;
      if (!source->isGeographic && toDegrees) toDegrees->transform(lon, lat);
      if (forward) forward->transform(x, y);
      if (!std::isfinite(x[0]) || !std::isfinite(y[0]) || !area || !std::isfinite(lon[0]) || !(lat[0] > area->south) ||
          !(lat[0] < area->north)) {
        continue;
      }
      const double east = area->east < area->west ? area->east + 360 : area->east;
      const double l = lon[0] - 360 * std::floor((lon[0] - area->west) / 360);
      if ((l > area->west && l < east) || east - area->west >= 359) return true;
    }
  }
  return false;
}

// The texts a user gives for a system: its code, PROJ's and ESRI's
// definitions, WKT2 as gdalsrsinfo writes it (after a line break) and the
// code inside white space. PROJ's texts of Lambert-93 and the British and
// Dutch grids are left out: they put a datum shift where their datum stood,
// and GDAL takes them for other systems.
enum class SystemText { code, proj, esri, wkt2, spaced };

std::string systemText(int epsg, SystemText form) {
  const std::string code = "EPSG:" + std::to_string(epsg);
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(srs.get(), epsg);
  char* raw = nullptr;
  switch (form) {
    case SystemText::code:
      return code;
    case SystemText::spaced:
      return " \t" + code + "\n";
    case SystemText::proj:
      if (epsg == 2154 || epsg == 27700 || epsg == 28992) return code;
      OSRExportToProj4(srs.get(), &raw);
      break;
    case SystemText::esri:
      OSRMorphToESRI(srs.get());
      OSRExportToWkt(srs.get(), &raw);
      break;
    case SystemText::wkt2: {
      const char* options[] = {"FORMAT=WKT2_2019", "MULTILINE=YES", nullptr};
      OSRExportToWktEx(srs.get(), &raw, options);
      break;
    }
  }
  const GDALText text(raw);
  return form == SystemText::wkt2 ? "\n" + std::string(text.get()) : std::string(text.get());
}

void drawnWithinAndIdentified(const RasterCase& c);

KESTROW_PROPERTY(RasterViewProperty, DrawnWithinTheSystemAndIdentifiedWhereDrawn, 60, ()) { drawnWithinAndIdentified(*rasterCases()); }

// Cases the property found at ten times its count, each checked with the
// property's own draws of system texts and views: a band south of 60° S
// from 180° in Web Mercator (a grid's edge on the seam), a turned polar
// grid in Equal Earth, and a grid past the pole meeting a Pacific
// Mercator's area only along its edge.
TEST(RasterViewTest, TheCasesTheRasterViewPropertyFoundHold) {
  RasterCase band;
  band.footprint = Footprint::southBand60;
  band.width = band.height = 1;
  band.type = GDT_UInt16;
  band.display = 3857;
  band.firstMeridian = 180;
  band.span = 45;
  RasterCase polar;
  polar.footprint = Footprint::pole;
  polar.width = 1;
  polar.height = 40;
  polar.west = true;
  polar.rotation = 17;
  polar.type = GDT_Byte;
  polar.display = 8857;
  RasterCase past;
  past.footprint = Footprint::pastThePole;
  past.width = past.height = 1;
  past.type = GDT_Float64;
  past.display = 3832;
  past.firstMeridian = 292;
  past.span = 45;
  // Rows past the south pole, whose west edge lies on Web Mercator's seam:
  // the parallel where the system ends crosses them, a hair from the seam.
  RasterCase southSeam;
  southSeam.footprint = Footprint::pastTheSouthPole;
  southSeam.width = 1;
  southSeam.height = 18;
  southSeam.display = 3857;
  southSeam.firstMeridian = 180;
  southSeam.span = 100;
  for (const RasterCase& c : {band, polar, past, southSeam}) {
    SCOPED_TRACE(::testing::Message() << c);
    ::kestrow::properties::check(6, [c] { drawnWithinAndIdentified(c); });
  }
}

void drawnWithinAndIdentified(const RasterCase& c) {
  RC_TAG(static_cast<int>(c.footprint), c.display);
  TempDir dir;
  const fs::path file = writeCase(dir.path(), c);
  // Any text of the system is that system.
  const SystemText form = *rc::gen::element(SystemText::code, SystemText::proj, SystemText::esri, SystemText::wkt2,
                                            SystemText::spaced);
  const std::optional<CRS> display = CRS::fromUserInput(systemText(c.display, form));
  RC_LOG() << "display text " << static_cast<int>(form) << "\n";
  RC_ASSERT(display.has_value());
  RC_ASSERT(display->epsg == std::optional<std::int64_t>(c.display));
  std::shared_ptr<Layer> layer;
  try {
    layer = DataSource::loadRaster(file, display, "YlGnBu");
  } catch (const DataError& e) {
    // Refused only when no valid cell lies where the system can show it.
    RC_LOG() << e.description() << "\n";
    RC_ASSERT(!someCellShows(c, file, *display));
    // Said to be no data only where cells the system shows are (a grid past
    // the pole whose one valid cell lies beyond it).
    RC_ASSERT(std::string(e.description()).find("are no data") == std::string::npos || someCellShows(c, file, *display, false));
    return;
  }
  if (layer->outsideOf) {
    // Kept in its own system, not drawn in this one, only when no valid cell
    // lies where the system can show it.
    RC_ASSERT(layer->outsideOf->wkt == display->wkt);
    RC_ASSERT(!layer->drawnIn(display));
    RC_ASSERT(!someCellShows(c, file, *display));
    return;
  }
  RC_ASSERT(layer->drawnIn(display));
  const auto raster = layer->raster();
  RC_ASSERT(static_cast<bool>(raster));
  const Rect e = layer->extent;
  RC_ASSERT(e.isFinite());
  // A projected grid shown in its own system is drawn over its whole
  // footprint, wherever the system's area of use ends; a warped one within
  // the system's area, and in Web Mercator within its world's square of
  // ±π × 6378137 m.
  const bool ownSystem = inItsOwnSystem(*layer, *display);
  RC_TAG(ownSystem);
  if (c.display == 3857 && !ownSystem) {
    const double edge = M_PI * 6378137 * (1 + 1e-12);
    RC_ASSERT(e.minY() >= -edge);
    RC_ASSERT(e.maxY() <= edge);
  }
  if (ownSystem) {
    const std::optional<Rect> footprint = GridGeometry::of(DatasetHandle(GDALOpen(file.c_str(), GA_ReadOnly)).get()).extent();
    RC_ASSERT(footprint.has_value());
    const double slack = 1e-9 * (footprint->width + footprint->height);
    RC_ASSERT(e.minX() <= footprint->minX() + slack);
    RC_ASSERT(e.maxX() >= footprint->maxX() - slack);
    RC_ASSERT(e.minY() <= footprint->minY() + slack);
    RC_ASSERT(e.maxY() >= footprint->maxY() - slack);
  } else if (const std::optional<Rect> area = areaOfUse(*display)) {
    const double slack = 1e-9 * (area->width + area->height);
    RC_ASSERT(e.minX() >= area->minX() - slack);
    RC_ASSERT(e.maxX() <= area->maxX() + slack);
    RC_ASSERT(e.minY() >= area->minY() - slack);
    RC_ASSERT(e.maxY() <= area->maxY() + slack);
  }
  // A north-up grid in degrees warped into a regional system reaches the
  // whole box of degrees it shares with the system's area as used: GDAL's
  // densified bounds of that box, not the box of a sample.
  if (const AreaInDegrees used = statedArea(c.display);
      !ownSystem && inDegrees(c) && c.rotation == 0 && !display->isGeographic && used.west <= used.east &&
      used.east - used.west < 359) {
    double gt[6];
    RC_ASSERT(GDALGetGeoTransform(DatasetHandle(GDALOpen(file.c_str(), GA_ReadOnly)).get(), gt) == CE_None);
    const double fw = std::min(gt[0], gt[0] + gt[1] * c.width), fe = std::max(gt[0], gt[0] + gt[1] * c.width);
    const double fs = std::max(-90.0, std::min(gt[3], gt[3] + gt[5] * c.height));
    const double fn = std::min(90.0, std::max(gt[3], gt[3] + gt[5] * c.height));
    const double west = std::max(fw, std::max(-180.0, used.west - kMargin)), east = std::min(fe, std::min(180.0, used.east + kMargin));
    const double south = std::max(fs, std::max(-90.0, used.south - kMargin)), north = std::min(fn, std::min(90.0, used.north + kMargin));
    RC_TAG(west < east && south < north && fw >= -180 && fe <= 180);
    if (west < east && south < north && fw >= -180 && fe <= 180) {
      SpatialReferenceHandle degrees(OSRNewSpatialReference(nullptr)), shown(OSRNewSpatialReference(nullptr));
      OSRImportFromEPSG(degrees.get(), 4326);
      OSRImportFromEPSG(shown.get(), c.display);
      OSRSetAxisMappingStrategy(degrees.get(), OAMS_TRADITIONAL_GIS_ORDER);
      OSRSetAxisMappingStrategy(shown.get(), OAMS_TRADITIONAL_GIS_ORDER);
      TransformationHandle ct(OCTNewCoordinateTransformation(degrees.get(), shown.get()));
      double minX = 0, minY = 0, maxX = 0, maxY = 0;
      RC_ASSERT(OCTTransformBounds(ct.get(), west, south, east, north, &minX, &minY, &maxX, &maxY, 4000) != 0);
      const double slack = 1 + 1e-7 * (maxX - minX + maxY - minY);
      RC_LOG() << std::setprecision(17) << "GDAL's bounds " << minX << " " << minY << " " << maxX << " " << maxY << "\n";
      RC_ASSERT(std::fabs(e.minX() - minX) <= slack);
      RC_ASSERT(std::fabs(e.maxX() - maxX) <= slack);
      RC_ASSERT(std::fabs(e.minY() - minY) <= slack);
      RC_ASSERT(std::fabs(e.maxY() - maxY) <= slack);
    }
  }
  drawnExactlyWhereFound(*layer, *display, c.display);
  const GDALReading gdal = readWithGDAL(file);
  RC_ASSERT(static_cast<bool>(gdal.unscaled));
  double sourceGT[6];
  RC_ASSERT(GDALGetGeoTransform(gdal.source.get(), sourceGT) == CE_None);
  // A cell found is one on the Earth: never one of a degree grid's beyond a
  // pole, though a position on the pole is on its edge.
  const auto onTheEarth = [&](const auto& id) { return !inDegrees(c) || !beyondAPole(sourceGT, id.col, id.row); };
  const auto& bytes = raster->image->premultipliedRGBA();
  const std::int64_t gw = raster->gridWidth, gh = raster->gridHeight;
  // Up to 150 pixel centres, spread over the picture.
  const std::int64_t n = gw * gh, step = std::max<std::int64_t>(1, n / 150);
  std::size_t opaque = 0;
  const AreaInDegrees stated = statedArea(c.display);
  const bool regional = !display->isGeographic && std::fabs(stated.east - stated.west) < 359;
  const auto toDegrees = regional ? Reprojector::make(*display, *CRS::fromUserInput("EPSG:4326")) : nullptr;
  RC_ASSERT(!regional || toDegrees);
  std::vector<Point> centres;
  for (std::int64_t i = (n - 1) % step; i < n; i += step) {
    centres.push_back(Point{e.x + (i % gw + 0.5) * e.width / gw, e.y + e.height - (i / gw + 0.5) * e.height / gh});
  }
  const auto centreIds = DataSource::pixelValues(*layer, centres, display);
  for (std::int64_t i = (n - 1) % step, k = 0; i < n; i += step, ++k) {
    const Point p = centres[static_cast<std::size_t>(k)];
    const auto& id = centreIds[static_cast<std::size_t>(k)];
    const bool drawn = bytes[static_cast<std::size_t>(4 * i + 3)] != 0;
    const bool found = id && !std::isnan(id->values[0]);
    // A pixel is drawn exactly where its centre finds a cell of value, at
    // the grid's own edges too.
    RC_ASSERT(found == drawn);
    if (!found) continue;
    ++opaque;
    RC_ASSERT(onTheEarth(*id));
    // A zone's or a country's system shows nothing warped into it beyond its
    // stated area and the margin it is used over.
    if (regional && !ownSystem) {
      std::vector<double> lon{p.x}, lat{p.y};
      toDegrees->transform(lon, lat);
      const double hair = 1e-6;
      const double l = stated.west <= stated.east ? lon[0] : lon[0] - 360 * std::floor((lon[0] - stated.west + kMargin) / 360);
      const double east = stated.west <= stated.east ? stated.east : stated.east + 360;
      RC_ASSERT(l >= stated.west - kMargin - hair);
      RC_ASSERT(l <= east + kMargin + hair);
      RC_ASSERT(lat[0] >= stated.south - kMargin - hair);
      RC_ASSERT(lat[0] <= stated.north + kMargin + hair);
    }
    RC_ASSERT(id->values[0] == gdal.value(1, id->col, id->row));
    RC_ASSERT(raster->values[static_cast<std::size_t>(i)] == id->values[0]);
    if (c.twoBands) {
      const double second = gdal.value(2, id->col, id->row);
      const bool same = std::isnan(second) ? std::isnan(id->values[1]) : id->values[1] == second;
      RC_ASSERT(same);
    }
  }
  RC_TAG(opaque > 0);
  // At any position, not only a pixel's centre: anywhere in the picture,
  // and exactly on the grid's edges and corners, on the poles, on 60° and
  // on the system's area: identify finds a cell exactly where the pixel
  // holding the position is drawn, and the cell that pixel shows. The
  // picture reaches a grid's edges and corners on the Earth.
  {
    const std::optional<CRS> sourceCRS = CRS::fromUserInput(GDALGetProjectionRef(gdal.source.get()));
    RC_ASSERT(sourceCRS.has_value());
    const auto toDisplay = [&](const CRS& from, std::vector<double>& x, std::vector<double>& y) {
      if (const auto forward = Reprojector::make(from, *display)) forward->transform(x, y);
      if (display->isGeographic) {
        for (double& v : x) v -= 360 * std::round(v / 360);
      }
    };
    struct Position {
      Point at;
      std::optional<std::pair<std::int64_t, std::int64_t>> edgeOf;  // the grid's cell whose edge it is
      Point inward;                                                  // a hair into that cell
      bool past = false;  // on the grid's east or south edge, beyond which it has no cell
    };
    std::vector<Position> positions;
    const auto anywhere = *rc::gen::container<std::vector<std::pair<int, int>>>(
        30, rc::gen::pair(rc::gen::inRange(0, 1 << 20), rc::gen::inRange(0, 1 << 20)));
    for (const auto& [u, v] : anywhere) {
      positions.push_back({Point{e.x + e.width * u / double(1 << 20), e.y + e.height * v / double(1 << 20)}, std::nullopt, {}});
    }
    // Anywhere in pixels on the picture's warped edges, drawn beside one
    // that is not or showing another value than a neighbour: a pixel there
    // straddles cells of which it shows one.
    {
      std::vector<std::int64_t> rim;
      const auto alpha = [&](std::int64_t x, std::int64_t y) { return bytes[static_cast<std::size_t>(4 * (y * gw + x) + 3)] != 0; };
      const auto value = [&](std::int64_t x, std::int64_t y) {
        return raster->values.empty() ? 0.0 : raster->values[static_cast<std::size_t>(y * gw + x)];
      };
      for (std::int64_t y = 0; y < gh; ++y) {
        for (std::int64_t x = 0; x < gw; ++x) {
          bool edge = false;
          for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const std::int64_t qx = x + dx, qy = y + dy;
            if (qx < 0 || qy < 0 || qx >= gw || qy >= gh) continue;
            const bool a = alpha(x, y), b = alpha(qx, qy);
            edge = edge || a != b || (a && b && value(x, y) != value(qx, qy));
          }
          if (edge) rim.push_back(y * gw + x);
        }
      }
      const std::size_t every = std::max<std::size_t>(1, rim.size() / 40);
      for (std::size_t k = *rc::gen::inRange<std::size_t>(0, every); k < rim.size(); k += every) {
        const double u = *rc::gen::inRange(0, 1 << 10) / double(1 << 10), v = *rc::gen::inRange(0, 1 << 10) / double(1 << 10);
        const std::int64_t x = rim[k] % gw, y = rim[k] / gw;
        positions.push_back({Point{e.x + (x + u) * e.width / gw, e.y + e.height - (y + v) * e.height / gh}, std::nullopt, {}});
      }
    }
    // A host shown the layer's own picture is answered through it, whatever
    // view it asks through.
    // The grid's edges at eighths along each, corners included.
    std::vector<double> gx, gy, ix, iy;
    std::vector<std::pair<std::int64_t, std::int64_t>> edgeCells;
    std::vector<bool> pastEdges;
    for (int k = 0; k <= 8; ++k) {
      const double t = k / 8.0;
      for (const auto& [col, row] : {std::pair{t * c.width, 0.0}, std::pair{t * c.width, double(c.height)},
                                     std::pair{0.0, t * c.height}, std::pair{double(c.width), t * c.height}}) {
        double x = 0, y = 0;
        GDALApplyGeoTransform(sourceGT, col, row, &x, &y);
        gx.push_back(x);
        gy.push_back(sourceCRS->isGeographic ? std::clamp(y, -90.0, 90.0) : y);
        edgeCells.emplace_back(std::min<std::int64_t>(static_cast<std::int64_t>(col), c.width - 1),
                               std::min<std::int64_t>(static_cast<std::int64_t>(row), c.height - 1));
        // East and south as the grid runs: columns west (a negative step)
        // put its east edge first, rows north its south edge.
        pastEdges.push_back((col == 0 && sourceGT[1] < 0) || (col == c.width && sourceGT[1] > 0) ||
                            (row == 0 && sourceGT[5] > 0) || (row == c.height && sourceGT[5] < 0));
        const double toward = 1e-4;
        GDALApplyGeoTransform(sourceGT, col + toward * (edgeCells.back().first + 0.5 - col),
                              row + toward * (edgeCells.back().second + 0.5 - row), &x, &y);
        ix.push_back(x);
        iy.push_back(sourceCRS->isGeographic ? std::clamp(y, -90.0, 90.0) : y);
      }
    }
    toDisplay(*sourceCRS, gx, gy);
    toDisplay(*sourceCRS, ix, iy);
    for (std::size_t k = 0; k < gx.size(); ++k) {
      positions.push_back({Point{gx[k], gy[k]}, edgeCells[k], Point{ix[k], iy[k]}, pastEdges[k]});
    }
    // The poles (a line in a world system), and 60° at every 30°.
    const CRS degrees = *CRS::fromUserInput("EPSG:4326");
    std::vector<double> dx, dy;
    for (int m = -180; m <= 180; m += 30) {
      for (const double latitude : {60.0, -60.0, 90.0, -90.0}) {
        dx.push_back(m);
        dy.push_back(latitude);
      }
    }
    toDisplay(degrees, dx, dy);
    for (std::size_t k = 0; k < dx.size(); ++k) positions.push_back({Point{dx[k], dy[k]}, std::nullopt, {}});
    // The system's area, its sides at eighths.
    if (const std::optional<Rect> area = areaOfUse(*display)) {
      for (int k = 0; k <= 8; ++k) {
        const double t = k / 8.0;
        for (const Point p : {Point{area->minX() + t * area->width, area->minY()}, Point{area->minX() + t * area->width, area->maxY()},
                              Point{area->minX(), area->minY() + t * area->height},
                              Point{area->maxX(), area->minY() + t * area->height}}) {
          positions.push_back({p, std::nullopt, {}});
        }
      }
    }
    // GDAL's own cell under a display position: OGR's conversion to the
    // source and GDAL's inverse geotransform; none off the grid or off the
    // Earth (the conversion does not come back); kOnAnEdge within a hair of
    // a cell edge, where either cell is the position's.
    const auto system = [](const CRS& crs) {
      std::unique_ptr<void, void (*)(OGRSpatialReferenceH)> srs(OSRNewSpatialReference(crs.wkt.c_str()), OSRDestroySpatialReference);
      OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
      return srs;
    };
    const auto from = system(*display), to = system(*sourceCRS);
    using Conversion = std::unique_ptr<void, void (*)(OGRCoordinateTransformationH)>;
    const Conversion backward(OCTNewCoordinateTransformation(from.get(), to.get()), OCTDestroyCoordinateTransformation);
    const Conversion forward(OCTNewCoordinateTransformation(to.get(), from.get()), OCTDestroyCoordinateTransformation);
    OGRCoordinateTransformationH back = backward.get(), forth = forward.get();
    SpatialReferenceHandle ownDegrees(OSRCloneGeogCS(from.get()));
    OSRSetAxisMappingStrategy(ownDegrees.get(), OAMS_TRADITIONAL_GIS_ORDER);
    const Conversion fromPlane(display->isGeographic ? nullptr : OCTNewCoordinateTransformation(from.get(), ownDegrees.get()),
                               OCTDestroyCoordinateTransformation);
    const Conversion toPlane(display->isGeographic ? nullptr : OCTNewCoordinateTransformation(ownDegrees.get(), from.get()),
                             OCTDestroyCoordinateTransformation);
    OGRCoordinateTransformationH planeBack = fromPlane.get(), planeForth = toPlane.get();
    double inverseGT[6];
    RC_ASSERT(GDALInvGeoTransform(sourceGT, inverseGT) != 0);
    constexpr std::pair<std::int64_t, std::int64_t> kOnAnEdge{-1, -1};
    // Where a display position lies against the system's area of use, a
    // cap or a box of degrees (PROJ's), within a hair of its edge or not.
    enum class Area { inside, edge, outside };
    const auto degreesSRS = system(degrees);
    const Conversion toDegrees(OCTNewCoordinateTransformation(from.get(), degreesSRS.get()), OCTDestroyCoordinateTransformation);
    const std::optional<AreaInDegrees> area = areaOfUseInDegrees(*display);
    const auto inTheArea = [&](Point q) {
      if (!area || ownSystem) return Area::inside;
      double lon = q.x, lat = q.y;
      if (!display->isGeographic && (!toDegrees || !OCTTransform(toDegrees.get(), 1, &lon, &lat, nullptr))) return Area::outside;
      if (!std::isfinite(lon) || !std::isfinite(lat)) return Area::outside;
      const auto within = [&](double hair) {
        const double west = area->west - hair, east = (area->east < area->west ? area->east + 360 : area->east) + hair;
        const double l = lon - 360 * std::floor((lon - west) / 360);
        return lat >= area->south - hair && lat <= area->north + hair && (l <= east || area->east - area->west >= 359);
      };
      constexpr double kHair = 1e-6;
      return within(-kHair) ? Area::inside : within(kHair) ? Area::edge : Area::outside;
    };
    const auto gdalCell = [&](Point p) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
      switch (inTheArea(p)) {
        case Area::outside: return std::nullopt;
        case Area::edge: return kOnAnEdge;
        case Area::inside: break;
      }
      // Past a degree map's edges is no place on the Earth.
      if (display->isGeographic && !(std::fabs(p.x) <= 180 && std::fabs(p.y) <= 90)) return std::nullopt;
      double x = p.x, y = p.y;
      if (back && !OCTTransform(back, 1, &x, &y, nullptr)) return std::nullopt;
      if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
      // On a pole every cell meeting it touches the position.
      if (sourceCRS->isGeographic && std::fabs(y) >= 90 - 1e-6) return kOnAnEdge;
      // On the Earth where the display's own projection brings the position
      // back (a grid in its own system is read as it stands); the way on
      // through two datums comes back only as near as PROJ's operations for
      // them agree, each chosen by its own area.
      double bx = x, by = y;
      const double apart = display->isGeographic ? 0.02 : 2000;
      if (forth && (!OCTTransform(forth, 1, &bx, &by, nullptr) || std::hypot(bx - p.x, by - p.y) > apart)) {
        if (!display->isGeographic || std::fabs(std::remainder(bx - p.x, 360)) > apart || std::fabs(by - p.y) > apart) return std::nullopt;
      }
      if (planeBack && planeForth && !ownSystem) {
        double ox = p.x, oy = p.y;
        if (!OCTTransform(planeBack, 1, &ox, &oy, nullptr) || !OCTTransform(planeForth, 1, &ox, &oy, nullptr) ||
            std::hypot(ox - p.x, oy - p.y) > 1e-6 * (1 + std::hypot(p.x, p.y))) {
          return std::nullopt;
        }
      }
      for (const double turn : {0.0, 360.0, -360.0, 720.0}) {
        if (turn != 0 && !sourceCRS->isGeographic) break;
        double col = 0, row = 0;
        GDALApplyGeoTransform(inverseGT, x + turn, y, &col, &row);
        constexpr double kHair = 1e-7;
        if (!(col >= -kHair && row >= -kHair && col <= c.width + kHair && row <= c.height + kHair)) continue;
        if (std::fabs(col - std::round(col)) < kHair || std::fabs(row - std::round(row)) < kHair) return kOnAnEdge;
        return std::pair{static_cast<std::int64_t>(col), static_cast<std::int64_t>(row)};
      }
      return std::nullopt;
    };
    std::erase_if(positions, [&](const Position& q) {
      return !(q.at.x >= e.minX() && q.at.x <= e.maxX() && q.at.y >= e.minY() && q.at.y <= e.maxY());
    });
    std::vector<Point> at;
    for (const Position& position : positions) at.push_back(position.at);
    const auto positionIds = DataSource::pixelValues(*layer, at, display);
    for (std::size_t k = 0; k < positions.size(); ++k) {
      const Position& position = positions[k];
      const Point p = position.at;
      const auto index = [](double at, std::int64_t count) {
        return std::clamp(static_cast<std::int64_t>(std::floor(at * static_cast<double>(count))), std::int64_t{0}, count - 1);
      };
      const std::int64_t px = index((p.x - e.x) / e.width, gw), py = index((e.y + e.height - p.y) / e.height, gh);
      const std::size_t i = static_cast<std::size_t>(py * gw + px);
      const bool drawn = bytes[4 * i + 3] != 0;
      const auto& id = positionIds[k];
      const bool found = id && !std::isnan(id->values[0]);
      const auto own = gdalCell(p);
      RC_LOG() << std::setprecision(17) << "at " << p.x << ", " << p.y << " pixel " << px << ", " << py << " drawn " << drawn
               << " found " << found << " GDAL's cell " << (own ? own->first : -1) << ", " << (own ? own->second : -1) << "\n";
      // Identify finds GDAL's cell at the exact position or nothing, even in
      // a pixel straddling a warped edge or on the picture's rim, which
      // shows a cell over positions of another or of none.
      if (found) RC_ASSERT(own.has_value());
      if (found && own && own != kOnAnEdge && !std::isnan(gdal.value(1, own->first, own->second))) {
        RC_ASSERT(id->col == own->first);
        RC_ASSERT(id->row == own->second);
      }
      // A pixel wholly inside GDAL's cell shows it; one straddling its warped
      // edge shows a cell it holds.
      bool straddles = own == kOnAnEdge;
      if (own && !straddles) {
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
          const Point q{e.x + (px + u) * e.width / gw, e.y + e.height - (py + v) * e.height / gh};
          straddles = straddles || gdalCell(q) != own;
        }
      }
      if (found) {
        RC_ASSERT(onTheEarth(*id));
        RC_ASSERT(id->values[0] == gdal.value(1, id->col, id->row));
        if (!straddles) RC_ASSERT(raster->values[i] == id->values[0]);
      }
      // A pixel may hold several cells, showing one of them. An edge on the
      // world's outline whose cell lies on its far side (the date line in a
      // world system) is no edge of the picture. A turned grid's edge may
      // cross a pixel as a sliver between the points it is tried at.
      const double pixel = std::hypot(e.width / gw, e.height / gh);
      // An edge outside the system's area of use, in degrees, is cut.
      // Where PROJ does not bring the edge's image back onto the grid, GDAL
      // finds no cell at it, and identify need not either.
      if (const auto& edge = position.edgeOf; edge && own && !position.past && c.rotation == 0 && inTheArea(p) == Area::inside &&
                                             !(inDegrees(c) && beyondAPole(sourceGT, edge->first, edge->second)) &&
                                             std::hypot(position.inward.x - p.x, position.inward.y - p.y) <= pixel) {
        RC_ASSERT(id.has_value());
      }
    }
    // A view of a resampled raster at its own pixels, anywhere over the
    // picture and at any zoom, from cells of many pixels to pixels of many
    // cells: each pixel shows the cell GDAL finds under its centre, in that
    // cell's colour, and identify there names that cell; a pixel with no
    // cell of value is transparent, and identify finds nothing there. (A
    // grid drawn as it stands is drawn in its own cells.)
    if (raster->view->resampled()) {
      const double cellSide = std::max(e.width / gw, e.height / gh);
      const double side = cellSide * *rc::gen::element(0.01, 0.1, 0.37, 1.0, 3.0);
      const int columns = *rc::gen::inRange(8, 48), rows = *rc::gen::inRange(8, 48);
      // Now and then centred on the extent's edge, its rows or columns
      // straddling it.
      const auto across = [] {
        return *rc::gen::weightedOneOf<double>({{3, rc::gen::map(rc::gen::inRange(0, 1 << 16), [](int k) { return k / double(1 << 16); })},
                                                 {1, rc::gen::element(0.0, 1.0)}});
      };
      const double cu = across(), cv = across();
      const Point origin{e.x + cu * e.width - side * columns / 2, e.y + cv * e.height - side * rows / 2};
      const std::optional<RasterView::Picture> view = RasterView::within(origin, Point{side, side}, columns, rows, e);
      RC_ASSERT(view.has_value());
      const CGImageRef shown = DataSource::viewImage(*layer, *view);
      RC_ASSERT(static_cast<bool>(shown));
      RC_ASSERT(shown->width() == view->width);
      RC_ASSERT(shown->height() == view->height);
      const auto& pixels = shown->premultipliedRGBA();
      const auto colourOf = [&](double value) {
        const CGImageRef one = Symbology::paint(*raster, layer->style(), {value}, 1, 1);
        const auto& b = one->premultipliedRGBA();
        return std::vector<std::uint8_t>(b.begin(), b.begin() + 4);
      };
      const std::int64_t count = view->width * view->height, stride = std::max<std::int64_t>(1, count / 40);
      const std::int64_t from = *rc::gen::inRange<std::int64_t>(0, stride);
      const Rect& d = view->drawn;
      std::vector<Point> viewed;
      for (std::int64_t i = from; i < count; i += stride) {
        viewed.push_back(Point{d.x + (i % view->width + 0.5) * d.width / view->width,
                               d.y + d.height - (i / view->width + 0.5) * d.height / view->height});
      }
      const auto viewedIds = DataSource::pixelValues(*layer, viewed, display);
      for (std::int64_t i = from, k = 0; i < count; i += stride, ++k) {
        const std::int64_t px = i % view->width, py = i / view->width;
        const Point q = viewed[static_cast<std::size_t>(k)];
        const auto& id = viewedIds[static_cast<std::size_t>(k)];
        const bool found = id && !std::isnan(id->values[0]);
        const auto at = static_cast<std::size_t>(4 * i);
        const std::vector<std::uint8_t> colour(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                               pixels.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const auto own = gdalCell(q);
        RC_LOG() << std::setprecision(17) << "view pixel " << px << ", " << py << " of " << view->width << " x " << view->height
                 << " at " << q.x << ", " << q.y << " alpha " << int(colour[3]) << " found " << found << " GDAL's cell "
                 << (own ? own->first : -1) << ", " << (own ? own->second : -1) << "\n";
        // Each pixel's centre finds the cell the pixel shows, on the rim as
        // inside: a pixel identify finds nothing at is not drawn.
        RC_ASSERT((found ? colour[3] != 0 : colour[3] == 0));
        if (!found) continue;
        if (own && own != kOnAnEdge && !std::isnan(gdal.value(1, own->first, own->second))) {
          RC_ASSERT(id->col == own->first);
          RC_ASSERT(id->row == own->second);
        }
        RC_ASSERT(id->values[0] == gdal.value(1, id->col, id->row));
        RC_ASSERT(colour == colourOf(id->values[0]));
      }
    }
  }
  // A footprint around a pole, in longitude and latitude, is drawn at every
  // longitude.
  if ((c.footprint == Footprint::pole || c.footprint == Footprint::southPole) && c.display == 4326) {
    double gt[6], inverse[6], col = 0, row = 0;
    GDALGetGeoTransform(gdal.source.get(), gt);
    RC_ASSERT(GDALInvGeoTransform(gt, inverse) != 0);
    GDALApplyGeoTransform(inverse, 0, 0, &col, &row);
    if (col >= 0 && row >= 0 && col < c.width && row < c.height) {
      RC_ASSERT(e.minX() == -180);
      RC_ASSERT(e.maxX() == 180);
    }
  }
  // On the world's seams, at exact positions of them: a cell with a value on
  // either side of a seam is found there. In longitude-latitude the seam is
  // the world's edge, 180°; in a world system (Mercator, its Pacific form
  // centred on 150°, Equal Earth) the edge, the meridian opposite the
  // central one, on both sides; in a polar system the meridians 0° (where a
  // 0…360° grid's first and last columns meet) and 180°, rays from the
  // pole. Positions are PROJ's images of the meridians.
  const bool polar = c.display == 3413 || c.display == 3031 || c.display == 3995;
  // A degree grid that reaches a polar system's pole is drawn up to it, at
  // the system's origin, though the rows beyond it are not.
  if (polar && inDegrees(c)) {
    double south = 90, north = -90;
    for (const double r : {0.0, static_cast<double>(c.height)}) {
      for (const double k : {0.0, static_cast<double>(c.width)}) {
        double x = 0, y = 0;
        GDALApplyGeoTransform(sourceGT, k, r, &x, &y);
        south = std::min(south, y);
        north = std::max(north, y);
      }
    }
    if (c.display == 3031 ? south <= -90 && north > -90 : north >= 90 && south < 90) {
      // PROJ puts the pole within a micrometre of the origin; the picture's
      // pixels are drawn where their centres find a cell, so its box comes
      // within a pixel of the pole, where a wedge's apex has no centre.
      const double kPole = 1e-6 + std::max(e.width / static_cast<double>(raster->gridWidth),
                                           e.height / static_cast<double>(raster->gridHeight));
      RC_ASSERT(e.minX() <= kPole && e.maxX() >= -kPole && e.minY() <= kPole && e.maxY() >= -kPole);
    }
  }
  const bool world = c.display == 3857 || c.display == 3832 || c.display == 8857;
  const bool geographic = c.footprint != Footprint::small && inDegrees(c);
  if (geographic && (c.display == 4326 || world || polar)) {
    double inverse[6], gt[6];
    GDALGetGeoTransform(gdal.source.get(), gt);
    RC_ASSERT(GDALInvGeoTransform(gt, inverse) != 0);
    const auto degrees = *CRS::fromUserInput("EPSG:4326");
    const auto toDegrees = Reprojector::make(*display, degrees);
    const auto fromDegrees = Reprojector::make(degrees, *display);
    const double first = std::min(gt[0], gt[0] + gt[1] * c.width), last = std::max(gt[0], gt[0] + gt[1] * c.width);
    // Each seam position with the meridian it lies on.
    std::vector<std::pair<Point, double>> seams;
    if (polar || world) {
      // Seams at latitudes on the Earth: a grid's rows may run past a pole.
      const double south = std::max(-90.0, std::min(gt[3], gt[3] + gt[5] * c.height)),
                   north = std::min(90.0, std::max(gt[3], gt[3] + gt[5] * c.height));
      const double edge = c.display == 3832 ? -30 : 180;
      std::vector<double> meridians = polar ? std::vector<double>{0.0, 360.0, 180.0, -180.0} : std::vector<double>{edge};
      // The grid's own first and last meridians, and its first and last
      // rows, are edges too, and a pole the grid reaches.
      meridians.insert(meridians.end(), {first, last});
      std::vector<double> latitudes{south, north};
      for (int k = 0; k < 24; ++k) latitudes.push_back(south + (k + 0.5) * (north - south) / 24);
      for (const double latitude : latitudes) {
        for (const double meridian : meridians) {
          std::vector<double> x{meridian}, y{latitude};
          fromDegrees->transform(x, y);
          if (!std::isfinite(x[0]) || !std::isfinite(y[0])) continue;
          // A world system is symmetric about its central meridian: its
          // edge lies at ±x.
          for (const double side : world && meridian == edge ? std::vector<double>{x[0], -x[0]} : std::vector<double>{x[0]}) {
            if (e.contains(Point{side, y[0]})) seams.push_back({Point{side, y[0]}, meridian});
          }
        }
      }
    } else {
      std::vector<double> rows{std::max(-90.0, e.minY()), std::min(90.0, e.maxY())};
      for (std::int64_t i = (n - 1) % step; i < n; i += step) rows.push_back(e.y + e.height - (i / gw + 0.5) * e.height / gh);
      const auto wrapped = [](double x) { return x - 360 * std::round(x / 360); };
      for (const double y : rows) {
        for (const double meridian : {180.0, -180.0, first, last}) {
          const double x = std::fabs(meridian) == 180 ? meridian : wrapped(meridian);
          if (x >= e.minX() && x <= e.maxX()) seams.push_back({Point{x, y}, meridian});
        }
      }
    }
    for (const auto& [at, meridian] : seams) {
      std::vector<double> lon{at.x}, lat{at.y};
      if (toDegrees) toDegrees->transform(lon, lat);
      bool valued = false;
      // The cell east and south of the seam's position, drawn there: a cell
      // beyond the world's outline is drawn on its far side. A position on
      // a grid's east or south edge is beyond it.
      for (const double side : {meridian + 1e-4}) {
        for (const double turn : {0.0, 360.0, -360.0, 720.0, -720.0}) {
          for (const double beside : {-1e-4}) {
          std::vector<double> sx{side}, sy{std::clamp(lat[0] + beside, -90.0, 90.0)};
          if (fromDegrees) fromDegrees->transform(sx, sy);
          if (display->isGeographic) sx[0] -= 360 * std::round(sx[0] / 360);
          if (!(std::hypot(sx[0] - at.x, sy[0] - at.y) <= std::hypot(e.width / gw, e.height / gh))) continue;
          double col = 0, row = 0;
          GDALApplyGeoTransform(inverse, side + turn, lat[0] + beside, &col, &row);
          if (col >= 0 && row >= 0 && col < c.width && row < c.height) {
            valued = valued || !std::isnan(gdal.value(1, static_cast<std::int64_t>(col), static_cast<std::int64_t>(row)));
          }
          }
        }
      }
      // A seam beyond the parallel a projected system's area ends at (a
      // polar cap's) is off its Earth; a pole is no such parallel.
      const std::optional<AreaInDegrees> area = areaOfUseInDegrees(*display);
      constexpr double kHair = 1e-6;
      if (area && !display->isGeographic &&
          ((area->south > -90 && lat[0] < area->south + kHair) || (area->north < 90 && lat[0] > area->north - kHair))) {
        continue;
      }
      if (!valued) continue;
      const auto id = DataSource::pixelValues(*layer, at, display);
      RC_LOG() << std::setprecision(17) << "seam " << meridian << "° at " << at.x << ", " << at.y << " (" << lon[0] << "°, "
               << lat[0] << "°)\n";
      RC_ASSERT(id.has_value());
      RC_ASSERT(onTheEarth(*id));
    }
  }
  // The range and the stretch are values, not stored numbers.
  RC_ASSERT(raster->range.has_value());
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int r = 0; r < c.height; ++r) {
    for (int k = 0; k < c.width; ++k) {
      const double v = gdal.value(1, k, r);
      if (std::isnan(v) || (inDegrees(c) && beyondAPole(sourceGT, k, r))) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  RC_ASSERT(raster->range->first == lo);
  RC_ASSERT(raster->range->second == hi);
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// A 1° world in longitude-latitude from `west`, cell (c, r) holding
// c + 1000 r + 1.
fs::path writeWorld(const fs::path& folder, double west) {
  testing::RasterSpec s;
  s.width = 360;
  s.height = 180;
  s.epsg = 4326;
  s.originX = west;
  s.originY = 90;
  s.cell = 1;
  return testing::writeTiff(folder / ("world" + std::to_string(int(west)) + ".tif"), s,
                            [](int, int c, int r) { return c + 1000 * r + 1; });
}

// A 1° world (64,800 valid cells), from −180° or from 0°, in world and polar
// systems: drawn within each system's area, with the world's edge or the
// system's corners left empty where they are off the Earth.
// The property's shrunk cases: a 1 × 40 and a 1 × 1 grid shown in Equal
// Earth, whose bottom edge PROJ brings back 5e-9° south of itself (45° N at
// 5° E comes back as 44.999999995°, as cs2cs EPSG:8857 EPSG:4326 gives it).
// That is 2e-7 of the 1 × 40 grid's rows, off it as GDAL reads it:
// identify there gives the edge's cell or nothing. Of the 1 × 1 grid's one
// row it is 5e-9, on its south edge, beyond which the grid has no cell: it
// finds nothing. A hair inward is the edge's cell in both.
// A grid stored in the display's own system, turned and reaching past the
// system's area (beyond Web Mercator's square, north of 60° S in EPSG:3031),
// is drawn over its footprint and found at its cell's centre and corners'
// insides as GDAL reads it. The property's seeds 20270201 and 20270202 at
// ten times its count shrank to these.
TEST(RasterViewTest, ATurnedGridInItsOwnSystemBeyondItsAreaIsFoundAtItsCell) {
  TempDir dir;
  for (const auto& [display, west] : {std::pair{3031, false}, std::pair{3857, true}}) {
    SCOPED_TRACE(display);
    RasterCase c;
    c.footprint = Footprint::ownBeyond;
    c.width = c.height = 1;
    c.rotation = -40;
    c.west = west;
    c.display = display;
    const fs::path file = writeCase(dir.path(), c);
    const std::optional<CRS> crs = CRS::fromUserInput("EPSG:" + std::to_string(display));
    ASSERT_TRUE(crs);
    const auto layer = DataSource::loadRaster(file, crs, "YlGnBu");
    ASSERT_FALSE(layer->outsideOf);
    const GDALReading gdal = readWithGDAL(file);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(gdal.source.get(), gt), CE_None);
    for (const auto& [u, v] : {std::pair{0.5, 0.5}, {0.01, 0.01}, {0.99, 0.01}, {0.01, 0.99}, {0.99, 0.99}}) {
      double x = 0, y = 0;
      GDALApplyGeoTransform(gt, u, v, &x, &y);
      EXPECT_TRUE(layer->extent.contains(Point{x, y})) << u << ", " << v;
      const auto id = DataSource::pixelValues(*layer, Point{x, y}, crs);
      ASSERT_TRUE(id) << u << ", " << v;
      EXPECT_EQ(id->values[0], gdal.value(1, 0, 0));
    }
  }
}

TEST(RasterViewTest, AnEdgeEqualEarthBringsBackAHairOffIsItsCellsOnTheEdge) {
  TempDir dir;
  for (const int height : {40, 1}) {
    SCOPED_TRACE(height);
    RasterCase c;
    c.width = 1;
    c.height = height;
    c.type = GDT_UInt16;
    c.display = 8857;
    fs::create_directories(dir / std::to_string(height));
    const fs::path file = writeCase(dir / std::to_string(height), c);
    const std::optional<CRS> display = CRS::fromUserInput("EPSG:8857");
    ASSERT_TRUE(display);
    const auto layer = DataSource::loadRaster(file, display, "YlGnBu");
    DatasetHandle ds(GDALOpen(file.c_str(), GA_ReadOnly));
    ASSERT_TRUE(ds);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(ds.get(), gt), CE_None);
    const std::optional<CRS> source = CRS::fromUserInput(GDALGetProjectionRef(ds.get()));
    ASSERT_TRUE(source);
    const auto forward = Reprojector::make(*source, *display);
    ASSERT_TRUE(forward);
    using Cell = std::pair<std::int64_t, std::int64_t>;
    const Cell edgeCell{0, c.height - 1};
    for (int k = 0; k <= 8; ++k) {
      SCOPED_TRACE(k);
      std::vector<double> xs(2), ys(2);
      GDALApplyGeoTransform(gt, k / 8.0, c.height, &xs[0], &ys[0]);
      GDALApplyGeoTransform(gt, k / 8.0 + 1e-4 * (0.5 - k / 8.0), c.height - 1e-4 * 0.5, &xs[1], &ys[1]);
      forward->transform(xs, ys);
      // The grid's south edge: on it, nothing lies south of it in the grid.
      const auto onTheEdge = DataSource::pixelValues(*layer, Point{xs[0], ys[0]}, display);
      if (height == 1) {
        EXPECT_FALSE(onTheEdge);
      }
      if (onTheEdge) {
        EXPECT_EQ(Cell(onTheEdge->col, onTheEdge->row), edgeCell);
      }
      const auto inward = DataSource::pixelValues(*layer, Point{xs[1], ys[1]}, display);
      ASSERT_TRUE(inward);
      EXPECT_EQ(Cell(inward->col, inward->row), edgeCell);
    }
  }
}

// A raster whose only valid cell lies beyond the south pole, in a zone's
// system that shows nothing near that pole: refused by the display's name
// and what it shows there, not by the file's own system as if its cells
// there were all no data (the property's shrunk case at ten times its
// count named EPSG:4326 for a display in EPSG:32617).
TEST(RasterViewTest, ARasterWithNoCellAZoneShowsIsRefusedByTheZonesName) {
  TempDir dir;
  RasterCase c;
  c.footprint = Footprint::pastTheSouthPole;
  c.width = 1;
  c.height = 2;
  c.south = true;
  c.type = GDT_Byte;
  c.noData = true;
  c.mask = true;
  c.display = 32617;
  c.firstMeridian = 0;
  c.span = 45;
  const fs::path file = writeCase(dir.path(), c);
  for (const char* text : {"EPSG:32617", "EPSG: 32617"}) {
    SCOPED_TRACE(text);
    const std::optional<CRS> display = CRS::fromUserInput(text);
    ASSERT_TRUE(display);
    try {
      DataSource::loadRaster(file, display, "YlGnBu");
      ADD_FAILURE() << "taken";
    } catch (const DataError& e) {
      const std::string said = e.description();
      EXPECT_NE(said.find("EPSG:32617"), std::string::npos) << said;
      EXPECT_EQ(said.find("EPSG:4326"), std::string::npos) << said;
      EXPECT_EQ(said.find("are no data"), std::string::npos) << said;
    }
  }
}

// The property's shrunk case at ten times its count: a 15° globe over 0–360°
// in the British grid, whose area (9° W to 2° E) straddles the grid's first
// meridian, was kept undrawn as if no cell lay there: the cell at the middle
// of what is drawn, at 3.5° W, was looked for without a turn.
// A degree grid of the property's, once round from `firstMeridian`.
RasterCase roundTheWorld(Footprint footprint, int width, int height, GDALDataType type, int display, int firstMeridian) {
  RasterCase c;
  c.footprint = footprint;
  c.width = width;
  c.height = height;
  c.type = type;
  c.display = display;
  c.firstMeridian = firstMeridian;
  c.span = 360;
  return c;
}

TEST(RasterViewTest, AGlobeOver0To360IsDrawnInASystemWhoseAreaStraddlesItsFirstMeridian) {
  TempDir dir;
  const RasterCase c = roundTheWorld(Footprint::globe360, 24, 3, GDT_Float32, 27700, 0);
  const fs::path file = writeCase(dir.path(), c);
  const std::optional<CRS> display = CRS::fromUserInput("EPSG:27700");
  const auto layer = DataSource::loadRaster(file, display, "YlGnBu");
  EXPECT_FALSE(layer->outsideOf);
  EXPECT_TRUE(layer->drawnIn(display));
  // cs2cs EPSG:4326 EPSG:27700 <<< "53 -3.5": 299,431.9 m E, 345,794.9 m N, in the
  // cell over 345–360° E and 30–90° N: column 23 of row 0.
  const auto found = DataSource::pixelValues(*layer, Point{299431.9, 345794.9}, display);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::pair(found->col, found->row), std::pair(std::int64_t{23}, std::int64_t{0}));
}

// The property's shrunk case at ten times its count: a 1 × 3 band of 5°
// rows over 60–75° N, once round from 69° E, in the British grid, had a
// transparent streak along 60.94° N by 8.7° W, where identify found nothing
// either. PROJ converts from the grid's datum by the operation whose area
// holds the point, a Helmert shift for Great Britain and a ballpark one
// beside it: there and back along that area's edge lands 75 m away, which
// was taken for a position off the Earth. Every pixel whose centre GDAL
// finds in a cell, inside the system's stated area, is drawn and
// identified as that cell.
TEST(RasterViewTest, APixelAlongTheEdgeOfADatumShiftsAreaIsDrawnAndFound) {
  TempDir dir;
  const RasterCase c = roundTheWorld(Footprint::band60, 1, 3, GDT_UInt16, 27700, 69);
  const fs::path file = writeCase(dir.path(), c);
  const GDALReading gdal = readWithGDAL(file);
  double gt[6], inverse[6];
  ASSERT_EQ(GDALGetGeoTransform(gdal.source.get(), gt), CE_None);
  ASSERT_TRUE(GDALInvGeoTransform(gt, inverse));
  SpatialReferenceHandle british(OSRNewSpatialReference(nullptr)), degrees(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(british.get(), 27700);
  OSRImportFromEPSG(degrees.get(), 4326);
  OSRSetAxisMappingStrategy(british.get(), OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(degrees.get(), OAMS_TRADITIONAL_GIS_ORDER);
  TransformationHandle back(OCTNewCoordinateTransformation(british.get(), degrees.get()));
  ASSERT_TRUE(back);
  const AreaInDegrees stated = statedArea(27700);
  for (const SystemText form : {SystemText::code, SystemText::wkt2}) {
    SCOPED_TRACE(static_cast<int>(form));
    const std::optional<CRS> display = CRS::fromUserInput(systemText(27700, form));
    ASSERT_TRUE(display);
    const auto layer = DataSource::loadRaster(file, display, "YlGnBu");
    ASSERT_FALSE(layer->outsideOf);
    const auto raster = layer->raster();
    const Rect e = layer->extent;
    const std::int64_t gw = raster->gridWidth, gh = raster->gridHeight;
    const auto& bytes = raster->image->premultipliedRGBA();
    // cs2cs EPSG:27700 EPSG:4326 <<< "38584.74 1247224.69": 60.9415° N,
    // 8.6797° W, in row 2 (60–65° N); back with cs2cs EPSG:4326 EPSG:27700
    // it lands at 38530.07, 1247149.42.
    const auto streak = DataSource::pixelValues(*layer, Point{38584.74, 1247224.69}, display);
    ASSERT_TRUE(streak);
    EXPECT_EQ(std::pair(streak->col, streak->row), std::pair(std::int64_t{0}, std::int64_t{2}));
    EXPECT_EQ(streak->values[0], gdal.value(1, 0, 2));
    std::size_t checked = 0;
    for (std::int64_t py = 0; py < gh; ++py) {
      for (std::int64_t px = 0; px < gw; ++px) {
        const Point p{e.x + (px + 0.5) * e.width / gw, e.y + e.height - (py + 0.5) * e.height / gh};
        double lon = p.x, lat = p.y;
        ASSERT_TRUE(OCTTransform(back.get(), 1, &lon, &lat, nullptr));
        const double hair = 0.01;
        if (!(lon > stated.west + hair && lon < stated.east - hair && lat > stated.south + hair && lat < stated.north - hair)) continue;
        double col = 0, row = 0;
        GDALApplyGeoTransform(inverse, lon + 360 * (lon < c.firstMeridian), lat, &col, &row);
        if (!(col > 0 && col < c.width && row > 1e-6 && row < c.height) || std::fabs(row - std::round(row)) < 1e-6) continue;
        ++checked;
        const std::size_t i = static_cast<std::size_t>(py * gw + px);
        const double value = gdal.value(1, static_cast<std::int64_t>(col), static_cast<std::int64_t>(row));
        EXPECT_NE(bytes[4 * i + 3], 0) << "pixel " << px << ", " << py;
        EXPECT_EQ(raster->values[i], value) << "pixel " << px << ", " << py;
        const auto found = DataSource::pixelValues(*layer, p, display);
        ASSERT_TRUE(found) << "pixel " << px << ", " << py;
        EXPECT_EQ(found->values[0], value) << "pixel " << px << ", " << py;
      }
    }
    EXPECT_GT(checked, 1000u);
  }
}

TEST(RasterViewTest, WorldRastersInWorldAndPolarSystems) {
  TempDir dir;
  for (const double west : {-180.0, 0.0}) {
    const fs::path file = writeWorld(dir.path(), west);
    // cs2cs EPSG:4326 EPSG:3857: 180°E is x 20037508.34, the area's 85.06°N
    // y 20048966.10; EPSG:8857: 180°E on the equator x 17243959.06, the pole
    // y 8392927.60.
    struct Case {
      int epsg;
      double mostX, mostY;  // no edge of the drawn extent beyond
    };
    for (const Case& c : {Case{3857, 20037508.35, 20048966.11}, Case{8857, 17243959.07, 8392927.61},
                          Case{3413, 1.3e7, 1.3e7}, Case{3031, 1.3e7, 1.3e7}}) {
      const std::string label = "from " + std::to_string(int(west)) + " in EPSG:" + std::to_string(c.epsg);
      const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(c.epsg));
      ASSERT_TRUE(display);
      std::shared_ptr<Layer> layer;
      ASSERT_NO_THROW(layer = DataSource::loadRaster(file, display, "YlGnBu")) << label;
      const Rect e = layer->extent;
      ASSERT_TRUE(e.isFinite()) << label;
      EXPECT_LE(std::max(-e.minX(), e.maxX()), c.mostX) << label;
      EXPECT_LE(std::max(-e.minY(), e.maxY()), c.mostY) << label;
      // A world map fills its system's width.
      if (c.epsg == 3857 || c.epsg == 8857) {
        EXPECT_GT(e.width, 2 * 0.999 * c.mostX) << label;
      }
      const auto raster = layer->raster();
      ASSERT_TRUE(raster->range) << label;
      EXPECT_EQ(*raster->range, (std::pair<double, double>{1, 179360})) << label;
      // The corners of Equal Earth's rectangle lie off the Earth: nothing is
      // drawn or found there; its centre shows the cell at 0°, 0°.
      if (c.epsg == 8857) {
        const auto& bytes = raster->image->premultipliedRGBA();
        EXPECT_EQ(bytes[3], 0) << label;
        EXPECT_FALSE(DataSource::pixelValues(*layer, Point{e.minX() + 1000, e.maxY() - 1000}, display)) << label;
        const auto centre = DataSource::pixelValues(*layer, Point{1000, -1000}, display);
        ASSERT_TRUE(centre) << label;
        EXPECT_EQ(centre->values[0], (west < 0 ? 180 : 0) + 90 * 1000 + 1) << label;
      }
      // The pole of a polar system is a cell of the top (or bottom) row.
      if (c.epsg == 3413 || c.epsg == 3031) {
        const auto pole = DataSource::pixelValues(*layer, Point{1000, 1000}, display);
        ASSERT_TRUE(pole) << label;
        EXPECT_EQ(pole->row, c.epsg == 3413 ? 0 : 179) << label;
      }
    }
  }
}

// A whole globe in a zone's or a country's system is drawn and found over
// the system's area and its margin, not far beyond: projinfo EPSG:32633
// gives 12–18° E, 0–84° N; EPSG:28992 3.2–7.22° E, 50.75–53.7° N; EPSG:27700
// 9.01° W – 2.01° E, 49.75–61.01° N; EPSG:32750 114–120° E, 80° S – 0°.
TEST(RasterViewTest, AGlobeInANationalOrZoneSystemIsDrawnAndFoundWithinItsArea) {
  TempDir dir;
  const fs::path file = writeWorld(dir.path(), -180);
  const CRS degrees = *CRS::fromUserInput("EPSG:4326");
  for (const int epsg : {32633, 28992, 27700, 32750}) {
    SCOPED_TRACE(epsg);
    const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(epsg));
    ASSERT_TRUE(display);
    const AreaInDegrees stated = statedArea(epsg);
    const auto layer = DataSource::loadRaster(file, display, "YlGnBu");
    ASSERT_TRUE(layer->drawnIn(display));
    const auto raster = layer->raster();
    ASSERT_TRUE(raster);
    const Rect e = layer->extent;
    const auto toDegrees = Reprojector::make(*display, degrees);
    const auto fromDegrees = Reprojector::make(degrees, *display);
    ASSERT_TRUE(toDegrees && fromDegrees);
    // Every opaque pixel reaches into the area and its margin: a point of
    // it (its centre, corners or sides' middles) lies there; its centre,
    // where identify finds a cell, lies there itself.
    const auto& bytes = raster->image->premultipliedRGBA();
    const std::int64_t gw = raster->gridWidth, gh = raster->gridHeight;
    const auto inside = [&](double lon, double lat) {
      const double hair = 1e-6;
      return lon >= stated.west - kMargin - hair && lon <= stated.east + kMargin + hair && lat >= stated.south - kMargin - hair &&
             lat <= stated.north + kMargin + hair;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> opaque;
    std::vector<double> xs, ys;
    for (std::int64_t py = 0; py < gh; ++py) {
      for (std::int64_t px = 0; px < gw; ++px) {
        if (bytes[static_cast<std::size_t>(4 * (py * gw + px) + 3)] == 0) continue;
        opaque.emplace_back(px, py);
        for (const double u : {0.5, 0.0, 1.0}) {
          for (const double v : {0.5, 0.0, 1.0}) {
            xs.push_back(e.x + (px + u) * e.width / gw);
            ys.push_back(e.y + e.height - (py + v) * e.height / gh);
          }
        }
      }
    }
    std::vector<double> lon = xs, lat = ys;
    toDegrees->transform(lon, lat);
    double west = 180, east = -180;
    for (std::size_t i = 0; i < opaque.size(); ++i) {
      bool reaches = false;
      for (std::size_t k = 9 * i; k < 9 * i + 9; ++k) reaches = reaches || inside(lon[k], lat[k]);
      ASSERT_TRUE(reaches) << opaque[i].first << ", " << opaque[i].second << ": " << lon[9 * i] << ", " << lat[9 * i];
      // Identify at a pixel's centre finds the value it shows, and only
      // inside; a pixel on the rim shows a cell a point of it finds.
      const double shown = raster->values[static_cast<std::size_t>(opaque[i].second * gw + opaque[i].first)];
      if (i % 401 == 0) {
        const auto id = DataSource::pixelValues(*layer, Point{xs[9 * i], ys[9 * i]}, display);
        if (id && !std::isnan(id->values[0])) {
          ASSERT_EQ(id->values[0], shown);
          ASSERT_TRUE(inside(lon[9 * i], lat[9 * i])) << lon[9 * i] << ", " << lat[9 * i];
        }
      }
      west = std::min(west, lon[9 * i]);
      east = std::max(east, lon[9 * i]);
    }
    ASSERT_FALSE(opaque.empty());
    // The area itself is drawn to its sides.
    EXPECT_LE(west, stated.west);
    EXPECT_GE(east, stated.east);
    // Identify finds the area's cells and those of its margin, and nothing
    // beyond: the centre of the area, a cell 2° past its east side, one 10°
    // past it.
    const double midLat = std::floor((stated.south + stated.north) / 2) + 0.5;
    struct Probe {
      double lon;
      bool found;
    };
    for (const Probe& p : {Probe{std::floor((stated.west + stated.east) / 2) + 0.5, true},
                           Probe{std::floor(stated.east) + 2.5, true}, Probe{std::floor(stated.east) + 10.5, false},
                           Probe{std::floor(stated.west) - 9.5, false}}) {
      SCOPED_TRACE(p.lon);
      std::vector<double> x{p.lon}, y{midLat};
      fromDegrees->transform(x, y);
      const auto id = DataSource::pixelValues(*layer, Point{x[0], y[0]}, display);
      ASSERT_EQ(id && !std::isnan(id->values[0]), p.found);
      if (p.found) {
        EXPECT_EQ(id->values[0], std::floor(p.lon + 180) + 1000 * std::floor(90 - midLat) + 1);
      }
    }
  }
}

// A degree grid of `columns` × `rows` cells of `cell` degrees from (west,
// north), stored with its columns running west and its rows north as asked;
// each cell holds its place (its column from the west, and 1000 times its
// row from the north, plus one), whatever order the file stores it in.
fs::path writeTwin(const fs::path& path, int columns, int rows, double west, double north, double cell, bool westward,
                   bool northward) {
  GDALEnv::setUp();
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), columns, rows, 1, GDT_Float64, nullptr));
  EXPECT_TRUE(ds);
  const double gt[6] = {westward ? west + columns * cell : west, westward ? -cell : cell, 0,
                        northward ? north - rows * cell : north, 0, northward ? cell : -cell};
  GDALSetGeoTransform(ds.get(), const_cast<double*>(gt));
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(srs.get(), 4326);
  GDALSetSpatialRef(ds.get(), srs.get());
  std::vector<double> cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int fromWest = westward ? columns - 1 - c : c, fromNorth = northward ? rows - 1 - r : r;
      cells.push_back(fromWest + 1000.0 * fromNorth + 1);
    }
  }
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, 0, columns, rows, cells.data(), columns, rows, GDT_Float64,
                         0, 0),
            CE_None);
  return path;
}

// What identify gives at `lonLat` in `display` for each of a grid's four
// twins (north-up east-up, then south-up, west-up, both): NaN for nothing.
std::array<double, 4> twinsAt(const std::array<std::shared_ptr<Layer>, 4>& twins, const std::optional<CRS>& display,
                              const std::vector<Point>& lonLat, std::size_t k) {
  std::vector<double> xs, ys;
  for (const Point& p : lonLat) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  if (!display->isGeographic) Reprojector::make(*CRS::fromUserInput("EPSG:4326"), *display)->transform(xs, ys);
  std::array<double, 4> out{};
  for (std::size_t t = 0; t < 4; ++t) {
    const auto id = DataSource::pixelValues(*twins[t], Point{xs[k], ys[k]}, display);
    out[t] = id ? id->values[0] : kNaN;
  }
  return out;
}

std::array<std::shared_ptr<Layer>, 4> loadTwins(const fs::path& folder, int columns, int rows, double west, double north,
                                                double cell, const std::optional<CRS>& display) {
  std::array<std::shared_ptr<Layer>, 4> twins;
  for (int t = 0; t < 4; ++t) {
    const fs::path file = writeTwin(folder / ("twin" + std::to_string(t) + ".tif"), columns, rows, west, north, cell, (t & 2) != 0,
                                    (t & 1) != 0);
    twins[static_cast<std::size_t>(t)] = DataSource::loadRaster(file, display, "YlGnBu");
  }
  return twins;
}

// A position exactly on the edge between cells is the cell east of it and
// the one south of it, as the north-up file gives it, in any twin of the
// file: a new user's south-up world in Web Mercator told the row north of
// the equator where its north-up form told the row south of it.
TEST(RasterViewTest, APositionOnACellsEdgeIsTheCellEastAndSouthOfItInEveryTwin) {
  TempDir dir;
  struct Case {
    Point lonLat;
    double cell;  // the cell east and south: its column from 180° W, 1000 × its row from 90° N, plus one
  };
  // 10° cells from 180° W, 90° N: 0° E is the west edge of column 18, the
  // equator the north edge of row 9.
  const std::vector<Case> cases{
      {{0, 0}, 18 + 9000 + 1},   {{5, 0}, 18 + 9000 + 1},   {{0, 5}, 18 + 8000 + 1},    {{-30, 0}, 15 + 9000 + 1},
      {{40, 20}, 22 + 7000 + 1}, {{-65, 40}, 11 + 5000 + 1}, {{170, -10}, 35 + 10000 + 1}, {{-170, -35}, 1 + 12000 + 1},
  };
  std::vector<Point> lonLat;
  for (const Case& c : cases) lonLat.push_back(c.lonLat);
  for (const int epsg : {4326, 3857, 8857}) {
    SCOPED_TRACE(epsg);
    const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(epsg));
    fs::create_directories(dir / std::to_string(epsg));
    const auto twins = loadTwins(dir / std::to_string(epsg), 36, 18, -180, 90, 10, display);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << cases[k].lonLat.x << ", " << cases[k].lonLat.y);
      const std::array<double, 4> found = twinsAt(twins, display, lonLat, k);
      for (const double v : found) EXPECT_EQ(v, cases[k].cell);
    }
  }
}

// Twins of a generated degree grid give one value at generated positions,
// exactly on its edges and corners and anywhere, in systems of degrees, a
// world and a zone.
KESTROW_PROPERTY(RasterViewProperty, TwinsIdentifyAlikeOnTheirEdges, 12, ()) {
  const int columns = *rc::gen::inRange(1, 9), rows = *rc::gen::inRange(1, 7);
  const double cell = *rc::gen::element(0.25, 0.5, 1.0, 2.5);
  const double west = *rc::gen::inRange(-8, 20) * 0.5, north = *rc::gen::inRange(-20, 80) * 0.5;
  const int epsg = *rc::gen::element(4326, 3857, 32633, 3035);
  const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(epsg));
  RC_ASSERT(display.has_value());
  TempDir dir;
  const auto twins = loadTwins(dir.path(), columns, rows, west, north, cell, display);
  for (const auto& twin : twins) drawnExactlyWhereFound(*twin, *display, epsg);
  std::vector<Point> lonLat;
  for (int k = 0; k < 24; ++k) {
    // A grid line, a cell's middle or anywhere, across and along.
    const auto at = [&](int count) {
      const int kind = *rc::gen::inRange(0, 3);
      const int i = *rc::gen::inRange(0, count + 1);
      return kind == 0 ? double(i) : kind == 1 ? i + 0.5 : *rc::gen::inRange(0, 1 << 16) * double(count) / (1 << 16);
    };
    lonLat.push_back(Point{west + at(columns) * cell, north - at(rows) * cell});
  }
  for (std::size_t k = 0; k < lonLat.size(); ++k) {
    const std::array<double, 4> found = twinsAt(twins, display, lonLat, k);
    RC_LOG() << lonLat[k].x << ", " << lonLat[k].y << ": " << found[0] << " " << found[1] << " " << found[2] << " " << found[3]
             << "\n";
    for (const double v : found) {
      const bool alike = std::isnan(found[0]) ? std::isnan(v) : v == found[0];
      RC_ASSERT(alike);
    }
  }
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// Writes a one-row GeoTIFF of `type` whose band b holds cells(b); `set`
// dresses each band.
fs::path writeBands(const fs::path& path, GDALDataType type, int bands, const std::vector<std::vector<double>>& cells,
                    const std::function<void(GDALRasterBandH, int)>& set) {
  GDALEnv::setUp();
  const int width = static_cast<int>(cells[0].size()) / (GDALDataTypeIsComplex(type) ? 2 : 1);
  DatasetHandle ds(fixtures::geoTIFF(path, {.width = width, .bands = bands, .type = type,
                                            .transform = {500000, 100, 0, 4000000, 0, -100}, .epsg = 32631}));
  EXPECT_TRUE(ds);
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
    set(band, b);
    std::vector<double> row = cells[static_cast<std::size_t>(b - 1)];
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, 1, row.data(), width, 1,
                           GDALDataTypeIsComplex(type) ? GDT_CFloat64 : GDT_Float64, 0, 0),
              CE_None);
  }
  return path;
}

// One value per cell: a scaled band's real values, a band's description as
// its name, a band's category names as its classes, a complex band's real
// part said to be the part used.
TEST(RasterViewTest, BandsReadAsTheirValuesNamesAndCategories) {
  TempDir dir;
  const Point second{500150, 3999950};
  {
    // Stored 5 … 1999 with scale 0.05 and offset −20: −19.75 … 79.95.
    const fs::path file = writeBands(dir / "scaled.tif", GDT_UInt16, 2, {{5, 927, 1999}, {1, 2, 3}},
                                     [](GDALRasterBandH band, int b) {
                                       if (b == 1) {
                                         GDALSetRasterScale(band, 0.05);
                                         GDALSetRasterOffset(band, -20);
                                       } else {
                                         GDALSetDescription(band, "temp");
                                       }
                                     });
    const auto layer = DataSource::loadRaster(file, std::nullopt, "YlGnBu");
    ASSERT_TRUE(layer->raster()->range);
    EXPECT_EQ(*layer->raster()->range, (std::pair<double, double>{5 * 0.05 - 20, 1999 * 0.05 - 20}));
    ASSERT_TRUE(layer->raster()->stretch);
    EXPECT_GE(layer->raster()->stretch->first, 5 * 0.05 - 20);
    EXPECT_LE(layer->raster()->stretch->second, 1999 * 0.05 - 20);
    const auto cell = DataSource::pixelValues(*layer, second, std::nullopt);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->values, (std::vector<double>{927 * 0.05 - 20, 2}));
    EXPECT_EQ(cell->names, (std::vector<std::string>{"", "temp"}));
  }
  {
    const fs::path file = writeBands(dir / "soil.tif", GDT_Byte, 1, {{0, 1, 2, 1}}, [](GDALRasterBandH band, int) {
      const char* names[] = {"clay", "silt", "sand", nullptr};
      GDALSetRasterCategoryNames(band, const_cast<char**>(names));
    });
    const auto layer = DataSource::loadRaster(file, std::nullopt, "Set2");
    EXPECT_EQ(layer->style().renderer, LayerStyle::Renderer::classified);
    std::vector<std::string> labels;
    for (const auto& entry : layer->rendering().legend) labels.push_back(entry.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"clay", "silt", "sand"}));
    // Identify and Raster to grid name the classes too, the grid beside
    // their codes.
    const auto cell = DataSource::pixelValues(*layer, second, std::nullopt);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->texts, std::vector<std::string>{"silt"});
    const auto grid = DataTools::rasterToGrid({file}, dir / "soil", "soil_grid");
    DatasetHandle written(GDALOpenEx(grid.url.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(written);
    OGRLayerH points = GDALDatasetGetLayer(written.get(), 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(points);
    ASSERT_EQ(OGR_FD_GetFieldCount(defn), 2);
    EXPECT_STREQ(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, 0)), "soil");
    EXPECT_STREQ(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, 1)), "soil_name");
    EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, 1)), OFTString);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    OGR_L_ResetReading(points);
    while (OGRFeatureH f = OGR_L_GetNextFeature(points)) {
      rows.emplace_back(OGR_F_GetFieldAsInteger64(f, 0), OGR_F_GetFieldAsString(f, 1));
      OGR_F_Destroy(f);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>>{{0, "clay"}, {1, "silt"}, {2, "sand"}, {1, "silt"}}));
  }
  {
    // 7+103i: the real part, said so by the grid.
    const fs::path file = writeBands(dir / "complex.tif", GDT_CFloat32, 1, {{7, 103, 8, 104}}, [](GDALRasterBandH, int) {});
    const auto layer = DataSource::loadRaster(file, std::nullopt, "YlGnBu");
    EXPECT_EQ(layer->raster()->dataType, "CFloat32");
    const auto cell = DataSource::pixelValues(*layer, Point{500050, 3999950}, std::nullopt);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->values, std::vector<double>{7});
    const auto grid = DataTools::rasterToGrid({file}, dir / "out", "grid");
    bool said = false;
    for (const auto& note : grid.notes) said = said || note.id() == "datakit.datatools.holds_complex_values_only_their.e3b8f1";
    EXPECT_TRUE(said);
  }
}

// A scaled float's cell is told at digits no stored neighbour reads at, its
// value GDAL's descaled one rounded there. The first row is the shrunk case
// of the property on the decimal a cell means: -9999911 × 0.3 + 273.15
// (python3's repr: -2999700.15) lies, once rounded, within half a gap of
// both its whole number and a neighbour's, -2999699.85, so that both were
// told as -2999700.
TEST(RasterViewTest, AScaledFloatIsToldApartFromItsStoredNeighbours) {
  GDALEnv::setUp();
  struct Case {
    float stored;
    double scale, offset;
    std::string told;
  };
  for (const Case& c : std::vector<Case>{{-9999911.0f, 0.3, 273.15, "-2999700.2"},
                                         {927.0f, 0.05, -20, "26.35"},
                                         {3.0f, 0.1, 0, "0.3"}}) {
    SCOPED_TRACE(c.stored);
    DatasetHandle ds(GDALCreate(GDALGetDriverByName("MEM"), "", 1, 1, 1, GDT_Float32, nullptr));
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    GDALSetRasterScale(band, c.scale);
    GDALSetRasterOffset(band, c.offset);
    const BandValues values(band);
    const double stored = c.stored;
    EXPECT_EQ(values.text(values(stored), stored), c.told);
    for (const float side : {std::nextafter(c.stored, HUGE_VALF), std::nextafter(c.stored, -HUGE_VALF)}) {
      EXPECT_NE(values.text(values(side), side), c.told) << side;
    }
  }
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// Raster to grid writes one point per cell with a value in some band, each
// band's field GDAL's unscaled value of that cell, and its limit counts those
// points: one fewer allowed refuses it, naming them in grouped digits. Its
// cells are exactly those identify finds: every cell but one wholly beyond a
// pole, a cell running past a pole too. Each point lies in its cell, at its
// centre where that is on the Earth, a degree grid's longitudes within ±180°
// as a map in degrees draws them, and identify finds that cell there in the
// raster's own system, and in another display wherever it finds one; what
// identify finds in the display's picture is among the grid's cells.
void gridWritesTheCellsWithAValue(const RasterCase& c);

KESTROW_PROPERTY(RasterViewProperty, RasterToGridWritesTheCellsWithAValue, 30, ()) { gridWritesTheCellsWithAValue(*rasterCases()); }

// The property's shrunk case at ten times its count: 72 × 1 cells of degrees
// over −186° … 186°, shown in Equal Earth. Its first and last cells lie
// wholly under cells a turn on, where identify finds those.
TEST(RasterViewTest, RasterToGridLeavesOutACellDrawnUnderAnotherATurnOn) {
  RasterCase wide;
  wide.footprint = Footprint::overTheArea;
  wide.width = 72;
  wide.height = 1;
  wide.type = GDT_Int32;
  wide.display = 8857;
  RasterCase narrow = wide;
  narrow.footprint = Footprint::nearTheEdge;
  for (const RasterCase& c : {wide, narrow}) {
    SCOPED_TRACE(::testing::Message() << c);
    ::kestrow::properties::check(1, [c] { gridWritesTheCellsWithAValue(c); });
  }
}

// Whether a degree grid's cell lies wholly under another a turn on: its
// centre lies past ±180°, and there, brought within ±180°, GDAL's inverse
// geotransform finds another cell first, looking at the longitude itself
// and then a turn either way, as the map does.
bool underATurnOn(const double gt[6], const double inverse[6], int width, int height, int col, int row) {
  if (beyondAPole(gt, col, row)) return false;
  double cx = 0, cy = 0;
  GDALApplyGeoTransform(const_cast<double*>(gt), col + 0.5, row + 0.5, &cx, &cy);
  if (!(std::fabs(cx) > 180)) return false;
  if (std::fabs(cy) >= 90) {
    const auto [south, north] = cornerLatitudes(gt, col, row);
    cy = (std::max(south, -90.0) + std::min(north, 90.0)) / 2;
  }
  const double x = cx - 360 * std::round(cx / 360);
  for (const double turn : {0.0, 360.0, -360.0, 720.0, -720.0}) {
    double column = 0, r = 0;
    GDALApplyGeoTransform(const_cast<double*>(inverse), x + turn, cy, &column, &r);
    if (column >= 0 && column < width && r >= 0 && r < height) {
      return std::floor(column) != col || std::floor(r) != row;
    }
  }
  return false;
}

// A grid of degrees as a display system shows it.
RasterView degreeGridIn(int width, int height, const std::array<double, 6>& gt, int epsg) {
  GDALEnv::setUp();
  GridGeometry grid;
  grid.width = width;
  grid.height = height;
  grid.transform = gt;
  const std::optional<CRS> degrees = CRS::fromUserInput("EPSG:4326");
  const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(epsg));
  RC_ASSERT(degrees && display);
  return RasterView(grid, degrees, display);
}

// GDAL's own conversion between two EPSG systems, x the longitude or
// easting.
TransformationHandle conversionOf(int from, int to) {
  SpatialReferenceHandle a(OSRNewSpatialReference(nullptr)), b(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(a.get(), from);
  OSRImportFromEPSG(b.get(), to);
  OSRSetAxisMappingStrategy(a.get(), OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(b.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return TransformationHandle(OCTNewCoordinateTransformation(a.get(), b.get()));
}

// A degree grid's cell's place, as GDAL's geotransform gives it: its
// centre, or for a cell a pole crosses the middle of its part on the Earth;
// none for one wholly beyond a pole.
std::optional<std::pair<double, double>> placeOfCell(const double gt[6], int col, int row) {
  if (beyondAPole(gt, col, row)) return std::nullopt;
  double x = 0, y = 0;
  GDALApplyGeoTransform(const_cast<double*>(gt), col + 0.5, row + 0.5, &x, &y);
  if (std::fabs(y) >= 90) {
    const auto [south, north] = cornerLatitudes(gt, col, row);
    y = (std::max(south, -90.0) + std::min(north, 90.0)) / 2;
  }
  return std::pair{x, y};
}

// The sheet's "Cut at the system's area" row gives the part of a degree
// grid within the area, as spans of its own x and a band of latitudes: at
// every cell's place, identify finds that cell exactly where the row puts
// the place inside and the cell lies under no other a turn on (the turn's
// own row says those), and never elsewhere. Grids up to and
// past a whole turn and past a pole, either way round, in world, polar,
// zone (beside 180° too), across-180° and national systems. A row-less
// grid is shown whole (bar the cells beyond a pole or under another a turn
// on, which Raster to grid tells), or, where no cell of it is, not at all.
KESTROW_PROPERTY(RasterViewProperty, TheAreaRowSaysWhereIdentifyFindsCells, 60, ()) {
  const int epsg = *rc::gen::element(4326, 3857, 8857, 3031, 3413, 3832, 32601, 32660, 32633, 2154);
  const double cellW = *rc::gen::element(0.5, 1.0, 2.5, 6.0, 10.0, 15.0, 45.0);
  const double cellH = *rc::gen::element(0.5, 1.0, 3.0, 6.0, 10.0, 20.0);
  const double west = *rc::gen::oneOf(rc::gen::element(-186.0, -180.0, 0.0, 170.0, 177.0),
                                      rc::gen::map(rc::gen::inRange(-200, 201), [](int d) { return static_cast<double>(d); }));
  const int most = std::max(1, static_cast<int>(std::min(60.0, 400.0 / cellW)));
  const int width = *rc::gen::inRange(1, most + 1);
  const double north = *rc::gen::oneOf(rc::gen::element(90.0, 100.0, 85.0, -55.0, 75.0),
                                       rc::gen::map(rc::gen::inRange(-80, 111), [](int d) { return static_cast<double>(d); }));
  const int height = *rc::gen::inRange(1, std::max(2, std::min(30, static_cast<int>((north + 110) / cellH)) + 1));
  const bool westward = *rc::gen::arbitrary<bool>(), northward = *rc::gen::arbitrary<bool>();
  const double east = west + cellW * width, south = north - cellH * height;
  const std::array<double, 6> gt{westward ? east : west, westward ? -cellW : cellW, 0, northward ? south : north, 0,
                                 northward ? cellH : -cellH};
  RC_TAG(epsg);
  const RasterView view = degreeGridIn(width, height, gt, epsg);
  const std::optional<RasterView::AreaCut> cut = view.cutByTheArea();
  double inverse[6];
  RC_ASSERT(GDALInvGeoTransform(const_cast<double*>(gt.data()), inverse) != 0);

  // Each cell's place in the display, by GDAL's own conversion.
  const TransformationHandle ct = conversionOf(4326, epsg);
  RC_ASSERT(static_cast<bool>(ct));
  struct Tried {
    int col, row;
    bool inside;
  };
  std::vector<Tried> tried;
  std::vector<double> xs, ys;
  // Within this of a side the row's rounding of an edge decides nothing.
  const double near = 1e-6 * (1 + std::fabs(west) + std::fabs(east));
  for (int r = 0; r < height; ++r) {
    for (int k = 0; k < width; ++k) {
      const auto place = placeOfCell(gt.data(), k, r);
      if (!place) continue;
      const auto [lon, lat] = *place;
      const double wrapped = lon - 360 * std::round(lon / 360);
      // On a pole or a seam a place is every cell's beside it.
      if (std::fabs(lat) > 90 - 1e-6 || std::fabs(std::fabs(wrapped) - 180) < 1e-6) continue;
      bool inside = true, edge = false;
      if (cut) {
        bool inSpan = false;
        for (const auto& [a, b] : cut->spans) {
          inSpan = inSpan || (lon >= a && lon <= b);
          edge = edge || std::fabs(lon - a) < near || std::fabs(lon - b) < near;
        }
        edge = edge || std::fabs(lat - cut->south) < 1e-6 || std::fabs(lat - cut->north) < 1e-6;
        // The area cuts by place; a cell under another a turn on is the
        // turn's cut, drawn nowhere, whatever the area holds.
        inside = inSpan && lat >= cut->south && lat <= cut->north && !underATurnOn(gt.data(), inverse, width, height, k, r);
      } else {
        inside = !underATurnOn(gt.data(), inverse, width, height, k, r);
      }
      if (edge) continue;
      // A map names a place by its longitude within ±180°.
      double x = wrapped, y = lat;
      if (!OCTTransform(ct.get(), 1, &x, &y, nullptr) || !std::isfinite(x) || !std::isfinite(y)) {
        // No place in the display: nothing can be found there.
        RC_ASSERT(!(cut && inside));
        continue;
      }
      tried.push_back({k, r, inside});
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  const std::vector<std::int64_t> found = view.cellsAt(xs, ys);
  std::size_t insideCount = 0, foundCount = 0;
  for (std::size_t i = 0; i < tried.size(); ++i) {
    const bool itself = found[i] == std::int64_t{tried[i].row} * width + tried[i].col;
    if (tried[i].inside) ++insideCount;
    if (itself) ++foundCount;
    if (cut) {
      RC_ASSERT(itself == tried[i].inside);
    } else if (!tried[i].inside) {
      RC_ASSERT(!itself);
    }
  }
  // Without a row, the cells said inside are found, all of them or none.
  if (!cut) RC_ASSERT(foundCount == 0 || foundCount == insideCount);
}

// A turned grid's area row, or one of a grid in metres, bounds its part:
// every place of a lattice inside the cells (six a side) where identify
// finds the cell GDAL's inverse geotransform gives lies in a span and the
// band, and the range reaches no further than a cell past those places. Grids turned either way, in degrees and in UTM 33N metres, in
// polar, Mercator, zone and national displays.
KESTROW_PROPERTY(RasterViewProperty, ABoundingAreaRowHoldsEveryCellIdentifyFinds, 30, ()) {
  const bool metres = *rc::gen::arbitrary<bool>();
  const int display = *rc::gen::element(3413, 3031, 3857, 32633, 2154);
  const int width = *rc::gen::inRange(1, 25), height = *rc::gen::inRange(1, 25);
  // A cell's sides and turn, in degrees or in metres.
  const double unit = metres ? 50000 : 2;
  const double cellW = unit * *rc::gen::element(0.5, 1.0, 2.0), cellH = unit * *rc::gen::element(0.5, 1.0, 3.0);
  const double skewX = cellW * *rc::gen::element(0.0, 0.3, -0.5), skewY = cellH * *rc::gen::element(0.0, 0.2, -0.4);
  RC_PRE(metres || skewX != 0 || skewY != 0);
  // Across a border of the display's area: a polar cap's parallel,
  // Mercator's top, a widened zone's or nation's east meridian; the grid's
  // middle anywhere within a few cells of it.
  Point edge{15, 60};
  if (display == 3031) edge = {15, -60};
  if (display == 3857) edge = {15, 85.05};
  if (display == 32633) edge = {21, 45};
  if (display == 2154) edge = {13.38, 45};
  GDALEnv::setUp();
  if (metres) {
    const TransformationHandle toUTM = conversionOf(4326, 32633);
    RC_ASSERT(static_cast<bool>(toUTM));
    RC_ASSERT(OCTTransform(toUTM.get(), 1, &edge.x, &edge.y, nullptr) != 0);
  }
  const double shiftX = *rc::gen::inRange(-3, 4) * cellW, shiftY = *rc::gen::inRange(-3, 4) * cellH;
  const double west = edge.x + shiftX - (width * cellW + height * skewX) / 2;
  const double north = edge.y + shiftY + (height * cellH - width * skewY) / 2;
  const std::array<double, 6> gt{west, cellW, skewX, north, skewY, -cellH};
  RC_TAG(display, metres);
  GridGeometry grid;
  grid.width = width;
  grid.height = height;
  grid.transform = gt;
  const std::optional<CRS> source = CRS::fromUserInput(metres ? "EPSG:32633" : "EPSG:4326");
  const std::optional<CRS> shown = CRS::fromUserInput("EPSG:" + std::to_string(display));
  RC_ASSERT(source && shown);
  // Degrees past a pole are the pole's cut.
  if (!metres) {
    for (const double r : {0.0, static_cast<double>(height)}) {
      for (const double c : {0.0, static_cast<double>(width)}) RC_PRE(std::fabs(north + skewY * c - cellH * r) < 89);
    }
  }
  const RasterView view(grid, source, shown);
  const std::optional<RasterView::AreaCut> cut = view.cutByTheArea();
  RC_PRE(cut.has_value());
  RC_ASSERT(cut->bounding);
  const TransformationHandle ct = conversionOf(metres ? 32633 : 4326, display);
  RC_ASSERT(static_cast<bool>(ct));
  constexpr int kPerCell = 6;
  double inverse[6];
  RC_ASSERT(GDALInvGeoTransform(const_cast<double*>(gt.data()), inverse) != 0);
  std::vector<double> xs, ys, px, py;
  const auto probe = [&](double c, double r) {
    double x = 0, y = 0;
    GDALApplyGeoTransform(const_cast<double*>(gt.data()), c, r, &x, &y);
    px.push_back(x);
    py.push_back(y);
    if (!OCTTransform(ct.get(), 1, &x, &y, nullptr) || !std::isfinite(x) || !std::isfinite(y)) x = y = std::nan("");
    xs.push_back(x);
    ys.push_back(y);
  };
  for (int j = 0; j < height * kPerCell; ++j) {
    // Off every edge between cells, whose rule is another property's.
    for (int i = 0; i < width * kPerCell; ++i) probe((i + 0.5) / kPerCell, (j + 0.5) / kPerCell);
  }
  // And along the grid's own edges and at its corners, a hair inside: a
  // grid past the pole comes back into the area by a corner no lattice
  // place may lie in. An odd 128th of up to 25 cells is never between two.
  constexpr int kAlongAnEdge = 64;
  const double inside = 1e-6;
  for (int k = 0; k <= kAlongAnEdge; ++k) {
    const double t = k == kAlongAnEdge ? 1 - inside : (k + 0.5) / kAlongAnEdge;
    probe(t * width, inside);
    probe(t * width, height - inside);
    probe(inside, t * height);
    probe(width - inside, t * height);
  }
  probe(inside, inside);
  const std::vector<std::int64_t> found = view.cellsAt(xs, ys);
  // A cell's reach, each way: a sliver of a cell beside a corner of the
  // part may hold no lattice place.
  const double stepX = std::fabs(cellW) + std::fabs(skewX), stepY = std::fabs(cellH) + std::fabs(skewY);
  // Identify goes through the display's datum and back, whose operations
  // each way may set one place up to some metres apart outside the area
  // they are made for (as the view allows): 2 km, or its degrees.
  const double hair = metres ? 2000 : 0.02;
  double westmost = HUGE_VAL, eastmost = -HUGE_VAL, southmost = HUGE_VAL, northmost = -HUGE_VAL;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i] < 0) continue;
    double column = 0, row = 0;
    GDALApplyGeoTransform(inverse, px[i], py[i], &column, &row);
    RC_ASSERT(found[i] == static_cast<std::int64_t>(std::floor(row)) * width + static_cast<std::int64_t>(std::floor(column)));
    bool inSpan = false;
    for (const auto& [a, b] : cut->spans) inSpan = inSpan || (px[i] >= a - hair && px[i] <= b + hair);
    RC_ASSERT(inSpan);
    RC_ASSERT(py[i] >= cut->south - hair);
    RC_ASSERT(py[i] <= cut->north + hair);
    westmost = std::min(westmost, px[i]);
    eastmost = std::max(eastmost, px[i]);
    southmost = std::min(southmost, py[i]);
    northmost = std::max(northmost, py[i]);
  }
  if (westmost > eastmost) return;
  RC_ASSERT(cut->spans.front().first >= westmost - stepX - hair);
  RC_ASSERT(cut->spans.back().second <= eastmost + stepX + hair);
  RC_ASSERT(cut->south >= southmost - stepY - hair);
  RC_ASSERT(cut->north <= northmost + stepY + hair);
}

// The bounding row's shrunk case with grids past the pole: a UTM 33N grid
// of 2 × 10 cells of 100 × 150 km, turned, whose top corner lies past the
// pole (y 10,105,315 m, the pole at 10,001,965 m), on Web Mercator. The
// corner comes back into the square on the far side of the Earth, at
// 85.92°W, 85.00°N, where `gdalwarp -t_srs EPSG:3857 -tr 20000 20000` of the
// same grid draws the first cell's value (`gdallocationinfo -geoloc` at
// -9564354.1 19969251.4) and `gdaltransform` takes the place back to the
// same metres: the row reaches that corner, and identify finds the first
// cell there.
TEST(RasterViewTest, AUTMGridPastThePoleIsFoundAndBoundedWhereItComesBackIntoMercator) {
  GDALEnv::setUp();
  GridGeometry grid;
  grid.width = 2;
  grid.height = 10;
  grid.transform = std::array<double, 6>{-50000.0, 100000.0, 30000.0, 10105314.77731358, -60000.0, -150000.0};
  const RasterView view(grid, CRS::fromUserInput("EPSG:32633"), CRS::fromUserInput("EPSG:3857"));
  const std::optional<RasterView::AreaCut> cut = view.cutByTheArea();
  ASSERT_TRUE(cut.has_value());
  // Two places of the first cell near its top corner, by gdaltransform.
  const std::vector<double> xs{-9564354.10498786, -9527969.56376225}, ys{19969251.4386061, 20022781.6801955};
  EXPECT_EQ(view.cellsAt(xs, ys), (std::vector<std::int64_t>{0, 0}));
  // The row's north is the corner's, past the pole, within a cell of the
  // places found (UTM y 10,104,000 and 10,100,000 m).
  EXPECT_GT(cut->north, 10104000.0);
  EXPECT_LE(cut->north, 10104000.0 + 210000);
}

// The bounding row's shrunk case with UTM grids on Web Mercator: a UTM 33N
// grid of 6 × 8 cells of 100 × 25 km, turned, across 85° N. Web Mercator's
// area reaches 85.06° N, its square only 85.0511° N (y 20,037,508.34 m),
// and the warp is drawn and the row bounded within the square. At 33.96° E
// `gdaltransform` takes y 20,037,000 m (85.0507° N) to UTM 679,324 m,
// 9,475,227 m, where `gdallocationinfo` finds the sixth cell, and y
// 20,037,600 and 20,040,000 m (85.0512°, 85.0531° N, past the square) into
// that cell too; identify finds it only at the first, as the picture does.
TEST(RasterViewTest, AUTMGridAcrossMercatorsTopIsFoundOnlyWithinItsSquare) {
  GDALEnv::setUp();
  GridGeometry grid;
  grid.width = 6;
  grid.height = 8;
  grid.transform = std::array<double, 6>{100000.0, 100000.0, -50000.0, 9455314.77731358, 5000.0, -25000.0};
  const RasterView view(grid, CRS::fromUserInput("EPSG:32633"), CRS::fromUserInput("EPSG:3857"));
  struct Place {
    double x, y;
    std::int64_t cell;
  };
  const std::vector<Place> places{{3780000, 20037000, 5},
                                  {3780000, 20037600, -1},
                                  {3780000, 20040000, -1},
                                  // gdaltransform's place of UTM 684,374.9 m, 9,477,502.3 m.
                                  {3843772.7228753, 20042657.7248723, -1}};
  std::vector<double> xs, ys;
  std::vector<std::int64_t> expected;
  for (const Place& p : places) {
    xs.push_back(p.x);
    ys.push_back(p.y);
    expected.push_back(p.cell);
  }
  EXPECT_EQ(view.cellsAt(xs, ys), expected);
  const std::optional<RasterView::AreaCut> cut = view.cutByTheArea();
  ASSERT_TRUE(cut.has_value());
  EXPECT_GE(cut->spans.back().second, 679324.0);
  EXPECT_GE(cut->north, 9475227.0);
}

// The turn's row counts the cells under others a turn on as GDAL's inverse
// geotransform finds them, over grids turned or not, past a turn either
// way, and the columns all of whose cells on the Earth are among them.
KESTROW_PROPERTY(RasterViewProperty, TheTurnRowCountsTheCellsUnderOthersATurnOn, 60, ()) {
  const double cell = *rc::gen::element(1.0, 2.5, 6.0, 10.0, 15.0);
  const int width = *rc::gen::inRange(1, static_cast<int>(560 / cell));
  const int height = *rc::gen::inRange(1, 12);
  const double west = *rc::gen::oneOf(rc::gen::element(-186.0, -180.0, -540.0, 0.0, 177.0),
                                      rc::gen::map(rc::gen::inRange(-400, 201), [](int d) { return static_cast<double>(d); }));
  // Turned a little or not at all; kept off the poles, where a turned
  // cell's place is its part on the Earth's centroid.
  const double skewX = *rc::gen::element(0.0, 0.0, 0.05, -0.1, 0.3), skewY = *rc::gen::element(0.0, 0.0, 0.02, -0.07);
  const double north = *rc::gen::inRange(-40, 61);
  const std::array<double, 6> gt{west, cell, skewX, static_cast<double>(north), skewY, -cell / 2};
  RC_PRE(std::fabs(north - cell / 2 * height + skewY * width) < 80 && std::fabs(north + skewY * width) < 80);
  const RasterView view = degreeGridIn(width, height, gt, *rc::gen::element(4326, 3857, 8857, 3031));
  double inverse[6];
  RC_ASSERT(GDALInvGeoTransform(const_cast<double*>(gt.data()), inverse) != 0);
  std::int64_t cells = 0, columns = 0;
  for (int k = 0; k < width; ++k) {
    int under = 0;
    for (int r = 0; r < height; ++r) under += underATurnOn(gt.data(), inverse, width, height, k, r) ? 1 : 0;
    cells += under;
    columns += under == height ? 1 : 0;
  }
  const RasterView::UnderATurn counted = view.underATurn();
  RC_ASSERT(counted.cells == cells);
  RC_ASSERT(counted.columns == columns);
  // Raster to grid leaves out just as many: no point of theirs.
  std::int64_t pointless = 0;
  for (int k = 0; k < width; ++k) {
    for (int r = 0; r < height; ++r) pointless += view.pointOf(k, r) ? 0 : 1;
  }
  RC_ASSERT(pointless == cells);
}

void gridWritesTheCellsWithAValue(const RasterCase& c) {
  RC_TAG(static_cast<int>(c.footprint));
  TempDir dir;
  const fs::path file = writeCase(dir.path(), c);
  const GDALReading gdal = readWithGDAL(file);
  double gt[6], inverse[6];
  RC_ASSERT(GDALGetGeoTransform(gdal.source.get(), gt) == CE_None);
  RC_ASSERT(GDALInvGeoTransform(gt, inverse) != 0);
  const int bands = c.twoBands ? 2 : 1;
  const bool degrees = inDegrees(c);
  // Each cell with a value, in row order, but those wholly beyond a pole:
  // its column, row and values.
  struct Cell {
    int column, row;
    std::vector<double> values;
  };
  std::vector<Cell> expected;
  std::set<std::int64_t> gridded;
  // The cells drawn under others a turn on, whatever they hold.
  std::int64_t under = 0;
  for (int r = 0; r < c.height; ++r) {
    for (int k = 0; k < c.width; ++k) {
      Cell cell{k, r, {}};
      bool any = false;
      for (int b = 1; b <= bands; ++b) {
        cell.values.push_back(gdal.value(b, k, r));
        any = any || !std::isnan(cell.values.back());
      }
      if (degrees && beyondAPole(gt, k, r)) continue;
      if (degrees && underATurnOn(gt, inverse, c.width, c.height, k, r)) {
        ++under;
        continue;
      }
      if (!any) continue;
      expected.push_back(cell);
      gridded.insert(std::int64_t{r} * c.width + k);
    }
  }
  const auto points = static_cast<std::int64_t>(expected.size());
  RC_PRE(points > 0);
  const std::int64_t budget = DataTools::gridPointBudget;
  DataTools::gridPointBudget = points - 1;
  std::optional<std::string> refusal;
  try {
    DataTools::rasterToGrid({file}, dir / "refused", "grid");
  } catch (const DataToolError& e) {
    refusal = e.message().render(toolkit::Language::en());
  }
  DataTools::gridPointBudget = budget;
  RC_ASSERT(refusal.has_value());
  std::string count = std::to_string(points);
  for (auto at = static_cast<std::ptrdiff_t>(count.size()) - 3; at > 0; at -= 3) count.insert(static_cast<std::size_t>(at), ",");
  RC_ASSERT(refusal->find("would make " + count + " points") != std::string::npos);
  RC_ASSERT(!fs::exists(dir / "refused"));

  const auto made = DataTools::rasterToGrid({file}, dir / "made", "grid");
  RC_ASSERT(made.featureCount == points);
  // Only a cell wholly beyond a pole is said to be left out there.
  bool saidBeyond = false;
  for (const auto& note : made.notes) saidBeyond = saidBeyond || note.id().value_or("").find("beyond_a_pole") != std::string::npos;
  bool anyBeyond = false;
  for (int r = 0; degrees && r < c.height; ++r) {
    for (int k = 0; k < c.width; ++k) anyBeyond = anyBeyond || beyondAPole(gt, k, r);
  }
  RC_ASSERT(!saidBeyond || anyBeyond);
  // Cells under others a turn on are said to be left out, and only they.
  bool saidUnder = false;
  for (const auto& note : made.notes) {
    const std::string id = note.id().value_or("");
    saidUnder = saidUnder || id.find("lies_under_a_cell") != std::string::npos || id.find("lie_under_cells") != std::string::npos;
  }
  RC_ASSERT(saidUnder == (under > 0));
  DatasetHandle out(GDALOpenEx(made.url.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
  RC_ASSERT(static_cast<bool>(out));
  OGRLayerH layer = GDALDatasetGetLayer(out.get(), 0);
  OGR_L_ResetReading(layer);
  std::vector<Point> at;
  std::size_t i = 0;
  for (FeatureHandle f(OGR_L_GetNextFeature(layer)); f; f.reset(OGR_L_GetNextFeature(layer)), ++i) {
    RC_ASSERT(i < expected.size());
    const Cell& cell = expected[i];
    OGRGeometryH point = OGR_F_GetGeometryRef(f.get());
    RC_ASSERT(static_cast<bool>(point));
    const double x = OGR_G_GetX(point, 0), y = OGR_G_GetY(point, 0);
    RC_LOG() << std::setprecision(17) << "cell " << cell.column << ", " << cell.row << " at " << x << ", " << y << "\n";
    double cx = 0, cy = 0;
    GDALApplyGeoTransform(gt, cell.column + 0.5, cell.row + 0.5, &cx, &cy);
    if (!degrees) {
      RC_ASSERT(x == cx);
      RC_ASSERT(y == cy);
    } else {
      RC_ASSERT(x >= -180 && x <= 180);
      RC_ASSERT(std::fabs(y) < 90);
      if (std::fabs(cy) < 90) {
        RC_ASSERT(y == cy);
        const double turns = (cx - x) / 360;
        RC_ASSERT(std::fabs(turns - std::round(turns)) <= 1e-12);
      }
      // In its cell by GDAL's inverse geotransform, a longitude a turn on.
      bool inside = false;
      for (const double turn : {0.0, 360.0, -360.0, 720.0, -720.0}) {
        double column = 0, row = 0;
        GDALApplyGeoTransform(inverse, x + turn, y, &column, &row);
        inside = inside || (std::floor(column) == cell.column && std::floor(row) == cell.row);
      }
      RC_ASSERT(inside);
    }
    at.push_back(Point{x, y});
    for (int b = 0; b < bands; ++b) {
      const double want = cell.values[static_cast<std::size_t>(b)];
      const bool null = OGR_F_IsFieldNull(f.get(), b) != 0;
      RC_ASSERT(null == std::isnan(want));
      if (!null) RC_ASSERT(OGR_F_GetFieldAsDouble(f.get(), b) == want);
    }
  }
  RC_ASSERT(i == expected.size());

  // Identify at each point, the raster shown in its own system, finds its cell.
  const std::optional<CRS> own = CRS::fromUserInput(GDALGetProjectionRef(gdal.source.get()));
  RC_ASSERT(own.has_value());
  const std::shared_ptr<Layer> ownLayer = DataSource::loadRaster(file, own, "YlGnBu");
  const auto ownIds = DataSource::pixelValues(*ownLayer, at, own);
  for (std::size_t k = 0; k < at.size(); ++k) {
    RC_LOG() << std::setprecision(17) << "own system at " << at[k].x << ", " << at[k].y << "\n";
    RC_ASSERT(ownIds[k].has_value());
    RC_ASSERT(ownIds[k]->col == expected[k].column);
    RC_ASSERT(ownIds[k]->row == expected[k].row);
  }
  // In the case's display, at a point it finds that cell or none (the
  // system's area may end before it), and in the picture only the grid's.
  const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(c.display));
  RC_ASSERT(display.has_value());
  std::shared_ptr<Layer> shown;
  try {
    shown = DataSource::loadRaster(file, display, "YlGnBu");
  } catch (const DataError&) {
    return;
  }
  if (shown->outsideOf) return;
  std::vector<double> xs, ys;
  for (const Point& p : at) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  if (const auto toDisplay = Reprojector::make(*own, *display)) toDisplay->transform(xs, ys);
  std::vector<Point> displayed;
  for (std::size_t k = 0; k < at.size(); ++k) displayed.push_back(Point{xs[k], ys[k]});
  const auto ids = DataSource::pixelValues(*shown, displayed, display);
  for (std::size_t k = 0; k < at.size(); ++k) {
    if (!ids[k]) continue;
    RC_LOG() << std::setprecision(17) << "display at " << xs[k] << ", " << ys[k] << "\n";
    RC_ASSERT(ids[k]->col == expected[k].column);
    RC_ASSERT(ids[k]->row == expected[k].row);
  }
  const auto raster = shown->raster();
  RC_ASSERT(static_cast<bool>(raster));
  const Rect e = shown->extent;
  const std::int64_t gw = raster->gridWidth, gh = raster->gridHeight, n = gw * gh, step = std::max<std::int64_t>(1, n / 300);
  std::vector<Point> centres;
  for (std::int64_t p = (n - 1) % step; p < n; p += step) {
    centres.push_back(Point{e.x + (p % gw + 0.5) * e.width / gw, e.y + e.height - (p / gw + 0.5) * e.height / gh});
  }
  for (const auto& id : DataSource::pixelValues(*shown, centres, display)) {
    if (!id || std::all_of(id->values.begin(), id->values.end(), [](double v) { return std::isnan(v); })) continue;
    RC_ASSERT(gridded.count(id->row * c.width + id->col) == 1u);
  }
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// A decimal m × 10^−e written out: its digits, the point, no trailing zeros.
std::string decimal(std::int64_t m, int e) {
  const bool negative = m < 0;
  std::string digits = std::to_string(negative ? -m : m);
  if (e > 0) {
    if (static_cast<int>(digits.size()) <= e) digits.insert(0, static_cast<std::size_t>(e + 1) - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(e), ".");
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  return (negative && digits != "0" ? "-" : "") + digits;
}

// A cell's value is told as the decimal its band means: a scaled band's
// stored number times a decimal scale plus a decimal offset as that exact
// decimal (22.8, never 22.800000000000004), a single-precision float as the
// decimal it was written from, a scaled one as GDAL's descaled value at
// digits that tell it from its stored neighbours, an integer as itself, and a value the band's
// categories name by its name.
KESTROW_PROPERTY(RasterViewProperty, ACellIsToldAsTheDecimalItsBandMeans, 300, ()) {
  GDALEnv::setUp();
  const GDALDataType type = *rc::gen::element(GDT_Byte, GDT_Int16, GDT_UInt16, GDT_Int32, GDT_UInt32, GDT_Float32, GDT_Float64);
  const bool integer = GDALDataTypeIsInteger(type) != 0;
  // A scale and an offset as decimals m × 10^−e.
  const auto [scaleM, scaleE] = *rc::gen::element(std::pair{1, 1}, std::pair{5, 2}, std::pair{25, 2}, std::pair{1, 3},
                                                  std::pair{25, 1}, std::pair{1, 0}, std::pair{3, 1});
  const auto [offsetM, offsetE] = *rc::gen::element(std::pair{0, 0}, std::pair{-20, 0}, std::pair{27315, 2}, std::pair{-5, 1});
  const bool scaled = (integer || type == GDT_Float32) && *rc::gen::arbitrary<bool>() && !(scaleM == 1 && scaleE == 0 && offsetM == 0);
  const bool named = integer && !scaled && *rc::gen::arbitrary<bool>();
  const double lowest = type == GDT_Byte || type == GDT_UInt16 || type == GDT_UInt32 ? 0 : type == GDT_Int16 ? -32768 : -2147483648.0;
  const double highest = type == GDT_Byte ? 255 : type == GDT_Int16 ? 32767 : type == GDT_UInt16 ? 65535 : type == GDT_Int32 ? 2147483647.0 : 4294967295.0;
  const auto whole = static_cast<std::int64_t>(*rc::gen::inRange<std::int64_t>(-3000000000LL, 4300000000LL));
  const int places = *rc::gen::inRange(0, 5);
  double stored = 0;
  std::string written;  // the decimal the cell was written from
  if (integer) {
    stored = named ? static_cast<double>(*rc::gen::inRange(0, 4)) : std::clamp(static_cast<double>(whole), lowest, highest);
  } else {
    // Up to 7 significant digits for a float, 15 for a double.
    const std::int64_t m = whole % (type == GDT_Float32 ? 10000000 : 1000000000000000LL);
    written = decimal(m, places);
    stored = std::strtod(written.c_str(), nullptr);
    if (type == GDT_Float32) stored = static_cast<float>(stored);
  }
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("MEM"), "", 1, 1, 1, type, nullptr));
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  const char* names[] = {"clay", "silt", "sand", nullptr};
  if (named) GDALSetRasterCategoryNames(band, const_cast<char**>(names));
  if (scaled) {
    GDALSetRasterScale(band, scaleM / std::pow(10.0, scaleE));
    GDALSetRasterOffset(band, offsetM / std::pow(10.0, offsetE));
  }
  RC_ASSERT(GDALRasterIO(band, GF_Write, 0, 0, 1, 1, &stored, 1, 1, GDT_Float64, 0, 0) == CE_None);
  double read = 0;
  RC_ASSERT(GDALRasterIO(band, GF_Read, 0, 0, 1, 1, &read, 1, 1, GDT_Float64, 0, 0) == CE_None);
  const BandValues values(band);
  const std::string told = values.text(values(read), read);
  RC_LOG() << GDALGetDataTypeName(type) << " stored " << read << " scaled " << scaled << " told " << told << "\n";
  if (named && read < 3) {
    RC_ASSERT(told == names[static_cast<int>(read)]);
  } else if (scaled && !integer) {
    // GDAL's own descaled value at the digits shown, and the floats either
    // side of the stored one never read as it does where GDAL tells them
    // apart.
    const double descaled = read * (scaleM / std::pow(10.0, scaleE)) + offsetM / std::pow(10.0, offsetE);
    const std::size_t point = told.find('.');
    const bool plain = told.find_first_of("eE") == std::string::npos;
    const int shown = point == std::string::npos ? 0 : static_cast<int>(told.size() - point - 1);
    // Its decimal half-way case may round either way.
    const double slack = 4 * (std::nextafter(std::fabs(descaled), HUGE_VAL) - std::fabs(descaled));
    if (plain) RC_ASSERT(std::fabs(std::strtod(told.c_str(), nullptr) - descaled) <= 0.5 * std::pow(10.0, -shown) + slack);
    for (const float side : {std::nextafter(static_cast<float>(read), HUGE_VALF), std::nextafter(static_cast<float>(read), -HUGE_VALF)}) {
      // Floats beside zero may descale to the very same double.
      if (std::isfinite(side) && values(side) != values(read)) RC_ASSERT(values.text(values(side), side) != told);
    }
    RC_ASSERT(GDALSetRasterNoDataValue(band, read) == CE_None);
    const std::optional<double> noData = BandValues(band).noData();
    RC_ASSERT(noData.has_value());
    RC_ASSERT(*noData == std::strtod(told.c_str(), nullptr));
  } else if (scaled) {
    const int e = std::max(scaleE, offsetE);
    const auto s = static_cast<std::int64_t>(scaleM * std::pow(10.0, e - scaleE));
    const auto o = static_cast<std::int64_t>(offsetM * std::pow(10.0, e - offsetE));
    const std::int64_t exact = static_cast<std::int64_t>(read) * s + o;
    // Below 10^−4 a number is written with an exponent.
    if (exact == 0 || std::llabs(exact) >= static_cast<std::int64_t>(std::pow(10.0, e - 4))) {
      RC_ASSERT(told == decimal(exact, e));
    }
    // The same cell as the band's no-data value is that decimal too.
    RC_ASSERT(GDALSetRasterNoDataValue(band, read) == CE_None);
    const std::optional<double> noData = BandValues(band).noData();
    RC_ASSERT(noData.has_value());
    RC_ASSERT(*noData == std::strtod(decimal(exact, e).c_str(), nullptr));
  } else if (integer) {
    RC_ASSERT(told == decimal(static_cast<std::int64_t>(read), 0));
  } else if (std::fabs(stored) >= 1e-4 || stored == 0) {
    RC_ASSERT(told == written);
  }
  RC_ASSERT(values.text(kNaN, read).empty());
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// A degree grid whose rows run past the north pole (65° to 115°) has no
// cell beyond it in degrees, as in any other system: identify finds none at
// 110° and the cells below the pole as before.
TEST(RasterViewTest, ADegreeGridPastThePoleHasNoCellBeyondIt) {
  GDALEnv::setUp();
  TempDir dir;
  const fs::path file = dir.path() / "arctic.tif";
  {
    DatasetHandle ds(fixtures::geoTIFF(
        file, {.width = 10, .height = 5, .type = GDT_Byte, .transform = {0, 10, 0, 115, 0, -10}, .epsg = 4326}));
    ASSERT_TRUE(static_cast<bool>(ds));
    ASSERT_EQ(GDALFillRaster(GDALGetRasterBand(ds.get(), 1), 7, 0), CE_None);
  }
  const std::optional<CRS> display = CRS::fromUserInput("EPSG:4326");
  const auto layer = DataSource::loadRaster(file, display, "YlGnBu");
  EXPECT_FALSE(DataSource::pixelValues(*layer, {5, 110}, display));
  EXPECT_FALSE(DataSource::pixelValues(*layer, {95, 90.5}, display));
  const auto below = DataSource::pixelValues(*layer, {5, 80}, display);
  ASSERT_TRUE(below);
  EXPECT_EQ(below->row, 3);
  EXPECT_TRUE(DataSource::pixelValues(*layer, {95, 89.5}, display));
}

// A world's 180° meridian and south pole are the picture's edges, drawn by
// the edge cells: identify there finds them, in its own system and in
// Mercator, for a world from −180° and one from 0°.
TEST(RasterViewTest, TheWorldsEdgesAreItsEdgeCells) {
  TempDir dir;
  for (const double west : {-180.0, 0.0}) {
    const fs::path file = writeWorld(dir.path(), west);
    struct Case {
      int epsg;
      Point at;
    };
    // cs2cs EPSG:4326 EPSG:3857: 180° is x 20037508.342789244.
    for (const Case& c : {Case{4326, {180, 0.5}}, Case{4326, {-180, 0.5}}, Case{4326, {10.5, -90}}, Case{4326, {180, -90}},
                          Case{3857, {20037508.342789244, 1e6}}, Case{3857, {-20037508.342789244, 1e6}}}) {
      const std::string label = "from " + std::to_string(int(west)) + " in EPSG:" + std::to_string(c.epsg) + " at " +
                                std::to_string(c.at.x) + ", " + std::to_string(c.at.y);
      const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(c.epsg));
      const auto layer = DataSource::loadRaster(file, display, "YlGnBu");
      const auto cell = DataSource::pixelValues(*layer, c.at, display);
      ASSERT_TRUE(cell) << label;
      EXPECT_FALSE(std::isnan(cell->values[0])) << label;
      // The meridian's cell on either side of it.
      const std::int64_t meridian = west < 0 ? 0 : 180;
      if (std::fabs(c.at.x) > 179) {
        EXPECT_TRUE(cell->col == meridian || cell->col == (meridian + 359) % 360) << label << " col " << cell->col;
      }
      if (c.at.y == -90) {
        EXPECT_EQ(cell->row, 179) << label;
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// Every cell reads inside the class it is drawn in: identify's text of its
// value lies within the printed bounds of the legend's class for it, for
// bands of any kind, scale and offset, ranges, stretches, domains and
// classes. A ramp's "≤ low" holds the values below low, its bar those from
// low to high, its "≥ high" those above; a classified raster names each
// value as identify tells it.
KESTROW_PROPERTY(RasterViewProperty, EveryCellReadsInsideTheLegendClassItIsDrawnIn, 150, ()) {
  GDALEnv::setUp();
  const GDALDataType type = *rc::gen::element(GDT_Byte, GDT_Int16, GDT_UInt16, GDT_Int32, GDT_Float32, GDT_Float64);
  const bool integer = GDALDataTypeIsInteger(type) != 0;
  const double scale = *rc::gen::element(1.0, 0.01, 0.05, 0.1, 0.25, 0.001, 3.0);
  const double offset = *rc::gen::element(0.0, -20.0, 273.15, -0.5);
  const bool scaled = (integer || type == GDT_Float32) && *rc::gen::arbitrary<bool>() && !(scale == 1 && offset == 0);
  const int width = *rc::gen::inRange(2, 13), height = *rc::gen::inRange(1, 9);
  const bool classified = *rc::gen::weightedElement<bool>({{1, true}, {3, false}});
  // Classes come from a few values; a ramp's from a spread of any width.
  const int kinds = *rc::gen::inRange(1, 9);
  const auto spread = *rc::gen::element<std::int64_t>(3, 50, 999, 20000, 2000000);
  const int places = integer ? 0 : *rc::gen::inRange(0, 6);
  std::vector<std::int64_t> picks(static_cast<std::size_t>(kinds));
  for (auto& p : picks) p = *rc::gen::inRange<std::int64_t>(-spread, spread + 1);
  const double lowest = type == GDT_Byte || type == GDT_UInt16 ? 0 : type == GDT_Int16 ? -32768 : -2147483648.0;
  const double highest = type == GDT_Byte ? 255 : type == GDT_Int16 ? 32767 : type == GDT_UInt16 ? 65535 : 2147483647.0;
  std::vector<double> stored;
  for (int i = 0; i < width * height; ++i) {
    const std::int64_t m = classified ? picks[static_cast<std::size_t>(*rc::gen::inRange(0, kinds))]
                                      : *rc::gen::inRange<std::int64_t>(-spread, spread + 1);
    double v = integer ? std::clamp(static_cast<double>(m), lowest, highest) : m / std::pow(10.0, places);
    if (type == GDT_Float32) v = static_cast<float>(v);
    stored.push_back(v);
  }
  LayerStyle style;
  style.renderer = classified ? LayerStyle::Renderer::classified : LayerStyle::Renderer::ramp;
  style.palette = classified ? "Set3" : "YlGnBu";
  style.stretch = *rc::gen::element(LayerStyle::Stretch::minMax, LayerStyle::Stretch::percent, LayerStyle::Stretch::sd);
  style.stretchLow = *rc::gen::inRange(0, 50);
  style.stretchHigh = *rc::gen::inRange(50, 101);
  style.stretchSD = *rc::gen::inRange(1, 30) / 10.0;
  const double unit = (scaled ? scale : 1) * (integer ? 1 : std::pow(10.0, -places));
  if (*rc::gen::weightedElement<bool>({{1, true}, {4, false}})) style.domainMin = *rc::gen::inRange(-2000, 2000) * unit / 7;
  if (*rc::gen::weightedElement<bool>({{1, true}, {4, false}})) style.domainMax = *rc::gen::inRange(-2000, 2000) * unit / 3;

  TempDir dir;
  const fs::path file = dir.path() / "band.tif";
  {
    DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 1, type, nullptr));
    RC_ASSERT(static_cast<bool>(ds));
    double gt[6] = {178440, 40, 0, 333760, 0, -40};
    GDALSetGeoTransform(ds.get(), gt);
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    if (scaled) {
      GDALSetRasterScale(band, scale);
      GDALSetRasterOffset(band, offset);
    }
    RC_ASSERT(GDALRasterIO(band, GF_Write, 0, 0, width, height, stored.data(), width, height, GDT_Float64, 0, 0) ==
              CE_None);
  }
  const auto layer = DataSource::loadRaster(file, std::nullopt, "YlGnBu");
  const std::shared_ptr<RasterData> raster = layer->raster();
  RC_ASSERT(static_cast<bool>(raster));
  std::optional<Symbology::Result> result;
  try {
    result = Symbology::render(*raster, style);
  } catch (const Symbology::Failure&) {
    RC_DISCARD("more values than the palette has colours");
  }
  const Rendering& r = result->rendering;
  const auto reread = [](const std::string& t) { return std::strtod(t.c_str(), nullptr); };
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const auto cell = DataSource::pixelValues(*layer, {178440 + 40 * (col + 0.5), 333760 - 40 * (row + 0.5)}, std::nullopt);
      RC_ASSERT(cell.has_value());
      const double v = cell->values[0];
      const std::string told = cell->texts[0];
      RC_LOG() << "cell " << col << "," << row << " value " << v << " told " << told << "\n";
      if (classified) {
        const auto named = std::find_if(r.legend.begin(), r.legend.end(), [&](const LegendEntry& e) { return e.label == told; });
        RC_ASSERT(named != r.legend.end());
        continue;
      }
      RC_ASSERT(r.ramp.has_value());
      const double p = reread(told), low = reread(r.ramp->lowText), high = reread(r.ramp->highText);
      RC_LOG() << "ramp " << r.ramp->low << " … " << r.ramp->high << " told " << r.ramp->lowText << " … "
               << r.ramp->highText << "\n";
      if (v < r.ramp->low) {
        RC_ASSERT(p <= low);
      } else {
        RC_ASSERT(p >= low);
      }
      if (v > r.ramp->high) {
        RC_ASSERT(p >= high);
      } else {
        RC_ASSERT(p <= high);
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::data
