// The rectangle arithmetic to the rounding on hand-built cases, checked
// against GEOS on random star-shaped polygons, and the box index against the
// plain loop over every mask polygon.

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "data/gdal_env.h"
#include "data/geometry_clipping.h"

namespace kestrow::data {
namespace {

using P = Geometry::P;
using GRect = Geometry::Rect;
using Ring = Geometry::Ring;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parses text into an owned geometry. Setting up GDAL here lets a test that calls this run alone
// or in any order. The parser moves p along the text, so it gets a pointer of its own. A failed
// parse is reported with EXPECT, because ASSERT cannot leave a function that returns a value.
GeometryHandle wkt(const std::string& text) {
  GDALEnv::setUp();
  OGRGeometryH g = nullptr;
  char* p = const_cast<char*>(text.c_str());
  EXPECT_EQ(OGR_G_CreateFromWkt(&p, nullptr, &g), OGRERR_NONE) << text;
  return GeometryHandle(g);
}

std::string wktOf(OGRGeometryH g) {
  if (!g) return "nothing";
  char* text = nullptr;
  OGR_G_ExportToWkt(g, &text);
  std::string s = text;
  CPLFree(text);
  return s;
}

// The ring from its first point after rotation to the smallest point, so that
// rings equal up to their start compare equal.
Ring fromSmallest(Ring r) {
  // The closing point goes first, or the rotation would leave it as a double in the middle.
  // (10,5), (10,10), (5,10), (5,5), (10,5) becomes (5,5), (10,5), (10,10), (5,10), (5,5).
  // Direction is kept, so a reversed ring still differs.
  r.pop_back();
  auto it = std::min_element(r.begin(), r.end(), [](const P& a, const P& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::rotate(r.begin(), it, r.end());
  r.push_back(r.front());
  return r;
}

TEST(GeometryClippingTest, RingsAgainstTheFourSides) {
  const GRect r{5, 5, 20, 20};
  struct Case {
    const char* name;
    Ring ring;
    std::optional<Ring> expected;
  };
  const std::vector<Case> cases = {
      {"square over the corner", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, Ring{{5, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 5}}},
      {"inside, runs merged",
       {{6, 6}, {6, 6}, {8, 6}, {8, 8}, {8, 8}, {6, 8}, {6, 6}},
       Ring{{6, 6}, {8, 6}, {8, 8}, {6, 8}, {6, 6}}},
      {"outside", {{30, 30}, {40, 30}, {40, 40}, {30, 30}}, std::nullopt},
      // Touching the left side along an edge from outside: zero area.
      {"touching along an edge", {{0, 6}, {5, 6}, {5, 10}, {0, 10}, {0, 6}}, std::nullopt},
      {"clockwise kept clockwise", {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, Ring{{5, 5}, {5, 10}, {10, 10}, {10, 5}, {5, 5}}},
      // (E.y − S.y) × (xmin − S.x) / (E.x − S.x) + S.y with S (0, 0), E (15, 1):
      // 1 × 5 / 15 + 0 = 0.3333333333333333, below ymin: cut by the bottom too.
      {"a crossing in the product order", {{0, 0}, {15, 1}, {15, 15}, {0, 15}, {0, 0}},
       Ring{{5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Geometry::clipRing(c.ring, r);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(fromSmallest(*got), fromSmallest(*c.expected));
    }
  }
  // The crossing is the Part's formula to the last bit.
  auto cut = Geometry::clipRing({{0, 0}, {20, 7}, {20, 30}, {0, 30}, {0, 0}}, GRect{5, -10, 30, 40});
  // Only the left side cuts this ring, and the edge from (0, 0) to (20, 7) meets x = 5 at y = 7 ×
  // 5 / 20 = 1.75.
  ASSERT_TRUE(cut);
  bool found = false;
  // Searches all points, as the test does not depend on where the ring starts, and compares with
  // == because the same order of operations must give the same bits.
  for (const P& p : *cut) found |= p.x == 5 && p.y == (7.0 - 0.0) * (5.0 - 0.0) / (20.0 - 0.0) + 0.0;
  EXPECT_TRUE(found);
}

TEST(GeometryClippingTest, PolygonsHolesAndShortRings) {
  const GRect r{0, 0, 10, 10};
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  };
  // Expected rings need the right direction but not the right start. The circle in the last case
  // has centre (5, 5) and radius 25, so it covers the whole square, and the result is the square
  // itself however finely the arc is split.
  const std::vector<Case> cases = {
      {"hole outside dropped", "POLYGON ((1 1,9 1,9 9,1 9,1 1),(20 20,21 20,21 21,20 20))",
       "MULTIPOLYGON (((1 1,9 1,9 9,1 9,1 1)))"},
      {"exterior outside drops its holes", "POLYGON ((20 20,30 20,30 30,20 30,20 20),(21 21,22 21,22 22,21 21))",
       "nothing"},
      {"hole kept", "POLYGON ((-5 -5,15 -5,15 15,-5 15,-5 -5),(2 2,3 2,3 3,2 2))",
       "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2)))"},
      {"short exterior ignored", "POLYGON ((1 1,2 2,1 1))", "nothing"},
      {"collection members", "GEOMETRYCOLLECTION (POLYGON ((1 1,2 1,2 2,1 1)),POINT (1 1))",
       "MULTIPOLYGON (((1 1,2 1,2 2,1 1)))"},
      {"curve polygon linearised", "CURVEPOLYGON (CIRCULARSTRING (-20 5,5 30,30 5,5 -20,-20 5))",
       "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0)))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = wkt(c.input);
    auto out = Geometry::clipPolygons(in.get(), r);
    if (std::string(c.expected) == "nothing") {
      EXPECT_FALSE(out) << wktOf(out.get());
      continue;
    }
    ASSERT_TRUE(out);
    // Compare rings up to their start point.
    auto got = Geometry::polygons(out.get());
    // The expected text goes through the same unpacking. Its temporary handle lives to the end of
    // this statement, long enough for the points to be copied out.
    auto want = Geometry::polygons(wkt(c.expected).get());
    ASSERT_EQ(got.size(), want.size()) << wktOf(out.get());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), want[i].size());
      for (std::size_t k = 0; k < got[i].size(); ++k) EXPECT_EQ(fromSmallest(got[i][k]), fromSmallest(want[i][k]));
    }
  }
  EXPECT_EQ(OGR_G_GetGeometryCount(Geometry::multiPolygon({}).get()), 0);
  EXPECT_TRUE(Geometry::polygons(wkt("POLYGON ((1 1,2 2,1 1))").get()).empty());
}

TEST(GeometryClippingTest, SegmentsAndLines) {
  const GRect r{0, 0, 10, 10};
  struct Seg {
    const char* name;
    P a, b;
    std::optional<std::pair<P, P>> expected;
  };
  // The largest double below 0. A vertical line there must be rejected, which shows that the
  // parallel case allows no tolerance.
  const double left = std::nextafter(0.0, -1.0);
  const std::vector<Seg> segments = {
      {"inside, exact ends", {0.1, 0.2}, {9.7, 3.3}, std::make_pair(P{0.1, 0.2}, P{9.7, 3.3})},
      {"vertical on xmin", {0, -5}, {0, 15}, std::make_pair(P{0, 0}, P{0, 10})},
      {"vertical just left", {left, -5}, {left, 15}, std::nullopt},
      {"corner touch", {-5, 5}, {5, -5}, std::make_pair(P{0, 0}, P{0, 0})},
      {"crossing", {-10, 5}, {20, 5}, std::make_pair(P{0, 5}, P{10, 5})},
      {"outside", {11, 0}, {20, 10}, std::nullopt},
  };
  for (const auto& s : segments) {
    SCOPED_TRACE(s.name);
    auto got = Geometry::segment(s.a, s.b, r);
    ASSERT_EQ(got.has_value(), s.expected.has_value());
    if (got) {
      EXPECT_EQ(got->first, s.expected->first);
      EXPECT_EQ(got->second, s.expected->second);
    }
  }
  // Computed ends never leave the rectangle by rounding.
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-7, 17);
  // Sides such as 0.1 and 9.7 have no exact binary form, so without the clamp a computed end could
  // round to just outside.
  const GRect odd{0.1, 0.3, 9.7, 3.3};
  for (int i = 0; i < 10000; ++i) {
    auto got = Geometry::segment(P{u(gen), u(gen)}, P{u(gen), u(gen)}, odd);
    if (!got) continue;
    for (const P& p : {got->first, got->second}) ASSERT_TRUE(odd.holds(p));
  }

  struct Line {
    const char* name;
    const char* input;
    const char* expected;
  };
  // In the third case both segments meet the square only at (0, 10); that makes a piece of one
  // point, which is dropped. The last case cuts a polygon's outline as a line, and its stretches
  // along x = −1 and y = 20 lie outside.
  const std::vector<Line> lines = {
      {"leaving and entering", "LINESTRING (-5 5,5 5,5 15,8 15,8 5,15 5)",
       "MULTILINESTRING ((0 5,5 5,5 10),(8 10,8 5,10 5))"},
      {"along the boundary", "LINESTRING (0 0,10 0,10 10)", "MULTILINESTRING ((0 0,10 0,10 10))"},
      {"corner only", "LINESTRING (-5 5,0 10,-5 15)", "nothing"},
      {"polygon rings as lines", "POLYGON ((-1 2,5 2,5 20,-1 20,-1 2))", "MULTILINESTRING ((0 2,5 2,5 10))"},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.name);
    auto out = Geometry::clipLines(wkt(l.input).get(), r);
    if (std::string(l.expected) == "nothing") {
      EXPECT_FALSE(out) << wktOf(out.get());
      continue;
    }
    ASSERT_TRUE(out);
    EXPECT_TRUE(OGR_G_Equals(out.get(), wkt(l.expected).get())) << wktOf(out.get());
    EXPECT_EQ(OGR_G_GetGeometryType(out.get()), wkbMultiLineString);
  }
}

TEST(GeometryClippingTest, PointsInsidePolygonsAndRectangles) {
  // A square with a hole.
  const Geometry::Polygon square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}};
  EXPECT_TRUE(Geometry::contains(square, {1, 1}));
  EXPECT_TRUE(Geometry::contains(square, {10, 5}));  // edge
  EXPECT_TRUE(Geometry::contains(square, {0, 0}));   // corner
  EXPECT_TRUE(Geometry::contains(square, {4, 5}));   // hole's edge
  EXPECT_FALSE(Geometry::contains(square, {5, 5}));  // in the hole
  EXPECT_FALSE(Geometry::contains(square, {11, 5}));

  const Geometry::Polygons polygons{square};
  // Box i must belong to polygon i. It is taken from the exterior alone, since the hole lies
  // within it.
  const std::vector<GRect> boxes{GRect::bounding(square[0])};
  auto multi = wkt("MULTIPOINT ((1 1),(5 5),(10 10),(20 20))");
  auto kept = Geometry::points(multi.get(), polygons, boxes, std::nullopt);
  ASSERT_TRUE(kept);
  EXPECT_EQ(OGR_G_GetGeometryType(kept.get()), wkbMultiPoint);
  EXPECT_TRUE(OGR_G_Equals(kept.get(), wkt("MULTIPOINT ((1 1),(10 10))").get())) << wktOf(kept.get());
  EXPECT_FALSE(Geometry::points(wkt("MULTIPOINT ((5 5),(20 20))").get(), polygons, boxes, std::nullopt));
  EXPECT_FALSE(Geometry::points(wkt("POINT (5 5)").get(), polygons, boxes, std::nullopt));
  // The rectangle replaces the masks: (20, 5) is outside the square but on the rectangle's left
  // side.
  auto onBorder = Geometry::points(wkt("POINT Z (20 5 3)").get(), polygons, boxes, GRect{20, 0, 30, 10});
  ASSERT_TRUE(onBorder);
  // The height type survives because the point is cloned, not rebuilt from x and y.
  EXPECT_EQ(OGR_G_GetGeometryType(onBorder.get()), wkbPoint25D);

  // A point with a NaN coordinate is never inside.
  EXPECT_FALSE((GRect{0, 0, 1, 1}.holds(P{kNaN, 0.5})));
  auto nanRing = Geometry::clipRing({{6, 6}, {kNaN, 7}, {8, 8}, {6, 8}, {6, 6}}, GRect{5, 5, 20, 20});
  // Its crossings are NaN too, and a NaN area counts as non-zero.
  EXPECT_TRUE(nanRing);

  const GRect none = GRect::bounding({});
  EXPECT_TRUE(std::isnan(none.xmin) && std::isnan(none.ymin) && std::isnan(none.xmax) && std::isnan(none.ymax));
  EXPECT_FALSE(none.holds({0, 0}));
}

// A star-shaped polygon around (cx, cy): n vertices at random radii.
Ring star(std::mt19937_64& gen, double cx, double cy, double rmax) {
  // A radius of at least 0.2 × rmax keeps each vertex away from the centre.
  std::uniform_real_distribution<double> u(0.2, 1);
  std::uniform_int_distribution<int> count(3, 24);
  const int n = count(gen);
  Ring r;
  for (int k = 0; k < n; ++k) {
    // Vertex k falls between 0.1 and 0.5 of the way into sector k, so the angles rise steadily and
    // the ring cannot cross itself. Neighbours are at most 1.4 sectors apart; with n = 3 that is
    // 168 degrees, still under a half turn.
    const double a = 2 * M_PI * (k + 0.5 * u(gen)) / n;
    const double d = rmax * u(gen);
    r.push_back(P{cx + d * std::cos(a), cy + d * std::sin(a)});
  }
  r.push_back(r.front());
  return r;
}

TEST(GeometryClippingTest, ClippedAreasAndPointTestsAgreeWithGEOS) {
  GDALEnv::setUp();
  // GDAL can be built without GEOS, and then there is nothing to compare with.
  ASSERT_TRUE(OGRGetGEOSVersion(nullptr, nullptr, nullptr));
  std::mt19937_64 gen(2027);
  std::uniform_real_distribution<double> u(-10, 10);
  for (int i = 0; i < 1000; ++i) {
    const Ring ring = star(gen, u(gen), u(gen), 8);
    double x0 = u(gen), x1 = u(gen), y0 = u(gen), y1 = u(gen);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const GRect rect{x0, y0, x1, y1};
    auto polygon = Geometry::multiPolygon({{ring}});
    auto box = Geometry::multiPolygon({{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}}});
    GeometryHandle expected(OGR_G_Intersection(polygon.get(), box.get()));
    ASSERT_TRUE(expected);
    const double want = OGR_G_Area(expected.get());
    // Only areas are compared. A concave star may be cut into several parts, which the engine
    // returns apart and clipRing as one ring joined along the border; those joins have no area.
    auto got = Geometry::clipPolygons(polygon.get(), rect);
    const double area = got ? OGR_G_Area(got.get()) : 0;
    // The relative part follows the size of the overlap, and 1e-12 still allows for rounding when
    // the overlap is empty.
    EXPECT_NEAR(area, want, 1e-9 * std::max(want, 1e-300) + 1e-12) << i;

    for (int k = 0; k < 20; ++k) {
      const P p{u(gen), u(gen)};
      GeometryHandle pt(OGR_G_CreateGeometry(wkbPoint));
      OGR_G_SetPoint_2D(pt.get(), 0, p.x, p.y);
      GeometryHandle boundary(OGR_G_Boundary(polygon.get()));
      // On the boundary the two differ by definition: contains() takes such points as inside, the
      // engine does not. Very close to it, rounding may tip either.
      if (OGR_G_Distance(pt.get(), boundary.get()) < 1e-9) continue;
      EXPECT_EQ(Geometry::contains({ring}, p), static_cast<bool>(OGR_G_Contains(polygon.get(), pt.get())));
    }
    // Vertices and edge midpoints of axis-parallel edges are on the boundary.
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) EXPECT_TRUE(Geometry::contains({ring}, ring[k]));
  }
}

TEST(GeometryClippingTest, TheBoxIndexKeepsThePlainLoopsPoints) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(0, 1000);
  Geometry::Polygons polygons;
  std::vector<GRect> boxes;
  // 2000 boxes make 125 leaves, then 8 nodes, then a root, so the search has three levels to go
  // through.
  for (int i = 0; i < 2000; ++i) {
    polygons.push_back({star(gen, u(gen), u(gen), 15)});
    boxes.push_back(GRect::bounding(polygons.back()[0]));
  }
  // Boxes with NaN sides hold nothing, indexed or not.
  polygons.push_back({});
  // Paired with the empty polygon above, so that both lists keep the same length and positions.
  boxes.push_back(GRect::bounding({}));
  Geometry::BoxIndex index(boxes);
  int kept = 0;
  for (int i = 0; i < 20000; ++i) {
    GeometryHandle pt(OGR_G_CreateGeometry(wkbPoint));
    OGR_G_SetPoint_2D(pt.get(), 0, u(gen), u(gen));
    auto plain = Geometry::points(pt.get(), polygons, boxes, std::nullopt);
    auto indexed = Geometry::points(pt.get(), polygons, index);
    ASSERT_EQ(static_cast<bool>(plain), static_cast<bool>(indexed)) << i;
    kept += plain != nullptr;
  }
  // Guards against a run that proves little because nearly all points fell on the same side.
  EXPECT_GT(kept, 1000);
  EXPECT_LT(kept, 19000);
}

}  // namespace
}  // namespace kestrow::data
