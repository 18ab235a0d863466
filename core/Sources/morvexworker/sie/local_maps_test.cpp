// The local SIE maps: panel sizes by model count and map unit, tiles on a
// lattice, the boundary outline, and the row limit.
#include "sie/local_maps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/charts_layout.h"
#include "core/context.h"
#include "core/csv.h"
#include "core/inputs.h"
#include "core/result.h"
#include "core/json.h"
#include "core/params.h"
#include "sie/sie_test_tables.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using namespace testing;

struct MapCase {
  Data data;
  std::vector<LocalSie> local;
};

MapCase points(size_t models, size_t rows = 155) {
  MapCase c;
  const auto cols = meuse_columns();
  for (const Column& col : cols) {
    if (col.name == "x") c.data.coord_x.assign(col.values.begin(), col.values.begin() + 155);
    if (col.name == "y") c.data.coord_y.assign(col.values.begin(), col.values.begin() + 155);
  }
  for (size_t i = 155; i < rows; ++i) {
    c.data.coord_x.push_back(c.data.coord_x[i % 155] + static_cast<double>(i));
    c.data.coord_y.push_back(c.data.coord_y[i % 155]);
  }
  c.data.y.assign(rows, 1.0);
  for (size_t m = 0; m < models; ++m) {
    c.data.names.push_back("m" + std::to_string(m + 1));
    LocalSie l;
    l.g = 4 + static_cast<int32_t>(m);
    l.values.assign(rows, 0.5);
    l.values[0] = r::na_real();
    c.local.push_back(l);
  }
  return c;
}

Json chart(const MapCase& c, const std::string& units = "auto", const std::string& outline = "") {
  const Params p = Params::parse(R"({"coord_x":"east","coord_y":"north","map_units":")" + units +
                                 R"("})");
  const std::string text = local_maps_chart(c.data, c.local, p, outline);
  return text.empty() ? Json() : Json::parse(text);
}

TEST(SieLocalMaps, PanelWidthsAndHeights) {
  const struct {
    size_t models;
    int32_t columns;
    double width;
  } cases[] = {{1, 1, 95}, {3, 3, 154.0 / 3}, {4, 2, 77}, {5, 3, 190.0 / 3}};
  for (const auto& c : cases) {
    const MapCase m = points(c.models);
    const double a = charts::aspect_ratio(m.data.coord_x, m.data.coord_y);
    for (const std::string units : {"auto", "km"}) {
      const Json doc = chart(m, units);
      EXPECT_EQ(doc.find("panelColumns")->number, c.columns);
      const Json::Items& panels = doc.find("panels")->items();
      ASSERT_EQ(panels.size(), c.models);
      for (const Json& p : panels) {
        const Json* size = p.find("size");
        // The width is the row's share, as in the other local maps; the height follows w.
        EXPECT_EQ(size->find("width")->number, 100) << c.models;
        const double h = units == "km" ? (c.width - 3) * a + 11 : (c.width - 31) * a + 22;
        EXPECT_NEAR(size->find("height")->number, h, 1e-12) << c.models << " " << units;
        EXPECT_EQ(p.find("map") != nullptr, units == "km");
      }
    }
  }
}

TEST(SieLocalMaps, PanelContents) {
  const MapCase m = points(2);
  const Json doc = chart(m);
  EXPECT_EQ(doc.find("id")->text, "sie-localmaps");
  EXPECT_EQ(doc.find("title")->find("en")->text, "Maps of the local SIE");
  EXPECT_EQ(doc.find("title")->find("zh")->text, "局部 SIE 地图");
  EXPECT_EQ(doc.find("caption")->find("en")->text.substr(0, 40), "Local SIE of each model at one scale, th");
  // Points without a value are drawn grey, and the caption says so.
  EXPECT_NE(doc.find("caption")->find("en")->text.find(". Grey: windows with fewer than 30 observations"),
            std::string::npos);
  EXPECT_NE(doc.find("caption")->find("zh")->text.find("灰色：观测少于 30 个的窗口"), std::string::npos);
  EXPECT_EQ(doc.find("caption")->find("en")->text.find("Not drawn"), std::string::npos);
  // Every point with a value, both maps at one scale: nothing is grey, and
  // the caption claims no grey.
  MapCase full = points(2);
  for (LocalSie& l : full.local) {
    l.values[0] = 0.5;
    l.g = 4;
  }
  const Json drawn = chart(full);
  EXPECT_EQ(drawn.find("caption")->find("en")->text,
            "Local SIE of each model at one scale, the one (g) whose E is nearest its multi-scale E: for each grid "
            "cell, E from the observations of the cell and the cells around it, with fewer bins than the run's. "
            "Neighbouring windows overlap.");
  EXPECT_EQ(drawn.find("caption")->find("zh")->text,
            "各模型在单一尺度上的局部 SIE，该尺度（g）的 E 最接近其多尺度 E：对每个格元，用该格元及其周围格元内的观测"
            "计算 E，分箱数少于整体计算。相邻窗口相互重叠。");
  EXPECT_EQ(doc.find("panelKey")->dump(), R"({"northArrow":true,"scaleBar":true})");
  EXPECT_EQ(doc.find("data")->find("columns")->size(), 0u);
  const Json& p = doc.find("panels")->items()[1];
  EXPECT_EQ(p.find("id")->text, "sie-local-map");
  EXPECT_EQ(p.find("title")->dump(), R"~({"en":"m2 (g = 5)","zh":"m2(g = 5)"})~");
  EXPECT_EQ(p.find("fillScale")->dump(),
            R"({"palette":{"name":"YlGnBu"},"title":{"en":"Local SIE","zh":"局部 SIE"},"min":0,"max":1})");
  EXPECT_EQ(p.find("x")->dump(), R"({"title":{"en":"east","zh":"east"}})");
  EXPECT_EQ(p.find("y")->dump(), R"({"title":{"en":"north","zh":"north"}})");
  // Points, no outline; the NA value is null.
  EXPECT_EQ(p.find("series")->dump(), R"([{"mark":"point","x":"x","y":"y","fill":"value"}])");
  EXPECT_TRUE(p.find("data")->find("columns")->items()[2].find("numbers")->items()[0].is_null());

  // A boundary: the outline series in every panel and the shared layer.
  const Json with = chart(m, "auto", "0 0,1 0,1 1,0 1");
  const Json& q = with.find("panels")->items()[0];
  EXPECT_EQ(q.find("series")->items().size(), 2u);
  EXPECT_EQ(q.find("series")->items()[1].dump(), R"({"mark":"polygon","rings":"boundary","outline":true})");
  const Json& layer = with.find("data")->find("columns")->items()[0];
  EXPECT_EQ(layer.find("name")->text, "boundary");
  EXPECT_EQ(layer.find("strings")->dump(), R"(["0 0,1 0,1 1,0 1"])");
}

TEST(SieLocalMaps, TilesOnALattice) {
  const io::LoadedTable grid(
      io::read_csv_table(fixture_path("meuse_grid.csv"), "grid", io::CsvColumnKinds{}));
  MapCase c;
  for (const Column& col : grid.columns()) {
    if (col.name == "x") c.data.coord_x = col.values;
    if (col.name == "y") c.data.coord_y = col.values;
  }
  c.data.y.assign(c.data.coord_x.size(), 1.0);
  c.data.names = {"a"};
  c.local.push_back({4, std::vector<double>(c.data.y.size(), 0.25), 0, 0});
  const Json doc = chart(c);
  EXPECT_EQ(doc.find("panels")->items()[0].find("series")->items()[0].find("mark")->text, "tile");
  // Tiles without a value are left out.
  EXPECT_NE(doc.find("caption")->find("en")->text.find(". Not drawn: windows with fewer than 30"), std::string::npos);
  EXPECT_NE(doc.find("caption")->find("zh")->text.find("未绘制：观测少于 30 个的窗口"), std::string::npos);
}

TEST(SieLocalMaps, BoundaryWithoutPolygons) {
  const MapCase m = points(1);
  std::vector<Column> cols;
  cols.push_back(make_string_column(".geom", {std::string("POINT (180000 331000)")}));
  const auto area = table_of(std::move(cols), "area");
  const morvex_table view = area->view();
  const Inputs inputs(&view, 1);
  Context ctx(1, 0, nullptr);
  Result result;
  add_local_maps(result, m.data, m.local,
                 Params::parse(R"({"coord_x":"x","coord_y":"y","boundary":"area"})"), inputs, ctx);
  ASSERT_EQ(result.charts.size(), 1u);
  const Json doc = Json::parse(result.charts[0].json);
  EXPECT_EQ(doc.find("panels")->items()[0].find("series")->size(), 1u);
  EXPECT_EQ(doc.find("data")->find("columns")->size(), 0u);
  const auto logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].en, "The boundary layer has no polygon: the maps draw no outline.");
}

// Two models at g = 6 and one at g = 4 had been drawn on one colour scale
// with nothing to say that a colour of one map is not one of another: each
// map's windows are cells of its own grid. Where the scales differ the
// caption says so, with the models at each; where they agree it says nothing.
TEST(SieLocalMaps, MapsAtDifferentScalesAreSaidNotToCompare) {
  const struct {
    std::vector<int32_t> scales;
    const char* en;
    const char* zh;
  } cases[] = {
      {{6, 4, 6},
       " The maps are at different scales (g = 6: m1 and m3; g = 4: m2): each map's colours compare the windows of "
       "that map, and the colours of maps at different scales cannot be compared.",
       "各地图的尺度不同（g = 6：m1、m3；g = 4：m2）：每幅地图的颜色只在该图的窗口之间可比，不同尺度地图的颜色不能相互比较。"},
      {{4, 5, 6, 4},
       " The maps are at different scales (g = 4: m1 and m4; g = 5: m2; g = 6: m3): each map's colours compare the "
       "windows of that map, and the colours of maps at different scales cannot be compared.",
       "各地图的尺度不同（g = 4：m1、m4；g = 5：m2；g = 6：m3）：每幅地图的颜色只在该图的窗口之间可比，不同尺度地图的颜色不能相互比较。"},
      {{5, 5}, nullptr, nullptr},
      {{4}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scales.size());
    MapCase m = points(c.scales.size());
    for (size_t k = 0; k < c.scales.size(); ++k) m.local[k].g = c.scales[k];
    const Json doc = chart(m);
    const std::string en = doc.find("caption")->find("en")->text, zh = doc.find("caption")->find("zh")->text;
    if (c.en == nullptr) {
      EXPECT_EQ(en.find("different scales"), std::string::npos) << en;
      EXPECT_EQ(zh.find("尺度不同"), std::string::npos) << zh;
      continue;
    }
    ASSERT_GE(en.size(), std::string(c.en).size());
    EXPECT_EQ(en.substr(en.size() - std::string(c.en).size()), c.en) << en;
    EXPECT_EQ(zh.substr(zh.size() - std::string(c.zh).size()), c.zh) << zh;
    // Each map states the scale its colours are read against.
    const Json* panels = doc.find("panels");
    ASSERT_NE(panels, nullptr);
    for (size_t k = 0; k < c.scales.size(); ++k)
      EXPECT_EQ(panels->items()[k].find("title")->find("en")->text,
                "m" + std::to_string(k + 1) + " (g = " + std::to_string(c.scales[k]) + ")");
  }
}

// The points' own coordinates, ".x" and ".y", are no names a user gave: the
// axes of a map drawn with them read the map's own words in each language.
TEST(SieLocalMaps, TheGeometrysCoordinatesNameNoAxis) {
  const Params p = Params::parse(R"({"coord_x":".x","coord_y":".y","map_units":"auto"})");
  const Json doc = Json::parse(local_maps_chart(points(1).data, points(1).local, p, ""));
  const Json& panel = doc.find("panels")->items()[0];
  EXPECT_EQ(panel.find("x")->dump(), R"({"title":{"en":"X coordinate","zh":"X 坐标"}})");
  EXPECT_EQ(panel.find("y")->dump(), R"({"title":{"en":"Y coordinate","zh":"Y 坐标"}})");
}

// Guards the whole text against change; the figures above pin the Part's numbers.
TEST(SieLocalMaps, Golden) {
  const MapCase m = points(3, 160);
  const Params p = Params::parse(R"({"coord_x":"x","coord_y":"y","map_units":"km"})");
  const std::string text = local_maps_chart(m.data, m.local, p, "178000 329000,182000 329000,182000 334000,178000 334000");
  EXPECT_EQ(text, io::read_file(fixture_path("localmaps_3_km_boundary.json")));
}

TEST(SieLocalMaps, RowLimit) {
  EXPECT_FALSE(chart(points(1, 100000)).is_null());
  EXPECT_TRUE(chart(points(1, 100001)).is_null());
}

// A model resting on a subset has no value where it has no prediction: those
// points are grey too, and the caption names that cause with its count per
// model, beside the windows' cause only where some window lacks a value.
TEST(SieLocalMaps, TheCaptionNamesEachCauseOfGreyTheMapsShow) {
  const struct {
    const char* what;
    bool windowGap;  // m1's first point lacks a value though it has a prediction
    const char* en;
    const char* zh;
  } cases[] = {
      {"rows without a prediction alone", false,
       "run's. Grey: rows where the model has no prediction (m2: 40 rows). Neighbouring windows overlap.",
       "分箱数少于整体计算。灰色：模型没有预测值的行（m2：40 行）。相邻窗口相互重叠。"},
      {"both causes", true,
       "run's. Grey: windows with fewer than 30 observations, or where y carries no information about the cell. "
       "Also grey: rows where the model has no prediction (m2: 40 rows). Neighbouring windows overlap.",
       "分箱数少于整体计算。灰色：观测少于 30 个的窗口，或 y 对格元不含信息的窗口。同样为灰色：模型没有预测值的行（m2：40 "
       "行）。相邻窗口相互重叠。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MapCase m = points(2);
    m.data.preds.assign(2, std::vector<double>(155, 1.0));
    for (LocalSie& l : m.local) l.values[0] = 0.5;
    if (c.windowGap) m.local[0].values[0] = r::na_real();
    for (size_t i = 100; i < 140; ++i) {
      m.data.preds[1][i] = r::na_real();
      m.local[1].values[i] = r::na_real();
    }
    const Json doc = chart(m);
    const std::string en = doc.find("caption")->find("en")->text, zh = doc.find("caption")->find("zh")->text;
    EXPECT_NE(en.find(c.en), std::string::npos) << en;
    EXPECT_NE(zh.find(c.zh), std::string::npos) << zh;
    EXPECT_EQ(en.find("windows with fewer") != std::string::npos, c.windowGap) << en;
  }
}

}  // namespace
}  // namespace morvex::methods::sie
