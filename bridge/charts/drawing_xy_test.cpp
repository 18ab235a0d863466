// Scatter, line, band and tile charts drawn end to end: colours and legends,
// the size scale, lines with gaps and caps, error bars, the fill colour bar,
// merged tiles, fits and point labels.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charts/chart_palette.h"
#include "charts/chart_stats.h"
#include "charts/drawing.h"
#include "charts/map_cell.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;
using Texts = std::vector<std::optional<std::string>>;
using Numbers = std::vector<double>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Series series(std::optional<Series::Mark> mark, std::string x, std::string y,
              std::optional<std::string> group = std::nullopt) {
  return Series(mark, std::move(x), std::move(y), std::move(group));
}

struct Drawn {
  std::string svg;
  pugi::xml_document xml;
  pugi::xml_node group(const std::string& id) const {
    return xml.child("svg").find_child_by_attribute("g", "id", id.c_str());
  }
  std::vector<pugi::xml_node> marks(const char* name) const {
    std::vector<pugi::xml_node> out;
    for (const auto& n : group("marks").children(name)) out.push_back(n);
    return out;
  }
  std::vector<std::string> fills(const char* name = "circle") const {
    std::vector<std::string> out;
    for (const auto& n : marks(name)) out.emplace_back(n.attribute("fill").value());
    return out;
  }
};

// Draws through the renderer entry and checks the SVG; `d` keeps what was laid out.
std::unique_ptr<Drawn> render(const ChartSpec& s, Drawing* keep = nullptr) {
  auto out = std::make_unique<Drawn>();
  Drawing d = Drawing::init(s, Language::en());
  out->svg = d.draw();
  expectSoundSVG(out->svg, out->xml);
  if (keep) *keep = d;
  return out;
}

// ---- Colours and legend items ----

TEST(DrawXYTest, ColoursOfSeriesGroupsAndOwnPalettes) {
  const Column x("x", Numbers{1, 2, 3, 4}), y("y", Numbers{1, 2, 3, 4});
  const Column g("g", Texts{"a", "b", "a", "b"});
  const auto defaults = [](const ChartSpec& s, std::int64_t n) { return Drawing::init(s, Language::en()).seriesColors(n); };

  {  // two plain series: default colours 0 and 1
    ChartSpec s = testing::scatter({x, y}, {series(std::nullopt, "x", "y"), series(std::nullopt, "x", "y")});
    const auto d = defaults(s, 2);
    EXPECT_EQ(render(s)->fills(), (std::vector<std::string>{d[0], d[0], d[0], d[0], d[1], d[1], d[1], d[1]}));
  }
  {  // colour 3 on an ungrouped series, whatever its position
    ChartSpec s = testing::scatter({x, y}, {});
    for (int i = 0; i < 4; ++i) s.series.push_back(series(std::nullopt, "x", "y"));
    s.series[0].color = 3;
    s.series[3].color = 3;
    const auto d = defaults(s, 4);
    const auto fills = render(s)->fills();
    EXPECT_EQ(fills[0], d[3]);
    EXPECT_EQ(fills[4], d[1]);
    EXPECT_EQ(fills[12], d[3]);
  }
  {  // groups without palette levels continue the default colours across series
    ChartSpec s = testing::scatter({x, y, g}, {series(std::nullopt, "x", "y", "g"), series(std::nullopt, "x", "y", "g")});
    const auto d = defaults(s, 4);
    EXPECT_EQ(render(s)->fills(), (std::vector<std::string>{d[0], d[0], d[1], d[1], d[2], d[2], d[3], d[3]}));
  }
  {  // palette levels: group colours by level, and groups drawn in level order
    ChartSpec s = testing::scatter({x, y, g}, {series(std::nullopt, "x", "y", "g")});
    s.palette = PaletteRef("Dark2", std::nullopt, std::nullopt, std::vector<std::string>{"b", "a"});
    const auto lv = Drawing::init(s, Language::en()).levelColors({"b", "a"});
    EXPECT_EQ(render(s)->fills(), (std::vector<std::string>{lv[0], lv[0], lv[1], lv[1]}));
  }
  {  // a series' own palette paints all its groups alike
    ChartSpec s = testing::scatter({x, y, g}, {series(std::nullopt, "x", "y", "g")});
    s.series[0].palette = PaletteRef("Blues");
    s.series[0].color = 2;
    const std::string c = ChartPalette::classColors("Blues", 3, false)[2];
    EXPECT_EQ(render(s)->fills(), (std::vector<std::string>(4, c)));
    s.series[0].palette = PaletteRef("Blues", 5, true);
    EXPECT_EQ(render(s)->fills()[0], ChartPalette::classColors("Blues", 5, true)[2]);
    s.series[0].palette = PaletteRef("Blues", 0);  // no class count: colour + 1
    EXPECT_EQ(render(s)->fills()[0], c);
  }
  struct Refused {
    std::optional<PaletteRef> palette;
    std::int64_t color;
    std::string key;
    std::map<std::string, std::string> arguments;
  };
  const std::vector<Refused> refused = {
      {std::nullopt, -1, "chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2", {}},
      {PaletteRef("Blues"), -1, "chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2", {}},
      {PaletteRef("NoSuchPalette"), 0, "chartspeccore.svgrenderer.is_not_an_rcolorbrewer_palette.4abc63",
       {{"name", "NoSuchPalette"}}},
      {PaletteRef("Blues", 100001), 0, "chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34", {}},
      {PaletteRef("Blues"), 100000, "chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34", {}},
      {PaletteRef("Blues"), std::numeric_limits<std::int64_t>::max(),
       "chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34", {}},
  };
  for (const Refused& r : refused) {
    ChartSpec s = testing::scatter({x, y, g}, {series(std::nullopt, "x", "y", "g")});
    s.series[0].palette = r.palette;
    s.series[0].color = r.color;
    const auto got = refusalOf([&] { SVGRenderer::render(s, Language::en()); });
    EXPECT_EQ(got.key, r.key) << r.color;
    EXPECT_EQ(got.arguments, r.arguments);
  }
  // A large class count with an index inside it is a drawing, not a refusal.
  ChartSpec s = testing::scatter({x, y}, {series(std::nullopt, "x", "y")});
  s.series[0].palette = PaletteRef("Blues", 100000);
  s.series[0].color = 99999;
  EXPECT_EQ(render(s)->fills().size(), 4u);
}

TEST(DrawXYTest, LegendItemsSectionsAndSizeItems) {
  const Column x("x", Numbers{1, 2, 3, 4}), y("y", Numbers{1, 2, 3, 4});
  const Column g("g", Texts{"a", "b", "a", "b"}), size("n", Numbers{1, 2, 4, 8});
  ChartSpec s = testing::scatter({x, y, g, size}, {series(std::nullopt, "x", "y", "g"), series(Series::Mark::line, "x", "y")});
  s.series[1].dash = true;
  Drawing d = Drawing::init(s, Language::en());
  render(s, &d);
  // The unnamed group of an unlabelled series has no item.
  ASSERT_EQ(d.laidOut.legend.size(), 2u);
  EXPECT_EQ(d.laidOut.legend[0].label, "a");
  EXPECT_EQ(std::get<LegendItem::Mark>(d.laidOut.legend[1].swatch), LegendItem::Mark::point);

  s.series[1].label = LocalizedText::pair("fit", "拟合");
  s.series[0].shape = PointShape::ring;
  render(s, &d);
  ASSERT_EQ(d.laidOut.legend.size(), 3u);
  EXPECT_EQ(std::get<LegendItem::Mark>(d.laidOut.legend[0].swatch), LegendItem::Mark::ring);
  EXPECT_EQ(d.laidOut.legend[2].label, "fit");
  EXPECT_EQ(std::get<LegendItem::Mark>(d.laidOut.legend[2].swatch), LegendItem::Mark::line);
  EXPECT_TRUE(d.laidOut.legend[2].dash);

  // Sections replace the series' items; the size items follow them.
  s.series[0].size = "n";
  s.legend = Legend(std::nullopt, std::nullopt);
  s.legend->sections = std::vector<LegendSection>{
      LegendSection(LocalizedText::same("Samples"), {LegendSection::Item(LocalizedText::same("sites"), PointShape::ring, 1),
                                                     LegendSection::Item(LocalizedText::same("other"))})};
  render(s, &d);
  const auto defaults = Drawing::init(s, Language::en()).seriesColors(3);
  const auto& items = d.laidOut.legend;
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Samples");
  EXPECT_EQ(std::get<LegendItem::Mark>(items[0].swatch), LegendItem::Mark::heading);
  EXPECT_EQ(items[1].color, defaults[1]);
  EXPECT_EQ(items[2].color, "#737373");
  EXPECT_EQ(items[3].label, "n");
  EXPECT_EQ(std::get<LegendItem::Mark>(items[3].swatch), LegendItem::Mark::heading);
  for (std::size_t i = 4; i < items.size(); ++i) EXPECT_TRUE(std::holds_alternative<LegendItem::Size>(items[i].swatch));

  s.legend->sections->front().items.front().color = -1;
  EXPECT_EQ(refusalOf([&] { SVGRenderer::render(s, Language::en()); }).key,
            "chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");
}

TEST(DrawXYTest, PointRadiiFromTheSizeScale) {
  const Column x("x", Numbers{1, 2, 3, 4}), y("y", Numbers{1, 2, 3, 4});
  ChartSpec s = testing::scatter({x, y, Column("n", Numbers{16, 4, nan, -1}), Column("none", Numbers{nan, 0, -2, nan})},
                                 {series(std::nullopt, "x", "y"), series(std::nullopt, "x", "y")});
  s.series[0].size = "n";
  s.sizeScale = SizeScale{};
  s.sizeScale->maxRadius = 6;
  std::vector<double> radii;
  for (const auto drawn = render(s); const auto& c : drawn->marks("circle")) radii.push_back(c.attribute("r").as_double());
  // 16 is the largest: radius 6; a quarter of it: half the radius; the rest
  // of the sized series are not drawn; the plain series keeps 0.22 fs.
  EXPECT_EQ(radii, (std::vector<double>{6, 3, 1.76, 1.76, 1.76, 1.76}));

  s.series[0].size = "none";  // no positive size: no scale, and none of its points
  radii.clear();
  for (const auto drawn = render(s); const auto& c : drawn->marks("circle")) radii.push_back(c.attribute("r").as_double());
  EXPECT_EQ(radii, (std::vector<double>(4, 1.76)));

  s.series[0].size = "g";
  s.data.columns.push_back(Column("g", Texts{"a", "b", "c", "d"}));
  const auto r = refusalOf([&] { SVGRenderer::render(s, Language::en()); });
  EXPECT_EQ(r.key, "chartspeccore.svgrenderer.column_must_be_numeric.501b3b");
  EXPECT_EQ(r.arguments.at("name"), "g");
}

TEST(DrawXYTest, LargestRadiusFromTheTrialLayout) {
  // 10 × 10 categories over 200 points: the largest radius is 0.45 × the
  // smaller cell, as long as that is below 2.5 fs.
  Texts xs, ys;
  Numbers n;
  for (int i = 0; i < 200; ++i) {
    xs.emplace_back("c" + std::to_string(i % 10));
    ys.emplace_back("r" + std::to_string(i / 20));
    n.push_back(1 + i % 7);
  }
  ChartSpec s = testing::scatter({Column("x", xs), Column("y", ys), Column("n", n)}, {series(std::nullopt, "x", "y")});
  s.series[0].size = "n";
  s.size = ChartSize(100, 100);
  // Without a legend the trial layout and the drawn one share their frame.
  s.legend = Legend(Legend::Position::none, std::nullopt);
  Drawing d = Drawing::init(s, Language::en());
  const auto drawn = render(s, &d);
  const Frame f = *d.laidOut.frame;
  const double cell = std::min(f.x1 - f.x0, f.y1 - f.y0) / 10;
  ASSERT_LT(0.45 * cell, 20);
  double largest = 0;
  for (const auto& c : drawn->marks("circle")) largest = std::max(largest, c.attribute("r").as_double());
  EXPECT_NEAR(largest, 0.45 * cell, 0.005);
  // A roomy plot keeps the trial radius 2.5 fs.
  s.size = ChartSize(400, 400);
  largest = 0;
  for (const auto roomy = render(s); const auto& c : roomy->marks("circle")) {
    largest = std::max(largest, c.attribute("r").as_double());
  }
  EXPECT_EQ(largest, 20);
}

// ---- Lines, caps and error bars ----

TEST(DrawXYTest, LinesBreakAtGapsAndCarryCaps) {
  ChartSpec s("line", ChartSize(160, 100),
              ChartData({Column("x", Numbers{0, 1, 2, 3, 4, 5, 6}), Column("y", Numbers{0, 1, nan, 3, nan, 5, 6})}),
              {series(std::nullopt, "x", "y")});
  s.series[0].points = true;
  s.series[0].caps = true;
  s.series[0].dash = true;
  Drawing d = Drawing::init(s, Language::en());
  const auto drawn = render(s, &d);
  const auto lines = drawn->marks("polyline");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_STREQ(lines[0].attribute("stroke-dasharray").value(), "3 2");
  // The lone row 3 draws no line but keeps its circle; each run of two or more has two caps.
  EXPECT_EQ(drawn->marks("circle").size(), 5u);
  const auto caps = drawn->marks("line");
  ASSERT_EQ(caps.size(), 4u);
  for (const auto& c : caps) {
    const double dx = c.attribute("x2").as_double() - c.attribute("x1").as_double();
    const double dy = c.attribute("y2").as_double() - c.attribute("y1").as_double();
    EXPECT_NEAR(std::hypot(dx, dy), 0.5 * 8, 0.02);
    EXPECT_STREQ(c.attribute("stroke-width").value(), "1");
  }
  // A cap is perpendicular to its end segment: a horizontal line gets a vertical cap.
  s.data = ChartData({Column("x", Numbers{0, 1, 2}), Column("y", Numbers{5, 5, 5})});
  const auto flatDrawn = render(s);
  const auto flat = flatDrawn->marks("line");
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_STREQ(flat[0].attribute("x1").value(), flat[0].attribute("x2").value());
  // A single point gets no caps.
  s.data = ChartData({Column("x", Numbers{0, 1}), Column("y", Numbers{5, nan})});
  EXPECT_TRUE(render(s)->marks("line").empty());
}

TEST(DrawXYTest, ErrorBarsSkipEmptyErrorsAndStayFinite) {
  ChartSpec s = testing::scatter({Column("x", Numbers{1, 2, 3, 4, 5}), Column("y", Numbers{1, 2, 3, 4, 5}),
                                  Column("e", Numbers{0.5, 0, -1, nan, 1e308}), Column("ex", Numbers{0.2, nan, nan, nan, nan})},
                                 {series(std::nullopt, "x", "y")});
  s.series[0].error = "e";
  s.series[0].xError = "ex";
  const auto drawn = render(s);
  const auto lines = drawn->marks("line");
  // Rows 0 and 4 vertically, row 0 horizontally; caps always.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(drawn->svg.find("Inf"), std::string::npos);
  const double capWidth = lines[1].attribute("x2").as_double() - lines[1].attribute("x1").as_double();
  EXPECT_NEAR(capWidth, 0.5 * 8, 0.011);
  // Vertical bars come first, then the horizontal one.
  EXPECT_STREQ(lines[6].attribute("y1").value(), lines[6].attribute("y2").value());
}

TEST(DrawXYTest, ValuesALogAxisCannotPlaceAreGapsNotPointsAtTheOrigin) {
  ChartSpec s("line", ChartSize(160, 100),
              ChartData({Column("x", Numbers{1, 10, -5, 100, 1000}), Column("y", Numbers{1, 2, 3, 4, 5})}),
              {series(std::nullopt, "x", "y")});
  s.series[0].points = true;
  s.x = Axis();
  s.x->scale = Axis::Scale::log10;
  const auto drawn = render(s);
  EXPECT_EQ(drawn->marks("polyline").size(), 2u);
  const auto circles = drawn->marks("circle");
  EXPECT_EQ(circles.size(), 4u);
  for (const auto& c : circles) EXPECT_GT(c.attribute("cx").as_double(), 1);
}

// ---- Fill colour bar and tiles ----

TEST(FillColorBarTest, RangesPalettesAndTitles) {
  ChartSpec s = testing::scatter({Column("x", Numbers{0, 1, 2}), Column("a", Numbers{0, 10, 5}),
                                  Column("b", Numbers{5, 50, nan}, LocalizedText::pair("B en", "B 中")),
                                  Column("m", Numbers{-2, 8, 1})},
                                 {series(Series::Mark::tile, "x", "x"), series(Series::Mark::tile, "x", "x")});
  EXPECT_FALSE(Drawing::init(s, Language::en()).fillColorBar());
  s.series[0].fill = "b";
  s.series[1].fill = "a";
  auto bar = Drawing::init(s, Language::zhHans()).fillColorBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->lo, 0);
  EXPECT_EQ(bar->hi, 50);
  EXPECT_EQ(bar->title, "B 中");
  EXPECT_EQ(bar->color(-5), ChartPalette::ramp("YlOrRd", 0, false));
  EXPECT_EQ(bar->color(25), ChartPalette::ramp("YlOrRd", 0.5, false));

  s.series[0].fill = "m";
  s.series[1].fill = std::nullopt;
  s.fillScale = FillScale(std::nullopt, std::nullopt, std::nullopt, 0.0);
  bar = Drawing::init(s, Language::en()).fillColorBar();
  EXPECT_EQ(bar->lo, -8);
  EXPECT_EQ(bar->hi, 8);
  EXPECT_EQ(bar->color(8), ChartPalette::ramp("RdBu", 1, false));

  // A qualitative chart palette is passed over, a sequential one is used with its direction.
  s.fillScale = std::nullopt;
  s.palette = PaletteRef("Set2");
  EXPECT_EQ(Drawing::init(s, Language::en()).fillColorBar()->color(8), ChartPalette::ramp("YlOrRd", 1, false));
  s.palette = PaletteRef("Greens", std::nullopt, true);
  EXPECT_EQ(Drawing::init(s, Language::en()).fillColorBar()->color(8), ChartPalette::ramp("Greens", 1, true));
  s.fillScale = FillScale(PaletteRef("Set1"), 1.0, 1.0);
  s.fillScale->title = LocalizedText::same("Given");
  bar = Drawing::init(s, Language::en()).fillColorBar();
  EXPECT_EQ(bar->lo, 1);
  EXPECT_EQ(bar->hi, 2);  // one value: hi = lo + 1
  EXPECT_EQ(bar->title, "Given");
  EXPECT_EQ(bar->color(2), ChartPalette::ramp("Set1", 1, false));

  s.series[0].fill = "nothing";
  EXPECT_EQ(refusalOf([&] { Drawing::init(s, Language::en()).fillColorBar(); }).key,
            "chartspeccore.svgrenderer.no_column_in_the_chart.950aa3");
}

struct Rect {
  double x, y, w, h;
  std::string fill;
};

std::vector<Rect> tileRects(const Drawn& d) {
  std::vector<Rect> out;
  for (const auto& r : d.marks("rect")) {
    out.push_back({r.attribute("x").as_double(), r.attribute("y").as_double(), r.attribute("width").as_double(),
                   r.attribute("height").as_double(), r.attribute("fill").value()});
  }
  return out;
}

ChartSpec tiles(Numbers x, Numbers y, Numbers f) {
  ChartSpec s = testing::scatter({Column("x", std::move(x)), Column("y", std::move(y)), Column("f", std::move(f))},
                                 {series(Series::Mark::tile, "x", "y")});
  s.series[0].fill = "f";
  return s;
}

TEST(DrawTilesTest, RunsMergeAndBleedOnlyTowardsOccupiedCells) {
  {  // a 3 × 3 block of one colour: one rectangle per grid row, the upper two bled downwards
    Numbers x, y, f;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        x.push_back(c * 10);
        y.push_back(r * 10);
        f.push_back(1);
      }
    }
    Drawing d = Drawing::init(tiles(x, y, f), Language::en());
    const auto drawn = render(tiles(x, y, f), &d);
    const auto rects = tileRects(*drawn);
    ASSERT_EQ(rects.size(), 3u);
    const Frame p = *d.laidOut.frame;
    const double ch = (p.y1 - p.y0) / 3, cw = (p.x1 - p.x0) / 3;
    EXPECT_NEAR(rects[0].w, 3 * cw, 0.011);
    EXPECT_NEAR(rects[0].h, ch + 0.25, 0.011);
    EXPECT_NEAR(rects[1].h, ch + 0.25, 0.011);
    EXPECT_NEAR(rects[2].h, ch, 0.011);
  }
  {  // an empty column keeps two cells of one colour apart, neither bled to the right
    const auto rects = tileRects(*render(tiles({0, 10, 30}, {0, 0, 0}, {1, 1, 1})));
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[0].w, 2 * rects[1].w, 0.011);
  }
  {  // a colour change ends a run and bleeds into its right neighbour
    const auto rects = tileRects(*render(tiles({0, 1, 2}, {0, 0, 0}, {1, 1, 9})));
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NE(rects[0].fill, rects[1].fill);
    EXPECT_NEAR(rects[0].x + rects[0].w - 0.25, rects[1].x, 0.011);
  }
  {  // two rows in one cell: both drawn, the lower row index first
    const auto rects = tileRects(*render(tiles({0, 1, 1}, {0, 0, 0}, {1, 9, 1})));
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[1].fill, ChartPalette::ramp("YlOrRd", 1, false));
    EXPECT_EQ(rects[2].fill, ChartPalette::ramp("YlOrRd", 0, false));
  }
  {  // rows with a missing fill are skipped, never coloured
    const auto rects = tileRects(*render(tiles({0, 1, 2}, {0, 0, 0}, {1, nan, 1})));
    EXPECT_EQ(rects.size(), 2u);
  }
  // Bleed: half a cell when cells are narrower than half a point (0.2 points here).
  Drawing small = Drawing::init(tiles({0, 1, 0, 1}, {1, 1, 0, 0}, {1, 1, 1, 1}), Language::en());
  Series& t = small.spec.series[0];
  const Placed px{Scale::linear(0, 10), 0, 2}, py{Scale::linear(0, 10), 2, 0};
  small.drawTiles(t, {0, 1, 0, 1}, {1, 1, 0, 0}, {0, 1, 2, 3}, TileExtent{1, 1}, small.fillColorBar(), px, py);
  // Two rows of the palest class, then their grey edge where they meet the page.
  ASSERT_EQ(small.doc.body().size(), 3u);
  EXPECT_NE(small.doc.body()[2].find("fill=\"none\""), std::string::npos) << small.doc.body()[2];
  EXPECT_NE(small.doc.body()[0].find("width=\"0.4\" height=\"0.3\""), std::string::npos) << small.doc.body()[0];
  EXPECT_NE(small.doc.body()[1].find("width=\"0.4\" height=\"0.2\""), std::string::npos) << small.doc.body()[1];
  // Layout-only drawings check nothing and draw nothing.
  small.layoutOnly = true;
  small.doc = SVGDocument(100, 100);
  Series bare = t;
  bare.fill = std::nullopt;
  small.drawTiles(bare, {0}, {0}, {0}, TileExtent{1, 1}, std::nullopt, px, py);
  EXPECT_TRUE(small.doc.body().empty());
  small.layoutOnly = false;
  EXPECT_EQ(refusalOf([&] { small.drawTiles(bare, {0}, {0}, {0}, TileExtent{1, 1}, std::nullopt, px, py); }).key,
            "chartspeccore.svgrenderer.tiles_need_a_fill_column.10d1da");
  EXPECT_EQ(refusalOf([&] { small.drawTiles(t, {0}, {0}, {0}, TileExtent{1, 1}, std::nullopt, px, py); }).key,
            "chartspeccore.svgrenderer.tiles_need_a_fill_column.10d1da");
}

// meuse_grid.csv: x, y and dist of the 3103 cells of 40 m of the Meuse grid.
struct Grid {
  Numbers x, y, dist;
};
// x, y and dist of a grid fixture's cells.
Grid gridFixture(const char* file) {
  std::ifstream in(std::string(KESTROW_SOURCE_DIR "/bridge/charts/testdata/") + file);
  std::string line;
  std::getline(in, line);
  Grid g;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string a, b, c;
    std::getline(row, a, ',');
    std::getline(row, b, ',');
    std::getline(row, c, ',');
    g.x.push_back(std::stod(a));
    g.y.push_back(std::stod(b));
    g.dist.push_back(std::stod(c));
  }
  return g;
}
Grid meuseGrid() { return gridFixture("meuse_grid.csv"); }

TEST(DrawTilesTest, MeuseGridRunsCoverEveryCellOnce) {
  const Grid g = meuseGrid();
  ASSERT_EQ(g.x.size(), 3103u);
  ChartSpec s = tiles(g.x, g.y, g.dist);
  s.size = ChartSize(120, 150);
  Drawing d = Drawing::init(s, Language::en());
  const auto drawn = render(s, &d);
  const auto rects = tileRects(*drawn);

  // Runs counted here from the cells themselves: grid rows from the top, equal colours side by side.
  const auto bar = Drawing::init(s, Language::en()).fillColorBar();
  double maxY = -1e300, minX = 1e300;
  for (std::size_t i = 0; i < g.x.size(); ++i) {
    maxY = std::max(maxY, g.y[i]);
    minX = std::min(minX, g.x[i]);
  }
  std::map<std::pair<long, long>, std::string> cells;
  for (std::size_t i = 0; i < g.x.size(); ++i) {
    cells[{std::lround((maxY - g.y[i]) / 40), std::lround((g.x[i] - minX) / 40)}] = bar->color(g.dist[i]);
  }
  std::size_t runs = 0;
  for (auto it = cells.begin(); it != cells.end(); ++it) {
    const auto left = cells.find({it->first.first, it->first.second - 1});
    if (left == cells.end() || left->second != it->second) ++runs;
  }
  EXPECT_EQ(rects.size(), runs);

  // Every cell centre lies in exactly one rectangle less its bleed (0.25 at most).
  const Frame p = *d.laidOut.frame;
  const Placed px{*d.laidOut.x, p.x0, p.x1}, py{*d.laidOut.y, p.y1, p.y0};
  for (std::size_t i = 0; i < g.x.size(); ++i) {
    const double cx = px.pos(g.x[i]), cy = py.pos(g.y[i]);
    int inside = 0;
    for (const Rect& r : rects) {
      inside += cx > r.x && cx < r.x + r.w - 0.25 && cy > r.y && cy < r.y + r.h - 0.25;
    }
    ASSERT_EQ(inside, 1) << i;
  }
}

// grid6_lonlat.csv: a 6 by 6 grid of 40 m cells in the Dutch national grid
// (x 179000 to 179200, y 330000 to 330200, row by row from the south; dist is
// the column plus the row), in longitude and latitude from
//   cs2cs -f %.7f EPSG:28992 EPSG:4326
// with its latitude-first output turned round. The grid is regular only in
// metres: every cell has a longitude of its own, so the spacing of the
// coordinates alone is rounding noise.
Grid gridLonLat() { return gridFixture("grid6_lonlat.csv"); }
Grid gridMetres() {
  Grid g;
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 6; ++i) {
      g.x.push_back(179000 + 40 * i);
      g.y.push_back(330000 + 40 * j);
      g.dist.push_back(i + j);
    }
  }
  return g;
}

// The share of the plot frame the tiles paint, as a reader sees it.
double paintedShare(const ChartSpec& s) {
  Drawing d = Drawing::init(s, Language::en());
  const auto drawn = render(s, &d);
  std::vector<std::array<double, 4>> rects;
  for (const Rect& r : tileRects(*drawn)) rects.push_back({r.x, r.y, r.w, r.h});
  const Frame p = *d.laidOut.frame;
  return testing::paintedShare(rects, {p.x0, p.y0, p.x1, p.y1});
}

TEST(DrawTilesTest, TilesKeepTheirSizeWhateverTheUnitsOfTheGrid) {
  const Grid metres = gridMetres(), degrees = gridLonLat();
  ASSERT_EQ(degrees.x.size(), 36u);
  ChartSpec m = tiles(metres.x, metres.y, metres.dist);
  m.size = ChartSize(120, 150);
  m.equalAxes = true;
  ChartSpec g = tiles(degrees.x, degrees.y, degrees.dist);
  g.size = m.size;
  g.map = MapStyle();
  g.map->units = MapStyle::Units::degrees;
  g.equalAxes = true;
  // 36 cells of 40 m by 40 m fill the grid's bounding box; the frame adds a
  // little margin, and the turn of the national grid against the meridians
  // leaves slivers at the edges in degrees.
  const double inMetres = paintedShare(m), inDegrees = paintedShare(g);
  EXPECT_GT(inMetres, 0.8);
  EXPECT_GT(inDegrees, 0.8 * inMetres);
  EXPECT_LT(inDegrees, 1.25 * inMetres);

  // A regular grid keeps its own spacing, also with cells missing.
  const MapCell::Size regular = MapCell::tileSize(Numbers{0, 10, 30, 0, 10, 30}, Numbers{0, 0, 0, 5, 5, 5}, 1);
  EXPECT_EQ(regular.width, 10);
  EXPECT_EQ(regular.height, 5);

  // A grid regular in longitude and latitude, in projected metres: 715 m by
  // 1,112 m cells turned by a degree, on no lattice of x or y. Each tile
  // takes its own spacing in each direction, so rows touch; scattered points
  // keep the one nearest-neighbour size.
  Numbers tx, ty;
  const double turn = 0.017453292519943295;
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 30; ++c) {
      tx.push_back(715.0 * c * std::cos(turn) - 1112.0 * r * std::sin(turn) + 0.37 * r * c);
      ty.push_back(715.0 * c * std::sin(turn) + 1112.0 * r * std::cos(turn));
    }
  }
  const MapCell::Size turned = MapCell::tileSize(tx, ty, 1);
  ASSERT_TRUE(turned.width && turned.height);
  EXPECT_NEAR(*turned.width, 715, 15);
  EXPECT_NEAR(*turned.height, 1112, 25);
  Numbers px, py;
  std::uint64_t state = 5;
  for (int i = 0; i < 400; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    px.push_back(static_cast<double>(state >> 40));
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    py.push_back(static_cast<double>(state >> 40));
  }
  const MapCell::Size scattered = MapCell::tileSize(px, py, 1);
  ASSERT_TRUE(scattered.width && scattered.height);
  EXPECT_EQ(*scattered.width, *scattered.height);
}

// Predictions at the 63 Meuse samples held out of the 155 (the last 63 rows
// of meuse.csv), given as tiles: their coordinates are whole metres and two
// lie 1 m apart across, so they pass for a lattice of 1 m and each would be
// a sliver of a tile. They are drawn as points a reader sees, in their
// colours; a grid keeps its tiles.
TEST(DrawTilesTest, ScatteredPointsGetAVisibleSymbolAndAGridKeepsItsTiles) {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/charts/testdata/meuse.csv");
  std::string line;
  std::getline(in, line);
  Numbers x, y, v;
  for (int row = 0; std::getline(in, line); ++row) {
    if (row < 92) continue;
    std::stringstream cells(line);
    std::string a, b, skip, zinc;
    std::getline(cells, a, ',');
    std::getline(cells, b, ',');
    for (int k = 0; k < 3; ++k) std::getline(cells, skip, ',');
    std::getline(cells, zinc, ',');
    x.push_back(std::stod(a));
    y.push_back(std::stod(b));
    v.push_back(std::stod(zinc));
  }
  ASSERT_EQ(x.size(), 63u);
  ChartSpec scattered = tiles(x, y, v);
  scattered.size = ChartSize(95, 80);
  scattered.equalAxes = true;
  const auto drawn = render(scattered);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(drawn->marks("rect").empty());
  const auto points = drawn->marks("circle");
  ASSERT_EQ(points.size(), 63u);
  // Every symbol stands whole inside the plot frame, the edge's too.
  const pugi::xml_node clip = drawn->xml.select_node("//clipPath[@id='plot']/rect").node();
  const double fx0 = clip.attribute("x").as_double(), fy0 = clip.attribute("y").as_double();
  const double fx1 = fx0 + clip.attribute("width").as_double(), fy1 = fy0 + clip.attribute("height").as_double();
  for (const auto& p : points) {
    const double r = p.attribute("r").as_double(), cx = p.attribute("cx").as_double(), cy = p.attribute("cy").as_double();
    EXPECT_GE(r, 1.5);
    EXPECT_TRUE(cx - r >= fx0 && cx + r <= fx1 && cy - r >= fy0 && cy + r <= fy1) << cx << " " << cy;
  }
  for (const std::string& p : testing::readerProblems(drawn->svg, 1)) ADD_FAILURE() << p;

  const Grid grid = gridMetres();
  ChartSpec cells = tiles(grid.x, grid.y, grid.dist);
  cells.size = scattered.size;
  cells.equalAxes = true;
  const auto tiled = render(cells);
  EXPECT_FALSE(tiled->marks("rect").empty());
  EXPECT_TRUE(tiled->marks("circle").empty());
}

// ---- Bands, fits and point labels ----

TEST(DrawBandTest, SubPathsBetweenGaps) {
  struct Case {
    Numbers upper;
    std::size_t subPaths;
  };
  const std::vector<Case> cases = {{{2, 3, 4, 5, 6}, 1}, {{2, 3, nan, 5, 6}, 2}, {{2, nan, 4, nan, 6}, 0}};
  for (const Case& c : cases) {
    ChartSpec s("line", ChartSize(160, 100),
                ChartData({Column("x", Numbers{0, 1, 2, 3, 4}), Column("lo", Numbers{0, 1, 1, 1, 0}), Column("hi", c.upper)}),
                {series(Series::Mark::band, "x", "lo")});
    s.series[0].yUpper = "hi";
    const auto drawn = render(s);
    const auto paths = drawn->marks("path");
    if (c.subPaths == 0) {
      EXPECT_TRUE(paths.empty());
      continue;
    }
    ASSERT_EQ(paths.size(), 1u);
    const std::string d = paths[0].attribute("d").value();
    EXPECT_EQ(static_cast<std::size_t>(std::count(d.begin(), d.end(), 'Z')), c.subPaths);
    EXPECT_EQ(d.find('L'), std::string::npos);
    EXPECT_STREQ(paths[0].attribute("stroke").value(), "none");
  }
}

TEST(DrawFitTest, LeastSquaresIdentityAndTheRSquaredText) {
  ChartSpec s = testing::scatter({Column("x", Numbers{1, 2, 3, 4, 5}), Column("y", Numbers{1.2, 1.9, 3.2, 3.8, 5.1})},
                                 {series(std::nullopt, "x", "y")});
  s.fit = FitOptions(FitOptions::Method::lm);
  auto drawn = render(s);
  auto fit = drawn->group("fit");
  ASSERT_TRUE(fit);
  EXPECT_STREQ(fit.child("line").attribute("stroke-width").value(), "1");
  EXPECT_FALSE(fit.child("line").attribute("stroke-dasharray"));
  EXPECT_NE(drawn->svg.find(">R² = "), std::string::npos);

  s.fit->r2 = false;
  EXPECT_EQ(render(s)->svg.find("R² = "), std::string::npos);

  s.fit = FitOptions(FitOptions::Method::identity);
  drawn = render(s);
  fit = drawn->group("fit");
  EXPECT_STREQ(fit.child("line").attribute("stroke-width").value(), "0.8");
  EXPECT_STREQ(fit.child("line").attribute("stroke-dasharray").value(), "3 2");
  // y observed against x predicted: 1 − Σ(y − x)² / Σ(y − ȳ)²
  // R: y <- c(1.2, 1.9, 3.2, 3.8, 5.1); 1 - sum((y - 1:5)^2) / sum((y - mean(y))^2) = 0.98531263113722201
  EXPECT_NE(drawn->svg.find("R² = 0.985"), std::string::npos);
  // x observed against y predicted: R: x <- 1:5; 1 - sum((x - y)^2) / sum((x - mean(x))^2) = 0.986
  s.fit->observed = "x";
  EXPECT_NE(render(s)->svg.find("R² = 0.986"), std::string::npos);
  // Predictions worse than the mean give a negative R², written with the
  // minus sign the axes' numbers take, never a hyphen.
  // R: y <- c(1.2, 1.9, 3.2, 3.8, 5.1); 1 - sum((y - 5:1)^2) / sum((y - mean(y))^2) = -3.0852
  {
    ChartSpec worse = s;
    worse.fit->observed = "y";
    worse.data = ChartData({Column("x", Numbers{5, 4, 3, 2, 1}), Column("y", Numbers{1.2, 1.9, 3.2, 3.8, 5.1})});
    const std::string svg = render(worse)->svg;
    EXPECT_NE(svg.find("R² = \u22123.085"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("R² = -"), std::string::npos);
  }

  // A log x axis: ends computed in data units, placed through the log scale.
  s.fit = FitOptions(FitOptions::Method::lm);
  s.x = Axis();
  s.x->scale = Axis::Scale::log10;
  Drawing d = Drawing::init(s, Language::en());
  drawn = render(s, &d);
  const auto line = drawn->group("fit").child("line");
  const Frame f = *d.laidOut.frame;
  EXPECT_NEAR(line.attribute("x1").as_double(), f.x0, 0.006);
  EXPECT_NEAR(line.attribute("x2").as_double(), f.x1, 0.006);

  // Category axes draw no fit at all; a fit lm cannot make leaves an empty group.
  s.x = std::nullopt;
  s.data = ChartData({Column("x", Numbers{2, 2, 2}), Column("y", Numbers{1, 2, 3})});
  drawn = render(s);
  ASSERT_TRUE(drawn->group("fit"));
  EXPECT_FALSE(drawn->group("fit").first_child());
  EXPECT_EQ(drawn->svg.find("R² = "), std::string::npos);
}

TEST(DrawFitTest, MeuseLogZincOnDistMatchesR) {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/charts/testdata/meuse.csv");
  std::string line;
  std::getline(in, line);
  Numbers logZinc, dist;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    logZinc.push_back(std::log(std::stod(cells[5])));
    dist.push_back(std::stod(cells[7]));
  }
  ChartSpec s = testing::scatter({Column("dist", dist), Column("lz", logZinc)}, {series(std::nullopt, "dist", "lz")});
  s.fit = FitOptions(FitOptions::Method::lm);
  // R: d <- read.csv("meuse.csv"); summary(lm(log(zinc) ~ dist, data = d))$r.squared = 0.54675311492235867
  const auto fit = ChartStats::lm(dist, logZinc);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->r2, 0.54675311492235867, 1e-14);
  EXPECT_NE(render(s)->svg.find(">R² = 0.547</text>"), std::string::npos);
}

TEST(DrawPointLabelsTest, PlacementOrderRingsAndFallback) {
  Drawing d = Drawing::init(testing::scatter(), Language::en());
  const Frame plot{0, 0, 400, 300};
  // Two labels at one point: "a" first at the best place (15°, right of the point, centred).
  d.drawPointLabels({{"b", 200, 150, 2, "#FF0000"}, {"a", 200, 150, 2, "#000000"}}, {}, plot);
  const auto& body = d.doc.body();
  ASSERT_EQ(body.size(), 6u);
  EXPECT_NE(body[0].find("id=\"point-labels\""), std::string::npos);
  EXPECT_NE(body[2].find(">a</text>"), std::string::npos);
  EXPECT_EQ(body[2].find("fill="), std::string::npos);  // black is the default fill
  EXPECT_NE(body[4].find("fill=\"#FF0000\">b</text>"), std::string::npos);
  // "a" sits at 15°: its left edge at the anchor, vertically centred on it.
  const double dist = 0.7 * 8 + 2, th = std::numbers::pi / 12;
  const double ax = 200 + dist * std::cos(th), ay = 150 - dist * std::sin(th);
  const double s = 0.85 * 8, h = 1.1 * s;
  EXPECT_NE(body[2].find("x=\"" + SVGDocument::n(ax) + "\" y=\"" + SVGDocument::n(ay + h / 2 - 0.25 * s) + "\""),
            std::string::npos)
      << body[2];

  // A label wider than its plot is cut to it, keeping its start and end,
  // and stands beside its point inside the plot, never past it.
  Drawing e = Drawing::init(testing::scatter(), Language::en());
  e.drawPointLabels({{"a rather long label", 10, 10, 3, "#000000"}}, {}, Frame{0, 0, 40, 20});
  ASSERT_EQ(e.doc.body().size(), 4u);
  const std::string& text = e.doc.body()[2];
  const std::size_t from = text.find('>') + 1, to = text.find("</text>");
  ASSERT_LT(from, to) << text;
  const std::string shown = text.substr(from, to - from);
  EXPECT_TRUE(shown.starts_with("a r") && shown.ends_with("bel") && shown.find("\u2026") != std::string::npos) << shown;
  const double left = std::stod(text.substr(text.find(" x=\"") + 4));
  EXPECT_GE(left, 1) << text;
  EXPECT_LE(left + TextMetrics::reach(shown, 0.85 * 8), 39 + 1e-9) << text;

  Drawing none = Drawing::init(testing::scatter(), Language::en());
  none.drawPointLabels({}, {{1, 1, 1}}, plot);
  EXPECT_TRUE(none.doc.body().empty());
}

// The placement the labels would get by comparing each candidate with every
// placed label and every mark: the indexed placement must match it byte for byte.
std::vector<std::string> bruteForceLabels(std::vector<Drawing::PointLabel> labels, const std::vector<Drawing::DrawnMark>& marks,
                                          const Frame& plot, double fs) {
  struct B {
    double x0, y0, x1, y1;
  };
  const auto ov = [](const B& a, const B& b) {
    return std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0)) *
           std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
  };
  std::vector<B> obstacles, placed;
  for (const auto& m : marks) obstacles.push_back({m.x - m.r, m.y - m.r, m.x + m.r, m.y + m.r});
  std::stable_sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.text < b.text;
  });
  std::vector<std::string> out;
  const double s = 0.85 * fs, h = 1.1 * s;
  for (const auto& l : labels) {
    const double w = TextMetrics::reach(l.text, s), p = 0.1 * w;
    bool found = false;
    double best = 0;
    B box{};
    for (int i = 0; i < 6; ++i) {
      const double d = (0.7 + 1.1 * i) * fs + l.r;
      for (int j = 0; j < 12; ++j) {
        const double t = j * std::numbers::pi / 6 + std::numbers::pi / 12;
        const double c = std::cos(t), sn = std::sin(t);
        const double ax = l.x + d * c, ay = l.y - d * sn;
        const double left = c > 0.26 ? ax : c < -0.26 ? ax - w : ax - w / 2;
        const double top = sn > 0.26 ? ay - h : sn < -0.26 ? ay : ay - h / 2;
        if (!(left - p >= plot.x0 + 1 && left + w + p <= plot.x1 - 1 && top >= plot.y0 + 1 && top + h <= plot.y1 - 1)) continue;
        const B cand{left, top, left + w, top + h};
        double a = 0, m = 0;
        for (const B& q : placed) a += ov(cand, q);
        for (const B& q : obstacles) m += ov(cand, q);
        const double score = d / fs + 100 * a + 10 * m;
        if (!found || score < best) {
          found = true;
          best = score;
          box = cand;
        }
      }
    }
    if (!found) box = {l.x + l.r, l.y - h / 2, l.x + l.r + w, l.y + h / 2};
    placed.push_back(box);
    out.push_back(SVGDocument::n(box.x0) + " " + SVGDocument::n(box.y1 - 0.25 * s));
  }
  return out;
}

TEST(DrawPointLabelsTest, IndexedPlacementMatchesTheFullComparison) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Drawing::PointLabel> labels;
  std::vector<Drawing::DrawnMark> marks;
  for (int i = 0; i < 400; ++i) {
    // Clustered points, so labels crowd and overlaps decide the places.
    const double x = 50 + 60 * u(rng) + (i % 3) * 120, y = 40 + 50 * u(rng) + (i % 2) * 100;
    const double r = 1 + 3 * u(rng);
    marks.push_back({x, y, r});
    labels.push_back({"site " + std::to_string(i % 37), x, y, r, "#000000"});
  }
  const Frame plot{10, 10, 420, 220};
  Drawing d = Drawing::init(testing::scatter(), Language::en());
  d.drawPointLabels(labels, marks, plot);
  const auto want = bruteForceLabels(labels, marks, plot, d.fs);
  std::vector<std::string> got;
  for (const std::string& l : d.doc.body()) {
    if (l.find("<text") == std::string::npos) continue;
    const auto x = l.find("x=\"") + 3;
    const auto xe = l.find('"', x);
    const auto y = l.find("y=\"", xe) + 3;
    got.push_back(l.substr(x, xe - x) + " " + l.substr(y, l.find('"', y) - y));
  }
  EXPECT_EQ(got, want);
}

TEST(DrawXYTest, PointLabelsComeFromTheTextColumn) {
  ChartSpec s = testing::scatter({Column("x", Numbers{1, 2, 3}), Column("y", Numbers{1, 2, 3}), Column("t", Texts{"one", std::nullopt, "three"})},
                                 {series(std::nullopt, "x", "y")});
  s.series[0].text = "t";
  const auto drawn = render(s);
  const auto labels = drawn->group("point-labels");
  ASSERT_TRUE(labels);
  EXPECT_EQ(std::distance(labels.children("text").begin(), labels.children("text").end()), 2);
}

TEST(DrawXYTest, AShortTextColumnHasNoLabelsPastItsEnd) {
  // A one-value column passes the length check as an outline's rings; named
  // as the points' text too, it labels the first point and reads as missing after.
  ChartSpec s = testing::scatter({Column("x", Numbers{1, 2, 3}), Column("y", Numbers{1, 2, 3}),
                                  Column("box", Texts{"0 0,4 0,4 4,0 4"})},
                                 {series(std::nullopt, "x", "y")});
  s.series[0].text = "box";
  Series outline(Series::Mark::polygon);
  outline.outline = true;
  outline.rings = "box";
  s.series.push_back(outline);
  for (const Language& lang : {Language::en(), Language::zhHans()}) {
    const std::string svg = SVGRenderer::render(s, lang);
    expectSoundSVG(svg);
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(svg.c_str()));
    const auto labels = xml.select_nodes("//g[@id='point-labels']/text");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_STREQ(labels.first().node().child_value(), "0 0,4 0,4 4,0 4");
  }
}

// ---- Whole charts through the renderer ----

TEST(DrawXYTest, RefusalsAndBareMaps) {
  EXPECT_EQ(refusalOf([&] { SVGRenderer::render(testing::scatter(), Language::en()); }).key,
            "chartspeccore.svgrenderer.the_chart_has_no_series.504761");
  ChartSpec s = testing::scatter({Column("lon", Numbers{1, 2}), Column("lat", Numbers{50, 51})}, {series(std::nullopt, "lon", "lat")});
  s.map = MapStyle();
  s.map->bare = true;
  // Without units it is no bare map: the frame box is drawn.
  auto drawn = render(s);
  EXPECT_FALSE(drawn->group("bare-map"));
  EXPECT_NE(drawn->svg.find("fill=\"none\" stroke=\"#000000\" stroke-width=\"0.6\""), std::string::npos);
  s.map->units = MapStyle::Units::degrees;
  drawn = render(s);
  EXPECT_TRUE(drawn->group("bare-map"));
}

TEST(DrawXYTest, ATransformForBarsCanMakeALineChart) {
  SVGRenderer::register_("bar", SVGRenderer::Transform([](const ChartSpec& in) {
                           ChartSpec out = in;
                           out.kind = "line";
                           return out;
                         }));
  ChartSpec s("bar", ChartSize(120, 80), ChartData({Column("x", Numbers{1, 2, 3}), Column("y", Numbers{3, 1, 2})}),
              {series(std::nullopt, "x", "y")});
  const std::string svg = SVGRenderer::render(s, Language::en());
  SVGRenderer::register_("bar", SVGRenderer::Transform([](const ChartSpec& in) { return in; }));
  expectSoundSVG(svg);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
}

}  // namespace
}  // namespace kestrow::charts
