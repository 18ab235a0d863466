// The maps every tool draws, from the real worker through the renderer, read
// as librsvg paints them: whatever the set's shape, from a line of points
// along a parallel to one along a meridian, each map is drawn at least
// kMinMapHeight across both ways, and its colour bar's labels keep apart.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <tuple>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "charts/chart_error.h"
#include "charts/chart_spec.h"
#include "charts/map_shape_testing.h"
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

// The box librsvg paints of each clipped marks group of a map panel: the
// map's plotted area, in points, one per panel that has one.
std::vector<InkBox> mapAreas(const std::string& svg) {
  std::vector<std::string> ids;
  const InkReader reader(testing::withPlotsCovered(svg, &ids));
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

// n rows in longitude and latitude, each placed by `place` from its index
// and two draws in (0, 1): a response with a trend in both, two variables
// and two models beside it.
BridgeTable fieldOn(int n, std::uint64_t seed,
                    const std::function<std::pair<double, double>(int, double, double)>& place) {
  std::mt19937_64 draw(seed);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::vector<std::optional<double>> lon, lat, y, v1, v2, m1, m2, m3, m4;
  for (int i = 0; i < n; ++i) {
    const double a = unit(), b = unit(), c = unit(), d = unit();
    const auto [x, yy] = place(i, a, b);
    lon.push_back(x);
    lat.push_back(yy);
    v1.push_back(c);
    v2.push_back(d);
    const double value = a + b + 2 * c + 0.3 * unit();
    y.push_back(value);
    m1.push_back(a + b + 2 * c);
    m2.push_back(2 * c + 0.5 * unit());
    m3.push_back(a + 2 * c);
    m4.push_back(b + 2 * c);
  }
  return BridgeTable("data", {BridgeColumn::numeric("lon", lon), BridgeColumn::numeric("lat", lat),
                              BridgeColumn::numeric("y", y), BridgeColumn::numeric("v1", v1),
                              BridgeColumn::numeric("v2", v2), BridgeColumn::numeric("m1", m1),
                              BridgeColumn::numeric("m2", m2), BridgeColumn::numeric("m3", m3),
                              BridgeColumn::numeric("m4", m4)});
}

// n points over an extent `ratio` times as tall as wide, the longer side a
// degree, near 10° E 45° N.
BridgeTable pointsOf(const Shape& s) {
  const double w = s.ratio > 1 ? 1 / s.ratio : 1, h = s.ratio > 1 ? 1 : s.ratio;
  return fieldOn(s.n, s.seed, [&](int, double a, double b) { return std::pair{10 + w * a, 45 + h * b}; });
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

// The figure drawn in `lang`; empty, with the reason in `why`, where it
// could not be.
std::string drawnIn(const ChartSpec& spec, const toolkit::Language& lang, std::string& why) {
  try {
    return SVGRenderer::render(spec, lang);
  } catch (const std::exception& e) {
    why = e.what();
    return "";
  }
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
      std::string why;
      const std::string svg = drawnIn(spec, lang, why);
      if (!why.empty()) return chart.id + ": " + why;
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

// A set of points in longitude and latitude of any shape: its extent is
// `ratio` times as tall as wide, its longer side `span` degrees, centred on
// 15° E and `lat`; the first two points lie on its middle parallel at its
// west and east ends, so a map's marks span its whole width along it.
struct SetShape {
  std::string tool;
  double ratio, span, lat;
  int n;
  std::uint64_t seed;
  int models = 2;  // dsi's
};

void PrintTo(const SetShape& s, std::ostream* os) {
  *os << s.tool << " ratio " << s.ratio << " span " << s.span << "° at " << s.lat << "° n " << s.n << " seed "
      << s.seed << " models " << s.models;
}

double degreesWide(const SetShape& s) { return s.ratio > 1 ? s.span / s.ratio : s.span; }
double degreesTall(const SetShape& s) { return s.ratio > 1 ? s.span : s.span * s.ratio; }

BridgeTable setOf(const SetShape& s) {
  const double w = degreesWide(s), h = degreesTall(s);
  return fieldOn(s.n, s.seed, [&](int i, double a, double b) {
    if (i < 2) a = i, b = 0.5;
    return std::pair{15 + w * (a - 0.5), s.lat + h * (b - 0.5)};
  });
}

// The span across the page of the `n` circles of each plot that clips them.
std::vector<double> mapWidths(const pugi::xml_document& doc, int n) {
  std::vector<double> out;
  for (const pugi::xpath_node& g : doc.select_nodes("//*[local-name()='g'][@clip-path]")) {
    double lo = INFINITY, hi = -INFINITY;
    int count = 0;
    for (const pugi::xpath_node& c : g.node().select_nodes(".//*[local-name()='circle']")) {
      const double x = c.node().attribute("cx").as_double();
      lo = std::min(lo, x), hi = std::max(hi, x), ++count;
    }
    if (count == n) out.push_back(hi - lo);
  }
  return out;
}

// Kilometres a page unit that each scale bar states: its label over the
// width of the outlined rectangle drawn after it.
std::vector<double> barKmPerUnit(const pugi::xml_document& doc) {
  std::vector<double> out;
  for (const pugi::xpath_node& t : doc.select_nodes("//*[local-name()='text']")) {
    const std::string label = testing::textContent(t.node());
    double length = 0;
    char unitName[8] = {};
    // The unit ends where its letters do: a bar true at a stated latitude
    // reads on in Chinese without a space ("200 km（南纬 70°处）").
    if (std::sscanf(label.c_str(), "%lf %7[a-z]", &length, unitName) != 2) continue;
    const std::string_view u(unitName);
    if (u != "km" && u != "m") continue;
    for (pugi::xml_node r = t.node().next_sibling(); r && std::string_view(r.name()) == "rect"; r = r.next_sibling()) {
      if (std::string_view(r.attribute("fill").value()) != "none") continue;
      out.push_back(length / (u == "m" ? 1000 : 1) / r.attribute("width").as_double());
      break;
    }
  }
  return out;
}

// The blank band a figure may hold beside its maps' planes (a thin set's
// plane is widened about it to kMinMapHeight, and that room is the map's):
// the 11 mm a map panel keeps for its strip and gaps, and the gap above a
// caption. The localbivariate figure stood on 21 to 27 mm.
constexpr double kBlankBandMM = 14;

// Where a figure of two maps or more of the run breaks one rule: every map
// at one ground scale (0.5 %), each bar true to the ground its marks span
// (2 %), no band of the page beside the maps' planes blank taller than kBlankBandMM.
std::string mapsOffTheirScale(const SetShape& s) {
  std::string models;
  for (int m = 1; m <= s.models; ++m) models += (m > 1 ? ",\"m" : "\"m") + std::to_string(m) + "\"";
  const std::string params =
      s.tool == "gc"     ? std::string(R"({"vars":["v1","v2"],"k":6,"map_units":"degrees"})")
      : s.tool == "lisp" ? std::string(R"({"lon":"lon","lat":"lat","y":"y","x":["v1","v2"],"map_units":"degrees"})")
                         : R"({"lon":"lon","lat":"lat","y":"y","models":[)" + models +
                               R"(],"model_input":"predictions","local_n":20,"map_units":"degrees"})";
  const workerclient::BridgeResult r =
      workerclient::WorkerClient(MORVEXWORKER_PATH)
          .run(s.tool, params, {setOf(s)}, workerclient::BridgeOptions(2, workerclient::BridgeOptions::Mode::fast));
  if (!r.isOK()) return "the run failed: " + (r.error ? r.error->en() : std::string());
  const double groundKm = testing::parallelKm(s.lat, degreesWide(s));
  int figures = 0;
  // Whether the first figure drawn has a bar: one rule for every figure of the run.
  std::optional<std::pair<std::string, bool>> barred;
  for (const auto& chart : r.charts) {
    const ChartSpec spec = chart.spec<ChartSpec>().withMapCRS("EPSG:4326");
    if (!spec.panels || spec.panels->size() < 2 || !spec.panels->front().map) continue;
    for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
      std::string why;
      const std::string svg = drawnIn(spec, lang, why);
      if (!why.empty()) return chart.id + ": " + why;
      pugi::xml_document doc;
      doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype);
      const std::vector<double> widths = mapWidths(doc, s.n);
      if (widths.size() < 2) continue;
      ++figures;
      const std::string at = chart.id + " (" + lang.code() + ")";
      for (const double w : widths) {
        if (std::fabs(w / widths.front() - 1) > 0.005)
          return at + ": maps " + std::to_string(widths.front()) + " and " + std::to_string(w) + " across";
      }
      const bool bar = !barKmPerUnit(doc).empty();
      if (!barred) barred.emplace(at, bar);
      if (barred->second != bar)
        return at + (bar ? " has a bar where " : " has no bar where ") + barred->first + (bar ? " has none" : " has one");
      for (const double kmPerUnit : barKmPerUnit(doc)) {
        const double ratio = widths.front() * kmPerUnit / groundKm;
        if (std::fabs(ratio - 1) > 0.02) return at + ": a bar states " + std::to_string(ratio) + " of the ground";
      }
      if (const double blank = testing::tallestBlankBandMM(testing::withPlotsCovered(svg)); blank > kBlankBandMM)
        return at + ": a blank band " + std::to_string(blank) + " mm tall";
    }
  }
  // One model's maps of the two shares share a figure with no other map.
  return figures > 0 || (s.tool == "dsi" && s.models == 1) ? "" : "no figure of two maps or more";
}

// Strips and columns of points, regional and wide, near the equator and
// at 62° N: the maps of a strip were drawn at two scales, the one bar off by
// 8 % for the map it did not measure.
TEST(MapAreaTest, EveryMapOfAFigureHasOneTrueScaleAndNoBlankBand) {
  for (const std::string tool : {"gc", "lisp", "dsi"}) {
    for (const auto& [ratio, span, lat] : std::vector<std::tuple<double, double, double>>{
             {0.2, 20, 0}, {0.2, 20, 62}, {0.05, 20, 45}, {1, 3, 30}, {5, 20, 10}, {0.25, 120, 40}}) {
      const SetShape s{tool, ratio, span, lat, 150, 164};
      SCOPED_TRACE(::testing::PrintToString(s));
      EXPECT_EQ(mapsOffTheirScale(s), "");
    }
  }
  // dsi with one to four models, on a strip 42.6° wide at 62° N that keeps
  // its bar and a set 120° wide at 40° N that has none: with three models the
  // maps of the first were 6.4 mm across, and lisp's q maps alone had a bar.
  for (const int models : {1, 3, 4}) {
    for (const auto& [ratio, span, lat] :
         std::vector<std::tuple<double, double, double>>{{0.094, 42.6, 62}, {0.2, 20, 0}, {0.25, 120, 40}}) {
      const SetShape s{"dsi", ratio, span, lat, 150, 164, models};
      SCOPED_TRACE(::testing::PrintToString(s));
      EXPECT_EQ(mapsOffTheirScale(s), "");
    }
  }
  for (const std::string tool : {"gc", "lisp"}) {
    const SetShape s{tool, 0.094, 42.6, 62, 150, 164};
    SCOPED_TRACE(::testing::PrintToString(s));
    EXPECT_EQ(mapsOffTheirScale(s), "");
  }
  // The property's shrunk cases: maps of ω0 far south, each row as tall as
  // the map beside the narrower key, stood on 16 and 25 mm of blank.
  for (const SetShape& s : {SetShape{"lisp", 1.16159, 5, -70, 60, 0}, SetShape{"lisp", 0.05, 150, -70, 60, 6},
                            SetShape{"dsi", 0.252073, 30, -70, 60, 0}, SetShape{"dsi", 0.698034, 150, -27, 60, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(s));
    EXPECT_EQ(mapsOffTheirScale(s), "");
  }
}

KESTROW_PROPERTY(MapAreaProperty, EveryMapOfAFigureHasOneTrueScaleAndNoBlankBand, 8, ()) {
  SetShape s;
  s.tool = *rc::gen::elementOf(std::vector<std::string>{"gc", "dsi", "lisp"});
  s.ratio = std::pow(20.0, *rc::gen::inRange(-100, 101) / 100.0);
  // Regional, a region's breadth, nearly a hemisphere's.
  s.span = *rc::gen::elementOf(std::vector<double>{0.5, 5, 30, 150});
  s.lat = *rc::gen::inRange(-70, 71);
  s.n = *rc::gen::inRange(60, 301);
  s.seed = *rc::gen::arbitrary<std::uint32_t>();
  s.models = s.tool == "dsi" ? *rc::gen::inRange(1, 5) : 2;
  // A set kept off the poles: a plane round a pole is the display's to choose.
  RC_PRE(std::fabs(s.lat) + degreesTall(s) / 2 < 80);
  RC_TAG(s.tool);
  const std::string broken = mapsOffTheirScale(s);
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
