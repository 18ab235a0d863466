#include "data/earth_cut.h"

#include <algorithm>
#include <cmath>

#include <ogr_srs_api.h>

#include "data/geometry_clipping.h"

namespace kestrow::data {

namespace {

// How far inside the seam a cut piece ends, so that its last points convert
// to their own side of the map.
constexpr double kBesideTheSeam = 1e-7;

// The meridian opposite the display's centre where its two sides meet; none
// where the map is whole across it (a polar or a geographic system).
std::optional<double> seamOf(const Reprojector& toDisplay, double latitude) {
  double centre = 0;
  for (const char* name : {SRS_PP_CENTRAL_MERIDIAN, SRS_PP_LONGITUDE_OF_CENTER, SRS_PP_LONGITUDE_OF_ORIGIN}) {
    OGRErr err = OGRERR_NONE;
    const double v = OSRGetProjParm(toDisplay.target(), name, NAN, &err);
    if (err == OGRERR_NONE && std::isfinite(v)) {
      centre = v;
      break;
    }
  }
  const double seam = centre + 180;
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

std::vector<std::vector<Geometry::P>> clipped(const Geometry::Ring& part, const Geometry::Rect& rect, bool rings) {
  std::vector<std::vector<Geometry::P>> pieces;
  if (rings) {
    if (auto ring = Geometry::clipRing(part, rect)) pieces.push_back(std::move(*ring));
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

}  // namespace

std::optional<EarthCut> EarthCut::make(const CRS& source, const CRS& display) {
  const std::optional<AreaInDegrees> area = areaOfUseInDegrees(display);
  if (!area) return std::nullopt;
  const std::optional<CRS> degrees = CRS::fromUserInput("EPSG:4326");
  if (!degrees) return std::nullopt;
  EarthCut cut;
  if (!source.isGeographic) {
    cut.toDegrees_ = Reprojector::make(source, *degrees);
    cut.fromDegrees_ = Reprojector::make(*degrees, source);
    if (!cut.toDegrees_ || !cut.fromDegrees_) return std::nullopt;
  }
  cut.drawn_ = areaOfUse(display);
  cut.south_ = area->south;
  cut.north_ = area->north;
  const double west = area->west, east = area->east <= west ? area->east + 360 : area->east;
  std::optional<double> seam;
  if (const auto toDisplay = Reprojector::make(*degrees, display)) {
    seam = seamOf(*toDisplay, std::clamp(0.0, area->south, area->north));
  }
  if (!seam) {
    cut.windows_.push_back({west, east});
    return cut;
  }
  for (int turn = -2; turn <= 2; ++turn) {
    const double from = std::max(west, *seam - 360 + 360 * turn + kBesideTheSeam);
    const double to = std::min(east, *seam + 360 * turn - kBesideTheSeam);
    if (from < to) cut.windows_.push_back({from, to});
  }
  return cut;
}

std::vector<std::vector<Point>> EarthCut::cut(const std::vector<std::vector<Point>>& parts, bool rings) const {
  // The parts in degrees.
  std::vector<std::vector<Point>> inDegrees = parts;
  if (toDegrees_) convert(inDegrees, *toDegrees_);
  const auto onTheMap = [&](const Point& p) {
    if (!std::isfinite(p.x) || !(p.y >= south_ && p.y <= north_)) return false;
    return std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) { return p.x >= w.west && p.x <= w.east; });
  };
  const bool whole = std::all_of(inDegrees.begin(), inDegrees.end(), [&](const std::vector<Point>& part) {
    return std::all_of(part.begin(), part.end(), onTheMap);
  });
  if (whole) return parts;

  std::vector<std::vector<Point>> out;
  for (const auto& part : inDegrees) {
    Geometry::Ring kept;
    double west = INFINITY, east = -INFINITY;
    for (const Point& p : part) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      kept.push_back({p.x, p.y});
      west = std::min(west, p.x);
      east = std::max(east, p.x);
    }
    // Longitudes no Earth has (metres read as degrees) are left as they are.
    if (kept.empty() || west < -1080 || east > 1080) continue;
    if (rings && !(kept.front() == kept.back())) kept.push_back(kept.front());
    for (const Window& w : windows_) {
      // The turns of the window that meet the part.
      const auto first = static_cast<int>(std::ceil((west - w.east) / 360));
      const auto last = static_cast<int>(std::floor((east - w.west) / 360));
      for (int turn = first; turn <= last; ++turn) {
        const double shift = 360.0 * turn;
        const Geometry::Rect rect{w.west + shift, south_, w.east + shift, north_};
        for (const auto& piece : clipped(kept, rect, rings)) out.push_back(alongTheEdge(piece, rect, shift));
      }
    }
  }
  if (fromDegrees_) convert(out, *fromDegrees_);
  return out;
}

std::vector<std::vector<Point>> EarthCut::within(const std::vector<std::vector<Point>>& parts, bool rings) const {
  if (!drawn_) return parts;
  // A point on the edge itself (a pole line, Mercator's limit) converts to
  // either side of it by a rounding: it is kept, not cut into a chord.
  const double rounding = 1e-10 * (drawn_->width + drawn_->height);
  const Geometry::Rect rect{drawn_->minX() - rounding, drawn_->minY() - rounding, drawn_->maxX() + rounding,
                            drawn_->maxY() + rounding};
  const bool inside = std::all_of(parts.begin(), parts.end(), [&](const std::vector<Point>& part) {
    return std::all_of(part.begin(), part.end(), [&](const Point& p) { return rect.holds({p.x, p.y}); });
  });
  if (inside) return parts;
  std::vector<std::vector<Point>> out;
  for (const auto& part : parts) {
    Geometry::Ring kept;
    for (const Point& p : part) {
      if (std::isfinite(p.x) && std::isfinite(p.y)) kept.push_back({p.x, p.y});
    }
    if (kept.empty()) continue;
    if (rings && !(kept.front() == kept.back())) kept.push_back(kept.front());
    for (const auto& piece : clipped(kept, rect, rings)) {
      std::vector<Point>& back = out.emplace_back();
      for (const Geometry::P& p : piece) back.push_back(Point{p.x, p.y});
    }
  }
  return out;
}

}  // namespace kestrow::data
