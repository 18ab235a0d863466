/*
 * Tests how a whole layer of WKT rows becomes paths, tiles or points, mostly through
 * parse_wkt_paths, with grid_step tested on its own at the end. Geom and point build the input
 * rows; the limit tests use bare pointer lists instead, because many rows can then share one text.
 * The cases cover the choice of kind, the precision, both drawing limits and rows without a shape.
 */
#include "core/wkt_paths.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/morvex.h"

namespace morvex::charts {
namespace {

// Keeps the texts alive and hands out the row pointers as a ".geom" column does.
struct Geom {
  // The pointers in rows lead into these strings, so storage must not change after construction,
  // and a copied Geom would still point into the one it came from.
  std::vector<std::string> storage;
  std::vector<const char*> rows;
  explicit Geom(std::vector<std::string> texts, std::vector<bool> missing = {}) : storage(std::move(texts)) {
    for (size_t i = 0; i < storage.size(); ++i) {
      // A missing list shorter than the texts marks the remaining rows as present. A flagged row
      // becomes a null pointer, whatever its text.
      rows.push_back(i < missing.size() && missing[i] ? nullptr : storage[i].c_str());
    }
  }
};

// std::to_string writes six decimals, so point(0.5, 3) gives "POINT (0.500000 3.000000)".
std::string point(double x, double y) { return "POINT (" + std::to_string(x) + " " + std::to_string(y) + ")"; }

TEST(ParseWktPaths, PolygonLayerPathsByRow) {
  Geom g({"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2))", "", "POINT (5 5)", "LINESTRING (0 0, 1 1)",
          "MULTIPOLYGON (((20 0, 21 0, 21 1, 20 0)), ((30 0, 31 0, 31 1, 30 0)))"},
         {false, true});
  // Starts as true so that the check below proves the call resets it.
  bool overflow = true;
  const LayerShapes s = parse_wkt_paths(g.rows, &overflow);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(s.kind, LayerShapes::kPolygons);
  // Closing vertices count although the paths leave them out: 5 and 4 for the rings of the first
  // row, 4 and 4 for the last.
  EXPECT_EQ(s.vertices, 5u + 4u + 4u + 4u);
  EXPECT_EQ(s.width, 31);
  EXPECT_EQ(s.height, 10);
  ASSERT_EQ(s.paths.size(), 5u);
  EXPECT_EQ(s.paths[0], "0 0,10 0,10 10,0 10;2 2,4 2,4 4");
  EXPECT_EQ(s.paths[1], std::nullopt);
  EXPECT_EQ(s.paths[2], std::nullopt);  // a point in a polygon layer is not drawn
  EXPECT_EQ(s.paths[3], std::nullopt);
  EXPECT_EQ(s.paths[4], "20 0,21 0,21 1|30 0,31 0,31 1");
  EXPECT_TRUE(s.x.empty());
}

TEST(ParseWktPaths, DecimalsFollowTheLayerExtent) {
  // Extent 0.001 needs 8 decimals; coinciding vertices have extent 0 and get 6.
  Geom fine({"POLYGON ((0.123456789 0, 0.124456789 0, 0.124 0.0001))"});
  // The first two x values span 0.001, and the ninth digit of 0.123456789 is rounded away.
  EXPECT_EQ(parse_wkt_paths(fine.rows).paths[0], "0.12345679 0,0.12445679 0,0.124 0.0001");
  Geom flat({"POLYGON ((1.23456789 2, 1.23456789 2, 1.23456789 2))"});
  const LayerShapes s = parse_wkt_paths(flat.rows);
  EXPECT_EQ(s.kind, LayerShapes::kPolygons);
  EXPECT_EQ(s.width, 0);
  // The last vertex is dropped as the closing one and the second as a repeat, which leaves one.
  EXPECT_EQ(s.paths[0], "1.234568 2");
}

TEST(ParseWktPaths, NothingToDraw) {
  // Three ways to have no shape: a point without coordinates, an unknown text and a null row.
  Geom g({"POINT EMPTY", "garbage", ""}, {false, false, true});
  bool overflow = true;
  const LayerShapes s = parse_wkt_paths(g.rows, &overflow);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(s.kind, LayerShapes::kNothing);
  EXPECT_TRUE(s.paths.empty());
  EXPECT_EQ(s.vertices, 0u);
  EXPECT_EQ(parse_wkt_paths({}).kind, LayerShapes::kNothing);
}

TEST(ParseWktPaths, UnitAndVertexLimits) {
  // Rows may share one text: only the counts matter here.
  const char* triangle = "POLYGON ((999 99, 999.5 99, 999 99.5, 999 99))";
  const std::vector<const char*> layer(100001, triangle);
  // The span covers the first 100000 pointers, exactly the unit limit; the full list is one row
  // over it. With 4 vertices a row the total of 400000 stays below the vertex limit, so only the
  // unit count is tested.
  const std::span<const char* const> at_limit(layer.data(), 100000);
  bool overflow = true;
  LayerShapes s = parse_wkt_paths(at_limit, &overflow);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(s.kind, LayerShapes::kPolygons);
  EXPECT_EQ(s.vertices, 400000u);
  EXPECT_EQ(s.paths[100000 - 1], "999 99,999.5 99,999 99.5");

  s = parse_wkt_paths(layer, &overflow);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(s.kind, LayerShapes::kNothing);
  EXPECT_TRUE(s.paths.empty());

  // Two polygons of 250001 vertices each: 500002 in all.
  std::string big = "POLYGON ((";
  for (int i = 0; i < 250001; ++i) {
    if (i > 0) big += ',';
    // The two remainders make neighbouring vertices differ. The count is taken from the rings as
    // read, before repeats are dropped.
    big += std::to_string(i % 7);
    big += ' ';
    big += std::to_string(i % 5);
  }
  big += "))";
  const std::vector<const char*> heavy = {big.c_str(), big.c_str()};
  // Two rows are far from the unit limit, so the overflow comes from the vertices: 250001 passes
  // after the first row, 500002 fails after the second.
  s = parse_wkt_paths(heavy, &overflow);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(s.kind, LayerShapes::kNothing);
  // One of them alone is drawn.
  EXPECT_EQ(parse_wkt_paths(std::span<const char* const>(heavy.data(), 1)).vertices, 250001u);
  // The flag is optional.
  EXPECT_EQ(parse_wkt_paths(heavy).kind, LayerShapes::kNothing);
}

TEST(ParseWktPaths, LatticePointsBecomeTiles) {
  std::vector<std::string> texts;
  // A full 4 by 4 lattice with a step of 10, x from 0 to 30 and y from 100 to 130, listed row by
  // row.
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) texts.push_back(point(10.0 * i, 100.0 + 10.0 * j));
  }
  Geom g(texts);
  const LayerShapes s = parse_wkt_paths(g.rows);
  EXPECT_EQ(s.kind, LayerShapes::kPolygons);
  EXPECT_EQ(s.vertices, 64u);
  // The distance between the outer points, not between the outer tile edges, which would give 40.
  EXPECT_EQ(s.width, 30);
  ASSERT_EQ(s.paths.size(), 16u);
  EXPECT_EQ(s.paths[0], "-5 95,5 95,5 105,-5 105");
  // The last point is 30 130, so its tile reaches 5 to each side of that.
  EXPECT_EQ(s.paths[15], "25 125,35 125,35 135,25 135");
}

TEST(ParseWktPaths, ScatteredPointsStayPoints) {
  const double na = morvex_na_real();
  {
    // Both axes have a step of 10 and two levels, so the density test would pass; the minimum of
    // four points alone keeps these from becoming tiles.
    Geom g({point(0, 0), point(10, 0), point(0, 10)});  // fewer than 4 points
    const LayerShapes s = parse_wkt_paths(g.rows);
    EXPECT_EQ(s.kind, LayerShapes::kPoints);
    EXPECT_EQ(s.vertices, 3u);
    EXPECT_TRUE(s.paths.empty());
  }
  {
    std::vector<std::string> texts;
    // The diagonal has a step of 1 on both axes, and the point at 199 stretches it to 200 levels
    // each way.
    for (int i = 0; i < 15; ++i) texts.push_back(point(i, i));
    texts.push_back(point(199, 199));  // 16 < 0.1 x 200 x 200
    Geom g(texts);
    EXPECT_EQ(parse_wkt_paths(g.rows).kind, LayerShapes::kPoints);
  }
  {
    // 3 polygons and 5 points: a point layer; the polygon rows and the missing row get NA.
    Geom g({"POLYGON ((0 0, 1 0, 1 1))", point(0.5, 3), "POLYGON ((0 0, 1 0, 1 1))", point(2, 7.25), point(-4, 1),
            "", point(3.3, 3.3), "POLYGON ((0 0, 9 0, 1 1))", point(8, 0)},
           {false, false, false, false, false, true});
    const LayerShapes s = parse_wkt_paths(g.rows);
    EXPECT_EQ(s.kind, LayerShapes::kPoints);
    EXPECT_EQ(s.vertices, 5u);
    EXPECT_EQ(s.width, 13);  // -4 .. 9, polygon vertices included
    EXPECT_EQ(s.height, 7.25);
    ASSERT_EQ(s.x.size(), 9u);
    const std::vector<double> ex = {na, 0.5, na, 2, -4, na, 3.3, na, 8};
    for (size_t i = 0; i < ex.size(); ++i) {
      // Compares first whether both sides are NA, then the values of the rows that have one.
      EXPECT_EQ(morvex_is_na(s.x[i]), morvex_is_na(ex[i])) << i;
      if (!morvex_is_na(ex[i])) {
        EXPECT_EQ(s.x[i], ex[i]) << i;
      }
    }
    EXPECT_EQ(s.y[1], 3);
  }
  {
    // A single point has no extent and no lattice step, yet it is still a point layer.
    Geom g({point(5, 6)});
    const LayerShapes s = parse_wkt_paths(g.rows);
    EXPECT_EQ(s.kind, LayerShapes::kPoints);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.x, std::vector<double>{5});
  }
}

TEST(GridStep, RegularValuesOnly) {
  double levels = -1;
  // Unsorted input with a repeat: the step is 10, and the levels 0, 10, 20 and 30 count although
  // 20 is absent.
  EXPECT_EQ(grid_step(std::vector<double>{30, 0, 10, 10}, levels), 10);
  EXPECT_EQ(levels, 4);
  // Reset once for the three failing calls; the last check shows that none of them wrote to it.
  levels = -1;
  EXPECT_EQ(grid_step(std::vector<double>{0, 1, 2.5}, levels), 0);
  EXPECT_EQ(grid_step(std::vector<double>{4, 4}, levels), 0);
  // Dividing 1e20 by a step of 1e-300 overflows to infinity, which must count as no lattice.
  EXPECT_EQ(grid_step(std::vector<double>{0, 1e-300, 1e20}, levels), 0);
  EXPECT_EQ(levels, -1);
}

}  // namespace
}  // namespace morvex::charts
