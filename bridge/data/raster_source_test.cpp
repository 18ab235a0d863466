// Rasters GDAL writes in the test read into sampled grids and pictures, cell
// values under map positions, premultiplied pictures and point-grid images.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/point_grid.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"

namespace kestrow::data {
namespace {

using testing::RasterSpec;
using testing::TempDir;
using testing::writeTiff;
namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RasterSourceTest, SamplingKeepsTheLongerSideAt1600) {
  TempDir dir;
  struct Case {
    int w, h, gw, gh;
  };
  for (const Case c : {Case{4000, 2000, 1600, 800}, Case{1000, 10, 1000, 10}, Case{20000, 1, 1600, 1}}) {
    RasterSpec s;
    s.width = c.w;
    s.height = c.h;
    s.type = GDT_Byte;
    auto path = writeTiff(dir / ("r" + std::to_string(c.w) + ".tif"), s, [](int, int col, int) { return col % 250; });
    auto layer = DataSource::loadRaster(path, std::nullopt, "viridis");
    auto r = layer->raster();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->gridWidth, c.gw);
    EXPECT_EQ(r->gridHeight, c.gh);
    EXPECT_EQ(r->width, c.w);
    EXPECT_EQ(r->values.size(), static_cast<std::size_t>(c.gw) * static_cast<std::size_t>(c.gh));
    EXPECT_EQ(r->image->width(), c.gw);
    EXPECT_EQ(r->dataType, "Byte");
    EXPECT_EQ(layer->style().renderer, LayerStyle::Renderer::ramp);
    EXPECT_EQ(layer->style().palette, "viridis");
    EXPECT_FALSE(layer->style().stroke);
  }
}

TEST(RasterSourceTest, NoDataNaNAndInfiniteCellsAreMissing) {
  TempDir dir;
  RasterSpec s;
  s.noData = -9999;
  auto path = writeTiff(dir / "v.tif", s, [](int, int c, int r) {
    if (c == 0 && r == 0) return -9999.0;
    if (c == 1 && r == 0) return kNaN;
    if (c == 2 && r == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * r + c;
  });
  auto layer = DataSource::loadRaster(path, std::nullopt, "YlGnBu");
  auto r = layer->raster();
  ASSERT_EQ(r->values.size(), 16u);
  EXPECT_TRUE(std::isnan(r->values[0]) && std::isnan(r->values[1]) && std::isnan(r->values[2]));
  EXPECT_EQ(r->values[3], 3);
  EXPECT_EQ(r->values[15], 33);
  // The range is exact over the finite cells: `gdalinfo -mm` finds the same
  // low, and the infinity as its high.
  auto info = testing::runProgram({"/usr/bin/gdalinfo", "-mm", path.string()});
  const auto at = info.out.find("Computed Min/Max=");
  ASSERT_NE(at, std::string::npos) << info.out;
  double lo = 0;
  std::sscanf(info.out.c_str() + at, "Computed Min/Max=%lf,", &lo);
  EXPECT_NE(info.out.find(",inf", at), std::string::npos) << info.out;
  ASSERT_TRUE(r->range);
  EXPECT_EQ(r->range->first, lo);
  EXPECT_EQ(r->range->second, 33);
  EXPECT_EQ(r->noData, -9999);
  EXPECT_EQ(layer->extent, (Rect{500000, 3999600, 400, 400}));
  EXPECT_EQ(layer->fileExtent, layer->extent);
  EXPECT_EQ(layer->crs()->epsg, 32631);
  // The missing cells are transparent in the first picture, the others opaque.
  const auto& px = r->image->premultipliedRGBA();
  ASSERT_EQ(px.size(), 64u);
  for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(px[4 * k + 3], k < 3 ? 0 : 255) << k;
  EXPECT_EQ(layer->revision(), 3);  // style, rendering and picture installed

  auto empty = writeTiff(dir / "e.tif", s, [](int, int, int) { return -9999.0; });
  try {
    DataSource::loadRaster(empty, std::nullopt, "YlGnBu");
    ADD_FAILURE();
  } catch (const DataError& e) {
    EXPECT_EQ(e.message().id().value_or(""), "datakit.datasource.has_no_valid_cells_all.45d8d1");
  }
}

TEST(RasterSourceTest, MaskedCellsAreMissing) {
  TempDir dir;
  RasterSpec s;
  auto path = writeTiff(dir / "m.tif", s, [](int, int c, int r) { return 1.0 + r * 4 + c; });
  {
    DatasetHandle ds(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    ASSERT_EQ(GDALCreateDatasetMaskBand(ds.get(), GMF_PER_DATASET), CE_None);
    GDALRasterBandH mask = GDALGetMaskBand(GDALGetRasterBand(ds.get(), 1));
    std::vector<unsigned char> m(16, 255);
    m[5] = 0;  // cell (1, 1)
    ASSERT_EQ(GDALRasterIO(mask, GF_Write, 0, 0, 4, 4, m.data(), 4, 4, GDT_Byte, 0, 0), CE_None);
  }
  auto r = DataSource::loadRaster(path, std::nullopt, "YlGnBu")->raster();
  EXPECT_TRUE(std::isnan(r->values[5]));
  EXPECT_EQ(r->values[4], 5);
  EXPECT_EQ(r->values[6], 7);
}

TEST(RasterSourceTest, ColourRastersNeedARedFirstBand) {
  TempDir dir;
  RasterSpec s;
  s.bands = 3;
  s.type = GDT_Byte;
  s.redFirst = true;
  auto colour = DataSource::loadRaster(writeTiff(dir / "rgb.tif", s, [](int b, int, int) { return 40.0 * b; }), std::nullopt, "x");
  auto r = colour->raster();
  EXPECT_TRUE(r->isRGB);
  EXPECT_TRUE(r->values.empty());
  EXPECT_FALSE(r->range);
  EXPECT_EQ(colour->style().renderer, LayerStyle::Renderer::rgb);
  EXPECT_EQ((std::vector<std::uint8_t>(r->image->premultipliedRGBA().begin(), r->image->premultipliedRGBA().begin() + 4)),
            (std::vector<std::uint8_t>{40, 80, 120, 255}));
  s.redFirst = false;
  auto grey = DataSource::loadRaster(writeTiff(dir / "grey.tif", s, [](int b, int, int) { return 40.0 * b; }), std::nullopt, "x");
  EXPECT_FALSE(grey->raster()->isRGB);
  EXPECT_EQ(grey->raster()->values[0], 40);
  EXPECT_EQ(grey->raster()->bandCount, 3);
  // A palette the table lacks keeps the layer with its transparent picture.
  EXPECT_EQ(grey->style().palette, "x");
  EXPECT_FALSE(grey->rendering().ramp);
  EXPECT_EQ(grey->raster()->image->premultipliedRGBA(), std::vector<std::uint8_t>(64, 0));
}

TEST(RasterSourceTest, ShownInLongitudeLatitudeThroughAWarpedRaster) {
  TempDir dir;
  RasterSpec s;
  auto path = writeTiff(dir / "utm.tif", s, [](int, int c, int r) { return r * 4 + c; });
  auto wgs = CRS::fromUserInput("EPSG:4326");
  auto shown = DataSource::loadRaster(path, wgs, "YlGnBu");
  EXPECT_EQ(shown->shownCRS, wgs);
  EXPECT_GT(shown->extent.x, 2);  // degrees east (zone 31: 0 to 6 E)
  EXPECT_LT(shown->extent.maxX(), 4);
  EXPECT_EQ(shown->fileExtent, (Rect{500000, 3999600, 400, 400}));
  auto own = DataSource::loadRaster(path, shown->crs(), "YlGnBu");
  EXPECT_EQ(own->extent, (Rect{500000, 3999600, 400, 400}));

  // Cells under map positions.
  auto last = DataSource::pixelValues(*own, Point{500399, 3999601}, std::nullopt);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->col, 3);
  EXPECT_EQ(last->row, 3);
  EXPECT_EQ(last->values, std::vector<double>{15});
  EXPECT_FALSE(DataSource::pixelValues(*own, Point{500401, 3999650}, std::nullopt));
  EXPECT_FALSE(DataSource::pixelValues(*own, Point{kNaN, 3999650}, std::nullopt));
  EXPECT_FALSE(DataSource::pixelValues(*own, Point{1e300, 3999650}, std::nullopt));
  // From longitude and latitude: the centre of cell (1, 2).
  std::vector<double> x{500150}, y{3999750};
  Reprojector::make(*own->crs(), *wgs)->transform(x, y);
  auto fromDegrees = DataSource::pixelValues(*own, Point{x[0], y[0]}, wgs);
  ASSERT_TRUE(fromDegrees);
  EXPECT_EQ(fromDegrees->col, 1);
  EXPECT_EQ(fromDegrees->row, 2);
  EXPECT_EQ(fromDegrees->values, std::vector<double>{9});
}

TEST(CellImageTest, PremultipliedPictures) {
  auto image = DataSource::makeImage({200, 100, 50, 128, 10, 20, 30, 255, 9, 9, 9, 0}, 3, 1);
  EXPECT_EQ(image->premultipliedRGBA(), (std::vector<std::uint8_t>{100, 50, 25, 128, 10, 20, 30, 255, 0, 0, 0, 0}));
  EXPECT_EQ(image->width(), 3);
}

PointGrid grid3x2(std::vector<std::int32_t> cellOf) {
  PointGrid g;
  g.cols = 3;
  g.rows = 2;
  g.dx = g.dy = 1;
  g.cellOf = std::move(cellOf);
  g.cells = static_cast<std::int64_t>(g.cellOf.size());
  return g;
}

std::array<std::uint8_t, 4> pixel(const CGImage& image, std::int64_t c, std::int64_t r) {
  const auto at = static_cast<std::size_t>((r * image.width() + c) * 4);
  const auto& b = image.premultipliedRGBA();
  return {b[at], b[at + 1], b[at + 2], b[at + 3]};
}

TEST(CellImageTest, PointGridImages) {
  const RGB fill{0.6, 0.6, 0.6};
  auto full = grid3x2({0, 1, 2, 3, 4, 5}).image(fill);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->premultipliedRGBA().size(), 24u);
  EXPECT_EQ(pixel(*full, 0, 0), (std::array<std::uint8_t, 4>{153, 153, 153, 255}));
  // The feature of grid row 1 (upper) lands in image row 0.
  auto one = grid3x2({4}).image(fill);
  EXPECT_EQ(pixel(*one, 1, 0)[3], 255);
  EXPECT_EQ(pixel(*one, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // An absent colour leaves the cell; a later feature in a cell wins.
  std::vector<std::optional<RGB>> colors{RGB{1, 0, 0}, std::nullopt, RGB{0, 0, 1}};
  auto coloured = grid3x2({0, 1, 0}).image(fill, colors);
  EXPECT_EQ(pixel(*coloured, 0, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*coloured, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  auto odd = grid3x2({0}).image(RGB{1.2, -0.1, 0.5});
  EXPECT_EQ(pixel(*odd, 0, 1), (std::array<std::uint8_t, 4>{255, 0, 128, 255}));
  PointGrid projected = grid3x2({0});
  projected.quads = std::vector<Point>(4);
  EXPECT_FALSE(projected.image(fill));
}

TEST(CellImageTest, MeuseGridAsCells) {
  std::vector<double> x, y;
  testing::readXY(testing::fixture("meuse_grid.csv"), x, y);
  auto grid = PointGrid::examine(x, y).grid;
  ASSERT_TRUE(grid);
  auto image = grid->image(RGB{0, 0.5, 1});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 78);
  EXPECT_EQ(image->height(), 104);
  int opaque = 0;
  for (std::size_t i = 3; i < image->premultipliedRGBA().size(); i += 4) opaque += image->premultipliedRGBA()[i] == 255;
  EXPECT_EQ(opaque, 3103);
  // The first point (column 68, grid row 103, the northernmost) is in the top image row.
  EXPECT_EQ(pixel(*image, 68, 0)[3], 255);
}

}  // namespace
}  // namespace kestrow::data
