// Bar charts: block and dodged widths, categories of number columns, colours,
// error bars and the hand-over of text y columns to horizontal bars.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;
using Numbers = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Bar {
  double x, y, w, h;
  std::string fill;
};
struct Drawn {
  std::vector<Bar> bars;
  std::size_t lines = 0;
  Frame frame;
  std::string svg;
};

Drawn draw(const ChartSpec& s) {
  Drawing d = Drawing::init(s, Language::en());
  Drawn out;
  out.svg = d.draw();
  pugi::xml_document x;
  expectSoundSVG(out.svg, x);
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  for (const auto& r : marks.children("rect")) {
    out.bars.push_back({r.attribute("x").as_double(), r.attribute("y").as_double(), r.attribute("width").as_double(),
                        r.attribute("height").as_double(), r.attribute("fill").value()});
  }
  for (const auto& l : marks.children("line")) {
    (void)l;
    ++out.lines;
  }
  out.frame = *d.laidOut.frame;
  return out;
}

ChartSpec bars(std::vector<Column> columns, Series series) {
  return ChartSpec("bar", ChartSize(160, 100), ChartData(std::move(columns)), {std::move(series)});
}

TEST(DrawBarTest, BlocksAndDodgedBars) {
  const Column cat("c", Texts{"a", "a", "b", "b", "c", "c", "d", "d"});
  const Column g("g", Texts{"x", "y", "x", "y", "x", "y", "x", "y"});
  const Column v("v", Numbers{1, 2, 3, 4, -1, 2, 0, 5});
  struct Case {
    std::optional<std::string> group;
    double share;  // bar width as a share of the block
  };
  // With 4 categories the block is 0.7 × width / 4 (35 points for a 200-point
  // plot); two dodged groups halve it (17.5), a group equal to x does not.
  for (const Case& c : std::vector<Case>{{std::nullopt, 1}, {"g", 0.5}, {"c", 1}}) {
    const Drawn d = draw(bars({cat, g, v}, Series(std::nullopt, "c", "v", c.group)));
    ASSERT_EQ(d.bars.size(), 8u);
    const double block = 0.7 * (d.frame.x1 - d.frame.x0) / 4;
    for (const Bar& b : d.bars) EXPECT_NEAR(b.w, block * c.share, 0.006);
    if (c.group == "g") {
      // The second group's bars start one bar width right of the first's.
      EXPECT_NEAR(d.bars[4].x - d.bars[0].x, block / 2, 0.011);
      EXPECT_NE(d.bars[0].fill, d.bars[4].fill);
    }
  }
  // Negative values hang from the zero line; 0 is a rectangle of height 0.
  const Drawn d = draw(bars({cat, v}, Series(std::nullopt, "c", "v")));
  EXPECT_NEAR(d.bars[4].y, d.bars[6].y, 0.006);
  EXPECT_EQ(d.bars[6].h, 0);
}

TEST(DrawBarTest, CategoriesColoursAndSeries) {
  // A number x column matches categories by its shortest text: 2.0 is "2".
  ChartSpec s = bars({Column("x", Numbers{1, 2.0, nan, 3}), Column("v", Numbers{1, 2, 3, nan})}, Series(std::nullopt, "x", "v"));
  s.x = Axis();
  s.x->order = std::vector<std::string>{"2", "1"};
  Drawn d = draw(s);
  ASSERT_EQ(d.bars.size(), 2u);
  EXPECT_LT(d.bars[1].x, d.bars[0].x);  // "2" comes first by the order
  const Drawing base = Drawing::init(s, Language::en());
  EXPECT_EQ(d.bars[0].fill, base.seriesColors(1)[0]);

  // Only the first series is drawn; its colour index picks a default colour.
  s.series[0].color = 2;
  s.series.push_back(Series(std::nullopt, "x", "v"));
  d = draw(s);
  EXPECT_EQ(d.bars.size(), 2u);
  EXPECT_EQ(d.bars[0].fill, base.seriesColors(3)[2]);
  s.series[0].color = -1;
  EXPECT_EQ(refusalOf([&] { draw(s); }).key, "chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");

  // A palette with levels colours even a lone group by its level.
  s.series.resize(1);
  s.series[0].color = std::nullopt;
  s.series[0].group = "g";
  s.data.columns.push_back(Column("g", Texts{"k", "k", "k", "k"}));
  s.palette = PaletteRef("Dark2", std::nullopt, std::nullopt, std::vector<std::string>{"j", "k"});
  d = draw(s);
  EXPECT_EQ(d.bars[0].fill, Drawing::init(s, Language::en()).levelColors({"j", "k"})[1]);

  EXPECT_EQ(refusalOf([&] { draw(ChartSpec("bar", ChartSize(160, 100), ChartData(std::vector<Column>{}), {})); }).key,
            "chartspeccore.svgrenderer.a_bar_chart_needs_a.34fd62");
}

TEST(DrawBarTest, ErrorBarsWidenTheValueAxis) {
  ChartSpec s = bars({Column("c", Texts{"a", "b", "c", "d"}), Column("v", Numbers{1, 2, 3, 4}),
                      Column("e", Numbers{10, 0, -1, 1e308})},
                     Series(std::nullopt, "c", "v"));
  s.series[0].error = "e";
  const Drawn d = draw(s);
  // Rows 0 and 3 get a whisker and two caps; the caps are half the bar wide.
  EXPECT_EQ(d.lines, 6u);
  EXPECT_EQ(d.svg.find("Inf"), std::string::npos);
  EXPECT_EQ(d.svg.find("NA"), std::string::npos);
}

// The risk means of 200 strata in a small chart: error bars as thin as their
// bars and caps within them, so the intervals never cover the bars in black,
// and one tick for each label written, so the ticks never merge into a band.
TEST(DrawBarTest, ManyBarsKeepThinIntervalsAndThinnedTicks) {
  Texts names;
  Numbers means, halfWidths;
  for (int i = 0; i < 200; ++i) {
    names.emplace_back("s" + std::to_string(1000 + i));
    means.push_back(10 + i % 7);
    halfWidths.push_back(12);
  }
  ChartSpec s = bars({Column("c", names), Column("v", means), Column("e", halfWidths)}, Series(std::nullopt, "c", "v"));
  s.size = ChartSize(90, 70);
  s.series[0].error = "e";
  const Drawn d = draw(s);
  ASSERT_EQ(d.bars.size(), 200u);
  const double barWidth = d.bars.front().w;
  pugi::xml_document x;
  ASSERT_TRUE(x.load_string(d.svg.c_str()));
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  std::size_t lines = 0;
  for (const auto& l : marks.children("line")) {
    ++lines;
    EXPECT_LE(l.attribute("stroke-width").as_double(), 0.15 * barWidth + 0.005);
    EXPECT_LE(std::fabs(l.attribute("x2").as_double() - l.attribute("x1").as_double()), 0.5 * barWidth + 0.01);
  }
  EXPECT_EQ(lines, 600u) << "a whisker and two caps a bar";
  const auto axes = x.child("svg").find_child_by_attribute("g", "id", "axes");
  std::size_t ticks = 0, labels = 0;
  for (const auto& l : axes.children("line")) ticks += l.attribute("x1").as_double() == l.attribute("x2").as_double();
  for (const auto& t : axes.children("text")) labels += std::string(t.child_value()).rfind("s1", 0) == 0;
  EXPECT_GT(labels, 0u);
  EXPECT_LT(labels, 200u);
  EXPECT_EQ(ticks, labels);
}

TEST(DrawBarTest, TextYColumnsDrawHorizontalBars) {
  ChartSpec s = bars({Column("v", Numbers{0.35, -0.2, 0, 0.12, nan}), Column("name", Texts{"a", "b", "c", std::nullopt, "e"}),
                      Column("e", Numbers{0.05, 0, nan, 0.1, 0.1})},
                     Series(std::nullopt, "v", "name"));
  s.series[0].error = "e";
  Drawn d = draw(s);
  ASSERT_EQ(d.bars.size(), 3u);  // the missing name and the missing value are left out
  EXPECT_EQ(d.bars[2].w, 0);
  EXPECT_LT(d.bars[1].x, d.bars[0].x);  // the negative bar starts at its value
  EXPECT_NEAR(d.bars[1].x + d.bars[1].w, d.bars[0].x, 0.011);
  EXPECT_EQ(d.lines, 3u);

  // A band override for y leaves out the categories it omits.
  Drawing dr = Drawing::init(s, Language::en());
  dr.bandOverride["y"] = {"c", "a"};
  const std::string svg = dr.draw();
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  EXPECT_EQ(std::distance(marks.children("rect").begin(), marks.children("rect").end()), 2);
}


// "Bar (counts)" of a layer's categories, and a histogram of few values,
// drew count ticks at 0.5 and 1.5: every number a counting axis writes is
// whole, and each count up to the largest has its tick.
TEST(DrawBarTest, ChartsThatCountWriteWholeNumbersOnTheirAxis) {
  ChartSpec counted = bars({Column("c", Texts{"a", "b"}), Column("n", Numbers{1, 2})}, Series(std::nullopt, "c", "n"));
  counted.y = Axis(std::nullopt, std::nullopt);
  counted.y->counts = true;
  ChartSpec binned("histogram", ChartSize(160, 100), ChartData({Column("v", Numbers{1, 2, 2, 3, 5})}), {});
  binned.series.push_back(Series(std::nullopt, "v", std::nullopt));
  binned.histogram = HistogramOptions(std::nullopt);
  for (const ChartSpec& spec : {counted, binned}) {
    SCOPED_TRACE(spec.kind);
    const std::string svg = SVGRenderer::render(spec, Language::en());
    pugi::xml_document x;
    expectSoundSVG(svg, x);
    std::vector<double> numbers;
    for (const auto& t : x.select_nodes("//text")) {
      if (const auto v = testing::svgcheck::tickNumber(t.node().child_value())) numbers.push_back(*v);
    }
    std::sort(numbers.begin(), numbers.end());
    for (const double v : numbers) EXPECT_EQ(v, std::floor(v)) << svg;
    for (const double whole : {0.0, 1.0, 2.0})
      EXPECT_TRUE(std::find(numbers.begin(), numbers.end(), whole) != numbers.end()) << whole;
  }
}

}  // namespace
}  // namespace kestrow::charts
