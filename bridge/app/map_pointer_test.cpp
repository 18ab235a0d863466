#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/geometry.h"
#include "app/testing_layers.h"

namespace kestrow::app {
namespace {

using data::Feature;
using data::GeometryKind;
using data::Point;
using data::Rect;

Feature feature(std::vector<std::vector<Point>> parts) {
  data::Bounds b;
  for (const auto& part : parts) {
    for (const Point& p : part) b.add(p.x, p.y);
  }
  return Feature{std::move(parts), b.rect()};
}

std::vector<Point> square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Hand-built layers on a 200 × 200 view of the map around (0, 0) at one map
// unit per point, so map (x, y) is view (100 + x, 100 + y).
class MapPointerTest : public testing::LayerViewTest {
 protected:
  std::shared_ptr<data::Layer> add(GeometryKind kind, std::vector<Feature> features, bool grid = false) {
    const std::size_t n = features.size();
    auto data = std::make_shared<data::VectorData>(kind, std::vector<data::Field>{}, std::move(features),
                                                   std::vector<std::vector<std::string>>(n),
                                                   std::vector<std::optional<std::vector<double>>>{});
    if (grid) data->pointGrid = data::PointGrid::detect(data->features());
    Rect extent = Rect::null();
    for (const Feature& f : data->features()) extent = extent.united(f.bbox);
    auto layer = data::Layer::make("hand", "hand.geojson", std::nullopt, "GeoJSON", std::nullopt, data, extent);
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
  const std::vector<Feature> overlapping = {feature({square(0, 0, 10, 10)}), feature({square(5, 5, 15, 15)})};
  const std::vector<Feature> holed = {feature({square(0, 0, 20, 20), square(5, 5, 15, 15)})};
  const std::vector<Feature> point = {feature({{{0, 0}}})};
  const std::vector<Feature> line = {feature({{{0, 0}, {10, 0}}})};
  const std::vector<Case> cases = {
      {"overlap: the higher index wins", GeometryKind::polygon, overlapping, {107, 107}, 1},
      {"overlap: only the lower", GeometryKind::polygon, overlapping, {102, 102}, 0},
      {"polygons get no tolerance", GeometryKind::polygon, overlapping, {98, 102}, -1},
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
    clear();
    auto layer = add(c.kind, c.features);
    layer->updateStyle([](data::LayerStyle& s) { s.pointRadius = 5; });
    EXPECT_EQ(identified(c.at), c.found) << c.name;
  }
}

TEST_F(MapPointerTest, RectanglesTouchWhatTheyContainCutOrProbe) {
  auto big = add(GeometryKind::polygon, {feature({square(-50, -50, 50, 50)})});
  EXPECT_EQ(dragged(big, {90, 90}, {110, 110}), (std::set<std::int64_t>{0})) << "a probe point inside";
  app_->document.remove(*big);
  // A strip whose edges cross the rectangle between its probes.
  auto strip = add(GeometryKind::polygon, {feature({square(2, -50, 4, 50)})});
  EXPECT_EQ(dragged(strip, {100, 100}, {112, 110}), (std::set<std::int64_t>{0})) << "crossing an edge";
  app_->document.remove(*strip);
  auto line = add(GeometryKind::line, {feature({{{0, 0}, {10, 0}}})});
  EXPECT_TRUE(dragged(line, {100, 102}, {110, 105}).empty()) << "beside a line";
  EXPECT_EQ(dragged(line, {104, 98}, {106, 108}), (std::set<std::int64_t>{0})) << "across a line";
}

TEST_F(MapPointerTest, SmallDragsAreClicks) {
  // 5 points left of the drag's start: a click reaches it (3 + 4), a
  // rectangle from the start does not.
  auto points = add(GeometryKind::point, {feature({{{-5, 0}}})});
  EXPECT_EQ(dragged(points, {100, 100}, {102, 102}), (std::set<std::int64_t>{0})) << "2 x 2 is a click";
  app_->document.setSelection({}, points);
  EXPECT_TRUE(dragged(points, {100, 100}, {103, 100}).empty()) << "3 x 0 is a rectangle";
  EXPECT_EQ(dragged(points, {90, 95}, {103, 105}), (std::set<std::int64_t>{0})) << "a rectangle around it";
}

TEST_F(MapPointerTest, FeaturesWithoutColourAreNeverFound) {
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
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) lattice.push_back(feature({{{c * 10.0, r * 10.0}}}));
  }
  auto grid = add(GeometryKind::point, lattice, true);
  ASSERT_TRUE(grid->vector()->drawsCells(grid->style()));
  // Cell of point 4 (10, 10) spans 5 ... 15: far beyond a point symbol's reach.
  EXPECT_EQ(identified({114, 114}), 4);
  EXPECT_EQ(identified({80, 80}), -1);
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
    point->updateStyle([](data::LayerStyle& s) { s.pointRadius = 0.5; });
    const MapViewGeometry v = view(0, c.latitude, true);
    EXPECT_NEAR(map::applying(Point{10, c.latitude}, v.transform()).x, 100 + 10 * c.k, 1e-12);
    EXPECT_EQ(identified({100 + 10 * c.k, 100}, v), 0) << c.latitude;
    EXPECT_EQ(identified({100 + 10 * c.k + 5, 100}, v), -1) << c.latitude;
  }
}

TEST_F(MapPointerTest, ADegenerateViewFindsNothing) {
  auto points = add(GeometryKind::point, {feature({{{1, 1}}})});
  auto polygons = add(GeometryKind::polygon, {feature({square(1, 1, 2, 2)})});
  const MapViewGeometry v(toolkit::Json{{"cx", 0}, {"cy", 0}, {"upp", 0}, {"width", 0}, {"height", 0}}, false);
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
  EXPECT_TRUE(Geometry::nearLine({{{3, 4}}}, {0, 0}, 5)) << "a single vertex by its distance";
  EXPECT_FALSE(Geometry::nearLine({{{0, 0}, {0, 0}}, {}}, {0, 4.01}, 4)) << "a zero-length segment";
  // Along an edge, touching without crossing.
  EXPECT_FALSE(Geometry::crosses({{{-5, 10}, {15, 10}}}, Rect{0, 0, 10, 10}, false));
  EXPECT_TRUE(Geometry::crosses({{{-5, 5}, {15, 5}}}, Rect{0, 0, 10, 10}, false));
  EXPECT_FALSE(Geometry::crosses({{{-5, -5}, {15, -5}, {15, 15}}}, Rect{0, 0, 10, 10}, false));
  EXPECT_TRUE(Geometry::crosses({{{-5, -5}, {15, -5}, {15, 15}}}, Rect{0, 0, 10, 10}, true)) << "the closing segment";
}

}  // namespace
}  // namespace kestrow::app
