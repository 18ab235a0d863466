// The chart model's operations on map charts: their cell counts, the note on
// very large maps and the coordinate system of their map styles.
#include <algorithm>

#include "charts/chart_spec.h"
#include "toolkit/num.h"

namespace kestrow::charts {

// A map style makes a map chart whatever its series are; without one, a single tile or quad series
// is enough.
bool ChartSpec::isMapChart() const {
  if (map) return true;
  return std::any_of(series.begin(), series.end(), [](const Series& s) {
    return s.mark == Series::Mark::tile || s.mark == Series::Mark::quad;
  });
}

std::int64_t ChartSpec::mapRows() const { return mapRows(data, 0); }

// Panels yield the largest single chart, not a sum: panels of 10 and 7 cells give 10. `figure` is
// the data directly around this chart, since each level hands down its own `data`; at the top it
// is the chart's own.
std::int64_t ChartSpec::mapRows(const ChartData& figure, int depth) const {
  if (panels) {
    std::int64_t most = 0;
    if (depth >= maxPanelDepth) return 0;
    for (const auto& p : *panels) most = std::max(most, p.mapRows(data, depth + 1));
    return most;
  }
  if (!isMapChart()) return 0;
  std::int64_t most = 0;
  for (const auto& s : series) {
    // Rings are counted only for a series without x; one with neither adds nothing.
    const std::optional<std::string>& name = s.x ? s.x : s.rings;
    if (!name) continue;
    const Column* c = data.column(*name);
    if (!c) c = figure.column(*name);
    if (!c) continue;
    most = std::max(most, static_cast<std::int64_t>(c->count()));
  }
  return most;
}

std::optional<LocalizedText> ChartSpec::largeMapNote(const std::vector<ChartSpec>& charts) {
  std::int64_t most = 0;
  for (const auto& c : charts) most = std::max(most, c.mapRows());
  // A count equal to the limit still gets no note.
  if (most <= largeMapRows) return std::nullopt;
  return LocalizedText::key("chartspeccore.displayname.this_result_has_cells_files.4006d8",
                            {{"count", toolkit::Num::grouped(most)}});
}

bool ChartSpec::lacksMapCRS() const { return lacksMapCRS(0); }

bool ChartSpec::lacksMapCRS(int depth) const {
  // Only whether a crs is set matters, not its text.
  if (map && !map->crs) return true;
  if (!panels || depth >= maxPanelDepth) return false;
  return std::any_of(panels->begin(), panels->end(), [depth](const ChartSpec& p) { return p.lacksMapCRS(depth + 1); });
}

ChartSpec ChartSpec::withMapCRS(const std::string& crs) const { return withMapCRS(crs, 0); }

// Works on a copy and stops at the same depth as `lacksMapCRS`, so whatever that reports gets
// filled here. A crs already set stays.
ChartSpec ChartSpec::withMapCRS(const std::string& crs, int depth) const {
  ChartSpec out = *this;
  if (out.map && !out.map->crs) out.map->crs = crs;
  if (out.panels && depth < maxPanelDepth) {
    for (auto& p : *out.panels) p = p.withMapCRS(crs, depth + 1);
  }
  return out;
}

}  // namespace kestrow::charts
