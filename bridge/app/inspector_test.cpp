#include "app/inspector.h"

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/testing_app.h"
#include "app/testing_nodes.h"
#include "core/locale_testing.h"
#include "data/csv_import.h"
#include "project/testing_project.h"
#include "run/tool_catalog.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::OutputRecord;
using project::RunRecord;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::OutputType;

const fs::path kData = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";

using testing::text;

class InspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useTestHome(home_.path());
    app_ = std::make_unique<App>(lock_, nullptr);
  }
  std::vector<Node> build() {
    actions.removeAll();
    return app_->inspector->describe(UI{actions});
  }
  std::shared_ptr<data::Layer> addMeuse(const std::string& name) {
    const fs::path file = home_.path() / (name + ".csv");
    fs::copy_file(kData / "meuse.csv", file, fs::copy_options::overwrite_existing);
    auto layer = data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
    layer->setName(name);
    app_->document.add(layer, false);
    return layer;
  }
  Inspector& inspector() { return *app_->inspector; }

  project::testing::TempFolder home_;
  std::mutex lock_;
  std::unique_ptr<App> app_;
  UIActions actions;
};

// ---- the inspector's views ----

TEST_F(InspectorTest, ANewInspectorShowsTheTitleAndTheHint) {
  const std::vector<Node> nodes = build();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]["style"], "title");
  EXPECT_EQ(nodes[0]["text"], text("morvex.inspector.inspector.05af38"));
  EXPECT_EQ(nodes[1]["style"], "secondary");
  EXPECT_EQ(nodes[1]["text"], text("morvex.inspector.select_a_layer_to_see.386b6d"));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::nothing);
  for (Inspector::Panel p : Inspector::allPanels()) EXPECT_EQ(Inspector::panelFromRawValue(Inspector::rawValue(p)), p);
  EXPECT_FALSE(Inspector::panelFromRawValue("Tool"));
}

// The layer's information tells of a column kept as text and of a text
// column's cells that read NA, which are a category, not missing values.
TEST_F(InspectorTest, LayerInformationNamesTextKeptAndNACells) {
  const fs::path file = home_.path() / "compass.csv";
  std::ofstream(file) << "x,y,dir,land\n1,1,N,NA\n2,2,N,Ah\n3,3,S,NA\n4,4,NE,W\n5,5,N,NA\n";
  auto layer = data::CSVImport::loadTable(file);
  ASSERT_EQ(layer->keptAsText, std::vector<std::string>{"dir"});
  app_->document.add(layer, false);
  inspector().show(layer, std::nullopt);
  inspector().tab = 1;
  const std::string shown = Node(build()).dump();
  EXPECT_NE(shown.find(L("morvex.inspector.text_kept_as_text_as.5b1e07").text()), std::string::npos) << shown;
  const std::string na = L("morvex.inspector.cells_hold_na_read_as.9c2f40", {{"count", "3"}}).text();
  EXPECT_NE(shown.find(na), std::string::npos) << shown;
}

TEST_F(InspectorTest, ToolSlotShowsTheHintThenRestoresTheLastToolWithoutCallingBack) {
  auto fresh = Inspector::make(app_->document);
  fresh->showToolSlot();
  EXPECT_EQ(fresh->panelKind, Inspector::Panel::tools);
  EXPECT_TRUE(fresh->showsTool);
  EXPECT_EQ(fresh->title.text(), text("morvex.inspector.tools.deca3c"));

  int shown = 0;
  fresh->runner = &app_->runner;
  fresh->workspace = &app_->workspace;
  fresh->onToolShown = [&] { ++shown; };
  fresh->showTool("opgd");
  EXPECT_EQ(shown, 1);
  auto panel = fresh->shownPanel;
  fresh->showToolSlot();  // still shown: nothing happens
  EXPECT_EQ(shown, 1);
  fresh->show(toolkit::LocalizedText::same("Table"), Inspector::Panel::table, [](const UI&) { return std::vector<Node>{}; });
  EXPECT_EQ(fresh->panelKind, Inspector::Panel::table);
  EXPECT_EQ(fresh->shownPanel, panel);  // kept while another view shows
  fresh->showToolSlot();
  EXPECT_EQ(fresh->panelKind, Inspector::Panel::tool);
  EXPECT_EQ(fresh->shownPanel, panel);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(fresh->restoringTool);
}

TEST_F(InspectorTest, PanelsAreKeptPerToolAndDataToolKind) {
  inspector().showTool("data.csv-points");
  auto csv = inspector().shownDataPanel;
  ASSERT_TRUE(csv);
  EXPECT_EQ(inspector().title.text(), DataToolPanel::title(DataToolPanel::Kind::csvToPoints).text());
  inspector().showTool("data.reproject");
  EXPECT_NE(inspector().shownDataPanel, csv);
  inspector().showTool("data.csv-points");
  EXPECT_EQ(inspector().shownDataPanel, csv);

  inspector().showTool("opgd");
  EXPECT_FALSE(inspector().shownDataPanel);
  auto opgd = inspector().shownPanel;
  ASSERT_TRUE(opgd);
  EXPECT_EQ(inspector().panel("opgd"), opgd);
  // A step id finds the panel under its method id.
  EXPECT_EQ(inspector().panel("opgd.step"), opgd);
  EXPECT_FALSE(inspector().panel("gd"));
  EXPECT_EQ(app_->page, 4);
}

TEST_F(InspectorTest, MissingToolsShowTheirIdWithoutContent) {
  for (const char* id : {"nosuch", "nosuch.step"}) {
    SCOPED_TRACE(id);
    inspector().showTool(id);
    const std::vector<Node> nodes = build();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]["text"], id);
    EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  }
}

TEST_F(InspectorTest, ProjectChangedForgetsThePanels) {
  inspector().showTool("opgd");
  inspector().showTool("data.csv-points");
  inspector().projectChanged();
  EXPECT_FALSE(inspector().panel("opgd"));
  EXPECT_TRUE(inspector().dataPanels.empty());
  EXPECT_FALSE(inspector().shownPanel);
  EXPECT_FALSE(inspector().toolSlot);
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::nothing);
  inspector().showToolSlot();
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tools);
}

// ---- results of a run ----

Runner::Outcome outcome(const std::string& tool, RunRecord::Status status, std::vector<OutputRecord> outputs,
                        toolkit::JSONObject params = {}) {
  Runner::Outcome o;
  o.folder = "/nowhere/runs/r1";
  o.record.tool.id = tool;
  o.record.status = status;
  o.record.outputs = std::move(outputs);
  o.record.params = std::move(params);
  return o;
}

TEST_F(InspectorTest, OutputRowsGroupFurtherInstancesOfRepeatedCharts) {
  struct Case {
    const char* name;
    const char* tool;
    std::vector<std::string> ids;
    std::vector<std::pair<std::string, std::string>> rows;  // id, title
  };
  const std::string risk = run::ToolCatalog::tool("opgd")->output("riskplot")->first.title.text();
  const Case cases[] = {
      {"with the manifest", "opgd", {"riskplot_1", "riskplot_2", "riskplot_3", "riskplot"},
       {{"riskplot", risk + " (3)"}, {"riskplot", RunLabels::output("riskplot", RunRecord())}}},
      {"without a manifest", "gone", {"map_2", "map_0", "map_x", "summary"},
       {{"map", "map"}, {"map_0", "map_0"}, {"map_x", "map_x"}, {"summary", "summary"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OutputRecord> outputs;
    for (const std::string& id : c.ids) outputs.emplace_back(id, OutputType::chart, id + ".json", std::nullopt);
    RunRecord record = outcome(c.tool, RunRecord::Status::ok, outputs).record;
    const auto rows = ToolPanel::outputRows(record);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].id, c.rows[i].first);
      EXPECT_EQ(rows[i].type, OutputType::chart);
      if (i > 0 || std::string(c.tool) != "opgd") {
        EXPECT_EQ(rows[i].title, RunLabels::output(rows[i].id, record)) << i;
      } else {
        EXPECT_EQ(rows[i].title, c.rows[i].second);
      }
    }
  }
}

TEST_F(InspectorTest, OutputLinkTextsAreEscapedMarkdown) {
  EXPECT_EQ(ToolPanel::outputLinkText("q", OutputType::table), text("morvex.toolpanel.table_name.3cd170", {{"name", "q"}}));
  EXPECT_EQ(ToolPanel::outputLinkText("q", OutputType::chart),
            text("morvex.toolpanel.figure_name.8f2ecd", {{"name", "q"}}));
  EXPECT_EQ(ToolPanel::outputLinkText("q", OutputType::field), "q");
  EXPECT_EQ(ToolPanel::outputLinkText("q", OutputType::raster), "q");
  // A crafted id in a record cannot add a link or an image to the host.
  const std::string crafted = "[x](http://h) ![i](http://h/i)";
  EXPECT_EQ(ToolPanel::outputLinkText(crafted, OutputType::field), R"(\[x\](http://h) !\[i\](http://h/i))");
  EXPECT_EQ(ToolPanel::outputLinkText(crafted, OutputType::table),
            text("morvex.toolpanel.table_name.3cd170", {{"name", R"(\[x\](http://h) !\[i\](http://h/i))"}}));
}

// Every output link opens its output of the one outcome; a copy of the
// outcome per link would make thousands of outputs take gigabytes.
TEST_F(InspectorTest, ThousandsOfOutputLinksShareOneOutcome) {
  auto panel = ToolPanel::make(*run::ToolCatalog::tool("opgd"), app_->runner, {});
  constexpr std::size_t count = 3600;
  std::vector<OutputRecord> outputs;
  for (std::size_t i = 0; i < count; ++i)
    outputs.emplace_back("t" + std::to_string(i), OutputType::table, "outputs/t" + std::to_string(i) + ".csv", std::nullopt);
  panel->show(outcome("opgd", RunRecord::Status::ok, outputs));
  std::vector<std::pair<std::size_t, std::string>> opened;
  panel->onShowOutput = [&](const Runner::Outcome& o, const std::string& id) {
    opened.emplace_back(o.record.outputs.size(), id);
  };
  const std::vector<Node> nodes = panel->describe(UI{actions});
  const auto link = [&nodes](const std::string& id) {
    const std::vector<Node> found = testing::all(nodes, [&id](const Node& n) {
      return n.value("style", "") == "link" && n.value("text", "") == ToolPanel::outputLinkText(id, OutputType::table);
    });
    EXPECT_EQ(found.size(), 1u) << id;
    return found.empty() ? std::string() : found[0]["action"].get<std::string>();
  };
  actions.fire(link("t3599"), std::nullopt);
  actions.fire(link("t0"), std::nullopt);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], std::make_pair(count, std::string("t3599")));
  EXPECT_EQ(opened[1], std::make_pair(count, std::string("t0")));
}

TEST_F(InspectorTest, ShowingARunLoadsLayersSeedsAndStatus) {
  auto soils = addMeuse("soils");
  auto other = addMeuse("other");
  const auto opgd = run::ToolCatalog::tool("opgd");
  auto panel = ToolPanel::make(*opgd, app_->runner, {});
  // A sleeper-like tool with a seed, to load seeds into.
  const auto seeded = toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"seeded","name":"seeded","title":{"en":"S"},)"
      R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
      R"({"id":"seed","type":"seed","label":{"en":"Seed"},"default":1,"randomizable":true},)"
      R"({"id":"fixed","type":"seed","label":{"en":"Fixed"},"default":1,"randomizable":true}]})");
  auto seeds = ToolPanel::make(seeded, app_->runner, {});

  struct LayerCase {
    const char* name;
    std::optional<std::string> current;
    std::optional<std::string> earlier;
    std::optional<std::string> expected;
  };
  const LayerCase layerCases[] = {
      {"kept when named soils", soils->idText(), std::nullopt, soils->idText()},
      {"found by name", other->idText(), std::nullopt, soils->idText()},
      {"an earlier project's run keeps no layer", soils->idText(), "earlier", std::nullopt},
  };
  for (const LayerCase& c : layerCases) {
    SCOPED_TRACE(c.name);
    panel->allValues["opgd"]["layer"] = JSONValue(*c.current);
    Runner::Outcome run = outcome("opgd", RunRecord::Status::ok, {}, {{"layer", JSONValue("X")}, {"y", JSONValue("zinc")}});
    project::InputRecord input;
    input.param = "layer";
    input.name = "soils";
    run.record.inputs.push_back(input);
    panel->show(run, c.earlier);
    const auto& values = panel->allValues["opgd"];
    if (c.expected) {
      ASSERT_TRUE(values.contains("layer"));
      EXPECT_EQ(*values.at("layer").string(), *c.expected);
    } else {
      EXPECT_FALSE(values.contains("layer"));
    }
    EXPECT_EQ(*values.at("y").string(), "zinc");
    EXPECT_EQ(panel->earlierNote, c.earlier);
    EXPECT_TRUE(panel->ranWith.contains("opgd"));
    EXPECT_EQ(panel->statusText, "Done: computed in less than 0.1 s.");
  }

  // A note of an earlier project empties the values the panel held.
  panel->allValues["opgd"]["cat"] = JSONValue(std::vector<JSONValue>{JSONValue("soil")});
  panel->show(outcome("opgd", RunRecord::Status::ok, {}), "earlier");
  EXPECT_FALSE(panel->allValues["opgd"].contains("cat"));

  // A failed run drops what the tool last ran with.
  panel->show(outcome("opgd", RunRecord::Status::failed, {}));
  EXPECT_FALSE(panel->ranWith.contains("opgd"));
  EXPECT_EQ(panel->statusStyle, "red");

  struct SeedCase {
    const char* name;
    JSONValue value;
    std::optional<std::int64_t> lastDrawn;
  };
  const SeedCase seedCases[] = {
      {"drawn seed", JSONValue(123456789), 123456789},
      {"beyond int64", JSONValue(1e300), std::nullopt},
      {"not a number", JSONValue("x"), std::nullopt},
      {"truncated", JSONValue(-7.9), -7},
  };
  for (const SeedCase& c : seedCases) {
    SCOPED_TRACE(c.name);
    seeds->randomSeeds.insert("seeded.fixed");
    seeds->lastDrawn["seeded.seed"] = 5;
    Runner::Outcome run = outcome("seeded", RunRecord::Status::ok, {}, {{"seed", c.value}, {"fixed", JSONValue(3)}});
    run.record.randomSeeds = std::vector<std::string>{"seed"};
    seeds->show(run);
    EXPECT_TRUE(seeds->randomSeeds.contains("seeded.seed"));
    EXPECT_FALSE(seeds->randomSeeds.contains("seeded.fixed"));
    if (c.lastDrawn) {
      EXPECT_EQ(seeds->lastDrawn.at("seeded.seed"), *c.lastDrawn);
    } else {
      EXPECT_FALSE(seeds->lastDrawn.contains("seeded.seed"));
    }
    // A random seed compares as "random" whatever it drew.
    EXPECT_EQ(*seeds->ranWith.at("seeded").at("seed").string(), "random");
  }

  // The drawn seed's line in the results.
  Runner::Outcome drawn = outcome("seeded", RunRecord::Status::ok, {}, {{"seed", JSONValue(123456789)}});
  drawn.record.randomSeeds = std::vector<std::string>{"seed"};
  seeds->show(drawn);
  actions.removeAll();
  const std::vector<Node> nodes = seeds->describe(UI{actions});
  const std::string line =
      text("morvex.toolpanel.drawn_at_random.aa1ff8", {{"label", "Seed"}, {"x", "123456789"}});
  bool found = false;
  for (const Node& n : nodes) {
    if (n.value("style", "") == "results") {
      for (const Node& item : n["items"]) found = found || item.value("text", "") == line;
    }
  }
  EXPECT_TRUE(found) << line;
}

TEST_F(InspectorTest, ResultsHideWhileTheToolRunsAgainAndExportOnlySuccessfulRuns) {
  const auto opgd = run::ToolCatalog::tool("opgd");
  auto panel = ToolPanel::make(*opgd, app_->runner, {});
  int exported = 0;
  ToolPanel::exportResultsProvider = [&](const Runner::Outcome&, const UI&) {
    ++exported;
    return std::vector<Node>{UI::separator()};
  };
  const auto countBoxes = [&] {
    actions.removeAll();
    int boxes = 0;
    for (const Node& n : panel->describe(UI{actions})) boxes += n.value("style", "") == "results";
    return boxes;
  };
  panel->lastOutcome = outcome("opgd", RunRecord::Status::ok, {{"best", OutputType::table, "best.csv", std::nullopt}});
  EXPECT_EQ(countBoxes(), 1);
  EXPECT_EQ(exported, 1);
  panel->runningTool = "opgd";
  EXPECT_EQ(countBoxes(), 0);
  panel->runningTool.reset();
  panel->lastOutcome = outcome("opgd", RunRecord::Status::failed, {});
  EXPECT_EQ(countBoxes(), 0);
  EXPECT_EQ(exported, 1);
  ToolPanel::exportResultsProvider = nullptr;
}

// ---- running from the panel ----

TEST_F(InspectorTest, RunPreparesOnceAndAFailedPreparationEndsRedWithoutAnOutcome) {
  auto soils = addMeuse("soils");
  const auto opgd = run::ToolCatalog::tool("opgd");
  auto panel = ToolPanel::make(*opgd, app_->runner, {});
  app_->runner.workerPath = MORVEXWORKER_PATH;
  panel->allValues["opgd"] = *JSONValue::parse(R"({"layer":")" + soils->idText() +
                                               R"(","y":"zinc","cont":["dist"],"cat":["ffreq"]})")
                                  .object();
  // Nothing pending: continuing does nothing.
  panel->continueRun({});
  EXPECT_FALSE(panel->lastOutcome);
  EXPECT_EQ(panel->statusText, "");
  // Cancel without a run touches nothing.
  panel->cancelRun();
  EXPECT_FALSE(app_->runner.cancelFlag);

  panel->runClicked();
  ASSERT_TRUE(panel->pendingRun);
  const auto box = app_->runner.cancelFlag;
  ASSERT_TRUE(box);
  const auto started = panel->pendingRun->started;
  panel->runClicked();  // a second press before "panel_run"
  EXPECT_EQ(app_->runner.cancelFlag, box);
  EXPECT_EQ(panel->pendingRun->started, started);
  EXPECT_EQ(panel->runningTool, "opgd");
  EXPECT_EQ(panel->statusText, text("morvex.datatoolpanel.running.c9fae3"));

  // The layer leaves the map before the run goes on: the runner cannot
  // prepare it.
  app_->document.remove(*soils);
  {
    std::lock_guard<std::mutex> guard(lock_);
    panel->continueRun([](double, const std::optional<std::string>&) {});
  }
  EXPECT_EQ(panel->statusStyle, "red");
  EXPECT_FALSE(panel->statusText.empty());
  EXPECT_FALSE(panel->lastOutcome);
  EXPECT_FALSE(panel->runningTool);
  EXPECT_FALSE(panel->pendingRun);
  EXPECT_FALSE(app_->runner.cancelFlag);
}

TEST_F(InspectorTest, ARandomSeedIsDrawnIntoTheRunOnlyAndTheFormKeepsTheUsersValue) {
  const auto seeded = toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"seeded","name":"seeded","title":{"en":"S"},)"
      R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
      R"({"id":"seed","type":"seed","label":{"en":"Seed"},"default":1,"randomizable":true},)"
      R"({"id":"fixed","type":"seed","label":{"en":"Fixed"},"default":1,"randomizable":true}]})");
  auto panel = ToolPanel::make(seeded, app_->runner, {});
  panel->allValues["seeded"]["seed"] = JSONValue(7);
  panel->allValues["seeded"]["fixed"] = JSONValue(8);
  panel->randomSeeds.insert("seeded.seed");
  std::set<double> drawn;
  for (int i = 0; i < 3; ++i) {
    panel->prepareRun(seeded);
    ASSERT_TRUE(panel->pendingRun);
    EXPECT_EQ(panel->pendingRun->drawn, std::vector<std::string>{"seed"});
    const double n = *panel->pendingRun->values.at("seed").number();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 2147483647);
    EXPECT_EQ(panel->lastDrawn.at("seeded.seed"), static_cast<std::int64_t>(n));
    EXPECT_EQ(*panel->pendingRun->values.at("fixed").number(), 8);
    EXPECT_EQ(*panel->allValues["seeded"].at("seed").number(), 7);
    drawn.insert(n);
    panel->pendingRun.reset();
    app_->runner.cancelFlag.reset();
  }
  EXPECT_GT(drawn.size(), 1u);
}

// A run that took less than 0.05 s read "computed in 0.0 s", as if it took
// no time; the history's line of a run says its duration alike.
TEST_F(InspectorTest, ARunTooQuickForItsDecimalSaysLessThanATenthOfASecond) {
  const struct {
    double seconds;
    const char* en;
    const char* zh;
  } cases[] = {
      {0, "less than 0.1 s", "不到 0.1 秒"},
      {0.011, "less than 0.1 s", "不到 0.1 秒"},
      {0.049, "less than 0.1 s", "不到 0.1 秒"},
      {0.051, "0.1 s", "0.1 秒"},
      {2.34, "2.3 s", "2.3 秒"},
  };
  const auto opgd = run::ToolCatalog::tool("opgd");
  auto panel = ToolPanel::make(*opgd, app_->runner, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(project::durationText(c.seconds).render(toolkit::Language::en()), c.en);
    EXPECT_EQ(project::durationText(c.seconds).render(toolkit::Language::zhHans()), c.zh);
    panel->setStatus(outcome("opgd", RunRecord::Status::ok, {}), c.seconds);
    EXPECT_EQ(panel->statusText, std::string("Done: computed in ") + c.en + ".");
  }
}

TEST_F(InspectorTest, StatusLinesFollowTheRecordWithSecondsInAnyLocale) {
  const auto opgd = run::ToolCatalog::tool("opgd");
  auto panel = ToolPanel::make(*opgd, app_->runner, {});
  {
    // A decimal comma in the C locale must not reach the text.
    morvex::testing::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active());
    panel->setStatus(outcome("opgd", RunRecord::Status::ok, {}), 2.04);
  }
  EXPECT_EQ(panel->statusText, "Done: computed in 2.0 s.");
  EXPECT_EQ(panel->statusStyle, "note");

  Runner::Outcome failed = outcome("opgd", RunRecord::Status::failed, {});
  failed.record.error = toolkit::LocalizedText::same("could not read /home/someone/private/data/meuse.csv");
  panel->setStatus(failed, 1);
  EXPECT_EQ(panel->statusStyle, "red");
  EXPECT_EQ(panel->statusText.str().find("/home/someone/private"), std::string::npos) << panel->statusText;
  panel->setStatus(outcome("opgd", RunRecord::Status::failed, {}), 1);
  EXPECT_EQ(panel->statusText, "");
  panel->setStatus(outcome("opgd", RunRecord::Status::cancelled, {}), 1);
  EXPECT_EQ(panel->statusText, text("morvex.toolpanel.cancelled.f13437"));
  EXPECT_EQ(panel->statusStyle, "note");
}

}  // namespace
}  // namespace kestrow::app
