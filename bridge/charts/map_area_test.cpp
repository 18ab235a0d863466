// The maps every tool draws, from the real worker through the renderer, read
// as librsvg paints them: whatever the set's shape, from a line of points
// along a parallel to one along a meridian, each map is drawn at least
// kMinMapHeight across both ways, and its colour bar's labels keep apart.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "charts/chart_error.h"
#include "charts/chart_spec.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"
#include "core/charts_layout.h"
#include "property.h"
#include "workerclient/bridge_table.h"
#include "workerclient/worker_client.h"

namespace kestrow::charts {
namespace {

using testing::InkBox;
using testing::InkReader;
using workerclient::BridgeColumn;
using workerclient::BridgeTable;

constexpr double kPtPerMM = 72.0 / 25.4;

// The box librsvg paints of each clipped marks group of a map panel: a cover
// laid in the group is drawn under the group's clip, so what shows of it is
// the map's plotted area. In points, one per panel that has one.
std::vector<InkBox> mapAreas(const std::string& svg) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype));
  std::vector<std::string> ids;
  for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='g'][starts-with(@id,'marks')][@clip-path]")) {
    pugi::xml_node cover = n.node().append_child("rect");
    cover.append_attribute("x") = -1e5;
    cover.append_attribute("y") = -1e5;
    cover.append_attribute("width") = 2e5;
    cover.append_attribute("height") = 2e5;
    cover.append_attribute("fill") = "#000000";
    ids.push_back(n.node().attribute("id").value());
  }
  std::ostringstream text;
  doc.save(text, "", pugi::format_raw);
  const InkReader reader(text.str());
  EXPECT_TRUE(reader.ok()) << reader.message();
  std::vector<InkBox> out;
  for (const std::string& id : ids) out.push_back(reader.painted("#" + id, reader.page(), 2));
  return out;
}

// The ink boxes of the labels beside each colour bar that overlap another of them.
std::vector<std::string> barLabelsOverlapping(const std::string& svg) {
  const InkReader reader(svg);
  std::vector<std::string> out;
  if (!reader.ok()) return {reader.message()};
  // A bar's label follows its tick, a short line 0.4 wide.
  std::vector<std::pair<std::string, InkBox>> labels;
  for (const pugi::xpath_node& n : reader.document().select_nodes(
           "//*[local-name()='text'][preceding-sibling::*[1][local-name()='line'][@stroke-width='0.4']]")) {
    labels.emplace_back(testing::textContent(n.node()), reader.ink(n.node()));
  }
  for (std::size_t a = 0; a < labels.size(); ++a) {
    for (std::size_t b = a + 1; b < labels.size(); ++b) {
      if (labels[a].second.overlaps(labels[b].second, 0.2)) {
        out.push_back("'" + labels[a].first + "' " + testing::describe(labels[a].second) + " over '" +
                      labels[b].first + "' " + testing::describe(labels[b].second));
      }
    }
  }
  return out;
}

struct Shape {
  std::string tool;
  double ratio;       // height over width of the set's extent
  std::string units;  // map_units, empty for the default
  int n;
  std::uint64_t seed;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.tool << " ratio " << s.ratio << " units '" << s.units << "' n " << s.n << " seed " << s.seed;
}

// n points in longitude and latitude over an extent `ratio` times as tall as
// wide, the longer side a degree, near 10° E 45° N; a response with a trend
// and two variables and two models beside it.
BridgeTable pointsOf(const Shape& s) {
  std::mt19937_64 draw(s.seed);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  const double w = s.ratio > 1 ? 1 / s.ratio : 1, h = s.ratio > 1 ? 1 : s.ratio;
  std::vector<std::optional<double>> lon, lat, y, v1, v2, m1, m2;
  for (int i = 0; i < s.n; ++i) {
    const double a = unit(), b = unit(), c = unit(), d = unit();
    lon.push_back(10 + w * a);
    lat.push_back(45 + h * b);
    v1.push_back(c);
    v2.push_back(d);
    const double value = a + b + 2 * c + 0.3 * unit();
    y.push_back(value);
    m1.push_back(a + b + 2 * c);
    m2.push_back(2 * c + 0.5 * unit());
  }
  return BridgeTable("data", {BridgeColumn::numeric("lon", lon), BridgeColumn::numeric("lat", lat),
                              BridgeColumn::numeric("y", y), BridgeColumn::numeric("v1", v1),
                              BridgeColumn::numeric("v2", v2), BridgeColumn::numeric("m1", m1),
                              BridgeColumn::numeric("m2", m2)});
}

std::string paramsOf(const Shape& s) {
  const std::string units = s.units.empty() ? "" : R"(,"map_units":")" + s.units + "\"";
  if (s.tool == "gc") return R"({"vars":["v1","v2","y"],"k":6)" + units + "}";
  if (s.tool == "lisp") return R"({"lon":"lon","lat":"lat","y":"y","x":["v1","v2"],"kappa_km":200)" + units + "}";
  if (s.tool == "dsi")
    return R"({"lon":"lon","lat":"lat","y":"y","models":["m1","m2"],"model_input":"predictions","local_n":20)" +
           units + "}";
  return R"({"y":"y","pred":["m1","m2"],"coord_x":"lon","coord_y":"lat")" + units + "}";
}

// Every map panel the run draws, in both languages, with where it falls short.
std::string mapsShortOfTheFloor(const Shape& s) {
  const workerclient::BridgeResult r =
      workerclient::WorkerClient(MORVEXWORKER_PATH)
          .run(s.tool, paramsOf(s), {pointsOf(s)}, workerclient::BridgeOptions(2, workerclient::BridgeOptions::Mode::fast));
  if (!r.isOK()) return "the run failed: " + (r.error ? r.error->en() : std::string());
  const double least = morvex::charts::kMinMapHeight * kPtPerMM - 1.0;  // a pixel's rounding at 2 a point
  int maps = 0;
  for (const auto& chart : r.charts) {
    const ChartSpec spec = chart.spec<ChartSpec>().withMapCRS("EPSG:4326");
    // A map has a map frame, or its points are placed by longitude and latitude.
    const auto mapped = [](const ChartSpec& p) {
      if (p.map || p.equalAxes == true) return true;
      return !p.series.empty() && std::all_of(p.series.begin(), p.series.end(), [](const Series& e) {
        return e.x.value_or("").starts_with("lon") && e.y.value_or("").starts_with("lat");
      });
    };
    std::vector<bool> isMap;
    if (spec.panels) {
      for (const ChartSpec& p : *spec.panels) isMap.push_back(mapped(p));
    } else {
      isMap.push_back(mapped(spec));
    }
    if (std::none_of(isMap.begin(), isMap.end(), [](bool m) { return m; })) continue;
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      std::string svg;
      try {
        svg = SVGRenderer::render(spec, lang);
      } catch (const std::exception& e) {
        return chart.id + ": " + e.what();
      }
      const std::vector<InkBox> areas = mapAreas(svg);
      if (areas.size() != isMap.size()) {
        return chart.id + ": " + std::to_string(areas.size()) + " plots for " + std::to_string(isMap.size()) + " panels";
      }
      for (std::size_t i = 0; i < areas.size(); ++i) {
        if (!isMap[i]) continue;
        ++maps;
        const double w = areas[i].x1 - areas[i].x0, h = areas[i].y1 - areas[i].y0;
        if (areas[i].empty() || w < least || h < least) {
          return chart.id + " panel " + std::to_string(i + 1) + ": map " + std::to_string(w / kPtPerMM) + " by " +
                 std::to_string(h / kPtPerMM) + " mm";
        }
      }
      for (const std::string& o : barLabelsOverlapping(svg)) return chart.id + ": " + o;
    }
  }
  if (maps == 0) {
    std::string ids;
    for (const auto& chart : r.charts) ids += " " + chart.id;
    return "no map drawn among" + ids;
  }
  return "";
}

// Cases that were hairlines: a 1000:1 strip, a line along a parallel and one
// along a meridian, in each tool and unit.
TEST(MapAreaTest, MapsOfStripsAndLinesAreDrawnAtLeastTheFloorAcross) {
  for (const std::string tool : {"gc", "dsi", "lisp", "sie"}) {
    for (const double ratio : {1e-3, 1e-6, 1e6}) {
      for (const std::string units : {"", "km"}) {
        const Shape s{tool, ratio, units, 120, 164};
        SCOPED_TRACE(::testing::PrintToString(s));
        EXPECT_EQ(mapsShortOfTheFloor(s), "");
      }
    }
  }
}

KESTROW_PROPERTY(MapAreaProperty, EveryToolsMapsAreDrawnAtLeastTheFloorAcross, 8, ()) {
  Shape s;
  s.tool = *rc::gen::elementOf(std::vector<std::string>{"gc", "dsi", "lisp", "sie"});
  s.ratio = std::pow(10.0, *rc::gen::inRange(-6, 7));
  s.units = *rc::gen::elementOf(std::vector<std::string>{"", "degrees", "km", "metres"});
  s.n = *rc::gen::inRange(60, 151);
  s.seed = *rc::gen::arbitrary<std::uint32_t>();
  RC_TAG(s.tool);
  const std::string broken = mapsShortOfTheFloor(s);
  if (!broken.empty()) RC_FAIL(::testing::PrintToString(s) + ": " + broken);
}

struct BarCase {
  int n;
  double ratio, width, height;
  bool limits;
  double lo, reach;
  bool above, below;
};

// The first two labels of the map's colour bar that overlap, as librsvg draws
// them; empty where none does or the figure is refused as too small.
std::string barLabelsOverlapOn(const BarCase& c) {
  std::string xs, ys, vs;
  for (int i = 0; i < c.n; ++i) {
    const std::string sep = i ? "," : "";
    char text[120];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(i) / c.n);
    xs += sep + text;
    std::snprintf(text, sizeof text, "%.17g", c.ratio * ((i * 7) % c.n) / c.n);
    ys += sep + text;
    std::snprintf(text, sizeof text, "%.17g", c.lo + c.reach * (static_cast<double>(i) / c.n - (c.below ? 0.1 : 0)));
    vs += sep + text;
  }
  const std::string axes = c.limits ? R"("x":{"min":-0.5,"max":1.5},)" : "";
  const std::string scale = R"("fillScale":{"min":)" + std::to_string(c.lo) + R"(,"max":)" +
                            std::to_string(c.lo + c.reach * (c.above ? 0.8 : 1)) + "},";
  const std::string json = R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"field","size":{"width":)j" +
                           std::to_string(c.width) + R"j(,"height":)j" + std::to_string(c.height) + "}," + axes +
                           scale + R"j("equalAxes":true,"data":{"columns":[{"name":"x","numbers":[)j" + xs +
                           R"j(]},{"name":"y","numbers":[)j" + ys + R"j(]},{"name":"v","numbers":[)j" + vs +
                           R"j(]}]},"series":[{"mark":"point","x":"x","y":"y","fill":"v"}]})j";
  std::string svg;
  try {
    svg = SVGRenderer::render(ChartSpec::decode(json), toolkit::Language::en());
  } catch (const std::exception&) {
    return "";
  }
  const std::vector<std::string> overlapping = barLabelsOverlapping(svg);
  return overlapping.empty() ? "" : overlapping.front();
}

// A map whose axes' own limits hold its plane (so no wider plane helps),
// 48 by 30 mm: the plot is lower than a line, its bar has no height, and its
// labels "−9.9900" and "−9.9898" were written over each other.
TEST(MapAreaTest, TheLabelsOfABarBesideAPlotLowerThanALineKeepApart) {
  for (const BarCase& c : {BarCase{3, 1, 48, 30, true, -9.99, 0.001, false, false},
                           BarCase{3, 1e-6, 160, 100, true, 0, 1, true, true}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(barLabelsOverlapOn(c), "");
  }
}

// A map of a colour scale at any size and shape, with or without the axes'
// limits: the labels of its colour bar, as librsvg draws them, never overlap.
KESTROW_PROPERTY(MapAreaProperty, AColourBarsLabelsKeepApartAtAnySize, 30, ()) {
  BarCase c;
  c.n = *rc::gen::inRange(3, 60);
  c.ratio = std::pow(10.0, *rc::gen::inRange(-6, 7));
  c.width = *rc::gen::inRange(40, 301);
  c.height = *rc::gen::inRange(30, 301);
  c.limits = *rc::gen::arbitrary<bool>();
  c.lo = *rc::gen::inRange(-1000, 1000) / 100.0;
  c.reach = std::pow(10.0, *rc::gen::inRange(-3, 4));
  c.above = *rc::gen::arbitrary<bool>();
  c.below = *rc::gen::arbitrary<bool>();
  const std::string overlapping = barLabelsOverlapOn(c);
  if (!overlapping.empty()) RC_FAIL(overlapping);
}

}  // namespace
}  // namespace kestrow::charts
