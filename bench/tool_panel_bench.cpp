// One reply of the tool panel: `describe` of a form of nine field-list
// parameters over one layer of many fields, so each field is titled, ticked
// and registered nine times. The time per reply should grow with the fields,
// not with their square.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <mutex>

#include "bench_support.h"
#include "app/tool_panel.h"
#include "app/workspace.h"
#include "toolkit/num.h"

namespace {

using kestrow::bench::Scratch;

namespace fs = std::filesystem;
using namespace kestrow;

// Builds the manifest as text and decodes it. The nine lists f0 to f8 each refer through "of" to
// the id of the layer parameter, so that id must stay the same in both places.
toolkit::ToolManifest form() {
  std::string params = R"({"id":"layer","type":"layer","label":{"en":"Layer"}})";
  for (int i = 0; i < 9; ++i) {
    // Each piece brings its own leading comma, which works because the layer parameter comes
    // first.
    params += R"(,{"id":"f)" + std::to_string(i) + R"(","type":"fields","label":{"en":"Fields"},"of":"layer"})";
  }
  return toolkit::ToolManifest::decode(R"({"schema":"kestrow.tool/1","id":"bench","name":"bench","title":{"en":"B"},)"
                                       R"("params":[)" + params + "]}");
}

// Field names long enough to be shortened, and every tenth field with a gap.
std::shared_ptr<data::Layer> wide(std::size_t fieldCount, std::size_t rows) {
  // The same cells are held twice: numbers by field, then row, and texts by row, then field. Both
  // must be sized before the loops index them.
  std::vector<data::Field> fields(fieldCount);
  std::vector<std::optional<std::vector<double>>> numeric(fieldCount);
  std::vector<std::vector<std::string>> attributes(rows, std::vector<std::string>(fieldCount));
  for (std::size_t j = 0; j < fieldCount; ++j) {
    fields[j].name = "covariate_with_a_long_name_" + std::to_string(j);
    fields[j].kind = data::Field::Kind::real;
    std::vector<double> v(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      // The gap sits in row 0 of fields 0, 10, 20 and so on. Other cells hold (i * j) % 97, so row
      // 3 of field 50 gets 150 % 97 = 53.
      v[i] = j % 10 == 0 && i == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i * j % 97);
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

void BM_DescribeNineFieldListsOfAWideLayer(benchmark::State& state) {
  Scratch scratch;
  std::mutex lock;
  data::MapDocument document;
  app::Workspace workspace(document);
  // Declared after the workspace, document and lock it is given, so it is destroyed before them.
  app::Runner runner(workspace, document, lock);
  // The row count is fixed at 50, so only the number of fields changes between cases.
  auto layer = wide(static_cast<std::size_t>(state.range(0)), 50);
  document.add(layer, false);
  // Selects the layer by its id text, under the parameter id that form() declares.
  toolkit::ParamValues values{{"layer", toolkit::JSONValue(layer->idText())}};
  auto panel = app::ToolPanel::make(form(), runner, values);
  app::UIActions actions;
  for (auto _ : state) {
    // Without this the actions of earlier replies would pile up, and the counter after the loop
    // would depend on the number of iterations.
    actions.removeAll();
    auto nodes = panel->describe(app::UI{actions});
    benchmark::DoNotOptimize(nodes);
  }
  state.SetComplexityN(state.range(0));
  state.counters["actions"] = static_cast<double>(actions.count());
}
// Fields double from case to case, so linear work doubles in time while quadratic work quadruples.
BENCHMARK(BM_DescribeNineFieldListsOfAWideLayer)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
