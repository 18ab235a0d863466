// Map charts at the sizes users draw: a choropleth of 100,000 polygons of 20
// vertices with its north arrow and scale bar, a mesh of 250,000 quads, and a
// labelled 500 × 500 heatmap.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "bench_support.h"
#include "charts/drawing.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::charts;
using kestrow::toolkit::Language;

void report(benchmark::State& state, std::size_t bytes) {
  state.counters["svg_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_Choropleth(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  std::vector<std::optional<std::string>> rings(n);
  std::vector<double> fill(n);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double cx = static_cast<double>(i % side) * 1000, cy = static_cast<double>(i / side) * 1000;
    std::string t;
    for (int k = 0; k < 20; ++k) {
      const double a = k * 2 * 3.141592653589793 / 20;
      if (k) t += ',';
      t += std::to_string(cx + 450 * std::cos(a)) + " " + std::to_string(cy + 450 * std::sin(a));
    }
    rings[i] = std::move(t);
    fill[i] = u(rng);
  }
  ChartSpec s("scatter", ChartSize(200, 200), ChartData({Column("r", rings), Column("f", fill)}), {});
  Series p(Series::Mark::polygon);
  p.rings = "r";
  p.fill = "f";
  s.series = {p};
  s.palette = PaletteRef("YlGnBu");
  s.map = MapStyle(true, true, true, MapStyle::Units::metres, std::nullopt, std::nullopt, std::nullopt);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  report(state, bytes);
}

void BM_Quads(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  std::vector<double> c[8], f, x, y;
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t k = 0; k < side; ++k) {
      const double x0 = static_cast<double>(k) + 0.1 * static_cast<double>(r % 3), y0 = static_cast<double>(r);
      const double xs[4] = {x0, x0 + 1, x0 + 1.05, x0 + 0.05}, ys[4] = {y0 + 1, y0 + 1, y0, y0};
      for (int j = 0; j < 4; ++j) {
        c[2 * j].push_back(xs[j]);
        c[2 * j + 1].push_back(ys[j]);
      }
      f.push_back(static_cast<double>((r / 9 + k / 13) % 12));
    }
  }
  std::vector<Column> columns{Column("f", f)};
  std::vector<std::string> names;
  for (int j = 0; j < 8; ++j) {
    names.push_back("c" + std::to_string(j));
    columns.push_back(Column(names.back(), c[j]));
  }
  Series q(Series::Mark::quad, "c0", "c1");
  q.corners = names;
  q.fill = "f";
  ChartSpec s("scatter", ChartSize(200, 200), ChartData(columns), {q});
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  report(state, bytes);
}

void BM_LabelledHeatmap(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  std::vector<std::optional<std::string>> x, y;
  std::vector<double> v;
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(0, 1);
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t k = 0; k < side; ++k) {
      x.emplace_back("c" + std::to_string(k));
      y.emplace_back("r" + std::to_string(r));
      v.push_back(u(rng));
    }
  }
  ChartSpec s("heatmap", ChartSize(1000, 1000), ChartData({Column("x", x), Column("y", y), Column("v", v)}), {});
  Series series(std::nullopt, "x", "y");
  series.fill = "v";
  series.text = "v";
  s.series = {series};
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  report(state, bytes);
}

}  // namespace

BENCHMARK(BM_Choropleth)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quads)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelledHeatmap)->Arg(500)->Unit(benchmark::kMillisecond);
