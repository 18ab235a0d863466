#include "charts/drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "charts/chart_palette.h"
#include "charts/map_cell.h"
#include "core/charts_layout.h"

namespace kestrow::charts {

namespace {


std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Drawing::Drawing(const ChartSpec& spec, const Language& lang, double fs, std::string family)
    : spec(spec),
      lang(lang),
      fs(fs),
      family(std::move(family)),
      doc(spec.size.width, spec.size.height),
      rows(spec.data.rowCount()),
      region{0, 0, spec.size.width * 72 / 25.4, spec.size.height * 72 / 25.4},
      polygonCache(std::make_shared<PolygonCache>()) {}

Drawing Drawing::init(const ChartSpec& spec, const Language& lang) {
  double size = 8;
  std::string family = "Helvetica";
  if (spec.font) {
    if (spec.font->size) size = *spec.font->size;
    if (spec.font->family) family = *spec.font->family;
  }
  const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  constexpr double least = morvex::charts::kMinFigureSide;
  if (!within(spec.size.width, least, largestFigure) || !within(spec.size.height, least, largestFigure)) {
    throw ChartError::key("chartspeccore.svgrenderer.the_figure_size_must_be.ceed5d");
  }
  if (!within(size, 4, 36)) throw ChartError::key("chartspeccore.svgrenderer.the_font_size_must_be.acb340");

  Drawing d(spec, lang, size, SVGDocument::fontFamily(family, lang));

  std::set<std::string> rings;
  for (const Series& s : spec.series) {
    if (s.outline == true && s.rings) rings.insert(*s.rings);
  }
  for (const Column& c : spec.data.columns) {
    if (c.count() != d.rows && !rings.contains(c.name)) {
      throw ChartError::key("chartspeccore.svgrenderer.column_has_values_expected.af8a49",
                            {{"name", c.name}, {"count", std::to_string(c.count())}, {"rows", std::to_string(d.rows)}});
    }
  }

  for (const PaletteRef* p : {spec.palette ? &*spec.palette : nullptr,
                              spec.fillScale && spec.fillScale->palette ? &*spec.fillScale->palette : nullptr}) {
    if (p && !ChartPalette::find(p->name)) {
      throw ChartError::key("chartspeccore.svgrenderer.is_not_an_rcolorbrewer_palette.4abc63", {{"name", p->name}});
    }
  }

  for (const auto& [axis, name] : {std::pair{&spec.x, "x"}, std::pair{&spec.y, "y"}}) {
    if (*axis && (*axis)->labels && (!(*axis)->breaks || (*axis)->breaks->size() != (*axis)->labels->size())) {
      throw ChartError::key("chartspeccore.svgrenderer.axis_labels_needs_one_break.e84f7a", {{"name", name}});
    }
  }

  if (spec.facet && spec.facet->columns && *spec.facet->columns < 1) {
    throw ChartError::key("chartspeccore.svgrenderer.facets_need_at_least_one.5af67a");
  }
  return d;
}

Drawing Drawing::derived(const ChartSpec& other) const {
  Drawing d = init(other, lang);
  d.doc = doc;
  d.region = region;
  d.panel = panel;
  d.clipID = clipID;
  d.idSuffix = idSuffix;
  d.groupOverride = groupOverride;
  d.bandOverride = bandOverride;
  d.figurePanel = figurePanel;
  d.rowSource = rowSource;
  return d;
}

SVGDocument::Hit& Drawing::hit(double x, double y, double w, double h, std::vector<std::size_t> rows) {
  if (rowSource) {
    for (std::size_t& r : rows) r = r < rowSource->size() ? (*rowSource)[r] : r;
  }
  return doc.hit(SVGDocument::Hit{x, y, w, h, figurePanel, std::move(rows), std::nullopt, {}, {}});
}

void Drawing::hitRings(const PolygonRows& geometry, std::size_t row, const Placed& px, const Placed& py) {
  if (row >= geometry.rows.size()) return;
  std::vector<std::vector<SVGDocument::Point>> rings;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto& polygon : geometry.rows[row]) {
    for (const auto& ring : polygon) {
      std::vector<SVGDocument::Point>& placed = rings.emplace_back();
      placed.reserve(ring.size());
      for (const auto& v : ring) {
        const double x = px.pos(v.x), y = py.pos(v.y);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        placed.emplace_back(x, y);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < x0) return;
  hit(x0, y0, x1 - x0, y1 - y0, {row}).rings = std::move(rings);
}

void Drawing::hitBin(double x, double y, double w, double h, double lo, double hi, double count) {
  doc.hit(SVGDocument::Hit{x, y, w, h, figurePanel, {}, std::array<double, 3>{lo, hi, count}, {}, {}});
}

const ChartError& Drawing::tooSmall() {
  static const ChartError error = ChartError::key("chartspeccore.svgrenderer.the_figure_is_too_small.ae16f0");
  return error;
}

bool Drawing::sameLegend(const Drawing& a, const Drawing& b) {
  if (!a.laidOutLegend.shown || !b.laidOutLegend.shown) return a.laidOutLegend.shown == b.laidOutLegend.shown;
  if (a.laidOutLegend.title != b.laidOutLegend.title || a.laidOutLegend.position != b.laidOutLegend.position) {
    return false;
  }
  const auto valued = [](const std::vector<LegendItem>& items) {
    std::vector<LegendItem> out;
    for (const LegendItem& i : items) {
      if (!i.noValue) out.push_back(i);
    }
    return out;
  };
  if (valued(a.laidOut.legend) != valued(b.laidOut.legend)) return false;
  const auto& ca = a.laidOut.colorBar;
  const auto& cb = b.laidOut.colorBar;
  if (!ca && !cb) return true;
  if (!ca || !cb) return false;
  if (ca->title != cb->title || !(ca->lo == cb->lo) || !(ca->hi == cb->hi)) return false;
  if (!ca->color || !cb->color) return !ca->color && !cb->color;
  for (int k = 0; k <= 8; ++k) {
    const double v = ca->lo + k * 0.125 * (ca->hi - ca->lo);
    if (ca->color(v) != cb->color(v)) return false;
  }
  return true;
}

bool Drawing::keysNoValue() const {
  return std::any_of(laidOut.legend.begin(), laidOut.legend.end(), [](const LegendItem& i) { return i.noValue; });
}

std::optional<std::string> Drawing::tag(std::int64_t index, FacetOptions::Tags style) {
  if (style == FacetOptions::Tags::none) return std::nullopt;
  static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
  std::string base = index >= 0 && index < 26 ? std::string(1, letters[static_cast<std::size_t>(index)])
                                              : std::to_string(index + 1);
  switch (style) {
    case FacetOptions::Tags::parenA:
      return "(" + base + ")";
    case FacetOptions::Tags::upperA:
      for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return base;
    default:
      return base;
  }
}

std::string Drawing::draw() {
  if (spec.facet) {
    drawFacets(*spec.facet);
  } else {
    drawKind();
  }
  return doc.render(spec.title ? std::optional(spec.title->render(lang)) : std::nullopt, family);
}

void Drawing::drawKind() {
  if (spec.kind == "histogram") {
    drawHistogram();
  } else if (spec.kind == "box") {
    drawBox();
  } else if (spec.kind == "bar") {
    drawBar();
  } else if (spec.kind == "heatmap") {
    drawHeatmap(spec);
  } else if (spec.kind == "surface") {
    drawSurface();
  } else if (spec.kind == "scatter" || spec.kind == "line") {
    drawXY();
  } else {
    throw ChartError::key("chartspeccore.svgrenderer.unknown_chart_kind.08ae5c", {{"kind", spec.kind}});
  }
}

const Column& Drawing::column(const std::optional<std::string>& name, std::string_view role) const {
  if (!name) throw ChartError::key("chartspeccore.svgrenderer.the_chart_needs_a_column.2bbb32", {{"role", std::string(role)}});
  if (const Column* c = spec.data.column(*name)) return *c;
  throw ChartError::key("chartspeccore.svgrenderer.no_column_in_the_chart.950aa3", {{"name", *name}});
}

const std::vector<double>& Drawing::numbers(const std::optional<std::string>& name, std::string_view role) const {
  const Column& c = column(name, role);
  if (const auto* n = c.numbers()) return *n;
  throw ChartError::key("chartspeccore.svgrenderer.column_must_be_numeric.501b3b", {{"name", c.name}});
}

std::optional<std::string> Drawing::label(const std::optional<std::string>& name) const {
  if (!name) return std::nullopt;
  const Column* c = spec.data.column(*name);
  if (c && c->label) return c->label->render(lang);
  return *name;
}

double Drawing::figureSide() const {
  return panel && panel->frameSide && !equalAxes() ? *panel->frameSide : 0;
}

bool Drawing::equalAxes() const {
  if (spec.equalAxes) return *spec.equalAxes;
  for (const Series& s : spec.series) {
    if (s.mark == Series::Mark::polygon) return true;
  }
  if (spec.kind != "scatter" || spec.series.empty()) return false;
  for (const Series& s : spec.series) {
    if (!lower(s.x.value_or("")).starts_with("lon") || !lower(s.y.value_or("")).starts_with("lat")) return false;
  }
  return true;
}

bool Drawing::bareMap() const { return spec.map && spec.map->bare == true && spec.map->units && equalAxes(); }

std::optional<double> Drawing::bareMapPanelHeight(double across) const {
  if (!spec.map || spec.map->bare != true || !equalAxes()) return std::nullopt;
  const XYData data = xyData();
  const auto* lx = data.xScale.asLinear();
  const auto* ly = data.yScale.asLinear();
  if (!lx || !ly || lx->log || ly->log || !(lx->hi > lx->lo) || !(ly->hi >= ly->lo)) return std::nullopt;
  const double map = MapCell::heightAcross(across, spec.map->units, lx->lo, lx->hi, ly->lo, ly->hi);
  // The worker's rule for a panel of the map these data give across that room.
  const double need = morvex::charts::bare_map_height(across, map / across);
  if (!std::isfinite(need) || !(need > 11)) return std::nullopt;
  return need + marksRoom();
}

// A map that carries its own north arrow or scale bar keeps their row under
// it, beyond the height its maker gave it: without that row the marks,
// finding the map's corners taken by data, shrank that map, and with it every
// map of the figure, to a sliver.
double Drawing::marksRoom() const {
  if (!spec.map || (spec.map->northArrow != true && spec.map->scaleBar != true)) return 0;
  MapMarks marks;
  marks.arrow = spec.map->northArrow == true;
  marks.fs = fs;
  marks.angle = spec.map->northAngle.value_or(0);
  if (spec.map->scaleBar == true) marks.bar = MapMarks::Bar{0, {}, 0};
  return (marks.size(false).second + 0.3 * fs) / SVGDocument::ptPerMM;
}

double Drawing::degreeStretch(double ylo, double yhi) const {
  return MapCell::degreeStretch(spec.map ? spec.map->units : std::nullopt, ylo, yhi);
}

double Placed::pos(double v) const {
  if (const auto* band = scale.asBand()) {
    return r0 + (v + 0.5) / static_cast<double>(std::max<std::size_t>(band->size(), 1)) * (r1 - r0);
  }
  const auto& s = *scale.asLinear();
  double lo = s.lo, hi = s.hi;
  if (s.log) {
    lo = std::log10(lo);
    hi = std::log10(hi);
    v = std::log10(v);
  }
  const double d = hi - lo;
  if (std::isfinite(d)) {
    if (lo == hi) return (r0 + r1) / 2;
    return r0 + (v - lo) / d * (r1 - r0);
  }
  return r0 + (v / 2 - lo / 2) / (hi / 2 - lo / 2) * (r1 - r0);
}

double Placed::center(std::size_t i) const {
  const std::size_t k = scale.isBand() ? scale.asBand()->size() : 0;
  return r0 + (static_cast<double>(i) + 0.5) / static_cast<double>(std::max<std::size_t>(k, 1)) * (r1 - r0);
}

bool operator==(const LegendItem& a, const LegendItem& b) {
  if (a.plain.value_or(a.label) != b.plain.value_or(b.label) || a.color != b.color || a.dash != b.dash || a.noValue != b.noValue ||
      a.swatch.index() != b.swatch.index()) {
    return false;
  }
  if (const auto* sa = std::get_if<LegendItem::Size>(&a.swatch)) {
    return sa->radius == std::get<LegendItem::Size>(b.swatch).radius;
  }
  return std::get<LegendItem::Mark>(a.swatch) == std::get<LegendItem::Mark>(b.swatch);
}

}  // namespace kestrow::charts
