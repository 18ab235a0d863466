#include "app/app.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/reply.h"
#include "app/testing_app.h"
#include "data/csv_import.h"
#include "project/testing_project.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;

TEST(AppTest, AlertsQueueRenderedTextsAndARunIsPendingWhileTheRunnerHoldsABox) {
  testing::useCheckoutCatalogue();
  project::testing::TempFolder home;
  ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  std::mutex lock;
  bool computing = false;
  App app(lock, [&](bool c) { computing = c; });
  EXPECT_TRUE(app.document.layers().empty());
  EXPECT_TRUE(app.workspace.isUntitled());
  EXPECT_FALSE(app.isRunning());
  app.runner.cancelFlag = std::make_shared<GenerationBox>(0);
  EXPECT_TRUE(app.isRunning());

  app.alert("T", "x");
  app.busy();
  ASSERT_EQ(app.effects.size(), 2u);
  EXPECT_EQ(app.effects[0], (toolkit::Json{{"alert", {{"title", "T"}, {"text", "x"}}}}));
  EXPECT_EQ(app.effects[1]["alert"]["title"], "有工具正在运行");
  EXPECT_EQ(app.effects[1]["alert"]["text"], "请等待其运行结束或将其取消，然后再试。");
  toolkit::Language::setCurrent(toolkit::Language::en());
  EXPECT_FALSE(computing);
}

// The application with fresh user folders.
class AppPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    toolkit::Language::setCurrent(toolkit::Language::en());
    app = std::make_unique<App>(lock_, [](bool) {});
  }
  Runner::Outcome outcome(project::RunRecord::Status status, toolkit::OutputType type,
                          std::optional<std::string> path) const {
    Runner::Outcome o;
    o.folder = home_.path() / "runs" / "r1";
    o.record.status = status;
    o.record.outputs.emplace_back("plot", type, std::move(path), std::nullopt);
    return o;
  }
  toolkit::Json state() {
    UIActions actions;
    toolkit::Json reply = toolkit::Json::object();
    app->state(reply, UI{actions});
    // As the host reads it.
    return toolkit::Json::parse(replyText(reply));
  }

  project::testing::TempFolder home_;
  std::mutex lock_;
  std::unique_ptr<App> app;
};

// A layer of a project opened again takes the id it was saved with: the
// state names it by that id, as the runs and forms that key layers by it do,
// and not by the id the layer was read with.
TEST_F(AppPagesTest, AReopenedLayerIsNamedByTheIDItWasSavedWith) {
  auto points = data::CSVImport::load(KESTROW_SOURCE_DIR "/tools/opgd/tutorial/meuse.csv", "x", "y",
                                      data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  ASSERT_TRUE(points);
  points->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
  app->document.add(points, false);
  const std::string saved = points->idText();
  ASSERT_EQ(state()["layers"][0]["id"], saved);
  const fs::path folder = home_.path() / "kept.kestrow";
  std::optional<toolkit::Json> ask;
  ASSERT_TRUE(app->saveProject(folder, false, ask));
  app->startBlank(std::nullopt);
  ASSERT_TRUE(state()["layers"].empty());
  app->openProject(folder, false);
  const toolkit::Json reply = state();
  ASSERT_EQ(reply["layers"].size(), 1u) << reply["layers"].dump();
  EXPECT_EQ(reply["layers"][0]["id"], saved);
  EXPECT_EQ(app->document.layers().front()->idText(), saved);
  EXPECT_NE(app->document.layers().front(), points);
}

// Opening a path that leads nowhere says so, in the words every reader has
// for a file not found, and in Chinese too (the alert names the last part of
// a path); a folder that exists without a
// project.json is still named as no project, and a plain file as a file.
TEST_F(AppPagesTest, OpeningAPathThatDoesNotExistSaysSo) {
  const fs::path gone = home_.path() / "gone.kestrow";
  const fs::path empty = home_.path() / "empty.kestrow";
  fs::create_directories(empty);
  const fs::path plain = home_.path() / "plain.kestrow";
  std::ofstream(plain) << "{}";
  struct Case {
    fs::path folder;
    toolkit::Language language;
    std::string text;
  };
  const Case cases[] = {
      {gone, toolkit::Language::en(), "File not found: “gone.kestrow”."},
      {gone, toolkit::Language::zhHans(), "找不到文件：“gone.kestrow”。"},
      {empty, toolkit::Language::en(), "“empty.kestrow” has no project.json: it is not a Kestrow project folder."},
      {plain, toolkit::Language::en(),
       "“plain.kestrow” is a file, not a Kestrow project folder. Open the folder that holds the project’s project.json."},
      {plain, toolkit::Language::zhHans(), "“plain.kestrow”是一个文件，不是 Kestrow 项目文件夹。请打开包含项目 project.json 的文件夹。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string() + " " + c.language.code());
    toolkit::Language::setCurrent(c.language);
    app->effects.clear();
    app->openProject(c.folder, false);
    ASSERT_EQ(app->effects.size(), 1u);
    EXPECT_EQ(app->effects[0]["alert"]["text"], c.text);
    EXPECT_TRUE(app->workspace.isUntitled());
  }
  toolkit::Language::setCurrent(toolkit::Language::en());
}

TEST_F(AppPagesTest, AFinishedRunLandsOnTheChartPageOnlyWithAChartOfAnOkRun) {
  using Status = project::RunRecord::Status;
  using toolkit::OutputType;
  const struct {
    Status status;
    OutputType type;
    std::optional<std::string> path;
    std::int64_t page;
  } cases[] = {
      {Status::ok, OutputType::chart, "plot.json", 3},
      {Status::ok, OutputType::chart, std::nullopt, 4},
      {Status::ok, OutputType::table, "plot.csv", 4},
      {Status::failed, OutputType::chart, "plot.json", 4},
      {Status::cancelled, OutputType::chart, "plot.json", 4},
  };
  for (const auto& c : cases) {
    app->page = 0;
    app->runFinished(outcome(c.status, c.type, c.path));
    EXPECT_EQ(app->page, c.page) << project::RunRecord::rawValue(c.status) << " " << c.path.value_or("-");
  }
}

TEST_F(AppPagesTest, TheChartPageShowsItsPanelOnlyWhenTheUserAsks) {
  EXPECT_FALSE(state().contains("chart"));
  app->showPage(3, false);
  EXPECT_EQ(app->inspector->panelKind, Inspector::Panel::nothing);
  toolkit::Json s = state();
  ASSERT_TRUE(s.contains("chart"));
  EXPECT_EQ(s["chart"]["status"], "");
  EXPECT_FALSE(s["chart"].contains("svg"));
  // The chart list, then the layer chart's layer and kind pop-ups.
  ASSERT_EQ(s["chart"]["bar"].size(), 3u);
  EXPECT_EQ(s["chart"]["bar"][0]["id"], "chart-list");

  app->showPage(3, true);
  EXPECT_EQ(app->inspector->panelKind, Inspector::Panel::chart);
  EXPECT_EQ(app->inspector->title.text(), "Chart");
  // Leaving the print layout for the chart page on the application's own
  // account brings back the tool slot.
  app->showPage(1, true);
  app->showPage(3, false);
  EXPECT_EQ(app->inspector->panelKind, Inspector::Panel::tools);
  app->showPage(0, true);
  EXPECT_FALSE(state().contains("chart"));
}

}  // namespace
}  // namespace kestrow::app
