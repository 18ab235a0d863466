/*
 * Checks the carrying decision over a table of longitude sets, then one full carry of points,
 * polygons and outline followed by a set that must stay untouched.
 */
#include "core/antimeridian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace morvex::charts {
namespace {

constexpr double kNA = std::numeric_limits<double>::quiet_NaN();

TEST(Antimeridian, ASetIsCarriedEastOnlyWhereThatMakesItNarrower) {
  struct Case {
    const char* name;
    std::vector<double> lon;
    bool across;
  };
  // The empty set and the single point have no spread above 180, so they return before the carried
  // widths are compared. The row from 120 to -100 shows that a set need not lie near 180 to be
  // carried.
  const std::vector<Case> cases = {
      {"across the antimeridian", {179.5, 179.9, -179.8, -179.5}, true},
      {"across it with a missing longitude", {179.5, kNA, -179.5}, true},
      {"around the prime meridian", {-10, -1, 2, 10}, false},
      {"across the Pacific, narrower carried", {120, -100}, true},
      {"one point", {-179.5}, false},
      {"none", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(across_antimeridian(c.lon), c.across);
  }
}

TEST(Antimeridian, PointsPolygonsAndOutlineAreCarriedTogether) {
  std::vector<double> lon = {179.5, -179.5};
  const std::vector<double> lat = {-20, -10};
  std::vector<std::optional<std::string>> polygons = {std::string("179.4 -20,-179.6 -20,-179.6 -10;179.5 -15"),
                                                      std::nullopt};
  std::string outline = "-179.5 -20,179.5 -10|-179.9 -11";
  // An assertion that stops the test, since the expectations below only hold after a carry.
  // Negative longitudes gain 360, so -179.6 becomes 180.4, while 179.4 and the absent polygon
  // stay.
  ASSERT_TRUE(carry_across_antimeridian(lon, lat, polygons, outline));
  EXPECT_EQ(lon, (std::vector<double>{179.5, 180.5}));
  EXPECT_EQ(polygons[0], "179.4 -20,180.4 -20,180.4 -10;179.5 -15");
  EXPECT_EQ(polygons[1], std::nullopt);
  EXPECT_EQ(outline, "180.5 -20,179.5 -10|180.1 -11");
  // A set that does not straddle it is left as it is.
  std::vector<double> west = {-10, 10};
  std::string kept = "-10 0,10 0";
  // These longitudes span only 20 degrees, so the call returns before it reaches the polygons or
  // the outline.
  EXPECT_FALSE(carry_across_antimeridian(west, lat, polygons, kept));
  EXPECT_EQ(west, (std::vector<double>{-10, 10}));
  EXPECT_EQ(kept, "-10 0,10 0");
}

}  // namespace
}  // namespace morvex::charts
