// Rasters of every footprint, orientation and band kind in every display
// system: drawn within the system's area, never refused while a cell shows,
// and identify finds exactly the cells the picture draws, with the values
// GDAL's own unscaling gives.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/raster_view.h"
#include "data/reprojector.h"
#include "data/testing_data.h"
#include "property.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Footprint { small, globe, globe360, antimeridian, pole };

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
};

std::ostream& operator<<(std::ostream& os, const RasterCase& c) {
  return os << "footprint " << static_cast<int>(c.footprint) << " " << c.width << "x" << c.height << " west " << c.west
            << " south " << c.south << " rotation " << c.rotation << " type " << GDALGetDataTypeName(c.type) << " scale "
            << c.scale << " offset " << c.offset << " noData " << c.noData << " mask " << c.mask << " bands "
            << (c.twoBands ? 2 : 1) << " display EPSG:" << c.display;
}

rc::Gen<RasterCase> rasterCases() {
  return rc::gen::apply(
      [](Footprint f, int w, int h, bool west, bool south, int rotation, GDALDataType type, int scaling, bool noData,
         bool mask, bool twoBands, int display) {
        RasterCase c;
        c.footprint = f;
        c.width = w;
        c.height = h;
        c.west = west;
        c.south = south;
        // A turned globe would reach past the poles: turned grids are local.
        c.rotation = f == Footprint::small || f == Footprint::pole ? rotation : 0;
        c.type = type;
        const double scales[][2] = {{1, 0}, {0.05, -20}, {-0.5, 3.5}, {2, 0}};
        c.scale = scales[scaling][0];
        c.offset = scales[scaling][1];
        c.scaled = scaling != 0;
        c.noData = noData;
        c.mask = mask;
        c.twoBands = twoBands;
        c.display = display;
        return c;
      },
      rc::gen::element(Footprint::small, Footprint::globe, Footprint::globe360, Footprint::antimeridian, Footprint::pole),
      rc::gen::inRange(1, 9), rc::gen::inRange(1, 8), rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>(),
      rc::gen::element(0, 0, 17, -40), rc::gen::element(GDT_Byte, GDT_UInt16, GDT_Int32, GDT_UInt32, GDT_Float32, GDT_Float64),
      rc::gen::inRange(0, 4), rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>(),
      rc::gen::element(4326, 3857, 3031, 3413, 8857, 2154));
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
    case Footprint::pole:
      epsg = 3413;
      x0 = -2e6, x1 = 2.4e6, y0 = -2.2e6, y1 = 1.9e6;
      break;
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

// Whether some valid cell's centre lies on the Earth the display system can
// show, by PROJ's conversion alone.
bool someCellShows(const RasterCase& c, const fs::path& file, const CRS& display) {
  const GDALReading gdal = readWithGDAL(file);
  double gt[6];
  GDALGetGeoTransform(gdal.source.get(), gt);
  const std::optional<CRS> source = CRS::fromUserInput(GDALGetProjectionRef(gdal.source.get()));
  const auto forward = Reprojector::make(*source, display);
  const std::optional<Rect> area = areaOfUse(display);
  for (int r = 0; r < c.height; ++r) {
    for (int k = 0; k < c.width; ++k) {
      if (std::isnan(gdal.value(1, k, r))) continue;
      std::vector<double> x{gt[0] + (k + 0.5) * gt[1] + (r + 0.5) * gt[2]}, y{gt[3] + (k + 0.5) * gt[4] + (r + 0.5) * gt[5]};
      if (source->isGeographic && std::fabs(y[0]) >= 89.9) continue;
      if (forward) forward->transform(x, y);
      if (display.isGeographic) x[0] -= 360 * std::round(x[0] / 360);
      if (std::isfinite(x[0]) && std::isfinite(y[0]) && area && x[0] > area->minX() && x[0] < area->maxX() &&
          y[0] > area->minY() && y[0] < area->maxY()) {
        return true;
      }
    }
  }
  return false;
}

KESTROW_PROPERTY(RasterViewProperty, DrawnWithinTheSystemAndIdentifiedWhereDrawn, 60, ()) {
  const RasterCase c = *rasterCases();
  RC_TAG(static_cast<int>(c.footprint), c.display);
  TempDir dir;
  const fs::path file = writeCase(dir.path(), c);
  const std::optional<CRS> display = CRS::fromUserInput("EPSG:" + std::to_string(c.display));
  RC_ASSERT(display.has_value());
  std::shared_ptr<Layer> layer;
  try {
    layer = DataSource::loadRaster(file, display, "YlGnBu");
  } catch (const DataError& e) {
    // Refused only when no valid cell lies where the system can show it.
    RC_LOG() << e.description() << "\n";
    RC_ASSERT(!someCellShows(c, file, *display));
    RC_ASSERT(std::string(e.description()).find("are no data") == std::string::npos);
    return;
  }
  const auto raster = layer->raster();
  RC_ASSERT(static_cast<bool>(raster));
  const Rect e = layer->extent;
  RC_ASSERT(e.isFinite());
  if (const std::optional<Rect> area = areaOfUse(*display)) {
    const double slack = 1e-9 * (area->width + area->height);
    RC_ASSERT(e.minX() >= area->minX() - slack);
    RC_ASSERT(e.maxX() <= area->maxX() + slack);
    RC_ASSERT(e.minY() >= area->minY() - slack);
    RC_ASSERT(e.maxY() <= area->maxY() + slack);
  }
  const GDALReading gdal = readWithGDAL(file);
  RC_ASSERT(static_cast<bool>(gdal.unscaled));
  const auto& bytes = raster->image->premultipliedRGBA();
  const std::int64_t gw = raster->gridWidth, gh = raster->gridHeight;
  // Up to 150 pixel centres, spread over the picture.
  const std::int64_t n = gw * gh, step = std::max<std::int64_t>(1, n / 150);
  std::size_t opaque = 0;
  for (std::int64_t i = (n - 1) % step; i < n; i += step) {
    const std::int64_t px = i % gw, py = i / gw;
    const Point p{e.x + (px + 0.5) * e.width / gw, e.y + e.height - (py + 0.5) * e.height / gh};
    const auto id = DataSource::pixelValues(*layer, p, display);
    const bool drawn = bytes[static_cast<std::size_t>(4 * i + 3)] != 0;
    const bool found = id && !std::isnan(id->values[0]);
    RC_ASSERT(drawn == found);
    if (!found) continue;
    ++opaque;
    RC_ASSERT(id->values[0] == gdal.value(1, id->col, id->row));
    RC_ASSERT(raster->values[static_cast<std::size_t>(i)] == id->values[0]);
    if (c.twoBands) {
      const double second = gdal.value(2, id->col, id->row);
      const bool same = std::isnan(second) ? std::isnan(id->values[1]) : id->values[1] == second;
      RC_ASSERT(same);
    }
  }
  RC_TAG(opaque > 0);
  // The range and the stretch are values, not stored numbers.
  RC_ASSERT(raster->range.has_value());
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int r = 0; r < c.height; ++r) {
    for (int k = 0; k < c.width; ++k) {
      const double v = gdal.value(1, k, r);
      if (std::isnan(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  RC_ASSERT(raster->range->first == lo);
  RC_ASSERT(raster->range->second == hi);
}

}  // namespace
}  // namespace kestrow::data
