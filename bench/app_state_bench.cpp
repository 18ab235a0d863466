// The state document a host receives after every command: 20 layers, one of
// them of 1,000,000 points with half of them selected, and 1,000 past runs;
// a map of 1,000 layers; an untitled project of 600 layers kept on the disk;
// and the drawing key alone, which must cost the same for 10 points as for
// 1,000,000.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "data/gdal_env.h"
#include "project/testing_project.h"
#include "project/timestamp.h"

namespace {

using kestrow::app::App;
namespace data = kestrow::data;
namespace project = kestrow::project;

std::shared_ptr<data::Layer> points(const std::string& name, std::int64_t count) {
  std::vector<data::Feature> features(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double x = static_cast<double>((i * 7919) % 100000), y = static_cast<double>((i * 104729) % 100000);
    features[static_cast<std::size_t>(i)].parts = {{data::Point{x, y}}};
    features[static_cast<std::size_t>(i)].bbox = data::Rect{x, y, 0, 0};
  }
  auto vector = std::make_shared<data::VectorData>(
      data::GeometryKind::point, std::vector<data::Field>{}, std::move(features),
      std::vector<std::vector<std::string>>(static_cast<std::size_t>(count)),
      std::vector<std::optional<std::vector<double>>>{});
  return data::Layer::make(name, name + ".geojson", std::nullopt, "GeoJSON", data::CRS::fromUserInput("EPSG:28992"),
                           vector, data::Rect{0, 0, 100000, 100000});
}

struct Bench {
  project::testing::TempFolder home;
  std::mutex lock;
  std::unique_ptr<App> app;
  std::shared_ptr<data::Layer> big;

  explicit Bench(std::int64_t bigPoints, std::int64_t runs) {
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    ::setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    data::GDALEnv::setUp();
    app = std::make_unique<App>(lock, nullptr);
    big = points("big", bigPoints);
    std::set<std::int64_t> half;
    for (std::int64_t i = 0; i < bigPoints; i += 2) half.insert(i);
    big->setSelection(std::move(half));
    app->document.add(big, false);
    for (int i = 0; i < 19; ++i) app->document.add(points("small" + std::to_string(i), 100), false);
    for (std::int64_t i = 0; i < runs; ++i) {
      const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
      const auto folder = app->workspace.bundle().makeRunFolder("opgd", date);
      app->workspace.writeRun(
          project::RunRecord(project::RunRecord::Tool("opgd", "1"),
                             project::RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore, "opgd",
                                                            std::nullopt),
                             date, 1.5, project::RunRecord::Status::ok, {}, {}, {}),
          folder);
    }
  }
};

// The state reply, asked again and again of an unchanged session.
void replies(Bench& bench, benchmark::State& state) {
  kestrow::app::UIActions actions;
  for (auto _ : state) {
    actions.removeAll();
    kestrow::toolkit::Json reply = kestrow::toolkit::Json::object();
    bench.app->state(reply, kestrow::app::UI{actions});
    benchmark::DoNotOptimize(reply);
  }
}

void BM_StateReply(benchmark::State& state) {
  Bench bench(state.range(0), state.range(1));
  replies(bench, state);
}
// Points of the big layer, past runs: the selection and the history apart.
BENCHMARK(BM_StateReply)->Args({1000000, 1000})->Args({10, 1000})->Args({1000000, 0})->Unit(benchmark::kMillisecond);

// A map of 1,000 small layers and no runs, asked again with nothing changed:
// what a reply costs per layer when none of them moved.
void BM_StateReplyManyLayers(benchmark::State& state) {
  Bench bench(10, 0);
  for (std::int64_t i = 20; i < state.range(0); ++i) bench.app->document.add(points("more" + std::to_string(i), 10), false);
  replies(bench, state);
}
BENCHMARK(BM_StateReplyManyLayers)->Arg(1000)->Unit(benchmark::kMillisecond);

// An untitled project of many small layers kept on the disk after a command:
// one that changes nothing a save writes (a zoom: nothing to build, read or
// write), and one that switches a layer's visibility (one write).
void BM_KeepUntitledAfterACommand(benchmark::State& state) {
  Bench bench(10, 0);
  for (std::int64_t i = 20; i < state.range(0); ++i) bench.app->document.add(points("more" + std::to_string(i), 10), false);
  bench.app->keepUntitledWork();
  const bool changes = state.range(1) != 0;
  bool on = true;
  for (auto _ : state) {
    if (changes) {
      on = !on;
      bench.big->setVisible(on);
    }
    bench.app->keepUntitledWork();
  }
}
// Layers; 1 where each command changes the project.
BENCHMARK(BM_KeepUntitledAfterACommand)->Args({600, 0})->Args({600, 1})->Unit(benchmark::kMillisecond);

void BM_DrawKey(benchmark::State& state) {
  const std::shared_ptr<data::Layer> layer = points("layer", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(App::drawKey(*layer));
}
BENCHMARK(BM_DrawKey)->Arg(10)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
