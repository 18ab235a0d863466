// LISP geometry at realistic sizes, each on 1 and 8 threads.
// - BM_MaxDist: the largest distance on uniform and clustered longitude and
//   latitude and on planar points; "candidates" counts the points the box
//   tests keep. The ratio to brute force at 10,000 points is
//   BM_MaxDistAllPairs/10000 over BM_MaxDist/<kind>/10000.
// - BM_Variogram: the indexed sample variogram with the cutoff a quarter and
//   an eighth of the largest distance; peak_MB is the process's maximum
//   resident size (run one case per process with --benchmark_filter to read it
//   per case); the speed-up is the 1-thread time over the 8-thread time.
// - BM_LocalWindow: windows of about 50 points among 100,000, queries/s.
// - BM_WindowStatistics: the statistics of one window (three variables, two
//   pairs, the tree) at 50, 200 and 1,000 points; the time is per window.
// - BM_ConcurrentTrees: 8 pool threads calling local_q_all on 200-point
//   windows at once. Each thread grows its trees in a state of its own;
//   lock_wait_share is the share of the threads' time in local_q_all beyond
//   what the same calls take one at a time on one thread (it was about two
//   thirds while one lock serialised the tree core).
// - BM_LispRun: "lisp" through run_method on synthetic lon/lat points (three
//   structured variables, kappa_km giving about 50-point windows, n_pairs 2)
//   with both fits; the stage shares (largest distance, variogram, single q,
//   pairs and trees, global) come from the times of the progress messages.
//   Reference mode runs at 5,000 points only (its rows of pairs are serial).
// - BM_LispReference: the reference mode with the calculator fit at 10,000
//   and 30,000 points (about 50-point windows) beside the fast mode; peak_MB,
//   read one case per process, stays linear in the points (one n x n matrix
//   of distances would be 763 MiB and 6.7 GiB), and the label is a digest of
//   the result's bytes, the same as the fast mode's at the same size.
// - BM_LispWholeSet: the same run with kappa_km beyond the largest distance
//   (every window is the whole set, as the defaults give on smooth fields) at
//   5,000 and 10,000 points on 4 threads, and reference mode at 5,000.
// - BM_LispReport: the report alone (three variables, two pairs) at 100,000
//   points and at 20,000 polygon units; the counters give each document's
//   size in MB. Its time beside BM_LispRun's is the report's share of a run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/loaded_table.h"
#include "core/run_method.h"
#include "core/thread_pool.h"
#include "core/result.h"
#include "lisp/classes.h"
#include "lisp/max_distance.h"
#include "lisp/report.h"
#include "lisp/variogram.h"
#include "lisp/window_finder.h"
#include "lisp/window_stats.h"
#include "lisp/zones.h"
#include "result_digest.h"

namespace {

using namespace morvex::methods::lisp;

enum Kind : int { kUniformLonLat = 0, kClusteredLonLat = 1, kPlanar = 2 };

struct Points {
  std::vector<double> x, y, z;
};

const Points& points(int kind, int64_t n) {
  static std::map<std::pair<int, int64_t>, Points> cache;
  auto it = cache.find({kind, n});
  if (it != cache.end()) return it->second;
  std::mt19937_64 gen(static_cast<uint64_t>(n) * 3 + static_cast<uint64_t>(kind));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> spread(0.0, 1.0);
  Points p;
  for (int64_t i = 0; i < n; ++i) {
    double x = 0.0, y = 0.0;
    if (kind == kUniformLonLat) {
      x = 100.0 + 20.0 * u(gen);
      y = 20.0 + 15.0 * u(gen);
    } else if (kind == kClusteredLonLat) {
      const int c = static_cast<int>(u(gen) * 8.0);
      x = 100.0 + 2.5 * c + 0.3 * spread(gen);
      y = 20.0 + 1.5 * (c % 3) + 0.3 * spread(gen);
    } else {
      x = 200000.0 * u(gen);
      y = 150000.0 * u(gen);
    }
    p.x.push_back(x);
    p.y.push_back(y);
    p.z.push_back(std::sin(x / 2.0e4) + 0.3 * spread(gen));
  }
  return cache.emplace(std::make_pair(kind, n), std::move(p)).first->second;
}

Space space_of(int kind) { return kind == kPlanar ? Space::planar : Space::geographic; }

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_MaxDist(benchmark::State& state) {
  const auto kind = static_cast<int>(state.range(0));
  const Points& p = points(kind, state.range(1));
  morvex::Context ctx(static_cast<int32_t>(state.range(2)), 0, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(max_dist_fast(ctx, p.x, p.y, space_of(kind)));
  }
  state.counters["candidates"] =
      static_cast<double>(max_dist_candidates(ctx, p.x, p.y, space_of(kind)));
}
BENCHMARK(BM_MaxDist)
    ->ArgsProduct({{kUniformLonLat, kClusteredLonLat, kPlanar}, {10000, 100000, 1000000}, {1, 8}})
    ->Unit(benchmark::kMillisecond);

void BM_MaxDistAllPairs(benchmark::State& state) {
  const Points& p = points(kUniformLonLat, state.range(0));
  std::vector<int32_t> all(p.x.size());
  std::iota(all.begin(), all.end(), 0);
  morvex::Context ctx(static_cast<int32_t>(state.range(1)), 0, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(exact_max(ctx, p.x, p.y, all, Space::geographic));
  }
}
BENCHMARK(BM_MaxDistAllPairs)->Args({10000, 1})->Args({10000, 8})->Unit(benchmark::kMillisecond);

void BM_Variogram(benchmark::State& state) {
  const Points& p = points(kPlanar, state.range(0));
  morvex::Context ctx(static_cast<int32_t>(state.range(2)), 0, {});
  const double cutoff =
      max_dist_fast(ctx, p.x, p.y, Space::planar) / static_cast<double>(state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(empirical_variogram_fast(ctx, p.x, p.y, p.z, 12, cutoff,
                                                      kDefaultCachedPairs, Space::planar));
  }
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_Variogram)
    ->ArgsProduct({{10000, 100000}, {4, 8}, {1, 8}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_LocalWindow(benchmark::State& state) {
  const Points& p = points(kUniformLonLat, 100000);
  morvex::Context ctx(static_cast<int32_t>(state.range(0)), 0, {});
  const WindowFinderHandle finder = make_window_finder(p.x, p.y, ctx);
  // 100,000 points over about 2,000 x 1,650 km: about 50 lie within 22.5 km,
  // about 1,200 within 110 km.
  const double radius = static_cast<double>(state.range(1)) / 10.0;
  const auto n = static_cast<int64_t>(p.x.size());
  int64_t total = 0;
  for (auto _ : state) {
    std::vector<int64_t> sizes(static_cast<size_t>(n));
    morvex::parallel_for(ctx, n, 8, [&](int64_t begin, int64_t end) {
      std::vector<int32_t> window;
      for (int64_t i = begin; i < end; ++i) {
        local_window(*finder, i, radius, 10, window);
        sizes[static_cast<size_t>(i)] = static_cast<int64_t>(window.size());
      }
    });
    total = std::accumulate(sizes.begin(), sizes.end(), int64_t{0});
  }
  state.counters["queries_per_s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["mean_window"] = static_cast<double>(total) / static_cast<double>(n);
}
BENCHMARK(BM_LocalWindow)
    ->Args({1, 225})
    ->Args({8, 225})
    ->Args({1, 1100})
    ->ArgNames({"threads", "radius_tenths_km"})
    ->Unit(benchmark::kMillisecond);

// A window of n points: y structured by the three variables, with noise.
WindowData window_of(int64_t n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  WindowData w;
  w.xs.resize(3);
  for (int64_t i = 0; i < n; ++i) {
    const double a = u(gen), b = u(gen), c = std::floor(u(gen) * 5.0);
    w.xs[0].push_back(a);
    w.xs[1].push_back(b);
    w.xs[2].push_back(c);
    w.y.push_back(2.0 * a + std::sin(6.0 * b) + 0.2 * c + noise(gen));
  }
  return w;
}

const std::vector<std::string> kWindowNames = {"a", "b", "c"};

double window_statistics(const WindowData& w) {
  double sum = 0.0;
  for (const std::vector<double>& x : w.xs) sum += local_q_single(w.y, x, 4).q;
  sum += local_q_pair(w.y, w.xs[0], w.xs[1], 4).q;
  sum += local_q_pair(w.y, w.xs[0], w.xs[2], 4).q;
  sum += local_q_all(w.y, w.xs, kWindowNames, 0, nullptr).q;
  return sum;
}

void BM_WindowStatistics(benchmark::State& state) {
  const WindowData w = window_of(state.range(0), 7);
  for (auto _ : state) benchmark::DoNotOptimize(window_statistics(w));
}
BENCHMARK(BM_WindowStatistics)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One variable's quantile classes in a window, as every window statistic
// forms them.
void BM_QuantileClasses(benchmark::State& state) {
  const WindowData w = window_of(state.range(0), 11);
  std::vector<int32_t> codes;
  int32_t count = 0;
  for (auto _ : state) {
    for (const std::vector<double>& x : w.xs) benchmark::DoNotOptimize(quantile_classes(x, 4, codes, count));
  }
}
BENCHMARK(BM_QuantileClasses)->Arg(50)->Arg(1100)->Unit(benchmark::kMicrosecond);

void BM_ConcurrentTrees(benchmark::State& state) {
  constexpr int64_t kWindows = 256;
  std::vector<WindowData> windows;
  for (int64_t k = 0; k < kWindows; ++k) windows.push_back(window_of(200, 100 + static_cast<uint64_t>(k)));
  using Clock = std::chrono::steady_clock;
  const auto serial_start = Clock::now();
  for (const WindowData& w : windows) benchmark::DoNotOptimize(local_q_all(w.y, w.xs, kWindowNames, 0, nullptr));
  const double serial = std::chrono::duration<double>(Clock::now() - serial_start).count();

  morvex::Context ctx(8, 0, {});
  double in_calls = 0.0;
  for (auto _ : state) {
    std::vector<double> spent(static_cast<size_t>(kWindows));
    morvex::parallel_for(ctx, kWindows, 1, [&](int64_t begin, int64_t end) {
      for (int64_t k = begin; k < end; ++k) {
        const WindowData& w = windows[static_cast<size_t>(k)];
        const auto start = Clock::now();
        benchmark::DoNotOptimize(local_q_all(w.y, w.xs, kWindowNames, 0, &ctx));
        spent[static_cast<size_t>(k)] = std::chrono::duration<double>(Clock::now() - start).count();
      }
    });
    in_calls += std::accumulate(spent.begin(), spent.end(), 0.0);
  }
  const double per_pass = in_calls / static_cast<double>(state.iterations());
  state.counters["lock_wait_share"] = per_pass > serial ? (per_pass - serial) / per_pass : 0.0;
  state.counters["windows_per_s"] = benchmark::Counter(
      static_cast<double>(kWindows) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConcurrentTrees)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first time of each stage's progress message.
struct StageClock {
  static constexpr const char* kStages[5] = {
      "distance matrix", "semivariogram", "local q of individual variables",
      "local q of variable pairs and of all variables (regression trees)", "global benchmark"};
  int64_t start[5] = {0, 0, 0, 0, 0};

  static int32_t record(void* user, double, const char* message) {
    auto* clock = static_cast<StageClock*>(user);
    if (message == nullptr) return 0;
    for (int k = 0; k < 5; ++k) {
      // "semivariogram (automap)" starts the variogram stage too.
      if (clock->start[k] == 0 && std::strncmp(message, kStages[k], std::strlen(kStages[k])) == 0) {
        clock->start[k] = morvex::monotonic_ns();
      }
    }
    // Reference mode reports its pairs and its trees under messages of their own.
    if (clock->start[3] == 0 && std::strcmp(message, "local q of variable pairs") == 0) {
      clock->start[3] = morvex::monotonic_ns();
    }
    return 0;
  }
};

// kappa_km 0: about 50-point windows. The points spread over lon_span by
// lat_span degrees from (100, 20).
void lisp_run(benchmark::State& state, size_t n, int32_t threads, bool automap, int32_t reference,
              double kappa_km, double lon_span = 2.0, double lat_span = 1.5) {
  std::mt19937_64 gen(n);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::vector<double> lon(n), lat(n), y(n), a(n), b(n), c(n);
  for (size_t i = 0; i < n; ++i) {
    lon[i] = 100.0 + lon_span * u(gen);
    lat[i] = 20.0 + lat_span * u(gen);
    a[i] = std::sin(3.0 * lon[i]) + 0.2 * noise(gen);
    b[i] = std::cos(4.0 * lat[i]) + 0.2 * noise(gen);
    c[i] = std::floor(5.0 * u(gen));
    y[i] = 2.0 * a[i] + b[i] + 0.3 * c[i] + noise(gen);
  }
  std::vector<morvex::Column> cols;
  cols.push_back(morvex::make_numeric_column("lon", lon));
  cols.push_back(morvex::make_numeric_column("lat", lat));
  cols.push_back(morvex::make_numeric_column("y", y));
  cols.push_back(morvex::make_numeric_column("a", a));
  cols.push_back(morvex::make_numeric_column("b", b));
  cols.push_back(morvex::make_numeric_column("c", c));
  const morvex::io::LoadedTable table("points", std::move(cols));
  const morvex_table view = table.view();
  // About 209 km by 167 km: 50 points lie within sqrt(50 A / (pi n)).
  const double kappa = kappa_km > 0.0 ? kappa_km
                                      : std::sqrt(50.0 * 209.0 * 167.0 /
                                                  (3.141592653589793 * static_cast<double>(n)));
  const std::string params = std::string(R"({"lon":"lon","lat":"lat","y":"y","x":["a","b","c"],"n_pairs":2,)") +
                             (automap ? R"("variogram_fit":"automap",)" : R"("variogram_fit":"calculator",)") +
                             R"("kappa_km":)" + std::to_string(kappa) + "}";
  const morvex_options options{threads, reference};
  double share[5] = {0, 0, 0, 0, 0};
  for (auto _ : state) {
    StageClock clock;
    morvex_result* r = morvex::run_method("lisp", params.c_str(), &view, 1, &options, &StageClock::record, &clock);
    const int64_t end = morvex::monotonic_ns();
    if (r->status != 0) state.SkipWithError(r->message_en);
    state.SetLabel(kestrow::bench::result_digest(*r));
    morvex_free_result(r);
    const double total = static_cast<double>(end - clock.start[0]);
    for (int k = 0; k < 5; ++k) {
      const int64_t next = k < 4 ? clock.start[k + 1] : end;
      if (clock.start[k] != 0 && next != 0) share[k] = static_cast<double>(next - clock.start[k]) / total;
    }
  }
  if (kappa_km > 0.0 && kappa_km < 1000.0) {
    morvex::Context ctx(threads, 0, {});
    const WindowFinderHandle finder = make_window_finder(lon, lat, ctx);
    std::vector<int32_t> window;
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) {
      local_window(*finder, static_cast<int64_t>(i), kappa_km, 10, window);
      total += static_cast<double>(window.size());
    }
    state.counters["mean_window"] = total / static_cast<double>(n);
  }
  state.counters["peak_MB"] = peak_mb();
  state.counters["share_max_dist"] = share[0];
  state.counters["share_variogram"] = share[1];
  state.counters["share_single"] = share[2];
  state.counters["share_pairs_trees"] = share[3];
  state.counters["share_global"] = share[4];
}
void BM_LispRun(benchmark::State& state) {
  lisp_run(state, static_cast<size_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
           state.range(2) != 0, static_cast<int32_t>(state.range(3)), 0.0);
}
BENCHMARK(BM_LispRun)
    ->ArgsProduct({{10000, 100000}, {1, 8}, {0, 1}, {0}})
    ->Args({5000, 1, 0, 1})
    ->Args({5000, 1, 1, 1})
    ->ArgNames({"n", "threads", "automap", "reference"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_LispReference(benchmark::State& state) {
  lisp_run(state, static_cast<size_t>(state.range(0)), 1, false,
           static_cast<int32_t>(state.range(1)), 0.0);
}
BENCHMARK(BM_LispReference)
    ->ArgsProduct({{10000, 30000}, {1, 0}})
    ->ArgNames({"n", "reference"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_LispWholeSet(benchmark::State& state) {
  lisp_run(state, static_cast<size_t>(state.range(0)), static_cast<int32_t>(state.range(1)), false,
           static_cast<int32_t>(state.range(2)), 10000.0);
}
BENCHMARK(BM_LispWholeSet)
    ->Args({5000, 4, 0})
    ->Args({10000, 4, 0})
    ->Args({5000, 4, 1})
    ->ArgNames({"n", "threads", "reference"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// A fixed kappa of 60 km over 5.5 by 4.5 degrees: windows of about 200, 400
// and 1,200 points at 5,000, 10,000 and 30,000 points, so the windows' work
// grows with the square of n; the exponent is log(t30000 / t5000) / log(6).
void BM_LispFixedKappa(benchmark::State& state) {
  lisp_run(state, static_cast<size_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
           state.range(2) != 0, 0, 60.0, 5.5, 4.5);
}
BENCHMARK(BM_LispFixedKappa)
    ->ArgsProduct({{5000, 10000, 30000}, {1, 4}, {1}})
    ->ArgNames({"n", "threads", "automap"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The default variogram (automap) with every window the whole set: the
// sample variogram takes every pair.
void BM_LispWholeSetAutomap(benchmark::State& state) {
  lisp_run(state, static_cast<size_t>(state.range(0)), static_cast<int32_t>(state.range(1)), true, 0,
           10000.0);
}
BENCHMARK(BM_LispWholeSetAutomap)
    ->Args({40000, 1})
    ->Args({40000, 4})
    ->ArgNames({"n", "threads"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_LispReport(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const bool polygons = state.range(1) != 0;
  std::mt19937_64 gen(n);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(n), y(n);
  LispResult l;
  l.q.assign(3, std::vector<double>(n));
  l.sig.assign(3, std::vector<double>(n));
  l.omega.assign(2, std::vector<double>(n));
  l.sig_omega.assign(2, std::vector<double>(n));
  l.omega0.resize(n);
  l.sig_omega0.resize(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = 100.0 + 2.0 * u(gen);
    y[i] = 20.0 + 1.5 * u(gen);
    for (auto* v : {&l.q[0], &l.q[1], &l.q[2], &l.omega[0], &l.omega[1], &l.omega0}) (*v)[i] = u(gen);
    for (auto* v : {&l.sig[0], &l.sig[1], &l.sig[2], &l.sig_omega[0], &l.sig_omega[1], &l.sig_omega0}) {
      (*v)[i] = u(gen) * 0.1;
    }
  }
  l.pairs = {{0, 1, "a \u2229 b"}, {0, 2, "a \u2229 c"}};
  l.dist = {1, 2, 3, 4, 5, 6};
  l.gamma = {1, 2, 3, 3.5, 3.7, 3.8};
  l.model.sill = 3.9;
  l.model.range = 4;
  l.kappa = 3;
  l.diagonal = std::nan("");
  std::vector<double> curve_dist, curve_gamma;
  for (int k = 0; k < 200; ++k) {
    curve_dist.push_back(k * 0.03);
    curve_gamma.push_back(3.9 * (1 - std::exp(-k * 0.03 / 1.33)));
  }
  std::vector<std::optional<std::string>> units;
  if (polygons) {
    for (size_t i = 0; i < n; ++i) {
      char path[160];
      std::snprintf(path, sizeof path, "M%.4f %.4fL%.4f %.4fL%.4f %.4fL%.4f %.4fZ", x[i], y[i], x[i] + 0.01, y[i],
                    x[i] + 0.01, y[i] + 0.01, x[i], y[i] + 0.01);
      units.emplace_back(path);
    }
  }
  const std::vector<double> breaks = {0, 0.2, 0.4, 0.6, 0.8, 1};
  const std::vector<std::string> names = {"a", "b", "c"};
  std::vector<double> sizes;
  for (auto _ : state) {
    morvex::Result result;
    build_report(result, l, names, curve_dist, curve_gamma, x, y, breaks, breaks, breaks, "M0 0L1 0L1 1Z",
                 "degrees", units, "y");
    sizes.clear();
    for (const morvex::ChartEntry& e : result.charts) sizes.push_back(static_cast<double>(e.json.size()) / 1e6);
  }
  const char* ids[] = {"qmaps_MB", "omega0maps_MB", "pairmaps_MB", "variogram_MB", "localpower_MB"};
  for (size_t k = 0; k < sizes.size() && k < 5; ++k) state.counters[ids[k]] = sizes[k];
}
BENCHMARK(BM_LispReport)->Args({100000, 0})->Args({20000, 1})->ArgNames({"n", "polygons"})->Unit(benchmark::kMillisecond);

}  // namespace
