// Faceted charts: levels and their order, the grid, strips and tags, shared
// scales, shared histogram heights, annotations per panel and the refusals.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "charts/distinct_cut.h"
#include "charts/drawing.h"
#include "charts/plot_frames.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;
using Numbers = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every chart drawn through this helper is also checked as a sound SVG, so each test covers that
// along with its own subject.
std::string drawn(const ChartSpec& s) {
  std::string svg = Drawing::init(s, Language::en()).draw();
  expectSoundSVG(svg);
  return svg;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search goes on one character after each hit, so overlapping matches count too: aa occurs
  // twice in aaa.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A scatter whose facet column holds the given levels, one row each.
ChartSpec faceted(Column by, std::optional<std::int64_t> columns = std::nullopt) {
  Numbers xs, ys;
  // Row i lies at x = i, and y runs 0, 1, 2, 0 and so on. The values only have to be finite, as
  // the tests using this helper look at the panels, not the points.
  for (std::size_t i = 0; i < by.count(); ++i) {
    xs.push_back(static_cast<double>(i));
    ys.push_back(static_cast<double>(i % 3));
  }
  by.name = "g";
  // The column was renamed just above because the facet options refer to it as g, whatever name
  // the caller gave.
  ChartSpec s = testing::scatter({Column("x", xs), Column("y", ys), by}, {Series(std::nullopt, std::string("x"), std::string("y"))});
  s.size = ChartSize(240, 160);
  s.facet = FacetOptions("g", columns);
  return s;
}

// Gives lvlA, lvlB and so on. The names are letters only up to 26 levels; beyond that the
// character after Z would follow.
Texts levels(std::size_t n) {
  Texts t;
  for (std::size_t i = 0; i < n; ++i) t.push_back("lvl" + std::string(1, static_cast<char>('A' + i)));
  return t;
}

// Positions are compared in hundredths, so rounding noise between two frames of one column does
// not count as a second column.
std::size_t distinct(const std::vector<double>& v) {
  std::set<long long> s;
  for (double d : v) s.insert(std::llround(d * 100));
  return s.size();
}

// Covers a last row that is not full (5 panels in 3 columns), a single row, a square, and a
// request for 10 columns with only 4 levels, which gives 4 columns.
TEST(Facets, GridOfPanels) {
  struct Case {
    std::size_t levels;
    std::optional<std::int64_t> columns;
    std::size_t cols, rows;
  } cases[] = {{5, std::nullopt, 3, 2}, {3, std::nullopt, 3, 1}, {4, std::nullopt, 2, 2}, {4, 10, 4, 1}};
  for (const Case& c : cases) {
    const std::string svg = drawn(faceted(Column("g", levels(c.levels)), c.columns));
    const auto frames = PlotFrames::parse(svg);
    ASSERT_EQ(frames.size(), c.levels);
    std::vector<double> xs, ys;
    for (const auto& f : frames) {
      xs.push_back(f.x);
      ys.push_back(f.y);
    }
    // Different left edges count the columns of the grid, and different top edges count its rows.
    EXPECT_EQ(distinct(xs), c.cols) << c.levels;
    EXPECT_EQ(distinct(ys), c.rows) << c.levels;
    EXPECT_EQ(PlotFrames::problems(frames, static_cast<std::int64_t>(c.cols)), std::vector<std::string>{}) << svg;
    // One shared legend at most, one marks group per panel.
    EXPECT_EQ(occurrences(svg, "id=\"marks-"), c.levels);
    // A marks group without a panel number would mean that the unfaceted chart had been drawn as
    // well.
    EXPECT_EQ(occurrences(svg, "id=\"marks\""), 0u);
  }
}

TEST(Facets, LevelsOrderAndLabels) {
  // Numbers by their short text; NaN rows are in no panel.
  const std::string numbers = drawn(faceted(Column("g", Numbers{1, 2.5, nan})));
  EXPECT_EQ(PlotFrames::parse(numbers).size(), 2u);
  EXPECT_NE(numbers.find(">2.5<"), std::string::npos);

  ChartSpec ordered = faceted(Column("g", Texts{"lvlA", "lvlB", "lvlC"}));
  // The order names only two of the three levels, so lvlC has to follow them rather than drop out.
  ordered.facet->order = std::vector<std::string>{"lvlB", "lvlA"};
  const std::string o = drawn(ordered);
  // Panels are written in level order, so the place of a strip in the SVG text shows the place of
  // its panel.
  EXPECT_LT(o.find(">lvlB<"), o.find(">lvlA<"));
  EXPECT_LT(o.find(">lvlA<"), o.find(">lvlC<"));

  struct Case {
    std::optional<FacetOptions::LabelPlace> place;
    bool shown;
  } cases[] = {{std::nullopt, true}, {FacetOptions::LabelPlace::top, true}, {FacetOptions::LabelPlace::x, true},
               {FacetOptions::LabelPlace::y, true}, {FacetOptions::LabelPlace::none, false}};
  // Holds the top of the first plot for each case, by index: 0 unset, 1 top, 2 x, 3 y, 4 none. In
  // SVG a larger y is further down. Unset must therefore match top, and a label on the x axis must
  // take no more room above the plot than no label at all.
  std::vector<double> tops;
  for (const Case& c : cases) {
    ChartSpec s = faceted(Column("g", levels(2)));
    s.facet->label = c.place;
    const std::string svg = drawn(s);
    EXPECT_EQ(svg.find(">lvlA<") != std::string::npos, c.shown);
    tops.push_back(PlotFrames::parse(svg).front().y);
  }
  // Only a strip takes room above the plot.
  EXPECT_GT(tops[0], tops[2]);
  EXPECT_EQ(tops[0], tops[1]);
  EXPECT_EQ(tops[2], tops[4]);

  ChartSpec labelled = faceted(Column("g", levels(2)));
  // Only lvlA is given a label, so lvlB has to fall back to the level itself. The chart is drawn
  // in English, hence the first text of the pair.
  labelled.facet->labels = std::map<std::string, LocalizedText>{{"lvlA", LocalizedText::pair("First", "第一")}};
  const std::string l = drawn(labelled);
  EXPECT_NE(l.find(">First<"), std::string::npos);
  EXPECT_NE(l.find(">lvlB<"), std::string::npos);
}

// With 28 levels the letters run out after the 26th panel. The tags then go on with the panel's
// number, so the 27th is (27) and not (aa).
TEST(Facets, TagsPastTheAlphabet) {
  Texts t;
  for (int i = 0; i < 28; ++i) t.push_back("L" + std::to_string(100 + i));
  ChartSpec s = faceted(Column("g", t));
  s.size = ChartSize(600, 600);
  s.facet->tags = FacetOptions::Tags::parenA;
  const std::string svg = drawn(s);
  EXPECT_EQ(PlotFrames::parse(svg).size(), 28u);
  for (const std::string tag : {"(a)", "(z)", "(27)", "(28)"}) EXPECT_NE(svg.find(">" + tag + "<"), std::string::npos) << tag;
  EXPECT_EQ(svg.find(">(aa)<"), std::string::npos);
}

// Only panel b reaches 30 and 600 by itself. Each label therefore appears twice when its axis is
// shared and once when it is free. The unset case must behave like fixed.
TEST(Facets, SharedScales) {
  // Panel a spans 0..1 both ways, panel b 0..30 across and 0..700 up.
  ChartSpec base = testing::scatter({Column("x", Numbers{0, 1, 0, 30}), Column("y", Numbers{0, 1, 0, 700}),
                                     Column("g", Texts{"a", "a", "b", "b"})},
                                    {Series(std::nullopt, std::string("x"), std::string("y"))});
  base.size = ChartSize(240, 120);
  struct Case {
    std::optional<FacetOptions::Scales> scales;
    std::size_t x30, y600;
  } cases[] = {{std::nullopt, 2, 2},
               {FacetOptions::Scales::fixed, 2, 2},
               {FacetOptions::Scales::free, 1, 1},
               {FacetOptions::Scales::freeX, 1, 2},
               {FacetOptions::Scales::freeY, 2, 1}};
  for (const Case& c : cases) {
    ChartSpec s = base;
    s.facet = FacetOptions("g", std::nullopt, c.scales);
    const std::string svg = drawn(s);
    EXPECT_EQ(occurrences(svg, ">30<"), c.x30);
    EXPECT_EQ(occurrences(svg, ">600<"), c.y600);
  }
}

// Heights of the bars of each panel's marks group.
std::vector<std::vector<double>> barHeights(const std::string& svg, std::size_t panels) {
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  std::vector<std::vector<double>> out;
  // Panel ids count from 1. If a group is missing, pugixml hands back an empty node and the list
  // of heights stays empty, which the callers assert against.
  for (std::size_t i = 1; i <= panels; ++i) {
    const auto g = x.child("svg").find_child_by_attribute("g", "id", ("marks-" + std::to_string(i)).c_str());
    std::vector<double> hs;
    for (const auto& r : g.children("rect")) hs.push_back(r.attribute("height").as_double());
    out.push_back(hs);
  }
  return out;
}

// All 10 values of panel a fall into the bin from 0 to 2. Panel b has 2 values there and 1 in the
// last bin. The tallest bars hold 10 and 2 rows, so on a shared y axis their heights stand at 0.2.
TEST(Facets, HistogramsShareTheTallestBar) {
  Numbers xs;
  Texts gs;
  for (int i = 0; i < 10; ++i) {
    xs.push_back(1.5);
    gs.push_back("a");
  }
  xs.insert(xs.end(), {1.5, 1.6, 8.5});
  gs.insert(gs.end(), {"b", "b", "b"});
  ChartSpec h("histogram", ChartSize(200, 100), ChartData({Column("x", xs), Column("g", gs)}),
              {Series(std::nullopt, std::string("x"))});
  // Fixed breaks give both panels the same bins even with a free x axis, so the ratio depends on
  // the y axis alone.
  h.histogram = HistogramOptions(std::vector<double>{0, 2, 4, 6, 8, 10});
  struct Case {
    std::optional<FacetOptions::Scales> scales;
    std::optional<bool> density;
    // For densities, b has 2 of 3 values in a bin 2 wide, 0.333, and a has 10 of 10, 0.5, which
    // gives 0.667. A negative ratio marks the free case, where no exact value is expected.
    double ratio;  // panel b's tallest bar to panel a's
  } cases[] = {{std::nullopt, std::nullopt, 0.2},
               {FacetOptions::Scales::freeX, std::nullopt, 0.2},
               {std::nullopt, true, (2.0 / 3.0 / 2) / (1.0 / 2)},
               {FacetOptions::Scales::free, std::nullopt, -1}};
  for (const Case& c : cases) {
    ChartSpec s = h;
    s.facet = FacetOptions("g", std::nullopt, c.scales);
    s.histogram->density = c.density;
    const auto bars = barHeights(drawn(s), 2);
    ASSERT_EQ(bars.size(), 2u);
    ASSERT_FALSE(bars[0].empty());
    ASSERT_FALSE(bars[1].empty());
    const double a = *std::max_element(bars[0].begin(), bars[0].end());
    const double b = *std::max_element(bars[1].begin(), bars[1].end());
    if (c.ratio > 0) {
      EXPECT_NEAR(b / a, c.ratio, 0.01);
    } else {
      // With its own y axis the tallest bar of b fills most of its panel, so it comes near that of
      // a instead of a fifth of it.
      EXPECT_GT(b / a, 0.5);
    }
  }
}

TEST(Facets, FreeXHistogramsShareHeightsOfTheirOwnBins) {
  // Two panels of 50 values each across about 0..99: each panel alone bins by
  // 20 (Sturges 7), the whole data by 10 (Sturges 8), so the panels' own bars
  // stand twice as high as the whole data's bins would say. Third level: 50
  // values within 45..46, whose own bins of 0.2 are far denser than a bin of 10.
  Numbers xs;
  Texts gs;
  for (int i = 0; i < 50; ++i) {
    xs.push_back(i * 2.02);
    gs.push_back("a");
    xs.push_back(i * 2.02 + 0.5);
    gs.push_back("b");
  }
  // The density case adds the third level to a copy, so the count case still has only its two
  // panels.
  Numbers narrow = xs;
  Texts narrowGroups = gs;
  for (int i = 0; i < 50; ++i) {
    narrow.push_back(45 + i * 0.021);
    narrowGroups.push_back("c");
  }
  struct Case {
    const char* name;
    Numbers x;
    Texts g;
    std::optional<bool> density;
    std::size_t panels;
  } cases[] = {{"counts", xs, gs, std::nullopt, 2}, {"density", narrow, narrowGroups, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartSpec s("histogram", ChartSize(200, 100), ChartData({Column("x", c.x), Column("g", c.g)}),
                {Series(std::nullopt, std::string("x"))});
    s.facet = FacetOptions("g", std::nullopt, FacetOptions::Scales::freeX);
    // Neither breaks nor a bin count is set, so each panel has to choose its bins from its own
    // values.
    s.histogram = HistogramOptions(std::nullopt);
    s.histogram->density = c.density;
    const std::string svg = drawn(s);
    const auto frames = PlotFrames::parse(svg);
    ASSERT_EQ(frames.size(), c.panels);
    const auto bars = barHeights(svg, c.panels);
    double tallest = 0;
    for (std::size_t p = 0; p < c.panels; ++p) {
      ASSERT_FALSE(bars[p].empty());
      for (const double h : bars[p]) {
        // A bar higher than its frame would mean that the shared scale was made from other bins
        // than the panel draws. The small allowance covers rounding in the written numbers.
        EXPECT_LE(h, frames[p].height + 0.01) << "panel " << p + 1;
        // Heights are taken as a share of their own frame, so panels of different heights can be
        // compared.
        tallest = std::max(tallest, h / frames[p].height);
      }
    }
    // The shared range ends 4 % above the tallest bar of any panel.
    EXPECT_NEAR(tallest, 1 / 1.04, 0.002);
  }
}

// One annotation names a panel and the other does not. With three panels the first must appear
// once and the second three times.
TEST(Facets, AnnotationsByPanel) {
  ChartSpec s = faceted(Column("g", levels(3)));
  Annotation only(Annotation::Kind::text);
  only.x = 0;
  only.y = 0;
  only.text = LocalizedText::same("ONLYHERE");
  only.panel = "lvlB";
  Annotation every(Annotation::Kind::text);
  every.x = 0;
  every.y = 0;
  every.text = LocalizedText::same("EVERYWHERE");
  s.annotations = std::vector<Annotation>{only, every};
  const std::string svg = drawn(s);
  EXPECT_EQ(occurrences(svg, ">ONLYHERE<"), 1u);
  EXPECT_EQ(occurrences(svg, ">EVERYWHERE<"), 3u);
}

// Panel a holds pp and qq, panel b holds qq and rr. With shared categories both panels list pp. A
// minimum on the x axis of b drops the shared list there, b falls back to its own two categories,
// and pp is left in panel a only.
TEST(Facets, PanelAxisMinDropsTheSharedCategories) {
  ChartSpec bar("bar", ChartSize(200, 100),
                ChartData({Column("c", Texts{"pp", "qq", "qq", "rr"}), Column("v", Numbers{1, 2, 3, 4}),
                           Column("g", Texts{"a", "a", "b", "b"})}),
                {Series(std::nullopt, std::string("c"), std::string("v"))});
  bar.facet = FacetOptions("g");
  EXPECT_EQ(occurrences(drawn(bar), ">pp<"), 2u);
  Axis min;
  min.min = 0;
  // The first argument of the panel settings is the x axis, the one that carries the categories
  // here.
  bar.facet->panels = std::map<std::string, FacetPanel>{{"b", FacetPanel(min, std::nullopt)}};
  EXPECT_EQ(occurrences(drawn(bar), ">pp<"), 1u);
}

// Compares message keys, not wording, and the arguments too where a message names the kind or the
// column.
TEST(Facets, Refusals) {
  ChartSpec surface = faceted(Column("g", levels(2)));
  surface.kind = "surface";
  const auto r = refusalOf([&] { Drawing::init(surface, Language::en()).draw(); });
  EXPECT_EQ(r.key, "chartspeccore.svgrenderer.facets_are_not_available_for.465ffe");
  EXPECT_EQ(r.arguments, (std::map<std::string, std::string>{{"kind", "surface"}}));

  ChartSpec sized = faceted(Column("g", levels(2)));
  // The size column exists in the data, so the refusal can only come from using a size in a
  // faceted chart, not from a missing column.
  sized.data.columns.push_back(Column("s", Numbers{1, 2}));
  sized.series.front().size = "s";
  EXPECT_EQ(refusalOf([&] { Drawing::init(sized, Language::en()).draw(); }).key,
            "chartspeccore.svgrenderer.facets_are_not_available_for.62d14a");

  // The facet column is there and has two rows, but both cells are missing, so it has no level.
  const auto empty = refusalOf([&] { Drawing::init(faceted(Column("g", Texts{std::nullopt, std::nullopt})), Language::en()).draw(); });
  EXPECT_EQ(empty.key, "chartspeccore.svgrenderer.the_facet_column_has_no.a258e7");
  EXPECT_EQ(empty.arguments, (std::map<std::string, std::string>{{"by", "g"}}));

  ChartSpec grouped = faceted(Column("g", levels(2)));
  grouped.series.front().group = "nothere";
  EXPECT_EQ(refusalOf([&] { Drawing::init(grouped, Language::en()).draw(); }).key,
            "chartspeccore.svgrenderer.no_column_in_the_chart.950aa3");
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

// A strip is shortened only once the drawing has a panel context and that context has a frame
// side. The test goes through these states in turn for each language: both missing, no side, then
// both set.
TEST(Facets, StripRoomByLanguage) {
  const std::string strip = "Flood frequency class once in two years";  // 39 characters
  std::map<std::string, std::optional<std::string>> shown;
  for (const std::string code : {"en", "zh-Hans", "fr"}) {
    Drawing d = Drawing::init(testing::scatter(), toolkit::Language(code));
    EXPECT_EQ(d.stripShown(strip), strip) << "no panel context";
    d.panel = PanelContext{};
    EXPECT_EQ(d.stripShown(strip), strip) << "no frame side";
    d.panel->frameSide = 20;
    // A panel without a strip text stays without one, even when the room is known.
    EXPECT_FALSE(d.stripShown(std::nullopt));
    shown[code] = d.stripShown(strip);
  }
  // Room for the strip with a frame side of 20: 20 + 12 times 8 is 116. French is given 116 / 0.7,
  // about 166, so its cut keeps more of the text.
  const double room = 20 + 12 * 8;
  // The text is measured at size 8, the same number that enters the room above.
  const TextWidth at8 = [](std::string_view t) { return TextMetrics::reach(t, 8); };
  // Cut keeping the start and the end, where strips of one stem differ.
  EXPECT_EQ(shown["en"], tailCut(strip, room, at8));
  EXPECT_TRUE(shown["en"]->ends_with(" years")) << *shown["en"];
  EXPECT_EQ(shown["zh-Hans"], shown["en"]);
  EXPECT_EQ(shown["fr"], tailCut(strip, room / 0.7, at8));
  // Guards against both cuts leaving the whole strip, in which case the comparisons above would
  // say nothing about the languages.
  EXPECT_LT(shown["en"]->size(), shown["fr"]->size());
}

}  // namespace
}  // namespace kestrow::charts
