// Past runs picked from the history: the message for a tool this installation
// lacks, the method panel of an earlier project's flow run, and the checks
// that keep a run in progress from having its panel's results replaced; and
// the past runs a reopened tutorial project hands back to its tutorial panel.
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/inspector.h"
#include "app/testing_app.h"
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

using testing::text;

// Whether a node text, at any depth, passes the test; pop-up items are texts, not nodes.
bool holdsText(const Node& nodes, const std::function<bool(const std::string&)>& test) {
  if (nodes.is_array()) {
    for (const Node& n : nodes) {
      if (holdsText(n, test)) return true;
    }
    return false;
  }
  if (!nodes.is_object()) return false;
  if (nodes.contains("text") && nodes["text"].is_string() && test(nodes["text"])) return true;
  return nodes.value("k", "") != "popup" && nodes.contains("items") && holdsText(nodes["items"], test);
}

class InspectorRunTest : public ::testing::Test {
 protected:
  // The checkout's opgd as a tool without a flow, and the gdflow toolset.
  // The catalogue is read once per process, so they stay for as long as it does.
  static const fs::path& tools() {
    static const project::testing::TempFolder folder;
    static const fs::path at = [] {
      const fs::path tools = folder.path() / "Tools";
      fs::create_directories(tools / "opgd");
      toolkit::Json opgd = toolkit::Json::parse(std::ifstream(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json"));
      opgd.erase("flow");
      std::ofstream(tools / "opgd/tool.json") << opgd.dump();
      fs::copy(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow", tools / "gdflow",
               fs::copy_options::recursive);
      return tools;
    }();
    return at;
  }
  void SetUp() override {
    testing::useTestHome(home_.path());
    // These toolsets instead of the checkout's, before the catalogue is read.
    ::setenv("MORVEX_TOOLS", tools().c_str(), 1);
    ASSERT_TRUE(run::ToolCatalog::tool("gdflow.zones")) << "the catalogue was read before this test";
    app_ = std::make_unique<App>(lock_, nullptr);
    app_->inspector->onToolShown = [this] { ++toolShown_; };
  }
  std::vector<Node> build() {
    actions_.removeAll();
    std::vector<Node> nodes = inspector().describe(UI{actions_});
    nodes.erase(nodes.begin());
    return nodes;
  }
  Inspector& inspector() { return *app_->inspector; }
  // A finished run of `tool` written into the open project.
  fs::path addRun(const std::string& tool, int second, RunRecord::Status status = RunRecord::Status::ok,
                  std::vector<OutputRecord> outputs = {}, toolkit::JSONObject params = {}) {
    const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + second));
    const fs::path folder = app_->workspace.bundle().makeRunFolder(tool, date);
    RunRecord record(RunRecord::Tool(tool, "1"),
                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt), date, 1.0, status,
                     std::move(params), {}, std::move(outputs));
    app_->workspace.writeRun(record, folder);
    return folder;
  }
  // The session's entry for a run folder.
  Workspace::RunEntry entry(const fs::path& folder) {
    for (const Workspace::RunEntry& e : app_->workspace.sessionRuns()) {
      if (e.folder == folder) return e;
    }
    ADD_FAILURE() << folder << " is no run of this session";
    return {};
  }
  void openBundle(const std::string& name) {
    const fs::path at = home_.path() / (name + ".kestrow");
    project::ProjectBundle::create(at, project::Project(name, std::chrono::system_clock::now()));
    app_->workspace.open(at, false);
  }
  std::shared_ptr<data::Layer> derivedLayer(const std::string& name, const fs::path& run, const std::string& output) {
    const fs::path file = home_.path() / (name + ".csv");
    fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv", file);
    auto layer = data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
    layer->setName(name);
    layer->derived = data::Layer::Derived{run.filename().string(), output};
    app_->document.add(layer, false);
    return layer;
  }

  project::testing::TempFolder home_;
  std::mutex lock_;
  std::unique_ptr<App> app_;
  UIActions actions_;
  int toolShown_ = 0;
};

TEST_F(InspectorRunTest, ARunOfAToolMissingFromTheCatalogueShowsWhyInsteadOfAPanel) {
  struct Case {
    const char* name;
    RunRecord::Status status;
    std::optional<toolkit::LocalizedText> error;
    std::string shown;
  };
  const Case cases[] = {
      {"finished", RunRecord::Status::ok, std::nullopt, text("morvex.inspector.finished_with_a_tool_this.bba5a0")},
      {"failed, its paths cut", RunRecord::Status::failed,
       toolkit::LocalizedText::pair("Could not read /home/ann/secret/meuse.csv.", "无法读取 /home/ann/secret/meuse.csv。"),
       "Could not read meuse.csv."},
      {"cancelled without an error", RunRecord::Status::cancelled, std::nullopt,
       text("morvex.inspector.not_finished.ce3c64")},
  };
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inspector().showTool("opgd");
    const int shownBefore = toolShown_;
    Workspace::RunEntry e = entry(addRun("gone.step", ++second, c.status));
    e.record.error = c.error;
    app_->selectRun(e);
    EXPECT_EQ(inspector().title.text(), RunLabels::tool("gone.step"));
    EXPECT_EQ(inspector().panelKind, Inspector::Panel::nothing);
    EXPECT_FALSE(inspector().showsTool);
    const std::vector<Node> nodes = build();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]["k"], "label");
    EXPECT_EQ(nodes[0]["style"], "secondary");
    EXPECT_EQ(nodes[0]["text"], c.shown);
    // The view cleared the tool slot: the page switch found nothing to restore.
    EXPECT_EQ(app_->page, 4);
    EXPECT_EQ(toolShown_, shownBefore);
    EXPECT_FALSE(inspector().restoringTool);
    inspector().showToolSlot();
    EXPECT_EQ(inspector().panelKind, Inspector::Panel::tools);
  }
}

TEST_F(InspectorRunTest, AnEarlierProjectsFlowRunGetsAMethodPanelOfItsOwnThatOutlivesProjectChanges) {
  openBundle("Earlier");
  const std::vector<OutputRecord> outputs{OutputRecord("strata", OutputType::field, "outputs/strata.csv", "0-0-0-0"),
                                          OutputRecord("factor", OutputType::table, "outputs/factor.csv", std::nullopt)};
  const fs::path first = addRun("gdflow.zones", 1, RunRecord::Status::ok, outputs, {{"y", JSONValue("zinc")}});
  const fs::path second = addRun("gdflow.zones", 2, RunRecord::Status::ok, outputs, {{"y", JSONValue("lead")}});
  // A layer of the new map that happens to carry the same run folder name.
  openBundle("Other");
  derivedLayer("lookalike", first, "strata");
  const Workspace::RunEntry earlier = entry(first);
  ASSERT_EQ(earlier.earlierProject, std::optional<std::string>("Earlier"));

  app_->selectRun(earlier);
  EXPECT_EQ(app_->selectedRun, first.string());
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::run);
  EXPECT_EQ(inspector().title.text(), "GD flow (gdflow)");
  EXPECT_EQ(toolShown_, 0) << "a past run is shown without calling back";
  ASSERT_EQ(inspector().earlierPanels.size(), 1u);
  const std::shared_ptr<ToolPanel> panel = inspector().earlierPanels.at(first.string());
  EXPECT_EQ(inspector().shownPanel, panel);
  EXPECT_EQ(inspector().panel("gdflow"), nullptr) << "not one of the project's panels";
  ASSERT_TRUE(panel->lastOutcome);
  EXPECT_FALSE(panel->lastOutcome->record.outputs[0].layer) << "its layers belong to another map";
  EXPECT_EQ(*panel->allValues["gdflow.zones"].at("y").string(), "zinc");
  const Node nodes(build());
  const std::string note = text("morvex.inspector.from_an_earlier_project_its.27ece6", {{"project", "Earlier"}});
  EXPECT_TRUE(holdsText(nodes, [&](const std::string& t) { return t.find(note) != std::string::npos; }));
  EXPECT_TRUE(holdsText(nodes, [](const std::string& t) {
    return t.ends_with(text("morvex.toolpanel.not_on_this_map.5ff622"));
  }));

  // Again, after a project change and from the tool slot: the same panel.
  inspector().projectChanged();
  app_->selectRun(entry(first));
  EXPECT_EQ(inspector().shownPanel, panel);
  inspector().showNothing();
  inspector().showToolSlot();
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::run);
  EXPECT_EQ(inspector().shownPanel, panel);
  EXPECT_EQ(inspector().earlierPanels.size(), 1u);

  // Another run folder of the method has a panel of its own.
  app_->selectRun(entry(second));
  ASSERT_EQ(inspector().earlierPanels.size(), 2u);
  EXPECT_NE(inspector().shownPanel, panel);
  EXPECT_EQ(*inspector().shownPanel->allValues["gdflow.zones"].at("y").string(), "lead");
}

TEST_F(InspectorRunTest, RunsGoToTheirToolOrOnlyBringUpItsViewWhileAnotherRunIsUnderWay) {
  openBundle("Earlier");
  const fs::path earlierOpgd = addRun("opgd", 1, RunRecord::Status::ok, {}, {{"y", JSONValue("copper")}});
  const fs::path earlierFlow = addRun("gdflow.zones", 2, RunRecord::Status::ok, {}, {{"y", JSONValue("copper")}});
  openBundle("Open");
  const std::vector<OutputRecord> outputs{OutputRecord("strata", OutputType::field, "outputs/strata.csv", "stale")};
  const fs::path own = addRun("opgd", 3, RunRecord::Status::ok, outputs, {{"y", JSONValue("zinc")}});
  // Each layer goes on top: "upper" comes first in the map's order.
  derivedLayer("lower", own, "strata");
  const auto upper = derivedLayer("upper", own, "strata");
  derivedLayer("other output", own, "factor");
  ASSERT_EQ(app_->document.layers()[1], upper);

  // A run of the open project loads into its tool panel, its field output
  // pointing at the first layer in the map's order that holds it.
  app_->selectRun(entry(own));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  const std::shared_ptr<ToolPanel> opgd = inspector().panel("opgd");
  ASSERT_NE(opgd, nullptr);
  ASSERT_TRUE(opgd->lastOutcome);
  EXPECT_EQ(opgd->lastOutcome->folder, own);
  EXPECT_EQ(opgd->lastOutcome->record.outputs[0].layer, upper->idText());
  EXPECT_EQ(*opgd->allValues["opgd"].at("y").string(), "zinc");

  // An earlier project's run of a tool without a flow: only the tool's view.
  app_->selectRun(entry(earlierOpgd));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  EXPECT_EQ(opgd->lastOutcome->folder, own);
  EXPECT_EQ(*opgd->allValues["opgd"].at("y").string(), "zinc");

  // A tutorial whose example is not loaded leaves its toolset's runs to the tool panel.
  inspector().showTutorial("gdflow");
  ASSERT_NE(inspector().tutorialPanel("gdflow"), nullptr);
  toolShown_ = 0;  // shown directly; the picked runs below must not call back
  const fs::path zones = addRun("gdflow.zones", 4, RunRecord::Status::ok, {}, {{"y", JSONValue("lead")}});
  app_->selectRun(entry(zones));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  const std::shared_ptr<ToolPanel> flow = inspector().panel("gdflow.zones");
  ASSERT_NE(flow, nullptr);
  ASSERT_TRUE(flow->lastOutcome);
  EXPECT_EQ(flow->lastOutcome->folder, zones);
  EXPECT_FALSE(inspector().tutorialPanel("gdflow")->flow()->lastOutcome);

  // While a run is prepared or computes, nothing is loaded into a panel.
  app_->runner.cancelFlag = std::make_shared<GenerationBox>(0);
  opgd->allValues["opgd"]["y"] = JSONValue("lead");
  app_->selectRun(entry(own));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  EXPECT_EQ(*opgd->allValues["opgd"].at("y").string(), "lead");
  app_->selectRun(entry(earlierFlow));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  EXPECT_TRUE(inspector().earlierPanels.empty());
  EXPECT_EQ(inspector().title.text(), "GD flow (gdflow)");
  EXPECT_EQ(toolShown_, 0);
}

// The tutorial's first run stays the zones step; a detect run follows it, so
// the newest run of the project can move the flow to a step of its own. The
// tutorial is put back as it was when the test ends.
class DetectRunAdded {
 public:
  explicit DetectRunAdded(fs::path tutorial) : tutorial_(std::move(tutorial)) {
    std::ifstream in(tutorial_, std::ios::binary);
    original_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string text = original_;
    const std::string zones = R"("lime"]}})";
    const std::size_t at = text.find(zones);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return;
    text.insert(at + zones.size(),
                R"(, {"tool": "gdflow.detect", "params": {"layer": "meuse", "y": "zinc", "cat": ["ffreq"]}})");
    std::ofstream(tutorial_, std::ios::binary | std::ios::trunc) << text;
  }
  ~DetectRunAdded() { std::ofstream(tutorial_, std::ios::binary | std::ios::trunc) << original_; }
  DetectRunAdded(const DetectRunAdded&) = delete;
  DetectRunAdded& operator=(const DetectRunAdded&) = delete;

 private:
  fs::path tutorial_;
  std::string original_;
};

TEST_F(InspectorRunTest, AReopenedTutorialProjectMapsItsCopiesAdoptsTheNewestRunsAndMovesTheStep) {
  const DetectRunAdded detectRun(tools() / "gdflow/tutorial/tutorial.json");
  const fs::path at = home_.path() / "Zinc.kestrow";
  project::ProjectBundle::create(at, project::Project("Zinc", std::chrono::system_clock::now()));
  app_->workspace.open(at, false);
  inspector().showTutorial("gdflow");
  ASSERT_NE(inspector().tutorialPanel("gdflow"), nullptr) << inspector().describe(UI{actions_}).back().dump();
  // The example copied into this titled bundle itself, as into the project
  // the example once started: the application would start a blank one.
  inspector().onLoadExample = nullptr;
  inspector().tutorialPanel("gdflow")->load();
  const fs::path copy = at / "data/gdflow/meuse.csv";
  ASSERT_TRUE(fs::is_regular_file(copy));

  const JSONValue::Array cat{JSONValue("ffreq"), JSONValue("soil"), JSONValue("lime")};
  const auto zones = [&](const char* y) {
    return toolkit::JSONObject{{"layer", JSONValue("ID-OF-THE-FIRST-SESSION")}, {"y", JSONValue(y)}, {"cat", cat}};
  };
  const std::vector<OutputRecord> outputs{OutputRecord("factor", OutputType::table, "outputs/factor.csv", std::nullopt),
                                          OutputRecord("strata", OutputType::field, "outputs/strata.csv", "stale")};
  addRun("gdflow.zones", 1, RunRecord::Status::ok, outputs, zones("lead"));
  const fs::path zinc = addRun("gdflow.zones", 2, RunRecord::Status::ok, outputs, zones("zinc"));
  fs::create_directories(zinc / "outputs");
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tutorial/factor.csv",
                zinc / "outputs/factor.csv");
  const fs::path detect = addRun("gdflow.detect", 3, RunRecord::Status::ok, {},
                                 {{"layer", JSONValue("ID-OF-THE-FIRST-SESSION")}, {"y", JSONValue("zinc")}});
  addRun("gdflow.zones", 4, RunRecord::Status::failed, {}, zones("copper"));

  // The project opens again in a new session: the copy is on the map, and
  // above it a layer of the zinc run's strata read from the same file.
  app_.reset();
  app_ = std::make_unique<App>(lock_, nullptr);
  app_->workspace.open(at, false);
  const auto load = [&] {
    return data::CSVImport::load(copy, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  };
  const std::shared_ptr<data::Layer> samples = load();
  app_->document.add(samples, false);
  const std::shared_ptr<data::Layer> strata = load();
  strata->derived = data::Layer::Derived{zinc.filename().string(), "strata"};
  app_->document.add(strata, false);
  int exampleLoaded = 0;
  inspector().onExampleLoaded = [&] { ++exampleLoaded; };

  inspector().projectChanged(std::string("gdflow"));
  const std::shared_ptr<TutorialPanel> tutorial = inspector().tutorialPanel("gdflow");
  ASSERT_NE(tutorial, nullptr);
  EXPECT_FALSE(tutorial->session.isLoaded());
  tutorial->adoptProject();

  EXPECT_TRUE(tutorial->session.isLoaded());
  EXPECT_TRUE(app_->workspace.isExample);
  EXPECT_EQ(app_->workspace.exampleID, std::optional<std::string>("gdflow"));
  EXPECT_EQ(exampleLoaded, 0) << "nothing was loaded";
  EXPECT_EQ(app_->document.layers().size(), 2u);
  const std::shared_ptr<ToolPanel> tool = tutorial->flow();
  ASSERT_NE(tool, nullptr);
  // The zones step adopted the newest successful zones run, on the copy.
  ASSERT_EQ(tutorial->outcomes.count("gdflow.zones"), 1u);
  const Runner::Outcome& adopted = tutorial->outcomes.at("gdflow.zones");
  EXPECT_EQ(adopted.folder, zinc);
  EXPECT_EQ(adopted.record.outputs[1].layer, strata->idText());
  EXPECT_EQ(*tool->allValues["gdflow.zones"].at("y").string(), "zinc");
  EXPECT_EQ(*tool->allValues["gdflow.zones"].at("layer").string(), samples->idText());
  // Its strata now stand for the samples in the tutorial's later runs.
  EXPECT_EQ(tutorial->session.ids.at("meuse"), strata->idText());
  EXPECT_EQ(tutorial->outcomes.at("gdflow.detect").folder, detect);
  // The reference table of the zones run passes.
  ASSERT_FALSE(tutorial->checks["gdflow.zones"].empty());
  for (const TutorialCheck::Line& line : tutorial->checks["gdflow.zones"]) EXPECT_TRUE(line.ok) << line.text.en();
  EXPECT_TRUE(tutorial->changedSettings.empty());
  // The newest run of the tutorial's tools is the detect run: its step.
  EXPECT_EQ(tool->stepIndex, 1);
}

TEST_F(InspectorRunTest, AProjectChangeKeepsTheNamedTutorialPanelWithItsStateAndShowsIt) {
  inspector().showTutorial("gdflow");
  const std::shared_ptr<TutorialPanel> kept = inspector().tutorialPanel("gdflow");
  ASSERT_NE(kept, nullptr);
  kept->load();
  ASSERT_TRUE(kept->session.isLoaded());
  inspector().tutorials["other"] =
      TutorialPanel::make("gdflow", app_->document, app_->runner, app_->workspace);
  inspector().showTool("opgd");
  openBundle("Earlier");
  const fs::path earlier = addRun("gdflow.zones", 1, RunRecord::Status::ok, {}, {{"y", JSONValue("zinc")}});
  openBundle("Open");
  app_->selectRun(entry(earlier));
  ASSERT_EQ(inspector().earlierPanels.size(), 1u);

  inspector().projectChanged(std::string("gdflow"));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tutorial);
  EXPECT_EQ(inspector().shownTutorial, kept);
  EXPECT_TRUE(kept->session.isLoaded());
  EXPECT_EQ(inspector().tutorials.size(), 1u);
  EXPECT_EQ(inspector().panel("opgd"), nullptr);
  EXPECT_EQ(inspector().earlierPanels.size(), 1u);
  inspector().showNothing();
  inspector().showToolSlot();
  EXPECT_EQ(inspector().shownTutorial, kept) << "the tool slot is the kept tutorial's";

  inspector().projectChanged(std::nullopt);
  EXPECT_TRUE(inspector().tutorials.empty());
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::nothing);
  inspector().showToolSlot();
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tools);
  EXPECT_EQ(inspector().earlierPanels.size(), 1u);
}

}  // namespace
}  // namespace kestrow::app
