// Raster inputs of the data tools on GeoTIFFs written in the test: cell
// values against gdallocationinfo, missing cells, scaling, field types, grids.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/raster_file.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The defaults describe a north-up grid of six cells: origin at 1000, 2000, cells 10 wide, rows
// running downwards.
struct Tiff {
  int width = 3, height = 2;
  GDALDataType type = GDT_Float32;
  bool geoTransform = true;
  double gt[6] = {1000, 10, 0, 2000, 0, -10};
};

// Writes a one-band GeoTIFF, with the cells given row by row as doubles that GDAL converts to the
// band's type. The callback runs while the dataset is still open, so it can add no-data, scale or
// a mask; the handle goes out of scope on return, before a caller opens the path.
fs::path writeTiff(const fs::path& path, const Tiff& s, const std::vector<double>& cells,
                   const std::function<void(GDALDatasetH, GDALRasterBandH)>& more = {}) {
  GDALEnv::setUp();
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), s.width, s.height, 1, s.type, nullptr));
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(ds);
  if (s.geoTransform) GDALSetGeoTransform(ds.get(), const_cast<double*>(s.gt));
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  // GDALRasterIO takes a non-const buffer even for writing, hence the copy.
  std::vector<double> copy = cells;
  EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, s.width, s.height, copy.data(), s.width, s.height, GDT_Float64, 0, 0),
            CE_None);
  if (more) more(ds.get(), band);
  return path;
}

// Asks a separate GDAL program for the cell, which gives a reference that does not pass through
// RasterFile. Column comes before row, and the program must be installed at this path.
double locationValue(const fs::path& file, int column, int row) {
  auto out = testing::runProgram(
      {"/usr/bin/gdallocationinfo", "-valonly", file.string(), std::to_string(column), std::to_string(row)});
  EXPECT_EQ(out.exitCode, 0);
  return std::stod(out.out);
}

TEST(RasterFileTest, CellsInRowOrderWithTheTypeOfTheBand) {
  TempDir dir;
  struct Case {
    GDALDataType type;
    std::vector<double> cells;
    OGRFieldType field;
  };
  // The integer rows hold the limits of their type, except Int64, which stops at ±2^53: beyond
  // that a double no longer holds every integer. Int32 expects the 64-bit field just as UInt32
  // does.
  const std::vector<Case> cases = {
      {GDT_Byte, {0, 1, 2, 253, 254, 255}, OFTInteger},
      {GDT_Int16, {-32768, -1, 0, 1, 300, 32767}, OFTInteger},
      {GDT_Int32, {-2147483648.0, -7, 0, 7, 65536, 2147483647.0}, OFTInteger64},
      {GDT_UInt32, {0, 1, 2, 65536, 3000000000.0, 4294967295.0}, OFTInteger64},
      {GDT_Int64, {-9007199254740992.0, -3, 0, 3, 1e12, 9007199254740992.0}, OFTInteger64},
      {GDT_Float32, {-1.5, 0.25, 0, 1e-3, 12.125, 3.0e30}, OFTReal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(GDALGetDataTypeName(c.type));
    Tiff spec;
    spec.type = c.type;
    const fs::path file = writeTiff(dir / (std::string(GDALGetDataTypeName(c.type)) + ".tif"), spec, c.cells);
    RasterFile raster(file);
    EXPECT_EQ(raster.width, 3);
    EXPECT_EQ(raster.height, 2);
    EXPECT_EQ(raster.bandCount, 1);
    EXPECT_TRUE(raster.hasGeoTransform);
    EXPECT_EQ(raster.geoTransform, (std::array<double, 6>{1000, 10, 0, 2000, 0, -10}));
    EXPECT_EQ(raster.name, file.filename().string());
    auto band = raster.read(1);
    EXPECT_EQ(band.type, c.field);
    EXPECT_EQ(band.description, "");
    ASSERT_EQ(band.values.size(), 6u);
    for (int r = 0; r < 2; ++r) {
      for (int col = 0; col < 3; ++col) {
        const double v = band.values[static_cast<std::size_t>(r * 3 + col)];
        if (c.type == GDT_Float32) {
          // The file holds floats, so 1e-3 comes back as the nearest float and not as the double
          // in the table; the expected value is narrowed the same way.
          EXPECT_EQ(v, static_cast<double>(static_cast<float>(c.cells[static_cast<std::size_t>(r * 3 + col)])));
        } else {
          EXPECT_EQ(v, c.cells[static_cast<std::size_t>(r * 3 + col)]);
        }
        // gdallocationinfo prints integers whole and reals to 15 digits.
        const double shown = locationValue(file, col, r);
        // The tolerance is relative, so where the program prints 0 it is 0 and the match must be
        // exact.
        EXPECT_NEAR(v, shown, std::fabs(shown) * 1e-14);
      }
    }
  }
}

TEST(RasterFileTest, MaskedNoDataAndInfiniteCellsAreMissing) {
  TempDir dir;
  Tiff spec;
  // Index 1 is missing through the no-data value, 2 and 3 through being infinite; 0 and 4 show
  // that their neighbours survive.
  const fs::path file = writeTiff(dir / "m.tif", spec, {1, -9999, kInf, -kInf, 5, 6}, [](GDALDatasetH, GDALRasterBandH b) {
    GDALSetRasterNoDataValue(b, -9999);
  });
  auto band = RasterFile(file).read(1);
  EXPECT_EQ(band.values[0], 1);
  for (std::size_t i : {1u, 2u, 3u}) EXPECT_TRUE(std::isnan(band.values[i])) << i;
  EXPECT_EQ(band.values[4], 5);

  // A per-dataset mask that hides one valid cell.
  const fs::path masked = writeTiff(dir / "mask.tif", spec, {1, 2, 3, 4, 5, 6}, [](GDALDatasetH ds, GDALRasterBandH b) {
    // One mask for the whole dataset: 0 hides a cell and 255 shows it. Only index 2 is hidden, and
    // the checks on 1 and 3 would catch a shift by one cell.
    ASSERT_EQ(GDALCreateDatasetMaskBand(ds, GMF_PER_DATASET), CE_None);
    GByte mask[6] = {255, 255, 0, 255, 255, 255};
    ASSERT_EQ(GDALRasterIO(GDALGetMaskBand(b), GF_Write, 0, 0, 3, 2, mask, 3, 2, GDT_Byte, 0, 0), CE_None);
  });
  auto m = RasterFile(masked).read(1);
  EXPECT_TRUE(std::isnan(m.values[2]));
  EXPECT_EQ(m.values[1], 2);
  EXPECT_EQ(m.values[3], 4);
}

TEST(RasterFileTest, ScaleAndOffsetApplyOnlyWhenTheyChangeValues) {
  TempDir dir;
  Tiff spec;
  spec.type = GDT_Int16;
  struct Case {
    const char* name;
    std::optional<double> scale, offset;
    std::vector<double> expected;
    OGRFieldType type;
  };
  // Scale applies before offset: -3 × 0.5 + 10 = 8.5. An explicit scale of 1 and offset of 0
  // leaves the band an integer one, while an offset alone makes it real. The numbers are exact in
  // binary, so they can be compared with EXPECT_EQ.
  const std::vector<Case> cases = {
      {"scaled", 0.5, 10.0, {10, 10.5, 11, 8.5, 60, 10}, OFTReal},
      {"explicit identity", 1.0, 0.0, {0, 1, 2, -3, 100, 0}, OFTInteger},
      {"offset only", std::nullopt, -0.25, {-0.25, 0.75, 1.75, -3.25, 99.75, -0.25}, OFTReal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = writeTiff(dir / (std::string(c.name) + ".tif"), spec, {0, 1, 2, -3, 100, -1},
                                    [&](GDALDatasetH, GDALRasterBandH b) {
                                      GDALSetRasterNoDataValue(b, -1);
                                      if (c.scale) GDALSetRasterScale(b, *c.scale);
                                      if (c.offset) GDALSetRasterOffset(b, *c.offset);
                                    });
    auto band = RasterFile(file).read(1);
    EXPECT_EQ(band.type, c.type);
    // Only five cells are compared; the sixth is stored as -1, the no-data value, so its entry in
    // the table is not used. Scaled first, it would be 9.5 and no longer match -1.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(band.values[i], c.expected[i]) << i;
    // The no-data value is compared before scaling.
    EXPECT_TRUE(std::isnan(band.values[5]));
  }
}

TEST(RasterFileTest, GridsFailuresAndSizeLimits) {
  TempDir dir;
  Tiff plain;
  plain.geoTransform = false;
  const fs::path a = writeTiff(dir / "a.tif", plain, {1, 2, 3, 4, 5, 6});
  const fs::path b = writeTiff(dir / "b.tif", plain, {1, 2, 3, 4, 5, 6});
  RasterFile ra(a), rb(b);
  EXPECT_FALSE(ra.hasGeoTransform);
  EXPECT_EQ(ra.geoTransform, (std::array<double, 6>{0, 1, 0, 0, 0, 1}));
  EXPECT_FALSE(ra.crs);
  // Two rasters that both lack a system, with equal sizes and default transforms, share a grid.
  EXPECT_TRUE(ra.sameGrid(rb));

  Tiff ulp;
  // The next double after 10, about 1.8e-15 larger: even the smallest difference in cell width
  // makes another grid, as no tolerance applies.
  ulp.gt[1] = std::nextafter(10.0, 11.0);
  const fs::path c = writeTiff(dir / "c.tif", ulp, {1, 2, 3, 4, 5, 6});
  const fs::path d = writeTiff(dir / "d.tif", Tiff{}, {1, 2, 3, 4, 5, 6});
  RasterFile rc(c), rd(d);
  EXPECT_FALSE(rc.sameGrid(rd));
  EXPECT_TRUE(rd.sameGrid(RasterFile(d)));

  try {
    rd.read(2);
    // FAIL returns from the test instead of throwing, so the handler below runs only for the
    // exception from read.
    FAIL();
  } catch (const DataToolError& e) {
    EXPECT_EQ(e.description(), "The raster “d.tif” has no band 2.");
  }
  try {
    RasterFile none(dir / "none.tif");
    FAIL();
  } catch (const DataToolError& e) {
    // A file that is not there is said to be missing, not unreadable.
    EXPECT_EQ(e.description(), "File not found: “" + (dir / "none.tif").string() + "”.");
  }
  // A header may claim any size: 70,000 × 70,000 cells are refused before
  // anything is allocated.
  testing::writeFile(dir / "huge.vrt",
                     "<VRTDataset rasterXSize=\"70000\" rasterYSize=\"70000\"><VRTRasterBand dataType=\"Byte\" band=\"1\"/>"
                     "</VRTDataset>");
  // Opening succeeds because no cell is read yet; only read() compares the 4,900,000,000 cells
  // with the limit of 2,147,483,647.
  RasterFile huge(dir / "huge.vrt");
  try {
    huge.read(1);
    FAIL();
  } catch (const DataToolError& e) {
    EXPECT_EQ(e.description(), "Cannot read the raster “huge.vrt”.");
  }
  // The limit itself, lowered: 6 cells pass at 6 and fail at 5.
  const auto saved = RasterFile::maxCells;
  // The limit is inclusive, so a band of exactly maxCells cells is still read.
  RasterFile::maxCells = 6;
  EXPECT_EQ(rd.read(1).values.size(), 6u);
  RasterFile::maxCells = 5;
  EXPECT_THROW(rd.read(1), DataToolError);
  // The limit is static, so a lowered value would carry over to later tests in the same process.
  RasterFile::maxCells = saved;
}

}  // namespace
}  // namespace kestrow::data
