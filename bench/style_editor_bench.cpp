// The style editor's panel of a layer with 1,000 fields under a categories
// style, as every reply builds it: the field popup's display names over all
// fields, the palette rows over the whole table, the colour popups.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/style_editor.h"
#include "app/ui.h"
#include "app/ui_actions.h"
#include "data/map_document.h"
#include "data/symbology.h"

namespace {

namespace data = kestrow::data;
using kestrow::app::StyleEditor;

constexpr std::size_t kFields = 1000;
constexpr std::size_t kFeatures = 2000;

// Long field names that share their first characters, so the display names
// have to be numbered.
std::shared_ptr<data::Layer> wideLayer() {
  std::vector<data::Field> fields;
  std::vector<std::optional<std::vector<double>>> numeric(kFields);
  std::vector<std::vector<std::string>> attributes(kFeatures, std::vector<std::string>(kFields));
  std::vector<data::Feature> features(kFeatures);
  for (std::size_t f = 0; f < kFields; ++f) {
    const bool text = f % 4 == 0;
    fields.push_back({"survey_variable_measured_" + std::to_string(f), text ? data::Field::Kind::string
                                                                            : data::Field::Kind::real});
    if (!text) numeric[f] = std::vector<double>(kFeatures);
    for (std::size_t r = 0; r < kFeatures; ++r) {
      if (text) {
        attributes[r][f] = "class " + std::to_string((r * 7 + f) % 9);
      } else {
        (*numeric[f])[r] = static_cast<double>((r * 31 + f) % 1000) / 10;
        attributes[r][f] = std::to_string((*numeric[f])[r]);
      }
    }
  }
  for (std::size_t r = 0; r < kFeatures; ++r) {
    features[r].parts = {{data::Point{static_cast<double>(r % 50), static_cast<double>(r / 50)}}};
  }
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::point, std::move(fields), std::move(features),
                                               std::move(attributes), std::move(numeric));
  auto layer = data::Layer::make("wide", "wide.csv", std::nullopt, "CSV", std::nullopt, vd, data::Rect{0, 0, 50, 40});
  data::LayerStyle style;
  style.renderer = data::LayerStyle::Renderer::categories;
  style.field = "survey_variable_measured_0";
  style.palette = "Set3";
  data::Symbology::install(data::Symbology::compute(layer->content, style), *layer);
  return layer;
}

void BM_StyleEditorDescribeWideCategories(benchmark::State& state) {
  data::MapDocument document;
  auto layer = wideLayer();
  auto editor = StyleEditor::make(document);
  editor->show(layer);
  kestrow::app::UIActions actions;
  for (auto _ : state) {
    actions.removeAll();
    benchmark::DoNotOptimize(editor->describe(kestrow::app::UI{actions}));
  }
  state.counters["fields"] = static_cast<double>(kFields);
}
BENCHMARK(BM_StyleEditorDescribeWideCategories)->Unit(benchmark::kMillisecond);

}  // namespace
