// Layers saved to every format and read back through GDAL; shapefile names and
// DBF widths; CSV text; replacement of the destination's files without loss,
// also when the disk refuses to grow a file.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/dbf_text.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/result_writer.h"
#include "data/testing_data.h"
#include "data/testing_shapefile.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
using Format = ResultWriter::LayerFormat;
namespace fs = std::filesystem;

std::string keyOf(const toolkit::LocalizedText& t) {
  if (const auto* parts = t.elements()) return parts->front().id().value_or("");
  return t.id().value_or("");
}

template <typename F>
std::string errorKey(F&& f) {
  try {
    f();
  } catch (const DataError& e) {
    return keyOf(e.message());
  }
  return "(no error)";
}

std::map<std::string, std::string> folderBytes(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = testing::fileBytes(e.path());
  return out;
}

struct Fixture {
  TempDir in, out;
  std::shared_ptr<Layer> nc, meuse;
  Fixture() {
    fs::copy_file(testing::fixture("nc.gpkg"), in / "nc.gpkg");
    fs::copy_file(testing::fixture("meuse.csv"), in / "meuse.csv");
    nc = DataSource::loadVector(in / "nc.gpkg");
    meuse = CSVImport::load(in / "meuse.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  }
};

TEST(LayerExportTest, EveryVectorFormatReadsBack) {
  Fixture f;
  for (const auto& layer : {f.nc, f.meuse}) {
    for (Format format : ResultWriter::exportFormats(*layer)) {
      SCOPED_TRACE(layer->name() + " " + std::string(ResultWriter::rawValue(format)));
      const fs::path dest = f.out / (layer->name() + "." + ResultWriter::fileExtension(format));
      ResultWriter::exportLayer(*layer, format, dest);
      std::vector<std::string> options;
      if (format == Format::csv) {
        options = layer == f.nc ? std::vector<std::string>{"GEOM_POSSIBLE_NAMES=WKT"}
                                : std::vector<std::string>{"X_POSSIBLE_NAMES=x_2", "Y_POSSIBLE_NAMES=y_2"};
      }
      CStringList list(options);
      auto ds = GDALEnv::open(dest.string(), GDAL_OF_VECTOR, list);
      ASSERT_TRUE(ds);
      OGRLayerH l = GDALDatasetGetLayer(ds.get(), 0);
      EXPECT_EQ(OGR_L_GetFeatureCount(l, TRUE), static_cast<GIntBig>(layer->vector()->features().size()));
      FeatureHandle first(OGR_L_GetNextFeature(l));
      ASSERT_TRUE(first && OGR_F_GetGeometryRef(first.get()));
      auto original = DataSource::wktGeometries(*layer)[0];
      char* raw = nullptr;
      OGR_G_ExportToWkt(OGR_F_GetGeometryRef(first.get()), &raw);
      GDALText wkt(raw);
      if (format != Format::shapefile || layer == f.meuse) {
        EXPECT_EQ(std::string(wkt.get()), *original);
      }
      OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(l);
      ASSERT_NE(srs, nullptr);
      auto written = CRS::fromSRS(srs);
      ASSERT_TRUE(written);
      EXPECT_TRUE(written->isSame(*layer->crs())) << written->wkt;
    }
  }
  // Only the exported files: no private folder is left.
  for (const auto& e : fs::directory_iterator(f.out.path())) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  // meuse's om, text in the file, is a real field in the exports.
  auto ds = GDALEnv::open((f.out / "meuse.gpkg").string(), GDAL_OF_VECTOR);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(GDALDatasetGetLayer(ds.get(), 0));
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, OGR_FD_GetFieldIndex(defn, "om"))), OFTReal);
}

// The note counts the names to be shortened as the language counts: "1
// names" read as a slip.
TEST(LayerExportTest, TheShapefileNoteCountsTheNamesItShortens) {
  struct Case {
    std::string header, en, zh;
  };
  const std::vector<Case> cases = {
      {"x,y,\u571F\u5730\u5229\u7528", "1 name will be shortened (\u571F\u5730\u5229\u7528).",
       "\u5C06\u7F29\u77ED 1 \u4E2A\u5B57\u6BB5\u540D\uFF08\u571F\u5730\u5229\u7528\uFF09\u3002"},
      {"x,y,\u571F\u5730\u5229\u7528,population_total", "2 names will be shortened (",
       "\u5C06\u7F29\u77ED 2 \u4E2A\u5B57\u6BB5\u540D\uFF08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir dir;
    testing::putBytes(dir / "t.csv", c.header + "\n1,2,3" + (c.header.ends_with("total") ? ",4" : "") + "\n");
    auto layer = CSVImport::load(dir / "t.csv", "x", "y", std::nullopt, std::nullopt);
    const auto notes = ResultWriter::exportNotes(*layer, Format::shapefile);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].render(toolkit::Language::en()).find(c.en), std::string::npos) << notes[0].render(toolkit::Language::en());
    EXPECT_NE(notes[0].render(toolkit::Language::zh()).find(c.zh), std::string::npos) << notes[0].render(toolkit::Language::zh());
  }
}

TEST(LayerExportTest, ShapefileNamesAndWidths) {
  TempDir dir;
  const std::string chinese = "\xE5\x9B\x9B\xE5\xB7\x9D\xE6\x88\x90\xE9\x83\xBD";  // four characters, 12 bytes
  testing::putBytes(dir / "t.csv", "x,y,population_density,population_total," + chinese + ",Abc,ABC,r,s\n"
                                   "1,2,1,2,a,b,c,-0.5,short\n3,4,2,3,d,e,f,12.25," + std::string(300, 'w') + "\n");
  auto layer = CSVImport::load(dir / "t.csv", "x", "y", std::nullopt, std::nullopt);
  const auto notes = ResultWriter::exportNotes(*layer, Format::shapefile);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(keyOf(notes[0]), "datakit.resultwriterlayerexport.a_shapefile_s_field_names.f5b64b");
  EXPECT_EQ(keyOf(notes[1]), "datakit.resultwriterlayerexport.a_shapefile_s_text_holds.58a3fa");
  EXPECT_NE(notes[1].en().find("s"), std::string::npos);
  fs::create_directory(dir / "out");
  auto renamed = ResultWriter::exportLayer(*layer, Format::shapefile, dir / "out/t.shp");
  const std::vector<ResultWriter::Renamed> expected{{"population_density", "population"},
                                                    {"population_total", "populati_2"},
                                                    {chinese, chinese.substr(0, 9)},
                                                    {"ABC", "ABC_2"}};
  EXPECT_EQ(renamed, expected);
  const std::string bytes = testing::fileBytes(dir / "out/t.dbf");
  auto dbf = DBFText::make(bytes);
  ASSERT_TRUE(dbf);
  std::vector<std::string> names;
  for (auto n : dbf->names()) names.emplace_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "population", "populati_2", chinese.substr(0, 9), "Abc", "ABC_2", "r", "s"}));
  // Descriptor k: width at 16, decimals at 17.
  auto width = [&](std::size_t k) { return std::pair<int, int>{static_cast<unsigned char>(bytes[32 + 32 * k + 16]), static_cast<unsigned char>(bytes[32 + 32 * k + 17])}; };
  // x holds whole numbers: an integer column as the table reads it, written
  // as population_density's (1 and 2), not as GDAL's Real for coordinates.
  EXPECT_EQ(width(0), width(2));
  EXPECT_EQ(width(0).second, 0);
  EXPECT_EQ(width(7), (std::pair<int, int>{6, 2}));  // -0.5 and 12.25
  EXPECT_EQ(width(8).first, 254);
  EXPECT_EQ(width(5).first, 1);
}

TEST(LayerExportTest, RealWidthsAndDecimalPlaces) {
  EXPECT_EQ(ResultWriter::decimalPlaces(123.456), (std::pair<int, int>{3, 3}));
  EXPECT_EQ(ResultWriter::decimalPlaces(0.00015), (std::pair<int, int>{1, 5}));
  EXPECT_EQ(ResultWriter::decimalPlaces(100), (std::pair<int, int>{3, 0}));
  EXPECT_EQ(ResultWriter::decimalPlaces(2.5e20), (std::pair<int, int>{21, 0}));
  EXPECT_EQ(ResultWriter::dbfRealWidth({1, 2, 3, NAN}, "v"), (std::pair<int, int>{3, 1}));
  EXPECT_EQ(errorKey([] { ResultWriter::dbfRealWidth({1e250, 1e-5}, "v"); }),
            "datakit.resultwriterlayerexport.a_shapefile_cannot_hold_the.e4baa0");
  EXPECT_EQ(ResultWriter::bytePrefix("e\xCC\x81t\xC3\xA9", 2), "");  // é (two code points) does not split
  EXPECT_EQ(ResultWriter::bytePrefix("e\xCC\x81t\xC3\xA9", 4), "e\xCC\x81t");
}

TEST(LayerExportTest, GeoJSONPrjAndNotes) {
  Fixture f;
  ResultWriter::exportLayer(*f.meuse, Format::geojson, f.out / "m.geojson");
  EXPECT_FALSE(fs::exists(f.out / "m.prj"));
  // The file is not RFC 7946's longitude and latitude: it says whose system it keeps.
  const auto kept = ResultWriter::exportNotes(*f.meuse, Format::geojson);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(keyOf(kept[0]), "datakit.resultwriterlayerexport.coordinates_in_geojson_keep_the.8a03d7");
  for (const auto& language : {toolkit::Language::en(), toolkit::Language::zhHans()})
    EXPECT_NE(kept[0].render(language).find(f.meuse->crs()->label()), std::string::npos) << kept[0].render(language);
  // Longitude and latitude in WGS 84 are what RFC 7946 reads: nothing to say.
  fs::create_directories(f.in.path() / "ll");
  {
    std::ofstream csv(f.in.path() / "ll" / "ll.csv");
    csv << "lon,lat\n5.7,50.9\n";
  }
  auto lonLat = CSVImport::load(f.in.path() / "ll" / "ll.csv", "lon", "lat", CRS::fromUserInput("EPSG:4326"), std::nullopt);
  EXPECT_TRUE(ResultWriter::exportNotes(*lonLat, Format::geojson).empty());
  auto custom = CSVImport::load(f.in / "meuse.csv", "x", "y",
                                CRS::fromUserInput("+proj=tmerc +lat_0=52 +lon_0=5.4 +k=0.9999 +x_0=155000 +y_0=463000 +ellps=bessel +units=m +no_defs"),
                                std::nullopt);
  ASSERT_FALSE(custom->crs()->epsg);
  ResultWriter::exportLayer(*custom, Format::geojson, f.out / "c.geojson");
  EXPECT_TRUE(fs::exists(f.out / "c.prj"));
  auto notes = ResultWriter::exportNotes(*custom, Format::geojson);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(keyOf(notes[0]), "datakit.resultwriterlayerexport.geojson_cannot_name_this_coordinate.b8b26b");
  EXPECT_EQ(keyOf(notes[1]), "datakit.resultwriterlayerexport.coordinates_in_geojson_keep_the.8a03d7");
  EXPECT_EQ(ResultWriter::defaultExportFormat(*f.meuse), Format::csv);
  EXPECT_EQ(ResultWriter::defaultExportFormat(*f.nc), Format::geopackage);
  f.meuse->derived = Layer::Derived{"run", "out"};
  EXPECT_EQ(ResultWriter::defaultExportFormat(*f.meuse), Format::geopackage);
}

std::vector<std::string> firstLines(const fs::path& p, std::size_t n) {
  std::istringstream s(testing::fileBytes(p));
  std::vector<std::string> out;
  for (std::string line; out.size() < n && std::getline(s, line);) out.push_back(line);
  return out;
}

TEST(LayerExportTest, CSVText) {
  Fixture f;
  // Some WKT written before the export must not change its digits.
  DataSource::wktGeometries(*f.nc);
  ResultWriter::exportLayer(*f.nc, Format::csv, f.out / "nc.csv");
  auto lines = firstLines(f.out / "nc.csv", 2);
  EXPECT_EQ(lines[0].rfind("WKT,AREA,PERIMETER,CNTY_,CNTY_ID,NAME,", 0), 0u) << lines[0];
  // The shortest text of each coordinate, the double of the file's float.
  EXPECT_EQ(lines[1].rfind("\"MULTIPOLYGON (((-81.4727554321289 36.23435592651367,", 0), 0u) << lines[1].substr(0, 80);
  EXPECT_EQ(std::strtod("-81.4727554321289", nullptr), static_cast<double>(-81.472755432128906f));
  EXPECT_TRUE(fs::exists(f.out / "nc.prj"));
  // The WKT column's note, then the system the coordinates are in, the one the .prj names.
  const auto notes = ResultWriter::exportNotes(*f.nc, Format::csv);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(keyOf(notes[1]), "datakit.resultwriterlayerexport.coordinates_in_a_csv_are.4f1c2e");
  EXPECT_EQ(notes[1].render(toolkit::Language::en()),
            "The coordinates are written in " + f.nc->crs()->label() +
                "; the .prj file beside the CSV file names this coordinate system.");
  EXPECT_EQ(notes[1].render(toolkit::Language::zhHans()),
            "坐标以 " + f.nc->crs()->label() + " 写出；CSV 文件旁的 .prj 文件标明此坐标系。");
  SpatialReferenceHandle written(OSRNewSpatialReference(testing::fileBytes(f.out / "nc.prj").c_str()));
  SpatialReferenceHandle named(OSRNewSpatialReference(f.nc->crs()->wkt.c_str()));
  ASSERT_TRUE(written && named);
  EXPECT_TRUE(OSRIsSame(written.get(), named.get()));
  const auto points = ResultWriter::exportNotes(*f.meuse, Format::csv);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(keyOf(points[0]), "datakit.resultwriterlayerexport.coordinates_in_a_csv_are.4f1c2e");

  ResultWriter::exportLayer(*f.meuse, Format::csv, f.out / "meuse.csv");
  lines = firstLines(f.out / "meuse.csv", 2);
  EXPECT_EQ(lines[0], "x_2,y_2,x,y,cadmium,copper,lead,zinc,elev,dist,om,ffreq,soil,lime,landuse,dist.m");
  // Each number as the shortest text that reads back as it, which is the
  // text meuse's own file holds: never 11.699999999999999.
  EXPECT_EQ(lines[1], "181072,333611,181072,333611,11.7,85,299,1022,7.909,0.00135803,13.6,1,1,1,Ah,50");
  EXPECT_NE(testing::fileBytes(f.in / "meuse.csv").find("181072,333611,11.7,85,299,1022,7.909,0.00135803,13.6,"),
            std::string::npos);

  // Multi-points give their first member; a field x moves the column to x_2.
  testing::putBytes(f.in / "mp.geojson",
                    R"({"type":"FeatureCollection","features":[)"
                    R"({"type":"Feature","properties":{"x":"NA"},"geometry":{"type":"MultiPoint","coordinates":[[1.5,2],[3,4]]}},)"
                    R"({"type":"Feature","properties":{"x":"a,b"},"geometry":{"type":"MultiPoint","coordinates":[]}}]})");
  auto mp = DataSource::loadVector(f.in / "mp.geojson");
  ASSERT_EQ(mp->vector()->kind(), GeometryKind::point);
  ResultWriter::exportLayer(*mp, Format::csv, f.out / "mp.csv");
  EXPECT_EQ(testing::fileBytes(f.out / "mp.csv"), "x_2,y,x\n1.5,2,\"NA\"\n,,\"a,b\"\n");
}

// Dates leave in ISO 8601, so they come back as dates (GDAL writes its own
// text as 2020/01/01, which every CSV reader, GDAL's included, takes for text).
TEST(LayerExportTest, CSVDatesAreISO8601AndReadBackAsDates) {
  Fixture f;
  testing::putBytes(f.in / "d.geojson",
                    R"({"type":"FeatureCollection","features":[)"
                    R"({"type":"Feature","properties":{"day":"2020-01-01","at":"2020-01-01T13:05:00.5+08:00","t":"07:30:00"},"geometry":{"type":"Point","coordinates":[1,2]}},)"
                    R"({"type":"Feature","properties":{"day":"1999-12-31","at":"1999-12-31T23:59:59Z","t":"23:00:00"},"geometry":{"type":"Point","coordinates":[3,4]}}]})");
  auto layer = DataSource::loadVector(f.in / "d.geojson");
  ResultWriter::exportLayer(*layer, Format::csv, f.out / "d.csv");
  EXPECT_EQ(testing::fileBytes(f.out / "d.csv"),
            "x,y,day,at,t\n1,2,2020-01-01,2020-01-01T13:05:00.500+08:00,07:30:00\n"
            "3,4,1999-12-31,1999-12-31T23:59:59Z,23:00:00\n");
  auto back = GDALEnv::open((f.out / "d.csv").string(), GDAL_OF_VECTOR, CStringList{"AUTODETECT_TYPE=YES"});
  ASSERT_TRUE(back);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(GDALDatasetGetLayer(back.get(), 0));
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, OGR_FD_GetFieldIndex(defn, "day"))), OFTDate);
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, OGR_FD_GetFieldIndex(defn, "at"))), OFTDateTime);
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, OGR_FD_GetFieldIndex(defn, "t"))), OFTTime);
}

// Whether GDAL reads the file's first layer with a coordinate system.
bool readsWithSystem(const fs::path& file) {
  auto ds = GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  EXPECT_TRUE(ds) << file;
  return ds && OGR_L_GetSpatialRef(GDALDatasetGetLayer(ds.get(), 0)) != nullptr;
}

// The layer's values are written by row beside the file's geometries: a file
// that gained a row, lost a column or changed a value in place since it was
// read is refused, not mixed.
TEST(LayerExportTest, ASourceChangedSinceItWasReadIsRefused) {
  TempDir dir;
  const fs::path csv = dir / "wells.csv";
  testing::writeFile(csv, "x,y,dir\n1,1,N\n2,2,S\n");
  const auto layer = CSVImport::load(csv, "x", "y", std::nullopt, std::nullopt);
  ASSERT_NO_THROW(ResultWriter::exportLayer(*layer, Format::geopackage, dir / "before.gpkg"));
  for (const std::string& now : {std::string("x,y,dir\n1,1,N\n2,2,S\n3,3,E\n"), std::string("x,y\n1,1\n2,2\n"),
                                 std::string("x,y,dir\n1,1,W\n2,2,S\n")}) {
    testing::writeFile(csv, now);
    for (const Format f : {Format::geopackage, Format::csv}) {
      EXPECT_EQ(errorKey([&] { ResultWriter::exportLayer(*layer, f, dir / "after"); }),
                "datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c")
          << now;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "after.gpkg"));
  EXPECT_FALSE(fs::exists(dir / "after.csv"));
}

TEST(LayerExportTest, OnlyAWrittenFileThatIsOneOfTheSourcesIsRefused) {
  Fixture f;
  const auto sourceFiles = folderBytes(f.in.path());
  EXPECT_EQ(errorKey([&] { ResultWriter::exportLayer(*f.meuse, Format::csv, f.in / "meuse.csv"); }),
            "datakit.resultwriterlayerexport.this_is_the_layer_s.4c79e1");
  // A shapefile beside it would give the CSV a ".prj".
  EXPECT_EQ(errorKey([&] { ResultWriter::exportLayer(*f.meuse, Format::shapefile, f.in / "meuse.shp"); }),
            "datakit.resultwriterlayerexport.this_is_the_layer_s.4c79e1");
  EXPECT_EQ(folderBytes(f.in.path()), sourceFiles);
  // Files of another kind under the source's name touch none of its files.
  ResultWriter::exportLayer(*f.meuse, Format::geopackage, f.in / "meuse.gpkg");
  ResultWriter::exportLayer(*f.meuse, Format::geojson, f.in / "meuse.geojson");
  EXPECT_TRUE(readsWithSystem(f.in / "meuse.gpkg"));
  EXPECT_TRUE(readsWithSystem(f.in / "meuse.geojson"));
  EXPECT_FALSE(fs::exists(f.in / "meuse.prj"));
  EXPECT_EQ(testing::fileBytes(f.in / "meuse.csv"), sourceFiles.at("meuse.csv"));
  EXPECT_EQ(errorKey([&] { ResultWriter::exportLayer(*f.meuse, Format::geotiff, f.out / "m.tif"); }),
            "datakit.resultwriterlayerexport.cannot_hold_this_layer.4e3b08");
}

TEST(LayerExportTest, OnlyTheFilesWrittenAndAReplacedShapefilesMembersAreReplaced) {
  Fixture f;
  auto bare = CSVImport::load(f.in / "meuse.csv", "x", "y", std::nullopt, std::nullopt);
  // A GeoJSON beside a shapefile of its name leaves the shapefile's system.
  ResultWriter::exportLayer(*f.meuse, Format::shapefile, f.out / "m.shp");
  const std::string prj = testing::fileBytes(f.out / "m.prj");
  ResultWriter::exportLayer(*f.meuse, Format::geojson, f.out / "m.geojson");
  EXPECT_EQ(testing::fileBytes(f.out / "m.prj"), prj);
  EXPECT_TRUE(readsWithSystem(f.out / "m.shp"));
  // A CSV without a system leaves a ".prj" it did not write.
  ResultWriter::exportLayer(*bare, Format::csv, f.out / "m.csv");
  EXPECT_EQ(testing::fileBytes(f.out / "m.prj"), prj);
  // A shapefile without a system replaces the old one whole, its ".prj" too.
  fs::copy_file(f.out / "m.shx", f.out / "m.qix");
  ResultWriter::exportLayer(*bare, Format::shapefile, f.out / "m.shp");
  EXPECT_FALSE(fs::exists(f.out / "m.prj"));
  EXPECT_FALSE(fs::exists(f.out / "m.qix"));
  EXPECT_FALSE(readsWithSystem(f.out / "m.shp"));
  EXPECT_TRUE(fs::exists(f.out / "m.geojson"));
  // A folder at a written name stops the export.
  fs::create_directory(f.out / "dir.csv");
  EXPECT_EQ(errorKey([&] { ResultWriter::exportLayer(*bare, Format::csv, f.out / "dir.csv"); }).rfind("toolkit.filefailure.cannot_be_written", 0), 0u);
}

// GDAL's shapefile driver would make a folder of a name without ".shp".
TEST(LayerExportTest, ADestinationWithoutTheFormatsExtensionGetsIt) {
  Fixture f;
  for (Format format : {Format::shapefile, Format::geopackage, Format::geojson, Format::csv}) {
    const std::string ext = ResultWriter::fileExtension(format);
    SCOPED_TRACE(ext);
    for (int again = 0; again < 2; ++again) ResultWriter::exportLayer(*f.meuse, format, f.out / ("plain-" + ext));
    EXPECT_FALSE(fs::exists(f.out / ("plain-" + ext)));
    ASSERT_TRUE(fs::is_regular_file(f.out / ("plain-" + ext + "." + ext)));
    auto ds = GDALEnv::open((f.out / ("plain-" + ext + "." + ext)).string(), GDAL_OF_VECTOR);
    ASSERT_TRUE(ds);
    EXPECT_EQ(OGR_L_GetFeatureCount(GDALDatasetGetLayer(ds.get(), 0), TRUE), 155);
  }
  // A name ending in the extension in capitals gets no second one (GDAL
  // writes the shapefile's files in lower case).
  ResultWriter::exportLayer(*f.meuse, Format::shapefile, f.out / "UPPER.SHP");
  EXPECT_TRUE(fs::is_regular_file(f.out / "UPPER.shp"));
  EXPECT_FALSE(fs::exists(f.out / "UPPER.SHP.shp"));
}

int failAt = -1;
int calls = 0;
int failingRename(const char* from, const char* to) {
  if (calls++ == failAt) {
    errno = EIO;
    return -1;
  }
  return ::rename(from, to);
}

TEST(LayerExportTest, AFailedMoveLeavesThePreviousFilesWhole) {
  Fixture f;
  const fs::path dest = f.out / "nc.shp";
  ResultWriter::exportLayer(*f.meuse, Format::shapefile, dest);
  const auto before = folderBytes(f.out.path());
  ResultWriter::renameFile = failingRename;
  // 5 files aside and 5 in: fail at every rename in turn.
  for (failAt = 0; failAt < 10; ++failAt) {
    calls = 0;
    EXPECT_NE(errorKey([&] { ResultWriter::exportLayer(*f.nc, Format::shapefile, dest); }), "(no error)") << failAt;
    EXPECT_EQ(folderBytes(f.out.path()), before) << failAt;
  }
  ResultWriter::renameFile = ::rename;
  ResultWriter::exportLayer(*f.nc, Format::shapefile, dest);
  EXPECT_NE(folderBytes(f.out.path()), before);
}

// In a child whose files may not grow past a limit: 0 saved, 3 refused with a
// write error, anything else a fault.
int exportUnderFileSizeLimit(const Layer& layer, Format format, const fs::path& dest) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      ResultWriter::exportLayer(layer, format, dest);
      ::_exit(0);
    } catch (const DataError& e) {
      ::_exit(keyOf(e.message()).rfind("toolkit.filefailure.cannot_be_written", 0) == 0 ? 3 : 4);
    } catch (...) {
      ::_exit(5);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(LayerExportTest, AFullDiskFailsTheExportAndKeepsThePreviousOne) {
  Fixture f;
  for (Format format : {Format::geopackage, Format::shapefile, Format::csv}) {
    SCOPED_TRACE(std::string(ResultWriter::rawValue(format)));
    TempDir out;
    const fs::path dest = out / ("nc." + ResultWriter::fileExtension(format));
    ResultWriter::exportLayer(*f.meuse, format, dest);  // a small previous export
    const auto before = folderBytes(out.path());
    EXPECT_EQ(exportUnderFileSizeLimit(*f.nc, format, dest), 3);
    EXPECT_EQ(folderBytes(out.path()), before);
  }
}

TEST(LayerExportTest, RastersCopyToGeoTIFF) {
  TempDir dir;
  GDALEnv::setUp();
  {
    DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), (dir / "r.tif").c_str(), 3, 2, 1, GDT_Byte, nullptr));
    double gt[6] = {10, 1, 0, 20, 0, -1};
    GDALSetGeoTransform(ds.get(), gt);
    unsigned char cells[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, 0, 3, 2, cells, 3, 2, GDT_Byte, 0, 0), CE_None);
  }
  auto layer = DataSource::loadRaster(dir / "r.tif", std::nullopt, "YlGnBu");
  EXPECT_EQ(ResultWriter::exportFormats(*layer), std::vector<Format>{Format::geotiff});
  fs::create_directory(dir / "out");
  ResultWriter::exportLayer(*layer, Format::geotiff, dir / "out/copy.tif");
  auto copy = DataSource::loadRaster(dir / "out/copy.tif", std::nullopt, "YlGnBu");
  EXPECT_EQ(copy->raster()->values, layer->raster()->values);
  EXPECT_EQ(copy->extent, layer->extent);
}

// A copy keeps to its source's size: tiles where the source has them, 256²
// tiles for a source in strips, and strips again where a side is shorter
// than a tile, whose tiles would be mostly padding (a 1 × 10,000 strip came
// out at 1.3 to 1.6 times its size). gdalinfo reads the blocks back.
TEST(LayerExportTest, RasterCopiesKeepToTheirSourcesSize) {
  TempDir dir;
  GDALEnv::setUp();
  struct Case {
    const char* name;
    int width, height;
    std::vector<std::string> creation;
    int blockWidth;  // the copy's; strips span the whole width
  };
  const std::vector<Case> cases = {
      {"column", 1, 10000, {"COMPRESS=DEFLATE"}, 1},
      {"row", 10000, 1, {"COMPRESS=DEFLATE"}, 10000},
      {"narrow", 100, 3000, {"COMPRESS=DEFLATE"}, 100},
      {"tiled", 1024, 1024, {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512"}, 512},
      {"strips", 1024, 1024, {"COMPRESS=DEFLATE"}, 256},
  };
  for (const Case& c : cases) {
    const fs::path source = dir / (std::string(c.name) + ".tif");
    {
      const CStringList options(c.creation);
      DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), source.c_str(), c.width, c.height, 1, GDT_Float32,
                                  options.list()));
      ASSERT_TRUE(ds);
      double gt[6] = {10, 1, 0, 20, 0, -1};
      GDALSetGeoTransform(ds.get(), gt);
      std::vector<float> cells(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
      for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<float>((i * 7919) % 1000) / 10;
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, 0, c.width, c.height, cells.data(), c.width,
                             c.height, GDT_Float32, 0, 0),
                CE_None);
    }
    auto layer = DataSource::loadRaster(source, std::nullopt, "YlGnBu");
    fs::create_directories(dir / "out");
    const fs::path copy = dir / "out" / source.filename();
    ResultWriter::exportLayer(*layer, Format::geotiff, copy);
    const auto info = testing::runProgram({"/usr/bin/gdalinfo", "-json", "-checksum", copy.string()});
    const auto was = testing::runProgram({"/usr/bin/gdalinfo", "-json", "-checksum", source.string()});
    ASSERT_EQ(info.exitCode, 0);
    const auto block = [](const std::string& json) {
      const std::size_t at = json.find("\"block\":");
      return at == std::string::npos ? std::string() : json.substr(at, json.find(']', at) - at + 1);
    };
    const auto checksum = [](const std::string& json) {
      const std::size_t at = json.find("\"checksum\":");
      return at == std::string::npos ? std::string() : json.substr(at, json.find_first_of(",}", at) - at);
    };
    EXPECT_EQ(checksum(info.out), checksum(was.out)) << c.name;
    const std::string b = block(info.out);
    std::string digits;
    for (const char ch : b.substr(0, b.find(','))) {
      if (ch >= '0' && ch <= '9') digits += ch;
    }
    EXPECT_EQ(digits, std::to_string(c.blockWidth)) << c.name << " " << b;
    EXPECT_LT(fs::file_size(copy), fs::file_size(source) * 11 / 10 + 4096)
        << c.name << ": " << fs::file_size(copy) << " against " << fs::file_size(source);
  }
}

}  // namespace
}  // namespace kestrow::data
