// Replies of a project with a long run history, through kestrow_call as a
// host sends them: the state, choosing the tool whose runs the history holds,
// and ticking a history box. Each must stay well under 20 ms with 1,000 runs,
// and must not grow with the map either: the layer cases give every run the
// derived layer an opgd run leaves on the map (the Meuse samples with their
// strata, in the run's folder, coloured by a ramp as a new field is). The
// real cases hold runs of the opgd tutorial made by the worker, each a copy of
// one real run folder with its record, charts and tables, all shown on the
// chart page as a finished run leaves them: a reply there must not cost the
// charts of every run again. The last cases keep every run's layer on the map
// too, as repeating the tutorial run does; the very last are the project as
// that user sees it after the runs: the opgd form in the inspector and the
// chart page listing the charts of every run.
#include <benchmark/benchmark.h>

#include <gdal_utils.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/kestrow.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/symbology.h"
#include "project/testing_project.h"
#include "project/timestamp.h"

namespace {

namespace fs = std::filesystem;
namespace project = kestrow::project;
using kestrow::app::Bridge;

// The Meuse samples as a GeoPackage, made once with GDAL from the tutorial's table.
fs::path meuseGeoPackage(const fs::path& folder) {
  const fs::path out = folder / "meuse.gpkg";
  const char* open[] = {"X_POSSIBLE_NAMES=x", "Y_POSSIBLE_NAMES=y", "AUTODETECT_TYPE=YES", nullptr};
  GDALDatasetH source = GDALOpenEx(KESTROW_SOURCE_DIR "/tools/opgd/tutorial/meuse.csv", GDAL_OF_VECTOR, nullptr,
                                   open, nullptr);
  char* args[] = {const_cast<char*>("-a_srs"), const_cast<char*>("EPSG:28992"), const_cast<char*>("-nln"),
                  const_cast<char*>("strata"), nullptr};
  GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(args, nullptr);
  GDALDatasetH written = GDALVectorTranslate(out.c_str(), nullptr, 1, &source, options, nullptr);
  GDALVectorTranslateOptionsFree(options);
  if (written) GDALClose(written);
  GDALClose(source);
  return out;
}

// The opgd tutorial's run through the session's runner, as the Run button
// makes it: the worker computes, the run folder gets its charts and tables.
void addTutorialRunCommand() {
  static bool added = false;
  if (added) return;
  added = true;
  Bridge::addForTesting("bench.opgd_tutorial_run", [](const kestrow::app::Json&, const kestrow::app::Progress&) {
    auto& app = Bridge::session().app();
    app.runner.workerPath = MORVEXWORKER_PATH;
    auto points = kestrow::data::CSVImport::load(KESTROW_SOURCE_DIR "/tools/opgd/tutorial/meuse.csv", "x", "y",
                                                 kestrow::data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
    points->csv = kestrow::toolkit::CSVPoints{"x", "y", "EPSG:28992"};
    app.document.add(points, false);
    const auto tool = kestrow::toolkit::ToolManifest::load(KESTROW_SOURCE_DIR "/tools/opgd/tool.json");
    const auto values = *kestrow::toolkit::JSONValue::parse(R"({"layer":")" + points->idText() +
                                                            R"(","y":"zinc","cont":["dist","elev","om"],)"
                                                            R"("cat":["ffreq","soil","landuse"]})")
                             .object();
    const auto outcome = app.runner.run(tool, values, {"seed"}, 1, {});
    if (outcome.record.status != project::RunRecord::Status::ok) std::abort();
    return kestrow::app::Json{{"folder", outcome.folder.string()}};
  });
}

// A copy of a run folder, its files linked rather than copied.
void linkFolder(const fs::path& from, const fs::path& to) {
  for (const auto& item : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(item.path(), from);
    if (item.is_directory()) {
      fs::create_directories(target);
    } else if (item.path().filename() != "run.json") {
      fs::create_hard_link(item.path(), target);
    }
  }
}

struct History {
  project::testing::TempFolder home;
  std::string folder;

  History(std::int64_t runs, bool layers, bool real, bool realLayers = false, bool shown = false) {
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    ::setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    // Each case is a host's own session: a new project keeps the runs of the
    // projects before it listed, so the earlier cases' runs would be timed too.
    Bridge::resetForTesting();
    call(R"({"op":"new_project"})");
    auto& app = Bridge::session().app();
    auto& workspace = app.workspace;
    if (real) {
      addTutorialRunCommand();
      char* reply = kestrow_call(R"({"op":"bench.opgd_tutorial_run"})", nullptr, nullptr);
      const auto answer = kestrow::app::Json::parse(reply);
      kestrow_free(reply);
      const fs::path first = answer.at("folder").get<std::string>();
      const project::RunRecord record = workspace.runs().begin()->record;
      const std::shared_ptr<kestrow::data::Layer> left = app.document.layers().back();
      for (std::int64_t i = 1; i < runs; ++i) {
        // Repeating the tutorial run starts a run every few tenths of a second,
        // so hundreds of runs share one minute and their chart titles are twins.
        const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000040 + i / 6));
        const auto at = workspace.bundle().makeRunFolder("opgd", date);
        linkFolder(first, at);
        project::RunRecord copy = record;
        copy.started = project::Timestamp::iso8601(date);
        if (realLayers) {
          auto layer = kestrow::data::DataSource::loadVector(at / "outputs/strata.gpkg", left->sublayer(),
                                                              app.document.displayCRS(), std::nullopt, {});
          layer->setName(left->name() + " (" + std::to_string(i + 1) + ")");
          layer->derived = kestrow::data::Layer::Derived{at.filename().string(), "strata"};
          layer->setStyle(left->style());
          kestrow::data::Symbology::applyOrPlain(*layer);
          app.document.add(layer, true);
        }
        workspace.writeRun(copy, at);
        folder = at.string();
      }
      if (shown) {
        // As a run from the form leaves them: the form stays, the page turns.
        call(R"({"op":"tool","tool":"opgd"})");
        app.showPage(3, false);
      }
      return;
    }
    const fs::path meuse = layers ? meuseGeoPackage(home.path()) : fs::path();
    for (std::int64_t i = 0; i < runs; ++i) {
      const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
      const auto at = workspace.bundle().makeRunFolder("opgd", date);
      std::vector<project::OutputRecord> outputs;
      if (layers) {
        fs::create_directories(at / "outputs");
        fs::copy_file(meuse, at / "outputs/strata.gpkg");
        auto layer = kestrow::data::DataSource::loadVector(at / "outputs/strata.gpkg", "strata",
                                                            app.document.displayCRS(), std::nullopt, {});
        layer->setName("strata " + std::to_string(i + 1));
        layer->derived = kestrow::data::Layer::Derived{at.filename().string(), "strata"};
        layer->updateStyle([](kestrow::data::LayerStyle& s) {
          s.renderer = kestrow::data::LayerStyle::Renderer::ramp;
          s.field = "zinc";
          s.palette = "YlOrRd";
        });
        kestrow::data::Symbology::applyOrPlain(*layer);
        app.document.add(layer, true);
        outputs.emplace_back("strata", kestrow::toolkit::OutputType::field, "outputs/strata.gpkg", layer->idText());
      }
      workspace.writeRun(project::RunRecord(project::RunRecord::Tool("opgd", "1"),
                                            project::RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore,
                                                                           "opgd", std::nullopt),
                                            date, 1.5, project::RunRecord::Status::ok, {}, {}, std::move(outputs)),
                         at);
      folder = at.string();
    }
  }
  static void call(const std::string& request) {
    char* reply = kestrow_call(request.c_str(), nullptr, nullptr);
    benchmark::DoNotOptimize(reply);
    kestrow_free(reply);
  }
  // The timed replies go through here alone, so that a profiler can count
  // them apart from the set-up (callgrind's --toggle-collect=*timedCall*).
  [[gnu::noinline]] static void timedCall(const std::string& request) { call(request); }
};

// Runs without layers, runs that each left a layer on the map, real opgd
// runs with their charts (layers 2), and real runs that each left their
// layer on the map (layers 3), seen with the chart page and the tool's form
// (layers 4).
void historyCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"runs", "layers"})->Args({1000, 0})->Args({10, 0})->Args({300, 1})->Args({1000, 1});
  b->Args({10, 2})->Args({300, 2})->Args({1000, 2});
  b->Args({10, 3})->Args({300, 3});
  b->Args({10, 4})->Args({300, 4})->Args({1000, 4});
  b->Unit(benchmark::kMillisecond);
}

History historyOf(const benchmark::State& state) {
  return History(state.range(0), state.range(1) == 1, state.range(1) >= 2, state.range(1) >= 3, state.range(1) == 4);
}

// The real runs were shown one by one as they finished; the first reply of
// the page finds the charts of every run at once, which a host pays once
// after opening a project, so each case times the replies after it.
void warmUp(const benchmark::State& state, const std::string& request) {
  if (state.range(1) >= 2) History::call(request);
}

void BM_StateWithRunHistory(benchmark::State& state) {
  const std::string request = R"({"op":"state"})";
  History history = historyOf(state);
  warmUp(state, request);
  for (auto _ : state) History::timedCall(request);
}
BENCHMARK(BM_StateWithRunHistory)->Apply(historyCases);

void BM_ChooseToolWithRunHistory(benchmark::State& state) {
  const std::string request = R"({"op":"tool","tool":"opgd"})";
  History history = historyOf(state);
  warmUp(state, request);
  for (auto _ : state) History::timedCall(request);
}
BENCHMARK(BM_ChooseToolWithRunHistory)->Apply(historyCases);

void BM_TickAHistoryBoxWithRunHistory(benchmark::State& state) {
  History history = historyOf(state);
  const std::string tick = R"({"op":"history_check","folder":")" + history.folder + R"("})";
  warmUp(state, tick);
  // Among real runs the box is unticked and ticked in turn, as a user does,
  // so the chart page loses and regains that run's charts on every reply.
  const std::string untick = R"({"op":"history_check","on":false,"folder":")" + history.folder + R"("})";
  bool on = true;
  for (auto _ : state) {
    on = !on;
    History::timedCall(state.range(1) >= 2 && !on ? untick : tick);
  }
}
BENCHMARK(BM_TickAHistoryBoxWithRunHistory)->Apply(historyCases);

// The place of every run in a history of 1,000 runs of single tools, of a
// toolset's steps and of a tool this version does not know, as the reopen
// alert names each run whose input changed or is gone: each listing works
// out its rows' places once, however many runs a reply names.
void BM_PlaceOfEveryRunInHistory(benchmark::State& state) {
  History history(0, false, false);
  auto& workspace = Bridge::session().app().workspace;
  const char* tools[] = {"opgd", "sdo.field", "sdo.select", "sdo.cv", "gc", "sda.field", "sda.cv", "later.tool"};
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
    const std::string tool = tools[i % std::size(tools)];
    const auto at = workspace.bundle().makeRunFolder(tool, date);
    workspace.writeRun(project::RunRecord(project::RunRecord::Tool(tool, "1"),
                                          project::RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore,
                                                                         tool, std::nullopt),
                                          date, 1.5, project::RunRecord::Status::ok, {}, {}, {}),
                       at);
  }
  const auto entries = std::make_shared<const std::vector<kestrow::app::Workspace::RunEntry>>(workspace.runs().entries());
  if (static_cast<std::int64_t>(entries->size()) != state.range(0)) std::abort();
  for (auto _ : state) {
    // A new listing each time, as a reply after a change of the runs has.
    const kestrow::app::Workspace::RunList listing(entries);
    std::size_t sum = 0;
    for (const auto& entry : listing) sum += listing.placeOf(entry);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlaceOfEveryRunInHistory)->ArgName("runs")->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
