// The display system of map charts and the north angle and ground factor of a
// map point, checked against PROJ's own scale factors and convergence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "data/map_display.h"
#include "data/reprojector.h"
#include "property.h"

namespace kestrow::data {
namespace {

CRS system(const char* text) {
  auto crs = CRS::fromUserInput(text);
  EXPECT_TRUE(crs) << text;
  return crs ? *crs : CRS{};
}

// Sets the display-system variable for one scope and restores what was there.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(MapDisplay::kChartDisplayCRSVariable)) old_ = old;
    if (value) {
      ::setenv(MapDisplay::kChartDisplayCRSVariable, value->c_str(), 1);
    } else {
      ::unsetenv(MapDisplay::kChartDisplayCRSVariable);
    }
  }
  ~DisplayVariable() {
    if (old_) {
      ::setenv(MapDisplay::kChartDisplayCRSVariable, old_->c_str(), 1);
    } else {
      ::unsetenv(MapDisplay::kChartDisplayCRSVariable);
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(MapDisplayChartCRSTest, TheVariableOverridesTheDocumentOnlyWhenItNamesASystem) {
  const CRS rd = system("EPSG:28992");
  // A .prj file holding a valid system: the variable must not make us read it.
  const auto prj = std::filesystem::temp_directory_path() / ("kestrow_chartcrs_" + std::to_string(::getpid()) + ".prj");
  {
    std::ofstream out(prj);
    out << system("EPSG:32631").wkt;
  }
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::optional<std::int64_t> withDocument;     // EPSG code expected with RD New as the document's
    std::optional<std::int64_t> withoutDocument;  // and with no document system
  };
  const Case cases[] = {
      {"absent", std::nullopt, 28992, std::nullopt},
      {"web mercator", "EPSG:3857", 3857, 3857},
      {"empty", "", 28992, std::nullopt},
      {"unknown text", "no such system", 28992, std::nullopt},
      {"prj path", prj.string(), 28992, std::nullopt},
      {"url", "http://127.0.0.1:9/epsg/3857.wkt", 28992, std::nullopt},
  };
  for (const auto& c : cases) {
    DisplayVariable scope(c.value);
    const auto withDoc = MapDisplay::chartCRS(rd);
    const auto without = MapDisplay::chartCRS(std::nullopt);
    ASSERT_EQ(withDoc.has_value(), true) << c.name;
    EXPECT_EQ(withDoc->epsg, c.withDocument) << c.name;
    EXPECT_EQ(without.has_value(), c.withoutDocument.has_value()) << c.name;
    if (without) {
      EXPECT_EQ(without->epsg, c.withoutDocument) << c.name;
    }
  }
  std::filesystem::remove(prj);
}

TEST(MapDisplayChartCRSTest, TheVariableIsReadAfreshAtEveryCall) {
  DisplayVariable first(std::string("EPSG:3857"));
  EXPECT_EQ(MapDisplay::chartCRS(std::nullopt)->epsg, 3857);
  DisplayVariable second(std::string("EPSG:4326"));
  EXPECT_EQ(MapDisplay::chartCRS(std::nullopt)->epsg, 4326);
}

// Points given in each system's own coordinates, made with
//   echo "<lon> <lat>" | proj -f %.17g <definition>
// and the parallel scale k and the convergence printed by
//   echo "<lon> <lat>" | proj -V <definition>
// (PROJ 9.1.1). EPSG:28992 is measured on its own ellipsoid:
//   +proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079
//   +x_0=155000 +y_0=463000 +ellps=bessel
// Web Mercator is a spherical formula read on the WGS 84 ellipsoid, so its
// ground factor answers to the ellipsoidal Mercator's k: +proj=merc +ellps=WGS84.
// The polar stereographic systems:
//   EPSG:3031 +proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +datum=WGS84
//   EPSG:3413 +proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +datum=WGS84
// where a step of a kilometre along x, near the pole, joins meridians far apart.
struct ProjFactor {
  const char* name;
  const char* crs;
  double x, y;
  double k;
  double convergence;
};
const ProjFactor kFactors[] = {
    {"UTM 31N at 5.9E 51N (+proj=utm +zone=31 +datum=WGS84)", "EPSG:32631", 703473.82781796134, 5653828.236662956,
     1.00010840, 2.25449168},
    {"UTM 31N at 1.5E 30S, south of the equator", "EPSG:32631", 355320.14600903512, -3319732.4166854895, 0.99985826,
     0.75013049},
    {"RD New at 5.9E 52.1N", "EPSG:28992", 190101.76369540475, 456876.21063980908, 0.99991569, 0.40445127},
    {"RD New at 4.0E 51.5N", "EPSG:28992", 58663.149680269547, 390924.36594815447, 0.99999675, -1.09094459},
    {"Web Mercator at 10E 60N", "EPSG:3857", 1113194.9079327357, 8399737.8898183573, 1.99497290, 0.0},
    {"Antarctic polar stereographic at 30E 89.9S", "EPSG:3031", 5432.623435379166, 9409.5798084660946, 0.97276975,
     -30.0},
    {"Antarctic polar stereographic at 120W 86.5S", "EPSG:3031", -329433.52144976793, -190198.53228910977,
     0.97367705, 120.0},
    {"Arctic polar stereographic at 0E 88N", "EPSG:3413", 153212.8948400775, -153212.8948400775, 0.97015368, 45.0},
    {"Arctic polar stereographic at 100E 89.99N", "EPSG:3413", 621.33998824363846, 887.36546571932035, 0.96985820,
     145.0},
};

TEST(MapDisplayMeasureTest, GroundFactorIsTheInverseOfPROJsParallelScale) {
  for (const auto& c : kFactors) {
    const auto f = MapDisplay::groundFactor(c.x, c.y, system(c.crs));
    ASSERT_TRUE(f) << c.name;
    EXPECT_NEAR(*f * c.k, 1.0, 1e-6) << c.name;
  }
  // The figure of the worked example: 1 / 1.00010840 = 0.999891612.
  const auto utm = MapDisplay::groundFactor(703473.82781796134, 5653828.236662956, system("EPSG:32631"));
  EXPECT_NEAR(*utm, 0.999891613, 2e-9);
}

TEST(MapDisplayMeasureTest, GroundFactorAtThePoleItself) {
  // The step's two ends lie on opposite meridians: proj -V at 0E 90S gives
  // a scale of 0.97276901 there.
  const auto f = MapDisplay::groundFactor(0, 0, system("EPSG:3031"));
  ASSERT_TRUE(f);
  EXPECT_NEAR(*f * 0.97276901, 1.0, 1e-6);
}

TEST(MapDisplayMeasureTest, NorthAngleIsMinusTheMeridianConvergence) {
  for (const auto& c : kFactors) {
    const auto a = MapDisplay::northAngle(c.x, c.y, system(c.crs));
    ASSERT_TRUE(a) << c.name;
    EXPECT_NEAR(*a, -c.convergence, 0.001) << c.name;
  }
  // The worked example's step: -2.25465 degrees.
  const auto utm = MapDisplay::northAngle(703473.82781796134, 5653828.236662956, system("EPSG:32631"));
  EXPECT_NEAR(*utm, -2.25465, 5e-6);
}

TEST(MapDisplayMeasureTest, NearThePoleTheStepGoesSouthAndStillPointsNorth) {
  // 0E 89.5N in UTM 31N: proj -V gives a convergence of -2.99988598.
  const auto a = MapDisplay::northAngle(497078.40113784792, 9942216.8082111534, system("EPSG:32631"));
  ASSERT_TRUE(a);
  EXPECT_NEAR(*a, 2.99988598, 0.001);
}

TEST(MapDisplayMeasureTest, GeographicSystemsAndUnmeasurablePoints) {
  const CRS wgs84 = system("EPSG:4326");
  const CRS utm = system("EPSG:32631");
  for (const double x : {-170.0, 0.0, 5.9, 179.0}) {
    EXPECT_EQ(MapDisplay::northAngle(x, 51, wgs84), 0.0);
    EXPECT_FALSE(MapDisplay::groundFactor(x, 51, wgs84));
  }
  // Web Mercator's north is +y everywhere.
  EXPECT_NEAR(*MapDisplay::northAngle(-8e6, 3e6, system("EPSG:3857")), 0.0, 1e-9);

  struct Case {
    const char* name;
    double x, y;
  };
  const Case outside[] = {
      {"not a number", std::nan(""), 5e6},
      {"infinite", INFINITY, 5e6},
      {"far outside the projection's domain", 1e30, 1e30},
  };
  for (const auto& c : outside) {
    EXPECT_FALSE(MapDisplay::northAngle(c.x, c.y, utm)) << c.name;
    EXPECT_FALSE(MapDisplay::groundFactor(c.x, c.y, utm)) << c.name;
  }

  CRS noUnit = utm;
  noUnit.metresPerUnit.reset();
  EXPECT_FALSE(MapDisplay::groundFactor(703473.8, 5653828.2, noUnit));
  noUnit.metresPerUnit = 0;
  EXPECT_FALSE(MapDisplay::groundFactor(703473.8, 5653828.2, noUnit));
  CRS broken = utm;
  broken.wkt = "not a WKT";
  EXPECT_FALSE(MapDisplay::groundFactor(703473.8, 5653828.2, broken));
  EXPECT_FALSE(MapDisplay::northAngle(703473.8, 5653828.2, broken));
}

TEST(MapDisplayMeasureTest, GroundFactorCountsTheUnitOfTheSystem) {
  // The same UTM zone in US survey feet: a unit is 0.3048006096 m of map.
  const CRS feet = system(
      "+proj=utm +zone=31 +datum=WGS84 +units=us-ft +type=crs");
  const double ftPerMetre = 1 / 0.30480060960121924;
  const auto f = MapDisplay::groundFactor(703473.82781796134 * ftPerMetre, 5653828.236662956 * ftPerMetre, feet);
  ASSERT_TRUE(f);
  EXPECT_NEAR(*f * 1.00010840 / 0.30480060960121924, 1.0, 1e-6);
}

// Whether one north arrow holds: north's direction over the extent, from
// the convergences of proj -V (a meridian's turn in a polar stereographic
// plane is its longitude less the system's own).
TEST(MapDisplayMeasureTest, ANorthArrowHoldsOnlyWhereNorthIsOneDirection) {
  const struct Case {
    const char* name;
    const char* crs;
    double x0, y0, x1, y1;
    bool holds;
  } cases[] = {
      {"1000 km round the south pole", "EPSG:3031", -500000, -500000, 500000, 500000, false},
      {"600 km round the north pole", "EPSG:3413", -300000, -300000, 300000, 300000, false},
      {"the pole at a corner", "EPSG:3031", 0, 0, 400000, 400000, false},
      // 500 km either side of the meridian 2000 km from the pole: north
      // turns through 2 × atan(500 / 2000) = 28.1 degrees.
      {"1000 km of the Ross Sea, far from the pole", "EPSG:3031", -500000, -2500000, 500000, -1500000, true},
      {"50 km of UTM 31N", "EPSG:32631", 450000, 5500000, 500000, 5550000, true},
      {"a degree map", "EPSG:4326", -180, -90, 180, 90, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapDisplay::northHolds(c.x0, c.y0, c.x1, c.y1, system(c.crs)), c.holds) << c.name;
  }
}

// Whether one scale bar holds: false on world maps in every system, true on
// a county or a country's province.
TEST(MapDisplayMeasureTest, AScaleBarHoldsOnlyWhereTheScaleVariesLittle) {
  const struct Case {
    const char* crs;
    double x0, y0, x1, y1;
    bool holds;
  } cases[] = {
      {"EPSG:4326", -180, -90, 180, 90, false},
      {"EPSG:4326", -84.3, 33.9, -75.5, 36.6, true},  // North Carolina
      {"EPSG:3857", -20037508, -20037508, 20037508, 20037508, false},
      {"EPSG:3857", 550000, 6550000, 800000, 6800000, true},  // the Netherlands
      {"EPSG:8857", -17243959, -8392928, 17243959, 8392928, false},
      {"EPSG:28992", 178000, 329000, 182000, 334000, true},  // meuse
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapDisplay::scaleHolds(c.x0, c.y0, c.x1, c.y1, system(c.crs)), c.holds) << c.crs << " " << c.x0;
  }
}

// Over extents of every size in world, polar and national systems: where
// one bar is said to hold, the ground factor at any two points of the extent
// is within the rule's fifth (and a little more between the points measured).
KESTROW_PROPERTY(MapDisplayScaleProperty, WhereABarHoldsTheScaleVariesLittle, 40, ()) {
  const char* crs = *rc::gen::element("EPSG:3857", "EPSG:8857", "EPSG:5070", "EPSG:3031", "EPSG:32631", "EPSG:28992");
  const CRS shown = system(crs);
  const auto lon = *rc::gen::inRange(-170, 170), lat = *rc::gen::inRange(-80, 80);
  const double size = *rc::gen::element(0.01, 0.1, 1.0, 5.0, 20.0, 60.0);
  const auto toShown = Reprojector::make(system("EPSG:4326"), shown);
  RC_ASSERT(toShown != nullptr);
  std::vector<double> xs{double(lon), lon + size}, ys{double(lat), std::min(85.0, lat + size)};
  toShown->transform(xs, ys);
  RC_PRE(std::isfinite(xs[0]) && std::isfinite(xs[1]) && std::isfinite(ys[0]) && std::isfinite(ys[1]));
  const double x0 = std::min(xs[0], xs[1]), x1 = std::max(xs[0], xs[1]);
  const double y0 = std::min(ys[0], ys[1]), y1 = std::max(ys[0], ys[1]);
  if (!MapDisplay::scaleHolds(x0, y0, x1, y1, shown)) return;
  const auto at = [&](int i) {
    return MapDisplay::groundFactor(x0 + (x1 - x0) * (i % 7) / 6.0, y0 + (y1 - y0) * (i / 7) / 6.0, shown);
  };
  const int a = *rc::gen::inRange(0, 49), b = *rc::gen::inRange(0, 49);
  const auto fa = at(a), fb = at(b);
  RC_ASSERT(fa.has_value());
  RC_ASSERT(fb.has_value());
  RC_ASSERT(std::max(*fa, *fb) <= 1.25 * std::min(*fa, *fb));
}

}  // namespace
}  // namespace kestrow::data
