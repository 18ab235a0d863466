// CSV tables: inspection, loading as points and tables with NA cells read as
// missing numbers, the header decision, the blanked copy and its clean-up.

#include "data/csv_import.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/na_cells.h"
#include "data/raster_view.h"
#include "data/sqlite_budget.h"
#include "data/testing_data.h"
#include "data/testing_shapefile.h"
#include "property.h"
#include "toolkit/panel_text.h"
#include "toolkit/unicode.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::string keyOf(const toolkit::LocalizedText& t) {
  if (const auto* parts = t.elements()) return parts->front().id().value_or("");
  return t.id().value_or("");
}

// Copies go to a private folder of this test's own.
class CSVImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
  int copiesLeft() const {
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cache_ / "kestrow", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind("morvex-na-", 0) == 0) ++n;
    }
    return n;
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    testing::putBytes(dir_ / name, bytes);
    return dir_ / name;
  }
  TempDir cache_;
  TempDir dir_;
};

TEST_F(CSVImportTest, MeuseInspected) {
  fs::copy_file(testing::fixture("meuse.csv"), dir_ / "meuse.csv");
  const auto types = CSVImport::fieldTypes(dir_ / "meuse.csv");
  EXPECT_EQ(types.at(8), OFTString);  // om as GDAL sees the file: NA makes it text
  auto info = CSVImport::inspect(dir_ / "meuse.csv");
  EXPECT_EQ(info.rowCount, 155);
  ASSERT_EQ(info.columns.size(), 14u);
  EXPECT_EQ(info.columns[8].name, "om");
  EXPECT_EQ(info.columns[8].range, (std::pair<double, double>{1, 17}));  // from the blanked copy
  EXPECT_EQ(info.guessX, "x");
  EXPECT_EQ(info.guessY, "y");
  EXPECT_FALSE(info.looksGeographic);
  EXPECT_TRUE(info.notes.empty());
  EXPECT_EQ(copiesLeft(), 0);
}

TEST_F(CSVImportTest, MeuseLoadedAsPoints) {
  fs::copy_file(testing::fixture("meuse.csv"), dir_ / "meuse.csv");
  auto layer = CSVImport::load(dir_ / "meuse.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  auto v = layer->vector();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), GeometryKind::point);
  EXPECT_EQ(v->features().size(), 155u);
  EXPECT_EQ(layer->source(), dir_ / "meuse.csv");
  EXPECT_EQ(layer->crs()->epsg, 28992);
  EXPECT_EQ(layer->revision(), 0);
  const auto om = *v->fieldIndex("om");
  EXPECT_EQ(v->fields()[om].kind, Field::Kind::real);
  int missing = 0;
  for (double x : *v->numeric()[om]) missing += std::isnan(x) ? 1 : 0;
  EXPECT_EQ(missing, 2);
  EXPECT_EQ((*v->numeric()[om])[0], 13.6);
  // A column that stays text keeps the file's own texts.
  const auto landuse = *v->fieldIndex("landuse");
  EXPECT_EQ(v->fields()[landuse].kind, Field::Kind::string);
  EXPECT_NE(std::find(v->column(landuse).begin(), v->column(landuse).end(), "NA"), v->column(landuse).end());
  EXPECT_EQ(v->features()[0].parts[0][0], (Point{181072, 333611}));
  EXPECT_EQ(copiesLeft(), 0);
  EXPECT_FALSE(layer->headerNote);

  auto table = CSVImport::loadTable(dir_ / "meuse.csv");
  EXPECT_EQ(table->vector()->kind(), GeometryKind::none);
  EXPECT_EQ(table->vector()->fields()[om].kind, Field::Kind::real);
  EXPECT_EQ(copiesLeft(), 0);
}

// A CSV table is read row by row with no SQLite beneath to ask for the
// host's stop: the reader asks it itself, as a GeoPackage's read does, and
// a stop asked partway ends the read. A cancelled run went on reading a
// table of millions of rows to its end.
TEST_F(CSVImportTest, AStopAskedWhileATableIsReadEndsTheRead) {
  std::string text = "x,y,v\n";
  constexpr int rows = 20000;
  for (int i = 0; i < rows; ++i) text += std::to_string(i) + "," + std::to_string(i % 97) + ",1.5\n";
  const fs::path csv = file("many.csv", text);
  int asked = 0;
  {
    // Answers the stop from its second asking on, so that the read is
    // stopped partway, past what the reading asks before its rows.
    const SQLiteBudget::Stop stop([&asked] { return ++asked > 1; });
    try {
      CSVImport::load(csv, "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
      ADD_FAILURE() << "the read went on to the end";
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), "datakit.sqlitebudget.reading_was_stopped.a06c3f");
    }
  }
  EXPECT_GT(asked, 1);
  // Without a stop the same table is read whole.
  EXPECT_EQ(CSVImport::load(csv, "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt)->vector()->features().size(),
            static_cast<std::size_t>(rows));
  EXPECT_EQ(copiesLeft(), 0);
}

TEST_F(CSVImportTest, NoRows) {
  for (const std::string& text : {std::string(""), std::string(" \n\t\r\n  "), std::string(4096, ' ') + "\na,b\n1,2\n"}) {
    auto f = file("blank.csv", text);
    try {
      CSVImport::inspect(f);
      ADD_FAILURE() << "inspected";
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), "datakit.csvimport.has_no_rows_a_csv.ed6511");
    }
  }
  auto headerOnly = file("header.csv", "a,b\n");
  EXPECT_EQ(keyOf([&] {
              try {
                CSVImport::inspect(headerOnly);
              } catch (const DataError& e) {
                return e.message();
              }
              return toolkit::LocalizedText();
            }()),
            "datakit.csvimport.has_no_rows_a_csv.ed6511");
}

// A header without a separator GDAL reads is a table GDAL does not open at
// all (as ogrinfo says of it): points, which need two columns, are refused
// for having one; a table reads as its one column, every row kept. A header
// with any separator is read either way.
TEST_F(CSVImportTest, AHeaderOfOneColumnIsRefusedAsOneColumn) {
  const struct {
    std::string text;
    bool oneColumn;
  } cases[] = {
      {"name\nx1\nx2\n", true},   {"name\r\nx1\r\n", true}, {"名称\n甲\n", true},  {"x\n1\n2\n", true},
      {"\xEF\xBB\xBF" "count\n3\nNA\n5\n", true},
      {"a,b\n1,2\n", false},      {"a;b\n1;2\n", false},    {"a\tb\n1\t2\n", false}, {"a b\n1 2\n", false},
  };
  // Bytes that are no text (a zip archive named .csv) are not taken for a column.
  try {
    CSVImport::inspect(file("zip.csv", std::string("PK\x03\x04\x14\0\0\0name\n", 13)));
    ADD_FAILURE() << "inspected";
  } catch (const DataError& e) {
    EXPECT_NE(keyOf(e.message()), "datakit.csvimport.has_one_column.5a8c3e");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto f = file("t.csv", c.text);
    GDALEnv::setUp();
    const DatasetHandle gdal(GDALOpenEx(f.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    EXPECT_EQ(gdal == nullptr, c.oneColumn);
    std::string key;
    try {
      CSVImport::inspect(f);
    } catch (const DataError& e) {
      key = keyOf(e.message());
    }
    EXPECT_EQ(key, c.oneColumn ? "datakit.csvimport.has_one_column.5a8c3e" : "");
    if (!c.oneColumn) continue;
    try {
      CSVImport::load(f, "name", "other", std::nullopt, std::nullopt);
      ADD_FAILURE() << "loaded as points";
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), "datakit.csvimport.has_one_column.5a8c3e");
    }
    const auto table = CSVImport::loadTable(f)->vector();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->fields().size(), 1u);
    const std::string text = c.text.starts_with("\xEF\xBB\xBF") ? c.text.substr(3) : c.text;
    EXPECT_EQ(table->fields()[0].name, text.substr(0, text.find_first_of("\r\n")));
    EXPECT_EQ(table->features().size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') - 1));
  }
}

TEST_F(CSVImportTest, HeaderDecision) {
  struct Case {
    const char* text;
    bool headers;
    // The empty cell's note comes first, with the reading's.
    std::vector<std::string> notes;
  };
  const std::string firstRow = "datakit.csvimport.the_first_row_was_used.1b52c1";
  const Case cases[] = {
      {"site,2019,2020\na,1,2\n", true, {firstRow}},
      {"2019,2020\n1,2\n", false, {}},
      {"site,,2020\na,1,2\n", true, {"datakit.sourcetext.has_a_header_cell_without.6b1d3e", firstRow}},
      {"site,count\na,1\n", false, {}},
  };
  for (const auto& c : cases) {
    auto f = file("h.csv", c.text);
    const auto options = CSVImport::headerOptions(f);
    EXPECT_EQ(options, c.headers ? std::vector<std::string>{"HEADERS=YES"} : std::vector<std::string>{}) << c.text;
    auto info = CSVImport::inspect(f);
    std::vector<std::string> keys;
    for (const auto& note : info.notes) keys.push_back(keyOf(note));
    EXPECT_EQ(keys, c.notes) << c.text;
  }
  EXPECT_EQ(CSVImport::pointOptions("lon", "lat"),
            (std::vector<std::string>{"X_POSSIBLE_NAMES=lon", "Y_POSSIBLE_NAMES=lat", "KEEP_GEOM_COLUMNS=YES",
                                      "AUTODETECT_TYPE=YES", "AUTODETECT_SIZE_LIMIT=0"}));
}

// Whether GDAL is to take the first row as the header is asked of the file
// once per change of it, however many reads ask for their options, and
// asked again once it changed.
TEST_F(CSVImportTest, TheHeaderIsAskedOfTheFileOncePerChange) {
  const fs::path f = file("years.csv", "site,2019,2020\na,1,2\n");
  const std::vector<std::string> asHeader{"HEADERS=YES"};
  const std::uint64_t before = SourceText::opens();
  for (int read = 0; read < 3; ++read) {
    EXPECT_EQ(CSVImport::headerOptions(f), asHeader);
    EXPECT_EQ(CSVImport::tableOptions(f).back(), asHeader.back());
    EXPECT_EQ(CSVImport::pointOptions("site", "2019", f).back(), asHeader.back());
  }
  EXPECT_EQ(SourceText::opens() - before, 1u);
  file("years.csv", "site,count,total\na,1,2\nb,3,4\n");
  const std::uint64_t changed = SourceText::opens();
  for (int read = 0; read < 3; ++read) EXPECT_EQ(CSVImport::headerOptions(f), std::vector<std::string>{});
  EXPECT_EQ(SourceText::opens() - changed, 1u);
}

std::string column(const std::vector<std::string>& values, const std::string& name) {
  std::string out = "id," + name + "\n";
  for (std::size_t i = 0; i < values.size(); ++i) out += std::to_string(i) + "," + values[i] + "\n";
  return out;
}

TEST_F(CSVImportTest, NearlyNumericColumns) {
  std::vector<std::string> ten{"1", "2", "n/a", "4", "", "", "", "", "", ""};
  std::vector<std::string> hundred5(100, "7"), hundred6(100, "7");
  for (int i = 0; i < 5; ++i) hundred5[static_cast<std::size_t>(10 * i)] = "x";
  for (int i = 0; i < 6; ++i) hundred6[static_cast<std::size_t>(10 * i)] = "x";
  struct Case {
    const char* name;
    std::vector<std::string> values;
    std::vector<CSVImport::NearlyNumeric> expected;
  };
  const Case cases[] = {
      {"n/a in row 3", ten, {{"v", "n/a", 3, 1}}},
      {"5 of 100", hundred5, {{"v", "x", 1, 5}}},
      {"6 of 100", hundred6, {}},
      {"1.5, NA, 2.5 is numeric", {"1.5", "NA", "2.5"}, {}},
  };
  for (const auto& c : cases) {
    auto info = CSVImport::inspect(file("n.csv", column(c.values, "v")));
    EXPECT_EQ(info.nearlyNumeric, c.expected) << c.name;
  }
  auto info = CSVImport::inspect(file("n.csv", column({"1.5", "NA", "2.5"}, "v")));
  EXPECT_EQ(info.columns[1].range, (std::pair<double, double>{1.5, 2.5}));
}

TEST_F(CSVImportTest, CoordinateGuesses) {
  struct Case {
    const char* text;
    std::optional<std::string> x, y;
    bool geographic;
  };
  const Case cases[] = {
      {"name,Longitude,LAT\na,116.4,39.9\nb,-10,-45\n", "Longitude", "LAT", true},
      {"x,lon,lat\n500000,10,20\n500100,11,21\n", "lon", "lat", true},
      {"lon,x,y\n,500000,4000000\n,500100,4000100\n", "x", "y", false},
      {"easting,northing\n181072,333611\n181025,333558\n", "easting", "northing", false},
      {"lon,lat\n200,10\n10,10\n", "lon", "lat", false},
      // Chinese headers: 编号 (a number) is never a coordinate.
      {"编号,经度,纬度\n1,116.40,39.90\n2,121.47,31.23\n", "经度", "纬度", true},
      {"编号,东经,北纬\n1,116.40,39.90\n2,121.47,31.23\n", "东经", "北纬", true},
      {"编号,X坐标,Y坐标\n1,500000,4000000\n2,500100,4000100\n", "X坐标", "Y坐标", false},
      {"站名,x坐标,y坐标\n甲,500000,4000000\n乙,500100,4000100\n", "x坐标", "y坐标", false},
      // An English name wins over a Chinese one.
      {"经度,lon,lat\n1,116.4,39.9\n2,121.5,31.2\n", "lon", "lat", true},
  };
  for (const auto& c : cases) {
    auto info = CSVImport::inspect(file("g.csv", c.text));
    EXPECT_EQ(info.guessX, c.x) << c.text;
    EXPECT_EQ(info.guessY, c.y) << c.text;
    EXPECT_EQ(info.looksGeographic, c.geographic) << c.text;
  }
}

// The add and the points tool propose the same two columns, never one for
// both: a table with a single column of numbers (coordinates written in
// degrees, minutes and seconds) proposes x alone.
TEST_F(CSVImportTest, ProposedColumnsAreTwoDifferentColumnsOrNoY) {
  struct Case {
    const char* text;
    std::optional<std::string> x, y;
  };
  const Case cases[] = {
      {"site,lat_dms,lon_dms,elev_m\nA,52°22'N,4°53'E,3\nB,51°55'N,4°28'E,0\n", "elev_m", std::nullopt},
      {"编号,经度,纬度\n1,116.40,39.90\n2,121.47,31.23\n", "经度", "纬度"},
      {"a,b,c\n1,2,3\n4,5,6\n", "a", "b"},
      {"v,y\n1,50.1\n2,50.2\n", "v", "y"},
      {"x,v\n1,50.1\n2,50.2\n", "x", "v"},
      {"name,kind\nelm,tree\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [x, y] = CSVImport::proposedColumns(CSVImport::inspect(file("p.csv", c.text)));
    EXPECT_EQ(x, c.x) << c.text;
    EXPECT_EQ(y, c.y) << c.text;
  }
}

// Latitudes taken for x and longitudes for y in a system in degrees: the
// refusal says the columns look swapped and names the way round they fit,
// unless their names say lon for x and lat for y.
TEST_F(CSVImportTest, SwappedCoordinatesInDegreesAreSaidToLookSwapped) {
  const fs::path f = file("s.csv", "lat,lon,v\n39.9,116.4,1\n31.2,121.5,2\n-33.9,151.2,3\n");
  const auto info = CSVImport::inspect(f);
  const auto wgs = CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(wgs);
  try {
    CSVImport::requireCoordinates(f, info, "lat", "lon", wgs, "EPSG:4326");
    ADD_FAILURE();
  } catch (const DataError& e) {
    EXPECT_EQ(e.message().render(toolkit::Language::en()),
              "The values of “lon” in “s.csv” reach 151.2, beyond ±90, while those of “lat” stay within ±90: x and y "
              "look swapped, so they cannot be degrees of EPSG:4326. Choose “lon” for x and “lat” for y.");
    EXPECT_EQ(e.message().render(toolkit::Language::zhHans()),
              "“s.csv”中“lon”的值达到 151.2，超出 ±90，而“lat”的值都在 ±90 以内：x 和 y 看来取反了，因此不可能是 "
              "EPSG:4326 的度数。请以“lon”作 x，以“lat”作 y。");
  }
  EXPECT_NO_THROW(CSVImport::requireCoordinates(f, info, "lon", "lat", wgs, "EPSG:4326"));
  // In a projected system any numbers will do.
  EXPECT_NO_THROW(CSVImport::requireCoordinates(f, info, "lat", "lon", CRS::fromUserInput("EPSG:3857"), "EPSG:3857"));
  // Named the right way round, a latitude beyond 90 is only out of range.
  const fs::path n = file("n.csv", "lon,lat,v\n10,45,1\n12,95.5,2\n");
  try {
    CSVImport::requireCoordinates(n, CSVImport::inspect(n), "lon", "lat", wgs, "EPSG:4326");
    ADD_FAILURE();
  } catch (const DataError& e) {
    EXPECT_EQ(keyOf(e.message()), "datakit.csvimport.cannot_be_degrees_of.5d8e21");
  }
  // One column for both, and a column of words, are refused before degrees;
  // a column the file lacks is said with the member that named it, or both.
  const fs::path d = file("d.csv", "site,lat_dms,elev_m\nA,52°22'N,3\nB,51°55'N,0\n");
  const auto dms = CSVImport::inspect(d);
  const std::string lacking = "datakit.csvimport.has_no_column_the_member_names.7a3d52";
  for (const auto& [x, y, key, member] : std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"elev_m", "elev_m", "datakit.csvimport.x_and_y_from_the_same_column.5e71c4", ""},
           {"elev_m", "lat_dms", "datakit.csvimport.column_of_does_not_hold.d41a77", ""},
           {"elev_m", "height", lacking, "y"},
           {"height", "elev_m", lacking, "x"},
           {"height", "depth", "datakit.csvimport.has_neither_column_for_x_nor_y.2f6b81", ""}}) {
    try {
      CSVImport::requireCoordinates(d, dms, x, y, std::nullopt, "");
      ADD_FAILURE() << x << "," << y;
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), key) << x << "," << y;
      if (member.empty()) continue;
      const auto* arguments = e.message().arguments();
      ASSERT_NE(arguments, nullptr);
      EXPECT_EQ(arguments->at("member").text(), member);
      EXPECT_EQ(arguments->at("n").text(), "height");
    }
  }
}

// Longitudes and latitudes taken as a projected system's coordinates put
// every point within a few hundred metres of its origin: values that look
// like degrees are refused in a projected system, whatever the columns are
// named and wherever the system is used, in metres or in feet. The system's
// own coordinates are read as it says: values beyond any degree, a small
// local grid on steps near the origin, and a system in kilometres.
TEST_F(CSVImportTest, DegreesAreRefusedInAProjectedSystemWhateverTheColumnsAreNamed) {
  const fs::path f = file("deg.csv", "lon,lat,x,y,经度,纬度,nc_lon,nc_lat,v\n5.02,50.03,5.02,50.03,116.4,39.9,-79.05,35.91,1\n"
                                     "5.05,50.05,5.05,50.05,116.5,40.1,-78.64,35.78,2\n");
  const fs::path far = file("far.csv", "lon,lat,v\n556597,6446276,1\n561597,6451276,2\n");
  const fs::path grid = file("grid.csv", "x,y,v\n12.5,3.0,1\n140.0,85.5,2\n");
  // A grid in whole quarters of a metre is a grid, unless its names say degrees.
  const fs::path transect = file("transect.csv", "x,y,lon,lat,v\n0.5,1,0.5,1,1\n4.5,50,4.5,50,2\n2.25,25.75,2.25,25.75,3\n");
  const std::string localTM = "+proj=tmerc +lat_0=52.1 +lon_0=5.4 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs";
  const std::string utmInKm = "+proj=utm +zone=31 +datum=WGS84 +units=km +no_defs";
  struct Case {
    fs::path file;
    std::string x, y, crs;
    bool refused;
    // As degrees they lie outside the system's area.
    bool outside = false;
    // The refusal calls them degrees: a survey's steps from 0,0 are not.
    bool calledDegrees = true;
  };
  for (const Case& c : std::vector<Case>{{f, "lon", "lat", "EPSG:3857", true},
                                         {f, "x", "y", "EPSG:3857", true},
                                         {f, "x", "y", "EPSG:32631", true},
                                         {f, "lon", "lat", "EPSG:32631", true},
                                         {f, "nc_lon", "nc_lat", "EPSG:2264", true},
                                         {f, "经度", "纬度", "EPSG:32650", true},
                                         {f, "lon", "lat", "EPSG:4326", false},
                                         // Belgium's degrees, 16 m from the origin of NC's feet.
                                         {f, "x", "y", "EPSG:2264", true, true},
                                         {f, "x", "y", utmInKm, false},
                                         {far, "lon", "lat", "EPSG:3857", false},
                                         // Lengths this near the origin of the Dutch grid or of a
                                         // zone lie where nobody uses it, whatever their steps: read
                                         // as degrees they reach 85.5° N, beyond either's area.
                                         {grid, "x", "y", "EPSG:28992", true, true, false},
                                         {grid, "x", "y", "EPSG:32631", true, true, false},
                                         {grid, "x", "y", localTM, false},
                                         // Read as degrees the transect lies in UTM 31N's area.
                                         {transect, "x", "y", "EPSG:32631", true, false, false},
                                         {transect, "x", "y", "EPSG:3857", false},
                                         {transect, "lon", "lat", "EPSG:32631", true},
                                         {transect, "lon", "lat", "EPSG:3857", true}}) {
    SCOPED_TRACE(c.x + " " + c.y + " in " + c.crs);
    const auto crs = CRS::fromUserInput(c.crs);
    ASSERT_TRUE(crs);
    // The dialog's test is the refusal's.
    if (!crs->isGeographic) {
      EXPECT_EQ(CSVImport::holdDegrees(CSVImport::inspect(c.file, crs), c.x, c.y), c.refused);
    }
    try {
      CSVImport::requireCoordinates(c.file, CSVImport::inspect(c.file), c.x, c.y, crs, c.crs);
      EXPECT_FALSE(c.refused);
    } catch (const DataError& e) {
      EXPECT_TRUE(c.refused) << e.message().render(toolkit::Language::en());
      EXPECT_EQ(keyOf(e.message()), !c.calledDegrees ? "datakit.csvimport.values_cannot_be_lengths_of.a9a107"
                                    : c.outside        ? "datakit.csvimport.degrees_outside_a_projected_system.b71e05"
                                                       : "datakit.csvimport.degrees_in_a_projected_system.8c41d2");
    }
  }
  try {
    CSVImport::requireCoordinates(f, CSVImport::inspect(f), "x", "y", CRS::fromUserInput("EPSG:3857"), "EPSG:3857");
    ADD_FAILURE();
  } catch (const DataError& e) {
    // hypot(5.05, 50.05) = 50.3 m from the origin.
    EXPECT_EQ(e.message().render(toolkit::Language::en()),
              "The values of “x” and “y” in “deg.csv” all lie within ±180 and ±90, and as longitude and latitude they "
              "lie where EPSG:3857 is used; but EPSG:3857 is a projected system, whose coordinates are lengths: read "
              "so, every point would lie within 51 m of the system’s origin, and their distances would be as small. "
              "Enter the coordinate system the degrees are in (EPSG:4326 for WGS 84), or choose the columns that hold "
              "the coordinates of EPSG:3857.");
    EXPECT_EQ(e.message().render(toolkit::Language::zhHans()),
              "“deg.csv”中“x”与“y”的值都在 ±180 与 ±90 以内，按经度和纬度读取也落在 EPSG:3857 的使用范围内；"
              "而 EPSG:3857 是投影坐标系，其坐标是长度：按此读取，所有点都会落在距该坐标系原点 51 米以内，"
              "点间距离也同样微小。请输入这些度数所在的坐标系（WGS 84 为 EPSG:4326），或选择存放 EPSG:3857 坐标的列。");
  }
}

// Degrees whose lengths would lie where nobody uses the system are refused
// as lengths, under an ESRI code as under an EPSG one and under a text of
// its own, and so are those whose names say degrees; a whole- or
// half-degree grid of a region is degrees too. The areas, from `projinfo`:
// EPSG:5070 and ESRI:102003 BBOX[24.41,-124.79,49.38,-66.91] (the
// conterminous USA; 5070's origin at 23° N lies south of it, 102003's at
// 37.5° N within it), ESRI:102012 BBOX[-10,25,85,-175] (Asia, across the
// date line, its origin at 105° E on the equator), ESRI:54030
// BBOX[-90,-180,90,180] (the world, whose origin no one surveys). A
// projection of its own is used near its centre (the aea's -96° E, the
// tmerc's 116.5° E), where it maps the ground truly; the tmerc's false
// easting keeps its origin 500 km off that centre. A registered system's
// origin is a convention and nobody's plot: degrees of a place in its area
// are refused under it even where its origin lies in that area (102003,
// 27700), and so are degrees written to the millionth, which no plot a few
// hundred metres across is, wherever they lie.
TEST_F(CSVImportTest, DegreesAreRefusedWhereTheSystemIsUsedOrTheirNamesSayDegrees) {
  const std::string header = "x,y,lon,lat,E,N\n";
  std::string nc = header, bj = header, wholeDegrees = header, halfDegrees = header;
  for (const auto& [lon, lat] : std::vector<std::pair<double, double>>{
           {-78.6382, 35.7796}, {-80.8431, 35.2271}, {-82.5515, 35.5951}, {-77.9447, 34.2257}, {-79.7910, 36.0726}}) {
    nc += std::to_string(lon) + "," + std::to_string(lat) + "," + std::to_string(lon) + "," + std::to_string(lat) +
          "," + std::to_string(lon) + "," + std::to_string(lat) + "\n";
  }
  for (const auto& [lon, lat] : std::vector<std::pair<double, double>>{
           {116.4074, 39.9042}, {116.3972, 39.9163}, {116.2317, 40.2208}, {116.6544, 40.1306}, {116.5812, 39.7803}}) {
    bj += std::to_string(lon) + "," + std::to_string(lat) + "," + std::to_string(lon) + "," + std::to_string(lat) +
          "," + std::to_string(lon) + "," + std::to_string(lat) + "\n";
  }
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 2; ++j) {
      const std::string cell = std::to_string(-84 + i) + "," + std::to_string(34 + j);
      wholeDegrees += cell + "," + cell + "," + cell + "\n";
    }
  }
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 4; ++j) {
      const std::string cell = std::to_string(4.0 + 0.5 * i) + "," + std::to_string(51.0 + 0.5 * j);
      halfDegrees += cell + "," + cell + "," + cell + "\n";
    }
  }
  // Polar grids of whole degrees, one reaching across the meridian.
  std::string south = header, north = header;
  for (int lon = -60; lon <= 60; ++lon) {
    for (int lat = -85; lat <= -65; ++lat) {
      const std::string cell = std::to_string(lon) + "," + std::to_string(lat);
      south += cell + "," + cell + "," + cell + "\n";
    }
  }
  for (int lon = -180; lon <= 180; lon += 3) {
    for (int lat = 60; lat <= 89; ++lat) {
      const std::string cell = std::to_string(lon) + "," + std::to_string(lat);
      north += cell + "," + cell + "," + cell + "\n";
    }
  }
  // A world grid of 5° cells by their centres, which reaches across the
  // meridian and the equator as a survey from the origin does.
  std::string world = header;
  for (int lon = -175; lon <= 175; lon += 5) {
    for (int lat = -85; lat <= 85; lat += 5) {
      const std::string cell = std::to_string(lon) + "," + std::to_string(lat);
      world += cell + "," + cell + "," + cell + "\n";
    }
  }
  const fs::path worldFile = file("world.csv", world);
  // The same places written to the hundredth of a degree, and London's.
  std::string ncCoarse = header, bjCoarse = header, london = header, londonCoarse = header;
  const auto row = [](const char* form, double lon, double lat) {
    char cells[160];
    std::snprintf(cells, sizeof cells, form, lon, lat, lon, lat, lon, lat);
    return std::string(cells);
  };
  for (int i = 0; i < 12; ++i) {
    const double u = (i * 7 % 12) / 11.0, v = (i * 5 % 12) / 11.0;
    ncCoarse += row("%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", -82.5 + 4.6 * u, 34.2 + 1.9 * v);
    bjCoarse += row("%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", 116.2 + 0.4 * u, 39.7 + 0.4 * v);
    london += row("%f,%f,%f,%f,%f,%f\n", -0.35 + 0.5 * u, 51.3 + 0.35 * v);
    londonCoarse += row("%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", -0.35 + 0.5 * u, 51.3 + 0.35 * v);
  }
  const fs::path ncCoarseFile = file("nc_coarse.csv", ncCoarse), bjCoarseFile = file("bj_coarse.csv", bjCoarse);
  const fs::path londonFile = file("london.csv", london), londonCoarseFile = file("london_coarse.csv", londonCoarse);
  const std::string chinaAlbers =
      "+proj=aea +lat_0=35 +lon_0=105 +lat_1=25 +lat_2=47 +x_0=0 +y_0=0 +ellps=krass +units=m +no_defs";
  const fs::path southFile = file("south.csv", south), northFile = file("north.csv", north);
  const fs::path ncFile = file("nc.csv", nc), bjFile = file("bj.csv", bj);
  const fs::path wholeFile = file("whole.csv", wholeDegrees), halfFile = file("half.csv", halfDegrees);
  const std::string aea = "+proj=aea +lat_0=38 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 +y_0=0 +datum=NAD83 +units=m +no_defs";
  const std::string tmerc = "+proj=tmerc +lat_0=0 +lon_0=116.5 +k=1 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs";
  const std::string whereUsed = "datakit.csvimport.degrees_in_a_projected_system.8c41d2";
  const std::string byName = "datakit.csvimport.degrees_by_name_in_a_projected.4f93a7";
  const std::string outside = "datakit.csvimport.degrees_outside_a_projected_system.b71e05";
  struct Case {
    fs::path file;
    std::string x, y, crs, refusal;
  };
  const std::vector<Case> cases = {
      {ncFile, "x", "y", "EPSG:5070", whereUsed},       {ncFile, "x", "y", "ESRI:54030", whereUsed},
      {ncFile, "x", "y", tmerc, outside},               {bjFile, "E", "N", "ESRI:54030", whereUsed},
      {bjFile, "x", "y", tmerc, whereUsed},             {bjFile, "x", "y", "EPSG:5070", outside},
      {ncFile, "x", "y", "ESRI:102003", whereUsed},     {ncFile, "x", "y", aea, whereUsed},
      {ncFile, "x", "y", "ESRI:102012", outside},       {bjFile, "x", "y", "ESRI:102012", whereUsed},
      {bjFile, "x", "y", "ESRI:102003", outside},       {bjFile, "x", "y", aea, outside},
      // Places inside a national system's area whose origin lies in it too
      // (Kansas; 49.77° N 7.56° W for the British grid; an Albers of China
      // at 35° N), written to the hundredth of a degree as to the millionth.
      {ncCoarseFile, "x", "y", "ESRI:102003", whereUsed}, {ncCoarseFile, "x", "y", "EPSG:5070", whereUsed},
      {londonFile, "x", "y", "EPSG:27700", whereUsed},  {londonCoarseFile, "E", "N", "EPSG:27700", whereUsed},
      {bjFile, "x", "y", chinaAlbers, whereUsed},       {bjCoarseFile, "x", "y", "ESRI:102012", whereUsed},
      {bjFile, "lon", "lat", "EPSG:32633", byName},     {ncFile, "lon", "lat", "EPSG:32650", byName},
      {ncFile, "lon", "lat", "EPSG:28992", byName},     {bjFile, "lon", "lat", "ESRI:102003", byName},
      {bjFile, "lon", "lat", "EPSG:32650", whereUsed},  {ncFile, "lon", "lat", "EPSG:4326", ""},
      // NC's whole degrees reach 76° W, beyond UTM 17N's 84° W to 78° W.
      {wholeFile, "x", "y", "EPSG:2264", whereUsed},    {wholeFile, "E", "N", "EPSG:32617", outside},
      {wholeFile, "x", "y", "EPSG:3857", whereUsed},    {halfFile, "E", "N", "EPSG:32631", whereUsed},
      {southFile, "x", "y", "EPSG:3031", whereUsed},    {northFile, "x", "y", "EPSG:3413", whereUsed},
      {worldFile, "x", "y", "ESRI:54030", whereUsed},   {worldFile, "E", "N", "EPSG:3857", whereUsed},
      {worldFile, "x", "y", "ESRI:54009", whereUsed},
      {southFile, "E", "N", "EPSG:32633", outside},     {halfFile, "x", "y", "EPSG:28992", whereUsed},    {halfFile, "x", "y", "EPSG:32650", outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " " + c.x + "/" + c.y + " in " + c.crs);
    const auto crs = CRS::fromUserInput(c.crs);
    ASSERT_TRUE(crs);
    if (c.crs.starts_with("+proj")) {
      ASSERT_FALSE(crs->authorityCode) << "a text of its own";
    }
    const CSVImport::Info info = CSVImport::inspect(c.file, crs);
    if (!crs->isGeographic) {
      EXPECT_EQ(CSVImport::holdDegrees(info, c.x, c.y), !c.refusal.empty());
    }
    try {
      CSVImport::requireCoordinates(c.file, info, c.x, c.y, crs, c.crs);
      EXPECT_EQ(c.refusal, "");
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), c.refusal) << e.message().render(toolkit::Language::en());
    }
  }
  try {
    CSVImport::requireCoordinates(bjFile, CSVImport::inspect(bjFile), "lon", "lat", CRS::fromUserInput("EPSG:32633"),
                                  "EPSG:32633");
    ADD_FAILURE();
  } catch (const DataError& e) {
    // hypot(116.6544, 40.2208) = 123.4 m from the origin.
    EXPECT_EQ(e.message().render(toolkit::Language::en()),
              "The columns “lon” and “lat” of “bj.csv” are named as longitude and latitude, and their values all lie "
              "within ±180 and ±90; but EPSG:32633 is a projected system, whose coordinates are lengths: read so, "
              "every point would lie within 124 m of the system’s origin, and their distances would be as small. "
              "Enter the coordinate system the degrees are in (EPSG:4326 for WGS 84), or choose the columns that hold "
              "the coordinates of EPSG:32633.");
    EXPECT_EQ(e.message().render(toolkit::Language::zhHans()),
              "“bj.csv”中的“lon”与“lat”列名为经度和纬度，其值都在 ±180 与 ±90 以内；而 EPSG:32633 是投影坐标系，"
              "其坐标是长度：按此读取，所有点都会落在距该坐标系原点 124 米以内，点间距离也同样微小。"
              "请输入这些度数所在的坐标系（WGS 84 为 EPSG:4326），或选择存放 EPSG:32633 坐标的列。");
  }
  // A system given as a WKT is named by its label, as the layer's sheet
  // names it, not by the text's cut start.
  const auto custom = CRS::fromUserInput(tmerc);
  ASSERT_TRUE(custom);
  try {
    CSVImport::requireCoordinates(bjFile, CSVImport::inspect(bjFile, custom), "x", "y", custom, custom->wkt);
    ADD_FAILURE();
  } catch (const DataError& e) {
    const std::string said = e.message().render(toolkit::Language::en());
    EXPECT_NE(said.find("; but " + custom->label() + " is a projected system"), std::string::npos) << said;
    EXPECT_EQ(said.find("PROJCS"), std::string::npos) << said;
  }
}

// Systems whose origin is a convention: Web Mercator's at 0° E, 0° N and
// the polar ones' at a pole; and UTM zones', kept off their areas.
const std::vector<std::string> kSystemsOfTheOrigin = {"EPSG:3857", "EPSG:3031", "EPSG:3413", "EPSG:32631",
                                                      "EPSG:32633"};

// Places in each system's area, each with the half-width in degrees that
// keeps a set around it well away from 0° E, 0° N for its size.
struct Place {
  double lon, lat, halfWidth;
};
std::vector<Place> placesUnder(const std::string& system) {
  if (system == "EPSG:3031") return {{166.67, -77.85, 5}, {-68.13, -67.57, 4}, {77.97, -68.58, 5}, {0.0, -89.5, 0.4}};
  if (system == "EPSG:3413") return {{-51.72, 64.18, 3}, {15.65, 78.22, 5}, {-94.83, 74.70, 5}, {33.08, 68.97, 4}};
  if (system == "EPSG:32631") return {{2.35, 48.85, 5}, {4.90, 52.37, 5}, {3.38, 6.52, 1.2}, {1.44, 43.60, 5}};
  if (system == "EPSG:32633") return {{13.40, 52.52, 5}, {16.37, 48.21, 5}, {15.28, -4.27, 0.8}, {14.51, 35.90, 5}};
  return {{116.40, 39.90, 5}, {-74.01, 40.71, 5}, {-58.38, -34.60, 5}, {151.21, -33.87, 5}, {-0.13, 51.51, 5}};
}

std::string csvOf(const std::string& x, const std::string& y, const std::vector<std::pair<double, double>>& points,
                  int decimals) {
  std::string text = x + "," + y + ",v\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "%.*f,%.*f,%zu\n", decimals, points[i].first, decimals, points[i].second, i);
    text += row;
  }
  return text;
}

// A lattice of degrees over most of the world (cells of 2° to 15°, by their
// corners or centres, spanning three quarters of the world's longitudes and
// latitudes or all of them) is degrees under every system, whatever its
// columns are named: taken under degrees, refused under a polar, a
// cylindrical or pseudo-cylindrical world, a conic or a zone's system. It
// reaches across the meridian and the equator as a survey laid out from the
// origin does; no survey fills the world's box out to its limits.
KESTROW_PROPERTY(CSVSurveyProperty, AWorldLatticeOfDegreesIsDegreesUnderAnySystem, 30, ()) {
  const TempDir dir;
  const std::string system = *rc::gen::element<std::string>("EPSG:4326", "EPSG:3857", "ESRI:54030", "ESRI:54009",
                                                             "ESRI:54001", "EPSG:3031", "EPSG:3413", "EPSG:5070",
                                                             "ESRI:102003", "EPSG:32631", "EPSG:32650");
  const auto crs = CRS::fromUserInput(system);
  RC_ASSERT(crs.has_value());
  const auto [x, y] = *rc::gen::elementOf(std::vector<std::pair<std::string, std::string>>{
      {"x", "y"}, {"E", "N"}, {"a", "b"}, {"lon", "lat"}});
  const double step = *rc::gen::element(2.0, 2.5, 3.0, 5.0, 10.0, 15.0);
  // Cells' centres lie half a step inside the world's edges.
  const double inside = *rc::gen::arbitrary<bool>() ? step / 2 : 0;
  // Steps the lattice spans along each axis, from three quarters of the
  // world to all of it, and where it starts.
  const auto along = [&](double world) {
    const int fewest = static_cast<int>(std::ceil(0.75 * world / step));
    const int most = static_cast<int>(std::floor((world - 2 * inside) / step + 1e-9));
    const int steps = *rc::gen::inRange(fewest, most + 1);
    const double room = world - 2 * inside - steps * step;
    return std::pair{steps, -world / 2 + inside + room * *rc::gen::inRange(0, 101) / 100.0};
  };
  const auto [across, west] = along(360);
  const auto [up, south] = along(180);
  RC_TAG(system);
  std::vector<std::pair<double, double>> lattice;
  for (int i = 0; i <= across; ++i) {
    for (int j = 0; j <= up; ++j) lattice.emplace_back(west + i * step, south + j * step);
  }
  const fs::path path = dir.path() / "world.csv";
  testing::writeFile(path, csvOf(x, y, lattice, 3));
  const CSVImport::Info info = CSVImport::inspect(path, crs);
  // The dialog's hint and the add agree: degrees, refused as lengths.
  RC_ASSERT(CSVImport::holdDegrees(info, x, y));
  if (!crs->isGeographic) RC_ASSERT(CSVImport::degreesTakenAsLengths(info, x, y, *crs).has_value());
}

// Lattices of degrees spanning 20° or more each way (any place, steps of
// whole degrees, quarters or whole fractions, corners or centres, up to
// two fifths of the cells left out) and filled survey grids of lengths
// laid out from the system's origin (1 to 60 stations each way, steps of
// a quarter metre to 50 m, written to the millimetre: plots of 0 to 100 by
// 0 to 60 m in 5 m steps among them) under degrees, the world planes and
// the polar systems, in columns of any name: each is read as what it is,
// apart from the limits the rule states, where one file can be either, and
// the dialog's hint, given before a system is named or under the map's,
// says what the add under the system then does. A world plane's origin
// lies in the Gulf of Guinea: a lattice there is degrees where it spans
// half the world's longitudes or latitudes, a plot's grid of that size
// from the origin too (a limit), and a smaller lattice reaching the origin
// is read as a plot's lengths (a limit) unless, filled and on whole
// degrees, it lies more than four steps clear of 0° E, 0° N. Round a pole, where surveys are
// laid out, a lattice narrower than three quarters of the world's
// longitudes reaching within its span of the equator is read as lengths
// (a limit); one lying farther off, on whole degrees, is degrees. Columns
// named as longitude and latitude are degrees wherever the values leave it
// open, in the hint and the add alike.
KESTROW_PROPERTY(CSVSurveyProperty, LatticesOfDegreesAndGridsOfLengthsAreReadAsWhatTheyAre, 60, ()) {
  const TempDir dir;
  const std::string system = *rc::gen::element<std::string>("EPSG:4326", "EPSG:3857", "EPSG:3395", "ESRI:54030",
                                                             "ESRI:54009", "EPSG:3031", "EPSG:3413");
  const auto crs = CRS::fromUserInput(system);
  RC_ASSERT(crs.has_value());
  const bool polar = system == "EPSG:3031" || system == "EPSG:3413";
  const auto [x, y] = *rc::gen::elementOf(std::vector<std::pair<std::string, std::string>>{
      {"x", "y"}, {"E", "N"}, {"a", "b"}, {"lon", "lat"}});
  const bool named = x == "lon";
  RC_TAG(system);
  const fs::path path = dir.path() / "set.csv";
  // Rows kept: every cell, or all but up to two fifths of those inside the
  // set's edges, so that its box stays as made.
  const int leftOut = *rc::gen::element(0, 0, 10, 40);
  const auto write = [&](const std::vector<std::pair<double, double>>& cells, int decimals) {
    const auto [left, right] = std::minmax_element(cells.begin(), cells.end());
    const auto [low, high] = std::minmax_element(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
      return a.second < b.second;
    });
    std::vector<std::pair<double, double>> kept;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const auto& [e, n] = cells[i];
      const bool edge = e == left->first || e == right->first || n == low->second || n == high->second;
      if (edge || static_cast<int>((i * 2654435761u) % 100) >= leftOut) kept.push_back(cells[i]);
    }
    testing::writeFile(path, csvOf(x, y, kept, decimals));
    return CSVImport::inspect(path, crs);
  };
  // The hint under the map's system, and the one the dialog gives on a map
  // without a system, before the user names one, each as the add under the
  // system then reads the values: a world plane's add reads them as the
  // hint does; round a pole, values the hint calls lengths stay lengths.
  const auto readAsDegrees = [&](const CSVImport::Info& info) {
    const bool hint = CSVImport::holdDegrees(info, x, y);
    if (!crs->isGeographic) RC_ASSERT(CSVImport::degreesTakenAsLengths(info, x, y, *crs).has_value() == hint);
    const bool unnamedHint = CSVImport::holdDegrees(CSVImport::inspect(path), x, y);
    if (polar) {
      RC_ASSERT(unnamedHint || !hint);
    } else {
      RC_ASSERT(unnamedHint == hint);
    }
    return hint;
  };

  // A lattice of degrees: its step, its spans and where it lies.
  const auto [step, decimals] = *rc::gen::element(std::pair{0.25, 2}, std::pair{0.5, 1}, std::pair{1.0, 0},
                                                  std::pair{2.0, 0}, std::pair{2.5, 1}, std::pair{5.0, 0},
                                                  std::pair{10.0, 0}, std::pair{1.0 / 12, 6}, std::pair{0.1, 1});
  const bool centres = *rc::gen::arbitrary<bool>();
  // Steps along each axis, from 20° to the whole world, in no more than
  // about 45,000 cells; and where the lattice starts.
  // Five rows and columns at the least: a belt of up to four survey lines
  // is the rule's limit.
  const int fewest = std::max(4, static_cast<int>(std::ceil(20 / step - 1e-9)));
  const auto along = [&](double world, int most) {
    const int widest = std::min(most, static_cast<int>(std::floor((world - (centres ? step : 0)) / step + 1e-9)));
    const int steps = *rc::gen::inRange(fewest, std::max(fewest, widest) + 1);
    const double room = world - (centres ? step : 0) - steps * step;
    const double start =
        -world / 2 + (centres ? step / 2 : 0) + step * std::floor(room / step * *rc::gen::inRange(0, 101) / 100.0);
    return std::pair{steps, start};
  };
  constexpr int kCells = 45000;
  const auto [across, west] = along(360, kCells / (fewest + 1) - 1);
  const auto [up, south] = along(180, kCells / (across + 1) - 1);
  std::vector<std::pair<double, double>> lattice;
  for (int i = 0; i <= across; ++i) {
    for (int j = 0; j <= up; ++j) lattice.emplace_back(west + i * step, south + j * step);
  }
  const double lonSpan = across * step, latNearest = std::min(std::abs(south), std::abs(south + up * step));
  const bool latSides = south > 0 || south + up * step < 0;
  const bool polarTold = lonSpan >= 270 || (step >= 1 && std::round(step) == step && std::round(south) == south &&
                                            latSides && latNearest > up * step && up + 1 >= 10);
  RC_CLASSIFY(polar && !polarTold, "a lattice round a pole read either way");
  // The nearest corner of its box no farther from 0° E, 0° N than the box
  // is across, and short of half the world both ways: a plot's shape.
  const auto nearest = [](double from, double to) { return from <= 0 && 0 <= to ? 0 : std::min(std::abs(from), std::abs(to)); };
  const double latSpan = up * step;
  const bool plotShaped = std::hypot(nearest(west, west + lonSpan), nearest(south, south + latSpan)) <=
                              std::hypot(lonSpan, latSpan) &&
                          lonSpan < 180 && latSpan < 90;
  // Filled, on whole degrees, and more than four steps clear of 0° E, 0° N:
  // no plot's grid, which holds its origin or lies half a step off it.
  const bool clearOnWholeDegrees = leftOut == 0 && step >= 1 && std::round(step) == step &&
                                   std::hypot(nearest(west, west + lonSpan), nearest(south, south + latSpan)) > 4 * step;
  RC_CLASSIFY(!polar && plotShaped && !clearOnWholeDegrees, "a lattice of a plot's shape at the origin read as lengths");
  RC_CLASSIFY(!polar && plotShaped && clearOnWholeDegrees, "a lattice of a plot's shape clear of the origin");
  const CSVImport::Info latticeInfo = write(lattice, decimals + (centres ? 1 : 0));
  const bool degrees = readAsDegrees(latticeInfo);
  if (named || (polar ? polarTold : !plotShaped || clearOnWholeDegrees)) RC_ASSERT(degrees);

  // A survey's filled grid laid out from the origin: a corner within the
  // grid's own size of it.
  const int nx = *rc::gen::inRange(1, 61), ny = *rc::gen::inRange(1, 61);
  const double metres = *rc::gen::element(0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0);
  const double wide = (nx - 1) * metres, high = (ny - 1) * metres;
  const double ox = std::round(wide * (*rc::gen::inRange(-100, 1) / 100.0) / metres) * metres;
  const double oy = std::round(high * (*rc::gen::inRange(-100, 1) / 100.0) / metres) * metres;
  std::vector<std::pair<double, double>> grid;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) grid.emplace_back(ox + i * metres, oy + j * metres);
  }
  if (crs->isGeographic) return;
  const bool withinDegrees = std::abs(ox) <= 180 && std::abs(ox + wide) <= 180 && std::abs(oy) <= 90 &&
                             std::abs(oy + high) <= 90;
  // A plot's grid reaching half the world's longitudes or latitudes, read
  // as degrees, is a lattice of a hemisphere's shape (a limit); named as
  // longitude and latitude, any grid within their bounds is degrees.
  const bool latticeShaped = withinDegrees && nx >= 5 && ny >= 5 && wide >= 20 && high >= 20 && metres <= 10 &&
                             (polar ? wide >= 270 : wide >= 180 || high >= 90);
  RC_CLASSIFY(latticeShaped, "a survey's grid shaped as a lattice of degrees");
  RC_CLASSIFY(withinDegrees && nx >= 5 && ny >= 5 && wide >= 20 && high >= 20 && metres <= 10 && !latticeShaped,
              "a plot's grid of 20 m or more each way in steps of 10 m or less, lengths");
  const bool lengths = !readAsDegrees(write(grid, 3));
  RC_ASSERT(lengths == !(latticeShaped || (named && withinDegrees)));
}

// A survey laid out from the origin in steps (a transect of stations along
// a line, or a belt of such lines) is taken as the system's lengths under a
// world or polar system, and refused under a zone, whose origin lies where
// nobody works; degrees of places (scattered round a city, or in a small
// box) are refused under all of them. Known limits: a
// survey whose stations are not on steps, or whose box lies farther from
// the origin than it is across, is read as degrees where they would lie in
// the system's area; degrees on whole steps reaching within their own size
// of 0° E, 0° N are read as a survey.
KESTROW_PROPERTY(CSVSurveyProperty, TransectsInMetresAreTakenAndDegreesOfPlacesRefused, 120, ()) {
  const TempDir dir;
  const std::string system = *rc::gen::elementOf(kSystemsOfTheOrigin);
  const auto crs = CRS::fromUserInput(system);
  RC_ASSERT(crs.has_value());
  const auto [x, y] = *rc::gen::elementOf(std::vector<std::pair<std::string, std::string>>{
      {"x", "y"}, {"E", "N"}, {"easting", "northing"}, {"a", "b"}});
  const fs::path path = dir.path() / "set.csv";

  // A transect of 1 m to 50 km from the origin, its stations at least 0.2 m
  // apart and written to the millimetre.
  const double length = std::pow(10.0, *rc::gen::inRange(0, 4700) / 1000.0);
  const int most = static_cast<int>(std::min(200.0, length / 0.2 + 1));
  const int stations = *rc::gen::inRange(3, std::max(4, most + 1));
  const double step = length / (stations - 1);
  const auto [dx, dy] = *rc::gen::elementOf(std::vector<std::pair<double, double>>{
      {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {std::sqrt(0.5), std::sqrt(0.5)}, {std::sqrt(0.5), -std::sqrt(0.5)},
      {2 / std::sqrt(5.0), 1 / std::sqrt(5.0)}});
  const int lines = dx == 0 || dy == 0 ? *rc::gen::inRange(1, 5) : 1;
  const double apart = step * *rc::gen::inRange(1, 4);
  const double ox = length * (*rc::gen::inRange(-500, 501) / 1000.0);
  const double oy = length * (*rc::gen::inRange(-500, 501) / 1000.0);
  std::vector<std::pair<double, double>> transect;
  for (int line = 0; line < lines; ++line) {
    for (int k = 0; k < stations; ++k) {
      transect.emplace_back(ox + k * step * dx + line * apart * dy, oy + k * step * dy + line * apart * dx);
    }
  }
  testing::writeFile(path, csvOf(x, y, transect, 3));
  const CSVImport::Info survey = CSVImport::inspect(path, crs);
  // Beyond ±180 or ±90 values are no degrees under any system.
  const bool withinDegrees = std::all_of(transect.begin(), transect.end(), [](const std::pair<double, double>& p) {
    return std::abs(std::round(p.first * 1000) / 1000) <= 180 && std::abs(std::round(p.second * 1000) / 1000) <= 90;
  });
  const bool zone = system.starts_with("EPSG:326") && withinDegrees;
  RC_ASSERT(CSVImport::degreesTakenAsLengths(survey, x, y, *crs).has_value() == zone);
  RC_ASSERT(CSVImport::holdDegrees(survey, x, y) == zone);

  // Degrees of places: scattered round a city, or in a box of 100 m to 50 km.
  const Place place = *rc::gen::elementOf(placesUnder(system));
  const bool box = *rc::gen::arbitrary<bool>();
  const double half = box ? std::pow(10.0, *rc::gen::inRange(-3000, -300) / 1000.0)
                          : place.halfWidth * (*rc::gen::inRange(100, 1001) / 1000.0);
  const int count = *rc::gen::inRange(5, 41);
  std::vector<std::pair<double, double>> degrees;
  for (int i = 0; i < count; ++i) {
    const double east = place.lon + half * (*rc::gen::inRange(-1000000, 1000001) / 1e6);
    const double north = place.lat + half * (*rc::gen::inRange(-1000000, 1000001) / 1e6);
    degrees.emplace_back(east, std::max(-90.0, std::min(90.0, north)));
  }
  testing::writeFile(path, csvOf(x, y, degrees, *rc::gen::inRange(4, 7)));
  const CSVImport::Info places = CSVImport::inspect(path, crs);
  RC_ASSERT(CSVImport::degreesTakenAsLengths(places, x, y, *crs).has_value());
  RC_ASSERT(CSVImport::holdDegrees(places, x, y));
}

// A local system centred on a plot, as a tape-and-compass survey is put on
// the ground: the plot's values are where it was taken.
std::string localSystem(const std::string& projection, double lon, double lat) {
  char text[160];
  std::snprintf(text, sizeof text, "+proj=%s +lat_0=%.4f +lon_0=%.4f +x_0=0 +y_0=0 +ellps=WGS84 +units=m +no_defs",
                projection.c_str(), lat, lon);
  return text;
}

// A plot laid out by tape and compass: stations at whole bearings and
// distances from the one before, written to the centimetre.
std::vector<std::pair<double, double>> tapeAndCompass(double x, double y, int count, unsigned seed) {
  std::vector<std::pair<double, double>> stations;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double bearing = (seed >> 8) % 360 * std::acos(-1.0) / 180;
    const double metres = 1 + (seed >> 20) % 9;
    x = std::clamp(x + metres * std::sin(bearing), -40.0, 40.0);
    y = std::clamp(y + metres * std::cos(bearing), -40.0, 40.0);
    stations.emplace_back(x, y);
  }
  return stations;
}

// Scattered values written to the centimetre over a box.
std::vector<std::pair<double, double>> scatteredOver(double x0, double y0, double wide, double high, int count,
                                                     unsigned seed) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double u = (seed >> 8) % 100000 / 100000.0;
    seed = seed * 1103515245u + 12345u;
    const double v = (seed >> 8) % 100000 / 100000.0;
    points.emplace_back(x0 + wide * u, y0 + high * v);
  }
  return points;
}

// Values within ±180 and ±90 under a system in metres always lie within
// about 201 m of its origin: plots off steps, plots of whole metres offset
// from 0 (x 100 to 150, y 20 to 60) and a tape-and-compass plot under a
// local transverse Mercator centred where it was taken were refused as
// degrees, and whether a set of centimetre values was a survey flipped with
// how many distinct values it held (about 1,875 over 150 m). A set that
// reads as lengths inside the system's area of use is lengths; degrees whose
// lengths would lie where nobody uses the system, or whose names say
// degrees, are refused. Areas from `projinfo`: EPSG:6677 (Tokyo's plane
// zone, origin 36° N 139.83° E) BBOX[29.31,138.4,37.98,141.11]; EPSG:3978
// (origin 49° N 95° W) BBOX[38.21,-141.01,86.46,-40.73]; EPSG:32633
// BBOX[0,12,84,18], its origin at 10.5° E on the equator; EPSG:28992's
// origin lies 155 km west and 463 km south of Amersfoort.
TEST_F(CSVImportTest, PlotsWhereTheirSystemIsUsedAreLengthsAndDegreesElsewhereAreNot) {
  const std::string wuhan = localSystem("tmerc", 114, 30);
  const std::string quito = localSystem("aeqd", -78.47, -0.18);
  const std::string outside = "datakit.csvimport.degrees_outside_a_projected_system.b71e05";
  const std::string byName = "datakit.csvimport.degrees_by_name_in_a_projected.4f93a7";
  const std::string whereUsed = "datakit.csvimport.degrees_in_a_projected_system.8c41d2";
  std::vector<std::pair<double, double>> wholeMetres, beijing;
  for (int i = 0; i <= 50; i += 5) {
    for (int j = 0; j <= 40; j += 4) wholeMetres.emplace_back(100 + i + (i * j) % 3, 20 + j);
  }
  std::vector<std::pair<double, double>> sydney, berlin;
  for (int i = 0; i < 40; ++i) {
    beijing.emplace_back(116.2 + 0.4 * ((i * 37) % 40) / 40, 39.7 + 0.4 * ((i * 11) % 40) / 40);
    sydney.emplace_back(151.0 + 0.3 * ((i * 37) % 40) / 40, -34.0 + 0.3 * ((i * 11) % 40) / 40);
    berlin.emplace_back(13.2 + 0.4 * ((i * 37) % 40) / 40, 52.3 + 0.4 * ((i * 11) % 40) / 40);
  }
  const std::string zoneText = "+proj=tmerc +lat_0=0 +lon_0=116 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs";
  struct Case {
    std::string name, x, y;
    std::vector<std::pair<double, double>> points;
    int decimals;
    std::string crs, refusal;
  };
  const std::vector<Case> cases = {
      // Local plots of metres laid out near their system's origin.
      {"five metres off steps", "x", "y", scatteredOver(0, 0, 5, 5, 60, 1), 2, wuhan, ""},
      {"whole metres offset", "x", "y", wholeMetres, 0, wuhan, ""},
      {"whole metres offset, Tokyo's zone", "x", "y", wholeMetres, 0, "EPSG:6677", ""},
      {"whole metres offset, Canada", "E", "N", wholeMetres, 0, "EPSG:3978", ""},
      {"tape and compass", "x", "y", tapeAndCompass(0, 0, 80, 7), 2, wuhan, ""},
      {"tape and compass at the equator", "x", "y", tapeAndCompass(0, 0, 80, 9), 2, quito, ""},
      {"1,000 centimetre values", "x", "y", scatteredOver(0, 0, 150, 60, 1000, 3), 2, wuhan, ""},
      {"3,000 centimetre values", "x", "y", scatteredOver(0, 0, 150, 60, 3000, 3), 2, wuhan, ""},
      // Where nobody uses the system, such values are degrees whatever their count.
      {"1,000 centimetre values in 3857", "x", "y", scatteredOver(0, 0, 150, 60, 1000, 3), 2, "EPSG:3857",
       whereUsed},
      {"3,000 centimetre values in 3857", "x", "y", scatteredOver(0, 0, 150, 60, 3000, 3), 2, "EPSG:3857",
       whereUsed},
      {"whole metres offset, UTM", "x", "y", wholeMetres, 0, "EPSG:32633", outside},
      {"whole metres offset, Dutch grid", "x", "y", wholeMetres, 0, "EPSG:28992", outside},
      // Degrees of a city read under UTM stay refused, and so does a local
      // system's plot whose names say degrees.
      {"Beijing under UTM 33N", "x", "y", beijing, 5, "EPSG:32633", outside},
      {"Sydney under the Dutch grid", "x", "y", sydney, 5, "EPSG:28992", outside},
      {"Berlin under a zone's text with its origin on the equator", "x", "y", berlin, 5, zoneText, outside},
      {"Beijing by name, local", "lon", "lat", beijing, 5, wuhan, whereUsed},
      {"a plot named as degrees", "lon", "lat", tapeAndCompass(0, 0, 80, 7), 2, wuhan, byName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.crs);
    const auto crs = CRS::fromUserInput(c.crs);
    ASSERT_TRUE(crs);
    const fs::path path = file("plot.csv", csvOf(c.x, c.y, c.points, c.decimals));
    const CSVImport::Info info = CSVImport::inspect(path, crs);
    EXPECT_EQ(CSVImport::holdDegrees(info, c.x, c.y), !c.refusal.empty());
    try {
      CSVImport::requireCoordinates(path, info, c.x, c.y, crs, c.crs);
      EXPECT_EQ(c.refusal, "");
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), c.refusal) << e.message().render(toolkit::Language::en());
    }
  }
}

// A plot laid out by bearing and distance from its centre, its stations'
// coordinates computed in full precision.
std::vector<std::pair<double, double>> polarPlot(int count) {
  std::vector<std::pair<double, double>> stations;
  for (int i = 0; i < count; ++i) {
    const double bearing = i * 2.399963229728653, metres = 1 + 14.0 * ((i * 7) % count) / count;
    stations.emplace_back(metres * std::sin(bearing), metres * std::cos(bearing));
  }
  return stations;
}

// Degrees on steps over a box, row by row.
std::vector<std::pair<double, double>> degreeGrid(double west, double south, double east, double north, double step) {
  std::vector<std::pair<double, double>> cells;
  for (double lon = west; lon <= east + 1e-9; lon += step) {
    for (double lat = south; lat <= north + 1e-9; lat += step) cells.emplace_back(lon, lat);
  }
  return cells;
}

// Sets a user added, each under the system the user gave it: what they are
// rests on where the system's origin lies. A plot computed in full
// precision under a text centred on it is lengths; under a zone or a
// national grid whose origin lies off its area, any values within ±180 and
// ±90 are degrees, with the West Africa grid reaching the origin on
// quarters and a whole-metre plot round 0,0; under a national system whose
// origin lies in its area, degrees that lie in the area, or are written as
// a place's, are refused and an offset plot elsewhere is lengths. The
// refusal says the degrees lie where the system is used only where they do
// (areas by `projinfo`: 32633 BBOX[0,12,84,18], 28992 BBOX[50.75,3.2,53.7,
// 7.22], 2154 BBOX[41.15,-9.86,51.56,10.38], 27700 BBOX[49.75,-9,61.01,
// 2.01], 102012 BBOX[-10,25,85,-175]).
TEST_F(CSVImportTest, SetsNearAnOriginAreReadByWhereTheSystemsOriginLies) {
  const std::string beijingTM =
      "+proj=tmerc +lat_0=39.9 +lon_0=116.4 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
  const std::string beijingAEQD = "+proj=aeqd +lat_0=39.9 +lon_0=116.4 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
  const std::string berlinTM = "+proj=tmerc +lat_0=52.52 +lon_0=13.4 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
  const std::string whereUsed = "datakit.csvimport.degrees_in_a_projected_system.8c41d2";
  const std::string outside = "datakit.csvimport.degrees_outside_a_projected_system.b71e05";
  // Refused in words that do not call them degrees, as the hint on a map
  // without a system does not: a grid and a plot reaching 0,0 on steps.
  const std::string notLengths = "datakit.csvimport.values_cannot_be_lengths_of.a9a107";
  std::vector<std::pair<double, double>> wholeMetres;
  for (int i = 0; i < 20; ++i) wholeMetres.emplace_back((i * 7) % 26 - 12, (i * 11) % 27 - 12);
  const std::vector<std::pair<double, double>> three = {{-0.31, 12.37}, {8.71, 8.72}, {13.25, 11.85}};
  std::vector<std::pair<double, double>> four = three;
  four.emplace_back(5.00, 3.10);
  const auto city = [](double lon, double lat) { return scatteredOver(lon - 0.2, lat - 0.15, 0.4, 0.3, 20, 5); };
  const auto westAfrica = degreeGrid(-5, 0, 10, 10, 0.25), china = degreeGrid(100, 30, 110, 40, 0.5);
  const auto offset = scatteredOver(100, 20, 50, 40, 60, 11);
  struct Case {
    std::string name;
    std::vector<std::pair<double, double>> points;
    int decimals;
    std::string crs, refusal;
  };
  const std::vector<Case> cases = {
      {"a plot to the micrometre, Beijing's tmerc", polarPlot(60), 6, beijingTM, ""},
      {"a plot to the micrometre, Beijing's aeqd", polarPlot(60), 6, beijingAEQD, ""},
      {"a plot in full precision, Beijing's tmerc", polarPlot(60), 15, beijingTM, ""},
      {"a plot in full precision, Beijing's aeqd", polarPlot(60), 15, beijingAEQD, ""},
      // Beijing's degrees near the origin of its own text are Beijing; far
      // from Berlin's, they are a place all the same.
      {"Beijing, Beijing's tmerc", city(116.4, 39.9), 5, beijingTM, whereUsed},
      {"Beijing, Berlin's tmerc", city(116.4, 39.9), 5, berlinTM, outside},
      {"West Africa on quarters, UTM 31N", westAfrica, 2, "EPSG:32631", notLengths},
      {"West Africa on quarters, UTM 33N", westAfrica, 2, "EPSG:32633", notLengths},
      {"West Africa on quarters, France", westAfrica, 2, "EPSG:2154", notLengths},
      {"China on halves, UTM 50N", china, 1, "EPSG:32650", outside},
      {"China on halves, Asia Lambert", china, 1, "ESRI:102012", whereUsed},
      // As degrees outside the British grid's area, but lying 104 m from
      // its origin for 14 m across, as a region's degrees do.
      {"China on halves, the British grid", china, 1, "EPSG:27700", outside},
      {"Beijing to the hundredth, the British grid", city(116.4, 39.9), 2, "EPSG:27700", outside},
      {"whole metres round 0,0, UTM 33N", wholeMetres, 0, "EPSG:32633", notLengths},
      {"whole metres round 0,0, UTM 50N", wholeMetres, 0, "EPSG:32650", notLengths},
      {"whole metres round 0,0, UTM 56S", wholeMetres, 0, "EPSG:32756", notLengths},
      {"whole metres round 0,0, UTM 18S", wholeMetres, 0, "EPSG:32718", notLengths},
      {"three rows, UTM 33N", three, 2, "EPSG:32633", notLengths},
      {"four rows, UTM 33N", four, 2, "EPSG:32633", outside},
      {"London, UTM 33N", city(-0.13, 51.5), 5, "EPSG:32633", outside},
      {"Nairobi, UTM 33N", city(36.82, -1.29), 5, "EPSG:32633", outside},
      {"Accra, UTM 33N", city(-0.19, 5.6), 5, "EPSG:32633", outside},
      {"London, the Dutch grid", city(-0.13, 51.5), 5, "EPSG:28992", outside},
      {"Berlin, the Dutch grid", city(13.4, 52.52), 5, "EPSG:28992", outside},
      {"London, France", city(-0.13, 51.5), 5, "EPSG:2154", outside},
      {"Berlin, France", city(13.4, 52.52), 5, "EPSG:2154", outside},
      {"Berlin, the British grid", city(13.4, 52.52), 5, "EPSG:27700", outside},
      {"London, the British grid", city(-0.13, 51.5), 5, "EPSG:27700", whereUsed},
      // An offset plot reads as East Asia under Asia Lambert, and as the
      // sea west of Africa under the British grid, where it is lengths.
      {"an offset plot, Asia Lambert", offset, 2, "ESRI:102012", whereUsed},
      {"an offset plot, the British grid", offset, 2, "EPSG:27700", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto crs = CRS::fromUserInput(c.crs);
    ASSERT_TRUE(crs);
    const fs::path path = file("set.csv", csvOf("x", "y", c.points, c.decimals));
    const CSVImport::Info info = CSVImport::inspect(path, crs);
    try {
      CSVImport::requireCoordinates(path, info, "x", "y", crs, c.crs);
      EXPECT_EQ(c.refusal, "");
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), c.refusal) << e.message().render(toolkit::Language::en());
    }
    EXPECT_EQ(CSVImport::holdDegrees(info, "x", "y"), !c.refusal.empty());
  }
}

// The areas of registered systems, from `projinfo` (BBOX south, west,
// north, east), as west, south, east, north; a UTM zone's is its six
// degrees of longitude, north of the equator to 84° N or south of it to
// 80° S.
std::optional<AreaInDegrees> registeredArea(const std::string& system) {
  static const std::map<std::string, AreaInDegrees> areas = {
      {"EPSG:6677", {138.4, 29.31, 141.11, 37.98}},    {"ESRI:102003", {-124.79, 24.41, -66.91, 49.38}},
      {"EPSG:5070", {-124.79, 24.41, -66.91, 49.38}},  {"EPSG:3978", {-141.01, 38.21, -40.73, 86.46}},
      {"ESRI:102012", {25, -10, -175, 85}},            {"EPSG:27700", {-9, 49.75, 2.01, 61.01}},
      {"EPSG:2154", {-9.86, 41.15, 10.38, 51.56}},     {"EPSG:28992", {3.2, 50.75, 7.22, 53.7}}};
  if (const auto area = areas.find(system); area != areas.end()) return area->second;
  if (system.starts_with("EPSG:326") || system.starts_with("EPSG:327")) {
    const int zone = std::stoi(system.substr(8));
    const double west = -180.0 + 6 * (zone - 1);
    return system[7] == '6' ? AreaInDegrees{west, 0, west + 6, 84} : AreaInDegrees{west, -80, west + 6, 0};
  }
  return std::nullopt;
}

bool pointIn(const AreaInDegrees& area, const std::pair<double, double>& p) {
  const bool east = area.west <= area.east ? area.west <= p.first && p.first <= area.east
                                           : area.west <= p.first || p.first <= area.east;
  return east && area.south <= p.second && p.second <= area.north;
}

bool boxIn(const AreaInDegrees& area, const std::vector<std::pair<double, double>>& points) {
  return std::all_of(points.begin(), points.end(), [&](const std::pair<double, double>& p) { return pointIn(area, p); });
}

// The points as the file holds them, written to `decimals`.
std::vector<std::pair<double, double>> asWritten(const std::vector<std::pair<double, double>>& points, int decimals) {
  std::vector<std::pair<double, double>> written;
  for (const auto& [x, y] : points) {
    char cells[96];
    std::snprintf(cells, sizeof cells, "%.*f %.*f", decimals, x, decimals, y);
    double a = 0, b = 0;
    std::sscanf(cells, "%lf %lf", &a, &b);
    written.emplace_back(a, b);
  }
  return written;
}

// The points lie farther from 0,0 than twice the width of their box.
bool farForTheirWidth(const std::vector<std::pair<double, double>>& points) {
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const auto& [x, y] : points) {
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const auto nearest = [](double lo, double hi) { return lo <= 0 && 0 <= hi ? 0.0 : std::min(std::abs(lo), std::abs(hi)); };
  return std::hypot(nearest(x0, x1), nearest(y0, y1)) > 2 * std::hypot(x1 - x0, y1 - y0);
}

// Where a system's origin lies, as the generator below draws systems.
enum class SystemKind { Centred, OffCentre, OnTheEquator, OriginOutsideItsArea, OriginInsideItsArea, World, Polar };
enum class DataKind { PlotAtTheOrigin, OffsetPlot, DegreeGrid, CityDegrees };

// Values within ±180 and ±90 under a system in metres lie within about
// 201 m of its origin, and what they are rests on where that origin lies:
// - a text of the user's own centred on the data (its false origin at its
//   centre, off the equator and the poles): lengths however many decimals
//   they are written to, unless they lie farther from the origin than
//   twice their width, as degrees of a place do;
// - a registered system whose origin lies outside its own area (UTM zones,
//   2154, 28992): degrees, whatever their steps;
// - a registered system whose origin lies inside it (102003, 5070, 102012,
//   27700, 6677, 3978): degrees where, read as degrees, they lie inside its
//   area, or where they lie as a place's (above); lengths otherwise;
// - world and polar systems, and texts whose origin is no centre: a survey
//   laid out from the origin is lengths (CSVSurveyProperty), and degrees of
//   a city written to four decimals or more are refused.
// The dialog's test is the add's, the refusal says "where … is used" only
// where the degrees lie in the system's area, and a refused set's every
// leading part and random subset of two or three points is refused. (A
// few points picked from a plot can lie close together far from the
// origin, as a place's degrees do, and are refused: the safe side.)
KESTROW_PROPERTY(CSVOriginProperty, WhatValuesNearAnOriginAreRestsOnWhereTheOriginLies, 60, ()) {
  const TempDir dir;
  const fs::path path = dir.path() / "set.csv";
  const auto kind = *rc::gen::element(SystemKind::Centred, SystemKind::OffCentre, SystemKind::OnTheEquator,
                                      SystemKind::OriginOutsideItsArea, SystemKind::OriginInsideItsArea,
                                      SystemKind::World, SystemKind::Polar);
  const double lon0 = *rc::gen::inRange(-1790, 1791) / 10.0;
  const double lat0 = *rc::gen::inRange(5, 701) / 10.0 * (*rc::gen::arbitrary<bool>() ? 1 : -1);
  const std::string projection = *rc::gen::element(std::string("tmerc"), std::string("aeqd"));
  char text[200];
  std::string system;
  switch (kind) {
    case SystemKind::Centred:
      system = localSystem(projection, lon0, lat0);
      break;
    case SystemKind::OffCentre:
      std::snprintf(text, sizeof text,
                    "+proj=%s +lat_0=%.4f +lon_0=%.4f +x_0=500000 +y_0=0 +ellps=WGS84 +units=m +no_defs",
                    projection.c_str(), lat0, lon0);
      system = text;
      break;
    case SystemKind::OnTheEquator:
      system = localSystem(projection, lon0, 0);
      break;
    case SystemKind::OriginOutsideItsArea:
      system = *rc::gen::element(
          "EPSG:" + std::to_string((*rc::gen::arbitrary<bool>() ? 32600 : 32700) + *rc::gen::inRange(1, 61)),
          std::string("EPSG:2154"), std::string("EPSG:28992"));
      break;
    case SystemKind::OriginInsideItsArea:
      system = *rc::gen::elementOf(
          std::vector<std::string>{"ESRI:102003", "EPSG:5070", "ESRI:102012", "EPSG:27700", "EPSG:6677", "EPSG:3978"});
      break;
    case SystemKind::World:
      system = *rc::gen::element(std::string("EPSG:3857"), std::string("ESRI:54030"));
      break;
    case SystemKind::Polar:
      system = *rc::gen::element(std::string("EPSG:3031"), std::string("EPSG:3413"));
      break;
  }
  const auto crs = CRS::fromUserInput(system);
  RC_ASSERT(crs.has_value());

  const auto data = *rc::gen::element(DataKind::PlotAtTheOrigin, DataKind::OffsetPlot, DataKind::DegreeGrid,
                                      DataKind::CityDegrees);
  const int count = *rc::gen::inRange(2, 3001);
  int decimals = *rc::gen::inRange(0, 18);
  const unsigned seed = *rc::gen::inRange(1u, 100000u);
  std::vector<std::pair<double, double>> points;
  switch (data) {
    case DataKind::PlotAtTheOrigin:
      if (*rc::gen::arbitrary<bool>()) {
        points = tapeAndCompass(0, 0, count, seed);
      } else {
        const double size = *rc::gen::inRange(1, 151);
        points = scatteredOver(-size / 2, -size / 2, size, size, count, seed);
      }
      break;
    case DataKind::OffsetPlot:
      points = scatteredOver(100, 20, 50, 40, count, seed);
      break;
    case DataKind::DegreeGrid: {
      struct Grid {
        double west, south, step;
      };
      // West Africa on quarters, China on halves, the Great Plains on
      // quarters, Europe on whole degrees: ten degrees each way.
      const Grid grid = *rc::gen::element(Grid{-5, 0, 0.25}, Grid{100, 30, 0.5}, Grid{-100, 35, 0.25}, Grid{0, 45, 1});
      const int side = static_cast<int>(std::lround(10 / grid.step)) + 1;
      for (int i = 0; i < side * side && static_cast<int>(points.size()) < count; ++i) {
        points.emplace_back(grid.west + grid.step * (i / side), grid.south + grid.step * (i % side));
      }
      decimals = std::max(decimals, 2);
      break;
    }
    case DataKind::CityDegrees: {
      const auto [lon, lat] = *rc::gen::elementOf(std::vector<std::pair<double, double>>{
          {116.40, 39.90}, {-0.13, 51.50}, {36.82, -1.29}, {-0.19, 5.60}, {13.40, 52.52}, {151.21, -33.87},
          {-74.01, 40.71}, {-46.63, -23.55}, {-97.0, 38.5}, {139.70, 35.70}, {-79.0, 35.5}, {-75.70, 45.40}});
      const double half = std::pow(10.0, *rc::gen::inRange(-3000, -300) / 1000.0);
      points = scatteredOver(lon - half, lat - half, 2 * half, 2 * half, count, seed);
      break;
    }
  }
  const std::string x = "x", y = "y";
  const std::optional<AreaInDegrees> area = registeredArea(system);
  // The rule's answer, from the values as the file holds them.
  const auto rule = [&](const std::vector<std::pair<double, double>>& set) -> std::optional<bool> {
    const auto written = asWritten(set, decimals);
    const bool place = farForTheirWidth(written);
    switch (kind) {
      case SystemKind::OriginOutsideItsArea:
        return true;
      case SystemKind::OriginInsideItsArea:
        return boxIn(*area, written) || place;
      case SystemKind::Centred:
        return place;
      default:
        if (data == DataKind::CityDegrees && decimals >= 4) return true;
        return std::nullopt;
    }
  };
  const auto refused = [&](const std::vector<std::pair<double, double>>& set) {
    testing::writeFile(path, csvOf(x, y, set, decimals));
    const CSVImport::Info info = CSVImport::inspect(path, crs);
    bool refusedByTheAdd = false;
    try {
      CSVImport::requireCoordinates(path, info, x, y, crs, system);
    } catch (const DataError& e) {
      refusedByTheAdd = true;
      const std::string key = keyOf(e.message());
      // Called degrees only where the values alone look like them, as the
      // hint on a map without a system says.
      if (!CSVImport::lookLikeLongitudeLatitude(CSVImport::inspect(path), x, y)) {
        RC_ASSERT(key == "datakit.csvimport.values_cannot_be_lengths_of.a9a107");
      } else if (area) {
        RC_ASSERT(key == (boxIn(*area, asWritten(set, decimals))
                              ? "datakit.csvimport.degrees_in_a_projected_system.8c41d2"
                              : "datakit.csvimport.degrees_outside_a_projected_system.b71e05"));
      }
    }
    // The dialog's hint and proposal are the add's answer.
    RC_ASSERT(CSVImport::holdDegrees(info, x, y) == refusedByTheAdd);
    return refusedByTheAdd;
  };
  const bool whole = refused(points);
  if (const std::optional<bool> answer = rule(points)) RC_ASSERT(whole == *answer);
  if (kind != SystemKind::Centred && kind != SystemKind::OriginOutsideItsArea &&
      kind != SystemKind::OriginInsideItsArea) {
    return;
  }
  if (!whole) return;
  const std::size_t part = *rc::gen::inRange<std::size_t>(2, points.size() + 1);
  RC_ASSERT(refused({points.begin(), points.begin() + static_cast<std::ptrdiff_t>(part)}) == whole);
  std::vector<std::pair<double, double>> subset;
  const auto picks = *rc::gen::container<std::vector<std::size_t>>(
      *rc::gen::inRange(2, 4), rc::gen::inRange<std::size_t>(0, points.size()));
  for (const std::size_t k : picks) subset.push_back(points[k]);
  RC_ASSERT(refused(subset) == whole);
}

TEST(NACellsTest, OnlyUnquotedNACellsAfterTheHeaderAreEmptied) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> blanked;
  };
  const Case cases[] = {
      {"plain", "a,b\nNA,1\n2,NA\n", std::string("a,b\n,1\n2,\n")},
      {"header untouched", "NA,b\n1,NA", std::string("NA,b\n1,")},
      {"quoted NA and NAN stay", "a,b\n\"NA\",NAN\nNA ,x\n", std::nullopt},
      {"NA between commas inside a quoted value", "a,b\n\"a,NA,b\",NA\n", std::string("a,b\n\"a,NA,b\",\n")},
      {"a multi-line value", "a,b\n\"x\nNA\",1\nNA,2\n", std::string("a,b\n\"x\nNA\",1\n,2\n")},
      {"doubled quotes", "a,b\n\"say \"\"NA\"\"\",NA\n", std::string("a,b\n\"say \"\"NA\"\"\",\n")},
      {"CRLF", "a,b\r\nNA,1\r\n2,NA\r\n", std::string("a,b\r\n,1\r\n2,\r\n")},
      {"a quoted header over two lines", "\"a\nNA\",b\nNA,1\n", std::string("\"a\nNA\",b\n,1\n")},
      {"no record after the header", "a,NA", std::nullopt},
      {"no NA", "a,b\n1,2\n", std::nullopt},
      {"semicolons", "a;b\nNA;1\n2;NA\n", std::string("a;b\n;1\n2;\n")},
      {"tabs, a comma inside a cell", "a\tb\n1,NA\tNA\n", std::string("a\tb\n1,NA\t\n")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NACells::blanked(c.text), c.blanked) << c.name;
    EXPECT_EQ(NACells::holdsNACells(c.text), c.blanked.has_value()) << c.name;
  }
}

// Whether a text holds a cell the copy without NA cells empties, told
// without a copy where the text is prepared, is what the blanking finds:
// the read that asks it makes the copy exactly where one is needed.
KESTROW_PROPERTY(NACellsProperty, ATextHoldsNACellsWhereItsBlankingEmptiesOne, 500, ()) {
  const char separator = *rc::gen::element(',', ';', '\t');
  const std::string lineEnd = *rc::gen::element<std::string>("\n", "\r\n", "\r");
  const auto cell = rc::gen::element<std::string>("NA", "\"NA\"", "NA ", "NAN", "N", "", "1", "x", "\"a,NA\"",
                                                  "\"q\"\"NA\"\"\"", "\"x\nNA\"");
  const int columns = *rc::gen::inRange(1, 5);
  const int rows = *rc::gen::inRange(0, 6);
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) text += (c ? std::string(1, separator) : std::string()) + *cell;
    if (r + 1 < rows || *rc::gen::arbitrary<bool>()) text += lineEnd;
  }
  RC_ASSERT(NACells::holdsNACells(text) == NACells::blanked(text).has_value());
}

TEST_F(CSVImportTest, TheCopyDiffersOnlyInUnquotedNACells) {
  const std::string text = "id,v,t\r\n1,NA,\"NA\"\r\n2,2.5,\"a,NA,b\"\r\n3,NA,\"two\nNA lines\"\r\n4,4,NA\r\n";
  auto f = file("q.csv", text);
  auto copy = NACells::copy(f, {2});
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->url().filename(), "q.csv");
  EXPECT_EQ(copy->folder().parent_path(), cache_ / "kestrow");
  EXPECT_EQ(testing::fileBytes(copy->url()),
            "id,v,t\r\n1,,\"NA\"\r\n2,2.5,\"a,NA,b\"\r\n3,,\"two\nNA lines\"\r\n4,4,\r\n");
  EXPECT_FALSE(NACells::copy(f, {}));
  const fs::path folder = copy->folder();
  { auto moved = std::move(*copy); }
  EXPECT_FALSE(fs::exists(folder));

  // Read through GDAL, v becomes a number column with two missing values.
  auto layer = CSVImport::loadTable(f);
  auto v = layer->vector();
  EXPECT_EQ(v->fields()[1].kind, Field::Kind::real);
  EXPECT_TRUE(std::isnan((*v->numeric()[1])[0]));
  EXPECT_EQ((*v->numeric()[1])[1], 2.5);
  EXPECT_EQ(v->attributes()[1][2], "a,NA,b");
  EXPECT_EQ(v->attributes()[0][2], "NA");
  EXPECT_EQ(copiesLeft(), 0);
}

TEST_F(CSVImportTest, CoordinateNamesGDALWouldMisreadAreRefused) {
  auto f = file("c.csv", "\"a,b\",lonx,X,x,\"q\"\"\",\" s\",y\n1,2,3,4,5,6,7\n");
  for (const std::string name : {"a,b", "lon*", "X", "x", "q\"", " s"}) {
    try {
      CSVImport::load(f, name, "y", std::nullopt, std::nullopt);
      ADD_FAILURE() << name;
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), "datakit.csvimport.cannot_read_coordinates_from_column.3b7e21") << name;
    }
  }
  auto ok = CSVImport::load(f, "lonx", "y", std::nullopt, std::nullopt);
  EXPECT_EQ(ok->vector()->features()[0].parts[0][0], (Point{2, 7}));
  EXPECT_EQ(copiesLeft(), 0);
}

// GDAL itself makes 155 points of meuse from any pair of names, empty ones
// for a missing or a text column; the import names the column instead.
TEST_F(CSVImportTest, CoordinateColumnsMustExistAndHoldNumbers) {
  fs::copy_file(testing::fixture("meuse.csv"), dir_ / "meuse.csv");
  const fs::path meuse = dir_ / "meuse.csv";
  {
    // As GDAL reads the file with a text column named: every point empty.
    GDALEnv::setUp();
    DatasetHandle ds(GDALOpenEx(meuse.c_str(), GDAL_OF_VECTOR, nullptr,
                                CStringList{"X_POSSIBLE_NAMES=landuse", "Y_POSSIBLE_NAMES=y"}.list(), nullptr));
    ASSERT_TRUE(ds);
    OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
    EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), 155);
    FeatureHandle first(OGR_L_GetNextFeature(layer));
    OGRGeometryH g = OGR_F_GetGeometryRef(first.get());
    EXPECT_TRUE(!g || OGR_G_IsEmpty(g) || OGR_G_GetX(g, 0) == 0);
  }
  struct Case {
    std::string x, y, key, column;
  };
  for (const Case& c : std::vector<Case>{
           {"xx", "y", "datakit.csvimport.has_no_column_to_read.5c0e94", "xx"},
           {"x", "", "datakit.csvimport.has_no_column_to_read.5c0e94", ""},
           {"landuse", "y", "datakit.csvimport.column_of_does_not_hold.d41a77", "landuse"},
           {"x", "landuse", "datakit.csvimport.column_of_does_not_hold.d41a77", "landuse"},
       }) {
    try {
      CSVImport::load(meuse, c.x, c.y, std::nullopt, std::nullopt);
      ADD_FAILURE() << c.x << "," << c.y;
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), c.key) << c.x << "," << c.y;
      const auto* arguments = e.message().arguments();
      ASSERT_NE(arguments, nullptr);
      EXPECT_EQ(arguments->at("n").text(), c.column);
      EXPECT_EQ(arguments->at("file").text(), "meuse.csv");
    }
  }
  // A column whose NA cells make GDAL read it as text is numbers once they are blanked.
  auto points = CSVImport::load(meuse, "x", "om", std::nullopt, std::nullopt);
  EXPECT_EQ(points->vector()->features().size(), 155u);
  EXPECT_EQ(copiesLeft(), 0);
}

TEST_F(CSVImportTest, ANulByteIsRefusedNamingItsLine) {
  // The second data row's cell "a\0b" on line 4, after a quoted line break.
  static const char bytes[] = "id,t,v\n1,\"two\nlines\",10\n2,a\0b,20\n3,c,30\n";
  const auto f = file("nul.csv", std::string(bytes, sizeof bytes - 1));
  {
    // GDAL alone: the row's later cell arrives missing.
    GDALEnv::setUp();
    DatasetHandle ds(GDALOpenEx(f.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(ds);
    OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
    FeatureHandle first(OGR_L_GetNextFeature(layer));
    FeatureHandle second(OGR_L_GetNextFeature(layer));
    ASSERT_TRUE(second);
    EXPECT_STREQ(OGR_F_GetFieldAsString(second.get(), 0), "2");
    EXPECT_FALSE(OGR_F_IsFieldSetAndNotNull(second.get(), 2) && std::string(OGR_F_GetFieldAsString(second.get(), 2)) == "20");
  }
  for (const auto& read : std::vector<std::function<void()>>{
           [&] { CSVImport::inspect(f); }, [&] { CSVImport::loadTable(f); },
           [&] { CSVImport::load(f, "id", "v", std::nullopt, std::nullopt); }}) {
    try {
      read();
      ADD_FAILURE();
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), "datakit.sourcetext.line_of_holds_a_nul.0b9f3d");
      EXPECT_EQ(e.message().arguments()->at("line").text(), "4");
      EXPECT_EQ(e.message().arguments()->at("file").text(), "nul.csv");
    }
  }
  EXPECT_EQ(copiesLeft(), 0);
}

// Every value the file writes arrives, as a table and as points: words that
// GDAL's detection would read as Boolean or as numbers with losses stay text,
// numbers stay numbers, and an unquoted NA in a number column is missing.
TEST_F(CSVImportTest, EveryWrittenValueArrives) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t column;
    Field::Kind kind;
    std::vector<std::string> texts;  // as the layer holds them, "" for missing
    bool keptAsText;
  };
  const std::vector<Case> cases = {
      // ogrinfo -oo AUTODETECT_TYPE=YES -oo AUTODETECT_SIZE_LIMIT=0 reads dir
      // as Integer(Boolean): N is 0, S and NE are missing.
      {"compass", "x,y,dir\n1,1,N\n2,2,N\n3,3,S\n4,4,NE\n5,5,N\n", 2, Field::Kind::string,
       {"N", "N", "S", "NE", "N"}, true},
      {"yes and no", "x,y,flag\n1,1,yes\n2,2,no\n3,3,Y\n4,4,n\n5,5,yes\n", 2, Field::Kind::string,
       {"yes", "no", "Y", "n", "yes"}, true},
      // ogrinfo reads each of these as Integer(Boolean) holding 1 and 0.
      {"only yes and no", "x,y,flag\n1,1,yes\n2,2,no\n3,3,yes\n", 2, Field::Kind::string, {"yes", "no", "yes"}, true},
      {"y and n", "x,y,flag\n1,1,y\n2,2,n\n3,3,n\n", 2, Field::Kind::string, {"y", "n", "n"}, true},
      {"on and off", "x,y,pump\n1,1,on\n2,2,off\n", 2, Field::Kind::string, {"on", "off"}, true},
      {"true and false", "x,y,ok\n1,1,true\n2,2,false\n3,3,true\n", 2, Field::Kind::string, {"true", "false", "true"},
       true},
      {"TRUE and FALSE", "x,y,ok\n1,1,TRUE\n2,2,FALSE\n3,3,\n", 2, Field::Kind::string, {"TRUE", "FALSE", ""}, true},
      {"numbers and words", "x,y,v\n1,1,12\n2,2,high\n3,3,7.5\n4,4,low\n", 2, Field::Kind::string,
       {"12", "high", "7.5", "low"}, false},
      {"unquoted NA", "x,y,v\n1,1,1.5\n2,2,NA\n3,3,2.5\n", 2, Field::Kind::real, {"1.5", "", "2.5"}, false},
      {"NA among words", "x,y,land\n1,1,Ah\n2,2,NA\n3,3,W\n", 2, Field::Kind::string, {"Ah", "NA", "W"}, false},
  };
  for (const Case& c : cases) {
    const auto f = file("case.csv", c.bytes);
    for (const bool points : {false, true}) {
      const auto layer = points ? CSVImport::load(f, "x", "y", std::nullopt, std::nullopt) : CSVImport::loadTable(f);
      const auto v = layer->vector();
      ASSERT_TRUE(v) << c.name;
      ASSERT_EQ(v->features().size(), c.texts.size()) << c.name;
      EXPECT_EQ(v->fields()[c.column].kind, c.kind) << c.name;
      EXPECT_EQ(v->column(c.column), c.texts) << c.name;
      if (c.kind == Field::Kind::string) {
        EXPECT_FALSE(v->numeric()[c.column]) << c.name;
      }
      EXPECT_EQ(layer->keptAsText,
                c.keptAsText ? std::vector<std::string>{v->fields()[c.column].name} : std::vector<std::string>{})
          << c.name;
    }
  }
  // The dialog gives a column of yes and no no range, as it does a text column.
  const auto flags = CSVImport::inspect(file("flags.csv", "x,y,flag\n1,1,yes\n2,2,no\n"));
  ASSERT_EQ(flags.columns.size(), 3u);
  EXPECT_TRUE(flags.columns[0].range);
  EXPECT_FALSE(flags.columns[2].range);
  // The dialog is told of a text column's NA cells, which stay a category.
  const auto info = CSVImport::inspect(file("na.csv", "x,y,land,v\n1,1,Ah,NA\n2,2,NA,3\n3,3,W,4\n4,4,NA,5\n"));
  EXPECT_EQ(info.naTexts, (std::vector<std::pair<std::string, std::int64_t>>{{"land", 2}}));
  EXPECT_EQ(copiesLeft(), 0);
}

// A semicolon, tab or space file holds NA cells as a comma file does: its
// numbers with NA cells are numbers, its text's NA cells are told.
TEST_F(CSVImportTest, NACellsAreFoundWhateverTheSeparator) {
  for (const std::string separator : {",", ";", "\t", " "}) {
    SCOPED_TRACE("separator '" + separator + "'");
    std::string text = "x,y,land,v\n1,1,Ah,NA\n2,2,NA,3\n3,3,W,4\n4,4,NA,5\n";
    for (char& c : text) {
      if (c == ',') c = separator[0];
    }
    const auto info = CSVImport::inspect(file("na.csv", text));
    ASSERT_EQ(info.columns.size(), 4u);
    EXPECT_EQ(info.columns[3].range, (std::pair<double, double>{3, 5}));
    EXPECT_EQ(info.naTexts, (std::vector<std::pair<std::string, std::int64_t>>{{"land", 2}}));
    const auto points = CSVImport::load(file("na.csv", text), "x", "y", std::nullopt, std::nullopt);
    EXPECT_TRUE(points->vector()->numeric()[3]);
  }
  EXPECT_EQ(copiesLeft(), 0);
}

// GDAL stops at a record of 10,000,000 bytes or more and drops the rest of
// the table; the file is refused instead, naming the line where it starts.
TEST_F(CSVImportTest, AnOverlongLineIsRefusedNamingItsLine) {
  const std::string head = "id,t\n1,\"two\nlines\"\n";
  struct Case {
    std::string bytes;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {head + "2," + std::string(9'999'997, 'x') + "\n3,y\n", std::nullopt},  // 9,999,999 bytes: GDAL reads it
      {head + "2," + std::string(9'999'998, 'x') + "\r\n3,y\n", "4"},
      {"id,t\n2," + std::string(10'000'000, 'x') + "\n", "2"},
      {head + "2,\"" + std::string(5'000'000, 'x') + "\n" + std::string(5'000'000, 'x') + "\"\n", "4"},
  };
  for (const Case& c : cases) {
    const auto f = file("long.csv", c.bytes);
    if (!c.line) {
      EXPECT_EQ(CSVImport::loadTable(f)->vector()->features().size(), 3u);
      continue;
    }
    try {
      CSVImport::loadTable(f);
      ADD_FAILURE() << *c.line;
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), "datakit.sourcetext.line_of_is_longer_than.7c41e2");
      EXPECT_EQ(e.message().arguments()->at("line").text(), *c.line);
      EXPECT_EQ(e.message().arguments()->at("file").text(), "long.csv");
    }
  }
}

// The rows the note says lose values past the header, of a table read
// whole; none without a note.
std::int64_t rowsPastTheHeaderSaid(const Layer& layer) {
  if (!layer.overlongRowsNote) return 0;
  return std::stoll(layer.overlongRowsNote->arguments()->at("count").text());
}

// The rows of `text` with a value past its header's `columns`, as GDAL's own
// reader splits them: the same rows under a header with more columns, whose
// cells past the first `columns` GDAL then keeps.
std::int64_t rowsGDALReadsPastTheHeader(const fs::path& file, const std::string& widenedHeader, const std::string& body,
                                        std::size_t columns) {
  testing::putBytes(file, widenedHeader + body);
  const DatasetHandle ds(GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  OGRLayerH layer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
  if (!layer) return -1;
  const int fields = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer));
  std::int64_t past = 0;
  while (FeatureHandle f{OGR_L_GetNextFeature(layer)}) {
    for (int i = static_cast<int>(columns); i < fields; ++i) {
      if (OGR_F_IsFieldSetAndNotNull(f.get(), i) && !toolkit::isBlank(OGR_F_GetFieldAsString(f.get(), i))) {
        ++past;
        break;
      }
    }
  }
  return past;
}

// GDAL keeps as many values of a row as the header has columns: the note
// counts the rows that lose a value as GDAL splits them, whatever the
// separator, quoted separators, quotes and line ends inside cells, blank
// cells past the header, and line ends of either kind.
KESTROW_PROPERTY(CSVRowsPastTheHeaderProperty, TheNoteCountsTheRowsGDALReadsWithMoreValuesThanTheHeader, 40, ()) {
  const char separator = *rc::gen::element(',', ';', '\t', ' ');
  const std::string sep(1, separator);
  const std::string end = *rc::gen::element<std::string>("\n", "\r\n");
  const auto columns = *rc::gen::inRange<std::size_t>(2, 5);
  std::string header;
  for (std::size_t i = 0; i < columns; ++i) header += (i ? sep : "") + "c" + std::to_string(i);
  std::vector<std::string> cells = {"7", "word", "", "\"\"", "\" \"", "\"q" + sep + "r\"", "\"two" + end + "lines\"",
                                    "\"say \"\"hi\"\"\"", "\xE3\x80\x80"};
  if (separator != ' ') cells.push_back("  ");
  const int rows = *rc::gen::inRange(1, 8);
  std::string body;
  std::size_t widest = columns;
  for (int r = 0; r < rows; ++r) {
    const auto n = *rc::gen::inRange<std::size_t>(1, columns + 4);
    widest = std::max(widest, n);
    // A first cell that names the row keeps every row a row GDAL reads.
    body += std::to_string(r);
    for (std::size_t i = 1; i < n; ++i) body += sep + *rc::gen::elementOf(cells);
    body += end;
  }
  std::string widened = header;
  for (std::size_t i = columns; i < widest + 1; ++i) widened += sep + "w" + std::to_string(i);
  const TempDir dir;
  const fs::path file = dir.path() / "rows.csv";
  testing::putBytes(file, header + end + body);
  const auto layer = CSVImport::loadTable(file);
  const std::int64_t said = rowsPastTheHeaderSaid(*layer);
  const std::int64_t read = rowsGDALReadsPastTheHeader(dir.path() / "widened.csv", widened + end, body, columns);
  RC_ASSERT(said == read);
  RC_ASSERT(layer->vector()->features().size() == static_cast<std::size_t>(rows));
  if (said > 0) RC_ASSERT(layer->overlongRowsNote->arguments()->at("columns").text() == std::to_string(columns));
}

// Cases beside the property's: GDAL reads two spaces as an empty cell between
// them, ends a line at a lone carriage return, skips a byte-order mark, and
// reads a header of one name with the separator given it.
TEST_F(CSVImportTest, RowsPastTheHeaderAreCountedAsGDALSplitsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t rows;
    std::size_t columns;
  };
  const std::vector<Case> cases = {
      {"two spaces", "a b\n1  2\n3 4\n", 1, 2},
      {"spaces at the end", "a b\n1 2  \n3 4\n", 0, 2},
      {"lone carriage returns", "a,b\r1,2,3\r4,5\r", 1, 2},
      {"byte-order mark", "\xEF\xBB\xBF" "a,b\n1,2,3\n", 1, 2},
      {"one name", "a\n1,2,3\n4\n", 1, 2},
      {"one name and blanks", "a\n1,2,,\n4\n", 0, 2},
      {"quoted line ends", "a,b\n1,\"x\ny,z\",w\n", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layer = CSVImport::loadTable(file("case.csv", c.bytes));
    EXPECT_EQ(rowsPastTheHeaderSaid(*layer), c.rows);
    if (c.rows > 0) {
      EXPECT_EQ(layer->overlongRowsNote->arguments()->at("columns").text(), std::to_string(c.columns));
    }
  }
}

TEST_F(CSVImportTest, AMissingFileIsWordedForTheUser) {
  try {
    CSVImport::inspect(dir_ / "nope.csv");
    ADD_FAILURE();
  } catch (const DataError& e) {
    EXPECT_EQ(keyOf(e.message()), "runkit.runengine.file_not_found.e3f12e");
    // Its path whole: the panels cut it to the file's name, which the reader
    // cannot do for a path that begins with a blank.
    EXPECT_EQ(e.message().text(), "File not found: “" + (dir_ / "nope.csv").string() + "”.");
    EXPECT_EQ(toolkit::PanelText::scrub(e.message().text()), "File not found: “nope.csv”.");
  }
}

TEST_F(CSVImportTest, FailuresRemoveTheirCopy) {
  // Clashing names are found after the copy was made.
  auto f = file("clash.csv", "\xC3\xA9,e\xCC\x81,t\n1,2,NA\n3,4,x\n");
  try {
    CSVImport::inspect(f);
    ADD_FAILURE();
  } catch (const DataError& e) {
    EXPECT_EQ(keyOf(e.message()), "datakit.sourcetext.has_two_columns_whose_names.b5cfc1");
  }
  EXPECT_EQ(copiesLeft(), 0);
}

TEST_F(CSVImportTest, OldCopiesAreSwept) {
  TempDir tmp;
  fs::create_directories(tmp / "morvex-na-OLD/x");
  fs::create_directories(tmp / "morvex-na-NEW");
  fs::create_directories(tmp / "other-OLD");
  const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(tmp / "morvex-na-OLD", twoDaysAgo);
  fs::last_write_time(tmp / "other-OLD", twoDaysAgo);
  CSVImport::removeOldCopies(tmp.path());
  EXPECT_FALSE(fs::exists(tmp / "morvex-na-OLD"));
  EXPECT_TRUE(fs::exists(tmp / "morvex-na-NEW"));
  EXPECT_TRUE(fs::exists(tmp / "other-OLD"));
  CSVImport::removeOldCopies(tmp / "missing");  // nothing to list: nothing happens
}

}  // namespace
}  // namespace kestrow::data
