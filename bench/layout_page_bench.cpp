// The print layout page over a 100,000-point layer: the reply of a four-panel
// page (one SVG render and the frames), and a drag, which needs the frames
// alone and renders nothing.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/layout_page.h"
#include "data/csv_import.h"
#include "data/gdal_env.h"
#include "project/testing_project.h"

namespace {

namespace fs = std::filesystem;
using kestrow::app::LayoutController;
using kestrow::app::Workspace;
using kestrow::map::Layout;

// Each call of a benchmark function builds its own, outside the timed loop. The controller and
// workspace are declared after the document they refer to and so are destroyed before it.
struct Bench {
  kestrow::project::testing::TempFolder home;
  kestrow::data::MapDocument document;
  std::unique_ptr<Workspace> workspace;
  std::shared_ptr<LayoutController> controller;

  explicit Bench(std::int64_t points) {
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    kestrow::data::GDALEnv::setUp();
    const fs::path csv = home.path() / "points.csv";
    {
      std::ofstream out(csv);
      out << "x,y,v\n";
      for (std::int64_t i = 0; i < points; ++i) {
        // Row 1 is x = 178000 + 7919 % 4000 = 181919, y = 329000 + 104729 % 5000 = 333729, v = 1.
        // The index is 64-bit because 99,999 × 104,729 does not fit in 32 bits.
        out << 178000 + (i * 7919) % 4000 << "," << 329000 + (i * 104729) % 5000 << "," << i % 97 << "\n";
      }
    }
    workspace = std::make_unique<Workspace>(document);
    document.add(kestrow::data::CSVImport::load(csv, "x", "y", kestrow::data::CRS::fromUserInput("EPSG:28992"),
                                                std::nullopt),
                 false);
    controller = LayoutController::make(document, *workspace);
    // The template and zoom are set once here, so both benchmarks start from the same four-panel
    // page.
    controller->updateLayout([](Layout& l) { l.templ = Layout::Template::twoByTwo; });
    controller->zoom(1, 3);
  }
};

void BM_LayoutPage(benchmark::State& state) {
  Bench bench(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(bench.controller->page());
}
BENCHMARK(BM_LayoutPage)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LayoutDrag(benchmark::State& state) {
  Bench bench(state.range(0));
  // One controller takes all the drags, so what a drag changes carries over to the next. page() is
  // not called, which keeps its render out of the time.
  for (auto _ : state) bench.controller->drag(1, 1);
}
BENCHMARK(BM_LayoutDrag)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
