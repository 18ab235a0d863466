// The run engine's table readers at user size: a 1,000,000-row, 8-column CSV
// (about 90 MB) read by CSVTable, a keyed tutorial comparison over 1,000,000
// rows, and the newest output of a tool found over 2,000 stored runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench_support.h"
#include "project/project_bundle.h"
#include "run/csv_table.h"
#include "run/last_run_output.h"
#include "run/tutorial_compare.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
namespace fs = std::filesystem;

// Result-writer style: quoted names and texts, "%.17g" numbers, some NA.
std::string table(std::size_t rows, std::uint64_t seed, bool shuffledKey) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  // Keys are 0 to rows - 1, each once, so "id" identifies a row whether or not the order is
  // shuffled.
  std::vector<std::size_t> keys(rows);
  for (std::size_t i = 0; i < rows; ++i) keys[i] = i;
  if (shuffledKey) std::shuffle(keys.begin(), keys.end(), rng);
  std::string text = "\"id\",\"name\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"\n";
  // A six-digit key, a name with three digits and six numbers like 123.4567891 take 6 + 7 + 72 + 1
  // = 86 bytes, so 92 a row normally avoids regrowing the string.
  text.reserve(rows * 92);
  char buf[32];
  for (std::size_t i = 0; i < rows; ++i) {
    text += std::to_string(keys[i]);
    text += ",\"s";
    text += std::to_string(keys[i] % 997);
    text += '"';
    for (int k = 0; k < 6; ++k) {
      text += ',';
      // Only the last column gets NA, where the key is a multiple of 50 (0, 50, 100). Choosing by
      // key and not by position puts the gaps at the same ids in a shuffled table.
      if (k == 5 && keys[i] % 50 == 0) {
        text += "NA";
        continue;
      }
      std::snprintf(buf, sizeof buf, "%.10g", u(rng) * 1000);
      text += buf;
    }
    text += '\n';
  }
  return text;
}

void BM_CSVTableMillionRows(benchmark::State& state) {
  const auto text = table(static_cast<std::size_t>(state.range(0)), 3, false);
  const fs::path file = fs::temp_directory_path() / ("kestrow-csvtable-bench-" + std::to_string(::getpid()) + ".csv");
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The generated text is already in memory and stays there through the loop, so the reader's
  // share is what the later peak adds to this figure.
  const double before = peakRssMB();
  for (auto _ : state) {
    // The table is built and destroyed inside the loop, so freeing it is part of the measured
    // time.
    run::CSVTable t(file);
    benchmark::DoNotOptimize(t.rowCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_rss_MB"] = peakRssMB();
  state.counters["rss_before_MB"] = before;
  fs::remove(file);
}
BENCHMARK(BM_CSVTableMillionRows)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TutorialCompareKeyed(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // Both tables hold the same ids, one shuffled and one in order, so rows have to be paired by
  // key. Parsing stays outside the timed loop.
  const auto actual = run::CSVTable::parse(table(n, 5, true));
  const auto expected = run::CSVTable::parse(table(n, 5, false));
  const std::vector<std::string> columns = {"name", "a", "b", "c", "d", "e", "f"};
  const std::vector<std::string> key = {"id"};
  for (auto _ : state) {
    const auto r = run::TutorialCompare::compare(actual, expected, columns, key, 1e-5);
    benchmark::DoNotOptimize(r.worst);
  }
  state.counters["rows"] = static_cast<double>(n);
}
BENCHMARK(BM_TutorialCompareKeyed)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LastRunOutputOverRuns(benchmark::State& state) {
  const auto n = state.range(0);
  const fs::path root = fs::temp_directory_path() / ("kestrow-lastrun-bench-" + std::to_string(::getpid()));
  const project::ProjectBundle bundle(root / "p.kestrow");
  // 2,000 runs at 7 minutes apart span under 10 days, so starting 30 days back keeps every date in
  // the past.
  auto date = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
  for (std::int64_t i = 0; i < n; ++i) {
    // Multiples of three fail and odd numbers belong to "opgd". With 2,000 runs the last is 1999,
    // odd and not a multiple of three, so the newest record is a successful "opgd" run.
    const bool ok = i % 3 != 0;
    project::RunRecord record(project::RunRecord::Tool(i % 2 ? "opgd" : "gos", "1"),
                              project::RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                              date, 1.5, ok ? project::RunRecord::Status::ok : project::RunRecord::Status::failed,
                              {}, {}, {project::OutputRecord("best", toolkit::OutputType::table, "outputs/best.csv", {})});
    const auto folder = bundle.makeRunFolder(record.tool.id, date);
    bundle.writeRun(record, folder);
    date += std::chrono::minutes(7);
  }
  for (auto _ : state) {
    auto r = run::lastRunOutput(bundle.runsFolder(), "opgd", "best");
    benchmark::DoNotOptimize(r);
  }
  state.counters["runs"] = static_cast<double>(n);
  std::error_code e;
  fs::remove_all(root, e);
}
BENCHMARK(BM_LastRunOutputOverRuns)->Arg(2'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
