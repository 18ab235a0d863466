// A host adding one layer of every kind of source Add Data takes, saving the
// project and opening it again in a fresh library: every layer comes back
// from its own file, in its order, by the same opening as it was added, and
// nothing is listed as missing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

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

// The layers of the state without their ids and drawing keys, which every
// load hands out afresh.
Reply layersOf(const Reply& state) {
  Reply layers = state.value("layers", Reply::array());
  for (Reply& l : layers) {
    l.erase("id");
    l.erase("key");
  }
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

}  // namespace
}  // namespace kestrow::host_testing
