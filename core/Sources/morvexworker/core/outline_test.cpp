/*
 * Checks the geometry behind the map outlines: the path text, the inside flags of points and the
 * banding of a polygon's edges by y. Fixed shapes pin down holes, several parts, unreadable texts
 * and unequal coordinate lists. A randomized test then compares make_outline with
 * brute_force_inside, a plain even-odd count that uses no bands.
 */
#include "core/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/number_text.h"

namespace morvex::charts {
namespace {

// The pointers borrow from the given strings, which must outlive the result. A null row cannot be
// expressed this way, so NoPolygonMeansNoFlags builds its list directly.
std::vector<const char*> rows(const std::vector<std::string>& texts) {
  std::vector<const char*> r;
  for (const std::string& t : texts) r.push_back(t.c_str());
  return r;
}

// Even-odd over every edge of every ring, polygon by polygon: the reference the
// banded index must agree with.
bool brute_force_inside(const std::vector<Polygon>& polygons, double px, double py) {
  for (const Polygon& polygon : polygons) {
    // The parity starts afresh for each polygon and covers all its rings, so a point in a hole
    // crosses twice as often and comes out even, while separate parts are simply united.
    bool odd = false;
    for (const Ring& ring : polygon) {
      for (size_t j = 0; j < ring.size(); ++j) {
        const Vertex& a = ring[j];
        // The modulo closes the ring from the last vertex back to the first, which the ring does
        // not repeat.
        const Vertex& b = ring[(j + 1) % ring.size()];
        // The strict comparison on both ends counts a vertex shared by a rising pair of edges
        // once. It also skips horizontal edges, so the division below has a nonzero divisor.
        if ((py < b.second) != (py < a.second) &&
            px < a.first + (b.first - a.first) * (py - a.second) / (b.second - a.second)) {
          odd = !odd;
        }
      }
    }
    if (odd) return true;
  }
  return false;
}

TEST(MakeOutline, SquareWithThreePoints) {
  const std::vector<std::string> texts = {"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"};
  const std::vector<double> x = {5, 15, 5}, y = {5, 5, NAN};
  const MapOutline o = make_outline(rows(texts), x, y);
  EXPECT_EQ(o.path, "0 0,10 0,10 10,0 10");
  // A point with a NaN coordinate keeps its place in the flags and counts as outside.
  EXPECT_EQ(o.inside, (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(o.inside_count, 1u);
  EXPECT_TRUE(o.cell_paths.empty());
}

TEST(MakeOutline, HolesAndParts) {
  const std::vector<std::string> texts = {
      "POINT (1 1)",
      "MULTIPOLYGON (((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 8 2, 8 8, 2 8, 2 2)), ((20 0, 30 0, 30 10, 20 0)))",
  };
  const std::vector<double> x = {5, 1, 28, 21, 40}, y = {5, 1, 5, 5, 5};
  const MapOutline o = make_outline(rows(texts), x, y);
  EXPECT_EQ(o.path, "0 0,10 0,10 10,0 10;2 2,8 2,8 8,2 8|20 0,30 0,30 10");
  EXPECT_EQ(o.inside, (std::vector<uint8_t>{0, 1, 1, 0, 0}));  // in the hole, in part 1, in part 2, beside part 2
  EXPECT_EQ(o.inside_count, 2u);
}

TEST(MakeOutline, NoPolygonMeansNoFlags) {
  // None of these yields a polygon: a point, an empty text, a null, a coordinate that is not a
  // number and an empty polygon.
  std::vector<const char*> texts = {"POINT (1 1)", "", nullptr, "POLYGON ((0 0, x 1, 1 1))", "POLYGON EMPTY"};
  const std::vector<double> x = {1, 2}, y = {1, 2};
  const MapOutline o = make_outline(texts, x, y);
  EXPECT_EQ(o.path, "");
  EXPECT_TRUE(o.inside.empty());
  EXPECT_EQ(o.inside_count, 0u);
}

TEST(MakeOutline, PathOnlyWithoutPointsAndShorterListBounds) {
  const std::vector<std::string> texts = {"POLYGON ((0 0, 1 0, 1 1, 0 0))"};
  MapOutline o = make_outline(rows(texts), {}, {});
  EXPECT_EQ(o.path, "0 0,1 0,1 1");
  EXPECT_TRUE(o.inside.empty());
  const std::vector<double> x = {0.9, 0.9, 0.9}, y = {0.1};
  o = make_outline(rows(texts), x, y);
  // Three x values against one y value make one point, so one flag comes back.
  EXPECT_EQ(o.inside, std::vector<uint8_t>{1});
}

TEST(IndexPolygon, BandsFollowTheVertexCount) {
  Ring ten;
  for (int i = 0; i < 10; ++i) {
    const double a = 2 * std::numbers::pi * i / 10;
    ten.emplace_back(std::cos(a), std::sin(a));
  }
  const PolygonIndex p10 = index_polygon({ten});
  // The expected counts are 3 bands for 10 vertices, 2 for 4 and 1 for 3.
  EXPECT_EQ(p10.bands.size(), 3u);
  EXPECT_EQ(p10.band_height, (p10.max_y - p10.min_y) / 3);
  EXPECT_EQ(index_polygon({{{0, 0}, {1, 0}, {1, 1}}}).bands.size(), 1u);
  const PolygonIndex flat = index_polygon({{{0, 2}, {1, 2}, {3, 2}, {4, 2}}});
  // All vertices lie at y = 2, so the y range is 0; the band height is then 1 rather than 0.
  // Horizontal edges are not crossed, so no point is inside.
  EXPECT_EQ(flat.band_height, 1);
  EXPECT_EQ(flat.bands.size(), 2u);
  EXPECT_FALSE(polygon_contains(flat, 1, 2));
  // Every edge is filed into each band its y range touches: a square's two
  // vertical sides reach all bands, the closing edge from the last vertex too.
  const PolygonIndex sq = index_polygon({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}});
  ASSERT_EQ(sq.bands.size(), 2u);
  EXPECT_EQ(sq.bands[0].size(), 3u);  // bottom, right, left
  EXPECT_EQ(sq.bands[1].size(), 3u);  // right, top, left
}

// Random star-shaped parts with a star-shaped hole each, placed side by side;
// some points lie exactly on vertices and on grid lines through them.
TEST(MakeOutline, InsideFlagsMatchBruteForceEvenOdd) {
  // The fixed seed makes each run draw the same shapes, so a failing trial can be repeated.
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    const int parts = 1 + trial % 3;
    std::string wkt = parts > 1 ? "MULTIPOLYGON (" : "POLYGON ";
    for (int p = 0; p < parts; ++p) {
      const double cx = 30.0 * p, cy = 3.0 * p;
      const int n = 5 + static_cast<int>(unit(rng) * 60);
      auto ring = [&](double r_lo, double r_hi, bool reverse) {
        std::string r = "(";
        std::string first;
        for (int i = 0; i < n; ++i) {
          // Counting down from n walks the same angles in the other direction, since angle n
          // equals angle 0. This covers holes wound with and against their outer ring.
          const int k = reverse ? n - i : i;
          const double a = 2 * std::numbers::pi * k / n;
          const double rad = r_lo + (r_hi - r_lo) * unit(rng);
          const std::string v = format_number(cx + rad * std::cos(a)) + " " + format_number(cy + rad * std::sin(a));
          if (i == 0) first = v;
          r += v + ", ";
        }
        return r + first + ")";
      };
      // The hole stays inside the outer ring: with 5 vertices at the smallest radius 6, an edge
      // comes no closer to the centre than 6 * cos(36°), about 4.85, and the hole reaches 4 at
      // most. Centres 30 apart with radii up to 12 keep the parts separate.
      const std::string polygon = "(" + ring(6, 12, false) + ", " + ring(1, 4, trial % 2 == 1) + ")";
      wkt += (p > 0 ? ", " : "") + polygon;
    }
    if (parts > 1) wkt += ")";

    const WktShape shape = read_wkt(wkt);
    ASSERT_EQ(shape.polygons.size(), static_cast<size_t>(parts)) << wkt;
    std::vector<double> x, y;
    for (int i = 0; i < 4000; ++i) {
      x.push_back(-14 + (30.0 * parts + 14) * unit(rng));
      y.push_back(-14 + 34 * unit(rng));
    }
    // The vertices come from the parsed shape, so these points match the coordinates exactly. The
    // copies shifted 0.5 to the left send their ray to the right straight through a vertex, where
    // a crossing is easily counted twice or missed.
    for (const Polygon& polygon : shape.polygons) {
      for (const Ring& r : polygon) {
        for (const Vertex& v : r) {
          x.push_back(v.first);
          y.push_back(v.second);
          x.push_back(v.first - 0.5);
          y.push_back(v.second);
        }
      }
    }
    const std::vector<const char*> texts = {wkt.c_str()};
    const MapOutline o = make_outline(texts, x, y);
    ASSERT_EQ(o.inside.size(), x.size());
    uint64_t count = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const bool expected = brute_force_inside(shape.polygons, x[i], y[i]);
      ASSERT_EQ(o.inside[i] != 0, expected) << "trial " << trial << " point " << x[i] << " " << y[i];
      count += expected ? 1 : 0;
    }
    EXPECT_EQ(o.inside_count, count);
    // Both outcomes must occur, or the comparison could pass with flags that are all equal.
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, x.size());
  }
}

}  // namespace
}  // namespace morvex::charts
