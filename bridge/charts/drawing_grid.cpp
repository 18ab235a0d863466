// A grid of panels on one page: every panel is laid out once to learn its
// legend and margins, then drawn in its cell; the page carries the title, the
// caption and whichever of the shared legend, the row legends or the key the
// panels' legends allow.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "charts/map_cell.h"
#include "charts/svg_renderer.h"
#include "core/charts_layout.h"

namespace kestrow::charts {

namespace {

constexpr double k = 72 / 25.4;
constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";

double sum(const std::vector<double>& v, std::size_t from, std::size_t to) {
  to = std::min(to, v.size());
  return from < to ? std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(from),
                                     v.begin() + static_cast<std::ptrdiff_t>(to), 0.0)
                   : 0.0;
}

// The tag of group position t: a letter, then the decimal text of t + 1. A
// position below 0, or one whose number or text would leave the 64-bit range,
// gives no tag rather than a wrapped one.
std::optional<std::string> groupTag(std::int64_t group, std::int64_t start, const std::optional<std::string>& prefix) {
  std::int64_t t;
  if (__builtin_add_overflow(group, start, &t) || t < 0) return std::nullopt;
  if (prefix) return *prefix + std::to_string(group + 1);
  if (t < 26) return std::string(1, letters[static_cast<std::size_t>(t)]);
  if (t == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return std::to_string(t + 1);
}

}  // namespace

std::string Drawing::grid(const std::vector<ChartSpec>& panels, const GridOptions& o, const Language& language) {
  const std::size_t n = panels.size();

  // Layout pass: what each panel's legend and margins are on their own.
  std::vector<Drawing> layout;
  layout.reserve(n);
  for (const ChartSpec& p : panels) {
    Drawing d = init(p, language);
    d.layoutOnly = true;
    d.legendProbe = o.frame.has_value();
    d.drawKind();
    layout.push_back(std::move(d));
  }
  const double fs0 = layout.front().fs;
  // A key that panels share says that a class is empty only where no panel
  // listing it holds a mark of it.
  std::set<std::pair<std::string, std::string>> marked;
  for (const Drawing& d : layout) {
    for (const LegendItem& item : d.laidOut.legend) {
      if (!item.plain) marked.emplace(item.label, item.color);
    }
  }
  for (Drawing& d : layout) {
    for (LegendItem& item : d.laidOut.legend) {
      if (item.plain && marked.contains({*item.plain, item.color})) item.label = *std::exchange(item.plain, std::nullopt);
    }
  }

  bool shared = !o.key;
  for (std::size_t i = 1; shared && i < n; ++i) shared = sameLegend(layout[i], layout.front());
  for (std::size_t i = 0; shared && i < n; ++i) {
    for (const Series& s : panels[i].series) shared = shared && !s.size;
  }
  // Of panels that share one legend, the one whose legend is drawn for all.
  const auto legendOf = [&](const std::vector<std::size_t>& members) -> const Drawing& {
    for (const std::size_t i : members) {
      if (layout[i].keysNoValue()) return layout[i];
    }
    return layout[members.front()];
  };
  std::vector<std::size_t> everyPanel(n);
  std::iota(everyPanel.begin(), everyPanel.end(), std::size_t{0});
  const Drawing& sharedLegend = legendOf(everyPanel);

  std::optional<LocalizedText> caption = o.caption;
  if (!caption) {
    const auto rendered = [&](const ChartSpec& p) {
      return p.caption ? std::optional<std::string>(p.caption->render(language)) : std::nullopt;
    };
    const auto first = rendered(panels.front());
    bool same = true;
    for (std::size_t i = 1; same && i < n; ++i) same = rendered(panels[i]) == first;
    if (same) caption = panels.front().caption;
  }

  const auto cells = SVGRenderer::panelCells(static_cast<std::int64_t>(n),
                                             o.columns ? o.columns : panels.front().panelColumns, o.groupRows);
  const auto C = static_cast<std::size_t>(cells.columns);
  const auto R = static_cast<std::size_t>(cells.rows);
  // panelCells takes a group larger than the figure as the whole figure; so does everything here.
  const std::size_t g = o.groupRows && *o.groupRows >= 2 ? std::min<std::size_t>(static_cast<std::size_t>(*o.groupRows), n) : 1;
  const double groupGap = g >= 2 ? 3 * fs0 : 0;
  const std::size_t groupBreaks = g >= 2 ? (R + g - 1) / g - 1 : R - 1;
  const std::size_t used = (n / g) % C;
  const bool keyInGrid = o.key && used != 0 && n % g == 0;

  std::vector<std::vector<std::size_t>> rowPanels(R);
  for (std::size_t i = 0; i < n; ++i) rowPanels[static_cast<std::size_t>(cells.cells[i].row)].push_back(i);

  std::vector<bool> keyed(n, false);
  std::vector<Drawing> keyLegends;
  if (o.key) {
    if (o.key->panels) {
      for (const std::int64_t i : *o.key->panels) {
        if (i >= 0 && static_cast<std::size_t>(i) < n) keyed[static_cast<std::size_t>(i)] = true;
      }
    } else {
      keyed.assign(n, true);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!keyed[i] || !layout[i].laidOutLegend.shown) continue;
      const auto kept = std::find_if(keyLegends.begin(), keyLegends.end(),
                                     [&](const Drawing& d) { return sameLegend(d, layout[i]); });
      if (kept == keyLegends.end()) {
        keyLegends.push_back(layout[i]);
      } else if (!kept->keysNoValue() && layout[i].keysNoValue()) {
        *kept = layout[i];
      }
    }
  }

  std::vector<KeyItem> items;
  std::optional<std::size_t> marksPanel;
  bool perRow = false;
  double reserve = 0;
  if (o.key) {
    if (o.key->northArrow == true || o.key->scaleBar == true) {
      for (std::size_t i = 0; i < n && !marksPanel; ++i) {
        const auto& map = panels[i].map;
        if (map && map->bare == true && map->units && layout[i].equalAxes()) marksPanel = i;
      }
    }
    std::optional<double> trueAt;
    if (marksPanel && o.key->scaleBar == true) {
      const MapStyle& style = *panels[*marksPanel].map;
      if (const auto span = dataSpan(layout[*marksPanel].xyData()))
        trueAt = statedBarLatitude(*style.units, span->first, span->second, style.barTrueAt);
    }
    items = keyItems(o.key, keyLegends, marksPanel.has_value(), language, fs0, trueAt);
    if (!keyInGrid) {
      double widest = 0;
      for (const KeyItem& item : items) widest = std::max(widest, item.w);
      reserve = 1.5 * fs0 + widest;
    }
  } else if (o.legendsByRow && !shared) {
    perRow = true;
    for (const auto& row : rowPanels) {
      for (const std::size_t i : row) perRow = perRow && sameLegend(layout[i], layout[row.front()]);
    }
    if (perRow) {
      for (const auto& row : rowPanels) {
        if (!row.empty()) reserve = std::max(reserve, legendOf(row).laidOutLegend.width);
      }
    }
  }

  const LaidOutLegend& firstLegend = sharedLegend.laidOutLegend;
  const double W = shared && firstLegend.position == Legend::Position::right ? firstLegend.width : reserve;
  // A key in a column of its own stands beside the whole grid: its width is
  // taken from the row of cells together, not from every cell, so small maps
  // in several columns keep their size instead of shrinking to slivers.
  const double perCell = o.key && !keyInGrid ? W / static_cast<double>(C) : W;
  // A bare map's panel is no taller than its map drawn across the panel's
  // width at the map's own shape: a height estimated before the map was
  // converted, stretched or given its least size would leave the room under
  // it empty. The lowest 11 mm hold the strip and the gaps, as the maps'
  // makers reckon them.
  const auto needOf = [&](std::size_t i) {
    const ChartSpec& p = panels[i];
    const LaidOutLegend& own = layout[i].laidOutLegend;
    const bool beside = !shared && !perRow && !keyed[i] && own.shown && own.position == Legend::Position::right;
    // A figure held to its page's width shares that width among its columns.
    double cell = p.size.width - perCell / k;
    if (o.maxWidth) cell = std::min(cell, (*o.maxWidth - reserve / k) / static_cast<double>(C));
    // The map's room across is the cell less the panel's own side margins
    // (its legend's among them where it stands beside the map), as the
    // panel was laid out to measure its legend.
    const PanelFit& fit = layout[i].laidOutFit;
    const double margins = std::max(0.0, fit.left + fit.right - own.width) / k;
    return layout[i].bareMapPanelHeight(cell - (beside ? own.width / k : 0) - margins);
  };
  // Every map of the figure is drawn at the smallest scale of any, so each
  // needs only the height of the map with the least room across: a map
  // beside a narrower key would leave its row as much taller as blank.
  std::vector<std::optional<double>> needs(n);
  std::optional<double> leastNeed;
  // A bare map's own arrow and bar stand under it in the room its panel's
  // strip and gaps leave below the map before a row is added for them: a row
  // of its own would stand every other map of the row on that much blank.
  // Each panel's frame: its tag, its strip, its own caption where the
  // figure's is not drawn, and the gap above it in a later row.
  const auto contextOf = [&](std::size_t i, const Drawing& d) {
    PanelContext ctx;
    if (i % g == 0) ctx.tag = groupTag(static_cast<std::int64_t>(i / g), o.tagStart, o.tagPrefix);
    if (panels[i].title) ctx.strip = panels[i].title->render(language);
    ctx.legend = !shared && !perRow;
    if (!caption && panels[i].caption) ctx.caption = panels[i].caption->render(language);
    ctx.gap = cells.cells[i].row >= 1 ? d.fs : 0;
    if (o.frame) ctx.frameSide = *o.frame * k;
    return ctx;
  };
  const auto marksRowOf = [&](std::size_t i) {
    const double room = layout[i].marksRoom();
    if (!(room > 0) || !layout[i].bareMap()) return room;
    const auto [above, below] = bareMapFrameRoom(contextOf(i, layout[i]), layout[i].fs);
    const double spare = morvex::charts::kBareMapRoom - (above + below) / k;
    return std::max(0.0, room - std::max(0.0, spare));
  };
  const auto heightOf = [&](std::size_t i) {
    const double h = panels[i].size.height;
    return needs[i] && leastNeed ? std::min(h + marksRowOf(i), *leastNeed + marksRowOf(i)) : h;
  };
  double cellW = 0, cellH = 0;
  std::vector<double> rowH(R);
  const auto sizeRows = [&] {
    leastNeed.reset();
    for (std::size_t i = 0; i < n; ++i) {
      needs[i] = needOf(i);
      if (!needs[i]) continue;
      const double map = *needs[i] - layout[i].marksRoom();
      leastNeed = leastNeed ? std::min(*leastNeed, map) : map;
    }
    cellW = -std::numeric_limits<double>::infinity(), cellH = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
      cellW = std::max(cellW, panels[i].size.width - perCell / k);
      cellH = std::max(cellH, heightOf(i));
    }
    // Each row is as tall as its own tallest panel: one map of many strata
    // leaves the rows of shorter legends their own height, not its height.
    rowH.assign(R, cellH);
    for (std::size_t r = 0; r < R; ++r) {
      if (rowPanels[r].empty()) continue;
      rowH[r] = -std::numeric_limits<double>::infinity();
      for (const std::size_t i : rowPanels[r]) rowH[r] = std::max(rowH[r], heightOf(i));
    }
  };
  sizeRows();
  // A key beside rows lower than its column of items goes into lines side by
  // side, its colour bars shorter, and the rows are sized again for the room
  // the wider key leaves them.
  if (o.key && !keyInGrid && !o.frame && !items.empty()) {
    // The wider key widens the page, up to its widest; past that it narrows
    // the maps, each keeping at least three fifths of its width.
    const double page = o.maxWidth.value_or(largestFigure) * k;
    double narrowest = std::numeric_limits<double>::infinity();
    for (const ChartSpec& p : panels) narrowest = std::min(narrowest, p.size.width * k - perCell);
    narrowest = std::min(narrowest, (page - reserve) / static_cast<double>(C));
    const double most = page - 0.6 * narrowest * static_cast<double>(C) - 1.5 * fs0;
    const double width = fitKeyBeside(items, sum(rowH, 0, R) * k - 2.2 * fs0, most, fs0);
    if (1.5 * fs0 + width > reserve) {
      reserve = 1.5 * fs0 + width;
      sizeRows();
    }
  }

  // Draw pass: the drawings that are really drawn, with their tags, strips and ids.
  std::vector<Drawing> draws;
  draws.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ChartSpec spec = panels[i];
    spec.title.reset();
    spec.subtitle.reset();
    spec.caption.reset();
    if (shared || perRow || keyed[i]) spec.legend = Legend(Legend::Position::none, std::nullopt);
    Drawing d = init(spec, language);
    d.panel = contextOf(i, d);
    d.clipID = "plot-" + std::to_string(i + 1);
    d.idSuffix = "-" + std::to_string(i + 1);
    d.figurePanel = i;
    draws.push_back(std::move(d));
  }
  stripsApart(draws);

  // Widens the columns from the first empty one on so the key fits there.
  const auto keyed_ = [&](std::vector<double> widths) {
    if (!keyInGrid || items.empty()) return widths;
    double widest = -std::numeric_limits<double>::infinity();
    for (const KeyItem& item : items) widest = std::max(widest, item.w);
    const double need = widest + fs0;
    const double free = sum(widths, used, widths.size());
    if (free < need) widths[used] += need - free;
    return widths;
  };

  std::vector<std::int64_t> columnOf(n);
  for (std::size_t i = 0; i < n; ++i) columnOf[i] = cells.cells[i].column;
  std::optional<std::vector<double>> fitted;
  if (o.frame) {
    double side = *o.frame * k;
    Cells fit;
    // Category names take what a panel can spare beside its frame, up to
    // 45 % of the panel's width as a field's code does; a figure too wide
    // for its page first cuts its panels' names shorter (the tips keep them
    // whole), then shrinks their side to what is left.
    const double spare = std::max(10.0, 0.45 / 0.55 * side / fs0);
    for (const double names : {spare, 10.0, 7.0}) {
      side = *o.frame * k;
      for (Drawing& d : draws) {
        if (!d.panel) continue;
        d.panel->frameSide = side;
        d.panel->names = names;
      }
      fit = fittedCells(draws, columnOf, cells.columns, side);
      if (names == spare && names > 10) {
        // The spared room never shrinks a panel nor widens a figure past its page.
        const std::vector<double> widths = keyed_(fit.widths);
        const double limit = o.maxWidth.value_or(largestFigure) * k;
        if (sum(widths, 0, widths.size()) + reserve <= limit + 0.001) break;
        continue;
      }
      if (!o.maxWidth) break;
      for (int refit = 0; refit < 4; ++refit) {
        const std::vector<double> widths = keyed_(fit.widths);
        const double excess = sum(widths, 0, widths.size()) + reserve - *o.maxWidth * k;
        if (excess <= 0.001) break;
        side -= excess / static_cast<double>(C);
        for (Drawing& d : draws) {
          if (d.panel) d.panel->frameSide = side;
        }
        fit = fittedCells(draws, columnOf, cells.columns, side);
      }
      if (side >= *o.frame * k - 0.001) break;
    }
    fitted = keyed_(fit.widths);
    cellH = fit.height / k;
    rowH.assign(R, cellH);
  }

  KeyFlow flow;
  double overflow = 0;
  if (keyInGrid) {
    double keyWidth;
    if (fitted) {
      keyWidth = sum(*fitted, used, fitted->size());
    } else {
      const double across = o.maxWidth ? std::min(*o.maxWidth, static_cast<double>(C) * cellW)
                                       : static_cast<double>(C) * cellW;
      keyWidth = static_cast<double>(C - used) * across / static_cast<double>(C) * k;
    }
    const double room = sum(rowH, R - std::min(g, R), R) * k - 2.2 * fs0;
    flow = fitKey(items, keyWidth - fs0, room, fs0);
    overflow = std::max(0.0, flow.height - room);
  } else {
    flow = flowKey(items, reserve > 0 ? reserve : 1, fs0);
    // A key beside the grid that is taller than its rows makes the page
    // taller, so that it never runs past the page's foot or into the caption.
    if (o.key) overflow = std::max(0.0, flow.height - (sum(rowH, 0, R) * k - 2.2 * fs0));
  }

  double gridW = fitted ? sum(*fitted, 0, fitted->size()) / k : static_cast<double>(C) * cellW;
  const double gridH =
      (groupGap * static_cast<double>(groupBreaks) + overflow) / k + sum(rowH, 0, R);

  // Room kept below each grid row for legend columns longer than their cells
  // (points); the cells keep their height, so the plots keep their size.
  std::vector<double> rowRoom(R, 0);
  for (int pass = 0;; ++pass) {
    const double room = std::accumulate(rowRoom.begin(), rowRoom.end(), 0.0);
    ChartSpec page("scatter", ChartSize(gridW, gridH + room / k), ChartData(), {});
    page.schema = std::string(ChartSpec::schemaID);
    page.title = o.title;
    page.caption = caption;
    // The figure's caption keeps whole the names its panels show.
    for (const ChartSpec& p : panels) page.fieldCodes.insert(p.fieldCodes.begin(), p.fieldCodes.end());
    page.font = panels.front().font;
    std::vector<LegendItem> sharedItems;
    std::optional<ColorBar> sharedBar;
    if (shared) {
      page.legend = Legend(firstLegend.shown ? firstLegend.position : Legend::Position::none,
                           firstLegend.shown && firstLegend.title
                               ? std::optional<LocalizedText>(LocalizedText::same(*firstLegend.title))
                               : std::nullopt);
      sharedItems = sharedLegend.laidOut.legend;
      sharedBar = sharedLegend.laidOut.colorBar;
    } else {
      page.legend = Legend(Legend::Position::none, std::nullopt);
    }

    // The room the page's titles, caption and shared legend take, on the page
    // as it is sized so far.
    const auto framing = [&] {
      Drawing d1 = init(page, language);
      auto [top, bottom] = d1.titles();
      double right = 0;
      d1.legendPlan(sharedItems, sharedBar, top, bottom, right);
      return std::array<double, 3>{top, bottom, right};
    };
    {
      const auto [top, bottom, right] = framing();
      const double rightColumn = std::max(reserve, right) / k;
      if (o.maxWidth) gridW = std::min(gridW, *o.maxWidth - rightColumn);
      page.size = ChartSize(rightColumn + gridW, gridH + room / k + (top + bottom) / k);
    }
    {
      // The title and caption wrap to the page's final width, which the right
      // column has just widened: measured on the narrower page they would
      // leave the rows more height than their cells were fitted to, and
      // panels laid out in taller cells than fitted need not keep the side
      // the cells were fitted around.
      const auto [top, bottom, right] = framing();
      page.size = ChartSize(page.size.width, gridH + room / k + (top + bottom) / k);
    }

    Drawing d2 = init(page, language);
    auto [top, bottom] = d2.titles();
    double right = 0;
    const auto plan = d2.legendPlan(sharedItems, sharedBar, top, bottom, right);
    const Frame area{d2.region.x0, d2.region.y0 + top, d2.region.x1 - std::max(reserve, right), d2.region.y1 - bottom};
    const std::vector<double> widths =
        fitted ? *fitted : std::vector<double>(C, (area.x1 - area.x0) / static_cast<double>(C));
    // The rows share the room in proportion to their own heights.
    const double rowsPt = area.y1 - area.y0 - groupGap * static_cast<double>(groupBreaks) - overflow - room;
    const double allRows = sum(rowH, 0, R);
    const bool even = std::all_of(rowH.begin(), rowH.end(), [&](double h) { return h == rowH.front(); });
    std::vector<double> rowPt(R);
    for (std::size_t r = 0; r < R; ++r) {
      rowPt[r] = even || !(allRows > 0) ? rowsPt / static_cast<double>(R) : rowsPt * rowH[r] / allRows;
    }

    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<std::size_t>(cells.cells[i].column);
      const auto r = static_cast<std::size_t>(cells.cells[i].row);
      const double x0 = area.x0 + sum(widths, 0, c);
      const double y0 = area.y0 + sum(rowPt, 0, r) + groupGap * static_cast<double>(r / g) +
                        std::accumulate(rowRoom.begin(), rowRoom.begin() + static_cast<std::ptrdiff_t>(r), 0.0);
      draws[i].region = Frame{x0, y0, x0 + widths[c], y0 + rowPt[r]};
    }

    std::vector<LaidOutLegend> drawnLegends;
    std::vector<LaidOut> drawnPlanes;
    const std::vector<Frame> frames =
        drawPanels(draws, d2.doc, o.frame ? std::optional<std::vector<std::int64_t>>(columnOf) : std::nullopt,
                   &drawnLegends, &drawnPlanes);
    // Every drawer lays out a plot frame, so frame i belongs to panel i; should
    // one ever not, the lookups below fall back to the first frame.
    const auto frameOf = [&](std::size_t i) -> const Frame* {
      if (frames.size() == n) return &frames[i];
      return frames.empty() ? nullptr : &frames.front();
    };

    if (plan && !frames.empty()) {
      Frame all = frames.front();
      for (const Frame& f : frames) {
        all.x1 = std::max(all.x1, f.x1);
        all.y1 = std::max(all.y1, f.y1);
      }
      d2.drawLegend(*plan, sharedItems, sharedBar, all);
    }

    double keyBottom = -std::numeric_limits<double>::infinity();
    if (o.key) {
      d2.doc.open("g", {{"id", "panel-key"}});
      double x, y;
      if (keyInGrid) {
        x = area.x0 + sum(widths, 0, used) + fs0;
        const Frame* f = frameOf(0);
        for (std::size_t i = 0; i < n; ++i) {
          if (static_cast<std::size_t>(cells.cells[i].row) == R - g) {
            f = frameOf(i);
            break;
          }
        }
        y = f ? f->y0 : area.y0;
      } else {
        x = area.x1 + 0.5 * fs0;
        y = frames.empty() ? area.y0 : frames.front().y0;
      }
      for (std::size_t it = 0; it < items.size(); ++it) {
        const double xi = x + flow.places[it].first, yi = y + flow.places[it].second;
        const KeyItem& item = items[it];
        if (const auto* heading = std::get_if<KeyItem::Heading>(&item.kind)) {
          d2.doc.text(heading->text, xi, yi + 0.8 * fs0, fs0, SVGDocument::Anchor::start, Ink::greys()[8], 0, false);
          keyBottom = std::max(keyBottom, yi + item.h);
        } else if (const auto* legend = std::get_if<KeyItem::Legend>(&item.kind)) {
          const Drawing& from = keyLegends[legend->index];
          d2.idSuffix = "-key" + std::to_string(legend->index + 1);
          const LegendPlan plan{Legend::Position::right, from.laidOutLegend.title, 0, 0, std::nullopt};
          const Frame at{xi - fs0, yi, xi - fs0, yi + (item.bar > 0 ? item.bar + fs0 : 10 * fs0)};
          d2.drawLegend(plan, from.laidOut.legend, from.laidOut.colorBar, at);
          keyBottom = std::max(keyBottom, d2.rightLegendBottom(plan, from.laidOut.legend, from.laidOut.colorBar, at));
        } else if (marksPanel) {
          // The bar measures the plane as it was placed, which may be wider than the data.
          const LaidOut& placed = drawnPlanes[*marksPanel];
          const auto* lx = placed.x ? placed.x->asLinear() : nullptr;
          const auto* ly = placed.y ? placed.y->asLinear() : nullptr;
          const Frame* f = frameOf(*marksPanel);
          if (lx && ly && !lx->log && !ly->log && f) {
            const MapStyle& style = *panels[*marksPanel].map;
            // A mark the panel's own map refuses (north turning round a pole,
            // a scale that varies) is not drawn for it by the key either.
            const bool arrow = o.key->northArrow == true && style.northArrow != false;
            const bool bar = o.key->scaleBar == true && style.scaleBar != false;
            const MapMarks marks = d2.mapMarks(*style.units, arrow, bar,
                                               f->x1 - f->x0, lx->lo, lx->hi, ly->lo, ly->hi, 9 * fs0, style.northAngle,
                                               style.groundFactor, dataSpan(layout[*marksPanel].xyData()),
                                               style.barTrueAt);
            d2.drawMarks(marks, xi, yi, false);
            keyBottom = std::max(keyBottom, yi + marks.size(false).second);
          }
        }
      }
      d2.doc.close("g");
    }

    if (perRow) {
      for (std::size_t r = 0; r < R; ++r) {
        if (rowPanels[r].empty()) continue;
        const Drawing& first = legendOf(rowPanels[r]);
        if (!first.laidOutLegend.shown) continue;
        const Frame* f0 = frameOf(rowPanels[r].front());
        if (!f0) continue;
        double x1 = f0->x1;
        for (const std::size_t i : rowPanels[r]) {
          if (const Frame* f = frameOf(i)) x1 = std::max(x1, f->x1);
        }
        d2.idSuffix = "-row" + std::to_string(r + 1);
        d2.drawLegend(LegendPlan{Legend::Position::right, first.laidOutLegend.title, 0, 0, std::nullopt}, first.laidOut.legend,
                      first.laidOut.colorBar, Frame{f0->x0, f0->y0, x1, f0->y1});
      }
    }

    // A legend too long for its cell is drawn in columns or capped; where one
    // still runs below its cell (a row's or the key's), the room
    // below that row grows by the overrun (the shared one's below the grid
    // goes below the last row) and the page is laid out again, so no legend
    // reaches into the next row, the caption or off the page.
    std::vector<double> needed = rowRoom;
    const auto reaches = [&](Drawing& d, const LegendPlan& plan, const Drawing& from, const Frame& plot,
                             std::size_t row, double limit) {
      const double bottom = d.rightLegendBottom(plan, from.laidOut.legend, from.laidOut.colorBar, plot);
      needed[row] = std::max(needed[row], bottom - limit);
    };
    if (!shared && !perRow && frames.size() == n) {
      for (std::size_t i = 0; i < n; ++i) {
        const LaidOutLegend& own = layout[i].laidOutLegend;
        if (keyed[i] || !own.shown || own.position != Legend::Position::right) continue;
        reaches(draws[i], LegendPlan{Legend::Position::right, own.title, 0, 0, drawnLegends[i].columns}, layout[i],
                frames[i],
                static_cast<std::size_t>(cells.cells[i].row), draws[i].region.y1);
      }
    }
    if (perRow) {
      for (std::size_t r = 0; r < R; ++r) {
        if (rowPanels[r].empty() || !layout[rowPanels[r].front()].laidOutLegend.shown) continue;
        if (const Frame* f0 = frameOf(rowPanels[r].front())) {
          const Drawing& first = legendOf(rowPanels[r]);
          reaches(d2, LegendPlan{Legend::Position::right, first.laidOutLegend.title, 0, 0, std::nullopt}, first, *f0, r,
                  draws[rowPanels[r].front()].region.y1);
        }
      }
    }
    if (plan && plan->position == Legend::Position::right && !frames.empty()) {
      Frame all = frames.front();
      for (const Frame& f : frames) all.y1 = std::max(all.y1, f.y1);
      reaches(d2, *plan, sharedLegend, all, R - 1, area.y1 - rowRoom[R - 1]);
    }
    // The key starts at its row's plot, below the strips, and its scale bar
    // comes last: the estimate of its height from the rows alone can leave
    // the bar over the caption, so where its items really end counts too.
    if (o.key) needed[R - 1] = std::max(needed[R - 1], keyBottom - (area.y1 - rowRoom[R - 1]));
    bool grown = false;
    for (std::size_t r = 0; r < R; ++r) grown = grown || needed[r] > rowRoom[r] + 0.01;
    if (grown && pass < 3) {
      rowRoom = std::move(needed);
      continue;
    }
    if (o.mustFit && d2.doc.textCollides()) throw tooSmall();
    if (o.hits) *o.hits = d2.doc.hits();
    return d2.doc.render(o.title ? std::optional<std::string>(o.title->render(language)) : std::nullopt, d2.family);
  }
}

}  // namespace kestrow::charts
