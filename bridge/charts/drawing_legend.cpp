// The legend beside the plot: its plan (what is shown and the room it takes),
// its drawing in one column or one row, the colour bar and the item swatches.
#include <algorithm>
#include <cmath>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

constexpr std::string_view kBlack = "#000000";

std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

// Languages whose words run longer than the width estimate assumes.
bool wideText(const Language& lang) {
  const std::string& c = lang.code();
  return c == "fr" || c == "es" || c == "pt-BR";
}

}  // namespace

std::string Drawing::legendLabel(const std::string& key) const {
  if (spec.legend && spec.legend->labels && !spec.legend->labels->empty()) {
    if (const auto it = spec.legend->labels->find(key); it != spec.legend->labels->end()) return it->second.render(lang);
  }
  return key;
}

double Drawing::sizeSwatchWidth(const std::vector<LegendItem>& items) {
  double w = 0;
  for (const LegendItem& i : items) {
    if (const auto* s = std::get_if<LegendItem::Size>(&i.swatch)) w = std::max(w, 2 * s->radius);
  }
  return w;
}

void Drawing::drawSwatch(const LegendItem& item, double x, double y) {
  const auto* mark = std::get_if<LegendItem::Mark>(&item.swatch);
  if (!mark) return;
  switch (*mark) {
    case LegendItem::Mark::point:
      if (!Ink::showsOnWhite(RGB::fromHex(item.color))) {
        // The key shows the outline its marks get on the page.
        doc.element("circle", {{"cx", num(x + 0.5 * fs)},
                               {"cy", num(y)},
                               {"r", num(0.22 * fs)},
                               {"fill", item.color},
                               {"stroke", Ink::paleOutline()},
                               {"stroke-width", "0.3"}});
      } else {
        doc.element("circle", {{"cx", num(x + 0.5 * fs)}, {"cy", num(y)}, {"r", num(0.22 * fs)}, {"fill", item.color}});
      }
      break;
    case LegendItem::Mark::ring:
      doc.element("circle", {{"cx", num(x + 0.5 * fs)},
                             {"cy", num(y)},
                             {"r", num(0.22 * fs)},
                             {"fill", "none"},
                             {"stroke", item.color},
                             {"stroke-width", "0.4"}});
      break;
    case LegendItem::Mark::line: {
      SVGDocument::Attributes a{{"x1", num(x)},      {"y1", num(y)},          {"x2", num(x + fs)},
                                {"y2", num(y)},      {"stroke", item.color}, {"stroke-width", "1"}};
      if (item.dash) a.emplace_back("stroke-dasharray", "3 2");
      doc.element("line", a);
      break;
    }
    case LegendItem::Mark::box:
      doc.element("rect", {{"x", num(x)},
                           {"y", num(y - 0.4 * fs)},
                           {"width", num(std::max(0.9 * fs, 0.0))},
                           {"height", num(std::max(0.8 * fs, 0.0))},
                           {"fill", item.color},
                           {"stroke", std::string(kBlack)},
                           {"stroke-width", "0.3"}});
      break;
    case LegendItem::Mark::heading:
      break;
  }
}

std::optional<Drawing::LegendPlan> Drawing::legendPlan(const std::vector<LegendItem>& items,
                                                       const std::optional<ColorBar>& colorBar, double& top,
                                                       double& bottom, double& right) const {
  if (panel && !panel->legend) return std::nullopt;
  const Legend::Position position =
      spec.legend && spec.legend->position ? *spec.legend->position : Legend::Position::right;
  const bool cut = panel && panel->frameSide;
  const auto cutTitle = [&](std::string t) { return cut ? shortened(t, 10 * fs, fs) : t; };
  std::optional<std::string> title;
  if (spec.legend && spec.legend->title) title = cutTitle(spec.legend->title->render(lang));
  if (position == Legend::Position::none) return std::nullopt;

  const bool showItems = items.size() >= 2 || (items.size() == 1 && title);
  if (!showItems && !colorBar) return std::nullopt;
  const bool measureItems = showItems || items.size() == 1;
  const double widen = wideText(lang) ? 1.2 : 1;

  double barWidth = 0;
  if (colorBar) {
    double m = 0;
    for (const Tick& t : colorBarTicks(*colorBar, 0)) m = std::max(m, TextMetrics::width(t.label, fs));
    barWidth = 1.2 * fs + 0.4 * fs + m;
    if (colorBar->title) barWidth = std::max(barWidth, TextMetrics::width(cutTitle(*colorBar->title), fs) * widen);
  }
  double itemsWidth = 0;
  if (measureItems) {
    const double s = sizeSwatchWidth(items);
    for (const LegendItem& i : items) {
      double w = TextMetrics::width(i.label, fs);
      if (std::holds_alternative<LegendItem::Size>(i.swatch)) {
        w += s + 0.4 * fs;
      } else if (std::get<LegendItem::Mark>(i.swatch) != LegendItem::Mark::heading) {
        w += 1.4 * fs;
      }
      itemsWidth = std::max(itemsWidth, w);
    }
    if (title) itemsWidth = std::max(itemsWidth, TextMetrics::width(*title, fs) * widen);
  }
  const double l = std::max(barWidth, itemsWidth);
  LegendPlan plan{position, title, 0, 0};
  switch (position) {
    case Legend::Position::right:
      right += l + fs;
      break;
    case Legend::Position::top:
      plan.top = region.y0 + top;
      top += 1.6 * fs + (title ? 1.2 * fs : 0);
      break;
    case Legend::Position::bottom:
      bottom += 1.6 * fs + (title ? 1.2 * fs : 0);
      break;
    case Legend::Position::none:
      break;
  }
  return plan;
}

void Drawing::drawLegend(const LegendPlan& plan, const std::vector<LegendItem>& items,
                         const std::optional<ColorBar>& colorBar, const Frame& plot) {
  using A = SVGDocument::Anchor;
  const auto label = [&](const std::string& t, double x, double y) { doc.text(t, x, y, fs, A::start, kBlack, 0, false); };
  doc.open("g", {{"id", "legend" + idSuffix}});
  if (plan.position == Legend::Position::top || plan.position == Legend::Position::bottom) {
    double x = plot.x0, y;
    if (plan.position == Legend::Position::top) {
      y = plan.top + plan.shift + fs;
      if (plan.title) {
        label(*plan.title, x, y);
        y += 1.2 * fs;
      }
    } else {
      const double c = panel && panel->caption ? fs : fs * static_cast<double>(captionLines().size());
      y = region.y1 - plan.shift - 0.8 * fs - 1.2 * c;
      if (plan.title) label(*plan.title, x, y - 1.2 * fs);
    }
    for (const LegendItem& i : items) {
      const double w = TextMetrics::width(i.label, fs);
      if (const auto* s = std::get_if<LegendItem::Size>(&i.swatch)) {
        const double r = s->radius;
        doc.element("circle", {{"cx", num(x + r)}, {"cy", num(y - 0.35 * fs)}, {"r", num(r)}, {"fill", i.color}});
        label(i.label, x + 2 * r + 0.4 * fs, y);
        x += 2 * r + 0.4 * fs + w + fs;
      } else if (std::get<LegendItem::Mark>(i.swatch) == LegendItem::Mark::heading) {
        label(i.label, x, y);
        x += w + fs;
      } else {
        drawSwatch(i, x, y - 0.35 * fs);
        label(i.label, x + 1.4 * fs, y);
        x += 1.4 * fs + w + fs;
      }
    }
    doc.close("g");
    return;
  }
  rightColumn(plan, items, colorBar, plot, true);
  doc.close("g");
}

double Drawing::rightLegendBottom(const LegendPlan& plan, const std::vector<LegendItem>& items,
                                  const std::optional<ColorBar>& colorBar, const Frame& plot) {
  return rightColumn(plan, items, colorBar, plot, false);
}

// The one walk down a right legend: drawn, or only measured to the lowest ink
// it would leave (a label's descent, taken as 0.3 fs, or a circle's bottom).
double Drawing::rightColumn(const LegendPlan& plan, const std::vector<LegendItem>& items,
                            const std::optional<ColorBar>& colorBar, const Frame& plot, bool draw) {
  const auto label = [&](const std::string& t, double x, double y) {
    if (draw) doc.text(t, x, y, fs, SVGDocument::Anchor::start, kBlack, 0, false);
  };
  const double x = plot.x1 + fs;
  double y = plot.y0 + 0.8 * fs;
  double lowest = y;
  if (colorBar) {
    const double h = std::min(12 * fs, plot.y1 - plot.y0 - fs);
    if (draw) drawColorBar(*colorBar, x, y, h);
    lowest = std::max(lowest, y + (colorBar->title ? 0.6 * fs : 0) + std::max(h, 0.0) + 0.65 * fs);
    if (items.empty()) return lowest;
    y += 1.8 * fs + h + (colorBar->title ? 0.6 * fs : 0);
  }
  if (plan.title) {
    label(*plan.title, x, y);
    lowest = std::max(lowest, y + 0.3 * fs);
    y += 1.3 * fs;
  }
  const double s = sizeSwatchWidth(items);
  for (const LegendItem& i : items) {
    if (const auto* sz = std::get_if<LegendItem::Size>(&i.swatch)) {
      const double r = sz->radius;
      const double e = std::max(0.0, 2 * r + 0.3 * fs - 1.3 * fs) / 2;
      y += e;
      if (draw) {
        doc.element("circle", {{"cx", num(x + s / 2)}, {"cy", num(y - 0.35 * fs)}, {"r", num(r)}, {"fill", i.color}});
      }
      label(i.label, x + s + 0.4 * fs, y);
      lowest = std::max({lowest, y - 0.35 * fs + r, y + 0.3 * fs});
      y += e + 1.3 * fs;
    } else if (std::get<LegendItem::Mark>(i.swatch) == LegendItem::Mark::heading) {
      y += 0.6 * fs;
      label(i.label, x, y);
      lowest = std::max(lowest, y + 0.3 * fs);
      y += 1.3 * fs;
    } else {
      if (draw) drawSwatch(i, x, y - 0.35 * fs);
      label(i.label, x + 1.4 * fs, y);
      lowest = std::max(lowest, y + 0.3 * fs);
      y += 1.3 * fs;
    }
  }
  return lowest;
}

std::vector<Drawing::Tick> Drawing::colorBarTicks(const ColorBar& bar, double h) const {
  std::vector<Tick> out = ticks(Scale::linear(bar.lo, bar.hi), std::nullopt);
  const double span = bar.hi - bar.lo;
  const auto end = [&](double value, const char* sign) {
    std::string label;
    // The end's own tick label when it has one, else three significant digits.
    for (const Tick& t : out) {
      if (t.value == value) label = t.label;
    }
    if (label.empty()) label = toolkit::Num::short_(toolkit::Num::significant(value, 3));
    // Ticks within a line of the end would write over its label.
    std::erase_if(out, [&](const Tick& t) { return h > 0 && span > 0 && std::fabs(t.value - value) / span * h < fs; });
    std::erase_if(out, [&](const Tick& t) { return t.value == value; });
    out.push_back(Tick{value, sign + label});
  };
  if (bar.above) end(bar.hi, "\u2265");
  if (bar.below) end(bar.lo, "\u2264");
  return out;
}

void Drawing::drawColorBar(const ColorBar& bar, double x, double y, double h) {
  if (bar.title) {
    const std::string t = panel && panel->frameSide ? shortened(*bar.title, 10 * fs, fs) : *bar.title;
    doc.text(t, x, y, fs, SVGDocument::Anchor::start, kBlack, 0, false);
    y += 0.6 * fs;
  }
  const double width = std::max(1.2 * fs, 0.0);
  for (int i = 0; i < 32; ++i) {
    const double v = bar.hi - (i + 0.5) / 32 * (bar.hi - bar.lo);
    const double sh = h / 32 + (i < 31 ? 0.3 : 0);
    doc.element("rect", {{"x", num(x)},
                         {"y", num(y + i * h / 32)},
                         {"width", num(width)},
                         {"height", num(std::max(sh, 0.0))},
                         {"fill", bar.color ? bar.color(v) : std::string(kBlack)}});
  }
  doc.element("rect", {{"x", num(x)},
                       {"y", num(y)},
                       {"width", num(width)},
                       {"height", num(std::max(h, 0.0))},
                       {"fill", "none"},
                       {"stroke", std::string(kBlack)},
                       {"stroke-width", "0.4"}});
  const Scale scale = Scale::linear(bar.lo, bar.hi);
  const Placed placed{scale, y + h, y};
  for (const Tick& t : colorBarTicks(bar, h)) {
    const double p = placed.pos(t.value);
    doc.element("line", {{"x1", num(x + 1.2 * fs)},
                         {"y1", num(p)},
                         {"x2", num(x + 1.45 * fs)},
                         {"y2", num(p)},
                         {"stroke", std::string(kBlack)},
                         {"stroke-width", "0.4"}});
    doc.text(t.label, x + 1.6 * fs, p + 0.35 * fs, fs, SVGDocument::Anchor::start, kBlack, 0, false);
  }
}

}  // namespace kestrow::charts

namespace kestrow::charts {

std::vector<LegendItem> Drawing::sizeLegend(const Series& series, const std::vector<double>& sizes, double largest,
                                            double radius) const {
  std::vector<double> breaks;
  if (spec.sizeScale && spec.sizeScale->breaks) {
    breaks = *spec.sizeScale->breaks;
  } else {
    const double lo = sizes.empty() ? largest : *std::min_element(sizes.begin(), sizes.end());
    for (const double v : {lo, (lo + largest) / 2, largest}) {
      const double r = toolkit::Num::significant(v, 2);
      if (std::find(breaks.begin(), breaks.end(), r) == breaks.end()) breaks.push_back(r);
    }
  }
  std::string title;
  if (spec.sizeScale && spec.sizeScale->title) {
    title = spec.sizeScale->title->render(lang);
  } else if (series.size) {
    title = label(series.size).value_or("");
  }
  std::vector<LegendItem> items{{title, std::string(kBlack), LegendItem::Mark::heading, false}};
  for (const double v : breaks) {
    if (!(v > 0)) continue;
    items.push_back({toolkit::Num::short_(v), "#737373", LegendItem::Size{radius * std::sqrt(v / largest)}, false});
  }
  return items;
}

std::vector<LegendItem> Drawing::sectionItems(const std::vector<std::string>& defaultColors) const {
  std::vector<LegendItem> items;
  if (!spec.legend || !spec.legend->sections) return items;
  for (const LegendSection& section : *spec.legend->sections) {
    if (section.title) items.push_back({section.title->render(lang), std::string(kBlack), LegendItem::Mark::heading, false});
    for (const LegendSection::Item& e : section.items) {
      std::string color = "#737373";
      if (e.color) {
        if (*e.color < 0) throw ChartError::key("chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");
        if (!defaultColors.empty()) {
          color = defaultColors[static_cast<std::size_t>(*e.color) % defaultColors.size()];
        }
      }
      items.push_back({e.label.render(lang), color,
                       e.shape == PointShape::ring ? LegendItem::Mark::ring : LegendItem::Mark::point, false});
    }
  }
  return items;
}

}  // namespace kestrow::charts
