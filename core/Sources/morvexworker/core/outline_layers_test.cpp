/*
 * Checks how boundary inputs become outlines, inside flags, notes and layer JSON, and how
 * layer_polygons reads a geometry column. Tables builds the raw C records that Inputs wraps, Cells
 * supplies a 10 x 10 grid with matching polygons, and notes collects the log entries of a Context.
 * The tests pass parameters as JSON text, call the function and compare both the result and the
 * notes it left. Tables have to be added before inputs() or table() is called, since those hand
 * out pointers into storage that a later addition rebuilds.
 */
#include "core/outline_layers.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/wkt_paths.h"

namespace morvex::charts {
namespace {

// Request tables as the wire decoder hands them over, built from plain texts.
class Tables {
 public:
  // A table with one string column of the given name (".geom" by default).
  void add_text_table(std::string name, std::vector<std::string> texts, std::string column = ".geom") {
    // The members are filled before any pointer is taken, because moving a short string can change
    // the address of its characters.
    Store& s = stores_.emplace_back();
    s.name = std::move(name);
    s.column = std::move(column);
    s.texts = std::move(texts);
    // The text "<null>" stands for a missing value and becomes a null pointer, which no ordinary C
    // string could express.
    for (const std::string& t : s.texts) s.pointers.push_back(t == "<null>" ? nullptr : t.c_str());
    // The row count comes from the pointers, so null rows count too. The double data pointer stays
    // null for a text column.
    s.col = morvex_column{s.column.c_str(), MORVEX_COL_STRING, static_cast<int64_t>(s.pointers.size()), nullptr,
                          nullptr, s.pointers.data(), nullptr, 0};
    finish();
  }
  // A table whose ".geom" column holds numbers.
  void add_numeric_geom(std::string name, std::vector<double> values) {
    Store& s = stores_.emplace_back();
    s.name = std::move(name);
    s.column = ".geom";
    s.values = std::move(values);
    // Here the values fill the slot for doubles and the text pointer stays null, the reverse of
    // add_text_table.
    s.col = morvex_column{s.column.c_str(), MORVEX_COL_DOUBLE, static_cast<int64_t>(s.values.size()),
                          s.values.data(), nullptr, nullptr, nullptr, 0};
    finish();
  }
  const morvex_table& table(size_t i) const { return records_[i]; }
  Inputs inputs() const { return Inputs(records_.data(), static_cast<int32_t>(records_.size())); }

 private:
  struct Store {
    std::string name, column;
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    std::vector<double> values;
    morvex_column col{};
  };
  // Rebuilds all records after each addition. Clearing the vector invalidates references from
  // table() and the pointer inside an earlier Inputs.
  void finish() {
    records_.clear();
    for (const Store& st : stores_) records_.push_back(morvex_table{st.name.c_str(), &st.col, 1, st.col.n});
  }
  // A deque keeps its elements in place when it grows at the end, so the column and name pointers
  // in the records stay valid; a vector could move the stores.
  std::deque<Store> stores_;
  std::vector<morvex_table> records_;
};

// Joins the two languages of each entry as "en | zh" and expects level 0, the level of an info
// note. Taking the logs empties them, so each call returns just the notes since the one before.
std::vector<std::string> notes(Context& ctx) {
  std::vector<std::string> out;
  for (const LogEntry& e : ctx.take_logs()) {
    EXPECT_EQ(e.level, 0);
    out.push_back(e.en + " | " + e.zh);
  }
  return out;
}

const std::string kSquare = "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))";

// 100 cells of a 10 x 10 grid at the centres 0.5 .. 9.5.
struct Cells {
  std::vector<double> x, y;
  std::vector<std::string> polygons;
  Cells() {
    // The row j is the outer loop, so cell (i, j) has index 10 * j + i: index 11 is the cell from
    // (1, 1) to (2, 2).
    for (int j = 0; j < 10; ++j) {
      for (int i = 0; i < 10; ++i) {
        x.push_back(i + 0.5);
        y.push_back(j + 0.5);
        const std::string x0 = std::to_string(i), x1 = std::to_string(i + 1);
        const std::string y0 = std::to_string(j), y1 = std::to_string(j + 1);
        polygons.push_back("POLYGON ((" + x0 + " " + y0 + ", " + x1 + " " + y0 + ", " + x1 + " " + y1 + ", " + x0 +
                           " " + y1 + ", " + x0 + " " + y0 + "))");
      }
    }
  }
};

TEST(BoundaryOutline, NotesForEveryUnusableBoundary) {
  Tables t;
  t.add_text_table("points", {"POINT (1 1)", "<null>"});
  // The null row ahead of the square shows that rows without a geometry are passed over.
  t.add_text_table("area", {"<null>", kSquare});
  t.add_text_table("plain", {kSquare}, "name");
  t.add_numeric_geom("numbers", {1, 2});
  const Inputs inputs = t.inputs();
  Context ctx(1, 0, nullptr);

  // An empty parameter text and an explicit null both count as no boundary, which is silent,
  // unlike a boundary that cannot be used.
  EXPECT_EQ(boundary_outline(Params::parse(""), inputs, ctx), "");
  EXPECT_EQ(boundary_outline(Params::parse(R"({"boundary":null})"), inputs, ctx), "");
  EXPECT_TRUE(notes(ctx).empty());

  EXPECT_EQ(boundary_outline(Params::parse(R"({"boundary":"area"})"), inputs, ctx), "0 0,10 0,10 10,0 10");
  EXPECT_TRUE(notes(ctx).empty());

  const std::string no_geometry =
      "The boundary layer has no geometry here: the maps draw no outline. | 边界图层在此没有几何：地图不画轮廓。";
  EXPECT_EQ(boundary_outline(Params::parse(R"({"boundary":"plain"})"), inputs, ctx), "");
  EXPECT_EQ(notes(ctx), std::vector<std::string>{no_geometry});
  EXPECT_EQ(boundary_outline(Params::parse(R"({"boundary":"numbers"})"), inputs, ctx), "");
  EXPECT_EQ(notes(ctx), std::vector<std::string>{no_geometry});

  EXPECT_EQ(boundary_outline(Params::parse(R"({"boundary":"points"})"), inputs, ctx), "");
  EXPECT_EQ(notes(ctx), std::vector<std::string>{
                            "The boundary layer has no polygon: the maps draw no outline. | 边界图层没有面：地图不画轮廓。"});

  // The exception is caught by hand so that its code and message can be compared. "Area" differs
  // from the input "area" in case alone, so input names are case-sensitive.
  try {
    boundary_outline(Params::parse(R"({"boundary":"Area"})"), inputs, ctx);
    ADD_FAILURE() << "a missing boundary input must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), MORVEX_E_INVALID_INPUT);
    EXPECT_EQ(e.en(), "Input 'Area' is missing.");
  }
}

TEST(CellOutline, ShowsTheCellsInsideTheBoundary) {
  const Cells cells;
  Tables t;
  t.add_text_table("bnd", {"POLYGON ((0 0, 4 0, 4 10, 0 10, 0 0))"});
  t.add_text_table("far", {"POLYGON ((1000 1000, 1001 1000, 1001 1001, 1000 1000))"});
  t.add_text_table("grid", cells.polygons);
  // One polygon fewer than the grid has cells, 99 against 100, to trigger the length check.
  t.add_text_table("short", std::vector<std::string>(cells.polygons.begin(), cells.polygons.end() - 1));
  const Inputs inputs = t.inputs();
  Context ctx(1, 0, nullptr);

  auto o = cell_outline(Params::parse(R"({"boundary":"bnd"})"), inputs, cells.x, cells.y, ctx, nullptr);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->path, "0 0,4 0,4 10,0 10");
  // The boundary spans x from 0 to 4, which holds the centres 0.5, 1.5, 2.5 and 3.5 in each of 10
  // rows: 40 cells. Index 3 is the last one inside in the first row and index 4, at 4.5, is
  // outside.
  EXPECT_EQ(o->inside_count, 40u);
  EXPECT_EQ(o->inside[3], 1);
  EXPECT_EQ(o->inside[4], 0);
  EXPECT_TRUE(o->cell_paths.empty());
  EXPECT_EQ(notes(ctx), std::vector<std::string>{
                            "The maps show the 40 of 100 cells inside the boundary; the fields and tables keep them "
                            "all. | 地图显示边界内的 40 个格元（共 100 个）；字段和各表保留全部格元。"});

  // A boundary in another coordinate system: no outline, unless the grid brings polygons.
  const std::string none_inside =
      "No grid cell lies inside the boundary (is it in another coordinate system?): the maps show every cell. | "
      "没有格元位于边界内（坐标系是否不同？）：地图显示全部格元。";
  o = cell_outline(Params::parse(R"({"boundary":"far"})"), inputs, cells.x, cells.y, ctx, nullptr);
  EXPECT_FALSE(o.has_value());
  EXPECT_EQ(notes(ctx), std::vector<std::string>{none_inside});

  // Tables are numbered in the order they were added, so 2 is "grid" and 3 is "short".
  o = cell_outline(Params::parse(R"({"boundary":"far"})"), inputs, cells.x, cells.y, ctx, &t.table(2));
  ASSERT_TRUE(o.has_value());
  // The far boundary is dropped with its path; the outline is present just to carry the cell
  // polygons, with each flag set to 1.
  EXPECT_EQ(o->path, "");
  EXPECT_EQ(o->inside_count, 100u);
  EXPECT_EQ(o->inside, std::vector<uint8_t>(100, 1));
  ASSERT_EQ(o->cell_paths.size(), 100u);
  EXPECT_EQ(o->cell_paths[11], "1 1,2 1,2 2,1 2");
  EXPECT_EQ(notes(ctx), std::vector<std::string>{none_inside});

  // The grid's polygons join the boundary's outline; a grid of another length is ignored.
  o = cell_outline(Params::parse(R"({"boundary":"bnd"})"), inputs, cells.x, cells.y, ctx, &t.table(2));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->inside_count, 40u);
  EXPECT_EQ(o->cell_paths.size(), 100u);
  o = cell_outline(Params::parse(R"({"boundary":"bnd"})"), inputs, cells.x, cells.y, ctx, &t.table(3));
  ASSERT_TRUE(o.has_value());
  EXPECT_TRUE(o->cell_paths.empty());
  o = cell_outline(Params::parse("{}"), inputs, cells.x, cells.y, ctx, &t.table(3));
  EXPECT_FALSE(o.has_value());
  // Drops the notes of the three calls above so that the silence check below starts from an empty
  // log.
  notes(ctx);

  // No boundary and no grid: nothing, silently.
  o = cell_outline(Params::parse("{}"), inputs, cells.x, cells.y, ctx, nullptr);
  EXPECT_FALSE(o.has_value());
  EXPECT_TRUE(notes(ctx).empty());
}

TEST(CellOutline, UnusableBoundaryShowsEveryCell) {
  const Cells cells;
  Tables t;
  t.add_text_table("pts", {"POINT (1 1)"});
  t.add_text_table("nogeom", {kSquare}, "wkt");
  const Inputs inputs = t.inputs();
  Context ctx(1, 0, nullptr);
  EXPECT_FALSE(cell_outline(Params::parse(R"({"boundary":"pts"})"), inputs, cells.x, cells.y, ctx, nullptr));
  EXPECT_FALSE(cell_outline(Params::parse(R"({"boundary":"nogeom"})"), inputs, cells.x, cells.y, ctx, nullptr));
  // The extra parentheses keep the macro from splitting its argument at the comma between the two
  // list items.
  EXPECT_EQ(notes(ctx), (std::vector<std::string>{
                            "The boundary layer has no polygon: the maps show every cell. | 边界图层没有面：地图显示全部格元。",
                            "The boundary layer has no geometry here: the maps show every cell. | "
                            "边界图层在此没有几何：地图显示全部格元。"}));
}

TEST(LayerPolygons, ReadsPolygonColumnsOnly) {
  Tables t;
  // Row 3 leaves its ring open and still gives the same kind of path as the closed ring in row 2,
  // whose repeated last vertex is dropped. The two parts in row 4 are joined by "|".
  t.add_text_table("mixed", {"POINT (1 1)", "<null>", " POLYGON ((0 0, 1 0, 1 1, 0 0))", "POLYGON ((0 0, 2 0, 2 2))",
                             "MULTIPOLYGON (((5 5, 6 5, 6 6)), ((7 7, 8 7, 8 8)))"});
  // "POLYGO" is shorter than the keyword, so it checks the prefix test on a text that ends early.
  t.add_text_table("points", {"POINT (1 1)", " POLYGON ((0 0, 1 0, 1 1))", "POLYGO"});
  t.add_text_table("other", {kSquare}, "geometry");
  Context ctx(1, 0, nullptr);
  const auto paths = layer_polygons(t.table(0), ctx);
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[0], std::nullopt);
  EXPECT_EQ(paths[1], std::nullopt);
  EXPECT_EQ(paths[2], "0 0,1 0,1 1");  // read with its blank, found by the later texts
  EXPECT_EQ(paths[3], "0 0,2 0,2 2");
  EXPECT_EQ(paths[4], "5 5,6 5,6 6|7 7,8 7,8 8");
  EXPECT_TRUE(layer_polygons(t.table(1), ctx).empty());  // the only polygon text starts with a blank
  EXPECT_TRUE(layer_polygons(t.table(2), ctx).empty());
  EXPECT_TRUE(notes(ctx).empty());
}

TEST(LayerPolygons, TooLargeLayerIsANote) {
  // One row above the limit of 100000 units. A single polygon makes it a polygon layer, and the
  // points count toward the limit as well.
  std::vector<std::string> texts(100001, "POINT (1 2)");
  texts[0] = "POLYGON ((0 0, 1 0, 1 1))";
  Tables t;
  t.add_text_table("huge", std::move(texts));
  Context ctx(1, 0, nullptr);
  EXPECT_TRUE(layer_polygons(t.table(0), ctx).empty());
  EXPECT_EQ(notes(ctx), std::vector<std::string>{
                            "The maps do not draw the layer's polygons (more than 100000 units or 500000 vertices). | "
                            "地图不绘制图层的面（超过 100000 个单元或 500000 个顶点）。"});
}

TEST(PolygonLayers, LayerObjects) {
  EXPECT_TRUE(boundary_layer("boundary", "").is_null());
  EXPECT_EQ(boundary_layer("boundary", "0 0,1 0,1 1").dump(),
            R"([{"name":"boundary","label":{"en":"Study-area boundary","zh":"研究区边界"},"strings":["0 0,1 0,1 1"]}])");
  EXPECT_TRUE(polygon_layer_with_labels("boundary", "", {}).is_null());
  // An empty path leaves out the outline layer but not the units, and the missing unit is written
  // as null.
  EXPECT_EQ(polygon_layer_with_labels("boundary", "", {"0 0,1 0,1 1", std::nullopt}).dump(),
            R"([{"name":"units","label":{"en":"Polygons","zh":"面"},"strings":["0 0,1 0,1 1",null]}])");
  EXPECT_EQ(polygon_layer_with_labels("outline", "5 5,6 5,6 6", {"1 1,2 1,2 2"}).dump(),
            R"([{"name":"outline","label":{"en":"Study-area boundary","zh":"研究区边界"},"strings":["5 5,6 5,6 6"]},)"
            R"({"name":"units","label":{"en":"Polygons","zh":"面"},"strings":["1 1,2 1,2 2"]}])");
}

TEST(PolygonLayers, KeepsTheCellsInside) {
  EXPECT_TRUE(polygon_layer("outline", nullptr).is_null());
  MapOutline o;
  o.path = "0 0,4 0,4 4";
  // Cell 1 is outside. With no cell paths yet, the shorter list has length 0, so the first result
  // holds the outline alone.
  o.inside = {1, 0, 1, 1};
  o.inside_count = 3;
  EXPECT_EQ(polygon_layer("outline", &o).dump(),
            R"([{"name":"outline","label":{"en":"Study-area boundary","zh":"研究区边界"},"strings":["0 0,4 0,4 4"]}])");
  o.cell_paths = {"a", "b", std::nullopt, "d"};
  // "b" goes because its flag is 0, while the null of cell 2 stays because its flag is 1.
  EXPECT_EQ(polygon_layer("outline", &o).dump(),
            R"([{"name":"outline","label":{"en":"Study-area boundary","zh":"研究区边界"},"strings":["0 0,4 0,4 4"]},)"
            R"({"name":"units","label":{"en":"Polygons","zh":"面"},"strings":["a",null,"d"]}])");
}

}  // namespace
}  // namespace morvex::charts
