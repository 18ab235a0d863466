#include "charts/svg_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <map>
#include <mutex>

#include "charts/drawing.h"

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

[[noreturn]] void panelsRefused() {
  throw ChartError::key("chartspeccore.svgrenderer.unknown_chart_kind.bacf05", {{"kind", "panels"}});
}

}  // namespace

std::string render(const ChartSpec& input, const Language& language) {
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
  if (spec.kind == "panels") return renderPanels(spec, language);
  if (!fromText<ChartKind>(spec.kind)) {
    throw ChartError::key("chartspeccore.svgrenderer.unknown_chart_kind.08ae5c", {{"kind", spec.kind}});
  }
  Drawing drawing = Drawing::init(spec, language);
  return drawing.draw();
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

std::string renderPanels(const ChartSpec&, const Language&) {
  // Multi-panel figures are composed by the panel layout, which is not part of
  // this build yet: such a figure is refused as its kind.
  panelsRefused();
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
