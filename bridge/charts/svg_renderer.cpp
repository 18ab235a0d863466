#include "charts/svg_renderer.h"

#include <cmath>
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

std::int64_t panelColumns(std::int64_t n, std::optional<std::int64_t> requested) {
  if (requested) return std::min(n, *requested);
  if (n < 4) return n;
  return std::min(n, static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(n)))));
}

}  // namespace kestrow::charts::SVGRenderer
