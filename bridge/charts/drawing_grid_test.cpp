// Grids of panels on one page: which legends a figure keeps, the cells and
// their groups, the tags, the key in an empty cell or at the right, and the
// fit check of the finished page.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/plot_frames.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::inkBottom;
using toolkit::Language;
using Numbers = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;

constexpr double k = 72 / 25.4;
constexpr double fs = 8;

// A scatter chart of three points, or of one point per level of a group column.
ChartSpec panel(Texts levels = {}, double w = 80, double h = 60) {
  Numbers x{0, 1, 2}, y{0, 2, 1};
  if (!levels.empty()) {
    x.clear();
    y.clear();
    for (std::size_t i = 0; i < levels.size(); ++i) {
      x.push_back(static_cast<double>(i));
      y.push_back(static_cast<double>(i % 3));
    }
  }
  std::vector<Column> columns{Column("x", x), Column("y", y)};
  Series s(Series::Mark::point, "x", "y");
  if (!levels.empty()) {
    columns.emplace_back("g", levels);
    s.group = "g";
  }
  ChartSpec c = testing::scatter(std::move(columns), {s});
  c.size = ChartSize(w, h);
  c.font = ChartFont(std::nullopt, fs);
  if (levels.size() > 8) c.palette = PaletteRef("Paired");
  return c;
}

Texts levels(const std::string& prefix, int n) {
  Texts out;
  for (int i = 0; i < n; ++i) out.emplace_back(prefix + std::to_string(i + 1));
  return out;
}

struct Page {
  std::string svg;
  pugi::xml_document xml;
  double width = 0, height = 0;  // mm
  std::vector<PlotFrames::Rect> frames;
  bool has(const std::string& id) const {
    return static_cast<bool>(xml.select_node(("//*[@id='" + id + "']").c_str()));
  }
  // The texts exactly equal to `s`.
  int texts(const std::string& s) const {
    int n = 0;
    for (const auto& t : xml.select_nodes("//text")) n += std::string(t.node().child_value()) == s;
    return n;
  }
};

Page page(const std::vector<ChartSpec>& panels, const Drawing::GridOptions& o) {
  Page p;
  p.svg = Drawing::grid(panels, o, Language::en());
  expectSoundSVG(p.svg, p.xml);
  const auto root = p.xml.child("svg");
  p.width = std::stod(root.attribute("width").value());
  p.height = std::stod(root.attribute("height").value());
  p.frames = PlotFrames::parse(p.svg);
  return p;
}

// What a panel's legend is on its own: the layout pass the figure runs.
Drawing laidOut(const ChartSpec& spec) {
  Drawing d = Drawing::init(spec, Language::en());
  d.layoutOnly = true;
  d.drawKind();
  return d;
}

TEST(DrawingGridTest, EqualLegendsAreSharedAndNarrowTheCells) {
  const ChartSpec a = panel({"p", "q", "p"}, 160, 100);
  const Page p = page({a, a}, {});
  ASSERT_EQ(p.frames.size(), 2u);
  EXPECT_TRUE(p.has("legend"));
  EXPECT_FALSE(p.has("legend-1"));
  EXPECT_FALSE(p.has("legend-2"));
  // Two cells narrowed by the legend's width, and the legend's column beside them.
  const double W = laidOut(a).laidOutLegend.width;
  ASSERT_GT(W, 0);
  EXPECT_NEAR(p.width, 2 * (160 - W / k) + W / k, 0.01);
  EXPECT_TRUE(PlotFrames::problems(p.frames, 2).empty());

  // A size column keeps every panel's legend.
  ChartSpec sized = a;
  sized.data.columns.emplace_back("s", Numbers{1, 2, 3});
  sized.series.front().size = "s";
  const Page own = page({sized, sized}, {});
  EXPECT_FALSE(own.has("legend"));
  EXPECT_TRUE(own.has("legend-1"));
  EXPECT_TRUE(own.has("legend-2"));
  EXPECT_NEAR(own.width, 320, 0.01);
}

TEST(DrawingGridTest, GroupsOfRowsTakeOneTagAndAGapBetweenGroups) {
  const std::vector<ChartSpec> five(5, panel());
  Drawing::GridOptions o;
  o.columns = 2;
  o.groupRows = 2;
  o.frame = 40;  // square plots, so the frames can be checked as a grid
  const Page p = page(five, o);
  ASSERT_EQ(p.frames.size(), 5u);
  const std::vector<PlotFrames::Cell> cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}};
  for (const auto& problem : PlotFrames::problems(p.frames, cells, std::vector<bool>(5, false))) ADD_FAILURE() << problem;
  for (const char* t : {"a", "b", "c"}) EXPECT_EQ(p.texts(t), 1) << t;
  for (const char* t : {"d", "e"}) EXPECT_EQ(p.texts(t), 0) << t;
  // Row 1 to row 2 crosses the group break: one cell plus 3 fs more than row 0 to row 1.
  const double step = p.frames[1].y - p.frames[0].y;
  EXPECT_NEAR(p.frames[4].y - p.frames[1].y, step + 3 * fs, 0.02);
  EXPECT_NEAR(p.frames[3].y - p.frames[2].y, step, 0.02);
}

// Four panels in two rows, one of the second row three times as tall as the
// rest (a map with a long legend): the first row keeps its own height, the
// second takes its tallest panel's, and the page is as tall as the two.
TEST(DrawingGridTest, EachRowIsAsTallAsItsTallestPanel) {
  const ChartSpec low = panel({}, 80, 60), tall = panel({}, 80, 180);
  Drawing::GridOptions o;
  o.columns = 2;
  const Page even = page({low, low, low, low}, o);
  const Page mixed = page({low, low, low, tall}, o);
  ASSERT_EQ(even.frames.size(), 4u);
  ASSERT_EQ(mixed.frames.size(), 4u);
  // The first row stands as in a grid of equal panels; the second row starts
  // where it did, and its frames are taller by the 120 mm the tall panel adds.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(mixed.frames[i].y, even.frames[i].y, 0.02) << i;
  }
  EXPECT_NEAR(mixed.frames[0].height, even.frames[0].height, 0.02);
  EXPECT_NEAR(mixed.frames[2].height - even.frames[2].height, 120 * k, 0.05);
  EXPECT_NEAR(mixed.height - even.height, 120, 0.05);
}

TEST(DrawingGridTest, TagsPastTheAlphabetAndOutOfRange) {
  struct Case {
    std::int64_t start;
    std::vector<std::string> shown, absent;
  };
  const Case cases[] = {
      {25, {"z", "27", "28"}, {"a"}},
      {-1, {"a", "b"}, {"0"}},  // no tag for the panel before "a"
      {std::numeric_limits<std::int64_t>::max() - 1, {"9223372036854775807"}, {"-9223372036854775808"}},
      {std::numeric_limits<std::int64_t>::max(), {}, {"-9223372036854775808", "9223372036854775808"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Drawing::GridOptions o;
    o.tagStart = c.start;
    const Page p = page(std::vector<ChartSpec>(3, panel()), o);
    EXPECT_EQ(p.frames.size(), 3u);
    for (const auto& t : c.shown) EXPECT_EQ(p.texts(t), 1) << t;
    for (const auto& t : c.absent) EXPECT_EQ(p.texts(t), 0) << t;
  }
}

// Three small panels in three columns with the key at the right: the key's
// column comes out of the row of cells, not out of every cell, so each plot
// keeps most of its panel's width.
TEST(DrawingGridTest, SmallPanelsBesideAKeyColumnKeepTheirWidth) {
  const ChartSpec a = panel({"p", "q", "p"}, 51.33, 78.6);
  Drawing::GridOptions o;
  o.columns = 3;
  o.key = PanelKey(LocalizedText::same("Key"), std::nullopt, std::nullopt, std::nullopt);
  const Page p = page({a, a, a}, o);
  ASSERT_EQ(p.frames.size(), 3u);
  ASSERT_TRUE(p.has("panel-key"));
  for (const auto& f : p.frames) EXPECT_GT(f.width, 0.6 * 51.33 * k);
  EXPECT_LE(p.width, 3 * 51.33 + 0.01);
}

TEST(DrawingGridTest, KeyStandsInTheEmptyCellOrInAColumnAtTheRight) {
  const ChartSpec a = panel({"p", "q", "p"});
  const PanelKey key(LocalizedText::same("Key"), std::nullopt, std::nullopt, std::nullopt);
  Drawing::GridOptions o;
  o.columns = 2;
  o.key = key;

  // Three panels in two columns: the key takes the cell right of panel c.
  Page p = page({a, a, a}, o);
  ASSERT_EQ(p.frames.size(), 3u);
  ASSERT_TRUE(p.has("panel-key"));
  EXPECT_TRUE(p.has("legend-key1"));
  for (const char* id : {"legend", "legend-1", "legend-2", "legend-3", "legend-key2"}) EXPECT_FALSE(p.has(id)) << id;
  auto heading = p.xml.select_node("//g[@id='panel-key']/text").node();
  ASSERT_EQ(std::string(heading.child_value()), "Key");
  const double kx = heading.attribute("x").as_double(), ky = heading.attribute("y").as_double();
  EXPECT_NEAR(kx, p.width * k / 2 + fs, 0.02);  // the second column's start
  EXPECT_GT(kx, p.frames[2].x + p.frames[2].width);
  EXPECT_NEAR(ky, p.frames[2].y + 0.8 * fs, 0.02);
  EXPECT_NEAR(p.width, 160, 0.01);

  // Two by two: no empty cell, so a right column 1.5 fs wider than the widest entry.
  p = page({a, a, a, a}, o);
  ASSERT_EQ(p.frames.size(), 4u);
  ASSERT_TRUE(p.has("panel-key"));
  heading = p.xml.select_node("//g[@id='panel-key']/text").node();
  const double widest = std::max(laidOut(a).laidOutLegend.width - fs, TextMetrics::width("Key", fs));
  const double reserve = 1.5 * fs + widest;
  // The key's column is taken from the two cells together: the figure keeps the panels' 160 mm.
  EXPECT_NEAR(p.width, 2 * (80 - reserve / k / 2) + reserve / k, 0.01);
  EXPECT_NEAR(p.width * k - heading.attribute("x").as_double(), reserve - 0.5 * fs, 0.02);
  EXPECT_NEAR(heading.attribute("y").as_double(), p.frames[0].y + 0.8 * fs, 0.02);
}

TEST(DrawingGridTest, AKeyTallerThanItsCellGrowsThePage) {
  // Three panels with legends of their own, gathered into one key beside a small third panel.
  const std::vector<ChartSpec> panels{panel(levels("a", 3), 60, 40), panel(levels("b", 12), 60, 40),
                                      panel(levels("c", 12), 60, 40)};
  Drawing::GridOptions o;
  o.columns = 2;
  o.key = PanelKey(std::nullopt, std::vector<std::int64_t>{0}, std::nullopt, std::nullopt);
  const double titles = 1.4 * fs / k;  // the empty title and caption room of the page
  const Page one = page(panels, o);
  // Panels b and c keep legends of twelve rows, longer than their 40 mm
  // cells: each is drawn in columns inside its cell, so the page keeps the
  // cells' height and the plots their size.
  EXPECT_NEAR(one.height, 2 * 40 + titles, 0.01);
  ASSERT_EQ(one.frames.size(), 3u);
  EXPECT_NEAR(one.frames[1].height, one.frames[0].height, 0.01);
  const auto legendOf = [&](const char* id) { return one.xml.select_node(("//g[@id='" + std::string(id) + "']").c_str()).node(); };
  EXPECT_LT(inkBottom(legendOf("legend-2"), 0.3 * fs), one.frames[2].y);
  EXPECT_LE(inkBottom(legendOf("legend-3"), 0.3 * fs), one.height * k + 0.01);
  std::set<std::string> columns;
  for (const pugi::xml_node& t : legendOf("legend-2").children("text")) columns.insert(t.attribute("x").value());
  EXPECT_GE(columns.size(), 2u);
  o.key->panels.reset();
  const Page all = page(panels, o);
  EXPECT_TRUE(all.has("legend-key3"));
  // The three legends flow into the empty cell, which keeps 2.2 fs free.
  const auto items = Drawing::keyItems(o.key, {laidOut(panels[0]), laidOut(panels[1]), laidOut(panels[2])}, false,
                                       Language::en(), fs);
  const double keyWidth = 60 * k - fs;
  const auto flow = Drawing::flowKey(items, keyWidth, fs);
  const double overflow = flow.height - (40 * k - 2.2 * fs);
  ASSERT_GT(overflow, 0);
  EXPECT_NEAR(all.height, 2 * 40 + titles + overflow / k, 0.01);
}

TEST(DrawingGridTest, LegendsPerRow) {
  const ChartSpec a = panel({"p", "q", "p"}), b = panel({"u", "v", "w"});
  Drawing::GridOptions o;
  o.columns = 2;
  o.legendsByRow = true;
  const Page p = page({a, a, b, b}, o);
  for (const char* id : {"legend-row1", "legend-row2"}) EXPECT_TRUE(p.has(id)) << id;
  for (const char* id : {"legend", "legend-1", "legend-3"}) EXPECT_FALSE(p.has(id)) << id;
  // A row whose panels differ keeps every panel's legend.
  const Page mixed = page({a, b, b, b}, o);
  EXPECT_FALSE(mixed.has("legend-row1"));
  EXPECT_TRUE(mixed.has("legend-1"));
  EXPECT_TRUE(mixed.has("legend-2"));
}

TEST(DrawingGridTest, MustFitRefusesCollidingTexts) {
  ChartSpec a = panel(), b = panel();
  a.caption = LocalizedText::same(std::string(120, 'm'));
  b.caption = LocalizedText::same(std::string(120, 'w'));
  Drawing::GridOptions o;
  const Page loose = page({a, b}, o);
  EXPECT_EQ(loose.frames.size(), 2u);
  o.mustFit = true;
  const auto r = testing::refusalOf([&] { Drawing::grid({a, b}, o, Language::en()); });
  EXPECT_EQ(r.key, "chartspeccore.svgrenderer.the_figure_is_too_small.ae16f0");
  EXPECT_NE(r.en, r.key);
  EXPECT_NE(r.zh, r.en);
  // Short captions do not collide.
  a.caption = LocalizedText::same("m");
  b.caption = LocalizedText::same("w");
  EXPECT_NO_THROW(Drawing::grid({a, b}, o, Language::en()));
}

TEST(DrawingGridTest, EqualPanelCaptionsBecomeTheFigureCaption) {
  ChartSpec a = panel(), b = panel();
  a.caption = LocalizedText::pair("Same words", "同一说明");
  b.caption = LocalizedText::pair("Same words", "同一说明");
  Page p = page({a, b}, {});
  EXPECT_EQ(p.texts("Same words"), 1);
  // Drawn once, in the page's caption line under the panels.
  const auto line = p.xml.select_node("//text[text()='Same words']").node();
  EXPECT_GT(line.attribute("y").as_double(), p.frames[0].y + p.frames[0].height);

  b.caption = LocalizedText::same("Other words");
  p = page({a, b}, {});
  EXPECT_EQ(p.texts("Same words"), 1);
  EXPECT_EQ(p.texts("Other words"), 1);
  // Captions of one text in English can differ in Chinese: then they stay with their panels.
  b.caption = LocalizedText::pair("Same words", "另一说明");
  const std::string zh = Drawing::grid({a, b}, {}, Language::zhHans());
  std::size_t n = 0;
  for (std::size_t at = zh.find("说明"); at != std::string::npos; at = zh.find("说明", at + 1)) ++n;
  EXPECT_EQ(n, 2u);
}

// Maps that differ only in drawing some marks grey for want of a value share
// one legend, or one key, as maps without such marks do; it carries the grey
// swatch when any of its panels draws one, whichever panel that is.
TEST(DrawingGridTest, AnySharingPanelsGreyMarksPutTheirSwatchInTheOneLegend) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto map = [](Numbers v, double top = 1) {
    ChartSpec c = panel();
    c.data.columns.emplace_back("v", std::move(v));
    c.series.front().fill = "v";
    c.fillScale = FillScale(std::nullopt, 0.0, top);
    return c;
  };
  const ChartSpec full = map({0.2, 0.5, 0.8}), gap = map({0.2, nan, 0.8});
  struct Case {
    const char* what;
    std::vector<ChartSpec> panels;
    bool swatch;
  };
  const std::vector<Case> cases{{"the second panel has a grey mark", {full, gap}, true},
                                {"the first panel has a grey mark", {gap, full}, true},
                                {"every value there", {full, full}, false}};
  for (const bool keyed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (keyed ? ", keyed" : ", shared"));
      Drawing::GridOptions o;
      if (keyed) o.key = PanelKey(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
      const Page p = page(c.panels, o);
      const auto legends = p.xml.select_nodes("//g[starts-with(@id, 'legend')]");
      ASSERT_EQ(legends.size(), 1u);
      EXPECT_STREQ(legends.first().node().attribute("id").value(), keyed ? "legend-key1" : "legend");
      EXPECT_EQ(legends.first().node().select_nodes(".//rect[@stroke='#000000']").size(), 1u) << "one colour bar";
      EXPECT_EQ(p.texts("No value"), c.swatch ? 1 : 0);
      EXPECT_EQ(legends.first().node().select_nodes(".//circle[@fill='#D9D9D9']").size(), c.swatch ? 1u : 0u);
      EXPECT_EQ(testing::readerProblems(p.svg, 1), std::vector<std::string>{});
    }
  }
  // A row's legend carries it when a panel of that row draws one; the rows'
  // scales differ, so they share no legend.
  Drawing::GridOptions o;
  o.columns = 2;
  o.legendsByRow = true;
  const ChartSpec wider = map({0.2, 0.5, 0.8}, 2);
  const Page rows = page({full, gap, wider, wider}, o);
  const auto noValue = [&](const char* id) {
    return rows.xml.select_nodes(("//g[@id='" + std::string(id) + "']/text[.='No value']").c_str()).size();
  };
  EXPECT_EQ(noValue("legend-row1"), 1u);
  EXPECT_EQ(noValue("legend-row2"), 0u);
}

}  // namespace
}  // namespace kestrow::charts
