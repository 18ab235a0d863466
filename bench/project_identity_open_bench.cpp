// Opening a project of many small layers whose files have all changed since
// the save, each read by a past run: every layer's saved record and every
// run's input are checked against the layers once. The time per layer stays
// flat from 500 to 2,000 layers and runs when that work grows linearly; a
// pass over every layer for each layer or input would make it grow with the
// count. Layers whose files share one folder are opened in a time per layer
// that stays flat too: the folder is listed once for the whole open, not for
// each layer's sidecars.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_support.h"
#include "data/gdal_env.h"
#include "project/project_bundle.h"

namespace {

namespace fs = std::filesystem;
namespace data = kestrow::data;
namespace project = kestrow::project;
using kestrow::app::App;

struct Fixture {
  kestrow::bench::Scratch scratch;
  std::mutex lock;
  std::unique_ptr<App> app;
  fs::path bundle;

  Fixture(int count, bool oneFolder) {
    ::setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    data::GDALEnv::setUp();
    app = std::make_unique<App>(lock, nullptr);
    bundle = scratch.path / ("layers" + std::to_string(count) + (oneFolder ? "-one-folder" : "") + ".kestrow");
    project::Project doc("layers", std::chrono::system_clock::now());
    doc.displayCRS = "EPSG:4326";
    // A digest of other bytes than each file holds: every layer and every
    // run is of changed data.
    const std::string other(64, 'a');
    std::vector<project::InputRecord> inputs;
    for (int i = 0; i < count; ++i) {
      const std::string name = "p" + std::to_string(i);
      // Each in a folder of its own, or all in one, whose listing for each
      // file's sidecars would grow with the layers.
      const std::string folder = oneFolder ? "data/all" : "data/" + std::to_string(i);
      const std::string at = folder + "/" + name + ".geojson";
      fs::create_directories(bundle / folder);
      const std::string text = R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"v":)" +
                               std::to_string(i) + R"(},"geometry":{"type":"Point","coordinates":[5.7,50.9]}}]})";
      std::ofstream(bundle / at, std::ios::binary) << text;
      const std::vector<project::FileFingerprint> files{{name + ".geojson", other, text.size()}};
      project::LayerSource source(at, std::nullopt, std::nullopt);
      source.files = files;
      source.filesComplete = true;
      doc.layers.emplace_back(name, name, source, true, 1);
      inputs.emplace_back("layer", name, at, std::nullopt, std::nullopt, files);
    }
    const project::ProjectBundle b = project::ProjectBundle::create(bundle, doc);
    for (int i = 0; i < count; ++i) {
      const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
      b.writeRun(project::RunRecord(
                     project::RunRecord::Tool("gc", "1"),
                     project::RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore, "gc", std::nullopt),
                     date, 1.5, project::RunRecord::Status::ok, {}, {inputs[static_cast<std::size_t>(i)]}, {}),
                 b.makeRunFolder("gc", date));
    }
    // As a user's data is, written well before the project is opened: a
    // folder written a moment ago is listed again at each look.
    for (const auto& entry : fs::recursive_directory_iterator(bundle / "data")) {
      if (entry.is_directory()) fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(24));
    }
  }
  static Fixture& of(int count, bool oneFolder) {
    // one project per size for every repetition
    static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> made;
    auto& f = made[{count, oneFolder}];
    if (!f) f = std::make_unique<Fixture>(count, oneFolder);
    return *f;
  }
};

void openRepeatedly(benchmark::State& state, bool oneFolder) {
  const int count = static_cast<int>(state.range(0));
  Fixture& f = Fixture::of(count, oneFolder);
  for (auto _ : state) {
    f.app->openProject(f.bundle, false);
    f.app->effects.clear();
    benchmark::DoNotOptimize(f.app->document.layers().size());
  }
  state.counters["layers"] = static_cast<double>(f.app->document.layers().size());
  state.counters["perLayer"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}

void BM_OpenProjectOfChangedLayersAndRuns(benchmark::State& state) { openRepeatedly(state, false); }
BENCHMARK(BM_OpenProjectOfChangedLayersAndRuns)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenProjectOfLayersSharingOneFolder(benchmark::State& state) { openRepeatedly(state, true); }
BENCHMARK(BM_OpenProjectOfLayersSharingOneFolder)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
