// A host saving the project under a new name with "save_project_as": the
// bundle written where the user chose, its runs in the history from there,
// an earlier bundle at that place replaced, and the refusals. Each case is a
// process of its own with fresh XDG folders and the real worker.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <set>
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

std::size_t historyFolderCount(const Reply& state) { return historyFolders(state).size(); }

// The reply of opening `bundle` afresh in a session in `language`; the
// session is in English again after it.
Reply openedIn(const std::string& language, const fs::path& bundle) {
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  const Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
  send({{"op", "set_language"}, {"lang", "en"}});
  return s;
}

// Opens `bundle` holding `document` in a session in `language`: its one
// alert is titled `title` and says `head` over `line`; a save then records
// the layer's files as `files`.
void opensWithOneNoteAndSavesTheFiles(const fs::path& bundle, const nlohmann::json& document, const std::string& language,
                                      const std::string& title, const std::string& head, const std::string& line,
                                      const nlohmann::json& files) {
  const fs::path file = bundle / "project.json";
  writeFile(file, document.dump(2));
  const Reply s = openedIn(language, bundle);
  const std::vector<Reply> told = alerts(s);
  ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(told[0]["title"], wording(title, {}, language));
  EXPECT_EQ(told[0]["text"], wording(head, {}, language) + "\n" + line);
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(readJSON(file)["layers"][0]["source"]["files"], files);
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

TEST(KestrowProjectHostTest, ABundleAlreadyAtThePlaceIsReplacedWholeOnceTheUserSaidSo) {
  meuseOnMap();
  opgdRun();
  const fs::path bundle = testFolder("places") / "again.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  ASSERT_EQ(saveAs((testFolder("places") / "elsewhere.kestrow").string())["saved"], true);
  // What only the bundle left behind holds, as an earlier session's would.
  writeFile(bundle / "stale.txt", "from before");
  fs::create_directories(bundle / "runs/stale-run");

  const Reply asked = saveAs(bundle.string());
  ASSERT_EQ(asked["saved"], false) << asked["effects"].dump();
  ASSERT_TRUE(asked["ask"].is_object()) << asked.dump().substr(0, 800);
  EXPECT_TRUE(fs::exists(bundle / "stale.txt"));
  const Reply s = send({{"op", "save_project_as"}, {"path", bundle.string()}, {"replace", true}});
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
  // A path of another kind is said to be one, not missing.
  const std::string lacks = wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", "path"}});
  for (const auto& [request, said] : std::vector<std::pair<Reply, std::string>>{
           {Reply{{"op", "save_project_as"}}, lacks},
           // Sent empty, it is a path of no file.
           {Reply{{"op", "save_project_as"}, {"path", ""}}, wording("kestrowbridge.bridge.the_path_is_empty.8c1f20")},
           {Reply{{"op", "save_project_as"}, {"path", 5}}, "In this request, “path” is 5, but must be a text."}}) {
    const Reply r = send(request);
    EXPECT_EQ(r.value("ok", true), false) << request.dump();
    EXPECT_EQ(r["error"]["en"], said) << r.dump();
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

// Every file and folder under `folder`, with the bytes of each file.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readText(e.path()) : "/";
  }
  return out;
}

// What stands at the place a Save As goes to, and what the host hears. The
// open project, with an opgd run, is saved at outer.kestrow/open.kestrow.
struct SaveAsPlace {
  const char* name;
  const char* destination;  // in the test's "places" folder
  // Makes what stands there, given the open bundle.
  std::function<void(const fs::path& destination, const fs::path& open)> make;
  enum Heard { saved, asked, notAProject, holdsTheOpenProject } heard;
};

class KestrowSaveAsPlaceHostTest : public testing::TestWithParam<SaveAsPlace> {};

// Another saved project, with the open one's run: what replacing it deletes.
void anotherProject(const fs::path& destination, const fs::path& open) {
  fs::copy(open, destination, fs::copy_options::recursive);
  writeFile(destination / "runs/mine.txt", "its own");
}

TEST_P(KestrowSaveAsPlaceHostTest, ReplacesAnotherProjectOnlyOnceTheUserSaidSo) {
  const SaveAsPlace& c = GetParam();
  meuseOnMap();
  opgdRun();
  const fs::path open = testFolder("places") / "outer.kestrow" / "open.kestrow";
  fs::create_directories(open.parent_path());
  ASSERT_EQ(saveAs(open.string())["saved"], true);
  const fs::path destination = c.destination[0] ? testFolder("places") / c.destination : open;
  if (c.make) c.make(destination, open);
  const std::map<std::string, std::string> before = tree(testFolder("places"));
  const std::string name = destination.filename().string();

  if (c.heard == SaveAsPlace::asked) {
    // The question comes first, in the language in force, and nothing is
    // written: the project there keeps its runs.
    for (const char* lang : {"zh-Hans", "en"}) {
      SCOPED_TRACE(lang);
      const std::string language = std::string(lang) == "en" ? "en" : "zh";
      send({{"op", "set_language"}, {"lang", lang}});
      const Reply s = saveAs(destination.string());
      EXPECT_EQ(s["saved"], false);
      EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
      const Reply expected{
          {"question", wording("kestrowbridge.appproject.already_exists_replace_it.c4e2a9", {{"name", name}}, language)},
          {"text", wording("kestrowbridge.appproject.it_is_another_kestrow_project.7b15e0", {}, language)},
          {"buttons",
           {wording("kestrowbridge.appproject.replace.93d0c6", {}, language),
            wording("morvex.displaycrsmenu.cancel.5eebbb", {}, language)}},
          {"path", destination.string()}};
      EXPECT_EQ(nlohmann::json::parse(s["ask"].dump()), nlohmann::json::parse(expected.dump())) << s["ask"].dump();
      EXPECT_EQ(s["projectLabel"], "open");
      EXPECT_EQ(tree(testFolder("places")), before);
    }
    // Replace: the request again with the user's word.
    const Reply s = send({{"op", "save_project_as"}, {"path", destination.string()}, {"replace", true}});
    ASSERT_EQ(s["saved"], true) << s["effects"].dump();
    EXPECT_FALSE(s.contains("ask"));
    EXPECT_EQ(s["projectLabel"], destination.stem().string());
    EXPECT_FALSE(fs::exists(destination / "runs/mine.txt"));
    EXPECT_TRUE(fs::is_regular_file(destination / "project.json"));
    return;
  }
  const Reply s = saveAs(destination.string());
  EXPECT_FALSE(s.contains("ask")) << s["ask"].dump();
  const std::vector<Reply> told = alerts(s);
  if (c.heard == SaveAsPlace::saved) {
    EXPECT_EQ(s["saved"], true) << s["effects"].dump();
    EXPECT_TRUE(told.empty()) << s["effects"].dump();
    EXPECT_EQ(s["projectLabel"], destination.stem().string());
    EXPECT_TRUE(fs::is_regular_file(destination / "project.json"));
    return;
  }
  EXPECT_EQ(s["saved"], false);
  ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135"));
  if (c.heard == SaveAsPlace::holdsTheOpenProject) {
    EXPECT_EQ(told[0]["text"],
              wording("morvex.workspace.holds_the_open_project.4a8d17", {{"path", name}, {"name", "open.kestrow"}}));
  } else {
    EXPECT_EQ(told[0]["text"], wording("morvex.workspace.the_destination_is_not_an.3f7a1c", {{"path", name}}));
  }
  EXPECT_EQ(s["projectLabel"], "open");
  EXPECT_EQ(tree(testFolder("places")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Places, KestrowSaveAsPlaceHostTest,
    testing::Values(
        SaveAsPlace{"Nothing", "new.kestrow", nullptr, SaveAsPlace::saved},
        SaveAsPlace{"AnEmptyFolder", "empty.kestrow",
                    [](const fs::path& d, const fs::path&) { fs::create_directories(d); }, SaveAsPlace::saved},
        SaveAsPlace{"TheOpenProjectsOwnFolder", "", nullptr, SaveAsPlace::saved},
        SaveAsPlace{"AnotherProject", "other.kestrow", anotherProject, SaveAsPlace::asked},
        // A folder of its own inside does not make a project any less one.
        SaveAsPlace{"AnotherProjectHoldingAFolderMore", "other.kestrow",
                    [](const fs::path& d, const fs::path& open) {
                      anotherProject(d, open);
                      fs::create_directories(d / "notes");
                    },
                    SaveAsPlace::asked},
        SaveAsPlace{"AFolderOfOtherFiles", "taken.kestrow",
                    [](const fs::path& d, const fs::path&) { writeFile(d / "mine.txt", "the user's"); },
                    SaveAsPlace::notAProject},
        // The project folder that holds the open project: replacing it
        // would delete the very project being saved.
        SaveAsPlace{"AProjectHoldingTheOpenOne", "outer.kestrow",
                    [](const fs::path& d, const fs::path& open) {
                      fs::copy_file(open / "project.json", d / "project.json");
                      fs::create_directories(d / "runs");
                    },
                    SaveAsPlace::holdsTheOpenProject},
        SaveAsPlace{"AFolderHoldingTheOpenOne", "outer.kestrow", nullptr, SaveAsPlace::holdsTheOpenProject}),
    [](const testing::TestParamInfo<SaveAsPlace>& info) { return std::string(info.param.name); });

// The language change that saves the project first asks the same question
// before it replaces another project, and changes nothing until then.
TEST(KestrowProjectHostTest, TheLanguageChangesSaveAsksBeforeItReplacesAnotherProject) {
  meuseOnMap();
  opgdRun();
  const fs::path open = testFolder("places") / "open.kestrow";
  ASSERT_EQ(saveAs(open.string())["saved"], true);
  const fs::path other = testFolder("places") / "other.kestrow";
  anotherProject(other, open);
  const std::map<std::string, std::string> before = tree(other);
  const Reply s = send({{"op", "language_apply"}, {"index", 0}, {"save", true}, {"path", other.string()}});
  EXPECT_EQ(s["relaunch"], false) << s.dump().substr(0, 800);
  ASSERT_TRUE(s["ask"].is_object()) << s.dump().substr(0, 800);
  EXPECT_EQ(s["ask"]["question"],
            wording("kestrowbridge.appproject.already_exists_replace_it.c4e2a9", {{"name", "other.kestrow"}}));
  EXPECT_EQ(tree(other), before);
  const Reply replaced =
      send({{"op", "language_apply"}, {"index", 0}, {"save", true}, {"path", other.string()}, {"replace", true}});
  EXPECT_EQ(replaced["relaunch"], true) << replaced.dump().substr(0, 800);
  EXPECT_FALSE(fs::exists(other / "runs/mine.txt"));
}

// A project's folder may have a name of up to the platform's longest file
// name, its extension included, whatever the save makes beside it on the
// way; a longer one, or one the extension makes longer, is refused before
// anything is written. The files inside have names of their own and take
// nothing from it; only the path leaves room for them.
TEST(KestrowProjectHostTest, AProjectFolderNameMayTakeTheLongestFileName) {
  const std::size_t longest = 255;  // NAME_MAX on Linux
  const std::string han = "长";      // three bytes in UTF-8
  std::string chinese;
  while (chinese.size() + han.size() + 8 <= longest) chinese += han;
  const struct {
    std::string asked;   // the name the host sends
    std::string folder;  // the bundle's name then, or empty when refused
  } cases[] = {
      {std::string(240 - 8, 'x') + ".kestrow", std::string(240 - 8, 'x') + ".kestrow"},
      {std::string(248 - 8, 'y') + ".kestrow", std::string(248 - 8, 'y') + ".kestrow"},
      {std::string(longest - 8, 'z') + ".kestrow", std::string(longest - 8, 'z') + ".kestrow"},
      {chinese + ".kestrow", chinese + ".kestrow"},
      {std::string(longest - 8, 'n'), std::string(longest - 8, 'n') + ".kestrow"},
      {std::string(longest - 7, 'a') + ".kestrow", ""},
      // The extension the save adds makes it one too long.
      {std::string(longest - 7, 'b'), ""},
  };
  meuseOnMap();
  opgdRun();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked.size()) + " bytes: " + c.asked.substr(0, 12));
    const fs::path places = testFolder("places");
    const Reply s = saveAs((places / c.asked).string());
    if (!c.folder.empty()) {
      ASSERT_EQ(c.folder.size() <= longest, true);
      EXPECT_EQ(s["saved"], true) << s["effects"].dump();
      EXPECT_TRUE(fs::is_regular_file(places / c.folder / "project.json"));
      EXPECT_EQ(historyFolderCount(s), 1u) << s["history"].dump();
    } else {
      EXPECT_EQ(s["saved"], false);
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      const std::string named = c.asked.ends_with(".kestrow") ? c.asked : c.asked + ".kestrow";
      EXPECT_EQ(told[0]["text"], wording("toolkit.filefailure.cannot_be_written_name_too_long.ec2afd", {{"file", named}}));
    }
    // Nothing of a save is left beside the bundles.
    for (const auto& e : fs::directory_iterator(places)) {
      EXPECT_TRUE(e.path().extension() == ".kestrow") << e.path().filename();
    }
  }
}

// A project folder deep in folders is refused where the files the project
// writes inside it would not fit in a path; just above that it is saved.
TEST(KestrowProjectHostTest, AProjectFolderLeavesRoomInItsPathForTheFilesInside) {
  const std::size_t longestPath = 4096;  // PATH_MAX on Linux
  const std::size_t inside = std::string("/data/").size() + 255;
  fs::path deep = testFolder("places");
  while (deep.string().size() + 201 + 40 + inside < longestPath) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  // The longest path that leaves the room, and one byte more.
  const std::size_t fits = longestPath - 1 - inside - deep.string().size() - 1;
  meuseOnMap();
  opgdRun();
  const fs::path roomy = deep / (std::string(fits - 8, 'r') + ".kestrow");
  ASSERT_EQ(roomy.string().size() + inside, longestPath - 1);
  const Reply saved = saveAs(roomy.string());
  EXPECT_EQ(saved["saved"], true) << saved["effects"].dump();
  EXPECT_TRUE(fs::is_regular_file(roomy / "project.json"));
  const fs::path cramped = deep / (std::string(fits - 7, 'c') + ".kestrow");
  const Reply refused = saveAs(cramped.string());
  EXPECT_EQ(refused["saved"], false);
  ASSERT_EQ(alerts(refused).size(), 1u) << refused["effects"].dump();
  EXPECT_EQ(alerts(refused)[0]["text"], wording("toolkit.filefailure.cannot_be_written_name_too_long.ec2afd",
                                                {{"file", cramped.filename().string()}}));
  EXPECT_FALSE(fs::exists(cramped));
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

// A run whose record is damaged (a key named twice, cut short) is said on
// opening in the user's language; its folder and file stay as they are, and
// a save leaves them so.
TEST(KestrowProjectHostTest, ARunWhoseRecordCannotBeReadIsSaidAndLeftAsItStands) {
  meuseOnMap();
  const Reply ran = opgdRun();
  ASSERT_EQ(historyFolders(ran).size(), 1u) << ran["history"].dump();
  const fs::path bundle = testFolder("damaged-runs") / "runs.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path run = bundle / "runs" / fs::path(historyFolders(ran)[0]).filename();
  const std::string sound = readText(run / "run.json");
  const struct {
    std::string what, bytes;
  } cases[] = {
      {"a repeated key", "{\"zD\":1,\"zD\":2," + sound.substr(1)},
      {"a truncated file", sound.substr(0, sound.size() / 2)},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + " in " + language);
      send({{"op", "set_language"}, {"lang", language}});
      writeFile(run / "run.json", c.bytes);
      send({{"op", "new_project"}});
      const Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      // One run, said as one.
      EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.a_run_could_not_be_read.b27f14", {}, language));
      EXPECT_EQ(told[0]["text"], wording("kestrowbridge.appproject.its_run_json_is_damaged.0e6d5a", {}, language) + "\n" +
                                     run.filename().string());
      EXPECT_EQ(historyFolderCount(s), 0u) << s["history"].dump();
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      EXPECT_EQ(readText(run / "run.json"), c.bytes);
    }
  }
  // Put back, it is listed again and nothing is said.
  writeFile(run / "run.json", sound);
  send({{"op", "new_project"}});
  const Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(historyFolderCount(s), 1u);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The print layout file edited by hand or by another version: the page shows
// the default where it cannot read the file, the open says so in the user's
// language, and what was read and not shown is written back by every change
// of the layout until the user changes that setting (a file that reads as no
// layout at all stays as it stands until the layout changes).
TEST(KestrowProjectHostTest, ALayoutFileNotReadIsSaidAndWrittenBackAsReadUntilChanged) {
  meuseOnMap();
  const fs::path bundle = testFolder("layouts") / "lz.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "layouts" / "layout1.json";
  const nlohmann::json sound = readJSON(file);
  ASSERT_TRUE(sound.contains("panels") && sound["panels"].size() == 1u) << sound.dump();
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<std::string> named;  // empty: the file is no layout
  };
  nlohmann::json badKind = sound;
  badKind["title"] = "Mein Titel";
  badKind["fontSize"] = "acht";
  nlohmann::json future = sound;
  future["title"] = "Mein Titel";
  future["layoutFuture"] = 1;
  future["panels"][0]["panelFuture"] = true;
  // Panels past those the page holds, one of them no panel at all.
  nlohmann::json morePanels = sound;
  morePanels["panels"].push_back({{"kind", "map"}, {"layers", {"x"}}});
  morePanels["panels"].push_back(5);
  nlohmann::json nulled = sound;
  nulled["graticule"] = nullptr;
  nlohmann::json futureNulls = sound;
  futureNulls["layoutFuture"] = nullptr;
  futureNulls["panels"][0]["panelFuture"] = nullptr;
  std::string repeated = sound.dump();
  repeated.replace(repeated.find("\"font\":"), 7, "\"font\":\"Helvetica\",\"font\":");
  const std::vector<Case> cases{
      {"a value of the wrong kind", badKind.dump(2), {"/fontSize", "/title"}},
      {"members of another version", future.dump(2), {"/layoutFuture", "/panels/0/panelFuture"}},
      {"panels past those read", morePanels.dump(2), {"/panels/1/kind", "/panels/1/layers/0", "/panels/2"}},
      {"a setting stored as null", nulled.dump(2), {"/graticule"}},
      {"members of another version stored as null", futureNulls.dump(2), {"/layoutFuture", "/panels/0/panelFuture"}},
      {"a repeated key", repeated, {}},
      {"a truncated file", sound.dump(2).substr(0, 40), {}},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + " in " + language);
      send({{"op", "set_language"}, {"lang", language}});
      writeFile(file, c.bytes);
      send({{"op", "new_project"}});
      Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      if (c.named.empty()) {
        EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.the_layout_could_not_be_read.4e7b19", {}, language));
        EXPECT_EQ(told[0]["text"], wording("kestrowbridge.appproject.its_layout_file_is_no_layout.b0c6d2", {}, language));
      } else {
        // In the form of the count of the settings named.
        const bool one = c.named.size() == 1;
        EXPECT_EQ(told[0]["title"], wording(one ? "kestrowbridge.appproject.a_layout_setting_is_not.86b3f0"
                                                : "kestrowbridge.appproject.some_layout_settings_are_not.1f8c35",
                                            {}, language));
        std::string text = wording(one ? "kestrowbridge.appproject.its_layout_file_holds_a_setting.2e95c4"
                                       : "kestrowbridge.appproject.its_layout_file_holds_settings.9d2a47",
                                   {}, language);
        for (const std::string& pointer : c.named) text += "\n" + pointer;
        EXPECT_EQ(told[0]["text"], text);
      }
      // A save and Save As leave it as read.
      ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
      if (c.named.empty()) {
        EXPECT_EQ(readText(file), c.bytes);
      } else {
        nlohmann::json now = readJSON(file);
        EXPECT_EQ(now, nlohmann::json::parse(c.bytes)) << now.dump();
      }
      send({{"op", "page"}, {"page", 1}});
      s = send({{"op", "layout_drag"}, {"dx", 20}, {"dy", -5}});
      ASSERT_EQ(s.value("ok", false), true) << s.dump().substr(0, 400);
      if (c.named.empty()) {
        // Changed: written whole, as the page shows it, and so on.
        EXPECT_EQ(readJSON(file)["font"], "Helvetica");
        EXPECT_TRUE(readJSON(file)["panels"][0].contains("extent"));
        send({{"op", "layout_drag"}, {"dx", -20}, {"dy", 5}});
        EXPECT_EQ(readJSON(file)["font"], "Helvetica");
        continue;
      }
      const nlohmann::json dragged = readJSON(file);
      EXPECT_TRUE(dragged["panels"][0].contains("extent")) << dragged.dump();
      const nlohmann::json read = nlohmann::json::parse(c.bytes);
      for (const std::string& pointer : c.named) {
        const nlohmann::json::json_pointer at(pointer);
        EXPECT_EQ(dragged[at], read[at]) << pointer;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Members of project.json this version does not read, or not as they stand
// (a number of the wrong kind, a style stored as null, layout files beside
// the one it keeps), are named on opening, and every save writes each back
// with the text it was read with: an integer stays an integer, every digit.
TEST(KestrowProjectHostTest, AMemberNotReadIsNamedAndSavedWithTheTextItWasReadWith) {
  meuseOnMap();
  const fs::path bundle = testFolder("kept") / "kept.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  const nlohmann::json saved = readJSON(file);
  ASSERT_TRUE(saved["layers"][0]["source"].contains("files")) << saved.dump();
  ASSERT_TRUE(saved["layers"][0]["style"].is_object()) << saved.dump();
  nlohmann::json edited = saved;
  edited["layers"][0]["source"]["files"][0]["mtime"] = 123;
  edited["layers"][0]["style"]["fill"] = 123;
  edited["layouts"] = {"layouts/layout1.json", "layouts/zwei.json"};
  edited["layers"][0]["name"] = std::string("Mess\0punkte", 12);
  std::string text = edited.dump(2);
  const std::string zukunft = "[9007199254740993, 12345678901234567890, 1.0000000000000002, 7, {\"x\": 1}]";
  text.insert(text.rfind('}'), ",\"zukunft\": " + zukunft);
  nlohmann::json nulled = saved;
  nulled["layers"][0]["style"] = nullptr;
  nlohmann::json nullSettings = saved;
  nullSettings["layers"][0]["style"]["fill"] = nullptr;
  // Members of another version stored as null, at every depth, beside a
  // field read as absent when null.
  nlohmann::json nullMembers = saved;
  nullMembers["zukunft"] = nullptr;
  nullMembers["layers"][0]["layerFuture"] = nullptr;
  nullMembers["layers"][0]["source"]["sourceFuture"] = nullptr;
  nullMembers["layers"][0]["source"]["files"][0]["fileFuture"] = nullptr;
  nullMembers["layers"][0]["source"]["sublayer"] = nullptr;
  // A layer whose file is gone keeps its entry whole, and is named alike.
  nlohmann::json missing = saved;
  missing["layers"][0]["source"]["path"] = "gone/gone.gpkg";
  missing["layers"][0]["style"]["classes"] = 2.5;
  missing["layers"][0]["opacity"] = 0.5;
  const std::string layer = saved["layers"][0]["name"];
  // Each named by its pointer, and a layer's by its layer's name and its
  // place within the layer.
  const struct {
    std::string what, text, layer;
    std::vector<std::pair<std::string, std::string>> named;
  } cases[] = {
      {"unknown members, numbers and layouts", text, "Mess\\u0000punkte\\u0000",
       {{"/layers/0/name", "name"},
        {"/layers/0/source/files/0/mtime", "mtime of file 1"},
        {"/layers/0/style/fill", "style.fill"},
        {"/layouts/1", ""},
        {"/zukunft", ""}}},
      {"a style stored as null", nulled.dump(2), layer, {{"/layers/0/style", "style"}}},
      {"a style setting stored as null", nullSettings.dump(2), layer, {{"/layers/0/style/fill", "style.fill"}}},
      {"unknown members stored as null", nullMembers.dump(2), layer,
       {{"/layers/0/layerFuture", "layerFuture"},
        {"/layers/0/source/files/0/fileFuture", "fileFuture of file 1"},
        {"/layers/0/source/sourceFuture", "source.sourceFuture"},
        {"/zukunft", ""}}},
      {"a layer whose file is missing", missing.dump(2), layer,
       {{"/layers/0/opacity", "opacity"}, {"/layers/0/style/classes", "style.classes"}}},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + " in " + language);
      send({{"op", "set_language"}, {"lang", language}});
      writeFile(file, c.text);
      const nlohmann::json read = nlohmann::json::parse(c.text);
      send({{"op", "new_project"}});
      Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
      std::vector<Reply> told = alerts(s);
      // The missing file is said on its own, of its one layer.
      std::erase_if(told, [&](const Reply& a) {
        return a["title"] == wording("kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53", {}, language);
      });
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      // In the form of the count of the settings named.
      const bool one = c.named.size() == 1;
      EXPECT_EQ(told[0]["title"], wording(one ? "kestrowbridge.appproject.a_setting_is_not_read.5c71e2"
                                              : "kestrowbridge.appproject.some_settings_are_not_read.a3d5f8",
                                          {}, language));
      std::string expected = wording(one ? "kestrowbridge.appproject.its_project_json_holds_a_setting.d04a9b"
                                         : "kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d",
                                     {}, language);
      // A member of the project itself by what it is to the user; one of
      // another version by its name, as a layer's is.
      const auto shown = [&](const std::string& pointer, const std::string& member) {
        if (pointer == "/layouts/1")
          return wording("projectcore.project.entry_of.6c3f08",
                         {{"n", "2"}, {"list", wording("projectcore.project.the_list_of_layouts.2b9d64", {}, language)}},
                         language);
        // A member of an entry of the layer's files, counted from 1.
        if (member.ends_with(" of file 1"))
          return layerSetting(c.layer, memberOfFile(0, member.substr(0, member.find(' ')), language), language);
        return member.empty() ? pointer.substr(1) : layerSetting(c.layer, member, language);
      };
      for (const auto& [pointer, member] : c.named) expected += "\n" + shown(pointer, member);
      EXPECT_EQ(told[0]["text"], expected);
      for (const bool as : {false, true}) {
        ASSERT_EQ((as ? saveAs(bundle.string()) : send({{"op", "save_project"}}))["saved"], true);
        const std::string written = readText(file);
        const nlohmann::json now = nlohmann::json::parse(written);
        for (const auto& [pointer, member] : c.named) {
          const nlohmann::json::json_pointer at(pointer);
          ASSERT_TRUE(now.contains(at)) << pointer << "\n" << written;
          EXPECT_EQ(now[at].dump(), read[at].dump()) << pointer;
        }
        if (c.text == text) {
          EXPECT_NE(written.find("9007199254740993,"), std::string::npos) << written;
          EXPECT_NE(written.find("12345678901234567890,"), std::string::npos);
          EXPECT_NE(written.find("\"fill\": 123,"), std::string::npos);
        }
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Numbers in texts no double or 64-bit integer writes back the same, a count
// the style reads, a list of layouts stored as null and a member name holding
// control characters: the opening names them, the name visibly, and every
// save writes each with the text it was read with, the list until the layout
// changes.
TEST(KestrowProjectHostTest, ASaveWritesEachMemberWithTheTextItWasReadWith) {
  meuseOnMap();
  const fs::path bundle = testFolder("texts") / "texts.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  nlohmann::json edited = readJSON(file);
  ASSERT_TRUE(edited["layers"][0]["style"].contains("classes")) << edited.dump();
  edited["layers"][0]["style"]["classes"] = 7;
  edited["layouts"] = nullptr;
  std::string text = edited.dump(2);
  text.insert(text.rfind('}'), ",\"zu\\nkunft\\u001b\": [123456789012345678901234567890, 1e-400, -0, 0.50, 1E2]");
  // A page width the layout reads, in a text of its own.
  const fs::path layoutFile = bundle / "layouts" / "layout1.json";
  std::string layoutText = readText(layoutFile);
  const std::string width = "\"widthMM\": 297\n";
  ASSERT_NE(layoutText.find(width), std::string::npos) << layoutText;
  layoutText.replace(layoutText.find(width), width.size(), "\"widthMM\": 297.00\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    writeFile(file, text);
    writeFile(layoutFile, layoutText);
    send({{"op", "new_project"}});
    Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::vector<Reply> told = alerts(s);
    ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
    EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.some_settings_are_not_read.a3d5f8", {}, language));
    EXPECT_EQ(told[0]["text"], wording("kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d", {}, language) +
                                   "\n" + wording("projectcore.project.the_list_of_layouts.2b9d64", {}, language) +
                                   "\nzu\\u000Akunft\\u001B");
    for (const bool as : {false, true}) {
      ASSERT_EQ((as ? saveAs(bundle.string()) : send({{"op", "save_project"}}))["saved"], true);
      const std::string written = readText(file);
      EXPECT_NE(written.find("\"zu\\nkunft\\u001b\": [\n    123456789012345678901234567890,\n    1e-400,\n    -0,\n"
                             "    0.50,\n    1E2\n  ]"),
                std::string::npos)
          << written;
      const std::size_t classes = written.find("\"classes\": 7");
      ASSERT_NE(classes, std::string::npos) << written;
      EXPECT_TRUE(written[classes + 12] == ',' || written[classes + 12] == '\n') << written.substr(classes, 20);
      EXPECT_NE(written.find("\"layouts\": null"), std::string::npos);
      EXPECT_NE(readText(layoutFile).find("\"widthMM\": 297.00\n"), std::string::npos) << readText(layoutFile);
    }
    // Once the layout changes, the project lists the file that holds it.
    send({{"op", "page"}, {"page", 1}});
    ASSERT_EQ(send({{"op", "layout_drag"}, {"dx", 20}, {"dy", -5}}).value("ok", false), true);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    EXPECT_EQ(readJSON(file)["layouts"], nlohmann::json::array({"layouts/layout1.json"}));
    EXPECT_NE(readText(file).find("1e-400"), std::string::npos);
    send({{"op", "page"}, {"page", 0}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The product shows a project by its folder's name; the name stored in its
// project.json is written back by a save in that folder, and a Save As writes
// the name the user chose.
TEST(KestrowProjectHostTest, APlainSaveKeepsTheStoredNameAndSaveAsWritesTheNewOne) {
  meuseOnMap();
  const fs::path folder = testFolder("named");
  const fs::path bundle = folder / "boden.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  nlohmann::json edited = readJSON(file);
  ASSERT_EQ(edited["name"], "boden");
  edited["name"] = "Bodenstudie 2026";
  writeFile(file, edited.dump(2));
  send({{"op", "new_project"}});
  ASSERT_TRUE(alerts(send({{"op", "open_project"}, {"path", bundle.string()}})).empty());
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(readJSON(file)["name"], "Bodenstudie 2026");
  ASSERT_EQ(saveAs((folder / "neu.kestrow").string())["saved"], true);
  EXPECT_EQ(readJSON(folder / "neu.kestrow" / "project.json")["name"], "neu");
  EXPECT_EQ(readJSON(file)["name"], "Bodenstudie 2026");
}

// What a project.json stores in another text or case than this version
// writes (a file's size as 64104.0, a system named in lower case or stored
// as null, a layer id in lower case): opened and saved with nothing changed,
// each is written back as it was stored, in both kinds of save.
TEST(KestrowProjectHostTest, ASaveWithNothingChangedWritesEachSettingAsStored) {
  meuseOnMap();
  const fs::path bundle = testFolder("as-stored") / "as-stored.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  const nlohmann::json saved = readJSON(file);
  ASSERT_TRUE(saved["layers"][0]["source"]["files"][0]["bytes"].is_number_integer()) << saved.dump();
  const std::string id = saved["layers"][0]["id"];
  std::string lowerID = id;
  std::transform(lowerID.begin(), lowerID.end(), lowerID.begin(), [](unsigned char c) { return std::tolower(c); });
  ASSERT_NE(lowerID, id);
  const struct {
    std::string what, pointer;
    nlohmann::json stored;
  } cases[] = {
      {"a size as a real number", "/layers/0/source/files/0/bytes",
       static_cast<double>(saved["layers"][0]["source"]["files"][0]["bytes"].get<std::int64_t>())},
      {"a system in lower case", "/displayCRS", "epsg:28992"},
      {"a system stored as null", "/displayCRS", nullptr},
      {"a system of the wrong kind", "/displayCRS", 4326},
      {"a system this version does not know", "/displayCRS", "EPSG:999999"},
      {"a layer id in lower case", "/layers/0/id", lowerID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json edited = saved;
    edited[nlohmann::json::json_pointer(c.pointer)] = c.stored;
    const std::string text = edited.dump(2);
    for (const bool as : {false, true}) {
      writeFile(file, text);
      send({{"op", "new_project"}});
      ASSERT_EQ(send({{"op", "open_project"}, {"path", bundle.string()}}).value("ok", false), true);
      ASSERT_EQ((as ? saveAs(bundle.string()) : send({{"op", "save_project"}}))["saved"], true);
      const std::string written = readText(file);
      const nlohmann::json now = nlohmann::json::parse(written);
      ASSERT_TRUE(now.contains(nlohmann::json::json_pointer(c.pointer))) << written;
      EXPECT_EQ(now[nlohmann::json::json_pointer(c.pointer)].dump(), c.stored.dump()) << written;
    }
  }
}

// A member file's size stored in any text of its number: written back in
// that text by both kinds of save while the file is what was read.
TEST(KestrowProjectHostTest, AFilesSizeIsWrittenBackInTheTextItWasStoredIn) {
  meuseOnMap();
  const fs::path bundle = testFolder("size-texts") / "sizes.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  const std::string saved = readText(file);
  const std::string bytes = std::to_string(readJSON(file)["layers"][0]["source"]["files"][0]["bytes"].get<std::int64_t>());
  const std::string member = "\"bytes\": " + bytes + ",";
  ASSERT_NE(saved.find(member), std::string::npos) << saved;
  const std::string head = bytes.substr(0, 1) + "." + bytes.substr(1);
  const std::string exponent = std::to_string(bytes.size() - 1);
  for (const std::string& text : {head + "e" + exponent, bytes + ".00", bytes + "e0", head + "E+" + exponent, bytes + ".0"}) {
    SCOPED_TRACE(text);
    std::string stored = saved;
    stored.replace(stored.find(member), member.size(), "\"bytes\": " + text + ",");
    for (const bool as : {false, true}) {
      writeFile(file, stored);
      send({{"op", "new_project"}});
      ASSERT_TRUE(alerts(send({{"op", "open_project"}, {"path", bundle.string()}})).empty());
      ASSERT_EQ((as ? saveAs(bundle.string()) : send({{"op", "save_project"}}))["saved"], true);
      const std::string written = readText(file);
      EXPECT_NE(written.find("\"bytes\": " + text + ","), std::string::npos) << written;
    }
  }
}

// A layer whose record of the bytes read is stored as null: the opening
// says, in both languages, that its file is taken as it is now, and a save
// records those bytes.
TEST(KestrowProjectHostTest, ALayerRecordingNoBytesIsNamedOnOpeningAndSavedWithTheBytesItShows) {
  meuseOnMap();
  const fs::path bundle = testFolder("files-null") / "files-null.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  nlohmann::json edited = readJSON(file);
  const nlohmann::json files = edited["layers"][0]["source"]["files"];
  ASSERT_TRUE(files.is_array() && !files.empty()) << edited.dump();
  const std::string name = edited["layers"][0]["name"];
  edited["layers"][0]["source"]["files"] = nullptr;
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    opensWithOneNoteAndSavesTheFiles(bundle, edited, language, "kestrowbridge.appproject.a_layer_records_no_bytes.3fa861",
                                     "kestrowbridge.appproject.its_entry_holds_no_record.e8d215", name, files);
  }
}

// Values a hand edit leaves in project.json: a style's setting of its kind
// that gives nothing to draw with opens with the default and is named, and
// a record of a file's bytes that is none opens named as damaged; a member
// the project cannot be read without refuses it, naming the member and its
// layer, in both languages.
TEST(KestrowProjectHostTest, AWrongValueIsNamedOnOpeningOrInTheRefusal) {
  meuseOnMap();
  const fs::path bundle = testFolder("wrong-values") / "wrong.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  const nlohmann::json saved = readJSON(file);
  const std::string layer = saved["layers"][0]["name"];
  const std::string setting = "projectcore.project.cannot_be_opened_a_setting.4b7d10";
  const std::string ofLayer = "projectcore.project.cannot_be_opened_a_layer_setting.9e2c61";
  const struct {
    std::string pointer;
    nlohmann::json stored;
    // Empty where the project opens with the setting named (its "member").
    std::string refusal;
    std::map<std::string, std::string> args;
    // Of those, a record of the layer's bytes named as damaged.
    bool damaged = false;
  } cases[] = {
      {"/layers/0/style/classes", 0, "", {{"member", "style.classes"}, {"used", "1"}}},
      {"/layers/0/style/fill", "#GGGGGG", "", {{"member", "style.fill"}}},
      {"/layers/0/style/palette", "NoSuch", "", {{"member", "style.palette"}}},
      // A layer without a name to be named by is named by its place, counted from 1.
      {"/layers/0/name", 12, setting, {{"member", "name"}, {"n", "1"}}},
      {"/layers/0/id", nullptr, ofLayer, {{"member", "id"}, {"layer", layer}}},
      // A record of the bytes that is none opens, named as damaged.
      // Named by its entry of the list counted from 1, as a reader counts.
      {"/layers/0/source/files/0/sha256", nullptr, "", {{"member", "sha256"}, {"file", "1"}}, true},
      {"/layers/0/source/files/0/bytes", 64104.5, "", {{"member", "bytes"}, {"file", "1"}}, true},
      {"/layers/0/source/files/0/bytes", "64104", "", {{"member", "bytes"}, {"file", "1"}}, true},
      {"/layers/0/source/files/0/bytes", "big", "", {{"member", "bytes"}, {"file", "1"}}, true},
      {"/layers/0/source/files/1", 5, ofLayer, {{"member", ""}, {"file", "2"}, {"layer", layer}}},
      {"/name", nullptr, setting, {{"member", "name"}}},
      {"/layers/1", nullptr, "projectcore.project.cannot_be_opened_two_layers.6f2b93",
       {{"first", layer}, {"second", "copy"}, {"id", saved["layers"][0]["id"]}}},
  };
  // A member of an entry of the layer's files, or the entry, in words.
  const auto inWords = [](const auto& c, const std::string& language) {
    if (!c.args.contains("file")) return c.args.at("member");
    const std::size_t at = std::stoul(c.args.at("file")) - 1;
    const std::string& member = c.args.at("member");
    if (!member.empty()) return memberOfFile(at, member, language);
    const std::string list = wording("projectcore.project.the_layers_list_of_files.3d7a41", {{"list", "source.files"}}, language);
    return wording("projectcore.project.entry_of.6c3f08", {{"n", std::to_string(at + 1)}, {"list", list}}, language);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer + " = " + c.stored.dump());
    nlohmann::json edited = saved;
    if (c.pointer == "/layers/1") {
      // A second layer under the first one's id.
      edited["layers"].push_back(saved["layers"][0]);
      edited["layers"][1]["name"] = "copy";
    } else {
      edited[nlohmann::json::json_pointer(c.pointer)] = c.stored;
    }
    writeFile(file, edited.dump(2));
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply s = openedIn(language, bundle);
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      if (c.damaged) {
        EXPECT_EQ(told[0]["text"],
                  wording("kestrowbridge.appproject.its_entry_records_a_digest.afb414", {}, language) + "\n" +
                      layerSetting(layer, inWords(c, language), language));
        EXPECT_EQ(send({{"op", "state"}})["layers"].size(), 1u);
      } else if (c.refusal.empty()) {
        // A value of the wrong kind is not said to be another version's.
        if (language == "en") {
          EXPECT_NE(told[0]["text"].get<std::string>().find("or its value is of the wrong kind"), std::string::npos);
        }
        // Classes 0 are drawn as 1, the nearest they can be, and said so.
        std::string line = layerSetting(layer, c.args.at("member"), language);
        if (c.args.contains("used"))
          line = wording("kestrowbridge.appproject.uses_the_nearest_value_it.8d3f52",
                         {{"setting", line}, {"value", c.args.at("used")}}, language);
        EXPECT_EQ(told[0]["text"],
                  wording("kestrowbridge.appproject.its_project_json_holds_a_setting.d04a9b", {}, language) + "\n" + line);
        EXPECT_EQ(send({{"op", "state"}})["layers"].size(), 1u);
      } else {
        std::vector<std::pair<std::string, std::string>> args(c.args.begin(), c.args.end());
        std::erase_if(args, [](const auto& a) { return a.first == "file"; });
        for (auto& [key, value] : args)
          if (key == "member") value = inWords(c, language);
        if (c.args.contains("n")) {
          args = {{"member", wording("projectcore.project.member_of_entry_of.5a9c2d",
                                     {{"member", c.args.at("member")},
                                      {"n", c.args.at("n")},
                                      {"list", wording("projectcore.project.the_list_of_layers.7e15b3", {}, language)}},
                                     language)}};
        }
        args.emplace_back("name", bundle.filename().string());
        std::string refusal = wording(c.refusal, args, language);
        // Chinese words are set without the space kept before a Latin name.
        const auto named = std::find_if(args.begin(), args.end(), [](const auto& a) { return a.first == "member"; });
        if (const std::string member = named == args.end() ? "" : named->second;
            language == "zh-Hans" && (c.args.contains("n") || c.args.contains("file")) &&
            refusal.find(" " + member) != std::string::npos)
        {
          refusal.erase(refusal.find(" " + member), 1);
          // Nor after one that ends in Chinese words.
          if (const std::size_t after = refusal.find(member + " ");
              after != std::string::npos && c.args.contains("file") && c.args.at("member").empty())
            refusal.erase(after + member.size(), 1);
        }
        EXPECT_EQ(told[0]["text"], refusal);
      }
    }
  }
  writeFile(file, saved.dump(2));
}

// Members of the project itself a hand edit leaves wrong, each named alike
// by the refusal and by the alert of settings not read, in both languages:
// an entry of the list of layouts that is no file's name refuses the project
// as "entry 2 of the list of layouts (“layouts”)", one naming a file that
// is not there is that entry not read; a member of another version is named
// by its name, as a layer's members are.
TEST(KestrowProjectHostTest, AMemberOfTheProjectIsNamedAlikeWhenRefusedAndWhenNotRead) {
  meuseOnMap();
  const fs::path bundle = testFolder("project-members") / "members.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  const nlohmann::json saved = readJSON(file);
  const struct {
    std::string pointer;
    nlohmann::json stored;
    bool refused;
    // The list whose second entry is named, where one is.
    std::string list;
  } cases[] = {{"/layouts", nlohmann::json::array({"layouts/layout1.json", 5}), true,
                "projectcore.project.the_list_of_layouts.2b9d64"},
               {"/layouts", nlohmann::json::array({"layouts/layout1.json", "layouts/nope.json"}), false,
                "projectcore.project.the_list_of_layouts.2b9d64"},
               // A layer that is no object at all.
               {"/layers/1", 8, true, "projectcore.project.the_list_of_layers.7e15b3"},
               {"/zzUnknown", {{"n", 1.0e-7}, {"s", "\u00e9"}}, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer + " = " + c.stored.dump());
    nlohmann::json edited = saved;
    edited[nlohmann::json::json_pointer(c.pointer)] = c.stored;
    writeFile(file, edited.dump(2));
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const std::string member =
          !c.list.empty()
              ? wording("projectcore.project.entry_of.6c3f08", {{"n", "2"}, {"list", wording(c.list, {}, language)}},
                        language)
              : c.pointer.substr(1);
      const Reply s = openedIn(language, bundle);
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      if (c.refused) {
        std::string refusal = wording("projectcore.project.cannot_be_opened_a_setting.4b7d10",
                                      {{"name", bundle.filename().string()}, {"member", member}}, language);
        // Chinese words are set without the spaces kept around a Latin name.
        if (language == "zh-Hans") refusal.replace(refusal.find(" " + member + " "), member.size() + 2, member);
        EXPECT_EQ(told[0]["text"], refusal);
      } else {
        EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.a_setting_is_not_read.5c71e2", {}, language));
        EXPECT_EQ(told[0]["text"],
                  wording("kestrowbridge.appproject.its_project_json_holds_a_setting.d04a9b", {}, language) + "\n" + member);
      }
    }
  }
  writeFile(file, saved.dump(2));
}

// A project.json giving a layer's digest in upper-case hex (another
// program wrote it): the same bytes, so the layer opens, shows its table and
// exports without a word of a change.
TEST(KestrowProjectHostTest, ADigestStoredInUpperCaseIsTheSameBytes) {
  meuseOnMap();
  const fs::path folder = testFolder("upper-digest");
  const fs::path bundle = folder / "upper.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  nlohmann::json edited = readJSON(file);
  std::string digest = edited["layers"][0]["source"]["files"][0]["sha256"];
  std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::toupper(c); });
  ASSERT_NE(digest, edited["layers"][0]["source"]["files"][0]["sha256"]);
  edited["layers"][0]["source"]["files"][0]["sha256"] = digest;
  writeFile(file, edited.dump(2));
  send({{"op", "new_project"}});
  const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump();
  const Reply state = send({{"op", "state"}});
  ASSERT_EQ(state["layers"].size(), 1u);
  const std::string id = state["layers"][0]["id"];
  const Reply table = send({{"op", "layer_table"}, {"layer", id}});
  EXPECT_TRUE(alerts(table).empty()) << table["effects"].dump();
  send({{"op", "page"}, {"page", 0}});
  const fs::path out = folder / "copy.csv";
  const Reply exported = send({{"op", "layer_export"}, {"layer", id}, {"format", "csv"}, {"path", out.string()}});
  EXPECT_TRUE(alerts(exported).empty()) << exported["effects"].dump();
  EXPECT_TRUE(fs::exists(out));
  // Saved, the digest is written back as stored while it is of the same bytes.
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(readJSON(file)["layers"][0]["source"]["files"][0]["sha256"], digest);
}

// The opening's and the save's English texts write one apostrophe, the
// curly one of their curly quotes: "layers’ files" beside "layers’ records".
TEST(KestrowProjectHostTest, TheProjectsAlertsWriteOneApostrophe) {
  const nlohmann::json en = readJSON(fs::path(KESTROW_SOURCE_DIR) / "Resources/i18n/en.json");
  std::vector<std::string> straight;
  const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
    for (const auto& [key, value] : j.items()) {
      if (value.is_object()) {
        walk(value);
      } else if (key.starts_with("kestrowbridge.appproject.") && value.is_string() &&
                 value.get<std::string>().find('\'') != std::string::npos) {
        straight.push_back(key);
      }
    }
  };
  walk(en);
  EXPECT_TRUE(straight.empty()) << nlohmann::json(straight).dump();
}

// The protocol's own texts quoted in straight marks ("The request names no
// known command: "x".", "The request's "at" is not a point"), where every
// other text quotes in curly ones.
TEST(KestrowProjectHostTest, TheProtocolsEnglishTextsQuoteInCurlyMarks) {
  const nlohmann::json en = readJSON(fs::path(KESTROW_SOURCE_DIR) / "Resources/i18n/en.json");
  std::vector<std::string> straight;
  for (const auto& [key, value] : en["strings"].items()) {
    if (key.starts_with("kestrowbridge.bridge.") && value.get<std::string>().find_first_of("\"'") != std::string::npos) {
      straight.push_back(key);
    }
  }
  EXPECT_TRUE(straight.empty()) << nlohmann::json(straight).dump();
}

// Texts a user reads wrote the straight apostrophe ("Don’t Save" as
// "Don't Save", "a layer's fields", a report's "Moran's I and q") beside
// curly quotes. Only the worker's text of a damaged result keeps it: the
// worker writes those very words, byte for byte, on its own.
TEST(KestrowProjectHostTest, TheEnglishTextsAUserReadsWriteTheCurlyApostrophe) {
  const nlohmann::json en = readJSON(fs::path(KESTROW_SOURCE_DIR) / "Resources/i18n/en.json");
  const std::set<std::string> workersOwn = {"morvexbridgecore.wire.the_worker_s_data_could.66a844"};
  std::vector<std::string> straight;
  for (const auto& [key, value] : en["strings"].items()) {
    if (workersOwn.contains(key)) continue;
    if (value.get<std::string>().find('\'') != std::string::npos) straight.push_back(key);
  }
  EXPECT_TRUE(straight.empty()) << nlohmann::json(straight).dump();
  EXPECT_EQ(en["strings"]["morvex.mainwindow.don_t_save.ca6189"], "Don\u2019t Save");
  EXPECT_EQ(en["strings"]["report.reportbuilder.and_of_each_model_moran.c4b5c4"], "\u03b4 and \u03b7 of each model (Moran\u2019s I and q).");
}

// A layer's record of its bytes that cannot be the record of any bytes (a
// digest that is no 64 hexadecimal digits, a size other than that of the
// bytes whose digest it gives): the opening names it with its layer, in both
// languages, the sound file opens and reads without a word of a change, and
// a save records the bytes it holds. A digest of its form that is not the
// file's stays a change of a file whose status moved since the record was
// made, as a copy's does (one that has stood as it is since cannot have
// held other bytes then, and is its record damaged).
TEST(KestrowProjectHostTest, ARecordThatCannotBeADigestIsNamedAsDamagedNotSaidChanged) {
  meuseOnMap();
  const fs::path folder = testFolder("damaged-record");
  const fs::path bundle = folder / "record.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  const nlohmann::json saved = readJSON(file);
  const nlohmann::json files = saved["layers"][0]["source"]["files"];
  ASSERT_EQ(files.size(), 1u) << saved.dump();
  const std::string layer = saved["layers"][0]["name"];
  const std::string digest = files[0]["sha256"];
  const std::uint64_t bytes = files[0]["bytes"];
  std::string otherDigest = digest;
  otherDigest[10] = otherDigest[10] == '0' ? '1' : '0';
  const struct {
    std::string what, member;
    nlohmann::json stored;
    bool left = false;  // the member left out
  } cases[] = {
      {"a digest of three letters", "sha256", "abc"},
      {"an empty digest", "sha256", ""},
      {"a digest with a space after it", "sha256", digest + " "},
      {"a digest of 63 digits", "sha256", digest.substr(0, 63)},
      {"a digest of 64 characters not all digits", "sha256", digest.substr(0, 63) + "g"},
      {"a size other than the digest's bytes", "bytes", bytes + 1},
      // Of the wrong kind or left out: a record of no bytes, never a project
      // that cannot be read.
      {"a digest that is a number", "sha256", 12345},
      {"no digest", "sha256", nullptr, true},
      {"a size that is text", "bytes", std::to_string(bytes)},
      {"a size below 0", "bytes", -1},
      {"no size", "bytes", nullptr, true},
  };
  // Of the one layer.
  const std::string changedTitle = "kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json edited = saved;
    edited["layers"][0]["source"]["files"][0][c.member] = c.stored;
    if (c.left) edited["layers"][0]["source"]["files"][0].erase(c.member);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      opensWithOneNoteAndSavesTheFiles(
          bundle, edited, language, "kestrowbridge.appproject.a_layers_record_is_damaged.4e8138",
          "kestrowbridge.appproject.its_entry_records_a_digest.afb414",
          wording("kestrowbridge.appproject.the_layer_member.2f9d60",
                  {{"layer", layer}, {"member", memberOfFile(0, c.member, language)}}, language),
          files);
      // Saved, the layer still reads without a word of a change.
      const Reply state = send({{"op", "state"}});
      ASSERT_EQ(state["layers"].size(), 1u);
      const Reply table = send({{"op", "layer_table"}, {"layer", state["layers"][0]["id"]}});
      EXPECT_TRUE(alerts(table).empty()) << table["effects"].dump();
      send({{"op", "page"}, {"page", 0}});
    }
  }
  nlohmann::json edited = saved;
  edited["layers"][0]["source"]["files"][0]["sha256"] = otherDigest;
  writeFile(file, edited.dump(2));
  const fs::path data = (bundle / saved["layers"][0]["source"]["path"].get<std::string>()).lexically_normal();
  fs::permissions(data, fs::status(data).permissions());
  const std::vector<Reply> told = alerts(openedIn("en", bundle));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["title"], wording(changedTitle));
  writeFile(file, saved.dump(2));
}

// A save sent after an open that failed saves the project that stayed open
// and says which, in its reply: the one the failed open did not replace.
TEST(KestrowProjectHostTest, ASaveAfterAFailedOpenSavesTheProjectStillOpenAndSaysWhich) {
  meuseOnMap();
  const fs::path folder = testFolder("save-after-failed-open");
  const fs::path open = folder / "open.kestrow";
  ASSERT_EQ(saveAs(open.string())["saved"], true);
  const fs::path damaged = folder / "damaged.kestrow";
  fs::create_directories(damaged);
  nlohmann::json document = readJSON(open / "project.json");
  document["layers"][0].erase("id");
  writeFile(damaged / "project.json", document.dump(2));
  const Reply refused = send({{"op", "open_project"}, {"path", damaged.string()}});
  ASSERT_FALSE(alerts(refused).empty()) << refused.dump().substr(0, 800);
  const std::string before = readText(damaged / "project.json");
  const Reply saved = send({{"op", "save_project"}});
  EXPECT_EQ(saved["saved"], true) << saved.dump().substr(0, 800);
  EXPECT_EQ(saved.value("project", ""), open.string()) << saved.dump().substr(0, 800);
  EXPECT_EQ(readText(damaged / "project.json"), before);
  EXPECT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"meuse_points"});
}

// A display system stored as a number or naming no system this version
// knows: the opening names it with the settings it does not read, in both
// languages, and the system the user then chooses is the one saved.
TEST(KestrowProjectHostTest, ADisplaySystemNotReadIsNamedOnOpeningAndGivesWayOnlyToTheUsersChoice) {
  meuseOnMap();
  const fs::path bundle = testFolder("display-not-read") / "display.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  const nlohmann::json saved = readJSON(file);
  for (const nlohmann::json& stored : {nlohmann::json(4326), nlohmann::json("EPSG:999999")}) {
    SCOPED_TRACE(stored.dump());
    nlohmann::json edited = saved;
    edited["displayCRS"] = stored;
    writeFile(file, edited.dump(2));
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const Reply s = openedIn(language, bundle);
      const std::string expected =
          wording("kestrowbridge.appproject.its_project_json_holds_a_setting.d04a9b", {}, language) + "\n" +
          wording("projectcore.project.the_display_coordinate_system.4c1d9e", {}, language);
      const std::vector<Reply> told = alerts(s);
      EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const Reply& a) { return a["text"] == expected; }))
          << s["effects"].dump();
    }
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})["ok"], true);
    ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
    EXPECT_EQ(readJSON(file)["displayCRS"], "EPSG:3857");
  }
}

// A layout file's panel holding a member another version wrote: the page
// given another template (four panels, then one again) keeps it on that
// panel, as it keeps the file's own.
TEST(KestrowProjectHostTest, ATemplateChangeKeepsWhatAPanelHoldsThatThisVersionDoesNotRead) {
  meuseOnMap();
  const fs::path bundle = testFolder("template") / "template.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "layouts" / "layout1.json";
  nlohmann::json stored = readJSON(file);
  ASSERT_EQ(stored["panels"].size(), 1u) << stored.dump();
  stored["panels"][0]["panelFuture"] = {{"kept", true}};
  stored["layoutFuture"] = 1;
  writeFile(file, stored.dump(2));
  send({{"op", "new_project"}});
  ASSERT_EQ(send({{"op", "open_project"}, {"path", bundle.string()}}).value("ok", false), true);
  Reply s = send({{"op", "page"}, {"page", 1}});
  for (const int chosen : {2, 0}) {
    SCOPED_TRACE(chosen);
    const Reply* column = field(nodes(s), wording("morvex.layoutpage.template.78398a"));
    ASSERT_NE(column, nullptr);
    const Reply* control = &(*column)["items"][1];
    if ((*control)["k"] == "row") control = &(*control)["items"][0];
    s = act(action(control), chosen);
    const nlohmann::json now = readJSON(file);
    ASSERT_GE(now["panels"].size(), chosen == 2 ? 4u : 1u) << now.dump();
    EXPECT_EQ(now["panels"][0].value("panelFuture", nlohmann::json()), stored["panels"][0]["panelFuture"]) << now.dump();
    EXPECT_EQ(now.value("layoutFuture", 0), 1);
  }
  send({{"op", "page"}, {"page", 0}});
}

// A project.json of another version holding thousands of members this one
// does not read: the opening names the first of them and counts the rest,
// and a save still writes back every one.
TEST(KestrowProjectHostTest, AnOpeningWithThousandsOfUnreadSettingsNamesTheFirstAndCountsTheRest) {
  meuseOnMap();
  const fs::path bundle = testFolder("thousands") / "thousands.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  const fs::path file = bundle / "project.json";
  nlohmann::json edited = readJSON(file);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "future%04d", i);
    edited[name] = i;
    names.push_back(name);
  }
  writeFile(file, edited.dump(2));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply s = openedIn(language, bundle);
    const std::vector<Reply> told = alerts(s);
    ASSERT_EQ(told.size(), 1u) << s["effects"].dump().substr(0, 800);
    const std::string text = told[0]["text"];
    EXPECT_LT(text.size(), 2000u) << text.size();
    std::string expected = wording("kestrowbridge.appproject.its_project_json_holds_settings.6b1e2d", {}, language);
    for (std::size_t i = 0; i < 20; ++i) expected += "\n" + names[i];
    expected += "\n" + wording("toolkitcore.localizedtext.and_more.e7c2a4", {{"n", "2,980"}}, language);
    EXPECT_EQ(text, expected);
  }
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  const nlohmann::json now = readJSON(file);
  for (int i = 0; i < 3000; i += 997) EXPECT_EQ(now[names[static_cast<std::size_t>(i)]], i);
  EXPECT_EQ(now["future2999"], 2999);
}

// Layers whose files could not be read on opening, one gone and one there
// but unreadable, beside the project and inside it: a Save As into a folder
// further down writes their paths for the new place as it writes the loaded
// layer's, so the copy looks for each file where it always was. A file
// inside the project that is there goes with the copy; one that is not was
// never copied, and is looked for where it was.
TEST(KestrowProjectHostTest, SaveAsElsewhereKeepsThePlaceOfLayersThatCouldNotBeRead) {
  meuseOnMap();
  const fs::path folder = testFolder("unloaded-save-as");
  const fs::path bundle = folder / "p.kestrow";
  ASSERT_EQ(saveAs(bundle.string())["saved"], true);
  writeFile(folder / "d" / "broken.gpkg", "not a GeoPackage");
  writeFile(bundle / "data" / "inner.gpkg", "not a GeoPackage either");
  const fs::path file = bundle / "project.json";
  nlohmann::json edited = readJSON(file);
  const nlohmann::json loaded = edited["layers"][0];
  const struct {
    std::string name, stored;
  } unloaded[] = {{"gone", "../d/missing.zip"},
                  {"broken", "../d/broken.gpkg"},
                  {"ghost", "data/ghost.gpkg"},
                  {"inner", "data/inner.gpkg"}};
  for (std::size_t i = 0; i < std::size(unloaded); ++i) {
    nlohmann::json layer = loaded;
    std::string id = layer["id"];
    id.back() = id.back() == static_cast<char>('0' + i) ? 'f' : static_cast<char>('0' + i);
    layer["id"] = id;
    layer["name"] = unloaded[i].name;
    layer["source"] = {{"path", unloaded[i].stored}};
    edited["layers"].push_back(layer);
  }
  writeFile(file, edited.dump(2));
  send({{"op", "new_project"}});
  // Both are told in one alert, each under its heading.
  const std::vector<Reply> told = alerts(send({{"op", "open_project"}, {"path", bundle.string()}}));
  const std::string title = wording("morvex.mainwindow.some_layers_could_not_be.c2e64c");
  ASSERT_EQ(std::count_if(told.begin(), told.end(), [&](const Reply& a) { return a["title"] == title; }), 1);
  const auto notLoaded = std::find_if(told.begin(), told.end(), [&](const Reply& a) { return a["title"] == title; });
  const std::string said = (*notLoaded)["text"];
  EXPECT_EQ(said.find(wording("kestrowbridge.appproject.their_data_files_are_there.8c4a27")), 0u) << said;
  EXPECT_NE(said.find("\n\n" + wording("morvex.mainwindow.their_data_files_are_missing.a99a7f") +
                      wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c", {{"layer", "gone"}, {"what", ""}})),
            std::string::npos)
      << said;
  const fs::path copy = folder / "sub" / "deeper" / "q.kestrow";
  fs::create_directories(copy.parent_path());
  const Reply saved = saveAs(copy.string());
  ASSERT_EQ(saved["saved"], true) << saved.dump();
  const nlohmann::json written = readJSON(copy / "project.json");
  const auto placeOf = [&](const std::string& name) {
    for (const nlohmann::json& layer : written["layers"]) {
      if (layer["name"] == name) return (copy / layer["source"]["path"].get<std::string>()).lexically_normal();
    }
    return fs::path();
  };
  EXPECT_EQ(placeOf("gone"), (folder / "d" / "missing.zip").lexically_normal()) << written.dump(2);
  EXPECT_EQ(placeOf("broken"), (folder / "d" / "broken.gpkg").lexically_normal()) << written.dump(2);
  EXPECT_EQ(placeOf("ghost"), (bundle / "data" / "ghost.gpkg").lexically_normal()) << written.dump(2);
  EXPECT_EQ(placeOf("inner"), (copy / "data" / "inner.gpkg").lexically_normal()) << written.dump(2);
  EXPECT_TRUE(fs::exists(copy / "data" / "inner.gpkg"));
  // The loaded layer's file lies inside the project and goes with it.
  EXPECT_EQ(placeOf(loaded["name"]), (copy / loaded["source"]["path"].get<std::string>()).lexically_normal());
  send({{"op", "new_project"}});
  const Reply opened = send({{"op", "open_project"}, {"path", copy.string()}});
  const std::string reopened = opened["effects"].dump();
  EXPECT_NE(reopened.find((folder / "d" / "missing.zip").string()), std::string::npos) << reopened;
  EXPECT_EQ(reopened.find("deeper/d/"), std::string::npos) << reopened;
}

}  // namespace
}  // namespace kestrow::host_testing
