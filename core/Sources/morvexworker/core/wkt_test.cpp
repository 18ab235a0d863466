/*
 * Tests the WKT reader and the path writer, from whole texts down to single coordinates. The
 * reader's table is compared through describe, which sends a shape back through the writers, so
 * those cases exercise both directions at once. The remaining tests call the lower functions
 * directly, to check what the round trip hides: the closing vertex, the final read position,
 * rounding and the number of decimals.
 */
#include "core/wkt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace morvex::charts {
namespace {

// A shape as one text: its path with 6 decimals, "point x y", or "" when empty.
std::string describe(const WktShape& s) {
  // The expectation inside runs for each table case that yields a point, and so checks that a
  // shape does not hold polygons as well.
  if (s.has_point) {
    EXPECT_TRUE(s.polygons.empty());
    return "point " + format_coordinate(s.point.first, 6) + " " + format_coordinate(s.point.second, 6);
  }
  std::string path;
  write_polygons(s.polygons, 6, path);
  return path;
}

TEST(ReadWkt, FormsEmptyGeometriesAndBadTexts) {
  // Each pair holds a WKT text and the expected description. An empty description stands for an
  // empty shape, whether the geometry was empty, of another type or unreadable.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // valid forms
      {"  POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", "0 0,10 0,10 10,0 10"},
      {"POLYGON((0 0,1 0,1 1,0 0))", "0 0,1 0,1 1"},
      {"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2))", "0 0,10 0,10 10,0 10;2 2,4 2,4 4"},
      {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 9 5, 9 9, 5 9, 5 5), (6 6, 7 6, 7 7, 6 6)))",
       "0 0,1 0,1 1|5 5,9 5,9 9,5 9;6 6,7 6,7 7"},
      {"POLYGON Z ((0 0 5, 1 0 5, 1 1 5))", "0 0,1 0,1 1"},
      {"POLYGON ZM ((0 0 5 7, 1 0 5 7, 1 1 5 7))", "0 0,1 0,1 1"},
      {"POLYGON ((-1.5e2 +2.5, .5 -0.25E1, 3. 1))", "-150 2.5,0.5 -2.5,3 1"},
      {"POLYGON ((0\t0,\n1 0 ,1 1))", "0 0,1 0,1 1"},
      {"POLYGON ((1e15 -1e15, 0 0, 1 1))", "1000000000000000 -1000000000000000,0 0,1 1"},
      {"POLYGON ((0.0000001 0, 1 1, 2 2))", "0 0,1 1,2 2"},
      {"POINT (3 4)", "point 3 4"},
      {"POINT Z (3 4 5)", "point 3 4"},
      {" POINT(-3.25 1e-7)", "point -3.25 0"},
      // empty geometries
      {"POINT EMPTY", ""},
      {"POLYGON EMPTY", ""},
      {"MULTIPOLYGON EMPTY", ""},
      {"POLYGON ()", ""},
      {"MULTIPOLYGON ((), ((0 0, 1 0, 1 1)))", "0 0,1 0,1 1"},
      {"", ""},
      // other types and spellings
      {"polygon ((0 0, 1 0, 1 1))", ""},
      {"LINESTRING (0 0, 1 1)", ""},
      {"MULTIPOINT ((0 0), (1 1))", ""},
      {"GEOMETRYCOLLECTION (POINT (1 1))", ""},
      {"\tPOLYGON ((0 0, 1 0, 1 1))", ""},  // only spaces are skipped before the keyword
      // bad texts: one failing ring drops the whole text
      {"POLYGON ((0 0, x 0, 1 1))", ""},
      {"POLYGON ((0 0, 1 0, 1 1)", "0 0,1 0,1 1"},  // the ring is closed, the text just ends
      {"POLYGON ((0 0, 1 0, 1 1", ""},
      {"POLYGON ((0 0, 1 0, 1 1), (0 0, 1 0, 1", ""},
      {"MULTIPOLYGON (((0 0, 1 0, 1 1)), ((0 0, 2e15 0, 1 1)))", ""},
      {"POLYGON ((nan 0, 1 0, 1 1))", ""},
      {"POLYGON ((inf 0, 1 0, 1 1))", ""},
      {"POLYGON ((1e999 0, 1 0, 1 1))", ""},
      {"POLYGON ((0, 1 0, 1 1))", ""},
      {"POLYGON (())", ""},
      {"POINT (3)", ""},
      {"POINT (3 4", ""},
  };
  // The text is added to the failure message, since the cases share this one line.
  for (const auto& [wkt, expected] : cases) EXPECT_EQ(describe(read_wkt(wkt)), expected) << wkt;
}

TEST(ReadWkt, KeepsRingsAsRead) {
  const WktShape s = read_wkt("  POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))");
  ASSERT_EQ(s.polygons.size(), 1u);
  ASSERT_EQ(s.polygons[0].size(), 1u);
  // The reader keeps the closing vertex, hence 5; leaving it out is the task of write_ring.
  EXPECT_EQ(s.polygons[0][0].size(), 5u);
  EXPECT_EQ(s.polygons[0][0][2], Vertex(10, 10));
}

TEST(ReadCoordinates, StopsOnTheClosingParenthesis) {
  const std::string text = "(1 2 3, 4 5) tail";
  // Starts just behind the opening parenthesis, as read_wkt does.
  size_t pos = 1;
  Ring ring;
  ASSERT_TRUE(read_coordinates(text, pos, ring));
  // Index 11 is the ")" itself. The third value, 3, is skipped and the tail is not looked at.
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(ring, (Ring{{1, 2}, {4, 5}}));
}

TEST(FormatCoordinate, TrimsZerosAndNegativeZero) {
  // Ties go to the even digit: 0.125 is exact in binary and gives 0.12, and -12.5 gives -12. The
  // double nearest to 0.135 lies slightly above it and gives 0.14. Values that round to zero lose
  // their sign, but -1e-12 with 12 decimals keeps a digit and so its sign.
  const std::vector<std::tuple<double, int32_t, std::string>> cases = {
      {1.5, 6, "1.5"},       {2, 6, "2"},          {-0.0000001, 6, "0"},     {12, 0, "12"},
      {-0.0, 3, "0"},        {-0.4, 0, "0"},       {0.125, 2, "0.12"},       {0.135, 2, "0.14"},
      {-12.5, 0, "-12"},     {100, 2, "100"},      {1234.5678, 12, "1234.5678"},
      {1e15, 3, "1000000000000000"}, {-1e-12, 12, "-0.000000000001"},
  };
  for (const auto& [x, d, text] : cases) EXPECT_EQ(format_coordinate(x, d), text) << x << " " << d;
}

TEST(CoordinateDecimals, FollowTheExtent) {
  // For 1.5 the logarithm gives about 4.82, rounded up to 5; 20000 gives about 0.7 and so 1. An
  // extent of 1e-9 would need 14 and is capped at 12, and an infinite one needs none. Zero, NaN
  // and negative extents share the fallback of 6.
  const std::vector<std::pair<double, int32_t>> cases = {
      {100000, 0}, {1.5, 5}, {0.001, 8}, {10, 4}, {1e9, 0}, {1e-9, 12}, {0, 6}, {NAN, 6}, {-1, 6}, {INFINITY, 0},
      {360, 3},    {20000, 1},
  };
  for (auto [extent, d] : cases) EXPECT_EQ(coordinate_decimals(extent), d) << extent;
}

TEST(WriteRing, DropsClosingAndRepeatedVertices) {
  std::string path;
  write_ring({{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 6, path);
  EXPECT_EQ(path, "0 0,1 0,1 1");
  path.clear();
  // The second vertex differs as a double but reads "0 0" with 6 decimals, so it counts as a
  // repeat.
  write_ring({{0, 0}, {0.0000001, 0}, {1, 1}}, 6, path);
  EXPECT_EQ(path, "0 0,1 1");
  path.clear();
  // Only consecutive repeats go; a ring is never closed, also when a repeat forms the end.
  write_ring({{0, 0}, {1, 0}, {0, 0}, {1, 1}, {0.0000001, 0}}, 6, path);
  EXPECT_EQ(path, "0 0,1 0,0 0,1 1,0 0");
  path.clear();
  write_ring({{3, 3}}, 6, path);
  EXPECT_EQ(path, "3 3");
  // The existing text shows that the ring is appended. Of two equal vertices the second goes as
  // the closing one.
  path = "x";
  write_ring({{3, 3}, {3, 3}}, 6, path);
  EXPECT_EQ(path, "x3 3");
}

}  // namespace
}  // namespace morvex::charts
