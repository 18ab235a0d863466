// "opgd" end to end through the method entry on seeded synthetic point sets of
// 10,000 and 100,000 rows: three continuous factors (two real, one integer) and
// two categorical ones, the default methods and 3 to 7 intervals, 1 and 8
// threads. Counters: the report's share of the run (from the "Writing results"
// progress message to the end, tables included), the result's chart text and
// the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/run_method.h"
#include "gd/opgd_test_tables.h"

namespace {

using Clock = std::chrono::steady_clock;

const morvex::io::LoadedTable& points(size_t rows) {
  static std::map<size_t, std::unique_ptr<morvex::io::LoadedTable>> tables;
  auto& t = tables[rows];
  if (!t) {
    morvex::opgd::testing::SyntheticOptions o;
    o.rows = rows;
    t = morvex::opgd::testing::synthetic_table(o);
  }
  return *t;
}

struct Timing {
  Clock::time_point writing;
};

int32_t on_progress(void* user, double, const char* message) {
  if (message != nullptr && std::strcmp(message, "Writing results") == 0) {
    static_cast<Timing*>(user)->writing = Clock::now();
  }
  return 0;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void run_opgd(benchmark::State& state, const std::string& params) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const morvex_options options{static_cast<int32_t>(state.range(1)), 0};
  const morvex_table table = points(rows).view();
  double report_seconds = 0, total_seconds = 0, chart_bytes = 0;
  for (auto _ : state) {
    Timing timing;
    const Clock::time_point start = Clock::now();
    morvex_result* r = morvex::run_method("opgd", params.c_str(), &table, 1, &options, on_progress, &timing);
    const Clock::time_point end = Clock::now();
    if (r->status != 0) {
      state.SkipWithError(r->message_en);
      morvex_free_result(r);
      break;
    }
    total_seconds += std::chrono::duration<double>(end - start).count();
    report_seconds += std::chrono::duration<double>(end - timing.writing).count();
    chart_bytes = 0;
    for (int32_t c = 0; c < r->n_charts; ++c) chart_bytes += static_cast<double>(std::strlen(r->charts[c].json));
    morvex_free_result(r);
  }
  state.counters["report_share"] = total_seconds > 0 ? report_seconds / total_seconds : 0;
  state.counters["chart_MB"] = chart_bytes / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_OpgdEndToEnd(benchmark::State& state) {
  run_opgd(state, R"({"y":"y","cont":["x1","x2","x3"],"cat":["zone","kind"]})");
}

// The equal and quantile search alone (bench/opgd_search_bench.R times base R on it).
void BM_OpgdEqualQuantile(benchmark::State& state) {
  run_opgd(state, R"({"y":"y","cont":["x1","x2","x3"],"cat":["zone","kind"],"discmethod":["equal","quantile"]})");
}

BENCHMARK(BM_OpgdEqualQuantile)
    ->ArgNames({"rows", "threads"})
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Args({300000, 1})
    ->Args({300000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

BENCHMARK(BM_OpgdEndToEnd)
    ->ArgNames({"rows", "threads"})
    ->Args({10000, 1})
    ->Args({10000, 8})
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Args({100000, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
