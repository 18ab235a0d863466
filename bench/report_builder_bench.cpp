// The GC report of a run at user size: 100,000 points through the real worker,
// stored by the run engine, then the report built from the run folder. The
// derived layer is loaded once; every other step is linear in the points.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "bench_support.h"
#include "report/report_builder.h"
#include "toolkit/json_value.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
namespace fs = std::filesystem;

void BM_GcReport(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("kestrow-report-bench-" + std::to_string(::getpid()));
  const auto stored = kestrow::bench::storedGcRun(root, n, 11);
  if (!stored) {
    state.SkipWithError("the worker failed");
    return;
  }
  const toolkit::ToolManifest& tool = stored->tool;
  const run::RunEngine::Outcome& outcome = stored->outcome;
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
