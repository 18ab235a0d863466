// Runs through the real worker and run engine, with the checkout's tools.
#include <gtest/gtest.h>

#include "app/runner.h"
#include "app/testing_app.h"
#include "data/csv_import.h"
#include "project/testing_project.h"
#include "toolkit/notification_center.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using data::Layer;
using project::RunRecord;
using project::testing::readBytes;
using project::testing::TempFolder;
using toolkit::JSONValue;
using toolkit::ToolManifest;

// Runs the real worker against a workspace of the test's own. The runner keeps references to the
// workspace, the document and the lock, so those are declared before it; members are destroyed in
// reverse order and the runner goes first.
class RunnerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useTestHome(home_.path());
    workspace = std::make_unique<Workspace>(document);
    runner = std::make_unique<Runner>(*workspace, document, lock);
    runner->workerPath = MORVEXWORKER_PATH;
  }

  // Copies the checkout's table into the test's home once and loads that copy. The column names
  // and system in csv repeat the ones the load was given, so the two have to change together.
  std::shared_ptr<Layer> meuse() {
    const fs::path file = home_.path() / "data/meuse.csv";
    if (!fs::exists(file)) {
      fs::create_directories(file.parent_path());
      fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv", file);
    }
    auto layer = data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
    layer->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
    return layer;
  }
  // An outline layer drawn over everything: borders only.
  std::shared_ptr<Layer> outline() {
    // The content has no features; these tests look only at the layer's style and its place in the
    // list.
    auto content = std::make_shared<data::VectorData>(
        data::GeometryKind::polygon, std::vector<data::Field>{}, std::vector<data::Feature>{},
        std::vector<std::vector<std::string>>{}, std::vector<std::optional<std::vector<double>>>{});
    auto layer = Layer::make("outline", home_.path() / "outline.gpkg", std::nullopt, "GPKG",
                             data::CRS::fromUserInput("EPSG:28992"), content, data::Rect{});
    // With no fill the layer hides nothing beneath it, and a run's new layer is expected to go
    // below it.
    layer->updateStyle([](data::LayerStyle& s) { s.noFill = true; });
    return layer;
  }
  static ToolManifest opgd() { return ToolManifest::load(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json"); }
  // The layer parameter is the id of a layer in the document, so the points have to be added
  // before the run. An id the document lacks makes the run throw.
  static toolkit::ParamValues values(const Layer& points) {
    return *JSONValue::parse(R"({"layer":")" + points.idText() + R"(","y":"zinc","cont":["dist","om"],"cat":["ffreq"]})")
                .object();
  }
  // As a command holds the session lock around the run.
  Runner::Outcome run(const ToolManifest& tool, const toolkit::ParamValues& v, std::vector<std::string> seeds = {}) {
    // The run gives this lock up while the worker computes and takes it back afterwards, so it
    // must be held on entry: unlocking a mutex that is not held is undefined. The progress
    // function passed here is empty, which the run has to accept.
    std::lock_guard<std::mutex> guard(lock);
    return runner->run(tool, v, seeds, 1, {});
  }

  TempFolder home_;
  std::mutex lock;
  data::MapDocument document;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<Runner> runner;
};

TEST_F(RunnerRunTest, OpgdOnMeuseAddsStyledLayersBelowOutlinesAndRecordsTheRun) {
  auto points = meuse();
  document.add(points, false);
  // Added last, the outline lies at index 0 and the points below it. The run's layer has to land
  // between them: outline 0, strata 1, points 2.
  document.add(outline(), false);
  int finished = 0;
  toolkit::ScopedObserver watch(std::string(Runner::didFinish), [&](const toolkit::Notification&) { ++finished; });

  const auto o = run(opgd(), values(*points), {"seed"});
  ASSERT_EQ(o.record.status, RunRecord::Status::ok) << (o.record.error ? o.record.error->en() : "");
  EXPECT_FALSE(o.record.error);
  ASSERT_EQ(o.addedLayers.size(), 1u);
  const auto& strata = o.addedLayers[0];
  ASSERT_EQ(document.layers().size(), 3u);
  EXPECT_EQ(document.layers()[0]->name(), "outline");
  EXPECT_EQ(document.layers()[1], strata);
  EXPECT_EQ(document.layers()[2], points);
  EXPECT_EQ(strata->style().renderer, data::LayerStyle::Renderer::categories);
  EXPECT_EQ(strata->style().palette, "YlGnBu");
  ASSERT_TRUE(strata->style().field);
  EXPECT_TRUE(strata->style().field->ends_with("_strata"));
  EXPECT_TRUE(o.styleNotes.empty());
  EXPECT_FALSE(runner->cancelFlag);
  EXPECT_EQ(finished, 1);

  bool linked = false;
  // At least one recorded output must carry the id of the added layer, which ties the stored run
  // to what is on the map.
  for (const auto& out : o.record.outputs) linked = linked || out.layer == strata->idText();
  EXPECT_TRUE(linked);
  const auto runs = workspace->runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].folder, o.folder);
  // Comparing whole records covers the layer id checked above too, so the link must be in the
  // record the workspace holds and not only in the returned one.
  EXPECT_EQ(runs[0].record, o.record);
  EXPECT_EQ(runs[0].record.randomSeeds, std::optional<std::vector<std::string>>({"seed"}));
  EXPECT_TRUE(workspace->shownRuns().count(o.folder.string()));
  // The log gains NOTE lines only from style notes, and this run had none.
  EXPECT_EQ(readBytes(o.folder / "log.txt").find("NOTE "), std::string::npos);
}

TEST_F(RunnerRunTest, AStyleThatCannotRenderAppendsNotesToTheLog) {
  auto points = meuse();
  document.add(points, false);
  ToolManifest tool = opgd();
  // Only the first style of each output is spoilt. The new strata field takes that rule, so its
  // palette is the one that cannot be found.
  for (auto& out : *tool.outputs) {
    if (out.styles) (*out.styles)[0].palette = "NoSuchPalette";
  }
  const auto o = run(tool, values(*points));
  ASSERT_EQ(o.styleNotes.size(), 1u);
  const std::string log = readBytes(o.folder / "log.txt");
  // One note takes two lines at the very end of the log: NOTE and the English text, then the
  // Chinese text without a prefix.
  const std::string lines = "NOTE " + o.styleNotes[0].en() + "\n" + o.styleNotes[0].zh() + "\n";
  ASSERT_GE(log.size(), lines.size());
  EXPECT_EQ(log.substr(log.size() - lines.size()), lines);
  EXPECT_NE(o.styleNotes[0].zh(), o.styleNotes[0].en());
  // A palette that is not found costs the layer its colours, not its place on the map.
  EXPECT_EQ(o.addedLayers[0]->style().renderer, data::LayerStyle::Renderer::single);
}

TEST_F(RunnerRunTest, AnOutputThatCannotBeLoadedBecomesTheRecordsError) {
  auto points = meuse();
  document.add(points, false);
  // Once the engine has stored the outputs and the lock is back, the layer
  // file is spoilt before the runner loads it.
  const fs::path runs = workspace->bundle().runsFolder();
  // The hook is called with true before the computation and with false after it. Only the second
  // call may spoil the file, since the outputs do not exist at the first.
  runner->onComputing = [&](bool computing) {
    if (computing) return;
    for (const auto& run : fs::directory_iterator(runs)) {
      for (const auto& file : fs::directory_iterator(run.path() / "outputs")) {
        if (file.path().extension() == ".gpkg") project::testing::writeBytes(file.path(), "not a GeoPackage");
      }
    }
  };
  const auto o = run(opgd(), values(*points));
  // A layer the run promised and could not give fails the run, in both languages.
  EXPECT_EQ(o.record.status, RunRecord::Status::failed);
  EXPECT_TRUE(o.addedLayers.empty());
  EXPECT_EQ(document.layers().size(), 1u);
  ASSERT_TRUE(o.record.error);
  EXPECT_EQ(o.record.error->id(), "projectcore.runrecord.the_results_of_the_run.5e0c4b");
  for (const auto& language : {toolkit::Language::en(), toolkit::Language::zh()}) {
    const std::string text = o.record.error->render(language);
    // Rendering the message with an empty problem list gives its fixed opening. Cutting that off
    // leaves the problem text alone, which works as long as the list stands last in the message in
    // both languages.
    const std::string head = toolkit::L("projectcore.runrecord.the_results_of_the_run.5e0c4b", {{"problems", ""}})
                                 .render(language);
    ASSERT_TRUE(text.starts_with(head)) << text;
    const std::string problem = text.substr(head.size());
    // The problem opens with the id of the output that failed and stays on one line.
    EXPECT_TRUE(problem.starts_with("strata: ")) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  }
  EXPECT_NE(o.record.error->zh(), o.record.error->en());
  // The failure must reach the stored record as well, in both languages, or the history would show
  // a good run.
  EXPECT_EQ(workspace->runs().at(0).record.status, RunRecord::Status::failed);
  EXPECT_EQ(workspace->runs().at(0).record.error->en(), o.record.error->en());
  EXPECT_EQ(workspace->runs().at(0).record.error->zh(), o.record.error->zh());
}

TEST_F(RunnerRunTest, AFailedPreparationLeavesNothingBehind) {
  int finished = 0;
  toolkit::ScopedObserver watch(std::string(Runner::didFinish), [&](const toolkit::Notification&) { ++finished; });
  auto points = meuse();
  document.add(points, false);
  auto v = values(*points);
  v["layer"] = JSONValue(std::string("NO-SUCH-LAYER"));
  EXPECT_ANY_THROW(run(opgd(), v));
  // The unknown layer is found out before any computation: the run throws, no run folder remains
  // and no finish notice is sent.
  EXPECT_TRUE(workspace->bundle().runNames().empty());
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(workspace->bundle().runsFolder(), ec));
  EXPECT_EQ(document.layers().size(), 1u);
  EXPECT_EQ(finished, 0);
}

TEST_F(RunnerRunTest, AFailedRecordWriteKeepsTheLayersAndClearsTheBox) {
  auto points = meuse();
  document.add(points, false);
  int finished = 0;
  toolkit::ScopedObserver watch(std::string(Runner::didFinish), [&](const toolkit::Notification&) { ++finished; });
  // While the worker computes, a folder takes the record's place.
  const fs::path runs = workspace->bundle().runsFolder();
  bool blocked = false;
  // The lock is taken here directly because the helper passes no progress function and this case
  // needs one.
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_ANY_THROW(runner->run(opgd(), values(*points), {}, 1, [&](double, const std::optional<std::string>&) {
    if (blocked) return;
    // A folder named run.json stops a file of that name from being written. The first report does
    // this and the flag skips the later ones; reports arrive on this same thread, so a plain bool
    // is enough.
    for (const auto& e : fs::directory_iterator(runs)) fs::create_directories(e.path() / "run.json");
    blocked = true;
  }));
  EXPECT_TRUE(blocked);
  // The layers went on the map before the record was written, so the points and the new layer both
  // stay when that write throws. The box is still cleared and the finish notice still sent once.
  EXPECT_EQ(document.layers().size(), 2u);
  EXPECT_FALSE(runner->cancelFlag);
  EXPECT_EQ(finished, 1);
}

TEST_F(RunnerRunTest, ABoxCancelledBeforeTheComputationStopsAtTheFirstReport) {
  auto points = meuse();
  document.add(points, false);
  // The box is set and cancelled before the run starts, so the run must keep the one it finds. It
  // ends as cancelled without an exception, adds no layer and drops the box.
  runner->cancelFlag = std::make_shared<GenerationBox>(0);
  runner->cancelFlag->cancel();
  const auto o = run(opgd(), values(*points));
  EXPECT_EQ(o.record.status, RunRecord::Status::cancelled);
  EXPECT_TRUE(o.addedLayers.empty());
  EXPECT_FALSE(runner->cancelFlag);
  EXPECT_EQ(document.layers().size(), 1u);
}

}  // namespace
}  // namespace kestrow::app
