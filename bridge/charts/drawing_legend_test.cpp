// Legends: what the plan shows and the room it takes, the right, top and
// bottom layouts with every swatch kind, and the colour bar.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "charts/palette_share.h"
#include "charts/renderer_testing.h"
#include "property.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using toolkit::Language;
using Mark = LegendItem::Mark;

constexpr double fs = 8;

Drawing drawing(std::optional<Legend> legend, const Language& lang = Language::en()) {
  ChartSpec s = testing::scatter();
  s.font = ChartFont(std::nullopt, fs);
  s.legend = std::move(legend);
  return Drawing::init(s, lang);
}

struct Margins {
  double top = 10, bottom = 20, right = 30;
};

std::vector<LegendItem> allKinds() {
  return {{"points", "#1B9E77", Mark::point, false}, {"rings", "#D95F02", Mark::ring, false},
          {"lines", "#7570B3", Mark::line, true},    {"boxes", "#E7298A", Mark::box, false},
          {"Sizes", "#000000", Mark::heading, false}, {"10", "#737373", LegendItem::Size{2 * fs}, false}};
}

TEST(DrawingLegendTest, PlanShowsEnoughAndTakesItsRoom) {
  const LegendItem one{"only", "#000000", Mark::point, false};
  Margins m;
  // One item without a title, and no colour bar: nothing to show.
  EXPECT_FALSE(drawing(std::nullopt).legendPlan({one}, std::nullopt, m.top, m.bottom, m.right));
  EXPECT_EQ(m.right, 30);
  Legend titled(std::nullopt, LocalizedText::same("Key"));
  auto plan = drawing(titled).legendPlan({one}, std::nullopt, m.top, m.bottom, m.right);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->position, Legend::Position::right);
  EXPECT_NEAR(m.right, 30 + TextMetrics::reach("only", fs) + 1.4 * fs + fs, 1e-9);

  for (const auto pos : {Legend::Position::top, Legend::Position::bottom}) {
    Margins t;
    plan = drawing(Legend(pos, LocalizedText::same("Key"))).legendPlan(allKinds(), std::nullopt, t.top, t.bottom, t.right);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(pos == Legend::Position::top ? t.top - 10 : t.bottom - 20, 2.8 * fs, 1e-9);
    EXPECT_EQ(plan->top, pos == Legend::Position::top ? 10 : 0);
    EXPECT_EQ(t.right, 30);
  }
  Margins n;
  EXPECT_FALSE(drawing(Legend(Legend::Position::none, std::nullopt)).legendPlan(allKinds(), std::nullopt, n.top, n.bottom, n.right));

  // A title wider than every item: 1.2 times its width in French.
  const std::string longTitle = "A legend title much wider than its items";
  for (const auto& [lang, factor] : {std::pair{Language::en(), 1.0}, std::pair{Language("fr"), 1.2}}) {
    Margins w;
    drawing(Legend(std::nullopt, LocalizedText::same(longTitle)), lang)
        .legendPlan({one, one}, std::nullopt, w.top, w.bottom, w.right);
    EXPECT_NEAR(w.right - 30, factor * TextMetrics::reach(longTitle, fs) + fs, 1e-9) << lang.code();
  }
}

TEST(DrawingLegendTest, RightColumnRowsSizesAndHeadings) {
  Drawing d = drawing(Legend(std::nullopt, LocalizedText::same("Key")));
  const Frame plot{40, 20, 300, 250};
  const LegendItem normal{"n", "#000000", Mark::point, false};
  Drawing::LegendPlan plan{Legend::Position::right, std::string("Key"), 0, 0, std::nullopt};
  d.drawLegend(plan, {normal, {"big", "#737373", LegendItem::Size{2 * fs}, false}, normal,
                      {"head", "#000000", Mark::heading, false}, normal},
               std::nullopt, plot);
  pugi::xml_document x;
  expectSoundSVG(d.doc.render(std::nullopt, d.family), x);
  const auto g = x.child("svg").find_child_by_attribute("g", "id", "legend");
  ASSERT_TRUE(g);
  std::vector<double> ys;
  std::vector<double> xs;
  for (const auto& t : g.children("text")) {
    ys.push_back(t.attribute("y").as_double());
    xs.push_back(t.attribute("x").as_double());
  }
  ASSERT_EQ(ys.size(), 6u);  // title and five rows
  const double first = plot.y0 + 0.8 * fs + 1.3 * fs;
  EXPECT_NEAR(ys[1], first, 0.005);
  // The size row is 4.3 fs: its baseline 1.5 fs lower than a normal row's, the next row 1.5 fs lower again.
  EXPECT_NEAR(ys[2], first + 1.3 * fs + 1.5 * fs, 0.005);
  EXPECT_NEAR(ys[3], first + 1.3 * fs + 4.3 * fs, 0.005);
  // A heading starts 0.6 fs lower than a normal row and is not indented.
  EXPECT_NEAR(ys[4], ys[3] + 1.3 * fs + 0.6 * fs, 0.005);
  EXPECT_NEAR(xs[4], plot.x1 + fs, 0.005);
}

TEST(DrawingLegendTest, ColourBarSlicesOverlapAndTakeTheirMiddleValues) {
  Drawing d = drawing(std::nullopt);
  std::vector<double> asked;
  ColorBar bar{std::nullopt, 0, 1, [&](double v) {
                 asked.push_back(v);
                 return std::string("#123456");
               }};
  d.drawColorBar(bar, 10, 20, 96);
  ASSERT_EQ(asked.size(), 32u);
  EXPECT_EQ(asked.front(), 0.984375);
  EXPECT_EQ(asked.back(), 0.015625);
  pugi::xml_document x;
  expectSoundSVG(d.doc.render(std::nullopt, d.family), x);
  std::vector<pugi::xml_node> rects(x.child("svg").children("rect").begin(), x.child("svg").children("rect").end());
  ASSERT_EQ(rects.size(), 33u);  // 32 slices and the outline
  EXPECT_STREQ(rects[0].attribute("height").value(), "3.3");
  EXPECT_STREQ(rects[31].attribute("height").value(), "3");
  EXPECT_STREQ(rects[31].attribute("y").value(), "113");
  EXPECT_STREQ(rects[32].attribute("fill").value(), "none");
  EXPECT_FALSE(x.child("svg").children("line").empty());
}

// A scale whose ends were set short of the values: gos's uncertainty ends at
// its 99th percentile (0.52 while values reach 0.558), dsi's local maps at 1.
// The end the values pass reads "\u2265" or "\u2264" with its value, and the
// ticks too near it to read are left out.
TEST(DrawingLegendTest, AColourBarSaysWhereValuesPassItsEnds) {
  struct Case {
    const char* name;
    double lo, hi;
    bool above, below;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases{
      {"inside", 0, 0.52, false, false, {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
      {"above a top between ticks", 0, 0.52, true, false, {"0.0", "0.1", "0.2", "0.3", "0.4", "\u22650.52"}},
      {"above and below a tick at each end", 0, 1, true, true, {"0.2", "0.4", "0.6", "0.8", "\u22651.0", "\u22640.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawing d = drawing(std::nullopt);
    ColorBar bar{std::nullopt, c.lo, c.hi, [](double) { return std::string("#123456"); }};
    bar.above = c.above;
    bar.below = c.below;
    std::vector<std::string> labels;
    for (const Drawing::Tick& t : d.colorBarTicks(bar, 96)) labels.push_back(t.label);
    EXPECT_EQ(labels, c.labels);
  }
  // A negative end between ticks writes its minus as the ticks do (U+2212),
  // never a hyphen, like gcf's maps cut at -1.92.
  const Drawing d = drawing(std::nullopt);
  ColorBar bar{std::nullopt, -1.92, 1.3, [](double) { return std::string("#123456"); }};
  bar.below = true;
  std::vector<std::string> labels;
  for (const Drawing::Tick& t : d.colorBarTicks(bar, 96)) labels.push_back(t.label);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "\u2264\u22121.92");
  for (const std::string& label : labels) EXPECT_EQ(label.find('-'), std::string::npos) << label;
}

TEST(DrawingLegendTest, AFillScaleWithEndsShortOfTheValuesMarksThem) {
  const auto barOf = [](std::optional<double> min, std::optional<double> max) {
    ChartSpec s = testing::scatter({Column("v", std::vector<double>{-0.1, 0.3, 0.558})});
    s.series = {Series()};
    s.series[0].fill = "v";
    s.fillScale = FillScale(std::nullopt, min, max);
    return Drawing::init(s, Language::en()).fillColorBar();
  };
  EXPECT_FALSE(barOf(std::nullopt, std::nullopt)->above);
  EXPECT_FALSE(barOf(std::nullopt, std::nullopt)->below);
  EXPECT_TRUE(barOf(0, 0.5)->above);
  EXPECT_TRUE(barOf(0, 0.5)->below);
  EXPECT_FALSE(barOf(-0.1, 0.558)->above);
  EXPECT_FALSE(barOf(-0.1, 0.558)->below);
}

// A colour bar with a midpoint diverges, its neutral colour at the midpoint,
// only where the values lie on both sides of it in a real share (5 % each);
// else it is sequential over the values, whatever diverging palette was
// named. Values of every count, share below the midpoint and sign.
KESTROW_PROPERTY(DrawingLegendProperty, AColourBarDivergesOnlyOverAFieldOnBothSides, 60, ()) {
  const int n = *rc::gen::inRange(1, 300);
  const int below = *rc::gen::inRange(0, n + 1);
  const double midpoint = *rc::gen::element(0.0, 2.5, -1.0);
  const bool named = *rc::gen::arbitrary<bool>();
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    const double step = 0.01 + 5.0 * (i + 1) / n;
    values.push_back(i < below ? midpoint - step : midpoint + step);
  }
  ChartSpec s = testing::scatter({Column("v", values)});
  s.series = {Series()};
  s.series[0].fill = "v";
  s.fillScale = FillScale(named ? std::optional<PaletteRef>(PaletteRef("RdBu")) : std::nullopt, std::nullopt,
                          std::nullopt, midpoint);
  const auto bar = Drawing::init(s, Language::en()).fillColorBar();
  RC_ASSERT(bar.has_value());
  const bool diverges = PaletteShare::diverges(values, midpoint);
  const double least = std::min(below, n - below);
  RC_ASSERT(diverges == (least > 0 && least >= PaletteShare::kLeast * n));
  if (diverges) {
    RC_ASSERT(bar->color(midpoint) == ChartPalette::ramp("RdBu", 0.5, false));
  } else {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    RC_ASSERT(bar->lo == *lo);
    RC_ASSERT(bar->hi == *hi || *lo == *hi);
    RC_ASSERT(bar->color(bar->lo) == ChartPalette::ramp("YlOrRd", 0, false));
  }
}

// The palest steps of a scheme vanish on the white page: their points and
// swatches carry the grey outline, the others none.
TEST(DrawingLegendTest, PalePointSwatchesHaveAnOutline) {
  Drawing d = drawing(std::nullopt);
  for (const char* color : {"#E5F5E0", "#FFFFCC", "#F7F7F7", "#31A354", "#A1D99B"}) {
    d.drawSwatch({color, color, Mark::point, false}, 10, 50);
  }
  const auto& body = d.doc.body();
  ASSERT_EQ(body.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(body[i].find("stroke=\"#737373\""), std::string::npos) << body[i];
  for (std::size_t i = 3; i < 5; ++i) EXPECT_EQ(body[i].find("stroke="), std::string::npos) << body[i];
  EXPECT_FALSE(Ink::showsOnWhite(RGB::fromHex("#E5F5E0")));
  EXPECT_TRUE(Ink::showsOnWhite(RGB::fromHex("#737373")));
}

TEST(DrawingLegendTest, SwatchesAndTheSizeColumn) {
  Drawing d = drawing(std::nullopt);
  for (const auto& i : allKinds()) d.drawSwatch(i, 10, 50);
  const auto& body = d.doc.body();
  ASSERT_EQ(body.size(), 4u);  // headings and sizes are drawn by the legend itself
  EXPECT_NE(body[0].find("<circle cx=\"14\" cy=\"50\" r=\"1.76\" fill=\"#1B9E77\"/>"), std::string::npos);
  EXPECT_NE(body[1].find("fill=\"none\" stroke=\"#D95F02\" stroke-width=\"0.4\""), std::string::npos);
  EXPECT_NE(body[2].find("stroke-dasharray=\"3 2\""), std::string::npos);
  EXPECT_NE(body[3].find("<rect x=\"10\" y=\"46.8\" width=\"7.2\" height=\"6.4\""), std::string::npos);
  EXPECT_EQ(Drawing::sizeSwatchWidth(allKinds()), 4 * fs);
  EXPECT_EQ(Drawing::sizeSwatchWidth({}), 0);
}

TEST(DrawingLegendTest, SizeLegendBreaksAndRadii) {
  ChartSpec s = testing::scatter({Column("pop", std::vector<double>{3, 10, 40}, LocalizedText::same("Population"))});
  s.font = ChartFont(std::nullopt, fs);
  Series series;
  series.size = "pop";
  const Drawing d = Drawing::init(s, Language::en());
  const double r = 2.5 * fs;
  auto items = d.sizeLegend(series, {3, 10, 40}, 40, r);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Population");
  EXPECT_EQ(std::get<Mark>(items[0].swatch), Mark::heading);
  const std::vector<std::pair<std::string, double>> expected = {
      {"3", r * std::sqrt(3.0 / 40)}, {"22", r * std::sqrt(22.0 / 40)}, {"40", r}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(items[i + 1].label, expected[i].first);
    EXPECT_DOUBLE_EQ(std::get<LegendItem::Size>(items[i + 1].swatch).radius, expected[i].second);
    EXPECT_EQ(items[i + 1].color, "#737373");
  }
  EXPECT_EQ(d.sizeLegend(series, {5, 5}, 5, r).size(), 2u);  // equal sizes: one break
  // q12 of 0.29 to 0.3 drew two equal circles in the key: sizes a reader
  // cannot tell apart are one circle, and a visibly smaller one is kept.
  const auto near = d.sizeLegend(series, {0.29, 0.3}, 0.3, r);
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[1].label, "0.3");
  const auto apart = d.sizeLegend(series, {0.2, 0.29, 0.3}, 0.3, r);
  ASSERT_EQ(apart.size(), 3u);
  EXPECT_EQ(apart[1].label, "0.2");
  EXPECT_EQ(apart[2].label, "0.3");
  // q12 from 0.029 to 0.6 gave the key "0.029", "0.31" and "0.6": one key,
  // one printing, at the decimals its finest break needs.
  const auto wide = d.sizeLegend(series, {0.029, 0.6}, 0.6, r);
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide[1].label, "0.029");
  EXPECT_EQ(wide[2].label, "0.310");
  EXPECT_EQ(wide[3].label, "0.600");

  ChartSpec given = s;
  given.sizeScale = SizeScale();
  given.sizeScale->breaks = std::vector<double>{0, -1};
  given.sizeScale->title = LocalizedText::same("Given");
  items = Drawing::init(given, Language::en()).sizeLegend(series, {3}, 40, r);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Given");
}

TEST(DrawingLegendTest, SectionItemsTakeTheDefaultColourOfTheirIndex) {
  ChartSpec s = testing::scatter();
  Legend legend;
  legend.sections = std::vector<LegendSection>{LegendSection(
      LocalizedText::same("Soils"),
      {LegendSection::Item(LocalizedText::same("clay"), PointShape::ring, 5), LegendSection::Item(LocalizedText::same("sand"))})};
  s.legend = legend;
  const auto items = Drawing::init(s, Language::en()).sectionItems({"#111111", "#222222"});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<Mark>(items[0].swatch), Mark::heading);
  EXPECT_EQ(items[1].color, "#222222");
  EXPECT_EQ(std::get<Mark>(items[1].swatch), Mark::ring);
  EXPECT_EQ(items[2].color, "#737373");
  EXPECT_EQ(std::get<Mark>(items[2].swatch), Mark::point);
  legend.sections->front().items.front().color = -1;
  s.legend = legend;
  EXPECT_EQ(testing::refusalOf([&] { Drawing::init(s, Language::en()).sectionItems({"#111111"}); }).key,
            "chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");
}

// A map draws the marks whose fill has no value grey, a colour the bar does
// not hold: its key then has a swatch of that grey, in the marks' own shape
// and labelled in the chart's language, and no such swatch while no mark is
// grey (every value there, or the marks without one not drawn at all).
TEST(DrawingLegendTest, MarksWithoutAValueHaveAGreySwatchInTheKey) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Numbers = std::vector<double>;
  const auto points = [](Numbers x, Numbers v, PointShape shape) {
    Series s(Series::Mark::point, "x", "y");
    s.fill = "v";
    s.shape = shape;
    return testing::scatter({Column("x", std::move(x)), Column("y", Numbers{0, 1, 0, 1}), Column("v", std::move(v))},
                            {s});
  };
  const auto polygons = [](Numbers v) {
    Series s(Series::Mark::polygon);
    s.rings = "r";
    s.fill = "v";
    return testing::scatter({Column("r", std::vector<std::optional<std::string>>{"0 0,10 0,10 10", "20 0,30 0,30 10",
                                                                                 "40 0,50 0,50 10", "60 0,70 0,70 10"}),
                             Column("v", std::move(v))},
                            {s});
  };
  const auto tiles = [](Numbers v) {
    Series s(Series::Mark::tile, "x", "y");
    s.fill = "v";
    return testing::scatter({Column("x", Numbers{0, 1, 0, 1}), Column("y", Numbers{0, 0, 1, 1}), Column("v", std::move(v))},
                            {s});
  };
  struct Case {
    const char* what;
    ChartSpec spec;
    const char* swatch;  // the element of the swatch; none when no mark is grey
    int grey;            // marks drawn grey
  };
  const std::vector<Case> cases{
      {"points, two without a value", points({0, 1, 2, 3}, {0.1, nan, 0.5, nan}, PointShape::circle), "circle", 2},
      {"rings, one without a value", points({0, 1, 2, 3}, {0.1, 0.3, nan, 0.9}, PointShape::ring), "circle", 1},
      {"polygons, one without a value", polygons({0.1, nan, 0.5, 0.9}), "rect", 1},
      {"points, every value there", points({0, 1, 2, 3}, {0.1, 0.3, 0.5, 0.9}, PointShape::circle), nullptr, 0},
      {"the point without a value has no place", points({0, nan, 2, 3}, {0.1, nan, 0.5, 0.9}, PointShape::circle),
       nullptr, 0},
      {"tiles without a value are left out", tiles({0.1, nan, 0.5, 0.9}), nullptr, 0},
  };
  for (const Case& c : cases) {
    for (const auto& [lang, label] : {std::pair{Language::en(), "No value"}, std::pair{Language::zhHans(), "\u65e0\u503c"}}) {
      SCOPED_TRACE(std::string(c.what) + " (" + lang.code() + ")");
      const std::string svg = SVGRenderer::render(c.spec, lang);
      pugi::xml_document x;
      expectSoundSVG(svg, x);
      EXPECT_EQ(testing::readerProblems(svg, 1), std::vector<std::string>{});
      const pugi::xml_node legend = x.select_node("//g[@id='legend']").node();
      ASSERT_TRUE(legend);
      std::vector<pugi::xml_node> labels;
      for (const pugi::xml_node& t : legend.children("text")) {
        if (std::string_view(t.child_value()) == label) labels.push_back(t);
      }
      if (!c.swatch) {
        EXPECT_TRUE(labels.empty());
        EXPECT_EQ(svg.find(Ink::greys()[2]), std::string::npos);
        continue;
      }
      ASSERT_EQ(labels.size(), 1u);
      // The swatch is the mark drawn on the label's line, just before it.
      const pugi::xml_node swatch = labels[0].previous_sibling();
      ASSERT_STREQ(swatch.name(), c.swatch);
      const bool ring = std::string_view(swatch.attribute("fill").value()) == "none";
      const std::string grey = swatch.attribute(ring ? "stroke" : "fill").value();
      EXPECT_EQ(grey, Ink::greys()[2]);
      const double y = labels[0].attribute("y").as_double();
      const double middle = std::string_view(c.swatch) == "circle" ? swatch.attribute("cy").as_double()
                                                                   : swatch.attribute("y").as_double() + 0.4 * fs;
      EXPECT_NEAR(middle, y - 0.35 * fs, 0.01);
      // The marks of that grey are exactly those without a value.
      int marks = 0;
      for (const pugi::xpath_node& m : x.select_nodes("//g[@id='marks']/*")) {
        const pugi::xml_node n = m.node();
        if (std::string_view(n.attribute(ring ? "stroke" : "fill").value()) != grey) continue;
        const std::string d = n.attribute("d").value();
        marks += d.empty() ? 1 : static_cast<int>(std::count(d.begin(), d.end(), 'M'));
      }
      EXPECT_EQ(marks, c.grey);
    }
  }
}

}  // namespace

// The room a key gives a text holds the text as librsvg draws it in the
// charts' fonts, whichever face stands in for them: generated labels of
// letters, digits, signs and Chinese, in a legend at the page's right edge.
// "Enhance, nonlinear" reached past a chart's right edge.
KESTROW_PROPERTY(DrawingLegendTest, AKeysRoomHoldsItsTextAsDrawn, 40, (std::vector<unsigned> picks)) {
  static const std::vector<std::string> pieces = {"a", "m", "w", "r", "T", "W", "M", "A", "0", "9", " ", ",", "-",
                                                  "(", "%", "_", "@", "\u2264", "\u03c9", "\u56fd", "\u5bb6", "\u2026"};
  std::string label = "Enhance, nonlinear";
  for (const unsigned k : picks) label += pieces[k % pieces.size()];
  const double size = 8;
  std::string family;
  for (const char c : SVGDocument::fontFamily("Helvetica", Language::en())) family += c == '"' ? std::string("&quot;") : std::string(1, c);
  std::string escaped;
  for (const char c : label) escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  const std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"40\" viewBox=\"0 0 1000 40\" font-family=\"") +
                          family + "\"><text x=\"10\" y=\"30\" font-size=\"8\" xml:space=\"preserve\">" + escaped +
                          "</text></svg>";
  const testing::InkReader reader(svg);
  RC_ASSERT(reader.ok());
  const std::vector<testing::DrawnText> texts = testing::drawnTexts(reader);
  RC_ASSERT(texts.size() == 1u);
  const double drawn = texts[0].ink.x1 - 10;
  if (!(drawn <= TextMetrics::reach(label, size) + 0.5)) {
    RC_FAIL("\"" + label + "\" is drawn " + std::to_string(drawn) + " wide in a room of " + std::to_string(TextMetrics::reach(label, size)));
  }
}
}  // namespace kestrow::charts
