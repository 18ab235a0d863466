// Recognising point lattices, their cells' geometry and hit tests, on hand-built
// lattices and on meuse's 40 m prediction grid.

#include "data/point_grid.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "data/crs.h"
#include "data/layer.h"
#include "data/reprojector.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Points {
  std::vector<double> x, y;
  void add(double px, double py) {
    x.push_back(px);
    y.push_back(py);
  }
};

Points lattice(int cols, int rows, const std::function<bool(int, int)>& keep = {}) {
  Points p;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (!keep || keep(c, r)) p.add(c, r);
    }
  }
  return p;
}

struct ExamineCase {
  const char* name;
  Points points;
  const char* rejected;  // nullptr: a grid
  std::int64_t cols, rows, distinct;
  double fill;
};

TEST(PointGridTest, ExamineCases) {
  Points gapColumn;  // x 0, 1, 2, 3, 5: column 4 empty
  for (double x : {0.0, 1.0, 2.0, 3.0, 5.0}) {
    for (double y : {0.0, 1.0, 2.0}) gapColumn.add(x, y);
  }
  Points offLattice;  // x 0, 1, 2.5: 1 lies 0.2 off a step of 2.5 / 3
  for (double x : {0.0, 1.0, 2.5}) {
    for (double y : {0.0, 1.0, 2.0}) offLattice.add(x, y);
  }
  Points twoColumns = lattice(2, 6);
  Points repeated50 = lattice(7, 7);
  repeated50.add(3, 3);
  Points repeated200 = lattice(20, 10, [](int c, int r) { return !(c == 19 && r == 9); });
  repeated200.add(19, 8);
  repeated200.add(0, 0);
  Points sparse;  // 200 points spanning 100 × 100
  for (int i = 0; i < 100; ++i) {
    sparse.add(i, i);
    sparse.add(i, 99 - i);
  }
  Points missing = lattice(3, 3);
  missing.add(kNaN, 1);
  missing.add(1, std::numeric_limits<double>::infinity());

  const ExamineCase cases[] = {
      {"8 points", lattice(3, 3, [](int c, int r) { return c + r > 0; }), "too few points", 0, 0, 0, 0},
      {"3 x 3", lattice(3, 3), nullptr, 3, 3, 9, 1},
      {"non-finite points are skipped", missing, nullptr, 3, 3, 9, 1},
      {"two x positions", twoColumns, "not on a lattice", 0, 0, 0, 0},
      {"an empty column", gapColumn, nullptr, 6, 3, 15, 15.0 / 18},
      {"off the lattice", offLattice, "not on a lattice", 0, 0, 0, 0},
      {"two of 50 in one cell", repeated50, "repeated locations", 7, 7, 49, 1},
      {"one shared cell among 200", repeated200, nullptr, 20, 10, 199, 199.0 / 200},
      {"200 points over 100 x 100", sparse, "sparse over its bounding box", 100, 100, 0, 0.02},
      {"checkerboard", lattice(10, 10, [](int c, int r) { return (c + r) % 2 == 0; }), "scattered over the lattice",
       10, 10, 50, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = PointGrid::examine(c.points.x, c.points.y);
    if (c.rejected) {
      EXPECT_EQ(e.rejected.value_or("(grid)"), c.rejected);
      EXPECT_FALSE(e.grid);
    } else {
      EXPECT_FALSE(e.rejected) << *e.rejected;
      ASSERT_TRUE(e.grid);
      EXPECT_EQ(e.grid->cols, c.cols);
      EXPECT_EQ(e.grid->rows, c.rows);
      EXPECT_EQ(e.grid->cells, c.distinct);
      EXPECT_EQ(e.grid->cellOf.size(), c.points.x.size());
    }
    EXPECT_EQ(e.cols, c.cols);
    EXPECT_EQ(e.rows, c.rows);
    EXPECT_EQ(e.distinct, c.distinct);
    EXPECT_DOUBLE_EQ(e.fill, c.fill);
  }

  auto nine = PointGrid::examine(lattice(3, 3).x, lattice(3, 3).y);
  EXPECT_EQ(nine.points, 9);
  EXPECT_DOUBLE_EQ(nine.neighbours, 24.0 / 9);
  auto gap = PointGrid::examine(gapColumn.x, gapColumn.y);
  EXPECT_EQ(gap.grid->originX, 0);
  EXPECT_EQ(gap.grid->dx, 1);
  EXPECT_EQ(gap.grid->cellOf[12], 0 * 6 + 5);  // (5, 0)
  auto skipped = PointGrid::examine(missing.x, missing.y);
  EXPECT_EQ(skipped.points, 9);
  EXPECT_EQ(skipped.grid->cellOf[9], -1);
  EXPECT_EQ(skipped.grid->cellOf[10], -1);
}

Feature pointFeature(double x, double y) { return Feature{{{Point{x, y}}}, Rect{x, y, 0, 0}}; }

TEST(PointGridTest, DetectTakesSinglePointsOnly) {
  std::vector<Feature> features;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) features.push_back(pointFeature(c, r));
  }
  features.push_back(Feature{});  // no geometry
  auto grid = PointGrid::detect(features);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cellOf.back(), -1);

  auto twoParts = features;
  twoParts[4].parts.push_back({Point{1, 1}});
  EXPECT_FALSE(PointGrid::detect(twoParts));
  auto twoPoints = features;
  twoPoints[4].parts[0].push_back(Point{1, 1});
  EXPECT_FALSE(PointGrid::detect(twoPoints));
}

PointGrid meuseGrid(std::vector<double>& x, std::vector<double>& y) {
  testing::readXY(testing::fixture("meuse_grid.csv"), x, y);
  auto e = PointGrid::examine(x, y);
  EXPECT_TRUE(e.grid) << e.rejected.value_or("");
  return e.grid.value_or(PointGrid{});
}

TEST(PointGridTest, MeuseGridIsA78By104LatticeOf40MetreCells) {
  std::vector<double> x, y;
  PointGrid g = meuseGrid(x, y);
  EXPECT_EQ(g.cols, 78);
  EXPECT_EQ(g.rows, 104);
  EXPECT_EQ(g.dx, 40);
  EXPECT_EQ(g.dy, 40);
  EXPECT_EQ(g.originX, 178460);
  EXPECT_EQ(g.originY, 329620);
  EXPECT_EQ(g.cells, 3103);
  ASSERT_EQ(g.featureCount(), 3103);
  EXPECT_EQ(g.bounds(), (Rect{178440, 329600, 78 * 40, 104 * 40}));

  // The first point, 181180 333740: column 68, row 103.
  EXPECT_EQ(g.cellOf[0], 103 * 78 + 68);
  EXPECT_EQ(g.cellBounds(0), (Rect{181160, 333720, 40, 40}));
  auto corners = g.corners(0);
  ASSERT_TRUE(corners);
  EXPECT_EQ((*corners)[0], (Point{181160, 333720}));
  EXPECT_EQ((*corners)[2], (Point{181200, 333760}));

  EXPECT_EQ(g.features(Point{181180, 333740}), std::vector<std::int64_t>{0});
  EXPECT_EQ(g.features(Point{181199, 333721}), std::vector<std::int64_t>{0});
  // Half a spacing beyond the outer column and row: outside.
  EXPECT_TRUE(g.features(Point{178460 - 20.0001, 333740}).empty());
  EXPECT_TRUE(g.features(Point{178460 + 78 * 40 - 20, 333740}).empty());
  EXPECT_TRUE(g.features(Point{kNaN, 333740}).empty());
  // Exactly halfway between two columns: the upper one (181140 is point 1).
  EXPECT_EQ(g.features(Point{181160, 333740}), std::vector<std::int64_t>{0});
  EXPECT_EQ(g.features(Point{181120, 333700}), std::vector<std::int64_t>{1});
}

TEST(PointGridTest, ProjectedMeuseGridKeepsItsLatticeAndCarriesQuads) {
  std::vector<double> x, y;
  PointGrid g = meuseGrid(x, y);
  auto rd = CRS::fromUserInput("EPSG:28992");
  auto wgs = CRS::fromUserInput("EPSG:4326");
  auto r = Reprojector::make(*rd, *wgs);
  ASSERT_TRUE(r);
  // In longitude and latitude the points are no lattice.
  std::vector<double> lon = x, lat = y;
  r->transform(lon, lat);
  auto converted = PointGrid::examine(lon, lat);
  EXPECT_FALSE(converted.grid);

  PointGrid p = g.projected(*r);
  ASSERT_TRUE(p.isProjected());
  ASSERT_EQ(p.quads->size(), 4 * x.size());
  EXPECT_EQ(p.cols, 78);
  // Corner 0 is the lower left cell corner converted.
  std::vector<double> cx{x[0] - 20}, cy{y[0] - 20};
  r->transform(cx, cy);
  EXPECT_EQ((*p.quads)[0], (Point{cx[0], cy[0]}));
  // Each point's own position hits its own cell.
  for (std::size_t i : {0u, 1u, 1500u, 3102u}) {
    auto hits = p.features(Point{lon[i], lat[i]});
    EXPECT_EQ(hits, std::vector<std::int64_t>{static_cast<std::int64_t>(i)}) << i;
  }
  Rect b = p.bounds();
  EXPECT_LT(b.x, *std::min_element(lon.begin(), lon.end()));
  EXPECT_GT(b.maxY(), *std::max_element(lat.begin(), lat.end()));
}

TEST(PointGridTest, CornersAndBoundsOfProjectedGridsSkipMissingCorners) {
  PointGrid g = *PointGrid::examine(lattice(3, 3).x, lattice(3, 3).y).grid;
  g.cellOf.push_back(-1);
  EXPECT_FALSE(g.corners(9));
  EXPECT_FALSE(g.cellBounds(9));
  EXPECT_TRUE(g.features(Point{1, 1}) == std::vector<std::int64_t>{4});

  PointGrid q = g;
  q.quads = std::vector<Point>(4 * 10, Point{kNaN, kNaN});
  EXPECT_TRUE(q.bounds().isNull());
  EXPECT_FALSE(q.corners(0));
  for (std::size_t k = 0; k < 4; ++k) (*q.quads)[k] = (*g.corners(0))[k];
  (*q.quads)[4] = Point{10, 10};  // feature 1: one finite corner only
  EXPECT_TRUE(q.corners(0));
  EXPECT_FALSE(q.corners(1));
  EXPECT_EQ(q.bounds(), (Rect{-0.5, -0.5, 10.5, 10.5}));
  EXPECT_EQ(q.features(Point{0, 0}), std::vector<std::int64_t>{0});
  // On an edge's line counts as inside.
  EXPECT_EQ(q.features(Point{0.5, 0}), std::vector<std::int64_t>{0});
  EXPECT_TRUE(q.features(Point{0.6, 0}).empty());
}

TEST(PointGridTest, HitsListFeaturesSharingACellFromTheHighestIndex) {
  Points p = lattice(10, 10);
  p.add(4, 4);
  auto e = PointGrid::examine(p.x, p.y);
  ASSERT_TRUE(e.grid);
  EXPECT_EQ(e.grid->features(Point{4.2, 3.9}), (std::vector<std::int64_t>{100, 44}));
}

TEST(PointGridTest, DrawnExtentGrowsByTheCellsOnlyWhenCellsAreDrawn) {
  std::vector<Feature> features;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) features.push_back(pointFeature(c * 10, r * 10));
  }
  auto data = std::make_shared<VectorData>(GeometryKind::point, std::vector<Field>{}, features,
                                           std::vector<std::vector<std::string>>(9), std::vector<std::optional<std::vector<double>>>{});
  data->pointGrid = PointGrid::detect(data->features());
  auto layer = Layer::make("grid", "grid.csv", std::nullopt, "CSV", std::nullopt, data, Rect{0, 0, 20, 20});
  EXPECT_TRUE(data->drawsCells(layer->style()));
  EXPECT_EQ(layer->drawnExtent(), (Rect{-5, -5, 30, 30}));
  layer->updateStyle([](LayerStyle& s) { s.pointDisplay = LayerStyle::PointDisplay::points; });
  EXPECT_FALSE(data->drawsCells(layer->style()));
  EXPECT_EQ(layer->drawnExtent(), (Rect{0, 0, 20, 20}));
}

}  // namespace
}  // namespace kestrow::data
