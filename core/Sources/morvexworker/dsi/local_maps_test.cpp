/*
 * Checks the two charts of the local stage, both as add_local_maps puts them in a Result and as
 * the text local_bivariate_map returns directly. Shares are made up by formula in a Stage, draw
 * turns that Stage and a list of tables into a LocalMapInput, and the tests parse the resulting
 * JSON and read single fields through at. Whole texts are also compared with committed files under
 * testdata, so a change of layout, key order or wording shows up there even when no single field
 * is tested for it.
 */
#include "dsi/local_maps.h"

#include <gtest/gtest.h>
#include "core/golden_testing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/charts_layout.h"
#include "core/column.h"
#include "core/context.h"
#include "core/csv.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "core/result.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

std::string testdata(const std::string& name) {
  return std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/dsi/testdata/" + name;
}

// The text against a committed file of testdata; with KESTROW_WRITE_GOLDENS set
// the file is written instead (review the difference before committing).
::testing::AssertionResult matches_golden(const std::string& text, const std::string& name) {
  return morvex::testing::matches_golden_file(text, testdata(name));
}

// A missing key is recorded as a test failure but does not stop the test: the caller gets a null
// value and goes on. That value is static because a reference is returned, which has to stay valid
// after the return. For a key that is found, j itself must outlive the result, so the tests parse
// into a named Json before they chain lookups.
const Json& at(const Json& j, std::string_view key) {
  const Json* v = j.find(key);
  EXPECT_NE(v, nullptr) << key;
  static const Json null;
  return v != nullptr ? *v : null;
}

// One made-up run. x, y, rows and the share vectors of a model run parallel, one entry per point;
// labels and local run parallel by model. LocalMapInput only borrows these vectors through spans
// and pointers, so a Stage has to live through the call that draws it.
struct Stage {
  std::vector<double> x, y;
  std::vector<int64_t> rows;
  std::vector<std::string> labels;
  std::vector<LocalDsi> local;
};

// n scattered points, m models with shares in [-0.2, 1.1] and some NA.
Stage scattered(size_t n, size_t m) {
  Stage s;
  for (size_t i = 0; i < n; ++i) {
    // The pattern in x repeats after 101 points and the one in y after 103, so the pair would
    // recur after 10403. The extra 1e-6 per point keeps the points distinct in the run of 100000
    // rows.
    s.x.push_back(5.7 + static_cast<double>((i * 37) % 101) / 500.0 + static_cast<double>(i) * 1e-6);
    s.y.push_back(50.9 + static_cast<double>((i * 53) % 103) / 700.0);
    s.rows.push_back(static_cast<int64_t>(i));
  }
  for (size_t j = 0; j < m; ++j) {
    s.labels.push_back("m" + std::to_string(j + 1));
    LocalDsi l;
    for (size_t i = 0; i < n; ++i) {
      const double a = ((i * (j + 3)) % 13) / 10.0 - 0.2;
      const double h = ((i * (j + 5)) % 11) / 10.0;
      // Missing values fall on fixed points: eta_a at 3, 10, 17 and so on, eta_h at 4, 9, 14 and
      // so on. Both are missing for the first time at point 24, so in the 12-point runs every
      // location still has a local DSI.
      l.eta_a.push_back(i % 7 == 3 ? r::na_real() : a);
      l.eta_h.push_back(i % 5 == 4 ? r::na_real() : h);
      // The test is on the stored shares, because a and h hold numbers even where NA was stored.
      // Point 9 of the first model has no eta_h, so its local DSI is a = (27 % 13) / 10 - 0.2 =
      // -0.1, although h is 0.1.
      l.dsi.push_back(std::isnan(l.eta_a.back()) ? l.eta_h.back()
                                                 : std::isnan(l.eta_h.back()) ? l.eta_a.back()
                                                                              : std::max(a, h));
    }
    s.local.push_back(std::move(l));
  }
  return s;
}

// The logs are taken out of the Context, which ends with draw, so that a test can look at them
// beside the charts.
struct Drawn {
  Result result;
  std::vector<LogEntry> logs;
};

// table is the run's own table, tables is the list a parameter can name a table from, so a test
// that sets boundary passes the boundary table there too. With kappa at 0 the windows are
// described as the local_n nearest points; above 0 local_n becomes the minimum for a window set by
// distance.
Drawn draw(const Stage& s, const morvex_table& table, const std::string& params,
           const std::vector<morvex_table>& tables, double kappa = 0, int32_t local_n = 50) {
  Drawn d;
  Context ctx(1, 0, {});
  const Inputs inputs(tables.data(), static_cast<int32_t>(tables.size()));
  LocalMapInput in;
  in.table = &table;
  in.rows = s.rows;
  in.x = s.x;
  in.y = s.y;
  in.labels = &s.labels;
  in.local = &s.local;
  in.local_n = local_n;
  in.kappa_km = kappa;
  add_local_maps(d.result, in, Params::parse(params), inputs, ctx);
  d.logs = ctx.take_logs();
  return d;
}

io::LoadedTable points_table(const Stage& s) {
  return io::LoadedTable("pts", {make_numeric_column("lon", s.x), make_numeric_column("lat", s.y)});
}

const std::string kSquare =
    "POLYGON((5.69 50.89, 5.91 50.89, 5.91 51.05, 5.69 51.05, 5.69 50.89))";

// The scattered fixture's shares run from -0.2 (autocorrelation) to 1: where
// only that share exists the local DSI can be negative, once among the 60
// values of five models at 12 points (counted by hand from its formulas).
TEST(DsiLocalMaps, PanelsSizesUnitsAndCaptions) {
  // w is the panel width from which the expected height is worked out; it shrinks as the columns
  // increase.
  struct Case {
    size_t models;
    int32_t cols;
    double w;
  };
  const std::vector<Case> cases = {{1, 1, 100}, {2, 2, 77}, {4, 2, 77}, {5, 3, 190.0 / 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.models);
    const Stage s = scattered(12, c.models);
    const io::LoadedTable t = points_table(s);
    const Drawn d = draw(s, t.view(), "{}", {t.view()});
    ASSERT_EQ(d.result.charts.size(), 2u);
    EXPECT_EQ(d.result.charts[0].id, "localmaps");
    EXPECT_EQ(d.result.charts[1].id, "localbivariate");
    const Json chart = Json::parse(d.result.charts[0].json);
    EXPECT_EQ(at(chart, "panelColumns").number, c.cols);
    EXPECT_EQ(at(chart, "panelKey").dump(), R"({"northArrow":true,"scaleBar":true})");
    ASSERT_EQ(at(chart, "panels").size(), c.models);
    const Json& p = at(chart, "panels").items()[0];
    // The stored width stays 100 whatever the column count, and only the height follows w: at w =
    // 77 and an aspect ratio of 1 it would be 74 + 11 = 85.
    EXPECT_EQ(at(at(p, "size"), "width").number, 100.0);
    const double aspect = charts::aspect_ratio(s.x, s.y);
    EXPECT_NEAR(at(at(p, "size"), "height").number, (c.w - 3) * aspect + 11, 1e-9);
    // The scale is fixed at 0 to 1 and not fitted to the shares, so a colour means the same value
    // in the panels of all models.
    EXPECT_EQ(at(p, "fillScale").dump(),
              R"({"palette":{"name":"Spectral","reverse":true},"title":{"en":"Local DSI","zh":"局部 DSI"},"min":0,"max":1})");
    EXPECT_EQ(at(p, "map").dump(), R"({"bare":true,"units":"degrees"})");
    if (c.models == 1) {
      EXPECT_TRUE(matches_golden(d.result.charts[0].json, "localmaps_one_model.json"));
    }
  }
  const Stage s = scattered(12, 5);
  const io::LoadedTable t = points_table(s);
  // The boundary parameter refers to this table by the name given here, and its outline is the WKT
  // text in .geom.
  const io::LoadedTable area("area", {make_string_column(".geom", {kSquare})});
  const Drawn km = draw(s, t.view(), R"({"map_units":"km","boundary":"area"})", {t.view(), area.view()}, 0.5, 20);
  const std::string& text = km.result.charts[0].json;
  EXPECT_TRUE(matches_golden(text, "localmaps_five_models_km_boundary.json"));
  const Json c = Json::parse(text);
  EXPECT_EQ(at(at(at(c, "data"), "columns").items()[0], "name").text, "boundary");
  // Panel 4 belongs to the fifth model. The outline is its second series, after the fill, and
  // refers by name to the boundary column that the chart stores once for all panels.
  const Json& p = at(c, "panels").items()[4];
  EXPECT_EQ(at(p, "map").dump(), R"({"bare":true,"units":"km"})");
  EXPECT_EQ(at(p, "series").items()[1].dump(), R"({"mark":"polygon","rings":"boundary","outline":true})");
  // A kappa above 0 selects the wording with a distance, and the 20 is local_n. The 60 values are
  // 5 models times 12 points.
  EXPECT_EQ(at(at(c, "caption"), "en").text,
            "Local DSI of each model: the larger of the two explained shares, computed in each location's window "
            "of the points within the chosen distance (at least 20). Grey: nothing to explain in that window. "
            "Neighbouring windows overlap; the values do not sum to the global DSI. 1 of the 60 local values lie "
            "below 0; the maps draw them in the colour of the nearer end of the scale.");
  EXPECT_EQ(at(at(c, "caption"), "zh").text,
            "各模型的局部 DSI：两个解释度中较大的一个，在每个位置的窗口（所选距离内的点，至少 20 "
            "个）内计算。灰色：该窗口内没有可解释的格局。相邻窗口相互重叠；局部值之和不等于全局 DSI。"
            "60 个局部值中有 1 个小于 0；地图以色标较近一端的颜色绘制它们。");
  // The same shares with kappa 0 and 50 nearest points: only the part of the caption about the
  // window changes.
  const Json nearest = Json::parse(draw(s, t.view(), "{}", {t.view()}).result.charts[0].json);
  EXPECT_EQ(at(at(nearest, "caption"), "en").text,
            "Local DSI of each model: the larger of the two explained shares, computed in each location's window "
            "of its 50 nearest points. Grey: nothing to explain in that window. Neighbouring windows overlap; the "
            "values do not sum to the global DSI. 1 of the 60 local values lie below 0; the maps draw them in the "
            "colour of the nearer end of the scale.");
  EXPECT_EQ(at(at(nearest, "caption"), "zh").text,
            "各模型的局部 DSI：两个解释度中较大的一个，在每个位置最近的 50 "
            "个点构成的窗口内计算。灰色：该窗口内没有可解释的格局。相邻窗口相互重叠；局部值之和不等于全局 DSI。"
            "60 个局部值中有 1 个小于 0；地图以色标较近一端的颜色绘制它们。");
  // Points need no rings and no boundary was asked for, so the panels have no column to share.
  EXPECT_EQ(at(at(nearest, "data"), "columns").size(), 0u);
}

TEST(DsiLocalMaps, PolygonsTilesAndBoundary) {
  const io::LoadedTable nc(io::read_csv_table(testdata("nc_lonlat.csv"), "nc", {}));
  // Only the shares come from the formulas here. The coordinates are replaced by the table's own,
  // so the table has to hold as many rows as the Stage, 100.
  Stage s = scattered(100, 2);
  s.x = to_doubles(get_field(nc.view(), ".x"));
  s.y = to_doubles(get_field(nc.view(), ".y"));
  const Drawn d = draw(s, nc.view(), "{}", {nc.view()});
  EXPECT_TRUE(matches_golden(d.result.charts[0].json, "localmaps_nc.json"));
  const Json c = Json::parse(d.result.charts[0].json);
  EXPECT_EQ(at(at(c, "panels").items()[0], "series").dump(), R"([{"mark":"polygon","rings":"units","fill":"value"}])");
  EXPECT_EQ(at(at(at(c, "data"), "columns").items()[0], "name").text, "units");
  const Json b = Json::parse(d.result.charts[1].json);
  const Json& bp = at(b, "panels").items()[0];
  EXPECT_EQ(at(bp, "series").dump(), R"([{"mark":"polygon","rings":"units","group":"class"}])");
  // The single column is the class of each unit. The rings are not repeated in the panel, whose
  // series refers to them by name.
  EXPECT_EQ(at(at(bp, "data"), "columns").size(), 1u);

  // A lattice of points is drawn as tiles; a boundary with polygons adds both columns.
  Stage g = scattered(80, 1);
  // Ten columns by eight rows in steps of 0.01; the integer division gives the row, so point 37
  // sits at 5.77, 50.93.
  for (size_t i = 0; i < 80; ++i) {
    g.x[i] = 5.70 + static_cast<double>(i % 10) * 0.01;
    g.y[i] = 50.90 + static_cast<double>(i / 10) * 0.01;
  }
  const io::LoadedTable gt = points_table(g);
  const io::LoadedTable area("area", {make_string_column(".geom", {kSquare})});
  const Json tiles = Json::parse(draw(g, gt.view(), R"({"boundary":"area"})", {gt.view(), area.view()}).result.charts[0].json);
  EXPECT_EQ(at(at(at(tiles, "panels").items()[0], "series").items()[0], "mark").text, "tile");
  const Json both = Json::parse(draw(s, nc.view(), R"({"boundary":"area"})", {nc.view(), area.view()}).result.charts[0].json);
  const Json::Items& cols = at(at(both, "data"), "columns").items();
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(at(cols[0], "name").text, "boundary");
  EXPECT_EQ(at(cols[1], "name").text, "units");
}

TEST(DsiLocalMaps, AtMostOneHundredThousandRows) {
  // The limit is inclusive: 100000 rows still give both charts and one row more gives neither. The
  // log stays empty in both cases.
  for (size_t n : {size_t{100000}, size_t{100001}}) {
    const Stage s = scattered(n, 1);
    const io::LoadedTable t = points_table(s);
    const Drawn d = draw(s, t.view(), "{}", {t.view()});
    EXPECT_EQ(d.result.charts.size(), n == 100000 ? 2u : 0u) << n;
    EXPECT_TRUE(d.logs.empty()) << n;
  }
}

// dsi is NA throughout and the tests still expect full classes, because the bivariate map works
// from eta_a and eta_h.
LocalDsi shares(std::vector<double> a, std::vector<double> h) {
  LocalDsi l;
  l.eta_a = std::move(a);
  l.eta_h = std::move(h);
  l.dsi.assign(l.eta_a.size(), r::na_real());
  return l;
}

// Relies on the class column being the first of the panel's own data, with one string per location
// in input order.
std::vector<std::string> classes_of(const Json& panel) {
  std::vector<std::string> out;
  for (const Json& v : at(at(at(panel, "data"), "columns").items()[0], "strings").items()) out.push_back(v.text);
  return out;
}

TEST(DsiLocalBivariate, TercilesClassesAndKey) {
  const double na = r::na_real();
  const std::vector<double> x = {1, 2, 3, 4}, y = {1, 2, 3, 4};
  const std::vector<LocalDsi> one = {shares({0.1, 0.2, 0.3, na}, {0.3, 0.2, 0.1, na})};
  // The NA is left out, which leaves 0.1, 0.2 and 0.3. The quantile at 1/3 then lies two thirds of
  // the way from the first value to the second, at about 0.1667, and the one at 2/3 lies at about
  // 0.2333.
  const std::vector<double> qa = share_terciles(one, true);
  ASSERT_EQ(qa.size(), 4u);
  EXPECT_NEAR(qa[1], 0.16666666666666669, 1e-15);
  EXPECT_NEAR(qa[2], 0.23333333333333334, 1e-15);
  const std::string text = local_bivariate_map({"m"}, one, x, y, {}, "degrees", "");
  EXPECT_TRUE(matches_golden(text, "localbivariate_one_model.json"));
  const Json c = Json::parse(text);
  EXPECT_EQ(at(c, "panelColumns").number, 2.0);
  const Json& map = at(c, "panels").items()[0];
  // The first point has 0.1 and 0.3: below the lower autocorrelation limit and above the upper
  // heterogeneity limit, hence a1h3. The last point has neither share and becomes none.
  EXPECT_EQ(classes_of(map), (std::vector<std::string>{"a1h3", "a2h2", "a3h1", "none"}));
  EXPECT_EQ(at(at(map, "size"), "width").number, 95.0);
  EXPECT_EQ(at(map, "map").dump(), R"({"bare":true,"units":"degrees","northArrow":true,"scaleBar":true})");
  // The key comes after the maps as a panel of its own, with axes but without a map entry.
  const Json& key = at(c, "panels").items()[1];
  EXPECT_EQ(at(at(key, "size"), "width").number, 52.0);
  EXPECT_EQ(key.find("map"), nullptr);
  EXPECT_EQ(at(at(key, "x"), "labels").dump(), R"(["0.167","0.233"])");
  EXPECT_TRUE(at(at(key, "x"), "verticalLabels").boolean);
  EXPECT_EQ(at(key, "y").find("verticalLabels"), nullptr);
  // The nine cells are unit squares with the y step running fastest. Cell 7 is x step 2 and y step
  // 1, since 7 = 2 * 3 + 1.
  const Json::Items& rings = at(at(at(key, "data"), "columns").items()[1], "strings").items();
  EXPECT_EQ(rings[0].text, "0 0,1 0,1 1,0 1");
  EXPECT_EQ(rings[7].text, "2 1,3 1,3 2,2 2");
  // A letter is a panel and a dot an empty cell: the map spans two by two cells and the key takes
  // one.
  EXPECT_EQ(at(c, "panelLayout").dump(), R"(["a a b .","a a . ."])");

  // Two finite autocorrelation shares: no figure.
  const std::vector<LocalDsi> two = {shares({0.1, 0.2, na, na}, {0.1, 0.2, 0.3, 0.4})};
  // Each share needs three finite values of its own; the four for heterogeneity do not make up for
  // the two for autocorrelation.
  EXPECT_EQ(local_bivariate_map({"m"}, two, x, y, {}, "degrees", ""), "");

  // Equal limits leave class 2 empty; a negative limit keeps its sign; a value
  // at a limit (0.2, the first heterogeneity limit) takes the lower class.
  const std::vector<LocalDsi> equal = {shares({-0.05, -0.05, -0.05, 0.4}, {0.1, 0.2, 0.3, 0.4})};
  // Both autocorrelation limits fall on -0.05, so 0.4 goes straight to class 3. The heterogeneity
  // limits are 0.2 and 0.3, which puts 0.3 in class 2 and 0.4 in class 3.
  const Json e = Json::parse(local_bivariate_map({"m"}, equal, x, y, {}, "km", ""));
  EXPECT_EQ(classes_of(at(e, "panels").items()[0]), (std::vector<std::string>{"a1h1", "a1h1", "a1h2", "a3h3"}));
  EXPECT_EQ(at(at(at(e, "panels").items()[1], "x"), "labels").dump(), R"(["-0.050","-0.050"])");
}

TEST(DsiLocalBivariate, ModelsLayoutsAndNorthArrow) {
  const std::vector<double> x = {1, 2, 3, 4}, y = {1, 3, 2, 4};
  auto models = [](size_t m) {
    std::vector<LocalDsi> l;
    // Models differ only in their last autocorrelation share: 0.4, 1.4, 2.4 and so on.
    for (size_t j = 0; j < m; ++j) l.push_back(shares({0.1, 0.2, 0.3, 0.4 + j}, {0.4, 0.3, 0.2, 0.1}));
    return l;
  };
  auto labels = [](size_t m) {
    std::vector<std::string> l;
    for (size_t j = 0; j < m; ++j) l.push_back("m" + std::to_string(j));
    return l;
  };
  const std::string two = local_bivariate_map(labels(2), models(2), x, y, {}, "km", kSquare);
  EXPECT_TRUE(matches_golden(two, "localbivariate_two_models.json"));
  const Json c = Json::parse(two);
  EXPECT_EQ(at(c, "panelColumns").number, 3.0);
  const Json::Items& panels = at(c, "panels").items();
  EXPECT_DOUBLE_EQ(at(at(panels[0], "size"), "width").number, 190.0 / 3);
  // The key is half as wide as a map plus 12, here about 43.7.
  EXPECT_DOUBLE_EQ(at(at(panels[2], "size"), "width").number, 190.0 / 3 * 0.5 + 12);
  // With two maps side by side only the second carries the north arrow.
  EXPECT_EQ(at(panels[0], "map").find("northArrow"), nullptr);
  EXPECT_TRUE(at(at(panels[1], "map"), "northArrow").boolean);
  EXPECT_EQ(at(panels[0], "series").items()[1].dump(), R"({"mark":"polygon","rings":"boundary","outline":true})");
  EXPECT_EQ(at(at(at(c, "data"), "columns").items()[0], "name").text, "boundary");
  EXPECT_EQ(at(c, "panelLayout").dump(), R"(["a a b b c .","a a b b . ."])");
  // Three maps fill a whole row, so the key, d, moves to the next one.
  const Json three = Json::parse(local_bivariate_map(labels(3), models(3), x, y, {}, "km", ""));
  EXPECT_EQ(at(three, "panelLayout").dump(), R"(["a a b b c c","a a b b c c","d . . . . .",". . . . . ."])");
  EXPECT_EQ(at(three, "data").dump(), R"({"columns":[]})");
  // Panels are lettered from a to z. 25 maps and the key use up the 26 letters; with 26 maps a
  // 27th would be needed, and the layout is left out.
  const Json p25 = Json::parse(local_bivariate_map(labels(25), models(25), x, y, {}, "km", ""));
  ASSERT_NE(p25.find("panelLayout"), nullptr);
  EXPECT_EQ(p25.members().back().first, "panelLayout");
  // A row of panels takes two strings and holds three maps, so the 25th map, y, starts at string 8
  // * 2 = 16 with the key z beside it.
  EXPECT_EQ(at(p25, "panelLayout").items()[16].text, "y y z . . .");
  const Json p26 = Json::parse(local_bivariate_map(labels(26), models(26), x, y, {}, "km", ""));
  EXPECT_EQ(p26.find("panelLayout"), nullptr);
}

}  // namespace
}  // namespace morvex::methods::dsi
