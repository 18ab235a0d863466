// A host that walks the "gdflow" toolset's tutorial: the page, the example
// copied into the project and loaded, the zones step run through the real
// worker with the green self-check, changed settings and the guide.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// The path is fixed at build time from the source tree. Tests change only the copies that
// writeHostTools makes from it, so the checked-in fixture keeps its content between runs.
const fs::path kFixture = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow";

// The gdflow toolset with its tutorial, and a copy whose reference is off.
void writeHostTools(const fs::path& tools) {
  // The folders are created first because fs::copy makes the last folder of its target but not
  // missing parents. The copy has no overwrite option, so a second call on the same tools folder
  // would throw on the first file already there.
  fs::create_directories(tools / "gdflow");
  fs::copy(kFixture, tools / "gdflow", fs::copy_options::recursive);
  // The same tutorial with a reference moved by 1e-3 of the largest q.
  fs::create_directories(tools / "offflow");
  fs::copy(kFixture, tools / "offflow", fs::copy_options::recursive);
  for (const char* file : {"tool.json", "tutorial/tutorial.json"}) {
    std::string text = readText(tools / "offflow" / file);
    // The search starts again from the front after each replacement. It ends because "offflow"
    // does not itself contain "gdflow"; a new name that did would loop forever. The 6 is the
    // length of "gdflow".
    for (auto at = text.find("gdflow"); at != std::string::npos; at = text.find("gdflow")) text.replace(at, 6, "offflow");
    writeFile(tools / "offflow" / file, text);
  }
  // With the Chinese guide gone, guide.en.md is the only guide left in offflow, so moving that one
  // file away is enough to test a guide that cannot be opened.
  fs::remove(tools / "offflow/tutorial/guide.zh.md");
  // The same tutorial whose data file names a text column as x.
  fs::create_directories(tools / "wrongflow");
  fs::copy(kFixture, tools / "wrongflow", fs::copy_options::recursive);
  for (const char* file : {"tool.json", "tutorial/tutorial.json"}) {
    std::string text = readText(tools / "wrongflow" / file);
    for (auto at = text.find("gdflow"); at != std::string::npos; at = text.find("gdflow")) text.replace(at, 6, "wrongflow");
    // The match is on exact text, eight characters including the one space after the colon. If the
    // fixture's JSON were spaced differently, nothing would be replaced, and wrongflow would load
    // like the plain tutorial.
    if (const auto at = text.find("\"x\": \"x\""); at != std::string::npos) text.replace(at, 8, "\"x\": \"landuse\"");
    writeFile(tools / "wrongflow" / file, text);
  }
  // Two runs of the tutorial: zones, then detect on the layer zones derived.
  fs::create_directories(tools / "reflow");
  fs::copy(kFixture, tools / "reflow", fs::copy_options::recursive);
  // This copy is edited as JSON rather than by text replacement, because its tool dependencies and
  // its list of runs change as well as the name.
  nlohmann::json manifest = readJSON(tools / "reflow/tool.json");
  manifest["id"] = "reflow";
  manifest["tools"][0]["id"] = "reflow.zones";
  manifest["tools"][1]["id"] = "reflow.detect";
  // A braced list holding one string becomes a JSON array of one element here, not a plain string,
  // so "requires" stays a list.
  manifest["tools"][1]["requires"] = {"reflow.zones"};
  manifest["tools"][2]["id"] = "reflow.vars";
  manifest["tools"][2]["requires"] = {"reflow.detect"};
  // Each step's tool id is rebuilt from the step's own id, so the step "zones" gets
  // "reflow.zones". These must agree with the tool ids set above, and "run" copies the value
  // written just before it.
  for (auto& step : manifest["flow"]) {
    step["tools"][0] = "reflow." + step["id"].get<std::string>();
    step["run"] = step["tools"][0];
  }
  // The loop does not reach into "fill", so the second step's reference to the first tool is
  // renamed by hand; otherwise it would still name the old id.
  manifest["flow"][1]["fill"]["run"] = "reflow.zones";
  writeFile(tools / "reflow/tool.json", manifest.dump(2));
  nlohmann::json tutorial = readJSON(tools / "reflow/tutorial/tutorial.json");
  tutorial["tool"] = "reflow";
  // The right side is built in full before the assignment replaces "runs", so both new entries can
  // still read the parameters of the old first run. Zones and detect therefore run with the same
  // settings.
  tutorial["runs"] = {{{"tool", "reflow.zones"}, {"params", tutorial["runs"][0]["params"]}},
                      {{"tool", "reflow.detect"}, {"params", tutorial["runs"][0]["params"]}}};
  // The copy keeps the first entry's reference, so detect is checked against the same expected
  // results as zones. Index 1 below is this copy only while the fixture has exactly one expected
  // entry.
  tutorial["expected"].push_back(tutorial["expected"][0]);
  tutorial["expected"][1]["tool"] = "reflow.detect";
  writeFile(tools / "reflow/tutorial/tutorial.json", tutorial.dump(2));
  // This overwrites the copied reference table of offflow only. Its largest qv is 0.41672645, the
  // value by which a difference in that column is scaled when the self-check reports it.
  writeFile(tools / "offflow/tutorial/factor.csv",
            "\"variable\",\"qv\"\n\"ffreq\",0.21617263359727634\n\"soil\",0.22794913683281859\n"
            "\"lime\",0.41672645\n");
}

namespace {

// Walks everything under the shared host's root. Paths through Tools are skipped because the
// installed tutorials hold their own meuse.csv there, and counting those would hide whether a load
// copied the file into a project.
std::vector<fs::path> named(const std::string& name) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (e.path().filename() == name && e.path().string().find("/Tools/") == std::string::npos) out.push_back(e.path());
  }
  return out;
}
// Turns the label of a popup item into the index that act takes. EXPECT is used because ASSERT
// cannot stand in a function that returns a value, so a missing popup needs its own return. A
// missing popup or item gives -1 and a recorded failure.
std::int64_t indexOf(const Reply* popup, const std::string& item) {
  EXPECT_NE(popup, nullptr);
  if (!popup) return -1;
  const Reply& items = (*popup)["items"];
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == item) return static_cast<std::int64_t>(i);
  }
  ADD_FAILURE() << item << " not in " << items.dump();
  return -1;
}

TEST(KestrowTutorialHostTest, TheExampleLoadsRunsThroughTheWorkerAndPassesItsSelfCheck) {
  Reply s = send({{"op", "tutorial"}, {"tool", "gdflow"}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const std::string title = s["inspector"]["title"];
  // The title is checked only at its two ends: the toolset's name in front, then a middle dot and
  // the translated word for a tutorial.
  const std::string tail = " \u00b7 " + wording("morvex.inspector.tutorial.b35721");
  EXPECT_TRUE(title.starts_with("GD flow") && title.ends_with(tail)) << title;
  const Reply& page = nodes(s);
  // ASSERT stops the test here when nodes are missing, since the lines below index into the page.
  // The exact count of four comes later, with its own message.
  ASSERT_GE(page.size(), 4u) << page.dump();
  EXPECT_EQ(page[0]["text"], "Which factors stratify the zinc of the Meuse floodplain.");
  EXPECT_EQ(page[1]["text"],
            wording("morvex.tutorialpanel.about_s_of_computation.19e783", {{"estimatedSeconds", "13"}}));
  EXPECT_EQ(withID(page, "load-example")->value("text", ""), wording("morvex.tutorialpanel.load_example.524cea"));
  EXPECT_TRUE(withID(page, "load-example")->value("enabled", false));
  EXPECT_NE(withID(page, "guide"), nullptr);
  EXPECT_EQ(page.back()["text"], "Load the **meuse** samples.");
  EXPECT_EQ(page.size(), 4u) << "only the load steps before loading";

  s = act(action(withID(page, "load-example")));
  // The expected place is data/gdflow/meuse.csv: a data folder, then one folder per toolset. The
  // count takes in the whole root, so a copy left there by other work would fail it.
  const auto copies = named("meuse.csv");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].parent_path().filename(), "gdflow");
  EXPECT_EQ(copies[0].parent_path().parent_path().filename(), "data");
  EXPECT_EQ(effects(s, "zoomFull").size(), 1u) << s["effects"].dump();
  EXPECT_EQ(s["page"], 4);
  // Nodes are looked up again after each reply assigned to s, because page and the pointers found
  // in it belong to the reply before the load.
  const Reply* button = withID(nodes(s), "load-example");
  EXPECT_EQ(button->value("text", ""), wording("morvex.tutorialpanel.example_loaded.3fecf1"));
  EXPECT_FALSE(button->value("enabled", true));
  EXPECT_EQ(nodes(s)[3]["k"], "separator");
  const Reply* noteBox = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "box" && n.value("style", "") == "note"; });
  ASSERT_NE(noteBox, nullptr) << nodes(s).dump();
  EXPECT_NE(withText(*noteBox, "label", "Zinc is the response."), nullptr) << noteBox->dump();
  const Reply* framed = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "box" && n.value("style", "") == "framed"; });
  ASSERT_NE(framed, nullptr);
  EXPECT_NE(withID(*framed, "param:y"), nullptr);
  const std::string layers = s.dump();
  EXPECT_NE(layers.find("Meuse samples"), std::string::npos);

  // A second load adds nothing: the button is disabled and acting on it again does nothing.
  act(action(button));
  // The reply to the second press was not assigned to s, so s still describes the page after the
  // first load and can start the run below.
  EXPECT_EQ(named("meuse.csv").size(), 1u);

  s = runFrom(s);
  const Reply* check = withID(nodes(s), "self-check");
  ASSERT_NE(check, nullptr) << nodes(s).dump();
  EXPECT_EQ((*check)["style"], "green") << (*check)["text"];
  EXPECT_EQ((*check)["text"], wording("kestrowbridge.tutorialpanel.matches_the_reference_results_this.dbc2ef"));
  EXPECT_NE(withText(nodes(s), "label", "Flooding frequency and soil stratify zinc."), nullptr);

  // Another response: the note, and the sentences become output titles.
  const Reply* y = withID(nodes(s), "param:y");
  // The popup is answered by index, so the name "lead" is looked up first. Both arguments are
  // worked out from the old reply before s takes the new one.
  s = act(action(y), indexOf(y, "lead"));
  s = runFrom(s);
  check = withID(nodes(s), "self-check");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ((*check)["style"], "note");
  EXPECT_EQ(withText(nodes(s), "label", "Flooding frequency and soil stratify zinc."), nullptr);
  // Reading with a default lets nodes that lack "style" or "md" simply not match, where direct
  // access to an absent key would not be valid.
  const Reply* link = find(nodes(s), [](const Reply& n) { return n.value("style", "") == "link" && n.value("md", false); });
  ASSERT_NE(link, nullptr);
  // The raw "(output)" target must not survive in the text shown to the reader.
  EXPECT_EQ((*link)["text"].get<std::string>().find("(output)"), std::string::npos) << (*link)["text"];

  // The guide, in English.
  s = act(action(withID(nodes(s), "guide")));
  const auto guides = effects(s, "guide");
  ASSERT_EQ(guides.size(), 1u);
  EXPECT_EQ(guides[0]["markdown"], "# Zinc on the Meuse floodplain\n\nLoad the samples, then run the zones step.\n");
  EXPECT_EQ(guides[0]["title"], "Zinc on the Meuse floodplain");
  // Only the last folder name is compared, because the front of the path depends on where the
  // host's root lies.
  EXPECT_EQ(fs::path(guides[0]["folder"].get<std::string>()).filename(), "tutorial");
}

// The run is picked from the history while another tool's panel is open, so the tutorial panel,
// its green check and the response "zinc" can only come back through history_select.
TEST(KestrowTutorialHostTest, APickedRunOfTheLoadedTutorialReopensInTheTutorialPanel) {
  Reply s = send({{"op", "tutorial"}, {"tool", "gdflow"}});
  s = act(action(withID(nodes(s), "load-example")));
  runFrom(s);
  s = send({{"op", "tool"}, {"tool", "opgd"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  // Exactly one run must exist, as the first folder is the one picked below.
  const std::vector<fs::path> runs = runFolders("gdflow.zones");
  ASSERT_EQ(runs.size(), 1u);
  s = send({{"op", "history_select"}, {"folder", runs[0].string()}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_TRUE(s["inspector"]["title"].get<std::string>().ends_with(wording("morvex.inspector.tutorial.b35721")));
  EXPECT_EQ(s["page"], 4);
  const Reply* check = withID(nodes(s), "self-check");
  ASSERT_NE(check, nullptr) << nodes(s).dump();
  EXPECT_EQ((*check)["style"], "green");
  EXPECT_EQ(selected(withID(nodes(s), "param:y")), "zinc");
}

// The step bar's marks, in step order.
std::vector<std::string> marks(const Reply& state) {
  const Reply* bar = find(nodes(state), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
  EXPECT_NE(bar, nullptr) << nodes(state).dump();
  std::vector<std::string> out;
  // Without a step bar the list stays empty, so the caller's comparison with three marks fails as
  // well, and nothing reads through a null pointer.
  if (bar) {
    for (const Reply& item : (*bar)["items"]) out.push_back(item["mark"]);
  }
  return out;
}
// Builds the expected heading of a step. The number counts from one and the total is fixed at 3,
// the steps of reflow; the step bar itself is answered with an index from zero, so heading 2
// belongs to index 1.
std::string stepHead(std::int64_t number, const std::string& title) {
  return wording("morvex.toolpanel.step_of.a984c8", {{"stepIndex", std::to_string(number)}, {"count", "3"}, {"title", title}});
}
// Gives the style of the self-check, or an empty string when the panel has none, so a comparison
// with "green" fails without a crash.
std::string selfCheck(const Reply& state) {
  const Reply* check = withID(nodes(state), "self-check");
  EXPECT_NE(check, nullptr) << nodes(state).dump();
  return check ? check->value("style", "") : "";
}

// Runs two steps, saves, empties the host with a new project and opens the bundle again. Whatever
// is then on the panel must come from the saved project, not from state left in the host.
TEST(KestrowTutorialHostTest, ASavedTutorialProjectReopensAsTheTutorialWithItsChecksMarksAndStep) {
  Reply s = send({{"op", "tutorial"}, {"tool", "reflow"}});
  s = act(action(withID(nodes(s), "load-example")));
  s = runFrom(s);
  EXPECT_EQ(selfCheck(s), "green");
  s = act(action(withID(nodes(s), "next")));
  // The heading is asserted before running, so that the next run is known to be detect and not
  // zones a second time.
  ASSERT_NE(withText(nodes(s), "label", stepHead(2, "Detect")), nullptr) << nodes(s).dump();
  s = runFrom(s);
  EXPECT_EQ(selfCheck(s), "green");
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "none"}));
  // Back on the first step, so that only the reopening can move the panel on.
  const Reply* bar = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
  act(action(bar), 0);

  const fs::path bundle = testFolder("saved") / "zinc.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  // The new project must show no tutorial and no layers; otherwise the checks after reopening
  // could pass on leftovers.
  s = send({{"op", "new_project"}});
  EXPECT_NE(s["inspector"]["kind"], "tutorial");
  EXPECT_TRUE(s["layers"].empty());

  s = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(s["page"], 4);
  const Reply* button = withID(nodes(s), "load-example");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->value("text", ""), wording("morvex.tutorialpanel.example_loaded.3fecf1"));
  EXPECT_FALSE(button->value("enabled", true));
  // The newest tutorial run was detect's: its step, its marks, its check.
  EXPECT_NE(withText(nodes(s), "label", stepHead(2, "Detect")), nullptr) << nodes(s).dump();
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "none"}));
  EXPECT_EQ(selfCheck(s), "green");
  EXPECT_EQ(s["projectLabel"], "zinc");

  // The first step's run was taken over too.
  bar = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
  s = act(action(bar), 0);
  EXPECT_EQ(selfCheck(s), "green");
  EXPECT_NE(withText(nodes(s), "label", "Flooding frequency and soil stratify zinc."), nullptr);

  // Running again in the reopened project keeps the tutorial and its copies.
  s = runFrom(s);
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  EXPECT_EQ(selfCheck(s), "green");
  std::size_t zonesRuns = 0;
  // Each comparison adds 1 or 0. The closing slash keeps out folders whose names merely begin like
  // the bundle's, and runs stored elsewhere are not counted. Two remain: the run saved with the
  // project and the one just made in it.
  for (const fs::path& run : runFolders("reflow.zones")) zonesRuns += run.string().starts_with(bundle.string() + "/");
  EXPECT_EQ(zonesRuns, 2u);
  EXPECT_TRUE(fs::is_regular_file(bundle / "data/reflow/meuse.csv"));
}

TEST(KestrowTutorialHostTest, AReferenceOffByOneThousandthFailsWithItsLines) {
  Reply s = send({{"op", "tutorial"}, {"tool", "offflow"}});
  s = act(action(withID(nodes(s), "load-example")));
  s = runFrom(s);
  const Reply* check = withID(nodes(s), "self-check");
  ASSERT_NE(check, nullptr) << nodes(s).dump();
  EXPECT_EQ((*check)["style"], "red");
  // A sentence naming the output, its tool, the cell and how far it is off,
  // in the interface language.
  const std::string shown = (*check)["text"];
  // The start stops right after "row " and the end begins after the row number, so the test fixes
  // the whole sentence except which row is named.
  EXPECT_TRUE(shown.starts_with(wording("morvex.tutorialpanel.differs_from_the_reference_results.afc54d") + "\n“" +
                                wording("tools.opgd.factor.54fe0f") + "” of Zones: In column “qv”, row "))
      << shown;
  // The divisor is the largest value of the moved reference itself. A largest value raised by a
  // thousandth gives 0.001 / 1.001 = 0.000999, not 0.001, about a hundred times the 1e-05 allowed.
  EXPECT_TRUE(shown.ends_with(", the run differs from the reference by 0.000999 of the column’s largest reference "
                              "value, more than the 1e-05 the tutorial allows."))
      << shown;
  // No run is repeated between the two languages. The same result, asked for again through
  // "state", must now read in Chinese, so the text has to follow the language in force.
  ASSERT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
  const Reply state = send({{"op", "state"}});
  const Reply* chinese = withID(nodes(state), "self-check");
  ASSERT_NE(chinese, nullptr);
  const std::string zh = (*chinese)["text"];
  EXPECT_TRUE(zh.starts_with(wording("morvex.tutorialpanel.differs_from_the_reference_results.afc54d", {}, "zh-Hans") +
                             "\nZones的“" + wording("tools.opgd.factor.54fe0f", {}, "zh-Hans") + "”：在“qv”列第 "))
      << zh;
  EXPECT_TRUE(zh.ends_with("，运行结果与参考表相差该列最大参考值的 0.000999，超过教程允许的 1e-05。")) << zh;
  // The language is a setting of the host, so it is set back for whatever runs next.
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The data ships with Kestrow: a file gone from the installed tools folder
// is said to be missing, with reinstalling as the mend, in either language.
TEST(KestrowTutorialHostTest, AMissingDataFileAlertsOnceWithTheReinstallMendAndTheButtonWorksAgain) {
  const fs::path file = RunHost::shared().root / "Tools/offflow/tutorial/meuse.csv";
  fs::path aside = file;
  // The += adds to the file name without a separator, giving meuse.csv.aside; /= would have made a
  // path below the file. The file stays in its folder, so both renames are plain moves.
  aside += ".aside";
  fs::rename(file, aside);
  // The number of layers is taken as a baseline and not assumed to be zero, because the host may
  // already hold layers.
  const std::size_t layers = send({{"op", "state"}})["layers"].size();
  for (const char* language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    Reply s = send({{"op", "tutorial"}, {"tool", "offflow"}});
    s = act(action(withID(nodes(s), "load-example")));
    const auto alerts = effects(s, "alert");
    ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
    EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.tutorialpanel.the_example_could_not_be.2c1953", {}, language));
    EXPECT_EQ(alerts[0]["text"], wording("kestrowbridge.tutorialsession.the_tutorial_s_files_are.5d8e1a",
                                         {{"file", "meuse.csv"}}, language));
    // A failed load must leave the button enabled, unlike a finished one, so the user can try
    // again once the file is back.
    EXPECT_TRUE(withID(nodes(s), "load-example")->value("enabled", false));
    EXPECT_EQ(send({{"op", "state"}})["layers"].size(), layers);
  }
  // The alerts above are compared with the same wording lookup the test uses, so they would pass
  // whatever the text said. These two comparisons fix the sentences themselves.
  EXPECT_EQ(wording("kestrowbridge.tutorialsession.the_tutorial_s_files_are.5d8e1a", {{"file", "meuse.csv"}}),
            "The tutorial’s files are missing: there is no “meuse.csv”. Reinstalling Kestrow restores them.");
  EXPECT_EQ(wording("kestrowbridge.tutorialsession.the_tutorial_s_files_are.5d8e1a", {{"file", "meuse.csv"}}, "zh-Hans"),
            "教程的文件缺失：没有“meuse.csv”。重新安装 Kestrow 即可恢复。");
  send({{"op", "set_language"}, {"lang", "en"}});
  // Other tests load offflow too, so its data file goes back under its own name.
  fs::rename(aside, file);
}

// The file is present and readable here; only the column named for x is unsuitable. The alert must
// name both file and column, and the layer count must equal the one taken before the attempt.
TEST(KestrowTutorialHostTest, ADataFileWithAWrongCoordinateColumnAlertsByNameAndAddsNothing) {
  const std::size_t layers = send({{"op", "state"}})["layers"].size();
  Reply s = send({{"op", "tutorial"}, {"tool", "wrongflow"}});
  s = act(action(withID(nodes(s), "load-example")));
  const auto alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.tutorialpanel.the_example_could_not_be.2c1953"));
  EXPECT_EQ(alerts[0]["text"],
            wording("datakit.csvimport.column_of_does_not_hold.d41a77", {{"file", "meuse.csv"}, {"n", "landuse"}}));
  EXPECT_EQ(send({{"op", "state"}})["layers"].size(), layers);
}

// Each failure names its cause and the file; a refused name is shown as the
// tutorial wrote it.
TEST(KestrowTutorialHostTest, FailuresNameTheirCauseAndTheFile) {
  const fs::path folder = RunHost::shared().root / "Tools/offflow/tutorial";
  // Gives the first node's text, or an empty string for an empty page, so that a missing message
  // shows as a failed comparison.
  const auto label = [](const Reply& s) { return nodes(s).empty() ? std::string() : nodes(s)[0].value("text", ""); };
  for (const char* language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    Reply s = send({{"op", "tutorial"}, {"tool", "nope"}});
    EXPECT_EQ(s["inspector"]["title"], "nope");
    EXPECT_EQ(label(s), wording("morvex.inspector.there_is_no_tool_tutorial.88adae", {{"tool", "nope"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});

  // The guide's files are gone: the button says so.
  fs::rename(folder / "guide.en.md", folder / "guide.en.md.aside");
  Reply s = send({{"op", "tutorial"}, {"tool", "offflow"}});
  s = act(action(withID(nodes(s), "guide")));
  // A failure must give the alert alone, with no guide effect beside it that would open an empty
  // guide.
  EXPECT_TRUE(effects(s, "guide").empty());
  const auto alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("morvex.tutorialpanel.the_guide_could_not_be_opened.72e827"));
  EXPECT_EQ(alerts[0]["text"], wording("runkit.runengine.file_not_found.e3f12e", {{"path", "guide.en.md"}}));
  fs::rename(folder / "guide.en.md.aside", folder / "guide.en.md");
}

// One data path is changed to climb out of the tutorial folder. The page must then hold a single
// node, the reason with the path as written, and no load button or guide.
TEST(KestrowTutorialHostTest, ATutorialThatCannotBeReadSaysWhy) {
  const fs::path file = RunHost::shared().root / "Tools/offflow/tutorial/tutorial.json";
  const std::string kept = readText(file);
  nlohmann::json outside = nlohmann::json::parse(kept);
  outside["data"][0]["path"] = "../../../../etc/passwd";
  writeFile(file, outside.dump());
  Reply s = send({{"op", "tutorial"}, {"tool", "offflow"}});
  ASSERT_EQ(nodes(s).size(), 1u) << nodes(s).dump();
  EXPECT_EQ(nodes(s)[0]["text"], wording("project.tutorial.names_a_file_outside.1c6a62", {{"name", "../../../../etc/passwd"}}));
  // The original text is written back as read, since offflow serves other tests.
  writeFile(file, kept);
}

TEST(KestrowTutorialHostTest, ATutorialOverTheSizeCapIsRefusedByName) {
  const fs::path file = RunHost::shared().root / "Tools/offflow/tutorial/tutorial.json";
  const std::string kept = readText(file);
  // The file grows to 17 × 1,048,576 = 17,825,792 bytes, just over the 16 MB limit. The added part
  // reads as zero bytes, which is not valid JSON, so the expected message also shows that size is
  // reported rather than a parsing error.
  fs::resize_file(file, std::uintmax_t(17) << 20);
  for (const char* language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = send({{"op", "tutorial"}, {"tool", "offflow"}});
    ASSERT_EQ(nodes(s).size(), 1u) << nodes(s).dump();
    EXPECT_EQ(nodes(s)[0]["text"], wording("toolkit.filefailure.cannot_be_read_too_large.bc0458",
                                           {{"file", "tutorial.json"}, {"limit", "16 MB"}}, language));
  }
  writeFile(file, kept);
}

}  // namespace
}  // namespace kestrow::host_testing
