// Map charts at the sizes users draw: a choropleth of 100,000 polygons of 20
// vertices with its north arrow and scale bar, a mesh of 250,000 quads, and a
// labelled 500 × 500 heatmap. A map keeps one scale both ways, and its frame
// is first laid out on a scratch page to learn whether it must be widened:
// the point maps (tens of thousands of samples, bare with both marks or with
// axes, and a strip that is widened) and the smaller choropleths time that
// layout at the sizes tool reports draw.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "bench_support.h"
#include "result_digest.h"
#include "charts/drawing.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::charts;
using kestrow::toolkit::Language;

// The drawing's digest is the label: two builds whose labels agree drew the
// same bytes.
void report(benchmark::State& state, const std::string& svg) {
  state.counters["svg_MB"] = static_cast<double>(svg.size()) / 1e6;
  state.counters["peak_rss_MB"] = peakRssMB();
  kestrow::bench::ResultDigest digest;
  digest.bytes(svg.data(), svg.size());
  state.SetLabel(digest.hex());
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
  std::string svg;
  for (auto _ : state) svg = Drawing::init(s, Language::en()).draw();
  report(state, svg);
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
  std::string svg;
  for (auto _ : state) svg = Drawing::init(s, Language::en()).draw();
  report(state, svg);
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
  std::string svg;
  for (auto _ : state) svg = Drawing::init(s, Language::en()).draw();
  report(state, svg);
}

// Samples scattered over a 40 × 30 km field, or along a 40 km × 50 m strip
// (kind 2), coloured by a value; kind 0 is bare with its north arrow and
// scale bar, kinds 1 and 2 draw axes.
void BM_PointMap(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto kind = state.range(1);
  std::vector<double> x(n), y(n), v(n);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  const double height = kind == 2 ? 50 : 30000;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 180000 + 40000 * u(rng);
    y[i] = 330000 + height * u(rng);
    v[i] = u(rng);
  }
  ChartSpec s("scatter", ChartSize(160, 120), ChartData({Column("x", x), Column("y", y), Column("v", v)}),
              {Series(Series::Mark::point, "x", "y")});
  s.series[0].fill = "v";
  s.palette = PaletteRef("YlGnBu");
  // As the worker writes its maps: one scale both ways.
  s.equalAxes = true;
  s.map = kind == 0 ? MapStyle(true, true, true, MapStyle::Units::metres, std::nullopt, std::nullopt, std::nullopt)
                    : MapStyle(false, false, false, MapStyle::Units::metres, std::nullopt, std::nullopt, std::nullopt);
  std::string svg;
  for (auto _ : state) svg = Drawing::init(s, Language::en()).draw();
  report(state, svg);
}

}  // namespace

BENCHMARK(BM_Choropleth)->Arg(100000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointMap)
    ->ArgNames({"points", "kind"})
    ->Args({20000, 0})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Args({50000, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quads)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelledHeatmap)->Arg(500)->Unit(benchmark::kMillisecond);
