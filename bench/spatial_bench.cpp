// Nearest-neighbour and radius searches: the parallel exact knn over the k-d
// tree against a comparison of all pairs, and radius queries at a mean of 50
// neighbours. Run with --benchmark_counters_tabular=true; the ratio to the
// comparison of all pairs is BM_AllPairs* / BM_Knn*Small at the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/thread_pool.h"
#include "spatial/knn.h"
#include "spatial/neighbour_index.h"

namespace {

using morvex::spatial::Metric;

// Point i is (`x[i]`, `y[i]`): plain coordinates in the unit square, or longitude and latitude in
// degrees.
struct Points {
  std::vector<double> x, y;
};

Points planar(size_t n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points p;
  p.x.resize(n);
  p.y.resize(n);
  for (size_t i = 0; i < n; ++i) {
    p.x[i] = u(gen);
    p.y[i] = u(gen);
  }
  return p;
}

// Uniform on the sphere.
Points geographic(size_t n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points p;
  p.x.resize(n);
  p.y.resize(n);
  for (size_t i = 0; i < n; ++i) {
    p.x[i] = u(gen) * 360.0 - 180.0;
    // Equal steps in the sine of the latitude cover equal areas, whereas a uniform latitude would
    // crowd the poles. A draw of 0.75 gives asin(0.5), or 30 degrees; the factor turns radians
    // into degrees.
    p.y[i] = std::asin(u(gen) * 2.0 - 1.0) * 57.29577951308232;
  }
  return p;
}

// Built on the first call and then shared, because the library may enter a benchmark function
// several times while it settles the iteration count. Callers fetch the points before their timed
// loop, so building them is not measured.
const Points& planar_1m() {
  static const Points p = planar(1000000, 1);
  return p;
}
const Points& geographic_200k() {
  static const Points p = geographic(200000, 2);
  return p;
}
// Kept small because the comparison of all pairs takes n * n distances, 400 million for 20,000
// points.
const Points& planar_20k() {
  static const Points p = planar(20000, 3);
  return p;
}
const Points& geographic_20k() {
  static const Points p = geographic(20000, 4);
  return p;
}

// Finds the 8 nearest neighbours of every point, with the benchmark's argument as the thread
// count. The 8 must match the one in `run_all_pairs`, or the two times no longer compare.
void run_knn(benchmark::State& state, const Points& p, Metric metric) {
  morvex::Context ctx(static_cast<int32_t>(state.range(0)), 0, {});
  for (auto _ : state) {
    morvex::spatial::KnnResult r = morvex::spatial::knn(ctx, p.x, p.y, 8, metric, false);
    benchmark::DoNotOptimize(r.index.data());
  }
  state.counters["points"] = static_cast<double>(p.x.size());
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(p.x.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The oracle of the tests: every pair measured, the 8 nearest selected.
void run_all_pairs(benchmark::State& state, const Points& p, Metric metric) {
  const size_t n = p.x.size();
  // One buffer serves all points. The inner loop writes every entry afresh, so the order left by
  // the previous partial sort does not matter.
  std::vector<std::pair<double, int32_t>> row(n);
  for (auto _ : state) {
    double checksum = 0.0;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        row[j] = {morvex::spatial::distance(metric, p.x[i], p.y[i], p.x[j], p.y[j]),
                  static_cast<int32_t>(j)};
      }
      // A point is at distance zero from itself and would take the first place. This has to follow
      // the inner loop, which would overwrite it.
      row[i].first = std::numeric_limits<double>::infinity();
      // Brings the 8 smallest pairs to the front in order, with equal distances ordered by index,
      // so `row[7]` is the eighth neighbour. It needs at least 8 points.
      std::partial_sort(row.begin(), row.begin() + 8, row.end());
      checksum += row[7].first;
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.counters["points"] = static_cast<double>(n);
}

void BM_KnnPlanar1M(benchmark::State& state) { run_knn(state, planar_1m(), Metric::Euclidean); }
void BM_KnnGeographic200k(benchmark::State& state) {
  run_knn(state, geographic_200k(), Metric::GreatCircle);
}
void BM_KnnPlanarSmall(benchmark::State& state) { run_knn(state, planar_20k(), Metric::Euclidean); }
void BM_KnnGeographicSmall(benchmark::State& state) {
  run_knn(state, geographic_20k(), Metric::GreatCircle);
}
void BM_AllPairsPlanar(benchmark::State& state) {
  run_all_pairs(state, planar_20k(), Metric::Euclidean);
}
void BM_AllPairsGeographic(benchmark::State& state) {
  run_all_pairs(state, geographic_20k(), Metric::GreatCircle);
}

// A radius holding 50 points on average in the unit square: n * pi * r^2 = 50.
double radius_for_50(size_t n) { return std::sqrt(50.0 / (3.141592653589793 * static_cast<double>(n))); }

void BM_RadiusTree1M(benchmark::State& state) {
  const Points& p = planar_1m();
  // For a million points this is about 0.00399. Circles that reach over the edge of the square
  // hold fewer points, which pulls the mean a little below 50.
  const double r = radius_for_50(p.x.size());
  morvex::Context ctx(static_cast<int32_t>(state.range(0)), 0, {});
  // Built before the loop, so that only the queries are timed; `BM_BuildIndex1M` measures the
  // building.
  const auto index = morvex::spatial::build_neighbour_index(p.x, p.y, Metric::Euclidean, nullptr);
  const int64_t n = static_cast<int64_t>(p.x.size());
  int64_t hits = 0;
  for (auto _ : state) {
    hits = morvex::parallel_reduce(
        ctx, n, 1024, int64_t{0},
        [&](int64_t begin, int64_t end) {
          // The buffers belong to one block of points, so blocks on different threads share no
          // writable state, and their memory is reused from query to query. The count holds only
          // if each query replaces what `idx` held.
          std::vector<int32_t> idx;
          std::vector<double> dist;
          int64_t h = 0;
          for (int64_t i = begin; i < end; ++i) {
            index->within_radius_of(i, r, idx, dist);
            h += static_cast<int64_t>(idx.size());
          }
          return h;
        },
        [](int64_t a, int64_t b) { return a + b; });
  }
  // `hits` is assigned anew in each pass, not added up, so dividing by n alone gives the mean of
  // one pass.
  state.counters["mean_hits"] = static_cast<double>(hits) / static_cast<double>(n);
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Asks the same queries of the same points as the tree benchmark, so the times compare directly
// and `mean_hits` shows whether both count alike. The grid is built for this very radius, again
// outside the timed loop.
void BM_RadiusGrid1M(benchmark::State& state) {
  const Points& p = planar_1m();
  const double r = radius_for_50(p.x.size());
  morvex::Context ctx(static_cast<int32_t>(state.range(0)), 0, {});
  const morvex::spatial::GridIndex grid(p.x, p.y, r, Metric::Euclidean);
  const int64_t n = static_cast<int64_t>(p.x.size());
  int64_t hits = 0;
  for (auto _ : state) {
    hits = morvex::parallel_reduce(
        ctx, n, 1024, int64_t{0},
        [&](int64_t begin, int64_t end) {
          std::vector<int32_t> idx;
          std::vector<double> dist;
          int64_t h = 0;
          for (int64_t i = begin; i < end; ++i) {
            grid.within_radius_of(i, r, idx, dist);
            h += static_cast<int64_t>(idx.size());
          }
          return h;
        },
        [](int64_t a, int64_t b) { return a + b; });
  }
  state.counters["mean_hits"] = static_cast<double>(hits) / static_cast<double>(n);
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BuildIndex1M(benchmark::State& state) {
  const Points& p = planar_1m();
  for (auto _ : state) {
    // The index is destroyed at the end of each pass, so the time covers its release as well as
    // its building.
    auto index = morvex::spatial::build_neighbour_index(p.x, p.y, Metric::Euclidean, nullptr);
    benchmark::DoNotOptimize(index.get());
  }
}

}  // namespace

BENCHMARK(BM_KnnPlanar1M)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KnnGeographic200k)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KnnPlanarSmall)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KnnGeographicSmall)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass already measures 400 million distances. It runs on one thread, so the one-thread knn
// result shows the gain of the tree alone, and the eight-thread result adds that of the threads.
BENCHMARK(BM_AllPairsPlanar)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AllPairsGeographic)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RadiusTree1M)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RadiusGrid1M)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildIndex1M)->Unit(benchmark::kMillisecond);
