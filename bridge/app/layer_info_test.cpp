/*
 * These tests drive the inspector through its public calls, build its panel as a list of nodes,
 * and compare a flattened form of that list with literal rows. A helper reduces the nodes to key,
 * value and tip triples, so a test can check order, wording and tooltips in one comparison. The
 * information sheet is covered for vector layers, rasters and a table, and the identify view for
 * features, raster cells and clicks that hit nothing. Many checks use fixed row positions, so
 * adding or moving a row in the panel shifts the indexes here.
 */
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "app/inspector.h"
#include "app/testing_layers.h"
#include "charts/display_name.h"
#include "core/locale_testing.h"
#include "data/csv_import.h"
#include "data/symbology.h"
#include "property.h"

namespace kestrow::app {
namespace {

using data::LayerStyle;
using testing::text;

// Groups as ("#", title); rows as (key, value, tip).
struct Line {
  std::string key;
  std::string value;
  std::string tip;
  friend bool operator==(const Line&, const Line&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "{" << l.key << " | " << l.value << " | " << l.tip << "}";
  }
};

// Nodes that are neither labels nor two-item rows led by a "key" label are dropped without a
// failure, so editors and buttons do not show up in the result. A test that needs one of those has
// to look at the nodes themselves.
std::vector<Line> lines(const std::vector<Node>& nodes) {
  std::vector<Line> out;
  for (const Node& n : nodes) {
    // Group headings are labels too, so they have to be picked out before the plain label branch.
    if (n.value("k", "") == "label" && n.value("style", "") == "group") {
      out.push_back({"#", n["text"], ""});
    } else if (n.value("k", "") == "label") {
      // A plain label has no tip, so its style takes that slot; this lets a test tell a "title"
      // from a "secondary" line.
      out.push_back({"", n["text"], n.value("style", "")});
    } else if (n.value("k", "") == "row" && n["items"].size() == 2 && n["items"][0].value("style", "") == "key") {
      const Node& key = n["items"][0];
      EXPECT_EQ(key["width"], 92);
      // Equality alone would also accept 92.0, since JSON numbers compare by value, so the type is
      // checked separately.
      EXPECT_TRUE(key["width"].is_number_integer());
      EXPECT_EQ(n["spacing"], 8);
      out.push_back({key["text"], n["items"][1]["text"], key.value("tip", "")});
    }
  }
  return out;
}

class LayerInfoTest : public testing::LayerViewTest {
 protected:
  // The information sheet of a layer: the nodes after the tab row.
  std::vector<Line> sheet(const std::shared_ptr<data::Layer>& layer, std::optional<data::CRS> display = std::nullopt) {
    // The tab is chosen before the build because the nodes depend on it: 0 is Style, 1 is Info.
    inspector().tab = 1;
    inspector().show(layer, std::move(display));
    const std::vector<Node> nodes = build();
    EXPECT_EQ(nodes[1]["k"], "row");
    EXPECT_EQ(nodes[1]["items"][0]["id"], "inspector-tab");
    // Node 0 is the layer's title and node 1 the tab row, so the sheet proper begins at index 2.
    return lines(std::vector<Node>(nodes.begin() + 2, nodes.end()));
  }
};

TEST_F(LayerInfoTest, TheSheetOfPointsPolygonsAndRasters) {
  auto meuse = addMeuse();
  const std::string kinds[] = {text("morvex.inspector.integer.ddb0c7"), text("morvex.inspector.real.5a9f0c"),
                               text("morvex.inspector.text.68867b")};
  // Ten fixed lines, indexes 0 to 9, come before the fields. The field at position i therefore
  // lands at 10 + i: x at 10, zinc at 15, landuse at 22, and with 14 fields the last is at 23.
  std::vector<Line> expected{
      {"#", "SOURCE", ""},
      {"File", "meuse.csv", ""},
      {"Format", meuse->driver(), ""},
      {"#", "COORDINATES", ""},
      {"CRS", data::CRS::fromUserInput("EPSG:28992")->label(), ""},
      {"Extent", "x 178605 \u2026 181390\ny 329714 \u2026 333611\nin the coordinates of " + data::CRS::fromUserInput("EPSG:28992")->label(), ""},
      {"#", "FEATURES", ""},
      {"Geometry", "Point", ""},
      {"Count", "155", ""},
      {"#", "FIELDS (14)", ""},
  };
  for (const data::Field& f : meuse->vector()->fields()) {
    expected.push_back({f.name, Inspector::kindName(f.kind), f.name});
  }
  // landuse holds one unquoted NA, which stays a category of its own.
  expected.at(22).value += "\n" + text("morvex.inspector.cells_hold_na_read_as.9c2f40", {{"count", "1"}});
  // Confirms that index 22, whose value was just extended, really is landuse; a changed field
  // order stops the test here rather than in a confusing comparison.
  ASSERT_EQ(expected.at(22).key, "landuse");
  EXPECT_EQ(sheet(meuse), expected);
  // x holds whole numbers: an integer, as the table reads it and as zinc.
  EXPECT_EQ(expected[10], (Line{"x", kinds[0], "x"}));
  // The expected rows were filled in with kindName itself, so a wrong kind name would match on
  // both sides. Comparing a few fields with the literal kinds closes that gap.
  EXPECT_EQ(expected[15], (Line{"zinc", kinds[0], "zinc"}));
  EXPECT_EQ(expected[18], (Line{"om", kinds[1], "om"}));
  EXPECT_EQ(expected[22], (Line{"landuse", kinds[2] + "\ncells reading “NA”: 1, a category, not a missing value", "landuse"}));

  // Shown in another system: its label and the note, nothing for the same WKT.
  const auto wgs84 = data::CRS::fromUserInput("EPSG:4326");
  const std::vector<Line> reprojected = sheet(meuse, wgs84);
  ASSERT_EQ(reprojected.size(), expected.size() + 1);
  // The extra row sits directly after the CRS, at index 5, and pushes the extent to 6.
  EXPECT_EQ(reprojected[5], (Line{"Shown in", wgs84->label() + " (reprojected)", ""}));
  EXPECT_EQ(sheet(meuse, meuse->crs()), expected);

  auto nc = addNC();
  // This layer has a sublayer, so a "Layer" row at index 2 moves everything after it down by one;
  // "Shown in" is at 6 here, not 5.
  const std::vector<Line> polygons = sheet(nc, wgs84);
  ASSERT_TRUE(nc->sublayer());
  EXPECT_EQ(polygons[2], (Line{"Layer", *nc->sublayer(), ""}));
  EXPECT_EQ(polygons[3], (Line{"Format", "GPKG", ""}));
  EXPECT_EQ(polygons[5].value, nc->crs()->label());
  EXPECT_EQ(polygons[6].key, "Shown in");
  EXPECT_EQ(polygons[9], (Line{"Geometry", "Polygon", ""}));
  EXPECT_EQ(polygons[10], (Line{"Count", "100", ""}));

  // Each cell holds c + 4r, so the 4 by 4 grid runs from 0 to 3 + 4 * 3 = 15, which is the range
  // the sheet must show.
  auto grey = addRaster("grey", 1, [](int, int c, int r) { return c + 4.0 * r; });
  EXPECT_EQ(sheet(grey), (std::vector<Line>{
                             {"#", "SOURCE", ""},
                             {"File", "grey.tif", ""},
                             {"Format", "GTiff", ""},
                             {"#", "COORDINATES", ""},
                             {"CRS", data::CRS::fromUserInput("EPSG:32631")->label(), ""},
                             {"Extent", "x 500000 \u2026 500400\ny 3999600 \u2026 4000000\nin the coordinates of " + data::CRS::fromUserInput("EPSG:32631")->label(), ""},
                             {"#", "RASTER", ""},
                             {"Size", "4 \u00d7 4", ""},
                             {"Bands", "1", ""},
                             {"Data type", "Float32", ""},
                             {"Min \u2026 max", "0 \u2026 15", ""},
                             {"No data value", "none", ""},
                             {"Stretch", Inspector::num(grey->raster()->stretch->first) + " \u2026 " +
                                             Inspector::num(grey->raster()->stretch->second), ""},
                             {"Palette", "RColorBrewer YlGnBu", ""},
                         }));
  auto rgb = addRaster("rgb", 3, [](int b, int c, int r) { return 40.0 * b + c + r; });
  const std::vector<Line> colour = sheet(rgb);
  EXPECT_EQ(colour[8], (Line{"Bands", "3", ""}));
  EXPECT_EQ(colour[9], (Line{"Data type", "Byte", ""}));
  for (const Line& l : colour) EXPECT_NE(l.key, "Palette");
}

// A table read from a CSV file has no shapes, so no extent: its row read
// "x inf … inf", where the geometry row says it is a table.
TEST_F(LayerInfoTest, ATableHasNoExtentAndSaysSo) {
  const auto table = data::CSVImport::loadTable(std::filesystem::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv");
  ASSERT_TRUE(table->vector());
  ASSERT_EQ(table->vector()->kind(), data::GeometryKind::none);
  // Records that the extent row was met. Without it, a sheet lacking the row would pass, because
  // the loop would skip every line.
  bool extent = false;
  for (const Line& l : sheet(table)) {
    EXPECT_EQ(l.value.find("inf"), std::string::npos) << l;
    if (l.key != text("morvex.datatoolpanel.extent.a428bb")) continue;
    extent = true;
    EXPECT_EQ(l.value, text("morvex.inspector.none_table.9181dc"));
  }
  EXPECT_TRUE(extent);
}

// Any rectangle, its edges any doubles (infinities, NaN, the largest and
// the least among them): the extent is written only where every edge is a
// finite number, and then with no "inf" or "nan" in it, each end of a span
// no greater than the other.
KESTROW_PROPERTY(LayerInfoProperty, AnExtentIsWrittenInFiniteNumbersOrNotAtAll, 300, ()) {
  // Mixing in fixed values makes infinities, NaN and the limits turn up often instead of by rare
  // chance.
  const auto edge = [] {
    return *rc::gen::oneOf(rc::gen::arbitrary<double>(),
                           rc::gen::element(std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                            std::numeric_limits<double>::denorm_min(), -0.0, 0.0, 1e15, -999.5));
  };
  // The four numbers are x, y, width and height, so a size may be negative, and two finite draws
  // such as max and max can add up to infinity.
  const data::Rect r{edge(), edge(), edge(), edge()};
  const std::optional<std::string> written = Inspector::extentText(r);
  // Checks both directions: a finite rectangle must give a text, and any other must give none.
  RC_ASSERT(written.has_value() == r.isFinite());
  if (!written) return;
  std::string lower = *written;
  // Lower-casing catches spellings such as "INF" or "NaN". The cast to unsigned char is needed
  // because tolower is undefined for negative values, which the bytes of a character like "…" can
  // be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  RC_ASSERT(lower.find("inf") == std::string::npos);
  RC_ASSERT(lower.find("nan") == std::string::npos);
  RC_ASSERT(written->starts_with("x "));
  RC_ASSERT(written->find("\ny ") != std::string::npos);
}

TEST_F(LayerInfoTest, FieldsWithoutNamesAndLongNames) {
  auto bare = addGeoJSON("bare", R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[0,1]}})");
  const std::vector<Line> rows = sheet(bare);
  EXPECT_EQ(rows.back(), (Line{"#", "FIELDS (0)", ""}));
  EXPECT_EQ(rows[4], (Line{"CRS", bare->crs() ? bare->crs()->label() : "none", ""}));

  const std::string longName = "concentration_of_zinc_topsoil";
  auto named = addGeoJSON("named", R"({"type":"Feature","properties":{")" + longName +
                                       R"(":1.5},"geometry":{"type":"Point","coordinates":[0,1]}})");
  const Line field = sheet(named).back();
  // The shown name is shortened for the narrow key column, while the tip keeps the full name.
  EXPECT_EQ(field.key, charts::DisplayName::shown({longName}).at(longName));
  EXPECT_NE(field.key, longName);
  EXPECT_EQ(field.tip, longName);
}

TEST_F(LayerInfoTest, NumberTextsAndTheChosenTab) {
  struct Case {
    double x;
    const char* text;
  };
  // Four significant digits are kept, but whole digits are never cut: 0.123456 gives 0.1235,
  // 1234.6 gives 1235, and 1e20 is written out in full. Trailing zeros go, so 999.96 becomes 1000.
  const std::vector<Case> cases{{999.96, "1000"},   {1234.6, "1235"},   {-1234.6, "-1235"}, {1.5e-05, "1.5e-05"},
                                {0.123456, "0.1235"}, {1e20, "100000000000000000000"}, {NAN, "nan"}, {0, "0"}};
  for (const Case& c : cases) EXPECT_EQ(Inspector::num(c.x), c.text) << c.text;
  {
    morvex::testing::CommaDecimalLocale comma;
    // If no comma locale were in force, the next two checks would pass without testing anything.
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(Inspector::num(0.5), "0.5");
    EXPECT_EQ(Inspector::num(1234.5678), "1235");
  }

  auto meuse = addMeuse();
  auto nc = addNC();
  inspector().show(meuse, std::nullopt);
  std::vector<Node> nodes = build();
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::layer);
  EXPECT_EQ(nodes[0]["text"], "meuse");
  const Node tabs = nodes[1]["items"][0];
  EXPECT_EQ(testing::items(tabs), (std::vector<std::string>{"Style", "Info"}));
  EXPECT_EQ(tabs["selected"], 0);
  EXPECT_NE(testing::formControl(nodes, text("morvex.styleeditor.renderer.602716")), nullptr);
  fire(tabs, 1);
  inspector().show(nc, std::nullopt);
  nodes = build();
  // The chosen tab belongs to the inspector and not to the layer, so Info stays selected when
  // another layer is shown.
  EXPECT_EQ(nodes[1]["items"][0]["selected"], 1);
  EXPECT_EQ(nodes[2]["text"], "SOURCE");
  EXPECT_EQ(inspector().shownLayer, nc);
  fire(nodes[1]["items"][0], 0);
  EXPECT_EQ(inspector().tab, 0);
}

TEST_F(LayerInfoTest, IdentifyAFeature) {
  auto meuse = addMeuse();
  // Feature 42 has no organic matter ("om" is NA in the file).
  inspector().showIdentified(meuse, 41);
  std::vector<Node> nodes = build();
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::identify);
  // App::userSelectedLayer reads shownLayer to decide whether clearing the selection also empties
  // the panel; since it is null here, an identify result outlasts a cleared selection on pages
  // other than 0.
  EXPECT_EQ(inspector().shownLayer, nullptr);
  std::vector<Line> rows = lines(nodes);
  EXPECT_EQ(rows[0], (Line{"", "Identify", "title"}));
  EXPECT_EQ(rows[1], (Line{"", text("morvex.inspector.feature.7cec66", {{"name", "meuse"}, {"feature", "42"}}), "secondary"}));
  EXPECT_EQ(rows[2], (Line{"#", "ATTRIBUTES", ""}));
  // Attributes start at index 3, after the title, the feature line and the heading, so 14 fields
  // make 17 rows. Index 41 is shown as feature 42, counted from one.
  EXPECT_EQ(rows[3], (Line{"x", "180561", "x"}));
  EXPECT_EQ(rows[6], (Line{"copper", "21", "copper"}));
  EXPECT_EQ(rows[11], (Line{"om", "NA", "om"}));
  EXPECT_EQ(rows[15], (Line{"landuse", "Ga", "landuse"}));
  EXPECT_EQ(rows.size(), 17u);

  // Styled by classes: the class group with the legend's label.
  LayerStyle style = meuse->style();
  style.renderer = data::LayerStyle::Renderer::graduated;
  style.field = "zinc";
  style.method = data::LayerStyle::Method::manual;
  // Three breaks make two classes, 100 to 200 and 200 to 2000; this feature's zinc falls in the
  // first, hence legend[0] below.
  style.manualBreaks = {100, 200, 2000};
  data::Symbology::install(data::Symbology::compute(meuse->content(), style), *meuse);
  // The panel is rebuilt without identifying again, so build must read the layer's current
  // rendering. The class heading and its row bring 17 rows to 19.
  rows = lines(build());
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows[17], (Line{"#", "CLASS", ""}));
  EXPECT_EQ(rows[18], (Line{"zinc", meuse->rendering().legend[0].label, ""}));
  style.legendTitle = "Zinc (ppm)";
  data::Symbology::install(data::Symbology::compute(meuse->content(), style), *meuse);
  EXPECT_EQ(lines(build())[18].key, "Zinc (ppm)");

  // A class list shorter than the features has no class for the last ones.
  meuse->updateRendering([](data::Rendering& r) { r.classOf->resize(10); });
  // Feature index 41 lies beyond the ten classes left, so the class group disappears instead of
  // being read past the end.
  EXPECT_EQ(lines(build()).size(), 17u);

  // Outside the layer, or a raster: the view stays as it was.
  auto grey = addRaster("grey", 1, [](int, int c, int r) { return c + 4.0 * r; });
  // The layer has 155 features, so 155 is one past the last index. 1 << 40 has only zeros in its
  // low 32 bits, so narrowing it to 32 bits would wrongly select feature 0.
  for (std::int64_t index : {std::int64_t{-1}, std::int64_t{155}, std::int64_t{1} << 40}) {
    inspector().showIdentified(meuse, index);
    EXPECT_EQ(lines(build())[1].value, rows[1].value);
  }
  inspector().showIdentified(grey, 0);
  EXPECT_EQ(lines(build())[1].value, rows[1].value);
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::identify);
}

TEST_F(LayerInfoTest, IdentifyARasterCellOrNothing) {
  auto grey = addRaster("grey", 1, [](int, int c, int r) { return c + 4.0 * r; });
  // Column 2 and row 3 count from zero and are shown as 3 and 4. The band rows follow the values
  // passed in, three here, although the raster itself has one band.
  inspector().showIdentified(grey, 2, 3, {0.1, NAN, -2.5});
  std::vector<Line> rows = lines(build());
  EXPECT_EQ(rows, (std::vector<Line>{
                      {"", "Identify", "title"},
                      {"", text("morvex.inspector.column_row.b82555", {{"name", "grey"}, {"col", "3"}, {"r", "4"}}),
                       "secondary"},
                      {"#", "BANDS", ""},
                      {"Band 1", "0.1", ""},
                      {"Band 2", "no data", ""},
                      {"Band 3", "-2.5", ""},
                  }));
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::identify);

  inspector().showNothingIdentified();
  rows = lines(build());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (Line{"", text("morvex.inspector.no_feature_here_click_a.3922d2"), "secondary"}));

  // A band with a description is named by it.
  inspector().showIdentified(grey, 0, 0, {1, 2}, {"", "temp"});
  rows = lines(build());
  ASSERT_EQ(rows.size(), 5u);
  // An empty description falls back to the band's number, counted from one.
  EXPECT_EQ(rows[3], (Line{"Band 1", "1", ""}));
  EXPECT_EQ(rows[4], (Line{"temp", "2", ""}));

  toolkit::Language::setCurrent(toolkit::Language::zh());
  inspector().showIdentified(grey, 0, 0, {NAN});
  // Index 3 is the first band's row; the wording for a NaN cell follows the current language.
  EXPECT_EQ(lines(build())[3].value, "无数据");
}

}  // namespace
}  // namespace kestrow::app
