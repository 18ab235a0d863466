// Reading a drawn chart back and the hit tests on it, hostile documents
// included.
#include "app/svg_geometry.h"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "app/chart_page.h"
#include "app/testing_app.h"
#include "charts/svg_renderer.h"
#include "project/testing_project.h"

namespace kestrow::app {
namespace {

using charts::ChartData;
using charts::ChartSpec;
using charts::Column;
using Label = SVGGeometry::Label;
using Rect = SVGGeometry::Rect;

TEST(SVGGeometryTest, LabelsRectsAndTheViewBox) {
  const struct {
    const char* svg;
    std::vector<Label> labels;
    std::vector<Rect> rects;
    Rect viewBox;
  } cases[] = {
      {R"(<svg viewBox="0 0 200 100"/>)", {}, {}, {0, 0, 200, 100}},
      {R"(<svg viewBox=" 1,2  3 ,4 "/>)", {}, {}, {1, 2, 3, 4}},
      {R"(<svg viewBox="0 0 200"/>)", {}, {}, {}},
      {R"(<svg viewBox="0 x 0 200 100"/>)", {}, {}, {0, 0, 200, 100}},
      // The first usable view box counts, nested ones after it do not.
      {R"(<svg viewBox="bad"><svg viewBox="0 0 5 5"/><svg viewBox="0 0 9 9"/></svg>)", {}, {}, {0, 0, 5, 5}},
      // The line feed goes without a blank; blanks collapse, also across tspan.
      {"<svg><text x=\" 10\t\" y=\"20\"> a\nb  <tspan>c</tspan>  d </text></svg>", {{"ab c d", {10, 20}}}, {}, {}},
      {R"(<svg><text>&lt;x&gt; &#x4E2D;</text><text x="n">  </text></svg>)",
       {{"<x> \u4E2D", {0, 0}}, {"", {0, 0}}}, {}, {}},
      {R"(<svg><rect width="2" height="3"/><rect fill="none" width="2" height="3"/><rect fill="#fff" height="3"/>)"
       R"(<rect fill="red" width="2" height="3"/><rect fill="red" x="4" y="5" width="6" height="x"/>)"
       R"(<rect fill="red" x=" 4 " y="5" width="6" height="7"/></svg>)",
       {}, {{0, 0, 2, 3}, {4, 5, 6, 7}}, {}},
      {R"(<svg><text x="1">a</text><text x="2"><![CDATA[b&c]]></text></svg>)", {{"a", {1, 0}}, {"b&c", {2, 0}}}, {}, {}},
  };
  for (const auto& c : cases) {
    const SVGGeometry g = SVGGeometry::read(c.svg);
    EXPECT_EQ(g.labels, c.labels) << c.svg;
    EXPECT_EQ(g.rects, c.rects) << c.svg;
    EXPECT_EQ(g.viewBox, c.viewBox) << c.svg;
  }
}

TEST(SVGGeometryTest, HostileDocumentsExpandNothingAndReadNothingOutside) {
  // Nested internal entities: nothing is expanded, quickly.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]><svg viewBox=\"0 0 1 1\"><text x=\"1\">&lol9;</text></svg>";
  const auto start = std::chrono::steady_clock::now();
  const SVGGeometry g = SVGGeometry::read(laughs);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  for (const auto& label : g.labels) EXPECT_LT(label.text.size(), 100u) << label.text.substr(0, 100);

  // An external entity naming a real file: its contents never reach a label.
  project::testing::TempFolder folder;
  const auto secret = folder.path() / "secret.txt";
  std::ofstream(secret) << "TOPSECRET";
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + secret.string() +
                               "\">]><svg><text>&x;</text><text>" "&x;</text></svg>";
  for (const auto& label : SVGGeometry::read(external).labels) EXPECT_EQ(label.text.find("TOPSECRET"), std::string::npos);

  // 200,000 nested groups: no recursion to run out of stack.
  std::string deep = "<svg viewBox=\"0 0 3 3\">";
  for (int i = 0; i < 200000; ++i) deep += "<g>";
  deep += "<text x=\"7\">deep</text>";
  for (int i = 0; i < 200000; ++i) deep += "</g>";
  deep += "</svg>";
  const SVGGeometry nested = SVGGeometry::read(deep);
  ASSERT_EQ(nested.labels.size(), 1u);
  EXPECT_EQ(nested.labels[0], (Label{"deep", {7, 0}}));

  // A 10 MB attribute.
  const std::string big = "<svg><rect fill=\"" + std::string(10'000'000, 'r') + "\" width=\"1\" height=\"2\"/></svg>";
  EXPECT_EQ(SVGGeometry::read(big).rects, (std::vector<Rect>{{0, 0, 1, 2}}));
}

TEST(SVGGeometryTest, ARealChartCutAnywhereGivesWhatCameBeforeTheCut) {
  testing::useCheckoutCatalogue();
  const ChartSpec bar("bar", charts::ChartSize::single,
                      ChartData({Column("c", Column::Values::Strings{"p", "q", "r"}), Column("n", {1.0, 2, 3})}),
                      {charts::Series(charts::Series::Mark::bar, "c", std::string("n"))});
  const std::string svg = charts::SVGRenderer::render(bar, toolkit::Language::en());
  const SVGGeometry whole = SVGGeometry::read(svg);
  ASSERT_FALSE(whole.labels.empty());
  for (std::size_t cut = 0; cut < svg.size(); cut += 97) {
    const SVGGeometry part = SVGGeometry::read(std::string_view(svg).substr(0, cut));
    ASSERT_LE(part.labels.size(), whole.labels.size());
    ASSERT_LE(part.rects.size(), whole.rects.size());
    // Everything complete before the cut is as in the whole document.
    for (std::size_t i = 0; i + 1 < part.labels.size(); ++i) EXPECT_EQ(part.labels[i], whole.labels[i]) << cut;
    for (std::size_t i = 0; i < part.rects.size(); ++i) EXPECT_EQ(part.rects[i], whole.rects[i]) << cut;
  }
}

// A page showing hand-written SVG with a link to a layer of one text field.
class ChartHitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    toolkit::Language::setCurrent(toolkit::Language::en());
    workspace_ = std::make_unique<Workspace>(document_);
    page_ = ChartPage::make(document_, *workspace_);
  }
  // Shows the SVG, linked to a layer whose field "c" holds the texts.
  void show(const std::string& svg, const std::vector<std::string>& categories, const std::vector<std::string>& cells,
            std::optional<ChartSpec> spec = std::nullopt) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : cells) rows.push_back({c});
    auto data = std::make_shared<data::VectorData>(data::GeometryKind::point,
                                                   std::vector<data::Field>{{"c", data::Field::Kind::string}},
                                                   std::vector<data::Feature>(cells.size()), std::move(rows),
                                                   std::vector<std::optional<std::vector<double>>>{std::nullopt});
    layer_ = data::Layer::make("l", "l.csv", std::nullopt, "CSV", std::nullopt, data, data::Rect::null());
    document_.add(layer_, false);
    page_->showSVG(svg);
    page_->geometry.reset();
    page_->positionCache.reset();
    page_->spec = std::move(spec);
    page_->link = ChartPage::Link{categories, layer_, 0, "c"};
  }
  std::string labels(const std::vector<std::pair<std::string, double>>& at, const char* box = " viewBox=\"0 0 300 200\"") {
    std::string svg = std::string("<svg") + box + ">";
    for (const auto& [text, x] : at) svg += "<text x=\"" + std::to_string(x) + "\" y=\"150\">" + text + "</text>";
    return svg + "</svg>";
  }

  project::testing::TempFolder home_;
  data::MapDocument document_;
  std::unique_ptr<Workspace> workspace_;
  std::shared_ptr<ChartPage> page_;
  std::shared_ptr<data::Layer> layer_;
};

TEST_F(ChartHitTest, APointHitsTheNearestLabelWithinHalfTheGap) {
  show(labels({{"b", 140}, {"a", 100}, {"a", 60}}), {"b", "a"}, {"a", "b"});
  // "a" appears twice at one height: the first in document order stands.
  const auto positions = page_->positions();
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[0].category, "a") << "sorted by x, ascending";
  EXPECT_EQ(positions[0].point.x, 100);
  show(labels({{"a", 100}, {"b", 140}}), {"a", "b"}, {"a", "b"});
  const struct {
    double x, y;
    std::optional<std::string> hit;
  } cases[] = {{120, 150, "a"}, {121, 150, "b"}, {100, 154, "a"}, {100, 155, std::nullopt}, {79.9, 0, std::nullopt},
               {160, 10, "b"},  {160.5, 150, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(page_->category({c.x, c.y}, 4), c.hit) << c.x << "," << c.y;

  // The lower of two labels of one category; one category without a view box
  // answers only at its own x; two labels at one x answer only there.
  show("<svg viewBox=\"0 0 300 200\"><text x=\"10\" y=\"20\">a</text><text x=\"50\" y=\"90\">a</text></svg>", {"a"}, {"a"});
  EXPECT_EQ(page_->positions()[0].point.x, 50);
  EXPECT_EQ(page_->category({199, 90}, 4), "a") << "half the view box width";
  show(labels({{"a", 100}}, ""), {"a"}, {"a"});
  EXPECT_EQ(page_->category({100, 150}, 4), "a");
  EXPECT_EQ(page_->category({100.5, 150}, 4), std::nullopt);
  show(labels({{"a", 100}, {"b", 100}}), {"a", "b"}, {"a", "b"});
  EXPECT_EQ(page_->category({100, 150}, 4), "a");
  EXPECT_EQ(page_->category({101, 150}, 4), std::nullopt);
  page_->link.reset();
  EXPECT_TRUE(page_->positions().empty());
  EXPECT_EQ(page_->category({100, 150}, 4), std::nullopt);
}

TEST_F(ChartHitTest, ALongCategoryIsFoundUnderItsShortenedLabel) {
  const std::string name = "a_category_of_21_char";
  ASSERT_EQ(name.size(), 21u);
  const ChartSpec bar("bar", charts::ChartSize::single,
                      ChartData({Column("c", Column::Values::Strings{name}), Column("n", std::vector<double>{1.0})}),
                      {charts::Series(charts::Series::Mark::bar, "c", std::string("n"))});
  const std::string drawn = page_->drawnCategory(name, "c");
  page_->spec = bar;
  const std::string cut = page_->drawnCategory(name, "c");
  EXPECT_EQ(drawn, name) << "without a specification the category is its own label";
  EXPECT_NE(cut, name);
  EXPECT_EQ(cut, bar.withNamesCut().data.column("c")->strings()->at(0));
  show(labels({{cut, 100}}), {name}, {name}, bar);
  EXPECT_EQ(page_->category({100, 150}, 4), name);
}

TEST_F(ChartHitTest, ClicksSelectFeaturesAndTheSelectionIsOutlined) {
  const ChartSpec bar("bar", charts::ChartSize::single,
                      ChartData({Column("c", Column::Values::Strings{"a", "b", "z"}), Column("n", {2.0, 1, 0}),
                                 Column("short", Column::Values::Strings{"s"})}),
                      {charts::Series(charts::Series::Mark::bar, "c", std::string("n"))});
  const std::string svg =
      "<svg viewBox=\"0 0 300 200\">"
      "<rect fill=\"#fff\" width=\"300\" height=\"200\"/>"                  // the background: too wide
      "<rect fill=\"red\" x=\"90\" y=\"40\" width=\"20\" height=\"100\"/>"  // a's bar
      "<rect fill=\"red\" x=\"95\" y=\"60\" width=\"10\" height=\"10\"/>"   // a smaller one over it
      "<rect fill=\"red\" x=\"90\" y=\"145\" width=\"20\" height=\"20\"/>"  // below a's label
      "<text x=\"100\" y=\"150\">a</text><text x=\"140\" y=\"150\">b</text><text x=\"180\" y=\"150\">z</text></svg>";
  show(svg, {"a", "b", "z"}, {"a", "b", "a", ""}, bar);
  EXPECT_TRUE(page_->outlines(4).empty()) << "nothing selected";
  page_->select("a", false);
  EXPECT_EQ(layer_->selection(), (std::set<std::int64_t>{0, 2}));
  EXPECT_EQ(page_->outlines(4), (std::vector<std::array<double, 4>>{{95, 60, 10, 10}}));
  page_->select("b", true);
  EXPECT_EQ(layer_->selection(), (std::set<std::int64_t>{0, 1, 2}));
  // b has no bar of its own above its label: the band over half the gap.
  const auto both = page_->outlines(4);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], (std::array<double, 4>{122, 4, 36, 144}));
  page_->select("z", true);
  EXPECT_EQ(layer_->selection().size(), 3u) << "adding a category without features keeps the selection";
  page_->select("z", false);
  EXPECT_TRUE(layer_->selection().empty());

  // Tooltips: the row's cells but the category's, a short column giving no
  // line, and the features on the map.
  EXPECT_EQ(page_->tooltip("a"), "a\nn: 2\nshort: s\nFeatures on the map: 2");
  EXPECT_EQ(page_->tooltip("b"), "b\nn: 1\nFeatures on the map: 1");
  EXPECT_EQ(page_->tooltip("q"), "q");
  page_->spec.reset();
  EXPECT_EQ(page_->tooltip("a"), "a");
  page_->link.reset();
  EXPECT_EQ(page_->tooltip("a"), std::nullopt);
}

// A selected bar's outline is the bar's own edge, at any slop and however
// thin the bar: it never reaches over a neighbour.
TEST_F(ChartHitTest, ASelectionOutlineFollowsItsBarsOwnBounds) {
  const ChartSpec bar("bar", charts::ChartSize::single,
                      ChartData({Column("c", Column::Values::Strings{"a", "b", "z"}), Column("n", {2.0, 1, 3})}),
                      {charts::Series(charts::Series::Mark::bar, "c", std::string("n"))});
  const struct {
    double width;
    double slop;
  } cases[] = {{1.8, 4}, {1.8, 0}, {0.4, 10}, {30, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide, slop " + std::to_string(c.slop));
    const auto rect = [&](double centre, double top) {
      return "<rect fill=\"#BDBDBD\" x=\"" + std::to_string(centre - c.width / 2) + "\" y=\"" + std::to_string(top) +
             "\" width=\"" + std::to_string(c.width) + "\" height=\"" + std::to_string(140 - top) + "\"/>";
    };
    const std::string svg = "<svg viewBox=\"0 0 300 200\">" + rect(100, 40) + rect(140, 90) + rect(180, 20) +
                            "<text x=\"100\" y=\"150\">a</text><text x=\"140\" y=\"150\">b</text>"
                            "<text x=\"180\" y=\"150\">z</text></svg>";
    show(svg, {"a", "b", "z"}, {"a", "b", "z"}, bar);
    page_->select("b", false);
    const auto outlines = page_->outlines(c.slop);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_NEAR(outlines[0][0], 140 - c.width / 2, 1e-5);
    EXPECT_NEAR(outlines[0][1], 90, 1e-5);
    EXPECT_NEAR(outlines[0][2], c.width, 1e-5);
    EXPECT_NEAR(outlines[0][3], 50, 1e-5);
  }
}

// The counts the page makes for a bar chart are named by their label in the
// reader's language, never by the internal column name; a box stands for all
// rows of its category, so its tip holds the box's statistics.
TEST_F(ChartHitTest, TooltipsNameCountsByTheirLabelAndGiveABoxItsStatistics) {
  const ChartSpec bar("bar", charts::ChartSize::single,
                      ChartData({Column("c", Column::Values::Strings{"a", "b"}),
                                 Column("n_", {2.0, 1}, toolkit::L("morvex.chartpage.count.aeadd0"))}),
                      {charts::Series(charts::Series::Mark::bar, "c", std::string("n_"))});
  show(labels({{"a", 100}, {"b", 140}}), {"a", "b"}, {"a", "b", "a"}, bar);
  EXPECT_EQ(page_->tooltip("a"), "a\nCount: 2\nFeatures on the map: 2");
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  EXPECT_EQ(page_->tooltip("a"), "a\n计数：2\n地图上的要素：2");
  toolkit::Language::setCurrent(toolkit::Language::en());

  // R: boxplot.stats(c(1, 2, 3, 4, 100)) gives stats 1 2 3 4 4 (100 lies
  // beyond the whisker), n 5; b's single value 7 gives 7 five times, n 1.
  const ChartSpec box("box", charts::ChartSize::single,
                      ChartData({Column("c", Column::Values::Strings{"a", "a", "b", "a", "a", "a"}),
                                 Column("zinc", {1.0, 2, 7, 3, 100, 4})}),
                      {charts::Series(charts::Series::Mark::box, "c", std::string("zinc"))});
  show(labels({{"a", 100}, {"b", 140}}), {"a", "b"}, {"a", "a", "b", "a", "a", "a"}, box);
  EXPECT_EQ(page_->tooltip("a"),
            "a\nzinc\nMedian 3, quartiles 2 to 4, whiskers 1 to 4 (n = 5)\nFeatures on the map: 5");
  EXPECT_EQ(page_->tooltip("b"), "b\nzinc\nMedian 7, quartiles 7 to 7, whiskers 7 to 7 (n = 1)\nFeatures on the map: 1");
}

}  // namespace
}  // namespace kestrow::app
