// The conversion of map charts into the display system, panel by panel, with
// one `Job` holding what panels of the same figure share.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "charts/drawing.h"
#include "charts/map_cell.h"
#include "charts/map_scale.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/map_chart_job.h"
#include "data/map_display.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

using charts::ChartSpec;
using charts::Column;
using Mark = charts::Series::Mark;

namespace mapchart {

namespace {

const Column* findColumn(const charts::ChartData& data, const std::string& name) { return data.column(name); }

// Texts of the first column of that name in `first`, else in `second`; a
// column of numbers found first is not passed over.
const std::vector<std::optional<std::string>>* textsIn(const charts::ChartData& first, const charts::ChartData* second,
                                                       const std::string& name) {
  if (const Column* c = findColumn(first, name)) return c->strings();
  if (second) {
    if (const Column* c = findColumn(*second, name)) return c->strings();
  }
  return nullptr;
}

// The column itself, for changing in place; null when there is none of that name.
Column* firstNamed(charts::ChartData& data, const std::string& name) {
  for (auto& c : data.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Replaces the first column of that name or appends one, so series that share a name do not pile
// up columns under it.
void put(charts::ChartData& data, const std::string& name, const std::optional<toolkit::LocalizedText>& label,
         const Column::Values& values) {
  if (Column* c = firstNamed(data, name)) {
    c->label = label;
    c->values = values;
  } else {
    data.columns.emplace_back(name, values, label);
  }
}

// Exact comparison is meant: a plane in feet, for instance, has no unit to name here and gives
// nothing.
std::optional<charts::MapStyle::Units> unitsOf(const CRS& crs) {
  if (crs.isGeographic) return charts::MapStyle::Units::degrees;
  if (crs.metresPerUnit == 1.0) return charts::MapStyle::Units::metres;
  if (crs.metresPerUnit == 1000.0) return charts::MapStyle::Units::km;
  return std::nullopt;
}

// A new label for the converted coordinate; of the old axis just the scale is taken over.
charts::Axis axis(const char* key, const std::optional<charts::Axis>& old) {
  return charts::Axis(toolkit::L(key), old ? old->scale : std::nullopt);
}

}  // namespace

// `figure` stays as given, so that later panels still read source coordinates from it, while
// `figureOut` starts as a copy and receives the converted rings.
Job::Job(std::optional<CRS> target, const charts::ChartData& figure)
    : target(std::move(target)), figure(figure), figureOut(figure) {}

const Column* Job::found(const std::optional<std::string>& name, const ChartSpec& chart) const {
  if (!name) return nullptr;
  if (const Column* c = findColumn(chart.data, *name)) return c;
  return findColumn(figure, *name);
}

const std::vector<double>* Job::column(const std::optional<std::string>& name, const ChartSpec& chart) const {
  const Column* c = found(name, chart);
  return c ? c->numbers() : nullptr;
}

// The job keeps ownership, and the pointer stays good while more are added. A conversion that
// cannot be made is not stored: the caller gets null and the next call tries again.
const Reprojector* Job::reprojector(const std::string& text, const CRS& source, const CRS& to) {
  if (auto it = reprojectors.find(text); it != reprojectors.end()) return it->second.get();
  auto made = Reprojector::make(source, to);
  if (!made) return nullptr;
  return reprojectors.emplace(text, std::move(made)).first->second.get();
}

namespace {

// Multiplies chart units into the source's own, in which the cut is made. `chartPolygon` does not
// divide again, so the pieces stay in the source's units.
EarthCut::Polygon earthPolygon(const Rings::Polygon& polygon, double scale) {
  EarthCut::Polygon out;
  for (const auto& ring : polygon) {
    auto& back = out.emplace_back();
    back.reserve(ring.size());
    for (const Point& p : ring) back.push_back(data::Point{p.x * scale, p.y * scale});
  }
  return out;
}

Rings::Polygon chartPolygon(const EarthCut::Polygon& polygon) {
  Rings::Polygon out;
  for (const auto& ring : polygon) {
    auto& back = out.emplace_back();
    back.reserve(ring.size());
    for (const data::Point& p : ring) back.push_back(Point{p.x, p.y});
  }
  return out;
}

}  // namespace

// Converts one column of ring texts in three steps: read and cut each text, convert the points of
// them all as one list, then write them back into texts. A chart's own column goes into `out`; a
// figure's column goes into `figureOut` and is kept in `rings` for the panels that follow.
void Job::project(const std::string& ringsColumn, const ChartSpec& chart, ChartSpec& out, const Reprojector& by,
                  double scale, const EarthCut* cut) {
  const Column* own = findColumn(chart.data, ringsColumn);
  const Column* found = own ? own : findColumn(figure, ringsColumn);
  if (!found || !found->strings()) return;

  Column::Values values = found->values;
  // A chart's own column may carry a name the figure uses too, so the store, which is filed by
  // name, is not asked for it.
  auto stored = own ? rings.end() : rings.find(ringsColumn);
  if (stored != rings.end()) {
    values = stored->second;
  } else {
    // Every readable text of the column goes to the conversion in one batch.
    const auto& texts = *found->strings();
    // Stays empty for a text that is missing, blank or unreadable; such a text is copied over
    // unchanged below.
    std::vector<std::optional<Rings>> read(texts.size());
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i] || texts[i]->empty()) continue;
      read[i] = Rings::read(std::string_view(*texts[i]));
      if (!read[i] || !cut) continue;
      // Cut in the source's units, so that the conversion below takes them
      // as they are.
      std::vector<EarthCut::Polygon> polygons;
      for (const auto& polygon : read[i]->polygons) polygons.push_back(earthPolygon(polygon, scale));
      Rings pieces;
      // Polygons are joined round the pole before they are cut, and the cut is then made on the
      // joined ones. Where nothing is left of a text it still counts as read, with no polygons.
      for (const auto& polygon : cut->joinedRoundThePole(polygons)) {
        for (const auto& piece : cut->cutPolygon(polygon)) pieces.polygons.push_back(chartPolygon(piece));
      }
      read[i] = std::move(pieces);
    }
    // The points go in by the order of `flat()`, text after text. The writing below walks the same
    // order, so neither may change alone.
    for (const auto& r : read) {
      if (!r) continue;
      for (const Point& p : r->flat()) {
        xs.push_back(p.x);
        ys.push_back(p.y);
      }
    }
    // With a cut the points were scaled before it; scaling them here again would count the unit
    // twice.
    Job::transform(xs, ys, cut ? 1.0 : scale, by);
    Column::Values::Strings next(texts.size());
    // Runs on through the whole batch and is not set back between texts, since the points of one
    // text follow directly on those of the one before.
    std::size_t index = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!read[i]) {
        next[i] = texts[i];
        continue;
      }
      if (!cut) {
        next[i] = read[i]->written(xs, ys, index);
        continue;
      }
      Rings converted;
      for (const auto& polygon : read[i]->polygons) {
        EarthCut::Polygon now;
        for (const auto& ring : polygon) {
          auto& back = now.emplace_back();
          for (std::size_t k = 0; k < ring.size(); ++k, ++index) back.push_back(data::Point{xs[index], ys[index]});
        }
        // The second cut works on converted points and can change how many there are. That is why
        // the text is written from fresh lists with their own index, not from `xs` and `ys`.
        for (const auto& piece : cut->withinPolygon(now)) converted.polygons.push_back(chartPolygon(piece));
      }
      const std::vector<Point> flat = converted.flat();
      std::vector<double> cx, cy;
      for (const Point& p : flat) {
        cx.push_back(p.x);
        cy.push_back(p.y);
      }
      std::size_t at = 0;
      next[i] = converted.written(cx, cy, at);
    }
    values = Column::Values::strings(std::move(next));
  }

  if (own) {
    if (Column* c = firstNamed(out.data, ringsColumn)) c->values = values;
    return;
  }
  // Also done when the rings came from the store, which then puts the same values in place once
  // more.
  rings.insert_or_assign(ringsColumn, values);
  if (Column* c = firstNamed(figureOut, ringsColumn)) c->values = values;
}

namespace {

// A set's extent and longitudes in degrees.
struct InDegrees {
  Bounds extent;
  std::vector<double> lon;
};

// Converts a lattice of 9 by 9 points over the extent, not just its corners. Round a pole the
// corners miss the highest latitude: for x and y from -1000 to 1000 the step i = j = 4 gives (0,
// 0), which is the pole itself in a plane centred there. Points that fail are dropped; with none
// left there is no answer.
std::optional<InDegrees> latticeInDegrees(const Bounds& extent, double scale, const CRS& source, const CRS& degrees) {
  const auto by = Reprojector::make(source, degrees);
  if (!by) return std::nullopt;
  constexpr int kSteps = 8;
  std::vector<double> xs, ys;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      xs.push_back((extent.x0 + (extent.x1 - extent.x0) * i / kSteps) * scale);
      ys.push_back((extent.y0 + (extent.y1 - extent.y0) * j / kSteps) * scale);
    }
  }
  by->transform(xs, ys);
  InDegrees out;
  for (std::size_t k = 0; k < xs.size(); ++k) {
    if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) continue;
    out.extent.widen(xs[k], ys[k]);
    out.lon.push_back(xs[k]);
  }
  if (out.extent.empty()) return std::nullopt;
  return out;
}

}  // namespace

// The answer "no turn" is kept too, so such a system is asked once. The reference stays valid when
// other systems are added, as an `unordered_map` does not move its elements.
const std::optional<MapDisplay::Turn>& Job::turnOf(const std::string& text, const CRS& system) {
  auto it = turns.find(text);
  if (it == turns.end()) it = turns.emplace(text, MapDisplay::turnOf(system)).first;
  return it->second;
}

// The system's turn is in its own units and the chart's numbers are not, so both centre and width
// are divided by `scale`. A turn 40,000,000 m wide is 40,000 for a chart in kilometres, whose
// scale is 1000. The extent is measured again afterwards, in chart units.
std::optional<Bounds> Job::carriedRoundTheSeam(ChartSpec& out, const std::string& text, const CRS& system,
                                               double scale) {
  const auto& turn = turnOf(text, system);
  if (!turn || !(scale > 0)) return std::nullopt;
  if (!carryWhole(out, MapDisplay::Turn{turn->centre / scale, turn->width / scale})) return std::nullopt;
  return bounds(out, [&](const std::optional<std::string>& n) { return column(n, out); },
                [&](const std::string& n) { return textsIn(out.data, &figureOut, n); });
}

// Leaves a map alone whose bar is already refused. Otherwise it either sets the ground factor
// together with the latitude it is true at, or refuses the bar, so the two values do not come
// apart.
void Job::barAlongItsParallels(charts::MapStyle& map, const std::string& text, const CRS& system, double south,
                               double north, double scale) {
  if (map.scaleBar == false) return;
  const auto& turn = turnOf(text, system);
  auto it = toDegrees.find(text);
  if (turn && it == toDegrees.end()) {
    const auto degrees = CRS::fromUserInput("EPSG:4326");
    // Null is stored when the conversion cannot be made, so it is not tried again for this system.
    it = toDegrees.emplace(text, degrees ? Reprojector::make(system, *degrees) : nullptr).first;
  }
  const Reprojector* by = turn ? it->second.get() : nullptr;
  const auto stated = MapDisplay::barTrueAt(south * scale, north * scale, system, turn, by);
  // Metres round the whole parallel, divided by the width of a turn, give metres to one unit of
  // the system, and `scale` makes that one chart unit. At the equator about 40,075,000 m over a
  // turn as wide gives 1, or 1000 in a chart of kilometres; at 60° it is about half of that.
  const double ground =
      stated ? charts::MapScale::parallelMetresPerDegree(*stated) * 360 / turn->width * scale : NAN;
  // Without a stated latitude `ground` is NaN, which fails the first test.
  if (!(ground > 0) || !std::isfinite(ground)) {
    map.scaleBar = false;
    return;
  }
  map.groundFactor = ground;
  map.barTrueAt = *stated;
}

bool Job::barLeftOutForItsScale(const ChartSpec& asked, const ChartSpec& drawn, bool keyAsks) const {
  if (!asked.map || !drawn.map) return false;
  // A bar set to false on the panel outweighs the key's wish; the key counts just where the panel
  // left it unset.
  if (!(asked.map->scaleBar == true || (keyAsks && asked.map->scaleBar != false))) return false;
  // The conversion refuses a bar by setting false, in a plane. A panel in degrees gets no such
  // mark and is judged below from its latitudes.
  if (drawn.map->scaleBar == false) return true;
  if (drawn.map->units != charts::MapStyle::Units::degrees) return false;
  // The figure's own test in degrees: the parallels the data's own y scale
  // spans, as the figure draws it.
  std::vector<double> xs, ys;
  const Bounds extent = bounds(drawn, [&](const std::optional<std::string>& n) { return column(n, drawn); },
                               [&](const std::string& n) { return textsIn(drawn.data, &figureOut, n); }, &xs, &ys);
  if (extent.empty()) return false;
  const charts::Scale scale = charts::Drawing::linearScale(ys, drawn.y, false, true);
  const auto* linear = scale.asLinear();
  // Written with `!` so that NaN ends here as well as a scale reaching past a pole.
  if (!linear || !(std::fabs(linear->lo) <= 90) || !(std::fabs(linear->hi) <= 90)) return false;
  const auto [least, most] = charts::MapScale::alongParallels(linear->lo, linear->hi);
  // A bar is missing when the lengths along the parallels differ too much and there is no stated
  // latitude for the span to make it true at.
  return !charts::MapScale::holds(least, most) &&
         !charts::MapScale::statedLatitude(linear->lo, (linear->lo + linear->hi) / 2, linear->hi);
}

namespace {

// The rings of one text carried a turn east where they lie west of the
// turn's centre, a polygon whole, by the middle of its outer ring: a shape
// cut at the centre meridian would be torn where the set is not.
std::optional<std::string> carriedRings(const std::optional<std::string>& text, const MapDisplay::Turn& turn) {
  if (!text || text->empty()) return text;
  auto rings = Rings::read(std::string_view(*text));
  if (!rings) return text;
  for (auto& polygon : rings->polygons) {
    if (polygon.empty()) continue;
    double west = INFINITY, east = -INFINITY;
    for (const Point& p : polygon.front()) {
      if (!std::isfinite(p.x)) continue;
      west = std::min(west, p.x);
      east = std::max(east, p.x);
    }
    if (!(west <= east) || !Job::carried((west + east) / 2, turn)) continue;
    for (auto& ring : polygon) {
      for (Point& p : ring) p.x += turn.width;
    }
  }
  const std::vector<Point> flat = rings->flat();
  std::vector<double> xs, ys;
  for (const Point& p : flat) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  std::size_t at = 0;
  return rings->written(xs, ys, at);
}

}  // namespace

// Works on `out` after conversion, with `turn` in the units of its numbers. First the x of the
// points and rings together decide whether to carry, then the columns are changed, so points and
// polygons are not judged apart.
bool Job::carryWhole(ChartSpec& out, const MapDisplay::Turn& turn) {
  const auto numbers = [&](const std::optional<std::string>& n) -> const std::vector<double>* {
    if (!n) return nullptr;
    if (const Column* c = findColumn(out.data, *n)) return c->numbers();
    if (const Column* c = findColumn(figureOut, *n)) return c->numbers();
    return nullptr;
  };
  const auto texts = [&](const std::string& n) { return textsIn(out.data, &figureOut, n); };
  std::vector<double> xs;
  bounds(out, numbers, texts, &xs);
  // The carried copy in `xs` serves the decision and is then dropped; the columns are carried
  // below by whole cells and polygons instead.
  if (!carryEast(xs, turn)) return false;
  std::set<std::string> moved;
  const auto carry = [&](const std::string& name, const std::vector<bool>& west) {
    // Series may share a column, which is changed once for the panel.
    if (!moved.insert(name).second) return;
    const Column* c = findColumn(out.data, name);
    if (!c) c = findColumn(figureOut, name);
    const std::vector<double>* values = c ? c->numbers() : nullptr;
    if (!values) return;
    // A copy is changed because the storage can be shared with other panels and with the lists
    // kept in `points`.
    std::vector<double> now = *values;
    for (std::size_t i = 0; i < now.size(); ++i) {
      const bool east = i < west.size() ? west[i] : carried(now[i], turn);
      now[i] += east ? turn.width : 0;
    }
    // Put into the panel's own data even if found in the figure's, so the panels beside it do not
    // see the carried numbers.
    put(out.data, name, c->label, Column::Values::numbers(std::move(now)));
  };
  for (const auto& s : out.series) {
    if (s.mark == Mark::polygon) {
      if (!s.rings) continue;
      // Decides where the result goes: a panel's own rings are replaced in the panel, the figure's
      // in `figureOut`.
      const bool own = findColumn(out.data, *s.rings) != nullptr;
      // A figure's rings are shared by its panels and carried once.
      if (!own && !carriedFigureRings.insert(*s.rings).second) continue;
      const auto* found = texts(*s.rings);
      if (!found) continue;
      Column::Values::Strings next;
      next.reserve(found->size());
      for (const auto& t : *found) next.push_back(carriedRings(t, turn));
      Column::Values values = Column::Values::strings(std::move(next));
      if (own) {
        if (Column* c = firstNamed(out.data, *s.rings)) c->values = values;
        continue;
      }
      if (Column* c = firstNamed(figureOut, *s.rings)) c->values = values;
      // `project` copies the stored rings into `figureOut` again for a later panel, which would
      // undo the carrying if the store still held the old ones.
      if (auto stored = rings.find(*s.rings); stored != rings.end()) stored->second = values;
      continue;
    }
    const std::vector<double>* x = numbers(s.x);
    if (!x) continue;
    // A cell is carried whole, by its centre, with its corners.
    std::vector<bool> west(x->size());
    // Settled before a column is changed, as `carry` may replace the one `x` points into. In
    // degrees a cell 2 wide centred on 0.5 has a corner at -0.5; judged by itself that corner
    // would go to 359.5 and stretch the cell across the map.
    for (std::size_t i = 0; i < x->size(); ++i) west[i] = carried((*x)[i], turn);
    if (s.corners) {
      // The even entries are the x of the corners; the y between them do not change with a turn.
      for (std::size_t k = 0; k < s.corners->size(); k += 2) carry((*s.corners)[k], west);
    }
    carry(*s.x, west);
  }
  return true;
}

// Converts one panel and returns it, leaving `spec` alone. A panel comes back as given when it has
// no map or system, when its system cannot be read or when no conversion can be made. The job
// gathers results on the way, so panels of a figure go through the same one in turn.
ChartSpec Job::panel(const ChartSpec& spec) {
  // 1-2: the chart's system.
  if (!spec.map || !spec.map->crs) return spec;
  const std::string& crsText = *spec.map->crs;
  auto src = sources.find(crsText);
  // An unreadable system is stored as nothing and not parsed again. References into `sources` stay
  // good when the polar plane is added further down.
  if (src == sources.end()) src = sources.emplace(crsText, CRS::fromUserInput(crsText)).first;
  if (!src->second) return spec;
  const CRS& source = *src->second;
  // The factor from chart units to the source's own. A chart in kilometres over a plane in metres
  // has 1000, a chart in metres over a plane in kilometres 1 / 1000 = 0.001. Without units on
  // either side it stays 1.
  double scale = 1;
  if (source.metresPerUnit && spec.map->units) {
    if (*spec.map->units == charts::MapStyle::Units::metres) scale = 1 / *source.metresPerUnit;
    if (*spec.map->units == charts::MapStyle::Units::km) scale = 1000 / *source.metresPerUnit;
  }
  // 5
  const auto numbers = [&](const std::optional<std::string>& n) { return column(n, spec); };
  const auto texts = [&](const std::string& n) { return textsIn(spec.data, &figure, n); };
  // 3-4
  const CRS* chosen = target ? &*target : &source;
  // In degrees a set round a pole is a band cut at ±180°, with no true bar
  // and an arrow for a north that points everywhere.
  // A set stored in a plane is read by its extent's lattice in the display's
  // degrees, so that a ring round a pole is one whichever system holds it.
  const bool judged = chosen->isGeographic;
  std::vector<double> longitudes;
  // The x values are kept just for a source in degrees, where they already are the longitudes that
  // the polar test wants.
  const Bounds extentBefore = bounds(spec, numbers, texts, judged && source.isGeographic ? &longitudes : nullptr);
  // A set stored across its own plane's seam is read where it lies carried
  // whole, not as the whole world's width between its two pieces.
  Bounds judgedExtent = extentBefore;
  if (judged && !source.isGeographic && !extentBefore.empty() && scale > 0) {
    if (const auto& turn = turnOf(crsText, source)) {
      std::vector<double> xs;
      bounds(spec, numbers, texts, &xs);
      // With a turn 40 wide round 0, points at -19 and 19 span 38 as stored, but 19 to 21 once
      // carried. The lattice is then laid over those 2 units and not over nearly the whole world.
      if (carryEast(xs, MapDisplay::Turn{turn->centre / scale, turn->width / scale})) {
        const auto [west, east] = std::minmax_element(xs.begin(), xs.end());
        judgedExtent.x0 = *west;
        judgedExtent.x1 = *east;
      }
    }
  }
  // Nothing when the display is a plane or the panel draws no points; degrees as they are; for a
  // plane, the lattice converted into the display's degrees.
  const std::optional<InDegrees> inDegrees =
      !judged || extentBefore.empty() ? std::nullopt
      : source.isGeographic           ? std::optional<InDegrees>(InDegrees{extentBefore, std::move(longitudes)})
                                      : latticeInDegrees(judgedExtent, scale, source, *chosen);
  if (inDegrees) {
    if (const auto polar = MapDisplay::polarPlane(inDegrees->lon, inDegrees->extent.y0, inDegrees->extent.y1)) {
      auto plane = sources.find(*polar);
      if (plane == sources.end()) plane = sources.emplace(*polar, CRS::fromUserInput(*polar)).first;
      // If the plane's text cannot be read, the panel stays in the display's degrees and no plane
      // is named.
      if (plane->second) {
        chosen = &*plane->second;
        chosenPlane = plane->second->name;
      }
    }
  }
  const CRS& to = *chosen;

  // 6: no conversion; a projected map still learns its north and scale.
  if (MapDisplay::same(source, to)) {
    if (source.isGeographic || extentBefore.empty()) return spec;
    ChartSpec out = spec;
    // Measured after carrying, so that the centre used for north and scale lies in the drawn set
    // and not in the gap between its two pieces.
    const Bounds extent = carriedRoundTheSeam(out, crsText, source, scale).value_or(extentBefore);
    const double cx = (extent.x0 + extent.x1) / 2 * scale;
    const double cy = (extent.y0 + extent.y1) / 2 * scale;
    out.map->northAngle = MapDisplay::northAngle(cx, cy, source).value_or(0.0);
    const auto g = MapDisplay::groundFactor(cx, cy, source);
    // The factor counts metres to a unit of the system; times `scale` it counts them to a chart
    // unit, so 0.9996 in metres becomes 999.6 for a chart in kilometres.
    out.map->groundFactor = g ? std::optional<double>(*g * scale) : std::nullopt;
    // A latitude that came with the chart belongs to its earlier ground factor;
    // `barAlongItsParallels` sets a new one where it applies.
    out.map->barTrueAt.reset();
    // Unset marks may still be asked by the figure's key: a mark that does
    // not hold is refused for it too.
    const double x0 = extent.x0 * scale, y0 = extent.y0 * scale;
    const double x1 = extent.x1 * scale, y1 = extent.y1 * scale;
    if (!MapDisplay::scaleHolds(x0, y0, x1, y1, source))
      barAlongItsParallels(*out.map, crsText, source, extent.y0, extent.y1, scale);
    if (!MapDisplay::northHolds(x0, y0, x1, y1, source)) {
      if (out.map->northArrow != false) out.map->northArrow = false;
      // Round a pole the extent's centre lies off the marks: the bar is
      // made true where they lie.
      std::vector<double> xs, ys;
      bounds(out, [&](const std::optional<std::string>& n) { return column(n, out); }, texts, &xs, &ys);
      // `MapDisplay` is given coordinates in the system's units, as with the centre above, and its
      // answer goes back to chart units by `scale`.
      for (double& v : xs) v *= scale;
      for (double& v : ys) v *= scale;
      if (const auto among = MapDisplay::groundFactorAmong(xs, ys, source)) out.map->groundFactor = *among * scale;
    }
    return out;
  }

  // 7
  const Reprojector* by = reprojector(crsText, source, to);
  if (!by) return spec;

  // 8
  ChartSpec out = spec;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& s : spec.series) {
    if (s.mark != Mark::polygon && s.x && s.y) pairs.emplace_back(*s.x, *s.y);
  }
  // A converted x depends on its y as well, so one x column paired with two y columns becomes two
  // different lists. These sets count the partners, a repeated pair once, and the names below are
  // chosen by them.
  std::map<std::string, std::set<std::string>> ysOfX, xsOfY;
  for (const auto& [x, y] : pairs) {
    ysOfX[x].insert(y);
    xsOfY[y].insert(x);
  }

  // 9: the cell size of the first tile series.
  std::optional<CellSize> cell;
  // The first tile series settles the size for the rest, even if its columns are not found: the
  // loop ends with it. A width or height given by the chart goes before a measured one, and a side
  // still unknown takes the other's length.
  for (const auto& s : spec.series) {
    if (s.mark != Mark::tile) continue;
    const auto* xs = column(s.x, spec);
    const auto* ys = column(s.y, spec);
    if (xs && ys) {
      std::optional<double> w = spec.tileSize ? spec.tileSize->width : std::nullopt;
      std::optional<double> h = spec.tileSize ? spec.tileSize->height : std::nullopt;
      if (!w || !h) {
        const auto units = source.isGeographic ? std::optional(charts::MapStyle::Units::degrees) : std::nullopt;
        const charts::MapCell::Size size = charts::MapCell::tileSize(*xs, *ys, units);
        if (!w) w = size.width;
        if (!h) h = size.height;
      }
      if (!w) w = h;
      if (!h) h = w;
      // Without two positive sides there is no cell, and tiles are then converted by their centres
      // alone. The size is in chart units and gets scaled together with the corners.
      if (w && h && *w > 0 && *h > 0) cell = CellSize{*w, *h};
    }
    break;
  }

  // 10: a plane that wraps longitudes at ±180° would tear what a run
  // carried past them.
  const bool seam = source.isGeographic && !to.isGeographic;
  std::optional<CellSize> tiles;
  for (std::size_t i = 0; i < spec.series.size(); ++i) {
    const auto& s = spec.series[i];
    if (s.mark == Mark::polygon) {
      if (s.rings) {
        // That a system needs no cut is kept as well, and `project` is then given null.
        auto c = cuts.find(crsText);
        if (c == cuts.end()) c = cuts.emplace(crsText, EarthCut::forMaps(source, to)).first;
        project(*s.rings, spec, out, *by, scale, c->second ? &*c->second : nullptr);
      }
      continue;
    }
    if (!s.x || !s.y) continue;
    const auto* xs = column(s.x, spec);
    const auto* ys = column(s.y, spec);
    if (!xs || !ys) continue;
    // The size is part of the key, so points and tiles over the same coordinates do not share an
    // entry: the tiles' one may hold corners that points have no use for.
    const std::optional<CellSize> size = s.mark == Mark::tile ? cell : std::nullopt;
    Key key{crsText, found(s.x, spec)->values, found(s.y, spec)->values, size ? size->w : 0.0, size ? size->h : 0.0};
    auto it = points.find(key);
    if (it == points.end()) {
      Done done = Job::project(*xs, *ys, size, scale, *by, seam);
      Shared shared{Column::Values::numbers(std::move(done.x)), Column::Values::numbers(std::move(done.y)),
                    std::nullopt, done.tiles};
      if (done.corners) {
        std::array<Column::Values, 8> corners{Column::Values::numbers({}), Column::Values::numbers({}),
                                              Column::Values::numbers({}), Column::Values::numbers({}),
                                              Column::Values::numbers({}), Column::Values::numbers({}),
                                              Column::Values::numbers({}), Column::Values::numbers({})};
        for (std::size_t k = 0; k < 8; ++k) corners[k] = Column::Values::numbers(std::move((*done.corners)[k]));
        shared.corners = std::move(corners);
      }
      it = points.emplace(std::move(key), std::move(shared)).first;
    }
    const Shared& shared = it->second;
    // The chart has a single tile size, so with several series on regular grids the last one sets
    // it.
    if (shared.tiles) tiles = shared.tiles;

    // Series over lon/lat1 and lon/lat2 get "lon@lat1" and "lon@lat2" for x, while "lat1" and
    // "lat2", each with one partner, keep their names.
    const std::string xName = ysOfX[*s.x].size() > 1 ? *s.x + "@" + *s.y : *s.x;
    const std::string yName = xsOfY[*s.y].size() > 1 ? *s.y + "@" + *s.x : *s.y;
    // Looked up by the old name in the source data, since a name made with "@" has no column there
    // to take a label from.
    const auto labelOf = [&](const std::string& name) -> std::optional<toolkit::LocalizedText> {
      if (const Column* c = findColumn(spec.data, name)) return c->label;
      if (const Column* c = findColumn(figure, name)) return c->label;
      return std::nullopt;
    };
    const auto xLabel = labelOf(*s.x);
    const auto yLabel = labelOf(*s.y);
    // Goes into the panel's own data even if the source column is the figure's. There it is found
    // before the figure's column of that name, which still holds unconverted numbers.
    put(out.data, xName, xLabel, shared.x);
    put(out.data, yName, yLabel, shared.y);
    auto& series = out.series[i];
    series.x = xName;
    series.y = yName;
    if (shared.corners) {
      std::vector<std::string> names;
      for (std::size_t k = 0; k < 4; ++k) {
        for (const char* axisName : {".x", ".y"}) {
          // Gives ".quad2.x0", ".quad2.y0", ".quad2.x1" and so on for series 2, in the order of
          // the eight lists in `corners`. The series number keeps two tile series of a panel
          // apart.
          names.push_back(".quad" + std::to_string(i) + axisName + std::to_string(k));
        }
      }
      for (std::size_t k = 0; k < 8; ++k) out.data.columns.emplace_back(names[k], (*shared.corners)[k]);
      // Cells with corners are no longer drawn as tiles; those on a regular grid have none, stay
      // tiles and take their size from `tiles`.
      series.mark = Mark::quad;
      series.corners = std::move(names);
    }
  }

  // A set brought into degrees or into a world map with a seam comes back
  // from one edge to the other (polygons cut where the map's Earth ends, a
  // plane's points wrapped): where it lies across the seam, every series is
  // carried together, so that it is one piece and points stay beside their
  // polygons.
  const auto turn = to.isGeographic ? std::optional<MapDisplay::Turn>(MapDisplay::Turn{0, 360})
                                    : turnOf(MapDisplay::text(to), to);
  if (turn) carryWhole(out, *turn);

  // 11
  const auto drawnNumbers = [&](const std::optional<std::string>& n) -> const std::vector<double>* {
    if (!n) return nullptr;
    const Column* c = findColumn(out.data, *n);
    return c ? c->numbers() : nullptr;
  };
  const auto drawnTexts = [&](const std::string& n) { return textsIn(out.data, &figureOut, n); };
  const Bounds extentAfter = bounds(out, drawnNumbers, drawnTexts);

  // 12
  out.tileSize.reset();
  if (tiles) out.tileSize = charts::TileSize(tiles->w, tiles->h);
  out.equalAxes = true;
  auto& map = *out.map;
  map.crs = MapDisplay::text(to);
  map.units = unitsOf(to);
  // The old marks described the source system. In degrees, or with nothing drawn, they stay unset.
  map.northAngle.reset();
  map.groundFactor.reset();
  map.barTrueAt.reset();
  if (!to.isGeographic && !extentAfter.empty()) {
    const double cx = (extentAfter.x0 + extentAfter.x1) / 2;
    const double cy = (extentAfter.y0 + extentAfter.y1) / 2;
    map.northAngle = MapDisplay::northAngle(cx, cy, to);
    map.groundFactor = MapDisplay::groundFactor(cx, cy, to);
    // The converted numbers are in the units of `to` themselves, hence the scale of 1 passed on
    // here.
    if (!MapDisplay::scaleHolds(extentAfter.x0, extentAfter.y0, extentAfter.x1, extentAfter.y1, to))
      barAlongItsParallels(map, MapDisplay::text(to), to, extentAfter.y0, extentAfter.y1, 1);
    if (!MapDisplay::northHolds(extentAfter.x0, extentAfter.y0, extentAfter.x1, extentAfter.y1, to)) {
      if (map.northArrow != false) map.northArrow = false;
      std::vector<double> xs, ys;
      bounds(out, drawnNumbers, drawnTexts, &xs, &ys);
      // Replaces the factor of the extent's centre, which round a pole can lie far from the points
      // drawn.
      if (const auto among = MapDisplay::groundFactorAmong(xs, ys, to)) map.groundFactor = *among;
    }
  }
  // 13
  out.x = axis(to.isGeographic ? "datakit.mapdisplay.longitude.e46109" : "datakit.mapdisplay.x_coordinate.d4360f",
               spec.x);
  out.y = axis(to.isGeographic ? "datakit.mapdisplay.latitude.b229f9" : "datakit.mapdisplay.y_coordinate.796390",
               spec.y);
  // 14
  before.add(extentBefore);
  after.add(extentAfter);
  return out;
}

namespace {

// Height over width, held between 0.15 and 1.5 so that a very flat or tall extent does not run
// away with the panel's height: 100 wide and 5 high gives 0.15, not 0.05. An extent without width
// counts as 0.5.
double shape(const Bounds& b) {
  const double width = b.x1 - b.x0;
  if (!(width > 0)) return 0.5;
  return std::clamp((b.y1 - b.y0) / width, 0.15, 1.5);
}

}  // namespace

}  // namespace mapchart

namespace MapDisplay {

bool same(const CRS& a, const CRS& b) { return a.isSame(b); }

namespace {

// The figure's caption with a sentence that names the plane its maps were
// drawn in for the user, who chose none: the figure otherwise gives no sign
// that it is not drawn in the display's degrees.
// A figure whose maps asked for a bar their scale leaves out says why, as
// a print layout of the same set does.
void sayTheBarIsLeftOut(ChartSpec& figure, bool leftOut) {
  if (!leftOut) return;
  const toolkit::LocalizedText note = toolkit::L("datakit.mapdisplay.no_scale_bar_is_drawn.4c8e1b");
  figure.caption = figure.caption ? toolkit::L("datakit.mapdisplay.caption_no_scale_bar.9d27f0",
                                               {{"caption", *figure.caption}, {"note", note}})
                                  : note;
}

void namePlane(ChartSpec& figure, const std::optional<std::string>& plane) {
  if (!plane) return;
  figure.caption = figure.caption ? toolkit::L("datakit.mapdisplay.caption_the_maps_are_drawn.33f2d5",
                                               {{"caption", *figure.caption}, {"plane", *plane}})
                                  : toolkit::L("datakit.mapdisplay.the_maps_are_drawn_in.adfeca", {{"plane", *plane}});
}

}  // namespace

// Converts a single chart, or the panels of a figure through one job. `plane` may be null;
// otherwise it receives the name of the polar plane chosen, or nothing. With an empty list of
// panels the chart comes back as it is and `plane` is not written.
ChartSpec project(const ChartSpec& spec, const std::optional<CRS>& target, std::optional<std::string>* plane) {
  mapchart::Job job(target, spec.data);
  if (!spec.panels) {
    ChartSpec out = job.panel(spec);
    sayTheBarIsLeftOut(out, job.barLeftOutForItsScale(spec, out, false));
    namePlane(out, job.chosenPlane);
    if (plane) *plane = job.chosenPlane;
    return out;
  }
  if (spec.panels->empty()) return spec;
  std::vector<ChartSpec> panels;
  panels.reserve(spec.panels->size());
  for (const auto& p : *spec.panels) panels.push_back(job.panel(p));

  if (!job.before.empty() && !job.after.empty()) {
    // The joint extents give one ratio for the whole figure, so that converted panels of equal
    // height stay equal. From 40 by 20 to 40 by 40 the shape goes from 0.5 to 1 and the ratio is
    // 2; a height of 41 becomes 11 + 30 * 2 = 71.
    const double ratio = mapchart::shape(job.after) / mapchart::shape(job.before);
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const auto& was = (*spec.panels)[i];
      auto& now = panels[i];
      const auto oldCRS = was.map ? was.map->crs : std::nullopt;
      const auto newCRS = now.map ? now.map->crs : std::nullopt;
      // The system's text tells whether a panel was converted; one that kept it also keeps its
      // height.
      if (oldCRS == newCRS) continue;
      // The lowest 11 units hold title and key; only the map above them
      // takes the new shape.
      const double h = now.size.height;
      if (h > 11) now.size.height = 11 + (h - 11) * ratio;
    }
  }
  const bool keyAsks = spec.panelKey && spec.panelKey->scaleBar == true;
  bool leftOut = false;
  // One panel without its bar is enough for the note, which is then given once for the figure.
  for (std::size_t i = 0; i < panels.size(); ++i)
    leftOut = leftOut || job.barLeftOutForItsScale((*spec.panels)[i], panels[i], keyAsks);
  ChartSpec out = spec;
  out.panels = std::move(panels);
  // Taken after the last panel, since panels replace and carry the shared rings in `figureOut` as
  // they are converted.
  out.data = job.figureOut;
  sayTheBarIsLeftOut(out, leftOut);
  namePlane(out, job.chosenPlane);
  if (plane) *plane = job.chosenPlane;
  return out;
}

}  // namespace MapDisplay

}  // namespace kestrow::data
