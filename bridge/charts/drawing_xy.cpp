// Scatter, line and map charts: coloured groups with their legend items and
// size scale, then lines with their caps, error bars, points and area marks
// inside the clipped plot, the fit, annotations and point labels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "charts/chart_palette.h"
#include "charts/drawing.h"

namespace kestrow::charts {

namespace {

using SeriesMark = Series::Mark;

std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

void colourIndexRefused() { throw ChartError::key("chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2"); }

struct Entry {
  std::size_t si;
  const Series* series;
  std::vector<std::size_t> rows;
  std::string color;
  // A group outside the palette's levels ("no stratum", rows without a
  // class): drawn grey, and beneath every class, which it must not cover.
  bool missing = false;
};

// A fixed scramble of row numbers (SplitMix64's finaliser): rows taken in its
// order belong to no class, place or sort of the file more than to another.
std::uint64_t scrambled(std::uint64_t row) {
  std::uint64_t z = row + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The classes' points of a map drawn mixed through one another, not class
// after class, so that where they crowd no class lies over the others,
// however the rows are sorted: the rows are drawn in a fixed scrambled order.
// The rows outside every class stay first, beneath them all. Each run of one
// class in that order is an entry of its own.
std::vector<Entry> interleaved(std::vector<Entry> plan) {
  std::vector<Entry> out;
  std::vector<std::pair<std::uint64_t, std::size_t>> places;  // (scrambled row, entry)
  std::vector<std::size_t> rowOf;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (plan[k].missing) {
      out.push_back(std::move(plan[k]));
      continue;
    }
    for (const std::size_t r : plan[k].rows) places.emplace_back(scrambled(r), k);
    rowOf.insert(rowOf.end(), plan[k].rows.begin(), plan[k].rows.end());
  }
  std::vector<std::size_t> order(places.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return places[a].first != places[b].first ? places[a].first < places[b].first : rowOf[a] < rowOf[b];
  });
  for (const std::size_t i : order) {
    const Entry& from = plan[places[i].second];
    if (out.empty() || out.back().missing || out.back().si != from.si || out.back().color != from.color) {
      out.push_back({from.si, from.series, {}, from.color, false});
    }
    out.back().rows.push_back(rowOf[i]);
  }
  return out;
}

// The one colour of a series that names its own palette. The palette is
// checked here: the list it gives must hold at least one colour, or no index
// into it means anything.
std::string ownPaletteColor(const PaletteRef& p, std::optional<std::int64_t> color) {
  if (!ChartPalette::find(p.name)) {
    throw ChartError::key("chartspeccore.svgrenderer.is_not_an_rcolorbrewer_palette.4abc63", {{"name", p.name}});
  }
  const std::int64_t c = color.value_or(0);
  if (!(p.classes && *p.classes >= 1) && c >= Drawing::maxColors) {
    throw ChartError::key("chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34");
  }
  const std::int64_t classes = p.classes && *p.classes >= 1 ? *p.classes : c + 1;
  if (classes > Drawing::maxColors || classes < 1) {
    throw ChartError::key("chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34");
  }
  const auto colors = ChartPalette::classColors(p.name, classes, p.reverse == true);
  if (colors.empty()) {
    throw ChartError::key("chartspeccore.svgrenderer.is_not_an_rcolorbrewer_palette.4abc63", {{"name", p.name}});
  }
  return colors[static_cast<std::size_t>(c) % colors.size()];
}

// The palette's levels, to tell the groups outside them (no group at all
// among them): empty when the palette lists none.
std::unordered_set<std::string_view> levelSet(const ChartSpec& spec) {
  std::unordered_set<std::string_view> out;
  if (spec.palette && spec.palette->levels) out.insert(spec.palette->levels->begin(), spec.palette->levels->end());
  return out;
}

SeriesMark markOf(const Series& s, const std::string& kind) {
  return s.mark.value_or(kind == "scatter" ? SeriesMark::point : SeriesMark::line);
}

LegendItem::Mark swatchOf(const Series& s, SeriesMark mark) {
  if (mark == SeriesMark::polygon || mark == SeriesMark::band) return LegendItem::Mark::box;
  if (mark == SeriesMark::point) return s.shape == PointShape::ring ? LegendItem::Mark::ring : LegendItem::Mark::point;
  return LegendItem::Mark::line;
}

// Whether a group of series si draws a mark: points and lines need a row
// with both its values; other marks are drawn from their own geometry.
bool showsMarks(const XYData& data, std::size_t si, const std::vector<std::size_t>& rows, SeriesMark mark) {
  if (rows.empty()) return false;
  if (mark != SeriesMark::point && mark != SeriesMark::line) return true;
  if (si >= data.x.size() || si >= data.y.size() || (data.x[si].empty() && data.y[si].empty())) return true;
  return std::any_of(rows.begin(), rows.end(), [&](std::size_t r) {
    return std::isfinite(valueAt(data.x[si], r)) && std::isfinite(valueAt(data.y[si], r));
  });
}

// The swatch of the marks drawn grey below for want of a fill value: points
// (or rings) and filled polygons; tiles and quadrilaterals without a value are
// left out. None when no mark is drawn grey.
std::optional<LegendItem::Mark> greyMarks(const Drawing& d, const std::vector<Entry>& plan, const XYData& data,
                                          const std::optional<ColorBar>& bar) {
  if (!bar || !bar->color) return std::nullopt;
  // Whether a value has a place on its axis, as the drawing will place it.
  const Placed px{data.xScale, 0, 1}, py{data.yScale, 0, 1};
  for (const Entry& e : plan) {
    const Series& s = *e.series;
    if (!s.fill) continue;
    const SeriesMark mark = markOf(s, d.spec.kind);
    const std::vector<double>& fills = d.numbers(s.fill, "fill");
    if (mark == SeriesMark::polygon) {
      if (s.outline == true) continue;
      const PolygonRows& geometry = d.polygons(s);
      for (const std::size_t r : e.rows) {
        if (r < geometry.rows.size() && r < fills.size() && !std::isfinite(fills[r]) && !geometry.rows[r].empty()) {
          return LegendItem::Mark::box;
        }
      }
      continue;
    }
    const bool points = mark == SeriesMark::point ||
                        (s.points == true &&
                         (mark == SeriesMark::line || mark == SeriesMark::bar || mark == SeriesMark::box));
    if (!points) continue;
    const std::vector<double>* sizes = s.size ? &d.numbers(s.size, "size") : nullptr;
    for (const std::size_t r : e.rows) {
      const double xv = valueAt(data.x[e.si], r), yv = valueAt(data.y[e.si], r);
      if (!std::isfinite(xv) || !std::isfinite(yv) || std::isfinite(valueAt(fills, r))) continue;
      if (sizes) {
        const double v = valueAt(*sizes, r);
        if (!std::isfinite(v) || !(v > 0)) continue;
      }
      if (!std::isfinite(px.pos(xv)) || !std::isfinite(py.pos(yv))) continue;
      return s.shape == PointShape::ring ? LegendItem::Mark::ring : LegendItem::Mark::point;
    }
  }
  return std::nullopt;
}

}  // namespace

void Drawing::drawXY() {
  if (spec.series.empty()) throw ChartError::key("chartspeccore.svgrenderer.the_chart_has_no_series.504761");
  const XYData data = xyData();

  std::vector<std::vector<Group>> seriesGroups;
  std::size_t total = 0;
  for (const Series& s : spec.series) {
    seriesGroups.push_back(groups(s, true));
    total += seriesGroups.back().size();
  }
  const std::vector<std::string> defaults = seriesColors(static_cast<std::int64_t>(std::max<std::size_t>(total, 1)));
  if (defaults.empty()) throw ChartError::key("chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34");

  std::vector<Entry> plan;
  std::vector<LegendItem> legend;
  std::size_t running = 0;
  const bool levels = spec.palette && ((spec.palette->levels && !spec.palette->levels->empty()) ||
                                       spec.palette->cross || spec.palette->picks);
  const std::unordered_set<std::string_view> known = levelSet(spec);
  std::unordered_set<std::string> greyed;  // the labels of groups the levels leave out, drawn grey
  std::unordered_set<std::string> drawnColours;  // the colours of groups that draw a mark
  bool drawnRings = false, drawnDots = false;  // whether some group draws its marks as rings, or otherwise
  const auto withoutMarks = [&](const std::string& label) {
    return LocalizedText::key("chartspeccore.svgrenderer.listed_class_holds_no_mark.7c2e19", {{"label", label}})
        .render(lang);
  };
  for (std::size_t si = 0; si < spec.series.size(); ++si) {
    const Series& s = spec.series[si];
    auto& gs = seriesGroups[si];
    std::vector<std::string> groupCols;
    if (s.group && levels) {
      std::vector<std::optional<std::string>> names;
      names.reserve(gs.size());
      for (const Group& g : gs) names.push_back(g.name);
      groupCols = groupColors(names);
    }
    std::optional<std::string> own;
    const SeriesMark mark = markOf(s, spec.kind);
    for (std::size_t i = 0; i < gs.size(); ++i) {
      if (s.color && *s.color < 0) colourIndexRefused();
      std::string color;
      if (s.palette) {
        if (!own) own = ownPaletteColor(*s.palette, s.color);
        color = *own;
      } else if (i < groupCols.size()) {
        color = groupCols[i];
      } else {
        const std::size_t k = !s.group && s.color ? static_cast<std::size_t>(*s.color) : running + i;
        color = defaults[k % defaults.size()];
      }
      std::optional<std::string> label;
      if (gs[i].name) {
        label = legendLabel(*gs[i].name);
      } else if (s.label) {
        label = s.label->render(lang);
      }
      // A key lists what its marks show: a group that draws nothing has no
      // entry, unless the chart names it in its key, in words that say why
      // (as "natural: NA"), or it is a class the palette lists, whose entry
      // then says that no mark falls in it here. A class of points that
      // names its own classed palette is one of classes shared by several
      // maps, listed so too: each map's key then shows every class, in one
      // order, wherever its own values fall.
      const bool draws = showsMarks(data, si, gs[i].rows, mark);
      if (draws) {
        drawnColours.insert(color);
        (s.shape == PointShape::ring ? drawnRings : drawnDots) = true;
      }
      const bool named = gs[i].name && spec.legend && spec.legend->labels && spec.legend->labels->contains(*gs[i].name);
      const bool listed = (gs[i].name && known.contains(*gs[i].name)) ||
                          (!s.group && mark == SeriesMark::point && s.palette && s.palette->classes);
      if (label && (draws || named || listed)) {
        legend.push_back({draws || named ? *label : withoutMarks(*label), color, swatchOf(s, mark), s.dash == true});
        if (!draws && !named) legend.back().plain = *label;
        legend.back().phrase = named;
      }
      const bool missing = i < groupCols.size() && !known.empty() && (!gs[i].name || !known.contains(*gs[i].name));
      if (missing && gs[i].name) greyed.insert(legendLabel(*gs[i].name));
      plan.push_back({si, &s, std::move(gs[i].rows), std::move(color), missing});
    }
    running += gs.size();
  }
  if (spec.legend && spec.legend->sections) {
    // The entries' colour indices count the palette's levels, as the marks'
    // colours do: a class that no mark falls in still has its own colour.
    const bool listed = spec.palette && spec.palette->levels && !spec.palette->levels->empty();
    legend = sectionItems(listed ? levelColors(*spec.palette->levels) : defaults);
    // A listed class that the palette's levels leave out is drawn in the
    // grey of a missing level: its key entry shows that grey, not the next
    // colour of the palette, which no mark has.
    for (LegendItem& item : legend) {
      if (greyed.contains(item.label)) item.color = Ink::greys()[2];
    }
    // An entry of a shape alone, without a colour, stands for the marks of
    // that shape in any colour.
    std::vector<bool> shapeOnly;
    for (const LegendSection& section : *spec.legend->sections) {
      if (section.title) shapeOnly.push_back(false);
      for (const LegendSection::Item& e : section.items) shapeOnly.push_back(!e.color.has_value());
    }
    // A listed class that no mark falls in keeps its colour, so that maps
    // sharing classes show one key; its entry says it is empty here.
    for (std::size_t k = 0; k < legend.size(); ++k) {
      LegendItem& item = legend[k];
      const auto* m = std::get_if<LegendItem::Mark>(&item.swatch);
      if (!m || *m == LegendItem::Mark::heading) continue;
      const bool shown = k < shapeOnly.size() && shapeOnly[k] ? (*m == LegendItem::Mark::ring ? drawnRings : drawnDots)
                                                               : drawnColours.contains(item.color);
      if (!shown) {
        item.plain = item.label;
        item.label = withoutMarks(item.label);
      }
    }
  }
  std::stable_partition(plan.begin(), plan.end(), [](const Entry& e) { return e.missing; });

  const std::optional<ColorBar> bar = fillColorBar();
  // The colour bar has no colour for marks without a value: the key says what their grey stands for.
  if (const auto grey = greyMarks(*this, plan, data, bar)) {
    legend.push_back({LocalizedText::key("chartspeccore.svgrenderer.no_value.4fd027").render(lang), Ink::greys()[2],
                      *grey, false, true});
  }
  if (spec.map && spec.series.size() == 1 && plan.size() > 1 && markOf(spec.series.front(), spec.kind) == SeriesMark::point) {
    plan = interleaved(std::move(plan));
  }
  const Series& first = spec.series.front();
  const std::optional<std::string> xTitle = spec.x && spec.x->title ? spec.x->title->render(lang) : label(first.x);
  const std::optional<std::string> yTitle = spec.y && spec.y->title ? spec.y->title->render(lang) : label(first.y);

  struct RadiusRule {
    double maxRadius, maxValue;
    double operator()(double v) const { return maxRadius * std::sqrt(v / maxValue); }
  };
  std::optional<RadiusRule> radius;
  const Series* sized = nullptr;
  std::vector<double> kept;
  for (const Series& s : spec.series) {
    if (!s.size) continue;
    const Column& c = column(s.size, "size");
    if (!c.numbers()) throw ChartError::key("chartspeccore.svgrenderer.column_must_be_numeric.501b3b", {{"name", c.name}});
    if (!sized) sized = &s;
    for (const double v : *c.numbers()) {
      if (std::isfinite(v) && v > 0) kept.push_back(v);
    }
  }
  if (sized && !kept.empty()) {
    const double maxValue = *std::max_element(kept.begin(), kept.end());
    double maxRadius;
    if (spec.sizeScale && spec.sizeScale->maxRadius) {
      maxRadius = *spec.sizeScale->maxRadius;
    } else {
      const double trial = 2.5 * fs;
      Drawing copy = *this;
      std::vector<LegendItem> items = legend;
      const auto sizeItems = sizeLegend(*sized, kept, maxValue, trial);
      items.insert(items.end(), sizeItems.begin(), sizeItems.end());
      const Framed laid = copy.frame(data.xScale, data.yScale, spec.x, spec.y, xTitle, yTitle, items, bar);
      const auto cell = [side = figureSide()](const Placed& p) {
        const auto* band = p.scale.asBand();
        const double n = band && !band->empty() ? static_cast<double>(band->size()) : 1.0;
        return (side > 0 ? side : std::fabs(p.r1 - p.r0)) / n;
      };
      maxRadius = std::min(trial, 0.45 * std::min(cell(laid.x), cell(laid.y)));
    }
    const auto sizeItems = sizeLegend(*sized, kept, maxValue, maxRadius);
    legend.insert(legend.end(), sizeItems.begin(), sizeItems.end());
    radius = RadiusRule{maxRadius, maxValue};
  }

  const bool bare = bareMap();
  if (bare) {
    mapData = data;
  } else {
    mapData.reset();
  }
  const auto [plot, px, py] = frame(data.xScale, data.yScale, spec.x, spec.y, xTitle, yTitle, legend, bar);
  // A layout pass needs the frame only: the marks and everything drawn after them change no margin.
  if (layoutOnly) return;
  if (bare) doc.element("g", {{"id", "bare-map" + idSuffix}});

  // The grey edge of pale points thins as the points crowd.
  std::size_t pointRows = 0;
  for (const Entry& e : plan) {
    const SeriesMark m = markOf(*e.series, spec.kind);
    if (m == SeriesMark::point || e.series->points == true) pointRows += e.rows.size();
  }
  const double paleEdge = Ink::outlineWidth(0.3, pointRows);
  doc.open("g", {{"id", "marks" + idSuffix}, {"clip-path", "url(#" + clipID + ")"}});
  std::vector<PointLabel> labels;
  std::vector<DrawnMark> drawn;
  const double h = 0.25 * fs;
  // A point beyond the axes' range is not left to the clip: a triangle inside
  // the frame at the edge it lies beyond points toward it, and its tip names
  // the value, so no point of the data goes unseen.
  const auto offScale = [&](double cx, double cy, double rad, const std::string& fill, std::size_t r) {
    const double s = std::max(2.2 * rad, 0.5 * fs), d = 0.9 * s;
    const double X = std::clamp(cx, plot.x0 + s / 2, plot.x1 - s / 2);
    const double Y = std::clamp(cy, plot.y0 + s / 2, plot.y1 - s / 2);
    std::array<SVGDocument::Point, 3> corners;
    if (cy < plot.y0) {
      corners = {{{X, plot.y0}, {X + s / 2, plot.y0 + d}, {X - s / 2, plot.y0 + d}}};
    } else if (cy > plot.y1) {
      corners = {{{X, plot.y1}, {X - s / 2, plot.y1 - d}, {X + s / 2, plot.y1 - d}}};
    } else if (cx < plot.x0) {
      corners = {{{plot.x0, Y}, {plot.x0 + d, Y - s / 2}, {plot.x0 + d, Y + s / 2}}};
    } else {
      corners = {{{plot.x1, Y}, {plot.x1 - d, Y + s / 2}, {plot.x1 - d, Y - s / 2}}};
    }
    std::string path;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      path += (i == 0 ? "M" : " L") + num(corners[i].first) + " " + num(corners[i].second);
    }
    doc.element("path", {{"d", path + " Z"}, {"fill", fill}, {"stroke", Ink::paleOutline()}, {"stroke-width", "0.3"}});
    double x0 = corners[0].first, y0 = corners[0].second, x1 = x0, y1 = y0;
    for (const auto& [x, y] : corners) {
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    hit(x0, y0, x1 - x0, y1 - y0, {r});
  };
  const auto line = [&](double x1, double y1, double x2, double y2, const std::string& color, std::string_view width) {
    doc.element("line", {{"x1", num(x1)},
                         {"y1", num(y1)},
                         {"x2", num(x2)},
                         {"y2", num(y2)},
                         {"stroke", color},
                         {"stroke-width", std::string(width)}});
  };
  // A map too small for its symbols draws them smaller, each within the room
  // its range leaves at the frame's edges, so no mark reaches past the frame.
  double pointRadius = 0.22 * fs;
  if (spec.map) {
    for (const Entry& e : plan) {
      for (const std::size_t r : e.rows) {
        const double cx = px.pos(valueAt(data.x[e.si], r)), cy = py.pos(valueAt(data.y[e.si], r));
        if (!std::isfinite(cx) || !std::isfinite(cy)) continue;
        const double room = std::min({cx - plot.x0, plot.x1 - cx, cy - plot.y0, plot.y1 - cy});
        if (room > 0.1 * fs) pointRadius = std::min(pointRadius, room);
      }
    }
  }
  for (const Entry& e : plan) {
    const Series& s = *e.series;
    const std::vector<double>& xs = data.x[e.si];
    const std::vector<double>& ys = data.y[e.si];
    const std::size_t firstHit = doc.hits().size();
    const auto errorBars = [&] {
      for (int vertical = 1; vertical >= 0; --vertical) {
        const auto& errors = vertical ? data.yError[e.si] : data.xError[e.si];
        if (!errors) continue;
        for (const std::size_t r : e.rows) {
          const double xv = valueAt(xs, r), yv = valueAt(ys, r), err = valueAt(*errors, r);
          if (!std::isfinite(xv) || !std::isfinite(yv) || !std::isfinite(err) || !(err > 0)) continue;
          if (vertical) {
            const double X = px.pos(xv), ya = py.pos(yv - err), yb = py.pos(yv + err);
            line(X, ya, X, yb, e.color, "0.6");
            line(X - h, ya, X + h, ya, e.color, "0.6");
            line(X - h, yb, X + h, yb, e.color, "0.6");
          } else {
            const double Y = py.pos(yv), xa = px.pos(xv - err), xb = px.pos(xv + err);
            line(xa, Y, xb, Y, e.color, "0.6");
            line(xa, Y - h, xa, Y + h, e.color, "0.6");
            line(xb, Y - h, xb, Y + h, e.color, "0.6");
          }
        }
      }
    };
    const auto points = [&] {
      const std::vector<double>* fills = s.fill ? &numbers(s.fill, "fill") : nullptr;
      const std::vector<double>* sizes = s.size ? &numbers(s.size, "size") : nullptr;
      const Column* texts = s.text ? &column(s.text, "text") : nullptr;
      const bool colored = fills && bar && bar->color;
      // Rows without a fill value are drawn grey and first, beneath the valued ones.
      std::vector<std::size_t> order = e.rows;
      if (colored) {
        std::stable_partition(order.begin(), order.end(), [&](std::size_t r) { return !std::isfinite(valueAt(*fills, r)); });
      }
      for (const std::size_t r : order) {
        const double xv = valueAt(xs, r), yv = valueAt(ys, r);
        if (!std::isfinite(xv) || !std::isfinite(yv)) continue;
        std::string fill = e.color;
        if (colored) {
          const double f = valueAt(*fills, r);
          fill = std::isfinite(f) ? bar->color(f) : Ink::greys()[2];
        }
        double rad = pointRadius;
        if (sizes) {
          const double v = valueAt(*sizes, r);
          if (!std::isfinite(v) || !(v > 0) || !radius) continue;
          rad = (*radius)(v);
        }
        const double cx = px.pos(xv), cy = py.pos(yv);
        // A value a logarithmic axis cannot place (0 or below) has no point to draw.
        if (!std::isfinite(cx) || !std::isfinite(cy)) continue;
        if (!spec.map && (cx < plot.x0 || cx > plot.x1 || cy < plot.y0 || cy > plot.y1)) {
          offScale(cx, cy, rad, fill, r);
          continue;
        }
        if (s.shape == PointShape::ring) {
          doc.element("circle", {{"cx", num(cx)},
                                 {"cy", num(cy)},
                                 {"r", num(rad)},
                                 {"fill", "none"},
                                 {"stroke", fill},
                                 {"stroke-width", "0.4"}});
        } else if (paleEdge > 0 && !Ink::showsOnWhite(RGB::fromHex(fill))) {
          doc.element("circle", {{"cx", num(cx)},
                                 {"cy", num(cy)},
                                 {"r", num(rad)},
                                 {"fill", fill},
                                 {"stroke", Ink::paleOutline()},
                                 {"stroke-width", num(paleEdge)}});
        } else {
          doc.element("circle", {{"cx", num(cx)}, {"cy", num(cy)}, {"r", num(rad)}, {"fill", fill}});
        }
        drawn.push_back({cx, cy, rad});
        hit(cx - rad, cy - rad, 2 * rad, 2 * rad, {r});
        // A text column shorter than the data has no text for the rows past its end.
        if (texts && r < texts->count()) {
          if (auto t = texts->text(r)) labels.push_back({std::move(*t), cx, cy, rad, fill});
        }
      }
    };
    switch (markOf(s, spec.kind)) {
      case SeriesMark::line: {
        std::vector<SVGDocument::Point> run;
        std::vector<std::size_t> runRows;
        const auto flush = [&] {
          doc.polyline(run, e.color, 1, s.dash == true);
          // A closed line (a shape) or a capped one (an interval) is one mark
          // standing for its rows: it answers a pointer over its extent, a
          // half cap beyond its ink; an open curve is read by its axes.
          const bool closed = run.size() >= 3 && run.front() == run.back();
          if ((closed || (s.caps == true && run.size() >= 2)) && !runRows.empty()) {
            double x0 = run.front().first, y0 = run.front().second, x1 = x0, y1 = y0;
            for (const auto& [x, y] : run) {
              x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            hit(x0 - h, y0 - h, x1 - x0 + 2 * h, y1 - y0 + 2 * h, runRows);
          }
          runRows.clear();
          if (s.caps == true && run.size() >= 2) {
            const auto cap = [&](const SVGDocument::Point& end, const SVGDocument::Point& next) {
              const double dx = next.first - end.first, dy = next.second - end.second;
              const double len = std::max(1e-9, std::hypot(dx, dy));
              line(end.first + dy * h / len, end.second - dx * h / len, end.first - dy * h / len,
                   end.second + dx * h / len, e.color, "1");
            };
            cap(run.front(), run[1]);
            cap(run.back(), run[run.size() - 2]);
          }
          run.clear();
        };
        for (const std::size_t r : e.rows) {
          const double xv = valueAt(xs, r), yv = valueAt(ys, r);
          const double cx = px.pos(xv), cy = py.pos(yv);
          // A row a logarithmic axis cannot place breaks the line like a missing one.
          if (std::isfinite(xv) && std::isfinite(yv) && std::isfinite(cx) && std::isfinite(cy)) {
            run.emplace_back(cx, cy);
            runRows.push_back(r);
          } else {
            flush();
          }
        }
        flush();
        errorBars();
        if (s.points == true) points();
        break;
      }
      case SeriesMark::point:
        errorBars();
        points();
        break;
      case SeriesMark::bar:
      case SeriesMark::box:
        errorBars();
        if (s.points == true) points();
        break;
      case SeriesMark::tile:
        drawTiles(s, xs, ys, e.rows, data.tile.value_or(TileExtent{1, 1}), bar, px, py);
        break;
      case SeriesMark::band:
        drawBand(s, xs, ys, e.rows, e.color, px, py);
        break;
      case SeriesMark::quad:
        drawQuads(s, e.rows, bar, px, py);
        break;
      case SeriesMark::polygon:
        if (s.outline == true) {
          drawOutline(s, px, py);
        } else if (s.fill) {
          drawFilledPolygons(s, e.rows, bar, px, py);
        } else {
          drawPolygons(s, e.rows, e.color, px, py);
        }
        break;
    }
    if (spec.series.size() > 1) {
      std::vector<std::string> along;
      for (const auto& c : {s.x, s.y, s.yUpper, s.rings}) {
        if (c) along.push_back(*c);
      }
      for (std::size_t i = firstHit; i < doc.hits().size(); ++i) doc.hits()[i].along = along;
    }
  }
  doc.close("g");
  if (spec.kind == "scatter" && spec.fit) drawFit(*spec.fit, plot, px, py);
  annotations(plot, px, py);
  drawPointLabels(std::move(labels), drawn, plot);
  if (bare) {
    drawMapMarks(data, plot, px, py);
  } else {
    box(plot);
  }
}

}  // namespace kestrow::charts
