// Replies of a project with a long run history, through kestrow_call as a
// host sends them: the state, choosing the tool whose runs the history holds,
// and ticking a history box. Each must stay well under 20 ms with 1,000 runs,
// and must not grow with the map either: the layer cases give every run the
// derived layer an opgd run leaves on the map (the Meuse samples with their
// strata, in the run's folder, coloured by a ramp as a new field is).
#include <benchmark/benchmark.h>

#include <gdal_utils.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/kestrow.h"
#include "data/data_source.h"
#include "data/symbology.h"
#include "project/testing_project.h"
#include "project/timestamp.h"

namespace {

namespace fs = std::filesystem;
namespace project = kestrow::project;
using kestrow::app::Bridge;

// The Meuse samples as a GeoPackage, made once with GDAL from the tutorial's table.
fs::path meuseGeoPackage(const fs::path& folder) {
  const fs::path out = folder / "meuse.gpkg";
  const char* open[] = {"X_POSSIBLE_NAMES=x", "Y_POSSIBLE_NAMES=y", "AUTODETECT_TYPE=YES", nullptr};
  GDALDatasetH source = GDALOpenEx(KESTROW_SOURCE_DIR "/tools/opgd/tutorial/meuse.csv", GDAL_OF_VECTOR, nullptr,
                                   open, nullptr);
  char* args[] = {const_cast<char*>("-a_srs"), const_cast<char*>("EPSG:28992"), const_cast<char*>("-nln"),
                  const_cast<char*>("strata"), nullptr};
  GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(args, nullptr);
  GDALDatasetH written = GDALVectorTranslate(out.c_str(), nullptr, 1, &source, options, nullptr);
  GDALVectorTranslateOptionsFree(options);
  if (written) GDALClose(written);
  GDALClose(source);
  return out;
}

struct History {
  project::testing::TempFolder home;
  std::string folder;

  History(std::int64_t runs, bool layers) {
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    ::setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    call(R"({"op":"new_project"})");
    auto& app = Bridge::session().app();
    auto& workspace = app.workspace;
    const fs::path meuse = layers ? meuseGeoPackage(home.path()) : fs::path();
    for (std::int64_t i = 0; i < runs; ++i) {
      const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
      const auto at = workspace.bundle().makeRunFolder("opgd", date);
      std::vector<project::OutputRecord> outputs;
      if (layers) {
        fs::create_directories(at / "outputs");
        fs::copy_file(meuse, at / "outputs/strata.gpkg");
        auto layer = kestrow::data::DataSource::loadVector(at / "outputs/strata.gpkg", "strata",
                                                            app.document.displayCRS(), std::nullopt, {});
        layer->name = "strata " + std::to_string(i + 1);
        layer->derived = kestrow::data::Layer::Derived{at.filename().string(), "strata"};
        layer->updateStyle([](kestrow::data::LayerStyle& s) {
          s.renderer = kestrow::data::LayerStyle::Renderer::ramp;
          s.field = "zinc";
          s.palette = "YlOrRd";
        });
        kestrow::data::Symbology::applyOrPlain(*layer);
        app.document.add(layer, true);
        outputs.emplace_back("strata", kestrow::toolkit::OutputType::field, "outputs/strata.gpkg", layer->idText());
      }
      workspace.writeRun(project::RunRecord(project::RunRecord::Tool("opgd", "1"),
                                            project::RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore,
                                                                           "opgd", std::nullopt),
                                            date, 1.5, project::RunRecord::Status::ok, {}, {}, std::move(outputs)),
                         at);
      folder = at.string();
    }
  }
  static void call(const std::string& request) {
    char* reply = kestrow_call(request.c_str(), nullptr, nullptr);
    benchmark::DoNotOptimize(reply);
    kestrow_free(reply);
  }
};

// Runs without layers, and runs that each left a layer on the map.
void historyCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"runs", "layers"})->Args({1000, 0})->Args({10, 0})->Args({300, 1})->Args({1000, 1});
  b->Unit(benchmark::kMillisecond);
}

void BM_StateWithRunHistory(benchmark::State& state) {
  History history(state.range(0), state.range(1) != 0);
  for (auto _ : state) History::call(R"({"op":"state"})");
}
BENCHMARK(BM_StateWithRunHistory)->Apply(historyCases);

void BM_ChooseToolWithRunHistory(benchmark::State& state) {
  History history(state.range(0), state.range(1) != 0);
  for (auto _ : state) History::call(R"({"op":"tool","tool":"opgd"})");
}
BENCHMARK(BM_ChooseToolWithRunHistory)->Apply(historyCases);

void BM_TickAHistoryBoxWithRunHistory(benchmark::State& state) {
  History history(state.range(0), state.range(1) != 0);
  const std::string tick = R"({"op":"history_check","folder":")" + history.folder + R"("})";
  for (auto _ : state) History::call(tick);
}
BENCHMARK(BM_TickAHistoryBoxWithRunHistory)->Apply(historyCases);

}  // namespace
