#pragma once
// The one door through which a chart specification becomes SVG text, with the
// process-wide registry by which embedding code adds or rewrites chart kinds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "charts/chart_error.h"
#include "charts/chart_spec.h"

namespace kestrow::charts::SVGRenderer {

using Transform = std::function<ChartSpec(const ChartSpec&)>;
using Renderer = std::function<std::string(const ChartSpec&, const Language&)>;

// The SVG text, or the first error; registered functions' errors pass unchanged.
std::string render(const ChartSpec& spec, const Language& language);
// Store, replacing an earlier one; later renders of the kind see it.
void register_(const std::string& kind, Transform transform);
void register_(const std::string& kind, Renderer renderer);
// The figure of a "panels" specification.
std::string renderPanels(const ChartSpec& spec, const Language& language);
// Columns of a grid of n panels: the request, else about the square root of n.
std::int64_t panelColumns(std::int64_t n, std::optional<std::int64_t> requested);

}  // namespace kestrow::charts::SVGRenderer
