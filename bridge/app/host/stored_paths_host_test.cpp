// A host storing the paths of files whose names hold what a POSIX file system
// allows and a Windows path would read otherwise (a backslash, a leading "-",
// "#", "(", "[", "..", blanks, Chinese, quotes, 200 characters): every path
// the project and its runs write names the same file byte for byte, and the
// project opens again in a fresh library with every layer, after a save, after
// runs, and after Save As under such a name. Paths a host sends relative to
// its working folder are stored as the files they name.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "gc"); }

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

std::vector<std::string> names() {
  return {"\\input{x}", "a\\b\\c", "-x", "#x", "(2020) 项目 #x", "[x", "..x", "two  spaced words",
          "名 字", "say \"hi\" it's", std::string(200, 'n')};
}

// meuse's points as a shapefile, written once by ogr2ogr; each name gets a
// copy of its files in a folder of that name.
fs::path namedShapefile(const std::string& name) {
  const fs::path made = testFolder("made") / "meuse.shp";
  if (!fs::exists(made)) {
    const ProgramRun run =
        runProgram({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", made.string(), kMeuse, "-oo", "X_POSSIBLE_NAMES=x",
                    "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:28992"});
    EXPECT_EQ(run.status, 0) << run.out;
  }
  const fs::path folder = testFolder("data") / name;
  fs::create_directories(folder);
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
    fs::path from = made;
    from.replace_extension(ext);
    if (fs::exists(from)) fs::copy_file(from, folder / (name + ext), fs::copy_options::overwrite_existing);
  }
  return folder / (name + ".shp");
}

// Every named shapefile on the map, one "add_data" each; answers the state.
Reply namedLayersOnMap() {
  for (const std::string& name : names()) {
    const Reply added = send({{"op", "add_data"}, {"paths", {namedShapefile(name).string()}}});
    EXPECT_EQ(added.value("ok", false), true) << name << added.dump().substr(0, 600);
    EXPECT_TRUE(alerts(added).empty()) << name << added["effects"].dump();
  }
  return send({{"op", "state"}});
}

// The stored path of a named shapefile as seen from a folder `up` levels
// below the test's root ("../../data/<name>/<name>.shp" for a bundle in
// root/saved), written by hand.
std::string storedFrom(int up, const std::string& name) {
  std::string out;
  for (int i = 0; i < up; ++i) out += "../";
  return out + "data/" + name + "/" + name + ".shp";
}

// The layer of project.json whose display name is `name`.
nlohmann::json storedLayer(const fs::path& bundle, const std::string& name) {
  const nlohmann::json project = readJSON(bundle / "project.json");
  for (const auto& layer : project["layers"]) {
    if (layer["name"] == name) return layer;
  }
  return nullptr;
}

// The bundle opened in a fresh library of its own, as another window or the
// next session opens it: every layer is back, in its order, without an alert.
void reopensWithEveryLayer(const fs::path& bundle, const std::vector<std::string>& layers, const std::string& second) {
  BridgeExports fresh = BridgeExports::loadCopy(testFolder(second));
  const Reply opened = parsedReply(fresh.text(Reply{{"op", "open_project"}, {"path", bundle.string()}}.dump().c_str()));
  ASSERT_EQ(opened.value("ok", false), true) << opened.dump().substr(0, 800);
  EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump();
  EXPECT_EQ(layerNames(opened), layers);
}

// gc on zinc over the layer of that name; answers the state after the run.
Reply gcOn(const std::string& name) {
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, name));
  tick(paramLabel("gc", "vars"), {"zinc"});
  return pressRun(send({{"op", "state"}}));
}

TEST(KestrowStoredPathsHostTest, AddedFilesOfEveryNameAreStoredAsTheyAreAndReopen) {
  const std::vector<std::string> shown = layerNames(namedLayersOnMap());
  const fs::path bundle = testFolder("saved") / "named.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  for (const std::string& name : names()) {
    SCOPED_TRACE(name);
    const nlohmann::json layer = storedLayer(bundle, name);
    ASSERT_TRUE(layer.is_object()) << readText(bundle / "project.json");
    EXPECT_EQ(layer["source"]["path"], storedFrom(2, name));
  }
  reopensWithEveryLayer(bundle, shown, "second");
}

TEST(KestrowStoredPathsHostTest, RunsOnFilesOfEveryNameRecordTheirInputsAsTheyAreAndReopen) {
  namedLayersOnMap();
  const fs::path bundle = testFolder("saved") / "runs.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  for (const std::string& name : names()) {
    SCOPED_TRACE(name);
    gcOn(name);
    const std::vector<fs::path> runs = runFolders("gc");
    ASSERT_FALSE(runs.empty());
    const nlohmann::json record = readJSON(runs.back() / "run.json");
    ASSERT_EQ(record["status"], "ok") << record.dump().substr(0, 800);
    ASSERT_EQ(record["inputs"].size(), 1u);
    EXPECT_EQ(record["inputs"][0]["path"], storedFrom(2, name));
  }
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
  EXPECT_EQ(shown.size(), 2 * names().size()) << nlohmann::json(shown).dump();
  reopensWithEveryLayer(bundle, shown, "second");
}

// Save As under each name in turn, from a bundle that holds a copy of the data
// (the CSV-points tool writes one into the project): the copy, the layers
// outside and the runs' inputs follow to every new place.
TEST(KestrowStoredPathsHostTest, SaveAsUnderEveryNameKeepsEveryLayerAndReopens) {
  namedLayersOnMap();
  const fs::path csv = testFolder("data") / "(2020) 样本 #1.csv";
  fs::copy_file(kMeuse, csv);
  pointsOnMap(csv, "EPSG:28992");
  gcOn("\\input{x}");
  const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
  int saves = 0;
  for (const std::string& name : names()) {
    SCOPED_TRACE(name);
    const fs::path bundle = testFolder("saved") / (name + ".kestrow");
    const Reply saved = send({{"op", "save_project_as"}, {"path", bundle.string()}});
    if (name.front() == '.') {
      // A bundle the file browser would hide is refused by name, as every
      // saved file is; its data files above round-trip as the others do.
      EXPECT_EQ(saved["saved"], false);
      ASSERT_EQ(alerts(saved).size(), 1u) << saved["effects"].dump();
      EXPECT_EQ(alerts(saved)[0]["text"],
                wording("toolkit.savepath.begins_with_a_dot.0d6e43", {{"path", bundle.filename().string()}}));
      continue;
    }
    ASSERT_EQ(saved["saved"], true) << saved["effects"].dump();
    EXPECT_TRUE(alerts(saved).empty()) << saved["effects"].dump();
    EXPECT_EQ(storedLayer(bundle, "\\input{x}")["source"]["path"], storedFrom(2, "\\input{x}"));
    for (const auto& e : fs::directory_iterator(bundle / "runs")) {
      EXPECT_EQ(readJSON(e.path() / "run.json")["inputs"][0]["path"], storedFrom(2, "\\input{x}"));
    }
    reopensWithEveryLayer(bundle, shown, "window " + std::to_string(++saves));
  }
}

// A host that sends a path relative to its working folder: once stored in
// run.json as a file that is not there, it is now refused by name, as a
// place to save is, and nothing is added or stored; the same file named by
// its full path comes in.
TEST(KestrowStoredPathsHostTest, APathRelativeToTheHostsWorkingFolderIsRefusedAndNothingIsAdded) {
  namedShapefile("meuse points");
  const WorkingFolder started(testFolder("data"));
  const std::string relative = "meuse points/meuse points.shp";
  const Reply refused = send({{"op", "add_data"}, {"paths", {relative}}});
  EXPECT_EQ(refused.value("ok", true), false) << refused.dump().substr(0, 600);
  EXPECT_EQ(refused["error"]["en"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", relative}}, "en"));
  EXPECT_EQ(refused["error"]["zh"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", relative}}, "zh"));
  EXPECT_TRUE(layerNames(send({{"op", "add_done"}})).empty());
  const Reply added = send({{"op", "add_data"}, {"paths", {(testFolder("data") / relative).string()}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 600);
  EXPECT_EQ(layerNames(added), std::vector<std::string>{"meuse points"});
}

}  // namespace
}  // namespace kestrow::host_testing
