// Raster pictures of a 4,000 × 4,000 Float32-valued grid: each stretch of the
// colour ramp, and nine classes. Peak memory is the process's high-water mark:
// the values, one copy of the valid ones and the pixel buffer.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_support.h"
#include "data/layer.h"
#include "data/symbology.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::data;

// Smooth values with a few missing cells; `classes` > 0 rounds them to that
// many distinct values.
const RasterData& grid(int classes) {
  static RasterData data[2];
  RasterData& d = data[classes > 0 ? 1 : 0];
  if (d.values.empty()) {
    constexpr std::int64_t side = 4000;
    d.gridWidth = d.gridHeight = side;
    d.values.resize(static_cast<std::size_t>(side * side));
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<float> noise(0, 1);
    for (std::size_t k = 0; k < d.values.size(); ++k) {
      const double x = static_cast<double>(k % side) / side, y = static_cast<double>(k / side) / side;
      double v = static_cast<float>(std::sin(6 * x) * std::cos(4 * y) * 100 + noise(gen));
      if (classes > 0) v = std::floor((v + 101) / 202 * classes);
      d.values[k] = (k % 997 == 0) ? std::nan("") : v;
    }
  }
  return d;
}

void BM_RenderRamp(benchmark::State& state) {
  const auto& raster = grid(0);
  LayerStyle style;
  style.renderer = LayerStyle::Renderer::ramp;
  style.stretch = LayerStyle::allStretches[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(Symbology::render(raster, style));
  state.SetLabel(std::string(LayerStyle::rawValue(style.stretch)));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raster.values.size()));
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_RenderRamp)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_RenderClassified(benchmark::State& state) {
  const auto& raster = grid(9);
  LayerStyle style;
  style.renderer = LayerStyle::Renderer::classified;
  style.palette = "Blues";
  for (auto _ : state) benchmark::DoNotOptimize(Symbology::render(raster, style));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raster.values.size()));
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_RenderClassified)->Unit(benchmark::kMillisecond);

}  // namespace
