// Runs of the data tools panel on real data, driven as the host drives it:
// the form filled through its actions, the run button fired, the written
// GeoPackage read back with ogrinfo and GDAL, the new layer on the map and
// the status line; the form's checks in order with both texts; the default
// output names.
#include "app/data_tool_panel.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <set>

#include "app/testing_data_tool_panel.h"
#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "property.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using Kind = DataToolPanel::Kind;
using testing::control;
using testing::items;
using testing::nodeWith;
using testing::panelText;
using toolkit::JSONValue;
using toolkit::Language;

// The count starts at -1, so a run of ogrinfo that printed no count line cannot pass for an empty
// layer, whose count is 0.
struct Summary {
  std::int64_t features = -1;
  std::vector<std::string> fields;  // in file order
};

// What ogrinfo reports of the file's only layer.
Summary ogrinfo(const fs::path& file) {
  // -al takes in the layer without naming it, and -so leaves the features themselves out, so the
  // parser below meets header lines only.
  const auto out = data::testing::runProgram({"/usr/bin/ogrinfo", "-ro", "-so", "-al", file.string()});
  EXPECT_EQ(out.exitCode, 0) << file;
  Summary s;
  std::istringstream lines(out.out);
  std::string line;
  bool inFields = false;
  while (std::getline(lines, line)) {
    // 15 is the length of "Feature Count: ", so the rest of the line is the bare number: "Feature
    // Count: 155" gives 155.
    if (line.rfind("Feature Count: ", 0) == 0) s.features = std::stoll(line.substr(15));
    // Field lines are told apart by their place, after this line. Earlier lines such as "Geometry:
    // Point" also hold ": " and would otherwise be taken for fields.
    if (line.rfind("Geometry Column = ", 0) == 0) {
      inFields = true;
      continue;
    }
    // The name ends at the first ": ", so "zinc: Integer (0.0)" gives "zinc". File order is kept,
    // because the raster and join tests compare positions.
    if (inFields && line.find(": ") != std::string::npos) s.fields.push_back(line.substr(0, line.find(": ")));
  }
  return s;
}

// The points of the file's first layer in feature order.
std::vector<std::pair<double, double>> points(const fs::path& file) {
  auto ds = data::GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  EXPECT_TRUE(ds);
  std::vector<std::pair<double, double>> out;
  // EXPECT_TRUE records a failure but does not leave the function, so this return keeps a null
  // dataset away from the GDAL calls below.
  if (!ds) return out;
  OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    // GDAL hands the feature over to the caller to destroy. The handle owns it for one turn of the
    // loop, and g belongs to the feature, so g must not be used after that turn.
    data::FeatureHandle feature(f);
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    out.emplace_back(OGR_G_GetX(g, 0), OGR_G_GetY(g, 0));
  }
  return out;
}

// The values of one field as doubles, in feature order. A file that does not open gives an empty
// vector and no failure here, so callers compare the whole vector or check its size first.
std::vector<double> column(const fs::path& file, const std::string& field) {
  auto ds = data::GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  std::vector<double> out;
  if (!ds) return out;
  OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
  const int index = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), field.c_str());
  EXPECT_GE(index, 0) << field;
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    data::FeatureHandle feature(f);
    out.push_back(OGR_F_GetFieldAsDouble(f, index));
  }
  return out;
}

// The helpers render the panel anew and fire on the node found in that render, so a step meets the
// form as the steps before it left it, with whatever repairs the render made to the picks. An
// ASSERT inside a helper ends the helper, not the test that called it.
class DataToolRunTest : public testing::DataToolPanelFixture {
 protected:
  // Puts the points on the map straight from the CSV, without a panel, so `finished` stays empty
  // and counts the results of runs alone.
  std::shared_ptr<data::Layer> meusePoints() { return addCSVPoints(copied("meuse.csv"), "x", "y", "EPSG:28992"); }

  // Picks the layer of that name in the pop-up under the label.
  void choose(DataToolPanel& p, const std::string& label, const std::string& name) {
    // The action takes the position of the item, not its name, and takes it as a double: among the
    // items "a", "b", "c", choosing "c" fires 2.0. A name that is not listed stops here, before an
    // index past the end is sent.
    const Node popup = control(render(p), label);
    const auto names = items(popup);
    const auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    ASSERT_TRUE(fire(popup, static_cast<double>(at - names.begin())));
  }
  // Text fields carry the id "data:" plus the same key that the panel's `text` map uses, so "crs"
  // is found as "data:crs" here and set as text["crs"] where a test bypasses the form.
  void type(DataToolPanel& p, const std::string& key, const std::string& value) {
    ASSERT_TRUE(fire(nodeWith(render(p), "id", "data:" + key), value));
  }
  void press(DataToolPanel& p) { ASSERT_TRUE(fire(nodeWith(render(p), "id", "run"), nullptr)); }
  Node statusLine(DataToolPanel& p) { return testing::status(render(p)); }

  // onFinished counted per panel.
  void count(DataToolPanel& p) {
    // The callback writes into the fixture, so panels of one test that are counted share one list
    // and the indexes run on across them. It captures the fixture itself, which therefore has to
    // outlive the panel; panels held in a test's locals meet this.
    p.onFinished = [this](const std::shared_ptr<data::Layer>& layer) { finished.push_back(layer); };
  }
  // The layers handed over by successful runs, oldest first. A refused run adds nothing, which is
  // how the tests below tell that it stopped.
  std::vector<std::shared_ptr<data::Layer>> finished;
};

// The status text has a form of its own for a count of one, "1 feature". Chinese uses the same
// wording for both, so what is checked there is that the singular text is translated too.
TEST_F(DataToolRunTest, OneFeatureIsCountedInTheSingular) {
  auto p = panel(Kind::csvToPoints);
  const fs::path csv = files() / "one.csv";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before its path is given to the form.
  std::ofstream(csv) << "x,y,v\n181072,333611,1\n";
  ASSERT_TRUE(fire(control(render(*p), panelText("csv.88c8db")), csv.string()));
  type(*p, "crs", "EPSG:28992");
  press(*p);
  EXPECT_EQ(statusLine(*p)["text"], "Done: 1 feature → one_points.gpkg") << p->statusText;
  // The Chinese text is rendered from its key and not by a second run, which would find the name
  // taken and write one_points-2.gpkg.
  EXPECT_EQ(toolkit::L("morvex.datatoolpanel.done_feature.3b7f21", {{"lastPathComponent", "one_points.gpkg"}})
                .render(toolkit::Language::zhHans()),
            "完成：1 个要素 → one_points.gpkg");
}

// Follows one form through many runs. The panel keeps its inputs between them, so only the name
// changes, and the expected file and layer counts build up from block to block: a run inserted
// here shifts the later suffixes and totals.
TEST_F(DataToolRunTest, CSVPointsByPathWriteIntoTheDataFolderAndASecondRunTakesAFreeName) {
  auto p = panel(Kind::csvToPoints);
  count(*p);
  const fs::path csv = copied("meuse.csv");
  ASSERT_TRUE(fire(control(render(*p), panelText("csv.88c8db")), csv.string()));
  // Choosing the file is enough to have the x and y columns proposed; the test has picked neither.
  EXPECT_EQ(p->picks["x"], "x");
  EXPECT_EQ(p->picks["y"], "y");
  type(*p, "crs", "EPSG:28992");
  EXPECT_EQ(nodeWith(render(*p), "id", "data:name")["placeholder"], "meuse_points");
  press(*p);
  Node status = statusLine(*p);
  EXPECT_EQ(status["style"], "note");
  EXPECT_EQ(status["text"], "Done: 155 features → meuse_points.gpkg");
  const auto written = ogrinfo(dataFolder() / "meuse_points.gpkg");
  EXPECT_EQ(written.features, 155);
  // The join test relies on the same number: it looks for the fields it added from index 14 on.
  EXPECT_EQ(written.fields.size(), 14u);
  ASSERT_EQ(finished.size(), 1u);
  ASSERT_EQ(document().layers().size(), 1u);
  // The new layer goes to the front of the document's list, and it is the same object that
  // onFinished received, not a second reading of the file.
  EXPECT_EQ(document().layers().front(), finished[0]);
  EXPECT_EQ(finished[0]->source(), dataFolder() / "meuse_points.gpkg");
  ASSERT_TRUE(finished[0]->vector());
  EXPECT_EQ(finished[0]->vector()->features().size(), 155u);
  EXPECT_EQ(finished[0]->crs()->epsg, 28992);

  // The form keeps its inputs; the same run writes a second file.
  Language::setCurrent(Language::zhHans());
  // The language is a global setting, so it is put back to English two lines down; without that
  // the English texts expected later, here and in other tests, would not match.
  press(*p);
  EXPECT_EQ(statusLine(*p)["text"], "完成：155 个要素 → meuse_points-2.gpkg");
  Language::setCurrent(Language::en());
  EXPECT_EQ(ogrinfo(dataFolder() / "meuse_points-2.gpkg").features, 155);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(document().layers().size(), 2u);

  // An empty name gives the default; a typed name is kept as it was typed,
  // and one with blanks at its ends is refused, not trimmed into another.
  type(*p, "name", "");
  // The two earlier files keep their names and the free suffix moves on to -3; an existing output
  // is not overwritten.
  press(*p);
  EXPECT_EQ(statusLine(*p)["text"], "Done: 155 features → meuse_points-3.gpkg");
  type(*p, "name", "  zinc points\t");
  press(*p);
  // The message makes the blanks visible: each space is shown as ␣ and the tab as ⇥, so "  zinc
  // points" and a tab read as "␣␣zinc points⇥".
  EXPECT_EQ(statusLine(*p)["text"],
            toolkit::L("toolkit.savepath.the_name_has_blank_at_an_end.5d21a8", {{"name", "␣␣zinc points⇥"}}).text());
  // Guards against a silent trim, which would have written the file under the cleaned name.
  EXPECT_FALSE(fs::exists(dataFolder() / "zinc points.gpkg"));
  type(*p, "name", "zinc points");
  press(*p);
  EXPECT_EQ(statusLine(*p)["text"], "Done: 155 features → zinc points.gpkg");
  // Three runs under the default name and one as "zinc points" make four; the refused name added
  // none.
  EXPECT_EQ(finished.size(), 4u);
  // Blanks alone, line breaks and the ideographic space too, are no name: the
  // name was replaced by the default without a word. Each is refused as a
  // save refuses it, and nothing is written.
  for (const auto& [blank, shown] : std::vector<std::pair<std::string, std::string>>{
           {"   ", "␣␣␣"}, {"\n", "\\u000A"}, {" \r\n\t", "␣\\u000D\\u000A⇥"}, {"\u2028", "\\u2028"}, {"\u3000", "\\u3000"}}) {
    type(*p, "name", blank);
    press(*p);
    EXPECT_EQ(statusLine(*p)["text"], toolkit::L("toolkit.savepath.the_name_is_only_blank.9e52c3", {{"name", shown}}).text())
        << shown;
  }
  EXPECT_EQ(finished.size(), 4u);
  // Path parts in a typed name never lead out of the data folder, and a
  // leading dot (which GDAL refuses in a layer name) becomes "_".
  for (const std::string named : {"../up", "/abs/x", "sub/dir", "C:\\x", "..", ".", "x.gpkg/.."}) {
    // Unlike a blank name, a name with path parts is not refused: the run goes through under a
    // changed name, and the sweep over the folder below checks which one.
    type(*p, "name", named);
    press(*p);
    const std::string text = statusLine(*p)["text"];
    // rfind with position 0 tests for a prefix. The file name is left out of the comparison, as it
    // differs for each typed name.
    EXPECT_EQ(text.rfind("Done: 155 features → ", 0), 0u) << named << ": " << text;
    EXPECT_EQ(text.find("GDAL"), std::string::npos) << named << ": " << text;
  }
  // Looks at what is really in the folder, so a file under an unforeseen name fails the test even
  // if the status line looked right.
  for (const auto& entry : fs::directory_iterator(dataFolder())) {
    const std::string file = entry.path().filename().string();
    // Separators, the drive colon and leading dots each become one "_": "../up" turns its three
    // characters into "___up". Dots further in stay, so "x.gpkg/.." becomes "x.gpkg_..", and with
    // the extension added "x.gpkg_...gpkg".
    static const std::set<std::string> pathParts = {"___up.gpkg", "_abs_x.gpkg", "sub_dir.gpkg", "C__x.gpkg",
                                                    "__.gpkg",   "_.gpkg",      "x.gpkg_...gpkg"};
    EXPECT_TRUE(file.starts_with("meuse_points") || file == "zinc points.gpkg" || pathParts.contains(file)) << file;
    if (file.starts_with("meuse_points")) {
      EXPECT_EQ(ogrinfo(entry.path()).features, 155) << file;
    }
  }
  // The four earlier results plus one for each of the seven names with path parts.
  EXPECT_EQ(finished.size(), 11u);
}

// Checks the written coordinates against an independent run of the cs2cs program, after making the
// source layer with the points tool itself.
TEST_F(DataToolRunTest, ReprojectionToWGS84MatchesCs2cs) {
  auto csv = panel(Kind::csvToPoints);
  count(*csv);
  csv->csvFile = copied("meuse.csv");
  // Here the panel is filled through its members and not its actions. Setting csvFile alone
  // proposes no columns; loadColumns does, and without it the run would stop at the missing x
  // column.
  csv->loadColumns(*csv->csvFile);
  csv->text["crs"] = "EPSG:28992";
  csv->run();
  ASSERT_EQ(finished.size(), 1u) << csv->statusText;

  auto p = panel(Kind::reproject);
  count(*p);
  choose(*p, panelText("layer.ae5e58"), "meuse_points");
  const Node from = nodeWith(render(*p), "style", "small-note");
  // The form shows the system that the chosen layer is in, so the user sees both ends of the
  // conversion before running it.
  EXPECT_EQ(from["text"], panelText("from.134bdd") + finished[0]->crs()->label());
  type(*p, "crs", "EPSG:4326");
  // The EPSG code of the typed target goes into the name in lower case and without its colon:
  // "EPSG:4326" adds "_epsg4326".
  EXPECT_EQ(p->defaultName(), "meuse_points_epsg4326");
  press(*p);
  EXPECT_EQ(statusLine(*p)["text"], "Done: 155 features → meuse_points_epsg4326.gpkg") << p->statusText;
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[1]->crs()->epsg, 4326);
  const fs::path out = dataFolder() / "meuse_points_epsg4326.gpkg";
  EXPECT_EQ(ogrinfo(out).features, 155);

  // cs2cs answers latitude first for EPSG:4326.
  std::vector<double> x, y;
  data::testing::readXY(*csv->csvFile, x, y);
  std::ostringstream lines;
  // A stream prints six significant digits by default, which holds whole metres such as 181072 and
  // 333611 exactly. Input with decimals would be rounded here and the comparison would need a
  // higher precision.
  for (std::size_t i = 0; i < x.size(); ++i) lines << x[i] << " " << y[i] << "\n";
  project::testing::writeBytes(files() / "rd.txt", lines.str());
  // Twelve decimals keep the rounding of the printed text far below the tolerance of 1e-9 used in
  // the comparison.
  const auto converted = data::testing::runProgram(
      {"/usr/bin/cs2cs", "-f", "%.12f", "EPSG:28992", "EPSG:4326", (files() / "rd.txt").string()});
  ASSERT_EQ(converted.exitCode, 0);
  std::istringstream rows(converted.out);
  const auto written = points(out);
  // Must hold before the loop, which indexes the written points and reads one cs2cs row for each
  // of them.
  ASSERT_EQ(written.size(), x.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    double lat = 0, lon = 0;
    rows >> lat >> lon;
    std::string height;
    // Each output row ends in a height. It has to be read past, or the next row's latitude would
    // be taken from it and all later rows would be shifted.
    rows >> height;
    // The file has longitude in x and latitude in y, the reverse of the order cs2cs prints, hence
    // the crossed pairs. 1e-9 degrees is about a tenth of a millimetre on the ground.
    EXPECT_NEAR(written[i].first, lon, 1e-9) << i;
    EXPECT_NEAR(written[i].second, lat, 1e-9) << i;
  }
}

// The stack follows the user's ticks, not the map's order (newest first):
// sda's cross-validation depends on the order of the variables.
TEST_F(DataToolRunTest, RasterGridTakesTheChosenRasterFirstThenTheTickedOnesInTheirTickOrderOnce) {
  // Three columns by two rows is small enough to list the cells by hand, and the unequal sides
  // would show rows and columns mixed up.
  data::testing::RasterSpec spec;
  spec.width = 3;
  spec.height = 2;
  auto a =
      addRaster(data::testing::writeTiff(files() / "elev.tif", spec, [](int, int c, int r) { return 10 * r + c; }));
  addRaster(data::testing::writeTiff(files() / "slope.tif", spec, [](int, int c, int) { return 0.5 * c; }));
  addRaster(data::testing::writeTiff(files() / "wet.tif", spec, [](int, int, int r) { return r + 100; }));
  // Cell values row by row from the first row. For elev the value is 10 * r + c, so row 1, column
  // 2 gives 12 as the last entry; slope varies by column alone and wet by row alone, so a wrong
  // traversal shows in at least one of them.
  const std::map<std::string, std::vector<double>> columns = {
      {"elev", {0, 1, 2, 10, 11, 12}}, {"wet", {100, 100, 100, 101, 101, 101}}, {"slope", {0, 0.5, 1, 0, 0.5, 1}}};
  // `ticks` are the clicks in the order they are made, with the new state of the box; `fields` is
  // the order of the fields expected in the file.
  struct Case {
    std::vector<std::pair<std::string, bool>> ticks;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      // Ticked before the grid is chosen: every raster, the later grid among them.
      {{{"elev", true}, {"slope", true}, {"wet", true}}, {"elev", "slope", "wet"}},
      {{{"wet", true}, {"slope", true}}, {"elev", "wet", "slope"}},
      {{{"slope", true}, {"wet", true}}, {"elev", "slope", "wet"}},
      // Ticked off and on again: last.
      {{{"slope", true}, {"wet", true}, {"slope", false}, {"slope", true}}, {"elev", "wet", "slope"}},
      {{{"slope", true}, {"slope", true}}, {"elev", "slope"}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto p = panel(Kind::rasterToGrid);
    count(*p);
    for (const auto& [name, on] : cases[k].ticks) {
      // The boxes are fired before the grid raster is chosen, so the choice has to cope with a
      // raster that is already ticked: elev must end up first and must not appear twice.
      ASSERT_TRUE(fire(nodeWith(render(*p), "text", name), on)) << name;
    }
    choose(*p, panelText("grid_from.171915"), "elev");
    EXPECT_EQ(p->layerID, a->id());
    EXPECT_EQ(p->defaultName(), "elev_grid");
    // A name for each case keeps the outputs apart; under the default they would be elev_grid,
    // elev_grid-2 and so on, and the file to read back would depend on the order of the cases.
    p->text["name"] = "grid" + std::to_string(k);
    press(*p);
    EXPECT_EQ(statusLine(*p)["style"], "note") << p->statusText;
    const fs::path out = dataFolder() / ("grid" + std::to_string(k) + ".gpkg");
    const auto written = ogrinfo(out);
    EXPECT_EQ(written.features, 6);
    EXPECT_EQ(written.fields, cases[k].fields) << k;
    // Exact equality is fair here: whole numbers and halves of this size are stored without
    // rounding.
    for (const auto& field : cases[k].fields) EXPECT_EQ(column(out, field), columns.at(field)) << field;
    ASSERT_EQ(finished.size(), k + 1);
    // `finished` grows by one for each case, so index k is this case's layer, and it must be at
    // the front of the map's list.
    EXPECT_EQ(document().layers().front(), finished[k]);
  }
}

// Runs the same form three times: with the field boxes untouched, with one switched off, and with
// the table changed on disk under it.
TEST_F(DataToolRunTest, JoinWithTwoOfThreeTableFieldsAndADuplicateKeyRefused) {
  auto meuse = meusePoints();
  const fs::path table = files() / "flooding.csv";
  project::testing::writeBytes(table,
                               "ffreq,label,depth,code\n"
                               "1,often,2.5,A\n"
                               "2,sometimes,1.5,B\n"
                               "3,rare,0.5,C\n");
  auto p = panel(Kind::join);
  count(*p);
  choose(*p, panelText("layer.ae5e58"), "meuse");
  // The key list is made of the chosen layer's fields, so the layer has to come first.
  choose(*p, panelText("key_field.46c17c"), "ffreq");
  ASSERT_TRUE(fire(control(render(*p), panelText("table.645e7a")), table.string()));
  // No check box switched yet: every field of the table but its key.
  press(*p);
  auto written = ogrinfo(dataFolder() / "meuse_join.gpkg");
  EXPECT_EQ(written.features, 155);
  // The layer's own 14 fields come first and the table's fields follow in the table's order. The
  // table's key is left out, since the layer already has that column.
  EXPECT_EQ(std::vector<std::string>(written.fields.begin() + 14, written.fields.end()),
            (std::vector<std::string>{"label", "depth", "code"}));

  // With the first switch the panel goes from "the whole table but its key" to an explicit set:
  // what was on before minus the one switched off, which leaves label and depth.
  ASSERT_TRUE(fire(nodeWith(render(*p), "text", "code"), false));
  EXPECT_EQ(p->picks["tableKey"], "ffreq");  // repaired by the render
  EXPECT_EQ(p->joinFields, (std::set<std::string>{"label", "depth"}));
  press(*p);
  const Node status = statusLine(*p);
  EXPECT_EQ(status["style"], "note");
  // The join adds a second line with the number of matches. The count in the first line is that of
  // the layer, as features without a match are kept too.
  EXPECT_EQ(status["text"], "Done: 155 features → meuse_join-2.gpkg\n155 of 155 features matched a row of the table.");
  written = ogrinfo(dataFolder() / "meuse_join-2.gpkg");
  EXPECT_EQ(written.features, 155);
  ASSERT_EQ(written.fields.size(), 16u);
  EXPECT_EQ(written.fields[14], "label");
  EXPECT_EQ(written.fields[15], "depth");
  ASSERT_EQ(finished.size(), 2u);

  // The file is rewritten in place and not chosen again, so the refusal shows that a run reads the
  // table afresh instead of using what the form read earlier. Key 1 now stands in the first and
  // the third row.
  project::testing::writeBytes(table, "ffreq,label,depth,code\n1,often,2.5,A\n2,sometimes,1.5,B\n1,again,0,D\n");
  press(*p);
  EXPECT_EQ(statusLine(*p)["style"], "red");
  EXPECT_EQ(statusLine(*p)["text"],
            "The key 1 appears more than once in the field “ffreq” of the table “flooding”; the table’s keys must be "
            "unique.");
  EXPECT_EQ(finished.size(), 2u);
  // The source layer and the two good joins; the refused run leaves neither a layer nor a file
  // behind.
  EXPECT_EQ(document().layers().size(), 3u);
  EXPECT_FALSE(fs::exists(dataFolder() / "meuse_join-3.gpkg"));
}

// Compares the results with values computed outside the program, then checks that a faulty
// expression is refused in both languages and adds no layer.
TEST_F(DataToolRunTest, CalculatorMatchesPythonAndShowsExpressionFaultsWithTheirColumn) {
  auto meuse = meusePoints();
  auto p = panel(Kind::calculate);
  count(*p);
  choose(*p, panelText("layer.ae5e58"), "meuse");
  type(*p, "field", "lz");
  type(*p, "expr", "log10(zinc) * 2");
  // The default name ends in the name of the new field, so several calculations on one layer are
  // told apart by their files.
  EXPECT_EQ(p->defaultName(), "meuse_lz");
  press(*p);
  EXPECT_EQ(statusLine(*p)["text"], "Done: 155 features → meuse_lz.gpkg");
  const auto summary = ogrinfo(dataFolder() / "meuse_lz.gpkg");
  EXPECT_EQ(summary.features, 155);
  ASSERT_FALSE(summary.fields.empty());
  EXPECT_EQ(summary.fields.back(), "lz");
  const auto lz = column(dataFolder() / "meuse_lz.gpkg", "lz");
  // Python 3: [repr(math.log10(float(r["zinc"])) * 2) for r in csv.DictReader(open("meuse.csv"))]
  std::ifstream expected(KESTROW_SOURCE_DIR "/bridge/app/testdata/meuse_log10_zinc_python.txt");
  std::vector<double> python;
  // Reading stops at the first thing that is not a number, so a damaged reference file gives a
  // short list, which the size check below catches.
  for (double v; expected >> v;) python.push_back(v);
  ASSERT_EQ(python.size(), 155u);
  ASSERT_EQ(lz.size(), python.size());
  // The tolerance is relative, a few units of double rounding: for zinc of 1000 the value is 6 and
  // the allowed difference 6e-15. It works because these values are positive.
  for (std::size_t i = 0; i < lz.size(); ++i) EXPECT_NEAR(lz[i], python[i], 1e-15 * python[i]) << i;
  ASSERT_EQ(finished.size(), 1u);

  // Columns count from 1. "log10(zinc *" has 12 characters and the missing operand is noticed
  // after the last, so the fault is at column 13. The tests compare the beginning of a message
  // only, so the rest may be worded freely.
  const std::vector<std::tuple<std::string, std::string, std::string>> faults = {
      {"log10(zinc *", "Column 13: ", "第 13 列："},
      {"landuse * 2", "The field “landuse” is not numeric: the expression needs numbers.",
       "字段“landuse”不是数值型：表达式需要数值。"},
  };
  for (const auto& [expression, en, zh] : faults) {
    SCOPED_TRACE(expression);
    type(*p, "expr", expression);
    press(*p);
    EXPECT_EQ(statusLine(*p)["style"], "red");
    EXPECT_EQ(statusLine(*p)["text"].get<std::string>().rfind(en, 0), 0u) << p->statusText;
    Language::setCurrent(Language::zhHans());
    // The run is repeated after the switch so that the message is made and shown in Chinese.
    press(*p);
    EXPECT_EQ(statusLine(*p)["text"].get<std::string>().rfind(zh, 0), 0u) << p->statusText;
    Language::setCurrent(Language::en());
  }
  EXPECT_EQ(finished.size(), 1u);
}

TEST_F(DataToolRunTest, ClipToTheLayersExtentAndByCountyPolygons) {
  auto meuse = meusePoints();
  auto p = panel(Kind::clip);
  count(*p);
  choose(*p, panelText("layer.ae5e58"), "meuse");
  // Fills the four extent fields from the layer, so the xmax typed next is the one bound that
  // cuts. The order matters: pressed afterwards, the button would replace the typed value.
  ASSERT_TRUE(fire(nodeWith(render(*p), "text", panelText("use_the_layer_s_extent.1516e0")), nullptr));
  type(*p, "xmax", "180000");
  press(*p);
  EXPECT_EQ(statusLine(*p)["style"], "note") << p->statusText;
  // Python: sum(float(r["x"]) <= 180000 for r in csv.DictReader(open("meuse.csv")))
  std::vector<double> x, y;
  data::testing::readXY(copied("meuse.csv"), x, y);
  // Counts with <=, so a point that lies right on the edge of the extent is expected to be kept.
  const auto west = std::count_if(x.begin(), x.end(), [](double v) { return v <= 180000; });
  EXPECT_EQ(statusLine(*p)["text"], "Done: " + std::to_string(west) + " features → meuse_clip.gpkg");
  EXPECT_EQ(ogrinfo(dataFolder() / "meuse_clip.gpkg").features, west);
  for (const auto& [px, py] : points(dataFolder() / "meuse_clip.gpkg")) EXPECT_LE(px, 180000);

  // Raleigh, Charlotte and Asheville lie in North Carolina; the other two not.
  const fs::path towns = files() / "towns.csv";
  // Atlantic lies in the sea and Richmond in Virginia, so three of the five rows are expected to
  // remain.
  project::testing::writeBytes(towns,
                               "lon,lat,town\n"
                               "-78.64,35.78,Raleigh\n"
                               "-74.00,34.00,Atlantic\n"
                               "-80.84,35.23,Charlotte\n"
                               "-77.44,37.54,Richmond\n"
                               "-82.55,35.60,Asheville\n");
  // The Dutch display cannot show North Carolina: a clip there is made
  // and listed, and said to be drawn nowhere until a system that shows it
  // is chosen; under one that does, it is a plain success.
  const auto clipTowns = [&] {
    auto townLayer = addCSVPoints(towns, "lon", "lat", "EPSG:4267");
    auto nc = addVector(copied("nc.gpkg"));
    auto q = panel(Kind::clip);
    count(*q);
    choose(*q, panelText("layer.ae5e58"), "towns");
    // The value 1 switches the form from the extent to the polygon layer, whose pop-up is used
    // next. EXPECT is used since ASSERT cannot leave a lambda that returns a string.
    EXPECT_TRUE(fire(control(render(*q), panelText("clip_to.86207e")), 1));
    choose(*q, panelText("polygons.e57d41"), "nc");
    press(*q);
    EXPECT_EQ(ogrinfo(dataFolder() / "towns_clip.gpkg").features, 3);
    EXPECT_EQ(document().layers().front(), finished.back());
    // The text is copied before the layers are removed, so it tells of the run and not of the
    // clean-up.
    const std::string said = statusLine(*q)["text"];
    // The lambda is called twice, so it leaves the map and the folder as it found them. A file
    // left behind would make the second run write towns_clip-2.gpkg and change the expected text.
    for (const auto& layer : {townLayer, nc, finished.back()}) app().removeLayer(layer);
    fs::remove(dataFolder() / "towns_clip.gpkg");
    return said;
  };
  // The first expected text depends on this display system, so the test pins it before the clip.
  ASSERT_EQ(document().displayCRS()->label(), "EPSG:28992 Amersfoort / RD New");
  EXPECT_EQ(clipTowns(), "Done: 3 features → towns_clip.gpkg\n“towns_clip”: all 3 of its features lie outside the area "
                         "this display system is used in: it stays on the list with nothing drawn, until a display "
                         "system that shows them is chosen.");
  EXPECT_EQ(finished.size(), 2u);
  // UTM zone 17N covers North Carolina, so the same clip now has something to draw and the second
  // line goes away.
  document().setDisplayCRSNow(*data::CRS::fromUserInput("EPSG:32617"), {}, {});
  EXPECT_EQ(clipTowns(), "Done: 3 features → towns_clip.gpkg");
  EXPECT_EQ(finished.size(), 3u);
}

// The order of the checks is pinned by filling a little more in each case: for the join, nothing,
// then the layer, then the key, then the table. The message must name the first thing still
// missing.
TEST_F(DataToolRunTest, ChecksInOrderWithBothTextsInRed) {
  auto meuse = meusePoints();
  const fs::path words = files() / "words.csv";
  project::testing::writeBytes(words, "name,kind\nelm,tree\n");
  const fs::path meuseCSV = copied("meuse.csv");
  // `fill` sets the panel's members directly, which allows states that the form itself would not
  // offer.
  struct Case {
    const char* name;
    Kind kind;
    std::function<void(DataToolPanel&)> fill;
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {"a new CSV form", Kind::csvToPoints, [](DataToolPanel&) {}, "Choose a CSV file.", "请选择一个 CSV 文件。"},
      {"a CSV without numeric columns", Kind::csvToPoints,
       [&](DataToolPanel& p) {
         p.csvFile = words;
         // The file has text columns only, so loading it proposes no x and the first column check
         // is the one that answers.
         p.loadColumns(words);
       },
       "Choose the x column.", "请选择 x 列。"},
      {"no y column", Kind::csvToPoints,
       [&](DataToolPanel& p) {
         // loadColumns is left out on purpose, as it would propose y as well and the check for y
         // could not be reached.
         p.csvFile = meuseCSV;
         p.picks["x"] = "x";
       },
       "Choose the y column.", "请选择 y 列。"},
      {"no layer to reproject", Kind::reproject, [](DataToolPanel&) {}, "Choose a layer.", "请选择一个图层。"},
      {"a removed layer", Kind::reproject,
       [&](DataToolPanel& p) {
         // A random id matches no layer on the map, which is the state a panel is in after its
         // layer was removed.
         p.layerID = data::UUID::random();
         p.text["crs"] = "EPSG:4326";
       },
       "Choose a layer.", "请选择一个图层。"},
      {"an empty target", Kind::reproject,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         // Blanks and line breaks alone count as no entry, so the message asks for a system
         // instead of calling the blanks unknown.
         p.text["crs"] = " \n";
       },
       "Enter the target coordinate system.", "请输入目标坐标系。"},
      {"an unknown target", Kind::reproject,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         // The message quotes the entry without the blanks around it.
         p.text["crs"] = " EPSG:999999 ";
       },
       "“EPSG:999999” is not a known coordinate system.", "“EPSG:999999”不是已知的坐标系。"},
      {"no grid raster", Kind::rasterToGrid, [](DataToolPanel&) {}, "Choose the raster that sets the grid.",
       "请选择确定网格的栅格。"},
      {"no layer to join", Kind::join, [](DataToolPanel&) {}, "Choose a layer.", "请选择一个图层。"},
      {"no key field", Kind::join, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "Choose the key field.",
       "请选择键字段。"},
      {"no table", Kind::join,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         p.picks["key"] = "ffreq";
       },
       "Choose the table.", "请选择表格。"},
      {"no table key", Kind::join,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         p.picks["key"] = "ffreq";
         p.csvFile = words;
       },
       "Choose the table’s key field.", "请选择表格的键字段。"},
      {"no layer to calculate on", Kind::calculate, [](DataToolPanel&) {}, "Choose a layer.", "请选择一个图层。"},
      {"no layer to clip", Kind::clip, [](DataToolPanel&) {}, "Choose a layer.", "请选择一个图层。"},
      {"no mask", Kind::clip,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         p.clipByLayer = true;
       },
       "Choose the polygon layer.", "请选择多边形图层。"},
      {"no extent", Kind::clip, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "Enter the extent as four numbers.",
       "请以四个数字输入范围。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A render repairs picks, so each language gets a panel of its own.
    for (const auto& [language, expected] : {std::pair{Language::en(), c.en}, std::pair{Language::zhHans(), c.zh}}) {
      Language::setCurrent(language);
      auto p = panel(c.kind);
      count(*p);
      c.fill(*p);
      // run() is called before the panel is rendered here, since a render may fill in the very
      // pick whose absence is being tested.
      p->run();
      const Node status = statusLine(*p);
      EXPECT_EQ(status["text"], expected);
      EXPECT_EQ(status["style"], "red");
    }
    Language::setCurrent(Language::en());
  }
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(document().layers().size(), 1u);
  // The data folder itself is not made until a run passes its checks, so a refused form leaves no
  // trace on disk.
  EXPECT_FALSE(fs::exists(dataFolder()));
}

TEST_F(DataToolRunTest, ExtentFieldsAcceptOnlyFiniteDecimalNumbers) {
  auto meuse = meusePoints();
  auto p = panel(Kind::clip);
  p->layerID = meuse->id();
  // Spaces, tabs and no-break spaces around the number are accepted, a line break is not. Values
  // that overflow a double, such as 1e999, are refused like inf and nan, and so are hexadecimal, a
  // decimal comma and digits of other scripts.
  const std::vector<std::pair<std::string, bool>> texts = {
      {" 5 ", true},  {"\t-5.25\u00a0", true}, {"1e5", true},     {".5", true},    {"5.", true},        {"+5", true},
      {"-0", true},   {"12abc", false},        {"", false},       {"  ", false},   {"inf", false},      {"-inf", false},
      {"nan", false}, {"1e999", false},        {"-1e999", false}, {"0x10", false}, {"1,5", false},      {"1e", false},
      {"+-1", false}, {"--1", false},          {"5\n", false},    {"1 2", false},  {"infinity", false}, {"٥", false},
  };
  for (const auto& [typed, accepted] : texts) {
    SCOPED_TRACE(typed);
    // The other three fields hold a valid number, so a refusal can come from the field under test
    // alone.
    for (const char* key : {"xmin", "ymin", "xmax", "ymax"}) p->text[key] = "1";
    for (const char* key : {"xmin", "ymin", "xmax", "ymax"}) {
      p->text[key] = typed;
      bool threw = false;
      try {
        // Builds the job without running it. The bounds are not compared at this stage: "1e5" is
        // accepted as xmin while xmax is 1.
        p->job();
      } catch (const data::DataToolError& e) {
        threw = true;
        EXPECT_EQ(e.message().en(), "Enter the extent as four numbers.");
      }
      EXPECT_EQ(threw, !accepted) << key;
      // Put back before the next key, or two fields at once would hold the text under test.
      p->text[key] = "1";
    }
  }
}

// Text and style of the status line are cleared and set separately, and this pins what remains of
// a failure at each step.
TEST_F(DataToolRunTest, AFailureStaysRedWhenALayerIsChosenAndTheNextRunSetsBoth) {
  auto meuse = meusePoints();
  auto p = panel(Kind::calculate);
  count(*p);
  press(*p);
  EXPECT_EQ(statusLine(*p)["style"], "red");
  choose(*p, panelText("layer.ae5e58"), "meuse");
  Node status = statusLine(*p);
  // Choosing a layer empties the text but leaves the style red. With no text nothing is shown in
  // it, and the next run sets both again.
  EXPECT_EQ(status["text"], "");
  EXPECT_EQ(status["style"], "red");
  type(*p, "field", "kzinc");
  type(*p, "expr", "zinc / 1000");
  press(*p);
  status = statusLine(*p);
  EXPECT_EQ(status["style"], "note");
  EXPECT_EQ(status["text"], "Done: 155 features → meuse_kzinc.gpkg") << p->statusText;
}

TEST_F(DataToolRunTest, FailuresShowTheirMessageWithoutFolders) {
  auto p = panel(Kind::csvToPoints);
  // The folders are cut out of the message and the file name stays, along with the words on both
  // sides of the path.
  p->fail(std::runtime_error("cannot open /home/ana/fieldwork/2024/soil.csv today"));
  EXPECT_EQ(p->statusText, "cannot open soil.csv today");
  EXPECT_EQ(p->statusStyle, "red");

  // An unreadable CSV leaves the form as it was and says so in red.
  const fs::path csv = copied("meuse.csv");
  p->csvFile = csv;
  p->loadColumns(csv);
  // Sets up a good file with a pick of its own, so that the checks below can show what the failed
  // load does to them.
  p->picks["x"] = "zinc";
  // The folder "sub" is not created, so the file cannot be opened.
  const fs::path gone = files() / "sub" / "gone.csv";
  ASSERT_TRUE(fire(control(render(*p), panelText("csv.88c8db")), gone.string()));
  EXPECT_EQ(p->statusStyle, "red");
  EXPECT_FALSE(p->statusText.empty());
  EXPECT_EQ(p->statusText.str().find(files().string()), std::string::npos) << p->statusText;
  ASSERT_TRUE(p->csvInfo);
  // The failed load is recorded with its path, a refusal and no columns, so the form can tell
  // "could not be read" from "not read yet".
  EXPECT_EQ(p->csvInfo->url, gone);
  ASSERT_TRUE(p->csvInfo->refusal);
  EXPECT_TRUE(p->csvInfo->columns.empty());
  // The form moves on to the new path although it could not be read, and the x pick is dropped
  // because it named a column of the earlier file.
  EXPECT_EQ(p->csvFile, gone);
  EXPECT_FALSE(p->picks.count("x"));
  // The form says why in place of the columns, and waits on nothing; the
  // reason stays there once the status has moved on.
  const std::string reason = p->statusText;
  // Clears the status line first, so that the reason found in the render below can come only from
  // the form's own place for it.
  p->statusText.clear();
  const Node form = render(*p);
  // nodeWith gives a null node when nothing matches, so this says that the form no longer claims
  // to be reading the columns.
  EXPECT_TRUE(nodeWith(form, "text", panelText("reading_the_columns.b71c6c")).is_null());
  EXPECT_FALSE(nodeWith(form, "text", reason).is_null()) << reason;
}

TEST_F(DataToolRunTest, DefaultNames) {
  auto meuse = meusePoints();
  struct Case {
    Kind kind;
    std::function<void(DataToolPanel&)> fill;
    std::string name;
  };
  // The name is the source's name plus a suffix for the tool. The CSV paths here need not exist,
  // as only the path is used, and only the last extension goes: "soil.2024.csv" gives
  // "soil.2024_points". Without a layer, or with an id that matches none, the part before the
  // suffix is empty.
  const std::vector<Case> cases = {
      {Kind::csvToPoints, [](DataToolPanel&) {}, "csv_points"},
      {Kind::csvToPoints, [](DataToolPanel& p) { p.csvFile = "/somewhere/meuse.csv"; }, "meuse_points"},
      {Kind::csvToPoints, [](DataToolPanel& p) { p.csvFile = "/somewhere/soil.2024.csv"; }, "soil.2024_points"},
      {Kind::csvToPoints, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "csv_points"},
      {Kind::reproject, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "meuse_reprojected"},
      {Kind::reproject,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         p.text["crs"] = " EPSG:4326 ";
       },
       "meuse_epsg4326"},
      {Kind::reproject,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         // A definition without an EPSG code, like one that is not understood at all, falls back
         // to "_reprojected", so the name can be shown while the user is still typing.
         p.text["crs"] = "+proj=tmerc +lat_0=52 +lon_0=5.5 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs";
       },
       "meuse_reprojected"},
      {Kind::reproject,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         p.text["crs"] = "no such system";
       },
       "meuse_reprojected"},
      {Kind::reproject, [](DataToolPanel& p) { p.text["crs"] = "EPSG:3857"; }, "_epsg3857"},
      {Kind::rasterToGrid, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "meuse_grid"},
      {Kind::rasterToGrid, [](DataToolPanel&) {}, "_grid"},
      {Kind::join, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "meuse_join"},
      {Kind::calculate,
       [&](DataToolPanel& p) {
         p.layerID = meuse->id();
         p.text["field"] = "lz";
       },
       "meuse_lz"},
      {Kind::calculate, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "meuse_calc"},
      {Kind::calculate, [&](DataToolPanel& p) { p.text["field"] = "lz"; }, "_lz"},
      {Kind::clip, [&](DataToolPanel& p) { p.layerID = meuse->id(); }, "meuse_clip"},
      {Kind::clip, [&](DataToolPanel& p) { p.layerID = data::UUID::random(); }, "_clip"},
  };
  for (const auto& c : cases) {
    auto p = panel(c.kind);
    c.fill(*p);
    // Asked before the render, which may repair picks, and then compared with the placeholder, so
    // the name shown is the one a run with an empty name field would take.
    EXPECT_EQ(p->defaultName(), c.name) << DataToolPanel::rawValue(c.kind);
    EXPECT_EQ(nodeWith(render(*p), "id", "data:name")["placeholder"], c.name);
  }
}

}  // namespace
}  // namespace kestrow::app

namespace kestrow::app {
namespace {

// Features of the file's first layer, and those of them with a shape.
std::pair<std::int64_t, std::int64_t> featuresAndShapes(const fs::path& file) {
  auto ds = data::GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  EXPECT_TRUE(ds) << file;
  std::pair<std::int64_t, std::int64_t> n{0, 0};
  if (!ds) return n;
  OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    data::FeatureHandle feature(f);
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    ++n.first;
    // A missing geometry and an empty one both count as no shape. The comparison adds 0 or 1, and
    // the null test comes first so that OGR_G_IsEmpty does not get a null.
    n.second += g != nullptr && !OGR_G_IsEmpty(g);
  }
  return n;
}

// The ids of a written layer's features without a shape, in order.
std::vector<std::int64_t> shapelessIds(const fs::path& file) {
  auto ds = data::GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  std::vector<std::int64_t> ids;
  if (!ds) return ids;
  OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    data::FeatureHandle feature(f);
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    // Collects the feature's id in the file and not its position, because the status text names
    // features by that id.
    if (g == nullptr || OGR_G_IsEmpty(g)) ids.push_back(OGR_F_GetFID(f));
  }
  return ids;
}

// These tests rest on three outcomes of a run: "note" goes with "Done", "orange" with "Warning",
// where a file and a layer are still made, and "red" with a refusal that writes nothing.
class DataToolOutcomeTest : public DataToolRunTest {
 protected:
  // The CSV form filled with a file as the host fills it: the file chosen,
  // the columns the form proposes, then the run.
  Node pointsFrom(DataToolPanel& p, const fs::path& csv, const std::optional<std::string>& crs = std::nullopt) {
    EXPECT_TRUE(fire(control(render(p), panelText("csv.88c8db")), csv.string()));
    // Without a system the form's own proposal is left in place, which is part of what the callers
    // test.
    if (crs) type(p, "crs", *crs);
    press(p);
    return statusLine(p);
  }
  std::string firstLine(const Node& status) {
    const std::string text = status["text"];
    // Notes follow the first line after a line break. Without one, find gives npos and the whole
    // text is returned.
    return text.substr(0, text.find('\n'));
  }
};

// The points tool reads coordinates as the add does: the usual headers of
// both languages name x and y, one column is never both, a column of words
// (degrees, minutes and seconds written out) gives no coordinates, and
// latitudes taken for x are said to look swapped.
TEST_F(DataToolOutcomeTest, CSVPointsTakeTheColumnsAndChecksOfTheAdd) {
  struct Case {
    std::string file, rows;
    std::optional<std::string> crs;  // none: as the form proposes
    std::string x, y;                // the columns the form proposes
    std::string en, zh;              // the status line's first line
  };
  const std::string same = "“dms.csv” cannot take both x and y from the same column “elev_m”: the points would all "
                           "lie on one line. Choose two different columns for x and y.";
  // In dms.csv the degrees are text, so elev_m is the one numeric column and is proposed for both
  // x and y, which the run refuses. The other files have headers that are recognised in Chinese,
  // in different wordings.
  const std::vector<Case> cases = {
      {"dms.csv", "site,lat_dms,lon_dms,elev_m\nA,52°22'N,4°53'E,3\nB,51°55'N,4°28'E,0\nC,53°13'N,6°34'E,7\n",
       std::nullopt, "elev_m", "elev_m", same,
       "“dms.csv”不能从同一列“elev_m”同时读取 x 和 y：这样所有点都会落在一条直线上。请为 x 和 y 选择两个不同的列。"},
      {"cn.csv", "编号,经度,纬度\n1,116.40,39.90\n2,121.47,31.23\n3,113.26,23.13\n", std::nullopt, "经度", "纬度",
       "Done: 3 features → cn_points.gpkg", "完成：3 个要素 → cn_points.gpkg"},
      {"east.csv", "编号,东经,北纬\n1,116.40,39.90\n2,121.47,31.23\n", std::nullopt, "东经", "北纬",
       "Done: 2 features → east_points.gpkg", "完成：2 个要素 → east_points.gpkg"},
      {"xy.csv", "编号,X坐标,Y坐标\n1,440000,4420000\n2,450000,4430000\n", "EPSG:32650", "X坐标", "Y坐标",
       "Done: 2 features → xy_points.gpkg", "完成：2 个要素 → xy_points.gpkg"},
  };
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file + " " + language.code());
      Language::setCurrent(language);
      // Layers from earlier turns stay on the map, so the check compares with the count before
      // this run.
      const std::int64_t layers = static_cast<std::int64_t>(document().layers().size());
      const fs::path csv = files() / c.file;
      project::testing::writeBytes(csv, c.rows);
      auto p = panel(Kind::csvToPoints);
      const Node status = pointsFrom(*p, csv, c.crs);
      EXPECT_EQ(p->picks["x"], c.x);
      EXPECT_EQ(p->picks["y"], c.y);
      EXPECT_EQ(firstLine(status), language == Language::en() ? c.en : c.zh);
      // The outcome follows from the proposal: the same column twice is refused, two different
      // ones succeed.
      const bool done = c.x != c.y;
      EXPECT_EQ(status["style"], done ? "note" : "red");
      EXPECT_EQ(static_cast<std::int64_t>(document().layers().size()), layers + (done ? 1 : 0));
      if (!done) {
        // The form says why before the run.
        EXPECT_NO_THROW(nodeWith(render(*p), "text", toolkit::L("morvex.importer.the_file_needs_two_numeric.a49121").text()));
        continue;
      }
      const fs::path written = dataFolder() / (csv.stem().string() + "_points.gpkg");
      const auto [features, shapes] = featuresAndShapes(written);
      EXPECT_EQ(shapes, features);
      // Frees the name for the second language, which expects the same file name without a suffix.
      fs::remove(written);
    }
  }
  Language::setCurrent(Language::en());

  // Latitudes chosen for x in degrees.
  const fs::path swapped = files() / "swapped.csv";
  project::testing::writeBytes(swapped, "lat,lon,v\n39.9,116.4,1\n31.2,121.5,2\n");
  auto p = panel(Kind::csvToPoints);
  ASSERT_TRUE(fire(control(render(*p), panelText("csv.88c8db")), swapped.string()));
  // Sets the columns the wrong way round by hand, after the file has been loaded and its own
  // proposal made. Longitudes then stand in y, where 121.5 is beyond the 90 degrees a latitude can
  // reach.
  choose(*p, panelText("x_lon_easting.4ac840"), "lat");
  choose(*p, panelText("y_lat_northing.04e94d"), "lon");
  type(*p, "crs", "EPSG:4326");
  press(*p);
  EXPECT_EQ(statusLine(*p)["style"], "red");
  EXPECT_EQ(statusLine(*p)["text"],
            "The values of “lon” in “swapped.csv” reach 121.5, beyond ±90, while those of “lat” stay within ±90: x and y "
            "look swapped, so they cannot be degrees of EPSG:4326. Choose “lon” for x and “lat” for y.");
}

// A result that holds nothing the user asked for is a warning in both
// languages, and its empty layer goes on the map only with that word.
TEST_F(DataToolOutcomeTest, NoFeatureNoShapeOrNoMatchIsAWarningNeverADone) {
  auto meuse = meusePoints();
  const fs::path apart = files() / "apart.csv";
  // Each row has one coordinate only: both columns hold numbers, no row a point.
  project::testing::writeBytes(apart, "px,py,v\n181072,,1\n,333611,2\n");
  const fs::path table = files() / "keys.csv";
  // The layer's ffreq holds 1, 2 and 3, so the keys 7 and 8 are valid and unique but match
  // nothing.
  project::testing::writeBytes(table, "ffreq,label\n7,never\n8,none\n");
  struct Case {
    std::string name;
    // A function and not a stored result, since each case is run once per language on a new panel.
    std::function<Node()> run;
    std::string en, zh;
  };
  std::vector<Case> cases = {
      {"a clip that keeps nothing",
       [this] {
         auto p = panel(Kind::clip);
         choose(*p, panelText("layer.ae5e58"), "meuse");
         for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
                  {"xmin", "0"}, {"ymin", "0"}, {"xmax", "10"}, {"ymax", "10"}}) {
           // A square from 0 to 10 is a valid extent but far from the points, whose coordinates
           // are in the hundred thousands.
           type(*p, k, v);
         }
         press(*p);
         return statusLine(*p);
       },
       "Warning: 0 features → meuse_clip.gpkg\nThe result holds no feature: the layer added to the map is empty.",
       "警告：0 个要素 → meuse_clip.gpkg\n结果中没有任何要素：添加到地图上的图层是空的。"},
      {"a join that matches nothing",
       [this, &table] {
         auto p = panel(Kind::join);
         choose(*p, panelText("layer.ae5e58"), "meuse");
         choose(*p, panelText("key_field.46c17c"), "ffreq");
         EXPECT_TRUE(fire(control(render(*p), panelText("table.645e7a")), table.string()));
         press(*p);
         return statusLine(*p);
       },
       "Warning: 155 features → meuse_join.gpkg\n0 of 155 features matched a row of the table.",
       "警告：155 个要素 → meuse_join.gpkg\n"},
      {"points without one shape", [this, &apart] { return pointsFrom(*panel(Kind::csvToPoints), apart, "EPSG:28992"); },
       "Warning: 2 features → apart_points.gpkg\nNo feature of the result has a shape: the layer added to the map shows "
       "nothing.\nIn “apart.csv”, 2 of the 2 rows have no point: their coordinates in “px” or “py” are empty or not "
       "numbers. They stay in the layer’s table without a place on the map.",
       "警告：2 个要素 → apart_points.gpkg\n结果中没有一个要素带有几何：添加到地图上的图层不显示任何内容。"},
  };
  // A layer of a bow-tie and a square, clipped to a mask: the bow-tie is
  // left out, which is no plain success either. They lie by the Meuse, where
  // the Dutch display shows them.
  const fs::path shapes = files() / "shapes.geojson";
  // The first ring crosses itself at (5.5, 50.5), which makes the polygon invalid; the second is a
  // plain square.
  project::testing::writeBytes(
      shapes, R"({"type":"FeatureCollection","features":[)"
              R"({"type":"Feature","properties":{"id":1},"geometry":{"type":"Polygon","coordinates":[[[5,50],[6,51],[6,50],[5,51],[5,50]]]}},)"
              R"({"type":"Feature","properties":{"id":2},"geometry":{"type":"Polygon","coordinates":[[[5.1,50.1],[5.4,50.1],[5.4,50.4],[5.1,50.4],[5.1,50.1]]]}}]})");
  const fs::path cover = files() / "cover.geojson";
  // The mask covers both shapes, so the one that goes missing is lost to its invalid geometry and
  // not to its position.
  project::testing::writeBytes(
      cover, R"({"type":"FeatureCollection","features":[)"
             R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[5,50],[7,50],[7,52],[5,52],[5,50]]]}}]})");
  addVector(shapes);
  addVector(cover);
  cases.push_back(
      {"a clip that leaves a broken feature out",
       [this] {
         auto p = panel(Kind::clip);
         choose(*p, panelText("layer.ae5e58"), "shapes");
         EXPECT_TRUE(fire(control(render(*p), panelText("clip_to.86207e")), 1));
         choose(*p, panelText("polygons.e57d41"), "cover");
         press(*p);
         return statusLine(*p);
       },
       "Warning: 1 feature → shapes_clip.gpkg\nFeatures left out because their geometry is invalid and could not be "
       "clipped: 1.",
       "警告：1 个要素 → shapes_clip.gpkg\n有 1 个要素因几何无效而无法裁剪，已被略去。"});
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + language.code());
      Language::setCurrent(language);
      const std::size_t layers = document().layers().size();
      const Node status = c.run();
      EXPECT_EQ(status["style"], "orange");
      const std::string text = status["text"];
      const std::string expected = language == Language::en() ? c.en : c.zh;
      // Compares the start of the text up to the length expected, as some of the Chinese texts
      // above stop before the last notes.
      EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
      // Even a result with nothing in it is added to the map; the warning is what tells the user
      // so.
      EXPECT_EQ(document().layers().size(), layers + 1);
      // Empties the folder so that the next case and the next language get file names without a
      // suffix.
      for (const auto& file : fs::directory_iterator(dataFolder())) fs::remove(file.path());
    }
  }
  Language::setCurrent(Language::en());
}


// Generated tables as users bring them: coordinate headers of both
// languages, in either order, beside a number column and a text column;
// coordinates as numbers, as degrees-minutes-seconds text, blank or NA, or
// each row with one coordinate only. The
// rule: a run said "Done" in the note style wrote one shape for each of its
// rows; every other run is red or a warning.
TEST_F(DataToolOutcomeTest, PropertyAPointsLayerHoldsOneShapePerRowOrIsNoDone) {
  // The pairs mix headers that are recognised as coordinates with "a" and "b", which say nothing,
  // and with mixed case in "LAT", so generated runs reach both the accepted and the refused paths.
  static const std::vector<std::pair<std::string, std::string>> headers{
      {"x", "y"},           {"lon", "lat"},   {"longitude", "latitude"}, {"经度", "纬度"},
      {"东经", "北纬"},     {"X坐标", "Y坐标"}, {"a", "b"},                {"lng", "LAT"}};
  // Gives each generated table a file name of its own, so a file from an earlier example cannot
  // make the existence checks below pass or fail.
  int serial = 0;
  ::kestrow::properties::check(25, [&](unsigned header, bool swapped, bool leadingNumber, bool apart,
                                       const std::vector<std::pair<unsigned, unsigned>> & cells) {
    RC_PRE(!cells.empty());
    const auto& [hx, hy] = headers[header % headers.size()];
    // 0..5: a number, 6: DMS text, 7: blank, 8: NA.
    const auto cell = [](unsigned kind, double value, bool latitude) -> std::string {
      // Six of the nine kinds give a number, so most tables keep some usable rows beside the text,
      // blank and NA cells.
      switch (kind % 9) {
        case 6:
          // The sign and the fraction are dropped, so -170 becomes "170°30'E". Only its being text
          // matters here, not the place it names.
          return std::to_string(static_cast<int>(std::abs(value))) + "°30'" + (latitude ? "N" : "E");
        case 7:
          return "";
        case 8:
          return "NA";
        default:
          return data::DataTools::numberText(value).value();
      }
    };
    // `swapped` changes the order of the columns and not their meaning; the rows below are put
    // together in the same order.
    std::string text = (leadingNumber ? "编号," : "") + (swapped ? hy + "," + hx : hx + "," + hy) + ",name\n";
    const std::size_t rows = std::min<std::size_t>(cells.size(), 30);
    for (std::size_t r = 0; r < rows; ++r) {
      // The remainders keep longitudes from -170 to 169 and latitudes from -80 to 79: a seed of 10
      // gives 370 % 340 = 30 and so -140. The numbers are therefore valid degrees in any case.
      const double lon = -170 + static_cast<double>((cells[r].first * 37) % 340);
      const double lat = -80 + static_cast<double>((cells[r].second * 53) % 160);
      // Apart: each row gives one coordinate only, so no row has a point.
      const std::string cx = apart && r % 2 == 1 ? "" : cell(cells[r].first, lon, false);
      // Even rows lose y and odd rows lose x, so both columns can hold numbers while no row has a
      // point.
      const std::string cy = apart && r % 2 == 0 ? "" : cell(cells[r].second, lat, true);
      text += (leadingNumber ? std::to_string(r + 1) + "," : "") + (swapped ? cy + "," + cx : cx + "," + cy) + ",n" +
              std::to_string(r) + "\n";
    }
    const fs::path csv = files() / ("t" + std::to_string(++serial) + ".csv");
    project::testing::writeBytes(csv, text);
    auto p = panel(Kind::csvToPoints);
    const Node status = pointsFrom(*p, csv);
    const std::string style = status["style"], line = firstLine(status);
    const fs::path written = dataFolder() / (csv.stem().string() + "_points.gpkg");
    if (style == "red") {
      RC_ASSERT(!fs::exists(written));
      return;
    }
    RC_ASSERT(fs::exists(written));
    const auto [features, shapes] = featuresAndShapes(written);
    // Rows without a point are written as well, so the feature count equals the row count whatever
    // the cells held.
    RC_ASSERT(features == static_cast<std::int64_t>(rows));
    if (shapes > 0 && shapes < features) {
      // The rows left without a point are counted, and the first five named
      // by the ids the written table gives them.
      const std::vector<std::int64_t> ids = shapelessIds(written);
      std::string named;
      // At most five ids are named and an ellipsis stands for the rest: ids 2, 4, 6, 8, 10, 12
      // read as "2, 4, 6, 8, 10, …".
      for (std::size_t k = 0; k < ids.size() && k < 5; ++k) named += (k ? ", " : "") + std::to_string(ids[k]);
      if (ids.size() > 5) named += ", \u2026";
      const std::string note = std::to_string(features - shapes) + " of the " + std::to_string(features) +
                               " features have no shape (ids " + named + ")";
      RC_ASSERT(status["text"].get<std::string>().find(note) != std::string::npos);
    }
    if (style == "note") {
      RC_ASSERT(line.rfind("Done: ", 0) == 0);
      // A plain success may leave rows without a point as long as the text counts them, with a
      // singular form for one row.
      RC_ASSERT(shapes == features ||
                status["text"].get<std::string>().find(features - shapes == 1 ? "1 of the " + std::to_string(features) +
                                                                                    " rows has no point"
                                                                              : "rows have no point") != std::string::npos);
      // Without a single shape the run has to be a warning, so reaching this style with none is
      // the failure the test is after.
      RC_ASSERT(shapes > 0);
    } else {
      RC_ASSERT(style == "orange");
      RC_ASSERT(line.rfind("Warning: ", 0) == 0);
    }
  });
}

// Clips and joins whose inputs meet none, some or all of the layer: a run
// said in the note style always holds a feature, and a join said so matched
// a row.
TEST_F(DataToolOutcomeTest, PropertyNoEmptyOrUnmatchedResultIsSaidInTheNoteStyle) {
  auto meuse = meusePoints();
  std::vector<double> x, y;
  data::testing::readXY(copied("meuse.csv"), x, y);
  // The bounds of the points set the scale for the clip rectangles below.
  const double x0 = *std::min_element(x.begin(), x.end()), x1 = *std::max_element(x.begin(), x.end());
  const double y0 = *std::min_element(y.begin(), y.end()), y1 = *std::max_element(y.begin(), y.end());
  int serial = 0;
  ::kestrow::properties::check(20, [&](bool join, unsigned a, unsigned b, unsigned c, unsigned d) {
    ++serial;
    Node status;
    // For a clip this is the number of points inside; for a join it is just 1 or 0, as only its
    // being above zero is used.
    std::int64_t expected = 0;
    if (join) {
      // ffreq holds 1, 2 and 3; keys from 0 to 5.
      const fs::path table = files() / ("k" + std::to_string(serial) + ".csv");
      std::string text = "ffreq,label\n";
      // A set, because a repeated key would be refused by the join and the run would be red.
      std::set<unsigned> keys{a % 6, b % 6, c % 6};
      if (d % 3 == 0) keys.clear();
      for (unsigned k : keys) text += std::to_string(k) + ",k" + std::to_string(k) + "\n";
      // Examples whose keys were cleared are discarded, so the join is tried with at least one key
      // in the table.
      RC_PRE(!keys.empty());
      project::testing::writeBytes(table, text);
      auto p = panel(Kind::join);
      choose(*p, panelText("layer.ae5e58"), "meuse");
      choose(*p, panelText("key_field.46c17c"), "ffreq");
      RC_ASSERT(fire(control(render(*p), panelText("table.645e7a")), table.string()));
      press(*p);
      status = statusLine(*p);
      // One key the layer really holds is enough for a match.
      expected = keys.count(1) || keys.count(2) || keys.count(3);
    } else {
      // A rectangle from before the points to past them, in steps of a fifth.
      const auto at = [](double lo, double hi, unsigned k) { return lo + (hi - lo) * (static_cast<double>(k % 8) - 1) / 5; };
      double xa = at(x0, x1, a), xb = at(x0, x1, b), ya = at(y0, y1, c), yb = at(y0, y1, d);
      // Rectangles without width or height are discarded; the other pairs are put in ascending
      // order below, since the random steps come in either order.
      RC_PRE(xa != xb && ya != yb);
      if (xa > xb) std::swap(xa, xb);
      if (ya > yb) std::swap(ya, yb);
      auto p = panel(Kind::clip);
      choose(*p, panelText("layer.ae5e58"), "meuse");
      for (const auto& [k, v] : std::vector<std::pair<std::string, double>>{{"xmin", xa}, {"ymin", ya}, {"xmax", xb}, {"ymax", yb}}) {
        type(*p, k, data::DataTools::numberText(v).value());
      }
      press(*p);
      status = statusLine(*p);
      // Edges count as inside. This matters because the steps 1 and 6 land on the outermost points
      // themselves.
      for (std::size_t i = 0; i < x.size(); ++i) expected += x[i] >= xa && x[i] <= xb && y[i] >= ya && y[i] <= yb;
    }
    const std::string style = status["style"];
    RC_ASSERT(style != "red");
    // Holds both ways: an empty result must not look like a success, and a result with something
    // in it must not be a warning.
    RC_ASSERT((style == "note") == (expected > 0));
    RC_ASSERT(firstLine(status).rfind(expected > 0 ? "Done: " : "Warning: ", 0) == 0);
  });
}


// min and max are element-wise, as R's pmin and pmax: with one argument
// they give the field itself, which R users would write for the column's
// extreme (R: zinc / max(zinc) gives 0.0608..., not 1), so the run warns and
// says so; a new field named like a text field says it replaces its values.
TEST_F(DataToolOutcomeTest, OneArgumentExtremesAndAReplacedTextFieldAreWarnings) {
  auto meuse = meusePoints();
  // `en` and `zh` list the notes that are looked for, not the full text, so a shorter list checks
  // less.
  struct Case {
    std::string field, expression, style;
    std::vector<std::string> en, zh;  // lines after the first, in order
  };
  const std::string maxNote =
      "max() with one argument gives that argument itself in every row: max is element-wise over its arguments, as R’s "
      "pmax is, not the column’s extreme. Give the extreme as a number to compare with it.";
  const std::string maxNoteZh = "只有一个参数的 max() 在每一行都给出该参数本身：max 对各参数逐元素取值，与 R 的 pmax "
                                "相同，而不是该列的极值。如需比较极值，请以数值写出它。";
  const std::string minNote =
      "min() with one argument gives that argument itself in every row: min is element-wise over its arguments, as R’s "
      "pmin is, not the column’s extreme. Give the extreme as a number to compare with it.";
  const std::string landuse = "The layer’s field “landuse” does not hold real numbers: in the result the computed "
                              "numbers replace its values. Give the new field another name to keep them.";
  const std::string landuseZh = "图层的字段“landuse”存放的不是实数：在结果中，算出的数值取代了它原来的值。如要保留这些"
                                "值，请为新字段另取一个名称。";
  // With two arguments max compares within the row and gives no warning. A new field that takes
  // the name of "zinc" warns as the text field does, because zinc is not stored as real numbers,
  // while om is and gives a plain success with its missing values counted.
  const std::vector<Case> cases = {
      {"r", "zinc / max(zinc)", "orange", {maxNote}, {maxNoteZh}},
      {"r", "max(zinc) - min(zinc)", "orange", {maxNote, minNote}, {maxNoteZh}},
      {"r", "max(zinc, 500)", "note", {}, {}},
      {"r", "zinc / 1839", "note", {}, {}},
      {"landuse", "zinc * 2", "orange", {landuse}, {landuseZh}},
      {"zinc", "zinc * 2", "orange", {"The layer’s field “zinc” does not hold real numbers: in the result the "
                                      "computed numbers replace its values. Give the new field another name to keep "
                                      "them."}, {}},
      {"om", "om * 2", "note", {"2 of 155 values are NA."}, {}},
  };
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expression + " as " + c.field + " " + language.code());
      Language::setCurrent(language);
      auto p = panel(Kind::calculate);
      choose(*p, panelText("layer.ae5e58"), "meuse");
      type(*p, "field", c.field);
      type(*p, "expr", c.expression);
      press(*p);
      const Node status = statusLine(*p);
      EXPECT_EQ(status["style"], c.style);
      const std::string text = status["text"];
      const auto& lines = language == Language::en() ? c.en : c.zh;
      std::size_t at = 0;
      for (const auto& line : lines) {
        // The search goes on from the last match, so the notes must come in the listed order, and
        // the line break in front ties each to the start of a line.
        at = text.find("\n" + line, at);
        EXPECT_NE(at, std::string::npos) << text;
      }
      EXPECT_EQ(text.rfind(c.style == "note" ? (language == Language::en() ? "Done: " : "完成：")
                                             : (language == Language::en() ? "Warning: " : "警告："),
                           0),
                0u)
          << text;
    }
  }
  Language::setCurrent(Language::en());
  // The values themselves stay element-wise: max(zinc) is zinc.
  const auto r = column(dataFolder() / "meuse_r.gpkg", "r");
  ASSERT_EQ(r.size(), 155u);
  // A value divided by itself is exactly 1, so no tolerance is needed. A maximum over the column
  // would give smaller fractions in most rows.
  for (double v : r) EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace kestrow::app
