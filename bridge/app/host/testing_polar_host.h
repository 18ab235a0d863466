#pragma once
// Rings of points round a pole, written in a polar plane or in degrees, and
// what a map of one must show however it is drawn ("chart_svg", the chart
// page, a report's figure): the ring's shape, a bar true to the ground and no
// north arrow. The programs that include it link librsvg.

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/host/testing_report_host.h"
#include "app/host/testing_run_host.h"
#include "charts/svg_ink_testing.h"

namespace kestrow::host_testing {

struct PolarRing {
  std::string name;    // the case, also the CSV's stem
  std::string system;  // the system the CSV is added in
  fs::path csv;
  double groundKm = 0;  // the ground across the ring from west to east, at the pole's scale
  double aspect = 0;    // width over height of the ring in its plane
};

// How a ring is made: 200 points 800 to 1200 km from the pole in `plane`,
// whose scale at the pole is `poleScale` (proj -V: 0.97276901 for 3031 and
// 3995, 0.96985819 for 3413), written in that plane or, where `system` is
// geographic, in longitude and latitude as GDAL converts them.
struct RingCase {
  std::string name, plane, system;
  double poleScale = 1;
  std::uint64_t seed = 0;
};

inline void PrintTo(const RingCase& c, std::ostream* out) { *out << c.name; }

// The points converted in place by GDAL (x east, y north) from one system to
// another; whether every one converted.
inline bool convertPoints(std::vector<double>& xs, std::vector<double>& ys, const std::string& from,
                          const std::string& to) {
  OGRSpatialReference source, target;
  if (source.SetFromUserInput(from.c_str()) != OGRERR_NONE || target.SetFromUserInput(to.c_str()) != OGRERR_NONE)
    return false;
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation> by(OGRCreateCoordinateTransformation(&source, &target));
  return by && by->Transform(static_cast<int>(xs.size()), xs.data(), ys.data());
}

// v rises round the ring, a and b are noise, m1 predicts v closely and m2
// poorly.
inline PolarRing polarRing(const RingCase& c) {
  std::mt19937_64 draw(c.seed);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::vector<double> xs, ys, v, a, b, m1, m2;
  for (int i = 0; i < 200; ++i) {
    const double turn = unit(), r = 800000 + 400000 * unit();
    xs.push_back(r * std::cos(2 * M_PI * turn));
    ys.push_back(r * std::sin(2 * M_PI * turn));
    a.push_back(unit());
    b.push_back(unit());
    v.push_back(4 * std::abs(turn - 0.5) + a.back() + 0.3 * unit());
    m1.push_back(v.back() + 0.1 * unit());
    m2.push_back(2 + unit());
  }
  PolarRing ring{c.name, c.system, testFolder("data") / (c.name + ".csv"), 0, 0};
  const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
  const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
  ring.groundKm = (*x1 - *x0) / 1000 / c.poleScale;
  ring.aspect = (*x1 - *x0) / (*y1 - *y0);
  if (c.system != c.plane) {
    EXPECT_TRUE(convertPoints(xs, ys, c.plane, c.system));
  }
  std::string text = "x,y,v,a,b,m1,m2\n";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    char row[300];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", xs[i], ys[i], v[i], a[i], b[i],
                  m1[i], m2[i]);
    text += row;
  }
  writeFile(ring.csv, text);
  return ring;
}

// The cases: each pole in its own projected plane and in degrees, which are
// drawn in the pole's polar stereographic plane.
inline std::vector<RingCase> ringCases() {
  return {{"south3031", "EPSG:3031", "EPSG:3031", 0.97276901, 3031},
          {"north3413", "EPSG:3413", "EPSG:3413", 0.96985819, 3413},
          {"south4326", "EPSG:3031", "EPSG:4326", 0.97276901, 4326},
          {"north4326", "EPSG:3995", "EPSG:4326", 0.97276901, 3995}};
}

// The report's figure `key` of the last run, saved as DOCX through the
// button `report`, then the map figures of the chart page.
inline std::vector<std::string> reportAndPageMaps(const std::string& report, const std::string& key,
                                                  const PolarRing& ring) {
  std::vector<std::string> drawn;
  const Reply figures = reportFigures(saveTo(send({{"op", "state"}}), report, testFolder("out") / (ring.name + ".docx")));
  for (const Reply& f : figures["figures"])
    if (f["key"] == key) drawn.push_back(f["svg"].get<std::string>());
  send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  for (const std::string& svg : mapFigures()) drawn.push_back(svg);
  return drawn;
}

// A map figure of the ring: its first map's marks, as librsvg paints them,
// have the ring's shape, each bar names the ground the marks span, and no
// north arrow stands for a north that turns through every direction.
inline void expectTheRingDrawnTrue(const std::string& svg, const PolarRing& ring) {
  const charts::testing::InkReader reader(svg);
  ASSERT_TRUE(reader.ok()) << reader.message();
  const pugi::xml_node marks = reader.document().select_node("//*[@id='marks-1']").node();
  ASSERT_TRUE(marks) << svg.substr(0, 400);
  // The pixels the marks paint: a group's own ink rectangle reaches back to
  // the page's origin.
  const charts::testing::InkBox drawn = reader.painted("#marks-1", reader.page(), 2);
  ASSERT_FALSE(drawn.empty());
  EXPECT_NEAR((drawn.x1 - drawn.x0) / (drawn.y1 - drawn.y0) / ring.aspect, 1, 0.06)
      << charts::testing::describe(drawn);
  const double span = firstMapSpan(svg);
  ASSERT_GT(span, 0);
  const std::vector<double> bars = barKmPerUnit(svg);
  EXPECT_FALSE(bars.empty());
  for (const double kmPerUnit : bars) EXPECT_NEAR(span * kmPerUnit / ring.groundKm, 1, 0.03);
  EXPECT_EQ(svg.find(">N</text>"), std::string::npos);
}

}  // namespace kestrow::host_testing
