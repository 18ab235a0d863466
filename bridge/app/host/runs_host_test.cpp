// A host choosing tools and runs and opening a run's outputs: "tool" and
// "tutorial", opgd on meuse through "act" and "panel_run", a crashed and a
// cancelled run, the history's commands and the result links of the tool
// panel, down to outputs whose stored paths leave their run folder. Each case
// is a process of its own with fresh XDG folders and the real worker.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"
#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  writeCrasherTool(tools);
}

namespace {


bool categoryOpen(const Reply& state, const std::string& id) {
  for (const Reply& c : state["toolbox"]) {
    if (c.value("id", "") == id || c.value("category", "") == id) return c.value("open", false);
  }
  ADD_FAILURE() << id << " not in " << state["toolbox"].dump().substr(0, 400);
  return false;
}

std::vector<Reply> historyRuns(const Reply& state) {
  std::vector<Reply> out;
  for (const Reply& group : state["history"]) {
    for (const Reply& run : group["runs"]) out.push_back(run);
  }
  return out;
}

// The name of the selected layer, or "" without one.
std::string selectedName(const Reply& state) {
  for (const Reply& layer : state["layers"]) {
    if (!state["selectedLayer"].is_null() && layer.value("id", "") == state["selectedLayer"]) return layer.value("name", "");
  }
  return "";
}

std::string shownChart(const Reply& state) {
  const Reply* list = withID(state["chart"]["bar"], "chart-list");
  if (!list) return "";
  return (*list)["items"][(*list)["selected"].get<std::size_t>()];
}

bool hasEffect(const Reply& state, const std::string& name) {
  for (const Reply& e : state["effects"]) {
    if (e.contains(name)) return true;
  }
  return false;
}

const Reply* link(const Reply& state, const std::string& text) {
  return find(nodes(state), [&](const Reply& n) { return n.value("style", "") == "link" && n.value("text", "") == text; });
}

// Rewrites the run's record, then picks the run in the history so that its
// panel links what the record now holds.
Reply editedRun(const fs::path& run, const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json record = readJSON(run / "run.json");
  edit(record);
  writeFile(run / "run.json", record.dump(2));
  return send({{"op", "history_select"}, {"folder", run.string()}});
}

TEST(KestrowRunsHostTest, ToolChoosesPanelAndOpensItsCategory) {
  Reply s = send({{"op", "state"}});
  EXPECT_FALSE(categoryOpen(s, "heterogeneity"));
  // An id that begins with "." stands for its first piece.
  s = send({{"op", "tool"}, {"tool", ".opgd"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_TRUE(categoryOpen(s, "heterogeneity"));
  EXPECT_FALSE(categoryOpen(s, "data"));
  s = send({{"op", "tool"}, {"tool", "data.join"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(s["selectedTool"], "data.join");
  EXPECT_TRUE(categoryOpen(s, "data"));
  s = send({{"op", "tool"}, {"tool", "opgd"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(s["selectedTool"], "opgd");
  EXPECT_NE(withID(nodes(s), "param:y"), nullptr);

  for (const Reply& request : {Reply{{"op", "tool"}, {"tool", ""}}, Reply{{"op", "tool"}}}) {
    const Reply r = send(request);
    EXPECT_EQ(r.value("ok", true), false) << request.dump();
    EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", "tool"}}))
        << r.dump();
    EXPECT_FALSE(r["error"]["zh"].get<std::string>().empty());
  }
  s = send({{"op", "tutorial"}, {"tool", "opgd"}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial") << s["inspector"].dump().substr(0, 400);
}

TEST(KestrowRunsHostTest, OpgdRunsThroughActAndPanelRunOntoTheChartPageAndHistory) {
  meuseOnMap();
  const Reply s = opgdFilled();
  const Reply ran = act(action(withID(nodes(s), "run")));
  EXPECT_EQ(ran.value("run", false), true);
  Reports reports;
  const Reply done = RunHost::shared().send({{"op", "panel_run"}}, record, &reports);
  ASSERT_FALSE(reports.fractions.empty());
  // A call that only asks for the stop (while the worker starts) carries
  // no share; every share told lies in [0, 1].
  for (double f : reports.fractions) {
    if (std::isnan(f)) continue;
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  for (const std::string& m : reports.messages) {
    EXPECT_EQ(m.find(RunHost::shared().root.string()), std::string::npos) << m;
  }
  EXPECT_EQ(done["page"], 3);
  const std::vector<Reply> runs = historyRuns(done);
  ASSERT_EQ(runs.size(), 1u) << done["history"].dump();
  EXPECT_EQ(runs[0]["title"], "\u2713 opgd");
  EXPECT_EQ(runs[0]["checked"], true);
  EXPECT_EQ(runs[0]["enabled"], true);
  const std::string status = withID(nodes(done), "status")->value("text", "");

  // The pending run was taken: a second "panel_run" starts nothing.
  const Reply again = send({{"op", "panel_run"}});
  EXPECT_EQ(withID(nodes(again), "status")->value("text", ""), status);
  EXPECT_EQ(runFolders("opgd").size(), 1u);
}

TEST(KestrowRunsHostTest, AnUnknownActionLeavesOutRunAndBeforeFiresOnlyWellFormedPairs) {
  meuseOnMap();
  Reply s = opgdFilled();
  const std::string hi = action(withID(nodes(s), "param:itv.hi"));
  const std::string advanced = action(withID(nodes(s), "advanced"));
  const std::string advancedText = withID(nodes(s), "advanced")->value("text", "");
  s = send({{"op", "act"}, {"before", Reply::array({Reply::array({hi, "6"}), Reply::array({advanced}), Reply::array({1, 2})})}});
  EXPECT_EQ(withID(nodes(s), "param:itv.hi")->value("text", ""), "6");
  EXPECT_EQ(withID(nodes(s), "advanced")->value("text", ""), advancedText);

  const Reply ran = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(ran.value("run", false), true);
  const Reply unknown = act("a999999");
  EXPECT_EQ(unknown.value("ok", false), true);
  EXPECT_FALSE(unknown.contains("run")) << unknown.dump().substr(0, 200);
  send({{"op", "panel_run"}});
  EXPECT_EQ(readJSON(runFolders("opgd").back() / "run.json")["params"]["itv"], nlohmann::json({3, 6}));
}

// A reader typed "1e400" into opgd's "Numbers of intervals": the box showed
// its old 7 again, Run ran, and the run used 3 to 7 unsaid. An end of the
// range that does not read, far too large or no number at all, stays in
// its box and Run is refused with it quoted, as a single box refuses it, in
// either language; no run is made.
TEST(KestrowRunsHostTest, ARangeEndThatDoesNotReadIsRefusedNotDroppedForTheOldValue) {
  meuseOnMap();
  struct Case {
    std::string typed, message;
  };
  const std::vector<Case> cases = {
      {"1e400", "toolkitcore.validation.is_above_the_maximum.465060"},
      {std::string(400, '9'), "toolkitcore.validation.is_above_the_maximum.465060"},
      {"seven", "toolkitcore.numberlist.is_not_a_number.6a57ac"},
  };
  const std::size_t made = runFolders("opgd").size();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed.substr(0, 12));
      send({{"op", "set_language"}, {"lang", "en"}});
      Reply s = opgdFilled();
      send({{"op", "set_language"}, {"lang", language}});
      s = act(action(withID(nodes(send({{"op", "state"}})), "param:itv.hi")), c.typed);
      EXPECT_EQ(withID(nodes(s), "param:itv.hi")->value("text", ""), c.typed);
      const Reply ran = act(action(withID(nodes(s), "run")));
      EXPECT_FALSE(ran.value("run", false)) << nodes(ran).dump().substr(0, 600);
      const std::string said = nodes(ran).dump();
      const std::string quoted = c.typed.size() > 80 ? c.typed.substr(0, 80) + "\u2026" : c.typed;
      const std::string m = c.message.find("above") != std::string::npos
                                ? wording(c.message, {{"x", quoted}, {"hi", "20"}}, language)
                                : wording(c.message, {{"item", quoted}}, language);
      EXPECT_NE(said.find(nlohmann::json(m).dump().substr(1, 40)), std::string::npos) << m << "\n" << said.substr(0, 1500);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_EQ(runFolders("opgd").size(), made);
}

TEST(KestrowRunsHostTest, ACrashedToolLandsOnTheToolPageCrossedAndRed) {
  Reply s = send({{"op", "tool"}, {"tool", "crasher"}});
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
  const Reply done = send({{"op", "panel_run"}});
  EXPECT_EQ(done["page"], 4);
  EXPECT_EQ(withID(nodes(done), "status")->value("style", ""), "red");
  const std::vector<Reply> runs = historyRuns(done);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["title"], "\u2717 crasher");
  EXPECT_EQ(runs[0]["enabled"], false);
}

TEST(KestrowRunsHostTest, AfterACancelledRunTheToolShowsItsLastGoodRun) {
  meuseOnMap();
  const std::string good = shownChart(opgdRun());
  ASSERT_FALSE(good.empty());
  opgdFilled();
  ASSERT_EQ(act(action(withID(nodes(send({{"op", "state"}})), "run"))).value("run", false), true);
  send({{"op", "run_cancel"}});
  send({{"op", "panel_run"}});
  const std::vector<fs::path> runs = runFolders("opgd");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(readJSON(runs.back() / "run.json")["status"], "cancelled");
  send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply s = send({{"op", "page"}, {"page", 3}});
  ASSERT_TRUE(s["chart"].contains("svg")) << s["chart"].dump().substr(0, 300);
  EXPECT_EQ(shownChart(s), good);
}

TEST(KestrowRunsHostTest, HistorySelectKeepsTheTableAndChartPagesAndHistoryCheckShows) {
  meuseOnMap();
  opgdRun();
  const std::string run = runFolders("opgd").back().string();
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 4}, {2, 2}, {3, 3}}) {
    send({{"op", "page"}, {"page", from}});
    const Reply s = send({{"op", "history_select"}, {"folder", run}});
    EXPECT_EQ(s["page"], to) << from;
    EXPECT_EQ(historyRuns(s)[0]["selected"], true);
  }
  Reply s = send({{"op", "history_check"}, {"folder", run}, {"on", false}});
  EXPECT_EQ(historyRuns(s)[0]["checked"], false);
  s = send({{"op", "history_check"}, {"folder", run}});
  EXPECT_EQ(historyRuns(s)[0]["checked"], true);
}

// Another program adds a run folder, rewrites a record in place and
// deletes the folder between replies; each shows in the next reply's
// history, however many replies came before without a change.
TEST(KestrowRunsHostTest, TheHistoryFollowsRunFoldersChangedByAnotherProgram) {
  meuseOnMap();
  opgdRun();
  const fs::path run = runFolders("opgd").back();
  const auto titles = [] {
    std::vector<std::string> out;
    for (const Reply& r : historyRuns(send({{"op", "state"}}))) out.push_back(r["title"]);
    return out;
  };
  EXPECT_EQ(titles(), std::vector<std::string>{"\u2713 opgd"});
  EXPECT_EQ(titles(), std::vector<std::string>{"\u2713 opgd"});

  const fs::path copy = run.parent_path() / (run.filename().string() + "-copy");
  fs::copy(run, copy, fs::copy_options::recursive);
  EXPECT_EQ(titles(), (std::vector<std::string>{"\u2713 opgd", "\u2713 opgd"}));

  // Written over in place: the same file, a new text.
  nlohmann::ordered_json record;
  std::ifstream(copy / "run.json") >> record;
  record["status"] = "failed";
  std::ofstream(copy / "run.json", std::ios::trunc) << record.dump(2);
  EXPECT_EQ(titles(), (std::vector<std::string>{"\u2717 opgd", "\u2713 opgd"}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"\u2717 opgd", "\u2713 opgd"}));

  fs::remove_all(copy);
  EXPECT_EQ(titles(), std::vector<std::string>{"\u2713 opgd"});

  const std::string english = send({{"op", "state"}})["history"][0]["heading"];
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  const Reply chinese = send({{"op", "state"}});
  EXPECT_NE(chinese["history"][0]["heading"], english);
  EXPECT_EQ(historyRuns(chinese).size(), 1u);
}

TEST(KestrowRunsHostTest, ResultLinksOpenTablesChartsAndFieldsOnce) {
  meuseOnMap();
  Reply s = opgdRun();
  const std::size_t before = s["layers"].size();
  const std::string factorName = "opgd \u00b7 " + wording("tools.opgd.factor.54fe0f");
  s = act(action(link(s, "Table: " + wording("tools.opgd.factor.54fe0f"))));
  EXPECT_EQ(s["page"], 2);
  EXPECT_EQ(s["layers"].size(), before + 1) << nlohmann::json(layerNames(s)).dump();
  const std::vector<std::string> names = layerNames(s);
  EXPECT_EQ(std::count(names.begin(), names.end(), factorName), 1) << nlohmann::json(names).dump();
  EXPECT_EQ(selectedName(s), factorName);
  // A second click selects the loaded table again.
  send({{"op", "page"}, {"page", 0}});
  s = act(action(link(send({{"op", "history_select"}, {"folder", runFolders("opgd").back().string()}}),
                      "Table: " + wording("tools.opgd.factor.54fe0f"))));
  EXPECT_EQ(s["layers"].size(), before + 1);
  EXPECT_EQ(s["page"], 2);
  EXPECT_EQ(selectedName(s), factorName);

  // The chart link lands on the chart page with that chart shown.
  s = act(action(link(s, "Figure: " + wording("tools.opgd.factorplot.86e499"))));
  EXPECT_EQ(s["page"], 3);
  EXPECT_TRUE(s["chart"].contains("svg"));
  EXPECT_EQ(shownChart(s), "opgd \u00b7 " + wording("tools.opgd.factorplot.86e499"));
  // A repeated chart links by its base id; the record holds riskmeanplot_1
  // and on: the first of them opens.
  s = act(action(link(s, "Figure: " + wording("tools.opgd.riskmeanplot.7e4513") + " (6)")));
  EXPECT_EQ(s["page"], 3);
  EXPECT_EQ(shownChart(s), "opgd \u00b7 " + wording("tools.opgd.riskmeanplot.7e4513"));
  // The field link goes to the tool page and selects the strata layer.
  std::string strata;
  const nlohmann::json recorded = readJSON(runFolders("opgd").back() / "run.json");
  for (const auto& o : recorded["outputs"]) {
    if (o["id"] == "strata") strata = o.value("layer", "");
  }
  s = act(action(link(s, wording("tools.opgd.strata.0b63e1"))));
  EXPECT_EQ(s["page"], 4);
  EXPECT_FALSE(strata.empty());
  EXPECT_EQ(s["selectedLayer"], strata);
  EXPECT_EQ(s["layers"].size(), before + 1);
}

TEST(KestrowRunsHostTest, ARasterOutputIsShownOnTheMapNotReadAsATable) {
  meuseOnMap();
  opgdRun();
  const fs::path run = runFolders("opgd").back();
  writeGrid(run / "outputs/grid.tif");
  const auto addGrid = [](nlohmann::json& r) {
    r["outputs"].push_back({{"id", "grid"}, {"type", "raster"}, {"path", "outputs/grid.tif"}});
  };
  // Not on the map: handed to the host, nothing read as a table.
  Reply s = editedRun(run, addGrid);
  const std::size_t before = s["layers"].size();
  s = act(action(link(s, "grid")));
  ASSERT_TRUE(hasEffect(s, "openFile")) << s["effects"].dump();
  for (const Reply& e : s["effects"]) {
    if (e.contains("openFile")) {
      EXPECT_EQ(fs::path(e["openFile"].get<std::string>()), run / "outputs/grid.tif");
    }
  }
  EXPECT_EQ(s["layers"].size(), before);
  EXPECT_NE(s["page"], 2);

  // On the map: that layer becomes the selected one on the map page.
  send({{"op", "add_data"}, {"paths", Reply::array({(run / "outputs/grid.tif").string()})}});
  send({{"op", "add_done"}});
  send({{"op", "page"}, {"page", 4}});
  s = send({{"op", "history_select"}, {"folder", run.string()}});
  const std::size_t loaded = s["layers"].size();
  ASSERT_EQ(loaded, before + 1);
  s = act(action(link(s, "grid")));
  EXPECT_EQ(s["page"], 0);
  EXPECT_EQ(s["layers"].size(), loaded);
  EXPECT_FALSE(hasEffect(s, "openFile"));
  EXPECT_EQ(selectedName(s), "grid");
}

TEST(KestrowRunsHostTest, PathsLeavingTheRunFolderLoadNothing) {
  meuseOnMap();
  opgdRun();
  const fs::path run = runFolders("opgd").back();
  for (const std::string& path : {std::string("../../../etc/hosts"), std::string("/etc/hosts")}) {
    Reply s = editedRun(run, [&](nlohmann::json& r) {
      for (auto& o : r["outputs"]) {
        if (o["id"] == "factor") o["path"] = path;
      }
    });
    const Reply page = s["page"];
    const std::size_t before = s["layers"].size();
    s = act(action(link(s, "Table: " + wording("tools.opgd.factor.54fe0f"))));
    EXPECT_EQ(s["layers"].size(), before) << path;
    EXPECT_EQ(s["page"], page) << path;
    EXPECT_FALSE(hasEffect(s, "openFile")) << path;
    EXPECT_TRUE(s["effects"].empty()) << path << s["effects"].dump();
  }
}

TEST(KestrowRunsHostTest, SaveProjectAsListsTheRunUnderTheNewFolder) {
  meuseOnMap();
  opgdRun();
  const fs::path bundle = RunHost::shared().root / "saved/meuse-opgd.kestrow";
  fs::create_directories(bundle.parent_path());
  const Reply s = send({{"op", "save_project_as"}, {"path", bundle.string()}});
  EXPECT_EQ(s["saved"], true) << s.dump().substr(0, 300);
  const std::vector<Reply> runs = historyRuns(s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(fs::path(runs[0]["folder"].get<std::string>()).parent_path(), bundle / "runs");
}

}  // namespace
}  // namespace kestrow::host_testing
