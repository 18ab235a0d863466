// Multi-panel figures as the entries draw them: the grid of charts, the panel
// chart with its option checks, its column attempts and its map stretch, and
// the worker's own figures read back through their plot frames.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/plot_frames.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"
#include "property.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::inkBottom;
using testing::refusalOf;
using toolkit::Language;
using Numbers = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;

constexpr double k = 72 / 25.4;
constexpr double fs = 8;

ChartSpec member(double w = 80, double h = 60) {
  ChartSpec c = testing::scatter({Column("x", Numbers{0, 1, 2}), Column("y", Numbers{0, 2, 1})},
                                 {Series(Series::Mark::point, "x", "y")});
  c.size = ChartSize(w, h);
  c.font = ChartFont(std::nullopt, fs);
  return c;
}

ChartSpec figure(std::vector<ChartSpec> panels) {
  ChartSpec f("panels", ChartSize(160, 100), ChartData(), {});
  f.schema = std::string(ChartSpec::schemaID);
  f.panels = std::move(panels);
  return f;
}

struct Page {
  std::string svg;
  pugi::xml_document xml;
  double width = 0, height = 0;
  std::vector<PlotFrames::Rect> frames;
  bool has(const std::string& id) const {
    return static_cast<bool>(xml.select_node(("//*[@id='" + id + "']").c_str()));
  }
};

void read(Page& p) {
  expectSoundSVG(p.svg, p.xml);
  p.width = std::stod(p.xml.child("svg").attribute("width").value());
  p.height = std::stod(p.xml.child("svg").attribute("height").value());
  p.frames = PlotFrames::parse(p.svg);
}

std::unique_ptr<Page> rendered(const ChartSpec& spec, const Language& lang = Language::en()) {
  auto p = std::make_unique<Page>();
  p->svg = SVGRenderer::render(spec, lang);
  read(*p);
  return p;
}

// The key and both renderings of a refusal, which must come from the catalogue.
void expectRefusal(const std::function<void()>& f, const std::string& key,
                   const std::map<std::string, std::string>& arguments = {}) {
  const auto r = refusalOf(f);
  EXPECT_EQ(r.key, key);
  EXPECT_EQ(r.arguments, arguments);
  EXPECT_FALSE(r.en.empty());
  EXPECT_NE(r.en, r.key);
  EXPECT_NE(r.zh, r.en);
  for (const auto& [name, value] : arguments) {
    EXPECT_NE(r.en.find(value), std::string::npos) << r.en;
    EXPECT_NE(r.zh.find(value), std::string::npos) << r.zh;
  }
}

TEST(PanelFiguresTest, OptionChecksInTheirOrder) {
  const std::vector<ChartSpec> three(3, member());
  struct Case {
    const char* what;
    std::function<void(ChartSpec&)> change;
    std::string key;  // empty: accepted
  };
  const std::string p = "chartspeccore.svgrenderer.";
  const Case cases[] = {
      {"no panels", [](ChartSpec& s) { s.panels.reset(); }, p + "a_panels_chart_needs_its.3b2677"},
      {"empty panels", [](ChartSpec& s) { s.panels->clear(); }, p + "a_panels_chart_needs_its.3b2677"},
      {"layout with groups",
       [](ChartSpec& s) {
         s.panelLayout = std::vector<std::string>{"a b c"};
         s.panelGroupRows = 2;
       },
       p + "panellayout_cannot_be_combined_with.41c806"},
      {"layout with a frame",
       [](ChartSpec& s) {
         s.panelLayout = std::vector<std::string>{"a b c"};
         s.panelFrame = 40;
       },
       p + "panellayout_cannot_be_combined_with.41c806"},
      {"layout ignores a bad key",
       [](ChartSpec& s) {
         s.panelLayout = std::vector<std::string>{"a b c"};
         s.panelKey = PanelKey(std::nullopt, std::vector<std::int64_t>{3}, std::nullopt, std::nullopt);
       },
       ""},
      {"group rows 0", [](ChartSpec& s) { s.panelGroupRows = 0; }, p + "a_group_of_panels_needs.6f2c13"},
      {"group rows 1", [](ChartSpec& s) { s.panelGroupRows = 1; }, ""},
      {"frame 10", [](ChartSpec& s) { s.panelFrame = 10; }, ""},
      {"frame 300", [](ChartSpec& s) { s.panelFrame = 300; }, ""},
      {"frame 9.9", [](ChartSpec& s) { s.panelFrame = 9.9; }, p + "the_panels_frame_must_be.5c7e25"},
      {"frame 301", [](ChartSpec& s) { s.panelFrame = 301; }, p + "the_panels_frame_must_be.5c7e25"},
      {"frame NaN", [](ChartSpec& s) { s.panelFrame = std::nan(""); }, p + "the_panels_frame_must_be.5c7e25"},
      {"width 20", [](ChartSpec& s) { s.panelMaxWidth = 20; }, ""},
      {"width 1000", [](ChartSpec& s) { s.panelMaxWidth = 1000; }, ""},
      {"width 19.9", [](ChartSpec& s) { s.panelMaxWidth = 19.9; }, p + "the_figure_s_largest_width.5c00c7"},
      {"width 1001", [](ChartSpec& s) { s.panelMaxWidth = 1001; }, p + "the_figure_s_largest_width.5c00c7"},
      {"width NaN", [](ChartSpec& s) { s.panelMaxWidth = std::nan(""); }, p + "the_figure_s_largest_width.5c00c7"},
      {"key names panel 3 of three",
       [](ChartSpec& s) { s.panelKey = PanelKey(std::nullopt, std::vector<std::int64_t>{0, 3}, true, std::nullopt); },
       p + "panelkey_names_a_panel_the.5ee6bd"},
      {"key names panel -1",
       [](ChartSpec& s) { s.panelKey = PanelKey(std::nullopt, std::vector<std::int64_t>{-1}, std::nullopt, std::nullopt); },
       p + "panelkey_names_a_panel_the.5ee6bd"},
      {"key names panel 2", [](ChartSpec& s) { s.panelKey = PanelKey(std::nullopt, std::vector<std::int64_t>{2}, std::nullopt, std::nullopt); }, ""},
      // The checks run in order: the group rows are reported before a bad frame.
      {"groups before frame",
       [](ChartSpec& s) {
         s.panelGroupRows = -1;
         s.panelFrame = 5;
       },
       p + "a_group_of_panels_needs.6f2c13"},
      {"frame before width",
       [](ChartSpec& s) {
         s.panelFrame = 5;
         s.panelMaxWidth = 5;
       },
       p + "the_panels_frame_must_be.5c7e25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartSpec s = figure(three);
    c.change(s);
    if (c.key.empty()) {
      // Passing the checks: drawn, or too small for a page that narrow.
      try {
        expectSoundSVG(SVGRenderer::render(s, Language::en()));
      } catch (const ChartError& e) {
        EXPECT_EQ(e, Drawing::tooSmall());
      }
    } else {
      expectRefusal([&] { SVGRenderer::render(s, Language::en()); }, c.key);
    }
  }
  // A bad panel is reported before a bad option.
  ChartSpec s = figure(three);
  (*s.panels)[1].kind = "pie";
  s.panelFrame = 1;
  expectRefusal([&] { SVGRenderer::render(s, Language::en()); }, "chartspeccore.svgrenderer.unknown_chart_kind.bacf05",
                {{"kind", "pie"}});
}

TEST(PanelFiguresTest, KindsOfGridAndPanelCharts) {
  const std::string p = "chartspeccore.svgrenderer.";
  expectRefusal([] { SVGRenderer::render(std::vector<ChartSpec>{}, std::nullopt, std::nullopt, Language::en()); },
                p + "subplots_need_at_least_one.db7c0c");
  expectRefusal([] { SVGRenderer::render({member()}, std::nullopt, 0, Language::en()); },
                p + "subplots_need_at_least_one.98a1a4");

  // A registered renderer keeps its kind out of a grid, even with a transform beside it.
  SVGRenderer::register_("grid-own", SVGRenderer::Renderer([](const ChartSpec&, const Language&) { return "<svg/>"; }));
  SVGRenderer::register_("grid-own", SVGRenderer::Transform([](const ChartSpec& s) {
                           ChartSpec t = s;
                           t.kind = "scatter";
                           return t;
                         }));
  ChartSpec own = member();
  own.kind = "grid-own";
  expectRefusal([&] { SVGRenderer::render({member(), own}, std::nullopt, std::nullopt, Language::en()); },
                p + "a_chart_cannot_be_a.45d789", {{"kind", "grid-own"}});

  // A kind a transform rewrites into a bar chart stands in both.
  SVGRenderer::register_("grid-bars", SVGRenderer::Transform([](const ChartSpec& s) {
                           ChartSpec t = s;
                           t.kind = "bar";
                           t.data = ChartData({Column("c", Texts{"u", "v"}), Column("n", Numbers{1, 2})});
                           t.series = {Series(Series::Mark::bar, "c", "n")};
                           return t;
                         }));
  ChartSpec bars = member();
  bars.kind = "grid-bars";
  Page grid;
  grid.svg = SVGRenderer::render({member(), bars}, LocalizedText::same("Two"), std::nullopt, Language::en());
  read(grid);
  EXPECT_EQ(grid.frames.size(), 2u);
  EXPECT_EQ(rendered(figure({member(), bars}))->frames.size(), 2u);

  // A panel chart in a grid, or in another panel chart, is refused by its kind.
  expectRefusal([&] { SVGRenderer::render({member(), figure({member()})}, std::nullopt, std::nullopt, Language::en()); },
                p + "unknown_chart_kind.08ae5c", {{"kind", "panels"}});
  expectRefusal([&] { SVGRenderer::render(figure({member(), figure({member()})}), Language::en()); },
                p + "unknown_chart_kind.bacf05", {{"kind", "panels"}});
  expectRefusal([&] { SVGRenderer::render({member(), bars, [] { auto s = member(); s.kind = "pie"; return s; }()},
                                          std::nullopt, std::nullopt, Language::en()); },
                p + "unknown_chart_kind.08ae5c", {{"kind", "pie"}});

  // Faceted charts stand in neither.
  ChartSpec faceted = member();
  faceted.data.columns.emplace_back("f", Texts{"a", "b", "a"});
  faceted.facet = FacetOptions("f");
  expectRefusal([&] { SVGRenderer::render({member(), faceted}, std::nullopt, std::nullopt, Language::en()); },
                p + "a_faceted_chart_cannot_be.c6181d");
  expectRefusal([&] { SVGRenderer::render(figure({member(), faceted}), Language::en()); },
                p + "a_faceted_chart_cannot_be.c6181d");
}

// A scatter chart with a map style in degrees whose y axis runs from lo to hi.
ChartSpec degrees(double lo, double hi, double height) {
  ChartSpec c = member(80, height);
  c.data = ChartData({Column("x", Numbers{0, 1, 2}), Column("y", Numbers{lo, (lo + hi) / 2, hi})});
  c.y = Axis();
  c.y->min = lo;
  c.y->max = hi;
  c.map = MapStyle(std::nullopt, std::nullopt, std::nullopt, MapStyle::Units::degrees, std::nullopt, std::nullopt,
                   std::nullopt);
  return c;
}

TEST(PanelFiguresTest, MapPanelsInDegreesAreStretched) {
  const double titles = 1.4 * fs / k;  // the page's empty title and caption room
  ChartSpec logY = degrees(50, 70, 61);
  logY.y->scale = Axis::Scale::log10;
  ChartSpec bandY = degrees(50, 70, 61);
  bandY.data = ChartData({Column("x", Numbers{0, 1, 2}), Column("y", Texts{"50", "60", "70"})});
  bandY.y.reset();
  ChartSpec metres = degrees(50, 70, 61);
  metres.map->units = MapStyle::Units::metres;
  struct Case {
    const char* what;
    ChartSpec panel;
    double height;
  };
  const Case cases[] = {
      {"50 to 70 degrees", degrees(50, 70, 61), 111},           // cos 60° = 0.5
      // cos 85° < 0.1 would stretch it to (61 - 11) * 10 + 11 = 511 mm; an A3
      // sheet holds 420 mm, 40 of them kept for the titles and the key.
      {"80 to 90 degrees", degrees(80, 90, 61), 380},
      {"11 mm stays", degrees(50, 70, 20), 29},
      {"log y", logY, 61},
      {"band y", bandY, 61},
      {"metres", metres, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(rendered(figure({c.panel}))->height, c.height + titles, 0.01);
  }
  // A panel the stretch cannot measure keeps its height, and drawing it reports why.
  ChartSpec broken = degrees(50, 70, 61);
  broken.series.front().y = "missing";
  expectRefusal([&] { SVGRenderer::render(figure({broken}), Language::en()); },
                "chartspeccore.svgrenderer.no_column_in_the_chart.950aa3", {{"name", "missing"}});
}

TEST(PanelFiguresTest, FiguresShareTheirColumnsButNotOtherPanelsRings) {
  // Two polygon panels, each drawing its own rings column of a different length.
  ChartSpec f("panels", ChartSize(160, 100),
              ChartData({Column("r1", Texts{"0 0,1 0,1 1,0 1"}),
                         Column("r2", Texts{"0 0,2 0,2 2,0 2", "3 3,4 3,4 4,3 4"})}),
              {});
  f.schema = std::string(ChartSpec::schemaID);
  const auto polygons = [](const std::string& rings, std::size_t rows) {
    Series s(Series::Mark::polygon);
    s.rings = rings;
    ChartSpec c = member();
    c.data = ChartData(rows == 1 ? std::vector<Column>{Column("w", Numbers{5})} : std::vector<Column>{});
    c.series = {s};
    return c;
  };
  f.panels = std::vector<ChartSpec>{polygons("r1", 1), polygons("r2", 2)};
  // Panel 1 holds one row and panel 2 two: either would fail its length check
  // if it were handed the other's rings.
  const auto page = rendered(f);
  EXPECT_EQ(page->frames.size(), 2u);
}

// Six map panels whose captions collide in cells narrower than `room` millimetres.
ChartSpec sixMaps(double room) {
  std::vector<ChartSpec> panels;
  for (int i = 0; i < 6; ++i) {
    ChartSpec c = member(80, 80);
    c.equalAxes = true;
    c.map = MapStyle(true, std::nullopt, std::nullopt, MapStyle::Units::metres, std::nullopt, std::nullopt,
                     std::nullopt);
    std::string words = "Panel " + std::to_string(i) + " ";
    while (TextMetrics::reach(words, 0.85 * fs) < room * k) words += "ab ";
    // A Chinese text of its own, so the caption is not taken for a name to shorten.
    c.caption = LocalizedText::pair(words, "说明");
    panels.push_back(c);
  }
  ChartSpec f = figure(panels);
  f.panelColumns = 3;
  f.panelFrame = 60;
  f.panelMaxWidth = 150;
  f.panelKey = PanelKey(LocalizedText::same("Marks"), std::vector<std::int64_t>{0}, true, true);
  return f;
}

std::set<long> columnsOf(const std::vector<PlotFrames::Rect>& frames) {
  std::set<long> xs;
  for (const auto& f : frames) xs.insert(std::lround(f.x));
  return xs;
}

TEST(PanelFiguresTest, TooSmallFiguresTryFewerColumns) {
  // Three columns of 35 mm fit their captions: the key stands at the right.
  auto p = rendered(sixMaps(30));
  ASSERT_EQ(p->frames.size(), 6u);
  EXPECT_EQ(columnsOf(p->frames).size(), 3u);
  EXPECT_TRUE(p->has("panel-key"));
  EXPECT_FALSE(p->has("map-marks-1"));

  // Captions too long for three columns: two columns fill their rows, so the
  // key goes and the keyed map draws its own marks.
  p = rendered(sixMaps(60));
  ASSERT_EQ(p->frames.size(), 6u);
  EXPECT_EQ(columnsOf(p->frames).size(), 2u);
  EXPECT_FALSE(p->has("panel-key"));
  EXPECT_TRUE(p->has("map-marks-1"));
  EXPECT_FALSE(p->has("map-marks-2"));
  EXPECT_LE(p->width, 150.005);

  // Too long for two: one column, drawn without the fit check.
  p = rendered(sixMaps(120));
  ASSERT_EQ(p->frames.size(), 6u);
  EXPECT_EQ(columnsOf(p->frames).size(), 1u);
  EXPECT_FALSE(p->has("panel-key"));
  EXPECT_TRUE(p->has("map-marks-1"));
}

TEST(PanelFiguresTest, GroupRowsAndTheKeyOfAPanelChart) {
  ChartSpec f = figure(std::vector<ChartSpec>(4, member()));
  f.panelGroupRows = 2;
  f.panelTagStart = 2;
  auto p = rendered(f);
  ASSERT_EQ(p->frames.size(), 4u);
  // Two groups side by side: tags c and d on the first panel of each.
  EXPECT_EQ(columnsOf(p->frames).size(), 2u);
  int c = 0, d = 0;
  for (const auto& t : p->xml.select_nodes("//text")) {
    c += std::string(t.node().child_value()) == "c";
    d += std::string(t.node().child_value()) == "d";
  }
  EXPECT_EQ(c, 1);
  EXPECT_EQ(d, 1);
}

ChartSpec workerFigure(const std::string& name) {
  std::ifstream in(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gd/testdata/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ChartSpec::decode(ss.str());
}

// A feature figure's panels of 200 tract names that differ only in their
// middle: each panel keeps them apart as the same chart drawn alone does, and
// the axis titles stand clear of the labels.
// The axes groups of a figure that reads whole through librsvg, one a panel.
std::vector<pugi::xml_node> labelGroups(const std::string& svg, pugi::xml_document& doc) {
  for (const std::string& problem : testing::readerProblems(svg, 1)) ADD_FAILURE() << problem;
  std::vector<pugi::xml_node> out;
  if (!doc.load_string(svg.c_str())) {
    ADD_FAILURE() << "the figure is no well-formed SVG";
    return out;
  }
  for (const pugi::xpath_node& g : doc.select_nodes("//g[starts-with(@id, 'axes')]")) out.push_back(g.node());
  return out;
}

TEST(PanelFiguresTest, PanelsOfManyLongNamesKeepThemApartAndTheirTitlesClear) {
  std::vector<std::string> names;
  Texts x, first, second;
  Numbers means, p;
  for (int k = 0; k < 200; ++k) names.push_back("Census tract " + std::to_string(1000 + k) + ", Kings County, 1978-1982");
  for (int k = 0; k < 200; ++k) {
    x.emplace_back(names[static_cast<std::size_t>(k)]);
    means.push_back(k % 7 + 1);
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 200; ++b) {
      first.emplace_back(names[static_cast<std::size_t>(a)]);
      second.emplace_back(names[static_cast<std::size_t>(b)]);
      p.push_back(0.01 * (a + b % 50));
    }
  }
  ChartSpec bars("bar", ChartSize(90, 70), ChartData({Column("stratum", x), Column("mean", means)}),
                 {Series(Series::Mark::bar, "stratum", std::string("mean"))});
  bars.x = Axis(LocalizedText::same("Stratum"), std::nullopt);
  ChartSpec heat("heatmap", ChartSize(90, 80),
                 ChartData({Column("s1", first), Column("s2", second), Column("p", p)}), {});
  Series tile(Series::Mark::tile, "s1", std::string("s2"));
  tile.fill = "p";
  heat.series.push_back(tile);
  heat.x = Axis(LocalizedText::same("Stratum"), std::nullopt);
  heat.y = Axis(LocalizedText::same("Stratum"), std::nullopt);
  heat.heatmap = HeatmapOptions(HeatmapOptions::Transform::neglog10);
  ChartSpec fig = figure({bars, heat});
  fig.size = ChartSize(180, 90);
  for (const auto& lang : {Language::en(), Language::zhHans()}) {
    SCOPED_TRACE(lang.code());
    pugi::xml_document doc;
    // Each panel's category labels, turned across or down its side: each its own text.
    std::size_t axes = 0;
    for (const pugi::xml_node& g : labelGroups(SVGRenderer::render(fig, lang), doc)) {
      std::map<std::string, std::vector<std::string>> lines;
      for (const pugi::xml_node& t : g.children("text")) {
        const std::string text = t.child_value();
        if (!text.starts_with("Census")) continue;
        lines[t.attribute("transform") ? "across" : "down"].push_back(text);
      }
      for (const auto& [line, labels] : lines) {
        SCOPED_TRACE(line);
        ++axes;
        EXPECT_GE(labels.size(), 3u);
        EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size()) << ::testing::PrintToString(labels);
      }
    }
    EXPECT_EQ(axes, 3u);
  }
}

// Panels of one frame side with variant names down their side (the search
// ranges of a prediction run): a figure with room to spare shows each name
// whole in every panel, and one held to a page's width still keeps to it.
TEST(PanelFiguresTest, CategoryNamesTakeTheRoomAPanelCanSpare) {
  const std::vector<std::string> variants = {"P poutlier mad fixed", "P vario exp broad", "P vario sph narrow",
                                             "Q poutlier iqr fixed"};
  Texts y;
  Numbers x;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    y.emplace_back(variants[i]);
    x.push_back(0.1 * static_cast<double>(i + 1));
  }
  ChartSpec points("scatter", ChartSize(90, 70), ChartData({Column("r2", x), Column("variant", y)}),
                   {Series(Series::Mark::point, "r2", std::string("variant"))});
  ChartSpec fig = figure({points, points});
  fig.panelFrame = 45;
  for (const std::optional<double> maxWidth : {std::optional<double>{}, std::optional<double>{150.0}}) {
    fig.panelMaxWidth = maxWidth;
    for (const auto& lang : {Language::en(), Language::zhHans()}) {
      SCOPED_TRACE(lang.code() + (maxWidth ? " within 150 mm" : ""));
      pugi::xml_document doc;
      std::size_t axes = 0;
      for (const pugi::xml_node& g : labelGroups(SVGRenderer::render(fig, lang), doc)) {
        std::vector<std::string> shown;
        for (const pugi::xml_node& t : g.children("text")) {
          const std::string text = t.child_value();
          if (text.starts_with("P ") || text.starts_with("Q ")) shown.push_back(text);
        }
        if (shown.empty()) continue;
        ++axes;
        if (maxWidth) {
          EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), variants.size());
        } else {
          EXPECT_EQ(shown, variants);
        }
      }
      EXPECT_EQ(axes, 2u);
      const double width = doc.child("svg").attribute("width").as_double();
      if (maxWidth) {
        EXPECT_LE(width, *maxWidth / 25.4 * 72 + 0.01);
      }
    }
  }
}

TEST(PanelFiguresTest, WorkerFeatureFigures) {
  struct Case {
    const char* name;
    std::size_t columns;
    bool key;
  };
  for (const Case& c : {Case{"opgd_feature_3col.json", 3, true}, Case{"opgd_feature_2col.json", 2, false}}) {
    SCOPED_TRACE(c.name);
    const ChartSpec spec = workerFigure(c.name);
    ASSERT_TRUE(spec.panelFrame && spec.panelMaxWidth);  // so every attempt is checked for colliding texts
    for (const auto& lang : {Language::en(), Language::zhHans()}) {
      SCOPED_TRACE(lang.code());
      const auto p = rendered(spec, lang);
      ASSERT_EQ(p->frames.size(), 8u);
      EXPECT_LE(p->width, *spec.panelMaxWidth + 0.005);
      std::vector<bool> isMap(8, false);
      isMap[4] = true;
      const auto cells = SVGRenderer::panelCells(8, static_cast<std::int64_t>(c.columns), std::nullopt).cells;
      for (const auto& problem : PlotFrames::problems(p->frames, cells, isMap)) ADD_FAILURE() << problem;
      EXPECT_EQ(p->has("panel-key"), c.key);
      // Every legend ends above the caption, the page's last texts below the panels.
      double panelsEnd = 0;
      for (const auto& f : p->frames) panelsEnd = std::max(panelsEnd, f.y + f.height);
      double captionTop = p->height * k;
      for (const auto& t : p->xml.child("svg").children("text")) {
        const double y = t.attribute("y").as_double();
        if (y > panelsEnd) captionTop = std::min(captionTop, y - fs);
      }
      ASSERT_LT(captionTop, p->height * k) << "the figure has a caption";
      for (const auto& g : p->xml.select_nodes("//g[starts-with(@id, 'legend')]")) {
        EXPECT_LE(inkBottom(g.node(), 0.3 * fs), captionTop) << g.node().attribute("id").value();
      }
      if (c.key) {
        // Panel e's legend and marks stand in the key, not beside the panel.
        EXPECT_TRUE(p->has("legend-key1"));
        EXPECT_FALSE(p->has("legend-key2"));
        EXPECT_FALSE(p->has("legend-5"));
        EXPECT_TRUE(p->xml.select_node("//g[@id='panel-key']//path"));
        EXPECT_FALSE(p->has("map-marks-5"));
        // The key stands in the empty cell right of panel h.
        const double x = p->xml.select_node("//g[@id='panel-key']/text").node().attribute("x").as_double();
        EXPECT_GT(x, p->frames[7].x + p->frames[7].width);
      } else {
        EXPECT_TRUE(p->has("map-marks-5"));
      }
    }
  }
}


// A feature figure as the worker writes it, on the shapes that squeeze its
// panels: many factors, long or Chinese names, a map far wider or taller than
// it is high.
struct Squeeze {
  int factors;  // 1 to 30
  int style;    // 0 short names, 1 long, 2 Chinese
  int columns;  // 2 or 3
  int stretch;  // the map's extent: 20^(stretch / 100) times wider than high
};

nlohmann::json squeezedFeatureFigure(const Squeeze& s) {
  std::ifstream in(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gd/testdata/opgd_feature_3col.json", std::ios::binary);
  nlohmann::json f = nlohmann::json::parse(in);
  const int factors = s.factors, style = s.style;
  std::vector<std::string> names;
  for (int i = 0; i < factors; ++i) {
    const std::string n = std::to_string(i + 1);
    names.push_back(style == 0   ? "x" + n
                    : style == 1 ? "distance_to_the_nearest_river_in_metres_" + n
                                 : "到最近河流的距离（米）第" + n + "号因子");
  }
  nlohmann::json& bars = f["panels"][2];
  bars["data"]["columns"][0]["strings"] = names;
  std::vector<double> q;
  for (int i = 0; i < factors; ++i) q.push_back(0.9 - 0.8 * i / factors);
  bars["data"]["columns"][1]["numbers"] = q;
  bars["x"]["order"] = names;
  for (const int pairsAt : {6, 7}) {
    nlohmann::json& pairs = f["panels"][pairsAt]["data"]["columns"];
    std::size_t rows = 0;
    for (int a = 0; a < factors && rows < 60; ++a) {
      for (int b = a + 1; b < factors && rows < 60; ++b, ++rows) {
        if (rows < pairs[0]["strings"].size()) {
          pairs[0]["strings"][rows] = names[static_cast<std::size_t>(a)];
          pairs[1]["strings"][rows] = names[static_cast<std::size_t>(b)];
          continue;
        }
        pairs[0]["strings"].push_back(names[static_cast<std::size_t>(a)]);
        pairs[1]["strings"].push_back(names[static_cast<std::size_t>(b)]);
        for (std::size_t c = 2; c < pairs.size(); ++c) {
          nlohmann::json& column = pairs[c];
          nlohmann::json& values = column.contains("numbers") ? column["numbers"] : column["strings"];
          values.push_back(values[0]);
        }
      }
    }
    if (rows == 0) {
      for (auto& column : pairs) (column.contains("numbers") ? column["numbers"] : column["strings"]) = nlohmann::json::array();
    } else {
      for (auto& column : pairs) {
        nlohmann::json& values = column.contains("numbers") ? column["numbers"] : column["strings"];
        while (values.size() > rows) values.erase(values.size() - 1);
      }
    }
  }
  // The worker's frame: 3 mm a factor, between 27 and 120 mm; two or three columns.
  f["panelFrame"] = std::clamp(3.0 * factors, 27.0, 120.0);
  f["panelColumns"] = s.columns;
  // The map's extent: up to 20 times wider than high, or as much taller.
  const double stretch = std::pow(20.0, s.stretch / 100.0);
  for (auto& column : f["panels"][4]["data"]["columns"]) {
    if (column["name"] == "x") for (auto& v : column["numbers"]) v = v.get<double>() * std::max(stretch, 1.0) * 1000;
    if (column["name"] == "y") for (auto& v : column["numbers"]) v = v.get<double>() / std::min(stretch, 1.0) * 1000;
  }
  return f;
}

// Whatever squeezes a feature figure, its map panel keeps the frame the
// figure gives its panels: a square of at least two thirds of the figure's
// frame side, or the figure is drawn in fewer columns.
void featureFigureKeepsItsMapPanelsSize(const Squeeze& squeeze);

KESTROW_PROPERTY(PanelFiguresProperty, AFeatureFiguresMapPanelKeepsItsSize, 20, ()) {
  featureFigureKeepsItsMapPanelsSize({*rc::gen::inRange(1, 31), *rc::gen::inRange(0, 3), *rc::gen::inRange(2, 4),
                                      *rc::gen::inRange(-100, 101)});
}

// The property's shrunk cases. 15 factors of long names in two columns and a
// map 20 times taller than wide: the cells were fitted around panels of
// 22 mm, but the caption, measured on a page without the key's column,
// wrapped into more lines than it takes, so the rows came out taller than
// their cells and the panels, laid out again in them, drew at 11.8 mm.
// 17 factors of long names in two columns and 15 of Chinese names in three,
// maps 20 times taller than wide: the cell search swung between two sizes
// and ended on the smaller, which the panels' margins outgrow.
TEST(PanelFiguresProperty, AFeatureFiguresMapPanelKeepsItsSizeOnItsShrunkCases) {
  for (const Squeeze& s : {Squeeze{15, 1, 2, -100}, Squeeze{17, 1, 2, -100}, Squeeze{15, 2, 3, -100}}) {
    SCOPED_TRACE(s.factors);
    try {
      featureFigureKeepsItsMapPanelsSize(s);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << result.description;
    }
  }
}

void featureFigureKeepsItsMapPanelsSize(const Squeeze& squeeze) {
  const nlohmann::json f = squeezedFeatureFigure(squeeze);
  const ChartSpec spec = ChartSpec::decode(f.dump());
  for (const auto& lang : {Language::en(), Language::zhHans()}) {
    const std::string svg = SVGRenderer::render(spec, lang);
    const testing::InkReader reader(svg);
    RC_ASSERT(reader.ok());
    const auto frames = PlotFrames::parse(svg);
    RC_ASSERT(frames.size() == 8u);
    // The map takes the room its cell leaves: its longer side is no shorter
    // than the square side of the figure's chart panels, the frame the figure
    // asks for as shrunk to its largest width, and that never below two
    // thirds of the smallest frame the worker asks for (27 mm).
    const PlotFrames::Rect& map = frames[4];
    const double side = frames[0].width, longer = std::max(map.width, map.height);
    RC_LOG() << lang.code() << ": map " << map.width << " x " << map.height << ", panels " << side << "\n";
    RC_ASSERT(longer >= side - 0.5);
    RC_ASSERT(side >= 2.0 / 3 * 27 * k);
    // As librsvg draws it, the map's marks span it and stay inside it.
    const pugi::xml_node marks = reader.document().select_node("//*[@id='marks-5']").node();
    RC_ASSERT(static_cast<bool>(marks));
    const testing::InkBox ink = reader.ink(marks);
    RC_ASSERT(std::max(ink.x1 - ink.x0, ink.y1 - ink.y0) >= 0.8 * longer);
    const testing::InkBox frame{map.x, map.y, map.x + map.width, map.y + map.height};
    RC_ASSERT(ink.within(frame, 4));
  }
}

}  // namespace
}  // namespace kestrow::charts
