// A host saving the project under a new name with "save_project_as": the
// bundle written where the user chose, its runs in the history from there,
// an earlier bundle at that place replaced, and the refusals. Each case is a
// process of its own with fresh XDG folders and the real worker.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  writeSleeperTool(tools);
}

namespace {

Reply saveAs(const std::string& path) { return send({{"op", "save_project_as"}, {"path", path}}); }

// The run folders the history lists, in its order.
std::vector<std::string> historyFolders(const Reply& state) {
  std::vector<std::string> out;
  for (const Reply& group : state["history"]) {
    for (const Reply& run : group["runs"]) out.push_back(run["folder"]);
  }
  return out;
}

TEST(KestrowProjectHostTest, SavedAsANewBundleWhoseRunsTheHistoryListsFromThere) {
  meuseOnMap();
  const Reply ran = opgdRun();
  ASSERT_EQ(historyFolders(ran).size(), 1u) << ran["history"].dump();
  const fs::path before = historyFolders(ran)[0];

  const fs::path bundle = testFolder("places") / "meuse-opgd.kestrow";
  const Reply s = saveAs(bundle.string());
  ASSERT_EQ(s.value("ok", false), true) << s.dump();
  EXPECT_EQ(s["saved"], true);
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(s["projectLabel"], "meuse-opgd");
  // The run moved with the project: the history names it inside the new
  // bundle, and its record and log are there.
  const std::vector<std::string> folders = historyFolders(s);
  ASSERT_EQ(folders.size(), 1u) << s["history"].dump();
  EXPECT_EQ(fs::path(folders[0]), bundle / "runs" / before.filename());
  const nlohmann::json record = readJSON(fs::path(folders[0]) / "run.json");
  EXPECT_EQ(record["status"], "ok");
  EXPECT_TRUE(fs::is_regular_file(fs::path(folders[0]) / "log.txt"));
  EXPECT_TRUE(fs::is_regular_file(bundle / "layouts/layout1.json"));
  // The points the data tool wrote into the project came along, named
  // relative to the new bundle.
  const nlohmann::json project = readJSON(bundle / "project.json");
  ASSERT_FALSE(project["layers"].empty()) << project.dump();
  for (const nlohmann::json& layer : project["layers"]) {
    const std::string path = layer["source"]["path"];
    EXPECT_FALSE(fs::path(path).is_absolute()) << path;
    EXPECT_TRUE(fs::exists(bundle / path)) << path;
  }
  // A picked run is found under its new folder.
  const Reply picked = send({{"op", "history_select"}, {"folder", folders[0]}});
  EXPECT_EQ(picked["history"][0]["runs"][0]["selected"], true) << picked["history"].dump();
}

TEST(KestrowProjectHostTest, ABundleAlreadyAtThePlaceIsReplacedWhole) {
  meuseOnMap();
  opgdRun();
  const fs::path bundle = testFolder("places") / "again.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  ASSERT_EQ(saveAs((testFolder("places") / "elsewhere.kestrow").string())["saved"], true);
  // What only the bundle left behind holds, as an earlier session's would.
  writeFile(bundle / "stale.txt", "from before");
  fs::create_directories(bundle / "runs/stale-run");

  const Reply s = saveAs(bundle.string());
  EXPECT_EQ(s["saved"], true) << s["effects"].dump();
  EXPECT_FALSE(fs::exists(bundle / "stale.txt"));
  EXPECT_FALSE(fs::exists(bundle / "runs/stale-run"));
  const std::vector<std::string> folders = historyFolders(s);
  ASSERT_EQ(folders.size(), 1u) << s["history"].dump();
  EXPECT_EQ(fs::path(folders[0]).parent_path(), bundle / "runs");
  EXPECT_TRUE(fs::is_regular_file(fs::path(folders[0]) / "run.json"));
  // Nothing of the copy is left beside the bundle.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(testFolder("places"))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"again.kestrow", "elsewhere.kestrow"}));
}

TEST(KestrowProjectHostTest, ThePathEndsInTheBundleExtension) {
  const struct {
    std::string path;
    std::string folder;
    std::string label;
  } cases[] = {
      {"plain", "plain.kestrow", "plain"},
      {"Loud.KESTROW", "Loud.KESTROW", "Loud"},
      {"notes.txt", "notes.kestrow", "notes"},
      // A trailing separator still names the folder, not a bundle inside it.
      {"slash.kestrow/", "slash.kestrow", "slash"},
  };
  for (const auto& c : cases) {
    const Reply s = saveAs((testFolder("places") / c.path).string());
    EXPECT_EQ(s["saved"], true) << c.path << " " << s["effects"].dump();
    EXPECT_EQ(s["projectLabel"], c.label) << c.path;
    EXPECT_TRUE(fs::is_regular_file(testFolder("places") / c.folder / "project.json")) << c.path;
  }
  EXPECT_FALSE(fs::exists(testFolder("places") / "slash.kestrow/.kestrow"));
}

TEST(KestrowProjectHostTest, AMissingPathFailsTheCommandAndAnUnsavablePlaceAlerts) {
  const std::string untitled = wording("morvex.workspace.untitled_project.11f442");
  for (const Reply& request : {Reply{{"op", "save_project_as"}}, Reply{{"op", "save_project_as"}, {"path", ""}},
                               Reply{{"op", "save_project_as"}, {"path", 5}}}) {
    const Reply r = send(request);
    EXPECT_EQ(r.value("ok", true), false) << request.dump();
    EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", "path"}}))
        << r.dump();
    EXPECT_FALSE(r["error"]["zh"].get<std::string>().empty());
  }
  // A folder of other files is no place for a bundle: it stays as it was.
  const fs::path taken = testFolder("places") / "taken.kestrow";
  writeFile(taken / "mine.txt", "the user's");
  const Reply s = saveAs(taken.string());
  EXPECT_EQ(s.value("ok", false), true) << s.dump();
  EXPECT_EQ(s["saved"], false);
  const std::vector<Reply> shown = alerts(s);
  ASSERT_EQ(shown.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(shown[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135"));
  EXPECT_EQ(s["projectLabel"], untitled);
  EXPECT_EQ(readText(taken / "mine.txt"), "the user's");
  EXPECT_FALSE(fs::exists(taken / "project.json"));

  // A folder that is not there: the cause, not the library's English.
  const fs::path nowhere = testFolder("places") / "none" / "deeper" / "x.kestrow";
  const Reply lost = saveAs(nowhere.string());
  EXPECT_EQ(lost["saved"], false);
  ASSERT_EQ(alerts(lost).size(), 1u) << lost["effects"].dump();
  const std::string text = alerts(lost)[0]["text"];
  EXPECT_EQ(text.find("filesystem error"), std::string::npos) << text;
  EXPECT_EQ(text.find("No such file"), std::string::npos) << text;
}

TEST(KestrowProjectHostTest, WhileAToolComputesTheSaveAnswersBusy) {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  s = act(action(withID(nodes(s), "param:seconds")), "30");
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
  const fs::path bundle = testFolder("places") / "during.kestrow";
  {
    ComputingRun computing;
    ASSERT_EQ(computing.state()["running"], true);
    const Reply refused = saveAs(bundle.string());
    EXPECT_EQ(refused.value("ok", false), true) << refused.dump();
    EXPECT_EQ(refused["saved"], false);
    const std::vector<Reply> shown = alerts(refused);
    ASSERT_EQ(shown.size(), 1u) << refused["effects"].dump();
    EXPECT_EQ(shown[0]["title"], wording("morvex.mainwindow.a_tool_is_running.0aceb8"));
  }
  EXPECT_FALSE(fs::exists(bundle));
}

}  // namespace
}  // namespace kestrow::host_testing
