// Sets of points in longitude and latitude of any shape and the map figures
// drawn of them: each map's ground scale, the bars that state it, and the
// room a figure leaves blank, read from the SVG and as librsvg paints it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/host/testing_run_host.h"
#include "charts/map_shape_testing.h"

namespace kestrow::host_testing {

// A band of points `width` degrees east from `west` and `height` degrees
// north from `south`. The first two points lie on its middle parallel at its
// west and east ends, so every map's marks span the band's whole width along
// that parallel. Columns for every tool: v follows x1 by steps, a and x2 are
// noise (a and b the same as x2 and x3), m1 predicts v closely and m2 does not.
struct DegreeStrip {
  std::string stem;
  double west, width, south, height;
  int count = 300;
};
inline void PrintTo(const DegreeStrip& s, std::ostream* out) { *out << s.stem; }

inline fs::path degreeStripCSV(const DegreeStrip& s, std::uint64_t seed = 164) {
  std::mt19937_64 draw(seed);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,a,b,x1,x2,x3,m1,m2\n";
  for (int i = 0; i < s.count; ++i) {
    const double east = i == 0 ? 0 : i == 1 ? 1 : unit(), north = i < 2 ? 0.5 : unit();
    const double x1 = unit(), x2 = unit(), x3 = unit(), noise = unit();
    const double v = std::floor(4 * x1) + east + 0.3 * noise;
    char row[400];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n",
                  s.west + s.width * east, s.south + s.height * north, v, x2, x3, x1, x2, x3, v + 0.05 * unit(), unit());
    text += row;
  }
  const fs::path csv = testFolder("data") / (s.stem + ".csv");
  writeFile(csv, text);
  return csv;
}

// The maps of a figure as drawn: for each plot that clips `count` circles,
// their centres' span across and down the page, in points.
struct DrawnMap {
  double x0, x1, y0, y1;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};
inline std::vector<DrawnMap> drawnMaps(const std::string& svg, int count) {
  static const std::regex clip(R"re(clip-path="url\(#([^)]*)\)")re");
  static const std::regex circle(R"re(<circle[^>]*?cx="([-0-9.]+)"[^>]*?cy="([-0-9.]+)")re");
  std::vector<DrawnMap> out;
  for (std::sregex_iterator it(svg.begin(), svg.end(), clip), end; it != end; ++it) {
    const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
    const std::string group = svg.substr(from, svg.find("</g>", from) - from);
    DrawnMap m{INFINITY, -INFINITY, INFINITY, -INFINITY};
    int n = 0;
    for (std::sregex_iterator c(group.begin(), group.end(), circle); c != end; ++c, ++n) {
      const double x = std::stod((*c)[1]), y = std::stod((*c)[2]);
      m.x0 = std::min(m.x0, x), m.x1 = std::max(m.x1, x), m.y0 = std::min(m.y0, y), m.y1 = std::max(m.y1, y);
    }
    if (n == count) out.push_back(m);
  }
  return out;
}

// Every map of the figure of `strip` at one ground scale (within 0.5 %),
// wide enough to read (`least` mm across at least), and each bar true to the
// ground its marks span (within 2 %).
inline void expectMapsAtOneTrueScale(const std::string& svg, const DegreeStrip& strip, double least) {
  ASSERT_FALSE(svg.empty());
  const std::vector<DrawnMap> maps = drawnMaps(svg, strip.count);
  ASSERT_GE(maps.size(), 2u) << svg.substr(0, 400);
  constexpr double ptPerMM = 72 / 25.4;
  for (const DrawnMap& m : maps) {
    EXPECT_NEAR(m.width() / maps.front().width(), 1, 0.005) << m.width() << " against " << maps.front().width();
    EXPECT_GE(m.width() / ptPerMM, least);
  }
  const double groundKm = charts::testing::parallelKm(strip.south + strip.height / 2, strip.width);
  const std::vector<double> bars = barKmPerUnit(svg);
  EXPECT_FALSE(bars.empty());
  for (const double kmPerUnit : bars) {
    for (const DrawnMap& m : maps) EXPECT_NEAR(m.width() * kmPerUnit / groundKm, 1, 0.02);
  }
}

// Figures of `strip`, each named by where it was drawn: every one at one
// true scale (`least` mm across at least) and standing on no band of blank
// taller than 14 mm, with the plots covered so that only the figure's own
// room is measured.
inline void expectStripFiguresTrueAndFilled(const std::vector<std::pair<std::string, std::string>>& figures,
                                            const DegreeStrip& strip, double least) {
  for (const auto& [which, svg] : figures) {
    SCOPED_TRACE(which);
    expectMapsAtOneTrueScale(svg, strip, least);
    EXPECT_LT(charts::testing::tallestBlankBandMM(charts::testing::withPlotsCovered(svg)), 14);
  }
}

}  // namespace kestrow::host_testing
