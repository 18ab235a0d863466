// Layer charts over a large map layer (one pass per field), reading a large
// drawn chart back beside pugixml's bare parse, and one hit test on a cached
// geometry.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <pugixml.hpp>

#include "app/attribute_table.h"
#include "app/chart_page.h"
#include "app/svg_geometry.h"
#include "project/testing_project.h"

namespace {

using kestrow::app::ChartPage;
using kestrow::app::SVGGeometry;
using kestrow::app::Workspace;
namespace data = kestrow::data;

constexpr std::size_t kPoints = 1'000'000;
// The text field sits at the last index, 19. BM_LinkTargetEveryField relies on that place to make
// the search run through all the numeric fields first.
constexpr std::size_t kFields = 20;

// 19 numeric fields of whole and fractional numbers, then a text field of
// 50 categories.
std::shared_ptr<data::VectorData> bigLayer() {
  // The seed is fixed and the values are drawn column by column, so every run charts the same
  // layer. Reordering the draws changes the data and makes older timings incomparable.
  std::mt19937_64 random(42);
  std::vector<data::Field> fields;
  // Runs parallel to `fields`: entry f holds the numbers of field f, or nullopt where the field is
  // text.
  std::vector<std::optional<std::vector<double>>> numeric;
  std::vector<std::vector<std::string>> rows(kPoints, std::vector<std::string>(kFields));
  for (std::size_t f = 0; f + 1 < kFields; ++f) {
    fields.push_back({"n" + std::to_string(f), data::Field::Kind::real});
    std::vector<double> values(kPoints);
    for (std::size_t r = 0; r < kPoints; ++r) {
      // Odd fields take whole numbers from 0 to 99, so a million rows share at most 100 values.
      // Even fields take up to 100,000 distinct fractions: a draw of 10 gives 10 / 7 = 1.428…, the
      // largest is 99999 / 7 = 14285.57….
      values[r] = f % 2 ? static_cast<double>(random() % 100) : static_cast<double>(random() % 100000) / 7;
      // The cell text is made from the number just stored, so the text and numeric forms of a row
      // agree.
      rows[r][f] = kestrow::app::attributeCellText(values[r]);
    }
    numeric.emplace_back(std::move(values));
  }
  fields.push_back({"zone", data::Field::Kind::string});
  // Keeps the indices of `numeric` in step with `fields`; without it the text field would have no
  // entry.
  numeric.emplace_back(std::nullopt);
  for (std::size_t r = 0; r < kPoints; ++r) rows[r][kFields - 1] = "Zone " + std::to_string(random() % 50);
  return std::make_shared<data::VectorData>(data::GeometryKind::point, std::move(fields),
                                            std::vector<data::Feature>(kPoints), std::move(rows), std::move(numeric));
}

// The workspace and the page are made over `document`, so it is declared before them and would be
// destroyed after them.
struct Page {
  kestrow::project::testing::TempFolder home;
  data::MapDocument document;
  std::unique_ptr<Workspace> workspace;
  std::shared_ptr<ChartPage> page;
  std::shared_ptr<data::Layer> layer;

  // The environment is set before the workspace and page are made, so that anything they look up
  // there finds the temporary folder and the source tree's translations.
  Page() {
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    workspace = std::make_unique<Workspace>(document);
    page = ChartPage::make(document, *workspace);
    // "big.csv" is only a name here: the rows come from bigLayer() and no file is written or read.
    layer = data::Layer::make("big", "big.csv", std::nullopt, "CSV", std::nullopt, bigLayer(), data::Rect::null());
    document.add(layer, false);
    page->layerID = layer->idText();
  }
  // Built on the first call and then kept for the whole process, so the million rows are made
  // once. The benchmarks share its state: each must set the kind, field and layer it depends on,
  // and put back what the others expect.
  static Page& shared() {
    static Page* p = new Page();
    return *p;
  }
};

// Argument 0 times histograms and 1 times bars. One iteration covers all 20 fields, so divide by
// 20 for the cost of one chart.
void BM_LayerSpecEveryField(benchmark::State& state) {
  Page& p = Page::shared();
  p.page->kind = state.range(0) ? "bar" : "histogram";
  for (auto _ : state) {
    for (std::size_t f = 0; f < kFields; ++f) {
      p.page->xField = p.layer->vector()->fields()[f].name;
      benchmark::DoNotOptimize(p.page->layerSpec());
    }
  }
}
BENCHMARK(BM_LayerSpecEveryField)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Works on the layer's data alone, by field index, and so does not depend on the page's current
// kind or field.
void BM_CategoryOrderEveryField(benchmark::State& state) {
  Page& p = Page::shared();
  for (auto _ : state) {
    for (std::size_t f = 0; f < kFields; ++f) benchmark::DoNotOptimize(ChartPage::categoryOrder(*p.layer->vector(), f));
  }
}
BENCHMARK(BM_CategoryOrderEveryField)->Unit(benchmark::kMillisecond);

// A bar of the zone field without a chosen layer: every field of the layer
// is tried, the zone field last.
void BM_LinkTargetEveryField(benchmark::State& state) {
  Page& p = Page::shared();
  p.page->kind = "bar";
  p.page->xField = "zone";
  // The spec has to be built while the layer is still chosen; only then is the choice cleared,
  // which leaves linkTarget() to find the layer from the spec.
  p.page->spec = p.page->layerSpec();
  p.page->layerID.reset();
  for (auto _ : state) benchmark::DoNotOptimize(p.page->linkTarget());
  // The page is shared, so the layer is chosen again for the benchmarks that run after this one.
  p.page->layerID = p.layer->idText();
}
BENCHMARK(BM_LinkTargetEveryField)->Unit(benchmark::kMillisecond);

// A drawn chart of about 20 MB: labels and bars in nested groups.
const std::string& bigSVG() {
  static const std::string svg = [] {
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20000 400">)";
    char item[256];
    for (int i = 0; s.size() < 20'000'000; ++i) {
      // For i = 250 the bar stands at x = 250.5 with height 100 + 250 % 200 = 150, and its label
      // "c250" at x = 254.5. An item takes about 165 bytes, which fits the buffer, and some
      // 120,000 of them reach the 20 MB.
      std::snprintf(item, sizeof item,
                    R"(<g><rect x="%d.5" y="40" width="8" height="%d" fill="#66C2A5" stroke="#000000"/>)"
                    R"(<text x="%d.5" y="380" font-size="8" text-anchor="middle">c%d</text></g>)",
                    i, 100 + i % 200, i + 4, i);
      s += item;
    }
    return s + "</svg>";
  }();
  return svg;
}

void BM_SVGGeometryRead20MB(benchmark::State& state) {
  const std::string& svg = bigSVG();
  for (auto _ : state) benchmark::DoNotOptimize(SVGGeometry::read(svg));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * svg.size()));
}
BENCHMARK(BM_SVGGeometryRead20MB)->Unit(benchmark::kMillisecond);

// The yardstick: pugixml's parse of the same bytes with the same options.
void BM_PugixmlBareParse20MB(benchmark::State& state) {
  const std::string& svg = bigSVG();
  for (auto _ : state) {
    // Made anew in each iteration, so freeing the tree is part of the measured time.
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(
        svg.data(), svg.size(), pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * svg.size()));
}
BENCHMARK(BM_PugixmlBareParse20MB)->Unit(benchmark::kMillisecond);

// One pointer event on a linked bar of 50 zones once its geometry is cached.
void BM_HitTestCached(benchmark::State& state) {
  Page& p = Page::shared();
  p.page->kind = "bar";
  p.page->xField = "zone";
  p.page->reload();
  // Selects the last choice. The cast comes before the subtraction, so an empty list gives -1 and
  // not a huge unsigned number.
  p.page->selected = static_cast<std::int64_t>(p.page->choices.size()) - 1;
  p.page->render();
  const auto positions = p.page->positions();
  // An empty list would make the index below read past its end, so the run is reported as skipped.
  if (positions.empty()) {
    state.SkipWithError("no positions");
    return;
  }
  const SVGGeometry::Point at = positions[positions.size() / 2].point;
  for (auto _ : state) benchmark::DoNotOptimize(p.page->category({at.x, at.y - 2}, 4));
}
BENCHMARK(BM_HitTestCached)->Unit(benchmark::kMicrosecond);

}  // namespace
