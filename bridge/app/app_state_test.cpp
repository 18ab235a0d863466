// The application object over real layers and real runs: the reactions to
// runs and pages, the selected layer and its zoom requests, the display
// coordinate system menu, the layer swatches, the layer entries of the state
// document and the outputs a run's result list opens.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/bridge.h"
#include "app/reply.h"
#include "app/runner.h"
#include "app/testing_layers.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/symbology.h"
#include "data/testing_raster.h"
#include "toolkit/paths.h"
#include "toolkit/json_value.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::RunRecord;
using testing::text;
using toolkit::Json;

class AppStateTest : public testing::LayerViewTest {
 protected:
  void SetUp() override {
    LayerViewTest::SetUp();
    app_->runner.workerPath = MORVEXWORKER_PATH;
  }
  Inspector::Panel kind() const { return app_->inspector->panelKind; }
  // The state document as the host reads it.
  Json shownState() {
    Json reply = Json::object();
    actions.removeAll();
    app_->state(reply, UI{actions});
    return hostRead(reply);
  }
  static Json hostRead(const Json& value) { return Json::parse(replyText(value)); }
  // The effects queued so far, taken as a reply takes them.
  Json taken() {
    Json out = Json(app_->effects);
    app_->effects.clear();
    return out;
  }
  Runner::Outcome run(const std::string& manifest, const std::string& values) {
    const toolkit::ToolManifest tool = toolkit::ToolManifest::decode(manifest);
    const auto params = *toolkit::JSONValue::parse(values).object();
    std::lock_guard<std::mutex> guard(lock_);
    return app_->runner.run(tool, params, {}, 1, {});
  }
  Runner::Outcome opgd(const data::Layer& points) {
    return run(project::testing::readBytes(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json"),
               R"({"layer":")" + points.idText() +
                   R"(","y":"zinc","cont":["dist","elev","om"],"cat":["ffreq","soil","landuse"],"seed":1})");
  }
  std::shared_ptr<data::Layer> meusePoints() {
    auto layer = addMeuse();
    layer->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
    return layer;
  }
  // The entry of the state document for the layer.
  Json entry(const data::Layer& layer) {
    const Json reply = shownState();
    for (const Json& e : reply["layers"]) {
      if (e["id"] == layer.idText()) return e;
    }
    ADD_FAILURE() << layer.name();
    return Json();
  }
};

// ---- runs and pages ----

TEST_F(AppStateTest, AFinishedRunShowsItsChartsOnlyWhenItSucceededWithAChart) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok) << (ok.record.error ? ok.record.error->en() : "");
  const fs::path projectFile = app_->workspace.bundle().projectFile();
  fs::remove(projectFile);
  app_->runFinished(ok);
  EXPECT_EQ(app_->page, 3);
  EXPECT_EQ(app_->charts->shownRun(), ok.folder.filename().string());
  EXPECT_TRUE(fs::exists(projectFile)) << "saved after the run";

  const std::string crasher =
      R"({"schema":"kestrow.tool/1","id":"crasher","name":"crasher","title":{"en":"Crasher"},)"
      R"("engine":{"kind":"morvexcore","entry":"__crash"},"params":[)"
      R"({"id":"mode","type":"choice","label":{"en":"Mode"},"choices":[{"value":"abort","label":{"en":"abort"}}],"default":"abort"}]})";
  const Runner::Outcome crashed = run(crasher, R"({"mode":"abort"})");
  ASSERT_EQ(crashed.record.status, RunRecord::Status::failed);

  Runner::Outcome tablesOnly = ok;
  std::erase_if(tablesOnly.record.outputs,
                [](const project::OutputRecord& o) { return o.type == toolkit::OutputType::chart; });
  Runner::Outcome failedWithCharts = ok;
  failedWithCharts.record.status = RunRecord::Status::failed;
  Runner::Outcome cancelled = ok;
  cancelled.record.status = RunRecord::Status::cancelled;
  for (const Runner::Outcome* o : std::vector<const Runner::Outcome*>{&crashed, &tablesOnly, &failedWithCharts, &cancelled}) {
    app_->showPage(0, true);
    app_->runFinished(*o);
    EXPECT_EQ(app_->page, 4) << o->record.tool.id;
    EXPECT_EQ(kind(), Inspector::Panel::tools);
  }
}

TEST_F(AppStateTest, ThePageTheApplicationChoosesRestoresTheToolSlotOnlyAfterTheLayout) {
  auto meuse = addMeuse();
  struct Case {
    std::int64_t from;
    std::int64_t to;
    Inspector::Panel shown;
  };
  const Case cases[] = {{1, 2, Inspector::Panel::tools}, {1, 3, Inspector::Panel::tools},
                        {0, 3, Inspector::Panel::layer}, {0, 2, Inspector::Panel::layer},
                        {1, 7, Inspector::Panel::tools}, {0, 7, Inspector::Panel::layer}};
  for (const Case& c : cases) {
    app_->showPage(c.from, true);
    app_->showPage(c.to, false);
    EXPECT_EQ(app_->page, c.to);
    EXPECT_EQ(kind(), c.shown) << c.from << " to " << c.to;
  }
  // Asked for by the user, the page brings its own panel.
  app_->showPage(3, true);
  EXPECT_EQ(kind(), Inspector::Panel::chart);
  EXPECT_TRUE(app_->layerIsQuiet);
  app_->showPage(2, true);
  EXPECT_EQ(kind(), Inspector::Panel::table);
}

TEST_F(AppStateTest, RemovingTheSelectedLayerFallsBackToTheFirstOnTheMapOnly) {
  auto meuse = addMeuse();
  auto nc = addNC();
  app_->userSelectedLayer(nc);
  app_->identified = map::MapRenderer::Identified{nc->id(), 3};
  app_->removeLayer(nc);
  EXPECT_FALSE(app_->identified);
  EXPECT_EQ(app_->selectedLayerID, meuse->id()) << "page 0 shows the first layer";
  EXPECT_EQ(app_->inspector->shownLayer, meuse);

  // On the tool page the inspector stays as it is.
  auto second = addNC();
  app_->userSelectedLayer(second);
  app_->showPage(4, true);
  app_->document.remove(*second);
  app_->documentChanged();
  EXPECT_FALSE(app_->selectedLayerID);
  EXPECT_EQ(kind(), Inspector::Panel::tools);

  app_->showPage(0, true);
  app_->document.remove(*meuse);
  app_->documentChanged();
  EXPECT_FALSE(app_->selectedLayerID);
  EXPECT_EQ(kind(), Inspector::Panel::nothing);
}

// ---- the selected layer and zoom ----

TEST_F(AppStateTest, SelectionsZoomWithAMarginOnlyWhenTheyHaveNoSize) {
  struct Case {
    const char* name;
    const char* features;
    std::int64_t selected;
    std::vector<double> zoom;
  };
  const auto point = [](double x, double y) {
    return R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[)" + std::to_string(x) +
           "," + std::to_string(y) + "]}}";
  };
  const std::string spread = point(0, 0) + "," + point(200, 100) + "," + point(50, 40);
  const std::string one = point(5, 5);
  const Case cases[] = {
      // A twentieth of the 200 × 100 extent on each side.
      {"spread", spread.c_str(), 2, {40, 35, 60, 45}},
      // An extent with no size either: a square 1e-7 wide.
      {"one", one.c_str(), 0, {5 - 5e-8, 5 - 5e-8, 5 + 5e-8, 5 + 5e-8}},
  };
  for (const Case& c : cases) {
    auto layer = addGeoJSON(c.name, c.features);
    layer->setSelection({c.selected});
    app_->showPage(3, true);
    taken();
    app_->zoomToSelection(*layer);
    EXPECT_EQ(app_->page, 0) << "the chart page gives way to the map";
    const Json effects = taken();
    ASSERT_EQ(effects.size(), 1u) << c.name;
    const std::vector<double> zoom = effects[0]["zoom"].get<std::vector<double>>();
    ASSERT_EQ(zoom.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(zoom[i], c.zoom[i], 1e-12) << c.name << " " << i;
  }
  // On the tool page the zoom leaves the page alone; a raster never zooms.
  auto layer = app_->document.layers().back();
  app_->showPage(4, true);
  app_->zoomToSelection(*layer);
  EXPECT_EQ(app_->page, 4);
  EXPECT_EQ(taken().size(), 1u);
  auto raster = addRaster("grid", 1, [](int, int x, int y) { return x + y; });
  app_->zoomToSelection(*raster);
  EXPECT_EQ(taken(), Json::array());
  // The menu takes the first layer with a selection when the selected has none.
  app_->userSelectedLayer(raster);
  app_->zoomToSelectionMenu();
  EXPECT_EQ(taken().size(), 1u);
}

TEST_F(AppStateTest, AnImportSelectsItsLastLayerAndZoomsToWhatItDrew) {
  const auto empty = [](const std::string& name) {
    auto vector = std::make_shared<data::VectorData>(data::GeometryKind::none, std::vector<data::Field>{},
                                                     std::vector<data::Feature>{},
                                                     std::vector<std::vector<std::string>>{},
                                                     std::vector<std::optional<std::vector<double>>>{});
    return data::Layer::make(name, name + ".csv", std::nullopt, "CSV", std::nullopt, vector, data::Rect::null());
  };
  std::vector<std::shared_ptr<data::Layer>> tables = {empty("a"), empty("b"), empty("c")};
  for (const auto& t : tables) app_->document.add(t, false);
  app_->showPage(3, true);
  app_->layersImported(tables);
  EXPECT_EQ(app_->page, 0);
  EXPECT_EQ(app_->selectedLayerID, tables[2]->id());
  EXPECT_EQ(taken(), Json::array({Json{{"zoomFull", true}}}));

  auto meuse = addMeuse();
  app_->layersImported({meuse});
  const data::Rect r = meuse->drawnExtent();
  EXPECT_EQ(taken(), Json::array({Json{{"zoom", {r.minX(), r.minY(), r.maxX(), r.maxY()}}}}));
  app_->layersImported({});
  EXPECT_EQ(taken(), Json::array());
}

TEST_F(AppStateTest, ChoosingALayerFollowsItsRunOnEveryPageAndClearingOnTheToolPageChangesNothing) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  const std::string folder = ok.folder.filename().string();
  auto derived = addMeuse("derived");
  derived->derived = data::Layer::Derived{folder, "points"};
  for (const std::int64_t page : {0, 1, 2, 3, 4}) {
    app_->charts->show(std::string("elsewhere"));
    app_->selectedTool = "opgd";
    app_->showPage(page, true);
    app_->userSelectedLayer(derived);
    EXPECT_EQ(app_->charts->shownRun(), folder) << page;
    EXPECT_FALSE(app_->selectedTool) << page;
    // Only the table's panel covers the layer.
    EXPECT_EQ(app_->layerIsQuiet, page == 2) << page;
    EXPECT_EQ(app_->page, page == 4 ? 0 : page);
  }
  app_->selectedTool = "opgd";
  app_->showPage(4, true);
  const Inspector::Panel before = kind();
  const std::optional<std::string> shown = app_->charts->shownRun();
  app_->userSelectedLayer(nullptr);
  EXPECT_EQ(app_->page, 4);
  EXPECT_EQ(kind(), before);
  EXPECT_EQ(app_->charts->shownRun(), shown);
  EXPECT_EQ(app_->selectedTool, "opgd") << "clearing keeps the tool";
  EXPECT_FALSE(app_->selectedLayerID);
}

TEST_F(AppStateTest, FollowingARunOnTheTablePageShowsItsLayerInTheTable) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  auto derived = addMeuse("derived");
  derived->derived = data::Layer::Derived{ok.folder.filename().string(), "points"};
  for (const std::int64_t page : {2, 3}) {
    app_->showPage(page, true);
    app_->table->reloadLayers(meuse);
    app_->toolSelected("opgd");
    EXPECT_EQ(app_->selectedLayerID, derived->id()) << page;
    EXPECT_EQ(app_->table->layer, page == 2 ? derived : meuse) << page;
  }
}

// ---- tools and runs chosen by the user ----

TEST_F(AppStateTest, ChoosingAToolOpensTheCategoryOfItsFirstPieceOrOfTheDataTools) {
  using toolkit::ToolCategory;
  struct Case {
    const char* tool;
    std::set<ToolCategory> opened;
  };
  const Case cases[] = {
      {"opgd", {ToolCategory::heterogeneity}},
      {"opgd.step", {ToolCategory::heterogeneity}},
      {".opgd", {ToolCategory::heterogeneity}},
      {"data.join", {ToolCategory::data}},
      {"", {}},
      {"nosuch.opgd", {}},
  };
  for (const Case& c : cases) {
    app_->expandedCategories.clear();
    app_->sidebarMode = 1;
    app_->choose(c.tool);
    EXPECT_EQ(app_->expandedCategories, c.opened) << c.tool;
    EXPECT_EQ(app_->selectedTool, c.tool) << c.tool;
    EXPECT_EQ(app_->sidebarMode, 0) << c.tool;
  }
  app_->expandedCategories = {ToolCategory::evaluation};
  app_->choose("opgd");
  EXPECT_EQ(app_->expandedCategories, (std::set<ToolCategory>{ToolCategory::heterogeneity, ToolCategory::evaluation}))
      << "categories only open here";
}

TEST_F(AppStateTest, AToolFollowsItsLatestSuccessfulRunOrSubToolRunAndARunKeepsOnlyTheTableAndChartPages) {
  const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000));
  // Written oldest first; the workspace lists them newest first.
  const auto write = [&](const std::string& tool, RunRecord::Status status, int second) {
    const fs::path folder = app_->workspace.bundle().makeRunFolder(tool, date + std::chrono::seconds(second));
    RunRecord record(RunRecord::Tool(tool, "1"),
                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt), date, 1, status,
                     {}, {}, {});
    app_->workspace.writeRun(record, folder);
    return folder.filename().string();
  };
  // Runs without charts: the page names the run it shows without a chart.
  const auto shown = [&] { return app_->charts->chartlessRun; };
  const std::string older = write("opgd", RunRecord::Status::ok, 0);
  write("opgd", RunRecord::Status::failed, 1);
  auto derived = addMeuse("derived");
  derived->derived = data::Layer::Derived{older, "points"};
  app_->charts->chartlessRun.reset();
  app_->toolSelected("opgd");
  EXPECT_EQ(shown(), older) << "the failed run is passed over";
  EXPECT_EQ(app_->selectedLayerID, derived->id());
  EXPECT_TRUE(app_->layerIsQuiet);

  write("opgdx", RunRecord::Status::ok, 2);
  app_->toolSelected("opgd");
  EXPECT_EQ(shown(), older) << "another tool sharing the first letters";
  const std::string sub = write("opgd.sub", RunRecord::Status::ok, 3);
  app_->toolSelected("opgd");
  EXPECT_EQ(shown(), sub);

  const Workspace::RunList runs = app_->workspace.runs();
  const auto entry = std::find_if(runs.begin(), runs.end(),
                                  [&](const Workspace::RunEntry& e) { return e.folder.filename() == older; });
  ASSERT_NE(entry, runs.end());
  for (const std::int64_t page : {0, 2, 3, 4}) {
    app_->showPage(page, true);
    app_->charts->chartlessRun.reset();
    app_->selectRun(*entry);
    EXPECT_EQ(app_->page, page == 2 || page == 3 ? page : 4) << page;
    EXPECT_EQ(app_->selectedRun, entry->folder.string()) << page;
    EXPECT_EQ(shown(), older) << page;
    EXPECT_EQ(app_->selectedLayerID, derived->id()) << page;
  }
}

// ---- the run history ----

TEST_F(AppStateTest, HistoryEntriesMarkTheStatusAndShowTheStartInLocalTime) {
  // Eight hours east of UTC: the start prints in the local zone.
  const char* zone = std::getenv("TZ");
  const std::string kept = zone ? zone : "";
  ::setenv("TZ", "UTC-8", 1);
  ::tzset();
  struct Case {
    RunRecord::Status status;
    const char* started;  // null: the record's own timestamp
    double seconds;
    const char* mark;
    const char* date;
  };
  // 1700000000 s is 2023-11-14 22:13:20 UTC.
  const Case cases[] = {
      {RunRecord::Status::ok, nullptr, 12.34, "\u2713", "2023-11-15 06:13 \u00B7 12.3 s"},
      {RunRecord::Status::failed, nullptr, 0.05, "\u2717", "2023-11-15 06:13 \u00B7 0.1 s"},
      {RunRecord::Status::cancelled, "yesterday", 3, "\u2013", "yesterday \u00B7 3.0 s"},
  };
  std::vector<fs::path> folders;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000));
    const fs::path folder =
        app_->workspace.bundle().makeRunFolder("opgd", date + std::chrono::seconds(static_cast<int>(i)));
    RunRecord record(RunRecord::Tool("opgd", "1"),
                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt), date,
                     cases[i].seconds, cases[i].status, {}, {}, {});
    if (cases[i].started) record.started = cases[i].started;
    app_->workspace.writeRun(record, folder);
    folders.push_back(folder);
  }
  app_->selectedRun = folders[1].string();
  Json reply = shownState();
  ASSERT_EQ(reply["history"].size(), 1u);
  const Json& group = reply["history"][0];
  EXPECT_EQ(group["heading"], text("morvex.sidebar.current.bb68d6") + app_->workspace.projectLabel());
  ASSERT_EQ(group["runs"].size(), 3u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Newest first.
    const Json& run = group["runs"][2 - i];
    EXPECT_EQ(run["folder"], folders[i].string());
    EXPECT_EQ(run["title"], std::string(cases[i].mark) + " " + RunLabels::tool("opgd"));
    EXPECT_EQ(run["date"], cases[i].date);
    EXPECT_EQ(run["enabled"], cases[i].status == RunRecord::Status::ok);
    EXPECT_EQ(run["checked"], cases[i].status == RunRecord::Status::ok) << "a successful run starts shown";
    EXPECT_EQ(run["selected"], i == 1);
  }
  if (zone) {
    ::setenv("TZ", kept.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// ---- the request's layer ----

TEST(BridgeLayerTest, ALayerIsNamedByItsUpperCaseIdAndNothingElse) {
  testing::useCheckoutCatalogue();
  project::testing::TempFolder home;
  auto meuse = testing::meuseCopy(home.path() / "meuse.csv");
  std::lock_guard<std::mutex> hold(Bridge::session().lock());
  App& app = Bridge::session().app();
  app.document.add(meuse, false);
  const std::string id = meuse->idText();
  EXPECT_EQ(Bridge::layer(Json{{"layer", id}}), meuse);
  std::string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  ASSERT_NE(lower, id);
  // An id no layer has is no such layer; a member missing, empty or of
  // another kind is said to be so.
  const std::string noSuch = "kestrowbridge.appstate.no_such_layer.321390";
  const std::string lacks = "kestrowbridge.bridge.the_request_has_no.95bc22";
  const std::string kind = "kestrowbridge.bridge.request_member_must_be.8b2d41";
  for (const auto& [request, key] : std::vector<std::pair<Json, std::string>>{
           {Json{{"layer", lower}}, noSuch}, {Json{{"layer", id + " "}}, noSuch}, {Json{{"layer", 5}}, kind},
           {Json{{"layer", Json::array({id})}}, kind}, {Json::object(), lacks}, {Json{{"layer", ""}}, lacks}}) {
    try {
      Bridge::layer(request);
      ADD_FAILURE() << request.dump();
    } catch (const Bridge::Failure& failure) {
      EXPECT_EQ(failure.message().id(), key) << request.dump();
    }
  }
  app.document.remove(*meuse);
}

// ---- the display coordinate system ----

class DisplayCRSTest : public AppStateTest {
 protected:
  std::vector<std::string> recent() const { return app_->workspace.recentDisplayCRS; }
  std::string shown() const { return app_->document.displayCRS()->userInput(); }
  // Fires the menu's action as the host does, with the entries it was shown.
  void choose(const toolkit::JSONValue& value) {
    actions.removeAll();
    const Node menu = app_->displayControl(UI{actions});
    actions.fire(menu["action"].get<std::string>(), value);
  }
  Node menu() {
    actions.removeAll();
    return app_->displayControl(UI{actions});
  }
};

TEST_F(DisplayCRSTest, TheRecentListHoldsTheSystemsLeftAtMostFiveAndNeverTheShownOne) {
  addMeuse();
  ASSERT_EQ(shown(), "EPSG:28992");
  struct Step {
    const char* code;
    std::vector<std::string> recent;
  };
  const Step steps[] = {
      {"EPSG:3857", {"EPSG:28992"}},
      {"EPSG:32631", {"EPSG:3857", "EPSG:28992"}},
      {"EPSG:28992", {"EPSG:32631", "EPSG:3857"}},
      {"EPSG:32632", {"EPSG:28992", "EPSG:32631", "EPSG:3857"}},
      {"EPSG:3035", {"EPSG:32632", "EPSG:28992", "EPSG:32631", "EPSG:3857"}},
      {"EPSG:25832", {"EPSG:3035", "EPSG:32632", "EPSG:28992", "EPSG:32631", "EPSG:3857"}},
      {"EPSG:25831", {"EPSG:25832", "EPSG:3035", "EPSG:32632", "EPSG:28992", "EPSG:32631"}},
  };
  for (const Step& s : steps) {
    app_->identified = map::MapRenderer::Identified{app_->document.layers()[0]->id(), 1};
    app_->setDisplayCRS(s.code);
    EXPECT_EQ(shown(), s.code);
    EXPECT_EQ(recent(), s.recent) << s.code;
    EXPECT_FALSE(app_->identified);
    EXPECT_EQ(taken(), Json::array({Json{{"zoomFull", true}}})) << s.code;
    EXPECT_FALSE(app_->displayChanging);
  }
  // The same system again: nothing at all.
  app_->identified = map::MapRenderer::Identified{app_->document.layers()[0]->id(), 1};
  app_->setDisplayCRS("EPSG:25831");
  EXPECT_EQ(taken(), Json::array());
  EXPECT_TRUE(app_->identified);
  EXPECT_EQ(recent(), steps[6].recent);
}

TEST_F(DisplayCRSTest, SwitchesThatFailChangeNothingButTellTheUser) {
  auto meuse = addMeuse();
  app_->setDisplayCRS("EPSG:3857");
  taken();
  const std::vector<std::string> before = recent();
  const std::string title = text("morvex.mainwindow.the_coordinate_system_was_not.e4b4e3");

  // Not a system, a code with a typo GDAL reads as EPSG:4326, and a file
  // the limited parser must not read.
  const fs::path prj = home_.path() / "system.prj";
  std::ofstream(prj) << app_->document.displayCRS()->wkt;
  for (const std::string& code : {std::string("EPSG:nonsense"), std::string("EPSG:4326x"), prj.string()}) {
    app_->setDisplayCRS(code);
    EXPECT_EQ(taken(), Json::array({Json{
                           {"alert",
                            {{"title", title},
                             {"text", text("morvex.importer.unknown_coordinate_system.1a9886", {{"text", code}})}}}}}))
        << code;
    EXPECT_EQ(shown(), "EPSG:3857");
    EXPECT_EQ(recent(), before);
  }

  // A layer whose file went: the map stays, the message names the file only.
  fs::remove(home_.path() / "meuse.csv");
  app_->setDisplayCRS("EPSG:32631");
  const Json failed = taken();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["alert"]["title"], title);
  const std::string message = failed[0]["alert"]["text"];
  EXPECT_EQ(message.find(home_.path().string()), std::string::npos) << message;
  EXPECT_FALSE(app_->displayChanging);
  EXPECT_EQ(recent(), before);

  // While a tool runs: the busy alert alone.
  app_->runner.cancelFlag = std::make_shared<GenerationBox>(1);
  app_->setDisplayCRS("EPSG:28992");
  EXPECT_EQ(taken(), Json::array({Json{{"alert",
                                        {{"title", text("morvex.mainwindow.a_tool_is_running.0aceb8")},
                                         {"text", text("morvex.mainwindow.wait_until_it_finishes_or.d5aae0")}}}}}));
  app_->runner.cancelFlag.reset();
}

TEST_F(DisplayCRSTest, TheMenuOffersWGS84TheCentredAlbersTheShownSystemAndTheRecentOnes) {
  auto nc = addNC();
  const std::string nad27 = shown();
  std::vector<App::DisplayItem> items = app_->displayItems();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, text("morvex.displaycrsmenu.longitude_latitude_wgs_84.43fd49"));
  EXPECT_EQ(items[0].crs, "EPSG:4326");
  EXPECT_FALSE(items[0].isOn);
  ASSERT_TRUE(items[1].crs);
  EXPECT_FALSE(items[1].isOn);
  EXPECT_EQ(items[1].title, data::CRS::fromUserInput(*items[1].crs)->label());
  EXPECT_EQ(items[2].crs, nad27);
  EXPECT_TRUE(items[2].isOn);
  EXPECT_EQ(items[3].title, text("morvex.displaycrsmenu.choose.2ee41e"));
  EXPECT_FALSE(items[3].crs);
  const Node before = menu();
  EXPECT_EQ(before["on"], 2);
  EXPECT_EQ(before["chooser"], 3);
  EXPECT_EQ(before["enabled"], true);
  EXPECT_EQ(before["text"], app_->document.displayCRS()->label() + " \u25BE");

  // The Albers entry chosen: it is on, and the shown system is no entry of its own.
  choose(1);
  items = app_->displayItems();
  ASSERT_EQ(items.size(), 4u) << "WGS 84, Albers, the recent NAD27, chooser";
  EXPECT_TRUE(items[1].isOn);
  EXPECT_EQ(items[2].crs, nad27);
  EXPECT_FALSE(items[2].isOn);

  // Once 4326 is recent it is still listed once only.
  app_->setDisplayCRS("EPSG:4326");
  EXPECT_TRUE(app_->displayItems()[0].isOn);
  app_->setDisplayCRS(nad27);
  std::size_t wgs84 = 0;
  for (const App::DisplayItem& i : app_->displayItems()) wgs84 += i.crs == "EPSG:4326";
  EXPECT_EQ(wgs84, 1u);

  // Albers centred on other data: the old centre keeps its entry, the
  // advised one reads "centred again".
  choose(1);
  addMeuse();
  items = app_->displayItems();
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items[1].title, data::CRSAdvice::recentredLabel().text());
  EXPECT_FALSE(items[1].isOn);
  EXPECT_TRUE(items[2].isOn);
}

TEST_F(DisplayCRSTest, TheMenuActionTakesIndicesStringsAndNothingElse) {
  addMeuse();
  taken();
  const std::vector<App::DisplayItem> items = app_->displayItems();
  const std::size_t count = items.size();
  ASSERT_EQ(count, 4u) << "WGS 84, the centred Albers, the shown system, chooser";
  ASSERT_TRUE(items[1].crs);
  // 1.9 names no entry: cut toward zero, it chose one the host never sent.
  const toolkit::JSONValue ignored[] = {-1,   static_cast<std::int64_t>(count), true, nullptr, 1e300,
                                        std::numeric_limits<double>::infinity(), 2.5, 1.9, 0.9};  // 2 is on
  for (const toolkit::JSONValue& value : ignored) {
    choose(value);
    EXPECT_EQ(shown(), "EPSG:28992");
    EXPECT_EQ(taken(), Json::array());
  }
  // No value at all.
  actions.removeAll();
  const Node shownMenu = app_->displayControl(UI{actions});
  actions.fire(shownMenu["action"].get<std::string>(), std::nullopt);
  EXPECT_EQ(taken(), Json::array());
  choose(1.0);
  EXPECT_EQ(shown(), *items[1].crs);
  taken();
  choose(0);
  EXPECT_EQ(shown(), "EPSG:4326");
  taken();
  choose(std::string("EPSG:28992"));
  EXPECT_EQ(shown(), "EPSG:28992");
  taken();
  choose(static_cast<std::int64_t>(app_->displayItems().size() - 1));
  EXPECT_EQ(taken(), Json::array({Json{{"crsChooser", true}}}));

  // Without a display system the one entry is disabled and does nothing.
  app_->document.remove(*app_->document.layers()[0]);
  ASSERT_FALSE(app_->document.displayCRS());
  const Node none = menu();
  EXPECT_EQ(none["itemEnabled"], Json::array({false}));
  EXPECT_EQ(none["enabled"], false);
  choose(0);
  EXPECT_EQ(taken(), Json::array());
}

// ---- swatches and layer entries ----

TEST_F(AppStateTest, SwatchesShowOutlinesBandsOrTheFillShape) {
  auto nc = addNC();
  struct Outline {
    std::optional<data::RGB> stroke;
    const char* outline;
  };
  const Outline outlines[] = {{std::nullopt, "text"},
                              {data::RGB{1, 1, 1}, "text"},
                              {data::RGB{0, 0, 0}, "text"},
                              {data::RGB{1, 0, 0}, "#ff0000"}};
  for (const Outline& o : outlines) {
    nc->updateStyle([&](data::LayerStyle& s) {
      s.noFill = true;
      s.stroke = o.stroke;
    });
    EXPECT_EQ(App::swatch(*nc), (Json{{"outline", o.outline}}));
  }
  nc->updateStyle([](data::LayerStyle& s) {
    s.noFill = false;
    s.renderer = data::LayerStyle::Renderer::categories;
  });
  std::vector<data::LegendEntry> legend;
  Json expected = Json::array();
  // The missing values' row has no band; a class whose text reads "NA" has one.
  for (int i = 0; i < 12; ++i) {
    const data::RGB c{i / 12.0, 0, 1 - i / 12.0};
    const bool missing = i == 3;
    const std::string label = missing || i == 5 ? "NA" : "class " + std::to_string(i);
    legend.push_back(data::LegendEntry{label, c, data::LegendEntry::Patch{}, missing});
    if (!missing && expected.size() < 9) expected.push_back(Bridge::hexString(c));
  }
  nc->updateRendering([&](data::Rendering& r) { r.legend = legend; });
  EXPECT_EQ(App::swatch(*nc), (Json{{"bands", expected}}));

  // A ramp reads the palette, reversed when the ramp is.
  auto grey = addRaster("grey", 1, [](int, int x, int y) { return x + 3.0 * y; });
  ASSERT_TRUE(grey->rendering().ramp);
  const Json bands = App::swatch(*grey)["bands"];
  ASSERT_EQ(bands.size(), 16u);
  grey->updateRendering([](data::Rendering& r) { r.ramp->reverse = !r.ramp->reverse; });
  Json reversed = App::swatch(*grey)["bands"];
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(reversed, bands);

  auto rgb = addRaster("rgb", 3, [](int band, int x, int y) { return band * 40.0 + x + y; });
  EXPECT_EQ(App::swatch(*rgb), (Json{{"bands", {"#e64d4d", "#4dbf4d", "#4d73e6"}}}));

  auto meuse = addMeuse();
  EXPECT_EQ(App::swatch(*meuse), (Json{{"shape", "circle"}, {"fill", Bridge::hexString(meuse->style().fill)}}));
  const fs::path gridFile = home_.path() / "meuse_grid.csv";
  fs::copy_file(kData / "meuse_grid.csv", gridFile);
  auto grid = data::CSVImport::load(gridFile, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  app_->document.add(grid, false);
  ASSERT_TRUE(grid->vector()->pointGrid);
  grid->updateStyle([](data::LayerStyle& s) { s.pointDisplay = data::LayerStyle::PointDisplay::cells; });
  EXPECT_EQ(App::swatch(*grid)["shape"], "square");
  grid->updateStyle([](data::LayerStyle& s) { s.pointDisplay = data::LayerStyle::PointDisplay::points; });
  EXPECT_EQ(App::swatch(*grid)["shape"], "circle");
}

TEST_F(AppStateTest, LayerEntriesListTheSelectionAscendingAndVectorFactsOnly) {
  auto meuse = addMeuse();
  auto nc = addNC();
  auto grey = addRaster("grey", 1, [](int, int x, int y) { return x + 3.0 * y; });
  meuse->setSelection({40, 4, 12});
  app_->userSelectedLayer(nc);

  const Json points = entry(*meuse);
  EXPECT_EQ(points["selection"], Json::array({4, 12, 40}));
  EXPECT_EQ(points["kind"], "point");
  EXPECT_EQ(points["fields"], meuse->vector()->fields().size());
  EXPECT_EQ(points["selected"], false);
  EXPECT_EQ(points["raster"], false);
  EXPECT_EQ(points["key"], App::drawKey(*meuse));

  const Json counties = entry(*nc);
  EXPECT_FALSE(counties.contains("selection"));
  EXPECT_EQ(counties["kind"], "polygon");
  EXPECT_EQ(counties["selected"], true);

  const Json raster = entry(*grey);
  EXPECT_EQ(raster["raster"], true);
  for (const char* member : {"selection", "fields", "kind"}) EXPECT_FALSE(raster.contains(member)) << member;
  std::vector<std::string> members;
  for (auto it = raster.begin(); it != raster.end(); ++it) members.push_back(it.key());
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"id", "key", "name", "raster", "selected", "swatch", "visible"}));
}

// ---- the state document from one reply to the next ----

// The layer entry as the state document describes it, made here from the
// layer's own facts.
Json expectedLayer(const data::Layer& layer, bool selected) {
  Json entry{{"id", layer.idText()},
             {"name", layer.name()},
             {"visible", layer.visible()},
             {"key", App::drawKey(layer)},
             {"selected", selected},
             {"raster", layer.isRaster()},
             {"swatch", App::swatch(layer)}};
  if (!layer.selection().empty()) {
    Json indices = Json::array();
    for (const std::int64_t i : layer.selection()) indices.push_back(i);
    entry["selection"] = indices;
  }
  if (const auto vector = layer.vector()) {
    entry["fields"] = vector->fields().size();
    const char* kinds[] = {"point", "line", "polygon", "none"};
    entry["kind"] = kinds[static_cast<int>(vector->kind())];
  }
  return entry;
}

// Every entry a state reply keeps for the next one follows each thing it is
// made of: the layer's style, rendering, visibility, selection, name and
// content, a raster's picture, a point grid, the selected layer; a run's
// record rewritten on disk, the language, the time zone, the shown and the
// selected run; a layer removed and another added in its place. After each
// change the whole layer list and history are what this test makes of them.
TEST_F(AppStateTest, EntriesKeptFromTheLastReplyFollowEveryChangeTheyAreMadeOf) {
  const char* zone = std::getenv("TZ");
  const std::string keptZone = zone ? zone : "";
  ::setenv("TZ", "UTC-8", 1);
  ::tzset();
  auto meuse = addMeuse();
  auto nc = addNC();
  auto grey = addRaster("grey", 1, [](int, int x, int y) { return x + 3.0 * y; });
  auto rgb = addRaster("rgb", 3, [](int band, int x, int y) { return band * 40.0 + x + y; });
  const fs::path gridFile = home_.path() / "meuse_grid.csv";
  fs::copy_file(kData / "meuse_grid.csv", gridFile);
  auto grid = data::CSVImport::load(gridFile, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  app_->document.add(grid, false);
  grid->updateStyle([](data::LayerStyle& s) { s.pointDisplay = data::LayerStyle::PointDisplay::cells; });

  // 1700000000 s is 2023-11-14 22:13:20 UTC.
  const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000));
  const auto record = [&](const std::string& tool, RunRecord::Status status, double seconds) {
    return RunRecord(RunRecord::Tool(tool, "1"),
                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt), date, seconds,
                     status, {}, {}, {});
  };
  const fs::path opgdFolder = app_->workspace.bundle().makeRunFolder("opgd", date);
  app_->workspace.writeRun(record("opgd", RunRecord::Status::ok, 12.34), opgdFolder);
  const fs::path sdaFolder = app_->workspace.bundle().makeRunFolder("sda", date + std::chrono::seconds(1));
  app_->workspace.writeRun(record("sda.cv", RunRecord::Status::ok, 2), sdaFolder);

  struct ShownRun {
    std::string title;
    std::string date;
    bool enabled;
  };
  std::map<fs::path, ShownRun> runs{
      {opgdFolder, {"\u2713 " + RunLabels::tool("opgd"), "2023-11-15 06:13 \u00B7 12.3 s", true}},
      {sdaFolder, {"\u2713 sda \u00B7 " + text("tools.sda.cv_title.b7a376"), "2023-11-15 06:13 \u00B7 2.0 s", true}}};

  std::string last;
  const auto check = [&](const std::string& change) {
    SCOPED_TRACE(change);
    app_->workspace.expireRuns();
    Json reply = shownState();
    Json layers = Json::array();
    for (const auto& layer : app_->document.layers()) {
      layers.push_back(expectedLayer(*layer, app_->selectedLayerID == layer->id()));
    }
    EXPECT_EQ(reply["layers"], hostRead(layers));
    ASSERT_EQ(reply["history"].size(), 1u);
    const Json& shown = reply["history"][0]["runs"];
    ASSERT_EQ(shown.size(), runs.size());
    for (const Json& run : shown) {
      const fs::path folder = run["folder"].get<std::string>();
      ASSERT_TRUE(runs.contains(folder)) << run;
      const ShownRun& expected = runs.at(folder);
      EXPECT_EQ(run, hostRead(Json{{"folder", folder.string()},
                                   {"title", expected.title},
                                   {"date", expected.date},
                                   {"checked", app_->workspace.shownRuns().contains(toolkit::standardizedText(folder))},
                                   {"enabled", expected.enabled},
                                   {"selected", app_->selectedRun == folder.string()}}));
    }
    // Every change shows: the test would not see a kept entry that stayed.
    const std::string now = reply["layers"].dump() + reply["history"].dump();
    EXPECT_NE(now, last) << "the change shows nowhere";
    last = now;
  };
  check("the first reply");

  meuse->updateStyle([](data::LayerStyle& s) { s.fill = data::RGB{0.2, 0.4, 0.6}; });
  check("a fill");
  nc->updateStyle([](data::LayerStyle& s) {
    s.noFill = true;
    s.stroke = data::RGB{1, 0, 0};
  });
  check("an outline");
  nc->updateStyle([](data::LayerStyle& s) {
    s.noFill = false;
    s.renderer = data::LayerStyle::Renderer::categories;
  });
  nc->updateRendering([](data::Rendering& r) {
    r.legend = {data::LegendEntry{"a", data::RGB{1, 0, 0}}, data::LegendEntry{"b", data::RGB{0, 0, 1}}};
  });
  check("a legend");
  grey->updateRendering([](data::Rendering& r) { r.ramp->reverse = !r.ramp->reverse; });
  check("a reversed ramp");
  meuse->setVisible(false);
  check("a hidden layer");
  meuse->setSelection({9, 2});
  check("a selection");
  meuse->setName("renamed");
  check("a name");
  app_->userSelectedLayer(nc);
  check("the selected layer");
  app_->userSelectedLayer(meuse);
  check("another selected layer");
  meuse->replaceContent(nc->content(), meuse->extent, meuse->shownCRS);
  check("another content");
  grey->setRasterImage(rgb->raster()->image, grey->raster()->stretch);
  check("another picture");
  auto composite = std::make_shared<data::RasterData>(*grey->raster());
  composite->isRGB = true;
  grey->replaceContent(composite, grey->extent, grey->shownCRS);
  check("a colour composite");
  auto gridless = std::make_shared<data::VectorData>(*grid->vector());
  gridless->pointGrid.reset();
  grid->replaceContent(gridless, grid->extent, grid->shownCRS);
  check("no point grid");

  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  runs.at(sdaFolder).title = "\u2713 sda \u00B7 " + text("tools.sda.cv_title.b7a376");
  // Its seconds are said in the session's language too.
  runs.at(opgdFolder).date = "2023-11-15 06:13 \u00B7 12.3 \u79D2";
  runs.at(sdaFolder).date = "2023-11-15 06:13 \u00B7 2.0 \u79D2";
  check("the language");
  toolkit::Language::setCurrent(toolkit::Language::en());
  runs.at(sdaFolder).title = "\u2713 sda \u00B7 " + text("tools.sda.cv_title.b7a376");
  ::setenv("TZ", "UTC+2", 1);
  ::tzset();
  runs.at(opgdFolder).date = "2023-11-14 20:13 \u00B7 12.3 s";
  runs.at(sdaFolder).date = "2023-11-14 20:13 \u00B7 2.0 s";
  check("English in another time zone");

  // Another process rewrites a record: the history reads it again.
  RunRecord failed = record("opgd", RunRecord::Status::failed, 7);
  failed.started = "a while ago";
  project::testing::writeBytes(opgdFolder / "run.json", failed.toJSON().dump());
  runs.at(opgdFolder) = ShownRun{"\u2717 " + RunLabels::tool("opgd"), "a while ago \u00B7 7.0 s", false};
  check("a record rewritten");
  const Workspace::RunEntry newest = app_->workspace.runs()[0];
  app_->workspace.setShown(newest, !app_->workspace.shownRuns().contains(toolkit::standardizedText(newest.folder)));
  check("a run shown or hidden");
  app_->workspace.setShown(newest, !app_->workspace.shownRuns().contains(toolkit::standardizedText(newest.folder)));
  check("the run hidden or shown again");
  app_->selectedRun = sdaFolder.string();
  check("the selected run");
  app_->selectedRun = opgdFolder.string();
  check("another selected run");
  app_->selectedRun.reset();
  check("no selected run");
  const fs::path laterFolder = app_->workspace.bundle().makeRunFolder("opgd", date + std::chrono::seconds(2));
  app_->workspace.writeRun(record("opgd", RunRecord::Status::cancelled, 0.5), laterFolder);
  runs.emplace(laterFolder, ShownRun{"\u2013 " + RunLabels::tool("opgd"), "2023-11-14 20:13 \u00B7 0.5 s", false});
  check("a run added");
  fs::remove_all(sdaFolder);
  runs.erase(sdaFolder);
  check("a run folder removed");
  const fs::path renamedFolder = laterFolder.parent_path() / (laterFolder.filename().string() + "-renamed");
  fs::rename(laterFolder, renamedFolder);
  runs.emplace(renamedFolder, runs.at(laterFolder));
  runs.erase(laterFolder);
  check("a run folder renamed");

  app_->document.remove(*grey);
  grey.reset();
  auto again = addRaster("again", 1, [](int, int x, int y) { return 2.0 * x + y; });
  check("a layer removed and another added");

  if (zone) {
    ::setenv("TZ", keptZone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// The history lists the runs of the projects retired in this session under
// their own headings, kept from one reply to the next like the open
// project's: every tick, selection and new project shows in each group as a
// fresh look at the workspace finds it.
// Every change of what a layer entry shows, made as a host makes it where a
// command does it, reaches the next state reply of the session, however the
// reply before it was kept.
TEST_F(AppStateTest, TheSessionsStateReplyShowsEveryLayerChangeTheMomentItIsMade) {
  struct Held {
    std::lock_guard<std::mutex> hold{Bridge::session().lock()};
    App& app = Bridge::session().app();
  };
  const auto send = [](const Json& request) {
    const Json reply = Json::parse(testing::call(request.dump()));
    EXPECT_EQ(reply["ok"], true) << request.dump() << " " << reply.dump();
    return reply;
  };
  send({{"op", "new_project"}});
  const auto inSession = [&](const std::shared_ptr<data::Layer>& layer) {
    Held s;
    s.app.document.add(layer, false);
    return layer;
  };
  const auto raster = [&](const std::string& name) {
    data::testing::RasterSpec spec;
    const fs::path file = data::testing::writeTiff(home_.path() / (name + ".tif"), spec,
                                                   [](int, int x, int y) { return x + 3.0 * y; });
    return data::DataSource::loadRaster(file, std::nullopt, "YlGnBu");
  };
  const auto points = [&](const std::string& name) {
    auto layer = testing::meuseCopy(home_.path() / (name + ".csv"));
    layer->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
    return layer;
  };
  auto meuse = inSession(points("meuse"));
  auto grey = inSession(raster("grey"));
  const fs::path gridFile = home_.path() / "meuse_grid.csv";
  fs::copy_file(kData / "meuse_grid.csv", gridFile);
  auto grid = inSession(data::CSVImport::load(gridFile, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt));
  grid->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
  ASSERT_TRUE(grid->vector()->pointGrid);

  const auto install = [](data::Layer& layer, const std::function<void(data::LayerStyle&)>& change) {
    data::LayerStyle style = layer.style();
    change(style);
    data::Symbology::install(data::Symbology::compute(layer.content(), style), layer);
  };
  struct Row {
    const char* change;
    std::function<void()> make;
  };
  const Row rows[] = {
      {"rename", [&] { Held().app.document.layers().front()->setName("renamed"); }},
      {"visibility", [&] { send({{"op", "layer_visible"}, {"layer", meuse->idText()}, {"on", false}}); }},
      {"style", [&] {
         Held s;
         install(*meuse, [](data::LayerStyle& style) { style.fill = data::RGB{0.2, 0.4, 0.6}; });
       }},
      {"selection", [&] {
         Held s;
         s.app.document.setSelection({3, 1}, meuse);
       }},
      {"selection cleared", [&] { send({{"op", "clear_selection"}}); }},
      {"rendering", [&] {
         Held s;
         meuse->updateRendering([](data::Rendering& r) { r.breaks = std::vector<double>{1, 2, 3}; });
       }},
      {"point grid's cells drawn", [&] {
         Held s;
         install(*grid, [](data::LayerStyle& style) { style.pointDisplay = data::LayerStyle::PointDisplay::cells; });
       }},
      {"content replaced", [&] { send({{"op", "display_crs"}, {"crs", "EPSG:4326"}}); }},
      {"raster restyled", [&] {
         Held s;
         install(*grey, [](data::LayerStyle& style) { style.palette = "Reds"; });
       }},
      {"layer added", [&] { inSession(raster("more")); }},
      {"layer reordered", [&] { send({{"op", "layer_move"}, {"from", 0}, {"to", 2}}); }},
      {"selected layer", [&] { send({{"op", "select_layer"}, {"layer", meuse->idText()}}); }},
      {"another selected layer", [&] { send({{"op", "select_layer"}, {"layer", grey->idText()}}); }},
      {"layer removed", [&] { send({{"op", "layer_remove"}, {"layer", grey->idText()}}); }},
      {"another layer where a removed one was", [&] {
         // A layer made at once from the same content, tried a few times
         // for the freed block's address, where the allocator hands it out
         // again; the reply must show the new layer either way.
         const data::Layer* at = meuse.get();
         const data::Layer::Content content = meuse->content();
         const data::Rect extent = meuse->extent;
         const std::optional<data::CRS> crs = meuse->crs();
         send({{"op", "layer_remove"}, {"layer", meuse->idText()}});
         meuse.reset();
         std::vector<std::shared_ptr<data::Layer>> tries;
         for (int i = 0; i < 8 && (tries.empty() || tries.back().get() != at); ++i) {
           tries.push_back(data::Layer::make("again", "again.csv", std::nullopt, "CSV", crs, content, extent));
         }
         meuse = inSession(tries.back());
       }},
      {"project closed and another begun", [&] {
         send({{"op", "new_project"}});
         inSession(points("next"));
       }},
  };
  Json before = send({{"op", "state"}})["layers"];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    row.make();
    const Json shown = send({{"op", "state"}})["layers"];
    Json expected = Json::array();
    {
      Held s;
      for (const auto& layer : s.app.document.layers()) {
        expected.push_back(expectedLayer(*layer, s.app.selectedLayerID == layer->id()));
      }
    }
    EXPECT_EQ(shown, hostRead(expected));
    EXPECT_NE(shown, before) << "the row changes what the reply shows";
    before = shown;
    // A reply with nothing changed in between is the same.
    EXPECT_EQ(send({{"op", "state"}})["layers"], shown);
  }
  send({{"op", "new_project"}});
}

TEST_F(AppStateTest, TheEarlierProjectsRunsFollowEveryTickSelectionAndNewProject) {
  const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000));
  int made = 0;
  const auto addRun = [&](RunRecord::Status status) {
    const fs::path folder = app_->workspace.bundle().makeRunFolder("opgd", date + std::chrono::seconds(made++));
    app_->workspace.writeRun(RunRecord(RunRecord::Tool("opgd", "1"),
                                       RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                                       date, 1, status, {}, {}, {}),
                             folder);
    return folder;
  };
  const auto entryOf = [&](const fs::path& folder) {
    for (const Workspace::RunEntry& e : app_->workspace.sessionRuns()) {
      if (e.folder == folder) return e;
    }
    throw std::runtime_error("no run " + folder.string());
  };
  const auto tick = [&](const fs::path& folder, bool on) { app_->workspace.setShown(entryOf(folder), on); };
  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    app_->workspace.expireRuns();
    const Json reply = shownState();
    std::vector<std::vector<Workspace::RunEntry>> groups;
    if (!app_->workspace.runs().empty()) groups.push_back(app_->workspace.runs().entries());
    for (const auto& earlier : app_->workspace.earlier()) groups.push_back(earlier.runs);
    ASSERT_EQ(reply["history"].size(), groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const Json& listed = reply["history"][g]["runs"];
      ASSERT_EQ(listed.size(), groups[g].size()) << g;
      for (std::size_t i = 0; i < listed.size(); ++i) {
        const Workspace::RunEntry& e = groups[g][i];
        EXPECT_EQ(listed[i]["folder"], e.folder.string());
        EXPECT_EQ(listed[i]["checked"], app_->workspace.shownRuns().contains(toolkit::standardizedText(e.folder)))
            << e.folder;
        EXPECT_EQ(listed[i]["selected"], app_->selectedRun == e.folder.string()) << e.folder;
        EXPECT_EQ(listed[i]["enabled"], e.record.status == RunRecord::Status::ok) << e.folder;
      }
    }
  };
  const fs::path a1 = addRun(RunRecord::Status::ok);
  const fs::path a2 = addRun(RunRecord::Status::failed);
  const fs::path a3 = addRun(RunRecord::Status::ok);
  app_->workspace.startUntitled();
  const fs::path b1 = addRun(RunRecord::Status::ok);
  check("one earlier project");
  check("the same reply again");

  const std::vector<std::pair<std::string, std::function<void()>>> steps{
      {"an earlier run hidden", [&] { tick(a1, false); }},
      {"and shown again", [&] { tick(a1, true); }},
      {"an earlier and a current run hidden at once",
       [&] {
         tick(a3, false);
         tick(b1, false);
       }},
      {"an earlier run selected", [&] { app_->selectedRun = a3.string(); }},
      {"the selection moved to the open project", [&] { app_->selectedRun = b1.string(); }},
      {"another project: two earlier groups",
       [&] {
         app_->selectedRun.reset();
         app_->workspace.startUntitled();
       }},
      {"a run of the older group shown", [&] { tick(a3, true); }},
      {"a run of the newer group hidden and one added to the open project",
       [&] {
         tick(b1, true);
         addRun(RunRecord::Status::ok);
       }},
      {"many ticks between two replies",
       [&] {
         for (int i = 0; i < 100; ++i) tick(a1, i % 2 != 0);
       }},
      {"a failed run's box", [&] { tick(a2, true); }},
  };
  for (const auto& [name, change] : steps) {
    change();
    check(name);
  }
}

// Each project's layers and runs leave the kept entries with it: whatever
// projects came before, the state keeps the entries of the reply just made
// and nothing else, and the history lists only what the workspace holds,
// its earlier projects' runs under their headings.
TEST_F(AppStateTest, AProjectLeftKeepsNothingOfItsLayersAndOnlyItsRunsTheHistoryLists) {
  const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000));
  int made = 0;
  const auto addRun = [&] {
    const fs::path folder = app_->workspace.bundle().makeRunFolder("opgd", date + std::chrono::seconds(made++));
    app_->workspace.writeRun(RunRecord(RunRecord::Tool("opgd", "1"),
                                       RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                                       date, 1, RunRecord::Status::ok, {}, {}, {}),
                             folder);
    return folder;
  };
  const auto listed = [&] {
    std::size_t runs = app_->workspace.runs().size();
    for (const auto& earlier : app_->workspace.earlier()) runs += earlier.runs.size();
    return runs;
  };
  const auto expectHeldAsShown = [&](const std::string& step) {
    SCOPED_TRACE(step);
    app_->workspace.expireRuns();
    const Json reply = shownState();
    const StateMemo::Held held = app_->heldForState();
    EXPECT_EQ(held.layers, app_->document.layers().size());
    EXPECT_EQ(reply["layers"].size(), app_->document.layers().size());
    EXPECT_EQ(held.runs, listed());
    EXPECT_EQ(held.lists, reply["history"].size());
    std::size_t shown = 0;
    for (const Json& group : reply["history"]) shown += group["runs"].size();
    EXPECT_EQ(shown, listed());
  };
  struct Project {
    std::string name;
    int layers;
    int runs;
  };
  // Projects with and without layers and runs, in turn.
  const std::vector<Project> projects{{"layers and runs", 2, 3}, {"layers alone", 3, 0}, {"runs alone", 0, 2},
                                      {"nothing", 0, 0},          {"one of each", 1, 1}};
  std::size_t earlierRuns = 0;
  for (const Project& p : projects) {
    for (int i = 0; i < p.layers; ++i) addMeuse();
    for (int i = 0; i < p.runs; ++i) addRun();
    expectHeldAsShown(p.name);
    if (p.runs > 0) {
      app_->workspace.setShown(app_->workspace.runs()[0], false);
      expectHeldAsShown(p.name + ", a box unticked");
    }
    app_->startBlank(std::nullopt);
    earlierRuns += static_cast<std::size_t>(p.runs);
    EXPECT_TRUE(app_->document.layers().empty());
    expectHeldAsShown(p.name + ", then a new project");
    EXPECT_EQ(listed(), earlierRuns);
  }
}

// ---- the outputs a run's result list opens ----

// The outcome with one more output, as a run.json edited or written by
// another version would hold it.
Runner::Outcome withOutput(Runner::Outcome outcome, const std::string& id, toolkit::OutputType type,
                           const std::optional<std::string>& path, const std::optional<std::string>& layer = {}) {
  outcome.record.outputs.emplace_back(id, type, path, layer);
  return outcome;
}

fs::path sameFile(const fs::path& file) { return toolkit::standardizedFile(file); }

const project::OutputRecord& outputWithID(const Runner::Outcome& outcome, const std::string& id) {
  for (const project::OutputRecord& output : outcome.record.outputs) {
    if (output.id == id) return output;
  }
  throw std::runtime_error("no output " + id);
}

TEST_F(AppStateTest, ATableOutputOpensOnTheTablePageUnderTheToolAndOutputNamesAndLoadsOnce) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  const fs::path factor = ok.folder / *outputWithID(ok, "factor").path;
  const std::size_t before = app_->document.layers().size();
  // The way the tool panel's result list reaches the application.
  ASSERT_TRUE(app_->inspector->onShowOutput);
  app_->inspector->onShowOutput(ok, "factor");
  ASSERT_EQ(app_->document.layers().size(), before + 1);
  const std::shared_ptr<data::Layer> loaded = app_->layerWithID(app_->selectedLayerID);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->name(), "opgd \u00b7 Factor detector");
  EXPECT_EQ(sameFile(loaded->source()), sameFile(factor));
  EXPECT_EQ(app_->page, 2);
  EXPECT_TRUE(app_->layerIsQuiet);
  EXPECT_EQ(app_->table->layer, loaded);
  EXPECT_EQ(taken(), Json::array());

  app_->showPage(0, true);
  app_->userSelectedLayer(meuse);
  app_->showOutput("factor", ok);
  EXPECT_EQ(app_->document.layers().size(), before + 1) << "the loaded layer is reused";
  EXPECT_EQ(app_->selectedLayerID, loaded->id());
  EXPECT_EQ(app_->page, 2);
  EXPECT_EQ(app_->table->layer, loaded);
}

TEST_F(AppStateTest, AnOutputIDFallsBackToItsFirstNumberedOutputOnly) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  const std::string factor = *outputWithID(ok, "factor").path;
  const std::string best = *outputWithID(ok, "best").path;
  Runner::Outcome numbered = ok;
  numbered.record.outputs.clear();
  numbered = withOutput(numbered, "factor_1", toolkit::OutputType::table, best);
  const Runner::Outcome both = withOutput(withOutput(numbered, "factor", toolkit::OutputType::table, factor),
                                          "factor_2", toolkit::OutputType::table, factor);
  Runner::Outcome second = ok;
  second.record.outputs.clear();
  second = withOutput(second, "factor_2", toolkit::OutputType::table, factor);
  struct Case {
    const char* name;
    const Runner::Outcome* outcome;
    std::string id;
    std::optional<std::string> opens;
  };
  const std::vector<Case> cases{
      {"only the numbered one", &numbered, "factor", best},
      {"the exact one wins", &both, "factor", factor},
      {"a number past 1 is not looked for", &second, "factor", std::nullopt},
      {"no such output", &numbered, "q", std::nullopt},
  };
  for (const Case& c : cases) {
    app_->showPage(0, true);
    app_->userSelectedLayer(meuse);
    app_->showOutput(c.id, *c.outcome);
    const std::shared_ptr<data::Layer> selected = app_->layerWithID(app_->selectedLayerID);
    ASSERT_TRUE(selected) << c.name;
    if (c.opens) {
      EXPECT_EQ(sameFile(selected->source()), sameFile(ok.folder / *c.opens)) << c.name;
      EXPECT_EQ(app_->page, 2) << c.name;
    } else {
      EXPECT_EQ(selected, meuse) << c.name;
      EXPECT_EQ(app_->page, 0) << c.name;
    }
    EXPECT_EQ(taken(), Json::array()) << c.name;
  }
}

TEST_F(AppStateTest, AChartOutputOpensOnTheChartPageAndAFieldOutputSelectsItsLayerOnTheToolPage) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  const std::string folder = ok.folder.filename().string();
  app_->charts->show(std::string("elsewhere"));
  app_->showOutput("factorplot", ok);
  EXPECT_EQ(app_->page, 3);
  EXPECT_EQ(app_->charts->shownRun(), folder);
  ASSERT_GE(app_->charts->selected, 0);
  ASSERT_LT(static_cast<std::size_t>(app_->charts->selected), app_->charts->choices.size());
  const ChartPage::Choice& choice = app_->charts->choices[static_cast<std::size_t>(app_->charts->selected)].second;
  bool showsIt = false;
  if (const auto* r = std::get_if<ChartPage::RunChoice>(&choice)) showsIt = r->output == "factorplot";
  if (const auto* f = std::get_if<ChartFamilies::Family>(&choice)) {
    showsIt = f->id == "factorplot" ||
              (app_->charts->view >= 1 &&
               f->members.at(static_cast<std::size_t>(app_->charts->view - 1)).output == "factorplot");
  }
  EXPECT_TRUE(showsIt);

  auto other = addMeuse("other");
  app_->showPage(0, true);
  app_->userSelectedLayer(other);
  app_->charts->show(std::string("elsewhere"));
  app_->showOutput("residual", withOutput(ok, "residual", toolkit::OutputType::field, std::nullopt, meuse->idText()));
  EXPECT_EQ(app_->page, 4);
  EXPECT_EQ(app_->selectedLayerID, meuse->id());
  EXPECT_TRUE(app_->layerIsQuiet);
  EXPECT_EQ(app_->charts->shownRun(), folder);
  EXPECT_EQ(taken(), Json::array());
}

// A grid read as CSV would make a table of its bytes: it is shown on the map.
TEST_F(AppStateTest, ARasterOutputSelectsItsLayerOnTheMapOrGoesToTheHost) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  const fs::path grid = data::testing::writeTiff(ok.folder / "grid.tif", {}, [](int, int x, int y) { return x + y; });
  const Runner::Outcome withGrid = withOutput(ok, "grid", toolkit::OutputType::raster, "grid.tif");
  const std::size_t before = app_->document.layers().size();
  app_->showPage(4, true);
  app_->showOutput("grid", withGrid);
  const Json effects = taken();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(sameFile(effects[0]["openFile"].get<std::string>()), sameFile(grid));
  EXPECT_EQ(app_->document.layers().size(), before);
  EXPECT_EQ(app_->page, 4);

  auto raster = data::DataSource::loadRaster(grid, std::nullopt, "YlGnBu");
  app_->document.add(raster, false);
  app_->showPage(2, true);
  app_->userSelectedLayer(meuse);
  app_->showOutput("grid", withGrid);
  EXPECT_EQ(app_->document.layers().size(), before + 1);
  EXPECT_EQ(app_->selectedLayerID, raster->id());
  EXPECT_FALSE(app_->layerIsQuiet);
  EXPECT_EQ(app_->page, 0);
  EXPECT_EQ(app_->inspector->shownLayer, raster);
  EXPECT_EQ(taken(), Json::array());
}

TEST_F(AppStateTest, AnOutputOfARunOutsideTheProjectGoesToTheHostFromItsOwnFolder) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  Runner::Outcome unlisted = ok;
  unlisted.folder = home_.path() / "elsewhere" / "opgd_unlisted";
  const std::size_t before = app_->document.layers().size();
  for (const char* id : {"factor", "grid"}) {
    app_->showPage(0, true);
    app_->showOutput(id, withOutput(unlisted, "grid", toolkit::OutputType::raster, "grid.tif"));
    const Json effects = taken();
    ASSERT_EQ(effects.size(), 1u) << id;
    const std::string file = id == std::string("grid") ? "grid.tif" : *outputWithID(ok, "factor").path;
    EXPECT_EQ(sameFile(effects[0]["openFile"].get<std::string>()), sameFile(unlisted.folder / file)) << id;
    EXPECT_EQ(app_->document.layers().size(), before) << id;
    EXPECT_EQ(app_->page, 0) << id;
  }
}

// run.json is a stored document: a path leaving its run folder is neither
// read nor handed to the host.
TEST_F(AppStateTest, AnOutputPathOutsideItsRunFolderOpensNothing) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  Runner::Outcome unlisted = ok;
  unlisted.folder = home_.path() / "elsewhere" / "opgd_unlisted";
  fs::create_directories(unlisted.folder);
  const std::string absolute = (ok.folder / *outputWithID(ok, "factor").path).string();
  const std::size_t before = app_->document.layers().size();
  for (const Runner::Outcome* outcome : std::vector<const Runner::Outcome*>{&ok, &unlisted}) {
    for (const std::string& path : {std::string("../../../etc/hosts"), absolute, std::string("/vsizip/x.zip/a.csv")}) {
      for (const toolkit::OutputType type : {toolkit::OutputType::table, toolkit::OutputType::raster}) {
        const std::string label = outcome->folder.string() + " " + path;
        app_->showPage(4, true);
        app_->userSelectedLayer(nullptr);
        app_->showOutput("edited", withOutput(*outcome, "edited", type, path));
        EXPECT_EQ(taken(), Json::array()) << label;
        EXPECT_EQ(app_->document.layers().size(), before) << label;
        EXPECT_EQ(app_->page, 4) << label;
        EXPECT_FALSE(app_->selectedLayerID) << label;
      }
    }
  }
}

TEST_F(AppStateTest, ATableThatCannotBeReadIsAnAlertWithoutItsFolder) {
  auto meuse = meusePoints();
  const Runner::Outcome ok = opgd(*meuse);
  ASSERT_EQ(ok.record.status, RunRecord::Status::ok);
  const std::size_t before = app_->document.layers().size();
  app_->showPage(0, true);
  app_->userSelectedLayer(meuse);
  app_->showOutput("gone", withOutput(ok, "gone", toolkit::OutputType::table, "gone.csv"));
  const Json effects = taken();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["alert"]["title"], "The table could not be opened");
  const std::string message = effects[0]["alert"]["text"].get<std::string>();
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find(ok.folder.parent_path().string()), std::string::npos) << message;
  EXPECT_EQ(app_->document.layers().size(), before);
  EXPECT_EQ(app_->page, 0);
  EXPECT_EQ(app_->selectedLayerID, meuse->id());
}

}  // namespace
}  // namespace kestrow::app
