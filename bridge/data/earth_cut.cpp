#include "data/earth_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include <ogr_geometry.h>
#include <ogr_srs_api.h>

#include "data/map_display.h"


namespace kestrow::data {

namespace {

// How far inside the seam a cut piece ends, so that its last points convert
// to their own side of the map.
constexpr double kBesideTheSeam = 1e-7;
// A conversion's rounding: a position it gives a hair past a meridian or a
// parallel (180.0000000001) lies on it.
constexpr double kRounding = 1e-9;

// The meridian opposite the display's centre where its two sides meet; none
// where the map is whole across it (a polar or a geographic system).
// The meridian a projected system is centred on, 0 where it names none.
double centralMeridianOf(OGRSpatialReferenceH crs) {
  for (const char* name : {SRS_PP_CENTRAL_MERIDIAN, SRS_PP_LONGITUDE_OF_CENTER, SRS_PP_LONGITUDE_OF_ORIGIN}) {
    OGRErr err = OGRERR_NONE;
    const double v = OSRGetProjParm(crs, name, NAN, &err);
    if (err == OGRERR_NONE && std::isfinite(v)) return v;
  }
  return 0;
}

std::optional<double> seamOf(const Reprojector& toDisplay, double latitude) {
  const double seam = centralMeridianOf(toDisplay.target()) + 180;
  // A seam is where a small step across the meridian jumps the whole map.
  std::vector<double> xs{seam - 0.03, seam - 0.01, seam + 0.01}, ys(3, latitude);
  toDisplay.transform(xs, ys);
  const double step = std::hypot(xs[1] - xs[0], ys[1] - ys[0]);
  const double jump = std::hypot(xs[2] - xs[1], ys[2] - ys[1]);
  if (std::isfinite(step) && std::isfinite(jump) && jump <= 1000 * step) return std::nullopt;
  return seam - 360 * std::floor((seam + 180) / 360);
}

void convert(std::vector<std::vector<Point>>& parts, const Reprojector& by) {
  for (auto& part : parts) {
    std::vector<double> xs, ys;
    for (const Point& p : part) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
    by.transform(xs, ys);
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = Point{xs[i], ys[i]};
  }
}

// Within a millionth of a rectangle's size, a point is on its edge.
double onTheEdgeWithin(const Geometry::Rect& rect) { return 1e-6 * ((rect.xmax - rect.xmin) + (rect.ymax - rect.ymin)); }

// Whether a clipped ring is more than the rectangle's side: a ring that
// meets the rectangle only along a side (a box whose edge lies on the
// area's parallel, converted back a hair across it) comes back as that
// side, out and back, which encloses nothing and drawn is an outline with
// no fill.
bool moreThanASide(const Geometry::Ring& ring, const Geometry::Rect& rect) {
  const double hair = onTheEdgeWithin(rect);
  const auto all = [&](auto on) { return std::all_of(ring.begin(), ring.end(), on); };
  return !all([&](const Geometry::P& p) { return std::fabs(p.x - rect.xmin) <= hair; }) &&
         !all([&](const Geometry::P& p) { return std::fabs(p.x - rect.xmax) <= hair; }) &&
         !all([&](const Geometry::P& p) { return std::fabs(p.y - rect.ymin) <= hair; }) &&
         !all([&](const Geometry::P& p) { return std::fabs(p.y - rect.ymax) <= hair; });
}

std::vector<std::vector<Geometry::P>> clipped(const Geometry::Ring& part, const Geometry::Rect& rect, bool rings) {
  std::vector<std::vector<Geometry::P>> pieces;
  if (rings) {
    if (auto ring = Geometry::clipRing(part, rect); ring && moreThanASide(*ring, rect)) pieces.push_back(std::move(*ring));
  } else {
    Geometry::clipLine(part, rect, pieces);
  }
  return pieces;
}

// The piece moved back by `shift` degrees of longitude. An edge the cut made
// along the rectangle's side gets a point every degree: a parallel or a
// meridian is a curve on most maps, not the chord between its ends.
std::vector<Point> alongTheEdge(const std::vector<Geometry::P>& piece, const Geometry::Rect& rect, double shift) {
  const auto sameSide = [&](const Geometry::P& a, const Geometry::P& b) {
    return (a.x == rect.xmin && b.x == rect.xmin) || (a.x == rect.xmax && b.x == rect.xmax) ||
           (a.y == rect.ymin && b.y == rect.ymin) || (a.y == rect.ymax && b.y == rect.ymax);
  };
  std::vector<Point> out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const Geometry::P& b = piece[i];
    if (i > 0 && sameSide(piece[i - 1], b)) {
      const Geometry::P& a = piece[i - 1];
      const int steps = static_cast<int>(std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y))));
      for (int k = 1; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        out.push_back(Point{a.x + t * (b.x - a.x) - shift, a.y + t * (b.y - a.y)});
      }
    }
    out.push_back(Point{b.x - shift, b.y});
  }
  return out;
}

// The degrees every cut is taken in, looked up once: each layer load and
// each map's cut asks for them.
const std::optional<CRS>& longitudeAndLatitude() {
  static const std::optional<CRS> degrees = CRS::fromUserInput("EPSG:4326");
  return degrees;
}

}  // namespace

std::optional<EarthCut> EarthCut::make(const CRS& source, const CRS& display) {
  MadeOnce* const scope = MadeOnce::current();
  if (!scope) return makeAfresh(source, display);
  std::pair<std::string, std::string> key{keyOf(source), keyOf(display)};
  if (const auto it = scope->made_.find(key); it != scope->made_.end()) return it->second;
  return scope->made_.emplace(std::move(key), makeAfresh(source, display)).first->second;
}

std::optional<EarthCut> EarthCut::makeAfresh(const CRS& source, const CRS& display) {
  // Where a source's positions lie on the Earth is the source's to say (a
  // point stored past its plane's edge lies a whole turn back), whatever it
  // is shown in. A display given by its text alone (Robinson centred on
  // 180°, a transverse Mercator, an Albers or a polar stereographic typed
  // by a user) states no area, and no edge of one bounds its map: it is
  // read as a map of the whole Earth, ended only where it has a seam, so
  // that what is stored past a source map's edge is drawn in it too.
  const AreaInDegrees area = areaOfUseInDegrees(display).value_or(AreaInDegrees{});
  const std::optional<CRS>& degrees = longitudeAndLatitude();
  if (!degrees) return std::nullopt;
  EarthCut cut;
  if (source.isGeographic) cut.cutMeridians_.push_back(180);
  if (!source.isGeographic) {
    cut.toDegrees_ = Reprojector::make(source, *degrees);
    cut.fromDegrees_ = Reprojector::make(*degrees, source);
    if (!cut.toDegrees_ || !cut.fromDegrees_) return std::nullopt;
    const double centre = centralMeridianOf(cut.fromDegrees_->target());
    constexpr std::array<double, 1> kEquator{0};
    if (const auto equator = MapDisplay::turnsAt(*cut.fromDegrees_, centre, kEquator).front()) {
      cut.sourceCentre_ = centre;
      cut.sourceCentreX_ = equator->centre;
      // A cylinder's turn is one width at every latitude, measured once; a
      // plane whose edge moves with latitude (Robinson, Mollweide) has its
      // turn measured at each point's own.
      cut.sourceTurn_ = MapDisplay::turnOf(source);
      cut.cutMeridians_.push_back(centre + 180);
    }
  }
  cut.drawn_ = areaOfUse(display);
  cut.south_ = area.south;
  cut.north_ = area.north;
  const double west = area.west, east = area.east <= west ? area.east + 360 : area.east;
  cut.roundTheWorld_ = east - west >= 360 - 1e-6;
  std::optional<double> seam;
  if (const auto toDisplay = Reprojector::make(*degrees, display)) {
    seam = seamOf(*toDisplay, std::clamp(0.0, area.south, area.north));
  }
  if (seam) cut.cutMeridians_.push_back(*seam);
  if (!seam) {
    cut.bends_ = !display.isGeographic;
    cut.wholeTurn_ = cut.bends_ && east - west >= 360 - 1e-6;
    // A geographic map draws longitudes from -180 to 180: an area across the
    // date line (NAD27's, from 167.65°E eastwards) is two windows there, not
    // one that would move the Americas a turn east of where the map has them.
    if (display.isGeographic && east > 180) {
      cut.windows_.push_back({west, 180});
      cut.windows_.push_back({-180, east - 360});
    } else {
      cut.windows_.push_back({west, east});
    }
    return cut;
  }
  // All round the world the seam alone bounds the map: the area's 180° is
  // no edge of a map centred on 180°, where it would part a shape across it.
  if (cut.roundTheWorld_) {
    const double centre = std::remainder(*seam + 180, 360.0);
    cut.windows_.push_back({centre - 180 + kBesideTheSeam, centre + 180 - kBesideTheSeam});
    return cut;
  }
  for (int turn = -2; turn <= 2; ++turn) {
    const double from = std::max(west, *seam - 360 + 360 * turn + kBesideTheSeam);
    const double to = std::min(east, *seam + 360 * turn - kBesideTheSeam);
    if (from < to) cut.windows_.push_back({from, to});
  }
  return cut;
}

std::optional<EarthCut> EarthCut::forLayer(const CRS& source, const CRS& display, bool converted) {
  if (converted || !source.isGeographic) return make(source, display);
  const std::optional<CRS>& degrees = longitudeAndLatitude();
  if (!degrees) return std::nullopt;
  return make(source, *degrees);
}

std::optional<EarthCut> EarthCut::forMaps(const CRS& source, const CRS& display) {
  std::optional<EarthCut> cut = make(source, display);
  // The area of a polar plane is where it is accurate, not where it is
  // drawn: a set a user shows in it lies where the plane puts it.
  if (!cut || !cut->wholeTurn_) return cut;
  constexpr double kShortOfTheOtherPole = 89;
  if (cut->north_ >= 90) {
    cut->south_ = std::min(cut->south_, -kShortOfTheOtherPole);
  } else if (cut->south_ <= -90) {
    cut->north_ = std::max(cut->north_, kShortOfTheOtherPole);
  } else {
    return cut;
  }
  cut->drawn_.reset();
  return cut;
}

namespace {

// A ring or line whose points jump by more than half the world between
// neighbours, as a file stores one across 180° (177°, 180°, -179.6°, ...),
// read the short way: each such step carried by the whole turns that make it
// short. A step of a whole turn from 180° to -180° is a rim along its
// parallel (a world band's, a cap's) and is shortened only where the jumps
// need it to close. A ring that would still end a turn away from where it
// began goes round a pole and is read as written.
bool readTheShortWay(std::vector<Point>& part) {
  const auto shortened = [&](bool rims, std::vector<double>& shifts) {
    shifts.assign(part.size(), 0);
    std::optional<std::size_t> first, last;
    bool jumps = false;
    double shift = 0;
    const auto shorter = [&](double step) {
      // Within what a plane's edge converts back by (Robinson's inverse
      // misses 180° by some 3e-5°).
      const bool rim = std::fabs(std::fabs(step) - 360) < 1e-3;
      if (rim && !rims) return 0.0;
      jumps = jumps || (std::fabs(step) > 180 && !rim);
      return -360 * std::round(step / 360);
    };
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (!std::isfinite(part[i].x) || !std::isfinite(part[i].y)) continue;
      if (last) {
        shift += shorter(part[i].x - part[*last].x);
      } else {
        first = i;
      }
      shifts[i] = shift;
      last = i;
    }
    if (!jumps) return false;
    return shift + shorter(part[*first].x - part[*last].x) == 0;
  };
  std::vector<double> shifts;
  if (!shortened(false, shifts) && !shortened(true, shifts)) return false;
  for (std::size_t i = 0; i < part.size(); ++i) part[i].x += shifts[i];
  return true;
}

}  // namespace

bool EarthCut::readTheShortWay(const std::vector<std::vector<Point>>& parts) {
  return std::any_of(parts.begin(), parts.end(), [](std::vector<Point> part) { return kestrow::data::readTheShortWay(part); });
}

std::vector<std::vector<Point>> EarthCut::inDegrees(std::vector<std::vector<Point>>& parts) const {
  std::vector<std::vector<Point>> out = inTheirTurns(parts);
  for (auto& part : out) kestrow::data::readTheShortWay(part);
  return out;
}

namespace {

// Whether a longitude lies past the seam opposite `centre`, beyond a
// conversion's rounding.
bool pastTheSeam(double longitude, double centre) { return std::fabs(longitude - centre) > 180 + kRounding; }

}  // namespace

bool EarthCut::storedPastItsMap(std::vector<std::vector<Point>> parts) const {
  const std::vector<std::vector<Point>> degrees = inTheirTurns(parts);
  // Only a world's map: a national plane's or a polar one's stated area is
  // where it is accurate, and what a file stores past it is drawn as stored;
  // so are the parallels of an area that is not all round the world (the
  // Pacific Mercator's).
  if (!toDegrees_ || sourceCentre_) {
    // A rim on 180° given as 180.0000000001 by a conversion lies on it, as
    // a parallel given a hair past it does.
    const double centre = sourceCentre_.value_or(0);
    const auto past = [&](const Point& p) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
      if (pastTheSeam(p.x, centre)) return true;
      return roundTheWorld_ && (p.y > north_ + kRounding || p.y < south_ - kRounding);
    };
    for (const auto& part : degrees) {
      if (std::any_of(part.begin(), part.end(), past)) return true;
    }
  }
  return readTheShortWay(degrees);
}

namespace {

// The points stored with a place that their conversion gave none.
std::vector<std::size_t> placeless(const std::vector<Point>& stored, const std::vector<Point>& converted) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < converted.size(); ++i) {
    if (std::isfinite(converted[i].x) && std::isfinite(converted[i].y)) continue;
    if (std::isfinite(stored[i].x) && std::isfinite(stored[i].y)) out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<std::vector<Point>> EarthCut::inTheirTurns(std::vector<std::vector<Point>>& parts) const {
  std::vector<std::vector<Point>> out = parts;
  if (toDegrees_) convert(out, *toDegrees_);
  // PROJ gives every x the longitude of the plane's own turn: a ring stored
  // past the edge (x beyond 20037508 m in Web Mercator) would come back as a
  // band round the world, and a rim stored from one edge to the other
  // (Antarctica's, +20037508 to -20037508) as no step at all. Each point's
  // own x against the plane's edge at its latitude says which turn it lies
  // in.
  if (sourceCentre_) {
    for (std::size_t k = 0; k < out.size(); ++k) {
      const std::vector<Point>& stored = parts[k];
      std::vector<Point>& part = out[k];
      // A point on the plane's edge written to the micrometre may lie a hair
      // past it (Robinson's 85° S at x = 9730737.836592), where PROJ finds no
      // place: it is the edge's point, taken back from a little inside (a
      // centimetre, or the hundred metres Robinson's inverse, a hair off in
      // latitude, may need: nothing a world map shows).
      for (const double inward : {1e-9, 1e-7, 1e-6, 1e-5}) {
        const std::vector<std::size_t> pastTheEdge = placeless(stored, part);
        if (pastTheEdge.empty()) break;
        std::vector<double> xs, ys;
        for (const std::size_t i : pastTheEdge) {
          xs.push_back(sourceCentreX_ + (stored[i].x - sourceCentreX_) * (1 - inward));
          ys.push_back(stored[i].y);
        }
        const std::vector<double> inside = xs;
        toDegrees_->transform(xs, ys);
        for (std::size_t j = 0; j < pastTheEdge.size(); ++j) {
          if (!std::isfinite(xs[j]) || !std::isfinite(ys[j])) continue;
          part[pastTheEdge[j]] = Point{xs[j], ys[j]};
          parts[k][pastTheEdge[j]].x = inside[j];
        }
      }
      const std::vector<std::pair<std::size_t, double>> brought = backIntoThePlane(stored, part);
      std::vector<std::optional<MapDisplay::Turn>> turns(part.size(), sourceTurn_);
      if (!sourceTurn_) {
        std::vector<double> latitudes;
        latitudes.reserve(part.size());
        for (const Point& p : part) latitudes.push_back(p.y);
        turns = MapDisplay::turnsAt(*fromDegrees_, *sourceCentre_, latitudes);
      }
      for (std::size_t i = 0; i < part.size(); ++i) {
        Point& p = part[i];
        if (!turns[i] || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(stored[i].x)) continue;
        const double own = *sourceCentre_ + 360 * (stored[i].x - turns[i]->centre) / turns[i]->width;
        p.x += 360 * std::round((own - p.x) / 360);
      }
      for (const auto& [i, inside] : brought) parts[k][i].x = inside;
    }
  }
  return out;
}

// A world plane's inverse finds no place for a point stored well past the
// plane's edge (Robinson's or Mollweide's for x = 17868029 m, 190° at the
// equator in Robinson). The plane itself says where it lies: its rows are
// parallels (a cylinder's and a pseudo-cylinder's alike), so the latitude
// is the one its y has on the centre meridian, and along a parallel x runs
// evenly with longitude, so whole turns of that parallel's width bring the
// point inside, where the inverse finds it; the turn it was stored in is
// given back after, from its own x.
std::vector<std::pair<std::size_t, double>> EarthCut::backIntoThePlane(const std::vector<Point>& stored,
                                                                       std::vector<Point>& degrees) const {
  std::vector<std::pair<std::size_t, double>> brought;
  const std::vector<std::size_t> lost = placeless(stored, degrees);
  if (lost.empty()) return brought;
  std::vector<double> xs(lost.size(), sourceCentreX_), ys;
  for (const std::size_t i : lost) ys.push_back(stored[i].y);
  toDegrees_->transform(xs, ys);
  const std::vector<std::optional<MapDisplay::Turn>> turns = MapDisplay::turnsAt(*fromDegrees_, *sourceCentre_, ys);
  std::vector<std::size_t> found;
  std::vector<double> insideX, insideY;
  for (std::size_t j = 0; j < lost.size(); ++j) {
    if (!turns[j] || !(turns[j]->width > 0)) continue;
    const Point& p = stored[lost[j]];
    found.push_back(lost[j]);
    insideX.push_back(p.x - turns[j]->width * std::round((p.x - turns[j]->centre) / turns[j]->width));
    insideY.push_back(p.y);
  }
  const std::vector<double> inside = insideX;
  toDegrees_->transform(insideX, insideY);
  for (std::size_t j = 0; j < found.size(); ++j) {
    if (!std::isfinite(insideX[j]) || !std::isfinite(insideY[j])) continue;
    degrees[found[j]] = Point{insideX[j], insideY[j]};
    brought.emplace_back(found[j], inside[j]);
  }
  return brought;
}

bool EarthCut::ontoItsWorld(std::vector<Point>& points) const {
  // A national or a polar plane has no world's edge to be past.
  if (toDegrees_ && !sourceCentre_) return false;
  const double centre = sourceCentre_.value_or(0);
  std::vector<std::vector<Point>> stored{points};
  const std::vector<std::vector<Point>> degrees = toDegrees_ ? inTheirTurns(stored) : std::move(stored);
  // One position beyond a pole says the layer is not in degrees, whatever
  // system it is read as (numbers of no system, which GDAL reads as WGS 84):
  // none of its points is moved, so that the layer is not drawn torn, the
  // rows that happen to read as places a turn away from the others.
  const auto pastAPole = [](const Point& d) { return std::isfinite(d.x) && std::fabs(d.y) > 90; };
  if (std::any_of(degrees[0].begin(), degrees[0].end(), pastAPole)) return false;
  std::vector<std::size_t> moved;
  std::vector<double> xs, ys;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // One a plane's inverse finds no place for stays as stored.
    const Point& d = degrees[0][i];
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !pastTheSeam(d.x, centre)) continue;
    moved.push_back(i);
    xs.push_back(centre + std::remainder(d.x - centre, 360.0));
    ys.push_back(d.y);
  }
  if (moved.empty()) return false;
  if (fromDegrees_) fromDegrees_->transform(xs, ys);
  for (std::size_t j = 0; j < moved.size(); ++j) points[moved[j]] = Point{xs[j], ys[j]};
  return true;
}

namespace {

// The ring or line with a point at least every degree. Longitudes are read
// as written, as the cut to a world map's windows reads them: an edge from
// 180° to -180° is a cap's rim, the whole parallel.
bool withPointsEveryDegree(std::vector<Point>& part) {
  std::vector<Point> out;
  bool added = false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (i > 0 && std::isfinite(part[i].x) && std::isfinite(part[i].y) && std::isfinite(part[i - 1].x) &&
        std::isfinite(part[i - 1].y)) {
      const Point a = part[i - 1];
      const double dx = part[i].x - a.x;
      const double dy = part[i].y - a.y;
      const int steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
      for (int k = 1; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        out.push_back(Point{a.x + t * dx, a.y + t * dy});
        added = true;
      }
    }
    out.push_back(part[i]);
  }
  if (added) part = std::move(out);
  return added;
}

}  // namespace

std::vector<std::vector<Point>> EarthCut::bent(const std::vector<std::vector<Point>>& parts,
                                               std::vector<std::vector<Point>> degrees) const {
  if (!bends_) return parts;
  bool added = false;
  for (auto& part : degrees) added = withPointsEveryDegree(part) || added;
  if (!added) return parts;
  backToTheSource(degrees);
  return degrees;
}

bool EarthCut::contains(const Point& degrees, double inward, double outward, bool anyTurn) const {
  const double south = south_ > -90 ? south_ + inward : south_, north = north_ < 90 ? north_ - inward : north_;
  if (!std::isfinite(degrees.x) || !(degrees.y >= south && degrees.y <= north)) return false;
  if (wholeTurn_) return true;
  return std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
    const double x = !anyTurn ? degrees.x : degrees.x - 360 * std::floor((degrees.x - w.west + outward) / 360);
    return x >= w.west - outward && x <= w.east + outward;
  });
}

bool EarthCut::onTheMap(const std::vector<std::vector<Point>>& inDegrees) const {
  const auto on = [&](const Point& p) { return contains(p, 0, 0, false); };
  return std::all_of(inDegrees.begin(), inDegrees.end(),
                     [&](const std::vector<Point>& part) { return std::all_of(part.begin(), part.end(), on); });
}

bool EarthCut::reachesBeyond(const std::vector<std::vector<Point>>& inDegrees) const {
  // A part ending on a parallel or a window's meridian, give or take a
  // conversion's rounding, loses nothing there.
  const double room = 4 * kBesideTheSeam + kRounding;
  std::vector<Window> stretches;
  if (!wholeTurn_) {
    std::vector<Window> sorted = windows_;
    std::sort(sorted.begin(), sorted.end(), [](const Window& a, const Window& b) { return a.west < b.west; });
    for (const Window& w : sorted) {
      if (!stretches.empty() && w.west <= stretches.back().east + room) {
        stretches.back().east = std::max(stretches.back().east, w.east);
      } else {
        stretches.push_back(w);
      }
    }
    // The last stretch goes on into the first's next turn (a geographic
    // map's area across 180°, its two windows either side).
    if (stretches.size() > 1 && stretches.back().east + room >= stretches.front().west + 360) {
      stretches.front().west = stretches.back().west - 360;
      stretches.pop_back();
    }
  }
  const bool wholeRound =
      wholeTurn_ || (stretches.size() == 1 && stretches[0].east - stretches[0].west >= 360 - room);
  for (const auto& part : inDegrees) {
    double west = INFINITY, east = -INFINITY;
    for (const Point& p : part) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
      if (p.y < south_ - kRounding || p.y > north_ + kRounding) return true;
      west = std::min(west, p.x);
      east = std::max(east, p.x);
    }
    if (part.empty() || wholeRound) continue;
    const bool held = std::any_of(stretches.begin(), stretches.end(), [&](const Window& s) {
      const double shift = 360 * std::floor((west - s.west + room) / 360);
      return east <= s.east + shift + room;
    });
    if (!held) return true;
  }
  return false;
}

std::vector<bool> EarthCut::onTheEarth(std::vector<double> xs, std::vector<double> ys) const {
  if (toDegrees_) toDegrees_->transform(xs, ys);
  // Twice the gap a seam's windows leave on either side of it; inside a
  // parallel, more than the hair a grid's edge cell holds beyond its edge.
  constexpr double kHair = 2 * kBesideTheSeam;
  std::vector<bool> out(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) out[i] = contains(Point{xs[i], ys[i]}, kHair, kHair, true);
  return out;
}

void EarthCut::eachWindow(double west, double east,
                          const std::function<void(const Geometry::Rect&, double)>& each) const {
  if (wholeTurn_) {
    each(Geometry::Rect{west - 1, south_, east + 1, north_}, 0);
    return;
  }
  for (const Window& w : windows_) {
    const auto first = static_cast<int>(std::ceil((west - w.east) / 360));
    const auto last = static_cast<int>(std::floor((east - w.west) / 360));
    for (int turn = first; turn <= last; ++turn) {
      const double shift = 360.0 * turn;
      each(Geometry::Rect{w.west + shift, south_, w.east + shift, north_}, shift);
    }
  }
}

namespace {

// The finite points of a part, closed when it is a ring, with its span of
// longitude; nothing for longitudes no Earth has (metres read as degrees),
// which are left as they are.
struct Kept {
  Geometry::Ring points;
  double west = INFINITY, east = -INFINITY;
};

std::optional<Kept> kept(const std::vector<Point>& part, bool rings) {
  Kept k;
  for (const Point& p : part) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    k.points.push_back({p.x, p.y});
    k.west = std::min(k.west, p.x);
    k.east = std::max(k.east, p.x);
  }
  if (k.points.empty() || k.west < -1080 || k.east > 1080) return std::nullopt;
  if (rings && !(k.points.front() == k.points.back())) k.points.push_back(k.points.front());
  return k;
}

OGRLinearRing* linearRingOf(const std::vector<Point>& ring) {
  auto linear = std::make_unique<OGRLinearRing>();
  for (const Point& p : ring) linear->addPoint(p.x, p.y);
  linear->closeRings();
  return linear.release();
}

std::unique_ptr<OGRGeometry> polygonOf(const std::vector<Point>& ring) {
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRingDirectly(linearRingOf(ring));
  return polygon;
}

void ringsOf(const OGRGeometry& geometry, std::vector<std::vector<Point>>& out) {
  const auto add = [&](const OGRLinearRing* ring) {
    if (!ring || ring->getNumPoints() < 4) return;
    std::vector<Point>& part = out.emplace_back();
    for (int i = 0; i < ring->getNumPoints(); ++i) part.push_back(Point{ring->getX(i), ring->getY(i)});
  };
  if (const auto* polygon = dynamic_cast<const OGRPolygon*>(&geometry)) {
    add(polygon->getExteriorRing());
    for (int i = 0; i < polygon->getNumInteriorRings(); ++i) add(polygon->getInteriorRing(i));
  } else if (const auto* collection = dynamic_cast<const OGRGeometryCollection*>(&geometry)) {
    for (int i = 0; i < collection->getNumGeometries(); ++i) ringsOf(*collection->getGeometryRef(i), out);
  }
}

// The area a drawn path of the rings fills by the even-odd rule, as rings:
// pieces side by side join, a hole's pieces are taken out of the pieces
// round them. None where GEOS makes no area of them.
std::optional<std::vector<std::vector<Point>>> evenOddJoined(const std::vector<std::vector<Point>>& rings) {
  if (rings.empty()) return std::nullopt;
  std::unique_ptr<OGRGeometry> area = polygonOf(rings.front());
  for (std::size_t i = 1; area && i < rings.size(); ++i) {
    const std::unique_ptr<OGRGeometry> next = polygonOf(rings[i]);
    area.reset(area->SymDifference(next.get()));
  }
  std::vector<std::vector<Point>> joined;
  if (area) ringsOf(*area, joined);
  if (joined.empty()) return std::nullopt;
  return joined;
}

// A feature stored in pieces either side of 180° (Antarctica's halves, each
// closed along the meridian to the pole) is one area on a polar plane,
// which has no edge there: its pieces' sides along the meridian land on one
// ray, and drawn apart their outlines draw a line from the coast to the
// pole. The rings with a side on 180° W are taken a turn east, onto those
// on 180° E, and joined by the even-odd rule the path is filled by; rings
// without such a side, and pieces that meet no other, stay as they are.
bool sideOn(const std::vector<Point>& ring, double meridian) {
  constexpr double kHair = 1e-9;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    if (std::fabs(ring[i].x - meridian) <= kHair && std::fabs(ring[i + 1].x - meridian) <= kHair && ring[i].y != ring[i + 1].y) return true;
  }
  return false;
}

std::vector<std::vector<Point>> joinedAcross180(const std::vector<std::vector<Point>>& rings) {
  std::vector<std::vector<Point>> kept, meeting;
  bool east = false, west = false;
  for (const auto& ring : rings) {
    const bool onEast = sideOn(ring, 180), onWest = sideOn(ring, -180);
    if (onEast == onWest) {
      kept.push_back(ring);
      continue;
    }
    east = east || onEast;
    west = west || onWest;
    std::vector<Point>& moved = meeting.emplace_back(ring);
    if (onWest) {
      for (Point& p : moved) p.x += 360;
    }
  }
  if (!east || !west) return rings;
  std::optional<std::vector<std::vector<Point>>> joined = evenOddJoined(meeting);
  // Without an area (a ring that crosses itself), the pieces as they were.
  if (!joined) return rings;
  for (auto& ring : *joined) kept.push_back(std::move(ring));
  return kept;
}

std::unique_ptr<OGRGeometry> polygonWithHoles(const EarthCut::Polygon& rings) {
  auto polygon = std::make_unique<OGRPolygon>();
  for (const auto& ring : rings) polygon->addRingDirectly(linearRingOf(ring));
  return polygon;
}

void polygonsOf(const OGRGeometry& geometry, std::vector<EarthCut::Polygon>& out) {
  if (const auto* polygon = dynamic_cast<const OGRPolygon*>(&geometry)) {
    EarthCut::Polygon rings;
    ringsOf(*polygon, rings);
    if (!rings.empty()) out.push_back(std::move(rings));
  } else if (const auto* collection = dynamic_cast<const OGRGeometryCollection*>(&geometry)) {
    for (int i = 0; i < collection->getNumGeometries(); ++i) polygonsOf(*collection->getGeometryRef(i), out);
  }
}

}  // namespace

// As `cut` joins rings, but a polygon keeps its holes: the pieces are
// joined as areas, so that a hole of one stays a hole of the whole.
std::vector<EarthCut::Polygon> EarthCut::joinedRoundThePole(const std::vector<Polygon>& polygons) const {
  if (!wholeTurn_ || toDegrees_ || polygons.size() < 2) return polygons;
  std::vector<Polygon> out, meeting;
  bool east = false, west = false;
  for (const Polygon& polygon : polygons) {
    const bool onEast = !polygon.empty() && sideOn(polygon.front(), 180);
    const bool onWest = !polygon.empty() && sideOn(polygon.front(), -180);
    if (onEast == onWest) {
      out.push_back(polygon);
      continue;
    }
    east = east || onEast;
    west = west || onWest;
    Polygon& moved = meeting.emplace_back(polygon);
    if (onWest) {
      for (auto& ring : moved) {
        for (Point& p : ring) p.x += 360;
      }
    }
  }
  if (!east || !west) return polygons;
  std::unique_ptr<OGRGeometry> area = polygonWithHoles(meeting.front());
  for (std::size_t i = 1; area && i < meeting.size(); ++i) {
    const std::unique_ptr<OGRGeometry> next = polygonWithHoles(meeting[i]);
    area.reset(area->Union(next.get()));
  }
  const std::size_t before = out.size();
  if (area) polygonsOf(*area, out);
  // Without an area (a ring that crosses itself), the pieces as they were.
  if (out.size() == before) return polygons;
  return out;
}

std::vector<std::vector<Point>> EarthCut::cut(std::vector<std::vector<Point>> parts, bool rings, bool* lost) const {
  // A polar plane's area is whole across 180°: pieces meeting there are one.
  if (rings && wholeTurn_ && !toDegrees_) parts = joinedAcross180(parts);
  const std::vector<std::vector<Point>> degrees = inDegrees(parts);
  if (onTheMap(degrees)) return bent(parts, degrees);
  if (lost) *lost = reachesBeyond(degrees);

  std::vector<std::vector<Point>> out;
  for (auto part : degrees) {
    if (bends_) withPointsEveryDegree(part);
    const std::optional<Kept> k = kept(part, rings);
    if (!k) continue;
    eachWindow(k->west, k->east, [&](const Geometry::Rect& rect, double shift) {
      for (const auto& piece : clipped(k->points, rect, rings)) out.push_back(alongTheEdge(piece, rect, shift));
    });
  }
  backToTheSource(out);
  return out;
}

// A point in degrees on the source plane's own seam (180° from its centre:
// a display round a pole takes a piece whole round it, a window shifted by
// a turn gives a west piece its corner at -180°, an edge given a point every
// degree across 180° has one there) converts to the plane's edge, which a
// plane's inverse misses by a hair (Robinson's by some 3e-5°, Mollweide's
// by a rounding past 180°) and reads as no place or as the far side of the
// Earth, and PROJ may put -180° on the east edge: a band round a pole was
// lost whole, a Mollweide box west of 180° lost its corner there, and a
// Mollweide band across 180° shown round a pole lost its whole area. Each
// such point is kept a ten-thousandth of a degree on its own side: some ten
// metres at 60°, nothing a map shows.
void EarthCut::backToTheSource(std::vector<std::vector<Point>>& parts) const {
  if (!fromDegrees_) return;
  // The source's inverse takes these points back to degrees before they are
  // shown, and a plane's inverse is not exact (Robinson's misses by 5e-7° at
  // its table's parallels, 30° N): a point the cut ended on a window's edge
  // would come back past it, on the map's other side, and draw a spike
  // across the map. Such points, and those on the source plane's own seam,
  // are kept a ten-thousandth of a degree (some 10 m) inside.
  constexpr double kInside = 1e-4;
  for (auto& part : parts) {
    keptInsideItsWindow(part, kInside);
    if (!sourceCentre_) continue;
    for (Point& p : part) {
      const double off = std::remainder(p.x - *sourceCentre_, 360.0);
      if (std::fabs(off) > 180 - kInside) p.x += std::copysign(180 - kInside, off) - off;
    }
  }
  convert(parts, *fromDegrees_);
}

namespace {

// The least and the greatest x of a part's finite points; an empty span
// (west above east) where it has none.
std::pair<double, double> spanOfX(const std::vector<Point>& part) {
  double west = INFINITY, east = -INFINITY;
  for (const Point& p : part) {
    if (!std::isfinite(p.x)) continue;
    west = std::min(west, p.x);
    east = std::max(east, p.x);
  }
  return {west, east};
}

}  // namespace

void EarthCut::keptInsideItsWindow(std::vector<Point>& part, double inside) const {
  if (wholeTurn_) return;
  const auto [west, east] = spanOfX(part);
  if (!(west <= east)) return;
  // A piece lies within one turn of one window, which its middle finds; its
  // points on that turn's edges are the cut's. (A window a whole turn wide
  // has both edges on one meridian: only the piece tells their sides apart.)
  const double middle = (west + east) / 2;
  for (const Window& w : windows_) {
    const double shift = 360 * std::floor((middle - w.west) / 360);
    const double from = w.west + shift, to = w.east + shift;
    if (middle > to) continue;
    // A piece from seam to seam (a band round the world) is as wide as the
    // window, within the cut's hair; one wider is not the cut's.
    if (!(east - west <= to - from + kBesideTheSeam)) return;
    for (Point& p : part) {
      if (std::fabs(p.x - from) < kBesideTheSeam / 2) p.x = from + inside;
      if (std::fabs(p.x - to) < kBesideTheSeam / 2) p.x = to - inside;
    }
    return;
  }
}

std::vector<EarthCut::Polygon> EarthCut::cutPolygon(Polygon polygon) const {
  if (polygon.empty()) return {};
  Polygon degrees = inDegrees(polygon);
  if (onTheMap(degrees)) return {bent(polygon, degrees)};
  if (bends_) {
    for (auto& ring : degrees) withPointsEveryDegree(ring);
  }

  const std::optional<Kept> outer = kept(degrees.front(), true);
  if (!outer) return {};
  std::vector<std::optional<Kept>> holes;
  for (std::size_t h = 1; h < degrees.size(); ++h) holes.push_back(kept(degrees[h], true));
  std::vector<Polygon> out;
  eachWindow(outer->west, outer->east, [&](const Geometry::Rect& rect, double shift) {
    const std::optional<Geometry::Ring> piece = Geometry::clipRing(outer->points, rect);
    if (!piece || !moreThanASide(*piece, rect)) return;
    Polygon& cut = out.emplace_back();
    cut.push_back(alongTheEdge(*piece, rect, shift));
    for (const auto& hole : holes) {
      if (!hole) continue;
      const auto inner = Geometry::clipRing(hole->points, rect);
      if (inner && moreThanASide(*inner, rect)) cut.push_back(alongTheEdge(*inner, rect, shift));
    }
  });
  for (Polygon& p : out) backToTheSource(p);
  return out;
}

std::optional<Geometry::Rect> EarthCut::drawnWithRounding() const {
  if (!drawn_) return std::nullopt;
  // A point on the edge itself (a pole line, Mercator's limit) converts to
  // either side of it by a rounding: it is kept, not cut into a chord.
  const double rounding = 1e-10 * (drawn_->width + drawn_->height);
  return Geometry::Rect{drawn_->minX() - rounding, drawn_->minY() - rounding, drawn_->maxX() + rounding,
                        drawn_->maxY() + rounding};
}

namespace {

bool inside(const std::vector<std::vector<Point>>& parts, const Geometry::Rect& rect) {
  return std::all_of(parts.begin(), parts.end(), [&](const std::vector<Point>& part) {
    return std::all_of(part.begin(), part.end(), [&](const Point& p) { return rect.holds({p.x, p.y}); });
  });
}

std::vector<std::vector<Point>> clippedWithin(const std::vector<Point>& part, const Geometry::Rect& rect, bool rings) {
  Geometry::Ring points;
  for (const Point& p : part) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) points.push_back({p.x, p.y});
  }
  std::vector<std::vector<Point>> out;
  if (points.empty()) return out;
  if (rings && !(points.front() == points.back())) points.push_back(points.front());
  for (const auto& piece : clipped(points, rect, rings)) {
    std::vector<Point>& back = out.emplace_back();
    for (const Geometry::P& p : piece) back.push_back(Point{p.x, p.y});
  }
  return out;
}

// Whether `p` goes back along the edge from `a` to `b`: within `hair` of
// its line and turning back from `b` towards `a` or past it.
bool backAlong(const Point& a, const Point& b, const Point& p, double hair) {
  const double ex = b.x - a.x, ey = b.y - a.y, length = std::hypot(ex, ey);
  if (!(length > hair)) return std::hypot(p.x - b.x, p.y - b.y) > hair;
  const double across = std::abs(ex * (p.y - b.y) - ey * (p.x - b.x)) / length;
  return across <= hair && ex * (p.x - b.x) + ey * (p.y - b.y) < 0;
}

// A ring in a polar plane without the slits it goes out and straight back
// along. A ring stored cut at 180° (Antarctica, stored from 180° W to
// 180° E and closed along the meridian to the pole) runs down one side of
// the meridian and up the other, which the plane puts on one line: the
// slit encloses nothing, and the ring's outline would draw it across the
// fill as a line from the coast to the pole. Points within a billionth of
// the ring's size are one point (sin 180° is no exact 0). A point with no
// place on the plane is left out, as the clip within the plane leaves it:
// read as a step, it turned every step after it back along the last.
std::vector<Point> slitsRemoved(const std::vector<Point>& ring) {
  Bounds bounds;
  for (const Point& p : ring) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) bounds.add(p.x, p.y);
  }
  const Rect box = bounds.rect();
  if (box.isNull() || ring.size() < 4) return ring;
  const double hair = 1e-9 * (box.width + box.height);
  const auto same = [&](const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y) <= hair; };
  const bool closed = same(ring.front(), ring.back());
  std::vector<Point> kept;
  kept.reserve(ring.size());
  const auto add = [&](const Point& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    while (kept.size() >= 2 && backAlong(kept[kept.size() - 2], kept.back(), p, hair)) kept.pop_back();
    if (kept.empty() || !same(kept.back(), p)) kept.push_back(p);
  };
  for (std::size_t i = 0; i + (closed ? 1 : 0) < ring.size(); ++i) add(ring[i]);
  // A slit across the ring's first point: its ends fold onto each other.
  for (bool folded = true; folded && kept.size() >= 3;) {
    folded = false;
    if (same(kept.back(), kept.front())) {
      kept.pop_back();
      folded = true;
    } else if (backAlong(kept[kept.size() - 2], kept.back(), kept.front(), hair)) {
      kept.pop_back();
      folded = true;
    } else if (backAlong(kept.back(), kept.front(), kept[1], hair)) {
      kept.erase(kept.begin());
      folded = true;
    }
  }
  if (kept.size() < 3) return {};
  if (kept.size() + (closed ? 1 : 0) == ring.size()) return ring;
  if (closed) kept.push_back(kept.front());
  return kept;
}

// The rings without their slits; a ring that was all slit is dropped, and
// so is a polygon whose outer ring was (`outerFirst`).
std::vector<std::vector<Point>> ringsWithoutSlits(const std::vector<std::vector<Point>>& rings, bool outerFirst) {
  std::vector<std::vector<Point>> out;
  out.reserve(rings.size());
  for (std::size_t r = 0; r < rings.size(); ++r) {
    std::vector<Point> kept = slitsRemoved(rings[r]);
    if (kept.empty()) {
      if (outerFirst && r == 0) return {};
      continue;
    }
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace

std::vector<std::vector<Point>> EarthCut::within(const std::vector<std::vector<Point>>& given, bool rings,
                                                 bool* lost) const {
  std::vector<std::vector<Point>> parts = rings && wholeTurn_ ? ringsWithoutSlits(given, false) : given;
  const std::optional<Geometry::Rect> rect = drawnWithRounding();
  if (!rect) return parts;
  // A point the cut put on the area's edge comes back from a plane whose
  // inverse is a hair off (Robinson's by some metres at 60°) a hair beyond
  // it: it is the edge's point, moved onto it, so that a ring and the
  // outline drawn along it keep the same edge rather than the ring being
  // cut a sliver short and the outline's line along it lost.
  const double hair = onTheEdgeWithin(*rect);
  const auto ontoTheEdge = [hair](double& v, double low, double high) {
    if (v < low && v >= low - hair) v = low;
    if (v > high && v <= high + hair) v = high;
  };
  for (auto& part : parts) {
    for (Point& p : part) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      ontoTheEdge(p.x, rect->xmin, rect->xmax);
      ontoTheEdge(p.y, rect->ymin, rect->ymax);
    }
  }
  if (inside(parts, *rect)) return parts;
  if (lost) *lost = true;
  std::vector<std::vector<Point>> out;
  for (const auto& part : parts) {
    for (auto& piece : clippedWithin(part, *rect, rings)) out.push_back(std::move(piece));
  }
  return out;
}

std::vector<EarthCut::Polygon> EarthCut::withinPolygon(const Polygon& given) const {
  if (given.empty()) return {};
  const Polygon polygon = wholeTurn_ ? ringsWithoutSlits(given, true) : given;
  if (polygon.empty()) return {};
  const std::optional<Geometry::Rect> rect = drawnWithRounding();
  if (!rect || inside(polygon, *rect)) return {polygon};
  // A ring clipped to a rectangle is one ring or none.
  Polygon out;
  for (std::size_t r = 0; r < polygon.size(); ++r) {
    auto pieces = clippedWithin(polygon[r], *rect, true);
    if (pieces.empty()) {
      if (r == 0) return {};
      continue;
    }
    out.push_back(std::move(pieces.front()));
  }
  return {out};
}

std::optional<std::vector<std::vector<Point>>> EarthCut::outlineOf(const std::vector<std::vector<Point>>& rings) const {
  if (cutMeridians_.empty()) return std::nullopt;
  std::vector<std::vector<Point>> stored = rings;
  const std::vector<std::vector<Point>> degrees = inTheirTurns(stored);
  // A piece the cut ends a hair inside a seam; a point on a plane's edge
  // that PROJ cannot take back is taken from up to a hundred-thousandth of
  // the half-plane inside it (`inTheirTurns`), 0.0018° off 180°: some two
  // hundred metres, no meridian a shape is drawn along.
  constexpr double kOnTheMeridian = 2e-3;
  const auto onACut = [&](const Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::any_of(cutMeridians_.begin(), cutMeridians_.end(), [&](double m) {
             return std::fabs(std::remainder(p.x - m, 360.0)) <= kOnTheMeridian;
           });
  };
  // Along the meridian (its two ends may be given on its two sides, 180°
  // and -180°), not round the world along a parallel (a cap's rim from 180°
  // to -180°).
  const auto alongACut = [&](const Point& a, const Point& b) {
    return onACut(a) && onACut(b) && std::fabs(std::remainder(a.x - b.x, 360.0)) <= 2 * kOnTheMeridian && a.y != b.y;
  };
  std::vector<std::vector<Point>> lines;
  bool left = false;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const std::vector<Point>& ring = rings[r];
    const std::vector<Point>& d = degrees[r];
    const std::size_t n = ring.size();
    if (n < 2) continue;
    const bool closed = ring.front() == ring.back();
    // Edge i runs from point i to the next, the last back to the first.
    const std::size_t edges = closed ? n - 1 : n;
    std::vector<bool> cutEdge(edges);
    std::size_t firstKept = edges;
    for (std::size_t i = 0; i < edges; ++i) {
      cutEdge[i] = alongACut(d[i], d[(i + 1) % n]);
      if (!cutEdge[i] && firstKept == edges) firstKept = i;
    }
    if (firstKept == edges) {
      left = true;
      continue;
    }
    if (std::find(cutEdge.begin(), cutEdge.end(), true) == cutEdge.end()) {
      std::vector<Point>& whole = lines.emplace_back(ring);
      if (!closed) whole.push_back(ring.front());
      continue;
    }
    left = true;
    // Walk the edges from one after a cut edge, so that each line is whole.
    std::size_t start = firstKept;
    while (!cutEdge[(start + edges - 1) % edges]) start = (start + edges - 1) % edges;
    std::vector<Point>* line = nullptr;
    for (std::size_t k = 0; k < edges; ++k) {
      const std::size_t i = (start + k) % edges;
      if (cutEdge[i]) {
        line = nullptr;
        continue;
      }
      if (!line) line = &lines.emplace_back(std::vector<Point>{ring[i]});
      line->push_back(ring[(i + 1) % n]);
    }
  }
  if (!left) return std::nullopt;
  return lines;
}

std::vector<std::vector<Point>> carriedIntoView(const std::vector<std::vector<Point>>& parts, bool rings, double centre,
                                                double width, double west, double east) {
  std::vector<std::vector<Point>> out;
  if (!(width > 0)) return parts;
  for (const auto& part : parts) {
    const auto [x0, x1] = spanOfX(part);
    if (!(x0 <= x1)) continue;
    for (const int turn : {0, 1, -1}) {
      const double shift = turn * width;
      if (x1 + shift < west || x0 + shift > east) continue;
      std::vector<Point>& moved = out.emplace_back(part);
      for (Point& p : moved) p.x += shift;
    }
  }
  if (!rings) return out;
  // A cut ends its pieces a hair inside the seam, so that each converts to
  // its own side: put those ends on the seam, where the two sides meet.
  const std::array<double, 2> seams{centre + width / 2, centre - width / 2};
  const double hair = 1e-6 * width;
  std::vector<std::vector<Point>> kept, atTheSeam;
  for (auto& ring : out) {
    int onIt = 0;
    for (Point& p : ring) {
      for (const double seam : seams) {
        if (std::fabs(p.x - seam) < hair) {
          p.x = seam;
          ++onIt;
        }
      }
    }
    (onIt >= 2 ? atTheSeam : kept).push_back(std::move(ring));
  }
  if (atTheSeam.size() < 2) {
    for (auto& ring : atTheSeam) kept.push_back(std::move(ring));
    return kept;
  }
  std::optional<std::vector<std::vector<Point>>> joined = evenOddJoined(atTheSeam);
  // Without an area (a ring that crosses itself), the pieces as they are.
  for (auto& ring : joined ? *joined : atTheSeam) kept.push_back(std::move(ring));
  return kept;
}

}  // namespace kestrow::data
