// Data tool inputs: the error forms and their wording, vector sources (also
// from map layers), source layers with the CSV copy that types NA columns.

#include <cpl_error.h>

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/crs.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/layer.h"
#include "data/source_layer.h"
#include "data/sqlite_budget.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "property.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
using toolkit::L;
using toolkit::Language;
using toolkit::LocalizedText;
namespace fs = std::filesystem;

// The second line of a gdal() message depends on GDAL's last error, so the steps take that state
// from empty, to a real failure to open, to words without a known cause. Each step starts from the
// state the previous one left.
TEST(DataToolErrorTest, GDALsCauseIsWordedAndItsOwnTextNeverShown) {
  GDALEnv::setUp();
  // GDAL keeps its last error until it is reset. One left by an earlier test in the same process
  // could add a cause line to `quiet`.
  CPLErrorReset();
  auto quiet = DataToolError::gdal(L("datakit.datatools.cannot_read.a6fdff", {{"name", "r.tif"}}));
  // The id is that of the wrapping text, not of cannot_read: the tool's own message travels inside
  // it as the argument `m`.
  EXPECT_EQ(quiet.message().id(), "datakit.datatools.text.556e0b");
  EXPECT_EQ(quiet.message().render(Language::en()), "Cannot read the raster “r.tif”.");
  EXPECT_EQ(quiet.libraryText(), "");

  // A GDAL call that fails with a message of its own.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // GDALOpenEx leaves no error for a file it cannot open unless GDAL_OF_VERBOSE_ERROR is given.
  // The quiet handler only stops the printing; the message is still kept as the last error.
  EXPECT_EQ(GDALOpenEx("/nonexistent/kestrow/none.tif", GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr,
                       nullptr),
            nullptr);
  CPLPopErrorHandler();
  // Copied into a string because GDAL returns a pointer to its own buffer, which the next error
  // overwrites.
  const std::string gdalMessage = CPLGetLastErrorMsg();
  // The cause expected below is found from these words, so a GDAL that words the failure
  // differently stops here and prints what it said.
  ASSERT_NE(gdalMessage.find("No such file"), std::string::npos) << gdalMessage;
  auto loud = DataToolError::gdal(L("datakit.datatools.cannot_read.a6fdff", {{"name", "r.tif"}}));
  EXPECT_EQ(loud.message().render(Language::en()), "Cannot read the raster “r.tif”.\nThe file or its folder is missing.");
  EXPECT_EQ(loud.message().render(Language::zhHans()), "无法读取栅格“r.tif”。\n该文件或其所在文件夹不存在。");
  EXPECT_EQ(loud.libraryText(), gdalMessage);
  // It does not clear GDAL's error; English is the description.
  EXPECT_EQ(CPLGetLastErrorMsg(), gdalMessage);
  EXPECT_EQ(loud.description(), "Cannot read the raster “r.tif”.\nThe file or its folder is missing.");

  // Words that name no cause the product knows add nothing.
  CPLErrorSetState(CE_Failure, CPLE_AppDefined, "sqlite3_exec(ANALYZE) gave status 12345");
  EXPECT_EQ(DataToolError::gdal(L("datakit.datatools.cannot_write_the_geopackage.5d7b71")).description(),
            "Cannot write the GeoPackage.");
  // Leaves no planted error behind for whatever runs next in this process.
  CPLErrorReset();

  // This constructor takes the English and the Chinese wording directly, without a key, and the
  // description is again the English one.
  DataToolError direct("English text", "中文文本");
  EXPECT_EQ(direct.message().render(Language::zhHans()), "中文文本");
  EXPECT_EQ(direct.description(), "English text");
}

// Library words for each cause, as GDAL, SQLite and GEOS give them.
TEST(DataToolErrorTest, EachCauseALibraryNamesHasTheProductsWords) {
  // Each entry is a library sentence and the key of the cause it must give. The telling words sit
  // among function names, paths or table names, and different sentences may share a cause: both
  // "malformed" and "not a database" mean a damaged file.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"sqlite3_exec(INSERT) failed: UNIQUE constraint failed: w.fid", "datakit.datatools.cause_taken_twice.6a2d91"},
      {"Layer w already exists, CreateLayer failed.", "datakit.datatools.cause_taken_twice.6a2d91"},
      {"attempt to write a readonly database", "datakit.datatools.cause_read_only.b83e05"},
      {"database or disk is full", "datakit.datatools.cause_disk_full.1f7c4a"},
      {"CPLMalloc(): Out of memory allocating 80 bytes.", "datakit.datatools.cause_memory.e25b93"},
      {"sqlite3_exec(BEGIN) failed: database is locked", "datakit.datatools.cause_in_use.9c41d8"},
      {"open: Permission denied", "datakit.datatools.cause_permission.3b6f27"},
      {"database disk image is malformed", "datakit.datatools.cause_damaged.74a0ce"},
      {"file is not a database", "datakit.datatools.cause_damaged.74a0ce"},
      {"/x/y.tif: No such file or directory", "datakit.datatools.cause_missing.d05e6b"},
      {"TopologyException: Input geom 0 is invalid: Self-intersection at 1 2", "datakit.datatools.cause_invalid_geometry.58c1f3"},
  };
  for (const auto& [said, key] : cases) {
    SCOPED_TRACE(said);
    const auto cause = DataToolError::cause(said);
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(cause.has_value());
    EXPECT_EQ(cause->id(), std::string(key));
  }
  // No cause is the normal answer for empty or unknown words; gdal() then shows the tool's message
  // alone.
  EXPECT_FALSE(DataToolError::cause("").has_value());
  EXPECT_FALSE(DataToolError::cause("sqlite3_step() gave status 17").has_value());
}

// Whatever GDAL says, in any case and around any other words, the user reads
// the tool's message and at most one cause of the product's, never GDAL's text.
KESTROW_PROPERTY(DataToolErrorProperty, NoLibraryTextReachesTheUser, 200,
                 (const std::string& before, const std::string& after, int phrase, bool upper)) {
  static const std::vector<std::string> kPhrases = {"UNIQUE constraint failed: t.fid", "readonly database",
                                                    "disk is full", "out of memory", "database is locked",
                                                    "Permission denied", "database disk image is malformed",
                                                    "No such file or directory", "TopologyException", "status 12"};
  // The leading \x01 is a marker the product's texts do not contain, so finding it in a shown
  // message proves that library text leaked. The cast keeps any generated index in range: with a
  // 64-bit size_t, -1 becomes 18446744073709551615, and modulo 10 that is 5, "Permission denied".
  std::string said = "\x01" + before + kPhrases[static_cast<std::size_t>(phrase) % kPhrases.size()] + after;
  if (upper) {
    // toupper is undefined for negative values other than EOF, and generated bytes above 127 may
    // be negative as plain char, hence the cast to unsigned char first.
    for (char& c : said) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A NUL from the generated text would end the C string passed to GDAL early and could cut off
  // the phrase behind it.
  said.erase(std::remove(said.begin(), said.end(), '\0'), said.end());
  GDALEnv::setUp();
  // Sets the last error without calling an error handler, so 200 runs print nothing.
  CPLErrorSetState(CE_Failure, CPLE_AppDefined, said.c_str());
  const DataToolError error = DataToolError::gdal(L("datakit.datatools.cannot_write_feature.f2b176", {{"count", "3"}}));
  // The data layers' own errors made from the same words: a read, an open.
  const DataError read = DataError::cannotRead("a.shp");
  const DataError open = DataError::cannotOpen("a.shp");
  // Reset only after the three errors are built, since they are made while the planted error is in
  // place. The checks further down then read the library text from the error objects, not from
  // GDAL's state.
  CPLErrorReset();
  for (const DataError* e : {&read, &open}) {
    for (const Language& language : {Language::en(), Language::zhHans()}) {
      const std::string shown = e->message().render(language);
      RC_ASSERT(shown.find('\x01') == std::string::npos);
      RC_ASSERT(shown.find("GDAL") == std::string::npos);
      // These two forms stay on one line even when the planted words name a known cause; only the
      // DataToolError below may add a second line.
      RC_ASSERT(shown.find('\n') == std::string::npos);
    }
  }
  // A raster of a site grid shown on a map in degrees cannot be reprojected:
  // it said so and added PROJ's words after "(GDAL: ".
  static const TempDir folder;
  // Static, so the raster is written once and shared by all runs. The update handle closes when
  // the lambda returns, which flushes the site grid's system to the file before loadRaster opens
  // it.
  static const fs::path site = [] {
    testing::RasterSpec spec;
    const fs::path file = testing::writeTiff(folder / "site.tif", spec, [](int, int c, int r) { return c + r; });
    DatasetHandle ds(GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    GDALSetProjection(ds.get(), R"(LOCAL_CS["Site grid",LOCAL_DATUM["site",32767],UNIT["metre",1],AXIS["X",EAST],AXIS["Y",NORTH]])");
    return file;
  }();
  // Planted again because the reset above cleared it, and writing the raster may have changed
  // GDAL's state. The loader therefore starts with foreign words that it must not show.
  CPLErrorSetState(CE_Failure, CPLE_AppDefined, said.c_str());
  try {
    DataSource::loadRaster(site, CRS::fromUserInput("EPSG:4326"), "YlGnBu");
    // RC_FAIL leaves by an exception of RapidCheck's own, which the handler for DataError does not
    // catch, so the failure is reported.
    RC_FAIL("a site grid was drawn in degrees");
  } catch (const DataError& e) {
    for (const Language& language : {Language::en(), Language::zhHans()}) {
      RC_ASSERT(e.message().render(language) ==
                L("datakit.datasource.cannot_reproject_to_the_map.50c661", {{"lastPathComponent", "site.tif"}}).render(language));
    }
  }
  CPLErrorReset();
  RC_ASSERT(read.libraryText() == error.libraryText());
  RC_ASSERT(read.message().render(Language::en()) ==
            L("datakit.gdalenv.cannot_read.9d4aee", {{"name", "a.shp"}}).render(Language::en()));
  RC_ASSERT(!error.libraryText().empty());
  // rfind with position 0 tests for a prefix. Equality would be too strict if GDAL shortened a
  // long generated message to fit its buffer.
  RC_ASSERT(said.rfind(error.libraryText(), 0) == 0u);
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    const std::string shown = error.message().render(language);
    const std::string head = L("datakit.datatools.cannot_write_feature.f2b176", {{"count", "3"}}).render(language);
    RC_ASSERT(shown.find('\x01') == std::string::npos);
    RC_ASSERT(shown.find("GDAL") == std::string::npos);
    RC_ASSERT(shown.rfind(head, 0) == 0u);
    // The expected cause is worked out from the text the error kept, not from `said`, so both
    // sides judge the same words. With the disk-full cause the English result is "Cannot write
    // feature 3.", a line break, then "The disk is full."; without a cause it is the first line
    // alone.
    const auto cause = DataToolError::cause(error.libraryText());
    RC_ASSERT(shown == (cause ? head + "\n" + cause->render(language) : head));
  }
}

TEST(DataToolErrorTest, EveryKeyReadsWithItsArgumentsInBothLanguages) {
  struct Case {
    const char* key;
    toolkit::TextArguments arguments;
    const char* en;
    const char* zh;
  };
  // The suffix is part of the key: cannot_open.26a84b speaks of a vector layer and
  // cannot_open.02360a of a raster. Argument names must match the placeholders of the text, and
  // numbers are passed as strings. In the last two entries an argument is itself a localized text,
  // which must come out in the language of the text around it.
  const std::vector<Case> cases = {
      {"datakit.datatools.cannot_open.26a84b", {{"lastPathComponent", "a.shp"}}, "Cannot open “a.shp” as a vector layer.",
       "无法以矢量图层打开“a.shp”。"},
      {"datakit.datatools.no_vector_layer_in.0ba792", {{"lastPathComponent", "a.tif"}}, "“a.tif” holds no vector layer.",
       "“a.tif”中没有矢量图层。"},
      {"datakit.datatools.cannot_open.02360a", {{"lastPathComponent", "b.tif"}}, "Cannot open “b.tif” as a raster.",
       "无法以栅格打开“b.tif”。"},
      {"datakit.datatools.has_no_bands.08974f", {{"name", "b.tif"}}, "The raster “b.tif” has no bands.", "栅格“b.tif”没有波段。"},
      {"datakit.datatools.has_no_band.a828d6", {{"name", "b.tif"}, {"b", "3"}}, "The raster “b.tif” has no band 3.",
       "栅格“b.tif”没有第 3 波段。"},
      {"datakit.datatools.cannot_read.a6fdff", {{"name", "b.tif"}}, "Cannot read the raster “b.tif”.", "无法读取栅格“b.tif”。"},
      {"datakit.datatools.cannot_create.278fa3", {{"lastPathComponent", "o.gpkg"}}, "Cannot create the file “o.gpkg”.",
       "无法创建文件“o.gpkg”。"},
      {"datakit.datatools.cannot_create_layer.a8f317", {{"layerName", "o"}}, "Cannot create the layer “o”.", "无法创建图层“o”。"},
      {"datakit.datatools.cannot_create_field.f35171", {{"name", "f"}}, "Cannot create the field “f”.", "无法创建字段“f”。"},
      {"datakit.datatools.cannot_create_field.20e382", {{"name", "f"}},
       "Cannot create the field “f”: the output already has a field or column of that name, or the name is not allowed.",
       "无法创建字段“f”：输出中已有同名的字段或列，或该名称不被允许。"},
      {"datakit.datatools.cannot_write_feature.f2b176", {{"count", "5"}}, "Cannot write feature 5.", "无法写入第 5 个要素。"},
      {"datakit.datatools.cannot_write_the_geopackage.5d7b71", {}, "Cannot write the GeoPackage.", "无法写入 GeoPackage 文件。"},
      {"datakit.datatools.unknown_coordinate_system.216204", {{"s", "EPSG:0"}}, "“EPSG:0” is not a known coordinate system.",
       "“EPSG:0”不是已知的坐标系。"},
      {"datakit.datatools.has_no_column.148280", {{"lastPathComponent", "m.csv"}, {"col", "y"}},
       "“m.csv” has no column “y”.", "“m.csv”中没有“y”列。"},
      {"datakit.datatools.has_no_coordinate_system_so.f2abde", {{"name", "m"}},
       "“m” has no coordinate system, so it cannot be reprojected.", "“m”没有坐标系，因此无法重投影。"},
      {"datakit.datatools.cannot_transform_to.3b8c01", {{"name", "m"}, {"label", "EPSG:4326 WGS 84"}},
       "Cannot transform “m” to EPSG:4326 WGS 84.", "无法将“m”转换到 EPSG:4326 WGS 84。"},
      {"datakit.datatools.unknown_coordinate_system.a0a2ee", {}, "GDAL does not accept the target coordinate system.",
       "GDAL 不接受目标坐标系。"},
      {"datakit.datatools.feature_s_could_not_be.b01b36", {{"failed", "2"}},
       "Features that could not be transformed, written without a geometry: 2.",
       "有 2 个要素无法转换，这些要素已写出，但不含几何。"},
      {"datakit.datatools.text.556e0b", {{"m", L("datakit.datatools.cannot_write_the_geopackage.5d7b71")}},
       "Cannot write the GeoPackage.", "无法写入 GeoPackage 文件。"},
      {"datakit.datatools.text_and_cause.c7e204",
       {{"m", L("datakit.datatools.cannot_write_the_geopackage.5d7b71")}, {"cause", L("datakit.datatools.cause_disk_full.1f7c4a")}},
       "Cannot write the GeoPackage.\nThe disk is full.", "无法写入 GeoPackage 文件。\n磁盘已满。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // One text is built and rendered twice: the language is chosen at rendering, not when the text
    // is made.
    const LocalizedText text = L(c.key, c.arguments);
    EXPECT_EQ(text.render(Language::en()), c.en);
    EXPECT_EQ(text.render(Language::zhHans()), c.zh);
  }
}

TEST(VectorSourceTest, NamesAndMapLayers) {
  // The name is the explicit one if given, otherwise the sublayer's, otherwise the file name
  // without its extension.
  EXPECT_EQ(VectorSource("/d/towns.shp").name, "towns");
  EXPECT_EQ(VectorSource("/d/towns.shp", "roads").name, "roads");
  EXPECT_EQ(VectorSource("/d/towns.shp", "roads", {}, std::nullopt, "Roads of 1990").name, "Roads of 1990");

  auto csv = VectorSource::csvTable(testing::fixture("meuse.csv"));
  // Guards the two indexed reads below; further options may follow these two.
  ASSERT_GE(csv.openOptions.size(), 2u);
  EXPECT_EQ(csv.openOptions[0], "AUTODETECT_TYPE=YES");
  EXPECT_EQ(csv.openOptions[1], "AUTODETECT_SIZE_LIMIT=0");
  EXPECT_EQ(csv.name, "meuse");
  EXPECT_FALSE(csv.crs);

  // A layer loaded from CSV points, without open options, and with a system
  // assigned by the user.
  auto layer = CSVImport::load(testing::fixture("meuse.csv"), "x", "y", std::nullopt, std::nullopt);
  // With no options stored, the source has to rebuild them from the x and y column names in `csv`,
  // which is what the comparison with pointOptions checks.
  layer->openOptions.clear();
  layer->csv = toolkit::CSVPoints{"x", "y", ""};
  layer->setAssignedCRS("EPSG:3857");
  layer->setName("Meuse points");
  VectorSource source(*layer);
  EXPECT_EQ(source.url, testing::fixture("meuse.csv"));
  EXPECT_EQ(source.name, "Meuse points");
  EXPECT_EQ(source.openOptions, CSVImport::pointOptions("x", "y", testing::fixture("meuse.csv")));
  ASSERT_TRUE(source.crs);
  EXPECT_EQ(source.crs->epsg, 3857);
  // A source made from a map layer and one made directly from the same columns must open the file
  // with identical options, or a tool could read other columns than the map shows.
  EXPECT_EQ(VectorSource::csvPoints(testing::fixture("meuse.csv"), "x", "y", std::nullopt).openOptions,
            source.openOptions);
}

TEST(SourceLayerTest, GeoPackageWithItsFieldsAndSystem) {
  // An unknown sublayer is refused; the reading does not fall back to another layer of the file.
  EXPECT_THROW(SourceLayer(VectorSource(testing::fixture("nc.gpkg"), "no such layer")), DataError);
  // The second argument is the name of the layer inside the GeoPackage, which here equals the
  // file's name.
  SourceLayer nc(VectorSource(testing::fixture("nc.gpkg"), "nc.gpkg"));
  const std::vector<std::string> names = {"AREA",  "PERIMETER", "CNTY_", "CNTY_ID", "NAME",  "FIPS",  "FIPSNO",
                                          "CRESS_ID", "BIR74", "SID74", "NWBIR74", "BIR79", "SID79", "NWBIR79"};
  EXPECT_EQ(nc.fieldNames, names);
  EXPECT_EQ(nc.fields.size(), 14u);
  // Index 7 is CRESS_ID in the list above; field definitions and names share their indices.
  EXPECT_EQ(OGR_Fld_GetType(nc.fields[7]), OFTInteger);
  EXPECT_EQ(nc.geometryType, wkbMultiPolygon);
  ASSERT_TRUE(nc.crs);
  EXPECT_EQ(nc.crs->epsg, 4267);
  // The copy is considered only when GDAL opened the source with its CSV driver.
  EXPECT_FALSE(nc.hasCleaned());
  int count = 0;
  while (auto f = nc.next()) {
    ++count;
    EXPECT_TRUE(f->geometry());
  }
  EXPECT_EQ(count, 100);
  // rewind() also renews the SQLite budget, so the second pass is not charged with the work of the
  // first.
  nc.rewind();
  EXPECT_TRUE(nc.next());

  // A layer with a system of its own ignores the source's.
  SourceLayer own(VectorSource(testing::fixture("nc.gpkg"), std::nullopt, {}, CRS::fromUserInput("EPSG:3857")));
  // The constructor asks the layer for its system first and uses the source's only when there is
  // none, so 4267 wins over 3857.
  EXPECT_EQ(own.crs->epsg, 4267);
}

TEST(SourceLayerTest, OpeningFailuresNameTheFile) {
  TempDir dir;
  testing::writeFile(dir / "empty.gpkg", "");
  try {
    SourceLayer s(VectorSource(dir / "missing.gpkg"));
    FAIL();
  } catch (const DataToolError& e) {
    // The 23 characters end with the dot after "text", so the form with a cause line, whose key
    // starts with "text_and_cause", would not match.
    EXPECT_EQ(e.message().id().value_or("").substr(0, 23), "datakit.datatools.text.");
    EXPECT_NE(e.description().find("Cannot open “missing.gpkg” as a vector layer."), std::string::npos);
  }
  // An SQLite database without tables opens for vector access with no layer.
  {
    GDALEnv::setUp();
    // Zero sizes, zero bands and GDT_Unknown are how GDAL is asked for a vector dataset. The
    // handle closes at the end of this block, before SourceLayer opens the file.
    DatasetHandle db(GDALCreate(GDALGetDriverByName("SQLite"), (dir / "nolayer.sqlite").c_str(), 0, 0, 0, GDT_Unknown,
                                nullptr));
    ASSERT_TRUE(db);
  }
  try {
    SourceLayer s(VectorSource(dir / "nolayer.sqlite"));
    FAIL();
  } catch (const DataToolError& e) {
    // Compared in full: this error is built straight from its text and not by gdal(), so no cause
    // line can follow.
    EXPECT_EQ(e.description(), "“nolayer.sqlite” holds no vector layer.");
  }
}

TEST(SourceLayerTest, CSVTableTakesNumericColumnsFromTheCopyWithoutNA) {
  TempDir dir;
  fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  // Declared outside the block so that the path outlives the layer and the folder's removal can be
  // checked afterwards.
  std::optional<fs::path> folder;
  {
    SourceLayer meuse(VectorSource::csvTable(dir / "meuse.csv"));
    ASSERT_TRUE(meuse.hasCleaned());
    folder = meuse.cleanedFolder();
    ASSERT_TRUE(folder && fs::exists(*folder));
    // If the column were absent, the index would equal the number of names, which the ASSERT_LT
    // below catches before it is used.
    const auto om = static_cast<std::size_t>(
        std::find(meuse.fieldNames.begin(), meuse.fieldNames.end(), "om") - meuse.fieldNames.begin());
    const auto landuse = static_cast<std::size_t>(
        std::find(meuse.fieldNames.begin(), meuse.fieldNames.end(), "landuse") - meuse.fieldNames.begin());
    ASSERT_LT(om, meuse.fields.size());
    // This definition is the copy's. In the file itself the NA cells make GDAL detect the column
    // as text, and the constructor swaps in the copy's definition once that one is numeric.
    EXPECT_EQ(OGR_Fld_GetType(meuse.fields[om]), OFTReal);
    EXPECT_TRUE(meuse.fromCleaned[om]);
    // landuse holds an NA among words: it stays text, read from the file.
    EXPECT_EQ(OGR_Fld_GetType(meuse.fields[landuse]), OFTString);
    EXPECT_FALSE(meuse.fromCleaned[landuse]);
    int rows = 0, nullOM = 0;
    std::vector<double> firstOM;
    while (auto f = meuse.next()) {
      ++rows;
      // isNull() asks the feature that supplies the field. In the main feature an NA cell is the
      // text "NA" and so not null; only the copy's feature reports it as missing.
      if (f->isNull(static_cast<int>(om))) {
        ++nullOM;
      } else if (firstOM.size() < 2) {
        // The value has to be read from supplier(), at the same index: the main feature holds this
        // column as text.
        firstOM.push_back(OGR_F_GetFieldAsDouble(f->supplier(static_cast<int>(om)), static_cast<int>(om)));
      }
      // Compares handles: a column not taken from the copy must come from the main feature itself,
      // even though a copy's feature exists for the row.
      EXPECT_EQ(f->supplier(static_cast<int>(landuse)), f->main());
    }
    EXPECT_EQ(rows, 155);
    EXPECT_EQ(nullOM, 2);
    EXPECT_EQ(firstOM, (std::vector<double>{13.6, 14}));
  }
  // Destroying the layer removes the folder. The members of Cleaned are destroyed in reverse
  // order, so the copy's dataset closes before its folder is deleted.
  EXPECT_FALSE(fs::exists(*folder));
}

TEST(SourceLayerTest, NoCopyWithoutNACellsOrForOtherDrivers) {
  TempDir dir;
  testing::writeFile(dir / "plain.csv", "id,name,v\n1,a,2.5\n2,b,3\n");
  SourceLayer plain(VectorSource::csvTable(dir / "plain.csv"));
  EXPECT_FALSE(plain.hasCleaned());
  // The flags have one entry per field even without a copy, so they can be indexed like `fields`.
  EXPECT_EQ(plain.fromCleaned, (std::vector<bool>{false, false, false}));

  // A copy is made (one NA cell) but no column becomes numeric: it is dropped.
  testing::writeFile(dir / "words.csv", "id,name\n1,NA\n2,b\n");
  SourceLayer words(VectorSource::csvTable(dir / "words.csv"));
  EXPECT_FALSE(words.hasCleaned());

  testing::writeFile(dir / "p.geojson",
                     R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"v":"NA"},)"
                     R"("geometry":{"type":"Point","coordinates":[1,2]}},{"type":"Feature","properties":{"v":"3"},)"
                     R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
  SourceLayer json(VectorSource(dir / "p.geojson"));
  // In a CSV file, "NA" beside "3" would make this a numeric column read from a copy. Here "NA"
  // stays an ordinary text value.
  EXPECT_FALSE(json.hasCleaned());
  // GeoJSON gives WGS 84 whatever the source says.
  EXPECT_EQ(json.crs->epsg, 4326);

  // A CSV without a system takes the source's.
  SourceLayer assumed(VectorSource::csvPoints(dir / "plain.csv", "id", "v", CRS::fromUserInput("EPSG:28992")));
  // The file supplies no system, so the constructor falls back to the one passed with the source.
  // The assertion protects the dereference below.
  ASSERT_TRUE(assumed.crs);
  EXPECT_EQ(assumed.crs->epsg, 28992);
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// A data tool reading a view that computes without end, or whose reading the
// host stops, is refused in the reader's words rather than handed the rows
// read until SQLite ended the statement; the next reading starts clean.
TEST(SourceLayerTest, AViewWithoutEndOrAStoppedReadingEndsInARefusalNotAShortLayer) {
  // Set up here because the GeoPackage is written before any SourceLayer exists to do it.
  GDALEnv::setUp();
  testing::TempDir dir;
  const fs::path file = testing::endlessGeoPackage(dir.path() / "endless.gpkg");

  // Each call opens a new SourceLayer, whose constructor renews the budget. next() returns nothing
  // only at a true end and throws when SQLite ended the statement early, so a count is returned
  // only for a complete reading.
  const auto readAll = [&](const std::string& layer) {
    SourceLayer source(VectorSource(file, layer));
    std::size_t n = 0;
    while (source.next()) ++n;
    return n;
  };
  try {
    readAll("endless");
    // ADD_FAILURE records the failure and goes on, so the readings after it are still checked;
    // FAIL would leave the test here.
    ADD_FAILURE() << "read to an end";
  } catch (const DataError& e) {
    // Compares the key and its arguments, not the wording. The file appears by its bare name
    // because the constructor keeps only the last part of the path for messages.
    EXPECT_EQ(e.message(), L("datakit.sqlitebudget.the_layer_of_cannot_be.5d2e71",
                             {{"file", "endless.gpkg"}, {"layer", "endless"}}));
  }
  // The same file stays readable after the refusal: the exhausted budget belongs to the earlier
  // reading and does not carry over.
  EXPECT_EQ(readAll("wells"), 3u);
  {
    // The stop holds for as long as this object lives, here to the end of the block, and its
    // callback asks for a stop at every check.
    const SQLiteBudget::Stop stop([] { return true; });
    try {
      readAll("endless");
      ADD_FAILURE() << "read to an end";
    } catch (const DataError& e) {
      // The same view now gives the other message: a reading the host stopped is told apart from
      // one that used up its budget.
      EXPECT_EQ(e.message(), L("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", "endless.gpkg"}}));
    }
  }
  // The stop has gone out of scope, so a new reading again delivers all three rows.
  EXPECT_EQ(readAll("wells"), 3u);
}

}  // namespace
}  // namespace kestrow::data
