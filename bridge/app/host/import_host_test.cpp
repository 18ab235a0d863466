// A host importing files: the plan of "add_data", the answers to its dialogs
// with "add_items" and "add_csv", and "add_done", through `kestrow_call` on
// real files (the example meuse table, North Carolina's counties, and
// GeoPackage, FileGDB, GeoTIFF and text files written here with GDAL).
#include <fstream>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// Importing needs no tool besides the catalogue's own.
void writeHostTools(const fs::path&) {}

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
const std::string kCounties = KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg";

Reply addData(const std::vector<std::string>& paths) {
  const Reply s = send({{"op", "add_data"}, {"paths", paths}});
  EXPECT_EQ(s.value("ok", false), true) << s.dump();
  return s;
}
Reply addCSV(const std::string& path, const std::string& crs, const std::string& x = "x", const std::string& y = "y") {
  const Reply r = send({{"op", "add_csv"}, {"path", path}, {"x", x}, {"y", y}, {"crs", crs}});
  EXPECT_EQ(r, Reply({{"ok", true}})) << r.dump();
  return r;
}
Reply addDone() { return send({{"op", "add_done"}}); }

const Reply* effect(const Reply& state, const std::string& name) {
  for (const Reply& e : state["effects"]) {
    if (e.contains(name)) return &e[name];
  }
  return nullptr;
}

// The vector layers on the map, as the opgd form's layer list names them.
std::vector<std::string> mapLayers() {
  const Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* popup = withID(nodes(s), "param:layer");
  if (!popup) return {};
  std::vector<std::string> items = (*popup)["items"].get<std::vector<std::string>>();
  // The popup's first entry asks for a choice in the interface language.
  std::erase_if(items, [](const std::string& item) {
    return item == wording("morvex.datatoolpanel.choose.9d0be9", {}, "en") ||
           item == wording("morvex.datatoolpanel.choose.9d0be9", {}, "zh-Hans");
  });
  return items;
}

// A GeoPackage or FileGDB of point layers, each with a whole-number field
// "v", in EPSG:28992; `counts` gives each layer's name and features.
void writePoints(const fs::path& file, const char* driverName,
                 const std::vector<std::pair<std::string, int>>& counts) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName(driverName);
  ASSERT_NE(driver, nullptr) << driverName;
  GDALDatasetH ds = GDALCreate(driver, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr) << CPLGetLastErrorMsg();
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  for (const auto& [name, count] : counts) {
    OGRLayerH layer = GDALDatasetCreateLayer(ds, name.c_str(), srs, wkbPoint, nullptr);
    ASSERT_NE(layer, nullptr) << CPLGetLastErrorMsg();
    OGRFieldDefnH field = OGR_Fld_Create("v", OFTInteger);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    for (int i = 0; i < count; ++i) {
      OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldInteger(feature, 0, i);
      OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(point, 0, 180000 + 100 * i, 330000 + 50 * i);
      OGR_F_SetGeometryDirectly(feature, point);
      ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
      OGR_F_Destroy(feature);
    }
  }
  OSRDestroySpatialReference(srs);
  GDALClose(ds);
}

// Files the import refuses, in the interface's words and language: no raw
// text of a library, and the line GDAL would have stopped at.
TEST(KestrowImportHostTest, RefusedCSVFilesAreWordedInTheInterfaceLanguage) {
  const fs::path folder = RunHost::shared().root / "refused";
  fs::create_directories(folder);
  const fs::path missing = folder / "nope.csv";
  const fs::path overlong = folder / "long.csv";
  std::ofstream(overlong) << "x,y,t\n1,1,a\n2,2," << std::string(10'000'000, 'b') << "\n3,3,c\n";
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const struct {
      fs::path file;
      std::string key;
      std::vector<std::pair<std::string, std::string>> arguments;
    } cases[] = {
        {missing, "toolkit.filefailure.cannot_be_read_no_such_file.a9029e", {{"file", "nope.csv"}}},
        {overlong, "datakit.sourcetext.line_of_is_longer_than.7c41e2", {{"file", "long.csv"}, {"line", "3"}}},
    };
    for (const auto& c : cases) {
      const Reply s = addData({c.file.string()});
      EXPECT_EQ(s["plan"], Reply::array());
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      EXPECT_EQ(told[0]["text"], wording(c.key, c.arguments, language)) << told[0].dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A column of numbers with a few words in it is text, and so is a column
// without any value: a list of numeric fields says why it leaves them out.
TEST(KestrowImportHostTest, NumericFieldListsSayWhichColumnsTheyLeaveOut) {
  const fs::path file = RunHost::shared().root / "mixed.csv";
  {
    std::ofstream out(file);
    out << "x,y,v,w,e\n";
    for (int i = 1; i <= 12; ++i) {
      out << 180000 + 10 * i << "," << 330000 + 10 * i << "," << (i == 3 || i == 7 ? "high" : std::to_string(i))
          << "," << 2 * i << ",\n";
    }
  }
  addData({file.string()});
  addCSV(file.string(), "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  ASSERT_NE(layer, nullptr);
  s = act(action(layer), indexOf(layer, "mixed"));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    s = send({{"op", "state"}});
    const std::string names = wording("morvex.toolpanel.text_in_cells.9b2e10", {{"f", "v"}, {"count", "2"}}, language) +
                              wording("toolkitcore.validation.text.6868e7", {}, language) +
                              wording("morvex.toolpanel.no_values.1d6f3a", {{"f", "e"}}, language);
    const std::string note = wording("morvex.toolpanel.not_offered_here_as_they.4c7a21", {{"names", names}}, language);
    EXPECT_NE(withText(nodes(s), "label", note), nullptr) << nodes(s).dump().substr(0, 4000);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowImportHostTest, MeuseIsOneDialogThenOneHundredFiftyFivePointsZoomedToTheirRange) {
  Reply s = addData({kMeuse});
  ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
  EXPECT_TRUE(alerts(s).empty());
  const Reply& entry = s["plan"][0];
  EXPECT_EQ(entry["path"], kMeuse);
  const Reply& csv = entry["csv"];
  EXPECT_EQ(csv["title"], wording("morvex.importer.coordinates_of.bab323", {{"lastPathComponent", "meuse.csv"}}));
  EXPECT_EQ(csv["text"].get<std::string>().rfind(
                wording("morvex.importer.rows_choose_the_coordinate_columns.efe556", {{"rowCount", "155"}}), 0),
            0u)
      << csv["text"];
  // The numeric columns in file order; landuse holds words.
  const auto columns = csv["columns"].get<std::vector<std::string>>();
  ASSERT_GE(columns.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 9),
            (std::vector<std::string>{"x", "y", "cadmium", "copper", "lead", "zinc", "elev", "dist", "om"}));
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "landuse"), 0);
  EXPECT_EQ(columns.at(csv["x"].get<std::size_t>()), "x");
  EXPECT_EQ(columns.at(csv["y"].get<std::size_t>()), "y");
  EXPECT_EQ(csv["crs"], "");
  EXPECT_EQ(csv["hint"], wording("morvex.importer.the_values_look_like_projected.2ba153"));
  EXPECT_EQ(csv["placeholder"], wording("morvex.importer.e_g_epsg_4326_epsg.c9d89c"));
  EXPECT_EQ(csv["labels"], Reply::array({wording("morvex.importer.x_longitude_easting.a20ef0"),
                                         wording("morvex.importer.y_latitude_northing.002736"),
                                         wording("morvex.datatoolpanel.coordinate_system.c7bfa5")}));
  EXPECT_EQ(csv["buttons"],
            Reply::array({wording("morvex.importer.add.704ee9"), wording("morvex.displaycrsmenu.cancel.5eebbb")}));
  EXPECT_EQ(csv.size(), 10u);

  addCSV(kMeuse, "EPSG:28992");
  s = addDone();
  EXPECT_EQ(s["page"], 0);
  EXPECT_EQ(s["inspector"]["kind"], "layer");
  EXPECT_EQ(s["inspector"]["title"], "meuse");
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  // m <- read.csv("meuse.csv"); range(m$x); range(m$y)
  // [1] 178605 181390
  // [1] 329714 333611
  const Reply* zoom = effect(s, "zoom");
  ASSERT_NE(zoom, nullptr) << s["effects"].dump();
  EXPECT_EQ(*zoom, Reply::array({178605, 329714, 181390, 333611}));
  // The layer's Info tab counts 155 points.
  const Reply* tab = withID(nodes(s), "inspector-tab");
  const Reply info = act(action(tab), indexOf(tab, wording("morvex.inspector.info.a2cd8d")));
  const Reply* count = find(nodes(info), [](const Reply& n) {
    return n.value("k", "") == "row" && n.contains("items") && n["items"].size() == 2 &&
           n["items"][0].value("text", "") == wording("morvex.inspector.count.83f64b");
  });
  ASSERT_NE(count, nullptr) << nodes(info).dump();
  EXPECT_EQ((*count)["items"][1]["text"], "155");
  EXPECT_EQ(mapLayers(), std::vector<std::string>{"meuse"});
  // The batch is over: a second "add_done" selects and zooms to nothing.
  s = addDone();
  EXPECT_EQ(effect(s, "zoom"), nullptr);
}

TEST(KestrowImportHostTest, PointsWithoutASystemAreNamedOnceALayerWithOneArrives) {
  addData({kMeuse});
  addCSV(kMeuse, " \t ");
  Reply s = addDone();
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(s["inspector"]["title"], "meuse");
  ASSERT_NE(effect(s, "zoom"), nullptr);

  // The counties need no choice: added at once, with the warning that
  // meuse's metres are drawn as their degrees.
  s = addData({kCounties});
  EXPECT_EQ(s["plan"], Reply::array());
  std::vector<Reply> told = alerts(s);
  ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(told[0]["title"], wording("morvex.importer.add_data.46fa35"));
  EXPECT_EQ(told[0]["text"], wording("morvex.importer.has_no_coordinate_system_its.6d2f90", {{"name", "meuse"}}));
  EXPECT_EQ(told[0]["info"], true);
  EXPECT_EQ(s["inspector"]["title"], "nc");
  EXPECT_NE(effect(s, "zoom"), nullptr);

  // A further layer with a system names nobody.
  s = addData({kCounties});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
}

TEST(KestrowImportHostTest, AThreeLayerGeoPackageIsAChooserAndItsPositionsAreTakenAsSent) {
  const fs::path file = testFolder("fixtures") / "three.gpkg";
  writePoints(file, "GPKG", {{"first", 2}, {"second", 5}, {"third", 1}});
  // A list with one mistyped element is mistyped as a whole and reads as empty.
  EXPECT_EQ(addData({})["plan"], Reply::array());
  EXPECT_EQ(send({{"op", "add_data"}, {"paths", Reply::array({file.string(), 5})}})["plan"], Reply::array());
  Reply s = addData({file.string()});
  ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
  EXPECT_EQ(s["plan"][0]["path"], file.string());
  const Reply& layers = s["plan"][0]["layers"];
  EXPECT_EQ(layers["title"], wording("morvex.importer.layers_in.115e80", {{"lastPathComponent", "three.gpkg"}}));
  EXPECT_EQ(layers["text"], wording("morvex.importer.choose_the_layers_to_add.03a8d8"));
  EXPECT_EQ(layers["items"], Reply::array({"first  (2)", "second  (5)", "third  (1)"}));
  EXPECT_EQ(layers["buttons"],
            Reply::array({wording("morvex.importer.add.704ee9"), wording("morvex.displaycrsmenu.cancel.5eebbb")}));
  EXPECT_TRUE(mapLayers().empty());

  for (const Reply& mistyped : {Reply::array({1, "x"}), Reply::array({2.0}), Reply::array({"2"}), Reply::array({1, nullptr})})
    EXPECT_EQ(send({{"op", "add_items"}, {"path", file.string()}, {"chosen", mistyped}}), Reply({{"ok", true}}));
  const Reply r = send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {2, 2, -1, 9}}});
  EXPECT_EQ(r, Reply({{"ok", true}}));
  s = addDone();
  EXPECT_EQ(s["inspector"]["title"], "third");
  EXPECT_EQ(mapLayers(), (std::vector<std::string>{"third", "third"}));
}

TEST(KestrowImportHostTest, AFileGeodatabaseIsReadAsItsFolderOnceAndAnUpperCaseTIFAsARaster) {
  const fs::path gdb = testFolder("fixtures") / "sites.gdb";
  writePoints(gdb, "OpenFileGDB", {{"wells", 3}, {"springs", 4}});
  std::vector<std::string> inside;
  for (const auto& e : fs::directory_iterator(gdb)) {
    if (e.path().extension() == ".gdbtable") inside.push_back(e.path().string());
  }
  ASSERT_GE(inside.size(), 2u);
  const fs::path grid = testFolder("fixtures") / "GRID.TIF";
  writeGrid(grid);

  Reply s = addData({inside[0], inside[1], gdb.string(), grid.string(), grid.string()});
  ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
  EXPECT_EQ(s["plan"][0]["path"], gdb.string());
  const auto items = s["plan"][0]["layers"]["items"].get<std::vector<std::string>>();
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  // The grid is on the map at once, the import still open.
  EXPECT_EQ(effect(s, "zoom"), nullptr);

  send({{"op", "add_items"}, {"path", gdb.string()}, {"chosen", {0}}});
  s = addDone();
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(s["inspector"]["kind"], "layer");
  const Reply* zoom = effect(s, "zoom");
  ASSERT_NE(zoom, nullptr) << s["effects"].dump();
  // The grid's corners and the chosen wells, whichever of the two it is.
  EXPECT_EQ((*zoom)[0], 180000);
  EXPECT_EQ((*zoom)[3], 331000);
  EXPECT_EQ(mapLayers().size(), 1u);
}

class KestrowImportFailureHostTest : public ::testing::TestWithParam<std::string> {};

// Each broken file gives one alert and the good ones still load.
TEST_P(KestrowImportFailureHostTest, EachBrokenFileAlertsAndTheOthersStillLoad) {
  const std::string language = GetParam();
  ASSERT_EQ(send({{"op", "start"}, {"lang", language}})["lang"], language);
  const fs::path folder = testFolder("fixtures");
  writeFile(folder / "x.shp", "this is no shapefile\n");
  writeFile(folder / "one.csv", "name,value\na,1\nb,2\n");
  // A cell of 40 characters in an otherwise numeric column.
  const std::string cell = "approximately-two-hundred-and-three-mg!!";
  ASSERT_EQ(cell.size(), 40u);
  // Projected-looking coordinates: 25 rows, one of them with the cell.
  std::string rows = "x,y,zinc\n";
  for (int i = 1; i <= 25; ++i) {
    rows += std::to_string(180000 + 10 * i) + "," + std::to_string(330000 + 10 * i) + "," +
            (i == 2 ? cell : std::to_string(i)) + "\n";
  }
  writeFile(folder / "nearly.csv", rows);

  Reply s = addData({(folder / "x.shp").string(), (folder / "one.csv").string(), kMeuse,
                     (folder / "nearly.csv").string()});
  std::vector<Reply> failed = alerts(s);
  ASSERT_EQ(failed.size(), 2u) << s["effects"].dump();
  for (const Reply& a : failed) {
    EXPECT_EQ(a["title"], wording("morvex.importer.add_data.46fa35", {}, language));
    EXPECT_FALSE(a.contains("info"));
    // Paths are cut to their file names.
    EXPECT_EQ(a["text"].get<std::string>().find(folder.string()), std::string::npos) << a["text"];
  }
  EXPECT_NE(failed[0]["text"].get<std::string>().find("x.shp"), std::string::npos) << failed[0]["text"];
  EXPECT_EQ(failed[1]["text"],
            wording("morvex.importer.could_not_open_n.3b2729",
                    {{"lastPathComponent", "one.csv"},
                     {"why", wording("morvex.importer.the_file_needs_two_numeric.a49121", {}, language)}},
                    language));
  ASSERT_EQ(s["plan"].size(), 2u) << s.dump();
  EXPECT_EQ(s["plan"][0]["path"], kMeuse);
  // The note shows the cell's first 30 characters.
  const std::string note = s["plan"][1]["csv"]["text"];
  EXPECT_NE(
      note.find(wording("morvex.importer.is_numbers_apart_from_cell.fbf71e",
                        {{"column", "zinc"}, {"count", "1"}, {"value", cell.substr(0, 30)}, {"row", "2"}}, language)),
      std::string::npos)
      << note;

  // A code no catalogue knows; then the good answer.
  send({{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:99999999"}});
  addCSV(kMeuse, "EPSG:28992");
  s = addDone();
  failed = alerts(s);
  ASSERT_EQ(failed.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(failed[0]["text"], wording("morvex.importer.could_not_open_n.3b2729",
                                       {{"lastPathComponent", "meuse.csv"},
                                        {"why", wording("morvex.importer.unknown_coordinate_system.1a9886",
                                                        {{"text", "EPSG:99999999"}}, language)}},
                                       language));
  EXPECT_EQ(mapLayers(), std::vector<std::string>{"meuse"});

  // No system entered for projected values on a map in EPSG:28992.
  s = addData({(folder / "nearly.csv").string()});
  EXPECT_EQ(s["plan"][0]["csv"]["crs"], "EPSG:28992");
  addCSV((folder / "nearly.csv").string(), "");
  s = addDone();
  failed = alerts(s);
  ASSERT_EQ(failed.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(failed[0]["text"],
            wording("morvex.importer.could_not_open_n.3b2729",
                    {{"lastPathComponent", "nearly.csv"},
                     {"why", wording("morvex.importer.these_coordinates_are_not_longitude.d33a3c", {}, language)}},
                    language));
  EXPECT_EQ(mapLayers(), std::vector<std::string>{"meuse"});
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, KestrowImportFailureHostTest, ::testing::Values("en", "zh-Hans"));

// GDAL would make 155 empty points of either answer; ogrinfo reads landuse
// as text, as any other program would.
TEST(KestrowImportHostTest, ACoordinateColumnMissingOrOfWordsAlertsByNameAndAddsNothing) {
  const ProgramRun info = runProgram({"/usr/bin/ogrinfo", "-ro", "-so", "-al", "-oo", "AUTODETECT_TYPE=YES", kMeuse});
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("landuse: String"), std::string::npos) << info.out;
  const std::vector<std::string> before = mapLayers();
  for (const auto& [x, key] : std::vector<std::pair<std::string, std::string>>{
           {"xx", "datakit.csvimport.has_no_column_to_read.5c0e94"},
           {"landuse", "datakit.csvimport.column_of_does_not_hold.d41a77"}}) {
    addData({kMeuse});
    send({{"op", "add_csv"}, {"path", kMeuse}, {"x", x}, {"y", "y"}, {"crs", "EPSG:28992"}});
    const Reply r = addDone();
    const std::vector<Reply> said = alerts(r);
    ASSERT_EQ(said.size(), 1u) << r.dump();
    EXPECT_EQ(said[0]["title"], wording("morvex.importer.add_data.46fa35"));
    EXPECT_EQ(said[0]["text"], wording(key, {{"file", "meuse.csv"}, {"n", x}})) << x;
    EXPECT_EQ(mapLayers(), before) << x;
  }
}

TEST(KestrowImportHostTest, RequiredMembersFailBeforeAnythingChanges) {
  for (const auto& [request, key] : std::vector<std::pair<Reply, std::string>>{
           {{{"op", "add_items"}, {"chosen", {0}}}, "path"},
           {{{"op", "add_csv"}, {"x", ""}, {"path", kMeuse}}, "x"},
           {{{"op", "add_csv"}, {"y", "y"}, {"x", 1}}, "path"},
           {{{"op", "add_csv"}, {"path", kMeuse}, {"x", "x"}}, "y"}}) {
    const Reply r = send(request);
    EXPECT_EQ(r["ok"], false) << request.dump();
    EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", key}}))
        << request.dump();
  }
  // Paths that are no strings are skipped; nothing is left to choose.
  const Reply s = addData({});
  EXPECT_EQ(s["plan"], Reply::array());
  EXPECT_TRUE(mapLayers().empty());
}

}  // namespace
}  // namespace kestrow::host_testing
