/*
 * Pins the JSON text the chart builders write, character for character, so member order, number
 * format and left-out members count as much as the values. Maps go through a filled spec and one
 * coordinate_map call; panel figures start from make_chart, and later calls add the shared key and
 * the outline to the same chart. The layout and WKT helpers supply real inputs, such as the tile
 * decision and the ring text, so a change in them can fail tests here too.
 */
#include "core/charts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/charts_layout.h"
#include "core/morvex.h"
#include "core/wkt_paths.h"

namespace morvex::charts {
namespace {

// Default axis labels as every map writes them when the builder passes none.
const std::string kXLabel = R"({"en":"X coordinate","zh":"X 坐标"})";
const std::string kYLabel = R"({"en":"Y coordinate","zh":"Y 坐标"})";

// The explicit length 5 carries the NUL into the string; without it the literal would already end
// at "ab" and the cut would go untested. An empty Chinese text still gets its member.
TEST(ChartText, IsALabelObjectCutAtNul) {
  EXPECT_EQ(text("Map", "地图").dump(), R"({"en":"Map","zh":"地图"})");
  EXPECT_EQ(text(std::string("ab\0cd", 5), "").dump(), R"({"en":"ab","zh":""})");
}

// The values cover the number format: NA and infinity both become null, so a column keeps its row
// count; 0.1 is written with 17 significant digits, 1e21 with an exponent, and negative zero keeps
// its sign.
TEST(CoordinateMap, PointMapWithOutlineAndKey) {
  MapSpec spec;
  spec.id = "test-point-map";
  spec.title = text("Values", "数值");
  spec.x = {0.0, 1.5, -2.25};
  spec.y = {2.0, morvex_na_real(), 1e21};
  spec.values = {0.1, HUGE_VAL, -0.0};
  spec.value_label = text("Value", "值");
  spec.palette = "YlOrRd";
  // With only the lower limit set, fillScale carries min and no max.
  spec.min = 0.0;
  spec.outline = "0 0,1 0,1 1";
  spec.units = "km";
  spec.key = true;
  const std::string expected =
      R"({"schema":"kestrow.chart/1","kind":"scatter","id":"test-point-map","title":{"en":"Values","zh":"数值"},)"
      R"("size":{"width":90,"height":80},"data":{"columns":[)"
      R"({"name":"x","label":)" + kXLabel + R"(,"numbers":[0,1.5,-2.25]},)"
      R"({"name":"y","label":)" + kYLabel + R"(,"numbers":[2,null,1e+21]},)"
      R"({"name":"value","label":{"en":"Value","zh":"值"},"numbers":[0.10000000000000001,null,-0]}]},)"
      R"("x":{"title":)" + kXLabel + R"(},"y":{"title":)" + kYLabel + R"(},)"
      R"("series":[{"mark":"point","x":"x","y":"y","fill":"value"},)"
      R"({"mark":"polygon","rings":"0 0,1 0,1 1","outline":true}],)"
      R"("fillScale":{"palette":{"name":"YlOrRd"},"title":{"en":"Value","zh":"值"},"min":0},"equalAxes":true,)"
      R"("map":{"bare":true,"units":"km","northArrow":true,"scaleBar":true}})";
  EXPECT_EQ(coordinate_map(spec).dump(), expected);
}

TEST(CoordinateMap, LatticeMapDrawsTiles) {
  MapSpec spec;
  spec.id = "lattice";
  // A plain string title is written as it stands; it need not be a label object.
  spec.title = Json("Grid");
  spec.x = {0, 10, 0, 10};
  spec.y = {0, 0, 10, 10};
  spec.values = {1, 2, 3, 4};
  spec.value_label = text("Risk", "风险");
  spec.palette = "Viridis";
  spec.min = 1.0;
  spec.max = 4.0;
  // Two levels a side make 2 x 2 = 4 cells; four points in four different cells pass the density
  // floor of 0.25 x 4 = 1, so the mark becomes "tile" instead of "point".
  spec.tiles = is_lattice(spec.x, spec.y);
  // Replaces the default in two places, the column's label and the axis title, while y keeps its
  // default in both.
  spec.x_label = text("Easting", "东坐标");
  spec.units = "";
  spec.key = true;  // no unit: no map frame at all
  ASSERT_TRUE(spec.tiles);
  const std::string expected =
      R"({"schema":"kestrow.chart/1","kind":"scatter","id":"lattice","title":"Grid",)"
      R"("size":{"width":90,"height":80},"data":{"columns":[)"
      R"({"name":"x","label":{"en":"Easting","zh":"东坐标"},"numbers":[0,10,0,10]},)"
      R"({"name":"y","label":)" + kYLabel + R"(,"numbers":[0,0,10,10]},)"
      R"({"name":"value","label":{"en":"Risk","zh":"风险"},"numbers":[1,2,3,4]}]},)"
      R"("x":{"title":{"en":"Easting","zh":"东坐标"}},"y":{"title":)" + kYLabel + R"(},)"
      R"("series":[{"mark":"tile","x":"x","y":"y","fill":"value"}],)"
      R"("fillScale":{"palette":{"name":"Viridis"},"title":{"en":"Risk","zh":"风险"},"min":1,"max":4},)"
      R"("equalAxes":true})";
  EXPECT_EQ(coordinate_map(spec).dump(), expected);
}

// In the ring text commas part points, semicolons part the rings of one polygon and bars part
// polygons. WKT closes a ring by repeating its first point and the output drops that repeat: the
// outer square goes in with five points and comes out with four. At 4 decimals 6.123456 becomes
// 6.1235.
TEST(CoordinateMap, PolygonLayerWithHoleAndMultipolygon) {
  // One polygon with a hole and one multipolygon of two parts; extent 10 gives 4 decimals.
  const std::vector<const char*> geom = {
      "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2))",
      "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5.5 5.5, 6 5.5, 6 6.123456, 5.5 5.5)))",
  };
  const LayerShapes layer = parse_wkt_paths(geom);
  ASSERT_EQ(layer.kind, LayerShapes::kPolygons);
  std::string all;
  // Features are joined by the same bar that parts a multipolygon, so these two geometries give
  // three polygons.
  for (const auto& p : layer.paths) all += (all.empty() ? "" : "|") + p.value();

  MapSpec spec;
  spec.id = "units";
  spec.title = text("Units", "单元");
  // The coordinates still fill the x and y columns, though the polygon series refers only to
  // value.
  spec.x = {5, 3};
  spec.y = {5, 3};
  spec.values = {1, 2};
  spec.value_label = text("Q", "Q");
  spec.palette = "Blues";
  spec.tiles = true;  // ignored: polygons are drawn
  spec.polygons = all;
  spec.units = "metres";
  const std::string rings = "0 0,10 0,10 10,0 10;2 2,4 2,4 4,2 4|0 0,1 0,1 1|5.5 5.5,6 5.5,6 6.1235";
  // Checked ahead of the chart, so a change in the WKT parsing shows here and not as a mismatch
  // deep in the JSON.
  ASSERT_EQ(all, rings);
  const std::string expected =
      R"({"schema":"kestrow.chart/1","kind":"scatter","id":"units","title":{"en":"Units","zh":"单元"},)"
      R"("size":{"width":90,"height":80},"data":{"columns":[)"
      R"({"name":"x","label":)" + kXLabel + R"(,"numbers":[5,3]},)"
      R"({"name":"y","label":)" + kYLabel + R"(,"numbers":[5,3]},)"
      R"({"name":"value","label":{"en":"Q","zh":"Q"},"numbers":[1,2]}]},)"
      R"("x":{"title":)" + kXLabel + R"(},"y":{"title":)" + kYLabel + R"(},)"
      R"("series":[{"mark":"polygon","rings":")" + rings + R"(","fill":"value"}],)"
      R"("fillScale":{"palette":{"name":"Blues"},"title":{"en":"Q","zh":"Q"}},"equalAxes":true,)"
      R"("map":{"bare":true,"units":"metres"}})";
  EXPECT_EQ(coordinate_map(spec).dump(), expected);
}

TEST(MakeChart, PanelFigureWithSharedKeyAndOutline) {
  std::vector<Json> panels = {Json::object({{"id", "a"}}), Json::object({{"id", "b"}})};
  // Fewer than four panels stay in one row, hence 2 columns. The true flag writes panelLegends as
  // "row", and the null last argument leaves an empty columns array.
  Json chart = make_chart("gd-maps", text("Maps", "地图"), std::move(panels), grid_columns(2), true,
                          text("Note", "注"), Json());
  set_panel_key(chart, std::vector<int32_t>{1, 2}, text("Key", "图例"));
  // The outline lands ahead of the panels although it is added after the key, because make_chart
  // has already placed an empty series array there.
  add_outline_series(chart, "0 0,1 0,1 1");
  EXPECT_EQ(chart.dump(),
            R"({"schema":"kestrow.chart/1","kind":"panels","id":"gd-maps","title":{"en":"Maps","zh":"地图"},)"
            R"("size":{"width":90,"height":80},"data":{"columns":[]},)"
            R"("series":[{"mark":"polygon","rings":"0 0,1 0,1 1","outline":true}],)"
            R"("panels":[{"id":"a"},{"id":"b"}],"panelColumns":2,"panelMaxWidth":190,"panelLegends":"row",)"
            R"("caption":{"en":"Note","zh":"注"},)"
            R"("panelKey":{"northArrow":true,"scaleBar":true,"panels":[1,2],"title":{"en":"Key","zh":"图例"}}})");
}

// A null title is still written, as null, while a null caption and a false legend flag leave their
// members out.
TEST(MakeChart, OptionalMembersStayOut) {
  Json chart = make_chart(std::string("p\0x", 3), Json(), {}, 0, false, Json(),
                          Json::array({Json::object({{"name", "v"}})}));
  EXPECT_EQ(chart.dump(),
            R"({"schema":"kestrow.chart/1","kind":"panels","id":"p","title":null,)"
            R"("size":{"width":90,"height":80},"data":{"columns":[{"name":"v"}]},"series":[],)"
            R"("panels":[],"panelColumns":0,"panelMaxWidth":190})");

  set_panel_key(chart, std::nullopt, Json());
  set_panel_key(chart, std::vector<int32_t>{}, Json());  // replaces the key in place
  // The searched text runs from panelMaxWidth to the chart's closing brace, so a second key
  // appended behind the first would not match.
  EXPECT_NE(chart.dump().find(R"("panelMaxWidth":190,"panelKey":{"northArrow":true,"scaleBar":true,"panels":[]}})"),
            std::string::npos);
}

// The calls share one chart, so their order matters: the empty unit comes first, while no map
// member exists, to show that it adds none even with the key asked for.
TEST(MapFrame, DependsOnUnitAndKey) {
  Json chart = Json::object({{"series", Json::array()}});
  set_map_frame(chart, "", true);
  EXPECT_EQ(chart.dump(), R"({"series":[]})");
  set_map_frame(chart, "km", false);
  EXPECT_EQ(chart.dump(), R"({"series":[],"map":{"bare":true,"units":"km"}})");
  // Setting the frame again leaves a single map member, now with the key's two entries.
  set_map_frame(chart, "degrees", true);
  EXPECT_EQ(chart.dump(), R"({"series":[],"map":{"bare":true,"units":"degrees","northArrow":true,"scaleBar":true}})");
}

}  // namespace
}  // namespace morvex::charts
