// The runner around the worker: its own time around a run with a 100,000-row
// input (everything but the engine's run), and the time from a cancel to `run`
// returning. The worker's "__example_mean" refuses the layer parameter every
// manifest sends, so the input goes to "__sleep" for no time instead: the
// engine still writes, sends and stores the whole table.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "bench_support.h"
#include "app/runner.h"
#include "run/run_engine.h"
#include "toolkit/num.h"

namespace {

using kestrow::bench::Scratch;

namespace fs = std::filesystem;
using namespace kestrow;
using Clock = std::chrono::steady_clock;

// Times app::Runner around the worker in two ways. The first sends a table through the runner,
// then runs the same input on a bare RunEngine, and reports the difference of the two means as the
// runner's own cost. The second starts a long sleep and cancels it from another thread once
// progress arrives. Both hold the mutex given to the runner when they call run.
toolkit::ToolManifest tool(const std::string& entry, const std::string& params) {
  return toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"bench","name":"bench","title":{"en":"B"},"version":"1",)"
      R"("engine":{"kind":"morvexcore","entry":")" + entry + R"("},"params":[)" + params + "]}");
}

std::shared_ptr<data::Layer> points(std::size_t n) {
  std::vector<data::Feature> features(n);
  std::vector<double> v(n);
  std::vector<std::vector<std::string>> attributes(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Points fill a lattice 1,000 wide: row 12345 lands at x 345, y 12. At 100,000 rows y ends at
    // 99, within the extent given to the layer below.
    const double x = static_cast<double>(i % 1000), y = static_cast<double>(i / 1000);
    features[i].parts = {{data::Point{x, y}}};
    features[i].bbox = data::Rect{x, y, 0, 0};
    // 7919 shares no factor with 1000, so each block of 1,000 rows takes every value from 0.0 to
    // 99.9 once, in scattered order; row 3 gives 757 and so 75.7.
    v[i] = static_cast<double>((i * 7919) % 1000) / 10.0;
    attributes[i] = {toolkit::Num::short_(v[i])};
  }
  data::Field f;
  f.name = "v";
  f.kind = data::Field::Kind::real;
  auto content = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{f},
                                                    std::move(features), std::move(attributes),
                                                    std::vector<std::optional<std::vector<double>>>{v});
  return data::Layer::make("pts", "/bench/pts.gpkg", std::nullopt, "GPKG", data::CRS::fromUserInput("EPSG:28992"),
                           content, data::Rect{0, 0, 1000, 100});
}

void BM_RunnerOverheadAroundARun(benchmark::State& state) {
  Scratch s;
  std::mutex lock;
  data::MapDocument document;
  app::Workspace workspace(document);
  app::Runner runner(workspace, document, lock);
  runner.workerPath = MORVEXWORKER_PATH;
  auto layer = points(static_cast<std::size_t>(state.range(0)));
  document.add(layer, false);
  const auto mean = tool("__sleep",
                         R"({"id":"layer","type":"layer","label":{"en":"L"}},)"
                         R"({"id":"columns","type":"fields","label":{"en":"C"},"of":"layer","kind":"numeric"},)"
                         R"({"id":"seconds","type":"number","label":{"en":"s"}})");
  const toolkit::ParamValues values{{"layer", toolkit::JSONValue(layer->idText())},
                                    {"columns", toolkit::JSONValue(toolkit::JSONValue::Array{toolkit::JSONValue(std::string("v"))})},
                                    {"seconds", toolkit::JSONValue(0.0)}};
  // The engine's own run on the same input, outside the runner.
  const run::RunEngine engine{MORVEXWORKER_PATH};
  // Prepared once, outside the loop, so engine_run_s holds no preparation; any the runner does for
  // itself counts as overhead.
  const auto prepared = engine.prepare(mean, values, document.layers());
  double runnerSeconds = 0, engineSeconds = 0;
  for (auto _ : state) {
    std::lock_guard<std::mutex> guard(lock);
    const auto t0 = Clock::now();
    const auto o = runner.run(mean, values, {}, 1, {});
    const auto t1 = Clock::now();
    if (o.record.status != project::RunRecord::Status::ok) {
      state.SkipWithError((o.record.error ? o.record.error->en() : std::string("the run failed")).c_str());
      break;
    }
    // Making the folder falls between t1 and t2, so neither sum includes it.
    const auto folder = workspace.bundle().makeRunFolder("bench", std::chrono::system_clock::now());
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(engine.run(prepared, folder, workerclient::BridgeOptions(1, workerclient::BridgeOptions::Mode::fast),
                                        [](const fs::path& p) { return p.string(); }));
    const auto t3 = Clock::now();
    runnerSeconds += std::chrono::duration<double>(t1 - t0).count();
    engineSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["runner_s"] = runnerSeconds / n;
  state.counters["engine_run_s"] = engineSeconds / n;
  // With 5 iterations, sums of 2.5 s and 2.0 s give 0.1 s of overhead per run. The benchmark's own
  // time covers both runs and the folder, so the counters are the figures to read.
  state.counters["overhead_s"] = (runnerSeconds - engineSeconds) / n;
}
BENCHMARK(BM_RunnerOverheadAroundARun)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CancelToReturn(benchmark::State& state) {
  Scratch s;
  std::mutex lock;
  data::MapDocument document;
  app::Workspace workspace(document);
  app::Runner runner(workspace, document, lock);
  runner.workerPath = MORVEXWORKER_PATH;
  const auto sleeper = tool("__sleep", R"({"id":"seconds","type":"number","label":{"en":"s"}})");
  // Thirty seconds is meant to outlast the cancel, so that the return measured is not the sleep's
  // normal end.
  const toolkit::ParamValues values{{"seconds", toolkit::JSONValue(30.0)}};
  double total = 0;
  for (auto _ : state) {
    // A new box for each round, so the last round's cancel cannot carry over.
    auto box = std::make_shared<app::GenerationBox>(0);
    std::atomic<bool> computing{false};
    Clock::time_point asked{};
    std::thread canceller([&] {
      while (!computing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Taken before cancel(), so the cost of the call itself counts, while the polling delay
      // before it does not.
      asked = Clock::now();
      box->cancel();
    });
    {
      std::lock_guard<std::mutex> guard(lock);
      runner.cancelFlag = box;
      // The first progress report releases the canceller, so the cancel meets a run under way and
      // not its setup.
      runner.run(sleeper, values, {}, 1, [&](double, const std::optional<std::string>&) { computing = true; });
    }
    // Read before join, so waiting for the thread is not counted. The subtraction has to follow
    // join, which makes the canceller's write to asked visible here.
    const auto returned = Clock::now();
    canceller.join();
    total += std::chrono::duration<double>(returned - asked).count();
  }
  state.counters["cancel_to_return_ms"] = 1000 * total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CancelToReturn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
