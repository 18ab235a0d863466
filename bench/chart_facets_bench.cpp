// Faceted charts at the sizes users draw: a scatter of 300,000 rows over 30
// levels and a tile map of 200,000 cells over 4 levels, each beside the same
// data drawn unfaceted, so the cost of the panels shows as a ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "bench_support.h"
#include "charts/drawing.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::charts;
using kestrow::toolkit::Language;

ChartSpec scatter(std::size_t n, std::size_t levels, bool faceted) {
  std::vector<double> x(n), y(n);
  std::vector<std::optional<std::string>> g(n);
  std::mt19937_64 rng(5);
  std::normal_distribution<double> z(0, 1);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = z(rng);
    y[i] = x[i] + z(rng);
    g[i] = "level " + std::to_string(i % levels);
  }
  ChartSpec s("scatter", ChartSize(400, 300), ChartData({Column("x", x), Column("y", y), Column("g", g)}),
              {Series(std::nullopt, std::string("x"), std::string("y"))});
  if (faceted) s.facet = FacetOptions("g");
  return s;
}

ChartSpec tiles(std::size_t side, bool faceted) {
  std::vector<double> x, y, f;
  std::vector<std::optional<std::string>> q;
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t c = 0; c < side; ++c) {
      x.push_back(static_cast<double>(c) * 10);
      y.push_back(static_cast<double>(r) * 10);
      f.push_back(static_cast<double>((r * 7 + c * 3) % 101));
      q.push_back(std::string(1, static_cast<char>('A' + (r * 2 / side) * 2 + c * 2 / side)));
    }
  }
  Series t(Series::Mark::tile, std::string("x"), std::string("y"));
  t.fill = "f";
  ChartSpec s("scatter", ChartSize(300, 300), ChartData({Column("x", x), Column("y", y), Column("f", f), Column("q", q)}),
              {t});
  s.equalAxes = true;
  if (faceted) s.facet = FacetOptions("q");
  return s;
}

void run(benchmark::State& state, const ChartSpec& s) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Drawing::init(s, Language::en()).draw().size();
  state.counters["svg_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_FacetedScatter(benchmark::State& state) { run(state, scatter(300000, 30, state.range(0) == 1)); }
void BM_FacetedTiles(benchmark::State& state) { run(state, tiles(448, state.range(0) == 1)); }

}  // namespace

// Argument 0: the same data unfaceted; 1: faceted.
BENCHMARK(BM_FacetedScatter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FacetedTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
