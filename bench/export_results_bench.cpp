// "report_finish" at the size of a report with many map figures: twelve PNGs of
// 8 MB each, sent as Base64, decoded once each and written into a DOCX of a GC
// run made by the real worker. Peak memory is reported beside the bytes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "bench_support.h"
#include "app/app.h"
#include "app/export_results.h"
#include "toolkit/base64.h"
#include "toolkit/json_value.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
namespace fs = std::filesystem;

void BM_ReportFinishTwelveLargeFigures(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("kestrow-export-bench-" + std::to_string(::getpid()));
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  const auto stored = kestrow::bench::storedGcRun(root, 5000, 3);
  if (!stored) {
    state.SkipWithError("the worker failed");
    return;
  }
  const toolkit::ToolManifest& tool = stored->tool;
  const run::RunEngine::Outcome& outcome = stored->outcome;

  std::mutex lock;
  app::App application(lock, [](bool) {});
  app::ExportResults::Status status{tool, {}, {}};
  status.runs.emplace("gc", report::ReportRun(root / "run", outcome.record));

  // Twelve figures of 8 MB: a PNG signature and incompressible bytes.
  constexpr std::size_t bytes = 8u << 20;
  std::vector<std::string> keys = {"gc/gcmaps", "gc/curves"};
  for (int i = 0; keys.size() < 12; ++i) keys.push_back("gc/extra_" + std::to_string(i));
  toolkit::Json pngs = toolkit::Json::object();
  std::mt19937_64 rng(5);
  for (const std::string& key : keys) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png.resize(bytes);
    for (std::size_t i = 8; i < bytes; ++i) png[i] = static_cast<char>(rng());
    pngs[key] = toolkit::Json{
        {"png", toolkit::base64(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()))},
        {"width", 3000},
        {"height", 2000}};
  }
  const double before = peakRssMB();
  const fs::path docx = root / "report.docx";
  for (auto _ : state) {
    state.PauseTiming();
    app::ExportResults::Pending p{app::ExportResults::Job{status, application.workspace.bundle(), std::nullopt, {}},
                                  report::ReportFormat::docx, docx.string(), {}, "bench", 1};
    for (const std::string& key : keys) p.figures.emplace(key, app::ExportResults::Figure{});
    app::ExportResults::pending = std::move(p);
    state.ResumeTiming();
    benchmark::DoNotOptimize(app::ExportResults::finish(pngs, application));
  }
  state.counters["report_MB"] = static_cast<double>(fs::file_size(docx)) / 1e6;
  state.counters["png_MB"] = 12.0 * bytes / 1e6;
  state.counters["peak_rss_MB_before"] = before;
  state.counters["peak_rss_MB"] = peakRssMB();
  app::ExportResults::resetForTesting();
  std::error_code e;
  fs::remove_all(root, e);
}
BENCHMARK(BM_ReportFinishTwelveLargeFigures)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
