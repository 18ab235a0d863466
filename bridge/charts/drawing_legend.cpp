// The legend beside the plot: its plan (what is shown and the room it takes),
// its drawing in one column or one row, the colour bar and the item swatches.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

constexpr std::string_view kBlack = "#000000";
constexpr std::string_view kGrey = "#737373";
// The room a colour bar's title takes above the bar, in font sizes: the
// bar's end label stands half a line above the bar's top ("≥16"), and clears
// the title's descent by a quarter line.
constexpr double kBarTitleRoom = 0.9;

std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

// Languages whose words run longer than the width estimate assumes.
bool wideText(const Language& lang) {
  const std::string& c = lang.code();
  return c == "fr" || c == "es" || c == "pt-BR";
}

// A label wrapped to its room holds its lines split by line feeds, each
// line a pitch below the one before.
constexpr double kLabelLinePitch = 1.1;

std::vector<std::string> labelLines(const std::string& label) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at = label.find('\n'); at != std::string::npos; at = label.find('\n', from)) {
    out.push_back(label.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(label.substr(from));
  return out;
}

double widestLine(const std::string& label, double fs) {
  double w = 0;
  for (const std::string& line : labelLines(label)) w = std::max(w, TextMetrics::reach(line, fs));
  return w;
}

// The height a right legend's item takes, its row and the room above it.
double itemHeight(const LegendItem& i, double fs) {
  if (const auto* s = std::get_if<LegendItem::Size>(&i.swatch)) {
    return std::max(0.0, 2 * s->radius + 0.3 * fs - 1.3 * fs) + 1.3 * fs;
  }
  if (std::get<LegendItem::Mark>(i.swatch) == LegendItem::Mark::heading) return 1.9 * fs;
  return 1.3 * fs + static_cast<double>(labelLines(i.label).size() - 1) * kLabelLinePitch * fs;
}

// Where columns of `room` break the items: a heading never ends a column
// while an item follows it. The starts of the columns, the first empty.
std::vector<std::size_t> columnStarts(const std::vector<LegendItem>& items, double room, double fs) {
  std::vector<std::size_t> starts;
  double sum = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double h = itemHeight(items[i], fs);
    const bool heading = std::holds_alternative<LegendItem::Mark>(items[i].swatch) &&
                         std::get<LegendItem::Mark>(items[i].swatch) == LegendItem::Mark::heading;
    const double next = heading && i + 1 < items.size() ? itemHeight(items[i + 1], fs) : 0;
    if (starts.empty() || sum + h + next > room + 0.001) {
      starts.push_back(i);
      sum = 0;
    }
    sum += h;
  }
  return starts;
}

// How many entries with marks share a colour with an entry of another label
// in their section (the items between two headings), and how many colours
// they have: a palette that ran out and started again. The neutral greys of
// entries without a colour of their own do not count.
std::pair<std::size_t, std::size_t> repeatedColours(const std::vector<LegendItem>& items, std::size_t shown) {
  std::map<std::pair<std::size_t, std::string>, std::set<std::string>> labels;
  std::set<std::string> colours;
  std::size_t section = 0, marked = 0;
  bool repeat = false;
  for (std::size_t i = 0; i < shown && i < items.size(); ++i) {
    const auto* m = std::get_if<LegendItem::Mark>(&items[i].swatch);
    if (!m) continue;
    if (*m == LegendItem::Mark::heading) {
      ++section;
      continue;
    }
    if (items[i].color == "#737373" || items[i].color == kBlack) continue;
    auto& same = labels[{section, items[i].color}];
    same.insert(items[i].label);
    repeat = repeat || same.size() > 1;
    colours.insert(items[i].color);
    ++marked;
  }
  return repeat ? std::pair{marked, colours.size()} : std::pair<std::size_t, std::size_t>{0, 0};
}

}  // namespace

std::string Drawing::legendLabel(const std::string& key) const {
  if (spec.legend && spec.legend->labels && !spec.legend->labels->empty()) {
    if (const auto it = spec.legend->labels->find(key); it != spec.legend->labels->end()) return it->second.render(lang);
  }
  return numberShown(key);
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
    for (const Tick& t : colorBarTicks(*colorBar, std::nullopt)) m = std::max(m, TextMetrics::reach(t.label, fs));
    barWidth = 1.2 * fs + 0.4 * fs + m;
    if (colorBar->title) barWidth = std::max(barWidth, TextMetrics::reach(cutTitle(*colorBar->title), fs) * widen);
  }
  const double s = sizeSwatchWidth(items);
  const auto itemWidth = [&](const LegendItem& i) {
    double w = widestLine(i.label, fs);
    if (std::holds_alternative<LegendItem::Size>(i.swatch)) {
      w += s + 0.4 * fs;
    } else if (std::get<LegendItem::Mark>(i.swatch) != LegendItem::Mark::heading) {
      w += 1.4 * fs;
    }
    return w;
  };
  double itemsWidth = 0;
  if (measureItems) {
    for (const LegendItem& i : items) itemsWidth = std::max(itemsWidth, itemWidth(i));
    if (title) itemsWidth = std::max(itemsWidth, TextMetrics::reach(*title, fs) * widen);
  }
  std::optional<LegendColumns> columns;
  if (position == Legend::Position::right && showItems) {
    columns = rightColumns(items, colorBar, title, top, bottom, itemWidth);
    if (columns) {
      itemsWidth = 0;
      for (std::size_t c = 0; c < columns->widths.size(); ++c) itemsWidth += columns->widths[c] + (c > 0 ? fs : 0);
      for (const std::string& note : columns->notes) itemsWidth = std::max(itemsWidth, TextMetrics::reach(note, 0.85 * fs));
      if (title) itemsWidth = std::max(itemsWidth, TextMetrics::reach(*title, fs) * widen);
    }
  }
  const double l = std::max(barWidth, itemsWidth);
  LegendPlan plan{position, title, 0, 0, std::move(columns)};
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
      const double w = TextMetrics::reach(i.label, fs);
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

std::optional<Drawing::LegendColumns> Drawing::rightColumns(
    const std::vector<LegendItem>& items, const std::optional<ColorBar>& colorBar,
    const std::optional<std::string>& title, double top, double bottom,
    const std::function<double(const LegendItem&)>& itemWidth) const {
  LegendColumns out;
  out.ceiling = region.y0 + top;
  // A chart's own legend may reach into the bottom margin, down to the
  // caption's first line; a panel's stops at its cell or its caption.
  out.floor = region.y1 - bottom + (panel ? 0 : 0.5 * fs);
  const double span = out.floor - out.ceiling;
  double head = 0.8 * fs;
  if (colorBar) head += 1.8 * fs + std::clamp(span - fs, 0.0, 12 * fs) + (colorBar->title ? kBarTitleRoom * fs : 0);
  if (title) head += 1.3 * fs;
  // The last row's ink ends 0.3 fs below its baseline, a row's pitch 1.3 fs lower.
  const double room = span - head + fs;
  double total = 0;
  for (const LegendItem& i : items) total += itemHeight(i, fs);
  const double widest = std::max(0.5 * (region.x1 - region.x0) - fs, 10 * fs);
  const double notePitch = 1.2 * 0.85 * fs;
  // The columns of `list` that leave the plot its room, with the notes of
  // what they leave out: its entries past the columns and `dropped` more.
  const auto fit = [&](const std::vector<LegendItem>& list, std::size_t dropped, double within) {
    LegendColumns fitted = out;
    std::size_t reserved = 0;
    for (int pass = 0; pass < 8; ++pass) {
      const double r = within - static_cast<double>(reserved) * notePitch;
      const std::vector<std::size_t> starts = columnStarts(list, r, fs);
      std::vector<double> widths(starts.size(), 0);
      for (std::size_t c = 0; c < starts.size(); ++c) {
        const std::size_t end = c + 1 < starts.size() ? starts[c + 1] : list.size();
        for (std::size_t i = starts[c]; i < end; ++i) widths[c] = std::max(widths[c], itemWidth(list[i]));
      }
      // Columns are kept from the left while the legend leaves the plot its room.
      std::size_t kept = std::min<std::size_t>(1, starts.size());
      double width = widths.empty() ? 0 : widths.front();
      while (kept < widths.size() && width + fs + widths[kept] <= widest) width += fs + widths[kept++];
      fitted.starts.assign(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(kept));
      fitted.widths.assign(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(kept));
      fitted.shown = kept < starts.size() ? starts[kept] : list.size();
      std::vector<std::string> messages;
      std::size_t left = dropped;
      for (std::size_t i = fitted.shown; i < list.size(); ++i) {
        const auto* m = std::get_if<LegendItem::Mark>(&list[i].swatch);
        if (!m || *m != LegendItem::Mark::heading) ++left;
      }
      if (left > 0) {
        messages.push_back(LocalizedText::key("chartspeccore.svgrenderer.and_more_not_shown.5d1e07",
                                              {{"n", std::to_string(left)}})
                               .render(lang));
      }
      if (const auto [entries, colours] = repeatedColours(list, fitted.shown); entries > 0) {
        messages.push_back(LocalizedText::key("chartspeccore.svgrenderer.entries_share_colours_the_colours.c4a1e9",
                                              {{"n", std::to_string(entries)}, {"count", std::to_string(colours)}})
                               .render(lang));
      }
      fitted.notes.clear();
      for (const std::string& m : messages) {
        const double noteRoom = std::max(width, title ? TextMetrics::reach(*title, fs) : 0.0);
        for (std::string& line : wrapped(m, std::max(noteRoom, 6 * fs), 0.85 * fs)) fitted.notes.push_back(std::move(line));
      }
      if (fitted.notes.size() <= reserved) break;
      reserved = fitted.notes.size();
    }
    return fitted;
  };
  out = fit(items, 0, room);
  // A key of the marks' sizes is a key of what the plot draws: cut, it
  // leaves circles no reader can measure. Where the legend cannot hold it
  // after the entries before it, those keep the room they had and the size
  // key follows them whole, below the room where it must: the panel's row
  // grows by what it overruns. The note counts the entries left out.
  const auto isSize = [](const LegendItem& i) { return std::holds_alternative<LegendItem::Size>(i.swatch); };
  const auto isHeading = [](const LegendItem& i) {
    const auto* m = std::get_if<LegendItem::Mark>(&i.swatch);
    return m && *m == LegendItem::Mark::heading;
  };
  std::size_t sizeStart = items.size();
  while (sizeStart > 0 && (isSize(items[sizeStart - 1]) || isHeading(items[sizeStart - 1]))) --sizeStart;
  // The size key's own heading starts it, not a heading of the entries before.
  while (sizeStart + 1 < items.size() && isHeading(items[sizeStart]) && isHeading(items[sizeStart + 1])) ++sizeStart;
  const bool sized = std::any_of(items.begin() + static_cast<std::ptrdiff_t>(sizeStart), items.end(), isSize);
  if (sized && sizeStart > 0 && out.shown < items.size()) {
    const std::size_t before = std::min(out.shown, sizeStart);
    std::vector<std::size_t> order(before);
    for (std::size_t i = 0; i < before; ++i) order[i] = i;
    for (std::size_t i = sizeStart; i < items.size(); ++i) order.push_back(i);
    std::vector<LegendItem> list;
    for (const std::size_t i : order) list.push_back(items[i]);
    std::size_t dropped = 0;
    for (std::size_t i = before; i < sizeStart; ++i) dropped += !isHeading(items[i]);
    LegendColumns whole = fit(list, dropped, std::max(room, total + static_cast<double>(list.size()) * fs));
    whole.order = std::move(order);
    out = std::move(whole);
  }
  if (out.starts.size() <= 1 && out.shown == items.size() && out.order.empty() && out.notes.empty() &&
      total <= room + 0.001) {
    return std::nullopt;
  }
  double tallest = 0;
  for (std::size_t c = 0; c < out.starts.size(); ++c) {
    const std::size_t end = c + 1 < out.starts.size() ? out.starts[c + 1] : out.shown;
    double h = 0;
    for (std::size_t i = out.starts[c]; i < end; ++i) h += itemHeight(items[out.drawn(i)], fs);
    tallest = std::max(tallest, h);
  }
  out.height = head + tallest - fs + static_cast<double>(out.notes.size()) * notePitch;
  return out;
}

// The one walk down a right legend: drawn, or only measured to the lowest ink
// it would leave (a label's descent, taken as 0.3 fs, or a circle's bottom).
// A planned legend in columns starts higher where the plot's top would take
// it past its floor.
double Drawing::rightColumn(const LegendPlan& plan, const std::vector<LegendItem>& items,
                            const std::optional<ColorBar>& colorBar, const Frame& plot, bool draw) {
  const auto label = [&](const std::string& t, double x, double y) {
    if (draw) doc.text(t, x, y, fs, SVGDocument::Anchor::start, kBlack, 0, false);
  };
  const LegendColumns* columns = plan.columns ? &*plan.columns : nullptr;
  const double x = plot.x1 + fs;
  double y = plot.y0 + 0.8 * fs;
  if (columns) y = std::max(columns->ceiling, std::min(plot.y0, columns->floor - columns->height)) + 0.8 * fs;
  double lowest = y;
  if (colorBar) {
    const double h = std::min(12 * fs, plot.y1 - plot.y0 - fs);
    if (draw) drawColorBar(*colorBar, x, y, h);
    lowest = std::max(lowest, y + (colorBar->title ? kBarTitleRoom * fs : 0) + std::max(h, 0.0) + 0.65 * fs);
    if (items.empty()) return lowest;
    y += 1.8 * fs + h + (colorBar->title ? kBarTitleRoom * fs : 0);
  }
  if (plan.title) {
    label(*plan.title, x, y);
    lowest = std::max(lowest, y + 0.3 * fs);
    y += 1.3 * fs;
  }
  const double s = sizeSwatchWidth(items);
  const std::size_t shown = columns ? std::min(columns->shown, columns->order.empty() ? items.size() : columns->order.size())
                                    : items.size();
  const double first = y;
  double xc = x, next = y;
  std::size_t column = 0;
  for (std::size_t k = 0; k < shown; ++k) {
    const LegendItem& i = items[columns ? columns->drawn(k) : k];
    if (columns && column + 1 < columns->starts.size() && k == columns->starts[column + 1]) {
      xc += columns->widths[column] + fs;
      ++column;
      y = first;
    }
    if (const auto* sz = std::get_if<LegendItem::Size>(&i.swatch)) {
      const double r = sz->radius;
      const double e = std::max(0.0, 2 * r + 0.3 * fs - 1.3 * fs) / 2;
      y += e;
      if (draw) {
        doc.element("circle", {{"cx", num(xc + s / 2)}, {"cy", num(y - 0.35 * fs)}, {"r", num(r)}, {"fill", i.color}});
      }
      label(i.label, xc + s + 0.4 * fs, y);
      lowest = std::max({lowest, y - 0.35 * fs + r, y + 0.3 * fs});
      y += e + 1.3 * fs;
    } else if (std::get<LegendItem::Mark>(i.swatch) == LegendItem::Mark::heading) {
      y += 0.6 * fs;
      label(i.label, xc, y);
      lowest = std::max(lowest, y + 0.3 * fs);
      y += 1.3 * fs;
    } else {
      if (draw) drawSwatch(i, xc, y - 0.35 * fs);
      const std::vector<std::string> lines = labelLines(i.label);
      for (std::size_t l = 0; l < lines.size(); ++l) {
        label(lines[l], xc + 1.4 * fs, y);
        lowest = std::max(lowest, y + 0.3 * fs);
        if (l + 1 < lines.size()) y += kLabelLinePitch * fs;
      }
      y += 1.3 * fs;
    }
    next = std::max(next, y);
  }
  if (columns) {
    double baseline = next - 0.2 * fs;
    for (const std::string& note : columns->notes) {
      if (draw) doc.text(note, x, baseline, 0.85 * fs, SVGDocument::Anchor::start, kGrey, 0, false);
      lowest = std::max(lowest, baseline + 0.2 * fs);
      baseline += 1.2 * 0.85 * fs;
    }
  }
  return lowest;
}

std::vector<Drawing::Tick> Drawing::colorBarTicks(const ColorBar& bar, std::optional<double> height) const {
  std::vector<Tick> out = ticks(Scale::linear(bar.lo, bar.hi), std::nullopt);
  const double span = bar.hi - bar.lo;
  // A bar beside a plot lower than a line has no height: its labels would
  // all stand at one place.
  const bool placed = height && span > 0;
  const double h = height ? std::max(*height, 0.0) : 0;
  // On a short bar, labels closer than a line and a tenth would touch: only
  // every few is kept, as on an axis.
  if (placed && out.size() >= 2) {
    const double pitch = std::fabs(out[1].value - out[0].value) / span * h;
    if (pitch < 1.1 * fs) {
      const auto step = pitch > 0 ? static_cast<std::size_t>(std::ceil(1.1 * fs / pitch)) : out.size();
      std::vector<Tick> kept;
      for (std::size_t i = 0; i < out.size(); i += step) kept.push_back(out[i]);
      out = std::move(kept);
    }
  }
  const auto end = [&](double value, const char* sign) {
    std::string label;
    // The end's own tick label when it has one, else three significant digits.
    for (const Tick& t : out) {
      if (t.value == value) label = t.label;
    }
    if (label.empty()) label = toolkit::Num::minusSign(toolkit::Num::short_(toolkit::Num::significant(value, 3)));
    // Ticks within a line of the end would write over its label.
    std::erase_if(out, [&](const Tick& t) { return placed && std::fabs(t.value - value) / span * h < fs; });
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
    y += kBarTitleRoom * fs;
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

namespace {

// The radius a smaller circle of a size key keeps at most, against the next
// larger one, for the two to read as different sizes.
constexpr double kSmallestVisibleShrink = 0.9;

}  // namespace

std::vector<LegendItem> Drawing::sizeLegend(const Series& series, const std::vector<double>& sizes, double largest,
                                            double radius) const {
  std::vector<double> breaks;
  if (spec.sizeScale && spec.sizeScale->breaks) {
    breaks = *spec.sizeScale->breaks;
  } else {
    const double lo = sizes.empty() ? largest : *std::min_element(sizes.begin(), sizes.end());
    // From the largest down, a break is kept only where its circle is
    // visibly smaller than the last one kept: 0.29 beside 0.3 draws two
    // equal circles that tell the reader nothing.
    for (const double v : {largest, (lo + largest) / 2, lo}) {
      const double r = toolkit::Num::significant(v, 2);
      if (breaks.empty() || std::sqrt(r / breaks.back()) <= kSmallestVisibleShrink) breaks.push_back(r);
    }
    std::reverse(breaks.begin(), breaks.end());
  }
  std::string title;
  if (spec.sizeScale && spec.sizeScale->title) {
    title = spec.sizeScale->title->render(lang);
  } else if (series.size) {
    title = label(series.size).value_or("");
  }
  // One printing for the key: every break with the decimals the finest of
  // them needs, so that its labels read as one column ("0.029", "0.310",
  // "0.600"), not each at its own digits; a break in scientific form keeps
  // its own.
  std::size_t decimals = 0;
  bool plain = true;
  for (const double v : breaks) {
    if (!(v > 0)) continue;
    const std::string shortest = toolkit::Num::short_(v);
    plain = plain && shortest.find_first_of("eE") == std::string::npos;
    if (const std::size_t dot = shortest.find('.'); dot != std::string::npos)
      decimals = std::max(decimals, shortest.size() - dot - 1);
  }
  std::vector<LegendItem> items{{title, std::string(kBlack), LegendItem::Mark::heading, false}};
  for (const double v : breaks) {
    if (!(v > 0)) continue;
    const std::string shown =
        plain ? toolkit::Num::fixed(v, static_cast<std::int64_t>(decimals)) : toolkit::Num::short_(v);
    items.push_back({numberShown(shown), "#737373", LegendItem::Size{radius * std::sqrt(v / largest)}, false});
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
