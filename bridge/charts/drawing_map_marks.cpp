// North arrow and scale bar of bare maps: the block they form, its size, its
// drawing, how much data a candidate place would hide, and the place chosen.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "charts/map_scale.h"
#include "charts/segment.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

// A value that coordinate cannot write becomes "0", so no attribute or path is left without a
// number.
std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

// Both boxes need their corners in ascending order. Edges count as part of a box, so 0 to 10 meets
// 10 to 20, and a NaN on either side compares false and meets nothing.
bool meets(double ax0, double ay0, double ax1, double ay1, double x0, double y0, double x1, double y1) {
  return ax1 >= x0 && ax0 <= x1 && ay1 >= y0 && ay0 <= y1;
}


}  // namespace

// Points are relative to the arrow's own centre, with y running down the page. At fs 8 and angle
// 0, L is 14.4: the tip is at (0, -7.2), the notch of the tail at (0, 3.168) and the letter's
// centre at (0, -11.9).
Drawing::ArrowShape Drawing::MapMarks::arrowShape() const {
  const double L = 1.8 * fs;
  const double t = angle * std::numbers::pi / 180;
  const double c = std::cos(t), s = std::sin(t);
  // Because y runs downwards, a positive angle turns clockwise on the page: at 90 the tip moves
  // from (0, -7.2) to (7.2, 0).
  const auto turn = [&](double x, double y) { return std::pair{c * x - s * y, s * x + c * y}; };
  return {{turn(0, -L / 2), turn(0.6 * fs, L / 2), turn(0, 0.22 * L), turn(-0.6 * fs, L / 2)},
          turn(0, -L / 2 - 0.4 * fs - 1.5)};
}

Drawing::ArrowBox Drawing::MapMarks::arrowBox() const {
  const ArrowShape a = arrowShape();
  // The letter is drawn upright at every angle, so its square of 0.8 fs is laid round the turned
  // centre and is not turned itself.
  double x0 = a.n.first - 0.4 * fs, x1 = a.n.first + 0.4 * fs;
  double y0 = a.n.second - 0.4 * fs, y1 = a.n.second + 0.4 * fs;
  for (const auto& [x, y] : a.corners) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Width and height of the block; a mark that is absent adds neither size nor gap. At fs 8 with an
// upright arrow (9.6 by 22.3) and a bar part 40 wide (11.4 high), stacked gives 40 by 38.5 and
// side by side gives 54.4 by 22.3.
std::pair<double, double> Drawing::MapMarks::size(bool stacked) const {
  // The label is centred on the bar and may be the wider of the two, so the block reserves room
  // for whichever is longer.
  const double bw = bar ? std::max(bar->width, TextMetrics::reach(bar->label, fs)) : 0;
  const double bh = bar ? 0.8 * fs + 5 : 0;
  double aw = 0, ah = 0;
  if (arrow) {
    const ArrowBox b = arrowBox();
    aw = b.w;
    ah = b.h;
  }
  const bool both = arrow && bar;
  if (stacked) return {std::max(bw, aw), both ? ah + 0.6 * fs + bh : ah + bh};
  return {both ? bw + 0.6 * fs + aw : bw + aw, std::max(bh, ah)};
}

// Takes the longest of 1, 2 or 5 times a power of ten that does not exceed the wanted length: 730
// has p = 100 and gives 500. The length must be positive and finite, which mapMarks checks before
// it calls.
std::pair<double, std::string> Drawing::scaleBar(double wantMetres) {
  const double p = std::pow(10.0, std::floor(std::log10(wantMetres)));
  // Rounding in log10 can miss by one power at an exact power of ten. Starting at p covers a p
  // just above the wanted length, and the candidate 10 * p covers a p that came out ten times too
  // small.
  double metres = p;
  for (const double c : {p, 2 * p, 5 * p, 10 * p}) {
    if (c <= wantMetres) metres = c;
  }
  // A whole number in plain digits ("10000 km"), never in exponent form.
  const auto figure = [](double v) {
    // Below 1e15 the text has at most 16 digits and fits the buffer. Lengths under 1, such as
    // 0.05, would print as 0 here and take the short form instead.
    if (v >= 1 && v < 1e15) {
      char text[32];
      std::snprintf(text, sizeof text, "%.0f", v);
      return std::string(text);
    }
    return toolkit::Num::short_(v);
  };
  std::string label = metres < 1000 ? figure(metres) + " m" : figure(metres / 1000) + " km";
  return {metres, std::move(label)};
}

// Every early return keeps the arrow and leaves only the bar out, so callers must test marks.bar.
// The extents are in plane units, while width and most are page lengths.
Drawing::MapMarks Drawing::mapMarks(MapStyle::Units units, bool arrow, bool bar, double width, double xlo, double xhi,
                                    double ylo, double yhi, double most, std::optional<double> angle,
                                    std::optional<double> groundFactor,
                                    std::optional<std::pair<double, double>> marked,
                                    std::optional<double> planeTrueAt) const {
  MapMarks marks;
  marks.arrow = arrow;
  marks.fs = fs;
  marks.angle = angle.value_or(0);
  if (!bar) return marks;
  double m;
  std::optional<double> trueAt;
  switch (units) {
    case MapStyle::Units::degrees: {
      // Written as a negated comparison so that a NaN limit is turned away together with latitudes
      // beyond 90 degrees.
      if (!(std::fabs(ylo) <= 90) || !(std::fabs(yhi) <= 90)) return marks;
      // Whether one bar holds is the data's matter, not its plane's: a thin
      // strip's plane is widened to the least map height by more degrees
      // the smaller its panel, so the same points had a bar in one figure
      // and none in the next.
      const auto [lo, hi] = marked ? *marked : std::pair{ylo, yhi};
      // Inside this if chain, most is a scale along the parallels and hides the parameter of that
      // name, which is the longest bar allowed. In this first branch trueAt stays empty, so the
      // label names no latitude.
      if (const auto [least, most] = MapScale::alongParallels(lo, hi); MapScale::holds(least, most)) {
        m = 111320 * std::cos((lo + hi) / 2 * std::numbers::pi / 180);
      } else if ((trueAt = MapScale::statedLatitude(lo, (lo + hi) / 2, hi))) {
        // Too wide a span of latitude for a bar to hold unsaid: true where
        // it says, as a print layout of the same map has it.
        m = MapScale::parallelMetresPerDegree(*trueAt);
      } else {
        return marks;
      }
      break;
    }
    case MapStyle::Units::metres:
      // The factor is metres of ground per plane unit; without one, a plane in metres is taken at
      // face value and the default case counts 1000 metres to the unit.
      m = groundFactor.value_or(1);
      break;
    default:
      m = groundFactor.value_or(1000);
      break;
  }
  // On a projected plane, the latitude is named only when a ground factor came with it; a bar
  // measured at face value carries the plain label.
  if (units != MapStyle::Units::degrees && groundFactor) trueAt = planeTrueAt;
  // Metres of ground per page unit. One degree at 61 degrees latitude is about 53969 m; over a
  // width of 200 that makes q about 269.8, a wanted length of about 13492 m for a limit of 50, and
  // so a 10 km bar about 37.1 wide.
  const double q = (xhi - xlo) * m / width;
  const double want = std::min(most, 0.25 * width) * q;
  // A length that is no positive number (a ground factor of 0 or below, an
  // extent whose width overflows) gives no bar rather than a NaN one.
  if (!(want > 0) || !std::isfinite(want) || !(q > 0) || !std::isfinite(q)) return marks;
  auto [metres, label] = scaleBar(want);
  const double w = metres / q;
  if (!std::isfinite(w) || !std::isfinite(metres)) return marks;
  marks.bar = MapMarks::Bar{metres, trueAt ? MapScale::barLabel(label, *trueAt, lang) : std::move(label), w};
  return marks;
}

// For degrees this repeats the choice made in mapMarks, and the two have to change together. An
// empty result has two meanings there: one scale holds for the whole span, or no latitude fits it.
std::optional<double> Drawing::statedBarLatitude(MapStyle::Units units, double lo, double hi,
                                                 std::optional<double> trueAt) {
  if (units != MapStyle::Units::degrees) return trueAt;
  if (const auto [least, most] = MapScale::alongParallels(lo, hi); MapScale::holds(least, most)) return std::nullopt;
  return MapScale::statedLatitude(lo, (lo + hi) / 2, hi);
}

// Without a linear, ascending y scale there is no span, and mapMarks then judges the latitudes by
// the plane's own limits.
std::optional<std::pair<double, double>> Drawing::dataSpan(const XYData& data) {
  const auto* ly = data.yScale.asLinear();
  if (!ly || ly->log || !(ly->hi >= ly->lo)) return std::nullopt;
  return std::pair{ly->lo, ly->hi};
}

// Here x and y are the top left corner of the block, and stacked must be the value its place was
// worked out with. Stacked marks share a centre line; side by side, the bar stands left and the
// arrow right.
void Drawing::drawMarks(const MapMarks& marks, double x, double y, bool stacked) {
  const auto [W, H] = marks.size(stacked);
  const double bw = marks.bar ? std::max(marks.bar->width, TextMetrics::reach(marks.bar->label, fs)) : 0;
  const ArrowBox box = marks.arrow ? marks.arrowBox() : ArrowBox{};
  const double arrowCentre = stacked ? x + W / 2 : x + W - box.w / 2;
  const double barCentre = stacked ? x + W / 2 : marks.bar ? x + bw / 2 : x;
  const std::string& black = Ink::greys()[8];
  if (marks.arrow) {
    const ArrowShape shape = marks.arrowShape();
    // Moves the arrow's own coordinates so that its box starts at y. With minY -15.1 and y 20, oy
    // is 35.1: the letter's centre falls at 23.2, its baseline at 26.4 and the tip at 27.9.
    const double ox = arrowCentre - box.w / 2 - box.minX, oy = y - box.minY;
    doc.text("N", shape.n.first + ox, shape.n.second + oy + 0.4 * marks.fs, marks.fs, SVGDocument::Anchor::middle,
             "#000000", 0, true);
    std::string d = "M";
    for (std::size_t i = 0; i < shape.corners.size(); ++i) {
      if (i > 0) d += ' ';
      d += num(shape.corners[i].first + ox);
      d += ' ';
      d += num(shape.corners[i].second + oy);
    }
    d += 'Z';
    doc.line("<path d=\"" + d + "\" fill=\"" + black +
             "\" stroke=\"none\" stroke-width=\"0\" stroke-linejoin=\"round\"/>");
  }
  if (marks.bar) {
    // The baseline lies 5 above the bottom of the block and the bar fills the last 2.5, also
    // beside a taller arrow. A block from 20 with height 38.5 ends at 58.5, with the baseline at
    // 53.5 and the bar from 56.
    const double yl = (y + H) - (0.8 * marks.fs + 5) + 0.8 * marks.fs;
    doc.text(marks.bar->label, barCentre, yl, marks.fs, SVGDocument::Anchor::middle, "#000000", 0, false);
    const double top = yl + 2.5, left = barCentre - marks.bar->width / 2;
    // The left half is filled first and the outline of the full length follows, so the edge lies
    // over the fill and the right half stays open.
    doc.element("rect", {{"x", num(left)},
                         {"y", num(top)},
                         {"width", num(std::max(0.0, marks.bar->width / 2))},
                         {"height", "2.5"},
                         {"fill", black}});
    doc.element("rect", {{"x", num(left)},
                         {"y", num(top)},
                         {"width", num(std::max(0.0, marks.bar->width))},
                         {"height", "2.5"},
                         {"fill", "none"},
                         {"stroke", black},
                         {"stroke-width", "0.5"}});
  }
}

// The result is a score for comparing places, not a number of distinct shapes: one polygon can add
// to it by vertices, edges and samples. Zero means that nothing counted here reaches the box,
// which is in page units.
std::int64_t Drawing::mapMarksInside(double x0, double y0, double x1, double y1, const XYData& data, const Placed& px,
                                     const Placed& py) const {
  using Mark = Series::Mark;
  std::int64_t count = 0;
  double hw = 0, hh = 0;
  if (data.tile) {
    // Half a tile on the page. The absolute value is needed because page y usually falls as the
    // data value rises.
    hw = std::fabs(px.pos(data.tile->width) - px.pos(0)) / 2;
    hh = std::fabs(py.pos(data.tile->height) - py.pos(0)) / 2;
  }
  for (const Series& s : spec.series) {
    if (s.mark != Mark::quad) continue;
    const auto corners = quadCorners(s);
    const std::size_t n = corners[0].size();
    for (std::size_t r = 0; r < n; ++r) {
      // A quad is judged by its upright bounding box, so a slanted one may count when only its box
      // reaches the place. One corner that is not finite leaves the whole quad out.
      double bx0 = std::numeric_limits<double>::infinity(), by0 = bx0, bx1 = -bx0, by1 = -bx0;
      bool ok = true;
      for (int k = 0; k < 4 && ok; ++k) {
        const double cx = valueAt(corners[2 * k], r), cy = valueAt(corners[2 * k + 1], r);
        ok = std::isfinite(cx) && std::isfinite(cy);
        const double qx = px.pos(cx), qy = py.pos(cy);
        bx0 = std::min(bx0, qx);
        bx1 = std::max(bx1, qx);
        by0 = std::min(by0, qy);
        by1 = std::max(by1, qy);
      }
      if (ok && meets(bx0, by0, bx1, by1, x0, y0, x1, y1)) ++count;
    }
  }
  // A point is drawn as a disc with an edge: one whose centre lies just
  // outside the box still reaches into it, and a mark over it would touch it.
  const double disc = 0.22 * fs + 0.5;
  for (std::size_t i = 0; i < spec.series.size(); ++i) {
    const Series& s = spec.series[i];
    if (s.mark == Mark::quad || s.mark == Mark::polygon || i >= data.x.size() || i >= data.y.size()) continue;
    // At fs 8 a point reaches at least 2.26 each way. Other marks reach half a tile, or count as
    // bare positions when the data has no tile size.
    const double rx = s.mark == Mark::point ? std::max(hw, disc) : hw, ry = s.mark == Mark::point ? std::max(hh, disc) : hh;
    const std::size_t n = std::min(data.x[i].size(), data.y[i].size());
    for (std::size_t r = 0; r < n; ++r) {
      const double xv = data.x[i][r], yv = data.y[i][r];
      if (!std::isfinite(xv) || !std::isfinite(yv)) continue;
      const double qx = px.pos(xv), qy = py.pos(yv);
      if (meets(qx - rx, qy - ry, qx + rx, qy + ry, x0, y0, x1, y1)) ++count;
    }
  }
  // Five by five sample points, edges included, find a polygon that covers the box without a
  // vertex or edge in it. Between 40 and 45 they lie at 40, 41.25, 42.5, 43.75 and 45.
  double sx[5], sy[5];
  for (int i = 0; i < 5; ++i) {
    sx[i] = x0 + (x1 - x0) * i / 4;
    sy[i] = y0 + (y1 - y0) * i / 4;
  }
  for (const Series& s : spec.series) {
    if (s.mark != Mark::polygon) continue;
    const PolygonRows& geometry = polygons(s);
    for (std::size_t r = 0; r < geometry.rows.size(); ++r) {
      for (std::size_t p = 0; p < geometry.rows[r].size(); ++p) {
        // A polygon whose placed box misses the rectangle hides none of it:
        // no vertex, edge or sample can count, so it is passed over.
        const auto& b = geometry.boxes[r][p];
        const double ax = px.pos(b.x0), bx = px.pos(b.x1), ay = py.pos(b.y0), by = py.pos(b.y1);
        if (!meets(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), x0, y0, x1, y1)) continue;
        // Crossings are summed over all rings of one polygon, so a sample within a hole gets an
        // even total and does not count as covered.
        int crossings[5][5] = {};
        for (const auto& ring : geometry.rows[r][p]) {
          if (ring.empty()) continue;
          // Starting from the last vertex brings in the edge that closes the ring.
          double ux = px.pos(ring.back().x), uy = py.pos(ring.back().y);
          for (const auto& v : ring) {
            const double vx = px.pos(v.x), vy = py.pos(v.y);
            if (vx >= x0 && vx <= x1 && vy >= y0 && vy <= y1) ++count;
            if (segmentMeets(ux, uy, vx, vy, x0, y0, x1, y1)) ++count;
            for (int j = 0; j < 5; ++j) {
              // Only an edge with exactly one end beyond the sample row is used. This keeps vy -
              // uy from being zero and counts a vertex shared by two edges once where the outline
              // passes through the row.
              if ((uy > sy[j]) == (vy > sy[j])) continue;
              const double cx = ux + (sy[j] - uy) / (vy - uy) * (vx - ux);
              for (int i = 0; i < 5; ++i) crossings[i][j] += cx > sx[i];
            }
            ux = vx;
            uy = vy;
          }
        }
        for (const auto& column : crossings) {
          // An odd number of crossings to the right means the sample lies inside. A box from -5 to
          // 5 over the corner of a square that starts at 0 scores 12: one vertex, two edges and
          // nine samples.
          for (const int c : column) count += c % 2;
        }
      }
    }
  }
  return count;
}

std::optional<Drawing::MarksPlan> Drawing::marksPlan(const XYData& data, const Frame& plot, const Placed& px,
                                                     const Placed& py) const {
  if (!spec.map || !spec.map->units) return std::nullopt;
  const MapStyle& style = *spec.map;
  if (style.northArrow != true && style.scaleBar != true) return std::nullopt;
  // The bar measures the plane as placed, which may be wider than the data's.
  const auto* xs = px.scale.asLinear();
  const auto* ys = py.scale.asLinear();
  if (!xs || !ys || xs->log || ys->log || !(xs->hi > xs->lo)) return std::nullopt;
  const double W = plot.x1 - plot.x0;
  MarksPlan plan;
  plan.marks = mapMarks(*style.units, style.northArrow == true, style.scaleBar == true, W, xs->lo, xs->hi, ys->lo,
                        ys->hi, 0.25 * W, style.northAngle, style.groundFactor, dataSpan(data), style.barTrueAt);
  const double m = 0.3 * fs;
  // Starting at the largest value makes the first candidate win at once, so the plan always has a
  // place.
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  bool done = false;
  // The order is a preference: stacked before side by side, and bottom right, bottom left, top
  // right, top left within each. A later place must score strictly lower to replace an earlier
  // one, and the first free place ends the search.
  for (const bool stacked : {true, false}) {
    const auto [w, h] = plan.marks.size(stacked);
    const std::pair<double, double> corners[4] = {
        {plot.x1 - m - w, plot.y1 - m - h}, {plot.x0 + m, plot.y1 - m - h}, {plot.x1 - m - w, plot.y0 + m}, {plot.x0 + m, plot.y0 + m}};
    for (const auto& [x, y] : corners) {
      const std::int64_t score = mapMarksInside(x, y, x + w, y + h, data, px, py);
      if (score < best) {
        best = score;
        plan.x = x;
        plan.y = y;
        plan.stacked = stacked;
        plan.score = score;
      }
      if (score <= 0) {
        done = true;
        break;
      }
    }
    if (done) break;
  }
  const auto [w0, h0] = plan.marks.size(false);
  // Room left under the map for the side-by-side block after its margin; negative means that it
  // does not fit. It is worked out even when a corner inside the map is free.
  plan.cellRoom = region.y1 - (plot.y1 + m + h0);
  // A bare map's panel keeps a row under the map for its marks: they take it
  // rather than leave it blank under the map.
  if ((plan.score != 0 || (bareMap() && panel)) && plan.cellRoom >= 0) {
    // Below the map the block ends flush with the plot's right edge, without the inset used in the
    // corners. The score is reset because nothing counted lies under it there, which also spares
    // the backing in drawMapMarks.
    plan.x = plot.x1 - w0;
    plan.y = plot.y1 + m;
    plan.stacked = false;
    plan.score = 0;
  }
  return plan;
}

void Drawing::drawMapMarks(const XYData& data, const Frame& plot, const Placed& px, const Placed& py) {
  if (layoutOnly) return;
  const auto plan = marksPlan(data, plot, px, py);
  if (!plan) return;
  doc.open("g", {{"id", "map-marks" + idSuffix}});
  // Where data remains under the marks, a backing is drawn before them to keep them readable. Its
  // pad equals the corner inset in marksPlan, so it reaches exactly to the plot's edges.
  if (plan->score > 0) {
    const auto [W, H] = plan->marks.size(plan->stacked);
    const double pad = 0.3 * fs;
    doc.element("rect", {{"x", num(plan->x - pad)},
                         {"y", num(plan->y - pad)},
                         {"width", num(std::max(0.0, W + 2 * pad))},
                         {"height", num(std::max(0.0, H + 2 * pad))},
                         {"fill", Ink::greys()[0]}});
  }
  drawMarks(plan->marks, plan->x, plan->y, plan->stacked);
  doc.close("g");
}

}  // namespace kestrow::charts
