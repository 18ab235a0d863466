// A host adding one layer of every kind of source Add Data takes, saving the
// project and opening it again in a fresh library: every layer comes back
// from its own file, in its order, by the same opening as it was added, and
// nothing is listed as missing.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "gc"); }

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

void ran(const std::vector<std::string>& args) {
  const ProgramRun run = runProgram(args);
  ASSERT_EQ(run.status, 0) << args[0] << " " << args.at(1) << "\n" << run.out;
}

// meuse's points as a vector file of a GDAL driver, written by ogr2ogr.
fs::path vectorFile(const std::string& name, const std::string& driver, const std::vector<std::string>& more = {}) {
  const fs::path file = testFolder("sources") / name;
  std::vector<std::string> args = {"/usr/bin/ogr2ogr", "-f", driver, file.string(), kMeuse, "-oo", "X_POSSIBLE_NAMES=x",
                                   "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:28992"};
  args.insert(args.end(), more.begin(), more.end());
  ran(args);
  return file;
}

// The layers of the state without their drawing keys, which every load
// hands out afresh.
Reply layersOf(const Reply& state) {
  Reply layers = state.value("layers", Reply::array());
  for (Reply& l : layers) l.erase("key");
  return layers;
}

TEST(KestrowSourceKindsHostTest, EveryKindOfSourceAddDataTakesReopensFromItsOwnFile) {
  // Rasters: a GeoTIFF, and a mosaic of it and a shifted copy as gdalbuildvrt makes it.
  const fs::path tif = testFolder("sources") / "grid.tif";
  writeGrid(tif);
  const fs::path east = testFolder("sources") / "east.tif";
  ran({"/usr/bin/gdal_translate", "-q", "-a_ullr", "180040", "331000", "180080", "330970", tif.string(), east.string()});
  const fs::path vrt = testFolder("sources") / "mosaic.vrt";
  ran({"/usr/bin/gdalbuildvrt", "-q", vrt.string(), tif.string(), east.string()});
  // Vectors of every writable listed driver, and a GeoPackage of two layers.
  const fs::path gpkg = vectorFile("points.gpkg", "GPKG");
  const fs::path two = vectorFile("two.gpkg", "GPKG", {"-nln", "first"});
  ran({"/usr/bin/ogr2ogr", "-update", two.string(), kMeuse, "-nln", "second", "-oo", "X_POSSIBLE_NAMES=x", "-oo",
       "Y_POSSIBLE_NAMES=y", "-a_srs", "EPSG:28992"});
  const fs::path shp = vectorFile("points.shp", "ESRI Shapefile");
  const fs::path geojson = vectorFile("points.geojson", "GeoJSON");
  const fs::path fgb = vectorFile("points.fgb", "FlatGeobuf");
  const fs::path csv = testFolder("sources") / "samples.csv";
  fs::copy_file(kMeuse, csv);

  for (const fs::path& file : {tif, vrt, gpkg, shp, geojson, fgb}) {
    const Reply plan = send({{"op", "add_data"}, {"paths", {file.string()}}});
    ASSERT_EQ(plan.value("ok", false), true) << file << plan.dump();
    EXPECT_TRUE(plan["plan"].empty()) << file << plan.dump();
  }
  ASSERT_EQ(send({{"op", "add_data"}, {"paths", {two.string()}}})["plan"].size(), 1u);
  send({{"op", "add_items"}, {"path", two.string()}, {"chosen", {1}}});
  send({{"op", "add_done"}});
  send({{"op", "add_data"}, {"paths", {csv.string()}}});
  send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  const Reply before = send({{"op", "add_done"}});
  ASSERT_EQ(layerNames(before).size(), 8u) << nlohmann::json(layerNames(before)).dump();
  EXPECT_NE(std::find(layerNames(before).begin(), layerNames(before).end(), "mosaic"), layerNames(before).end());

  const fs::path bundle = testFolder("saved") / "kinds.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});
  const Reply after = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_TRUE(alerts(after).empty()) << nlohmann::json(alerts(after)).dump();
  EXPECT_EQ(layersOf(after), layersOf(before));
}

// The ids of the state's layers, in the order of its list.
std::vector<std::string> layerIDs(const Reply& state) {
  std::vector<std::string> ids;
  for (const Reply& l : state.value("layers", Reply::array())) ids.push_back(l.value("id", ""));
  return ids;
}

// The ids project.json stores, in the order of the map's list (top first).
std::vector<std::string> storedIDs(const fs::path& bundle) {
  const nlohmann::json project = readJSON(bundle / "project.json");
  std::vector<std::string> ids;
  for (const auto& l : project["layers"]) ids.insert(ids.begin(), l["id"].get<std::string>());
  return ids;
}

// A raster, a shapefile, a GeoJSON, CSV points, a data tool's output and a
// run's derived layer on the map; answers the state.
Reply oneLayerOfEachOrigin() {
  const fs::path tif = testFolder("sources") / "grid.tif";
  writeGrid(tif);
  for (const fs::path& file : {tif, vectorFile("points.shp", "ESRI Shapefile"), vectorFile("points.geojson", "GeoJSON")}) {
    send({{"op", "add_data"}, {"paths", {file.string()}}});
  }
  const fs::path csv = testFolder("sources") / "samples.csv";
  fs::copy_file(kMeuse, csv);
  send({{"op", "add_data"}, {"paths", {csv.string()}}});
  send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  send({{"op", "add_done"}});
  meuseOnMap();
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "meuse_points"));
  tick(paramLabel("gc", "vars"), {"zinc"});
  return runFrom(send({{"op", "state"}}));
}

// A saved project opens with every layer under the id it was saved with, so
// the run records that name a layer by its id still find it, and saving
// again writes the same document.
TEST(KestrowSourceKindsHostTest, EveryLayerReopensUnderTheIdItWasSavedWith) {
  const Reply before = oneLayerOfEachOrigin();
  ASSERT_EQ(layerIDs(before).size(), 6u) << nlohmann::json(layerNames(before)).dump();
  const fs::path bundle = testFolder("saved") / "ids.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const std::string saved = readText(bundle / "project.json");
  send({{"op", "new_project"}});
  const Reply after = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(layerIDs(after), layerIDs(before));
  EXPECT_EQ(layerIDs(after), storedIDs(bundle));
  const nlohmann::json record = readJSON(runFolders("gc").back() / "run.json");
  std::size_t named = 0;
  for (const auto& out : record["outputs"]) {
    if (!out.contains("layer")) continue;
    ++named;
    const std::vector<std::string> ids = layerIDs(after);
    EXPECT_NE(std::find(ids.begin(), ids.end(), out["layer"].get<std::string>()), ids.end()) << out.dump();
  }
  EXPECT_GE(named, 1u) << record["outputs"].dump();
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  nlohmann::json first = nlohmann::json::parse(saved), second = readJSON(bundle / "project.json");
  // The times and the print layout (written on the first save after an
  // open) aside.
  for (nlohmann::json* j : {&first, &second}) {
    j->erase("modified");
    j->erase("layouts");
  }
  EXPECT_EQ(second, first);
}

// A stored id that is no id gives the layer a fresh id of its own; one that
// an earlier layer already took refuses the document, as which of the two a
// run's link names is not known: no two layers ever share one.
TEST(KestrowSourceKindsHostTest, AStoredIdThatIsNoIdOrAlreadyTakenGivesAFreshOne) {
  const Reply before = oneLayerOfEachOrigin();
  const fs::path bundle = testFolder("saved") / "edited.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const std::vector<std::string> ids = storedIDs(bundle);
  ASSERT_EQ(ids.size(), 6u);
  std::string lower = ids[1];
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  struct Case {
    std::string stored;
    bool kept;  // read as the id it writes (in upper case)
    bool refused = false;
  };
  const std::vector<Case> cases = {
      {lower, true},
      {ids[2], false, true},  // the layer below, opened before it
      {"not an id", false},
      {"", false},
      {"{" + ids[1].substr(0, 34) + "}", false},
      {ids[1].substr(0, 35) + "G", false},
  };
  const nlohmann::json original = readJSON(bundle / "project.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    nlohmann::json edited = original;
    edited["layers"][4]["id"] = c.stored;
    writeFile(bundle / "project.json", edited.dump());
    send({{"op", "new_project"}});
    const Reply after = send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::vector<std::string> now = layerIDs(after);
    if (c.refused) {
      EXPECT_TRUE(now.empty());
      EXPECT_EQ(readJSON(bundle / "project.json"), edited) << "a refused document is left as it is";
      continue;
    }
    ASSERT_EQ(now.size(), 6u);
    EXPECT_EQ(now[1] == ids[1], c.kept) << now[1];
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()).size(), now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (i != 1) {
        EXPECT_EQ(now[i], ids[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::host_testing
