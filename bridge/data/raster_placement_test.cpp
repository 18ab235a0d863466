// Every cell of a raster's picture where identify finds it, whichever way the
// file's rows and columns run, rotated or not, in its own system and after a
// display change; cells without data, and the corners a warp adds, transparent.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/grid_geometry.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

enum class Kind { single, single_noData, rgb, rgba, paletted };

constexpr int kW = 11, kH = 8;
constexpr double kX = 500000, kY = 4000000;

// Band b's value at cell (c, r) of a raster of `kind`.
double cellValue(Kind kind, int b, int c, int r) {
  switch (kind) {
    case Kind::single:
    case Kind::paletted:
      return 10 * r + c + 1;
    case Kind::single_noData:
      return c == 2 && r == 1 ? -9999 : 10 * r + c + 1;
    case Kind::rgb:
    case Kind::rgba:
      if (b == 1) return 10 * c + 5;
      if (b == 2) return 15 * r + 5;
      if (b == 3) return 200;
      return c == 2 && r == 1 ? 0 : 255;
  }
  return 0;
}

// A GeoTIFF of kW × kH cells under the geotransform in UTM 31N, or a VRT over
// one when `vrt`.
fs::path writeRaster(const fs::path& folder, const std::string& name, Kind kind, const std::array<double, 6>& gt,
                     bool vrt, int epsg = 32631) {
  GDALEnv::setUp();
  const int bands = kind == Kind::rgb ? 3 : kind == Kind::rgba ? 4 : 1;
  const GDALDataType type = kind == Kind::single || kind == Kind::single_noData ? GDT_Float32 : GDT_Byte;
  const fs::path tif = folder / (name + ".tif");
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), kW, kH, bands, type, nullptr));
  EXPECT_TRUE(ds);
  double g[6];
  std::copy(gt.begin(), gt.end(), g);
  GDALSetGeoTransform(ds.get(), g);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  GDALSetSpatialRef(ds.get(), srs);
  OSRDestroySpatialReference(srs);
  const GDALColorInterp colours[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
    if (kind == Kind::single_noData) GDALSetRasterNoDataValue(band, -9999);
    if (bands > 1) GDALSetRasterColorInterpretation(band, colours[b - 1]);
    if (kind == Kind::paletted) {
      GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
      for (int i = 0; i < 256; ++i) {
        const GDALColorEntry e{static_cast<short>(i), static_cast<short>(255 - i), 100, 255};
        GDALSetColorEntry(table, i, &e);
      }
      GDALSetRasterColorTable(band, table);
      GDALDestroyColorTable(table);
      GDALSetRasterColorInterpretation(band, GCI_PaletteIndex);
    }
    std::vector<double> cells;
    for (int r = 0; r < kH; ++r) {
      for (int c = 0; c < kW; ++c) cells.push_back(cellValue(kind, b, c, r));
    }
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, kW, kH, cells.data(), kW, kH, GDT_Float64, 0, 0), CE_None);
  }
  if (!vrt) return tif;
  const fs::path out = folder / (name + ".vrt");
  DatasetHandle copy(GDALCreateCopy(GDALGetDriverByName("VRT"), out.c_str(), ds.get(), FALSE, nullptr, nullptr, nullptr));
  EXPECT_TRUE(copy);
  return out;
}

struct Placement {
  std::size_t pixels = 0, shown = 0, exact = 0, hidden = 0;
};

// Walks the picture's pixels, each at the map position its centre is drawn
// at, and compares it with what identify reads there. In a warped view a
// centre may lie within GDAL's approximation of a cell edge: it then matches
// identify a third of a pixel away.
Placement checkPlacement(const Layer& layer, Kind kind, const std::optional<CRS>& display, const std::string& label) {
  Placement out;
  const auto raster = layer.raster();
  const auto& image = *raster->image;
  const auto gw = raster->gridWidth, gh = raster->gridHeight;
  const Rect e = layer.extent;
  const auto& bytes = image.premultipliedRGBA();
  const auto visible = [&](const std::optional<DataSource::PixelValues>& id) {
    if (!id) return false;
    if (kind == Kind::rgba) return id->values.size() == 4 && id->values[3] != 0;
    return !std::isnan(id->values[0]);
  };
  const auto matches = [&](std::size_t i, const std::optional<DataSource::PixelValues>& id) {
    if (!visible(id)) return bytes[4 * i + 3] == 0;
    if (bytes[4 * i + 3] != 255) return false;
    if (kind == Kind::rgb || kind == Kind::rgba) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (bytes[4 * i + k] != id->values[k]) return false;
      }
      return true;
    }
    return raster->values[i] == id->values[0];
  };
  // Identify at every pixel's centre in one look at the file, then a third
  // of a pixel to each side of those that differ in another.
  const auto centreOf = [&](std::size_t i, double dx, double dy) {
    const auto px = static_cast<double>(static_cast<std::int64_t>(i) % gw), py = static_cast<double>(static_cast<std::int64_t>(i) / gw);
    return Point{e.x + (px + 0.5 + dx) * e.width / gw, e.y + e.height - (py + 0.5 + dy) * e.height / gh};
  };
  const auto n = static_cast<std::size_t>(gw * gh);
  std::vector<Point> centres;
  for (std::size_t i = 0; i < n; ++i) centres.push_back(centreOf(i, 0, 0));
  const auto found = DataSource::pixelValues(layer, centres, display);
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < n; ++i) {
    ++out.pixels;
    if (visible(found[i])) ++out.shown;
    if (bytes[4 * i + 3] == 0) ++out.hidden;
    if (matches(i, found[i])) {
      ++out.exact;
    } else {
      differ.push_back(i);
    }
  }
  const std::vector<std::pair<double, double>> aside = {{-0.3, 0.0}, {0.3, 0.0}, {0.0, -0.3}, {0.0, 0.3}};
  std::vector<Point> points;
  for (const std::size_t i : differ) {
    for (const auto& [dx, dy] : aside) points.push_back(centreOf(i, dx, dy));
  }
  const auto near = DataSource::pixelValues(layer, points, display);
  for (std::size_t k = 0; k < differ.size(); ++k) {
    const std::size_t i = differ[k];
    // A pixel drawn where its centre finds no cell is drawn where nothing is
    // found, at the grid's own edges as anywhere.
    bool matched = false;
    for (std::size_t j = 0; j < aside.size() && visible(found[i]); ++j) matched = matched || matches(i, near[k * aside.size() + j]);
    EXPECT_TRUE(matched) << label << ": picture cell " << i % static_cast<std::size_t>(gw) << ", " << i / static_cast<std::size_t>(gw)
                         << " alpha " << int(bytes[4 * i + 3]) << (found[i] ? " identified" : " outside");
  }
  return out;
}

struct PlacedGrid {
  const char* name;
  std::array<double, 6> gt;
};

// One case a grid, each in every kind and display: together they walk some
// 200 pictures pixel by pixel, more than one case's limit holds under a
// sanitizer on a busy machine.
class RasterPlacementGridTest : public ::testing::TestWithParam<PlacedGrid> {};

TEST_P(RasterPlacementGridTest, EveryCellIsDrawnWhereIdentifyFindsItAndFillIsTransparent) {
  TempDir dir;
  const PlacedGrid& grid = GetParam();
  const std::vector<std::pair<Kind, const char*>> kinds = {{Kind::single, "single"},
                                                           {Kind::single_noData, "nodata"},
                                                           {Kind::rgb, "rgb"},
                                                           {Kind::rgba, "rgba"},
                                                           {Kind::paletted, "paletted"}};
  const std::optional<CRS> own = CRS::fromUserInput("EPSG:32631");
  const std::optional<CRS> degrees = CRS::fromUserInput("EPSG:4326");
  // Europe's equal-area system, centred 7 degrees east, where north turns by
  // some 5 degrees: the view has corners outside the raster. (Two zones east
  // lies beyond the area a zone is used over.)
  const std::optional<CRS> turned = CRS::fromUserInput("EPSG:3035");
  ASSERT_TRUE(own && degrees && turned);
  for (const auto& [kind, kindName] : kinds) {
    // A VRT over the file reads as the file does.
    for (const bool vrt : {false, true}) {
      if (vrt && kind != Kind::single_noData && kind != Kind::rgba) continue;
      const std::string name = std::string(grid.name) + "-" + kindName + (vrt ? "-vrt" : "");
      const fs::path file = writeRaster(dir.path(), name, kind, grid.gt, vrt);
      for (const auto& display : {std::optional<CRS>(), own, degrees, turned}) {
        const std::string label = name + (display ? " in " + display->label() : " alone");
        const auto layer = DataSource::loadRaster(file, display, "YlGnBu");
        ASSERT_TRUE(layer->raster()) << label;
        EXPECT_EQ(layer->raster()->bandCount, kind == Kind::rgb ? 3 : kind == Kind::rgba ? 4 : 1) << label;
        const Placement p = checkPlacement(*layer, kind, display, label);
        // Every cell of data is drawn somewhere.
        EXPECT_GE(p.shown * 2, static_cast<std::size_t>(kW * kH)) << label;
        if (kind == Kind::single || kind == Kind::single_noData) {
          const std::set<double> drawn(layer->raster()->values.begin(), layer->raster()->values.end());
          for (int r = 0; r < kH; ++r) {
            for (int c = 0; c < kW; ++c) {
              const double v = cellValue(kind, 1, c, r);
              if (v == -9999) continue;
              EXPECT_TRUE(drawn.contains(v)) << label << ": cell " << c << ", " << r << " is not drawn";
            }
          }
        }
        // A view in the file's own system shows each cell once, exactly.
        const bool rotated = !GridGeometry{kW, kH, grid.gt}.axisAligned();
        const bool warped = display == degrees || display == turned || rotated;
        if (!warped) {
          EXPECT_EQ(p.pixels, static_cast<std::size_t>(kW * kH)) << label;
          EXPECT_EQ(p.exact, p.pixels) << label;
        } else {
          EXPECT_GE(p.exact * 10, p.pixels * 9) << label;
          // The warp's corners are not data.
          if (rotated || display == turned) {
            EXPECT_GT(p.hidden, 0u) << label;
          }
        }
        if (!layer->raster()->isRGB) {
          double lo = std::numeric_limits<double>::infinity();
          for (const double v : layer->raster()->values) {
            if (!std::isnan(v)) lo = std::min(lo, v);
          }
          // No fill among the values (a warp may miss a corner cell).
          if (warped) {
            EXPECT_GE(lo, 1) << label;
          } else {
            EXPECT_EQ(lo, 1) << label;
          }
          ASSERT_TRUE(layer->raster()->stretch) << label;
          EXPECT_GE(layer->raster()->stretch->first, 1) << label;
        }
      }
    }
  }
}

const PlacedGrid kPlacedGrids[] = {
    {"north-up", {kX, 100, 0, kY, 0, -100}},
    {"south-up", {kX, 100, 0, kY - 100 * kH, 0, 100}},
    {"westward", {kX + 100 * kW, -100, 0, kY, 0, -100}},
    {"both-mirrored", {kX + 100 * kW, -100, 0, kY - 100 * kH, 0, 100}},
    {"rotated", {kX, 86.6, 50, kY, 50, -86.6}},
    {"rotated-mirrored", {kX, -86.6, 50, kY, 50, 86.6}},
    // At 51° north a cell of metres is half again as tall as it is wide in
    // degrees: a view of square pixels as large as the cells would lose rows.
    {"far-north", {kX, 100, 0, 5700000, 0, -100}},
};

INSTANTIATE_TEST_SUITE_P(EveryGrid, RasterPlacementGridTest, ::testing::ValuesIn(kPlacedGrids),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A raster in degrees from longitude 170 to 190 shown in Web Mercator stays
// on the world the system shows: its part past the date line lies at the
// world's western edge, where identify finds it, and nothing is drawn beyond
// the system's ±20,037,508 m.
TEST(RasterPlacementTest, ARasterAcrossTheDateLineIsDrawnOnTheWorld) {
  TempDir dir;
  const std::optional<CRS> mercator = CRS::fromUserInput("EPSG:3857");
  ASSERT_TRUE(mercator);
  // cs2cs +proj=merc +a=6378137 +b=6378137: longitude 180 is x 20037508.34.
  constexpr double kEdge = 20037508.35;
  for (const auto& [kind, name] : {std::pair{Kind::single, "single"}, {Kind::rgb, "rgb"}}) {
    for (const double west : {170.0, -190.0}) {
      const fs::path file = writeRaster(dir.path(), std::string("dateline-") + name + std::to_string(int(west)), kind,
                                        {west, 20.0 / kW, 0, 10, 0, -4.0 / kH}, false, 4326);
      const auto layer = DataSource::loadRaster(file, mercator, "YlGnBu");
      const auto raster = layer->raster();
      ASSERT_TRUE(raster);
      EXPECT_GE(layer->extent.minX(), -kEdge) << name << west;
      EXPECT_LE(layer->extent.maxX(), kEdge) << name << west;
      // Both pieces: the world's two edges.
      EXPECT_LT(layer->extent.minX(), -19e6) << name << west;
      EXPECT_GT(layer->extent.maxX(), 19e6) << name << west;
      const Placement p = checkPlacement(*layer, kind, mercator, name);
      EXPECT_EQ(p.exact, p.pixels) << name << west;
      EXPECT_GT(p.shown, 0u) << name << west;
      if (kind == Kind::single) {
        const std::set<double> drawn(raster->values.begin(), raster->values.end());
        for (int r = 0; r < kH; ++r) {
          for (int c = 0; c < kW; ++c) {
            EXPECT_TRUE(drawn.contains(cellValue(kind, 1, c, r))) << name << west << ": cell " << c << ", " << r;
          }
        }
      }
    }
  }
}

TEST(GridGeometryTest, CellsAndMirroring) {
  const GridGeometry south{3, 2, std::array<double, 6>{10, 1, 0, 20, 0, 1}};
  EXPECT_TRUE(south.mirroredRows());
  EXPECT_FALSE(south.mirroredColumns());
  EXPECT_FALSE(south.northUp());
  // Row 0 runs along y 20 to 21, the grid's southern edge.
  EXPECT_EQ(south.cellAt(10.5, 20.5), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  EXPECT_EQ(south.cellAt(12.99, 21.99), (std::pair<std::int64_t, std::int64_t>{2, 1}));
  EXPECT_FALSE(south.cellAt(13, 21));
  EXPECT_FALSE(south.cellAt(std::nan(""), 21));
  const Rect e = *south.extent();
  EXPECT_EQ(e.x, 10);
  EXPECT_EQ(e.y, 20);
  EXPECT_EQ(e.width, 3);
  EXPECT_EQ(e.height, 2);
  const GridGeometry flat{3, 2, std::array<double, 6>{0, 0, 0, 0, 0, 0}};
  EXPECT_FALSE(flat.cellAt(0, 0));
  const GridGeometry bare{3, 2, std::nullopt};
  EXPECT_FALSE(bare.cellAt(0, 0));

  std::vector<int> cells{1, 2, 3, 4, 5, 6};
  mirrorGrid(cells.data(), 3, 2, 1, true, false);
  EXPECT_EQ(cells, (std::vector<int>{3, 2, 1, 6, 5, 4}));
  mirrorGrid(cells.data(), 3, 2, 1, false, true);
  EXPECT_EQ(cells, (std::vector<int>{6, 5, 4, 3, 2, 1}));
  std::vector<int> pairs{1, 2, 3, 4};
  mirrorGrid(pairs.data(), 2, 1, 2, true, true);
  EXPECT_EQ(pairs, (std::vector<int>{3, 4, 1, 2}));
}

}  // namespace
}  // namespace kestrow::data
