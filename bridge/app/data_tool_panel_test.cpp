// The data tools panel as the host sees it: the exact nodes of a new panel of
// every kind, the forms' defaults and repairs, and what each control does
// with the values a host sends, fired through the real action registry.
#include "app/data_tool_panel.h"

#include <gtest/gtest.h>

#include "app/testing_data_tool_panel.h"
#include "data/csv_import.h"
#include "data/testing_raster.h"
#include "toolkit/expression_lexer.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using Kind = DataToolPanel::Kind;
using testing::control;
using testing::items;
using testing::nodeWith;
using testing::panelText;
using toolkit::JSONValue;

// Adds to the shared fixture a way to compare renders without their action ids, and the point
// layer that several tests start from.
class DataToolPanelTest : public testing::DataToolPanelFixture {
 protected:
  // Each action id replaced by "a", so renders compare by their content.
  static Node withoutActionIds(Node n) {
    // Walks the whole tree, since a pop-up or button sits inside the rows and columns of a field.
    // Only the value under the key "action" is replaced, so a change in any other value still
    // shows in a comparison.
    if (n.is_array()) {
      for (auto& i : n) i = withoutActionIds(i);
    } else if (n.is_object()) {
      for (auto& [key, value] : n.items()) {
        if (key == "action") {
          value = "a";
        } else {
          value = withoutActionIds(value);
        }
      }
    }
    return n;
  }
  // The layer carries a csv record with x and y as its coordinate columns, which is what makes
  // buildCSV list it.
  std::shared_ptr<data::Layer> meusePoints() { return addCSVPoints(copied("meuse.csv"), "x", "y", "EPSG:28992"); }
};

TEST_F(DataToolPanelTest, KindsAreTheSixToolIdsInTableOrderAndOnlyThoseExactIds) {
  // The order counts as well as the content: the loop checks allCases at the same index. The
  // titles are the English ones, which is why the language is switched only after the loops.
  const std::vector<std::tuple<Kind, std::string, std::string>> table = {
      {Kind::csvToPoints, "data.csv-points", "CSV points"},
      {Kind::reproject, "data.reproject", "Reproject"},
      {Kind::rasterToGrid, "data.raster-grid", "Raster grid table"},
      {Kind::join, "data.join", "Join"},
      {Kind::calculate, "data.calculate", "Field calculator"},
      {Kind::clip, "data.clip", "Clip"},
  };
  ASSERT_EQ(DataToolPanel::allCases().size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& [kind, id, title] = table[i];
    EXPECT_EQ(DataToolPanel::allCases()[i], kind);
    EXPECT_EQ(DataToolPanel::rawValue(kind), id);
    EXPECT_EQ(DataToolPanel::kindFromRawValue(id), kind);
    EXPECT_EQ(DataToolPanel::title(kind).text(), title);
    EXPECT_FALSE(DataToolPanel::summary(kind).empty());
  }
  // Near misses: other case, a trailing blank, the prefix or the name alone, nothing at all. The
  // match is exact, so none of them may yield a kind.
  for (const char* other : {"data.Clip", "DATA.CLIP", "data.clip ", "clip", "", "opgd", "data."}) {
    EXPECT_FALSE(DataToolPanel::kindFromRawValue(other)) << other;
  }
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  EXPECT_EQ(DataToolPanel::title(Kind::join).text(), "连接");
}

TEST_F(DataToolPanelTest, ANewPanelOfEveryKindDescribesExactlyItsNodes) {
  // Each golden is the whole form over an empty map: layer pop-ups hold "Choose…" alone, and the
  // default output names show as placeholders, such as "_clip". The comparison is of serialised
  // text, so the order of keys and the form of numbers (8.0, but 44) count too. A deliberate
  // change to a form has to be made here as well.
  const std::vector<std::pair<Kind, std::string>> goldens = {
      {Kind::csvToPoints,
       R"json([{"k":"label","text":"Saves a CSV table with coordinate columns as a point layer.","style":"note"},{"k":"column","items":[{"k":"label","text":"CSV","style":"note"},{"k":"row","items":[{"k":"popup","items":["Choose…","CSV file…"],"selected":0,"enabled":true,"tips":[],"action":"a1","fileItem":1,"filters":["CSV table (*.csv)"]},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Output name","style":"note"},{"k":"text","text":"","width":0.0,"action":"a2","placeholder":"csv_points","id":"data:name"}],"spacing":3.0},{"k":"label","text":"Written to the project’s data folder as a GeoPackage and added to the map.","style":"small-note"},{"k":"row","items":[{"k":"spacer"},{"k":"button","text":"Run","style":"panel","enabled":true,"action":"a3","id":"run"}],"spacing":8.0},{"k":"label","text":"","style":"note","id":"status"}])json"},
      {Kind::reproject,
       R"json([{"k":"label","text":"Transforms a vector layer to another coordinate system.","style":"note"},{"k":"column","items":[{"k":"label","text":"Layer","style":"note"},{"k":"row","items":[{"k":"popup","items":["Choose…"],"selected":0,"enabled":true,"tips":[],"action":"a1"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"To","style":"note"},{"k":"text","text":"","width":0.0,"action":"a2","placeholder":"EPSG code, WKT or PROJ text","id":"data:crs"}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Output name","style":"note"},{"k":"text","text":"","width":0.0,"action":"a3","placeholder":"_reprojected","id":"data:name"}],"spacing":3.0},{"k":"label","text":"Written to the project’s data folder as a GeoPackage and added to the map.","style":"small-note"},{"k":"row","items":[{"k":"spacer"},{"k":"button","text":"Run","style":"panel","enabled":true,"action":"a4","id":"run"}],"spacing":8.0},{"k":"label","text":"","style":"note","id":"status"}])json"},
      {Kind::rasterToGrid,
       R"json([{"k":"label","text":"Turns rasters on one grid into a point layer of cell centres, with one field per band.","style":"note"},{"k":"column","items":[{"k":"label","text":"Grid from","style":"note"},{"k":"row","items":[{"k":"popup","items":["Choose…"],"selected":0,"enabled":true,"tips":[],"action":"a1"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Output name","style":"note"},{"k":"text","text":"","width":0.0,"action":"a2","placeholder":"_grid","id":"data:name"}],"spacing":3.0},{"k":"label","text":"Written to the project’s data folder as a GeoPackage and added to the map.","style":"small-note"},{"k":"row","items":[{"k":"spacer"},{"k":"button","text":"Run","style":"panel","enabled":true,"action":"a3","id":"run"}],"spacing":8.0},{"k":"label","text":"","style":"note","id":"status"}])json"},
      {Kind::join,
       R"json([{"k":"label","text":"Adds the fields of a table to a layer by a shared key.","style":"note"},{"k":"column","items":[{"k":"label","text":"Layer","style":"note"},{"k":"row","items":[{"k":"popup","items":["Choose…"],"selected":0,"enabled":true,"tips":[],"action":"a1"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Table","style":"note"},{"k":"row","items":[{"k":"popup","items":["Choose…","CSV file…"],"selected":0,"enabled":true,"tips":[],"action":"a2","fileItem":1,"filters":["CSV table (*.csv)"]},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Output name","style":"note"},{"k":"text","text":"","width":0.0,"action":"a3","placeholder":"_join","id":"data:name"}],"spacing":3.0},{"k":"label","text":"Written to the project’s data folder as a GeoPackage and added to the map.","style":"small-note"},{"k":"row","items":[{"k":"spacer"},{"k":"button","text":"Run","style":"panel","enabled":true,"action":"a4","id":"run"}],"spacing":8.0},{"k":"label","text":"","style":"note","id":"status"}])json"},
      {Kind::calculate,
       R"json([{"k":"label","text":"Computes a new numeric field from an expression over the layer’s fields.","style":"note"},{"k":"column","items":[{"k":"label","text":"Layer","style":"note"},{"k":"row","items":[{"k":"popup","items":["Choose…"],"selected":0,"enabled":true,"tips":[],"action":"a1"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"New field","style":"note"},{"k":"text","text":"","width":0.0,"action":"a2","placeholder":"name","id":"data:field"}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Expression","style":"note"},{"k":"text","text":"","width":0.0,"action":"a3","placeholder":"log10(Precip) * 2","id":"data:expr","multiline":true,"height":44}],"spacing":3.0},{"k":"label","text":"Operators: + - * / ^, comparisons, and, or, not. Functions: abs, exp, sqrt, log, log10, round, is.na, ifelse, min, max (min and max work row by row over their arguments, as R’s pmin and pmax). Write a field name that is not a plain name between `backquotes`.","style":"small-note"},{"k":"column","items":[{"k":"label","text":"Output name","style":"note"},{"k":"text","text":"","width":0.0,"action":"a4","placeholder":"_calc","id":"data:name"}],"spacing":3.0},{"k":"label","text":"Written to the project’s data folder as a GeoPackage and added to the map.","style":"small-note"},{"k":"row","items":[{"k":"spacer"},{"k":"button","text":"Run","style":"panel","enabled":true,"action":"a5","id":"run"}],"spacing":8.0},{"k":"label","text":"","style":"note","id":"status"}])json"},
      {Kind::clip,
       R"json([{"k":"label","text":"Keeps the parts of a layer inside a rectangle or inside the polygons of another layer.","style":"note"},{"k":"column","items":[{"k":"label","text":"Layer","style":"note"},{"k":"row","items":[{"k":"popup","items":["Choose…"],"selected":0,"enabled":true,"tips":[],"action":"a1"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Clip to","style":"note"},{"k":"row","items":[{"k":"popup","items":["Extent","Polygon layer"],"selected":0,"enabled":true,"tips":[],"action":"a2"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"X min","style":"note"},{"k":"text","text":"","width":0.0,"action":"a3","placeholder":"","id":"data:xmin"}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Y min","style":"note"},{"k":"text","text":"","width":0.0,"action":"a4","placeholder":"","id":"data:ymin"}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"X max","style":"note"},{"k":"text","text":"","width":0.0,"action":"a5","placeholder":"","id":"data:xmax"}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Y max","style":"note"},{"k":"text","text":"","width":0.0,"action":"a6","placeholder":"","id":"data:ymax"}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"In","style":"note"},{"k":"row","items":[{"k":"popup","items":["the layer’s CRS","the map’s CRS"],"selected":0,"enabled":true,"tips":[],"action":"a7"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},{"k":"column","items":[{"k":"label","text":"Output name","style":"note"},{"k":"text","text":"","width":0.0,"action":"a8","placeholder":"_clip","id":"data:name"}],"spacing":3.0},{"k":"label","text":"Written to the project’s data folder as a GeoPackage and added to the map.","style":"small-note"},{"k":"row","items":[{"k":"spacer"},{"k":"button","text":"Run","style":"panel","enabled":true,"action":"a9","id":"run"}],"spacing":8.0},{"k":"label","text":"","style":"note","id":"status"}])json"},
  };
  for (const auto& [kind, golden] : goldens) {
    SCOPED_TRACE(std::string(DataToolPanel::rawValue(kind)));
    auto p = panel(kind);
    EXPECT_EQ(render(*p).dump(), golden);
    // Building a form of a new panel repairs nothing.
    EXPECT_TRUE(p->picks.empty());
    EXPECT_TRUE(p->text.empty());
    EXPECT_EQ(p->statusStyle, "note");
  }
}

TEST_F(DataToolPanelTest, TwoRendersInARowDifferOnlyInTheirActionIds) {
  auto points = meusePoints();
  for (Kind kind : DataToolPanel::allCases()) {
    SCOPED_TRACE(std::string(DataToolPanel::rawValue(kind)));
    auto p = panel(kind);
    // The same state is set for all kinds, whichever fields a form reads. The file has to be
    // loaded as well, or the CSV form would stop at its reading note and the column pop-ups would
    // go unchecked.
    p->layerID = points->id();
    p->csvFile = points->source();
    p->loadColumns(points->source());
    UIActions a;
    const Node first = render(*p);
    UI ui{a};
    for (int i = 0; i < 5; ++i) a.add({});  // the second render's ids start elsewhere
    Node second = Node::array();
    for (auto& n : p->describe(ui)) second.push_back(std::move(n));
    // Makes sure that the ids really differ; otherwise the next line would hold without
    // withoutActionIds doing anything.
    EXPECT_NE(first, second);
    // The first render may store defaults, such as the picks and the system; the second must show
    // the same content with them in place.
    EXPECT_EQ(withoutActionIds(first), withoutActionIds(second));
  }
}

TEST_F(DataToolPanelTest, FormEdgeCases) {
  // Each case is a name and a body run by the loop at the end. The bodies are lambdas, so a failed
  // ASSERT leaves only its own case and the others still run.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a removed layer leaves the pop-up at index 0",
       [&] {
         auto points = meusePoints();
         auto p = panel(Kind::reproject);
         ASSERT_TRUE(fire(control(render(*p), panelText("layer.ae5e58")), 1));
         EXPECT_EQ(p->layerID, points->id());
         EXPECT_FALSE(nodeWith(render(*p), "text", panelText("from.134bdd") + points->crs()->label()).is_null());
         document().remove(*points);
         const Node nodes = render(*p);
         const Node popup = control(nodes, panelText("layer.ae5e58"));
         EXPECT_EQ(popup["selected"], 0);
         EXPECT_EQ(items(popup), std::vector<std::string>{panelText("choose.9d0be9")});
         // The id outlives the layer: drawing shows index 0 but does not clear the choice. The
         // line with the layer's system goes, because layer() finds nothing for the id.
         EXPECT_EQ(p->layerID, points->id());
         EXPECT_EQ(nodes.dump().find(panelText("from.134bdd")), std::string::npos);
       }},
      {"an empty field list shows the no-fields item and drops its pick",
       [&] {
         const auto file = files() / "words.csv";
         // Both columns hold words, so the file has columns but no numeric ones.
         project::testing::writeBytes(file, "name,kind\nelm,tree\noak,tree\n");
         auto p = panel(Kind::csvToPoints);
         ASSERT_TRUE(fire(control(render(*p), panelText("csv.88c8db")), file.string()));
         // One pick names a real column that is not numeric, the other no column at all; both have
         // to go.
         p->picks["x"] = "name";
         p->picks["y"] = "gone";
         const Node nodes = render(*p);
         for (const char* label : {"x_lon_easting.4ac840", "y_lat_northing.04e94d"}) {
           const Node popup = control(nodes, panelText(label));
           EXPECT_EQ(items(popup), std::vector<std::string>{panelText("no_fields.d48067")});
           EXPECT_EQ(popup["selected"], 0);
           // Choosing the "no fields" item must not bring a pick back, as there is no field behind
           // index 0.
           fire(popup, 0);
         }
         EXPECT_TRUE(p->picks.empty());
       }},
      {"a stale pick becomes the first field offered",
       [&] {
         auto p = panel(Kind::csvToPoints);
         const auto file = copied("meuse.csv");
         ASSERT_TRUE(fire(control(render(*p), panelText("csv.88c8db")), file.string()));
         EXPECT_EQ(p->picks["x"], "x");
         EXPECT_EQ(p->picks["y"], "y");
         p->picks["x"] = "landuse";  // a text column
         const Node popup = control(render(*p), panelText("x_lon_easting.4ac840"));
         EXPECT_EQ(p->picks["x"], "x");
         // x is the first numeric column, so the repaired pick shows as index 0; a field pop-up
         // has no "Choose…" item before it.
         EXPECT_EQ(popup["selected"], 0);
         ASSERT_TRUE(fire(control(render(*p), panelText("y_lat_northing.04e94d")), 5));
         // Both pop-ups offer the same numeric columns, so the items of the x pop-up tell what
         // index 5 stands for in the y pop-up.
         EXPECT_EQ(p->picks["y"], items(popup)[5]);
       }},
      {"EPSG:4326 is filled once for a geographic CSV, a later edit to empty is kept",
       [&] {
         const auto file = files() / "places.csv";
         project::testing::writeBytes(file, "lon,lat,v\n5.71,50.97,1\n5.76,50.99,2\n");
         auto p = panel(Kind::csvToPoints);
         ASSERT_TRUE(fire(control(render(*p), panelText("csv.88c8db")), file.string()));
         // Loading stores no system; it is drawing the form that fills it in.
         EXPECT_FALSE(p->text.count("crs"));
         Node crs = nodeWith(render(*p), "id", "data:crs");
         EXPECT_EQ(crs["text"], "EPSG:4326");
         EXPECT_EQ(crs["placeholder"], panelText("e_g_epsg_4326_or.3be02f"));
         // An empty string is a value like any other here: the key stays in text, so the renders
         // that follow do not fill in EPSG:4326 again.
         ASSERT_TRUE(fire(crs, ""));
         EXPECT_EQ(p->text["crs"], "");
         EXPECT_EQ(nodeWith(render(*p), "id", "data:crs")["text"], "");
         EXPECT_EQ(p->text["crs"], "");
       }},
      {"a CSV point layer copies x, y and the system; a path clears them and shows its file name",
       [&] {
         // With x and y swapped, the picks copied from the layer are "y" and "x", which cannot be
         // mistaken for the guesses "x" and "y" made for a plain file.
         auto points = addCSVPoints(copied("meuse.csv"), "y", "x", "EPSG:28992");
         auto p = panel(Kind::csvToPoints);
         Node popup = control(render(*p), panelText("csv.88c8db"));
         EXPECT_EQ(items(popup), (std::vector<std::string>{panelText("choose.9d0be9"), points->name(),
                                                           panelText("csv_file.1ef85b")}));
         ASSERT_TRUE(fire(popup, 1));
         EXPECT_EQ(p->csvFile, points->source());
         EXPECT_EQ(p->picks["x"], "y");
         EXPECT_EQ(p->picks["y"], "x");
         EXPECT_EQ(p->text["crs"], "EPSG:28992");
         popup = control(render(*p), panelText("csv.88c8db"));
         EXPECT_EQ(popup["selected"], 1);
         EXPECT_EQ(popup["fileItem"], 2);

         // The same content under another path, so the form must treat it as a different file: no
         // layer matches it, and it gets an item of its own.
         fs::copy_file(points->source(), files() / "other.csv");
         ASSERT_TRUE(fire(popup, (files() / "other.csv").string()));
         EXPECT_EQ(p->csvFile, files() / "other.csv");
         EXPECT_FALSE(p->text.count("crs"));
         // The columns were read again, so the guesses stand in.
         EXPECT_EQ(p->picks["x"], "x");
         EXPECT_EQ(p->picks["y"], "y");
         popup = control(render(*p), panelText("csv.88c8db"));
         EXPECT_EQ(items(popup), (std::vector<std::string>{panelText("choose.9d0be9"), points->name(), "other.csv",
                                                           panelText("csv_file.1ef85b")}));
         // One layer and one file: "Choose…" is 0, the layer 1, other.csv 2 and the dialog item 3.
         EXPECT_EQ(popup["selected"], 2);
         EXPECT_EQ(popup["fileItem"], 3);
         // By now the render above has stored the default, which is empty because these
         // coordinates do not look geographic.
         EXPECT_EQ(p->text["crs"], "");
         // The file's own item and the file item change nothing.
         for (int i : {2, 3, 0}) ASSERT_TRUE(fire(popup, i));
         // All three indices were accepted by the pop-up, yet the handler found no layer behind
         // them.
         EXPECT_EQ(p->csvFile, files() / "other.csv");
       }},
      {"the join fields reset when the table key or the table changes",
       [&] {
         auto points = meusePoints();
         auto nc = addVector(copied("nc.gpkg"));
         const auto table = files() / "table.csv";
         // Four columns, one of them the key, which leaves three to tick.
         project::testing::writeBytes(table, "key,a,b,c\n1,2,3,4\n");
         auto p = panel(Kind::join);
         // New layers go on top: the map lists nc first.
         const Node layers = control(render(*p), panelText("layer.ae5e58"));
         ASSERT_EQ(items(layers), (std::vector<std::string>{panelText("choose.9d0be9"), nc->name(), points->name()}));
         ASSERT_TRUE(fire(layers, 2));
         EXPECT_EQ(p->layerID, points->id());
         ASSERT_TRUE(fire(control(render(*p), panelText("table.645e7a")), table.string()));
         Node nodes = render(*p);
         // Nothing was picked by hand: drawing the form chose the first column of the table and
         // the first field of the layer.
         EXPECT_EQ(p->picks["tableKey"], "key");
         EXPECT_EQ(p->picks["key"], "x");
         for (const char* f : {"a", "b", "c"}) EXPECT_EQ(nodeWith(nodes, "text", f)["on"], true) << f;
         ASSERT_TRUE(fire(nodeWith(nodes, "text", "b"), false));
         // Until now joinFields was unset and all boxes were ticked; the first untick stores what
         // remains of the three.
         EXPECT_EQ(p->joinFields, (std::set<std::string>{"a", "c"}));
         nodes = render(*p);
         EXPECT_EQ(nodeWith(nodes, "text", "b")["on"], false);
         // The table key pop-up lists key, a, b and c, so index 1 is a.
         ASSERT_TRUE(fire(control(nodes, panelText("table_key.441665")), 1));
         EXPECT_EQ(p->picks["tableKey"], "a");
         EXPECT_FALSE(p->joinFields);
         nodes = render(*p);
         // As the new key, a is no longer a field to add, while the old key now has a box, ticked
         // like the rest because the set was dropped.
         EXPECT_TRUE(nodeWith(nodes, "text", "a").is_null());
         for (const char* f : {"key", "b", "c"}) EXPECT_EQ(nodeWith(nodes, "text", f)["on"], true) << f;

         // Stores a set again, so that the reset on a change of table can be seen.
         ASSERT_TRUE(fire(nodeWith(nodes, "text", "c"), false));
         ASSERT_TRUE(p->joinFields);
         Node popup = control(render(*p), panelText("table.645e7a"));
         EXPECT_EQ(items(popup), (std::vector<std::string>{panelText("choose.9d0be9"), nc->name(), "table.csv",
                                                           panelText("csv_file.1ef85b")}));
         // nc is the one candidate at 1, since points is the chosen layer, and the file follows at
         // 2.
         EXPECT_EQ(popup["selected"], 2);
         ASSERT_TRUE(fire(popup, 1));
         EXPECT_EQ(p->otherID, nc->id());
         // A layer and a file exclude each other as the table; choosing nc lets go of the file.
         EXPECT_FALSE(p->csvFile);
         EXPECT_FALSE(p->joinFields);
         popup = control(render(*p), panelText("table.645e7a"));
         EXPECT_EQ(popup["selected"], 1);
         // PERIMETER is a field of nc, so its box shows that the list now comes from the layer.
         // Unticking it sets up the reset in the other direction, from layer to file.
         ASSERT_TRUE(fire(nodeWith(render(*p), "text", "PERIMETER"), false));
         ASSERT_TRUE(p->joinFields);
         ASSERT_TRUE(fire(control(render(*p), panelText("table.645e7a")), table.string()));
         EXPECT_FALSE(p->otherID);
         EXPECT_FALSE(p->joinFields);
       }},
      {"table and mask candidates leave out the chosen layer",
       [&] {
         auto points = meusePoints();
         auto nc = addVector(copied("nc.gpkg"));
         // A second polygon layer is needed: with nc chosen, the mask list would otherwise hold no
         // layer.
         fs::copy_file(nc->source(), files() / "counties.gpkg");
         auto counties = addVector(files() / "counties.gpkg");
         auto join = panel(Kind::join);
         join->layerID = nc->id();
         EXPECT_EQ(items(control(render(*join), panelText("table.645e7a"))),
                   (std::vector<std::string>{panelText("choose.9d0be9"), counties->name(), points->name(),
                                             panelText("csv_file.1ef85b")}));
         auto clip = panel(Kind::clip);
         clip->layerID = nc->id();
         ASSERT_TRUE(fire(control(render(*clip), panelText("clip_to.86207e")), 1));
         EXPECT_TRUE(clip->clipByLayer);
         const Node nodes = render(*clip);
         const Node masks = control(nodes, panelText("polygons.e57d41"));
         // points is left out for its geometry and nc because it is the layer to be clipped.
         EXPECT_EQ(items(masks), (std::vector<std::string>{panelText("choose.9d0be9"), counties->name()}));
         EXPECT_TRUE(nodeWith(nodes, "id", "data:xmin").is_null());
         ASSERT_TRUE(fire(masks, 1));
         EXPECT_EQ(clip->otherID, counties->id());
         // The mask goes to otherID; the layer to clip must stay as it was.
         EXPECT_EQ(clip->layerID, nc->id());
       }},
      {"one raster gives no stack row, two give one check box",
       [&] {
         data::testing::RasterSpec spec;
         auto first = addRaster(data::testing::writeTiff(files() / "a.tif", spec, [](int, int c, int r) { return c + r; }));
         auto p = panel(Kind::rasterToGrid);
         EXPECT_FALSE(control(render(*p), panelText("also_stack.97fd05")).is_null());  // nothing chosen yet
         ASSERT_TRUE(fire(control(render(*p), panelText("grid_from.171915")), 1));
         EXPECT_EQ(p->layerID, first->id());
         // The only raster is now the grid itself, which leaves nothing to stack.
         EXPECT_TRUE(control(render(*p), panelText("also_stack.97fd05")).is_null());
         auto second = addRaster(data::testing::writeTiff(files() / "b.tif", spec, [](int, int c, int) { return c; }));
         const Node stack = control(render(*p), panelText("also_stack.97fd05"));
         ASSERT_EQ(stack["k"], "column");
         // One box for two rasters: the grid is not offered to be stacked on itself.
         ASSERT_EQ(stack["items"].size(), 1u);
         EXPECT_EQ(stack["items"][0]["text"], second->name());
         EXPECT_EQ(stack["items"][0]["on"], false);
         ASSERT_TRUE(fire(stack["items"][0], true));
         EXPECT_EQ(p->stacked, std::vector<data::UUID>{second->id()});
         EXPECT_EQ(control(render(*p), panelText("also_stack.97fd05"))["items"][0]["on"], true);
         ASSERT_TRUE(fire(control(render(*p), panelText("also_stack.97fd05"))["items"][0], false));
         EXPECT_TRUE(p->stacked.empty());
       }},
      {"the map-CRS button writes EPSG and the code, or the WKT of a system without one",
       [&] {
         // The map takes the system of this, its only layer, which the button then writes.
         meusePoints();
         auto p = panel(Kind::reproject);
         Node button = nodeWith(render(*p), "text", panelText("use_the_map_s_crs.4022f8"));
         ASSERT_EQ(button["k"], "button");
         EXPECT_EQ(button["style"], "small");
         ASSERT_TRUE(fire(button, nullptr));
         EXPECT_EQ(p->text["crs"], "EPSG:28992");
         const auto custom = data::CRS::fromUserInput(
             "+proj=tmerc +lat_0=52 +lon_0=5.5 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs");
         ASSERT_TRUE(custom);
         // The case rests on this: with a code, the button would write "EPSG:" and the number.
         ASSERT_FALSE(custom->epsg);
         document().setDisplayCRSNow(*custom);
         // The button is drawn again first, because it holds the text from the time of drawing and
         // the old one would still write EPSG:28992.
         ASSERT_TRUE(fire(nodeWith(render(*p), "text", panelText("use_the_map_s_crs.4022f8")), nullptr));
         EXPECT_EQ(p->text["crs"], custom->wkt);
       }},
      {"the extent button fills the layer’s extent on the map and sets the map's system",
       [&] {
         auto points = meusePoints();
         auto p = panel(Kind::clip);
         EXPECT_TRUE(nodeWith(render(*p), "text", panelText("use_the_layer_s_extent.1516e0")).is_null());
         p->layerID = points->id();
         ASSERT_TRUE(fire(nodeWith(render(*p), "text", panelText("use_the_layer_s_extent.1516e0")), nullptr));
         // meuse.csv: x from 178605 to 181390, y from 329714 to 333611.
         EXPECT_EQ(p->text, (std::map<std::string, std::string>{
                                {"xmin", "178605"}, {"ymin", "329714"}, {"xmax", "181390"}, {"ymax", "333611"}}));
         // The file's extent, in the layer's own system.
         EXPECT_FALSE(p->extentInMapCRS);
         const Node nodes = render(*p);
         // Index 0 is the layer's own system, in which the limits were given.
         EXPECT_EQ(control(nodes, panelText("in.179564"))["selected"], 0);
         EXPECT_EQ(nodeWith(nodes, "id", "data:xmax")["text"], "181390");
         ASSERT_TRUE(fire(control(nodes, panelText("in.179564")), 1));
         EXPECT_TRUE(p->extentInMapCRS);
       }},
  };
  // The cases share one document and one folder, so both are emptied before each. A layer left
  // behind would shift the indices and add items to the lists that the cases compare whole.
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    while (!document().layers().empty()) document().remove(*document().layers().front());
    for (const auto& entry : fs::directory_iterator(files())) fs::remove_all(entry.path());
    body();
  }
}

TEST_F(DataToolPanelTest, PopUpsIgnoreIndicesOutsideTheirListAndLayerPopUpsClearTheStatus) {
  auto points = meusePoints();
  auto p = panel(Kind::clip);
  // Serves as a probe: a layer pop-up clears this text when its action runs, so the text staying
  // shows that it did not.
  p->statusText = "earlier";
  p->statusStyle = "red";
  const Node nodes = render(*p);
  const Node layers = control(nodes, panelText("layer.ae5e58"));
  // Both pop-ups have two items, so 2 is the first index past the end for either; the other values
  // tried are negative, huge, fractional or no numbers.
  const Node mode = control(nodes, panelText("clip_to.86207e"));
  // 1.9 names no item: cut toward zero, it chose one the host never sent.
  for (const JSONValue& v : {JSONValue(-1), JSONValue(2), JSONValue(-0.5 - 1), JSONValue(1e300), JSONValue("1"),
                             JSONValue(true), JSONValue(nullptr), JSONValue(1.9)}) {
    fire(layers, v);
    fire(mode, v);
  }
  EXPECT_FALSE(p->layerID);
  EXPECT_FALSE(p->clipByLayer);
  EXPECT_EQ(p->statusText, "earlier");
  // A whole number sent as 1.0 is a valid index, unlike 1.9.
  ASSERT_TRUE(fire(layers, 1.0));
  EXPECT_EQ(p->layerID, points->id());
  EXPECT_EQ(p->statusText, "");
  // Choosing a layer clears the text alone; the style stays as it was.
  EXPECT_EQ(p->statusStyle, "red");
  p->statusText = "again";
  // Index 0 is a real choice: it clears the layer and, like the choice of a layer, the status.
  ASSERT_TRUE(fire(control(render(*p), panelText("layer.ae5e58")), 0));
  EXPECT_FALSE(p->layerID);
  EXPECT_EQ(p->statusText, "");
}

TEST_F(DataToolPanelTest, ActionsOfAPanelThatIsGoneDoNothing) {
  meusePoints();
  auto p = panel(Kind::clip);
  const Node nodes = render(*p);
  std::weak_ptr<DataToolPanel> weak = p;
  p.reset();
  // The drawn nodes and their actions are still around, so this holds only if none of them owns
  // the panel.
  EXPECT_TRUE(weak.expired());
  // fire succeeds, since the actions are still registered; each finds the panel gone when it locks
  // its weak pointer and returns without touching it.
  EXPECT_TRUE(fire(control(nodes, panelText("layer.ae5e58")), 1));
  EXPECT_TRUE(fire(nodeWith(nodes, "id", "data:xmin"), "1"));
  EXPECT_TRUE(fire(nodeWith(nodes, "id", "run"), nullptr));
  // Still the one layer from the start: the run button added no output.
  EXPECT_TRUE(document().layers().size() == 1);
}

TEST_F(DataToolPanelTest, TheCalculatorNoteShowsBareOnlyNamesTheLexerReadsAsOneName) {
  // The left name is the field's, the right one what the note shows. The bare ones cover a leading
  // point or underscore, digits after the start, letters beyond ASCII and "And", which differs
  // from the reserved word by its case. The quoted ones cover reserved words, blanks, operators, a
  // leading digit, a point before a digit and the empty name.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"zinc", "zinc"},         {"dist.m", "dist.m"},   {"_a", "_a"},           {"点位", "点位"},
      {".tmp", ".tmp"},         {"x_2", "x_2"},         {"2x", "`2x`"},         {"a b", "`a b`"},
      {"and", "`and`"},         {"NA", "`NA`"},         {"pi", "`pi`"},         {".5x", "`.5x`"},
      {"TRUE", "`TRUE`"},       {"not", "`not`"},       {"a-b", "`a-b`"},       {"", "``"},
      {"And", "And"},           {".", "."},             {"x²", "x²"},
  };
  for (const auto& [field, shown] : table) {
    EXPECT_EQ(DataToolPanel::expressionName(field), shown) << field;
    // Only bare names go on to the lexer, which must give back one name token with the same text
    // and a single token after it. A change to what the lexer takes for a name has to be matched
    // in expressionName.
    if (shown.front() == '`') continue;
    const auto lexed = toolkit::ExpressionLexer::tokens(shown);
    ASSERT_EQ(lexed.size(), 2u) << field;
    EXPECT_EQ(lexed[0].token, toolkit::Token::makeName(field)) << field;
  }

  auto points = meusePoints();
  auto p = panel(Kind::calculate);
  p->layerID = points->id();
  // Finds the first small note. buildCalculate draws the field list before the note on operators,
  // which has the same style, so the order matters here.
  const Node note = nodeWith(render(*p), "style", "small-note");
  const std::string text = note["text"];
  ASSERT_EQ(text.rfind(panelText("numeric_fields.b222d8"), 0), 0u) << text;
  const std::string list = text.substr(panelText("numeric_fields.b222d8").size());
  EXPECT_EQ(list.rfind("x, y, cadmium, copper, lead, zinc, elev, dist, om, ", 0), 0u) << list;
  // Holds when ", dist.m" ends the list: the distance from its last occurrence to the end is then
  // its own length, 8 characters.
  EXPECT_EQ(list.size() - list.rfind(", dist.m"), std::string(", dist.m").size()) << list;
  EXPECT_EQ(list.find("landuse"), std::string::npos);
}

}  // namespace
}  // namespace kestrow::app
