// Layer descriptions (checked against R), worker tables, the GDAL coordinate
// provider (checked against cs2cs) and a run plan's tables over meuse and nc.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/gdal_coordinate_provider.h"
#include "data/testing_data.h"
#include "toolkit/json_value.h"
#include "workerclient/bridge_table.h"
#include "workerclient/run_plan.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
using toolkit::FieldInfo;
using workerclient::BridgeColumn;
using workerclient::BridgeError;
using workerclient::CoordinateForm;
namespace fs = std::filesystem;

// Checks descriptions, worker tables, provider coordinates and whole run plans against figures
// from R and cs2cs, and against small layers whose answers follow by hand. meusePoints and
// ncPolygons copy a fixture into the test's own TempDir and load it; pointLayer builds a layer in
// memory, so a test can set its values, gaps and coordinate system. Some description tests ask one
// layer repeatedly while its name, content, system or caches change, so there the order of calls
// is itself under test. The last test takes a tool manifest through a plan to finished columns.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The copy is made only when absent, so several loads can share one directory; copy_file fails if
// its target already exists. The default system is projected, in metres, so distances can be
// measured without a compute system.
std::shared_ptr<Layer> meusePoints(const TempDir& dir, std::optional<CRS> crs = CRS::fromUserInput("EPSG:28992")) {
  if (!fs::exists(dir / "meuse.csv")) fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  return CSVImport::load(dir / "meuse.csv", "x", "y", crs, std::nullopt);
}

// Loads the layer in its own longitude and latitude system, which makes it the geographic
// counterpart to meusePoints.
std::shared_ptr<Layer> ncPolygons(const TempDir& dir) {
  if (!fs::exists(dir / "nc.gpkg")) fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  return DataSource::loadVector(dir / "nc.gpkg");
}

// A point layer in memory whose features are the given points (NaN: no geometry).
std::shared_ptr<Layer> pointLayer(const std::vector<Point>& points, std::vector<Field> fields = {},
                                  std::vector<std::optional<std::vector<double>>> numeric = {},
                                  std::vector<std::vector<std::string>> rows = {},
                                  GeometryKind kind = GeometryKind::point, std::optional<CRS> crs = std::nullopt) {
  std::vector<Feature> features;
  for (const auto& p : points) {
    Feature f;
    // Only x decides. A missing point leaves parts and bbox as default-made, but the feature is
    // still added, so features, rows and columns stay aligned by index.
    if (!std::isnan(p.x)) {
      f.parts = {{p}};
      f.bbox = Rect{p.x, p.y, 0, 0};
    }
    features.push_back(f);
  }
  // Arguments left out are filled to the right shape: one row per point with an empty cell per
  // field, and no numeric column for any field. describe indexes both by field position, so
  // neither may be shorter than fields.
  if (rows.empty()) rows.assign(points.size(), std::vector<std::string>(fields.size()));
  if (numeric.empty()) numeric.resize(fields.size());
  auto data = std::make_shared<VectorData>(kind, std::move(fields), std::move(features), std::move(rows), std::move(numeric));
  return Layer::make("points", "points.csv", std::nullopt, "CSV", std::move(crs), data, Rect::null());
}

TEST(LayerInfoTest, MeuseSpacingAndLargestDistanceAsR) {
  TempDir dir;
  auto meuse = meusePoints(dir);
  auto info = meuse->layerInfo("meuse");
  EXPECT_EQ(info.geometry, toolkit::GeometryKind::point);
  EXPECT_EQ(info.featureCount, 155);
  EXPECT_FALSE(info.isGeographic);
  // Whole metres: on a 1 m lattice in x and in y, yet samples, not a grid.
  EXPECT_FALSE(info.isRegularGrid);
  // R: m <- read.csv("meuse.csv"); d <- as.matrix(dist(m[, c("x","y")]));
  //    max(d)                                     4440.7643486228808
  //    diag(d) <- Inf; sort(apply(d, 1, min))[78]  107.37783756436893
  ASSERT_TRUE(info.medianSpacing && info.maxDistance);
  // The allowance is relative, about 1e-14 of the value. With 155 points neither measure samples,
  // so R's exact figures can be asked for; the median is entry 77 counted from 0, which is R's
  // 78th.
  EXPECT_NEAR(*info.medianSpacing, 107.37783756436893, 107.4 * 1e-14);
  EXPECT_NEAR(*info.maxDistance, 4440.7643486228808, 4441 * 1e-14);
  auto om = info.field("om");
  ASSERT_TRUE(om);
  EXPECT_EQ(om->kind, FieldInfo::Kind::numeric);
  EXPECT_EQ(om->naCount, 2);
  EXPECT_FALSE(om->integerValued);
  EXPECT_EQ(info.field("landuse")->kind, FieldInfo::Kind::categorical);
}

TEST(LayerInfoTest, LatticeDuplicatesAndMissingGeometry) {
  // Points (0,0) to (18,18) in steps of 2, so the farthest pair is two opposite corners, 18 apart
  // on both axes.
  std::vector<Point> lattice;
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 10; ++c) lattice.push_back(Point{2.0 * c, 2.0 * r});
  }
  // Entry 37 is row 3, column 7, or (14,6). At 14.3 it lies 1.7 from (16,6), so two points get a
  // nearest distance of 1.7; the other 98 keep 2, and so does the median.
  auto moved = lattice;
  // (By 0.5 every coordinate would still be a multiple of the new smallest
  // spacing, 0.5, and so on a lattice.)
  moved[37].x += 0.3;
  std::vector<Point> tenWithOneMissing;
  for (int i = 0; i < 9; ++i) tenWithOneMissing.push_back(Point{3.0 * i, 0});
  // The gap sits at index 4, with points on both sides: code that stopped there would find a
  // largest distance of 9, not 24. The missing point still counts as a feature, so featureCount is
  // 10.
  tenWithOneMissing.insert(tenWithOneMissing.begin() + 4, Point{kNaN, kNaN});
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool grid;
    std::optional<double> spacing, largest;
  };
  const Case cases[] = {
      {"10 x 10 lattice, spacing 2", lattice, true, 2.0, std::hypot(18.0, 18.0)},
      {"one point moved by 0.3", moved, false, 2.0, std::hypot(18.0, 18.0)},
      {"three points", {{0, 0}, {1, 0}, {2, 0}}, false, 1.0, 2.0},
      {"one of ten without geometry", tenWithOneMissing, false, 3.0, 24.0},
      {"a duplicate location", {{0, 0}, {0, 0}, {5, 0}}, false, 5.0, 5.0},
      {"one point", {{1, 1}}, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = pointLayer(c.points)->layerInfo("p");
    EXPECT_EQ(info.isRegularGrid, c.grid);
    EXPECT_EQ(info.medianSpacing, c.spacing);
    EXPECT_EQ(info.maxDistance, c.largest);
    EXPECT_EQ(info.featureCount, static_cast<std::int64_t>(c.points.size()));
  }
}

TEST(LayerInfoTest, FieldDescriptions) {
  // The third member of b marks it boolean. Its description is numeric all the same, because
  // describe goes by the numeric column and not by the flag.
  std::vector<Field> fields{{"n", Field::Kind::integer}, {"r", Field::Kind::real}, {"t", Field::Kind::string},
                            {"d", Field::Kind::date}, {"b", Field::Kind::integer, true}};
  std::vector<std::optional<std::vector<double>>> numeric{std::vector<double>{1, 2, kNaN, 1, 2},
                                                          std::vector<double>{1, 1.5, kNaN, kNaN, 3}, std::nullopt,
                                                          std::nullopt, std::vector<double>{1, 0, 1, 1, kNaN}};
  // Text cells mirror the numbers, with an empty cell where the column has NaN. Numeric fields are
  // counted from their columns, and t, which has none, from these cells.
  std::vector<std::vector<std::string>> rows{{"1", "1", "a", "2020-01-01", "1"},
                                             {"2", "1.5", "", "", "0"},
                                             {"", "", "b", "", "1"},
                                             {"1", "", "", "", "1"},
                                             {"2", "3", "c", "", ""}};
  auto layer = pointLayer({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, fields, numeric, rows);
  auto info = layer->layerInfo("p");
  ASSERT_EQ(info.fields.size(), 4u);  // the date field is left out
  // Missing cells count as no value: n holds 1 and 2, r 1, 1.5 and 3, t a, b and c.
  // The smallest group is the fewest rows sharing a value, the first such value named:
  // n's 1 and 2 twice each, b's 0 once.
  // A numeric field's mean and standard deviation are of its values, every
  // repeat counted: R's mean() and sd() of them.
  const auto counted = [](FieldInfo f) {
    // Clears the two computed statistics so that the other members can be compared by one exact
    // equality; they are checked with a tolerance further down.
    f.mean.reset();
    f.sd.reset();
    return f;
  };
  EXPECT_EQ(counted(info.fields[0]), (FieldInfo{"n", FieldInfo::Kind::numeric, 1, true, 0, 2, 2, "1"}));
  EXPECT_EQ(counted(info.fields[1]), (FieldInfo{"r", FieldInfo::Kind::numeric, 2, false, 0, 3, 1, "1"}));
  EXPECT_EQ(info.fields[2], (FieldInfo{"t", FieldInfo::Kind::categorical, 2, false, 0, 3, 1, "a"}));
  EXPECT_EQ(counted(info.fields[3]), (FieldInfo{"b", FieldInfo::Kind::numeric, 1, true, 0, 2, 1, "0"}));
  // Places are those of the description, where b is 3 because the date field has no entry. For r
  // the values 1, 1.5 and 3 add up to 5.5, so the mean is 11/6. For b the values 1, 0, 1, 1 give a
  // mean of 0.75 and squares adding up to 0.75, so sd is the root of 0.75/3, which is 0.5.
  const struct {
    std::size_t field;
    double mean, sd;
  } stats[] = {{0, 1.5, 0.57735026918962573}, {1, 11.0 / 6, 1.0408329997330663}, {3, 0.75, 0.5}};
  for (const auto& s : stats) {
    ASSERT_TRUE(info.fields[s.field].mean && info.fields[s.field].sd) << s.field;
    EXPECT_NEAR(*info.fields[s.field].mean, s.mean, 1e-15) << s.field;
    EXPECT_NEAR(*info.fields[s.field].sd, s.sd, 1e-15) << s.field;
  }
  EXPECT_FALSE(info.fields[2].mean || info.fields[2].sd);

  // The table carries points and a geographic system, yet describe takes no system for
  // GeometryKind::none, so it must come out without measures, grid or suggestion.
  auto table = pointLayer({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}, {}, {}, GeometryKind::none, CRS::fromUserInput("EPSG:4326"));
  auto t = table->layerInfo("t");
  EXPECT_EQ(t.geometry, toolkit::GeometryKind::table);
  EXPECT_FALSE(t.isGeographic);
  EXPECT_FALSE(t.medianSpacing || t.maxDistance || t.isRegularGrid || t.suggestedCRS);

  auto cells = std::make_shared<RasterData>();
  cells->width = 30;
  cells->height = 20;
  auto raster = Layer::make("dem", "dem.tif", std::nullopt, "GTiff", std::nullopt, cells, Rect::null());
  auto r = raster->layerInfo("dem");
  EXPECT_EQ(r.geometry, toolkit::GeometryKind::raster);
  EXPECT_TRUE(r.isRegularGrid);
  EXPECT_EQ(r.featureCount, 600);
}

// Fields that locate the points (a copy of x or y) or number them (whole
// numbers, one per point, under an identifier's name) are told apart from
// those that measure something; a near copy of a coordinate or a count that
// repeats is a measure.
TEST(LayerInfoTest, FieldsThatLocateOrNumberTheFeatures) {
  struct Case {
    std::string name;
    std::vector<double> values;
    bool locates, names;
  };
  // Near misses mark the borders: 40.5 instead of 40 ends a copy of x, and a repeated 2, a missing
  // value or the fraction 1.5 ends a record number. The list 4, 9, 2, 7 shows that gaps and order
  // do not matter. Several entries hold the same numbers under different names, so that only the
  // name can decide.
  const std::vector<Case> cases = {
      {"x", {10, 20, 30, 40}, true, false},
      {"northing", {5, 6, 7, 8}, true, false},
      {"x_shift", {10, 20, 30, 40.5}, false, false},
      {"id", {1, 2, 3, 4}, false, true},
      {"ID", {4, 9, 2, 7}, false, true},
      {"station_id", {101, 102, 103, 104}, false, true},
      {"fid", {1, 2, 2, 3}, false, false},
      {"id", {1, 2, kNaN, 4}, false, false},
      {"count", {1, 2, 3, 4}, false, false},
      {"idx", {1, 2, 3, 4}, false, false},
      {"id", {1.5, 2, 3, 4}, false, false},
      // Renamed beside a name the written layer holds, and numbered records.
      {"fid_2", {1, 2, 3, 4}, false, true},
      {"OBJECTID_12", {7, 8, 9, 10}, false, true},
      {"sample_no", {1, 2, 3, 4}, false, true},
      {"Station_No", {11, 12, 13, 14}, false, true},
      {"sample_no", {1, 2, 2, 4}, false, false},
      {"fid_2b", {1, 2, 3, 4}, false, false},
      {"_2", {1, 2, 3, 4}, false, false},
      {"depth_2", {1, 2, 3, 4}, false, false},
      {"no", {1, 2, 3, 4}, false, false},
      {"num", {1, 2, 3, 4}, false, false},
      {"nano", {1, 2, 3, 4}, false, false},
      {"recno", {1, 2, 3, 4}, false, true},
      {"RowID", {3, 1, 4, 2}, false, true},
      {"recnos", {1, 2, 3, 4}, false, false},
  };
  const std::vector<Point> points{{10, 5}, {20, 6}, {30, 7}, {40, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + ::testing::PrintToString(c.values));
    std::vector<std::vector<std::string>> rows;
    // A missing value becomes an empty cell. The text only fills the row, as describe reads the
    // numeric column for this field.
    for (double v : c.values) rows.push_back({std::isnan(v) ? std::string() : std::to_string(v)});
    auto layer = pointLayer(points, {{c.name, Field::Kind::real}}, {c.values}, rows);
    const auto info = layer->layerInfo("p");
    ASSERT_EQ(info.fields.size(), 1u);
    EXPECT_EQ(info.fields[0].locatesFeatures, c.locates);
    EXPECT_EQ(info.fields[0].namesFeatures(info.featureCount), c.names);
    toolkit::Param numeric;
    numeric.type = toolkit::ParamType::field;
    numeric.kind = toolkit::FieldKind::numeric;
    // A list that measures leaves out a record number in every form, and a
    // copy of the locations where the tool places the features itself.
    const toolkit::FieldOffer placed = info.offer(numeric, true);
    EXPECT_EQ(placed.offered.size(), c.locates || c.names ? 0u : 1u);
    EXPECT_EQ(placed.leftOut.size(), c.locates || c.names ? 1u : 0u);
    // With false, copies of the locations stay on offer and only record numbers are left out;
    // choices, on the next line, leaves out neither.
    EXPECT_EQ(info.offer(numeric, false).offered.size(), c.names ? 0u : 1u);
    EXPECT_EQ(info.choices(numeric).size(), 1u);
    // So does a list that puts the rows into groups; a list of categories or
    // keys, and a coordinate's list, offer both.
    toolkit::Param groups;
    groups.type = toolkit::ParamType::field;
    groups.groups = true;
    EXPECT_EQ(info.offer(groups, true).offered.size(), c.locates || c.names ? 0u : 1u);
    toolkit::Param keys;
    keys.type = toolkit::ParamType::field;
    EXPECT_EQ(info.offer(keys, true).offered.size(), 1u);
    toolkit::Param axis = numeric;
    axis.coordinate = toolkit::CoordinateAxis::x;
    // The layer has one field, so a coordinate's list holds two entries beyond it.
    EXPECT_EQ(info.offer(axis, true).offered.size(), 3u);
  }
}

TEST(LayerInfoTest, GeographicLayersSuggestAlbersAndMeasureOnlyProjected) {
  TempDir dir;
  auto nc = ncPolygons(dir);
  auto info = nc->layerInfo("nc");
  EXPECT_TRUE(info.isGeographic);
  ASSERT_TRUE(info.suggestedCRS);
  EXPECT_EQ(info.suggestedCRS->rfind("+proj=aea ", 0), 0u);
  const auto at = info.suggestedCRS->find("+lon_0=");
  // Skips the 7 characters of +lon_0= and reads the number behind them, which must lie between the
  // western and eastern edge of the counties.
  const double lon0 = std::strtod(info.suggestedCRS->c_str() + at + 7, nullptr);
  EXPECT_GT(lon0, -84.33);
  EXPECT_LT(lon0, -75.45);
  EXPECT_FALSE(info.medianSpacing || info.maxDistance);
  EXPECT_EQ(nc->suggestion(), info.suggestedCRS);
  // Asking without a compute system projects nothing, so this cache must still be empty; the next
  // description fills it.
  EXPECT_FALSE(nc->projectedCentres());

  auto albers = CRS::fromUserInput(*info.suggestedCRS);
  auto measured = nc->layerInfo("nc", albers);
  ASSERT_TRUE(measured.medianSpacing && measured.maxDistance);
  EXPECT_GT(*measured.medianSpacing, 10000);  // counties tens of kilometres apart
  EXPECT_LT(*measured.maxDistance, 900000);
  ASSERT_TRUE(nc->projectedCentres());
  EXPECT_EQ(nc->projectedCentres()->crs, *albers);

  // Both caches are read, not refilled.
  nc->setSuggestion("cached");
  Layer::ProjectedCentres same = *nc->projectedCentres();
  // One location for all centres leaves no nearest neighbour, so a missing spacing shows that the
  // cached points were used. Had they been projected anew, the earlier spacing would return. The
  // setters also renew the inputs number, without which the held description would answer.
  for (auto& p : same.points) p = Point{1, 1};
  nc->setProjectedCentres(std::move(same));
  auto again = nc->layerInfo("nc", albers);
  EXPECT_EQ(again.suggestedCRS, "cached");
  EXPECT_FALSE(again.medianSpacing);
}

// Tool panels ask for every layer's description on every reply and get a
// kept one: it must follow every change of what it is made of.
TEST(LayerInfoTest, KeptDescriptionsFollowTheirLayer) {
  TempDir dir;
  auto layer = meusePoints(dir);
  // auto makes a copy here. The method returns a reference to the description held by the layer,
  // which the renaming and the new content below replace.
  const auto first = layer->layerInfo("a");
  EXPECT_EQ(first.name, layer->name());
  layer->setName("renamed");
  EXPECT_EQ(layer->layerInfo("a").name, "renamed");
  EXPECT_EQ(layer->layerInfo("b").id, "b");

  // New content (as a display switch or a reload brings): the description of that content.
  auto nc = ncPolygons(dir);
  const auto ncInfo = nc->layerInfo("a");
  layer->replaceContent(nc->content(), nc->extent, nc->shownCRS);
  auto swapped = layer->layerInfo("a");
  EXPECT_EQ(swapped.featureCount, 100);
  EXPECT_EQ(swapped.fields, ncInfo.fields);
  ASSERT_TRUE(swapped.medianSpacing && first.medianSpacing);
  EXPECT_NE(*swapped.medianSpacing, *first.medianSpacing);
  EXPECT_EQ(swapped.geometry, toolkit::GeometryKind::polygon);

  // A system assigned to a file without one: measured only once it is projected.
  auto lonLat = pointLayer({{5.70, 50.96}, {5.76, 50.99}, {5.72, 51.00}, {5.74, 50.97}});
  EXPECT_FALSE(lonLat->layerInfo("p").isGeographic);
  ASSERT_TRUE(lonLat->layerInfo("p").medianSpacing);
  // The same id, name and content are asked for again, so only the renewed inputs number can tell
  // describedAs that its description is out of date.
  lonLat->setAssignedCRS("EPSG:4326");
  const auto geographic = lonLat->layerInfo("p");
  EXPECT_TRUE(geographic.isGeographic);
  EXPECT_FALSE(geographic.medianSpacing);
  const auto projected = lonLat->layerInfo("p", CRS::fromUserInput("EPSG:28992"));
  ASSERT_TRUE(projected.medianSpacing);
  EXPECT_GT(*projected.medianSpacing, 1000);  // kilometres apart, not hundredths of a degree

  // The lon/lat rectangle follows the system and the file extent.
  auto boxed = pointLayer({{181000, 333000}});
  boxed->fileExtent = Rect{178000, 329000, 4000, 5000};
  // An extent alone is no position on the earth; the system is needed to turn it into longitude
  // and latitude.
  EXPECT_FALSE(boxed->lonLatRect());
  boxed->setAssignedCRS("EPSG:28992");
  const auto meuse = boxed->lonLatRect();
  ASSERT_TRUE(meuse);
  // cs2cs EPSG:28992 EPSG:4326: 178000 329000 -> 50.9502 N 5.7145 E, the lower left corner
  EXPECT_NEAR(meuse->x, 5.7145, 0.001);
  EXPECT_NEAR(meuse->y, 50.9502, 0.001);
  // Declared longitude and latitude, the file holds metres: no longitude of 178000.
  boxed->setAssignedCRS("EPSG:4326");
  EXPECT_FALSE(boxed->lonLatRect());
  boxed->fileExtent = Rect{5.71, 50.95, 0.05, 0.04};
  ASSERT_TRUE(boxed->lonLatRect());
  EXPECT_EQ(*boxed->lonLatRect(), *boxed->fileExtent);
  // This extent reaches 359.5 degrees east, past 180, and must still come back unchanged. Its
  // latitudes run from -60 to 80.
  boxed->fileExtent = Rect{0, -60, 359.5, 140};  // a whole earth from 0 eastwards
  ASSERT_TRUE(boxed->lonLatRect());
  EXPECT_EQ(*boxed->lonLatRect(), *boxed->fileExtent);
  boxed->setAssignedCRS("EPSG:28992");
  boxed->fileExtent = Rect{80000, 430000, 1000, 1000};
  const auto elsewhere = boxed->lonLatRect();
  ASSERT_TRUE(elsewhere);
  // cs2cs: 80000 430000 -> 51.8535 N 4.2986 E
  EXPECT_NEAR(elsewhere->x, 4.2986, 0.001);
  EXPECT_NEAR(elsewhere->y, 51.8535, 0.001);
}

// The description under the layer's own id, which the runner asks every
// layer for on every reply, follows the same changes and never answers with
// a description another caller made under another id or compute system.
TEST(LayerInfoTest, TheOwnIdDescriptionFollowsItsLayerAndOtherCallers) {
  TempDir dir;
  auto layer = meusePoints(dir);
  const std::string own = layer->idText();
  // std::nullopt selects the form without an id, as it is no string.
  EXPECT_EQ(layer->layerInfo(std::nullopt).id, own);
  EXPECT_EQ(layer->layerInfo("other").id, "other");
  EXPECT_EQ(layer->layerInfo(std::nullopt).id, own);
  EXPECT_EQ(layer->layerInfo(own).id, own);
  // Taken after a call with the id spelled out. The call without an id must find the same held
  // description, which describedAs allows by marking a given id that equals the layer's own text.
  const std::uint64_t serial = layer->layerInfoSerial();
  EXPECT_EQ(layer->layerInfo(std::nullopt).id, own);
  EXPECT_EQ(layer->layerInfoSerial(), serial) << "the same description asked by its text and without";

  layer->setName("renamed");
  EXPECT_EQ(layer->layerInfo(std::nullopt).name, "renamed");

  // Measured in another compute system, then in none again: each answer is
  // the one a layer asked only that way gives.
  auto lonLat = pointLayer({{5.70, 50.96}, {5.76, 50.99}, {5.72, 51.00}, {5.74, 50.97}});
  lonLat->setAssignedCRS("EPSG:4326");
  const auto rd = CRS::fromUserInput("EPSG:28992");
  const auto utm = CRS::fromUserInput("EPSG:32631");
  ASSERT_TRUE(rd && utm);
  // No system and rd each come up twice, with other systems in between, so an answer left over
  // from the previous round would show.
  for (const auto& crs : {std::optional<CRS>(), rd, utm, std::optional<CRS>(), rd}) {
    const auto kept = lonLat->layerInfo(crs);
    // A new layer has no earlier description or cached projection to fall back on, so it gives the
    // reference answer.
    auto fresh = pointLayer({{5.70, 50.96}, {5.76, 50.99}, {5.72, 51.00}, {5.74, 50.97}});
    fresh->setAssignedCRS("EPSG:4326");
    auto made = fresh->layerInfo(fresh->idText(), crs);
    // Each layer has its own id text, the one member allowed to differ, so it is made equal before
    // the comparison.
    made.id = kept.id;
    EXPECT_EQ(kept, made) << (crs ? crs->name : "no compute system");
    EXPECT_EQ(kept.medianSpacing.has_value(), crs.has_value());
  }
}

std::string keyOf(const toolkit::LocalizedText& t) { return t.id().value_or(""); }

// Runs f and returns the message of the BilingualError it throws. When nothing is thrown the test
// is marked failed but goes on with an empty text; exceptions of other types pass through.
template <typename F>
toolkit::LocalizedText failure(F&& f) {
  try {
    f();
  } catch (const toolkit::BilingualError& e) {
    return e.message();
  }
  ADD_FAILURE() << "no error";
  return {};
}

TEST(BridgeTableTest, ColumnsByFieldKind) {
  // Two fields share the name d. The tables below do not ask for it, so the duplicate raises no
  // error.
  std::vector<Field> fields{{"flag", Field::Kind::integer, true}, {"r", Field::Kind::real}, {"t", Field::Kind::string},
                            {"d", Field::Kind::string}, {"d", Field::Kind::string}};
  std::vector<std::optional<std::vector<double>>> numeric{std::vector<double>{1, 0, kNaN},
                                                          std::vector<double>{1.5, -INFINITY, kNaN}, std::nullopt,
                                                          std::nullopt, std::nullopt};
  std::vector<std::vector<std::string>> rows{{"1", "1.5", "a", "", ""}, {"0", "-inf", "", "", ""}, {"", "", "b", "", ""}};
  auto layer = pointLayer({{0, 0}, {1, 0}, {2, 0}}, fields, numeric, rows);
  // r appears twice and comes back as two equal columns. It is also listed as categorical, which
  // has no effect on a field that is not boolean, while flag becomes logical.
  auto t = layer->bridgeTable("data", {"flag", "r", "t", "r"}, {"flag", "r"});
  EXPECT_EQ(t.name, "data");
  EXPECT_EQ(t.rowCount, 3);
  ASSERT_EQ(t.columns.size(), 4u);
  EXPECT_EQ(t.columns[0], BridgeColumn::logical("flag", {true, false, std::nullopt}));
  EXPECT_EQ(t.columns[1], BridgeColumn::numeric("r", {1.5, -INFINITY, std::nullopt}));
  EXPECT_EQ(t.columns[2], BridgeColumn::categorical("t", {"a", std::nullopt, "b"}));
  EXPECT_EQ(t.columns[3], t.columns[1]);
  // Without flag in the categorical set the same field is sent as 1 and 0.
  auto plain = layer->bridgeTable("data", {"flag"}, {});
  EXPECT_EQ(plain.columns[0], BridgeColumn::numeric("flag", {1.0, 0.0, std::nullopt}));
}

TEST(ProviderTest, NCLongitudeLatitudeAsCs2cs) {
  TempDir dir;
  auto nc = ncPolygons(dir);
  GDALCoordinateProvider provider({{"nc", nc}}, std::nullopt);
  auto native = provider.coordinates("nc", CoordinateForm::native);
  auto lonlat = provider.coordinates("nc", CoordinateForm::lonlat);
  ASSERT_EQ(lonlat.x.size(), 100u);
  std::string input;
  char line[128];
  for (std::size_t i = 0; i < native.x.size(); ++i) {
    // cs2cs follows the axis order of EPSG:4267, latitude first, while native holds longitude in
    // x; so y is written first. Seventeen significant digits carry a double over without loss.
    std::snprintf(line, sizeof line, "%.17g %.17g\n", native.y[i], native.x[i]);
    input += line;
  }
  testing::writeFile(dir / "in.txt", input);
  auto out = testing::runProgram({"/usr/bin/cs2cs", "-f", "%.17g", "EPSG:4267", "EPSG:4326", (dir / "in.txt").string()});
  std::istringstream lines(out.out);
  for (std::size_t i = 0; i < lonlat.x.size(); ++i) {
    double lat = 0, lon = 0, z = 0;
    // The answer also comes latitude first, followed by a height that is read only to move on to
    // the next line.
    lines >> lat >> lon >> z;
    EXPECT_NEAR(lonlat.x[i], lon, 1e-9) << i;
    EXPECT_NEAR(lonlat.y[i], lat, 1e-9) << i;
  }
}

TEST(ProviderTest, KilometresAreTheNumbersTimesTheUnitOverAThousand) {
  TempDir dir;
  auto meuse = meusePoints(dir);
  auto bare = CSVImport::load(dir / "meuse.csv", "x", "y", std::nullopt, std::nullopt);
  auto feet = CRS::fromUserInput("EPSG:2264");  // NC State Plane, US survey feet
  GDALCoordinateProvider provider({{"meuse", meuse}, {"bare", bare}}, feet);
  auto native = provider.coordinates("meuse", CoordinateForm::native);
  EXPECT_EQ(native.x[0], 181072);
  EXPECT_EQ(native.y[0], 333611);
  // meuse is already projected, so its own numbers are kept and not turned into the computation
  // system in feet.
  EXPECT_EQ(provider.coordinates("meuse", CoordinateForm::projected).x, native.x);
  for (const char* id : {"meuse", "bare"}) {
    // A layer without a system is sent as read: its numbers are in no unit of
    // the computation system.
    auto km = provider.coordinates(id, CoordinateForm::projectedKm);
    ASSERT_EQ(km.x.size(), 155u);
    for (std::size_t i = 0; i < km.x.size(); ++i) {
      // Exact equality holds only for the same operation: multiplying by 1.0 / 1000 and dividing
      // by 1000 can differ in the last bit.
      EXPECT_EQ(km.x[i], native.x[i] * (1.0 / 1000)) << id;
      EXPECT_EQ(km.y[i], native.y[i] * (1.0 / 1000)) << id;
    }
  }
  auto xy = provider.values("meuse", "x", "zinc");
  EXPECT_EQ(xy.x[0], 181072);
  EXPECT_EQ(xy.y[0], 1022);
  // Geometries matched to the layer itself come as the file has them.
  auto same = provider.geometry("meuse", "meuse", CoordinateForm::native);
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)[0], "POINT (181072 333611)");
}

TEST(ProviderTest, ErrorsCarryBothTexts) {
  TempDir dir;
  auto nc = ncPolygons(dir);
  // The comma expression copies the fixture first and then yields its path, so the file exists
  // when load opens it. The lookalike layer reads the same copy later.
  auto bare = CSVImport::load((fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv"), dir / "meuse.csv"), "x", "y",
                              std::nullopt, std::nullopt);
  CRS wgsLookalike = *CRS::fromUserInput("EPSG:4326");
  wgsLookalike.epsg.reset();  // the WKT of EPSG:4326 under another identity: nothing to convert
  auto lookalike = CSVImport::load(dir / "meuse.csv", "x", "y", wgsLookalike, std::nullopt);
  auto raster = Layer::make("dem", "dem.tif", std::nullopt, "GTiff", std::nullopt, std::make_shared<RasterData>(), Rect::null());
  std::map<std::string, std::shared_ptr<Layer>> layers{{"nc", nc}, {"bare", bare}, {"look", lookalike}, {"dem", raster}};
  GDALCoordinateProvider none(layers, std::nullopt);
  // A computation system in degrees cannot give kilometres; it must lead to the same message as
  // having none.
  GDALCoordinateProvider geographic(layers, CRS::fromUserInput("EPSG:4326"));
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* key;
  };
  const Case cases[] = {
      {"unknown id", [&] { none.coordinates("nope", CoordinateForm::native); }, "datakit.layerinputs.unknown_layer.0f6526"},
      {"unknown like", [&] { none.geometry("nc", "nope", std::nullopt); }, "datakit.layerinputs.unknown_layer.0f6526"},
      {"lonlat without a system", [&] { none.coordinates("bare", CoordinateForm::lonlat); },
       "datakit.layerinputs.has_no_coordinate_system_so.654de3"},
      {"lonlat impossible", [&] { none.coordinates("look", CoordinateForm::lonlat); },
       "datakit.layerinputs.cannot_transform_to_wgs_84.434960"},
      {"projected without a computation system", [&] { none.coordinates("nc", CoordinateForm::projected); },
       "datakit.layerinputs.is_in_longitude_latitude_and.f69ff1"},
      {"a geographic computation system", [&] { geographic.coordinates("nc", CoordinateForm::projectedKm); },
       "datakit.layerinputs.is_in_longitude_latitude_and.f69ff1"},
      {"a raster table", [&] { none.values("dem", "a", "b"); }, "datakit.layerinputs.raster_layers_cannot_be_used.e1dd94"},
      {"a text field as numbers", [&] { none.values("bare", "x", "landuse"); }, "datakit.layerinputs.layer_has_no_field.284723"},
      {"a missing field", [&] { bare->bridgeTable("t", {"nope"}, {}); }, "datakit.layerinputs.layer_has_no_field.284723"},
      {"two fields of one name",
       [&] {
         pointLayer({{0, 0}}, {{"d", Field::Kind::string}, {"d", Field::Kind::string}})->bridgeTable("t", {"d"}, {});
       },
       "datakit.layerinputs.layer_has_two_fields_named.eff8b8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = failure(c.call);
    EXPECT_EQ(keyOf(m), c.key);
    // Text equal to the key, or the same in both languages, would mean that a translation is
    // missing.
    const std::string en = m.render(toolkit::Language::en()), zh = m.render(toolkit::Language::zhHans());
    EXPECT_NE(en, c.key);
    EXPECT_NE(zh, c.key);
    EXPECT_NE(en, zh);
  }
  EXPECT_FALSE(none.geometry("dem"));
  EXPECT_TRUE(none.geometry("nc"));
}

// The %s is filled by snprintf with one of the coordinate forms, so no other percent sign may
// stand in this text. The zones take their geometry in the system of data, through geometryIn.
const char* kTool = R"({"schema": "kestrow.tool/1", "id": "t.run", "name": "run",
  "title": {"en": "Run", "zh": "运行"}, "category": "heterogeneity", "version": "1.0.0",
  "engine": {"kind": "morvexcore", "entry": "opgd"}, "coords": "%s",
  "params": [
    {"id": "data", "type": "layer", "label": {"en": "Points", "zh": "点"}, "accepts": ["point"]},
    {"id": "response", "type": "field", "label": {"en": "Y", "zh": "Y"}, "of": "data", "kind": "numeric"},
    {"id": "zones", "type": "layer", "label": {"en": "Zones", "zh": "分区"}, "accepts": ["polygon"], "geometryIn": "data"},
    {"id": "compute_crs", "type": "crs", "label": {"en": "CRS", "zh": "坐标系"}, "optional": true, "whenGeographic": true}
  ]})";

TEST(RunPlanWithLayersTest, MeuseAndNCBecomeWorkerTablesInEveryForm) {
  TempDir dir;
  auto meuse = meusePoints(dir);
  auto nc = ncPolygons(dir);
  const std::string meuseID = meuse->idText(), ncID = nc->idText();
  auto utm = CRS::fromUserInput("EPSG:32617");
  GDALCoordinateProvider provider({{meuseID, meuse}, {ncID, nc}}, utm);
  auto wgs = CRS::fromUserInput("EPSG:4326");
  auto toWgs = Reprojector::make(*meuse->crs(), *wgs);
  std::vector<double> lx{181072, 180627}, ly{333611, 330190};  // meuse's first and last rows
  // transform works in place, so lx and ly turn into the expected longitudes and latitudes of
  // these two rows.
  toWgs->transform(lx, ly);

  struct Form {
    const char* coords;
    CoordinateForm form;
    double x0, y0, xLast, yLast;
  };
  // meuse is projected already, so projected repeats the native numbers although the provider has
  // a UTM system; projected-km divides them by a thousand, 181072 becoming 181.072.
  const Form forms[] = {
      {"native", CoordinateForm::native, 181072, 333611, 180627, 330190},
      {"lonlat", CoordinateForm::lonlat, lx[0], ly[0], lx[1], ly[1]},
      {"projected", CoordinateForm::projected, 181072, 333611, 180627, 330190},
      {"projected-km", CoordinateForm::projectedKm, 181.072, 333.611, 180.627, 330.19},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.coords);
    char json[4096];
    std::snprintf(json, sizeof json, kTool, f.coords);
    auto tool = toolkit::ToolManifest::fromJSON(toolkit::Json::parse(json));
    toolkit::LayerMap infos;
    infos.emplace(meuseID, meuse->layerInfo(meuseID));
    // nc is geographic and is described under the compute system that the values below name; meuse
    // needs none to be measured.
    infos.emplace(ncID, nc->layerInfo(ncID, utm));
    auto values = *toolkit::JSONValue::parse(R"({"data": ")" + meuseID + R"(", "response": "zinc", "zones": ")" + ncID +
                                             R"(", "compute_crs": "EPSG:32617"})")
                       .object();
    auto plan = workerclient::RunPlan::make(tool, values, infos);
    ASSERT_EQ(plan.inputs.size(), 2u);
    const auto& data = plan.inputs[0];
    EXPECT_EQ(data.coordinates, f.form);
    auto table = data.addingCoordinates(meuse->bridgeTable(data.table, data.fields, data.categorical), provider);
    const auto* x = table.column(".x");
    const auto* y = table.column(".y");
    ASSERT_TRUE(x && y);
    auto xs = *x->doubleValues(), ys = *y->doubleValues();
    ASSERT_TRUE(xs.front() && ys.front() && xs.back() && ys.back());
    ASSERT_EQ(xs.size(), 155u);
    // The allowance grows with the value: for 181072 it is about 1.8e-10, a few steps of a double
    // at that size.
    EXPECT_NEAR(*xs.front(), f.x0, std::fabs(f.x0) * 1e-15);
    EXPECT_NEAR(*ys.front(), f.y0, std::fabs(f.y0) * 1e-15);
    EXPECT_NEAR(*xs.back(), f.xLast, std::fabs(f.xLast) * 1e-15);
    EXPECT_NEAR(*ys.back(), f.yLast, std::fabs(f.yLast) * 1e-15);

    const auto& zones = plan.inputs[1];
    EXPECT_TRUE(zones.geometry);
    EXPECT_EQ(zones.geometryLike, meuseID);
    auto withGeometry = zones.addingGeometry(nc->bridgeTable(zones.table, zones.fields, zones.categorical), provider);
    const auto* geom = withGeometry.column(".geom");
    ASSERT_TRUE(geom);
    const auto& cells = std::get<BridgeColumn::Strings>(geom->data).values;
    ASSERT_EQ(cells.size(), 100u);
    ASSERT_TRUE(cells.front() && cells.back());
    EXPECT_EQ(cells.front()->rfind("MULTIPOLYGON (((", 0), 0u);
    // The prefix MULTIPOLYGON ((( is 16 characters long, so the number read is the first x.
    const double firstX = std::strtod(cells.front()->c_str() + 16, nullptr);
    if (f.form == CoordinateForm::lonlat) {
      EXPECT_NEAR(firstX, -81.47, 0.01);  // NAD27 to WGS 84 moves by metres only
      EXPECT_NE(*cells.front(), *DataSource::wktGeometries(*nc)[0]);
    } else {
      // In meuse's system, the system of the layer it is matched to, and never
      // scaled to kilometres.
      auto toRD = Reprojector::make(*nc->crs(), *meuse->crs());
      // The expected text is made with a Reprojector of its own, from nc's system straight to
      // meuse's, and is the same for the native, projected and kilometre forms.
      EXPECT_EQ(*cells.front(), *DataSource::wktGeometries(*nc, toRD.get())[0]);
    }
  }
}

}  // namespace
}  // namespace kestrow::data
