// Two hosts, each its own copy of the library, on one saved project: the
// second to save after the other is told its project changed on disk and
// writes nothing, so the other's save is never dropped; Save As keeps its
// own work elsewhere.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  copyProjectTool(tools, "gc");
  writeSleeperTool(tools);
}

namespace {

// The layer names project.json lists.
std::vector<std::string> storedLayers(const fs::path& bundle) {
  std::vector<std::string> names;
  const nlohmann::json project = readJSON(bundle / "project.json");
  for (const auto& layer : project["layers"]) names.push_back(layer["name"]);
  return names;
}

bool lists(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The run folders the history lists, in its order.
std::vector<std::string> historyFolders(const Reply& state) {
  std::vector<std::string> out;
  for (const Reply& group : state["history"]) {
    for (const Reply& run : group["runs"]) out.push_back(fs::path(run["folder"].get<std::string>()).filename());
  }
  return out;
}

// A parameterised case is called by its row's name.
struct ByName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

// gc on a metal over meuse_points in this host's panel; answers the state.
Reply gcOn(const std::string& metal) {
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points"));
  tick(paramLabel("gc", "vars"), {metal});
  return pressRun(send({{"op", "state"}}));
}

using Sender = std::function<Reply(const Reply&)>;

// A save in place refused in both languages with one alert of that key and
// those arguments, project.json left as `kept`.
void expectRefused(const Sender& to, const std::string& key,
                   const std::vector<std::pair<std::string, std::string>>& arguments, const fs::path& bundle,
                   const std::string& kept) {
  for (const char* lang : {"zh-Hans", "en"}) {
    SCOPED_TRACE(lang);
    to({{"op", "set_language"}, {"lang", lang}});
    const Reply refused = to({{"op", "save_project"}});
    EXPECT_EQ(refused["saved"], false);
    const std::vector<Reply> told = alerts(refused);
    ASSERT_EQ(told.size(), 1u) << refused["effects"].dump();
    EXPECT_EQ(told[0]["text"], wording(key, arguments, std::string(lang) == "en" ? "en" : "zh"));
    EXPECT_EQ(readText(bundle / "project.json"), kept) << "the other save was written over";
  }
}

TEST(KestrowSharedProjectHostTest, ASaveOverAnotherHostsSaveIsRefusedAndKeepsIt) {
  meuseOnMap();
  const fs::path bundle = testFolder("saved") / "shared.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);

  // The second window: a library of its own, on the same folders.
  BridgeExports other = BridgeExports::loadCopy(testFolder("second"));
  const auto sendOther = [&](const Reply& request) { return parsedReply(other.text(request.dump().c_str())); };
  const Reply opened = sendOther({{"op", "open_project"}, {"path", bundle.string()}});
  ASSERT_EQ(layerNames(opened), std::vector<std::string>{"meuse_points"});

  // The first runs gc on zinc and saves.
  gcOn("zinc");
  ASSERT_EQ(readJSON(runFolders("gc").back() / "run.json")["status"], "ok");
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  ASSERT_TRUE(lists(storedLayers(bundle), "meuse_points_gc_gc"))
      << nlohmann::json(storedLayers(bundle)).dump();
  const std::string firstSave = readText(bundle / "project.json");

  // The second adds a layer and saves: refused, in both languages, by name.
  const fs::path grid = testFolder("data") / "grid.tif";
  writeGrid(grid);
  sendOther({{"op", "add_data"}, {"paths", {grid.string()}}});
  expectRefused(sendOther, "morvex.workspace.was_changed_on_disk_since.7d4e02", {{"name", "shared"}}, bundle,
                firstSave);

  // Save As keeps the second window's work elsewhere; the first goes on saving in place.
  const fs::path elsewhere = testFolder("saved") / "second.kestrow";
  ASSERT_EQ(sendOther({{"op", "save_project_as"}, {"path", elsewhere.string()}})["saved"], true);
  EXPECT_TRUE(lists(storedLayers(elsewhere), "grid"));
  EXPECT_TRUE(lists(storedLayers(bundle), "meuse_points_gc_gc"));
  EXPECT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_TRUE(lists(storedLayers(bundle), "meuse_points_gc_gc"));
  EXPECT_FALSE(lists(storedLayers(bundle), "grid"));
  // The second window's library stays loaded for the process, as a host's
  // does: it keeps its session to the end, which an unload would leave behind.
}

// The second save refused after a run of its own: the run's folder is in the
// project's runs folder already (runs are written as they end), so the
// refusal names it instead of saying nothing was written, the other save's
// project.json stays whole, and the project opened again lists that run in
// its history, as every run of its runs folder, with only the other save's
// layers on the map.
TEST(KestrowSharedProjectHostTest, ARefusedSaveAfterARunNamesTheRunItLeftInTheRunsFolder) {
  meuseOnMap();
  const fs::path bundle = testFolder("saved") / "shared runs.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);

  // The other window opens it, adds a raster and saves first.
  BridgeExports other = BridgeExports::loadCopy(testFolder("second"));
  const auto sendOther = [&](const Reply& request) { return parsedReply(other.text(request.dump().c_str())); };
  ASSERT_EQ(layerNames(sendOther({{"op", "open_project"}, {"path", bundle.string()}})),
            std::vector<std::string>{"meuse_points"});
  const fs::path grid = testFolder("data") / "grid.tif";
  writeGrid(grid);
  sendOther({{"op", "add_data"}, {"paths", {grid.string()}}});
  ASSERT_EQ(sendOther({{"op", "save_project"}})["saved"], true);
  const std::string otherSave = readText(bundle / "project.json");

  // This window runs gc and saves: refused, naming the run now on disk.
  gcOn("copper");
  const std::vector<fs::path> runs = runFolders("gc");
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(readJSON(runs.back() / "run.json")["status"], "ok");
  const std::string run = runs.back().filename().string();
  expectRefused(send, "morvex.workspace.was_changed_on_disk_runs_kept.e81f3b",
                {{"name", "shared runs"}, {"runs", "runs/" + run}}, bundle, otherSave);
  EXPECT_TRUE(fs::is_regular_file(runs.back() / "run.json"));

  // Opened again, the map is the other save's and the run is in the history.
  const Reply reopened = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(layerNames(reopened), (std::vector<std::string>{"grid", "meuse_points"}));
  EXPECT_EQ(historyFolders(reopened), std::vector<std::string>{run}) << reopened["history"].dump();
  EXPECT_FALSE(lists(storedLayers(bundle), "meuse_points_gc_gc"));
  // Opened and saved here, the project goes on: the run stays listed.
  EXPECT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(historyFolders(send({{"op", "state"}})), std::vector<std::string>{run});
}

// Saving in place once the folder is gone names that folder (by its name, as
// every alert names a path), the cause, and Save As; nothing is written.
TEST(KestrowSharedProjectHostTest, SavingInPlaceInARenamedFolderNamesTheFolderThatIsGone) {
  meuseOnMap();
  const fs::path bundle = testFolder("saved") / "rename.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const fs::path renamed = testFolder("saved") / "renamed.kestrow";
  fs::rename(bundle, renamed);
  expectRefused(send, "morvex.workspace.the_project_s_folder_is_gone.5d2c8a", {{"folder", "rename.kestrow"}},
                renamed, readText(renamed / "project.json"));
  EXPECT_FALSE(fs::exists(bundle));
}

// The open project's folder renamed behind the host's back: saving in place
// cannot, but Save As, into an empty folder made for it, writes what is open
// (its layers, their styles, the display) and names the files of the old
// folder it could not copy.
TEST(KestrowSharedProjectHostTest, SaveAsWritesTheOpenStateOfAProjectWhoseFolderWasRenamed) {
  meuseOnMap();
  gcOn("zinc");
  const fs::path bundle = testFolder("saved") / "rename.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const std::string run = runFolders("gc").back().filename().string();
  const std::vector<std::string> open = layerNames(send({{"op", "state"}}));

  fs::rename(bundle, testFolder("saved") / "renamed.kestrow");
  EXPECT_EQ(send({{"op", "save_project"}})["saved"], false);

  const fs::path rescued = testFolder("saved") / "rescued.kestrow";
  fs::create_directories(rescued);
  const Reply saved = send({{"op", "save_project_as"}, {"path", rescued.string()}});
  ASSERT_EQ(saved["saved"], true) << saved.dump().substr(0, 800);
  const std::vector<Reply> told = alerts(saved);
  ASSERT_EQ(told.size(), 1u) << saved["effects"].dump();
  EXPECT_EQ(told[0]["title"], wording("morvex.workspace.some_files_could_not_be_copied.1f6a2e"));
  EXPECT_EQ(told[0]["text"], wording("morvex.workspace.the_project_s_folder_was_gone.9b3e71",
                                     {{"names", "data/meuse_points.gpkg\nruns/" + run}}));
  EXPECT_EQ(storedLayers(rescued), (std::vector<std::string>{open.rbegin(), open.rend()}));
  EXPECT_TRUE(fs::is_regular_file(rescued / "layouts/layout1.json"));
  // The new place is the project now: it saves in place again.
  EXPECT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(send({{"op", "state"}})["projectLabel"], "rescued");
}

// Every run the user has, whether it left a layer on the map (gc) or only its
// record (a run of tables and charts, here the sleeper), outlives the rename
// of the open project's folder: the history keeps listing it, and Save As,
// which cannot copy the folders that went with the old name, names each one.
TEST(KestrowSharedProjectHostTest, RunsOfARenamedProjectStayInTheHistoryAndSaveAsNamesEachOneItCouldNotCopy) {
  meuseOnMap();
  gcOn("zinc");
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  ASSERT_EQ(pressRun(s)["history"].size(), 1u);
  const fs::path bundle = testFolder("saved") / "moved.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const std::vector<std::string> listed = historyFolders(send({{"op", "state"}}));
  ASSERT_EQ(listed.size(), 2u) << send({{"op", "state"}})["history"].dump();
  const std::string gc = runFolders("gc").back().filename().string();
  const std::string sleeper = runFolders("sleeper").back().filename().string();

  fs::rename(bundle, testFolder("saved") / "moved away.kestrow");
  for (const Reply& after : {send({{"op", "state"}}), send({{"op", "save_project"}}), send({{"op", "state"}})}) {
    EXPECT_EQ(historyFolders(after), listed) << after["history"].dump();
  }
  // A run now would make a folder of the old name anew, without the project,
  // and list only itself: it is refused, and says why.
  const Reply refused = gcOn("copper");
  const Reply* status = withID(nodes(refused), "status");
  ASSERT_NE(status, nullptr) << nodes(refused).dump().substr(0, 800);
  EXPECT_EQ((*status)["text"],
            wording("morvex.workspace.nothing_runs_the_project_s_folder_is_gone.3c9a4f", {{"folder", "moved.kestrow"}}));
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_EQ(historyFolders(refused), listed);
  // So is a data tool, which writes its layer into the bundle's data folder.
  const Reply copied = meuseOnMap();
  const Reply* dataStatus = withID(nodes(copied), "status");
  ASSERT_NE(dataStatus, nullptr) << nodes(copied).dump().substr(0, 800);
  EXPECT_EQ((*dataStatus)["text"], (*status)["text"]);
  EXPECT_FALSE(fs::exists(bundle));

  const fs::path rescued = testFolder("saved") / "rescued.kestrow";
  const Reply saved = send({{"op", "save_project_as"}, {"path", rescued.string()}});
  ASSERT_EQ(saved["saved"], true) << saved.dump().substr(0, 800);
  const std::vector<Reply> told = alerts(saved);
  ASSERT_EQ(told.size(), 1u) << saved["effects"].dump();
  std::vector<std::string> runs = {"runs/" + gc, "runs/" + sleeper};
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(told[0]["text"], wording("morvex.workspace.the_project_s_folder_was_gone.9b3e71",
                                     {{"names", "data/meuse_points.gpkg\n" + runs[0] + "\n" + runs[1]}}));
}

// Save As after the open project's folder was renamed while open. Onto the
// folder under its new name it is a save in place: nothing there is deleted,
// and no alert asks to copy runs that are already there. Onto any other
// place the project is written from what is open, and the renamed folder,
// which still holds every run, is left alone.
struct SaveAsAfterRename {
  const char* name;
  const char* destination;  // in the test's "saved" folder
  bool anotherProject;      // a saved project stands at the destination
  bool namesWhatItLeftOut;
};

class KestrowSaveAsAfterRenameHostTest : public testing::TestWithParam<SaveAsAfterRename> {};

// The folders of the history's first group: the open project's runs.
std::vector<fs::path> currentRuns(const Reply& state) {
  std::vector<fs::path> out;
  if (state["history"].empty()) return out;
  for (const Reply& run : state["history"][0]["runs"]) out.push_back(run["folder"].get<std::string>());
  return out;
}

std::vector<std::string> sortedLayerNames(const Reply& state) {
  std::vector<std::string> names;
  for (const Reply& layer : state["layers"]) names.push_back(layer["name"]);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(KestrowSaveAsAfterRenameHostTest, KeepsEveryRunOfTheRenamedFolder) {
  const SaveAsAfterRename& c = GetParam();
  meuseOnMap();
  gcOn("zinc");
  gcOn("copper");
  const fs::path saved = testFolder("saved");
  const fs::path bundle = saved / "R.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const Reply before = send({{"op", "state"}});
  std::vector<std::string> runs = historyFolders(before);
  ASSERT_EQ(runs.size(), 2u) << before["history"].dump();
  std::sort(runs.begin(), runs.end());
  const std::vector<std::string> layers = sortedLayerNames(before);
  ASSERT_EQ(layers.size(), 3u) << before["layers"].dump();
  const fs::path destination = saved / c.destination;
  if (c.anotherProject) {
    // A copy is another folder holding the very same project.json.
    fs::copy(bundle, destination, fs::copy_options::recursive);
  }

  const fs::path renamed = saved / "R_new.kestrow";
  fs::rename(bundle, renamed);
  Reply reply = send({{"op", "save_project_as"}, {"path", destination.string()}});
  if (c.anotherProject) {
    // Another project is replaced only once the user said so.
    ASSERT_EQ(reply["saved"], false) << reply.dump().substr(0, 800);
    ASSERT_TRUE(reply["ask"].is_object()) << reply.dump().substr(0, 800);
    EXPECT_TRUE(alerts(reply).empty()) << reply["effects"].dump();
    reply = send({{"op", "save_project_as"}, {"path", destination.string()}, {"replace", true}});
  }
  ASSERT_EQ(reply["saved"], true) << reply.dump().substr(0, 800);

  for (const std::string& run : runs) {
    EXPECT_TRUE(fs::is_regular_file(renamed / "runs" / run / "run.json")) << run;
  }
  const std::vector<Reply> told = alerts(reply);
  if (c.namesWhatItLeftOut) {
    ASSERT_EQ(told.size(), 1u) << reply["effects"].dump();
    EXPECT_EQ(told[0]["text"],
              wording("morvex.workspace.the_project_s_folder_was_gone.9b3e71",
                      {{"names", "data/meuse_points.gpkg\nruns/" + runs[0] + "\nruns/" + runs[1]}}));
  } else {
    EXPECT_TRUE(told.empty()) << reply["effects"].dump();
    EXPECT_EQ(currentRuns(reply).size(), 2u) << reply["history"].dump();
    for (const fs::path& run : currentRuns(reply)) EXPECT_EQ(run.parent_path().parent_path(), renamed);
  }
  std::vector<std::string> stored = storedLayers(destination);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, layers);
  EXPECT_FALSE(fs::exists(bundle));

  // The renamed folder opens with its runs and every layer, whatever the
  // save wrote elsewhere.
  const Reply reopened = send({{"op", "open_project"}, {"path", renamed.string()}});
  EXPECT_TRUE(alerts(reopened).empty()) << reopened["effects"].dump();
  EXPECT_EQ(sortedLayerNames(reopened), layers);
  std::vector<std::string> listed;
  for (const fs::path& run : currentRuns(reopened)) {
    EXPECT_EQ(run.parent_path().parent_path(), renamed);
    listed.push_back(run.filename());
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, runs) << reopened["history"].dump();
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, KestrowSaveAsAfterRenameHostTest,
    testing::Values(SaveAsAfterRename{"TheRenamedFolderItself", "R_new.kestrow", false, false},
                    SaveAsAfterRename{"AFreshPath", "fresh.kestrow", false, true},
                    SaveAsAfterRename{"AnotherExistingProject", "other.kestrow", true, true}),
    ByName());

// A run folder deleted while the project is open: Save As cannot copy it,
// and says which, whether the run left a layer on the map (gc) or only its
// record (the sleeper), and nothing when every run is still there.
struct DeletedRuns {
  const char* name;
  bool gc;
  bool sleeper;
};

class KestrowSaveAsAfterADeletedRunHostTest : public testing::TestWithParam<DeletedRuns> {};

TEST_P(KestrowSaveAsAfterADeletedRunHostTest, NamesEveryRunItCouldNotCopy) {
  const DeletedRuns& c = GetParam();
  meuseOnMap();
  gcOn("zinc");
  pressRun(send({{"op", "tool"}, {"tool", "sleeper"}}));
  const fs::path bundle = testFolder("saved") / "open.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const std::string gc = runFolders("gc").back().filename().string();
  const std::string sleeper = runFolders("sleeper").back().filename().string();
  std::vector<std::string> deleted;
  if (c.gc) deleted.push_back("runs/" + gc);
  if (c.sleeper) deleted.push_back("runs/" + sleeper);
  std::sort(deleted.begin(), deleted.end());
  for (const std::string& run : deleted) fs::remove_all(bundle / run);
  send({{"op", "state"}});

  const fs::path copy = testFolder("saved") / "copy.kestrow";
  const Reply saved = send({{"op", "save_project_as"}, {"path", copy.string()}});
  ASSERT_EQ(saved["saved"], true) << saved.dump().substr(0, 800);
  const std::vector<Reply> told = alerts(saved);
  if (deleted.empty()) {
    EXPECT_TRUE(told.empty()) << saved["effects"].dump();
    return;
  }
  std::string names;
  for (const std::string& run : deleted) names += (names.empty() ? "" : "\n") + run;
  ASSERT_EQ(told.size(), 1u) << saved["effects"].dump();
  EXPECT_EQ(told[0]["title"], wording("morvex.workspace.some_files_could_not_be_copied.1f6a2e"));
  EXPECT_EQ(told[0]["text"], wording("morvex.workspace.these_files_were_no_longer.52b9e4", {{"names", names}}));
  // The layer made from a lost run stays in the project, as the message says.
  EXPECT_TRUE(lists(storedLayers(copy), "meuse_points_gc_gc"));
}

INSTANTIATE_TEST_SUITE_P(Deleted, KestrowSaveAsAfterADeletedRunHostTest,
                         testing::Values(DeletedRuns{"None", false, false}, DeletedRuns{"TheRunOfALayer", true, false},
                                         DeletedRuns{"ARunOfRecordsOnly", false, true},
                                         DeletedRuns{"Both", true, true}),
                         ByName());

// The other window's save is kept however this window's save reaches the
// project's folder: in place, or by Save As onto the folder under the name
// it was given while open. The refusal names the runs this window already
// wrote there.
struct SecondSave {
  const char* name;
  bool renamed;
  bool runSince;
};

class KestrowSecondSaveHostTest : public testing::TestWithParam<SecondSave> {};

TEST_P(KestrowSecondSaveHostTest, KeepsTheOtherWindowsSave) {
  const SecondSave& c = GetParam();
  meuseOnMap();
  const fs::path bundle = testFolder("saved") / "shared.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  BridgeExports other = BridgeExports::loadCopy(testFolder("second"));
  const auto sendOther = [&](const Reply& request) { return parsedReply(other.text(request.dump().c_str())); };
  ASSERT_EQ(layerNames(sendOther({{"op", "open_project"}, {"path", bundle.string()}})),
            std::vector<std::string>{"meuse_points"});
  const fs::path grid = testFolder("data") / "grid.tif";
  writeGrid(grid);
  sendOther({{"op", "add_data"}, {"paths", {grid.string()}}});
  ASSERT_EQ(sendOther({{"op", "save_project"}})["saved"], true);
  // A run after the other's save: its folder is written, its layer is not.
  std::string run;
  if (c.runSince) {
    gcOn("zinc");
    ASSERT_EQ(runFolders("gc").size(), 1u);
    run = runFolders("gc").back().filename().string();
  }
  const fs::path folder = c.renamed ? testFolder("saved") / "renamed.kestrow" : bundle;
  if (c.renamed) fs::rename(bundle, folder);
  const std::string otherSave = readText(folder / "project.json");

  for (const char* lang : {"zh-Hans", "en"}) {
    SCOPED_TRACE(lang);
    const std::string language = std::string(lang) == "en" ? "en" : "zh";
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply refused = c.renamed ? send({{"op", "save_project_as"}, {"path", folder.string()}})
                                    : send({{"op", "save_project"}});
    EXPECT_EQ(refused["saved"], false);
    EXPECT_FALSE(refused.contains("ask"));
    const std::vector<Reply> told = alerts(refused);
    ASSERT_EQ(told.size(), 1u) << refused["effects"].dump();
    EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135", {}, language));
    const std::string name = folder.stem().string();
    EXPECT_EQ(told[0]["text"],
              c.runSince ? wording("morvex.workspace.was_changed_on_disk_runs_kept.e81f3b",
                                   {{"name", name}, {"runs", "runs/" + run}}, language)
                         : wording("morvex.workspace.was_changed_on_disk_since.7d4e02", {{"name", name}}, language));
    EXPECT_EQ(readText(folder / "project.json"), otherSave) << "the other save was written over";
  }
  EXPECT_TRUE(lists(storedLayers(folder), "grid"));
}

INSTANTIATE_TEST_SUITE_P(Saves, KestrowSecondSaveHostTest,
                         testing::Values(SecondSave{"InPlace", false, false}, SecondSave{"InPlaceAfterARun", false, true},
                                         SecondSave{"OntoTheRenamedFolder", true, false},
                                         SecondSave{"OntoTheRenamedFolderAfterARun", true, true}),
                         ByName());

}  // namespace
}  // namespace kestrow::host_testing
