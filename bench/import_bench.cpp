// A CSV of 1,000,000 points through the import commands ("add_data",
// "add_csv", "add_done" through kestrow_call) against the loader alone on the
// same file: the ratio is the application's share of an import. And a large
// table of towns added through its dialog, as a user adds one: its time and
// how many times over the process read the file. And a GeoPackage of many
// views of one system, every layer chosen at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gdal.h>
#include <gdal_utils.h>

#include "bench_support.h"
#include "bytes_read.h"
#include "app/app.h"
#include "app/bridge.h"
#include "app/kestrow.h"
#include "data/crs.h"
#include "data/csv_import.h"
#include "data/source_identity.h"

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

// About 22 MB of towns with a quoted name, as the Boston table is written,
// the file written again before each add so that nothing of the last is kept.
void BM_CSVAddWithItsDialog(benchmark::State& state) {
  static const kestrow::bench::Scratch scratch;
  const fs::path file = scratch.path / "towns.csv";
  const std::string path = kestrow::app::Json(file.string()).dump();
  std::string text = "\"TOWN\",\"LON\",\"LAT\",\"MEDV\",\"CRIM\",\"NOX\"\n";
  char line[160];
  for (long long i = 0; text.size() < (std::size_t{22} << 20); ++i) {
    const int n = std::snprintf(line, sizeof line, "\"Town %lld\",-%lld.%03lld,%lld.%03lld,%lld.%lld,%lld.%05lld,0.%03lld\n",
                                i % 92, 70 + i % 2, (i * 7919) % 1000, 42 + i % 2, (i * 104729) % 1000, 5 + i % 45,
                                i % 10, i % 90, (i * 31) % 100000, 385 + i % 486);
    text.append(line, static_cast<std::size_t>(n));
  }
  double dialog = 0, add = 0, reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << text << "\"Town\",-71.0,42.0,24.0,0.1,0.5\n";
    }
    // Another size at each add: the file is another to every cache.
    text += "\"Town\",-71.0,42.0,24.0,0.1,0.5\n";
    // Settled, as a user's table is: one written in the last seconds is
    // hashed again after each read.
    std::this_thread::sleep_for(kestrow::data::SourceIdentity::settledAfter + std::chrono::milliseconds(200));
    const std::uint64_t before = kestrow::testing::processBytesRead();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    call(R"({"op":"add_data","paths":[)" + path + "]}");
    const auto asked = std::chrono::steady_clock::now();
    call(R"({"op":"add_csv","x":"LON","y":"LAT","crs":"EPSG:4326","path":)" + path + "}");
    const auto added = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call(R"({"op":"add_done"})"));
    state.PauseTiming();
    reads += static_cast<double>(kestrow::testing::processBytesRead() - before) / static_cast<double>(fs::file_size(file));
    dialog += std::chrono::duration<double>(asked - start).count();
    add += std::chrono::duration<double>(added - asked).count();
    call(R"({"op":"new_project"})");
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["dialog_s"] = dialog / runs;
  state.counters["add_s"] = add / runs;
  state.counters["times_read"] = reads / runs;
}
BENCHMARK(BM_CSVAddWithItsDialog)->Unit(benchmark::kMillisecond)->Iterations(3);

// meuse as a GeoPackage beside `views` views of its table, each a layer of
// points in its system, as another program lists many views of one table.
fs::path meuseWithViews(const fs::path& folder, int views) {
  const fs::path out = folder / ("views" + std::to_string(views) + ".gpkg");
  GDALAllRegister();
  const char* open[] = {"X_POSSIBLE_NAMES=x", "Y_POSSIBLE_NAMES=y", "AUTODETECT_TYPE=YES", nullptr};
  GDALDatasetH source =
      GDALOpenEx(KESTROW_SOURCE_DIR "/examples/data/meuse.csv", GDAL_OF_VECTOR, nullptr, open, nullptr);
  char* args[] = {const_cast<char*>("-a_srs"), const_cast<char*>("EPSG:28992"), const_cast<char*>("-nln"),
                  const_cast<char*>("meuse"), nullptr};
  GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(args, nullptr);
  GDALDatasetH written = GDALVectorTranslate(out.c_str(), nullptr, 1, &source, options, nullptr);
  GDALVectorTranslateOptionsFree(options);
  GDALClose(source);
  for (int i = 0; written && i < views; ++i) {
    const std::string v = "v" + std::to_string(i);
    for (const std::string& statement :
         {"CREATE VIEW " + v + " AS SELECT fid, geom, zinc FROM meuse",
          "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('" + v + "', 'features', '" +
              v + "', 28992)",
          "INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) VALUES ('" +
              v + "', 'geom', 'POINT', 28992, 0, 0)"}) {
      GDALDatasetReleaseResultSet(written, GDALDatasetExecuteSQL(written, statement.c_str(), nullptr, nullptr));
    }
  }
  if (written) GDALClose(written);
  return out;
}

// Every layer of the file chosen in its chooser: the add's cost per layer,
// which reading 155 points makes small.
void BM_AddAFileOfManyViews(benchmark::State& state) {
  static const kestrow::bench::Scratch scratch;
  const int views = static_cast<int>(state.range(0));
  const fs::path file = meuseWithViews(scratch.path, views);
  const std::string path = kestrow::app::Json(file.string()).dump();
  std::vector<int> all(static_cast<std::size_t>(views) + 1);
  for (int i = 0; i <= views; ++i) all[static_cast<std::size_t>(i)] = i;
  const std::string chosen = kestrow::app::Json(all).dump();
  for (auto _ : state) {
    call(R"({"op":"add_data","paths":[)" + path + "]}");
    call(R"({"op":"add_items","chosen":)" + chosen + R"(,"path":)" + path + "}");
    benchmark::DoNotOptimize(call(R"({"op":"add_done"})"));
    state.PauseTiming();
    call(R"({"op":"new_project"})");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (views + 1));
}
BENCHMARK(BM_AddAFileOfManyViews)->Arg(60)->Arg(601)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

}  // namespace
