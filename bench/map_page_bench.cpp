// The map page's pointer commands on large layers: identify, a click and a
// dragged rectangle over 1,000,000 synthetic points and over 100,000 square
// polygons; and the drawing of 1,000,000 points as the host receives it, its
// bytes and time beside nlohmann dumping the same coordinates as one list.
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/reply.h"
#include "bench_support.h"

namespace {

using namespace kestrow;
using bench::peakRssMB;

// One application for every benchmark, in a scratch folder of its own.
app::App& application() {
  static bench::Scratch scratch;
  static std::mutex lock;
  static app::App shared(lock, [](bool) {});
  return shared;
}

// Features scattered over a 100 km square: points, or squares of 300 m.
std::shared_ptr<data::Layer> layer(data::GeometryKind kind, std::size_t count) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 100000);
  std::vector<data::Feature> features(count);
  for (data::Feature& f : features) {
    const double x = u(rng), y = u(rng);
    if (kind == data::GeometryKind::point) {
      f.parts = {{{x, y}}};
      f.bbox = data::Rect{x, y, 0, 0};
    } else {
      f.parts = {{{x, y}, {x + 300, y}, {x + 300, y + 300}, {x, y + 300}}};
      f.bbox = data::Rect{x, y, 300, 300};
    }
  }
  auto vd = std::make_shared<data::VectorData>(kind, std::vector<data::Field>{}, std::move(features),
                                               std::vector<std::vector<std::string>>(count),
                                               std::vector<std::optional<std::vector<double>>>{});
  auto made = data::Layer::make("synthetic", "synthetic.csv", std::nullopt, "CSV", std::nullopt, vd,
                                data::Rect{0, 0, 100000, 100000});
  made->updateStyle([](data::LayerStyle& s) { s.pointDisplay = data::LayerStyle::PointDisplay::points; });
  return made;
}

// The whole layer on an 800 × 800 view.
app::MapViewGeometry view() {
  return app::MapViewGeometry(toolkit::Json{{"cx", 50000}, {"cy", 50000}, {"upp", 125}, {"width", 800}, {"height", 800}},
                              false);
}

void onMap(const std::shared_ptr<data::Layer>& only) {
  app::App& a = application();
  while (!a.document.layers().empty()) a.document.remove(*a.document.layers().front());
  a.document.add(only, false);
}

void BM_Pointer(benchmark::State& state) {
  const auto kind = state.range(0) == 0 ? data::GeometryKind::point : data::GeometryKind::polygon;
  const std::size_t count = state.range(0) == 0 ? 1000000 : 100000;
  onMap(layer(kind, count));
  app::App& a = application();
  const app::MapViewGeometry v = view();
  for (auto _ : state) {
    switch (state.range(1)) {
      case 0:
        a.identify({400, 400}, v);
        break;
      case 1:
        a.select({400, 400}, {401, 401}, {}, v);
        break;
      default:
        a.select({300, 300}, {500, 500}, {}, v);
        break;
    }
    benchmark::DoNotOptimize(a.document.layers().front()->selection());
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "1e6 points " : "1e5 polygons ") +
                 (state.range(1) == 0 ? "identify" : state.range(1) == 1 ? "click" : "rectangle"));
}
BENCHMARK(BM_Pointer)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void BM_DrawingOfAMillionPoints(benchmark::State& state) {
  const auto points = layer(data::GeometryKind::point, 1000000);
  onMap(points);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = application().drawing(*points).dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_DrawingOfAMillionPoints)->Unit(benchmark::kMillisecond);

// The object alone, and the text the host receives through the reply writer.
void BM_DrawingObjectOfAMillionPoints(benchmark::State& state) {
  const auto points = layer(data::GeometryKind::point, 1000000);
  onMap(points);
  for (auto _ : state) {
    toolkit::Json d = application().drawing(*points);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DrawingObjectOfAMillionPoints)->Unit(benchmark::kMillisecond);

void BM_DrawingReplyOfAMillionPoints(benchmark::State& state) {
  const auto points = layer(data::GeometryKind::point, 1000000);
  onMap(points);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = app::replyText(application().drawing(*points));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_DrawingReplyOfAMillionPoints)->Unit(benchmark::kMillisecond);

// The floor: the same coordinates as one flat nlohmann list, dumped.
void BM_NlohmannDumpOfTheSameNumbers(benchmark::State& state) {
  const auto points = layer(data::GeometryKind::point, 1000000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    toolkit::Json list = toolkit::Json::array();
    for (const data::Feature& f : points->vector()->features()) {
      list.push_back(f.parts[0][0].x);
      list.push_back(f.parts[0][0].y);
    }
    const std::string text = list.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NlohmannDumpOfTheSameNumbers)->Unit(benchmark::kMillisecond);

}  // namespace
