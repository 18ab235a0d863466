// Lines and areas of every reach (a country, a band across the date line, a
// cap around a pole, the whole globe) shown in world, polar and national
// systems: each drawn point lies on the system's Earth, no drawn segment
// crosses the map, and a feature inside the system's area keeps its shape.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "data/data_source.h"
#include "data/earth_cut.h"
#include "data/map_chart_geometry.h"
#include "data/map_display.h"
#include "data/raster_view.h"
#include "data/reprojector.h"
#include "data/testing_data.h"
#include "property.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

enum class Reach { box, cap, globe };

struct LayerCase {
  bool lines = false;
  Reach reach = Reach::box;
  double west = 0, south = 0, width = 10, height = 10;
  int source = 4326;
  int display = 3857;
};

std::ostream& operator<<(std::ostream& os, const LayerCase& c) {
  return os << (c.lines ? "lines" : "polygons") << " reach " << static_cast<int>(c.reach) << " west " << c.west
            << " south " << c.south << " " << c.width << "x" << c.height << " EPSG:" << c.source << " shown in EPSG:"
            << c.display;
}

// The outline of the case in degrees, a point at least every 2°.
std::vector<Point> outline(const LayerCase& c) {
  double west = c.west, east = c.west + c.width, south = c.south, north = std::min(90.0, c.south + c.height);
  if (c.reach == Reach::cap) {
    east = west + 360;
    north = c.south < 0 ? -90 : 90;
  }
  if (c.reach == Reach::globe) {
    west = -180;
    east = 180;
    south = -90;
    north = 90;
  }
  std::vector<Point> ring;
  const auto edge = [&](Point a, Point b) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) / 2)));
    for (int i = 0; i < steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      ring.push_back(Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  };
  edge({west, south}, {east, south});
  edge({east, south}, {east, north});
  edge({east, north}, {west, north});
  edge({west, north}, {west, south});
  ring.push_back(ring.front());
  return ring;
}

fs::path written(const TempDir& dir, const LayerCase& c) {
  std::ostringstream coords;
  coords.precision(17);
  const std::vector<Point> ring = outline(c);
  for (std::size_t i = 0; i < ring.size(); ++i) coords << (i ? "," : "") << "[" << ring[i].x << "," << ring[i].y << "]";
  const std::string geometry = c.lines ? R"({"type":"LineString","coordinates":[)" + coords.str() + "]}"
                                       : R"({"type":"Polygon","coordinates":[[)" + coords.str() + "]]}";
  const fs::path file = dir / "layer.geojson";
  testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:)" +
                               std::to_string(c.source) + R"("}},"features":[{"type":"Feature","properties":{"id":1},"geometry":)" +
                               geometry + "}]}");
  return file;
}

rc::Gen<LayerCase> layerCases() {
  return rc::gen::apply(
      [](bool lines, bool inItself, Reach reach, int west, int south, int width, int height, int display) {
        LayerCase c;
        c.lines = lines;
        c.reach = reach;
        c.west = west;
        c.south = south;
        c.width = width;
        c.height = height;
        c.display = display;
        // Degrees shown in themselves are read as they stand but for what
        // lies past 180°; a layer in another geographic system is converted.
        c.source = display == 4326 && !inItself ? 4269 : 4326;
        return c;
      },
      rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>(),
      rc::gen::element(Reach::box, Reach::box, Reach::box, Reach::cap, Reach::globe),
      rc::gen::inRange(-200, 360), rc::gen::inRange(-90, 80), rc::gen::inRange(1, 361), rc::gen::inRange(1, 90),
      rc::gen::element(3857, 3832, 8857, 3031, 3413, 5070, 27700, 3338, 4326, 4267));
}

// Each case through a property's check, a failure the test's.
template <class Case, class Check>
void expectEach(const std::vector<Case>& cases, Check check) {
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    try {
      check(c);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << result.description;
    }
  }
}

void expectALayerOnTheEarth(const LayerCase& c) {
  TempDir dir;
  const fs::path file = written(dir, c);
  const auto display = CRS::fromUserInput("EPSG:" + std::to_string(c.display));
  RC_ASSERT(display.has_value());
  const auto layer = DataSource::loadVector(file, std::nullopt, display);
  const std::optional<Rect> area = areaOfUse(*display);
  RC_ASSERT(area.has_value());
  const double slack = 1e-9 * (area->width + area->height);
  const auto& features = layer->vector()->features();
  RC_ASSERT(features.size() == 1U);
  for (const auto& part : features[0].parts) {
    RC_ASSERT(part.size() >= 2U);
    for (std::size_t i = 0; i < part.size(); ++i) {
      const Point& p = part[i];
      RC_ASSERT(std::isfinite(p.x));
      RC_ASSERT(std::isfinite(p.y));
      RC_ASSERT(p.x >= area->minX() - slack);
      RC_ASSERT(p.x <= area->maxX() + slack);
      RC_ASSERT(p.y >= area->minY() - slack);
      RC_ASSERT(p.y <= area->maxY() + slack);
      // The outline steps 2° at a time: a step across half the map is a band.
      if (i > 0) RC_ASSERT(std::fabs(p.x - part[i - 1].x) <= area->width / 2);
    }
  }
}

KESTROW_PROPERTY(EarthCutProperty, ALayerIsDrawnOnTheEarthItsSystemShows, 60, ()) {
  const LayerCase c = *layerCases();
  RC_TAG(c.display);
  expectALayerOnTheEarth(c);
}

// The points of each feature as bits, NaN and the sign of zero alike.
std::vector<std::uint64_t> pointBits(const Layer& layer) {
  std::vector<std::uint64_t> bits;
  const auto add = [&bits](const std::vector<std::vector<Point>>& lines) {
    bits.push_back(lines.size());
    for (const auto& line : lines) {
      bits.push_back(line.size());
      for (const Point& p : line) {
        bits.push_back(std::bit_cast<std::uint64_t>(p.x));
        bits.push_back(std::bit_cast<std::uint64_t>(p.y));
      }
    }
  };
  for (const Feature& f : layer.vector()->features()) {
    add(f.parts);
    bits.push_back(f.outline.has_value());
    if (f.outline) add(*f.outline);
  }
  return bits;
}

// The cut an add keeps for a pair of systems is the cut made afresh: a layer
// read after another of its systems in one add, through the kept cut and
// the conversions that cut the first, is the layer read alone, to the bit.
KESTROW_PROPERTY(EarthCutProperty, ALayerReadThroughTheAddsKeptCutIsTheLayerReadAlone, 30, ()) {
  const LayerCase c = *layerCases();
  LayerCase before = *layerCases();
  before.source = c.source;
  before.display = c.display;
  RC_TAG(c.display);
  TempDir dir, beforeDir;
  const fs::path file = written(dir, c);
  const auto display = CRS::fromUserInput("EPSG:" + std::to_string(c.display));
  RC_ASSERT(display.has_value());
  const auto alone = DataSource::loadVector(file, std::nullopt, display);
  const EarthCut::MadeOnce once;
  const auto first = DataSource::loadVector(written(beforeDir, before), std::nullopt, display);
  const auto kept = DataSource::loadVector(file, std::nullopt, display);
  RC_ASSERT(pointBits(*kept) == pointBits(*alone));
  RC_ASSERT(kept->extent == alone->extent);
}

// Shrunk cases of the properties: degrees shown in themselves were drawn
// where they were stored, past 180°, beyond the map's edge.
TEST(EarthCutTest, DegreesShownInThemselvesPast180DegreesAreDrawnWithinTheMap) {
  const std::vector<LayerCase> cases{
      {.west = -200, .south = -90, .width = 1, .height = 1, .source = 4326, .display = 4326},
      {.west = 170, .south = -20, .width = 20, .height = 10, .source = 4326, .display = 4326},
      {.lines = true, .west = 170, .south = -20, .width = 20, .height = 10, .source = 4326, .display = 4326},
  };
  expectEach(cases, expectALayerOnTheEarth);
}

// The same reaches as a run figure's polygons, each with a hole, converted
// for the figure's map panel: every ring lies on the system's Earth, no step
// crosses the map, and each hole stays with the piece of the outer ring that
// holds it, so that it is drawn as a hole and not as an area of its own.
void expectFigurePolygonsOnTheEarth(LayerCase c) {
  c.lines = false;
  const std::vector<Point> outer = outline(c);
  // The hole: the middle half of a box's outline, or a box inside a cap or
  // the globe.
  LayerCase inner = c;
  inner.reach = Reach::box;
  if (c.reach == Reach::box) {
    inner.west = c.west + c.width / 4;
    inner.south = c.south + c.height / 4;
    inner.width = c.width / 2;
    inner.height = c.height / 2;
  } else {
    // Within the outer ring's own turn of longitude.
    inner.west = c.reach == Reach::globe ? std::clamp(c.west, -180.0, 150.0) : c.west;
    inner.south = c.reach == Reach::globe ? -10 : (c.south < 0 ? c.south - 5 : c.south + 5);
    inner.width = 20;
    inner.height = 5;
  }
  std::vector<Point> hole = outline(inner);
  std::reverse(hole.begin(), hole.end());
  std::ostringstream text;
  text.precision(17);
  for (const std::vector<Point>* ring : std::vector<const std::vector<Point>*>{&outer, &hole}) {
    if (ring == &hole) text << ";";
    for (std::size_t i = 0; i < ring->size(); ++i) text << (i ? "," : "") << (*ring)[i].x << " " << (*ring)[i].y;
  }
  charts::Series polygons(charts::Series::Mark::polygon);
  polygons.rings = "rings";
  charts::ChartSpec spec(
      "scatter", charts::ChartSize::single,
      charts::ChartData({charts::Column("rings", std::vector<std::optional<std::string>>{text.str()})}), {polygons});
  spec.map = charts::MapStyle();
  spec.map->crs = "EPSG:" + std::to_string(c.source);
  spec.map->units = charts::MapStyle::Units::degrees;
  const auto display = CRS::fromUserInput("EPSG:" + std::to_string(c.display));
  RC_ASSERT(display.has_value());
  const charts::ChartSpec out = MapDisplay::project(spec, *display);
  const charts::Column* rings = out.data.column("rings");
  RC_ASSERT(rings && rings->strings() && rings->strings()->size() == 1U);
  const auto& drawn = rings->strings()->front();
  RC_ASSERT(drawn.has_value());
  // The figure is drawn in the system its spec names, which is not the
  // display's where a set in degrees round a pole takes its pole's plane.
  RC_ASSERT(out.map && out.map->crs);
  const auto drawnIn = CRS::fromUserInput(*out.map->crs);
  RC_ASSERT(drawnIn.has_value());
  // A polar plane draws a map's shapes to a degree short of the other pole,
  // past the area it states; any other system to its area.
  std::optional<Rect> area = areaOfUse(*drawnIn);
  for (const auto& [code, farPole] : std::vector<std::pair<const char*, double>>{
           {"EPSG:3031", 89.0}, {"EPSG:3413", -89.0}, {"EPSG:3995", -89.0}}) {
    const auto plane = CRS::fromUserInput(code);
    RC_ASSERT(plane.has_value());
    if (!MapDisplay::same(*drawnIn, *plane)) continue;
    const auto toPlane = Reprojector::make(*CRS::fromUserInput("EPSG:4326"), *plane);
    RC_ASSERT(toPlane != nullptr);
    std::vector<double> xs{0, 90, 180, -90}, ys(4, farPole);
    toPlane->transform(xs, ys);
    double reach = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) reach = std::max(reach, std::hypot(xs[i], ys[i]));
    area = Rect{-reach, -reach, 2 * reach, 2 * reach};
  }
  RC_ASSERT(area.has_value());
  const double slack = 1e-9 * (area->width + area->height);
  if (drawn->empty()) return;
  const auto read = mapchart::Rings::read(std::string_view(*drawn));
  RC_ASSERT(read.has_value());
  // A set across a world map's seam is carried whole one turn east, its
  // pieces beside each other past the map's east edge: there it lies on the
  // Earth the system shows one turn on, and is one piece, narrower than a
  // turn, not a band across the map.
  const auto turn = drawnIn->isGeographic ? std::optional<MapDisplay::Turn>(MapDisplay::Turn{0, 360})
                                          : MapDisplay::turnOf(*drawnIn);
  mapchart::Bounds all;
  for (const mapchart::Point& p : read->flat()) all.widen(p.x, p.y);
  const double turned = turn && all.x1 > area->maxX() + slack ? turn->width : 0;
  if (turned > 0) RC_ASSERT(all.x1 - all.x0 < turned);
  for (const auto& polygon : read->polygons) {
    mapchart::Bounds piece;
    for (std::size_t r = 0; r < polygon.size(); ++r) {
      const auto& ring = polygon[r];
      RC_ASSERT(ring.size() >= 3U);
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const mapchart::Point& p = ring[i];
        RC_ASSERT(std::isfinite(p.x) && std::isfinite(p.y));
        RC_ASSERT(p.x >= area->minX() - slack && p.x <= area->maxX() + turned + slack);
        RC_ASSERT(p.y >= area->minY() - slack && p.y <= area->maxY() + slack);
        if (i > 0) RC_ASSERT(std::fabs(p.x - ring[i - 1].x) <= area->width / 2);
        if (r == 0) {
          piece.widen(p.x, p.y);
        } else {
          // A hole cut along its piece's edge follows the same curve through
          // points of its own, so it may stand a chord's sag (a degree's
          // chord, some 100 m) past the piece's points.
          const double sag = 1e-4 * (area->width + area->height);
          RC_ASSERT(p.x >= piece.x0 - sag && p.x <= piece.x1 + sag);
          RC_ASSERT(p.y >= piece.y0 - sag && p.y <= piece.y1 + sag);
        }
      }
    }
  }
}


KESTROW_PROPERTY(EarthCutProperty, ARunFiguresPolygonsAreDrawnOnTheEarthItsSystemShows, 60, ()) {
  LayerCase c = *layerCases();
  // A figure in the display's own degrees is drawn where its run put it (a
  // set carried on past 180° as one cluster): one in another geographic
  // system stands for one that is converted.
  if (c.display == 4326) c.source = 4269;
  RC_TAG(c.display);
  expectFigurePolygonsOnTheEarth(c);
}

// Shrunk cases of the property above, each failure the test's.
TEST(EarthCutTest, ARunFiguresPolygonsShrunkCasesLieOnTheEarthTheyAreDrawnOn) {
  const std::vector<LayerCase> cases{
      {.reach = Reach::cap, .west = -200, .south = -85, .width = 1, .height = 1, .source = 4269, .display = 4326},
  };
  expectEach(cases, expectFigurePolygonsOnTheEarth);
}

// Whether the point lies inside the parts, read as one area by the even-odd
// rule a drawn path fills by.
bool inside(const std::vector<std::vector<Point>>& parts, const Point& q) {
  bool in = false;
  for (const auto& ring : parts) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const Point& a = ring[i];
      const Point& b = ring[j];
      if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
  }
  return in;
}

// A box of longitude and latitude on a polar map, written by its corners
// alone as files write one (Antarctica as -180° to 180°, -90° to -60°): at a
// pole, around it, across 180° and of any width up to the whole turn. Drawn,
// it covers what it covers on the Earth: points inside the box are inside
// the drawn shape, points beyond its latitudes are not, so that neither a
// chord nor a collapsed cap nor a seam takes its area.
KESTROW_PROPERTY(EarthCutProperty, APolarMapCoversWhatABoxCoversOnTheEarth, 40, ()) {
  const int display = *rc::gen::element(3031, 3413, 3995);
  const bool southern = display == 3031;
  const double west = *rc::gen::inRange(-200, 200);
  const double width = *rc::gen::element(360, 360, 20, *rc::gen::inRange(1, 360));
  const auto shown = CRS::fromUserInput("EPSG:" + std::to_string(display));
  const auto degrees = CRS::fromUserInput("EPSG:4326");
  RC_ASSERT(shown && degrees);
  const auto cut = EarthCut::make(*degrees, *shown);
  RC_ASSERT(cut.has_value());
  // Within the map's latitudes, reaching the pole or not, a degree or more tall.
  const double rim = southern ? cut->north() : cut->south();
  const double reach = std::floor(std::fabs(90 - std::fabs(rim)));
  const double near = (southern ? -90 : 90) * (1 - *rc::gen::inRange(0, 2) * 0.05);
  const double far = rim + (southern ? -1 : 1) * *rc::gen::inRange(1, static_cast<int>(reach) - 2);
  const double south = std::min(near, far), north = std::max(near, far);
  RC_TAG(display, width == 360);
  std::ostringstream coords;
  coords.precision(17);
  // Its parallels a point every quarter turn or less, as a file stores a box
  // wider than half the world: a single step longer than that is read the
  // short way, as a shape stored across 180° (177°, -179.6°) is.
  const int steps = static_cast<int>(std::ceil(width / 90));
  for (int i = 0; i <= steps; ++i) coords << "[" << west + width * i / steps << "," << south << "],";
  for (int i = steps; i >= 0; --i) coords << "[" << west + width * i / steps << "," << north << "],";
  coords << "[" << west << "," << south << "]";
  TempDir dir;
  const fs::path file = dir / "box.geojson";
  testing::writeFile(file, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},)"
                           R"("geometry":{"type":"Polygon","coordinates":[[)" + coords.str() + "]]}}]}");
  const auto layer = DataSource::loadVector(file, std::nullopt, shown);
  const auto& features = layer->vector()->features();
  RC_ASSERT(features.size() == 1U);
  const auto toDisplay = Reprojector::make(*degrees, *shown);
  RC_ASSERT(toDisplay != nullptr);
  std::vector<double> xs, ys;
  std::vector<bool> within;
  for (double u : {0.1, 0.37, 0.5, 0.63, 0.9}) {
    for (double v : {0.2, 0.5, 0.8}) {
      xs.push_back(west + u * width);
      ys.push_back(south + v * (north - south));
      within.push_back(true);
    }
    // Half a degree beyond the box's rim, towards the equator.
    xs.push_back(west + u * width);
    ys.push_back(southern ? north + 0.5 : south - 0.5);
    within.push_back(false);
  }
  toDisplay->transform(xs, ys);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    RC_ASSERT(inside(features[0].parts, Point{xs[i], ys[i]}) == within[i]);
  }
}

// A band of longitude and latitude stored in degrees or in a world plane
// with a seam (cylindrical, or Robinson's and Mollweide's, whose edge moves
// with latitude) as such files store it: corners and edges in the source's
// units, a band across the seam stored past the plane's edge (x beyond its
// half width at the point's latitude, or below minus it) or wrapped the
// ordinary way (its east side as -179…), and a band round the whole world
// stored edge to edge, its rims single steps from one side of the plane to
// the other (Antarctica's in Web Mercator or Robinson).
struct PlaneCase {
  std::string source, display;
  double west = 0, width = 10, south = 0, height = 10;
  bool edgeToEdge = false;
  bool wrapped = false;
};

std::ostream& operator<<(std::ostream& os, const PlaneCase& c) {
  return os << c.source << " shown in " << c.display << (c.edgeToEdge ? " edge to edge" : "")
            << (c.wrapped ? " wrapped" : "") << " west " << c.west << " width " << c.width << " south " << c.south
            << " height " << c.height;
}

// The ring of the case in the source's coordinates: x carried by whole turns
// (of the plane's width at each point's latitude) as longitude runs past
// 180°, or wrapped back within one turn, every edge a point every 2° but an
// edge-to-edge rim, which is its two ends.
std::vector<Point> storedRing(const PlaneCase& c) {
  const auto source = CRS::fromUserInput(c.source);
  if (!source) return {};
  const auto toSource = source->isGeographic ? nullptr : Reprojector::make(*CRS::fromUserInput("EPSG:4326"), *source);
  if (!source->isGeographic && !toSource) return {};
  const double east = c.west + c.width, north = c.south + c.height;
  std::vector<Point> degrees;
  const auto edge = [&](Point a, Point b, bool oneStep) {
    const int steps =
        oneStep ? 1 : std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) / 2)));
    for (int i = 0; i < steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      degrees.push_back(Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  };
  edge({c.west, c.south}, {east, c.south}, c.edgeToEdge);
  edge({east, c.south}, {east, north}, false);
  edge({east, north}, {c.west, north}, c.edgeToEdge);
  edge({c.west, north}, {c.west, c.south}, false);
  degrees.push_back(degrees.front());
  std::vector<double> xs, ys;
  std::vector<double> turns;
  for (const Point& p : degrees) {
    // West of 180° within a turn, so that 180° itself is the plane's east edge.
    const double k = std::ceil((p.x - 180) / 360);
    turns.push_back(k);
    xs.push_back(p.x - 360 * k);
    ys.push_back(p.y);
  }
  std::vector<std::optional<MapDisplay::Turn>> widths(xs.size(), MapDisplay::Turn{0, 360});
  if (!source->isGeographic) {
    widths = MapDisplay::turnsAt(*toSource, 0, ys);
    toSource->transform(xs, ys);
  }
  // Past the edge of a plane whose edge is a curve (Mollweide's ellipse) is
  // no place on it: a file stores a band there wrapped.
  const bool carried = c.edgeToEdge || (!c.wrapped && (source->isGeographic || MapDisplay::turnOf(*source)));
  std::vector<Point> ring;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (!widths[i]) return {};
    ring.push_back(Point{xs[i] + (carried ? turns[i] * widths[i]->width : 0), ys[i]});
  }
  return ring;
}

bool sameSystem(const std::string& a, const std::string& b) {
  const auto x = CRS::fromUserInput(a), y = CRS::fromUserInput(b);
  return x && y && x->isSame(*y);
}

rc::Gen<PlaneCase> planeCases() {
  return rc::gen::apply(
      [](const std::string& source, const std::string& display, int placement, int west, int width, int south,
         int height, bool wrapped) {
        PlaneCase c;
        c.wrapped = wrapped;
        c.source = source;
        // A plane shown in itself (under its own code, or another's: ESRI:54004
        // is EPSG:3395) is not converted, but what it stores past its map is
        // cut as a conversion cuts it. Degrees shown in themselves stand for
        // degrees converted.
        c.display = display.empty() ? source : display;
        c.south = south;
        c.height = std::min(height, 80 - south);
        if (placement == 0) {
          c.edgeToEdge = true;
          c.west = -180;
          c.width = 360;
        } else {
          // Across the plane's east edge, its west edge, or anywhere.
          c.west = placement == 1 ? 180 - width / 2.0 : placement == 2 ? -180 - width / 2.0 : west;
          c.width = width;
        }
        return c;
      },
      rc::gen::element<std::string>("EPSG:4326", "EPSG:3857", "EPSG:3395", "ESRI:54001", "ESRI:54004", "ESRI:54034",
                                     "ESRI:54030", "ESRI:54009"),
      rc::gen::element<std::string>("", "", "EPSG:4326", "EPSG:3857", "EPSG:3832", "EPSG:3395", "EPSG:8857",
                                     "EPSG:3031", "EPSG:3995", "ESRI:54030", "ESRI:54009", "ESRI:54004"),
      rc::gen::inRange(0, 4), rc::gen::inRange(-200, 180), rc::gen::inRange(1, 60), rc::gen::inRange(-80, 70),
      rc::gen::inRange(1, 80), rc::gen::arbitrary<bool>());
}

// Points inside the case's band are inside its drawn shape, points half a
// degree beyond its latitudes are not, wherever the display's Earth holds
// them: neither a rim collapsed to nothing nor a band round the world takes
// its area.
// The case's band as a GeoJSON file stores it, read for its display.
std::shared_ptr<Layer> bandLayer(const PlaneCase& c, const std::vector<Point>& ring, const TempDir& dir) {
  std::ostringstream coords;
  // A plane's metres to the micrometre, as files write them: an edge's
  // point may lie a hair past the edge.
  if (c.source == "EPSG:4326") {
    coords.precision(17);
  } else {
    coords << std::fixed << std::setprecision(6);
  }
  for (std::size_t i = 0; i < ring.size(); ++i) coords << (i ? "," : "") << "[" << ring[i].x << "," << ring[i].y << "]";
  const fs::path file = dir / "band.geojson";
  testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" + c.source +
                               R"("}},"features":[{"type":"Feature","properties":{"id":1},)"
                               R"("geometry":{"type":"Polygon","coordinates":[[)" + coords.str() + "]]}}]}");
  return DataSource::loadVector(file, std::nullopt, CRS::fromUserInput(c.display));
}

void expectAPlanesBandCoversItsEarth(const PlaneCase& c) {
  const std::vector<Point> ring = storedRing(c);
  RC_ASSERT(ring.size() >= 4U);
  TempDir dir;
  const auto shown = CRS::fromUserInput(c.display);
  // Degrees shown in themselves are not converted: another datum's stand for them.
  const auto degrees = CRS::fromUserInput(c.display == "EPSG:4326" ? "EPSG:4269" : "EPSG:4326");
  RC_ASSERT(shown && degrees);
  const auto layer = bandLayer(c, ring, dir);
  RC_ASSERT(layer != nullptr);
  const auto& features = layer->vector()->features();
  const auto onTheEarth = EarthCut::make(*degrees, *shown);
  const auto toDisplay = Reprojector::make(*degrees, *shown);
  RC_ASSERT(onTheEarth && toDisplay);
  std::vector<double> xs, ys;
  std::vector<bool> within;
  const double north = c.south + c.height;
  // Fractions no whole degree of the cases' widths brings onto a seam, where
  // a point is on neither side's piece.
  for (double u : {0.113, 0.37, 0.47, 0.631, 0.9071}) {
    const double x = c.west + u * c.width;
    for (double v : {0.2, 0.5, 0.8}) {
      xs.push_back(x);
      ys.push_back(c.south + v * c.height);
      within.push_back(true);
    }
    for (double y : {c.south - 0.5, north + 0.5}) {
      xs.push_back(x);
      ys.push_back(y);
      within.push_back(false);
    }
  }
  const std::vector<bool> asserted = onTheEarth->onTheEarth(xs, ys);
  for (double& x : xs) x -= 360 * std::floor((x + 180) / 360);
  toDisplay->transform(xs, ys);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (!asserted[i]) continue;
    const bool drawn = !features.empty() && inside(features[0].parts, Point{xs[i], ys[i]});
    RC_ASSERT(drawn == within[i]);
  }
}

KESTROW_PROPERTY(EarthCutProperty, ABandStoredInDegreesOrAWorldPlaneCoversWhatItCoversOnTheEarth, 40, ()) {
  const PlaneCase c = *planeCases();
  RC_TAG(c.source, c.edgeToEdge, c.wrapped);
  expectAPlanesBandCoversItsEarth(c);
}

// The property's shrunk case: a band in degrees from 179.5° to 180.5°,
// stored past 180°, shown in degrees, was drawn where it was stored and its
// part past 180° found nowhere on the map.
TEST(EarthCutTest, ABandInDegreesShownInThemselvesAcross180CoversWhatItCovers) {
  expectEach(std::vector<PlaneCase>{{.source = "EPSG:4326", .display = "EPSG:4326", .west = 179.5, .width = 1, .south = -80, .height = 1}},
             expectAPlanesBandCoversItsEarth);
}

// The property's shrunk case: a Mollweide band from 179.5° to 180.5°, stored
// wrapped (its east side at -179.5°), shown round the South Pole. Its edges
// were given a point every degree, one on 180°, which converted back to a
// hair past Mollweide's edge, where its inverse finds no place, and the
// band was drawn as nothing.
TEST(EarthCutTest, AMollweideBandAcross180ShownRoundAPoleCoversWhatItCovers) {
  expectEach(std::vector<PlaneCase>{{.source = "ESRI:54009", .display = "EPSG:3031", .west = 179.5, .width = 1, .south = -73, .height = 1}},
             expectAPlanesBandCoversItsEarth);
}

// World Mercator under ESRI's code shown in EPSG's: the two are one system,
// so the layer is not converted, and a band carried past 180° was drawn as
// stored, past the map's edge, where no display converted into the system
// draws it. Shown in itself under either code, and in degrees, the band
// covers what it covers on the Earth.
TEST(EarthCutTest, APlaneShownInItselfUnderAnotherCodeIsCutAsAConversionCutsIt) {
  std::vector<PlaneCase> cases;
  for (const auto& [source, display] : std::vector<std::pair<std::string, std::string>>{
           {"ESRI:54004", "EPSG:3395"}, {"EPSG:3395", "ESRI:54004"}, {"EPSG:3395", "EPSG:4326"}}) {
    ASSERT_TRUE(display == "EPSG:4326" || sameSystem(source, display));
    cases.push_back({.source = source, .display = display, .west = 179.5, .width = 1, .south = -80, .height = 1});
  }
  expectEach(cases, expectAPlanesBandCoversItsEarth);
}

// A band round the world stored edge to edge (its rims one step from one
// edge of the plane to the other) covers what it covers on the Earth.
void expectAnEdgeToEdgeBandCoversItsEarth(const char* source, const char* display, double south, double height) {
  PlaneCase c;
  c.source = source;
  c.display = display;
  c.edgeToEdge = true;
  c.west = -180;
  c.width = 360;
  c.south = south;
  c.height = height;
  SCOPED_TRACE(::testing::PrintToString(c));
  try {
    expectAPlanesBandCoversItsEarth(c);
  } catch (const rc::detail::CaseResult& result) {
    ADD_FAILURE() << result.description;
  }
}

// Robinson bands stored edge to edge round the world and reaching past a
// polar display's area (79° to 59° S shown in EPSG:3031, 10° to 73° N in
// EPSG:3995): cut where they cross the area, their points on Robinson's own
// seam converted to the plane's edge, which its inverse misses, and the band
// was drawn as nothing.
TEST(EarthCutTest, ARobinsonBandRoundAPoleKeepsItsAreaWhereThePolarAreaCutsIt) {
  expectAnEdgeToEdgeBandCoversItsEarth("ESRI:54030", "EPSG:3031", -79, 20);
  expectAnEdgeToEdgeBandCoversItsEarth("ESRI:54030", "EPSG:3995", 10, 63);
}

// Antarctica's shape as a Web Mercator file stores it: the coast from the
// plane's west edge to its east edge, then the bottom rim from x = +20037508
// back to -20037508 in one step. Read the short way from the point before,
// the rim collapsed and the band between the coast and the map's foot was
// lost; the same in the other cylindrical planes, and in Robinson and
// Mollweide, whose edge at the rim's latitude is not the equator's, and in
// degrees (180° to -180°).
TEST(EarthCutTest, ARimStoredEdgeToEdgeInAWorldPlaneKeepsItsArea) {
  for (const char* source : {"EPSG:3857", "EPSG:3395", "ESRI:54001", "ESRI:54034", "ESRI:54030", "ESRI:54009", "EPSG:4326"}) {
    for (const auto& [display, south, height] : std::vector<std::tuple<const char*, double, double>>{
             {"EPSG:4326", -80, 15}, {"EPSG:3031", -80, 15}, {"EPSG:8857", -80, 15}, {"EPSG:3857", -77, 2}}) {
      expectAnEdgeToEdgeBandCoversItsEarth(source, display, south, height);
    }
  }
}

// Rings in degrees as a map in the plane draws them: cut to its Earth,
// converted, and cut within what it draws.
std::vector<std::vector<Point>> ringsDrawn(const EarthCut& cut, Reprojector& toPlane, std::vector<std::vector<Point>> parts) {
  parts = cut.cut(std::move(parts), true);
  for (auto& part : parts) {
    std::vector<double> xs, ys;
    for (const Point& p : part) xs.push_back(p.x), ys.push_back(p.y);
    toPlane.transform(xs, ys);
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = {xs[i], ys[i]};
  }
  return cut.within(parts, true);
}

// A ring's area by the shoelace formula.
double shoelaceArea(const std::vector<Point>& r) {
  double twice = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Point& a = r[i];
    const Point& b = r[(i + 1) % r.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

// A cap stored cut at 180°, as files store Antarctica (the coast at 70° S
// from 180° W to 180° E, down the meridian to the pole, back up from
// 180° W), converted to its pole's plane, read from every point of its
// ring as its first: the ring runs down the meridian and straight back up
// it, a slit whose outline drew a line across the fill. Drawn, it has no
// point on the meridian between the coast and the pole, and it keeps the
// cap's area (the shoelace's, against the ring of its coast alone).
TEST(EarthCutTest, ACapStoredCutAt180DegreesLosesItsSlitRoundItsPole) {
  for (const auto& [display, sign] : std::vector<std::pair<const char*, double>>{
           {"EPSG:3031", -1}, {"EPSG:3995", 1}, {"EPSG:3413", 1}}) {
    const auto source = CRS::fromUserInput("EPSG:4326"), shown = CRS::fromUserInput(display);
    ASSERT_TRUE(source && shown);
    const auto cut = EarthCut::make(*source, *shown);
    const auto toPlane = Reprojector::make(*source, *shown);
    ASSERT_TRUE(cut && toPlane) << display;
    std::vector<Point> coast, ring;
    for (int lon = -180; lon <= 180; lon += 5) coast.push_back({static_cast<double>(lon), 70 * sign});
    ring = coast;
    ring.push_back({180, 90 * sign});
    ring.push_back({-180, 90 * sign});
    const auto drawn = [&](std::vector<std::vector<Point>> parts) { return ringsDrawn(*cut, *toPlane, std::move(parts)); };
    const auto area = shoelaceArea;
    const auto coastDrawn = drawn({coast});
    ASSERT_EQ(coastDrawn.size(), 1u);
    const double cap = area(coastDrawn[0]);
    // The coast's point at 180° and the pole, in the plane.
    std::vector<double> xs{180, 0}, ys{70 * sign, 90 * sign};
    toPlane->transform(xs, ys);
    const double reach = std::hypot(xs[0] - xs[1], ys[0] - ys[1]);
    for (std::size_t first = 0; first < ring.size(); ++first) {
      SCOPED_TRACE(std::string(display) + " from point " + std::to_string(first));
      std::vector<Point> turned(ring.begin() + static_cast<std::ptrdiff_t>(first), ring.end());
      turned.insert(turned.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(first));
      turned.push_back(turned.front());
      const auto parts = drawn({turned});
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_NEAR(area(parts[0]) / cap, 1, 1e-9);
      std::size_t onTheSlit = 0;
      for (const Point& p : parts[0]) {
        // Along the meridian from the pole: on its line, from the pole on
        // and short of the coast (the coast at 0° lies on the line's other
        // side).
        const double along = ((p.x - xs[1]) * (xs[0] - xs[1]) + (p.y - ys[1]) * (ys[0] - ys[1])) / reach;
        const double off = std::abs((p.x - xs[1]) * (ys[0] - ys[1]) - (p.y - ys[1]) * (xs[0] - xs[1])) / reach;
        if (off < 1e-6 * reach && along > -1e-6 * reach && along < 0.999 * reach) ++onTheSlit;
      }
      EXPECT_EQ(onTheSlit, 0u);
    }
  }
}

// A ring on a polar plane with a point that has no place there (a
// conversion that failed) keeps every other point: the slits' removal read
// each step from that point as a turn back and dropped the ring's points
// after it one by one, and a band was drawn as nothing.
TEST(EarthCutTest, ARingOnAPolarPlaneKeepsItsPointsBesideOneWithNoPlace) {
  const auto source = CRS::fromUserInput("EPSG:4326"), shown = CRS::fromUserInput("EPSG:3031");
  ASSERT_TRUE(source && shown);
  const auto cut = EarthCut::make(*source, *shown);
  const auto toPlane = Reprojector::make(*source, *shown);
  ASSERT_TRUE(cut && toPlane);
  std::vector<Point> ring;
  for (int lon = 10; lon <= 40; lon += 5) ring.push_back({static_cast<double>(lon), -75});
  for (int lon = 40; lon >= 10; lon -= 5) ring.push_back({static_cast<double>(lon), -65});
  ring.push_back(ring.front());
  std::vector<double> xs, ys;
  for (const Point& p : ring) xs.push_back(p.x), ys.push_back(p.y);
  toPlane->transform(xs, ys);
  for (std::size_t noPlace = 1; noPlace + 1 < ring.size(); ++noPlace) {
    SCOPED_TRACE("no place at point " + std::to_string(noPlace));
    std::vector<Point> converted;
    for (std::size_t i = 0; i < ring.size(); ++i) converted.push_back({xs[i], ys[i]});
    converted[noPlace] = {NAN, NAN};
    const auto drawn = cut->within({converted}, true);
    ASSERT_EQ(drawn.size(), 1u);
    for (std::size_t i = 0; i < converted.size(); ++i) {
      if (i == noPlace) continue;
      const Point& p = converted[i];
      EXPECT_TRUE(std::any_of(drawn[0].begin(), drawn[0].end(), [&](const Point& q) { return q.x == p.x && q.y == p.y; }))
          << "point " << i;
    }
  }
}

// A feature stored in pieces either side of 180° (as files store
// Antarctica's halves), converted to a polar plane, has no edge there:
// its pieces are one ring holding both their areas, with no point inside
// the meridian side they shared, whichever order, direction and first
// point the pieces have, and however densely each gives its side.
KESTROW_PROPERTY(EarthCutProperty, APolarPlaneJoinsPiecesMeetingAt180Degrees, 40, ()) {
  const char* display = *rc::gen::element("EPSG:3031", "EPSG:3413", "EPSG:3995", "EPSG:3976");
  const double sign = std::string_view(display) == "EPSG:3031" || std::string_view(display) == "EPSG:3976" ? -1 : 1;
  const double eastReach = *rc::gen::inRange(1, 90), westReach = *rc::gen::inRange(1, 90);
  const double coast = *rc::gen::inRange(62, 85);
  // Up to the pole, or a band short of it.
  const double inner = *rc::gen::element(90.0, 88.0, coast + 2);
  const int eastSteps = *rc::gen::inRange(1, 6), westSteps = *rc::gen::inRange(1, 6);
  const bool westFirst = *rc::gen::arbitrary<bool>(), reversed = *rc::gen::arbitrary<bool>();
  const int firstPoint = *rc::gen::inRange(0, 4);
  RC_TAG(display);
  const auto source = CRS::fromUserInput("EPSG:4326"), shown = CRS::fromUserInput(display);
  RC_ASSERT(source && shown);
  const auto cut = EarthCut::make(*source, *shown);
  const auto toPlane = Reprojector::make(*source, *shown);
  RC_ASSERT(cut && toPlane);
  // A piece from the meridian at `side` (180 or −180) to `reach` degrees
  // off it, from the coast to the inner parallel, its side along the
  // meridian given in `steps` pieces.
  const auto piece = [&](double side, double reach, int steps) {
    const double off = side > 0 ? side - reach : side + reach;
    std::vector<Point> ring{{off, coast * sign}, {side, coast * sign}};
    for (int k = 1; k <= steps; ++k) ring.push_back({side, (coast + (inner - coast) * k / steps) * sign});
    ring.push_back({off, inner * sign});
    if (reversed) std::reverse(ring.begin(), ring.end());
    std::rotate(ring.begin(), ring.begin() + firstPoint % static_cast<int>(ring.size()), ring.end());
    ring.push_back(ring.front());
    return ring;
  };
  const auto drawn = [&](std::vector<std::vector<Point>> parts) { return ringsDrawn(*cut, *toPlane, std::move(parts)); };
  const auto area = shoelaceArea;
  const std::vector<Point> east = piece(180, eastReach, eastSteps), west = piece(-180, westReach, westSteps);
  const auto eastAlone = drawn({east}), westAlone = drawn({west});
  RC_ASSERT(eastAlone.size() == 1u);
  RC_ASSERT(westAlone.size() == 1u);
  const auto both = drawn(westFirst ? std::vector<std::vector<Point>>{west, east} : std::vector<std::vector<Point>>{east, west});
  RC_ASSERT(both.size() == 1u);
  const double whole = area(eastAlone[0]) + area(westAlone[0]);
  RC_ASSERT(std::fabs(area(both[0]) / whole - 1) < 1e-9);
  // The shared side, in the plane: from the inner parallel to the coast on
  // the 180° meridian; no point of the ring lies inside it.
  std::vector<double> xs{180, 180}, ys{inner * sign, coast * sign};
  toPlane->transform(xs, ys);
  const double reach = std::hypot(xs[1] - xs[0], ys[1] - ys[0]);
  for (const Point& p : both[0]) {
    const double along = ((p.x - xs[0]) * (xs[1] - xs[0]) + (p.y - ys[0]) * (ys[1] - ys[0])) / reach;
    const double off = std::abs((p.x - xs[0]) * (ys[1] - ys[0]) - (p.y - ys[0]) * (xs[1] - xs[0])) / reach;
    const double hair = 1e-6 * reach;
    RC_ASSERT(!(off < hair && along > hair && along < reach - hair));
  }
  // A run's map takes the feature's polygons, each cut on its own: joined
  // first, they are the same one area.
  const std::vector<EarthCut::Polygon> halves =
      westFirst ? std::vector<EarthCut::Polygon>{{west}, {east}} : std::vector<EarthCut::Polygon>{{east}, {west}};
  std::vector<std::vector<Point>> outlines;
  for (const EarthCut::Polygon& polygon : cut->joinedRoundThePole(halves)) {
    for (const EarthCut::Polygon& piece : cut->cutPolygon(polygon)) outlines.push_back(piece.front());
  }
  RC_ASSERT(outlines.size() == 1u);
  const auto outline = drawn(outlines);
  RC_ASSERT(outline.size() == 1u);
  RC_ASSERT(std::fabs(area(outline[0]) / whole - 1) < 1e-9);
}

// Areas stored either side of 180° (two features, or one feature's two
// pieces), in degrees, Web Mercator, Robinson or Mollweide, shown in a
// world system, one centred on 180° and a polar one: an area's outline runs
// along every edge of its drawn rings but those along 180°, where the world
// was cut and no land ends, and no drawn step spans half the system's width.
struct OutlineCase {
  std::string source, display;
  double south = 0, north = 10, eastReach = 1, westReach = 1;
  int sideSteps = 1;
  bool oneFeature = false, reversed = false;
};

std::ostream& operator<<(std::ostream& os, const OutlineCase& c) {
  return os << c.source << " shown in " << c.display << " south " << c.south << " north " << c.north << " east reach "
            << c.eastReach << " west reach " << c.westReach << " side steps " << c.sideSteps
            << (c.oneFeature ? " one feature" : " two features") << (c.reversed ? " reversed" : "");
}

// Returns the rings drawn, for the table of cases to count.
std::size_t expectAnOutlineAlongEveryEdgeButThoseAlong180(const OutlineCase& c) {
  const std::string& source = c.source;
  const std::string& display = c.display;
  const double south = c.south, north = c.north, eastReach = c.eastReach, westReach = c.westReach;
  const int sideSteps = c.sideSteps;
  const bool oneFeature = c.oneFeature, reversed = c.reversed;
  const auto degrees = CRS::fromUserInput("EPSG:4326"), stored = CRS::fromUserInput(source),
             shown = CRS::fromUserInput(display);
  RC_ASSERT(degrees && stored && shown);
  // A box from the meridian at `side` (180 or -180) `reach` degrees off it,
  // a point every degree, its side along the meridian in `sideSteps`.
  const auto piece = [&](double side, double reach) {
    const double off = side > 0 ? side - reach : side + reach;
    std::vector<Point> ring;
    const auto along = [&](double x0, double y0, double x1, double y1, int steps) {
      for (int k = 0; k < steps; ++k) ring.push_back({x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps});
    };
    along(off, south, side, south, static_cast<int>(reach));
    along(side, south, side, north, sideSteps);
    along(side, north, off, north, static_cast<int>(reach));
    along(off, north, off, south, static_cast<int>(std::ceil(north - south)));
    ring.push_back(ring.front());
    if (reversed) std::reverse(ring.begin(), ring.end());
    std::ostringstream text;
    if (source == "EPSG:4326") {
      text.precision(17);
    } else {
      text << std::fixed << std::setprecision(6);
      const auto to = Reprojector::make(*degrees, *stored);
      RC_ASSERT(to != nullptr);
      std::vector<double> xs, ys;
      for (const Point& p : ring) xs.push_back(p.x), ys.push_back(p.y);
      to->transform(xs, ys);
      for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = {xs[i], ys[i]};
    }
    for (std::size_t i = 0; i < ring.size(); ++i) text << (i ? "," : "") << "[" << ring[i].x << "," << ring[i].y << "]";
    return "[[" + text.str() + "]]";
  };
  const std::string east = piece(180, eastReach), west = piece(-180, westReach);
  const std::string features =
      oneFeature ? R"({"type":"Feature","properties":{"id":1},"geometry":{"type":"MultiPolygon","coordinates":[)" + east +
                       "," + west + "]}}"
                 : R"({"type":"Feature","properties":{"id":1},"geometry":{"type":"Polygon","coordinates":)" + east +
                       R"(}},{"type":"Feature","properties":{"id":2},"geometry":{"type":"Polygon","coordinates":)" + west + "}}";
  TempDir dir;
  const fs::path file = dir / "either_side.geojson";
  testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" + source +
                               R"("}},"features":[)" + features + "]}");
  const auto layer = DataSource::loadVector(file, std::nullopt, shown);
  RC_ASSERT(layer != nullptr);
  const auto back = Reprojector::make(*shown, *degrees);
  const std::optional<Rect> area = areaOfUse(*shown);
  RC_ASSERT(area.has_value());
  const auto inDegrees = [&](const std::vector<Point>& line) {
    std::vector<double> xs, ys;
    for (const Point& p : line) xs.push_back(p.x), ys.push_back(p.y);
    if (back) back->transform(xs, ys);
    std::vector<Point> out;
    for (std::size_t i = 0; i < xs.size(); ++i) out.push_back({xs[i], ys[i]});
    return out;
  };
  // The edge's two ends on 180°, within what a plane's edge converts back by.
  const auto on180 = [](const Point& p) { return std::isfinite(p.x) && std::fabs(std::remainder(p.x - 180, 360.0)) <= 3e-3; };
  const auto along180 = [&](const Point& a, const Point& b) {
    return on180(a) && on180(b) && std::fabs(a.y - b.y) > 1e-9;
  };
  std::size_t drawnRings = 0;
  for (const Feature& feature : layer->vector()->features()) {
    double kept = 0, outlined = 0;
    for (std::vector<Point> ring : feature.parts) {
      if (ring.size() < 2) continue;
      ++drawnRings;
      if (!(ring.front() == ring.back())) ring.push_back(ring.front());
      const std::vector<Point> d = inDegrees(ring);
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        RC_ASSERT(std::fabs(ring[i + 1].x - ring[i].x) <= area->width / 2);
        if (!along180(d[i], d[i + 1])) kept += std::hypot(ring[i + 1].x - ring[i].x, ring[i + 1].y - ring[i].y);
      }
    }
    const std::vector<std::vector<Point>> lines = feature.outline.value_or(feature.parts);
    for (std::vector<Point> line : lines) {
      if (!feature.outline && !line.empty() && !(line.front() == line.back())) line.push_back(line.front());
      const std::vector<Point> d = inDegrees(line);
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        RC_ASSERT(!along180(d[i], d[i + 1]));
        RC_ASSERT(std::fabs(line[i + 1].x - line[i].x) <= area->width / 2);
        outlined += std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y);
      }
    }
    RC_ASSERT(std::fabs(outlined - kept) <= 1e-9 * std::max(1.0, kept));
  }
  RC_TAG(drawnRings > 0 ? "drawn" : "none drawn");
  return drawnRings;
}

KESTROW_PROPERTY(EarthCutProperty, AnOutlineRunsAlongEveryEdgeButThoseAlong180Degrees, 40, ()) {
  OutlineCase c;
  c.source = *rc::gen::element<std::string>("EPSG:4326", "EPSG:3857", "ESRI:54030", "ESRI:54009");
  c.display = *rc::gen::element<std::string>("EPSG:3832", "EPSG:3857", "EPSG:4326", "EPSG:3413", "EPSG:3031");
  c.south = *rc::gen::inRange(-80, 70) + *rc::gen::inRange(0, 4) / 4.0;
  if (c.display == "EPSG:3413") c.south = 55 + *rc::gen::inRange(0, 25);
  if (c.display == "EPSG:3031") c.south = -85 + *rc::gen::inRange(0, 25);
  const double height = *rc::gen::inRange(1, 10) + *rc::gen::inRange(0, 4) / 4.0;
  c.north = std::min(89.0, c.south + height);
  c.eastReach = *rc::gen::inRange(1, 40);
  c.westReach = *rc::gen::inRange(1, 40);
  c.sideSteps = *rc::gen::inRange(1, 5);
  c.oneFeature = *rc::gen::arbitrary<bool>();
  c.reversed = *rc::gen::arbitrary<bool>();
  RC_TAG(c.source, c.display);
  expectAnOutlineAlongEveryEdgeButThoseAlong180(c);
}

// The property's shrunk cases: Mollweide boxes either side of 180° whose
// north edge lies on the polar display's 60th parallel, where its area
// begins. Cut to the area, each left the parallel out and back, converted a
// hair across it: a ring that enclosed nothing and lost points where it
// turned back, beside an outline along the whole parallel. Such boxes are
// drawn nowhere; the same boxes reaching past the parallel are drawn.
TEST(EarthCutTest, BoxesMeetingAPolarAreaOnlyAlongItsParallelAreOutlinedAsTheyAreDrawn) {
  const std::vector<std::pair<OutlineCase, std::size_t>> cases{
      {{.source = "ESRI:54009", .display = "EPSG:3413", .south = 57, .north = 60, .eastReach = 1, .westReach = 3}, 0},
      {{.source = "ESRI:54009", .display = "EPSG:3413", .south = 58, .north = 60, .eastReach = 1, .westReach = 3}, 0},
      {{.source = "EPSG:4326", .display = "EPSG:3413", .south = 57, .north = 60, .eastReach = 7, .westReach = 7}, 0},
      {{.source = "ESRI:54009", .display = "EPSG:3413", .south = 57, .north = 63, .eastReach = 1, .westReach = 3}, 2},
      {{.source = "EPSG:4326", .display = "EPSG:3413", .south = 57, .north = 63, .eastReach = 7, .westReach = 7}, 2},
  };
  for (const auto& [box, rings] : cases) {
    SCOPED_TRACE(::testing::PrintToString(box));
    try {
      EXPECT_EQ(expectAnOutlineAlongEveryEdgeButThoseAlong180(box), rings);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << result.description;
    }
  }
}


// How a box in degrees meets a display system's area of use as PROJ states
// it (west to east, round the world where east < west): left out where the
// two share no area, whole where the box lies inside, cut otherwise.
enum class Met { whole, cut, left };

Met metBy(double west, double south, double east, double north, const OGRSpatialReference& display) {
  double aw = 0, as = 0, ae = 0, an = 0;
  const char* name = nullptr;
  if (!display.GetAreaOfUse(&aw, &as, &ae, &an, &name)) return Met::whole;
  const double latitudes = std::min(north, an) - std::max(south, as);
  const bool latitudesWhole = south >= as && north <= an;
  if (ae <= aw) ae += 360;
  double overlap = 0;
  for (int turn = -3; turn <= 3; ++turn) {
    overlap += std::max(0.0, std::min(east, ae + 360 * turn) - std::max(west, aw + 360 * turn));
  }
  const bool roundTheWorld = ae - aw >= 360;
  if (latitudes <= 0 || (!roundTheWorld && overlap <= 0)) return Met::left;
  return latitudesWhole && (roundTheWorld || overlap >= east - west) ? Met::whole : Met::cut;
}

// Boxes of every reach across every part of the Earth, their edges half a
// degree off whole degrees so that none lies along an area's edge; shown in
// world, Pacific, polar and geographic systems. The counts a layer's note
// gives are the features the drawing leaves out and those it draws cut: a
// feature is drawn nowhere exactly when it meets the area nowhere, and cut
// exactly when part of it lies beyond the area.
KESTROW_PROPERTY(EarthCutProperty, TheNotesCountsAreTheFeaturesLeftOutAndThoseCut, 60, ()) {
  const std::string display = *rc::gen::element<std::string>("EPSG:3832", "EPSG:3857", "EPSG:3031", "EPSG:4326",
                                                               "ESRI:54030");
  const bool lines = *rc::gen::arbitrary<bool>();
  const int count = *rc::gen::inRange(1, 9);
  struct Box {
    double west, south, east, north;
  };
  std::vector<Box> boxes;
  for (int i = 0; i < count; ++i) {
    const double west = *rc::gen::inRange(-180, 180) + 0.5, south = *rc::gen::inRange(-90, 89) + 0.5;
    const double east = west + *rc::gen::inRange(1, 151), north = std::min(89.5, south + *rc::gen::inRange(1, 41));
    boxes.push_back({west, south, east, north});
  }
  RC_TAG(display);
  TempDir dir;
  std::ostringstream features;
  features.precision(17);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    LayerCase c;
    c.west = b.west;
    c.south = b.south;
    c.width = b.east - b.west;
    c.height = b.north - b.south;
    std::ostringstream coords;
    coords.precision(17);
    const std::vector<Point> ring = outline(c);
    for (std::size_t k = 0; k < ring.size(); ++k) coords << (k ? "," : "") << "[" << ring[k].x << "," << ring[k].y << "]";
    features << (i ? "," : "") << R"({"type":"Feature","properties":{"id":)" << i << R"(},"geometry":)"
             << (lines ? R"({"type":"LineString","coordinates":[)" + coords.str() + "]}"
                       : R"({"type":"Polygon","coordinates":[[)" + coords.str() + "]]}")
             << "}";
  }
  // A system shown in itself is not converted: a layer in another
  // geographic system stands for one.
  const std::string source = display == "EPSG:4326" ? "EPSG:4269" : "EPSG:4326";
  const fs::path file = dir / "boxes.geojson";
  testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" + source +
                               R"("}},"features":[)" + features.str() + "]}");
  const auto shown = CRS::fromUserInput(display);
  RC_ASSERT(shown.has_value());
  OGRSpatialReference srs;
  RC_ASSERT(srs.SetFromUserInput(display.c_str()) == OGRERR_NONE);
  const auto layer = DataSource::loadVector(file, std::nullopt, shown);
  const auto& drawn = layer->vector()->features();
  RC_ASSERT(drawn.size() == boxes.size());
  std::size_t left = 0, cut = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Met met = metBy(boxes[i].west, boxes[i].south, boxes[i].east, boxes[i].north, srs);
    RC_ASSERT(drawn[i].parts.empty() == (met == Met::left));
    left += met == Met::left;
    cut += met == Met::cut;
  }
  RC_ASSERT(layer->vector()->offTheEarth == left);
  RC_ASSERT(layer->vector()->cutAtTheEdge == cut);
}

// A box west of 180° stored in a world plane whose edge is 180° (Robinson,
// Mollweide), placed to the micrometre as files write it, keeps each of its
// four corners where a display with its seam elsewhere cuts it: the corner
// on 180° came back from the cut at -180°, which PROJ put on the plane's
// east edge, a hair past it, and the drawing lost it.
TEST(EarthCutTest, ABoxWestOf180DegreesInAWorldPlaneKeepsItsCorners) {
  struct Case {
    const char* source;
    const char* display;
    double south, north, reach;
  };
  const std::vector<Case> cases{
      {"ESRI:54009", "EPSG:3832", -60, -59, 1},  // The outline property's shrunk case.
      {"ESRI:54009", "EPSG:3832", -57, -56, 2},
      {"ESRI:54030", "EPSG:3832", -60, -59, 1},
      {"ESRI:54030", "EPSG:3832", 10, 20, 5},
      {"ESRI:54009", "EPSG:3857", 40, 45, 3},
  };
  const auto degrees = CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(degrees);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " in " + c.display + " from " + std::to_string(c.south));
    const auto stored = CRS::fromUserInput(c.source), shown = CRS::fromUserInput(c.display);
    ASSERT_TRUE(stored && shown);
    const std::vector<Point> corners{{-180 + c.reach, c.south}, {-180, c.south}, {-180, c.north}, {-180 + c.reach, c.north}};
    std::vector<double> xs, ys;
    for (const Point& p : corners) xs.push_back(p.x), ys.push_back(p.y);
    xs.push_back(corners[0].x), ys.push_back(corners[0].y);
    Reprojector::make(*degrees, *stored)->transform(xs, ys);
    std::ostringstream ring;
    ring << std::fixed << std::setprecision(6);
    for (std::size_t i = 0; i < xs.size(); ++i) ring << (i ? "," : "") << "[" << xs[i] << "," << ys[i] << "]";
    TempDir dir;
    const fs::path file = dir / "west.geojson";
    testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" +
                                 std::string(c.source) +
                                 R"("}},"features":[{"type":"Feature","properties":{"id":1},"geometry":{"type":"Polygon","coordinates":[[)" +
                                 ring.str() + "]]}}]}");
    const auto layer = DataSource::loadVector(file, std::nullopt, shown);
    ASSERT_TRUE(layer);
    const auto& parts = layer->vector()->features().at(0).parts;
    ASSERT_EQ(parts.size(), 1u);
    std::vector<double> dx, dy;
    for (const Point& p : parts[0]) dx.push_back(p.x), dy.push_back(p.y);
    Reprojector::make(*shown, *degrees)->transform(dx, dy);
    for (const Point& corner : corners) {
      // A corner on 180° is drawn a hair on its own side of it; Robinson's
      // inverse is a hair off in latitude.
      const bool held = std::any_of(dx.begin(), dx.begin() + static_cast<std::ptrdiff_t>(dx.size()), [&](const double& x) {
        const std::size_t k = static_cast<std::size_t>(&x - dx.data());
        return std::fabs(std::remainder(x - corner.x, 360.0)) < 1e-3 && std::fabs(dy[k] - corner.y) < 1e-3;
      });
      EXPECT_TRUE(held) << corner.x << " " << corner.y;
    }
  }
}

// Boxes either side of 180° stored in Robinson or Mollweide and cut by the
// Pacific Mercator's southern parallel (60°S), the outline property's
// shrunk cases: each feature's outline runs the length of its drawn ring
// less its side along 180°. Robinson's inverse put the cut's points a few
// metres beyond the parallel, where the ring was clipped a sliver short and
// the outline's line along it lost; a Mollweide corner on -180° was lost.
TEST(EarthCutTest, AWorldPlanesBoxesCutAtAParallelAreOutlinedAlongTheirCut) {
  struct Case {
    const char* source;
    double south, north;
  };
  const std::vector<Case> cases{{"ESRI:54030", -62, -59.75}, {"ESRI:54009", -60, -59}, {"ESRI:54030", -61, -58}};
  const auto degrees = CRS::fromUserInput("EPSG:4326"), shown = CRS::fromUserInput("EPSG:3832");
  ASSERT_TRUE(degrees && shown);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " from " + std::to_string(c.south));
    const auto stored = CRS::fromUserInput(c.source);
    ASSERT_TRUE(stored);
    std::string features;
    for (const double side : {180.0, -180.0}) {
      const double off = side > 0 ? 179 : -179;
      std::vector<double> xs{off, side, side, off, off}, ys{c.south, c.south, c.north, c.north, c.south};
      Reprojector::make(*degrees, *stored)->transform(xs, ys);
      std::ostringstream ring;
      ring << std::fixed << std::setprecision(6);
      for (std::size_t i = 0; i < xs.size(); ++i) ring << (i ? "," : "") << "[" << xs[i] << "," << ys[i] << "]";
      features += std::string(features.empty() ? "" : ",") +
                  R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[)" + ring.str() +
                  "]]}}";
    }
    TempDir dir;
    const fs::path file = dir / "sides.geojson";
    testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" +
                                 std::string(c.source) + R"("}},"features":[)" + features + "]}");
    const auto layer = DataSource::loadVector(file, std::nullopt, shown);
    ASSERT_TRUE(layer);
    const auto back = Reprojector::make(*shown, *degrees);
    const auto on180 = [&](Point a) {
      std::vector<double> x{a.x}, y{a.y};
      back->transform(x, y);
      return std::fabs(std::remainder(x[0] - 180, 360.0)) <= 3e-3;
    };
    for (const Feature& feature : layer->vector()->features()) {
      ASSERT_EQ(feature.parts.size(), 1u);
      ASSERT_TRUE(feature.outline.has_value());
      std::vector<Point> ring = feature.parts[0];
      if (!(ring.front() == ring.back())) ring.push_back(ring.front());
      double kept = 0, outlined = 0;
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        if (!(on180(ring[i]) && on180(ring[i + 1])))
          kept += std::hypot(ring[i + 1].x - ring[i].x, ring[i + 1].y - ring[i].y);
      }
      for (const auto& line : *feature.outline) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
          outlined += std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y);
      }
      EXPECT_NEAR(outlined, kept, 1e-9 * kept);
    }
  }
}

// A feature inside the system's area is the feature the file holds.
TEST(EarthCutTest, AFeatureInsideTheAreaKeepsItsPoints) {
  const auto source = CRS::fromUserInput("EPSG:4326");
  // NAD27 in degrees stands for a geographic system whose area crosses the
  // date line.
  for (int display : {3857, 8857, 5070, 4267}) {
    const auto shown = CRS::fromUserInput("EPSG:" + std::to_string(display));
    ASSERT_TRUE(source && shown);
    const auto cut = EarthCut::make(*source, *shown);
    ASSERT_TRUE(cut) << display;
    const std::vector<std::vector<Point>> parts{{{-100, 30}, {-95, 30}, {-95, 35}, {-100, 30}}};
    EXPECT_EQ(cut->cut(parts, true), parts) << display;
  }
}

// Greenland (73°W to 12°W) on the Pacific's Mercator, whose sides meet at
// 30°W: two pieces, one on each side, neither across the map.
TEST(EarthCutTest, ThePacificMercatorCutsAtItsSeamAndItsArea) {
  const auto source = CRS::fromUserInput("EPSG:4326");
  const auto shown = CRS::fromUserInput("EPSG:3832");
  ASSERT_TRUE(source && shown);
  const auto cut = EarthCut::make(*source, *shown);
  ASSERT_TRUE(cut);
  // The area PROJ states: 60°S to 66.67°N, 98.69°E eastwards to 68°W.
  EXPECT_NEAR(cut->south(), -60, 1e-9);
  EXPECT_NEAR(cut->north(), 66.67, 1e-9);
  ASSERT_EQ(cut->windows().size(), 1U);
  EXPECT_NEAR(cut->windows()[0].west, 98.69, 1e-9);
  EXPECT_NEAR(cut->windows()[0].east, 292, 1e-9);
  // Web Mercator ends at its latitude limit, 85.06°, and at 180°.
  const auto web = EarthCut::make(*source, *CRS::fromUserInput("EPSG:3857"));
  ASSERT_TRUE(web);
  EXPECT_NEAR(web->south(), -85.06, 1e-9);
  ASSERT_EQ(web->windows().size(), 1U);
  EXPECT_NEAR(web->windows()[0].west, -180, 1e-6);
  EXPECT_NEAR(web->windows()[0].east, 180, 1e-6);
  EXPECT_LT(web->windows()[0].east, 180);
}

// A polar display's area ends at a parallel (60° S for 3031): a coast that
// reaches past it is cut along that parallel, a point every degree, not
// along the chord between the places where it crosses.
TEST(EarthCutTest, ACoastReachingPastAPolarAreaIsCutAlongItsParallel) {
  const auto source = CRS::fromUserInput("EPSG:4326"), shown = CRS::fromUserInput("EPSG:3031");
  ASSERT_TRUE(source && shown);
  const auto cut = EarthCut::make(*source, *shown);
  const auto toPlane = Reprojector::make(*source, *shown);
  ASSERT_TRUE(cut && toPlane);
  std::vector<double> edgeX{0}, edgeY{-60};
  toPlane->transform(edgeX, edgeY);
  const double edge = std::hypot(edgeX[0], edgeY[0]);
  // The coast's bulge: one point (90° E) or three (85–95° E) past 60° S.
  for (const auto& [bulge, width] : std::vector<std::pair<double, int>>{{-57, 0}, {-50, 0}, {-45, 5}}) {
    SCOPED_TRACE("bulge to " + std::to_string(bulge));
    std::vector<Point> ring;
    for (int lon = -180; lon <= 180; lon += 5)
      ring.push_back({static_cast<double>(lon), std::abs(lon - 90) <= width ? bulge : -70.0});
    ring.push_back({180, -90});
    ring.push_back({-180, -90});
    ring.push_back(ring.front());
    std::vector<std::vector<Point>> parts = cut->cut({ring}, true);
    for (auto& part : parts) {
      std::vector<double> xs, ys;
      for (const Point& p : part) xs.push_back(p.x), ys.push_back(p.y);
      toPlane->transform(xs, ys);
      for (std::size_t i = 0; i < part.size(); ++i) part[i] = {xs[i], ys[i]};
    }
    parts = cut->within(parts, true);
    ASSERT_EQ(parts.size(), 1U);
    std::size_t onTheParallel = 0;
    double widest = 0;
    const std::vector<Point>& drawn = parts[0];
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const Point& a = drawn[i];
      const Point& b = drawn[(i + 1) % drawn.size()];
      EXPECT_LE(std::hypot(a.x, a.y), edge * (1 + 1e-9));
      const bool aOn = std::abs(std::hypot(a.x, a.y) / edge - 1) < 1e-6;
      const bool bOn = std::abs(std::hypot(b.x, b.y) / edge - 1) < 1e-6;
      onTheParallel += aOn;
      // Between two points of the parallel, the angle at the pole.
      if (aOn && bOn) widest = std::max(widest, std::abs(std::remainder(std::atan2(b.y, b.x) - std::atan2(a.y, a.x), 2 * M_PI)));
    }
    EXPECT_GE(onTheParallel, 3U);
    EXPECT_LE(widest * 180 / M_PI, 1.0 + 1e-6);
  }
}

// A layer stored in a world system, as ogr2ogr converts a file in degrees
// into one (each point on its own, a longitude past 180° wrapped to the
// plane's other side) or, `inTheirTurns`, unwrapped (each point past the
// plane's edge by the turns of its parallel its longitude is past 180°),
// shown in that system and in others.
struct StoredCase {
  bool lines = false;
  double west = 0, south = 0, width = 10, height = 10;
  std::string stored = "EPSG:3857";
  std::string display = "EPSG:3857";
  bool inTheirTurns = false;
};

std::ostream& operator<<(std::ostream& os, const StoredCase& c) {
  return os << (c.lines ? "lines" : "polygons") << " west " << c.west << " south " << c.south << " " << c.width << "x"
            << c.height << " stored in " << c.stored << (c.inTheirTurns ? " unwrapped" : "") << " shown in "
            << c.display;
}

// World planes centred on another meridian, given by their text alone: no
// register entry states an area of use for them.
const std::array<std::string, 3> kCentredElsewhere{"+proj=robin +lon_0=180", "+proj=moll +lon_0=150",
                                                   "+proj=eqearth +lon_0=-150"};

// Displays given by their text alone that are no world plane, each centred
// where a world plane's edge is: no register entry states an area of use
// for them either, and no edge bounds their maps.
const std::array<std::string, 3> kWithoutAnEdge{"+proj=tmerc +lon_0=178", "+proj=aea +lat_1=-25 +lat_2=-10 +lon_0=180",
                                                "+proj=stere +lat_0=-90 +lon_0=180"};

// The rectangle the whole Earth is drawn within in a display with no edge:
// its image of a point every degree of longitude and every half degree of
// latitude, short of the poles (a polar plane puts the other at infinity).
Rect wholeEarthIn(const std::string& display) {
  static std::mutex lock;
  static std::map<std::string, Rect> known;
  const std::lock_guard<std::mutex> guard(lock);
  if (const auto it = known.find(display); it != known.end()) return it->second;
  const auto to = Reprojector::make(*CRS::fromUserInput("EPSG:4326"), *CRS::fromUserInput(display));
  RC_ASSERT(to != nullptr);
  std::vector<double> xs, ys;
  for (int i = 0; i <= 360; ++i) {
    for (int j = 0; j < 360; ++j) {
      xs.push_back(-180 + i);
      ys.push_back(-89.75 + 0.5 * j);
    }
  }
  to->transform(xs, ys);
  Bounds b;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (std::isfinite(xs[i]) && std::isfinite(ys[i])) b.add(xs[i], ys[i]);
  }
  return known.emplace(display, b.rect()).first->second;
}

// The rectangle a display's map is drawn within: its area of use's, or, for
// a world plane that states none, its whole map's; for a display with no
// edge, the whole Earth's.
std::optional<Rect> mapOf(const std::string& display) {
  const auto crs = CRS::fromUserInput(display);
  if (!crs) return std::nullopt;
  if (std::optional<Rect> area = areaOfUse(*crs)) return area;
  if (std::find(kWithoutAnEdge.begin(), kWithoutAnEdge.end(), display) != kWithoutAnEdge.end()) return wholeEarthIn(display);
  const std::optional<MapDisplay::Seam> seam = MapDisplay::seamOf(*crs);
  const auto to = Reprojector::make(*CRS::fromUserInput("EPSG:4326"), *crs);
  if (!seam || !to) return std::nullopt;
  // Its edges run beside the seam, from pole to pole.
  std::vector<double> xs, ys;
  for (int k = 0; k <= 1800; ++k) {
    for (const double side : {-1.0, 1.0}) {
      xs.push_back(seam->meridian + side * (180 - 1e-9));
      ys.push_back(-90 + 0.1 * k);
    }
  }
  to->transform(xs, ys);
  Bounds b;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (std::isfinite(xs[i]) && std::isfinite(ys[i])) b.add(xs[i], ys[i]);
  }
  return b.rect();
}

rc::Gen<StoredCase> storedCases() {
  return rc::gen::apply(
      [](bool lines, int west, int south, int width, int height, const std::string& stored, const std::string& display,
         bool inTheirTurns, bool onWholeParallels) {
        StoredCase c;
        c.lines = lines;
        c.inTheirTurns = inTheirTurns;
        // Off the whole degrees an area's parallels and a seam lie on, where
        // a conversion's rounding alone puts an edge on one side or the other.
        // A world plane's area has no parallel but its poles: there a box may
        // lie on whole parallels, where Robinson's inverse is least exact
        // (the nodes of its table), and the cut's points along the seam with it.
        const std::string& shown = display.empty() ? stored : display;
        const bool worldPlane = shown == "ESRI:54030" || shown == "ESRI:54009" || shown == "EPSG:8857" ||
                                std::find(kCentredElsewhere.begin(), kCentredElsewhere.end(), shown) !=
                                    kCentredElsewhere.end();
        c.west = west + 0.25;
        c.south = south + (worldPlane && onWholeParallels ? 0.0 : 0.25);
        c.width = width;
        // Mercator has no place for a pole: short of one, as a file stores it.
        c.height = std::min(height, 89 - south);
        c.stored = stored;
        c.display = display.empty() ? stored : display;
        // A display with no edge is drawn where it is accurate, within some
        // 60° of its centre (170° to 180°), across the world planes' edge; far
        // out a transverse Mercator's scale grows without bound, and a
        // conversion's rounding with it.
        if (std::find(kWithoutAnEdge.begin(), kWithoutAnEdge.end(), c.display) != kWithoutAnEdge.end()) {
          c.west = 120.25 + (west + 200) % 60;
          c.width = 1 + width % 60;
        }
        return c;
      },
      rc::gen::arbitrary<bool>(), rc::gen::inRange(-200, 360), rc::gen::inRange(-89, 88), rc::gen::inRange(1, 300),
      rc::gen::inRange(1, 90), rc::gen::element<std::string>("EPSG:3857", "ESRI:54030", "ESRI:54009"),
      rc::gen::element<std::string>("", "", "EPSG:4326", "EPSG:3857", "ESRI:54030", "ESRI:54009", "EPSG:8857",
                                    "EPSG:3832", "EPSG:3031", kCentredElsewhere[0], kCentredElsewhere[1],
                                    kCentredElsewhere[2], kWithoutAnEdge[0], kWithoutAnEdge[1], kWithoutAnEdge[2]),
      rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>());
}

// Places in degrees as a world plane `crs` stores them, on its map or, where
// `inTheirTurns`, each in the turn its longitude is written in: along a
// parallel of these planes x runs evenly with longitude, a turn twice the
// step from 90° W to 90° E.
std::vector<Point> storedPlaces(const std::vector<Point>& places, const std::string& crs, bool inTheirTurns) {
  const auto toStored = Reprojector::make(*CRS::fromUserInput("EPSG:4326"), *CRS::fromUserInput(crs));
  RC_ASSERT(toStored != nullptr);
  std::vector<double> xs, ys, turns, quarterX, quarterY;
  for (const Point& p : places) {
    const double onTheMap = std::remainder(p.x, 360.0);
    xs.push_back(onTheMap);
    ys.push_back(p.y);
    turns.push_back(inTheirTurns ? std::round((p.x - onTheMap) / 360) : 0);
    quarterX.insert(quarterX.end(), {-90, 90});
    quarterY.insert(quarterY.end(), {p.y, p.y});
  }
  toStored->transform(xs, ys);
  toStored->transform(quarterX, quarterY);
  std::vector<Point> out;
  for (std::size_t i = 0; i < xs.size(); ++i)
    out.push_back(Point{xs[i] + turns[i] * 2 * (quarterX[2 * i + 1] - quarterX[2 * i]), ys[i]});
  return out;
}

// The case's box (a point every 2°) as a file in `crs` stores it.
fs::path storedBox(const TempDir& dir, const StoredCase& c, const std::string& crs) {
  LayerCase box;
  box.west = c.west;
  box.south = c.south;
  box.width = c.width;
  box.height = c.height;
  const std::vector<Point> ring = outline(box);
  std::vector<double> xs, ys;
  for (const Point& p : ring) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  if (crs != "EPSG:4326" && crs != "EPSG:4269") {
    std::vector<Point> places;
    for (std::size_t i = 0; i < xs.size(); ++i) places.push_back(Point{xs[i], ys[i]});
    xs.clear();
    ys.clear();
    for (const Point& p : storedPlaces(places, crs, c.inTheirTurns)) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
  }
  std::ostringstream coords;
  coords.precision(17);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    RC_ASSERT(std::isfinite(xs[i]) && std::isfinite(ys[i]));
    coords << (i ? "," : "") << "[" << xs[i] << "," << ys[i] << "]";
  }
  const std::string geometry = c.lines ? R"({"type":"LineString","coordinates":[)" + coords.str() + "]}"
                                       : R"({"type":"Polygon","coordinates":[[)" + coords.str() + "]]}";
  const fs::path file = dir / (crs.substr(5) + ".geojson");
  testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" + crs +
                               R"("}},"features":[{"type":"Feature","properties":{"id":1},"geometry":)" + geometry + "}]}");
  return file;
}

// Each part's box.
std::vector<Rect> partBoxes(const Feature& feature) {
  std::vector<Rect> out;
  for (const auto& part : feature.parts) {
    Bounds b;
    for (const Point& p : part) b.add(p.x, p.y);
    out.push_back(b.rect());
  }
  return out;
}

// Drawn in any display, the stored layer is the shape the same box in
// degrees is: the same pieces, within a conversion's rounding (the cut
// keeps a plane's pieces a ten-thousandth of a degree inside its seam), and
// the same counts of features cut at the area's edge and left out; each
// piece on the Earth the display shows, no step across half its map.
void expectAStoredLayerShapedAsInDegrees(const StoredCase& c) {
  TempDir dir;
  const auto display = CRS::fromUserInput(c.display);
  RC_ASSERT(display.has_value());
  const auto stored = DataSource::loadVector(storedBox(dir, c, c.stored), std::nullopt, display);
  // Degrees shown in themselves are read as they stand: another datum's stand for them.
  const auto degrees = DataSource::loadVector(storedBox(dir, c, c.display == "EPSG:4326" ? "EPSG:4269" : "EPSG:4326"),
                                              std::nullopt, display);
  RC_ASSERT(stored && degrees);
  const std::optional<Rect> area = mapOf(c.display);
  RC_ASSERT(area.has_value());
  const auto& drawn = stored->vector()->features();
  RC_ASSERT(drawn.size() == 1U);
  const double slack = 1e-9 * (area->width + area->height);
  // No edge bounds a map that has none, nor half its width a step.
  const bool edged = std::find(kWithoutAnEdge.begin(), kWithoutAnEdge.end(), c.display) == kWithoutAnEdge.end();
  for (const auto& part : drawn[0].parts) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      const Point& p = part[i];
      RC_ASSERT(std::isfinite(p.x) && std::isfinite(p.y));
      if (!edged) continue;
      RC_ASSERT(p.x >= area->minX() - slack && p.x <= area->maxX() + slack);
      RC_ASSERT(p.y >= area->minY() - slack && p.y <= area->maxY() + slack);
      if (i > 0) RC_ASSERT(std::fabs(p.x - part[i - 1].x) <= area->width / 2);
    }
  }
  const std::vector<Rect> got = partBoxes(drawn[0]), want = partBoxes(degrees->vector()->features()[0]);
  RC_ASSERT(got.size() == want.size());
  // Each piece is one of the degrees' pieces (two may share their west end).
  const double rounding = 1e-5 * (area->width + area->height);
  std::vector<bool> matched(want.size(), false);
  for (const Rect& g : got) {
    bool found = false;
    for (std::size_t k = 0; k < want.size() && !found; ++k) {
      const Rect& w = want[k];
      found = !matched[k] && std::fabs(g.minX() - w.minX()) <= rounding && std::fabs(g.maxX() - w.maxX()) <= rounding &&
              std::fabs(g.minY() - w.minY()) <= rounding && std::fabs(g.maxY() - w.maxY()) <= rounding;
      if (found) matched[k] = true;
    }
    RC_ASSERT(found);
  }
  RC_ASSERT(stored->vector()->cutAtTheEdge == degrees->vector()->cutAtTheEdge);
  RC_ASSERT(stored->vector()->offTheEarth == degrees->vector()->offTheEarth);
}

KESTROW_PROPERTY(EarthCutProperty, ALayerStoredInAWorldSystemIsTheShapeItIsInDegrees, 60, ()) {
  const StoredCase c = *storedCases();
  RC_TAG(c.stored, c.display);
  expectAStoredLayerShapedAsInDegrees(c);
}

// The new user's dateline boxes, stored in Web Mercator and Robinson as
// ogr2ogr stores them, shown in themselves: a box up to 88° N, past
// Mercator's parallels, was drawn as stored and uncounted. (And the
// property's case of a line whose two pieces share their west end.)
TEST(EarthCutTest, ABoxStoredInAWorldSystemAcross180OrPastItsParallelsIsCutAsInDegrees) {
  const std::vector<StoredCase> cases{
      {.west = 170, .south = -20, .width = 20, .height = 30, .stored = "EPSG:3857", .display = "EPSG:3857"},
      {.lines = true, .west = 170, .south = -20, .width = 20, .height = 30, .stored = "EPSG:3857", .display = "EPSG:3857"},
      {.west = 170, .south = -20, .width = 20, .height = 30, .stored = "ESRI:54030", .display = "ESRI:54030"},
      {.west = 10, .south = 80, .width = 30, .height = 8, .stored = "EPSG:3857", .display = "EPSG:3857"},
      {.lines = true, .west = -200, .south = -80, .width = 20, .height = 1, .stored = "ESRI:54030", .display = "EPSG:3857"},
  };
  expectEach(cases, expectAStoredLayerShapedAsInDegrees);
}

// A user's box from 24° E to 36°, 28° N to 36°, stored in Robinson and shown
// in an Equal Earth whose seam is 30° E: the piece at the east edge had the
// seam's points at 30° N and 35° N on the west edge, a spike across the map.
TEST(EarthCutTest, ABoxStoredInAWorldPlaneIsCutAtAnotherPlanesSeamWithEachPieceOnItsSide) {
  std::vector<StoredCase> cases;
  for (const bool lines : {false, true}) {
    for (const char* display : {"+proj=eqearth +lon_0=-150", "+proj=moll +lon_0=-150", "+proj=robin +lon_0=-150"}) {
      cases.push_back(
          {.lines = lines, .west = 24, .south = 28, .width = 12, .height = 8, .stored = "ESRI:54030", .display = display});
      // A band round the world: a piece from seam to seam.
      cases.push_back(
          {.lines = lines, .west = -180, .south = 28, .width = 360, .height = 8, .stored = "ESRI:54030", .display = display});
    }
  }
  expectEach(cases, expectAStoredLayerShapedAsInDegrees);
}

// The new user's box from 170° E to 190°, stored in Robinson unwrapped (x
// from 15987184 m to 17868029 m, past the plane's edge): in every other
// display it was said to lie outside the area the display is used in, and
// in Robinson it was drawn as one piece past the edge; in a typed display
// with no edge (a transverse Mercator, an Albers, a polar stereographic) its
// part past 180° was lost.
TEST(EarthCutTest, ABoxStoredPastAWorldPlanesEdgeIsCutAsInDegrees) {
  std::vector<StoredCase> cases;
  for (const char* stored : {"ESRI:54030", "ESRI:54009", "EPSG:3857"}) {
    for (const std::string display : {"EPSG:3857", "EPSG:4326", "EPSG:3832", "ESRI:54009", "ESRI:54030", kWithoutAnEdge[0].c_str(),
                                      kWithoutAnEdge[1].c_str(), kWithoutAnEdge[2].c_str()}) {
      for (const bool lines : {false, true}) {
        cases.push_back({.lines = lines, .west = 170, .south = -20, .width = 20, .height = 30, .stored = stored,
                         .display = display, .inTheirTurns = true});
      }
    }
  }
  expectEach(cases, expectAStoredLayerShapedAsInDegrees);
}

// Places on the Earth stored as points in degrees or in a world plane, each
// in the turn its longitude is written in (185° stored past 180°; in a
// plane, x past its edge by the turns of its parallel that the longitude is
// past 180°, as a file unwrapped from degrees stores it), shown in a world,
// a polar or a national display.
struct PointsCase {
  std::vector<Point> places;
  std::string stored = "EPSG:4326";
  std::string display = "EPSG:4326";
};

std::ostream& operator<<(std::ostream& os, const PointsCase& c) {
  os << "points";
  for (const Point& p : c.places) os << " (" << p.x << ", " << p.y << ")";
  return os << " stored in " << c.stored << " shown in " << c.display;
}

rc::Gen<PointsCase> pointsCases() {
  const auto place = rc::gen::apply(
      // Off the whole degrees a seam lies on; short of Mercator's parallels.
      [](int lon, int lat) { return Point{lon + 0.25, lat + 0.25}; }, rc::gen::inRange(-560, 560),
      rc::gen::inRange(-80, 80));
  return rc::gen::apply(
      [](std::vector<Point> places, const std::string& stored, const std::string& display) {
        // A display with no edge is drawn where it is accurate, within 60° of
        // its centre (170° to 180°), in whichever turn a place is written.
        if (std::find(kWithoutAnEdge.begin(), kWithoutAnEdge.end(), display) != kWithoutAnEdge.end()) {
          for (Point& p : places) {
            const double turn = 360 * std::round(p.x / 360);
            p.x = turn + 118.25 + std::floor(std::fmod(std::fabs(p.x - turn), 120.0));
          }
        }
        return PointsCase{places, stored, display.empty() ? stored : display};
      },
      rc::gen::nonEmpty(rc::gen::container<std::vector<Point>>(place)),
      rc::gen::element<std::string>("EPSG:4326", "EPSG:3857", "ESRI:54030", "ESRI:54009", "EPSG:8857"),
      rc::gen::element<std::string>("", "", "EPSG:4326", "EPSG:3857", "ESRI:54030", "ESRI:54009", "EPSG:8857",
                                    "EPSG:3832", "EPSG:3031", "EPSG:5070", kCentredElsewhere[0], kCentredElsewhere[1],
                                    kCentredElsewhere[2], kWithoutAnEdge[0], kWithoutAnEdge[1], kWithoutAnEdge[2]));
}

// The places as a file in `crs` stores them, each in the turn its longitude
// is written in where `inTheirTurns`, else on the world's map (longitudes
// from -180° to 180°); each point's stored x and y in `stored`.
fs::path storedPoints(const TempDir& dir, const PointsCase& c, const std::string& crs, bool inTheirTurns,
                      std::vector<Point>* stored = nullptr) {
  std::vector<Point> points;
  if (crs != "EPSG:4326" && crs != "EPSG:4269") {
    points = storedPlaces(c.places, crs, inTheirTurns);
  } else {
    for (const Point& p : c.places) points.push_back(Point{inTheirTurns ? p.x : std::remainder(p.x, 360.0), p.y});
  }
  std::ostringstream features;
  features.precision(17);
  for (std::size_t i = 0; i < points.size(); ++i) {
    RC_ASSERT(std::isfinite(points[i].x) && std::isfinite(points[i].y));
    features << (i ? "," : "") << R"({"type":"Feature","properties":{"id":)" << i
             << R"(},"geometry":{"type":"Point","coordinates":[)" << points[i].x << "," << points[i].y << "]}}";
  }
  if (stored) *stored = points;
  const fs::path file = dir / (crs.substr(5) + (inTheirTurns ? "_turns" : "_map") + ".geojson");
  testing::writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" + crs +
                               R"("}},"features":[)" + features.str() + "]}");
  return file;
}

// Each place is drawn where the same place written on the world's map in
// degrees is drawn (or left out with it, off the display's Earth), however
// many turns past the map's edge its file stores it, in whichever system;
// and a run reads the points as the file stores them.
void expectPointsDrawnWhereTheyAreOnTheEarth(const PointsCase& c) {
  TempDir dir;
  const auto display = CRS::fromUserInput(c.display);
  RC_ASSERT(display.has_value());
  std::vector<Point> asStored;
  const auto stored = DataSource::loadVector(storedPoints(dir, c, c.stored, true, &asStored), std::nullopt, display);
  // Degrees shown in themselves are read as they stand: another datum's stand for them.
  const auto degrees = DataSource::loadVector(
      storedPoints(dir, c, c.display == "EPSG:4326" ? "EPSG:4269" : "EPSG:4326", false), std::nullopt, display);
  RC_ASSERT(stored && degrees);
  const auto& drawn = stored->vector()->features();
  const auto& want = degrees->vector()->features();
  RC_ASSERT(drawn.size() == c.places.size());
  RC_ASSERT(want.size() == c.places.size());
  const std::optional<Rect> area = mapOf(c.display);
  RC_ASSERT(area.has_value());
  // Mollweide's forward conversion iterates to a tenth of a microradian: a
  // point stored in it comes back some six metres off its place.
  const double rounding = 1e-7 * (area->width + area->height);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    RC_ASSERT(drawn[i].parts.size() == want[i].parts.size());
    if (want[i].parts.empty()) continue;
    const Point& got = drawn[i].parts[0][0];
    const Point& place = want[i].parts[0][0];
    RC_ASSERT(std::fabs(got.x - place.x) <= rounding);
    RC_ASSERT(std::fabs(got.y - place.y) <= rounding);
  }
  RC_ASSERT(stored->vector()->offTheEarth == degrees->vector()->offTheEarth);
  const auto [xs, ys] = DataSource::surfacePoints(*stored);
  RC_ASSERT(xs.size() == asStored.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    RC_ASSERT(xs[i] == asStored[i].x);
    RC_ASSERT(ys[i] == asStored[i].y);
  }
}

KESTROW_PROPERTY(EarthCutProperty, APointIsDrawnWhereItIsOnTheEarthInWhicheverTurnItIsStored, 60, ()) {
  const PointsCase c = *pointsCases();
  RC_TAG(c.stored, c.display);
  expectPointsDrawnWhereTheyAreOnTheEarth(c);
}

// The new user's points 175° E to 185° E, stored in degrees, in Web
// Mercator and in Robinson past the map's edge: those past 180° were drawn
// past the east edge, away from the box stored there, in degrees shown in
// themselves and in Web Mercator; in Robinson they were said to lie outside
// every display; in a typed display with no edge those stored in Robinson
// past 180° were not drawn.
TEST(EarthCutTest, PointsStoredPastTheirMapsEdgeAreDrawnWhereTheyAreOnTheEarth) {
  const std::vector<Point> places{{175, 0}, {177, 1}, {179, 2}, {181, 3}, {183, 4}, {185, 5}};
  std::vector<PointsCase> cases;
  for (const char* stored : {"EPSG:4326", "EPSG:3857", "ESRI:54030"}) {
    for (const std::string display : {"EPSG:4326", "EPSG:3857", "ESRI:54030", "ESRI:54009", "EPSG:3832",
                                      kWithoutAnEdge[0].c_str(), kWithoutAnEdge[1].c_str(), kWithoutAnEdge[2].c_str()})
      cases.push_back({places, stored, display});
  }
  // The property's: a point stored in Mollweide, six metres off as converted.
  cases.push_back({{{-162.75, 16.25}}, "ESRI:54009", "EPSG:4326"});
  expectEach(cases, expectPointsDrawnWhereTheyAreOnTheEarth);
}

// Numbers of no system in a GeoJSON file, which GDAL reads as degrees: one
// past a pole says the layer is not in degrees, and every point is drawn as
// stored. Its rows with y up to 90 and x past 180 were moved by whole turns
// while the others stayed, the layer drawn torn. A layer in degrees, its
// points up to the poles, has those past 180° moved as before.
TEST(EarthCutTest, ALayerWithAPointPastAPoleIsNotInDegreesAndIsDrawnAsStored) {
  struct Case {
    std::vector<Point> stored, drawn;
  };
  const std::vector<Case> cases = {
      {{{200, 100}, {200, 50}}, {{200, 100}, {200, 50}}},
      {{{250, 50}, {300, -120}, {100, 40}, {420, 80}}, {{250, 50}, {300, -120}, {100, 40}, {420, 80}}},
      {{{181, 0}, {200, 90.000001}}, {{181, 0}, {200, 90.000001}}},
      {{{200, 50}, {185, 5}, {-190, -90}, {10, 90}}, {{-160, 50}, {-175, 5}, {170, -90}, {10, 90}}},
  };
  TempDir dir;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    std::string features;
    for (const Point& p : cases[k].stored) {
      std::ostringstream coordinates;
      coordinates << std::setprecision(17) << "[" << p.x << "," << p.y << "]";
      features += std::string(features.empty() ? "" : ",") +
                  R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":)" +
                  coordinates.str() + "}}";
    }
    const fs::path file = dir / ("numbers_" + std::to_string(k) + ".geojson");
    testing::writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    const auto layer = DataSource::loadVector(file);
    ASSERT_TRUE(layer);
    const auto& got = layer->vector()->features();
    ASSERT_EQ(got.size(), cases[k].drawn.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(got[i].parts.size(), 1u);
      ASSERT_EQ(got[i].parts[0].size(), 1u);
      EXPECT_NEAR(got[i].parts[0][0].x, cases[k].drawn[i].x, 1e-9);
      EXPECT_NEAR(got[i].parts[0][0].y, cases[k].drawn[i].y, 1e-9);
    }
  }
}

}  // namespace
}  // namespace kestrow::data
