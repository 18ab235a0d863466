// The legend beside the plot: its plan (what is shown and the room it takes)
// and its drawing.
#include "charts/drawing.h"

namespace kestrow::charts {

// Legends are not drawn yet: no plan leaves the margins as they are.
std::optional<Drawing::LegendPlan> Drawing::legendPlan(const std::vector<LegendItem>&, const std::optional<ColorBar>&,
                                                       double&, double&, double&) const {
  return std::nullopt;
}

void Drawing::drawLegend(const LegendPlan&, const std::vector<LegendItem>&, const std::optional<ColorBar>&,
                         const Frame&) {}

}  // namespace kestrow::charts
