// Whole layout pages of real data on the SVG surface, read back with pugixml:
// North Carolina's counties with title, legend, bar, arrow and graticule, a
// four-panel page with an embedded chart, small pages of meuse and of the
// county names, and a page of charts only. Run with KESTROW_WRITE_GOLDEN=1 to
// rewrite the golden files, then look at every changed file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "charts/svg_check_testing.h"
#include "charts/svg_document.h"
#include "charts/svg_renderer.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/map_document.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "map/layout_renderer.h"
#include "toolkit/num.h"

namespace kestrow::map {
namespace {

namespace fs = std::filesystem;
using data::Layer;
using data::LayerStyle;
using Renderer = LayerStyle::Renderer;

// Joins the name onto the test data folder in the source tree, so the tests find their inputs
// whatever directory they run from. The golden files live in a subfolder of the same place.
fs::path fixture(const std::string& name) { return fs::path(KESTROW_SOURCE_DIR) / "bridge/map/testdata" / name; }

// Compares byte for byte, so both streams are binary and no newline translation can creep in. In
// writing mode it returns before any comparison, so such a run passes whatever was drawn.
void expectGolden(const std::string& name, const std::string& svg) {
  const fs::path path = fixture("golden") / name;
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    std::ofstream(path, std::ios::binary) << svg;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A missing golden file ends only this helper, as a gtest ASSERT returns from the function it
  // stands in. The calling test carries on with its other checks.
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), svg) << name;
}

// The query has to select elements: for a matched attribute, node() gives an empty node.
std::vector<pugi::xml_node> all(const pugi::xml_node& doc, const char* query) {
  std::vector<pugi::xml_node> out;
  for (const auto& n : doc.select_nodes(query)) out.push_back(n.node());
  return out;
}

// Takes only the character data directly inside each text element. A label wrapped in a nested
// element would come back as an empty string.
std::vector<std::string> texts(const pugi::xml_document& doc) {
  std::vector<std::string> out;
  for (const auto& n : all(doc, "//text")) out.push_back(n.child_value());
  return out;
}

// Matches a whole label, not a part of one: looking for "N" is not satisfied by "36°N".
bool holds(const std::vector<std::string>& list, const std::string& t) {
  return std::find(list.begin(), list.end(), t) != list.end();
}

// The page drawn twice: the same bytes, and a sound SVG.
std::string page(LayoutRenderer& r, const Layout& l, const data::MapDocument& d, pugi::xml_document& doc) {
  const std::string svg = r.svg(l, d);
  // The second drawing uses the same renderer, so anything the first one leaves behind in it that
  // changes the output shows up here.
  EXPECT_EQ(r.svg(l, d), svg);
  // This call loads the SVG text into doc, so the callers query doc only after page has returned.
  charts::testing::expectSoundSVG(svg, doc);
  return svg;
}

// Attributes are compared as text, so expected values go through the SVG document's own number
// formatting. A different rounding or a trailing zero would fail an otherwise correct page.
std::string num(double v) { return *charts::SVGDocument::coordinate(v); }

// Finds the zinc column by its header name, so the columns may be reordered. Cells are split at
// every comma, which means the file must have no quoted cells with commas inside.
charts::ChartSpec zincHistogram(const fs::path& meuse) {
  std::ifstream in(meuse);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  std::stringstream hs(line);
  for (std::string cell; std::getline(hs, cell, ',');) header.push_back(cell);
  const auto column = static_cast<std::size_t>(std::find(header.begin(), header.end(), "zinc") - header.begin());
  std::vector<double> zinc;
  while (std::getline(in, line)) {
    std::stringstream ls(line);
    std::string cell;
    // The loop body is empty because the reading happens in the condition. It stops once the
    // wanted cell has been read: with column 2 it reads cells 0, 1 and 2, and cell is left holding
    // the third.
    for (std::size_t k = 0; k <= column && std::getline(ls, cell, ','); ++k) {
    }
    // std::stod throws on text that does not start with a number, so a missing value stops the
    // test instead of entering the histogram as zero.
    zinc.push_back(std::stod(cell));
  }
  charts::ChartSpec s("histogram", charts::ChartSize(80, 60),
                      charts::ChartData({charts::Column("zinc", std::move(zinc),
                                                        toolkit::LocalizedText::pair("Zinc (ppm)", "锌（ppm）"))}),
                      {});
  charts::Series series;
  series.x = "zinc";
  s.series.push_back(series);
  s.title = toolkit::LocalizedText::same("Zinc");
  return s;
}

// Works on copies in a temporary folder, so whatever a data driver writes beside an opened file
// stays out of the source tree. The object must outlive the use of its files, hence one at the top
// of each test.
struct Data {
  data::testing::TempDir dir;
  Data() {
    for (const char* f : {"nc.gpkg", "nc3.geojson", "meuse.csv"}) fs::copy_file(fixture(f), dir / f);
  }
  // The layer is styled after it has been added, through the handle kept here, and the document
  // shows the result. Symbology::apply comes last because it works from the renderer, field and
  // palette just set.
  data::MapDocument nc(const char* file, Renderer renderer, const char* field, const char* palette = "YlOrRd") {
    data::MapDocument d;
    d.presetDisplayCRS(data::CRS::fromUserInput("EPSG:4267"));
    auto layer = data::DataSource::loadVector(dir / file);
    d.add(layer, false);
    layer->updateStyle([&](LayerStyle& s) {
      s.renderer = renderer;
      s.field = field;
      s.palette = palette;
    });
    data::Symbology::apply(*layer);
    return d;
  }
};

TEST(LayoutPageTest, NorthCarolinaOnA4) {
  Data data;
  auto document = data.nc("nc.gpkg", Renderer::graduated, "SID74");
  ASSERT_TRUE(document.displayCRS() && document.displayCRS()->isGeographic);
  Layout l;
  l.title = "Sudden infant deaths in North Carolina, 1974, by county (natural breaks)";
  l.graticule = true;
  LayoutRenderer r;
  const CGRect pageRect{0, 0, l.pageSize().width, l.pageSize().height};
  const auto frames = r.frames(l, document, pageRect);
  // The title takes three lines as the page lays it out, at 1.25 × the body's 8 points.
  const LayoutRenderer::TitleLines title = LayoutRenderer::fitTitle(l.title, l.font, 8, frames.strip.width, 1e6);
  ASSERT_EQ(title.lines.size(), 3u);
  ASSERT_EQ(title.font->pointSize(), 10);
  pugi::xml_document doc;
  const std::string svg = page(r, l, document, doc);
  expectGolden("layout_nc_a4.svg", svg);
  const pugi::xml_node root = doc.child("svg");
  // The title element keeps the title as one string, although the page draws it broken into three
  // lines.
  EXPECT_EQ(std::string(root.child("title").child_value()), l.title);
  EXPECT_EQ(std::string(root.attribute("viewBox").value()), "0 0 " + num(l.pageSize().width) + " " + num(l.pageSize().height));
  // One clip for the panel, the frame line at the panel, 100 counties inside.
  EXPECT_EQ(all(doc, "//path[@fill-rule='evenodd']").size(), 100u);
  const auto frameRect = all(doc, "//rect[@stroke-width='0.5'][@fill='none']");
  ASSERT_FALSE(frameRect.empty());
  // Only x and width are compared because they read the same in both systems. The layout's y runs
  // upwards and SVG's downwards, so a y would first have to be turned over.
  EXPECT_EQ(std::string(frameRect[0].attribute("x").value()), num(frames.panels[0].x));
  EXPECT_EQ(std::string(frameRect[0].attribute("width").value()), num(frames.panels[0].width));
  const auto shown = texts(doc);
  EXPECT_TRUE(holds(shown, "N"));
  EXPECT_TRUE(holds(shown, "SID74"));
  // The degree sign is spelled as its two UTF-8 bytes. A hex escape runs on through every hex
  // digit, so this works before W or N, but a label ending in E would need its literal split in
  // two.
  EXPECT_TRUE(holds(shown, "78\xC2\xB0W"));
  EXPECT_TRUE(holds(shown, "36\xC2\xB0N"));
  // A page with a single panel carries no panel letter.
  EXPECT_FALSE(holds(shown, "a"));
  // The bar in the strip: a label in km, no bar in the panel.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& t) { return t.ends_with(" km"); }), 1);
}

TEST(LayoutPageTest, FourPanelsWithAChart) {
  Data data;
  auto document = data.nc("nc3.geojson", Renderer::categories, "NAME", "Set2");
  Layout l;
  l.templ = Layout::Template::twoByTwo;
  l.title = "Three counties";
  const CGRect full = document.fullExtent();
  // The second panel zooms to the quarter of the extent from its minimum corner to its middle. The
  // fourth has an extent without width or height, so it draws no map and no bar, which leaves two
  // bars for the page.
  l.panels = {Layout::Panel{},
              Layout::Panel{Layout::Panel::Kind::map,
                            std::vector<double>{full.minX(), full.minY(), full.midX(), full.midY()}, std::nullopt},
              Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "zinc_hist"},
              Layout::Panel{Layout::Panel::Kind::map, std::vector<double>{0, 0, 0, 0}, std::nullopt}};
  LayoutRenderer r;
  const auto spec = zincHistogram(fixture("meuse.csv"));
  std::vector<fs::path> asked;
  r.chartURL = [](const std::string& id) { return fs::path("/project/charts") / (id + ".json"); };
  // Stands in for reading a chart file: nothing has to exist at the path, which is only recorded.
  // Both asked and spec are captured by reference and must outlive every drawing. The nullopt
  // means the chart has no note under it.
  r.chartSVG = [&](const fs::path& url, const std::optional<std::string>&) -> std::optional<LayoutRenderer::PanelChart> {
    asked.push_back(url);
    return LayoutRenderer::PanelChart{charts::SVGRenderer::render(spec, toolkit::Language::current()), std::nullopt};
  };
  pugi::xml_document doc;
  const std::string svg = page(r, l, document, doc);
  expectGolden("layout_four_panels.svg", svg);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], fs::path("/project/charts/zinc_hist.json"));
  const CGRect pageRect{0, 0, l.pageSize().width, l.pageSize().height};
  const auto frames = r.frames(l, document, pageRect);
  // The chart 2 points inside its frame.
  const auto nested = all(doc, "/svg//svg");
  ASSERT_EQ(nested.size(), 1u);
  // Two points of margin on each side move x by 2 and take 4 off the width.
  EXPECT_EQ(std::string(nested[0].attribute("x").value()), num(frames.panels[2].x + 2));
  EXPECT_EQ(std::string(nested[0].attribute("width").value()), num(frames.panels[2].width - 4));
  const auto shown = texts(doc);
  for (const char* letter : {"a", "b", "c", "d"}) EXPECT_TRUE(holds(shown, letter)) << letter;
  // Two zooms: a bar in each map panel, none in the strip.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& t) { return t.ends_with(" km"); }), 2);
  // The empty map panel still has its frame line.
  EXPECT_EQ(all(doc, "//rect[@stroke-width='0.5'][@fill='none']").size(), 6u);  // 4 frames, 2 bar outlines
}

TEST(LayoutPageTest, SmallPagesWithColumnsAndFooters) {
  Data data;
  data::MapDocument meuse;
  // EPSG:28992 is a projected grid in metres, unlike the degrees of the North Carolina pages, so
  // here the scale bar is tested on projected coordinates.
  auto points = data::CSVImport::load(data.dir / "meuse.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  meuse.add(points, false);
  points->updateStyle([](LayerStyle& s) {
    s.renderer = Renderer::categories;
    s.field = "landuse";
    s.pointDisplay = LayerStyle::PointDisplay::points;
    s.pointRadius = 1.5;
  });
  data::Symbology::apply(*points);
  Layout small;
  small.widthMM = 90;
  small.heightMM = 60;
  small.fontSize = 6;
  LayoutRenderer r;
  pugi::xml_document doc;
  expectGolden("layout_meuse_90x60.svg", page(r, small, meuse, doc));
  const auto shown = texts(doc);
  // The bar's length comes from the ground factor of the Dutch grid.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& t) { return t.ends_with(" m") || t.ends_with(" km"); }), 1);
  EXPECT_EQ(all(doc, "//circle").size(), 155u + 16u - static_cast<std::size_t>(0));

  auto names = data.nc("nc.gpkg", Renderer::categories, "NAME", "Set2");
  LayoutRenderer n;
  pugi::xml_document ndoc;
  expectGolden("layout_names_90x60.svg", page(n, small, names, ndoc));
  const CGRect pageRect{0, 0, small.pageSize().width, small.pageSize().height};
  const auto frames = n.frames(small, names, pageRect);
  // Asks for the legend with the same strip width and room as the page has, so its row count can
  // be held against what was drawn.
  const auto listing =
      n.map.pageLegendListing(names, frames.strip.width, n.legendRoom(small, names, frames, pageRect));
  ASSERT_TRUE(listing);
  EXPECT_LT(listing->rows, 100);
  // The last note must tell how many of the 100 counties were left out: with 30 rows listed it has
  // to contain "70".
  EXPECT_NE(listing->notes.back().find(std::to_string(100 - listing->rows)), std::string::npos);
  // Each listed row draws one swatch with this grey outline, so counting the outlines counts the
  // rows on the page.
  EXPECT_EQ(static_cast<std::int64_t>(all(ndoc, "//rect[@stroke='#969696']").size()), listing->rows);
}

TEST(LayoutPageTest, ChartsOnlyAndNoTitle) {
  Data data;
  auto document = data.nc("nc3.geojson", Renderer::categories, "NAME", "Set2");
  Layout charts;
  charts.templ = Layout::Template::oneByTwo;
  charts.title = "Charts";
  charts.panels = {Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "a"},
                   Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "b"}};
  LayoutRenderer r;
  pugi::xml_document doc;
  page(r, charts, document, doc);
  // Without the owner's functions the panels stay empty; the strip has the title only.
  EXPECT_EQ(texts(doc), (std::vector<std::string>{"a", "b", "Charts"}));
  // The document still holds the counties, but with no map panel not one outline may reach the
  // page.
  EXPECT_TRUE(all(doc, "//path").empty());

  Layout untitled;
  pugi::xml_document udoc;
  page(r, untitled, document, udoc);
  // pugixml returns an empty node for a missing child, and that converts to false. A page without
  // a title must leave the element out, not write an empty one.
  EXPECT_FALSE(udoc.child("svg").child("title"));
}

}  // namespace
}  // namespace kestrow::map
