// One reply of a flow step whose field list covers a layer of thousands of
// fields, with a variable catalogue of as many rows naming half of them: the
// catalogue is read once and then served from the cache, and no step of the
// build is quadratic in the fields.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "bench_support.h"
#include "app/tool_panel.h"
#include "app/workspace.h"
#include "toolkit/num.h"

namespace {

using kestrow::bench::Scratch;

namespace fs = std::filesystem;
using namespace kestrow;

// One tool, and a flow with one step that runs it. The ids must agree across the text: "run" names
// the tool, the step's "params" repeat the tool's parameter ids, and "fieldList" maps its roles to
// those same ids. The adjacent literals join with nothing between them, so each comma has to be
// inside a piece.
toolkit::ToolManifest toolset() {
  return toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"bench","name":"bench","title":{"en":"B"},"tools":[)"
      R"({"id":"bench.vars","name":"vars","title":{"en":"V"},"engine":{"kind":"morvexcore","entry":"__sleep"},)"
      R"("params":[{"id":"layer","type":"layer","label":{"en":"Layer"}},)"
      R"({"id":"y","type":"field","label":{"en":"Y"},"of":"layer"},)"
      R"({"id":"original","type":"fields","label":{"en":"O"},"of":"layer","optional":true},)"
      R"({"id":"generated","type":"fields","label":{"en":"G"},"of":"layer","optional":true},)"
      R"({"id":"catalog","type":"file","label":{"en":"C"},"optional":true}]}],)"
      R"("flow":[{"id":"vars","title":{"en":"V"},"params":["layer","y","original","generated","catalog"],)"
      R"("run":"bench.vars","fieldList":{"original":"original","generated":"generated","catalog":"catalog",)"
      R"("response":"y"}}]})");
}

std::shared_ptr<data::Layer> wide(std::size_t fieldCount, std::size_t rows) {
  std::vector<data::Field> fields(fieldCount);
  std::vector<std::optional<std::vector<double>>> numeric(fieldCount);
  std::vector<std::vector<std::string>> attributes(rows, std::vector<std::string>(fieldCount));
  for (std::size_t j = 0; j < fieldCount; ++j) {
    // The catalogue rows and the preset values of the benchmark refer to fields by these names, so
    // the pattern must match theirs.
    fields[j].name = "v" + std::to_string(j);
    fields[j].kind = data::Field::Kind::real;
    std::vector<double> v(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      // Field 0 is zero in each row; elsewhere the product wraps at 97, so row 10 of field 12
      // holds 120 % 97 = 23.
      v[i] = static_cast<double>(i * j % 97);
      attributes[i][j] = toolkit::Num::short_(v[i]);
    }
    numeric[j] = std::move(v);
  }
  std::vector<data::Feature> features(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    features[i].parts = {{data::Point{static_cast<double>(i), 0}}};
    features[i].bbox = data::Rect{static_cast<double>(i), 0, 0, 0};
  }
  auto content = std::make_shared<data::VectorData>(data::GeometryKind::point, std::move(fields), std::move(features),
                                                    std::move(attributes), std::move(numeric));
  return data::Layer::make("wide", "/data/wide.gpkg", std::nullopt, "GPKG", data::CRS::fromUserInput("EPSG:28992"),
                           content, data::Rect{0, 0, static_cast<double>(rows), 0});
}

void BM_DescribeAFieldListWithACatalogue(benchmark::State& state) {
  Scratch scratch;
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path catalogue = scratch.path / "vars.csv";
  {
    // The enclosing block closes the stream, so the rows are flushed to disk before the panel is
    // built.
    std::ofstream out(catalogue);
    out << "category,feature\n";
    // Names run over even numbers up to v(2n - 2), and only those below n exist in the layer. With
    // n = 1250, the rows v0 to v1248 match 625 fields and the other 625 rows match none. Every
    // tenth row has category X, so j = 10 writes "X,v20".
    for (std::size_t j = 0; j < n; ++j) out << (j % 10 == 0 ? "X" : "A") << ",v" << (j * 2 % (2 * n)) << "\n";
  }
  std::mutex lock;
  data::MapDocument document;
  app::Workspace workspace(document);
  app::Runner runner(workspace, document, lock);
  auto layer = wide(n, 20);
  document.add(layer, false);
  toolkit::JSONValue::Array ticked;
  // Ticks v1, v4, v7 and so on. Starting at 1 with a step of 3 leaves out v0, which is the
  // response, and mixes even names that the catalogue lists with odd ones that it doesn't.
  for (std::size_t j = 1; j < n; j += 3) ticked.emplace_back("v" + std::to_string(j));
  // Values are grouped by tool id, then by parameter id. The optional "generated" list gets no
  // value.
  std::map<std::string, toolkit::ParamValues> values{{"bench.vars",
                                                      {{"layer", toolkit::JSONValue(layer->idText())},
                                                       {"y", toolkit::JSONValue("v0")},
                                                       {"original", toolkit::JSONValue(ticked)},
                                                       {"catalog", toolkit::JSONValue(catalogue.string())}}}};
  auto panel = app::ToolPanel::makeFlow(toolset(), runner, values);
  // Set before the loop, so every timed reply is built in this state.
  panel->generatedOpen = true;
  app::UIActions actions;
  for (auto _ : state) {
    // Starts each reply with an empty registry, so that passes do comparable work.
    actions.removeAll();
    auto nodes = panel->describe(app::UI{actions});
    benchmark::DoNotOptimize(nodes);
  }
  state.SetComplexityN(state.range(0));
  // Read after the loop; a counter of 0 means that the panel holds no catalogue or one without
  // names.
  state.counters["catalogue"] = panel->catalogueRead ? static_cast<double>(panel->catalogueRead->names.size()) : 0;
}
// The largest case has four times the fields of the smallest: about 4 times the time if linear, 16
// if quadratic.
BENCHMARK(BM_DescribeAFieldListWithACatalogue)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
