// Risk-mean maps of point, lattice and polygon layers, and the notes when a
// layer cannot be drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/json.h"
#include "core/wkt_paths.h"
#include "gd/opgd_maps.h"
#include "gd/opgd_test_fixture.h"

namespace morvex::opgd::report {
namespace {

using opgd::testing::ReportFixture;

// Gives a missing key as a null value, so a test can ask for absent members. The null is static
// because a reference to a local would dangle once the function returns.
const Json& member(const Json& v, const char* key) {
  static const Json null;
  const Json* m = v.find(key);
  return m != nullptr ? *m : null;
}

// Holds the three things a call leaves behind: the chart, the panel for the feature figure and the
// notes.
struct Maps {
  Json chart;  // null when left out
  FeaturePanels panels;
  std::vector<LogEntry> logs;
};

// Draws on one thread and without a progress callback. The best factor is fixed at index 0, so
// map_panel is always a copy of the first panel.
Maps draw(const ReportFixture& f) {
  Context ctx(1, 0, nullptr);
  Maps m;
  m.panels.best = 0;
  const std::vector<PaletteChoice> palettes = choose_palettes(f.factors, f.output.strata);
  const std::string text = risk_mean_maps(f.input(), palettes, m.panels, ctx);
  // An empty text means the layer was not drawn; the chart then stays null, which the tests check
  // for.
  if (!text.empty()) m.chart = Json::parse(text);
  m.logs = ctx.take_logs();
  return m;
}

// A fourth factor, a copy of the categorical one.
void add_lime(ReportFixture& f) {
  // The maps look up strata and stratum statistics by the factor's index, so the output lists grow
  // along with the factors. The risk entry can stay empty since the maps do not read it.
  FactorInput lime = f.factors[2];
  lime.name = "lime";
  f.factors.push_back(lime);
  f.output.strata.push_back(lime.strata);
  f.output.stratum_stats.push_back(f.output.stratum_stats[2]);
  f.output.risk.emplace_back();
  f.output.factor.push_back({0.1, 0.6});
}

// Compares whole JSON texts, so a change in the order of keys, in a label or in the form of a
// number shows up here too.
TEST(OpgdMaps, PointLayer) {
  ReportFixture f;
  f.geographic = true;
  const Maps m = draw(f);
  ASSERT_FALSE(m.chart.is_null());
  EXPECT_TRUE(m.logs.empty());
  EXPECT_EQ(member(m.chart, "id").text, "opgd-riskmean-maps");
  EXPECT_EQ(member(m.chart, "panelColumns").number, 2);
  EXPECT_EQ(member(m.chart, "caption").dump(),
            R"j({"en":"Each unit has the colour of its stratum in the risk-mean chart.","zh":"每个单元的颜色即风险均值图中其分层的颜色。"})j");
  // Coordinates are stored once for the chart; the panels below hold no x or y numbers and refer
  // to these columns by name.
  EXPECT_EQ(member(m.chart, "data").dump(),
            R"j({"columns":[{"name":"x","label":{"en":"Longitude","zh":"经度"},"numbers":[0,1,2.5,3,4,5,6]},)j"
            R"j({"name":"y","label":{"en":"Latitude","zh":"纬度"},"numbers":[0,0.5,1,3,2,1,4]}]})j");
  const Json::Items& panels = member(m.chart, "panels").items();
  ASSERT_EQ(panels.size(), 3u);
  // The points span 6 by 4, so the height is 22 + 52 * 4 / 6 = 56.67, above the 22 + 3.7 * 4 =
  // 36.8 of the legend. Unit 6 has no stratum: it keeps its place with a null mean, and its label
  // is absent from the palette levels.
  EXPECT_EQ(panels[1].dump(),
            R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"opgd-riskmean-map","title":{"en":"elev","zh":"elev"},)j"
            R"j("size":{"width":90,"height":56.666666666666664},)j"
            R"j("palette":{"name":"PuBu","levels":["[5,6]","(6,8]","(8,10]"],"skip":2},)j"
            R"j("data":{"columns":[{"name":"unit","label":{"en":"Unit","zh":"单元"},"numbers":[1,2,3,4,5,6,7]},)j"
            R"j({"name":"stratum","label":{"en":"Stratum","zh":"层"},)j"
            R"j("strings":["[5,6]","(6,8]","(6,8]","(8,10]","(8,10]","(no stratum)","(8,10]"]},)j"
            R"j({"name":"mean","label":{"en":"Mean of y","zh":"y 的均值"},)j"
            R"j("numbers":[1,2.5,2.5,5.333333333333333,5.333333333333333,null,5.333333333333333]}]},)j"
            R"j("series":[{"mark":"point","x":"x","y":"y","group":"stratum"}],)j"
            R"j("x":{"title":{"en":"Longitude","zh":"经度"}},"y":{"title":{"en":"Latitude","zh":"纬度"}},)j"
            R"j("legend":{"position":"right","title":{"en":"Stratum","zh":"层"},)j"
            R"j("labels":{"(no stratum)":{"en":"No stratum","zh":"无分层"}}},"equalAxes":true})j");
  // Three panels leave the last grid cell empty: the chart carries the key.
  EXPECT_EQ(member(m.chart, "panelKey").dump(), R"j({"northArrow":true,"scaleBar":true,"panels":[]})j");
  // The best factor's copy carries its own geometry.
  const Json& own = member(member(m.panels.map_panel, "data"), "columns");
  // unit, stratum and mean, then x and y: the geometry columns come after the panel's own.
  ASSERT_EQ(own.size(), 5u);
  EXPECT_EQ(member(own.items()[2], "name").text, "mean");
  EXPECT_EQ(member(own.items()[3], "name").text, "x");
}

// Points on a regular grid are drawn as polygon cells although the layer holds points. The seven
// points leave the last row of the 3 by 3 grid incomplete.
TEST(OpgdMaps, LatticeDrawnAsCells) {
  ReportFixture f(1);
  f.set_wkt({"POINT (0 0)", "POINT (1 0)", "POINT (2 0)", "POINT (0 1)", "POINT (1 1)", "POINT (2 1)", "POINT (0 2)"});
  const Maps m = draw(f);
  const Json::Items& panels = member(m.chart, "panels").items();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(member(m.chart, "panelColumns").number, 1);
  // A single panel fills its row and can carry the marks itself, so the chart needs no key.
  EXPECT_TRUE(member(m.chart, "panelKey").is_null());
  EXPECT_EQ(member(panels[0], "series").dump(), R"j([{"mark":"polygon","rings":"rings","group":"stratum"}])j");
  // The expected rings come from the parser and not from text written here, so the test checks
  // that they pass unchanged and stays valid if the parser words a cell differently.
  const charts::LayerShapes shapes = charts::parse_wkt_paths(f.geometry);
  ASSERT_EQ(shapes.kind, charts::LayerShapes::kPolygons);
  const Json& column = member(member(m.chart, "data"), "columns").items()[0];
  EXPECT_EQ(member(column, "name").text, "rings");
  EXPECT_EQ(member(column, "label").dump(), R"j({"en":"Polygons","zh":"面"})j");
  ASSERT_EQ(member(column, "strings").size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(member(column, "strings").items()[i].text, *shapes.paths[i]);
  // 22 + 52 * 2 / 2 = 74 against a legend of 22 + 3.7 * 3.
  EXPECT_EQ(member(panels[0], "size").dump(), R"j({"width":90,"height":74})j");
}

// Seven rectangles, each 1 wide and 2 high, stand side by side and fill the 7 by 2 boundary.
TEST(OpgdMaps, PolygonLayerWithBoundary) {
  ReportFixture f(2);
  std::vector<std::string> wkt;
  for (int i = 0; i < 7; ++i) {
    const std::string x0 = std::to_string(i), x1 = std::to_string(i + 1);
    wkt.push_back("POLYGON ((" + x0 + " 0, " + x1 + " 0, " + x1 + " 2, " + x0 + " 2, " + x0 + " 0))");
  }
  // The true flag marks the fourth geometry as missing. Its ring has to come out as null in its
  // place, for dropping it would shift the later units against their strata.
  f.set_wkt(wkt, {false, false, false, true});
  f.outline = "0 0,7 0,7 2,0 2";
  f.map_units = "metres";
  const Maps m = draw(f);
  const Json::Items& shared = member(member(m.chart, "data"), "columns").items();
  // The boundary is stored once beside the rings, and every panel draws it through a second
  // series.
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(member(shared[0], "name").text, "rings");
  EXPECT_TRUE(member(shared[0], "strings").items()[3].is_null());
  EXPECT_EQ(shared[1].dump(),
            R"j({"name":"boundary","label":{"en":"Study-area boundary","zh":"研究区边界"},"strings":["0 0,7 0,7 2,0 2"]})j");
  const Json::Items& panels = member(m.chart, "panels").items();
  ASSERT_EQ(panels.size(), 2u);
  for (const Json& p : panels) {
    EXPECT_EQ(member(p, "series").dump(), R"j([{"mark":"polygon","rings":"rings","group":"stratum"},)j"
                                          R"j({"mark":"polygon","rings":"boundary","outline":true}])j");
  }
  // Two panels: only the last carries north arrow and scale bar.
  EXPECT_EQ(member(panels[0], "map").dump(), R"j({"bare":true,"units":"metres"})j");
  EXPECT_EQ(member(panels[1], "map").dump(), R"j({"bare":true,"units":"metres","northArrow":true,"scaleBar":true})j");
  EXPECT_TRUE(member(m.chart, "panelKey").is_null());
  // 22 + 52 * 2 / 7 is below 45; the legend is 22 + 3.7 * 4.
  EXPECT_EQ(member(member(panels[0], "size"), "height").number, 45);
  // The feature copy: unit, stratum, mean, its own rings, the boundary
  // series, and no map frame yet.
  const Json& copy = m.panels.map_panel;
  EXPECT_TRUE(member(copy, "map").is_null());
  // unit, stratum, mean and rings. The copy refers to the boundary in its series but does not hold
  // that column.
  EXPECT_EQ(member(member(copy, "data"), "columns").size(), 4u);
  EXPECT_EQ(member(copy, "series").size(), 2u);
}

// Goes through the three cases of the two-column grid: a single panel, an odd number with a free
// cell and an even number.
TEST(OpgdMaps, ArrowsAndKeyByPanelCount) {
  for (size_t n : {1u, 3u, 4u}) {
    SCOPED_TRACE(n);
    // The fixture is asked for at most three factors, so the fourth comes from add_lime.
    ReportFixture f(n < 4 ? n : 3);
    if (n == 4) add_lime(f);
    f.map_units = "km";
    const Maps m = draw(f);
    const Json::Items& panels = member(m.chart, "panels").items();
    ASSERT_EQ(panels.size(), n);
    for (size_t i = 0; i < n; ++i) {
      // With 1 or 4 panels the last one carries the arrow; with 3 no panel does, and the key of
      // the chart takes over.
      const bool arrows = i + 1 == n && n != 3;
      EXPECT_EQ(member(member(panels[i], "map"), "northArrow").is_null(), !arrows) << i;
      EXPECT_EQ(member(member(panels[i], "map"), "units").text, "km");
    }
    EXPECT_EQ(member(m.chart, "panelKey").is_null(), n != 3);
    EXPECT_EQ(member(m.chart, "panelColumns").number, n == 1 ? 1 : 2);
  }
  // Without map units no panel gets a map frame, yet three panels still give the chart its key:
  // the two are decided separately.
  ReportFixture plain;
  const Maps m = draw(plain);
  for (const Json& p : member(m.chart, "panels").items()) EXPECT_TRUE(member(p, "map").is_null());
  EXPECT_FALSE(member(m.chart, "panelKey").is_null());
}

TEST(OpgdMaps, HeightsFromExtentAndLegend) {
  // The cases in turn: zero width falls back to 74; zero height gives 22, raised to 45; 2 by 9
  // gives 22 + 52 * 4.5 = 256, cut to 110; and 5 by 1 would be 45, but the legend of thirty strata
  // asks for 136.7.
  struct Case {
    std::vector<std::string> wkt;
    int32_t strata;  // non-empty strata of the single factor
    double height;
  } cases[] = {
      {{"POINT (1 0)", "POINT (1 5)", "POINT (1 2)"}, 2, 74},
      {{"POINT (0 1)", "POINT (5 1)", "POINT (2 1)"}, 2, 45},
      {{"POINT (0 0)", "POINT (1 9)", "POINT (2 1)"}, 2, 110},
      {{"POINT (0 0)", "POINT (5 1)", "POINT (2 1)"}, 30, 22 + 3.7 * 31},
  };
  for (const Case& c : cases) {
    ReportFixture f(1);
    f.set_wkt(c.wkt);
    f.used_rows = {0, 1, 2};
    f.output.stratum_stats[0].assign(static_cast<size_t>(c.strata), {1, 1.0, morvex_na_real()});
    // One more stratum without rows. It has a label but must count neither in the height nor in
    // the levels.
    f.output.stratum_stats[0].push_back({0, morvex_na_real(), morvex_na_real()});
    std::vector<std::string> labels;
    // Runs to c.strata inclusive, so the empty stratum has a label too.
    for (int32_t s = 0; s <= c.strata; ++s) labels.push_back("s" + std::to_string(s));
    // The third row has a missing code and has to appear as a unit without stratum.
    f.output.strata[0] = opgd::testing::strata({1, 2, gd::kNaCode}, labels);
    const Maps m = draw(f);
    const Json& panel = member(m.chart, "panels").items()[0];
    EXPECT_DOUBLE_EQ(member(member(panel, "size"), "height").number, c.height);
    // The empty last stratum gets no colour level.
    EXPECT_EQ(member(member(panel, "palette"), "levels").size(), static_cast<size_t>(c.strata));
    EXPECT_EQ(member(member(member(panel, "data"), "columns").items()[1], "strings").dump(),
              R"j(["s0","s1","(no stratum)"])j");
  }
}

// One factor of 30 strata no longer makes every map as tall as its legend:
// each panel's height follows its own strata (the figure then gives each row
// the height of its tallest panel).
TEST(OpgdMaps, EachPanelIsAsTallAsItsOwnLegend) {
  ReportFixture f(3);
  f.set_wkt({"POINT (0 0)", "POINT (5 1)", "POINT (2 1)", "POINT (1 1)", "POINT (3 1)", "POINT (4 1)"});
  f.used_rows = {0, 1, 2, 3, 4, 5};
  std::vector<std::string> labels;
  for (int32_t s = 0; s < 30; ++s) labels.push_back("s" + std::to_string(s));
  f.output.strata[1] = opgd::testing::strata({1, 2, 3, 4, 5, 6}, labels);
  // The height follows the counts in the statistics. All thirty strata are given a row there,
  // although the six codes reach only the first six.
  f.output.stratum_stats[1].assign(30, {1, 1.0, morvex_na_real()});
  const Maps m = draw(f);
  const Json::Items& panels = member(m.chart, "panels").items();
  ASSERT_EQ(panels.size(), 3u);
  // A y range of 1 over an x range of 5: 22 + 52 / 5 = 32.4, raised to 45;
  // two strata ask for 22 + 3.7 × 3 = 33.1, thirty for 22 + 3.7 × 31 = 136.7.
  const double heights[] = {45, 22 + 3.7 * 31, 45};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(member(member(panels[i], "size"), "height").number, heights[i]) << i;
  }
}

// Each case ends in a null chart and exactly one note, so the reason is given once and by the
// right message.
TEST(OpgdMaps, LayersThatCannotBeDrawn) {
  const std::string no_geometry_en = "The layer has no geometry: the maps of the risk means are left out.";
  const std::string no_shapes_en = "The layer has no points or polygons: the maps of the risk means are left out.";
  const std::string limit_en = "The maps of the risk means are left out (more than 100000 units or 500000 vertices).";
  {
    ReportFixture f;
    f.geometry.clear();
    const Maps m = draw(f);
    EXPECT_TRUE(m.chart.is_null());
    EXPECT_TRUE(m.panels.map_panel.is_null());
    ASSERT_EQ(m.logs.size(), 1u);
    // Level 0 is what ctx.info writes: leaving the maps out is reported as information, not as a
    // warning.
    EXPECT_EQ(m.logs[0].level, 0);
    EXPECT_EQ(m.logs[0].en, no_geometry_en);
    EXPECT_EQ(m.logs[0].zh, "图层没有几何：风险均值地图未生成。");
  }
  {
    ReportFixture f;
    // A line, an unreadable text and missing geometries: the list is not empty, yet nothing in it
    // can be drawn as a point or polygon.
    f.set_wkt({"LINESTRING (0 0, 1 1)", "", "x", "", "", "", ""}, {false, true, false, true, true, true, true});
    const Maps m = draw(f);
    EXPECT_TRUE(m.chart.is_null());
    ASSERT_EQ(m.logs.size(), 1u);
    EXPECT_EQ(m.logs[0].en, no_shapes_en);
    EXPECT_EQ(m.logs[0].zh, "图层没有点或面：风险均值地图未生成。");
  }
  {
    ReportFixture f;
    // One unit more than the limit of 100000. These are valid points, so the limit alone stops the
    // drawing.
    std::vector<std::string> many(100001);
    for (size_t i = 0; i < many.size(); ++i) many[i] = "POINT (" + std::to_string(i) + " " + std::to_string(i % 7) + ")";
    f.set_wkt(std::move(many));
    const Maps m = draw(f);
    EXPECT_TRUE(m.chart.is_null());
    // The note on the limit must not be followed by the one on a layer without points or polygons.
    ASSERT_EQ(m.logs.size(), 1u);
    EXPECT_EQ(m.logs[0].en, limit_en);
    EXPECT_EQ(m.logs[0].zh, "风险均值地图未生成（超过 100000 个单元或 500000 个顶点）。");
  }
}

}  // namespace
}  // namespace morvex::opgd::report
