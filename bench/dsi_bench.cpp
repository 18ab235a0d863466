// DSI's building blocks at realistic sizes: the neighbour structure (fast
// indexed search, with and without the Albers grid), Moran's I over it (the
// weight constants once, then one lag per variable), the two zonings, the
// local windows, whole runs (k = 8, and k = n - 1 where every window member's
// lag reads a whole row of the neighbour table) and the refusal of a run too
// large to hold. Thread counts 1 and 8 (1 and 4 for k = n - 1) show the
// speed-up of the parallel steps.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/loaded_table.h"
#include "core/run_method.h"
#include "dsi/local.h"
#include "dsi/moran.h"
#include "dsi/neighbours.h"
#include "dsi/zoning.h"

namespace {

using morvex::Context;
namespace dsi = morvex::methods::dsi;

struct Sample {
  std::vector<double> lon, lat, y, a, b;
};

// Points over a few degrees of south-eastern Australia with a smooth response.
Sample sample(size_t n) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Sample s;
  for (size_t i = 0; i < n; ++i) {
    const double lon = 144 + 4 * u(gen), lat = -38 + 3 * u(gen);
    s.lon.push_back(lon);
    s.lat.push_back(lat);
    s.a.push_back(std::sin(lon));
    s.b.push_back(lat * lat);
    s.y.push_back(3 * s.a.back() + 0.1 * s.b.back() + u(gen));
  }
  return s;
}

void BM_Neighbours(benchmark::State& state) {
  const Sample s = sample(static_cast<size_t>(state.range(0)));
  const auto distance = static_cast<dsi::Distance>(state.range(2));
  Context ctx(static_cast<int32_t>(state.range(1)), 0, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(dsi::knn_neighbors(ctx, s.lon, s.lat, 8, distance, false));
  }
}
BENCHMARK(BM_Neighbours)
    ->ArgsProduct({{10000, 100000}, {1, 8}, {0, 1}})
    ->ArgNames({"n", "threads", "distance"})
    ->Unit(benchmark::kMillisecond);

// The reciprocity of every link, which the Moran weights and the local
// windows read, at a k close to the point count (n k log k).
void BM_ReciprocalLinks(benchmark::State& state) {
  const Sample s = sample(static_cast<size_t>(state.range(0)));
  Context ctx(static_cast<int32_t>(state.range(2)), 0, {});
  const auto k = static_cast<int>(state.range(1));
  const morvex::spatial::KnnResult nb =
      dsi::knn_neighbors(ctx, s.lon, s.lat, k, dsi::Distance::GreatCircle, false);
  for (auto _ : state) benchmark::DoNotOptimize(dsi::reciprocal_links(nb, &ctx));
}
BENCHMARK(BM_ReciprocalLinks)
    ->Args({5000, 4999, 4})
    ->Args({20000, 8, 4})
    ->ArgNames({"n", "k", "threads"})
    ->Unit(benchmark::kMillisecond);

void BM_MoranFast(benchmark::State& state) {
  const Sample s = sample(static_cast<size_t>(state.range(0)));
  Context ctx(static_cast<int32_t>(state.range(1)), 0, {});
  const morvex::spatial::KnnResult nb =
      dsi::knn_neighbors(ctx, s.lon, s.lat, 8, dsi::Distance::GreatCircle, false);
  for (auto _ : state) {
    const dsi::MoranWeights w = dsi::moran_weights(nb, &ctx);
    benchmark::DoNotOptimize(dsi::moran_fast(ctx, s.y, nb, w));
  }
}
BENCHMARK(BM_MoranFast)
    ->ArgsProduct({{10000, 100000}, {1, 8}})
    ->ArgNames({"n", "threads"})
    ->Unit(benchmark::kMillisecond);

// The coordinate zoning's 25 starts: serially without a context, on the
// pool with one (threads 0 stands for none).
void BM_KmeansCoords(benchmark::State& state) {
  const Sample s = sample(static_cast<size_t>(state.range(0)));
  const auto threads = static_cast<int32_t>(state.range(1));
  Context ctx(std::max(threads, 1), 0, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(dsi::kmeans_coords(s.lon, s.lat, 12, 42, threads > 0 ? &ctx : nullptr));
  }
}
BENCHMARK(BM_KmeansCoords)
    ->Args({10000, 0})
    ->ArgsProduct({{100000}, {0, 1, 8}})
    ->ArgNames({"n", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TreeZones(benchmark::State& state) {
  const Sample s = sample(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        dsi::strata_tree(s.y, {s.a, s.b}, {"a", "b"}, 5, 42, state.range(1) != 0, nullptr));
  }
}
BENCHMARK(BM_TreeZones)
    ->ArgsProduct({{10000}, {0, 1}})
    ->ArgNames({"n", "reference"})
    ->Unit(benchmark::kMillisecond);

// The whole "dsi" run through run_method on three models: input checks, neighbours, zones, Moran's I
// and q of four columns, tables and report charts. Reference mode compares
// all pairs in its neighbour search by design, so it runs at 10,000 points.
void BM_DsiGlobalRun(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Sample s = sample(n);
  std::vector<double> r1, r2, r3;
  for (size_t i = 0; i < n; ++i) {
    r1.push_back(s.y[i] - 3 * s.a[i]);
    r2.push_back(s.y[i] - 0.1 * s.b[i]);
    r3.push_back(0.5 * s.y[i]);
  }
  std::vector<morvex::Column> cols;
  cols.push_back(morvex::make_numeric_column("lon", s.lon));
  cols.push_back(morvex::make_numeric_column("lat", s.lat));
  cols.push_back(morvex::make_numeric_column("y", s.y));
  cols.push_back(morvex::make_numeric_column("a", s.a));
  cols.push_back(morvex::make_numeric_column("b", s.b));
  cols.push_back(morvex::make_numeric_column("residual_a", r1));
  cols.push_back(morvex::make_numeric_column("residual_b", r2));
  cols.push_back(morvex::make_numeric_column("residual_half", r3));
  const morvex::io::LoadedTable table("points", std::move(cols));
  const morvex_table view = table.view();
  const std::string params =
      std::string(R"({"lon":"lon","lat":"lat","y":"y","k":8,)"
                  R"("models":["residual_a","residual_b","residual_half"])") +
      (state.range(2) != 0 ? R"(,"predictors":["a","b"]})" : "}");
  const morvex_options options{static_cast<int32_t>(state.range(1)),
                               static_cast<int32_t>(state.range(3))};
  for (auto _ : state) {
    morvex_result* r = morvex::run_method("dsi", params.c_str(), &view, 1, &options, nullptr, nullptr);
    if (r->status != 0) state.SkipWithError(r->message_en);
    morvex_free_result(r);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1e3;
}
BENCHMARK(BM_DsiGlobalRun)
    ->ArgsProduct({{10000, 100000}, {1, 8}, {0, 1}, {0}})
    ->Args({10000, 1, 0, 1})
    ->Args({10000, 1, 1, 1})
    ->ArgNames({"n", "threads", "tree", "reference"})
    ->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// Cancellation checks send the last report again: only the first one counts.
int32_t note_local_start(void* user, double, const char* message) {
  auto* start = static_cast<Clock::time_point*>(user);
  if (message != nullptr && std::strcmp(message, "local DSI") == 0 && *start == Clock::time_point{}) {
    *start = Clock::now();
  }
  return 0;
}

// A whole run of two models through run_method, timed by the wall clock, with
// the local stage's share of it.
void time_two_model_run(benchmark::State& state, size_t n, const std::string& extra, int32_t threads,
                        int32_t reference) {
  const Sample s = sample(n);
  std::vector<double> r1, r2;
  for (size_t i = 0; i < n; ++i) {
    r1.push_back(s.y[i] - 3 * s.a[i]);
    r2.push_back(s.y[i] - 0.1 * s.b[i]);
  }
  std::vector<morvex::Column> cols;
  cols.push_back(morvex::make_numeric_column("lon", s.lon));
  cols.push_back(morvex::make_numeric_column("lat", s.lat));
  cols.push_back(morvex::make_numeric_column("y", s.y));
  cols.push_back(morvex::make_numeric_column("residual_a", r1));
  cols.push_back(morvex::make_numeric_column("residual_b", r2));
  const morvex::io::LoadedTable table("points", std::move(cols));
  const morvex_table view = table.view();
  const std::string params = R"({"lon":"lon","lat":"lat","y":"y","models":["residual_a","residual_b"])" + extra + "}";
  const morvex_options options{threads, reference};
  double total = 0, local = 0, window_n = 0;
  for (auto _ : state) {
    Clock::time_point local_start{};
    const Clock::time_point start = Clock::now();
    morvex_result* r = morvex::run_method("dsi", params.c_str(), &view, 1, &options, note_local_start, &local_start);
    const Clock::time_point end = Clock::now();
    if (r->status != 0) {
      state.SkipWithError(r->message_en);
      morvex_free_result(r);
      break;
    }
    total += std::chrono::duration<double>(end - start).count();
    local += std::chrono::duration<double>(end - local_start).count();
    for (int32_t o = 0; o < r->n_outputs; ++o) {
      if (std::strcmp(r->outputs[o].id, "local") != 0) continue;
      double sum = 0;
      for (int64_t i = 0; i < r->outputs[o].table.nrow; ++i) sum += r->outputs[o].table.cols[0].ints[i];
      window_n = sum / static_cast<double>(r->outputs[o].table.nrow);
    }
    morvex_free_result(r);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["local_share"] = total > 0 ? local / total : 0;
  state.counters["mean_window"] = window_n;
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1e3;
}

// The local stage with the default 50 nearest points or with a radius that
// holds about 150 points (the sample's density is n over its 4 by 3 degrees,
// about 117,000 km^2).
void BM_DsiLocalStage(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const double density = static_cast<double>(n) / 117000.0;
  const double kappa = std::sqrt(150.0 / (3.141592653589793 * density));
  time_two_model_run(state, n, state.range(2) != 0 ? R"(,"local_kappa_km":)" + std::to_string(kappa) : "",
                     static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(3)));
}
BENCHMARK(BM_DsiLocalStage)
    ->ArgsProduct({{10000, 100000}, {1, 8}, {0, 1}, {0}})
    ->Args({10000, 1, 1, 1})
    ->ArgNames({"n", "threads", "radius", "reference"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every other point a neighbour (k = n - 1): the neighbour table is n^2 links
// and every window member's lag reads a whole row of it.
void BM_DsiAllNeighbours(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  time_two_model_run(state, n, R"(,"k":)" + std::to_string(n - 1), static_cast<int32_t>(state.range(1)), 0);
}
BENCHMARK(BM_DsiAllNeighbours)
    ->ArgsProduct({{5000}, {1, 4}})
    ->ArgNames({"n", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The nearest windows of a large local_n, written straight from the search:
// peak_rss_MB is the windows themselves (4 n local_n bytes) with no neighbour
// table beside them.
void BM_DsiLocalWindows(benchmark::State& state) {
  const Sample s = sample(static_cast<size_t>(state.range(0)));
  Context ctx(static_cast<int32_t>(state.range(2)), 0, {});
  const auto local_n = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        dsi::local_windows(ctx, s.lon, s.lat, local_n, 0, dsi::Distance::GreatCircleSpdep, false));
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1e3;
}
BENCHMARK(BM_DsiLocalWindows)
    ->Args({20000, 2000, 4})
    ->ArgNames({"n", "local_n", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A run whose windows (local_n = n = 20,000) or neighbour table (k = n - 1)
// cannot be held: refused from n and the parameters, before the global stage.
void BM_DsiRefusedRun(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Sample s = sample(n);
  std::vector<morvex::Column> cols;
  cols.push_back(morvex::make_numeric_column("lon", s.lon));
  cols.push_back(morvex::make_numeric_column("lat", s.lat));
  cols.push_back(morvex::make_numeric_column("y", s.y));
  cols.push_back(morvex::make_numeric_column("e", s.a));
  const morvex::io::LoadedTable table("points", std::move(cols));
  const morvex_table view = table.view();
  const std::string params = std::string(R"({"lon":"lon","lat":"lat","y":"y","models":["e"],)") +
                             (state.range(1) == 0 ? R"("local_n":)" + std::to_string(n) : R"("k":)" + std::to_string(n)) +
                             "}";
  const morvex_options options{4, 0};
  for (auto _ : state) {
    morvex_result* r = morvex::run_method("dsi", params.c_str(), &view, 1, &options, nullptr, nullptr);
    if (r->status != 1) state.SkipWithError("the run was not refused");
    morvex_free_result(r);
  }
}
BENCHMARK(BM_DsiRefusedRun)
    ->ArgsProduct({{20000}, {0, 1}})
    ->ArgNames({"n", "table"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
