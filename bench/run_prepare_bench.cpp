// Run preparation at user size: a 1,000,000-point CSV layer prepared for an
// "opgd" run with coordinates and geometry, with the process's peak memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "data/csv_import.h"
#include "run/run_engine.h"
#include "toolkit/json_value.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
namespace fs = std::filesystem;

// Times RunEngine::prepare alone. The manifest is decoded on first use, and a CSV of random points
// is written and imported as a layer before the loop starts. The parameter values name that layer
// by its id, and the layer itself is passed beside them. The CSV has to outlive the loop, so it is
// removed only after the last iteration.
const toolkit::ToolManifest& tool() {
  static const auto m = toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"opgd","name":"opgd","title":{"en":"OPGD"},"coords":"native",)"
      R"("geometry":true,"engine":{"kind":"morvexcore","entry":"opgd"},"params":[)"
      R"({"id":"layer","type":"layer","label":{"en":"Layer"},"accepts":["point"]},)"
      R"({"id":"y","type":"field","label":{"en":"Y"},"of":"layer","kind":"numeric"},)"
      R"({"id":"cont","type":"fields","label":{"en":"X"},"of":"layer","kind":"numeric"},)"
      R"({"id":"map_units","type":"choice","label":{"en":"Units"},"choices":[{"value":"auto"}],"default":"auto"}]})");
  return m;
}

std::shared_ptr<data::Layer> points(std::size_t n) {
  const fs::path file = fs::temp_directory_path() / ("kestrow-prepare-bench-" + std::to_string(n) + ".csv");
  {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    // The inner block ends the stream's life before the import, which flushes and closes the file;
    // a reader started earlier could miss the rows still buffered.
    std::ofstream out(file);
    out << "x,y,v,w\n";
    for (std::size_t i = 0; i < n; ++i)
      out << 178000 + 4000 * u(rng) << ',' << 329000 + 5000 * u(rng) << ',' << u(rng) << ',' << u(rng) << '\n';
  }
  // The file stays: geometry texts are read from the layer's own file.
  return data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
}

void BM_PrepareMillionPoints(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto layer = points(n);
  const auto values = *toolkit::JSONValue::parse(R"({"layer":")" + layer->idText() +
                                                 R"(","y":"v","cont":["w"]})")
                           .object();
  const run::RunEngine engine{MORVEXWORKER_PATH};
  for (auto _ : state) {
    auto prepared = engine.prepare(tool(), values, {layer});
    benchmark::DoNotOptimize(prepared.tables.data());
  }
  state.counters["rows"] = static_cast<double>(n);
  // The error_code overload keeps a failed removal from throwing out of the benchmark.
  std::error_code e;
  fs::remove(layer->source(), e);
  state.counters["peak_rss_MB"] = peakRssMB();
}
// Smaller size first: a process peak never falls, so running 1,000,000 rows first would also lift
// the memory figure of the 100,000 run.
BENCHMARK(BM_PrepareMillionPoints)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
