// Recognising point lattices, their cells' geometry and hit tests, on hand-built
// lattices and on meuse's 40 m prediction grid.

#include "data/point_grid.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <proj.h>

#include "data/crs.h"
#include "data/data_source.h"
#include "data/earth_cut.h"
#include "data/layer.h"
#include "data/raster_view.h"
#include "data/reprojector.h"
#include "data/testing_data.h"
#include "property.h"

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
  double turn = 0;  // 360: x is a longitude, read round the turn
};

// A lattice of `cols` longitudes from `west` every `step`, stored as a file
// cut at 180° holds them (past 180° a turn west), and three latitudes.
Points storedEitherSideOf180(double west, double step, int cols) {
  Points p;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < cols; ++c) {
      const double lon = west + c * step;
      p.add(lon > 180 ? lon - 360 : lon, r * step);
    }
  }
  return p;
}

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
      // Read as stored, such a grid spans the world between its blocks.
      {"0.01 apart either side of 180", storedEitherSideOf180(179.955, 0.01, 10), "sparse over its bounding box", 36000,
       3, 0, 30.0 / 108000},
      {"0.01 apart either side of 180, round the turn", storedEitherSideOf180(179.955, 0.01, 10), nullptr, 10, 3, 30, 1,
       360},
      {"2 apart either side of 180, round the turn", storedEitherSideOf180(150, 2, 31), nullptr, 31, 3, 93, 1, 360},
      {"2 apart up to 180, round the turn", storedEitherSideOf180(160, 2, 11), nullptr, 11, 3, 33, 1, 360},
      {"a whole turn round the turn", storedEitherSideOf180(-180, 10, 36), nullptr, 36, 3, 108, 1, 360},
      {"clear of 180, as stored", storedEitherSideOf180(-150, 10, 30), nullptr, 30, 3, 90, 1, 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = PointGrid::examine(c.points.x, c.points.y, c.turn);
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
  // Round the turn the lattice runs on east of 180°, where the west block's
  // points lie a turn on.
  const Points across = storedEitherSideOf180(179.955, 0.01, 10);
  const auto round = PointGrid::examine(across.x, across.y, 360);
  ASSERT_TRUE(round.grid);
  EXPECT_NEAR(round.grid->originX, 179.955, 1e-9);
  EXPECT_NEAR(round.grid->dx, 0.01, 1e-12);
  EXPECT_EQ(round.grid->cellOf[9], 9);  // stored at -179.955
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

// A generated lattice of points in degrees: its spacing, where it starts
// (past 180° or across it, up to a pole), its size and gaps, and the display
// it is shown in.
struct WorldGridCase {
  double step = 10, west = 0, south = 0;
  int cols = 3, rows = 3;
  std::vector<bool> gaps;
  std::string display;
  // Longitudes past 180° stored a turn west, as a file cut at 180° holds them.
  bool storedWest = false;
};

std::ostream& operator<<(std::ostream& os, const WorldGridCase& c) {
  os << c.cols << "x" << c.rows << " every " << c.step << " from " << c.west << ", " << c.south << " in " << c.display
     << (c.storedWest ? " stored west of 180" : "") << " gaps";
  for (std::size_t i = 0; i < c.gaps.size(); ++i) {
    if (c.gaps[i]) os << " " << i;
  }
  return os;
}

rc::Gen<WorldGridCase> worldGridCases() {
  return rc::gen::mapcat(
      rc::gen::tuple(rc::gen::element(0.01, 0.25, 1.0, 2.5, 5.0, 10.0, 15.0),
                     rc::gen::oneOf(rc::gen::inRange(-200, 361), rc::gen::element(180, -180)),
                     rc::gen::inRange(-90, 90), rc::gen::inRange(3, 40), rc::gen::inRange(3, 20),
                     rc::gen::element<std::string>("EPSG:3857", "ESRI:54030", "EPSG:8857", "ESRI:54009",
                                                   "+proj=robin +lon_0=150", "+proj=moll +lon_0=-90",
                                                   "+proj=laea +lon_0=180", "+proj=tmerc +lon_0=180",
                                                   "+proj=laea +lat_0=90", "EPSG:4326"),
                     rc::gen::inRange(0, 40), rc::gen::arbitrary<bool>()),
      [](const auto& t) {
        WorldGridCase c;
        std::tie(c.step, std::ignore, std::ignore, c.cols, c.rows, c.display, std::ignore, c.storedWest) = t;
        // Whole degrees, or some columns west of one, so that a fine grid
        // crosses 180°.
        c.west = std::get<1>(t) - std::min(std::get<6>(t), c.cols - 1) * c.step;
        // Up to a pole and no further.
        c.south = std::get<2>(t);
        c.rows = std::max(3, std::min(c.rows, static_cast<int>(std::floor((90 - c.south) / c.step)) + 1));
        c.south = std::min(c.south, 90 - (c.rows - 1) * c.step);
        c.cols = std::min(c.cols, static_cast<int>(std::floor(360 / c.step)));
        const auto n = static_cast<std::size_t>(c.cols * c.rows);
        return rc::gen::map(rc::gen::container<std::vector<bool>>(n, rc::gen::weightedElement<bool>({{1, true}, {9, false}})),
                            [c](std::vector<bool> gaps) {
                              WorldGridCase out = c;
                              out.gaps = std::move(gaps);
                              return out;
                            });
      });
}

// Where PROJ puts the Earth, a place every half degree, in a display that
// states no area of use.
std::optional<Rect> placesOnTheEarth(const std::string& display) {
  PJ_CONTEXT* context = proj_context_create();
  PJ* operation = proj_create_crs_to_crs(context, "EPSG:4326", display.c_str(), nullptr);
  PJ* to = operation ? proj_normalize_for_visualization(context, operation) : nullptr;
  Bounds b;
  for (double lon = -180; to && lon <= 180; lon += 0.5) {
    for (double lat = -90; lat <= 90; lat += 0.5) {
      const PJ_COORD xy = proj_trans(to, PJ_FWD, proj_coord(lon, lat, 0, 0));
      if (std::isfinite(xy.xy.x) && std::isfinite(xy.xy.y) && std::fabs(xy.xy.x) < 1e15 && std::fabs(xy.xy.y) < 1e15)
        b.add(xy.xy.x, xy.xy.y);
    }
  }
  proj_destroy(to);
  proj_destroy(operation);
  proj_context_destroy(context);
  if (b.rect().isNull()) return std::nullopt;
  // Half a degree's step misses a hair of the rim.
  const Rect r = b.rect();
  return Rect{r.minX() - 0.01 * r.width, r.minY() - 0.01 * r.height, 1.02 * r.width, 1.02 * r.height};
}

// Whether PROJ itself places a longitude and latitude in a display.
class Placeable {
 public:
  explicit Placeable(const std::string& display)
      : context_(proj_context_create()),
        operation_(proj_create_crs_to_crs(context_, "EPSG:4326", display.c_str(), nullptr)),
        to_(operation_ ? proj_normalize_for_visualization(context_, operation_) : nullptr) {}
  ~Placeable() {
    proj_destroy(to_);
    proj_destroy(operation_);
    proj_context_destroy(context_);
  }
  Placeable(const Placeable&) = delete;
  Placeable& operator=(const Placeable&) = delete;
  bool operator()(double lon, double lat) const {
    if (!to_) return false;
    const PJ_COORD xy = proj_trans(to_, PJ_FWD, proj_coord(lon, lat, 0, 0));
    return std::isfinite(xy.xy.x) && std::isfinite(xy.xy.y) && std::fabs(xy.xy.x) < 1e15 && std::fabs(xy.xy.y) < 1e15;
  }

 private:
  PJ_CONTEXT* context_;
  PJ* operation_;
  PJ* to_;
};

// Whether p lies in the rings (even-odd) or within `near` of an edge.
bool inOrBeside(const std::vector<std::vector<Point>>& rings, Point p, double near) {
  bool in = false;
  for (const auto& ring : rings) {
    for (std::size_t a = 0, b = ring.size() - 1; a < ring.size(); b = a++) {
      const Point& u = ring[a];
      const Point& v = ring[b];
      if ((u.y > p.y) != (v.y > p.y) && p.x < (v.x - u.x) * (p.y - u.y) / (v.y - u.y) + u.x) in = !in;
      const double dx = v.x - u.x, dy = v.y - u.y, length = dx * dx + dy * dy;
      const double t = length > 0 ? std::clamp(((p.x - u.x) * dx + (p.y - u.y) * dy) / length, 0.0, 1.0) : 0;
      if (std::hypot(u.x + t * dx - p.x, u.y + t * dy - p.y) <= near) return true;
    }
  }
  return in;
}

void expectCellsWhereTheirPointsAre(const WorldGridCase& c) {
  testing::TempDir dir;
  std::string features;
  std::vector<Point> stored;
  for (int r = 0; r < c.rows; ++r) {
    for (int k = 0; k < c.cols; ++k) {
      if (c.gaps[static_cast<std::size_t>(r * c.cols + k)]) continue;
      const double lon = c.west + k * c.step;
      stored.push_back(Point{c.storedWest && lon > 180 ? lon - 360 : lon, c.south + r * c.step});
      std::ostringstream at;
      at.precision(17);
      at << "[" << stored.back().x << "," << stored.back().y << "]";
      features += std::string(features.empty() ? "" : ",") +
                  R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":)" + at.str() + "}}";
    }
  }
  const std::filesystem::path file = dir / "grid.geojson";
  testing::writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  const auto display = CRS::fromUserInput(c.display);
  RC_ASSERT(display.has_value());
  const auto layer = DataSource::loadVector(file, std::nullopt, display);
  const auto data = layer->vector();
  RC_PRE(data->pointGrid.has_value());
  const PointGrid& grid = *data->pointGrid;
  const auto& shown = data->features();
  RC_ASSERT(shown.size() == stored.size());
  std::size_t unplaced = 0;
  for (const auto& f : shown) unplaced += f.parts.empty();
  RC_ASSERT(data->offTheEarth == unplaced);
  if (!grid.isProjected()) return;
  std::optional<Rect> area = areaOfUse(*display);
  if (!area) area = placesOnTheEarth(c.display);
  RC_ASSERT(area.has_value());
  const double slack = 1e-6 * (area->width + area->height);
  const Placeable placeable(c.display);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto rings = grid.rings(static_cast<std::int64_t>(i));
    // Left out exactly where its point is.
    RC_ASSERT(rings.empty() == shown[i].parts.empty());
    if (rings.empty()) continue;
    double tallest = 0;
    for (const auto& ring : rings) {
      Bounds b;
      for (const Point& p : ring) {
        RC_ASSERT(std::isfinite(p.x) && std::isfinite(p.y));
        RC_ASSERT(p.x >= area->minX() - slack && p.x <= area->maxX() + slack);
        RC_ASSERT(p.y >= area->minY() - slack && p.y <= area->maxY() + slack);
        b.add(p.x, p.y);
      }
      // A band runs the whole map; the widest cell, at a hemisphere's rim
      // beside its antipode, some 40 % of it.
      RC_ASSERT(b.maxX - b.minX <= area->width / 2);
      tallest = std::max(tallest, b.maxY - b.minY);
    }
    // A cell round the antipode of an azimuthal display holds a place it
    // spreads round its whole rim: drawn from its other corners, it holds
    // its point only roughly.
    const Point& at = stored[i];
    const auto lon = std::remainder(at.x, 360.0);
    const auto around = [&](double x, double y) {
      return std::fabs(std::remainder(x - lon, 360.0)) <= c.step / 2 + 1e-9 && std::fabs(y - at.y) <= c.step / 2 + 1e-9;
    };
    if ((c.display == "+proj=laea +lon_0=180" && around(0, 0)) ||
        (c.display == "+proj=laea +lat_0=90" && at.y - c.step / 2 <= -90 + 1e-9))
      continue;
    // So does one with a corner PROJ cannot place (a transverse Mercator's
    // near a quarter turn from its meridian).
    const double half = c.step / 2;
    if (!placeable(at.x - half, at.y - half) || !placeable(at.x + half, at.y - half) ||
        !placeable(at.x + half, at.y + half) || !placeable(at.x - half, at.y + half))
      continue;
    // Nor is any as tall as half of it (a transverse Mercator's back
    // equator tore a cell from the plane's bottom edge to its top), but for
    // the cells beside an azimuthal display's antipode, arcs along its rim.
    const bool besideTheAntipode = c.display == "+proj=laea +lon_0=180" &&
                                   std::fabs(lon) <= 1.5 * c.step + 1e-9 && std::fabs(at.y) <= 1.5 * c.step + 1e-9;
    if (!besideTheAntipode) RC_ASSERT(tallest <= area->height / 2);
    const Point& p = shown[i].parts[0][0];
    if (!inOrBeside(rings, p, slack * 10)) {
      std::ostringstream why;
      why.precision(10);
      why << "the cell of " << at.x << ", " << at.y << " (shown at " << p.x << ", " << p.y << ") runs";
      for (const auto& ring : rings) {
        for (const Point& q : ring) why << " " << q.x << " " << q.y << ";";
        why << " |";
      }
      RC_FAIL(why.str());
    }
  }
}

// A world grid every 10° in degrees on Web Mercator and Robinson: the edge
// column's cells are a piece at each edge of the map, and their outline
// runs along every edge but the map's own, where the seam parted them and
// a line would stand along the frame.
TEST(PointGridTest, CellsPartedAtTheSeamAreNotOutlinedAlongIt) {
  Points points;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 36; ++c) points.add(-180 + 10 * c, -20 + 10 * r);
  }
  const auto grid = PointGrid::examine(points.x, points.y).grid;
  ASSERT_TRUE(grid);
  const auto degrees = CRS::fromUserInput("EPSG:4326");
  for (const char* shown : {"EPSG:3857", "ESRI:54030"}) {
    SCOPED_TRACE(shown);
    const auto display = CRS::fromUserInput(shown);
    const auto cut = EarthCut::make(*degrees, *display);
    const auto by = Reprojector::make(*degrees, *display);
    ASSERT_TRUE(cut && by);
    const PointGrid p = grid->projected(*by, &*cut);
    // A step along the map's edge: across parallels (straight in both),
    // beside the edge, which Robinson bends by some 1 % across a cell; the
    // piece's inner edge, at 175°, lies 2.8 % inside it.
    for (std::int64_t i = 0; i < p.featureCount(); i += 36) {
      SCOPED_TRACE(i);
      const auto rings = p.rings(i);
      ASSERT_EQ(rings.size(), 2u);
      ASSERT_TRUE(p.inPieces(i));
      double edge = 0;
      for (const auto& ring : rings) {
        for (const Point& q : ring) edge = std::max(edge, std::fabs(q.x));
      }
      const auto alongTheEdge = [edge](const Point& a, const Point& b) {
        return std::fabs(a.x) > edge * 0.985 && std::fabs(b.x) > edge * 0.985 &&
               std::fabs(b.y - a.y) > std::fabs(b.x - a.x);
      };
      std::size_t along = 0;
      for (const auto& ring : rings) {
        for (std::size_t k = 1; k < ring.size(); ++k) along += alongTheEdge(ring[k - 1], ring[k]);
      }
      EXPECT_GT(along, 0u) << "the pieces meet the map's edge";
      for (const auto& line : p.outline(i)) {
        for (std::size_t k = 1; k < line.size(); ++k) {
          EXPECT_FALSE(alongTheEdge(line[k - 1], line[k])) << "a line along the map's edge";
        }
      }
    }
  }
}

// The property's finds: cells whose edges the display bends (Mollweide's
// meridians at a pole, a Lambert azimuthal's rim beside its antipode) drawn
// as chords that missed their own points, and the cells of points a display
// cannot place drawn round the map.
TEST(PointGridTest, CellsAHemisphereOrAPoleBendsHoldTheirPoints) {
  // Each grid with the points it lacks.
  const std::vector<std::pair<WorldGridCase, std::vector<std::size_t>>> rows = {
      {{1, -200, -90, 3, 3, {}, "+proj=moll +lon_0=-90"}, {}},
      {{1, -19, -23, 21, 10, {}, "+proj=laea +lon_0=180"}, {}},
      {{15, -112, -67, 8, 5, {}, "+proj=laea +lon_0=180"}, {}},
      {{15, -134, -51, 7, 4, {}, "+proj=laea +lon_0=180"}, {}},
      {{10, -180, -50, 36, 11, {}, "+proj=laea +lon_0=180"}, {}},
      {{1, 64, -8, 18, 7, {}, "+proj=tmerc +lon_0=180"}, {14, 16, 23, 27, 55, 69, 82, 94, 124}},
      {{1, 64, -7, 18, 7, {}, "+proj=tmerc +lon_0=180"}, {14, 16, 23, 27, 55, 69, 82, 94, 124}},
      {{15, 228, -90, 24, 8, {}, "+proj=laea +lat_0=90"},
       {5, 15, 21, 30, 76, 78, 106, 107, 111, 113, 126, 137, 158, 160, 179}},
  };
  for (const auto& [grid, gaps] : rows) {
    WorldGridCase c = grid;
    c.gaps.assign(static_cast<std::size_t>(c.cols * c.rows), false);
    for (const std::size_t g : gaps) c.gaps[g] = true;
    SCOPED_TRACE(::testing::PrintToString(c));
    try {
      expectCellsWhereTheirPointsAre(c);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << result.description;
    }
  }
}

KESTROW_PROPERTY(PointGridProperty, AGridsCellsAreDrawnWhereItsPointsAreOnEveryMap, 40, ()) {
  const WorldGridCase c = *worldGridCases();
  RC_TAG(c.display);
  expectCellsWhereTheirPointsAre(c);
}

}  // namespace
}  // namespace kestrow::data
