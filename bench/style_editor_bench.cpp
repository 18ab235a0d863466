// The style editor's panel of a layer with 1,000 fields under a categories
// style, as every reply builds it: the field popup's display names over all
// fields, the palette rows over the whole table, the colour popups. And its
// graduated path at 100,000 points: natural breaks computed the first time,
// and the same breaks asked for again, as choosing the renderer, the field,
// the method, switching the display system or opening the project does.
#include <memory>
#include <random>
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
  data::Symbology::install(data::Symbology::compute(layer->content(), style), *layer);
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

// Points with two numeric fields whose values a seed draws.
std::shared_ptr<data::Layer> largeLayer(std::size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::lognormal_distribution<double> skewed(3, 1);
  std::vector<std::optional<std::vector<double>>> numeric(2, std::vector<double>(n));
  std::vector<std::vector<std::string>> attributes(n, std::vector<std::string>(2));
  std::vector<data::Feature> features(n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t f = 0; f < 2; ++f) {
      (*numeric[f])[r] = skewed(random);
      attributes[r][f] = std::to_string((*numeric[f])[r]);
    }
    features[r].parts = {{data::Point{static_cast<double>(r % 400), static_cast<double>(r / 400)}}};
  }
  auto vd = std::make_shared<data::VectorData>(
      data::GeometryKind::point, std::vector<data::Field>{{"first", data::Field::Kind::real}, {"wanted", data::Field::Kind::real}},
      std::move(features), std::move(attributes), std::move(numeric));
  return data::Layer::make("large", "large.csv", std::nullopt, "CSV", std::nullopt, vd,
                           data::Rect{0, 0, 400, static_cast<double>(n / 400)});
}

data::LayerStyle natural(const std::string& field) {
  data::LayerStyle style;
  style.renderer = data::LayerStyle::Renderer::graduated;
  style.field = field;
  style.method = data::LayerStyle::Method::natural;
  style.palette = "YlGnBu";
  return style;
}

// The first natural breaks of a field: values no earlier iteration classified.
void BM_StyleEditorGraduatedFirstBreaks(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  data::MapDocument document;
  auto editor = StyleEditor::make(document);
  unsigned seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto layer = largeLayer(n, seed++);
    document.add(layer, false);
    editor->show(layer);
    state.ResumeTiming();
    editor->apply(natural("wanted"), layer);
    state.PauseTiming();
    document.remove(*layer);
    state.ResumeTiming();
  }
  state.counters["features"] = static_cast<double>(n);
}
BENCHMARK(BM_StyleEditorGraduatedFirstBreaks)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same values, method and classes again: remembered breaks, then the
// classes, colours and legend of every feature.
void BM_StyleEditorGraduatedSameBreaksAgain(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  data::MapDocument document;
  auto layer = largeLayer(n, 20261228);
  document.add(layer, false);
  auto editor = StyleEditor::make(document);
  editor->show(layer);
  editor->apply(natural("wanted"), layer);
  for (auto _ : state) editor->apply(natural("wanted"), layer);
  state.counters["features"] = static_cast<double>(n);
}
BENCHMARK(BM_StyleEditorGraduatedSameBreaksAgain)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
