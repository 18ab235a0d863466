// The chart page over runs made by the real worker through the runner.
#include <gtest/gtest.h>

#include "app/chart_page.h"
#include "app/runner.h"
#include "app/testing_app.h"
#include "data/csv_import.h"
#include "project/testing_project.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::RunRecord;
using project::testing::TempFolder;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::Language;
using toolkit::ToolManifest;

// Runs the real worker program on a copy of the meuse point data and checks what the chart page
// then offers and draws. The fixture builds a workspace, a runner and a page over one shared map
// document, so a finished run reaches the page through the workspace and the layers through the
// document. The test adds the points to the document, runs the tool, shows the run by its folder
// name, and then drives the page through its tool bar actions as a host would.
class ChartPageRunTest : public ::testing::Test {
 protected:
  // The test home is set before the workspace is made, and the runner and page come last because
  // both are built from that workspace.
  void SetUp() override {
    testing::useTestHome(home_.path());
    workspace = std::make_unique<Workspace>(document);
    runner = std::make_unique<Runner>(*workspace, document, lock);
    runner->workerPath = MORVEXWORKER_PATH;
    page = ChartPage::make(document, *workspace);
  }

  // Call this once per test: copy_file throws when the target already exists.
  std::shared_ptr<data::Layer> meuse() {
    const fs::path file = home_.path() / "data/meuse.csv";
    fs::create_directories(file.parent_path());
    fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv", file);
    auto layer = data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
    layer->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
    return layer;
  }
  Runner::Outcome opgd(const data::Layer& points) {
    const ToolManifest tool = ToolManifest::load(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json");
    // The layer id is spliced into the JSON text unescaped, so it must hold no quote or backslash.
    const auto values = *JSONValue::parse(R"({"layer":")" + points.idText() +
                                          R"(","y":"zinc","cont":["dist","elev","om"],)"
                                          R"("cat":["ffreq","soil","landuse"]})")
                             .object();
    // The mutex handed to the runner at construction is held for the whole call.
    std::lock_guard<std::mutex> guard(lock);
    return runner->run(tool, values, {"seed"}, 1, {});
  }

  // Members are destroyed in reverse order, so the page and runner go before the workspace and
  // document they were built from, and the folder goes last.
  TempFolder home_;
  std::mutex lock;
  data::MapDocument document;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<Runner> runner;
  std::shared_ptr<ChartPage> page;
};

TEST_F(ChartPageRunTest, AnOpgdRunShowsItsMainChartAndItsRiskMeanFamily) {
  auto points = meuse();
  document.add(points, false);
  const auto o = opgd(*points);
  ASSERT_EQ(o.record.status, RunRecord::Status::ok) << (o.record.error ? o.record.error->en() : "");
  const std::string run = o.folder.filename().string();
  page->show(run);

  ASSERT_TRUE(page->svg) << page->statusText;
  EXPECT_FALSE(page->chartlessRun);
  // A negative selection would turn into a huge index, which at() answers with an exception.
  const auto* main = std::get_if<ChartPage::RunChoice>(&page->choices.at(static_cast<std::size_t>(page->selected)).second);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->output, "factorplot");

  const std::string prefix = RunLabels::tool("opgd") + " \u00B7 ";
  std::size_t charts = 0;
  for (const auto& record : o.record.outputs) charts += record.type == toolkit::OutputType::chart;
  std::optional<std::size_t> riskmean;
  std::size_t listed = 0;
  // Stops before the last choice, which is the layer chart and belongs to no run.
  for (std::size_t i = 0; i + 1 < page->choices.size(); ++i) {
    const auto& [title, choice] = page->choices[i];
    EXPECT_TRUE(title.starts_with(prefix)) << title;
    if (const auto* f = std::get_if<ChartFamilies::Family>(&choice)) {
      // A family is one entry but counts once per member, so a single chart plus a family of six
      // gives 7.
      listed += f->members.size();
      if (f->id == "riskmeanplot") riskmean = i;
    } else {
      ++listed;
    }
  }
  EXPECT_EQ(listed, charts);
  EXPECT_TRUE(std::holds_alternative<ChartPage::LayerChoice>(page->choices.back().second));
  ASSERT_TRUE(riskmean);
  const auto& family = std::get<ChartFamilies::Family>(page->choices[*riskmean].second);
  ASSERT_EQ(family.members.size(), 6u);

  UIActions actions;
  UI ui{actions};
  const auto bar = page->bar(ui);
  ASSERT_TRUE(actions.fire(bar[0]["action"].get<std::string>(), JSONValue(static_cast<double>(*riskmean))));
  // Six members plus the leading entry for all variables.
  ASSERT_EQ(page->variableTitles.size(), 7u);
  EXPECT_EQ(page->variableTitles[0], L("morvex.chartpage.all_variables_subplots.6e86b3")(Language::en()));
  std::vector<std::optional<toolkit::LocalizedText>> titles;
  for (const auto& m : family.members) titles.push_back(ChartPage::chartTitle(m.url));
  const auto panels = ChartFamilies::panelTitles(family, titles);
  for (std::size_t k = 0; k < 6; ++k) {
    ASSERT_TRUE(titles[k]) << k;
    // Entry 0 stands for the whole grid, so member 0 is at 1 and member 5 at 6.
    EXPECT_EQ(page->variableTitles[k + 1], panels.panels[k](Language::en()));
  }
  ASSERT_TRUE(page->svg) << page->statusText;
  EXPECT_EQ(page->statusText, L("morvex.chartpage.choose_one_variable_in_the.b023b5")(Language::en()));
  EXPECT_EQ(page->exportName, "riskmeanplot");
  // Copied, since the next choice replaces the drawing.
  const std::string grid = *page->svg;

  actions.removeAll();
  const auto variable = page->bar(ui).at(1);
  EXPECT_EQ(variable["id"], "chart-variable");
  // Index 2 picks the second member, as 0 is the grid.
  ASSERT_TRUE(actions.fire(variable["action"].get<std::string>(), JSONValue(2.0)));
  ASSERT_TRUE(page->svg) << page->statusText;
  EXPECT_NE(*page->svg, grid);
  // One member alone links to the strata the run put on the map.
  ASSERT_TRUE(page->link);
  EXPECT_EQ(page->link->layer->derived->run, page->shownRun());
  EXPECT_EQ(page->statusText, L("kestrowbridge.chartpage.click_a_category_to_select.986596")(Language::en()));
}

}  // namespace
}  // namespace kestrow::app
