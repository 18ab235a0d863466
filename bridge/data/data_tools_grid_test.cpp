// Rasters as point grids: GeoTIFFs written in the test, outputs read back with
// GDAL, sampled values against gdallocationinfo at the base centres (moved by
// cs2cs where the systems differ).

#include <algorithm>
#include <cmath>
#include <limits>
#include <malloc.h>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/testing_data.h"
#include "toolkit/cancellation.h"
#include "geotiff_fixture.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Tiff {
  int width = 3, height = 2, bands = 1;
  GDALDataType type = GDT_Float32;
  int epsg = 32631;  // 0: none
  std::array<double, 6> gt{500000, 100, 0, 4000200, 0, -100};
  bool geoTransform = true;
  std::vector<std::string> descriptions;
  std::optional<double> noData, scale;
  std::vector<GDALColorInterp> colours;
};

// Band b, cell (c, r) holds value(b, c, r).
fs::path writeTiff(const fs::path& path, const Tiff& s, const std::function<double(int, int, int)>& value) {
  GDALEnv::setUp();
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), s.width, s.height, s.bands, s.type, nullptr));
  EXPECT_TRUE(ds);
  if (s.geoTransform) {
    double gt[6];
    std::copy(s.gt.begin(), s.gt.end(), gt);
    GDALSetGeoTransform(ds.get(), gt);
  }
  if (s.epsg) {
    SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
    OSRImportFromEPSG(srs.get(), s.epsg);
    GDALSetSpatialRef(ds.get(), srs.get());
  }
  for (int b = 1; b <= s.bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
    if (static_cast<std::size_t>(b) <= s.descriptions.size()) GDALSetDescription(band, s.descriptions[static_cast<std::size_t>(b - 1)].c_str());
    if (s.noData) GDALSetRasterNoDataValue(band, *s.noData);
    if (s.scale) GDALSetRasterScale(band, *s.scale);
    if (static_cast<std::size_t>(b) <= s.colours.size()) GDALSetRasterColorInterpretation(band, s.colours[static_cast<std::size_t>(b - 1)]);
    std::vector<double> cells;
    for (int r = 0; r < s.height; ++r) {
      for (int c = 0; c < s.width; ++c) cells.push_back(value(b, c, r));
    }
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, s.width, s.height, cells.data(), s.width, s.height, GDT_Float64, 0, 0),
              CE_None);
  }
  return path;
}

struct Grid {
  DatasetHandle ds;
  OGRLayerH layer = nullptr;
  std::vector<std::string> names;
  std::vector<OGRFieldType> types;
  std::vector<std::pair<double, double>> points;
  std::vector<std::vector<double>> values;  // per field, NaN for null
};

Grid readGrid(const fs::path& file) {
  Grid g;
  g.ds = GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  EXPECT_TRUE(g.ds);
  g.layer = GDALDatasetGetLayer(g.ds.get(), 0);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(g.layer);
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
    g.names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
    g.types.push_back(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i)));
  }
  g.values.resize(g.names.size());
  while (OGRFeatureH f = OGR_L_GetNextFeature(g.layer)) {
    OGRGeometryH p = OGR_F_GetGeometryRef(f);
    g.points.emplace_back(OGR_G_GetX(p, 0), OGR_G_GetY(p, 0));
    for (int i = 0; i < static_cast<int>(g.names.size()); ++i) {
      g.values[static_cast<std::size_t>(i)].push_back(OGR_F_IsFieldNull(f, i) ? kNaN : OGR_F_GetFieldAsDouble(f, i));
    }
    OGR_F_Destroy(f);
  }
  return g;
}

// gdallocationinfo -valonly -geoloc at each point; NaN where it reports none.
std::vector<double> locationValues(const fs::path& raster, const std::vector<std::pair<double, double>>& points,
                                   const fs::path& scratch) {
  std::ostringstream text;
  text.precision(17);
  for (const auto& [x, y] : points) text << x << " " << y << "\n";
  testing::writeFile(scratch, text.str());
  auto out = testing::runProgram({"/bin/sh", "-c", "/usr/bin/gdallocationinfo -valonly -geoloc '" + raster.string() +
                                                       "' < '" + scratch.string() + "'"});
  EXPECT_EQ(out.exitCode, 0);
  std::vector<double> values;
  std::istringstream lines(out.out);
  std::string line;
  while (std::getline(lines, line)) values.push_back(line.empty() ? kNaN : std::stod(line));
  return values;
}

TEST(RasterToGridTest, OneBandGivesOnePointPerCellWithAValueInRowOrder) {
  TempDir dir;
  Tiff s;
  s.noData = -1;
  writeTiff(dir / "elev.tif", s, [](int, int c, int r) { return r == 0 && c == 1 ? -1 : 10 * r + c + 0.5; });
  auto result = DataTools::rasterToGrid({dir / "elev.tif"}, dir / "out", "grid");
  EXPECT_EQ(result.featureCount, 5);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].render(toolkit::Language::en()),
            "5 of 6 cells became points; the cells without a value in any band were left out.");
  auto g = readGrid(result.url);
  EXPECT_EQ(g.names, std::vector<std::string>{"elev"});
  EXPECT_EQ(g.types, std::vector<OGRFieldType>{OFTReal});
  EXPECT_EQ(OGR_L_GetGeomType(g.layer), wkbPoint);
  EXPECT_STREQ(OSRGetAuthorityCode(OGR_L_GetSpatialRef(g.layer), nullptr), "32631");
  const std::vector<std::pair<double, double>> centres = {{500050, 4000150}, {500250, 4000150}, {500050, 4000050},
                                                          {500150, 4000050}, {500250, 4000050}};
  EXPECT_EQ(g.points, centres);
  EXPECT_EQ(g.values[0], (std::vector<double>{0.5, 2.5, 10.5, 11.5, 12.5}));
}

// A cell is left out only when every band of every raster lacks a value
// there; one without any value at all is refused before anything is written.
TEST(RasterToGridTest, CellsWithoutAnyValueAreLeftOut) {
  TempDir dir;
  Tiff s;
  s.noData = -9;
  writeTiff(dir / "a.tif", s, [](int, int c, int r) { return c == 0 ? -9 : r * 3 + c; });
  writeTiff(dir / "b.tif", s, [](int, int c, int r) { return c == 0 && r == 0 ? 40 : -9; });
  auto result = DataTools::rasterToGrid({dir / "a.tif", dir / "b.tif"}, dir / "out", "grid");
  EXPECT_EQ(result.featureCount, 5);
  auto g = readGrid(result.url);
  ASSERT_EQ(g.points.size(), 5u);
  EXPECT_EQ(g.points[0], (std::pair<double, double>{500050, 4000150}));
  EXPECT_TRUE(std::isnan(g.values[0][0]));
  EXPECT_EQ(g.values[1][0], 40);
  EXPECT_EQ(g.values[0][1], 1);
  EXPECT_TRUE(std::isnan(g.values[1][1]));

  writeTiff(dir / "empty.tif", s, [](int, int, int) { return -9; });
  try {
    DataTools::rasterToGrid({dir / "empty.tif"}, dir / "none", "grid");
    FAIL();
  } catch (const DataToolError& e) {
    EXPECT_EQ(e.message().render(toolkit::Language::en()),
              "The raster “empty.tif” has no cell with a value in any band: every cell is no data.");
  }
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(RasterToGridTest, BandsTheirNamesAndTypes) {
  TempDir dir;
  Tiff three;
  three.bands = 3;
  three.type = GDT_Int16;
  writeTiff(dir / "rgb.tif", three, [](int b, int c, int r) { return 100 * b + 10 * r + c; });
  Tiff described = three;
  described.descriptions = {"red", "RGB_B2", ""};
  writeTiff(dir / "named.tif", described, [](int b, int, int) { return b; });
  Tiff scaled;
  scaled.type = GDT_Int16;
  scaled.scale = 0.5;
  writeTiff(dir / "scaled.tif", scaled, [](int, int c, int) { return c; });
  auto result = DataTools::rasterToGrid({dir / "rgb.tif", dir / "named.tif", dir / "scaled.tif"}, dir.path(), "bands");
  auto g = readGrid(result.url);
  // "RGB_B2" meets rgb_b2 in lower case and takes a suffix.
  EXPECT_EQ(g.names, (std::vector<std::string>{"rgb_b1", "rgb_b2", "rgb_b3", "red", "RGB_B2_2", "named_b3", "scaled"}));
  EXPECT_EQ(g.types, (std::vector<OGRFieldType>{OFTInteger, OFTInteger, OFTInteger, OFTInteger, OFTInteger, OFTInteger,
                                                OFTReal}));
  EXPECT_EQ(g.values[2][4], 311);  // band 3, row 1, column 1
  EXPECT_EQ(g.values[6][2], 1);    // 2 × 0.5
}

TEST(RasterToGridTest, OtherGridsAreSampledAtTheBaseCentres) {
  TempDir dir;
  // A 6 × 4 base of 100 m cells in UTM 31N.
  Tiff base;
  base.width = 6;
  base.height = 4;
  base.gt = {500000, 100, 0, 4000400, 0, -100};
  writeTiff(dir / "base.tif", base, [](int, int c, int r) { return r * 6 + c; });
  // The same grid.
  writeTiff(dir / "same.tif", base, [](int, int c, int r) { return 1000 + r * 6 + c; });
  // Cells of 200 m over the left half.
  Tiff coarse;
  coarse.width = 2;
  coarse.height = 2;
  coarse.gt = {500000, 200, 0, 4000400, 0, -200};
  writeTiff(dir / "coarse.tif", coarse, [](int, int c, int r) { return 50 + 10 * r + c; });
  // Degrees over the right part of the base (3.0006 to 3.0061 E, 36.145 to 36.148 N).
  Tiff degrees;
  degrees.epsg = 4326;
  degrees.width = 5;
  degrees.height = 5;
  degrees.gt = {3.002, 0.0012, 0, 36.149, 0, -0.0012};
  degrees.type = GDT_Int32;
  writeTiff(dir / "degrees.tif", degrees, [](int, int c, int r) { return 7000 + 10 * r + c; });

  auto result = DataTools::rasterToGrid({dir / "base.tif", dir / "same.tif", dir / "coarse.tif", dir / "degrees.tif"},
                                        dir / "out", "g");
  auto g = readGrid(result.url);
  ASSERT_EQ(g.names, (std::vector<std::string>{"base", "same", "coarse", "degrees"}));
  EXPECT_EQ(g.types[3], OFTInteger64);
  ASSERT_EQ(g.points.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(g.values[1][i], 1000 + static_cast<double>(i));

  auto coarseValues = locationValues(dir / "coarse.tif", g.points, dir / "p.txt");
  ASSERT_EQ(coarseValues.size(), 24u);
  int outside = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    if (std::isnan(coarseValues[i])) {
      ++outside;
      EXPECT_TRUE(std::isnan(g.values[2][i])) << i;
    } else {
      EXPECT_EQ(g.values[2][i], coarseValues[i]) << i;
    }
  }
  EXPECT_EQ(outside, 8);

  // The centres in degrees by cs2cs (EPSG:4326 gives latitude first).
  std::ostringstream text;
  text.precision(17);
  for (const auto& [x, y] : g.points) text << x << " " << y << "\n";
  testing::writeFile(dir / "utm.txt", text.str());
  auto converted = testing::runProgram({"/usr/bin/cs2cs", "-f", "%.17g", "EPSG:32631", "EPSG:4326", (dir / "utm.txt").string()});
  std::vector<std::pair<double, double>> lonLat;
  std::istringstream lines(converted.out);
  std::string lat, lon, z;
  while (lines >> lat >> lon >> z) lonLat.emplace_back(std::stod(lon), std::stod(lat));
  ASSERT_EQ(lonLat.size(), 24u);
  auto degreeValues = locationValues(dir / "degrees.tif", lonLat, dir / "q.txt");
  ASSERT_EQ(degreeValues.size(), 24u);
  int inside = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    if (std::isnan(degreeValues[i])) {
      EXPECT_TRUE(std::isnan(g.values[3][i])) << i;
    } else {
      ++inside;
      EXPECT_EQ(g.values[3][i], degreeValues[i]) << i;
    }
  }
  EXPECT_GT(inside, 3);
  EXPECT_LT(inside, 24);
}

// A raster stacked on one it does not overlap gave a field missing at every
// point, and "Done: 1,200 features" said nothing of it. It is said, by name,
// in both languages; one that overlaps, even in part, is not.
TEST(RasterToGridTest, AStackedRasterWithNoValueAtAnyPointIsSaid) {
  TempDir dir;
  Tiff base;
  base.width = 40;
  base.height = 30;
  writeTiff(dir / "base.tif", base, [](int, int c, int r) { return r * 40 + c; });
  Tiff away = base;
  away.gt = {700000, 100, 0, 4000200, 0, -100};
  writeTiff(dir / "away.tif", away, [](int, int c, int) { return c; });
  Tiff part = base;
  part.gt = {503000, 100, 0, 4000200, 0, -100};
  writeTiff(dir / "part.tif", part, [](int, int c, int) { return c; });
  const auto result = DataTools::rasterToGrid({dir / "base.tif", dir / "away.tif", dir / "part.tif"}, dir / "out", "g");
  const auto g = readGrid(result.url);
  ASSERT_EQ(g.points.size(), 1200u);
  ASSERT_EQ(g.names, (std::vector<std::string>{"base", "away", "part"}));
  EXPECT_TRUE(std::all_of(g.values[1].begin(), g.values[1].end(), [](double v) { return std::isnan(v); }));
  // A warning, not a plain "Done".
  EXPECT_EQ(result.counts.doubtful, 1);
  std::vector<std::string> en, zh;
  for (const toolkit::LocalizedText& note : result.notes) {
    en.push_back(note.render(toolkit::Language::en()));
    zh.push_back(note.render(toolkit::Language::zhHans()));
  }
  EXPECT_EQ(en, std::vector<std::string>{"“away.tif” has no value at any point of the grid: it does not overlap "
                                         "“base.tif”, or holds no data where it does, so its fields are empty at "
                                         "every point."});
  EXPECT_EQ(zh, std::vector<std::string>{"“away.tif”在网格的任何点上都没有值：它与“base.tif”不重叠，或在重叠处没有数据，"
                                         "因此其字段在每个点上都为空。"});
}

TEST(RasterToGridTest, UnsignedValuesBeyondInt64AreNull) {
  TempDir dir;
  Tiff s;
  s.type = GDT_UInt64;
  writeTiff(dir / "big.tif", s, [](int, int c, int) { return c == 0 ? 9007199254740992.0 : c == 1 ? 9223372036854775808.0 : 1.8e19; });
  auto g = readGrid(DataTools::rasterToGrid({dir / "big.tif"}, dir.path(), "big").url);
  EXPECT_EQ(g.types[0], OFTInteger64);
  EXPECT_EQ(g.values[0][0], 9007199254740992.0);
  EXPECT_TRUE(std::isnan(g.values[0][1]));
  EXPECT_TRUE(std::isnan(g.values[0][2]));
}

TEST(RasterToGridTest, NamesNeverMeetEachOtherOrTheOutputsColumns) {
  TempDir dir;
  const Tiff s;
  for (const char* file : {"slope.tif", "Slope.tif", "fid.tif", "GEOM.tif"}) writeTiff(dir / file, s, [](int, int, int) { return 1; });
  auto result = DataTools::rasterToGrid({dir / "slope.tif", dir / "Slope.tif", dir / "fid.tif", dir / "GEOM.tif"},
                                        dir.path(), "names");
  EXPECT_EQ(readGrid(result.url).names, (std::vector<std::string>{"slope", "Slope_2", "fid_2", "GEOM_2"}));
}

// What a folder holds, hidden files too.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  return out;
}

// An alpha band is the mask of the colour bands: a cell it hides is no point,
// and it is no field. A grey band with alpha keeps the plain name of a
// single band.
TEST(RasterToGridTest, AnAlphaBandIsTheMaskNotAField) {
  TempDir dir;
  Tiff rgba;
  rgba.bands = 4;
  rgba.type = GDT_Byte;
  rgba.colours = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
  writeTiff(dir / "photo.tif", rgba, [](int b, int c, int r) {
    if (b == 4) return c == 1 && r == 0 ? 0.0 : 255.0;
    return 10.0 * b + 3 * r + c;
  });
  Tiff grey = rgba;
  grey.bands = 2;
  grey.colours = {GCI_GrayIndex, GCI_AlphaBand};
  writeTiff(dir / "grey.tif", grey, [](int b, int c, int r) {
    if (b == 2) return r == 1 && c == 2 ? 0.0 : 255.0;
    return 5.0 + c;
  });
  struct Case {
    std::vector<fs::path> urls;
    std::vector<std::string> names;
    std::int64_t points;
  };
  for (const Case& c : {Case{{dir / "photo.tif"}, {"photo_b1", "photo_b2", "photo_b3"}, 5},
                        Case{{dir / "grey.tif"}, {"grey"}, 5},
                        Case{{dir / "photo.tif", dir / "grey.tif"}, {"photo_b1", "photo_b2", "photo_b3", "grey"}, 6}}) {
    const auto result = DataTools::rasterToGrid(c.urls, dir / "out", "grid");
    EXPECT_EQ(result.featureCount, c.points) << c.names.back();
    const Grid g = readGrid(result.url);
    EXPECT_EQ(g.names, c.names);
    // gdallocationinfo reads the colour bands at every point written.
    for (std::size_t f = 0; f < 3 && c.names[0] == "photo_b1"; ++f) {
      const auto expected = locationValues(dir / "photo.tif", g.points, dir / "points.txt");
      ASSERT_EQ(expected.size(), g.points.size() * 4);
      for (std::size_t i = 0; i < g.points.size(); ++i) {
        const bool hidden = expected[4 * i + 3] == 0;
        if (hidden) {
          EXPECT_TRUE(std::isnan(g.values[f][i])) << i;
        } else {
          EXPECT_EQ(g.values[f][i], expected[4 * i + f]) << i;
        }
      }
    }
  }
}

// Past the budget the tool refuses before it holds a band, naming the points
// it would make (one per cell with a value), and creates nothing; a raster
// of more cells but fewer valued ones is made; a stop while reading or
// writing leaves nothing either.
TEST(RasterToGridTest, ABudgetAndAStopLeaveNothingBehind) {
  TempDir dir;
  Tiff s;
  s.width = 300;
  s.height = 200;
  writeTiff(dir / "wide.tif", s, [](int, int c, int r) { return c + r; });
  writeTiff(dir / "other.tif", s, [](int, int c, int) { return c; });
  const std::int64_t budget = DataTools::gridPointBudget;
  DataTools::gridPointBudget = 59'999;
  try {
    DataTools::rasterToGrid({dir / "wide.tif"}, dir / "out", "grid", [](double done) -> bool {
      // Only the count comes before the refusal.
      EXPECT_LE(done, 0.1);
      return false;
    });
    ADD_FAILURE() << "no refusal";
  } catch (const DataToolError& e) {
    EXPECT_EQ(e.message().render(toolkit::Language::en()),
              "“wide.tif” would make 60,000 points, one per cell with a value, more than the 59,999 points a grid may "
              "have; clip or resample it first.");
    EXPECT_EQ(e.message().render(toolkit::Language::zhHans()),
              "“wide.tif”将生成 60,000 个点（每个有值的像元一个），超过格网允许的 59,999 个点；请先裁剪或重采样。");
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
  // 60,000 cells of which 1,200 hold a value: within a budget of 59,999.
  Tiff sparse = s;
  sparse.noData = -1;
  writeTiff(dir / "sparse.tif", sparse, [](int, int c, int r) { return r % 50 == 0 ? c : -1.0; });
  const auto few = DataTools::rasterToGrid({dir / "sparse.tif"}, dir / "few", "grid");
  EXPECT_EQ(few.featureCount, 1'200);
  ASSERT_FALSE(few.notes.empty());
  EXPECT_EQ(few.notes.back().render(toolkit::Language::en()),
            "1,200 of 60,000 cells became points; the cells without a value in any band were left out.");
  DataTools::gridPointBudget = 60'000;

  // Told shares rise to 1; a stop at each stage of the work.
  std::vector<double> told;
  const auto whole = DataTools::rasterToGrid({dir / "wide.tif", dir / "other.tif"}, dir / "whole", "grid",
                                             [&told](double done) {
                                               told.push_back(done);
                                               return false;
                                             });
  DataTools::gridPointBudget = budget;
  EXPECT_EQ(whole.featureCount, 60'000);
  ASSERT_GE(told.size(), 6u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), 1);
  // The file's closing, where its index is built, is told and can be
  // stopped too.
  EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](double d) { return d > 0.95 && d < 1; }));
  for (const double at : {0.0, 0.25, 0.5, 0.75, 0.951, 0.99, 1.0}) {
    const fs::path out = dir / "stopped";
    fs::create_directories(out);
    bool asked = false;
    EXPECT_THROW(DataTools::rasterToGrid({dir / "wide.tif", dir / "other.tif"}, out, "grid",
                                         [&](double done) {
                                           asked = asked || done >= at;
                                           return done >= at;
                                         }),
                 toolkit::CancellationError)
        << at;
    EXPECT_TRUE(asked) << at;
    EXPECT_EQ(entries(out), std::vector<std::string>{}) << at;
  }
}

// The commit, where the spatial index is built, is told while it runs: its
// shares lie between the writing's end and 1, under the commit's own words,
// never falling back, whatever the number of points. How many steps SQLite
// counts through the index is GDAL's to decide.
TEST(RasterToGridTest, TheCommitIsToldAsItsRowsAreIndexed) {
  TempDir dir;
  for (const auto& [width, height] : {std::pair{60, 50}, std::pair{300, 300}}) {
    const std::string label = std::to_string(width) + " x " + std::to_string(height);
    Tiff s;
    s.width = width;
    s.height = height;
    const fs::path file = dir / ("commit" + std::to_string(width) + ".tif");
    writeTiff(file, s, [](int, int c, int r) { return c + r; });
    std::vector<double> told;
    const auto result = DataTools::rasterToGrid({file}, dir / ("out" + std::to_string(width)), "grid", [&told](double done) {
      told.push_back(done);
      return false;
    });
    EXPECT_EQ(result.featureCount, std::int64_t{width} * height) << label;
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << label;
    ASSERT_FALSE(told.empty()) << label;
    EXPECT_EQ(told.back(), 1) << label;
    // The committing stage is the last tenth of the bar.
    std::vector<double> committing{0.9};
    for (const double d : told) {
      if (d > 0.9) committing.push_back(d);
    }
    // One report at least before the end, so the bar moves while the index is built.
    const auto during = std::count_if(committing.begin() + 1, committing.end(), [](double d) { return d < 1; });
    EXPECT_GE(during, 1) << label << ": " << ::testing::PrintToString(committing);
    for (std::size_t k = 1; k < committing.size(); ++k) {
      EXPECT_EQ(DataTools::gridStage(committing[k]).render(toolkit::Language::en()),
                DataTools::gridStage(1).render(toolkit::Language::en()))
          << label << " at " << committing[k];
    }
  }
}

// A sparse raster costs its valid cells, not all its cells: the grid holds
// one strip of the bands and the points, never a band or the positions whole,
// and writes what GDAL reads, cell centre and value, in row order.
TEST(RasterToGridTest, ASparseRasterHoldsItsPointsAndOneStrip) {
  TempDir dir;
  GDALEnv::setUp();
  constexpr int side = 4000;
  const fs::path file = dir / "sparse.tif";
  {
    DatasetHandle ds(fixtures::geoTIFF(file, {.width = side, .height = side, .bands = 2, .type = GDT_Float32,
                                              .transform = {500000, 30, 0, 4200000, 0, -30}, .epsg = 32631,
                                              .options = {"TILED=YES"}}));
    ASSERT_TRUE(ds);
    std::uint32_t state = 168;
    for (int b = 1; b <= 2; ++b) {
      GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
      GDALSetRasterNoDataValue(band, -9999);
      GDALFillRaster(band, -9999, 0);
      // Some cells hold a value in one band only: a point all the same.
      for (int k = 0; k < 2500; ++k) {
        state = state * 1664525u + 1013904223u;
        const int c = static_cast<int>(state % side);
        const int r = static_cast<int>((state / side) % side);
        float v = static_cast<float>(b * 1000 + k) + 0.25f;
        ASSERT_EQ(GDALRasterIO(band, GF_Write, c, r, 1, 1, &v, 1, 1, GDT_Float32, 0, 0), CE_None);
      }
    }
  }
  // GDAL's own reading: every cell with a value in a band, its centre and values.
  std::vector<std::pair<double, double>> centres;
  std::vector<std::vector<double>> expected(2);
  {
    DatasetHandle ds = GDALEnv::open(file.string(), GDAL_OF_RASTER);
    double gt[6];
    GDALGetGeoTransform(ds.get(), gt);
    std::vector<float> row1(side), row2(side);
    for (int r = 0; r < side; ++r) {
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Read, 0, r, side, 1, row1.data(), side, 1, GDT_Float32, 0, 0), CE_None);
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 2), GF_Read, 0, r, side, 1, row2.data(), side, 1, GDT_Float32, 0, 0), CE_None);
      for (int c = 0; c < side; ++c) {
        if (row1[c] == -9999 && row2[c] == -9999) continue;
        double x, y;
        GDALApplyGeoTransform(gt, c + 0.5, r + 0.5, &x, &y);
        centres.emplace_back(x, y);
        expected[0].push_back(row1[c] == -9999 ? kNaN : row1[c]);
        expected[1].push_back(row2[c] == -9999 ? kNaN : row2[c]);
      }
    }
  }
  ASSERT_GT(centres.size(), 4000u);
  auto result = DataTools::rasterToGrid({file}, dir / "out", "grid");
  EXPECT_EQ(result.featureCount, static_cast<std::int64_t>(centres.size()));
  auto g = readGrid(result.url);
  EXPECT_EQ(g.points, centres);
  ASSERT_EQ(g.values.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    ASSERT_EQ(g.values[b].size(), expected[b].size());
    for (std::size_t i = 0; i < expected[b].size(); ++i) {
      ASSERT_TRUE(std::isnan(expected[b][i]) ? std::isnan(g.values[b][i]) : g.values[b][i] == expected[b][i])
          << "band " << b + 1 << " point " << i;
    }
  }
  // The ids run 1 … n in the order written.
  OGR_L_ResetReading(g.layer);
  GIntBig id = 0;
  while (OGRFeatureH f = OGR_L_GetNextFeature(g.layer)) {
    EXPECT_EQ(OGR_F_GetFID(f), ++id);
    OGR_F_Destroy(f);
  }
  // One strip is about a million cells: far below the 16 million of the raster.
  const std::int64_t strip = (std::int64_t{1} << 20) / side * side;
  EXPECT_LE(DataTools::gridHeldCells, strip + static_cast<std::int64_t>(centres.size()));
  EXPECT_GE(DataTools::gridHeldCells, static_cast<std::int64_t>(centres.size()));
}

// A second raster on another grid is sampled at the first one's centres by
// its own strips: a sparse 4,000 × 4,000 raster under a grid of 100 × 100
// points costs one of its strips, not its 16 million cells, and each point
// takes the value GDAL reads in the cell its centre falls in.
TEST(RasterToGridTest, ASparseRasterOnAnotherGridIsReadByItsStrips) {
  TempDir dir;
  GDALEnv::setUp();
  Tiff coarse;
  coarse.width = 100;
  coarse.height = 100;
  coarse.gt = {500000, 40, 0, 4200000, 0, -40};
  writeTiff(dir / "coarse.tif", coarse, [](int, int c, int r) { return c * 100 + r; });
  constexpr int side = 4000;
  const fs::path fine = dir / "fine.tif";
  std::map<std::pair<int, int>, double> written;  // (column, row) of the fine grid
  {
    DatasetHandle ds(fixtures::geoTIFF(fine, {.width = side, .height = side, .type = GDT_Float32,
                                              .transform = {500000, 1, 0, 4200000, 0, -1}, .epsg = 32631,
                                              .options = {"TILED=YES", "COMPRESS=DEFLATE"}}));
    ASSERT_TRUE(ds);
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    GDALSetRasterNoDataValue(band, -9999);
    GDALFillRaster(band, -9999, 0);
    std::uint32_t state = 169;
    for (int k = 0; k < 3000; ++k) {
      state = state * 1664525u + 1013904223u;
      // Half of them under a coarse cell's centre, the rest anywhere.
      int c = static_cast<int>(state % side), r = static_cast<int>((state / side) % side);
      if (k % 2 == 0) {
        c = c / 40 * 40 + 20;
        r = r / 40 * 40 + 20;
      }
      float v = static_cast<float>(k) + 0.5f;
      ASSERT_EQ(GDALRasterIO(band, GF_Write, c, r, 1, 1, &v, 1, 1, GDT_Float32, 0, 0), CE_None);
      written[{c, r}] = v;
    }
  }
  // Heap in use while the grid is made (large blocks are mapped apart),
  // above what it was before, with GDAL's block cache kept small.
  const auto inUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const GIntBig cache = GDALGetCacheMax64();
  GDALSetCacheMax64(GIntBig{8} << 20);
  const std::size_t before = inUse();
  std::size_t most = before;
  const auto result = DataTools::rasterToGrid({dir / "coarse.tif", fine}, dir / "out", "grid", [&](double) {
    most = std::max(most, inUse());
    return false;
  });
  GDALSetCacheMax64(cache);
  ASSERT_EQ(result.featureCount, 100 * 100);
  const auto g = readGrid(result.url);
  ASSERT_EQ(g.values.size(), 2u);
  std::size_t sampled = 0;
  for (std::size_t i = 0; i < g.points.size(); ++i) {
    const int c = static_cast<int>(std::floor(g.points[i].first - 500000));
    const int r = static_cast<int>(std::floor(4200000 - g.points[i].second));
    const auto it = written.find({c, r});
    if (it == written.end()) {
      EXPECT_TRUE(std::isnan(g.values[1][i])) << "point " << i;
    } else {
      ++sampled;
      EXPECT_EQ(g.values[1][i], it->second) << "point " << i;
    }
  }
  EXPECT_GT(sampled, 1000u);
  // The fine raster whole, as doubles, would be 128 MB.
  EXPECT_LT(most - before, std::size_t{48} << 20);
  const std::int64_t strip = (std::int64_t{1} << 20) / side * side;
  EXPECT_LE(DataTools::gridHeldCells, 100 * 100 + strip + 100 * 100);
}

TEST(RasterToGridTest, FailuresComeBeforeAnyFolder) {
  TempDir dir;
  Tiff plain;
  writeTiff(dir / "a.tif", plain, [](int, int, int) { return 1; });
  Tiff bare = plain;
  bare.geoTransform = false;
  bare.epsg = 0;
  writeTiff(dir / "bare.tif", bare, [](int, int, int) { return 1; });
  Tiff noSystem = plain;
  noSystem.epsg = 0;
  noSystem.gt = {0, 1, 0, 0, 0, -1};
  writeTiff(dir / "nosys.tif", noSystem, [](int, int, int) { return 1; });
  Tiff degenerate = plain;
  degenerate.gt = {500000, 100, 100, 4000200, 100, 100};
  writeTiff(dir / "flat.tif", degenerate, [](int, int, int) { return 1; });
  struct Case {
    std::vector<fs::path> urls;
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {{}, "Choose at least one raster.", "请至少选择一个栅格。"},
      {{dir / "bare.tif"}, "The raster “bare.tif” has no georeferencing, so its cells have no positions.",
       "栅格“bare.tif”没有地理参考，因此其像元没有位置。"},
      {{dir / "a.tif", dir / "bare.tif"},
       "The raster “bare.tif” has no georeferencing, so it cannot be sampled at the first raster’s cells.",
       "栅格“bare.tif”没有地理参考，因此无法在第一个栅格的像元处取样。"},
      {{dir / "a.tif", dir / "nosys.tif"},
       "“nosys.tif” and “a.tif” must both have a coordinate system that can be converted into the other.",
       "“nosys.tif”和“a.tif”必须都有坐标系，且能相互转换。"},
      {{dir / "a.tif", dir / "flat.tif"}, "The raster “flat.tif” has a degenerate geotransform.",
       "栅格“flat.tif”的地理变换参数退化，无法使用。"},
  };
  for (const auto& c : cases) {
    try {
      DataTools::rasterToGrid(c.urls, dir / "out", "x");
      FAIL() << c.en;
    } catch (const DataToolError& e) {
      EXPECT_EQ(e.message().render(toolkit::Language::en()), c.en);
      EXPECT_EQ(e.message().render(toolkit::Language::zhHans()), c.zh);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

}  // namespace
}  // namespace kestrow::data
