/*
 * Drives identify and select through view points and checks which features they report, along with
 * the geometry helpers beneath them. The first part uses hand-built layers whose expected hits can
 * be worked out on paper. The later part loads county data and a raster and takes the expected
 * answers from GDAL, asked about the same coordinates. Layers have to be in the app's document
 * before a call, since identify and select look for them there.
 */
#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/geometry.h"
#include "app/testing_layers.h"
#include "data/testing_data.h"
#include "toolkit/num.h"

namespace kestrow::app {
namespace {

using data::Feature;
using data::GeometryKind;
using data::Point;
using data::Rect;

// The box is taken over the vertices of all parts, because the searches reject lines and polygons
// by box before they look at a vertex. It is gathered before parts is moved away.
Feature feature(std::vector<std::vector<Point>> parts) {
  data::Bounds b;
  for (const auto& part : parts) {
    for (const Point& p : part) b.add(p.x, p.y);
  }
  return Feature{std::move(parts), b.rect()};
}

// The ring is left open: four corners, with the first not repeated. The last edge exists only
// where the geometry code closes rings itself.
std::vector<Point> square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Hand-built layers on a 200 × 200 view of the map around (0, 0) at one map
// unit per point, so map (x, y) is view (100 + x, 100 + y).
class MapPointerTest : public testing::LayerViewTest {
 protected:
  std::shared_ptr<data::Layer> add(GeometryKind kind, std::vector<Feature> features, bool grid = false) {
    auto layer = testing::handLayer(kind, std::move(features), grid);
    if (!grid) layer->updateStyle([](data::LayerStyle& s) { s.pointDisplay = data::LayerStyle::PointDisplay::points; });
    app_->document.add(layer, false);
    return layer;
  }

  void clear() {
    while (!app_->document.layers().empty()) app_->document.remove(*app_->document.layers().front());
  }

  static MapViewGeometry view(double cx = 0, double cy = 0, bool geographic = false, double upp = 1,
                              double size = 200) {
    return MapViewGeometry(toolkit::Json{{"cx", cx}, {"cy", cy}, {"upp", upp}, {"width", size}, {"height", size}},
                           geographic);
  }

  // The feature identify finds at a view point, or -1.
  std::int64_t identified(Point at, const MapViewGeometry& v = view()) {
    app_->identify(at, v);
    // A miss resets the app's record, so a find from an earlier call cannot stand in for -1.
    return app_->identified ? app_->identified->feature : -1;
  }
  std::set<std::int64_t> dragged(const std::shared_ptr<data::Layer>& layer, Point from, Point to,
                                 const MapViewGeometry& v = view()) {
    app_->select(from, to, {}, v);
    return layer->selection();
  }
};

TEST_F(MapPointerTest, ClicksFindTheTopmostFeatureWithinTheTolerance) {
  struct Case {
    const char* name;
    GeometryKind kind;
    std::vector<Feature> features;
    Point at;
    std::int64_t found;
  };
  // The squares share (5, 5) to (10, 10). View (107, 107) is map (7, 7), inside both; view (102,
  // 102) is map (2, 2), inside the first only.
  const std::vector<Feature> overlapping = {feature({square(0, 0, 10, 10)}), feature({square(5, 5, 15, 15)})};
  const std::vector<Feature> holed = {feature({square(0, 0, 20, 20), square(5, 5, 15, 15)})};
  const std::vector<Feature> point = {feature({{{0, 0}}})};
  const std::vector<Feature> line = {feature({{{0, 0}, {10, 0}}})};
  // The line runs from view (100, 100) to (110, 100). At (105, 96.1) the distance is 3.9 and at
  // (105, 104.1) it is 4.1; past the end, x 113.9 is 3.9 from the last vertex and 114.1 is 4.1.
  const std::vector<Case> cases = {
      {"overlap: the higher index wins", GeometryKind::polygon, overlapping, {107, 107}, 1},
      {"overlap: only the lower", GeometryKind::polygon, overlapping, {102, 102}, 0},
      // A polygon's outline picks it within a point's tolerance (4), exactly
      // on it too.
      {"on the outline", GeometryKind::polygon, overlapping, {100, 105}, 0},
      {"2 outside the outline", GeometryKind::polygon, overlapping, {98, 102}, 0},
      {"4.1 outside the outline", GeometryKind::polygon, overlapping, {95.9, 102}, -1},
      {"on the hole's outline", GeometryKind::polygon, holed, {105, 110}, 0},
      {"inside a hole", GeometryKind::polygon, holed, {110, 110}, -1},
      {"between hole and outer ring", GeometryKind::polygon, holed, {102, 102}, 0},
      {"radius 5 + 4 at 8.9", GeometryKind::point, point, {108.9, 100}, 0},
      {"radius 5 + 4 at 9.1", GeometryKind::point, point, {100, 109.1}, -1},
      {"beside the line", GeometryKind::line, line, {105, 96.1}, 0},
      {"too far beside the line", GeometryKind::line, line, {105, 104.1}, -1},
      {"past the end, clamped", GeometryKind::line, line, {113.9, 100}, 0},
      {"too far past the end", GeometryKind::line, line, {114.1, 100}, -1},
  };
  for (const Case& c : cases) {
    // A layer left from an earlier case could answer the click.
    clear();
    auto layer = add(c.kind, c.features);
    layer->updateStyle([](data::LayerStyle& s) { s.pointRadius = 5; });
    EXPECT_EQ(identified(c.at), c.found) << c.name;
  }
}

TEST_F(MapPointerTest, RectanglesTouchWhatTheyContainCutOrProbe) {
  // View (90, 90) to (110, 110) is map -10 to 10 both ways. The polygon's corners and edges lie
  // outside it, so only the probes can find it.
  auto big = add(GeometryKind::polygon, {feature({square(-50, -50, 50, 50)})});
  EXPECT_EQ(dragged(big, {90, 90}, {110, 110}), (std::set<std::int64_t>{0})) << "a probe point inside";
  app_->document.remove(*big);
  // A strip whose edges cross the rectangle between its probes.
  auto strip = add(GeometryKind::polygon, {feature({square(2, -50, 4, 50)})});
  // The strip covers view x 102 to 104 and the probes stand at x 100, 106 and 112, so none falls
  // inside; its corners lie far above and below.
  EXPECT_EQ(dragged(strip, {100, 100}, {112, 110}), (std::set<std::int64_t>{0})) << "crossing an edge";
  app_->document.remove(*strip);
  auto line = add(GeometryKind::line, {feature({{{0, 0}, {10, 0}}})});
  // The rectangle starts 2 points from the line, where a click would still hit; rectangles get no
  // such tolerance.
  EXPECT_TRUE(dragged(line, {100, 102}, {110, 105}).empty()) << "beside a line";
  // Neither end of the line, at x 100 and 110, is inside, so the crossing test decides.
  EXPECT_EQ(dragged(line, {104, 98}, {106, 108}), (std::set<std::int64_t>{0})) << "across a line";
}

TEST_F(MapPointerTest, SmallDragsAreClicks) {
  // 5 points left of the drag's start: a click reaches it (3 + 4), a
  // rectangle from the start does not.
  auto points = add(GeometryKind::point, {feature({{{-5, 0}}})});
  EXPECT_EQ(dragged(points, {100, 100}, {102, 102}), (std::set<std::int64_t>{0})) << "2 x 2 is a click";
  app_->document.setSelection({}, points);
  // Both sides must be below 3 for a click, so a width of exactly 3 makes a rectangle even with no
  // height.
  EXPECT_TRUE(dragged(points, {100, 100}, {103, 100}).empty()) << "3 x 0 is a rectangle";
  EXPECT_EQ(dragged(points, {90, 95}, {103, 105}), (std::set<std::int64_t>{0})) << "a rectangle around it";
}

TEST_F(MapPointerTest, FeaturesWithoutColourAreNeverFound) {
  // The squares are identical and the second, on top, gets no colour. A search that ignored
  // colours would answer 1 and not 0.
  auto polygons = add(GeometryKind::polygon, {feature({square(0, 0, 10, 10)}), feature({square(0, 0, 10, 10)})});
  data::Rendering rendering = polygons->rendering();
  rendering.featureColors = std::vector<std::optional<data::RGB>>{data::RGB{1, 0, 0}, std::nullopt};
  polygons->setRendering(rendering);
  EXPECT_EQ(identified({105, 105}), 0);
  EXPECT_EQ(dragged(polygons, {95, 95}, {115, 115}), (std::set<std::int64_t>{0}));
  // A rendering kept from before the file changed lists fewer colours than
  // there are features: past its end nothing is drawn, nor found.
  rendering.featureColors = std::vector<std::optional<data::RGB>>{};
  polygons->setRendering(rendering);
  EXPECT_EQ(identified({105, 105}), -1);
  EXPECT_TRUE(dragged(polygons, {95, 95}, {115, 115}).empty());
}

TEST_F(MapPointerTest, GridCellsAnswerForTheirPoints) {
  std::vector<Feature> lattice;
  // Rows are the outer loop, so the point in column c and row r has index 3 * r + c, and index 4
  // is the middle one.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) lattice.push_back(feature({{{c * 10.0, r * 10.0}}}));
  }
  auto grid = add(GeometryKind::point, lattice, true);
  // The expectations below hold only if the cells answer, so a layer drawn as symbols stops the
  // test here.
  ASSERT_TRUE(grid->vector()->drawsCells(grid->style()));
  // Cell of point 4 (10, 10) spans 5 ... 15: far beyond a point symbol's reach.
  EXPECT_EQ(identified({114, 114}), 4);
  EXPECT_EQ(identified({80, 80}), -1);
  // Map 13 to 17 both ways straddles the cell borders at 15: columns 1 and 2 of rows 1 and 2, that
  // is 4, 5, 7 and 8. No lattice point itself lies inside.
  EXPECT_EQ(dragged(grid, {113, 113}, {117, 117}), (std::set<std::int64_t>{4, 5, 7, 8}));
}

TEST_F(MapPointerTest, GeographicViewsNarrowLongitudeByTheCentresCosine) {
  struct Case {
    double latitude;
    double k;
  };
  // cos 60° = 0.5; cos 89° = 0.0175 gives way to the floor of 0.1.
  for (const Case c : {Case{60, 0.5}, Case{89, 0.1}}) {
    clear();
    auto point = add(GeometryKind::point, {feature({{{10, c.latitude}}})});
    // A reach of 0.5 + 4 = 4.5 lets the click on the point hit and the one 5 points beside it
    // miss.
    point->updateStyle([](data::LayerStyle& s) { s.pointRadius = 0.5; });
    const MapViewGeometry v = view(0, c.latitude, true);
    // Ten degrees east of the centre come out at x 105 for latitude 60 and at x 101 for latitude
    // 89.
    EXPECT_NEAR(map::applying(Point{10, c.latitude}, v.transform()).x, 100 + 10 * c.k, 1e-12);
    EXPECT_EQ(identified({100 + 10 * c.k, 100}, v), 0) << c.latitude;
    EXPECT_EQ(identified({100 + 10 * c.k + 5, 100}, v), -1) << c.latitude;
  }
}

TEST_F(MapPointerTest, ADegenerateViewFindsNothing) {
  auto points = add(GeometryKind::point, {feature({{{1, 1}}})});
  auto polygons = add(GeometryKind::polygon, {feature({square(1, 1, 2, 2)})});
  const MapViewGeometry v(toolkit::Json{{"cx", 0}, {"cy", 0}, {"upp", 0}, {"width", 0}, {"height", 0}}, false);
  // A scale of zero is raised to this floor, so map coordinate 1 lands about 1e300 view points
  // away: finite, yet beyond the click's reach and the rectangle.
  EXPECT_EQ(v.unitsPerPoint, 1e-300);
  EXPECT_EQ(identified({0, 0}, v), -1);
  app_->select({0, 0}, {50, 50}, {}, v);
  EXPECT_TRUE(points->selection().empty());
  EXPECT_TRUE(polygons->selection().empty());
}

TEST(GeometryTest, EvenOddCrossingAndNearness) {
  const Geometry::Parts donut = {square(0, 0, 20, 20), square(5, 5, 15, 15)};
  EXPECT_TRUE(Geometry::evenOddContains(donut, {2, 2}));
  EXPECT_FALSE(Geometry::evenOddContains(donut, {10, 10}));
  EXPECT_FALSE(Geometry::evenOddContains({{{0, 0}, {10, 10}}}, {5, 5})) << "two vertices are no ring";
  // The distance is exactly 5, so the tolerance includes its own bound.
  EXPECT_TRUE(Geometry::nearLine({{{3, 4}}}, {0, 0}, 5)) << "a single vertex by its distance";
  EXPECT_FALSE(Geometry::nearLine({{{0, 0}, {0, 0}}, {}}, {0, 4.01}, 4)) << "a zero-length segment";
  // Along an edge, touching without crossing.
  EXPECT_FALSE(Geometry::crosses({{{-5, 10}, {15, 10}}}, Rect{0, 0, 10, 10}, false));
  EXPECT_TRUE(Geometry::crosses({{{-5, 5}, {15, 5}}}, Rect{0, 0, 10, 10}, false));
  // The path goes around two sides of the rectangle; its closing segment from (15, 15) back to
  // (-5, -5) cuts through the diagonal and counts only when closing is asked for.
  EXPECT_FALSE(Geometry::crosses({{{-5, -5}, {15, -5}, {15, 15}}}, Rect{0, 0, 10, 10}, false));
  EXPECT_TRUE(Geometry::crosses({{{-5, -5}, {15, -5}, {15, 15}}}, Rect{0, 0, 10, 10}, true)) << "the closing segment";
}

// ---- on real layers, with GDAL as the oracle ----

// GDAL's SQLite dialect over a vector file: one row of numbers per result row.
std::vector<std::vector<double>> sql(const std::filesystem::path& file, const std::string& query) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  // The ASSERT macros need a void function, so a failure is recorded here and the function goes on
  // to return no rows.
  EXPECT_NE(ds, nullptr) << file;
  std::vector<std::vector<double>> rows;
  if (!ds) return rows;
  OGRLayerH result = GDALDatasetExecuteSQL(ds, query.c_str(), nullptr, "SQLite");
  EXPECT_NE(result, nullptr) << query;
  if (result) {
    while (OGRFeatureH f = OGR_L_GetNextFeature(result)) {
      std::vector<double> row;
      // Only attribute fields are read. A feature's id and geometry are not among them, so the
      // queries select fid + 0 under a name of its own and coordinates as numbers.
      for (int i = 0; i < OGR_F_GetFieldCount(f); ++i) row.push_back(OGR_F_GetFieldAsDouble(f, i));
      rows.push_back(std::move(row));
      OGR_F_Destroy(f);
    }
    // The result set belongs to the dataset and has to go back before the close.
    GDALDatasetReleaseResultSet(ds, result);
  }
  GDALClose(ds);
  return rows;
}

// North Carolina in its own degrees on a 1000 × 400 view, as a host sends it.
struct HostView {
  double cx, cy, upp, width, height;
  bool geographic;
  MapViewGeometry geometry() const {
    return MapViewGeometry(toolkit::Json{{"cx", cx}, {"cy", cy}, {"upp", upp}, {"width", width}, {"height", height}},
                           geographic);
  }
  // The same cosine and floor of 0.1 as the library's, taken at the centre's latitude and not at
  // the point's.
  double k() const { return geographic ? std::max(std::cos(cy * M_PI / 180), 0.1) : 1.0; }
  // Written out as the host computes it, not through the library's transform.
  Point at(double x, double y) const { return {width / 2 + (x - cx) * k() / upp, height / 2 + (y - cy) / upp}; }
  Point back(Point v) const { return {cx + (v.x - width / 2) * upp / k(), cy + (v.y - height / 2) * upp}; }
};
// 400 points of 0.0095 degrees show latitudes 33.4 to 37.2. With cos 35.3° near 0.816, the 1000
// points across span about 11.6 degrees of longitude.
constexpr HostView kNC{-79.5, 35.3, 0.0095, 1000, 400, true};

class MapPointerDataTest : public testing::LayerViewTest {};

TEST_F(MapPointerDataTest, IdentifyFindsTheCountyUnderPointsOnItsSurface) {
  auto nc = addNC();
  ASSERT_TRUE(app_->document.displayCRS() && app_->document.displayCRS()->isGeographic);
  // A point on the surface is sure to lie in its county, which a centroid is not. The filter takes
  // fids 3, 13 and so on up to 93, ten of the hundred.
  const auto points = sql(home_.path() / "nc.gpkg",
                          "SELECT fid + 0 AS n, ST_X(ST_PointOnSurface(geom)), ST_Y(ST_PointOnSurface(geom)) "
                          "FROM \"nc.gpkg\" WHERE fid % 10 = 3 ORDER BY fid");
  ASSERT_EQ(points.size(), 10u);
  for (const auto& p : points) {
    app_->identify(kNC.at(p[1], p[2]), kNC.geometry());
    ASSERT_TRUE(app_->identified) << p[0];
    EXPECT_EQ(app_->identified->layer, nc->id());
    // The fids start at 1 and the feature indices at 0.
    EXPECT_EQ(app_->identified->feature, static_cast<std::int64_t>(p[0]) - 1);
    EXPECT_EQ(inspector().panelKind, Inspector::Panel::identify);
  }
  // Off the coast: nothing, and the feature found before is forgotten.
  app_->identify(kNC.at(-74, 33), kNC.geometry());
  EXPECT_FALSE(app_->identified);
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::identify);
  // From the tool page the map comes back, found or not.
  app_->page = 4;
  app_->identify(kNC.at(-74, 33), kNC.geometry());
  EXPECT_EQ(app_->page, 0);
}

TEST_F(MapPointerDataTest, IdentifyOverARasterAloneShowsTheCellGdalFinds) {
  auto raster = addRaster("cells", 1, [](int, int c, int r) { return c + 10.0 * r + 0.25; });
  const data::Rect e = raster->extent;
  const HostView v{e.midX(), e.midY(), e.width / 500, 800, 800, false};
  const double x = e.minX() + 0.37 * e.width, y = e.minY() + 0.81 * e.height;
  app_->identify(v.at(x, y), v.geometry());
  EXPECT_FALSE(app_->identified);
  EXPECT_EQ(inspector().panelKind, Inspector::Panel::identify);
  const std::string tif = (home_.path() / "cells.tif").string();
  // GDAL is asked about the coordinate after its trip to view points and back, which is where
  // identify looks, and 17 digits carry a double without loss.
  const std::string mx = toolkit::Num::general(v.back(v.at(x, y)).x, 17), my = toolkit::Num::general(v.back(v.at(x, y)).y, 17);
  const auto where = data::testing::runProgram({"/usr/bin/gdallocationinfo", "-xml", "-geoloc", tif, mx, my});
  ASSERT_EQ(where.exitCode, 0);
  const auto attribute = [&](const std::string& name) {
    const std::size_t at = where.out.find(name + "=\"");
    EXPECT_NE(at, std::string::npos) << where.out;
    return std::stoll(where.out.substr(at + name.size() + 2));
  };
  const auto value = data::testing::runProgram({"/usr/bin/gdallocationinfo", "-valonly", "-geoloc", tif, mx, my});
  ASSERT_EQ(value.exitCode, 0);
  const std::vector<Node> nodes = build();
  // GDAL counts pixels and lines from 0, the panel from 1.
  const std::string label = testing::text("morvex.inspector.column_row.b82555",
                                          {{"name", raster->name()},
                                           {"col", std::to_string(attribute("pixel") + 1)},
                                           {"r", std::to_string(attribute("line") + 1)}});
  EXPECT_NE(testing::nodeWithText(nodes, "label", label), nullptr) << label;
  const Node* band = testing::findNode(nodes, [&](const Node& n) {
    return n.value("k", "") == "row" && n["items"].size() == 2 &&
           n["items"][0].value("text", "") == testing::text("morvex.inspector.band.306f0e") + " 1";
  });
  ASSERT_NE(band, nullptr);
  // Compared as numbers, so the panel may format the value differently from GDAL.
  EXPECT_EQ(std::stod((*band)["items"][1]["text"].get<std::string>()), std::stod(value.out));
}

TEST_F(MapPointerDataTest, ADraggedRectangleSelectsWhatGdalFindsIntersecting) {
  auto nc = addNC();
  const Point from{380, 140}, to{610, 260};
  // The view transform only scales and shifts, so two opposite corners carry the whole rectangle
  // into map units.
  const Point m0 = kNC.back(from), m1 = kNC.back(to);
  std::ostringstream query;
  query.precision(17);
  query << "SELECT fid + 0 AS n FROM \"nc.gpkg\" WHERE ST_Intersects(geom, BuildMbr(" << m0.x << "," << m0.y << "," << m1.x
        << "," << m1.y << ")) ORDER BY fid";
  std::set<std::int64_t> expected;
  for (const auto& row : sql(home_.path() / "nc.gpkg", query.str())) expected.insert(static_cast<std::int64_t>(row[0]) - 1);
  // Guards against a query that finds next to nothing, which an empty selection could match.
  ASSERT_GT(expected.size(), 5u);
  app_->select(from, to, {}, kNC.geometry());
  EXPECT_EQ(nc->selection(), expected);
}

TEST_F(MapPointerDataTest, CandidatesAndModifiers) {
  auto first = addNC();
  // The same file a second time, so both layers have the same county under a click.
  auto second = data::DataSource::loadVector(home_.path() / "nc.gpkg", "nc.gpkg");
  app_->document.add(second, false);
  const MapViewGeometry v = kNC.geometry();
  const auto everything = [&](std::set<std::string> modifiers = {}) { app_->select({0, 0}, {1000, 400}, modifiers, v); };
  everything();
  ASSERT_EQ(first->selection().size(), 100u);
  ASSERT_EQ(second->selection().size(), 100u);
  // A plain click that finds a county in one candidate clears the other.
  const auto county = sql(home_.path() / "nc.gpkg",
                          "SELECT ST_X(ST_PointOnSurface(geom)), ST_Y(ST_PointOnSurface(geom)) FROM \"nc.gpkg\" "
                          "WHERE fid = 40");
  ASSERT_EQ(county.size(), 1u);
  const Point click = kNC.at(county[0][0], county[0][1]);
  app_->select(click, click, {}, v);
  EXPECT_EQ(first->selection().size() + second->selection().size(), 1u);
  EXPECT_EQ(app_->document.layers().front()->selection(), (std::set<std::int64_t>{39}))
      << "the first candidate in the document's order";
  everything();
  // County 39 is already selected in both layers, so the union leaves each at 100.
  app_->select(click, click, {"shift"}, v);
  EXPECT_EQ(first->selection().size() + second->selection().size(), 200u) << "shift keeps the others";

  // Modifiers over two overlapping rectangles of one layer.
  app_->document.setSelection({}, second);
  app_->userSelectedLayer(first);
  const auto drag = [&](Point a, Point b, std::set<std::string> modifiers) {
    app_->select(a, b, modifiers, v);
    return first->selection();
  };
  // A is read before B is dragged, and without modifiers B's drag replaces A's selection.
  const std::set<std::int64_t> A = drag({300, 100}, {550, 300}, {}), B = drag({450, 150}, {750, 350}, {});
  std::set<std::int64_t> both = A, onlyA = A, toggled = A;
  for (const std::int64_t i : B) {
    both.insert(i);
    onlyA.erase(i);
    // erase returns 0 for an index not in A, which is then added: the symmetric difference the
    // ctrl cases expect.
    if (!toggled.erase(i)) toggled.insert(i);
  }
  // Some counties must be shared and some not, or the modifiers could not be told apart.
  ASSERT_LT(onlyA.size(), A.size()) << "the rectangles share counties";
  ASSERT_GT(onlyA.size(), 0u);
  // The pairs check the precedence: ctrl wins over alt, and shift over alt. A modifier that select
  // does not test for, such as meta, acts like none.
  const struct {
    std::set<std::string> modifiers;
    std::set<std::int64_t> expected;
  } cases[] = {{{"shift"}, both}, {{"ctrl"}, toggled}, {{"alt", "ctrl"}, toggled}, {{"alt"}, onlyA},
               {{"alt", "shift"}, both}, {{"meta"}, B}};
  for (const auto& c : cases) {
    drag({300, 100}, {550, 300}, {});
    EXPECT_EQ(drag({450, 150}, {750, 350}, c.modifiers), c.expected) << *c.modifiers.begin();
  }
  EXPECT_TRUE(second->selection().empty()) << "a selected layer is the only candidate";

  // The selected layer alone, even hidden.
  app_->document.setSelection({}, first);
  app_->userSelectedLayer(second);
  // The first layer stays visible, yet the hidden second one receives the whole drag, because it
  // is the selected one.
  second->setVisible(false);
  everything();
  EXPECT_TRUE(first->selection().empty());
  EXPECT_EQ(second->selection().size(), 100u);
}

}  // namespace
}  // namespace kestrow::app
