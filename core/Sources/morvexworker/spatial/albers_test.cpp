/*
 * Checks how the parameters are chosen and what the three forward functions return. Most
 * coordinate tests start from raw points, compare the definition text or the parallels that come
 * out, and then project with them, so a change in rounding or centring shows before the
 * coordinates do. Reference coordinates were computed by PROJ and must agree to a micrometre. The
 * error tests pin the code and both message texts.
 */
#include "spatial/albers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"

namespace morvex::spatial {
namespace {

// Serves as a bad input and as a marker for outputs that were not written.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Input in degrees and the expected plane coordinates in metres.
struct Projected {
  double lon, lat, x, y;
};

// Goes through albers_project, the variant with the domain check. The tolerance is one micrometre,
// and the index in the message tells which point is off.
void expect_projects_to(const AlbersParams& p, const std::vector<Projected>& want) {
  std::vector<double> lon, lat;
  for (const Projected& w : want) {
    lon.push_back(w.lon);
    lat.push_back(w.lat);
  }
  std::vector<double> ox(want.size()), oy(want.size());
  albers_project(lon, lat, p, ox, oy);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(ox[i], want[i].x, 1e-6) << "point " << i;
    EXPECT_NEAR(oy[i], want[i].y, 1e-6) << "point " << i;
  }
}

// The latitudes run from 10 to 40, so a sixth is 5 and the parallels are 15 and 35, with the
// origin at 25. The longitudes run from 100 to 120 and centre on 110. The values are compared
// exactly, since rounding to 4 decimals leaves no noise.
TEST(AlbersParameters, DefinitionText) {
  const std::vector<double> x{100, 120, 110, 105.5}, y{10, 40, 25, 33.3};
  const AlbersParams p = albers_for_points(x, y);
  EXPECT_EQ(p.lon_0, 110);
  EXPECT_EQ(p.lat_1, 15);
  EXPECT_EQ(p.lat_2, 35);
  EXPECT_EQ(p.lat_0, 25);
  EXPECT_EQ(p.a, 6378137.0);
  EXPECT_EQ(p.rf, 298.257222101);
  EXPECT_EQ(p.definition,
            "+proj=aea +lat_0=25 +lon_0=110 +lat_1=15 +lat_2=35 +x_0=0 +y_0=0 +datum=WGS84 "
            "+units=m +no_defs");
  EXPECT_EQ(albers_definition(p), p.definition);
}

TEST(AlbersParameters, LongitudeExtentAcrossTheAntimeridian) {
  struct Case {
    std::vector<double> lon;
    double lon_0;
  };
  // In the first two cases the shifted extents are 179 to 181 and 170 to 190. Both centre on 180,
  // which is kept as it is, because the range is open at -180 and closed at 180.
  const Case cases[] = {
      {{-179, 179}, 180},
      {{170, -170}, 180},
      {{-10, 10}, 0},
      {{-179, 178.5, -178.25}, -179.875},  // shifted extent 178.5 .. 181.75
      {{-100, 100}, 180},                  // 160 wide through the antimeridian
      {{-170, 0, 170}, 95},                // 0 .. 190 is narrower than -170 .. 170
      {{-90, 0, 100}, 5},                  // 190 wide, yet 100 .. 270 is no narrower
  };
  for (const Case& c : cases) {
    // A constant latitude, one per longitude, so that the meridian alone decides the case.
    const std::vector<double> lat(c.lon.size(), 45.0);
    EXPECT_EQ(albers_for_points(c.lon, lat).lon_0, c.lon_0) << c.lon[0];
  }
}

TEST(AlbersParameters, ParallelsAndRounding) {
  const std::vector<double> lon{0, 1};
  // A sixth of 60 is 10, so the parallels start as -20 and 20, sum to 0 and each gain 0.5. The
  // origin comes from the latitude range itself and stays at 0.
  const AlbersParams sym = albers_parameters(lon, std::vector<double>{-30, 30});
  EXPECT_EQ(sym.lat_1, -19.5);
  EXPECT_EQ(sym.lat_2, 20.5);
  EXPECT_EQ(sym.lat_0, 0);
  // The parallels differ by less than the fourth decimal and fall together, which leads to the
  // cone with a single parallel.
  const AlbersParams thin = albers_parameters(lon, std::vector<double>{10, 10.00001});
  EXPECT_EQ(thin.lat_1, 10);
  EXPECT_EQ(thin.lat_2, 10);
  // Half away from zero without the error of adding 0.5 (0.49999999999999994 + 0.5 rounds up).
  EXPECT_EQ(round4(0.00005), 0.0001);
  // The sign bit picks the direction, so a negative half moves down, away from zero.
  EXPECT_EQ(round4(-0.00005), -0.0001);
  EXPECT_EQ(round4(0.49999999999999994 / 10000), 0.0);
  EXPECT_EQ(round4(1.23456), 1.2346);
  EXPECT_EQ(round4(-1.23454), -1.2345);
  EXPECT_EQ(format_proj_number(25), "25");
  EXPECT_EQ(format_proj_number(-19.5), "-19.5");
  EXPECT_EQ(format_proj_number(0.1), "0.1");
  // Fifteen digits of a third do not read back as the same double, so the longer form is used,
  // whereas 0.1 above stays short.
  EXPECT_EQ(format_proj_number(1.0 / 3), "0.33333333333333331");
  EXPECT_EQ(format_proj_number(1e21), "1e+21");
  EXPECT_TRUE(testing::raises([] { albers_for_points({}, {}); }, 2, "No points to project.",
                              "没有可投影的点。"));
}

// Expected metres from PROJ 9.1.1 with the same definition text:
//   echo 'lon lat' | cs2cs -f %.9f +proj=longlat +datum=WGS84 +no_defs +to <definition>
// Latitudes within a few metres of the equator: the parallels at one and
// five sixths of the range did not sum to 0, but rounded to 4 decimals they
// were both 0 (or mirror images), a cylinder that no cone can be, and every
// such set stopped with the error of n = 0.
TEST(AlbersParameters, ParallelsThatRoundToMirrorImagesAreShiftedAsThoseThatSumToZero) {
  struct Case {
    std::vector<double> lat;
    double lat_1, lat_2;
  };
  // In the first two cases both parallels round to 0 and move to 0.5. The third ends as -0.0001
  // and 0.0001, each moved by 0.5. In the last, -0.000225 and 0.000075 round to -0.0002 and
  // 0.0001, whose sum is not 0: a very flat cone, but a cone, so nothing is shifted.
  for (const Case& c : std::vector<Case>{{{-0.0000026, 0.0000515}, 0.5, 0.5},
                                         {{0, 0.00004}, 0.5, 0.5},
                                         {{-0.00018, 0.000181}, 0.4999, 0.5001},
                                         {{-0.0003, 0.00015}, -0.0002, 0.0001}}) {
    SCOPED_TRACE(c.lat[0]);
    const AlbersParams p = albers_for_points(std::vector<double>{3, 3.045}, c.lat);
    EXPECT_EQ(p.lat_1, c.lat_1);
    EXPECT_EQ(p.lat_2, c.lat_2);
    std::vector<double> ox(2), oy(2);
    // On the equator 0.045 degrees of longitude measure 0.045 × 6378137 × pi / 180 = 5009.377 m.
    albers_project(std::vector<double>{3, 3.045}, c.lat, p, ox, oy);
    // The two points lie about 5 km apart east to west, as on the ground.
    EXPECT_NEAR(ox[1] - ox[0], 5009.377, 0.5);
  }
}

TEST(AlbersProject, EqualsProj) {
  // The set spans both hemispheres and the antimeridian. The longitudes are 349 wide as given, but
  // 60 to 190 once -170 is shifted, hence lon_0 = 125. The latitudes -60 to 70 give a sixth of
  // 21.6667 and so the parallels -38.3333 and 48.3333.
  const std::vector<Projected> wide = {
      {100, 10, -1999543.990229443, 786523.468329645},
      {120, 40, -376218.349090233, 5033103.689071620},
      {110, 25, -1162620.398394230, 3000888.745835608},
      {105.5, 33.3, -1486151.997747154, 4170788.508146822},
      {118.25, 12.125, -537528.019035292, 1082542.254953071},
      {60, 70, -4679713.791196220, 8068449.123570330},
      {179, -60, 4836864.831242743, -7766301.367060677},
      {-170, 50, 4801959.932760420, 6378707.520126537},
  };
  // Here the shifted longitudes run from 175.125 to 181.75, whose centre, 178.4375, needs no
  // wrapping back.
  const std::vector<Projected> antimeridian = {
      {-179, 50, 184025.647321174, -553258.063487659},
      {179, 60, 31463.293896475, 557193.871171314},
      {178.5, 55.5, 3943.153587044, 55759.662057760},
      {-178.25, 52.25, 226028.066644169, -301113.456656755},
      {175.125, 58.8, -191525.722339219, 428105.760270932},
  };
  // Latitudes symmetric about the equator, so this set goes through the half-degree shift.
  const std::vector<Projected> equator = {
      {-10, -30, -1051337.199365078, -3364810.921886105},
      {10, 30, 1041671.120384402, 3381889.237019419},
      {3.3, 1.5, 345266.745213110, 176512.664384360},
      {-7.7, -12.25, -807393.117912172, -1428332.205224884},
  };
  struct Case {
    const std::vector<Projected>* points;
    const char* definition;
  };
  const Case cases[] = {
      {&wide,
       "+proj=aea +lat_0=5 +lon_0=125 +lat_1=-38.3333 +lat_2=48.3333 +x_0=0 +y_0=0 +datum=WGS84 "
       "+units=m +no_defs"},
      {&antimeridian,
       "+proj=aea +lat_0=55 +lon_0=178.4375 +lat_1=51.6667 +lat_2=58.3333 +x_0=0 +y_0=0 "
       "+datum=WGS84 +units=m +no_defs"},
      {&equator,
       "+proj=aea +lat_0=0 +lon_0=0 +lat_1=-19.5 +lat_2=20.5 +x_0=0 +y_0=0 +datum=WGS84 "
       "+units=m +no_defs"},
  };
  for (const Case& c : cases) {
    std::vector<double> lon, lat;
    for (const Projected& p : *c.points) {
      lon.push_back(p.lon);
      lat.push_back(p.lat);
    }
    // The reference coordinates hold for this one definition, so the text is compared first: if it
    // differs, the coordinate failures below follow from it.
    const AlbersParams p = albers_for_points(lon, lat);
    EXPECT_EQ(p.definition, c.definition);
    expect_projects_to(p, *c.points);
  }
}

TEST(AlbersProject, TangentConeEqualsProj) {
  // cs2cs ... +to +proj=aea +lat_0=10 +lon_0=25 +lat_1=10 +lat_2=10 +x_0=0 +y_0=0 +datum=WGS84
  //   +units=m +no_defs
  const AlbersParams p = albers_for_points(std::vector<double>{20, 30},
                                           std::vector<double>{10, 10.00001});
  EXPECT_EQ(p.definition,
            "+proj=aea +lat_0=10 +lon_0=25 +lat_1=10 +lat_2=10 +x_0=0 +y_0=0 +datum=WGS84 "
            "+units=m +no_defs");
  // Equal parallels make albers_project take n from the sine of that parallel. The last two points
  // lie on the central meridian and must have x = 0, far north and south of the parallel.
  expect_projects_to(p, {{20, 10, -548175.839857898, 4153.515234699},
                         {30, 10.00001, 548175.823097413, 4154.621185353},
                         {25, 45, 0.0, 3622929.576717732},
                         {25, -30, 0.0, -4104190.182194721}});
}

// The origin must give exact zeros: its angle to the meridian is 0, and its radius comes from the
// same expression as rho0, so the two cancel without a remainder.
TEST(AlbersProject, OriginAndErrors) {
  AlbersParams p;
  p.lon_0 = 110;
  p.lat_1 = 15;
  p.lat_2 = 35;
  p.lat_0 = 25;
  std::vector<double> ox(1), oy(1);
  albers_project(std::vector<double>{110}, std::vector<double>{25}, p, ox, oy);
  EXPECT_EQ(ox[0], 0.0);
  EXPECT_EQ(oy[0], 0.0);

  p.lat_1 = 30;
  p.lat_2 = -30;
  // No points are passed: the parallels are checked before the loop, so a bad cone is reported
  // even for an empty set.
  EXPECT_TRUE(testing::raises([&] { albers_project({}, {}, p, {}, {}); }, 1,
                              "Invalid Albers parameters (n = 0).", "Albers 参数无效（n = 0）。"));
  // Near the pole q no longer changes: two parallels, one q.
  p.lat_1 = 90;
  // A difference of 1e-8 degrees is about 1.7e-10 radians, just above the 1e-10 below which the
  // parallels count as one.
  p.lat_2 = 89.99999999;
  EXPECT_TRUE(testing::raises([&] { albers_project({}, {}, p, {}, {}); }, 1,
                              "Invalid Albers standard parallels.", "Albers 标准纬线无效。"));
  // A parallel at the pole leaves the pole itself a rounding outside the cone.
  p.lon_0 = 0;
  p.lat_0 = 0;
  p.lat_1 = 80.4375;
  p.lat_2 = 90;
  // The outputs start as NaN, so the checks below can tell that the point at 45 degrees was
  // written before the one at the pole raised the error.
  std::vector<double> x{0, 0}, y{45, 90}, px(2, kNaN), py(2, kNaN);
  EXPECT_TRUE(testing::raises([&] { albers_project(x, y, p, px, py); }, 2,
                              "A point lies outside the Albers projection's domain.",
                              "有点位于 Albers 投影的定义域之外。"));
  EXPECT_FALSE(std::isnan(px[0]));
  EXPECT_TRUE(std::isnan(px[1]));
  // One slot for two points: the length check has to answer before anything is written past the
  // end.
  std::vector<double> shorter(1);
  EXPECT_TRUE(testing::raises([&] { albers_project(x, y, p, shorter, py); }, 7,
                              "The projection's outputs do not match its inputs.",
                              "投影的输出与输入的长度不一致。"));
}

// EPSG:3577 (GDA94 / Australian Albers) from EPSG:4283 (GDA94), one datum:
//   echo 'lat lon' | cs2cs -f %.9f EPSG:4283 EPSG:3577
TEST(AlbersForward, Epsg3577EqualsProj) {
  // Both parallels lie in the south, so n is negative and the signs of radius and angle have to
  // cancel. The point at 132, 0 is the origin, and the one at 100, 10 lies on the other side of
  // the equator.
  const std::vector<Projected> want = {
      {115.86, -31.95, -1508261.295657624, -3577137.741418647},
      {151.21, -33.87, 1761025.166956554, -3828891.365563151},
      {130.84, -12.46, -128368.219385053, -1314806.198611708},
      {147.33, -42.88, 1288694.343441648, -4764150.079997695},
      {132, -25, 0.0, -2702570.960463589},
      {132, 0, 0.0, 0.0},
      {100, 10, -4073361.473850504, 468670.814223529},
      {170.25, -60.5, 2661016.996997655, -6831478.991039125},
  };
  // The semi-major axis and flattening keep the struct's defaults, which both functions read. The
  // definition stays empty, as the projection does not use it.
  AlbersParams p;
  p.lon_0 = 132;
  p.lat_1 = -18;
  p.lat_2 = -36;
  p.lat_0 = 0;
  std::vector<double> lon, lat;
  for (const Projected& w : want) {
    lon.push_back(w.lon);
    lat.push_back(w.lat);
  }
  std::vector<double> mx(want.size()), my(want.size()), kx(want.size()), ky(want.size());
  albers_forward(lon, lat, p, mx, my);
  albers_forward_km(lon, lat, p, kx, ky);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(mx[i], want[i].x, 1e-6) << i;
    EXPECT_NEAR(my[i], want[i].y, 1e-6) << i;
    // 1e-9 km is the same micrometre as in the checks above.
    EXPECT_NEAR(kx[i], want[i].x / 1000, 1e-9) << i;
    EXPECT_NEAR(ky[i], want[i].y / 1000, 1e-9) << i;
  }
  // No domain check: bad input gives NaN, never an error.
  std::vector<double> ox(2), oy(2);
  // Each point has one bad coordinate: a NaN longitude reaches x through the angle, and a NaN
  // latitude reaches y through the radius.
  albers_forward(std::vector<double>{kNaN, 132}, std::vector<double>{-25, kNaN}, p, ox, oy);
  EXPECT_TRUE(std::isnan(ox[0]) && std::isnan(oy[1]));
}

}  // namespace
}  // namespace morvex::spatial
