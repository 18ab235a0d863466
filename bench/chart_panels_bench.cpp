// Multi-panel figures at the sizes users draw: a free layout of 12 map panels
// of 10,000 polygons each, a 3 × 4 grid of the same maps with one shared key,
// and the worker's three-column opgd feature figure. Each reports the time per
// figure and its ratio to the sum of rendering its panels one by one
// ("ratio"), and how many rings columns the figure parsed per panel ("parses").
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/svg_renderer.h"

namespace {

using namespace kestrow::charts;
using kestrow::toolkit::Language;
using Clock = std::chrono::steady_clock;

// A 100 × 100 lattice of unit squares (metres) with one value per square.
ChartData lattice(std::size_t side) {
  std::vector<std::optional<std::string>> rings;
  rings.reserve(side * side);
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t c = 0; c < side; ++c) {
      const std::string x0 = std::to_string(c * 100), x1 = std::to_string(c * 100 + 100);
      const std::string y0 = std::to_string(r * 100), y1 = std::to_string(r * 100 + 100);
      rings.emplace_back(x0 + " " + y0 + "," + x1 + " " + y0 + "," + x1 + " " + y1 + "," + x0 + " " + y1 + "," + x0 +
                         " " + y0);
    }
  }
  return ChartData({Column("rings", rings)});
}

ChartSpec mapPanel(std::size_t side, std::size_t k) {
  std::vector<double> v(side * side);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>((i * (7 + k)) % 97);
  ChartSpec p("scatter", ChartSize(60, 60), ChartData({Column("v", v)}), {});
  Series fill(Series::Mark::polygon);
  fill.rings = "rings";
  fill.fill = "v";
  p.series = {fill};
  p.palette = PaletteRef("YlGnBu");
  p.fillScale = FillScale(std::nullopt, 0, 100);
  p.map = MapStyle(true, std::nullopt, std::nullopt, MapStyle::Units::metres, std::nullopt, std::nullopt, std::nullopt);
  p.title = LocalizedText::same("Panel " + std::to_string(k + 1));
  return p;
}

ChartSpec maps(std::size_t panels, std::size_t side) {
  ChartSpec f("panels", ChartSize(190, 150), lattice(side), {});
  f.schema = std::string(ChartSpec::schemaID);
  std::vector<ChartSpec> list;
  for (std::size_t k = 0; k < panels; ++k) list.push_back(mapPanel(side, k));
  f.panels = std::move(list);
  return f;
}

// Each panel on its own page, with the figure's columns it would be handed.
std::vector<ChartSpec> singles(const ChartSpec& figure) {
  std::vector<ChartSpec> out;
  for (ChartSpec p : *figure.panels) {
    for (const Column& c : figure.data.columns) {
      bool otherRings = false;
      for (const ChartSpec& q : *figure.panels) {
        for (const Series& s : q.series) otherRings |= s.rings == c.name;
      }
      bool ownRings = false;
      for (const Series& s : p.series) ownRings |= s.rings == c.name;
      if (!otherRings || ownRings) p.data.columns.push_back(c);
    }
    out.push_back(std::move(p));
  }
  return out;
}

void run(benchmark::State& state, const ChartSpec& figure) {
  const auto parts = singles(figure);
  const auto t0 = Clock::now();
  for (const ChartSpec& p : parts) benchmark::DoNotOptimize(SVGRenderer::render(p, Language::en()));
  const double alone = std::chrono::duration<double>(Clock::now() - t0).count();
  double spent = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    bytes = SVGRenderer::render(figure, Language::en()).size();
    spent += std::chrono::duration<double>(Clock::now() - a).count();
  }
  state.counters["ratio"] = spent / static_cast<double>(state.iterations()) / alone;
  state.counters["svg_MB"] = static_cast<double>(bytes) / 1e6;
  // Parses of the rings per panel drawing: the measurement copies share one cache.
  Drawing d = Drawing::init(parts.front(), Language::en());
  std::vector<Drawing> one{d};
  Drawing::panelFits(one, std::nullopt);
  state.counters["parses"] = static_cast<double>(d.polygonCache->parses);
}

void BM_FreeLayoutOf12Maps(benchmark::State& state) {
  ChartSpec f = maps(12, 100);
  f.panelLayout = std::vector<std::string>{"a b c d", "e f g h", "i j k l"};
  f.panelMaxWidth = 250;
  run(state, f);
}
BENCHMARK(BM_FreeLayoutOf12Maps)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GridOf12MapsWithAKey(benchmark::State& state) {
  ChartSpec f = maps(12, 100);
  f.panelColumns = 4;
  f.panelKey = PanelKey(kestrow::toolkit::LocalizedText::same("Key"), std::nullopt, true, true);
  run(state, f);
}
BENCHMARK(BM_GridOf12MapsWithAKey)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpgdFeatureFigure(benchmark::State& state) {
  std::ifstream in(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gd/testdata/opgd_feature_3col.json",
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  run(state, ChartSpec::decode(ss.str()));
}
BENCHMARK(BM_OpgdFeatureFigure)->Unit(benchmark::kMillisecond);

}  // namespace
