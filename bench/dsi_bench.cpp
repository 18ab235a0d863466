// DSI's building blocks at realistic sizes: the neighbour structure (fast
// indexed search, with and without the Albers grid), Moran's I over it (the
// weight constants once, then one lag per variable), and the two zonings.
// Thread counts 1 and 8 show the speed-up of the parallel steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/context.h"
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

void BM_KmeansCoords(benchmark::State& state) {
  const Sample s = sample(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(dsi::kmeans_coords(s.lon, s.lat, 5, 42, nullptr));
}
BENCHMARK(BM_KmeansCoords)->Arg(10000)->ArgName("n")->Unit(benchmark::kMillisecond);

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

}  // namespace
