// The "gc" run through run_method on synthetic lon/lat points with two
// variables and k = 6: both variants in fast mode at 1 and 8 threads, and
// reference mode at 10,000 points only (its neighbour search compares all
// pairs by design). The curve phase's share is timed by running the curve step
// again on the run's own GC fields.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/loaded_table.h"
#include "core/run_method.h"
#include "gc/curve_step.h"

namespace {

using Clock = std::chrono::steady_clock;

// Points over a few degrees of southern China with two smooth, noisy variables.
const morvex::io::LoadedTable& points(size_t n) {
  static std::map<size_t, std::unique_ptr<morvex::io::LoadedTable>> tables;
  auto& t = tables[n];
  if (!t) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x, y, a, b;
    for (size_t i = 0; i < n; ++i) {
      x.push_back(110 + 5 * u(gen));
      y.push_back(22 + 4 * u(gen));
      a.push_back(std::sin(x.back() * 3) + std::cos(y.back() * 2) + 0.3 * u(gen));
      b.push_back(x.back() * y.back() / 100 + u(gen));
    }
    std::vector<morvex::Column> cols;
    cols.push_back(morvex::make_numeric_column(".x", std::move(x)));
    cols.push_back(morvex::make_numeric_column(".y", std::move(y)));
    cols.push_back(morvex::make_numeric_column("a", std::move(a)));
    cols.push_back(morvex::make_numeric_column("b", std::move(b)));
    t = std::make_unique<morvex::io::LoadedTable>("pts", std::move(cols));
  }
  return *t;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The curve step of both variables on the GC fields of a finished run.
double curve_seconds(const morvex_result* r, const morvex_table& table, bool reference) {
  morvex::Context ctx(1, reference ? 1 : 0, {});
  morvex::gc::CurveTables tables;
  const Clock::time_point start = Clock::now();
  for (int v = 0; v < 2; ++v) {
    const morvex_column& values = table.cols[2 + v];
    const morvex_column& gc = r->outputs[0].table.cols[v];
    morvex::gc::run_curves(values.name, {values.values, static_cast<size_t>(values.n)},
                           {gc.values, static_cast<size_t>(gc.n)}, reference, tables, ctx);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_GcRun(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const morvex_options options{static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(3))};
  const std::string params = state.range(2) == 0 ? R"({"vars":["a","b"],"k":6})"
                                                 : R"({"vars":["a","b"],"k":6,"variant":"calculator"})";
  const morvex_table table = points(n).view();
  double total = 0, curves = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    morvex_result* r = morvex::run_method("gc", params.c_str(), &table, 1, &options, nullptr, nullptr);
    total += std::chrono::duration<double>(Clock::now() - start).count();
    if (r->status != 0) {
      state.SkipWithError(r->message_en);
      morvex_free_result(r);
      break;
    }
    state.PauseTiming();
    curves += curve_seconds(r, table, options.mode == 1);
    state.ResumeTiming();
    morvex_free_result(r);
  }
  state.counters["curve_share"] = total > 0 ? curves / total : 0;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_GcRun)
    ->ArgNames({"n", "threads", "variant", "mode"})
    ->ArgsProduct({{10000, 100000}, {1, 8}, {0, 1}, {0}})
    ->Args({10000, 1, 0, 1})
    ->Args({10000, 1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
