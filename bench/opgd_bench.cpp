// "opgd" end to end through the method entry on seeded synthetic point sets of
// 10,000 and 100,000 rows: three continuous factors (two real, one integer) and
// two categorical ones, the default methods and 3 to 7 intervals, 1 and 8
// threads. Counters: the report's share of the run (from the "Writing results"
// progress message to the end, tables included), the CPU seconds of the search
// and of the report with each one's CPU per wall second (1 when it runs
// serially), the calling thread's CPU seconds in the report (its serial part
// and its own share of the parallel one, whatever the machine's load), the
// result's chart text and the process's peak resident memory. The label is the
// result's digest: builds and thread counts that agree on it gave the same bytes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/run_method.h"
#include "gd/opgd_test_tables.h"
#include "result_digest.h"
#include "stage_clock.h"

namespace {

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

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Timing {
  kestrow::bench::StageClock clock;
  kestrow::bench::StageMark writing;
  double writing_thread_cpu = -1;
};

int32_t on_progress(void* user, double, const char* message) {
  if (message != nullptr && std::strcmp(message, "Writing results") == 0) {
    auto* t = static_cast<Timing*>(user);
    t->clock.mark(t->writing);
    if (t->writing_thread_cpu < 0) t->writing_thread_cpu = thread_cpu_seconds();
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
  double search_cpu = 0, report_cpu = 0, report_thread_cpu = 0;
  for (auto _ : state) {
    Timing timing;
    morvex_result* r = morvex::run_method("opgd", params.c_str(), &table, 1, &options, on_progress, &timing);
    const kestrow::bench::StageMark end = timing.clock.now();
    const double end_thread_cpu = thread_cpu_seconds();
    if (r->status != 0 || !timing.writing.taken()) {
      state.SkipWithError(r->status != 0 ? r->message_en : "no \"Writing results\" progress");
      morvex_free_result(r);
      break;
    }
    total_seconds += end.wall;
    report_seconds += end.wall - timing.writing.wall;
    search_cpu += timing.writing.cpu;
    report_cpu += end.cpu - timing.writing.cpu;
    report_thread_cpu += end_thread_cpu - timing.writing_thread_cpu;
    state.SetLabel(kestrow::bench::result_digest(*r));
    chart_bytes = 0;
    for (int32_t c = 0; c < r->n_charts; ++c) chart_bytes += static_cast<double>(std::strlen(r->charts[c].json));
    morvex_free_result(r);
  }
  state.counters["report_share"] = total_seconds > 0 ? report_seconds / total_seconds : 0;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["search_cpu_s"] = iterations > 0 ? search_cpu / iterations : 0;
  state.counters["report_cpu_s"] = iterations > 0 ? report_cpu / iterations : 0;
  state.counters["report_calling_thread_cpu_s"] = iterations > 0 ? report_thread_cpu / iterations : 0;
  state.counters["report_cpu_per_wall"] = report_seconds > 0 ? report_cpu / report_seconds : 0;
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
