// A CSV of 1,000,000 points through the import commands ("add_data",
// "add_csv", "add_done" through kestrow_call) against the loader alone on the
// same file: the ratio is the application's share of an import.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "app/app.h"
#include "app/bridge.h"
#include "app/kestrow.h"
#include "data/crs.h"
#include "data/csv_import.h"

namespace {

namespace fs = std::filesystem;
using kestrow::app::Bridge;

constexpr int kRows = 1000000;

// Points scattered over meuse's extent with three numeric and one text column.
const fs::path& bigCSV() {
  static const fs::path file = [] {
    // The million rows and the settings go with the process.
    static const kestrow::bench::Scratch scratch;
    setenv("XDG_DATA_HOME", (scratch.path / "data").c_str(), 1);
    const fs::path path = scratch.path / "points.csv";
    std::ofstream out(path);
    out << "x,y,zinc,elev,landuse\n";
    char line[128];
    // 64-bit steps: i times the larger prime overflows 32 bits.
    for (long long i = 0; i < kRows; ++i) {
      const int n = std::snprintf(line, sizeof line, "%lld.%lld,%lld.%lld,%lld,%lld.%03lld,%s\n",
                                  178605 + (i * 7919) % 2785, i % 10, 329714 + (i * 104729) % 3897, i % 7,
                                  100 + i % 1800, 5 + i % 6, i % 1000, i % 3 ? "Ah" : "Am");
      out.write(line, n);
    }
    return path;
  }();
  return file;
}

std::string call(const std::string& request) {
  char* reply = kestrow_call(request.c_str(), nullptr, nullptr);
  std::string text = reply ? reply : "";
  kestrow_free(reply);
  return text;
}

void BM_CSVImportLoadAlone(benchmark::State& state) {
  const fs::path& file = bigCSV();
  const auto crs = kestrow::data::CRS::fromUserInput("EPSG:28992");
  for (auto _ : state) {
    auto layer = kestrow::data::CSVImport::load(file, "x", "y", crs, crs);
    benchmark::DoNotOptimize(layer.get());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CSVImportLoadAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportCommands(benchmark::State& state) {
  const fs::path& file = bigCSV();
  const std::string path = kestrow::app::Json(file.string()).dump();
  for (auto _ : state) {
    call(R"({"op":"add_data","paths":[)" + path + "]}");
    call(R"({"op":"add_csv","x":"x","y":"y","crs":"EPSG:28992","path":)" + path + "}");
    benchmark::DoNotOptimize(call(R"({"op":"add_done"})"));
    state.PauseTiming();
    {
      std::lock_guard<std::mutex> hold(Bridge::session().lock());
      kestrow::data::MapDocument& document = Bridge::session().app().document;
      while (!document.layers().empty()) document.remove(*document.layers().front());
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportCommands)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
