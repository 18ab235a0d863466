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
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "core/context.h"
#include "core/thread_pool.h"
#include "lisp/max_distance.h"
#include "lisp/variogram.h"
#include "lisp/window_finder.h"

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
  // 100,000 points over about 2,000 x 1,650 km: about 50 lie within 22.5 km.
  const double radius = 22.5;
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
BENCHMARK(BM_LocalWindow)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
