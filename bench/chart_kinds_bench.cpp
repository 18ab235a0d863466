// Histograms and box plots of a million values, and the frame's caption
// wrapping and label shortening on 100,000-character texts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "bench_support.h"
#include "charts/drawing.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::charts;

std::vector<double> normals(std::size_t n) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> value(0, 1);
  std::vector<double> v(n);
  for (double& x : v) x = value(rng);
  return v;
}

void BM_Histogram(benchmark::State& state) {
  ChartSpec s("histogram", ChartSize(160, 100),
              ChartData({Column("v", normals(static_cast<std::size_t>(state.range(0))))}), {});
  Series series;
  series.x = "v";
  s.series.push_back(series);
  s.histogram = HistogramOptions(std::nullopt, state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(Drawing::init(s, kestrow::toolkit::Language::en()).draw());
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_BoxPlot(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<std::int64_t> pick(0, state.range(1) - 1);
  std::vector<std::optional<std::string>> group(n);
  for (auto& g : group) g = "group " + std::to_string(pick(rng));
  ChartSpec s("box", ChartSize(160, 100), ChartData({Column("y", normals(n)), Column("g", group)}), {});
  Series series;
  series.x = "g";
  series.y = "y";
  s.series.push_back(series);
  for (auto _ : state) benchmark::DoNotOptimize(Drawing::init(s, kestrow::toolkit::Language::en()).draw());
  state.counters["peak_rss_MB"] = peakRssMB();
}

std::string longText(std::size_t n) {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) t += i % 7 == 6 ? "，" : i % 3 == 0 ? "数" : "a";
  return t;
}

void BM_CaptionLines(benchmark::State& state) {
  ChartSpec s("scatter", ChartSize(160, 100), ChartData(std::vector<Column>{}), {});
  s.caption = LocalizedText::same(longText(static_cast<std::size_t>(state.range(0))));
  const Drawing d = Drawing::init(s, kestrow::toolkit::Language::en());
  for (auto _ : state) benchmark::DoNotOptimize(d.captionLines());
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_TickShown(benchmark::State& state) {
  Drawing d = Drawing::init(ChartSpec("scatter", ChartSize(160, 100), ChartData(std::vector<Column>{}), {}),
                            kestrow::toolkit::Language::en());
  d.panel = PanelContext{};
  d.panel->frameSide = 100;
  const std::vector<std::string> labels{longText(static_cast<std::size_t>(state.range(0)))};
  for (auto _ : state) benchmark::DoNotOptimize(d.tickShown(labels));
  state.counters["peak_rss_MB"] = peakRssMB();
}

}  // namespace

BENCHMARK(BM_Histogram)->Args({1'000'000, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxPlot)->Args({1'000'000, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptionLines)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickShown)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
