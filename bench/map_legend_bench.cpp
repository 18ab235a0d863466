// The map legend: plan, column layout and page drawing of n layers with 1,000
// categories each (1 and 10 layers show the growth), and the fitting of
// labels of 10,000 and 100,000 characters. `peak_rss_MB` is the process's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/map_document.h"
#include "map/map_renderer.h"
#include "map/svg_surface.h"
#include "toolkit/unicode.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
using map::MapRenderer;

// A document of `layers` point layers, each with a legend of `labels`.
std::unique_ptr<data::MapDocument> document(std::int64_t layers, const std::vector<std::string>& labels) {
  auto doc = std::make_unique<data::MapDocument>();
  for (std::int64_t l = 0; l < layers; ++l) {
    std::vector<data::Feature> features(1);
    features[0].parts = {{map::CGPoint{0, 0}}};
    auto vd = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                                 std::move(features), std::vector<std::vector<std::string>>(1),
                                                 std::vector<std::optional<std::vector<double>>>{});
    auto layer = data::Layer::make("layer " + std::to_string(l), "/tmp/l.csv", std::nullopt, "CSV", std::nullopt, vd,
                                   map::CGRect{0, 0, 1, 1});
    doc->add(layer, false);
    data::LayerStyle style;
    style.renderer = data::LayerStyle::Renderer::categories;
    style.field = "category " + std::to_string(l);
    layer->setStyle(style);
    data::Rendering r;
    for (std::size_t i = 0; i < labels.size(); ++i)
      r.legend.push_back(data::LegendEntry{labels[i], data::RGB{0.1 * static_cast<double>(i % 10), 0.4, 0.6}});
    layer->setRendering(r);
  }
  return doc;
}

std::unique_ptr<data::MapDocument> document(std::int64_t layers) {
  std::vector<std::string> labels;
  for (int i = 0; i < 1000; ++i) labels.push_back("value " + std::to_string(i));
  return document(layers, labels);
}

void BM_LegendPlan(benchmark::State& state) {
  const auto doc = document(state.range(0));
  MapRenderer r;
  for (auto _ : state) benchmark::DoNotOptimize(r.legendPlan(*doc, 1000));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 1000);
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_LegendColumns(benchmark::State& state) {
  const auto doc = document(state.range(0));
  MapRenderer r;
  const auto plan = *r.legendPlan(*doc, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(r.legendColumns(plan, 2000, 800));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 1000);
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_LegendPage(benchmark::State& state) {
  const auto doc = document(state.range(0));
  MapRenderer r;
  r.forPrint = true;
  for (auto _ : state) {
    map::SVGSurface surface({2100, 900}, "Helvetica");
    r.drawLegend(*doc, surface, map::CGPoint{50, 850}, 2000, 800);
    benchmark::DoNotOptimize(surface.render(std::nullopt));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 1000);
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_FitLabel(benchmark::State& state) {
  std::string label;
  const char* parts[] = {"zinc ", "e\xCC\x81", "\xE5\x9C\xB0", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3"};
  for (std::int64_t i = 0; i < state.range(0); ++i) label += parts[i % 4];
  const auto font = map::NSFont::systemFont(11);
  for (auto _ : state) benchmark::DoNotOptimize(MapRenderer::fit(label, *font, 300));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["peak_rss_MB"] = peakRssMB();
}

// Twelve villages after a stem of L characters ("河北省保定市清苑区大王庄乡"
// repeated), cut to one legend room as a page's rows are: the time should
// grow as L does.
void BM_LongStemRows(benchmark::State& state) {
  const std::string base = "河北省保定市清苑区大王庄乡";
  const auto units = toolkit::graphemeClusters(base);
  std::string stem;
  for (std::int64_t n = 0; n < state.range(0); ++n) stem += units[static_cast<std::size_t>(n) % units.size()];
  std::vector<std::string> names;
  for (int i = 1; i <= 12; ++i) names.push_back(stem + "小王村" + std::to_string(i));
  std::vector<MapRenderer::RowRoom> rows;
  for (const std::string& n : names) rows.push_back({n, 200, 200});
  const auto font = map::NSFont::systemFont(11);
  for (auto _ : state) benchmark::DoNotOptimize(MapRenderer::cutRowsAnew(rows, {}, *font));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 12);
  state.counters["peak_rss_MB"] = peakRssMB();
}

// Five names of L characters, Latin and Chinese mixed, that part only in
// their middle ("…第3段 reach 3…"), cut to one legend room: the time should
// grow as L does.
std::vector<std::string> middlePartNames(std::int64_t length) {
  const auto units = toolkit::graphemeClusters("长江流域 monitoring 监测 network ");
  std::string half;
  for (std::int64_t n = 0; n < length / 2; ++n) half += units[static_cast<std::size_t>(n) % units.size()];
  std::vector<std::string> names;
  for (int i = 1; i <= 5; ++i) names.push_back(half + "第" + std::to_string(i) + "段 reach " + std::to_string(i) + " " + half);
  return names;
}

void BM_MiddlePartRows(benchmark::State& state) {
  const std::vector<std::string> names = middlePartNames(state.range(0));
  std::vector<MapRenderer::RowRoom> rows;
  for (const std::string& n : names) rows.push_back({n, 200, 200});
  const auto font = map::NSFont::systemFont(11);
  for (auto _ : state) benchmark::DoNotOptimize(MapRenderer::cutRowsAnew(rows, {}, *font));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
  state.counters["peak_rss_MB"] = peakRssMB();
}

// The same names as a page's legend draws them, its columns chosen.
void BM_MiddlePartPage(benchmark::State& state) {
  const auto doc = document(1, middlePartNames(state.range(0)));
  MapRenderer r;
  r.forPrint = true;
  for (auto _ : state) {
    map::SVGSurface surface({420, 320}, "Helvetica");
    r.drawLegend(*doc, surface, map::CGPoint{10, 310}, 400, 300);
    benchmark::DoNotOptimize(surface.render(std::nullopt));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
  state.counters["peak_rss_MB"] = peakRssMB();
}

// Eight Chinese names of 8,200 characters ("华北平原农田灌溉区" repeated)
// that part in one character after the first 4,000, drawn in a legend as
// narrow as a 90 × 60 mm page gives (range 0: its width in points); an
// English legend of names as long takes as little time.
std::vector<std::string> chineseMiddleNames(bool chinese) {
  const auto units = toolkit::graphemeClusters(chinese ? "华北平原农田灌溉区" : "North China Plain farmland irrigation ");
  std::string run;
  for (std::size_t n = 0; n < 4200; ++n) run += units[n % units.size()];
  const std::string head = chinese ? run.substr(0, 4000 * 3) : run.substr(0, 4000);
  std::vector<std::string> names;
  for (const char* place : {"子", "丑", "寅", "卯", "辰", "巳", "午", "未"}) {
    const std::string p = chinese ? std::string(place) : std::string(" Zone") + std::to_string(names.size() + 1) + " ";
    names.push_back(head + p + run);
  }
  return names;
}

void BM_LongChinesePage(benchmark::State& state) {
  const auto doc = document(1, chineseMiddleNames(state.range(1) != 0));
  MapRenderer r;
  r.forPrint = true;
  const auto room = static_cast<double>(state.range(0));
  for (auto _ : state) {
    map::SVGSurface surface({room + 20, 180}, "Helvetica");
    r.drawLegend(*doc, surface, map::CGPoint{10, 170}, room, 160);
    benchmark::DoNotOptimize(surface.render(std::nullopt));
  }
  state.SetItemsProcessed(state.iterations() * 8 * 8200);
  state.counters["peak_rss_MB"] = peakRssMB();
}

// The same names' rows cut afresh, as the first request that lays them out
// cuts them (a drag or a zoom of a map panel then finds them cut).
void BM_LongChineseRows(benchmark::State& state) {
  const std::vector<std::string> names = chineseMiddleNames(state.range(1) != 0);
  std::vector<MapRenderer::RowRoom> rows;
  for (std::size_t i = 0; i < 2; ++i) rows.push_back({names[i], static_cast<double>(state.range(0)) - 30, static_cast<double>(state.range(0))});
  const std::vector<std::string_view> others(names.begin() + 2, names.end());
  const auto font = map::NSFont::systemFont(9);
  for (auto _ : state) benchmark::DoNotOptimize(MapRenderer::cutRowsAnew(rows, others, *font));
  state.SetItemsProcessed(state.iterations() * 8 * 8200);
  state.counters["peak_rss_MB"] = peakRssMB();
}

}  // namespace

BENCHMARK(BM_LongChineseRows)->Args({110, 1})->Args({110, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongChinesePage)->Args({110, 1})->Args({110, 0})->Args({250, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiddlePartPage)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiddlePartRows)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongStemRows)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegendPlan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegendColumns)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegendPage)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitLabel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
