// A whole "opgd" run at user size: 100,000 synthetic points through the real
// worker, then everything stored (CSV tables, the derived GeoPackage, charts,
// the log and the input's fingerprints). The worker's time and the storing
// time are reported apart, with the process's peak memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "data/csv_import.h"
#include "run/run_engine.h"
#include "toolkit/json_value.h"
#include "toolkit/manifest.h"
#include "workerclient/worker_client.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fixed seed makes every run use the same points. v = 3w + z + noise up to 0.5, so it lies
// between 0 and 4.5 and w explains most of it, which gives the detector a real effect to find.
std::shared_ptr<data::Layer> points(const fs::path& file, std::size_t n) {
  {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::ofstream out(file);
    out << "x,y,v,w,z\n";
    for (std::size_t i = 0; i < n; ++i) {
      const double w = u(rng), z = u(rng);
      out << 178000 + 4000 * u(rng) << ',' << 329000 + 5000 * u(rng) << ',' << 3 * w + z + 0.5 * u(rng) << ','
          << w << ',' << z << '\n';
    }
  }
  // The inner block has ended, so the stream is flushed and closed before the file is read back.
  return data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
}

void BM_OpgdRunAndStore(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // The process id keeps benchmarks running at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("kestrow-run-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const auto layer = points(root / "points.csv", n);
  const auto tool = toolkit::ToolManifest::load(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json");
  // The parameters name the layer by its id, so it must be the same layer that is handed to
  // prepare below.
  const auto values = *toolkit::JSONValue::parse(R"({"layer":")" + layer->idText() +
                                                 R"(","y":"v","cont":["w","z"]})")
                           .object();
  const run::RunEngine engine{MORVEXWORKER_PATH};
  // Prepared once, outside the loop; each iteration reuses its plan, parameters and tables.
  const auto prepared = engine.prepare(tool, values, {layer});
  const workerclient::BridgeOptions options(4, workerclient::BridgeOptions::Mode::fast);
  double workerSeconds = 0, storeSeconds = 0;
  int k = 0;
  for (auto _ : state) {
    const fs::path folder = root / ("run" + std::to_string(k++));
    fs::create_directories(folder / "outputs");
    const auto begin = Clock::now();
    auto result = workerclient::WorkerClient(MORVEXWORKER_PATH)
                      .run(prepared.plan.engine.entry, prepared.workerParams, prepared.tables, options);
    // This reading ends the worker's share and starts the storing share. The result is checked
    // before it is moved into store.
    const auto worked = Clock::now();
    if (!result.isOK()) state.SkipWithError("the worker failed");
    const auto outcome = run::RunEngine::store(prepared, folder, std::move(result), std::chrono::system_clock::now(),
                                               0, [](const fs::path& p) { return p.string(); });
    const auto stored = Clock::now();
    if (!outcome.problems.empty()) state.SkipWithError("an output was not stored");
    workerSeconds += std::chrono::duration<double>(worked - begin).count();
    storeSeconds += std::chrono::duration<double>(stored - worked).count();
    // Removal falls after the last clock reading, so worker_s and store_s leave it out, while the
    // benchmark's own time includes it.
    fs::remove_all(folder);
  }
  state.counters["rows"] = static_cast<double>(n);
  // k has counted the iterations, so both figures are seconds per run: two runs of 3 s and 5 s
  // would report 4.
  state.counters["worker_s"] = workerSeconds / k;
  state.counters["store_s"] = storeSeconds / k;
  state.counters["peak_rss_MB"] = peakRssMB();
  std::error_code e;
  fs::remove_all(root, e);
}
BENCHMARK(BM_OpgdRunAndStore)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
