// The chart page's list over many shown runs, the variable list of a large
// family, whose member titles are read from the head of each chart file, and
// the replies of a page that shows an 11 MB drawing (a run's map of 180,000
// samples).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/chart_page.h"
#include "project/testing_project.h"
#include "project/timestamp.h"

namespace {

namespace fs = std::filesystem;
using kestrow::app::ChartPage;
using kestrow::app::Workspace;
using kestrow::project::OutputRecord;
using kestrow::project::RunRecord;
using kestrow::project::Timestamp;

std::string chart(const std::string& title, std::size_t padding) {
  std::string text = R"({"schema":"kestrow.chart/1","kind":"bar","title":{"en":")" + title + R"(","zh":")" + title +
                     R"("},"size":{"width":90,"height":70},"data":{"columns":[{"name":"c","strings":["a","b"]},)"
                     R"({"name":"v","numbers":[1,2]},{"name":"pad","strings":[")" +
                     std::string(padding, 'p') + R"(",null]}]},"series":[{"mark":"bar","x":"c","y":"v"}]})";
  return text;
}

struct Bench {
  kestrow::project::testing::TempFolder home;
  kestrow::data::MapDocument document;
  std::unique_ptr<Workspace> workspace;
  std::shared_ptr<ChartPage> page;

  Bench() {
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    ::setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    workspace = std::make_unique<Workspace>(document);
    page = ChartPage::make(document, *workspace);
  }
  // Charts 0..count-1 of one run; ids with "_k" form one family.
  void run(int index, int count, bool family, std::size_t padding) {
    const auto date = Timestamp::Seconds(std::chrono::seconds(1700000000 + index));
    const fs::path folder = workspace->bundle().makeRunFolder("bench", date);
    std::vector<OutputRecord> outputs;
    for (int i = 0; i < count; ++i) {
      const std::string id = family ? "f_" + std::to_string(i + 1) : "c" + std::to_string(i);
      std::ofstream(folder / (id + ".json")) << chart("Risk: v" + std::to_string(i), padding);
      outputs.emplace_back(id, kestrow::toolkit::OutputType::chart, id + ".json", std::nullopt);
    }
    RunRecord record(RunRecord::Tool("bench", "1"),
                     RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore, "bench", std::nullopt), date,
                     1.0, RunRecord::Status::ok, {}, {}, std::move(outputs));
    workspace->writeRun(record, folder);
  }
};

void BM_ChartPageReload300Runs(benchmark::State& state) {
  Bench b;
  for (int r = 0; r < 300; ++r) b.run(r, 22, false, 0);
  for (auto _ : state) {
    b.page->reload();
    benchmark::DoNotOptimize(b.page->choices.size());
  }
}
BENCHMARK(BM_ChartPageReload300Runs)->Unit(benchmark::kMillisecond);

// The same time for 500 KB and 5 MB members: only each file's head is read.
void BM_ChartPageFamilyVariables40(benchmark::State& state) {
  Bench b;
  b.run(0, 40, true, static_cast<std::size_t>(state.range(0)));
  b.page->reload();
  for (auto _ : state) {
    b.page->rebuildVariables(0);
    benchmark::DoNotOptimize(b.page->variableTitles.size());
  }
}
BENCHMARK(BM_ChartPageFamilyVariables40)->Arg(500'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

// A box chart of a large layer: 100,000 features in 300 categories whose
// 30-character names the chart shortens. Hover must stay interactive: the
// first pointer event after a render finds every category's label once; the
// ones after it reuse them.
struct BoxLayer : Bench {
  std::optional<kestrow::app::SVGGeometry::Point> at;
  BoxLayer() {
    using kestrow::data::Field;
    constexpr std::size_t features = 100'000, names = 300;
    std::vector<std::vector<std::string>> rows(features);
    std::vector<double> values(features);
    for (std::size_t i = 0; i < features; ++i) {
      std::string name = "category number " + std::to_string(i % names);
      name.resize(30, '_');
      rows[i] = {name, std::to_string(i % 97)};
      values[i] = static_cast<double>(i % 97);
    }
    auto data = std::make_shared<kestrow::data::VectorData>(
        kestrow::data::GeometryKind::point,
        std::vector<Field>{{"zone", Field::Kind::string}, {"v", Field::Kind::real}},
        std::vector<kestrow::data::Feature>(features), std::move(rows),
        std::vector<std::optional<std::vector<double>>>{std::nullopt, std::move(values)});
    auto layer = kestrow::data::Layer::make("zones", "zones.csv", std::nullopt, "CSV", std::nullopt, data,
                                            kestrow::data::Rect::null());
    document.add(layer, false);
    page->layerID = layer->idText();
    page->kind = "box";
    page->xField = "zone";
    page->yField = "v";
    page->reload();
    page->selected = static_cast<std::int64_t>(page->choices.size()) - 1;
    page->render();
    const auto found = page->positions();
    if (found.size() == names) at = found[names / 2].point;
  }
  void hover(benchmark::State& state) {
    const auto category = page->category(*at, 4);
    if (!category) state.SkipWithError("no category under the pointer");
    benchmark::DoNotOptimize(page->tooltip(*category));
  }
};

void BM_ChartPageHoverLargeBox(benchmark::State& state) {
  BoxLayer b;
  if (!b.at) state.SkipWithError("the box chart did not draw its categories");
  for (auto _ : state) {
    if (b.at) b.hover(state);
  }
}
BENCHMARK(BM_ChartPageHoverLargeBox)->Unit(benchmark::kMillisecond);

void BM_ChartPageFirstHoverAfterRenderLargeBox(benchmark::State& state) {
  BoxLayer b;
  if (!b.at) state.SkipWithError("the box chart did not draw its categories");
  for (auto _ : state) {
    b.page->positionCache.reset();
    if (b.at) b.hover(state);
  }
}
BENCHMARK(BM_ChartPageFirstHoverAfterRenderLargeBox)->Unit(benchmark::kMillisecond);

// A run's map chart of `n` samples over a 40 × 30 km field in EPSG:28992,
// coloured by a value: about 61 bytes of drawing a sample.
std::string mapChart(std::size_t n) {
  std::string x, y, v;
  std::uint64_t state = 88172645463325252ull;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char* comma = i ? "," : "";
    x += comma + std::to_string(180000 + 40000 * next());
    y += comma + std::to_string(330000 + 30000 * next());
    v += comma + std::to_string(next());
  }
  return R"({"schema":"kestrow.chart/1","kind":"scatter","title":{"en":"Samples","zh":"样本"},)"
         R"("size":{"width":160,"height":120},"data":{"columns":[{"name":"x","numbers":[)" +
         x + R"(]},{"name":"y","numbers":[)" + y + R"(]},{"name":"v","numbers":[)" + v +
         R"(]}]},"series":[{"mark":"point","x":"x","y":"y","fill":"v"}],"palette":{"name":"YlGnBu"},"equalAxes":true,)"
         R"("map":{"units":"metres","crs":"EPSG:28992","bare":true,"northArrow":true,"scaleBar":true}})";
}

// The page on show with the drawing of one run's map. Case 0: a reply when
// nothing changed (the page follows the map, then writes its dictionary for a
// host that holds the drawing); 1: the same for a host that does not (the
// drawing travels); 2: the page drawn again for an unchanged run chart (a
// tick in the history), its drawing taken back from the kept one.
struct MapDrawing : Bench {
  std::optional<std::string> sent;
  explicit MapDrawing(std::size_t samples) {
    const auto date = Timestamp::Seconds(std::chrono::seconds(1700000000));
    const fs::path folder = workspace->bundle().makeRunFolder("bench", date);
    std::ofstream(folder / "map.json") << mapChart(samples);
    RunRecord record(RunRecord::Tool("bench", "1"),
                     RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore, "bench", std::nullopt), date,
                     1.0, RunRecord::Status::ok, {}, {},
                     {OutputRecord("map", kestrow::toolkit::OutputType::chart, "map.json", std::nullopt)});
    workspace->writeRun(record, folder);
    // As a finished run leaves the page: the run shown, its chart drawn.
    page->show(folder.filename().string());
    benchmark::DoNotOptimize(page->page(&sent));
  }
};

void BM_ChartPageElevenMBDrawing(benchmark::State& state) {
  MapDrawing b(180'000);
  const std::optional<std::string>& shown = b.page->svg;
  if (!shown || shown->size() < 10'000'000) {
    const std::string said = "the map did not draw 10 MB: " + std::to_string(shown ? shown->size() : 0) + " bytes, " +
                             std::to_string(b.page->choices.size()) + " choices, status " + b.page->statusText;
    state.SkipWithError(said.c_str());
  }
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        b.page->followChanges();
        benchmark::DoNotOptimize(b.page->page(&b.sent));
        break;
      case 1: {
        std::optional<std::string> none;
        b.page->followChanges();
        benchmark::DoNotOptimize(b.page->page(&none));
        break;
      }
      default:
        b.page->render();
        benchmark::DoNotOptimize(b.page->page(&b.sent));
        break;
    }
  }
  state.counters["svg_MB"] = shown ? static_cast<double>(shown->size()) / 1e6 : 0;
}
BENCHMARK(BM_ChartPageElevenMBDrawing)->ArgName("case")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
