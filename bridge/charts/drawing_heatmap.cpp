// Heatmaps, a grid of category cells coloured along a ramp with optional cell
// labels, and surfaces, drawn as a heatmap or as one line per y level.
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

// −log10 p beyond 16 tells a reader nothing more: a double holds about 16
// digits, and p below 1e-16 is 0 to the tests that give it.
constexpr double kNegLog10Cap = 16;

std::optional<std::string> cellText(const Column& c, std::size_t r) {
  if (const auto* n = c.numbers()) {
    if (r >= n->size() || std::isnan((*n)[r])) return std::nullopt;
    return toolkit::Num::short_((*n)[r]);
  }
  const auto& s = *c.strings();
  return r < s.size() ? s[r] : std::nullopt;
}

std::vector<std::string> axisCategories(const Drawing& d, const std::string& key, const Column& c,
                                        const std::optional<Axis>& axis) {
  if (const auto it = d.bandOverride.find(key); it != d.bandOverride.end()) return it->second;
  return Drawing::categories({&c}, axis ? axis->order : std::nullopt);
}

// Distinct finite numbers, ascending or descending, as their shortest texts.
std::vector<std::string> sortedLevels(const std::vector<double>& values, bool descending) {
  std::set<double> distinct;
  for (const double v : values) {
    if (std::isfinite(v)) distinct.insert(v);
  }
  std::vector<std::string> out;
  out.reserve(distinct.size());
  if (descending) {
    for (auto it = distinct.rbegin(); it != distinct.rend(); ++it) out.push_back(toolkit::Num::short_(*it));
  } else {
    for (const double v : distinct) out.push_back(toolkit::Num::short_(v));
  }
  return out;
}

}  // namespace

void Drawing::drawHeatmap(const ChartSpec& hs) {
  if (hs.series.empty()) throw ChartError::key("chartspeccore.svgrenderer.a_heatmap_needs_a_series.364025");
  const Series& s = hs.series.front();
  const Column& xc = column(s.x, "x");
  const Column& yc = column(s.y, "y");
  std::vector<double> values = numbers(s.fill, "fill");
  const HeatmapOptions* options = hs.heatmap ? &*hs.heatmap : nullptr;
  const bool neglog10 = options && options->transform == HeatmapOptions::Transform::neglog10;
  // A p that underflows to 0, or lies below the doubles' precision, would
  // give an endless −log10 p that takes no part in the key: every cell would
  // take the top colour of a key reading 0 to 1. Such values are drawn at
  // the cap, and the key says "≥" there.
  bool capped = false;
  if (neglog10) {
    for (double& v : values) {
      if (std::isnan(v) || v < 0) {
        v = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      v = v > 0 ? -std::log10(v) : kNegLog10Cap;
      if (v >= kNegLog10Cap) v = kNegLog10Cap, capped = true;
    }
  }
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const bool any = lo <= hi;
  lo = options && options->min ? *options->min : any ? lo : 0;
  hi = options && options->max ? *options->max : any ? hi : 1;
  // Every value at the cap: the key runs up to it from one below, so its
  // cells read "≥ cap" rather than sitting at the foot of a key above them.
  if (capped && !(options && options->min) && lo == hi) lo = hi - 1;
  if (options && options->midpoint) {
    const double m = *options->midpoint;
    const double d = std::max({std::fabs(hi - m), std::fabs(lo - m), 1e-300});
    lo = m - d;
    hi = m + d;
  }
  const double top = lo == hi ? lo + 1 : hi;
  const std::string palette = paletteName();
  const bool reverse = hs.palette && hs.palette->reverse == true;
  // A cell without a value (a pair no test could be made for) is grey, as
  // marks without a value are in every chart, apart from the white page and
  // the ramp's ends, and the key names it.
  const std::string none = Ink::greys()[2];
  const auto colorOf = [palette, lo, top, reverse, none](double v) -> std::string {
    if (std::isnan(v)) return none;
    return ChartPalette::ramp(palette, (std::min(top, std::max(v, lo)) - lo) / (top - lo), reverse);
  };

  const std::vector<std::string> xcats = axisCategories(*this, "x", xc, hs.x);
  const std::vector<std::string> ycats = axisCategories(*this, "y", yc, hs.y);

  std::optional<std::string> barTitle;
  if (options && options->legendTitle) {
    barTitle = options->legendTitle->render(lang);
  } else if (neglog10) {
    barTitle = "\u2212log10 p";
  } else if (s.fill) {
    barTitle = label(s.fill);
  }
  const std::optional<std::string> xTitle = hs.x && hs.x->title ? std::optional(hs.x->title->render(lang)) : std::nullopt;
  const std::optional<std::string> yTitle = hs.y && hs.y->title ? std::optional(hs.y->title->render(lang)) : std::nullopt;
  // A ramp where no cell takes a colour would emphasise nothing the cells
  // hold: a triangle of no findings draws its grey and its key alone.
  std::optional<ColorBar> bar;
  if (any) {
    bar = ColorBar{barTitle, lo, top, colorOf};
    for (const double v : values) {
      if (std::isnan(v)) continue;
      bar->above = bar->above || v > top || (capped && v >= kNegLog10Cap && top == kNegLog10Cap);
      bar->below = bar->below || v < lo;
    }
  }
  std::unordered_map<std::string_view, std::size_t> xi, yi;
  for (std::size_t i = xcats.size(); i-- > 0;) xi[xcats[i]] = i;
  for (std::size_t i = ycats.size(); i-- > 0;) yi[ycats[i]] = i;
  std::vector<LegendItem> items;
  for (std::size_t r = 0; r < rows; ++r) {
    if (!std::isnan(valueAt(values, r))) continue;
    const auto xt = cellText(xc, r), yt = cellText(yc, r);
    if (xt && yt && xi.contains(*xt) && yi.contains(*yt)) {
      const std::string named = legendLabel("NA");
      items.push_back({named != "NA" ? named : LocalizedText::key("chartspeccore.svgrenderer.no_value.4fd027").render(lang),
                       none, LegendItem::Mark::box, false, true});
      break;
    }
  }
  const auto [plot, px, py] = frame(Scale::band(xcats), Scale::band(ycats), hs.x, hs.y, xTitle, yTitle, items, bar);
  const Column* texts = s.text ? &column(s.text, "text") : nullptr;

  doc.open("g", {{"id", "marks" + idSuffix}});
  const double nx = static_cast<double>(std::max<std::size_t>(xcats.size(), 1));
  const double ny = static_cast<double>(std::max<std::size_t>(ycats.size(), 1));
  const double bx = std::fabs(px.r1 - px.r0) / nx, by = std::fabs(py.r1 - py.r0) / ny;
  const std::int64_t digits = options && options->digits ? *options->digits : 2;
  for (std::size_t r = 0; r < rows; ++r) {
    const auto xt = cellText(xc, r), yt = cellText(yc, r);
    if (!xt || !yt) continue;
    const auto ix = xi.find(*xt), iy = yi.find(*yt);
    if (ix == xi.end() || iy == yi.end()) continue;
    const double left = (static_cast<double>(ix->second) + 0.5) / nx * (px.r1 - px.r0) + px.r0 - bx / 2;
    const double cellTop = (static_cast<double>(iy->second) + 0.5) / ny * (py.r1 - py.r0) + py.r0 - by / 2;
    const std::string color = colorOf(valueAt(values, r));
    doc.element("rect", {{"x", num(left)},
                         {"y", num(cellTop)},
                         {"width", num(bx > 0 ? bx : 0)},
                         {"height", num(by > 0 ? by : 0)},
                         {"fill", color},
                         {"stroke", Ink::greys()[0]},
                         {"stroke-width", SVGDocument::n(outlineWidth(0.6, std::min(bx, by)))}});
    // A surface drawn as tiles keeps its chart's rows: a cell is its row there too.
    hit(left, cellTop, bx > 0 ? bx : 0, by > 0 ? by : 0, {r});
    if (!texts) continue;
    std::optional<std::string> text;
    if (const auto* n = texts->numbers()) {
      if (r < n->size() && std::isfinite((*n)[r])) text = toolkit::Num::fixed((*n)[r], digits, false);
    } else if (r < texts->count()) {
      text = texts->text(r);
    }
    if (!text) continue;
    text = numberShown(std::move(*text));
    if (std::min(0.9 * fs, by / 1.2) < smallestLetters) continue;
    const std::string ink = RGB::fromHex(color).lab()[0] < 50 ? Ink::greys()[0] : Ink::greys()[8];
    const bool byHeight = by / 1.2 < 0.9 * fs;
    const double size = std::min(0.9 * fs, by / 1.2);
    const double baseline = cellTop + by / 2 + (byHeight ? 0.39 * size : 0.35 * fs);
    doc.text(*text, left + bx / 2, baseline, size, SVGDocument::Anchor::middle, ink, 0, false);
  }
  doc.close("g");
  box(plot);
}

void Drawing::drawSurface() {
  if (spec.series.empty()) throw ChartError::key("chartspeccore.svgrenderer.a_surface_needs_a_series.df15b3");
  const Series s = spec.series.front();
  if (spec.surface && spec.surface->view == SurfaceOptions::View::tiles) {
    ChartSpec copy = spec;
    copy.kind = "heatmap";
    const Column& xc = column(s.x, "x");
    const Column& yc = column(s.y, "y");
    for (const auto& [axis, c, descending] :
         {std::tuple{&copy.x, &xc, false}, std::tuple{&copy.y, &yc, true}}) {
      if ((*axis && (*axis)->order) || !c->numbers()) continue;
      if (!*axis) *axis = Axis(std::nullopt, std::nullopt);
      (*axis)->order = sortedLevels(*c->numbers(), descending);
    }
    if (!copy.heatmap) copy.heatmap = HeatmapOptions();
    if (!copy.heatmap->legendTitle && s.fill) {
      if (const Column* f = spec.data.column(*s.fill); f && f->label) copy.heatmap->legendTitle = f->label;
    }
    drawHeatmap(copy);
    return;
  }
  ChartSpec copy = spec;
  copy.kind = "line";
  copy.surface.reset();
  Series line(Series::Mark::line, s.x, s.fill, s.y);
  line.points = true;
  copy.series = {line};
  const Column* fillColumn = s.fill ? spec.data.column(*s.fill) : nullptr;
  Axis yAxis(fillColumn ? fillColumn->label : std::nullopt, std::nullopt);
  if (spec.y) {
    yAxis.min = spec.y->min;
    yAxis.max = spec.y->max;
  }
  copy.y = yAxis;
  if (!(spec.legend && spec.legend->title)) {
    Legend legend;
    if (spec.legend) {
      legend.position = spec.legend->position;
      legend.labels = spec.legend->labels;
      legend.sections = spec.legend->sections;
    }
    if (spec.y && spec.y->title) {
      legend.title = spec.y->title;
    } else if (s.y) {
      const Column* c = spec.data.column(*s.y);
      legend.title = c && c->label ? *c->label : LocalizedText::same(*s.y);
    }
    copy.legend = legend;
  }
  Drawing lines = derived(copy);
  lines.drawXY();
  doc = std::move(lines.doc);
  laidOut = std::move(lines.laidOut);
  laidOutLegend = std::move(lines.laidOutLegend);
  laidOutFit = lines.laidOutFit;
}

}  // namespace kestrow::charts
