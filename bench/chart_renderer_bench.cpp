// The renderer's series data at realistic sizes: groups, categories and the
// x–y data over a million rows with ten thousand levels, each one hashed pass.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "bench_support.h"
#include "charts/drawing.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::charts;

ChartSpec levelsChart(std::int64_t rows, std::int64_t levels) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::int64_t> pick(0, levels - 1);
  std::normal_distribution<double> value(0, 1);
  std::vector<std::optional<std::string>> category(static_cast<std::size_t>(rows));
  std::vector<double> x(static_cast<std::size_t>(rows)), y(static_cast<std::size_t>(rows));
  for (std::size_t r = 0; r < category.size(); ++r) {
    category[r] = "level " + std::to_string(pick(rng));
    x[r] = value(rng);
    y[r] = value(rng);
  }
  ChartSpec s("scatter", ChartSize(160, 100),
              ChartData({Column("g", std::move(category)), Column("x", std::move(x)), Column("y", std::move(y))}),
              {Series(Series::Mark::point, "x", "y", "g")});
  return s;
}

void BM_Groups(benchmark::State& state) {
  const Drawing d = Drawing::init(levelsChart(state.range(0), state.range(1)), kestrow::toolkit::Language::en());
  for (auto _ : state) benchmark::DoNotOptimize(d.groups(d.spec.series[0], true));
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_Categories(benchmark::State& state) {
  const ChartSpec s = levelsChart(state.range(0), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(Drawing::categories({s.data.column("g")}, std::nullopt));
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_XYDataOnACategoryAxis(benchmark::State& state) {
  ChartSpec s = levelsChart(state.range(0), state.range(1));
  s.series[0].x = "g";
  const Drawing d = Drawing::init(s, kestrow::toolkit::Language::en());
  for (auto _ : state) benchmark::DoNotOptimize(d.xyData());
  state.counters["peak_rss_MB"] = peakRssMB();
}

BENCHMARK(BM_Groups)->Args({1'000'000, 10'000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Categories)->Args({1'000'000, 10'000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XYDataOnACategoryAxis)->Args({1'000'000, 10'000})->Unit(benchmark::kMillisecond);

}  // namespace
