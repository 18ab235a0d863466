#include "charts/svg_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <map>
#include <mutex>

#include "charts/drawing.h"
#include "charts/map_cell.h"

namespace kestrow::charts::SVGRenderer {

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, Transform> transforms;
  std::map<std::string, Renderer> renderers;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Whether panels nest deeper than the reader allows; stops looking there, so a
// specification built in code never walks the stack down.
bool nestsTooDeep(const ChartSpec& spec, int depth) {
  if (!spec.panels) return false;
  if (depth >= ChartSpec::maxPanelDepth) return true;
  for (const ChartSpec& p : *spec.panels) {
    if (nestsTooDeep(p, depth + 1)) return true;
  }
  return false;
}

[[noreturn]] void panelsRefused(const std::string& kind = "panels") {
  throw ChartError::key("chartspeccore.svgrenderer.unknown_chart_kind.bacf05", {{"kind", kind}});
}

// The registered functions as they are now; they run after the lock is given back,
// so a function may itself render charts or register kinds.
std::pair<std::map<std::string, Transform>, std::map<std::string, Renderer>> registered() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return {r.transforms, r.renderers};
}

// Whether a field's code is kept whole anywhere in the figure.
bool keepsCodesWhole(const ChartSpec& spec) {
  if (!spec.fieldCodesShown.empty()) return true;
  return spec.panels && std::any_of(spec.panels->begin(), spec.panels->end(), keepsCodesWhole);
}

// The figure with every field's code cut to its room as any name is.
void cutCodes(ChartSpec& spec) {
  spec.fieldCodesShown.clear();
  if (spec.panels)
    for (ChartSpec& p : *spec.panels) cutCodes(p);
}

// A code is kept whole where the figure has the room; a figure too small to
// hold its codes whole still draws, with them cut as any name, rather than
// being replaced by a line saying it is too small.
template <typename Draw>
std::string drawnEvenIfCodesAreCut(ChartSpec& spec, Draw draw) {
  try {
    return draw(spec);
  } catch (const ChartError& e) {
    if (!(e == Drawing::tooSmall()) || !keepsCodesWhole(spec)) throw;
  }
  cutCodes(spec);
  return draw(spec);
}

// The word `from` in `text` where it stands alone (between blanks or at an
// end), as `to`.
std::string wordReplaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
    const bool before = found == 0 || text[found - 1] == ' ';
    const bool after = found + from.size() == text.size() || text[found + from.size()] == ' ';
    out += text.substr(at, found - at);
    out += before && after ? to : from;
  }
  return out + text.substr(at);
}

// A key that names the one panel it stands for by that panel's letter names
// it by the tag the panel carries under a page's letter ("figure e" as
// "figure b5").
std::optional<PanelKey> keyUnderPrefix(const ChartSpec& spec) {
  std::optional<PanelKey> key = spec.panelKey;
  if (!key || !spec.panelTagPrefix || !key->title || !key->panels || key->panels->size() != 1) return key;
  const std::int64_t g = spec.panelGroupRows && *spec.panelGroupRows >= 2 ? *spec.panelGroupRows : 1;
  const std::int64_t group = key->panels->front() / g;
  const std::int64_t drawn = group + spec.panelTagStart.value_or(0);
  if (group < 0 || drawn < 0 || drawn >= 26) return key;
  const std::string letter(1, static_cast<char>('a' + drawn));
  const std::string tag = *spec.panelTagPrefix + std::to_string(group + 1);
  key->title = LocalizedText::pair(wordReplaced(key->title->en(), letter, tag), wordReplaced(key->title->zh(), letter, tag));
  return key;
}

}  // namespace

std::string render(const ChartSpec& input, const Language& language) {
  std::optional<BandPlaces> places;
  return render(input, language, places);
}

std::string render(const ChartSpec& input, const Language& language, std::optional<BandPlaces>& places,
                   std::vector<SVGDocument::Hit>* hits) {
  places.reset();
  if (hits) hits->clear();
  if (nestsTooDeep(input, 0)) panelsRefused();
  ChartSpec spec = ChartSpec::withNamesCut(std::vector<ChartSpec>{input}).front();
  Transform transform;
  Renderer renderer;
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (const auto it = r.transforms.find(spec.kind); it != r.transforms.end()) transform = it->second;
    if (const auto it = r.renderers.find(spec.kind); it != r.renderers.end()) renderer = it->second;
  }
  if (renderer) return renderer(spec, language);
  if (transform) {
    spec = transform(spec);
    if (nestsTooDeep(spec, 0)) panelsRefused();
  }
  if (spec.kind == "panels") {
    return drawnEvenIfCodesAreCut(spec, [&](const ChartSpec& s) { return renderPanels(s, language, hits); });
  }
  if (!fromText<ChartKind>(spec.kind)) {
    throw ChartError::key("chartspeccore.svgrenderer.unknown_chart_kind.08ae5c", {{"kind", spec.kind}});
  }
  return drawnEvenIfCodesAreCut(spec, [&](const ChartSpec& s) {
    places.reset();
    Drawing drawing = Drawing::init(s, language);
    std::string svg = drawing.draw();
    if (hits) *hits = drawing.doc.hits();
    const Drawing::LaidOut& laid = drawing.laidOut;
    if (laid.x && laid.frame && laid.bandLabelY) {
      if (const auto* band = laid.x->asBand()) {
        const Placed px{*laid.x, laid.frame->x0, laid.frame->x1};
        BandPlaces found{*band, {}, *laid.bandLabelY};
        found.centres.reserve(band->size());
        for (std::size_t i = 0; i < band->size(); ++i) found.centres.push_back(px.center(i));
        places = std::move(found);
      }
    }
    return svg;
  });
}

void register_(const std::string& kind, Transform transform) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.transforms[kind] = std::move(transform);
}

void register_(const std::string& kind, Renderer renderer) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.renderers[kind] = std::move(renderer);
}

std::string render(const std::vector<ChartSpec>& grid, const std::optional<LocalizedText>& title,
                   std::optional<std::int64_t> columns, const Language& language,
                   std::vector<SVGDocument::Hit>* hits) {
  if (hits) hits->clear();
  std::vector<ChartSpec> charts = ChartSpec::withNamesCut(grid);
  if (charts.empty()) throw ChartError::key("chartspeccore.svgrenderer.subplots_need_at_least_one.db7c0c");
  if (columns && *columns < 1) throw ChartError::key("chartspeccore.svgrenderer.subplots_need_at_least_one.98a1a4");
  const auto [transforms, renderers] = registered();
  for (ChartSpec& chart : charts) {
    if (renderers.contains(chart.kind)) {
      throw ChartError::key("chartspeccore.svgrenderer.a_chart_cannot_be_a.45d789", {{"kind", chart.kind}});
    }
    if (const auto it = transforms.find(chart.kind); it != transforms.end()) chart = it->second(chart);
    if (!fromText<ChartKind>(chart.kind)) {
      throw ChartError::key("chartspeccore.svgrenderer.unknown_chart_kind.08ae5c", {{"kind", chart.kind}});
    }
    if (chart.facet) throw ChartError::key("chartspeccore.svgrenderer.a_faceted_chart_cannot_be.c6181d");
  }
  Drawing::GridOptions options;
  options.title = title;
  options.columns = columns;
  options.hits = hits;
  try {
    return Drawing::grid(charts, options, language);
  } catch (const ChartError& e) {
    if (!(e == Drawing::tooSmall()) || std::none_of(charts.begin(), charts.end(), keepsCodesWhole)) throw;
  }
  // As a chart drawn alone: codes whole where the page holds them, else cut.
  for (ChartSpec& chart : charts) cutCodes(chart);
  return Drawing::grid(charts, options, language);
}

std::string renderPanels(const ChartSpec& spec, const Language& language, std::vector<SVGDocument::Hit>* hits) {
  if (hits) hits->clear();
  if (!spec.panels || spec.panels->empty()) {
    throw ChartError::key("chartspeccore.svgrenderer.a_panels_chart_needs_its.3b2677");
  }
  const auto transforms = registered().first;

  std::set<std::string> ringColumns;
  for (const ChartSpec& p : *spec.panels) {
    for (const Series& s : p.series) {
      if (s.rings) ringColumns.insert(*s.rings);
    }
  }
  std::vector<ChartSpec> panels;
  panels.reserve(spec.panels->size());
  for (const ChartSpec& member : *spec.panels) {
    ChartSpec panel = member;
    // A panel names the figure's fields by the codes the figure gives them,
    // and keeps them whole as the figure does.
    panel.fieldCodes.insert(spec.fieldCodes.begin(), spec.fieldCodes.end());
    panel.fieldCodesShown.insert(spec.fieldCodesShown.begin(), spec.fieldCodesShown.end());
    // The figure's columns follow the panel's own; another panel's rings stay
    // with that panel, so a panel never checks or carries geometry it does not draw.
    std::set<std::string> own;
    for (const Series& s : panel.series) {
      if (s.rings) own.insert(*s.rings);
    }
    for (const Column& c : spec.data.columns) {
      if (ringColumns.contains(c.name) && !own.contains(c.name)) continue;
      panel.data.columns.push_back(c);
    }
    if (const auto it = transforms.find(panel.kind); it != transforms.end()) panel = it->second(panel);
    if (!fromText<ChartKind>(panel.kind)) panelsRefused(panel.kind);
    if (panel.facet) throw ChartError::key("chartspeccore.svgrenderer.a_faceted_chart_cannot_be.c6181d");
    if (panel.map && panel.map->units == MapStyle::Units::degrees) {
      try {
        const Drawing d = Drawing::init(panel, language);
        const XYData data = d.xyData();
        const auto* x = data.xScale.asLinear();
        const auto* y = data.yScale.asLinear();
        const double factor = y && !y->log ? 1 / MapCell::degreeStretch(MapStyle::Units::degrees, y->lo, y->hi) : 1;
        // The stretch is of the map as drawn, not of the least height a thin
        // set was given: a strip keeps its least height instead of three times that.
        if (x && y && !x->log && !y->log && x->hi > x->lo) {
          const double most =
              MapCell::heightAcross(panel.size.width, MapStyle::Units::degrees, x->lo, x->hi, y->lo, y->hi);
          panel.size.height = MapCell::height(panel.size.height, factor, most);
        } else {
          panel.size.height = MapCell::height(panel.size.height, factor);
        }
      } catch (const ChartError&) {
        // A panel that cannot be measured keeps its height; drawing it reports the fault.
      }
    }
    panels.push_back(std::move(panel));
  }
  {
    // A panel made tall to hold a long legend in one column (a map of many
    // strata) is held to its share of an A3 sheet: its legend runs in columns
    // or is capped with a note, so a figure of such panels still prints.
    const std::int64_t rows =
        spec.panelLayout ? static_cast<std::int64_t>(spec.panelLayout->size())
                         : panelCells(static_cast<std::int64_t>(panels.size()), spec.panelColumns, spec.panelGroupRows).rows;
    constexpr double a3 = 420, titleRoom = 40, lowest = 45;
    const double cap = std::max(lowest, (a3 - titleRoom) / static_cast<double>(std::max<std::int64_t>(rows, 1)));
    for (ChartSpec& panel : panels) panel.size.height = std::min(panel.size.height, cap);
  }

  if (spec.panelLayout) {
    if (spec.panelGroupRows || spec.panelFrame) {
      throw ChartError::key("chartspeccore.svgrenderer.panellayout_cannot_be_combined_with.41c806");
    }
    return Drawing::laidOutPage(panels, *spec.panelLayout, spec.title, spec.caption, spec.panelMaxWidth, language,
                                hits, spec.panelTagPrefix);
  }

  const auto within = [](const std::optional<double>& v, double lo, double hi) {
    return !v || (*v >= lo && *v <= hi);
  };
  if (spec.panelGroupRows && *spec.panelGroupRows < 1) {
    throw ChartError::key("chartspeccore.svgrenderer.a_group_of_panels_needs.6f2c13");
  }
  if (!within(spec.panelFrame, 10, 300)) throw ChartError::key("chartspeccore.svgrenderer.the_panels_frame_must_be.5c7e25");
  if (!within(spec.panelMaxWidth, 20, 1000)) {
    throw ChartError::key("chartspeccore.svgrenderer.the_figure_s_largest_width.5c00c7");
  }
  const auto count = static_cast<std::int64_t>(panels.size());
  if (spec.panelKey && spec.panelKey->panels) {
    for (const std::int64_t i : *spec.panelKey->panels) {
      if (i < 0 || i >= count) throw ChartError::key("chartspeccore.svgrenderer.panelkey_names_a_panel_the.5ee6bd");
    }
  }

  const std::int64_t C = panelCells(count, spec.panelColumns, spec.panelGroupRows).columns;
  const std::int64_t g = spec.panelGroupRows && *spec.panelGroupRows >= 2 ? *spec.panelGroupRows : 1;
  Drawing::GridOptions options;
  options.title = spec.title;
  options.caption = spec.caption;
  options.legendsByRow = spec.panelLegends.has_value();
  options.groupRows = spec.panelGroupRows;
  options.frame = spec.panelFrame;
  options.maxWidth = spec.panelMaxWidth;
  options.tagStart = spec.panelTagStart.value_or(0);
  options.tagPrefix = spec.panelTagPrefix;
  options.mustFit = spec.panelFrame && spec.panelMaxWidth;
  options.hits = hits;

  if (C >= 2) {
    for (std::int64_t columns = C; columns >= 2; --columns) {
      Drawing::GridOptions attempt = options;
      attempt.columns = columns;
      // A figure whose last row is full has no empty cell for the key: the keyed
      // maps then carry their own marks.
      const bool full = columns != C && (count / g) % columns == 0;
      if (!full) attempt.key = keyUnderPrefix(spec);
      try {
        return Drawing::grid(full ? ownMarks(panels, spec.panelKey) : panels, attempt, language);
      } catch (const ChartError& e) {
        if (!(e == Drawing::tooSmall())) throw;
      }
    }
    options.columns = 1;
    options.mustFit = false;
    return Drawing::grid(ownMarks(panels, spec.panelKey), options, language);
  }
  options.columns = 1;
  options.key = keyUnderPrefix(spec);
  options.mustFit = false;
  return Drawing::grid(panels, options, language);
}

std::vector<ChartSpec> ownMarks(const std::vector<ChartSpec>& panels, const std::optional<PanelKey>& key) {
  std::vector<ChartSpec> out = panels;
  if (!key) return out;
  const auto mark = [&](std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(out.size())) return;
    auto& map = out[static_cast<std::size_t>(i)].map;
    if (!map) return;
    // Copied as they are: an absent flag in the key leaves the panel's absent too.
    map->northArrow = key->northArrow;
    map->scaleBar = key->scaleBar;
  };
  if (key->panels) {
    for (const std::int64_t i : *key->panels) mark(i);
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) mark(static_cast<std::int64_t>(i));
  }
  return out;
}

std::int64_t panelColumns(std::int64_t n, std::optional<std::int64_t> requested) {
  if (requested) return std::min(n, *requested);
  if (n < 4) return n;
  return std::min(n, static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(n)))));
}

PanelCells panelCells(std::int64_t n, std::optional<std::int64_t> columns, std::optional<std::int64_t> groupRows) {
  const std::int64_t count = std::max<std::int64_t>(n, 0);
  std::int64_t g = groupRows && *groupRows >= 2 ? *groupRows : 1;
  // A group larger than the panel count holds them all, so a huge request cannot overflow the group count.
  if (g > count) g = std::max<std::int64_t>(count, 1);
  const std::int64_t groups = (count + g - 1) / g;
  PanelCells out;
  out.columns = std::max<std::int64_t>(panelColumns(groups, columns), 1);
  out.cells.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t group = i / g;
    out.cells.push_back(PlotFrames::Cell{group % out.columns, (group / out.columns) * g + i % g});
    out.rows = std::max(out.rows, out.cells.back().row + 1);
  }
  return out;
}

std::vector<PanelPlace> panelPlaces(const std::vector<std::string>& layout, std::int64_t n) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : layout) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      if (end > at) tokens.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    rows.push_back(std::move(tokens));
  }
  const bool shaped = !rows.empty() && !rows.front().empty() &&
                      std::all_of(rows.begin(), rows.end(), [&](const auto& r) { return r.size() == rows.front().size(); });
  if (!shaped) throw ChartError::key("chartspeccore.svgrenderer.every_row_of_panellayout_needs.d8e03a");
  std::map<std::string, std::vector<PlotFrames::Cell>> cells;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c] == ".") continue;
      cells[rows[r][c]].push_back(PlotFrames::Cell{static_cast<std::int64_t>(c), static_cast<std::int64_t>(r)});
    }
  }
  static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
  const auto refused = [&] {
    return ChartError::key("chartspeccore.svgrenderer.panellayout_must_place_each_of.42b0af",
                           {{"count", std::to_string(n)}});
  };
  if (n < 0 || n >= 27) throw refused();
  std::set<std::string> expected;
  for (std::int64_t i = 0; i < n; ++i) expected.insert(std::string(1, letters[static_cast<std::size_t>(i)]));
  std::set<std::string> found;
  for (const auto& [name, _] : cells) found.insert(name);
  if (found != expected) throw refused();
  std::vector<PanelPlace> out;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::string letter(1, letters[static_cast<std::size_t>(i)]);
    const auto& own = cells[letter];
    std::int64_t c0 = own.front().column, c1 = c0, r0 = own.front().row, r1 = r0;
    for (const PlotFrames::Cell& cell : own) {
      c0 = std::min(c0, cell.column);
      c1 = std::max(c1, cell.column);
      r0 = std::min(r0, cell.row);
      r1 = std::max(r1, cell.row);
    }
    const PanelPlace place{c0, r0, c1 - c0 + 1, r1 - r0 + 1};
    if (static_cast<std::int64_t>(own.size()) != place.columnSpan * place.rowSpan) {
      throw ChartError::key("chartspeccore.svgrenderer.panel_of_panellayout_is_not.fe0a4f", {{"letter", letter}});
    }
    out.push_back(place);
  }
  return out;
}

}  // namespace kestrow::charts::SVGRenderer
