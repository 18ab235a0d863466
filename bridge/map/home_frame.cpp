#include "map/home_frame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/map_chart_job.h"

namespace kestrow::map {
namespace {

bool usable(const CGRect& r) { return !r.isNull() && (r.width > 0 || r.height > 0); }

// The extent of the points in the part the split frames; null where that
// part holds none.
CGRect framedPart(std::span<const double> xs, std::span<const double> ys, const HomeFrame::Split& split) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]) || !split.framed(xs[i])) continue;
    x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
    y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
  }
  if (!(x0 <= x1)) return CGRect::null();
  return CGRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

HomeFrame homeFrame(const std::optional<data::CRS>& display, std::span<const data::Layer* const> layers,
                    const CGRect& full) {
  HomeFrame out;
  out.extent = full;
  if (!display) return out;
  out.turn = display->isGeographic ? std::optional(data::MapDisplay::Turn{0, 360}) : data::MapDisplay::turnOf(*display);
  // A world map whose width changes with latitude has a seam too, but no
  // turn of one width carries a set round it.
  const std::optional<data::MapDisplay::Seam> seam =
      !display->isGeographic && !out.turn ? data::MapDisplay::seamOf(*display) : std::nullopt;
  if (!display->isGeographic && (out.turn || seam)) {
    if (const auto geographic = data::CRS::fromUserInput("EPSG:4326"))
      out.toDegrees = data::Reprojector::make(*display, *geographic);
  }
  if (!(out.turn || (seam && out.toDegrees)) || !usable(full)) return out;
  std::vector<double> xs, ys;
  for (const data::Layer* layer : layers) {
    const auto vector = layer->vector();
    if (!vector) return out;
    for (const data::Feature& feature : vector->features()) {
      for (const auto& part : feature.parts) {
        for (const data::Point& p : part) {
          xs.push_back(p.x);
          ys.push_back(p.y);
        }
      }
    }
  }
  if (!out.turn) {
    const auto split = data::MapDisplay::splitAtTheSeam(xs, ys, *seam, *out.toDegrees);
    if (!split) return out;
    // No frame shows both parts whole; the world between them would leave
    // each a sliver at an end of a strip.
    const HomeFrame::Split parted{split->centre, split->tie, split->eastEdge, seam->x};
    const CGRect part = framedPart(xs, ys, parted);
    if (!usable(part)) return out;
    out.split = parted;
    out.extent = part;
    return out;
  }
  if (!data::mapchart::Job::carryEast(xs, *out.turn)) return out;
  out.carried = true;
  const auto [west, east] = std::minmax_element(xs.begin(), xs.end());
  out.extent = CGRect{*west, full.y, *east - *west, full.height};
  return out;
}

OffTheFrame offTheFrame(const data::VectorData& vector, const HomeFrame::Split& split) {
  OffTheFrame out;
  for (const data::Feature& feature : vector.features()) {
    bool in = false, off = false;
    for (const auto& part : feature.parts) {
      for (const data::Point& p : part) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        (split.framed(p.x) ? in : off) = true;
      }
    }
    if (off) ++(in ? out.partly : out.wholly);
  }
  return out;
}

}  // namespace kestrow::map
