// The GC report of a run at user size: 100,000 points through the real worker,
// stored by the run engine, then the report built from the run folder. The
// derived layer is loaded once; every other step is linear in the points.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "data/csv_import.h"
#include "report/report_builder.h"
#include "run/run_engine.h"
#include "toolkit/json_value.h"
#include "toolkit/manifest.h"
#include "workerclient/worker_client.h"

namespace {

using namespace kestrow;
namespace fs = std::filesystem;

double peakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1e3;
}

void BM_GcReport(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("kestrow-report-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "run/outputs");
  {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::ofstream out(root / "points.csv");
    out << "lon,lat,a,b\n";
    for (std::size_t i = 0; i < n; ++i) {
      const double lon = 5 + u(rng), lat = 50 + u(rng);
      out << lon << ',' << lat << ',' << std::sin(8 * lon) + 0.3 * u(rng) << ',' << u(rng) << '\n';
    }
  }
  const auto layer =
      data::CSVImport::load(root / "points.csv", "lon", "lat", data::CRS::fromUserInput("EPSG:4326"), std::nullopt);
  const auto tool = toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"gc","name":"gc","title":{"en":"GC"},"coords":"lonlat","geometry":true,)"
      R"("engine":{"kind":"morvexcore","entry":"gc"},"params":[{"id":"layer","type":"layer","label":{"en":"Layer"}},)"
      R"({"id":"vars","type":"fields","label":{"en":"Variables"},"of":"layer"},)"
      R"({"id":"k","type":"int","label":{"en":"k"},"default":6}]})");
  const auto values =
      *toolkit::JSONValue::parse(R"({"layer":")" + layer->idText() + R"(","vars":["a","b"],"k":6})").object();
  const run::RunEngine engine{MORVEXWORKER_PATH};
  const auto prepared = engine.prepare(tool, values, {layer});
  auto result = workerclient::WorkerClient(MORVEXWORKER_PATH)
                    .run(prepared.plan.engine.entry, prepared.workerParams, prepared.tables,
                         workerclient::BridgeOptions(4, workerclient::BridgeOptions::Mode::fast));
  if (!result.isOK()) {
    state.SkipWithError("the worker failed");
    return;
  }
  const auto outcome = run::RunEngine::store(prepared, root / "run", std::move(result), std::chrono::system_clock::now(),
                                             0, [](const fs::path& p) { return p.string(); });
  report::ReportSources s;
  s.method = tool;
  s.runs.emplace("gc", report::ReportRun(root / "run", outcome.record));
  s.software = "bench";
  s.date = std::chrono::system_clock::now();
  const double before = peakRssMB();
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto r = report::ReportBuilder::build(s);
    rows += r.results.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["points"] = static_cast<double>(n);
  state.counters["peak_rss_MB_before"] = before;
  state.counters["peak_rss_MB"] = peakRssMB();
  std::error_code e;
  fs::remove_all(root, e);
}
BENCHMARK(BM_GcReport)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
