// Map charts converted into a display system, on hand-built specifications.
// Expected coordinates come from
//   printf "<x> <y>\n" | cs2cs -f %.17g EPSG:28992 EPSG:4326   (latitude first)

#include <geodesic.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <limits>

#include "data/map_chart_job.h"
#include "data/map_display.h"
#include "data/reprojector.h"
#include "data/testing_data.h"
#include "property.h"

namespace kestrow::data {
namespace {

using charts::ChartSpec;
using charts::Column;
using charts::MapStyle;
using charts::Series;
using Mark = Series::Mark;
using testing::TempDir;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

CRS system(const char* text) { return *CRS::fromUserInput(text); }

ChartSpec mapChart(std::vector<Column> columns, std::vector<Series> series, std::optional<std::string> crs,
                   std::optional<MapStyle::Units> units = MapStyle::Units::metres) {
  ChartSpec spec("scatter", charts::ChartSize::single, charts::ChartData(std::move(columns)), std::move(series));
  spec.map = MapStyle();
  spec.map->crs = std::move(crs);
  spec.map->units = units;
  spec.map->bare = true;
  return spec;
}

const std::vector<double>& numbers(const ChartSpec& s, const std::string& name) {
  const Column* c = s.data.column(name);
  EXPECT_TRUE(c && c->numbers()) << name;
  static const std::vector<double> none;
  return c && c->numbers() ? *c->numbers() : none;
}

// cs2cs of meuse's first three points and of the corners of meuse_grid's first cell.
struct LonLat {
  double lon, lat;
};
const LonLat kMeuse[] = {{5.758536241358085, 50.991562156717798}, {5.7578630178830492, 50.991087902923226}};

TEST(MapChartProjectionTest, ChartsThatCannotBeConvertedComeBackIdentical) {
  const Column x("x", std::vector<double>{181072, 181025});
  const Column y("y", std::vector<double>{333611, 333558});
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  const ChartSpec noMap("scatter", charts::ChartSize::single, charts::ChartData({x, y}), pts);
  const ChartSpec noCRS = mapChart({x, y}, pts, std::nullopt);
  const ChartSpec unknown = mapChart({x, y}, pts, "not a system");
  const ChartSpec geographic = mapChart({x, y}, pts, "EPSG:4326", MapStyle::Units::degrees);
  const auto wgs = system("EPSG:4326");
  for (const auto* s : {&noMap, &noCRS, &unknown, &geographic}) {
    EXPECT_EQ(MapDisplay::project(*s, wgs), *s);
    EXPECT_EQ(MapDisplay::project(*s, std::nullopt), *s);
  }
  // No finite coordinate: nothing to measure, nothing changes.
  const ChartSpec empty = mapChart({Column("x", std::vector<double>{nan}), Column("y", std::vector<double>{nan})},
                                   pts, "EPSG:28992");
  EXPECT_EQ(MapDisplay::project(empty, std::nullopt), empty);
}

TEST(MapChartProjectionTest, WithoutTargetAProjectedMapGainsNorthAndScaleOfItsCentre) {
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  const ChartSpec metres = mapChart({Column("x", std::vector<double>{180000, 182000}),
                                     Column("y", std::vector<double>{330000, 334000})},
                                    pts, "EPSG:28992");
  const auto out = MapDisplay::project(metres, std::nullopt);
  const auto rd = system("EPSG:28992");
  ASSERT_TRUE(out.map->northAngle && out.map->groundFactor);
  EXPECT_EQ(*out.map->northAngle, *MapDisplay::northAngle(181000, 332000, rd));
  EXPECT_EQ(*out.map->groundFactor, *MapDisplay::groundFactor(181000, 332000, rd));
  EXPECT_EQ(out.data, metres.data);
  EXPECT_EQ(out.map->crs, metres.map->crs);

  const ChartSpec km = mapChart({Column("x", std::vector<double>{180, 182}), Column("y", std::vector<double>{330, 334})},
                                pts, "EPSG:28992", MapStyle::Units::km);
  const auto kmOut = MapDisplay::project(km, std::nullopt);
  EXPECT_NEAR(*kmOut.map->groundFactor / *out.map->groundFactor, 1000, 1e-9);
  EXPECT_NEAR(*kmOut.map->northAngle, *out.map->northAngle, 1e-12);
}

// Sets in degrees that a geographic display would draw as a band cut at
// ±180°: half a turn of longitude or more, wholly beyond 45° on one side.
// Such a set is drawn in its pole's polar stereographic plane, where one
// north arrow cannot stand for it; every other set stays in degrees.
TEST(MapChartProjectionTest, SetsInDegreesRoundAPoleAreDrawnInThePolesPlane) {
  struct Case {
    const char* name;
    std::vector<double> lon, lat;
    std::optional<std::string> plane;
    double x = 0, y = 0;  // the first point in the plane
    // The map's scale changes by more than a fifth across the set: no bar,
    // and the caption says why.
    bool barLeftOut = false;
  };
  const std::vector<Case> cases{
      {"ring round the south pole", {-180, -90, 0, 90, 179.9}, {-80, -81, -82, -79, -80}, "EPSG:3031", 0, -1089179.4556261837},
      {"ring round the north pole", {-180, -90, 0, 90, 179.9}, {80, 81, 82, 79, 80}, "EPSG:3995", 0, 1089179.4556261837},
      {"half a turn at 46 degrees south", {-90, 0, 90}, {-46, -50, -46}, "EPSG:3031", -5020900.4534385661, 0, true},
      {"a set that reaches the pole", {-180, 0, 179}, {-90, -60, -70}, "EPSG:3031", 0, 0},
      {"a strip carried across the antimeridian", {170, 180, 190}, {-70, -70.1, -70}, std::nullopt},
      {"short of half a turn", {-89, 0, 90}, {-80, -81, -80}, std::nullopt},
      {"a world belt across the equator", {-180, 0, 180}, {-50, 10, 60}, std::nullopt, 0, 0, true},
      {"a belt that touches 44 degrees", {-180, 0, 180}, {-44, -60, -80}, std::nullopt, 0, 0, true},
      // Stored in −180…180 across the antimeridian: the smallest arc holding
      // them is under 60°, not the 359° from the smallest to the largest.
      {"Alaska with the Aleutians", {172.5, 179.9, -179.9, -165, -156, -141, -130}, {52, 51.8, 51.5, 60, 71, 69, 55},
       std::nullopt, 0, 0, true},
      {"Chukotka and Alaska at 60 to 70 degrees", {170, 175, 179.5, -179.5, -175, -170}, {60, 70, 65, 62, 68, 61},
       std::nullopt, 0, 0, true},
  };
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [lat0, lat1] = std::minmax_element(c.lat.begin(), c.lat.end());
    EXPECT_EQ(MapDisplay::polarPlane(c.lon, *lat0, *lat1), c.plane);
    ChartSpec degrees = mapChart({Column("x", c.lon), Column("y", c.lat)}, pts, "EPSG:4326", MapStyle::Units::degrees);
    degrees.map->northArrow = true;
    degrees.map->scaleBar = true;
    for (const std::optional<CRS>& display : {std::optional<CRS>(system("EPSG:4326")), std::optional<CRS>()}) {
      const ChartSpec out = MapDisplay::project(degrees, display);
      if (!c.plane) {
        // Unchanged, but for the caption's word on a bar the parallels' scale leaves out.
        ChartSpec expected = degrees;
        if (c.barLeftOut) expected.caption = toolkit::L("datakit.mapdisplay.no_scale_bar_is_drawn.4c8e1b");
        EXPECT_EQ(out, expected);
        continue;
      }
      EXPECT_EQ(out.map->crs, c.plane);
      EXPECT_EQ(out.map->units, MapStyle::Units::metres);
      EXPECT_EQ(out.map->northArrow, false);
      // The plane, chosen for the user, is named by its own name (projinfo).
      const std::string name = *c.plane == "EPSG:3031" ? "WGS 84 / Antarctic Polar Stereographic"
                                                       : "WGS 84 / Arctic Polar Stereographic";
      ASSERT_TRUE(out.caption);
      EXPECT_EQ(out.map->scaleBar == false, c.barLeftOut);
      const std::string en = c.barLeftOut ? "No scale bar is drawn: the map’s scale changes by more than a fifth across "
                                            "it, so no one length holds for all of it. "
                                          : "";
      const std::string zh = c.barLeftOut ? "未绘制比例尺：地图比例在图幅内的变化超过五分之一，没有一个长度适用于整幅地图。" : "";
      EXPECT_EQ(out.caption->render(toolkit::Language::en()), en + "The maps are drawn in " + name + ".");
      EXPECT_EQ(out.caption->render(toolkit::Language::zhHans()), zh + "地图以 " + name + " 绘制。");
      // The first point as cs2cs puts it:
      //   echo "<lat> <lon>" | cs2cs -f %.17g EPSG:4326 <plane>
      EXPECT_NEAR(numbers(out, out.series[0].x.value_or(""))[0], c.x, 1e-6);
      EXPECT_NEAR(numbers(out, out.series[0].y.value_or(""))[0], c.y, 1e-6);
    }
  }
  // A display the user chose in a plane keeps the set in that plane, and the
  // caption as it was.
  ChartSpec ring = mapChart({Column("x", cases[0].lon), Column("y", cases[0].lat)}, pts, "EPSG:4326",
                            MapStyle::Units::degrees);
  ring.caption = toolkit::LocalizedText::pair("Local q.", "局部 q。");
  const ChartSpec chosen = MapDisplay::project(ring, system("EPSG:3413"));
  EXPECT_EQ(chosen.map->crs, "EPSG:3413");
  EXPECT_EQ(chosen.caption, ring.caption);
  // A caption of its own keeps its words before the plane's.
  const ChartSpec named = MapDisplay::project(ring, system("EPSG:4326"));
  ASSERT_TRUE(named.caption);
  EXPECT_EQ(named.caption->render(toolkit::Language::en()),
            "Local q. The maps are drawn in WGS 84 / Antarctic Polar Stereographic.");
  EXPECT_EQ(named.caption->render(toolkit::Language::zhHans()), "局部 q。地图以 WGS 84 / Antarctic Polar Stereographic 绘制。");
}

// A ring round a pole stored in a plane (sie keeps a layer's own system) is
// drawn in its pole's plane under a display in degrees, as the same ring
// stored in degrees is: not a band 195 × 2 units with an arrow and no bar.
TEST(MapChartProjectionTest, ARingStoredInAPlaneIsDrawnInThePolesPlaneUnderADisplayInDegrees) {
  struct Case {
    const char* name;
    const char* system;
    std::string plane;
  };
  const std::vector<Case> cases{{"the south pole in 3031", "EPSG:3031", "EPSG:3031"},
                                {"the north pole in 3413", "EPSG:3413", "EPSG:3995"}};
  std::vector<double> xs, ys;
  for (int k = 0; k < 12; ++k) {
    xs.push_back(1e6 * std::cos(k * M_PI / 6));
    ys.push_back(1e6 * std::sin(k * M_PI / 6));
  }
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartSpec ring = mapChart({Column("x", xs), Column("y", ys)}, pts, c.system, MapStyle::Units::metres);
    ring.map->northArrow = true;
    ring.map->scaleBar = true;
    const ChartSpec out = MapDisplay::project(ring, system("EPSG:4326"));
    EXPECT_EQ(out.map->crs, c.plane);
    EXPECT_EQ(out.map->northArrow, false);
    EXPECT_NE(out.map->scaleBar, false);
  }
  // A set away from a pole is drawn in degrees.
  ChartSpec small = mapChart({Column("x", std::vector<double>{1e6, 1.1e6}), Column("y", std::vector<double>{1e6, 1.1e6})},
                             pts, "EPSG:3031", MapStyle::Units::metres);
  EXPECT_EQ(MapDisplay::project(small, system("EPSG:4326")).map->crs, "EPSG:4326");
  // Alaska with the Aleutians in Alaska Albers, whose lattice in degrees
  // meets both sides of 180°, is no ring round the pole. From
  //   printf "52 172.5\n51.8 179.9\n...\n" | cs2cs -f %.10g EPSG:4326 EPSG:3338
  ChartSpec alaska = mapChart({Column("x", std::vector<double>{-2215042.312, -1763638.876, -1763439.809, -608689.4843,
                                                               -74368.3889, 523050.2906, 1502646.304}),
                               Column("y", std::vector<double>{791811.5032, 549934.2441, 513939.5515, 1162816.972,
                                                               2335336.37, 2166223.253, 828625.2291})},
                              pts, "EPSG:3338", MapStyle::Units::metres);
  EXPECT_EQ(MapDisplay::project(alaska, system("EPSG:4326")).map->crs, "EPSG:4326");
}

// A ring at 69° N round the pole, stored in NSIDC's plane (3413) or in
// degrees (drawn in 3995): its bar was true at the pole, the centre of its
// extent where no mark lies, and 3.3 % long where its marks lie. It is true
// at the ring's latitude, where `proj -V` gives the plane's scale:
//   echo "-45 69" | proj -V +proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +datum=WGS84   k = 1.00315846
//   echo "30 69" | proj -V +proj=stere +lat_0=90 +lat_ts=71 +lon_0=0 +datum=WGS84      k = 1.00616923
TEST(MapChartProjectionTest, ABarRoundAPoleIsTrueWhereTheMarksLie) {
  std::vector<double> lon, lat;
  for (int k = 0; k < 36; ++k) {
    lon.push_back(-180 + 10 * k);
    lat.push_back(69);
  }
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  const ChartSpec degrees = mapChart({Column("x", lon), Column("y", lat)}, pts, "EPSG:4326", MapStyle::Units::degrees);
  const ChartSpec inDegrees = MapDisplay::project(degrees, system("EPSG:4326"));
  ASSERT_EQ(inDegrees.map->crs, "EPSG:3995");
  ASSERT_TRUE(inDegrees.map->groundFactor);
  EXPECT_NEAR(*inDegrees.map->groundFactor * 1.00616923, 1, 1e-4);

  const auto to3413 = Reprojector::make(system("EPSG:4326"), system("EPSG:3413"));
  ASSERT_TRUE(to3413);
  std::vector<double> x = lon, y = lat;
  to3413->transform(x, y);
  const ChartSpec plane = mapChart({Column("x", x), Column("y", y)}, pts, "EPSG:3413", MapStyle::Units::metres);
  for (const std::optional<CRS>& display : {std::optional<CRS>(), std::optional<CRS>(system("EPSG:3413"))}) {
    const ChartSpec out = MapDisplay::project(plane, display);
    ASSERT_TRUE(out.map->groundFactor);
    EXPECT_NEAR(*out.map->groundFactor * 1.00315846, 1, 1e-4);
  }
  // In kilometres, a unit is a thousand times the ground.
  std::vector<double> xk = x, yk = y;
  for (double& v : xk) v /= 1000;
  for (double& v : yk) v /= 1000;
  const ChartSpec km = mapChart({Column("x", xk), Column("y", yk)}, pts, "EPSG:3413", MapStyle::Units::km);
  const ChartSpec kmOut = MapDisplay::project(km, std::nullopt);
  ASSERT_TRUE(kmOut.map->groundFactor);
  EXPECT_NEAR(*kmOut.map->groundFactor * 1.00315846, 1000, 0.1);
}

// A set of 5° to 25° E, 52° to 62.5° N shown in a Mercator, whose scale
// changes by more than a fifth across it: its bar is true at the whole
// degree of its middle row (57.6° N in the plane), where every row lies
// within a fifth of the scale, and the ground factor is the parallel's
// there: PROJ's geodesic along 58° N per unit of x, one degree of which is
// 111319.490793274 m in both systems (echo "0 1" | cs2cs EPSG:4326 <plane>).
// Stored in the plane, shown in it or in none, in metres or in kilometres,
// it is the same. 40° to 75° N holds at no latitude: no bar, and the figure
// says why; 52° to 58° S holds one plain bar.
TEST(MapChartProjectionTest, AMercatorsBarIsTrueAtTheLatitudeOfItsMiddleRow) {
  geod_geodesic g{};
  geod_init(&g, 6378137, 1 / 298.257223563);
  double along = 0;
  for (int k = 0; k < 100; ++k) {
    double step = 0;
    geod_inverse(&g, 58, 0.01 * k, 58, 0.01 * (k + 1), &step, nullptr, nullptr);
    along += step;
  }
  const double ground = along / 111319.490793274;
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  const auto chart = [&](double south, double north) {
    ChartSpec c = mapChart({Column("x", std::vector<double>{5, 25, 15}), Column("y", std::vector<double>{south, north, north})},
                           pts, "EPSG:4326", MapStyle::Units::degrees);
    c.map->scaleBar = true;
    return c;
  };
  for (const char* display : {"EPSG:3857", "EPSG:3395"}) {
    SCOPED_TRACE(display);
    const ChartSpec out = MapDisplay::project(chart(52, 62.5), system(display));
    EXPECT_EQ(out.map->scaleBar, true);
    EXPECT_EQ(out.map->barTrueAt, 58);
    ASSERT_TRUE(out.map->groundFactor);
    EXPECT_NEAR(*out.map->groundFactor / ground, 1, 1e-9);
    EXPECT_FALSE(out.caption);
    // Stored in the plane, in metres and in kilometres.
    for (const auto& [units, unit] : {std::pair{MapStyle::Units::metres, 1.0}, {MapStyle::Units::km, 1000.0}}) {
      std::vector<double> x = numbers(out, *out.series[0].x), y = numbers(out, *out.series[0].y);
      for (double& v : x) v /= unit;
      for (double& v : y) v /= unit;
      ChartSpec plane = mapChart({Column("x", x), Column("y", y)}, pts, display, units);
      plane.map->scaleBar = true;
      for (const std::optional<CRS>& shown : {std::optional<CRS>(), std::optional<CRS>(system(display))}) {
        const ChartSpec again = MapDisplay::project(plane, shown);
        EXPECT_EQ(again.map->barTrueAt, 58);
        ASSERT_TRUE(again.map->groundFactor);
        EXPECT_NEAR(*again.map->groundFactor / (ground * unit), 1, 1e-9);
      }
    }
    const ChartSpec wide = MapDisplay::project(chart(40, 75), system(display));
    EXPECT_EQ(wide.map->scaleBar, false);
    EXPECT_FALSE(wide.map->barTrueAt);
    EXPECT_EQ(wide.caption, toolkit::L("datakit.mapdisplay.no_scale_bar_is_drawn.4c8e1b"));
    const ChartSpec south = MapDisplay::project(chart(-58, -52), system(display));
    EXPECT_EQ(south.map->scaleBar, true);
    EXPECT_FALSE(south.map->barTrueAt);
  }
}

// Sets found by the property below, each turned as it was found.
TEST(MapChartProjectionTest, HalfATurnReadsAsHalfATurnWhereverItsLongitudesStart) {
  struct Case {
    const char* name;
    std::vector<double> lon;
    double arc;
  };
  const std::vector<Case> cases{{"two points half a turn apart", {0, 180}, 180},
                                {"the same turned by -109.4 degrees", {-109.4, 70.6}, 180},
                                {"the same wrapped to -180", {-0.0, -180}, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapDisplay::longitudeArc(c.lon), c.arc);
    EXPECT_EQ(MapDisplay::polarPlane(c.lon, -90, -90), "EPSG:3031");
  }
}

// The longitudes a set is written in do not decide its plane: a set of
// points in a band of latitudes is drawn in the same system however it is
// turned about the axis and wrapped into −180…180.
KESTROW_PROPERTY(MapChartProjectionProperty, ThePlaneOfASetInDegreesDoesNotDependOnWhereItsLongitudesStart, 200,
                 ()) {
  const double latFrom = *rc::gen::inRange(-90, 91);
  const double latTo = std::min(90.0, latFrom + *rc::gen::inRange(0, 40));
  const int arc = *rc::gen::inRange(0, 360);
  const int n = *rc::gen::inRange(1, 40);
  // Offsets within `arc` degrees east of the first point, in tenths.
  std::vector<double> east{0}, lat{latFrom};
  for (int i = 1; i < n; ++i) {
    east.push_back(*rc::gen::inRange(0, 10 * arc + 1) / 10.0);
    lat.push_back(latFrom + (latTo - latFrom) * *rc::gen::inRange(0, 101) / 100.0);
  }
  const auto [lat0, lat1] = std::minmax_element(lat.begin(), lat.end());
  const auto plane = MapDisplay::polarPlane(east, *lat0, *lat1);
  RC_ASSERT(MapDisplay::longitudeArc(east) <= arc + 1e-9);
  if (arc < 180) RC_ASSERT(!plane);
  for (int k = 0; k < 3; ++k) {
    const double turn = *rc::gen::inRange(-3600, 3601) / 10.0;
    std::vector<double> wrapped;
    for (const double e : east) wrapped.push_back(std::remainder(e + turn, 360.0));
    RC_ASSERT(std::fabs(MapDisplay::longitudeArc(wrapped) - MapDisplay::longitudeArc(east)) < 1e-9);
    RC_ASSERT(MapDisplay::polarPlane(wrapped, *lat0, *lat1) == plane);
  }
}

// Polygons of a set beyond the area GDAL gives a polar plane (NC in 3995 and
// 3413, a southern sector in 3413, NC in 3031) are drawn where the plane puts
// them, as its points are, not cut away to nothing.
TEST(MapChartProjectionTest, PolygonsBeyondAPolarPlanesAreaAreDrawnWhereThePlanePutsThem) {
  struct Case {
    const char* name;
    const char* plane;
    double lon, lat;  // a corner of the polygon
    double x, y;      // echo "<lat> <lon>" | cs2cs -f %.17g EPSG:4326 <plane>
  };
  const std::vector<Case> cases{
      {"NC in the arctic plane", "EPSG:3995", -80, 35, -6364660.0584047968, -1122261.2913342807},
      {"NC in the NSIDC north plane", "EPSG:3413", -80, 35, -3695843.4318453008, -5278211.4304208029},
      {"a southern sector in the NSIDC north plane", "EPSG:3413", 0, -60, 32350968.290705055, -32350968.290705059},
      {"NC in the antarctic plane", "EPSG:3031", -80, 35, -23306886.146069769, 4109632.8638524362},
  };
  Series poly(Mark::polygon);
  poly.rings = "rings";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream ring;
    ring.precision(17);
    ring << c.lon << " " << c.lat << "," << c.lon + 2 << " " << c.lat << "," << c.lon + 2 << " " << c.lat + 1 << ","
         << c.lon << " " << c.lat + 1 << "," << c.lon << " " << c.lat;
    const ChartSpec degrees =
        mapChart({Column("rings", std::vector<std::optional<std::string>>{ring.str()})}, {poly}, "EPSG:4326",
                 MapStyle::Units::degrees);
    const ChartSpec out = MapDisplay::project(degrees, system(c.plane));
    const Column* rings = out.data.column("rings");
    ASSERT_TRUE(rings && rings->strings());
    ASSERT_TRUE((*rings->strings())[0]);
    const auto read = mapchart::Rings::read(std::string_view(*(*rings->strings())[0]));
    ASSERT_TRUE(read);
    const std::vector<mapchart::Point> flat = read->flat();
    ASSERT_FALSE(flat.empty());
    const bool corner = std::any_of(flat.begin(), flat.end(), [&](const mapchart::Point& p) {
      return std::fabs(p.x - c.x) < 1 && std::fabs(p.y - c.y) < 1;
    });
    EXPECT_TRUE(corner) << flat[0].x << " " << flat[0].y;
  }
}

// A run's map of a feature stored in halves either side of 180° (a wedge
// from 170° E to 170° W, from 70° to the pole, with a hole in one half) is
// one polygon round the pole on a polar plane, as the layer's own drawing
// is: drawn apart, the halves' outlines made a line from the coast to the
// pole. The hole stays a hole: the point inside it is outside the area.
TEST(MapChartProjectionTest, AFeatureStoredInHalvesMeetingAt180DegreesIsOnePolygonRoundItsPole) {
  Series poly(Mark::polygon);
  poly.rings = "rings";
  for (const auto& [plane, sign] : std::vector<std::pair<const char*, double>>{{"EPSG:3031", -1}, {"EPSG:3413", 1}}) {
    SCOPED_TRACE(plane);
    const auto ring = [sign](double side, double off) {
      std::ostringstream text;
      text.precision(17);
      const std::vector<std::pair<double, double>> corners{{off, 70}, {side, 70}, {side, 80}, {side, 90}, {off, 90}, {off, 70}};
      for (std::size_t k = 0; k < corners.size(); ++k) text << (k ? "," : "") << corners[k].first << " " << corners[k].second * sign;
      return text.str();
    };
    const std::string hole = "172 " + std::to_string(74 * sign) + ",176 " + std::to_string(74 * sign) + ",176 " +
                             std::to_string(76 * sign) + ",172 " + std::to_string(76 * sign) + ",172 " + std::to_string(74 * sign);
    const std::string text = ring(180, 170) + ";" + hole + "|" + ring(-180, -170);
    const ChartSpec degrees = mapChart({Column("rings", std::vector<std::optional<std::string>>{text})}, {poly},
                                       "EPSG:4326", MapStyle::Units::degrees);
    const ChartSpec out = MapDisplay::project(degrees, system(plane));
    const Column* rings = out.data.column("rings");
    ASSERT_TRUE(rings && rings->strings() && (*rings->strings())[0]);
    const auto read = mapchart::Rings::read(std::string_view(*(*rings->strings())[0]));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->polygons.size(), 1u);
    EXPECT_EQ(read->polygons[0].size(), 2u);
    // No point of the outline lies on the 180° ray strictly between the
    // coast and the pole, where the halves met.
    const auto to = Reprojector::make(system("EPSG:4326"), system(plane));
    ASSERT_TRUE(to);
    std::vector<double> xs{180, 180}, ys{70 * sign, 90 * sign};
    to->transform(xs, ys);
    const double reach = std::hypot(xs[1] - xs[0], ys[1] - ys[0]);
    for (const mapchart::Point& p : read->polygons[0][0]) {
      const double along = ((p.x - xs[0]) * (xs[1] - xs[0]) + (p.y - ys[0]) * (ys[1] - ys[0])) / reach;
      const double off = std::abs((p.x - xs[0]) * (ys[1] - ys[0]) - (p.y - ys[0]) * (xs[1] - xs[0])) / reach;
      EXPECT_FALSE(off < 1e-6 * reach && along > 1e-6 * reach && along < reach * (1 - 1e-6)) << p.x << " " << p.y;
    }
  }
}

// Points carried past 180° (a set across the antimeridian) keep their side
// in Web Mercator, as `cs2cs EPSG:4326 "+proj=merc ... +over"` has them
// (x = lon × 20037508.342789244 / 180), not torn to the plane's other edge.
TEST(MapChartProjectionTest, PointsCarriedAcrossTheAntimeridianKeepOnePieceInWebMercator) {
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  // Carried east past 180°, and west past -180°.
  for (const std::vector<double>& lon : {std::vector<double>{170, 175, 180, 185, 190},
                                         std::vector<double>{-170, -175, -185, -190, -200}}) {
    ChartSpec d = mapChart({Column("x", lon), Column("y", std::vector<double>{-58, -59, -60, -61, 10})}, pts,
                           "EPSG:4326", MapStyle::Units::degrees);
    const ChartSpec out = MapDisplay::project(d, system("EPSG:3857"));
    const std::vector<double>& x = numbers(out, out.series[0].x.value_or(""));
    ASSERT_EQ(x.size(), lon.size());
    for (std::size_t i = 0; i < lon.size(); ++i) EXPECT_NEAR(x[i], lon[i] * 20037508.342789244 / 180, 1e-3) << lon[i];
  }
}

// A world map with a seam and the same width at every latitude carries a set
// across it one turn east; its turn is 360 degrees of its central meridian's
// scale (2π × 6378137 m on the equator, with cs2cs +proj=merc and +proj=eqc).
// Planes without a seam, or whose width changes with latitude, carry nothing.
TEST(MapChartProjectionTest, OnlyCylindricalWorldMapsHaveATurnToCarryASetBy) {
  constexpr double kTurn = 2 * 3.141592653589793 * 6378137;
  struct Case {
    const char* crs;
    std::optional<double> width, centre;
  };
  const Case cases[] = {{"EPSG:3857", kTurn, 0},
                        {"EPSG:3395", kTurn, 0},
                        {"EPSG:4087", kTurn, 0},
                        {"+proj=merc +lon_0=150 +x_0=1000 +datum=WGS84", kTurn, 1000},
                        {"EPSG:3031", std::nullopt, std::nullopt},
                        {"EPSG:32633", std::nullopt, std::nullopt},
                        {"ESRI:54009", std::nullopt, std::nullopt},
                        {"EPSG:4326", std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crs);
    const auto turn = MapDisplay::turnOf(system(c.crs));
    ASSERT_EQ(turn.has_value(), c.width.has_value());
    if (!turn) continue;
    EXPECT_NEAR(turn->width, *c.width, 1e-3);
    EXPECT_NEAR(turn->centre, *c.centre, 1e-3);
  }
}

// The width of one turn at a latitude, the one measure both the seam carry
// of a run's points and the test of a cylinder use: Web Mercator's is the
// same on every parallel, Mollweide's narrows towards the poles (echo "<lat>
// ±179.999999999" | cs2cs -f %.6f EPSG:4326 ESRI:54009), and where 180° is no
// edge (a polar plane, a map centred at 150° E) there is none.
TEST(MapChartProjectionTest, ATurnsWidthIsMeasuredAtEachLatitudeWhere180IsAnEdge) {
  struct Case {
    const char* crs;
    double latitude;
    std::optional<double> width;
  };
  const Case cases[] = {{"EPSG:3857", 0, 2 * 20037508.342678},
                        {"EPSG:3857", 60, 2 * 20037508.342678},
                        {"ESRI:54009", 0, 2 * 18040095.696047},
                        {"ESRI:54009", 60, 2 * 11674150.749212},
                        {"EPSG:3031", -70, std::nullopt},
                        {"+proj=merc +lon_0=150 +datum=WGS84", 0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crs) + " at " + std::to_string(c.latitude));
    const auto by = Reprojector::make(system("EPSG:4326"), system(c.crs));
    ASSERT_NE(by, nullptr);
    const std::vector<double> latitudes{c.latitude};
    const auto turns = MapDisplay::turnsAt(*by, 0, latitudes);
    ASSERT_EQ(turns.size(), 1u);
    ASSERT_EQ(turns[0].has_value(), c.width.has_value());
    if (c.width) {
      EXPECT_NEAR(turns[0]->width, *c.width, 1e-3);
    }
  }
}

// Points stored in Web Mercator either side of its seam (170° E to 170° W,
// x = lon × 20037508.342789244 / 180) are drawn in their own plane as one
// piece, the western ones one turn east; the bar's scale is the equator's.
TEST(MapChartProjectionTest, PointsStoredInWebMercatorAcrossItsSeamKeepOnePiece) {
  constexpr double kHalf = 20037508.342789244;
  const std::vector<double> lon{170, 175, 179.9, -179.9, -175, -170};
  std::vector<double> x;
  for (const double l : lon) x.push_back(l * kHalf / 180);
  const std::vector<Series> pts{Series(Mark::point, "x", "y")};
  const ChartSpec stored = mapChart({Column("x", x), Column("y", std::vector<double>{-1e5, 0, 1e5, -1e5, 0, 1e5})},
                                    pts, "EPSG:3857");
  for (const auto& target : {std::optional<CRS>(), std::optional<CRS>(system("EPSG:3857"))}) {
    const ChartSpec out = MapDisplay::project(stored, target);
    const std::vector<double>& drawn = numbers(out, out.series[0].x.value_or(""));
    ASSERT_EQ(drawn.size(), lon.size());
    for (std::size_t i = 0; i < lon.size(); ++i) {
      EXPECT_NEAR(drawn[i], (lon[i] < 0 ? lon[i] + 360 : lon[i]) * kHalf / 180, 1e-3) << lon[i];
    }
    ASSERT_TRUE(out.map->groundFactor);
    EXPECT_NEAR(*out.map->groundFactor, 1, 1e-3);
  }
  // A set on one side of the seam stays where it is.
  const ChartSpec east = mapChart({Column("x", std::vector<double>{-1e6, 1e6}), Column("y", std::vector<double>{0, 1})},
                                  pts, "EPSG:3857");
  EXPECT_EQ(MapDisplay::project(east, std::nullopt).data, east.data);
}

// Grid cells carried past 180° keep their side in Web Mercator as the points
// do (x = lon × 20037508.342789244 / 180): cells across the antimeridian are
// drawn in one piece, not torn to the plane's two edges.
TEST(MapChartProjectionTest, CellsCarriedAcrossTheAntimeridianKeepOnePieceInWebMercator) {
  constexpr double kMetresPerDegree = 20037508.342789244 / 180;
  Series cells(Mark::tile, "x", "y");
  ChartSpec grid = mapChart({Column("x", std::vector<double>{178.5, 179.5, 180.5, 181.5}),
                             Column("y", std::vector<double>{-60.5, -60.5, -60.5, -60.3})},
                            {cells}, "EPSG:4326", MapStyle::Units::degrees);
  grid.tileSize = charts::TileSize(1.0, 1.0);
  const ChartSpec drawn = MapDisplay::project(grid, system("EPSG:3857"));
  double west = INFINITY, east = -INFINITY;
  for (const Column& c : drawn.data.columns) {
    if (!c.name.starts_with(".quad") || c.name.find(".x") == std::string::npos || !c.numbers()) continue;
    for (const double x : *c.numbers()) {
      west = std::min(west, x / kMetresPerDegree);
      east = std::max(east, x / kMetresPerDegree);
    }
  }
  if (std::isfinite(west)) {
    EXPECT_NEAR(west, 178, 1e-6);
    EXPECT_NEAR(east, 182, 1e-6);
  } else {
    const std::vector<double>& x = numbers(drawn, drawn.series[0].x.value_or(""));
    const auto [w, e] = std::minmax_element(x.begin(), x.end());
    EXPECT_NEAR(*w / kMetresPerDegree, 178.5, 1e-6);
    EXPECT_NEAR(*e / kMetresPerDegree, 181.5, 1e-6);
  }
}

TEST(MapChartProjectionTest, KilometresConvertAsMetresAndTheStyleIsRestated) {
  Series pts(Mark::point, "x", "y");
  ChartSpec km = mapChart({Column("x", std::vector<double>{181.072, 181.025, nan}, toolkit::LocalizedText::same("X")),
                           Column("y", std::vector<double>{333.611, 333.558, 333.5})},
                          {pts}, "EPSG:28992", MapStyle::Units::km);
  km.x = charts::Axis(toolkit::LocalizedText::same("old"), charts::Axis::Scale::linear);
  km.tileSize = charts::TileSize(1.0, 1.0);
  km.map->northArrow = true;
  const auto out = MapDisplay::project(km, system("EPSG:4326"));
  const auto& lon = numbers(out, "x");
  const auto& lat = numbers(out, "y");
  ASSERT_EQ(lon.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(lon[i], kMeuse[i].lon, 1e-9);
    EXPECT_NEAR(lat[i], kMeuse[i].lat, 1e-9);
  }
  EXPECT_TRUE(std::isnan(lon[2]) && std::isnan(lat[2]));
  EXPECT_EQ(out.data.column("x")->label, toolkit::LocalizedText::same("X"));
  EXPECT_EQ(out.map->crs, "EPSG:4326");
  EXPECT_EQ(out.map->units, MapStyle::Units::degrees);
  EXPECT_EQ(out.map->bare, true);
  EXPECT_EQ(out.map->northArrow, true);
  EXPECT_FALSE(out.map->northAngle);
  EXPECT_FALSE(out.map->groundFactor);
  EXPECT_EQ(out.equalAxes, true);
  EXPECT_FALSE(out.tileSize);
  ASSERT_TRUE(out.x && out.y);
  EXPECT_EQ(out.x->title->id(), "datakit.mapdisplay.longitude.e46109");
  EXPECT_EQ(out.y->title->id(), "datakit.mapdisplay.latitude.b229f9");
  EXPECT_EQ(out.x->scale, charts::Axis::Scale::linear);
  EXPECT_FALSE(out.y->scale);

  // Into a metre system: axes name coordinates, and north and scale are
  // measured at the centre of the converted extent.
  ChartSpec deg = mapChart({Column("x", std::vector<double>{5.0, 6.0}), Column("y", std::vector<double>{50.0, 52.0})},
                           {pts}, "EPSG:4326", MapStyle::Units::degrees);
  const auto rd = system("EPSG:28992");
  const auto toRD = MapDisplay::project(deg, rd);
  EXPECT_EQ(toRD.map->units, MapStyle::Units::metres);
  EXPECT_EQ(toRD.x->title->id(), "datakit.mapdisplay.x_coordinate.d4360f");
  EXPECT_EQ(toRD.y->title->id(), "datakit.mapdisplay.y_coordinate.796390");
  const auto& rx = numbers(toRD, "x");
  const auto& ry = numbers(toRD, "y");
  const double cx = (std::min(rx[0], rx[1]) + std::max(rx[0], rx[1])) / 2;
  const double cy = (std::min(ry[0], ry[1]) + std::max(ry[0], ry[1])) / 2;
  EXPECT_EQ(toRD.map->northAngle, MapDisplay::northAngle(cx, cy, rd));
  EXPECT_EQ(toRD.map->groundFactor, MapDisplay::groundFactor(cx, cy, rd));
}

TEST(MapChartProjectionTest, ProjectedColumnNames) {
  const std::vector<Column> cols{Column("lon", std::vector<double>{181072}), Column("lat", std::vector<double>{333611}),
                                 Column("lat2", std::vector<double>{333558})};
  struct Case {
    const char* name;
    std::vector<Series> series;
    std::vector<std::pair<std::string, std::string>> expected;  // x, y per series
  };
  const Case cases[] = {
      {"one x with two y",
       {Series(Mark::point, "lon", "lat"), Series(Mark::line, "lon", "lat2")},
       {{"lon@lat", "lat"}, {"lon@lat2", "lat2"}}},
      {"a shared pair",
       {Series(Mark::point, "lon", "lat"), Series(std::nullopt, "lon", "lat")},
       {{"lon", "lat"}, {"lon", "lat"}}},
      {"one y with two x",
       {Series(Mark::point, "lon", "lat"), Series(Mark::point, "lat2", "lat")},
       {{"lon", "lat@lon"}, {"lat2", "lat@lat2"}}},
  };
  for (const auto& c : cases) {
    const auto out = MapDisplay::project(mapChart(cols, c.series, "EPSG:28992"), system("EPSG:4326"));
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(out.series[i].x, c.expected[i].first) << c.name;
      EXPECT_EQ(out.series[i].y, c.expected[i].second) << c.name;
    }
    if (std::string(c.name) == "one x with two y") {
      EXPECT_NEAR(numbers(out, "lon@lat")[0], kMeuse[0].lon, 1e-9);
      EXPECT_NEAR(numbers(out, "lat")[0], kMeuse[0].lat, 1e-9);
      EXPECT_NEAR(numbers(out, "lon@lat2")[0], 5.7585, 1e-3);
      EXPECT_NEAR(numbers(out, "lat2")[0], kMeuse[1].lat, 1e-4);
      // The untouched x column stays as it was beside the new ones.
      EXPECT_EQ(numbers(out, "lon")[0], 181072);
    }
  }
}

TEST(MapChartProjectionTest, TilesBecomeQuadsWithConvertedCorners) {
  // Cells of meuse_grid, 40 m: corners are the centre +- 20 m.
  //   181160 333760 -> 50.992897438937497 5.7598003950195311
  //   181200 333760 -> 50.992895604853032 5.7603701099928895
  //   181200 333720 -> 50.992536059316109 5.7603672016164937
  //   181160 333720 -> 50.99253789338173  5.7597974910811676
  const LonLat corners[] = {{5.7598003950195311, 50.992897438937497},
                            {5.7603701099928895, 50.992895604853032},
                            {5.7603672016164937, 50.992536059316109},
                            {5.7597974910811676, 50.99253789338173}};
  const std::vector<Column> cols{Column("x", std::vector<double>{181180, 181140, 181220}),
                                 Column("y", std::vector<double>{333740, 333700, 333740}),
                                 Column("v", std::vector<double>{1, 2, 3})};
  struct Case {
    const char* name;
    std::optional<charts::TileSize> tile;
  };
  const Case cases[] = {{"tile size", charts::TileSize(40.0, 40.0)},
                        {"grid spacing", std::nullopt},
                        {"width only", charts::TileSize(40.0, std::nullopt)}};
  for (const auto& c : cases) {
    ChartSpec spec = mapChart(cols, {Series(Mark::point, "x", "y"), Series(Mark::tile, "x", "y")}, "EPSG:28992");
    spec.tileSize = c.tile;
    const auto out = MapDisplay::project(spec, system("EPSG:4326"));
    EXPECT_FALSE(out.tileSize) << c.name;
    const auto& s = out.series[1];
    EXPECT_EQ(s.mark, Mark::quad) << c.name;
    const std::vector<std::string> names{".quad1.x0", ".quad1.y0", ".quad1.x1", ".quad1.y1",
                                         ".quad1.x2", ".quad1.y2", ".quad1.x3", ".quad1.y3"};
    EXPECT_EQ(s.corners, names) << c.name;
    EXPECT_EQ(out.series[0].mark, Mark::point);
    ASSERT_EQ(out.data.columns.size(), 3u + 8u) << c.name;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(numbers(out, names[2 * k])[0], corners[k].lon, 1e-9) << c.name << k;
      EXPECT_NEAR(numbers(out, names[2 * k + 1])[0], corners[k].lat, 1e-9) << c.name << k;
      EXPECT_FALSE(out.data.column(names[2 * k])->label);
    }
  }

  // A spacing only in x gives square cells of that spacing.
  ChartSpec row = mapChart({Column("x", std::vector<double>{181180, 181220}), Column("y", std::vector<double>{333740, 333740})},
                           {Series(Mark::tile, "x", "y")}, "EPSG:28992");
  const auto out = MapDisplay::project(row, system("EPSG:4326"));
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(numbers(out, ".quad0.x" + std::to_string(k))[0], corners[k].lon, 1e-9);
    EXPECT_NEAR(numbers(out, ".quad0.y" + std::to_string(k))[0], corners[k].lat, 1e-9);
  }
  // A single cell has no spacing: it stays a tile series of converted centres.
  ChartSpec one = mapChart({Column("x", std::vector<double>{181180}), Column("y", std::vector<double>{333740})},
                           {Series(Mark::tile, "x", "y")}, "EPSG:28992");
  const auto single = MapDisplay::project(one, system("EPSG:4326"));
  EXPECT_EQ(single.series[0].mark, Mark::tile);
  EXPECT_NEAR(numbers(single, "x")[0], 5.7600837994275205, 1e-9);
}

ChartSpec panelOf(std::optional<std::string> crs, double height, std::vector<Series> series, std::vector<Column> cols = {}) {
  ChartSpec p = mapChart(std::move(cols), std::move(series), std::move(crs));
  p.size = charts::ChartSize(90, height);
  return p;
}

TEST(MapChartProjectionTest, FigureColumnsAreConvertedOnceForAllPanels) {
  Series poly(Mark::polygon);
  poly.rings = "rings";
  const std::vector<Column> figureCols{
      Column("x", std::vector<double>{181072, 181025}), Column("y", std::vector<double>{333611, 333558}),
      Column("rings", std::vector<std::optional<std::string>>{std::string("181072 333611,181025 333558,181100 333500"),
                                                               std::nullopt, std::string(""), std::string("bad")})};
  ChartSpec figure("scatter", charts::ChartSize::double_, charts::ChartData(figureCols), {});
  figure.panels = std::vector<ChartSpec>{panelOf("EPSG:28992", 60, {Series(Mark::point, "x", "y"), poly}),
                                         panelOf("EPSG:28992", 60, {Series(Mark::point, "x", "y"), poly})};

  const auto wgs = system("EPSG:4326");
  mapchart::Job job(wgs, figure.data);
  const auto a = job.panel((*figure.panels)[0]);
  const auto b = job.panel((*figure.panels)[1]);
  EXPECT_EQ(job.points.size(), 1u);
  EXPECT_EQ(job.rings.size(), 1u);
  EXPECT_EQ(job.reprojectors.size(), 1u);
  EXPECT_EQ(job.sources.size(), 1u);

  const auto out = MapDisplay::project(figure, wgs);
  ASSERT_EQ(out.panels->size(), 2u);
  const Column* rings = out.data.column("rings");
  ASSERT_TRUE(rings && rings->strings());
  const auto& texts = *rings->strings();
  const auto read = mapchart::Rings::read(texts[0]);
  ASSERT_TRUE(read);
  EXPECT_NEAR(read->flat()[0].x, kMeuse[0].lon, 1e-9);
  EXPECT_NEAR(read->flat()[1].y, kMeuse[1].lat, 1e-9);
  EXPECT_FALSE(texts[1]);
  EXPECT_EQ(texts[2], "");
  EXPECT_EQ(texts[3], "bad");
  for (const auto& p : *out.panels) {
    EXPECT_EQ(p.series[1].rings, "rings");
    EXPECT_FALSE(p.data.column("rings"));
    EXPECT_NEAR(numbers(p, "x")[0], kMeuse[0].lon, 1e-9);
  }
  // The figure's own numbers stay, only its rings change.
  EXPECT_EQ(*out.data.column("x"), figureCols[0]);
}

TEST(MapChartProjectionTest, RepeatedCoordinatesWithNaNShareOneConversion) {
  // Two panels with equal lists in storage of their own; NaN equals NaN bit for bit.
  const auto mk = [] {
    return panelOf("EPSG:28992", 60, {Series(Mark::point, "x", "y")},
                   {Column("x", std::vector<double>{181072, nan}), Column("y", std::vector<double>{333611, 1})});
  };
  mapchart::Job job(system("EPSG:4326"), {});
  const auto a = job.panel(mk());
  const auto b = job.panel(mk());
  EXPECT_EQ(job.points.size(), 1u);
  EXPECT_TRUE(std::isnan(numbers(b, "x")[1]));
  // A different cell size or system is another conversion.
  auto tiled = mk();
  tiled.series[0].mark = Mark::tile;
  tiled.tileSize = charts::TileSize(10.0, 10.0);
  job.panel(tiled);
  EXPECT_EQ(job.points.size(), 2u);
}

TEST(MapChartProjectionTest, ColumnLookupPrefersThePanelAndDoesNotPassOverItsTexts) {
  const charts::ChartData figure({Column("x", std::vector<double>{1}), Column("t", std::vector<double>{2})});
  mapchart::Job job(std::nullopt, figure);
  const ChartSpec panel = panelOf("EPSG:28992", 60, {},
                                  {Column("x", std::vector<double>{5}),
                                   Column("t", std::vector<std::optional<std::string>>{std::string("a")})});
  EXPECT_EQ((*job.column("x", panel))[0], 5);
  EXPECT_FALSE(job.column("t", panel));
  EXPECT_FALSE(job.column(std::nullopt, panel));
  EXPECT_FALSE(job.column("missing", panel));
  const ChartSpec bare = panelOf("EPSG:28992", 60, {});
  EXPECT_EQ((*job.column("t", bare))[0], 2);
}

TEST(MapChartProjectionTest, OnlyPanelsThatChangeSystemChangeHeight) {
  // A wide map (RD New) into a tall one (Web Mercator stretches nothing much);
  // the ratio comes from the joint extents of the converted panels.
  const std::vector<Column> cols{Column("x", std::vector<double>{180000, 190000}),
                                 Column("y", std::vector<double>{330000, 333000})};
  ChartSpec figure("scatter", charts::ChartSize::double_, charts::ChartData(cols), {});
  figure.panels = std::vector<ChartSpec>{panelOf("EPSG:28992", 60, {Series(Mark::point, "x", "y")}),
                                         panelOf("EPSG:3857", 60, {Series(Mark::point, "x", "y")}),
                                         panelOf("EPSG:28992", 10, {Series(Mark::point, "x", "y")}),
                                         panelOf(std::nullopt, 60, {Series(Mark::point, "x", "y")})};
  const auto target = system("EPSG:3857");
  const auto out = MapDisplay::project(figure, target);

  // The extents before and after, of the two converted panels.
  mapchart::Bounds before, after;
  before.widen(180000, 330000);
  before.widen(190000, 333000);
  const ChartSpec& p0 = (*out.panels)[0];
  const ChartSpec& p2 = (*out.panels)[2];
  for (const auto* p : {&p0, &p2}) {
    for (std::size_t i = 0; i < 2; ++i) after.widen(numbers(*p, "x")[i], numbers(*p, "y")[i]);
  }
  const auto shape = [](const mapchart::Bounds& b) { return std::clamp((b.y1 - b.y0) / (b.x1 - b.x0), 0.15, 1.5); };
  const double ratio = shape(after) / shape(before);
  EXPECT_GT(std::fabs(ratio - 1), 1e-3);
  EXPECT_DOUBLE_EQ(p0.size.height, 11 + 49 * ratio);
  EXPECT_EQ((*out.panels)[1].size.height, 60);  // already in the target
  EXPECT_EQ(p2.size.height, 10);                // 11 or lower keeps its height
  EXPECT_EQ((*out.panels)[3].size.height, 60);  // no system
  EXPECT_EQ((*out.panels)[3], (*figure.panels)[3]);
}

// The cell centres of meuse_grid.csv, x and y as the file writes them.
struct GridCentres {
  std::vector<double> xs, ys;
  std::vector<std::string> texts;  // "x y" lines
};
GridCentres meuseGridCentres() {
  GridCentres out;
  std::ifstream in(testing::fixture("meuse_grid.csv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string x, y;
    std::getline(row, x, ',');
    std::getline(row, y, ',');
    out.xs.push_back(std::stod(x));
    out.ys.push_back(std::stod(y));
    out.texts.push_back(x + " " + y);
  }
  return out;
}

TEST(MapChartProjectionTest, MeuseGridCellsLandWhereCs2csPutsTheirCorners) {
  // The whole meuse_grid.csv as a tile map of 40 m cells; no tile size given.
  const GridCentres centres = meuseGridCentres();
  const std::vector<double>& xs = centres.xs;
  const std::vector<double>& ys = centres.ys;
  ASSERT_EQ(xs.size(), 3103u);
  const ChartSpec grid = mapChart({Column("x", xs), Column("y", ys)}, {Series(Mark::tile, "x", "y")}, "EPSG:28992");
  const auto out = MapDisplay::project(grid, system("EPSG:4326"));
  ASSERT_EQ(out.series[0].mark, Mark::quad);

  // Corner k of each cell, in the order (-,+), (+,+), (+,-), (-,-) of +-20 m:
  //   cs2cs -f %.17g EPSG:28992 EPSG:4326 (latitude first)
  const double dx[4] = {-20, 20, 20, -20}, dy[4] = {20, 20, -20, -20};
  std::string text;
  char buf[96];
  for (int k = 0; k < 4; ++k) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%.17g %.17g\n", xs[i] + dx[k], ys[i] + dy[k]);
      text += buf;
    }
  }
  TempDir dir;
  testing::writeFile(dir / "corners.txt", text);
  const auto run = testing::runProgram({"/usr/bin/cs2cs", "-f", "%.17g", "EPSG:28992", "EPSG:4326", (dir / "corners.txt").string()});
  ASSERT_EQ(run.exitCode, 0);
  std::istringstream lines(run.out);
  for (int k = 0; k < 4; ++k) {
    const auto& cx = numbers(out, ".quad0.x" + std::to_string(k));
    const auto& cy = numbers(out, ".quad0.y" + std::to_string(k));
    for (std::size_t i = 0; i < xs.size(); ++i) {
      double lat = 0, lon = 0, z = 0;
      lines >> lat >> lon >> z;
      ASSERT_NEAR(cx[i], lon, 1e-9) << k << " " << i;
      ASSERT_NEAR(cy[i], lat, 1e-9) << k << " " << i;
    }
  }
}

// The same grid as a run that works in degrees reads it (each centre through
// cs2cs -f %.17g EPSG:28992 EPSG:4326), drawn on the Dutch grid again: the
// 40 m cells they are, each at its own centre, not quads of a size guessed in
// degrees that leave slivers between them.
TEST(MapChartProjectionTest, MeuseGridCellsReadInDegreesAreDrawnAsTheirOwnCells) {
  const GridCentres centres = meuseGridCentres();
  const std::vector<double>& xs = centres.xs;
  const std::vector<double>& ys = centres.ys;
  std::string text;
  for (const std::string& t : centres.texts) text += t + "\n";
  TempDir dir;
  testing::writeFile(dir / "centres.txt", text);
  const auto run = testing::runProgram({"/usr/bin/cs2cs", "-f", "%.17g", "EPSG:28992", "EPSG:4326", (dir / "centres.txt").string()});
  ASSERT_EQ(run.exitCode, 0);
  std::istringstream lines(run.out);
  std::vector<double> lons, lats;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    double lat = 0, lon = 0, z = 0;
    lines >> lat >> lon >> z;
    lons.push_back(lon);
    lats.push_back(lat);
  }
  const ChartSpec grid = mapChart({Column("x", lons), Column("y", lats)}, {Series(Mark::tile, "x", "y")}, "EPSG:4326",
                                  MapStyle::Units::degrees);
  const auto out = MapDisplay::project(grid, system("EPSG:28992"));
  ASSERT_EQ(out.series[0].mark, Mark::tile);
  ASSERT_TRUE(out.tileSize);
  EXPECT_NEAR(out.tileSize->width.value_or(0), 40, 1e-3);
  EXPECT_NEAR(out.tileSize->height.value_or(0), 40, 1e-3);
  const auto& cx = numbers(out, *out.series[0].x);
  const auto& cy = numbers(out, *out.series[0].y);
  ASSERT_EQ(cx.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Within a millimetre: the way back need not be the very operation
    // cs2cs took.
    ASSERT_NEAR(cx[i], xs[i], 1e-3) << i;
    ASSERT_NEAR(cy[i], ys[i], 1e-3) << i;
  }
}

TEST(MapChartProjectionTest, SameSystemByTextGDALOrCode) {
  const auto rd = system("EPSG:28992");
  EXPECT_TRUE(MapDisplay::same(rd, rd));
  EXPECT_FALSE(MapDisplay::same(rd, system("EPSG:4326")));
  CRS a, b;
  a.wkt = "not a system";
  b.wkt = "nor this";
  EXPECT_FALSE(MapDisplay::same(a, b));
  a.epsg = b.epsg = 4326;
  EXPECT_TRUE(MapDisplay::same(a, b));
  b.epsg = 3857;
  EXPECT_FALSE(MapDisplay::same(a, b));
}

// Polygons stored in Web Mercator either side of its seam (170° E to 170° W,
// x = lon × 20037508.342789244 / 180), each with a point at its middle, as
// gc and lisp map a polygon layer: the maps drew the rings as two clusters at
// the plane's edges while the points beside them were carried, so each point
// stood a turn away from its polygon. Shown in their own plane, in Web
// Mercator and in degrees, rings and points are carried together, one piece.
TEST(MapChartProjectionTest, PolygonsStoredInWebMercatorAcrossItsSeamAreCarriedWithTheirPoints) {
  constexpr double kHalf = 20037508.342789244;
  const std::vector<double> west{170, 176, -179, -174};
  std::vector<std::optional<std::string>> texts;
  std::vector<double> px, py;
  for (const double lon : west) {
    std::ostringstream ring;
    ring.precision(17);
    const double x0 = lon * kHalf / 180, x1 = (lon + 3) * kHalf / 180;
    ring << x0 << " -1e5," << x1 << " -1e5," << x1 << " 1e5," << x0 << " 1e5," << x0 << " -1e5";
    texts.push_back(ring.str());
    px.push_back((x0 + x1) / 2);
    py.push_back(0);
  }
  Series poly(Mark::polygon);
  poly.rings = "rings";
  const std::vector<Column> figureCols{Column("x", px), Column("y", py), Column("rings", texts)};
  ChartSpec figure("scatter", charts::ChartSize::double_, charts::ChartData(figureCols), {});
  figure.panels = std::vector<ChartSpec>{panelOf("EPSG:3857", 60, {poly, Series(Mark::point, "x", "y")}),
                                         panelOf("EPSG:3857", 60, {poly, Series(Mark::point, "x", "y")})};
  struct Case {
    const char* name;
    std::optional<CRS> target;
    double turn;  // the drawn system's units in one turn
  };
  const Case cases[] = {{"its own plane", std::nullopt, 2 * kHalf},
                        {"Web Mercator", system("EPSG:3857"), 2 * kHalf},
                        {"degrees", system("EPSG:4326"), 360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChartSpec out = MapDisplay::project(figure, c.target);
    ASSERT_TRUE(out.panels && out.panels->size() == 2u);
    const Column* rings = out.data.column("rings");
    ASSERT_TRUE(rings && rings->strings());
    for (const ChartSpec& panel : *out.panels) {
      const std::vector<double>& x = numbers(panel, panel.series[1].x.value_or(""));
      ASSERT_EQ(x.size(), west.size());
      mapchart::Bounds all;
      for (std::size_t i = 0; i < west.size(); ++i) {
        const auto read = mapchart::Rings::read((*rings->strings())[i]);
        ASSERT_TRUE(read);
        mapchart::Bounds polygon;
        for (const mapchart::Point& p : read->flat()) polygon.widen(p.x, p.y);
        all.add(polygon);
        // Each point within its own polygon, east of 180° where it lies west of it.
        EXPECT_GT(x[i], polygon.x0) << west[i];
        EXPECT_LT(x[i], polygon.x1) << west[i];
        const double lon = west[i] < 0 ? west[i] + 360 : west[i];
        EXPECT_NEAR(polygon.x0 / c.turn * 360, lon, 1e-6) << west[i];
      }
      // One piece: 19° of the turn (170° E to 171° W), not the plane's whole width.
      EXPECT_NEAR((all.x1 - all.x0) / c.turn * 360, 19, 1e-6);
    }
  }
}

// A set of cells a degree or more wide, points at their middles or polygons
// with such points, from `west` east over `cells` × `step` degrees of
// longitude (across 180° or not), stored in degrees as a run writes them
// (carried on past 180°) or in a world plane (EPSG:3857, 3395: from −180° to
// 180°, as a layer in the plane holds them).
struct SeamSet {
  bool polygons = false;
  int storage = 3857;
  int west = 0, cells = 1, step = 1, south = 0, height = 1;
  std::optional<int> display;
};

std::ostream& operator<<(std::ostream& os, const SeamSet& c) {
  return os << (c.polygons ? "polygons" : "points") << " EPSG:" << c.storage << " west " << c.west << " "
            << c.cells << " x " << c.step << " deg from " << c.south << " over " << c.height << " shown in "
            << (c.display ? "EPSG:" + std::to_string(*c.display) : std::string("its own system"));
}

// The set's chart as a run writes it, and the turn of the system it is
// drawn in, in that system's units.
ChartSpec seamChart(const SeamSet& c) {
  const auto degrees = system("EPSG:4326");
  const auto stored = system(("EPSG:" + std::to_string(c.storage)).c_str());
  const auto toStored = c.storage == 4326 ? nullptr : Reprojector::make(degrees, stored);
  // A run starts from −180…180 and carries on east; a plane wraps each cell
  // whole, by its middle, so that one reaching 180° from the west ends there.
  // A layer in a plane holds no cell across the plane's edge (it is stored
  // as its two parts): there 180° is a cell's edge.
  double first = c.west - 360 * std::floor((c.west + 180) / 360.0);
  if (c.storage != 4326) first = 180 - c.step * std::ceil((180 - first) / c.step);
  std::vector<double> px, py;
  std::vector<std::optional<std::string>> texts;
  for (int i = 0; i < c.cells; ++i) {
    double w = first + i * c.step;
    double e = w + c.step;
    if (c.storage != 4326) {
      const double middle = w + c.step / 2.0;
      const double shift = std::remainder(middle, 360.0) - middle;
      w += shift;
      e += shift;
    }
    std::vector<double> xs{w, e, e, w, w, (w + e) / 2};
    std::vector<double> ys{double(c.south), double(c.south), double(c.south + c.height),
                           double(c.south + c.height), double(c.south), c.south + c.height / 2.0};
    if (toStored) toStored->transform(xs, ys);
    std::ostringstream ring;
    ring.precision(17);
    for (int k = 0; k < 5; ++k) ring << (k ? "," : "") << xs[k] << " " << ys[k];
    texts.push_back(ring.str());
    px.push_back(xs[5]);
    py.push_back(ys[5]);
  }
  std::vector<Series> series{Series(Mark::point, "x", "y")};
  std::vector<Column> columns{Column("x", px), Column("y", py)};
  if (c.polygons) {
    Series poly(Mark::polygon);
    poly.rings = "rings";
    series.insert(series.begin(), poly);
    columns.emplace_back("rings", texts);
  }
  return mapChart(std::move(columns), std::move(series), "EPSG:" + std::to_string(c.storage),
                  c.storage == 4326 ? MapStyle::Units::degrees : MapStyle::Units::metres);
}

// A set that is one piece on the ground is one piece in its picture: drawn
// in its own plane, in Web Mercator or in degrees, wherever it lies against
// 180°, its marks span the share of a turn it spans on the ground, each
// point stays within its cell, and the ground factor the bar is made from is
// true to the parallels the set lies on.
void expectOneSeamPiece(const SeamSet& c) {
  const ChartSpec chart = seamChart(c);
  const std::optional<CRS> target =
      c.display ? std::optional<CRS>(system(("EPSG:" + std::to_string(*c.display)).c_str())) : std::nullopt;
  const ChartSpec out = MapDisplay::project(chart, target);
  RC_ASSERT(out.map && out.map->crs);
  const CRS drawnIn = *CRS::fromUserInput(*out.map->crs);
  const auto turn = drawnIn.isGeographic ? std::optional<MapDisplay::Turn>(MapDisplay::Turn{0, 360})
                                         : MapDisplay::turnOf(drawnIn);
  RC_ASSERT(turn.has_value());
  const std::vector<double>& x = numbers(out, out.series.back().x.value_or(""));
  RC_ASSERT(x.size() == static_cast<std::size_t>(c.cells));
  mapchart::Bounds all;
  for (const double v : x) all.widen(v, 0);
  if (c.polygons) {
    const Column* rings = out.data.column("rings");
    RC_ASSERT(rings && rings->strings());
    for (int i = 0; i < c.cells; ++i) {
      const auto read = mapchart::Rings::read((*rings->strings())[i]);
      RC_ASSERT(read.has_value());
      mapchart::Bounds cell;
      for (const mapchart::Point& p : read->flat()) cell.widen(p.x, p.y);
      RC_ASSERT(x[i] > cell.x0 && x[i] < cell.x1);
      all.add(cell);
    }
  }
  // The points' span is a cell short of the cells'.
  const double ground = c.polygons ? c.cells * c.step : (c.cells - 1) * c.step;
  RC_ASSERT(std::fabs((all.x1 - all.x0) / turn->width * 360 - ground) < 1e-6 * 360);
  if (drawnIn.isGeographic) return;
  // A bar from the ground factor reads as the parallels the set lies on
  // measure: a turn's width is the parallel's whole length, 2π N(φ) cos φ on
  // the WGS 84 ellipsoid, between the set's southern and northern parallels.
  RC_ASSERT(out.map->groundFactor.has_value());
  const auto parallel = [](double lat) {
    constexpr double kA = 6378137, kE2 = 0.00669437999014, kPi = 3.141592653589793;
    const double phi = lat * kPi / 180;
    return 2 * kPi * kA / std::sqrt(1 - kE2 * std::sin(phi) * std::sin(phi)) * std::cos(phi);
  };
  // The longest of them is the equator where the set reaches across it.
  const double north = c.south + c.height;
  const double a = parallel(c.south), b = parallel(north);
  const double longest = c.south < 0 && north > 0 ? parallel(0) : std::max(a, b);
  const double metres = *out.map->groundFactor * turn->width;
  RC_ASSERT(metres >= std::min(a, b) * (1 - 1e-3) && metres <= longest * (1 + 1e-3));
}

rc::Gen<SeamSet> seamSets() {
  return rc::gen::apply(
      [](bool polygons, int storage, int west, int cells, int step, int south, int height, int display) {
        SeamSet c;
        c.polygons = polygons;
        c.storage = storage;
        c.west = west;
        c.cells = cells;
        c.step = step;
        c.south = south;
        c.height = height;
        // Each shown in itself, in Web Mercator or in degrees.
        if (display == 1) c.display = 4326;
        if (display == 3857) c.display = 3857;
        return c;
      },
      rc::gen::arbitrary<bool>(), rc::gen::element(3857, 4326, 3395), rc::gen::inRange(-200, 200),
      rc::gen::inRange(1, 30), rc::gen::inRange(1, 6), rc::gen::inRange(-70, 60), rc::gen::inRange(1, 10),
      rc::gen::element(0, 1, 3857));
}

// Shrunk cases of the property below.
TEST(MapChartProjectionTest, SetsAcrossTheSeamShrunkCasesAreDrawnInOnePiece) {
  // Cells in Web Mercator up to 180° and on from -180°, drawn in degrees:
  // the generator had written one from 179° E to 179° W, which a layer in
  // the plane holds as its two parts.
  SeamSet cellAcross;
  cellAcross.polygons = true;
  cellAcross.west = -189;
  cellAcross.cells = 5;
  cellAcross.step = 2;
  cellAcross.south = -70;
  cellAcross.display = 4326;
  // A point on the equator's side of a band across it, in World Mercator:
  // the bar's parallel is longer than either edge's (the property's own fault).
  SeamSet acrossTheEquator;
  acrossTheEquator.storage = 3395;
  acrossTheEquator.west = -200;
  acrossTheEquator.south = -4;
  acrossTheEquator.height = 7;
  for (const SeamSet& c : {cellAcross, acrossTheEquator}) {
    SCOPED_TRACE(::testing::PrintToString(c));
    try {
      expectOneSeamPiece(c);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << result.description;
    }
  }
}

KESTROW_PROPERTY(MapChartProjectionProperty, ASetInOnePieceOnTheGroundIsDrawnInOnePiece, 100, ()) {
  const SeamSet c = *seamSets();
  RC_PRE(c.cells * c.step <= 120);
  RC_TAG(c.storage, c.polygons);
  expectOneSeamPiece(c);
}

}  // namespace
}  // namespace kestrow::data
