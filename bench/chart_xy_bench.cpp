// Scatter, line and tile charts at the sizes users draw: 200,000 points with
// fill and size, a million-row line, a million tiles in nine colours, and
// 10,000 and 20,000 point labels placed clear of each other (the time should
// grow about as the count does).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "bench_support.h"
#include "charts/drawing.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::charts;
using kestrow::toolkit::Language;

std::vector<double> uniforms(std::size_t n, std::uint64_t seed, double lo, double hi) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.counters["svg_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_ScatterWithFillAndSize(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ChartSpec s("scatter", ChartSize(160, 120),
              ChartData({Column("x", uniforms(n, 1, 0, 100)), Column("y", uniforms(n, 2, 0, 100)),
                         Column("f", uniforms(n, 3, -5, 5)), Column("s", uniforms(n, 4, 0, 50))}),
              {Series(std::nullopt, "x", "y")});
  s.series[0].fill = "f";
  s.series[0].size = "s";
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  report(state, bytes);
}

void BM_Line(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<double> x(n), y = uniforms(n, 5, 0, 1);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
  ChartSpec s("line", ChartSize(160, 100), ChartData({Column("x", x), Column("y", y)}), {Series(std::nullopt, "x", "y")});
  s.series[0].caps = true;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  report(state, bytes);
}

// A square grid whose colour changes in bands of a few cells, nine colours in all.
void BM_Tiles(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  std::vector<double> x, y, f;
  x.reserve(side * side);
  y.reserve(side * side);
  f.reserve(side * side);
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t c = 0; c < side; ++c) {
      x.push_back(static_cast<double>(c) * 25);
      y.push_back(static_cast<double>(r) * 25);
      f.push_back(static_cast<double>((r / 7 + c / 5) % 9));
    }
  }
  ChartSpec s("scatter", ChartSize(160, 160), ChartData({Column("x", x), Column("y", y), Column("f", f)}),
              {Series(Series::Mark::tile, "x", "y")});
  s.series[0].fill = "f";
  s.palette = PaletteRef("YlGnBu", 9);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  report(state, bytes);
}

void BM_PointLabels(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::optional<std::string>> text(n);
  for (std::size_t i = 0; i < n; ++i) text[i] = "site " + std::to_string(i);
  ChartSpec s("scatter", ChartSize(300, 300),
              ChartData({Column("x", uniforms(n, 6, 0, 100)), Column("y", uniforms(n, 7, 0, 100)), Column("t", text)}),
              {Series(std::nullopt, "x", "y")});
  s.series[0].text = "t";
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  report(state, bytes);
}

}  // namespace

BENCHMARK(BM_ScatterWithFillAndSize)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiles)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointLabels)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
