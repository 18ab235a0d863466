// Whole charts compared byte for byte with reviewed SVG files. Run with
// KESTROW_WRITE_GOLDEN=1 to rewrite them, then look at every changed file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "charts/plot_frames.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using toolkit::Language;

// The soundness check runs in both modes, so a rewrite still reports a malformed SVG. ASSERT_TRUE
// on a golden that cannot be opened leaves just this helper: the calling test body carries on with
// its next line, so a body with several goldens still checks the later ones.
void expectGolden(const std::string& name, const std::string& svg) {
  expectSoundSVG(svg);
  // The directory and the macro are joined as adjacent string literals, so KESTROW_SOURCE_DIR has
  // to be defined as a quoted literal and not as a variable. A relative golden name is appended at
  // run time.
  const std::string path = std::string(KESTROW_SOURCE_DIR "/bridge/charts/testdata/golden/") + name;
  // Only the exact value 1 turns on rewriting. Values such as "0" or "true", and an unset
  // variable, lead to the comparison.
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    // Binary mode here and on reading keeps line ends untouched on platforms that translate them;
    // otherwise the comparison would not be byte for byte. The return below skips the comparison,
    // so a rewriting run says nothing about whether the chart changed.
    std::ofstream(path, std::ios::binary) << svg;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), svg) << name;
}

// Lists the ids of the groups directly under the root, in document order. SVG paints later
// elements over earlier ones, so this is also the stacking order. Nested groups are left out, and
// a group without an id gives an empty string, which makes an exact comparison fail.
std::vector<std::string> groupOrder(const std::string& svg) {
  pugi::xml_document x;
  x.load_string(svg.c_str());
  std::vector<std::string> ids;
  for (const auto& g : x.child("svg").children("g")) ids.push_back(g.attribute("id").value());
  return ids;
}

// Each chart's checks live in a plain function without arguments, and the TEST below it only calls
// that function. The concurrency test at the end needs this shape, as it calls the same bodies
// through function pointers. They return void because the ASSERT macros return without a value.
void HistogramWithTitlesChineseCaptionAndAnnotations() {
  ChartSpec s("histogram", ChartSize(120, 90),
              ChartData({Column("zinc", std::vector<double>{113, 150, 198, 210, 250, 320, 406, 553, 640, 832, 1022,
                                                             1839},
                               LocalizedText::pair("Zinc (ppm)", "锌（ppm）"))}),
              {});
  Series series;
  series.x = "zinc";
  s.series.push_back(series);
  s.title = LocalizedText::same("Zinc in the Meuse");
  s.subtitle = LocalizedText::same("Topsoil samples");
  // Short sentences: the chart model cuts long texts down before the renderer sees them.
  s.caption = LocalizedText::same(
      "数据来源：默兹河洪泛区。共一百五十五个采样点。浓度以毫克每千克计。竖线为高值界限。横线为参考频数。"
      "斜线为示意趋势。文字标出最高值。样本按洪泛频率分组。图幅为一百二十毫米宽。"
      "字号为八磅。标题与副标题居中。图例从略。");
  Annotation h(Annotation::Kind::hline);
  h.value = 3;
  h.text = LocalizedText::same("reference");
  Annotation v(Annotation::Kind::vline);
  v.value = 1500;
  v.text = LocalizedText::same("high");
  v.strong = true;
  // With slope 0.002 and intercept 1 the line reaches 0.002 * 1000 + 1 = 3 at x = 1000, so it
  // crosses the horizontal reference at 3 within the data's range of 113 to 1839.
  Annotation a(Annotation::Kind::abline);
  a.slope = 0.002;
  a.intercept = 1;
  Annotation t(Annotation::Kind::text);
  // The label is anchored at the largest zinc value, near the right edge of the data, with its
  // text set above the point.
  t.x = 1839;
  t.y = 1;
  t.text = LocalizedText::same("maximum");
  t.pos = Annotation::Pos::above;
  s.annotations = std::vector<Annotation>{h, v, a, t};
  const std::string svg = SVGRenderer::render(s, Language::zhHans());
  // render returns only the SVG text, so the caption's line count is read from a second Drawing
  // made from the same spec and language. The next check looks for the last sentence, which would
  // be missing if the caption were cut off at the end; it must also stand unbroken in the output
  // to be found.
  EXPECT_EQ(Drawing::init(s, Language::zhHans()).captionLines().size(), 3u);
  EXPECT_NE(svg.find("图例从略。"), std::string::npos);
  // The comparison covers the whole list: annotations have to come after the marks, their labels
  // after them, and an extra top-level group fails the test as much as a missing one.
  EXPECT_EQ(groupOrder(svg), (std::vector<std::string>{"axes", "marks", "annotations", "annotation-labels"}));
  expectGolden("histogram.svg", svg);
}
TEST(GoldenChartsTest, HistogramWithTitlesChineseCaptionAndAnnotations) { HistogramWithTitlesChineseCaptionAndAnnotations(); }

void BoxPlotWithOutliersOverChineseCategories() {
  std::vector<double> y;
  std::vector<std::optional<std::string>> x;
  const std::vector<std::string> names = {"洪泛一年一次", "洪泛十年一次", "洪泛五十年一次"};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 12; ++i) {
      // Group k runs from 100 * (k + 1) in steps of 10: 100 to 210, 200 to 310 and 300 to 410. The
      // x value is pushed together with each y value, as the two columns are matched by row.
      y.push_back(100 * (k + 1) + 10 * i);
      x.emplace_back(names[static_cast<std::size_t>(k)]);
    }
    // The three extra values are 900, 1000 and 1100, far above their groups' upper ends of 210,
    // 310 and 410, so each box has one point to draw apart.
    y.push_back(900 + 100 * k);  // an outlier per group
    x.emplace_back(names[static_cast<std::size_t>(k)]);
  }
  ChartSpec s("box", ChartSize(120, 90), ChartData({Column("zinc", y), Column("ffreq", x)}), {});
  Series series;
  series.x = "ffreq";
  series.y = "zinc";
  s.series.push_back(series);
  const std::string svg = SVGRenderer::render(s, Language::zhHans());
  EXPECT_EQ(groupOrder(svg), (std::vector<std::string>{"axes", "marks"}));
  expectGolden("box.svg", svg);
}
TEST(GoldenChartsTest, BoxPlotWithOutliersOverChineseCategories) { BoxPlotWithOutliersOverChineseCategories(); }

void FrameWithRotatedCategoryLabels() {
  ChartSpec s("scatter", ChartSize(90, 70), ChartData(std::vector<Column>{}), {});
  Drawing d = Drawing::init(s, Language::en());
  std::vector<std::string> cats;
  // Eight names share a chart 90 wide, which leaves at most 90 / 8 = 11.25 for each band even
  // before the axis takes its part. Shorter or fewer names could fit level and would no longer
  // exercise the rotated layout.
  for (int i = 0; i < 8; ++i) cats.push_back("sampling site " + std::to_string(i + 1));
  // The spec carries no columns or series; the scales and axis titles are handed straight to
  // frame. The test therefore covers the layout of the axes alone, and the document is rendered
  // directly from the drawing.
  const auto f = d.frame(Scale::band(cats), Scale::linear(0, 100), std::nullopt, std::nullopt, "Site", "Zinc", {},
                         std::nullopt);
  d.box(f.frame);
  expectGolden("rotated_labels.svg", d.doc.render(std::nullopt, d.family));
}
TEST(GoldenChartsTest, FrameWithRotatedCategoryLabels) { FrameWithRotatedCategoryLabels(); }

void LegendsRightTopAndBottom() {
  const std::vector<LegendItem> items = {
      {"points", "#1B9E77", LegendItem::Mark::point, false}, {"rings", "#D95F02", LegendItem::Mark::ring, false},
      {"lines", "#7570B3", LegendItem::Mark::line, true},    {"boxes", "#E7298A", LegendItem::Mark::box, false},
      {"Size", "#000000", LegendItem::Mark::heading, false}, {"40", "#737373", LegendItem::Size{8}, false}};
  // The colour function has a single step at 950, the middle of 100 to 1800, so the two halves of
  // the bar get one colour each and a shift or a reversal of the bar shows in the golden.
  const ColorBar bar{std::string("Zinc"), 100, 1800,
                     [](double v) { return v < 950 ? std::string("#FEE0D2") : std::string("#DE2D26"); }};
  for (const auto pos : {Legend::Position::right, Legend::Position::top, Legend::Position::bottom}) {
    ChartSpec s("scatter", ChartSize(120, 90), ChartData(std::vector<Column>{}), {});
    s.legend = Legend(pos, LocalizedText::same("Flood frequency"));
    Drawing d = Drawing::init(s, Language::en());
    // The returned frame is not needed. The call matters for what it leaves in the drawing:
    // laidOutLegend and the legend elements in doc, which the checks below read.
    d.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt, items,
            bar);
    EXPECT_TRUE(d.laidOutLegend.shown);
    const std::string svg = d.doc.render(std::nullopt, d.family);
    pugi::xml_document x;
    x.load_string(svg.c_str());
    const auto legend = x.child("svg").find_child_by_attribute("g", "id", "legend");
    // A missing legend ends the whole function, so the positions still to come in the loop are not
    // checked in that run.
    ASSERT_TRUE(legend);
    int slices = 0;
    // A missing attribute converts to false, so this adds one for each rect without a stroke.
    // Rects that have a stroke, as an outlined swatch would, are not counted.
    for (const auto& r : legend.children("rect")) slices += !r.attribute("stroke");
    // The colour bar is drawn as 32 plain slices when the legend stands on the right. At the top
    // and bottom no such rect may appear. Changing the number of slices means changing this count
    // as well as the golden.
    EXPECT_EQ(slices, pos == Legend::Position::right ? 32 : 0);
    // The position's text form becomes part of the file name, giving one golden for each position.
    // Renaming that text makes the test look for other files.
    expectGolden(std::string("legend_") + std::string(text(pos)) + ".svg", svg);
  }
}
TEST(GoldenChartsTest, LegendsRightTopAndBottom) { LegendsRightTopAndBottom(); }

using Numbers = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;
// Number columns mark a missing value with NaN, while text columns use std::nullopt. The constant
// hides the C library function of the same name inside this namespace.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Passing std::nullopt as the mark leaves it unset, so the chart's type has to settle what is
// drawn; a series that needs another mark names it. The strings are taken by value and moved on
// into the series.
Series xySeries(std::optional<Series::Mark> mark, std::string x, std::string y,
                std::optional<std::string> group = std::nullopt) {
  return Series(mark, std::move(x), std::move(y), std::move(group));
}

// The eight rows spread the edge cases so that one golden holds them all. The fourth row has no
// organic matter value and a horizontal error of 0, the fifth has a vertical error of -1 and no
// site name, and the second lacks a site name too. Reordering one column alone would pair these
// cases differently.
void GroupedScatterWithSizesFillsErrorBarsLabelsAndFit() {
  ChartSpec s("scatter", ChartSize(140, 90),
              ChartData({Column("dist", Numbers{0.01, 0.08, 0.15, 0.22, 0.3, 0.41, 0.55, 0.7}),
                         Column("zinc", Numbers{1022, 640, 406, 300, 250, 198, 180, 140}),
                         Column("ffreq", Texts{"1", "1", "1", "2", "2", "2", "3", "3"}),
                         Column("om", Numbers{13.6, 9, 7.8, nan, 6.1, 5, 4.2, 2.8}, LocalizedText::same("Organic matter")),
                         Column("ex", Numbers{0.02, 0.01, 0.03, 0, 0.02, 0.01, 0.04, 0.02}),
                         Column("ey", Numbers{60, 40, 30, 25, -1, 20, 15, 10}),
                         Column("site", Texts{"Stokkem", std::nullopt, "Elsloo", "Meers", std::nullopt, "Urmond",
                                              "Obbicht", "Grevenbicht"})}),
              {xySeries(std::nullopt, "dist", "zinc", "ffreq")});
  // The zinc column drives both the y position and the size, while the fill comes from another
  // column than the grouping. The size, fill and group channels are thus all in use at once.
  s.series[0].size = "zinc";
  s.series[0].fill = "om";
  s.series[0].error = "ey";
  s.series[0].xError = "ex";
  s.series[0].text = "site";
  s.fit = FitOptions(FitOptions::Method::lm);
  expectGolden("scatter_grouped.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, GroupedScatterWithSizesFillsErrorBarsLabelsAndFit) { GroupedScatterWithSizesFillsErrorBarsLabelsAndFit(); }

void DashedLineWithGapCapsAndPoints() {
  ChartSpec s("line", ChartSize(120, 80),
              ChartData({Column("year", Numbers{2000, 2001, 2002, 2003, 2004, 2005, 2006}),
                         Column("q", Numbers{0.21, 0.25, nan, 0.31, 0.36, 0.33, 0.4})}),
              {xySeries(std::nullopt, "year", "q")});
  // The value for 2002 is NaN, which splits the data into 2000 to 2001 and 2003 to 2006. Dashes,
  // caps and points are switched on together so that the golden shows how each of them meets the
  // gap. No error column is set.
  s.series[0].dash = true;
  s.series[0].caps = true;
  s.series[0].points = true;
  s.series[0].label = LocalizedText::pair("q statistic", "q 统计量");
  expectGolden("line_dashed.svg", SVGRenderer::render(s, Language::zhHans()));
}
TEST(GoldenChartsTest, DashedLineWithGapCapsAndPoints) { DashedLineWithGapCapsAndPoints(); }

void BandUnderALine() {
  ChartSpec s("line", ChartSize(120, 80),
              ChartData({Column("x", Numbers{0, 1, 2, 3, 4, 5}), Column("fit", Numbers{1, 1.4, 1.9, 2.1, 2.6, 3}),
                         Column("lo", Numbers{0.6, 1.1, 1.5, 1.8, 2.1, 2.4}),
                         Column("hi", Numbers{1.4, 1.7, 2.3, 2.4, 3.1, 3.6})}),
              {xySeries(Series::Mark::band, "x", "lo"), xySeries(Series::Mark::line, "x", "fit")});
  // The upper edge is a column of its own. At x = 0 the band spans 0.6 to 1.4 around the fitted 1,
  // and at x = 5 it spans 2.4 to 3.6 around 3.
  s.series[0].yUpper = "hi";
  s.series[0].label = LocalizedText::same("95% band");
  s.series[1].label = LocalizedText::same("loess");
  expectGolden("band.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, BandUnderALine) { BandUnderALine(); }

void GroupedBarsWithErrorBars() {
  ChartSpec s("bar", ChartSize(120, 80),
              ChartData({Column("factor", Texts{"dist", "dist", "elev", "elev", "om", "om"}),
                         Column("q", Numbers{0.42, 0.51, 0.3, 0.28, 0.12, 0.2}),
                         Column("method", Texts{"sd", "quantile", "sd", "quantile", "sd", "quantile"}),
                         Column("se", Numbers{0.04, 0.05, 0, 0.03, nan, 0.02})}),
              {xySeries(std::nullopt, "factor", "q", "method")});
  // The table is in long form, with each factor on two rows, one for each method. Among the
  // errors, elev with sd has 0 and om with sd has NaN, so the golden covers a bar with an error of
  // no length and a bar with a missing one.
  s.series[0].error = "se";
  expectGolden("bar_grouped.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, GroupedBarsWithErrorBars) { GroupedBarsWithErrorBars(); }

// Putting the numbers in x and the names in y is what turns the bars on their side; no option asks
// for it. The values hold a bar to the left of zero at -0.2 and one of no length at 0.
void HorizontalBarsWithANegativeAndAZeroValue() {
  ChartSpec s("bar", ChartSize(120, 80),
              ChartData({Column("effect", Numbers{0.35, -0.2, 0, 0.12}),
                         Column("variable", Texts{"distance to river", "elevation", "organic matter", "lime"})}),
              {xySeries(std::nullopt, "effect", "variable")});
  s.series[0].color = 2;
  expectGolden("bar_horizontal.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, HorizontalBarsWithANegativeAndAZeroValue) { HorizontalBarsWithANegativeAndAZeroValue(); }

void TileGridWithAnEmptyColumn() {
  Numbers x, y, f;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      // Skipping column 2 leaves x at 100, 140, 220 and 260. The smallest step is still 40 but one
      // gap is 80, so a tile width taken from the mean spacing, 160 / 3, would be wrong and would
      // show in the golden.
      if (c == 2) continue;
      x.push_back(100 + 40 * c);
      y.push_back(500 + 40 * r);
      // The four tiles with r and c below 2 share the value 1, which gives a block of equal
      // neighbours. The others follow r * 5 + c, from 3 at r = 0, c = 3 up to 19 at r = 3, c = 4.
      f.push_back(r < 2 && c < 2 ? 1 : r * 5 + c);
    }
  }
  ChartSpec s("scatter", ChartSize(100, 80), ChartData({Column("x", x), Column("y", y), Column("dist", f)}),
              {xySeries(Series::Mark::tile, "x", "y")});
  s.series[0].fill = "dist";
  expectGolden("tiles.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, TileGridWithAnEmptyColumn) { TileGridWithAnEmptyColumn(); }

// meuse.csv: zinc against dist, grouped by ffreq, sized by zinc.
void MeuseZincAgainstDistanceByFloodFrequency() {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/charts/testdata/meuse.csv");
  std::string line;
  // The first line holds the column names and is read only to be dropped. The cells are then
  // picked by position: 5 is zinc, 7 is dist and 9 is ffreq. Lines are split at each comma with no
  // regard to quotes, and stod throws on a cell that does not start with a number.
  std::getline(in, line);
  Numbers zinc, dist;
  Texts ffreq;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    zinc.push_back(std::stod(cells[5]));
    dist.push_back(std::stod(cells[7]));
    // The flood frequency stays text although it reads as a number, so that it groups the points
    // as a category.
    ffreq.emplace_back(cells[9]);
  }
  ChartSpec s("scatter", ChartSize(140, 90),
              ChartData({Column("dist", dist, LocalizedText::pair("Distance to the river", "到河流的距离")),
                         Column("zinc", zinc, LocalizedText::pair("Zinc (ppm)", "锌（ppm）")),
                         Column("ffreq", ffreq)}),
              {xySeries(std::nullopt, "dist", "zinc", "ffreq")});
  s.series[0].size = "zinc";
  s.series[0].shape = PointShape::ring;
  const std::string svg = SVGRenderer::render(s, Language::en());
  pugi::xml_document x;
  x.load_string(svg.c_str());
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  // Each data row must give exactly one circle directly inside the marks group. Circles drawn
  // elsewhere, such as in a legend, are not counted.
  EXPECT_EQ(std::distance(marks.children("circle").begin(), marks.children("circle").end()), 155);
  expectGolden("meuse_scatter.svg", svg);
}
TEST(GoldenChartsTest, MeuseZincAgainstDistanceByFloodFrequency) { MeuseZincAgainstDistanceByFloodFrequency(); }

// testdata/nc/nc_counties.tsv, made by testdata/nc/make_nc_fixture.sh from nc.gpkg.
struct Counties {
  // The table is held by column: index i in each vector is the same county. Rows must be added to
  // all seven vectors together, since the rates and the map checks pair them by index.
  Texts name, region, rings;
  Numbers sid, births, sid79, births79;
};
Counties northCarolina() {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/charts/testdata/nc/nc_counties.tsv");
  std::string line;
  // The header is dropped, and the cells are split at tabs because a ring's text itself contains
  // commas between its points. The file's order is name, sid, births, region, rings, sid79,
  // births79, which differs from the order in the struct.
  std::getline(in, line);
  Counties c;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, '\t')) cells.push_back(cell);
    c.name.emplace_back(cells[0]);
    c.sid.push_back(std::stod(cells[1]));
    c.births.push_back(std::stod(cells[2]));
    c.region.emplace_back(cells[3]);
    c.rings.emplace_back(cells[4]);
    c.sid79.push_back(std::stod(cells[5]));
    c.births79.push_back(std::stod(cells[6]));
  }
  return c;
}

void NorthCarolinaSidsRatesAsABareMap() {
  const Counties nc = northCarolina();
  // The loops below use indices 0 to 99, so the count is settled before anything else. It also
  // stops the test here if the file could not be read, since northCarolina then returns empty
  // columns.
  ASSERT_EQ(nc.name.size(), 100u);
  Numbers rate;
  // Both operands are doubles, so the quotient keeps its fraction: 5 deaths in 2500 births give 2
  // per 1000.
  for (std::size_t i = 0; i < nc.sid.size(); ++i) rate.push_back(nc.sid[i] / nc.births[i] * 1000);
  ChartSpec s("scatter", ChartSize(160, 80),
              ChartData({Column("NAME", nc.name), Column("rings", nc.rings),
                         Column("sid", rate, LocalizedText::pair("SID 1974 per 1000 births", "1974 年婴儿猝死率（‰）"))}),
              {});
  Series fill(Series::Mark::polygon);
  fill.rings = "rings";
  fill.fill = "sid";
  Series outline(Series::Mark::polygon);
  outline.rings = "rings";
  outline.outline = true;
  // Both series use the same rings column. The first colours each county by its rate; the second
  // adds only the borders, and listing it second puts them over the colours.
  s.series = {fill, outline};
  s.palette = PaletteRef("Reds");
  s.map = MapStyle(true, true, true, MapStyle::Units::degrees, std::nullopt, std::nullopt, std::nullopt);
  s.title = LocalizedText::pair("Sudden infant deaths, North Carolina 1974", "北卡罗来纳州婴儿猝死，1974 年");
  // The drawing is kept, where other tests call SVGRenderer::render, because the checks need its
  // layout and polygon data. These are read after draw has run.
  Drawing d = Drawing::init(s, Language::en());
  const std::string svg = d.draw();
  pugi::xml_document x;
  x.load_string(svg.c_str());
  const auto svgNode = x.child("svg");
  ASSERT_TRUE(svgNode.find_child_by_attribute("g", "id", "map-marks"));
  ASSERT_TRUE(svgNode.find_child_by_attribute("g", "id", "bare-map"));

  // Every county's rings lie in exactly one coloured path; the outline holds them all.
  const Frame f = *d.laidOut.frame;
  // The scales are placed on the same frame that draw used, so that paths rebuilt here match its
  // output character by character. Y runs from f.y1 to f.y0, the other way round from x, because
  // SVG y grows down the page while latitude grows upwards.
  const Placed px{*d.laidOut.x, f.x0, f.x1}, py{*d.laidOut.y, f.y1, f.y0};
  const PolygonRows& g = d.polygons(fill);
  std::vector<std::string> coloured;
  std::string outlinePath;
  for (const auto& p : svgNode.find_child_by_attribute("g", "id", "marks").children("path")) {
    // A fill of "none" tells the outline from the coloured paths. Its path data replaces that of
    // an earlier match, so the last such path is the one compared.
    if (std::string(p.attribute("fill").value()) == "none") {
      outlinePath = p.attribute("d").value();
    } else {
      coloured.emplace_back(p.attribute("d").value());
    }
  }
  for (std::size_t i = 0; i < 100; ++i) {
    const std::string county = Drawing::polygonPath(g, {i}, px, py);
    // An empty path has to stop the test, because find with an empty string succeeds in every path
    // and the count of holders would mean nothing.
    ASSERT_FALSE(county.empty());
    int holders = 0;
    // Each successful search adds one. A result of 0 means the county was left out, and 2 or more
    // means it was painted in several colour classes.
    for (const std::string& c : coloured) holders += c.find(county) != std::string::npos;
    EXPECT_EQ(holders, 1) << *nc.name[i];
  }
  std::vector<std::size_t> all(100);
  for (std::size_t i = 0; i < 100; ++i) all[i] = i;
  // This compares the whole string, so the outline must hold all hundred counties in row order,
  // with nothing added between them.
  EXPECT_EQ(outlinePath, Drawing::polygonPath(g, all, px, py));
  expectGolden("nc_sids.svg", svg);
}
TEST(GoldenChartsTest, NorthCarolinaSidsRatesAsABareMap) { NorthCarolinaSidsRatesAsABareMap(); }

// The counties east and west of 79.5° W in two panels, with the state's
// bounding rectangle as an outline of one cell drawn whole in both.
void NorthCarolinaFacetedByRegion() {
  const Counties nc = northCarolina();
  Numbers rate;
  for (std::size_t i = 0; i < nc.sid.size(); ++i) rate.push_back(nc.sid[i] / nc.births[i] * 1000);
  // The column has one cell while the others have a hundred, so it cannot be matched to regions by
  // row. The ring lists its points as longitude and latitude, and its first point is repeated at
  // the end to close it.
  const Texts state = {"-84.32385 33.88199,-75.45698 33.88199,-75.45698 36.58965,-84.32385 36.58965,-84.32385 33.88199"};
  ChartSpec s("scatter", ChartSize(200, 90),
              ChartData({Column("NAME", nc.name), Column("rings", nc.rings), Column("state", state),
                         Column("region", nc.region),
                         Column("sid", rate, LocalizedText::pair("SID 1974 per 1000 births", "1974 年婴儿猝死率（‰）"))}),
              {});
  Series fill(Series::Mark::polygon);
  fill.rings = "rings";
  fill.fill = "sid";
  Series outline(Series::Mark::polygon);
  outline.rings = "state";
  outline.outline = true;
  s.series = {fill, outline};
  s.palette = PaletteRef("Reds");
  s.map = MapStyle(true, false, false, MapStyle::Units::degrees, std::nullopt, std::nullopt, std::nullopt);
  s.title = LocalizedText::pair("Sudden infant deaths by region", "各地区婴儿猝死");
  s.facet = FacetOptions("region");
  // The facet is optional, so it has to be assigned before its tags can be set through the arrow
  // operator.
  s.facet->tags = FacetOptions::Tags::a;
  const std::string svg = SVGRenderer::render(s, Language::en());
  pugi::xml_document x;
  // This overload also fills x with the parsed document, which the searches below use without
  // loading the text again.
  expectSoundSVG(svg, x);
  std::vector<std::string> outlines;
  for (const std::string id : {"marks-1", "marks-2"}) {
    const auto marks = x.child("svg").find_child_by_attribute("g", "id", id.c_str());
    ASSERT_TRUE(marks) << id;
    for (const auto& p : marks.children("path")) {
      // The state's outline, not the grey edge of the palest class where it meets the page.
      if (std::string(p.attribute("fill").value()) == "none" && p.attribute("stroke").value() != Ink::paleOutline()) {
        outlines.emplace_back(p.attribute("d").value());
      }
    }
  }
  // Fixed scales place the rectangle alike in both panels: the same path but for the panels' offset.
  ASSERT_EQ(outlines.size(), 2u);
  // The coordinates differ by the panels' offset, so the strings cannot be compared directly.
  // Equal numbers of line commands show that neither panel dropped or added a corner.
  EXPECT_EQ(std::count(outlines[0].begin(), outlines[0].end(), 'L'), std::count(outlines[1].begin(), outlines[1].end(), 'L'));
  const auto frames = PlotFrames::parse(svg);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(PlotFrames::problems(frames, 2), std::vector<std::string>{});
  EXPECT_EQ(PlotFrames::problems(frames, 2, {true, true}), std::vector<std::string>{});
  // With facets each panel's marks group carries its number, so the plain id used by a single
  // chart must not appear.
  EXPECT_EQ(svg.find("id=\"marks\""), std::string::npos);
  expectGolden("nc_sids_by_region.svg", svg);
}
TEST(GoldenChartsTest, NorthCarolinaFacetedByRegion) { NorthCarolinaFacetedByRegion(); }

// meuse.csv: zinc against dist in one panel per flood frequency, coloured by soil.
void MeuseZincFacetedByFloodFrequency() {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/charts/testdata/meuse.csv");
  std::string line;
  std::getline(in, line);
  Numbers zinc, dist;
  Texts ffreq, soil;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    zinc.push_back(std::stod(cells[5]));
    dist.push_back(std::stod(cells[7]));
    ffreq.emplace_back(cells[9]);
    // The soil is the eleventh cell, so each row must have at least that many. The colours follow
    // soil while the panels follow ffreq, which keeps the two ways of splitting the rows apart.
    soil.emplace_back(cells[10]);
  }
  ChartSpec s("scatter", ChartSize(180, 80),
              ChartData({Column("dist", dist, LocalizedText::pair("Distance to the river", "到河流的距离")),
                         Column("zinc", zinc, LocalizedText::pair("Zinc (ppm)", "锌（ppm）")),
                         Column("ffreq", ffreq), Column("soil", soil)}),
              {xySeries(std::nullopt, "dist", "zinc", "soil")});
  s.facet = FacetOptions("ffreq");
  s.facet->tags = FacetOptions::Tags::parenA;
  // Only the value "1" gets a label; "2" and "3" are left out of the map on purpose of the case
  // they cover. The check below includes the angle brackets, so the label must be the whole
  // content of its element.
  s.facet->labels = std::map<std::string, LocalizedText>{{"1", LocalizedText::pair("Flooded yearly", "每年受淹")}};
  const std::string svg = SVGRenderer::render(s, Language::en());
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  const auto frames = PlotFrames::parse(svg);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(PlotFrames::problems(frames, 3), std::vector<std::string>{});
  // One legend for the figure, naming the three soils once.
  EXPECT_EQ(std::count_if(x.child("svg").children("g").begin(), x.child("svg").children("g").end(),
                          [](const pugi::xml_node& g) { return std::string(g.attribute("id").value()).starts_with("legend"); }),
            1);
  EXPECT_NE(svg.find(">Flooded yearly<"), std::string::npos);
  expectGolden("meuse_zinc_by_ffreq.svg", svg);
}
TEST(GoldenChartsTest, MeuseZincFacetedByFloodFrequency) { MeuseZincFacetedByFloodFrequency(); }

void QuadMeshWithBothOrientations() {
  // Two quads clockwise on the page and one counter-clockwise, which is written reversed.
  // A quad series names x and y columns like every series; its first corners serve.
  Series q(Series::Mark::quad, "x1", "y1");
  // The eight names are x and y in turn for corners one to four. Neighbouring quads share an edge:
  // corners two and three of row 0, (1, 1.1) and (1.1, 0.1), are corners one and four of row 1.
  // The signed areas are about -1.01 for row 0 and +1.3 for row 2, so the signs tell the two
  // directions apart.
  q.corners = std::vector<std::string>{"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"};
  q.fill = "v";
  ChartSpec s("scatter", ChartSize(100, 80),
              // Rows 0 and 1 run top left, top right, bottom right, bottom left (clockwise on
              // the page); row 2 runs top left, bottom left, bottom right, top right.
              ChartData({Column("x1", Numbers{0, 1, 2.2}), Column("y1", Numbers{1, 1.1, 1.2}),
                         Column("x2", Numbers{1, 2.2, 2}), Column("y2", Numbers{1.1, 1.2, 0}),
                         Column("x3", Numbers{1.1, 2, 3.2}), Column("y3", Numbers{0.1, 0, 0.2}),
                         Column("x4", Numbers{0.1, 1.1, 3.3}), Column("y4", Numbers{0, 0.1, 1.3}),
                         Column("v", Numbers{1, 2, 3}, LocalizedText::same("Value"))}),
              {q});
  expectGolden("quads.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, QuadMeshWithBothOrientations) { QuadMeshWithBothOrientations(); }

void HeatmapWithNumberAndTextLabels() {
  const Texts x = {"dist", "elev", "om", "dist", "elev", "om"};
  const Texts y = {"q", "q", "q", "p", "p", "p"};
  ChartSpec s("heatmap", ChartSize(100, 70),
              ChartData({Column("x", x), Column("y", y), Column("v", Numbers{0.61, 0.32, 0.12, 0.001, 0.04, 0.3}),
                         Column("t", Texts{"0.61", "0.32", "0.12", "***", "*", std::nullopt})}),
              {});
  Series series(std::nullopt, "x", "y");
  series.fill = "v";
  series.text = "t";
  s.series = {series};
  s.heatmap = HeatmapOptions();
  s.heatmap->legendTitle = LocalizedText::same("q / p");
  expectGolden("heatmap_text.svg", SVGRenderer::render(s, Language::en()));
  // Index 3 is the column "t", which keeps its name so that series.text still finds it. The text
  // golden must be rendered before this, as the spec is changed in place. The last cell stays
  // missing, now as NaN.
  s.data.columns[3] = Column("t", Numbers{0.61, 0.32, 0.12, 0.001, 0.04, nan});
  // Three digits are needed to show 0.001; with two it would round to 0.00.
  s.heatmap->digits = 3;
  expectGolden("heatmap_numbers.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, HeatmapWithNumberAndTextLabels) { HeatmapWithNumberAndTextLabels(); }

void SurfaceAsTilesAndAsLines() {
  Numbers a, b, z;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      a.push_back(10 * (i + 1));
      b.push_back(j + 1);
      // The grid has four buffers, 10 to 40, and three scales, 1 to 3. The values rise evenly with
      // i but with the square of j, from 0 up to 0.1 * 3 + 0.05 * 4 = 0.5, so the lines for the
      // scales are not evenly spaced.
      z.push_back(0.1 * i + 0.05 * j * j);
    }
  }
  ChartSpec s("surface", ChartSize(110, 80),
              ChartData({Column("buffer", a, LocalizedText::same("Buffer (km)")), Column("scale", b),
                         Column("q", z, LocalizedText::same("q statistic"))}),
              {});
  Series series(std::nullopt, "buffer", "scale");
  series.fill = "q";
  s.series = {series};
  // The first golden is drawn with s.surface unset and so fixes the default view; the tile view
  // has to be asked for. Swapping the two renders would lose the default case.
  expectGolden("surface_lines.svg", SVGRenderer::render(s, Language::en()));
  s.surface = SurfaceOptions(SurfaceOptions::View::tiles);
  expectGolden("surface_tiles.svg", SVGRenderer::render(s, Language::en()));
}
TEST(GoldenChartsTest, SurfaceAsTilesAndAsLines) { SurfaceAsTilesAndAsLines(); }

// SID74 and SID79 per 1000 births as two map panels of one figure: the shared
// counties' rings travel in the figure's data, and one key holds the single
// colour bar both panels share, the north arrow and the scale bar.
void NorthCarolinaSidsPanelsSharingAKey() {
  const Counties nc = northCarolina();
  ChartSpec f("panels", ChartSize(190, 90), ChartData({Column("NAME", nc.name), Column("rings", nc.rings)}), {});
  f.schema = std::string(ChartSpec::schemaID);
  // Builds one year's panel. Its own data holds only the rates, so they must be in the same county
  // order as the rings column of the figure, which both of its series name.
  const auto panel = [&](const Numbers& sid, const Numbers& births, LocalizedText title) {
    Numbers rate;
    for (std::size_t i = 0; i < sid.size(); ++i) rate.push_back(sid[i] / births[i] * 1000);
    ChartSpec p("scatter", ChartSize(90, 50),
                ChartData({Column("rate", rate, LocalizedText::pair("SIDs per 1000 births", "每千名新生儿猝死数"))}), {});
    Series fill(Series::Mark::polygon);
    fill.rings = "rings";
    fill.fill = "rate";
    Series outline(Series::Mark::polygon);
    outline.rings = "rings";
    outline.outline = true;
    p.series = {fill, outline};
    p.palette = PaletteRef("Reds");
    // Both panels fix the colour range at 0 to 10. With the same range, palette and label a colour
    // means the same rate in both years, which is what lets a single colour bar serve them.
    p.fillScale = FillScale(std::nullopt, 0, 10);
    p.map = MapStyle(true, std::nullopt, std::nullopt, MapStyle::Units::degrees, std::nullopt, std::nullopt, std::nullopt);
    p.title = std::move(title);
    return p;
  };
  f.panels = std::vector<ChartSpec>{panel(nc.sid, nc.births, LocalizedText::pair("1974", "1974 年")),
                                    panel(nc.sid79, nc.births79, LocalizedText::pair("1979", "1979 年"))};
  f.panelColumns = 2;
  f.panelKey = PanelKey(LocalizedText::pair("North Carolina counties", "北卡罗来纳州各县"), std::nullopt, true, true);
  f.title = LocalizedText::pair("Sudden infant deaths", "婴儿猝死");
  const std::string svg = SVGRenderer::render(f, Language::en());
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  const auto frames = PlotFrames::parse(svg);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(PlotFrames::problems(frames, 2, {true, true}), std::vector<std::string>{});
  const auto key = x.select_node("//g[@id='panel-key']").node();
  ASSERT_TRUE(key);
  // One legend for both panels: the colour bar is the same.
  EXPECT_TRUE(key.find_child_by_attribute("g", "id", "legend-key1"));
  EXPECT_FALSE(x.select_node("//*[@id='legend-key2']"));
  // What the shared key shows must not be repeated inside the panels, so neither a legend nor a
  // map-marks group with a panel's number may remain.
  for (const char* id : {"legend-1", "legend-2", "map-marks-1", "map-marks-2"}) {
    EXPECT_FALSE(x.select_node((std::string("//*[@id='") + id + "']").c_str())) << id;
  }
  // The arrow's letter and the scale bar's label stand in the key.
  EXPECT_TRUE(key.select_node(".//text[text()='N']"));
  EXPECT_TRUE(key.select_node(".//text[contains(text(), 'km')]"));
  // Both panels are placed right of one another, strips above their maps.
  EXPECT_NE(svg.find(">1974</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1979</text>"), std::string::npos);
  expectGolden("nc_sids_panels_key.svg", svg);
  // The same spec is rendered again in the other language. This run has no golden and checks only
  // that the SVG is sound, the key's title is translated and both frames are present.
  const std::string zh = SVGRenderer::render(f, Language::zhHans());
  expectSoundSVG(zh);
  EXPECT_NE(zh.find("北卡罗来纳州各县"), std::string::npos);
  EXPECT_EQ(PlotFrames::parse(zh).size(), 2u);
}
TEST(GoldenChartsTest, NorthCarolinaSidsPanelsSharingAKey) { NorthCarolinaSidsPanelsSharingAKey(); }

// Rendering keeps no shared state: every golden drawn by eight threads at once
// gives the bytes the serial runs compare with.
TEST(ConcurrencyGoldenChartsTest, EightThreadsRenderTheSameBytes) {
  // While goldens are being rewritten, eight threads would write the same files at once, so the
  // test steps aside. The separate tests do the writing.
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") GTEST_SKIP();
  // A chart takes part only if its function is listed here, so a new chart test has to be added by
  // hand.
  const std::vector<void (*)()> goldens{HistogramWithTitlesChineseCaptionAndAnnotations, BoxPlotWithOutliersOverChineseCategories, FrameWithRotatedCategoryLabels, LegendsRightTopAndBottom, GroupedScatterWithSizesFillsErrorBarsLabelsAndFit, DashedLineWithGapCapsAndPoints, BandUnderALine, GroupedBarsWithErrorBars, HorizontalBarsWithANegativeAndAZeroValue, TileGridWithAnEmptyColumn, MeuseZincAgainstDistanceByFloodFrequency, NorthCarolinaSidsRatesAsABareMap, NorthCarolinaFacetedByRegion, MeuseZincFacetedByFloodFrequency, QuadMeshWithBothOrientations, HeatmapWithNumberAndTextLabels, SurfaceAsTilesAndAsLines, NorthCarolinaSidsPanelsSharingAKey};
  // One serial pass comes first. A failure in it points to the chart itself, while a failure that
  // shows up only later points to the threads.
  for (const auto golden : goldens) golden();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The number t is captured by value because the loop changes it while the threads run; the
    // list is captured by reference and is only read. With 18 charts, thread 7 starts at index 7
    // and wraps to index 0 at i = 11, so each thread still draws all of them.
    threads.emplace_back([&goldens, t] {
      // Each thread starts at another golden, so different charts overlap.
      for (std::size_t i = 0; i < goldens.size(); ++i) goldens[(i + static_cast<std::size_t>(t)) % goldens.size()]();
    });
  }
  // Joining keeps the list alive for as long as the threads use it. It is also required by the
  // language: destroying a std::thread that is still joinable ends the program.
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace kestrow::charts
