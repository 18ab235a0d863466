// A four-panel layout page: North Carolina's counties, a 1000 × 1000 raster
// over them, a chart and a legend of 1,000 categories; the frames
// negotiation and the whole page as SVG (the raster's PNG and its Base64
// text dominate). `peak_rss_MB` is the process's peak.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "charts/svg_renderer.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/map_document.h"
#include "data/symbology.h"
#include "map/layout_renderer.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
using map::Layout;
using map::LayoutRenderer;

// Holds what both benchmarks draw: the document, the layout and a chart already rendered to SVG
// text.
struct Page {
  std::unique_ptr<data::MapDocument> document = std::make_unique<data::MapDocument>();
  Layout layout;
  std::string chart;

  Page() {
    data::GDALEnv::setUp();
    // mkdtemp writes the chosen name over the X's in place, so the string must be writable and is
    // read as a path only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "layout-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path dir(pattern);
    const auto tif = dir / "r.tif";
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), 1000, 1000, 1, GDT_Float32, nullptr);
    // The top left corner is at -84.3, 36.6 and the row step is negative, so rows run southwards.
    // 1000 steps of 0.0089 and 0.0027 degrees end at -75.4 and 33.9.
    double gt[6] = {-84.3, 0.0089, 0, 36.6, 0, -0.0027};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4267);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    std::vector<float> row(1000);
    for (int r = 0; r < 1000; ++r) {
      // Values repeat from 0 to 100: column 20 of row 2 holds (140 + 6) % 101 = 45.
      for (int c = 0; c < 1000; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>((c * 7 + r * 3) % 101);
      if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, 1000, 1, row.data(), 1000, 1, GDT_Float32, 0, 0) !=
          CE_None) {
        throw std::runtime_error("raster write failed");
      }
    }
    // Closing writes out what GDAL still buffers, so it must come before loadRaster opens the
    // file.
    GDALClose(ds);
    auto nc = data::DataSource::loadVector(KESTROW_SOURCE_DIR "/bridge/map/testdata/nc.gpkg");
    document->add(data::DataSource::loadRaster(tif, std::nullopt, "YlGnBu"), false);
    document->add(nc, false);
    nc->updateStyle([](data::LayerStyle& s) {
      s.renderer = data::LayerStyle::Renderer::categories;
      s.field = "NAME";
    });
    data::Symbology::apply(*nc);
    // Done after Symbology::apply so that these 1,000 entries replace whatever legend the layer
    // had. Entry 27 reads "value 27" with red 0.1 × 7 = 0.7, so the colours repeat every ten
    // entries.
    nc->updateRendering([](data::Rendering& r) {
      r.legend.clear();
      for (int i = 0; i < 1000; ++i) r.legend.push_back(data::LegendEntry{"value " + std::to_string(i), data::RGB{0.1 * (i % 10), 0.4, 0.6}});
    });
    layout.templ = Layout::Template::twoByTwo;
    layout.title = "North Carolina";
    // Four panels for the two-by-two template: the first and last are defaults, the second is a
    // map with its own extent, and the third is the chart with id "h".
    layout.panels = {Layout::Panel{}, Layout::Panel{Layout::Panel::Kind::map, std::vector<double>{-82, 35, -79, 36.5}, std::nullopt},
                     Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "h"}, Layout::Panel{}};
    charts::ChartSpec s("histogram", charts::ChartSize(80, 60),
                        charts::ChartData({charts::Column("v", std::vector<double>{1, 2, 2, 3, 3, 3, 4, 5},
                                                          toolkit::LocalizedText::same("v"))}),
                        {});
    charts::Series series;
    series.x = "v";
    s.series.push_back(series);
    // Rendered once here, so drawing the histogram is not part of the page's measured time.
    chart = charts::SVGRenderer::render(s, toolkit::Language::current());
  }
};

// Built on the first call. Both benchmarks call it before their loops, so the setup is never
// timed.
Page& page() {
  static Page p;
  return p;
}

void BM_LayoutFrames(benchmark::State& state) {
  Page& p = page();
  LayoutRenderer r;
  const auto size = p.layout.pageSize();
  for (auto _ : state) benchmark::DoNotOptimize(r.frames(p.layout, *p.document, {0, 0, size.width, size.height}));
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_LayoutSVG(benchmark::State& state) {
  Page& p = page();
  LayoutRenderer r;
  // The id passes through as a path that is never opened: chartSVG ignores its arguments and hands
  // back the prepared text. It captures `p` by reference, which is sound because the page is
  // static.
  r.chartURL = [](const std::string& id) { return std::filesystem::path(id); };
  r.chartSVG = [&](const std::filesystem::path&, const std::optional<std::string>&) -> std::optional<LayoutRenderer::PanelChart> {
    return LayoutRenderer::PanelChart{p.chart, std::nullopt};
  };
  for (auto _ : state) benchmark::DoNotOptimize(r.svg(p.layout, *p.document));
  state.counters["peak_rss_MB"] = peakRssMB();
}

}  // namespace

// The peak only ever rises, so the frames are registered first: in a run of both, their figure is
// taken before the SVG's larger buffers can raise it.
BENCHMARK(BM_LayoutFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutSVG)->Unit(benchmark::kMillisecond);
