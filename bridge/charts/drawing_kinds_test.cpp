// Histograms, box plots and annotations drawn end to end through the renderer,
// checked against R on the zinc column of the Meuse data.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <map>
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

// zinc and ffreq of meuse.csv (155 rows), as read by R: d <- read.csv("meuse.csv").
const std::vector<double> zinc = {
    1022, 1141, 640,  257,  269,  281, 346, 406, 347, 183,  189,  251,  1096, 504,  326, 1032, 606,  711, 735, 1052,
    673,  402,  343,  218,  200,  194, 207, 180, 240, 180,  208,  198,  250,  192,  213, 321,  569,  833, 906, 1454,
    298,  167,  176,  258,  746,  746, 464, 365, 282, 375,  222,  812,  1548, 1839, 1528, 933, 432,  550, 1571, 1190,
    907,  761,  659,  643,  801,  784, 1060, 119, 778, 703,  676,  793,  685,  593,  549, 680,  539,  560, 1136, 1383,
    1161, 1672, 765,  279,  241,  317, 545, 505, 420, 332,  400,  553,  577,  155,  224, 180,  226,  186, 198, 187,
    199,  157,  203,  143,  136,  117, 113, 130, 192, 240,  221,  140,  128,  166,  191, 232,  203,  722, 210, 198,
    139,  253,  703,  832,  262,  142, 119, 152, 415, 474,  126,  210,  220,  133,  141, 158,  129,  206, 451, 296,
    189,  154,  169,  403,  471,  612, 601, 783, 258, 214,  166,  496,  342,  162,  375};
// Rows 1 to 84 are "1", the next 48 are "2" and the last 23 are "3". The groups go by position, so
// zinc must keep its row order.
std::vector<std::optional<std::string>> ffreq() {
  std::vector<std::optional<std::string>> out;
  for (std::size_t i = 0; i < zinc.size(); ++i) out.emplace_back(i < 84 ? "1" : i < 132 ? "2" : "3");
  return out;
}

// One zinc series on a 160 by 100 chart. Passing nullopt leaves the histogram block out, which
// tests the defaults.
ChartSpec histogramSpec(std::optional<HistogramOptions> options) {
  ChartSpec s("histogram", ChartSize(160, 100), ChartData({Column("zinc", zinc)}), {});
  Series series;
  series.x = "zinc";
  s.series.push_back(series);
  s.histogram = std::move(options);
  return s;
}

// Entry i of both lists is the i-th bar in document order, which is bin order from the left.
struct Bars {
  std::vector<double> tops;
  std::vector<double> heights;
};

// expectSoundSVG fills the parsed document, so it has to run before the marks are read. Only rects
// directly inside the marks group count, which keeps those of other groups out.
Bars barsOf(const std::string& svg) {
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  Bars b;
  for (const auto& r : x.child("svg").find_child_by_attribute("g", "id", "marks").children("rect")) {
    b.tops.push_back(r.attribute("y").as_double());
    b.heights.push_back(r.attribute("height").as_double());
  }
  return b;
}

// The closed side matters only for values equal to a break. 200, 400 and 553 each occur once and
// move up a bin when closed on the left, so the first bin goes from 43 to 42 and the fourth from
// 27 to 28, while the two between lose one and gain one. The largest value, 1839, stays in the
// last bin either way. A density is the count over 155 times the bin's width: 43 / (155 * 100) =
// 0.00277.
TEST(DrawingKindsTest, HistogramBarsFollowRsCountsAndDensities) {
  const std::vector<double> breaks = {100, 200, 400, 553, 800, 1839};
  struct Case {
    // Left empty in the first case, which must then give the counts of bins closed on the right.
    std::optional<std::string> closed;
    bool density;
    std::vector<double> heights;
  };
  // h <- hist(zinc, breaks = c(100, 200, 400, 553, 800, 1839), right = r, plot = FALSE); h$counts, h$density
  const std::vector<Case> cases = {
      {std::nullopt, false, {43, 44, 18, 27, 23}},
      {"left", false, {42, 44, 18, 28, 23}},
      {"right", true,
       {0.0027741935483870969, 0.0014193548387096775, 0.00075901328273244781, 0.00070523703800444036,
        0.00014281722499922381}},
      {"left", true,
       {0.0027096774193548388, 0.0014193548387096775, 0.00075901328273244781, 0.00073135692830090116,
        0.00014281722499922381}},
  };
  for (const Case& c : cases) {
    HistogramOptions o(breaks);
    o.closed = c.closed;
    o.density = c.density;
    // The drawing itself is kept, not just its SVG, because the breaks, frame and scales are read
    // from it after draw().
    Drawing d = Drawing::init(histogramSpec(o), Language::en());
    const std::string svg = d.draw();
    ASSERT_TRUE(d.histogramBreaks);
    EXPECT_EQ(*d.histogramBreaks, breaks);
    const Frame f = *d.laidOut.frame;
    // Page y grows downwards, so the scale's low end sits at y1 and its high end at y0.
    const Placed y{*d.laidOut.y, f.y1, f.y0};
    const Bars b = barsOf(svg);
    ASSERT_EQ(b.tops.size(), c.heights.size());
    for (std::size_t i = 0; i < c.heights.size(); ++i) {
      EXPECT_NEAR(b.tops[i], y.pos(c.heights[i]), 0.005) << i;
      EXPECT_NEAR(b.heights[i], y.pos(0) - y.pos(c.heights[i]), 0.01) << i;
    }
    const std::string title = c.density ? "Density" : "Frequency";
    // The surrounding ">" and "</text>" make the title match a whole text element, not a part of a
    // longer one.
    EXPECT_NE(svg.find(">" + title + "</text>"), std::string::npos) << title;
  }
}

// On a log axis the bins are even in log10: values from 1e-9 to 1e9 fill
// bars across the axis, not the first bar alone.
TEST(DrawingKindsTest, AHistogramOnALogAxisBinsInDecades) {
  std::vector<double> values;
  // Nineteen values, one per decade.
  for (int e = -9; e <= 9; ++e) values.push_back(std::pow(10.0, e));
  ChartSpec s("histogram", ChartSize(160, 100), ChartData({Column("v", values)}), {});
  s.series.push_back(Series(std::nullopt, "v", std::nullopt));
  s.histogram = HistogramOptions(std::nullopt);
  // The number of bins is a wish: round breaks are preferred, so 6 asked for gives the 4 bins
  // below.
  s.histogram->bins = 6;
  s.x = Axis(std::nullopt, Axis::Scale::log10);
  Drawing d = Drawing::init(s, Language::en());
  const std::string svg = d.draw();
  ASSERT_TRUE(d.histogramBreaks);
  // log10 of the values runs from -9 to 9: R's breaks are even there.
  // pretty(c(-9, 9), 6) = -10 -5 0 5 10
  EXPECT_EQ(*d.histogramBreaks, (std::vector<double>{1e-10, 1e-5, 1, 1e5, 1e10}));
  const Bars b = barsOf(svg);
  // By exponent the bins hold 5, 5, 5 and 4 of the nineteen values, so no bar may be flat.
  ASSERT_EQ(b.heights.size(), 4u);
  for (const double h : b.heights) EXPECT_GT(h, 0);
  // Each bar is as wide on the page as the others: five decades each.
  const Placed px{*d.laidOut.x, d.laidOut.frame->x0, d.laidOut.frame->x1};
  EXPECT_NEAR(px.pos(1e-5) - px.pos(1e-10), px.pos(1e10) - px.pos(1e5), 1e-9);
  for (const std::string& problem : testing::readerProblems(svg, 1)) ADD_FAILURE() << problem;
}

// Each box is one rect and five lines, with a circle for each outlier, so three groups give 3
// rects and 15 lines, and the 2 + 3 + 0 outliers give 5 circles.
TEST(DrawingKindsTest, BoxPlotFollowsRsBoxplotStats) {
  ChartSpec s("box", ChartSize(160, 100), ChartData({Column("zinc", zinc), Column("ffreq", ffreq())}), {});
  Series series;
  series.x = "ffreq";
  series.y = "zinc";
  s.series.push_back(series);
  Drawing d = Drawing::init(s, Language::en());
  pugi::xml_document x;
  expectSoundSVG(d.draw(), x);
  const Frame f = *d.laidOut.frame;
  const Placed py{*d.laidOut.y, f.y1, f.y0};
  // boxplot.stats(zinc[ffreq == k], coef = 1.5)$stats and $out
  const std::vector<std::vector<double>> stats = {
      {119, 263.5, 564.5, 806.5, 1571}, {113, 153.5, 203, 324.5, 577}, {129, 164, 220, 427, 783}};
  // Outliers stand in row order, not sorted, and the circles are matched in that order.
  const std::vector<std::vector<double>> outliers = {{1839, 1672}, {722, 703, 832}, {}};
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  std::vector<pugi::xml_node> rects, circles, lines;
  for (const auto& n : marks.children()) {
    const std::string name = n.name();
    if (name == "rect") rects.push_back(n);
    if (name == "circle") circles.push_back(n);
    if (name == "line") lines.push_back(n);
  }
  ASSERT_EQ(rects.size(), 3u);
  ASSERT_EQ(lines.size(), 15u);
  ASSERT_EQ(circles.size(), 5u);
  // Runs on across the groups, since the circles of all boxes are in one list.
  std::size_t circle = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    // The centre of slot k of three. A box is half a slot wide, so its left edge lies a twelfth of
    // the plot's width to the left of the centre.
    const double m = f.x0 + (k + 0.5) / 3 * (f.x1 - f.x0);
    EXPECT_NEAR(rects[k].attribute("y").as_double(), py.pos(stats[k][3]), 0.005);
    EXPECT_NEAR(rects[k].attribute("x").as_double(), m - (f.x1 - f.x0) / 12, 0.005);
    // Within a box's five lines, 0 is the lower whisker, 1 the upper whisker and 4 the median,
    // which is told apart by its heavier stroke.
    const auto& lower = lines[5 * k];
    EXPECT_NEAR(lower.attribute("y1").as_double(), py.pos(stats[k][0]), 0.005);
    EXPECT_STREQ(lower.attribute("stroke-dasharray").value(), "3 2");
    EXPECT_NEAR(lines[5 * k + 1].attribute("y2").as_double(), py.pos(stats[k][4]), 0.005);
    EXPECT_NEAR(lines[5 * k + 4].attribute("y1").as_double(), py.pos(stats[k][2]), 0.005);
    EXPECT_STREQ(lines[5 * k + 4].attribute("stroke-width").value(), "1.4");
    for (const double v : outliers[k]) {
      EXPECT_NEAR(circles[circle].attribute("cy").as_double(), py.pos(v), 0.005);
      EXPECT_NEAR(circles[circle].attribute("cx").as_double(), m, 0.005);
      EXPECT_STREQ(circles[circle].attribute("r").value(), "1.6");
      ++circle;
    }
  }
}

// The two rows with x = 1 share the category "1", and the row whose x is NaN belongs to no
// category.
TEST(DrawingKindsTest, EmptyCategoriesKeepTheirSlotAndNumbersGroupByTheirText) {
  ChartSpec s("box", ChartSize(160, 100),
              ChartData({Column("y", std::vector<double>{1, 2, 3, 4}),
                         Column("x", std::vector<double>{1, 1, 2.5, std::nan("")})}),
              {});
  Series series;
  series.x = "x";
  series.y = "y";
  s.series.push_back(series);
  Drawing d = Drawing::init(s, Language::en());
  // Must be set before draw(). "none" matches no row but still takes the middle third of the axis.
  d.bandOverride["x"] = {"1", "none", "2.5"};
  pugi::xml_document x;
  expectSoundSVG(d.draw(), x);
  const Frame f = *d.laidOut.frame;
  std::vector<double> centres;
  for (const auto& r : x.child("svg").find_child_by_attribute("g", "id", "marks").children("rect")) {
    // Taking the middle of the rect keeps the test independent of how wide a box is.
    centres.push_back(r.attribute("x").as_double() + r.attribute("width").as_double() / 2);
  }
  ASSERT_EQ(centres.size(), 2u);
  // With three slots the centres lie at 1/6, 3/6 and 5/6 of the width. The two boxes take the
  // first and last.
  EXPECT_NEAR(centres[0], f.x0 + (f.x1 - f.x0) / 6, 0.01);
  EXPECT_NEAR(centres[1], f.x0 + 5 * (f.x1 - f.x0) / 6, 0.01);
}

// Each bad chart must be refused with its own key and with a message in both languages.
TEST(DrawingKindsTest, ErrorsComeInBothLanguages) {
  const auto expectRefusal = [](const ChartSpec& s, const std::string& key) {
    const auto r = refusalOf([&] { SVGRenderer::render(s, Language::en()); });
    EXPECT_EQ(r.key, key);
    // A message equal to its key would mean the key has no text in that language.
    EXPECT_NE(r.en, r.key);
    EXPECT_NE(r.zh, r.key);
    EXPECT_NE(r.en, r.zh);
  };
  ChartSpec none = histogramSpec(std::nullopt);
  none.series.clear();
  expectRefusal(none, "chartspeccore.svgrenderer.a_histogram_needs_a_series.8a9b53");
  ChartSpec noBox = none;
  noBox.kind = "box";
  expectRefusal(noBox, "chartspeccore.svgrenderer.a_box_plot_needs_a.e2d83b");
  expectRefusal(histogramSpec(HistogramOptions(std::nullopt, 100001)),
                "chartspeccore.svgrenderer.the_histogram_asks_for_too.f5743e");
  // The largest number of bins still allowed draws without an error.
  EXPECT_NO_THROW(SVGRenderer::render(histogramSpec(HistogramOptions(std::nullopt, 100000)), Language::en()));
  ChartSpec negative = histogramSpec(std::nullopt);
  negative.series[0].color = -1;
  expectRefusal(negative, "chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");

  // NaN and infinity are both left out of the binning, so there is nothing to derive breaks from.
  ChartSpec nans("histogram", ChartSize(160, 100), ChartData({Column("v", std::vector<double>{std::nan(""), HUGE_VAL})}),
                 {});
  Series v;
  v.x = "v";
  nans.series.push_back(v);
  expectRefusal(nans, "chartspeccore.svgrenderer.no_finite_values_to_draw.b223ec");
  // Given breaks make the bins by themselves: the same values now draw two bars of height 0
  // instead of being refused.
  nans.histogram = HistogramOptions(std::vector<double>{0, 1, 2});
  const Bars b = barsOf(SVGRenderer::render(nans, Language::en()));
  EXPECT_EQ(b.heights, (std::vector<double>{0, 0}));
}

TEST(DrawingKindsTest, AnnotationsPlaceTheirLabelsAndKeepNumbersFinite) {
  ChartSpec s = histogramSpec(HistogramOptions(std::vector<double>{0, 1000, 2000}));
  // A line at the top of the y scale, found by drawing the chart once without annotations.
  Drawing plain = Drawing::init(s, Language::en());
  plain.draw();
  // The top of the scale is chosen while drawing, so it cannot be read from the spec. It holds for
  // the second drawing too, because a histogram's y scale is made from its bars and axis, not from
  // its annotations.
  const double yTop = plain.laidOut.y->asLinear()->hi;
  Annotation top(Annotation::Kind::hline);
  top.value = yTop;
  top.text = LocalizedText::same("top");
  Annotation low(Annotation::Kind::hline);
  low.value = 10;
  low.text = LocalizedText::same("low");
  low.dash = false;
  Annotation right(Annotation::Kind::vline);
  right.value = 1800;
  right.text = LocalizedText::same("right");
  right.strong = true;
  Annotation slope(Annotation::Kind::abline);
  // Multiplied by an x in the thousands this overflows a double, so the line's ends have to be
  // kept finite.
  slope.slope = 1e308;
  Annotation huge(Annotation::Kind::hline);
  // Finite, but far beyond the scale. It must still give a line with usable numbers.
  huge.value = 1e308;
  Annotation above(Annotation::Kind::text);
  above.x = 1000;
  above.y = 50;
  above.text = LocalizedText::same("above");
  above.pos = Annotation::Pos::above;
  above.offset = 1;
  Annotation centred(Annotation::Kind::text);
  // x = 0 is the left edge of the plot, so half of a centred label would stick out.
  centred.x = 0;
  centred.y = 50;
  centred.text = LocalizedText::same("centred near the edge");
  centred.pos = Annotation::Pos::center;
  Annotation odd(Annotation::Kind::text);
  odd.x = 500;
  odd.y = 20;
  // U+0001, U+FFFE and U+FFFF are not allowed in XML and must be dropped, leaving "abc". The
  // literal is split because a hex escape runs on over following hex digits, and "b" and "c" are
  // such digits.
  odd.text = LocalizedText::same("a\x01" "b\xEF\xBF\xBE" "c\xEF\xBF\xBF");
  s.annotations = std::vector<Annotation>{top, low, right, slope, huge, above, centred, odd};
  Drawing d = Drawing::init(s, Language::en());
  pugi::xml_document x;
  const std::string svg = d.draw();
  expectSoundSVG(svg, x);
  EXPECT_EQ(svg.find("Inf"), std::string::npos);
  const Frame f = *d.laidOut.frame;
  const Placed py{*d.laidOut.y, f.y1, f.y0};
  const Placed px{*d.laidOut.x, f.x0, f.x1};
  const double fs = 8;

  std::vector<std::string> order;
  for (const auto& g : x.child("svg").children("g")) order.push_back(g.attribute("id").value());
  // SVG paints in document order, so annotation lines lie over the bars and the labels over both.
  EXPECT_EQ(order, (std::vector<std::string>{"axes", "marks", "annotations", "annotation-labels"}));
  EXPECT_STREQ(x.child("svg").find_child_by_attribute("g", "id", "marks").attribute("clip-path").value(),
               "url(#plot)");
  const auto lines = x.child("svg").find_child_by_attribute("g", "id", "annotations");
  std::vector<pugi::xml_node> ls(lines.children("line").begin(), lines.children("line").end());
  // The lines follow the order of the annotations: top, low, right, slope, huge. The three text
  // annotations draw none.
  ASSERT_EQ(ls.size(), 5u);
  // No dash was set on this line, so dashed is the default. The next one turned it off.
  EXPECT_STREQ(ls[0].attribute("stroke-dasharray").value(), "3 2");
  EXPECT_FALSE(ls[1].attribute("stroke-dasharray"));
  // A strong line is black, while its label keeps the usual grey, as checked further down.
  EXPECT_STREQ(ls[2].attribute("stroke").value(), "#000000");
  EXPECT_STREQ(ls[0].attribute("stroke").value(), "#737373");

  const auto labels = x.child("svg").find_child_by_attribute("g", "id", "annotation-labels");
  std::map<std::string, pugi::xml_node> byText;
  for (const auto& t : labels.children("text")) byText[t.text().get()] = t;
  // Five annotations with a distinct text and the cleaned "abc". The sloped and the huge line have
  // no text and give no label.
  ASSERT_EQ(byText.size(), 6u);
  EXPECT_EQ(byText.count("abc"), 1u);
  const double s9 = 0.9 * fs;
  // Within 1.5 fs of the top the label goes below its line, further down above it.
  EXPECT_NEAR(byText["top"].attribute("y").as_double(), py.pos(yTop) + 1.1 * fs, 0.005);
  EXPECT_NEAR(byText["low"].attribute("y").as_double(), py.pos(10) - 0.35 * fs, 0.005);
  // 1800 lies near the right end at 2000, so the label goes to the left of its line and ends 0.3 *
  // 8 = 2.4 before it.
  EXPECT_NEAR(byText["right"].attribute("x").as_double(), px.pos(1800) - 0.3 * fs, 0.005);
  EXPECT_STREQ(byText["right"].attribute("text-anchor").value(), "end");
  EXPECT_STREQ(byText["right"].attribute("fill").value(), "#737373");
  // An offset of 1 lifts the label by one label size, 0.9 * 8 = 7.2.
  EXPECT_NEAR(byText["above"].attribute("y").as_double(), py.pos(50) - s9, 0.005);
  const double w = TextMetrics::reach("centred near the edge", s9);
  // Pushed right until its left edge is 0.15 * 8 = 1.2 inside the plot. The anchor is the middle,
  // hence the half width.
  EXPECT_NEAR(byText["centred near the edge"].attribute("x").as_double(), f.x0 + 0.15 * fs + w / 2, 0.005);
  EXPECT_STREQ(byText["centred near the edge"].attribute("font-size").value(), "7.2");
}

}  // namespace
}  // namespace kestrow::charts
