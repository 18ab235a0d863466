/*
 * Checks the maps, their palettes and the summary note, mostly by calling field_maps directly on
 * made-up points through draw and reading the chart's JSON back. Golden files pin the whole text
 * of a chart, while the single expectations beside them name the properties that matter. One case
 * goes through run_analysis instead, because it compares the maps with the output layer. A
 * property test at the end varies the shape of the point set, the number of variables and the
 * unit.
 */
#include "gc/field_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/csv.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "core/result.h"
#include "gc/gc_runner.h"
#include "gc/golden_testing.h"
#include "property.h"

namespace morvex::gc {
namespace {

using testing::matches_golden;

// A missing key is recorded as a failure, and a shared null value is returned so that chained
// lookups carry on instead of following a null pointer.
const Json& at(const Json& j, std::string_view key) {
  const Json* v = j.find(key);
  EXPECT_NE(v, nullptr) << key;
  static const Json null;
  return v != nullptr ? *v : null;
}

// Owns the arrays that FieldMapInput only views, so it has to outlive the call to field_maps.
struct Maps {
  std::vector<double> x, y;
  std::vector<int64_t> rows;
  std::vector<std::string> names;
  std::vector<std::vector<double>> gc;
};

// n scattered points (no lattice) with m variables of GC values in [0, 1].
Maps scattered(size_t n, size_t m) {
  Maps s;
  for (size_t i = 0; i < n; ++i) {
    // Multiplying and taking the remainder makes the points jump about: i = 0, 1, 2, 3 give 0, 37,
    // 74, 10 before scaling. The small term in i keeps points 101 apart from sharing an x, which
    // would bring the set closer to a lattice.
    s.x.push_back(5.7 + static_cast<double>((i * 37) % 101) / 500.0 + static_cast<double>(i) * 1e-6);
    s.y.push_back(50.9 + static_cast<double>((i * 53) % 103) / 700.0);
    s.rows.push_back(static_cast<int64_t>(i));
  }
  for (size_t j = 0; j < m; ++j) {
    s.names.push_back("v" + std::to_string(j + 1));
    std::vector<double> g;
    // The remainder is at most n - 1, so the quotient stays within 0 and 1. n must be at least 2,
    // or the divisor is zero. For n = 12 and j = 0, point 1 gets 3/11 and point 4 gets 0.
    for (size_t i = 0; i < n; ++i) g.push_back(static_cast<double>((i * (j + 3)) % n) / static_cast<double>(n - 1));
    s.gc.push_back(std::move(g));
  }
  return s;
}

// The logs are kept beside the result because a set with too many points leaves a note and no
// chart.
struct Drawn {
  Result result;
  std::vector<LogEntry> logs;
};

// layer is the table being mapped, while tables is what the inputs can look up, so the layer is
// passed both ways. params is JSON text, and "{}" stands for a run with no map unit.
Drawn draw(const Maps& s, const morvex_table& layer, const std::string& params,
           const std::vector<morvex_table>& tables) {
  Drawn d;
  Context ctx(1, 0, {});
  const Inputs inputs(tables.data(), static_cast<int32_t>(tables.size()));
  FieldMapInput in;
  in.table = &layer;
  in.x = s.x;
  in.y = s.y;
  in.rows = s.rows;
  in.names = &s.names;
  in.gc = &s.gc;
  field_maps(in, Params::parse(params), inputs, ctx, d.result);
  d.logs = ctx.take_logs();
  return d;
}

// The table has coordinate columns but no geometry, so these sets are drawn as points and not as
// polygons.
io::LoadedTable points_table(const Maps& s) {
  return io::LoadedTable("pts", {make_numeric_column(".x", s.x), make_numeric_column(".y", s.y)});
}

TEST(GcPalettes, OrderFollowsTheNames) {
  const std::vector<std::string> a = map_palette_order({"a"});
  ASSERT_EQ(a.size(), 17u);
  // Fixed names pin the hash and the shuffle: a change to either would recolour maps that users
  // already know.
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 3),
            (std::vector<std::string>{"PuRd", "BuPu", "Oranges"}));
  const std::vector<std::string> ab = map_palette_order({"a", "b"});
  EXPECT_EQ(std::vector<std::string>(ab.begin(), ab.begin() + 2),
            (std::vector<std::string>{"YlOrRd", "YlOrBr"}));
  // The order of the names counts too, not just which names are selected.
  EXPECT_NE(map_palette_order({"b", "a"}), ab);
  // Sorting both lists shows that the shuffle neither loses nor repeats a palette.
  std::vector<std::string> sorted = ab;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> all(sequential_palettes.begin(), sequential_palettes.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(sorted, all);
}

TEST(GcFieldMaps, PointsWithAndWithoutAMapUnit) {
  const Maps one = scattered(12, 1);
  const io::LoadedTable t1 = points_table(one);
  const Drawn km = draw(one, t1.view(), R"({"map_units":"km"})", {t1.view()});
  ASSERT_EQ(km.result.charts.size(), 1u);
  EXPECT_EQ(km.result.charts[0].id, "gcmaps");
  const std::string& text = km.result.charts[0].json;
  EXPECT_TRUE(matches_golden(text, "gcmaps_one_km.json"));
  const Json c = Json::parse(text);
  EXPECT_EQ(at(c, "id").text, "gc-maps");
  EXPECT_EQ(at(c, "panelColumns").number, 1.0);
  // The arrow and bar stand in the figure's key, never over a map's marks.
  EXPECT_EQ(at(c, "panelKey").dump(), R"({"northArrow":true,"scaleBar":true,"panels":[]})");
  EXPECT_EQ(at(at(c, "data"), "columns").size(), 0u);
  const Json& p = at(c, "panels").items()[0];
  // The position is checked as well as the name, since field_maps sets the size after
  // coordinate_map has built the panel.
  EXPECT_EQ(p.members()[4].first, "size");
  EXPECT_EQ(at(at(p, "size"), "width").number, 95.0);
  EXPECT_EQ(at(p, "map").find("northArrow"), nullptr);
  EXPECT_EQ(at(at(at(p, "fillScale"), "palette"), "name").text, map_palette_order({"v1"})[0]);
  EXPECT_EQ(at(at(p, "fillScale"), "min").number, 0.0);
  EXPECT_EQ(at(at(p, "fillScale"), "max").number, 1.0);
  EXPECT_EQ(at(at(p, "series").items()[0], "mark").text, "point");
  EXPECT_EQ(at(at(p, "x"), "title").find("en")->text, "Longitude");

  // The same points without a unit take the other branch: axes are drawn, and there is neither a
  // map entry nor a panel key.
  const Drawn bare = draw(one, t1.view(), "{}", {t1.view()});
  const std::string& plain = bare.result.charts[0].json;
  EXPECT_TRUE(matches_golden(plain, "gcmaps_no_unit.json"));
  const Json b = Json::parse(plain);
  const Json& bp = at(b, "panels").items()[0];
  EXPECT_EQ(bp.find("map"), nullptr);
  EXPECT_EQ(b.find("panelKey"), nullptr);
  // With axes the height is (w - 31) * aspect + 22, bare (w - 15) * aspect + 11.
  const double h_axes = at(at(bp, "size"), "height").number;
  const double h_bare = at(at(p, "size"), "height").number;
  // Both panels are 95 wide, so the map gets 95 - 31 = 64 with axes and 95 - 15 = 80 without. The
  // aspect is solved from the first height and must reproduce the second.
  const double a = (h_axes - 22) / 64;
  EXPECT_DOUBLE_EQ(h_bare, 80 * a + 11);
  // Within these limits a height with axes runs from 31.6 to 118, and a bare one from 23 to 131.
  EXPECT_GE(a, 0.15);
  EXPECT_LE(a, 1.5);
}

TEST(GcFieldMaps, FiveVariablesPutTheKeyInThePanelKey) {
  const Maps five = scattered(12, 5);
  const io::LoadedTable t = points_table(five);
  const Drawn d = draw(five, t.view(), R"({"map_units":"km"})", {t.view()});
  const std::string& text = d.result.charts[0].json;
  EXPECT_TRUE(matches_golden(text, "gcmaps_five_km.json"));
  const Json c = Json::parse(text);
  EXPECT_EQ(at(c, "panelColumns").number, 3.0);
  EXPECT_EQ(c.members().back().first, "panelKey");
  EXPECT_EQ(at(c, "panelKey").dump(), R"({"northArrow":true,"scaleBar":true,"panels":[]})");
  const std::vector<std::string> order = map_palette_order(five.names);
  ASSERT_EQ(at(c, "panels").size(), 5u);
  for (size_t j = 0; j < 5; ++j) {
    const Json& p = at(c, "panels").items()[j];
    // Five variables go in three columns, so the 190 mm are shared out and the cap of 95 does not
    // apply.
    EXPECT_EQ(at(at(p, "size"), "width").number, 190.0 / 3);
    EXPECT_EQ(at(p, "map").find("northArrow"), nullptr);
    EXPECT_EQ(at(at(at(p, "fillScale"), "palette"), "name").text, order[j]);
  }
  // Four fill a 2 by 2 grid: the key stands beside it, no map holds the marks.
  const Maps four = scattered(12, 4);
  // The table made for five variables serves here too, because the coordinates from scattered do
  // not depend on the number of variables.
  const Json c4 = Json::parse(draw(four, t.view(), R"({"map_units":"km"})", {t.view()}).result.charts[0].json);
  EXPECT_EQ(at(c4, "panelKey").dump(), R"({"northArrow":true,"scaleBar":true,"panels":[]})");
  EXPECT_EQ(at(at(c4, "panels").items()[0], "size").find("width")->number, 95.0);
  for (const Json& p : at(c4, "panels").items()) EXPECT_EQ(at(p, "map").find("northArrow"), nullptr);
}

TEST(GcFieldMaps, CountyPolygons) {
  const io::LoadedTable nc(io::read_csv_table(testing::testdata("nc_lonlat.csv"), "nc", {}));
  Maps s;
  s.x = to_doubles(get_field(nc.view(), ".x"));
  s.y = to_doubles(get_field(nc.view(), ".y"));
  for (int64_t i = 0; i < 100; ++i) s.rows.push_back(i);
  s.names = {"BIR74"};
  s.gc.emplace_back();
  for (int i = 0; i < 100; ++i) s.gc[0].push_back(i / 99.0);
  // One missing GC value among the polygons: JSON has no NaN, so it has to come out as null, in
  // its place and without shifting the others.
  s.gc[0][7] = std::nan("");
  const Drawn d = draw(s, nc.view(), R"({"map_units":"degrees"})", {nc.view()});
  const std::string& text = d.result.charts[0].json;
  EXPECT_TRUE(matches_golden(text, "gcmaps_nc.json"));
  const Json c = Json::parse(text);
  const Json::Items& cols = at(at(c, "data"), "columns").items();
  // The polygons are stored once for the chart and the panel refers to them by name. With no
  // boundary given, no second column may appear.
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(at(cols[0], "name").text, "units");
  EXPECT_EQ(at(cols[0], "strings").size(), 100u);
  const Json& p = at(c, "panels").items()[0];
  EXPECT_EQ(at(p, "series").dump(), R"([{"mark":"polygon","rings":"units","fill":"value"}])");
  EXPECT_TRUE(at(at(p, "data"), "columns").items()[2].find("numbers")->items()[7].is_null());
}

TEST(GcFieldMaps, GridInsideABoundaryWhileTheFieldsKeepEveryCell) {
  // A 10 by 8 lattice of 0.01 degrees; the boundary holds its western half.
  std::vector<double> x, y, v;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 10; ++c) {
      // Columns 0 to 4 have x from 5.70 to 5.74, inside the boundary's 5.695 to 5.745, and all 8
      // rows lie inside its y range, so 5 * 8 = 40 of the 80 cells are drawn. The boundary runs
      // half a cell away from the centres, so rounding cannot decide a cell.
      x.push_back(5.70 + c * 0.01);
      y.push_back(50.90 + r * 0.01);
      v.push_back(std::sin(r * 1.3 + c * 0.7) + 0.1 * c);
    }
  }
  const io::LoadedTable grid("grid", {make_numeric_column(".x", x), make_numeric_column(".y", y),
                                      make_numeric_column("v", v)});
  const io::LoadedTable boundary(
      "area", {make_string_column(".geom", {std::string(
                                               "POLYGON((5.695 50.895, 5.745 50.895, 5.745 50.975, "
                                               "5.695 50.975, 5.695 50.895))")})});
  const std::vector<morvex_table> tables = {grid.view(), boundary.view()};
  const Inputs inputs(tables.data(), 2);
  Context ctx(1, 0, {});
  // The whole analysis is run here, so that the output layer can be compared with the map of the
  // same run.
  const Result r = run_analysis(Params::parse(R"({"vars":["v"],"k":4,"boundary":"area"})"), inputs, ctx);
  ASSERT_EQ(r.outputs[0].columns[0].values.size(), 80u);
  const ChartEntry* maps = nullptr;
  for (const ChartEntry& c : r.charts) {
    // The chart is looked up by id, so the test does not depend on which other charts the run adds
    // or on their order. The pointer leads into r.charts, which must stay unchanged while it is
    // used.
    if (c.id == "gcmaps") maps = &c;
  }
  ASSERT_NE(maps, nullptr);
  EXPECT_TRUE(matches_golden(maps->json, "gcmaps_grid_boundary.json"));
  const Json c = Json::parse(maps->json);
  const Json& p = at(c, "panels").items()[0];
  EXPECT_EQ(at(at(p, "data"), "columns").items()[0].find("numbers")->size(), 40u);
  EXPECT_EQ(at(at(p, "series").items()[0], "mark").text, "tile");
  // The outline is the second series, after the tiles.
  EXPECT_EQ(at(p, "series").items()[1].dump(), R"({"mark":"polygon","rings":"boundary","outline":true})");
  EXPECT_EQ(at(at(at(c, "data"), "columns").items()[0], "name").text, "boundary");
  const std::vector<LogEntry> logs = ctx.take_logs();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const LogEntry& e) {
    return e.en == "The maps show the 40 of 80 cells inside the boundary; the fields and tables keep them all.";
  }));
}

TEST(GcFieldMaps, AtMostOneHundredThousandPoints) {
  // The two sizes sit on either side of the limit: the first must give a chart and no note, the
  // second a note and no chart.
  for (size_t n : {size_t{100000}, size_t{100001}}) {
    SCOPED_TRACE(n);
    const Maps s = scattered(n, 1);
    const io::LoadedTable t = points_table(s);
    const Drawn d = draw(s, t.view(), "{}", {t.view()});
    const bool mapped = n == 100000;
    EXPECT_EQ(d.result.charts.size(), mapped ? 1u : 0u);
    const bool noted = std::any_of(d.logs.begin(), d.logs.end(), [](const LogEntry& e) {
      return e.level == 0 &&
             e.en == "The maps of the GC fields are left out (more than 100000 points); the fields are in the "
                     "output layer." &&
             e.zh == "GC 字段地图未生成（超过 100000 个点）；各字段在输出图层中。";
    });
    EXPECT_EQ(noted, !mapped);
    if (mapped) {
      const Json c = Json::parse(d.result.charts[0].json);
      // At the limit every point is still in the panel; the set is not thinned out.
      EXPECT_EQ(at(at(c, "panels").items()[0], "data").find("columns")->items()[0].find("numbers")->size(), n);
    }
  }
}

TEST(GcSummary, NoteOfEitherVariant) {
  Context ctx(1, 0, {});
  run_summary(ctx, 250, 3, 6, false);
  // k = 2 is the smallest value that read_run_input accepts for the older computation.
  run_summary(ctx, 40, 0, 2, true);
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].level, 0);
  EXPECT_EQ(logs[0].en, "GC: 250 points (3 dropped), k = 6, geocomplexity package variant.");
  EXPECT_EQ(logs[0].zh, "GC：250 个点（剔除 3 个），k = 6，geocomplexity 包算法。");
  EXPECT_EQ(logs[1].en, "GC: 40 points (0 dropped), k = 2, older computation variant.");
  EXPECT_EQ(logs[1].zh, "GC：40 个点（剔除 0 个），k = 2，旧算法。");
}

// Every panel of the maps is a figure the renderer can draw (20 to 1000 mm
// each way) whatever the set's shape, from a line along a parallel to one
// along a meridian, with any number of variables, with or without axes.
KESTROW_PROPERTY(GcFieldMapsProperty, EveryPanelIsAFigureTheRendererDraws, 60,
                 (std::uint8_t variables, std::int8_t decades, std::uint8_t unit)) {
  // Gives 1 to 7 variables, so grids of different column counts are covered.
  const size_t m = 1 + variables % 7;
  Maps s = scattered(20, m);
  // Heights over widths from 1e-6 to 1e6 of the extent.
  const double ratio = std::pow(10.0, static_cast<double>(decades % 7));
  // Only the distances from 50.9 are stretched. At the largest ratio y goes far beyond 90 degrees,
  // which works here because the range check is in read_run_input, and this test does not pass
  // through it.
  for (double& y : s.y) y = 50.9 + (y - 50.9) * ratio;
  const io::LoadedTable t = points_table(s);
  // The first entry gives panels with axes, the other two bare maps.
  const char* units[] = {R"({})", R"({"map_units":"km"})", R"({"map_units":"metres"})"};
  const Drawn d = draw(s, t.view(), units[unit % 3], {t.view()});
  RC_ASSERT(d.result.charts.size() == 1u);
  const Json c = Json::parse(d.result.charts[0].json);
  for (const Json& panel : at(c, "panels").items()) {
    for (const char* side : {"width", "height"}) {
      const double mm = at(at(panel, "size"), side).number;
      RC_ASSERT(mm >= 20.0);
      RC_ASSERT(mm <= 1000.0);
    }
  }
}

}  // namespace
}  // namespace morvex::gc
