// Past runs picked from the history: the message for a tool this installation
// lacks, the method panel of an earlier project's flow run, and the checks
// that keep a run in progress from having its panel's results replaced.
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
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

std::string text(std::string key, const toolkit::TextArguments& arguments = {}) {
  return L(std::move(key), arguments).text();
}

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
  void SetUp() override {
    // The checkout's opgd and the gdflow toolset, before the catalogue is read.
    fs::create_directories(home_.path() / "Tools/opgd");
    fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json", home_.path() / "Tools/opgd/tool.json");
    fs::create_directories(home_.path() / "Tools/gdflow");
    fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tool.json",
                  home_.path() / "Tools/gdflow/tool.json");
    ::setenv("MORVEX_TOOLS", (home_.path() / "Tools").c_str(), 1);
    testing::useCheckoutCatalogue();
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    toolkit::Language::setCurrent(toolkit::Language::en());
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
    for (Workspace::RunEntry& e : app_->workspace.sessionRuns()) {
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
    layer->name = name;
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
    EXPECT_EQ(inspector().title, RunLabels::tool("gone.step"));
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
  EXPECT_EQ(inspector().title, "GD flow (gdflow)");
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

  // While a run is prepared or computes, nothing is loaded into a panel.
  app_->runner.cancelFlag = std::make_shared<GenerationBox>(0);
  opgd->allValues["opgd"]["y"] = JSONValue("lead");
  app_->selectRun(entry(own));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  EXPECT_EQ(*opgd->allValues["opgd"].at("y").string(), "lead");
  app_->selectRun(entry(earlierFlow));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::tool);
  EXPECT_TRUE(inspector().earlierPanels.empty());
  EXPECT_EQ(inspector().title, "GD flow (gdflow)");
  EXPECT_EQ(toolShown_, 0);
}

}  // namespace
}  // namespace kestrow::app
