// Class and category colours come from the chart model's palette table, so a
// map and a chart of the same scheme show the same colours.

#include <algorithm>
#include <cmath>
#include <string>

#include "charts/palette_share.h"
#include "charts/chart_palette.h"
#include "data/symbology.h"

namespace kestrow::data {

// what_ is built from message_, so message_ has to be declared first in the class: members
// initialise in declaration order.
Symbology::Failure::Failure(toolkit::LocalizedText message)
    : message_(std::move(message)), what_(message_.en()) {}

// Rendered on each call, so the text follows the language set at that moment, while what_ keeps
// the English.
std::string Symbology::Failure::errorDescription() const { return message_.render(toolkit::BilingualText::language()); }

std::vector<RGB> Symbology::classColors(const std::string& palette, std::int64_t n, bool reverse) {
  if (!charts::ChartPalette::find(palette))
    throw Failure(toolkit::L("datakit.symbology.unknown_palette.585689", {{"palette", palette}}));
  const std::int64_t max = charts::ChartPalette::maxClasses(palette);
  if (!(max >= n || (max == 0 && n < 1)))
    throw Failure(toolkit::L("datakit.symbology.has_at_most_colours_choose.c47f3e",
                             {{"palette", palette}, {"maxClasses", std::to_string(max)}, {"n", std::to_string(n)}}));
  std::vector<RGB> colors;
  for (const auto& hex : charts::ChartPalette::colors(palette, n)) {
    // The list can be longer than asked: for two classes of Blues it holds three colours, of which
    // the first two are kept.
    if (static_cast<std::int64_t>(colors.size()) >= n) break;
    colors.push_back(RGB::fromHex(hex));
  }
  // Reversing after the cut turns the chosen colours round without picking from the far end of the
  // list.
  if (reverse) std::reverse(colors.begin(), colors.end());
  return colors;
}

Symbology::CategoryColors Symbology::categoryColors(const std::string& palette, std::int64_t n, bool reverse) {
  if (charts::ChartPalette::find(palette)) {
    const std::int64_t max = charts::ChartPalette::maxClasses(palette);
    if (max < n) {
      const auto base = classColors(palette, max, reverse);
      CategoryColors result;
      // Value k takes colour k modulo the palette's size: with 12 values on Set2's 8 colours, k =
      // 8 to 11 take colours 0 to 3 again. The guard keeps an empty base from a modulo by zero.
      if (!base.empty())
        for (std::int64_t k = 0; k < n; ++k) result.colors.push_back(base[static_cast<std::size_t>(k) % base.size()]);
      result.note = toolkit::L("datakit.symbology.colours_repeat_values_colours.4280da",
                               {{"n", std::to_string(n)}, {"count", std::to_string(base.size())}});
      return result;
    }
  }
  // An unknown name also comes here, so classColors throws the same failure for categories as for
  // classes.
  return CategoryColors{classColors(palette, n, reverse), std::nullopt};
}

bool Symbology::diverges(const std::vector<double>& values, double midpoint) {
  return charts::PaletteShare::diverges(values, midpoint);
}

std::string Symbology::defaultPalette(const std::optional<std::vector<double>>& numeric, std::int64_t categories) {
  if (!numeric) return categories >= 9 ? "Paired" : "Set2";
  return diverges(*numeric, 0) ? "RdBu" : "YlGnBu";
}

std::string Symbology::suitedPalette(const std::string& palette, const std::vector<double>& values, double midpoint) {
  if (charts::ChartPalette::category(palette) != charts::BrewerPalette::Category::diverging) return palette;
  // An empty list, not nullopt, asks for the numeric default; nullopt would give a category
  // palette.
  return diverges(values, midpoint) ? palette : defaultPalette(std::vector<double>{}, 0);
}

// The breaks must ascend. Then at most one class straddles the midpoint, and colours pushed in the
// order below, holding, above line up with the classes.
std::vector<RGB> Symbology::graduatedColors(const std::string& palette, const std::vector<double>& breaks,
                                            double midpoint, bool reverse) {
  const std::int64_t n = breaks.size() < 2 ? 0 : static_cast<std::int64_t>(breaks.size() - 1);
  if (charts::ChartPalette::category(palette) != charts::BrewerPalette::Category::diverging || n == 0) {
    return classColors(palette, n, reverse);
  }
  std::int64_t below = 0, above = 0;
  bool holds = false;
  for (std::int64_t k = 0; k < n; ++k) {
    const double lo = breaks[static_cast<std::size_t>(k)], hi = breaks[static_cast<std::size_t>(k) + 1];
    // A class that only touches the midpoint belongs to a side; to hold it, the midpoint must lie
    // strictly inside.
    if (hi <= midpoint) {
      ++below;
    } else if (lo >= midpoint) {
      ++above;
    } else {
      holds = true;
    }
  }
  // Arms as long as the longer side: a class as far from the midpoint takes
  // the same depth of colour on either side. Past the scheme's own lists the
  // colours are sampled along it.
  const std::int64_t arm = std::max(below, above);
  const std::int64_t count = 2 * arm + (holds ? 1 : 0);
  std::vector<std::string> hex = charts::ChartPalette::classColors(palette, std::max<std::int64_t>(count, 3), reverse);
  // When the palette cannot supply both full arms, the classes take its plain colours, and
  // classColors applies its own limit on n.
  if (static_cast<std::int64_t>(hex.size()) < std::max<std::int64_t>(count, 3)) return classColors(palette, n, reverse);
  // Fewer than three are taken from the three-colour list about its middle,
  // whose first two are not symmetric.
  if (count == 1) hex = {hex[1]};
  if (count == 2) hex = {hex[0], hex[2]};
  std::vector<RGB> colors;
  colors.reserve(static_cast<std::size_t>(n));
  // The shorter arm skips its outermost colours. Breaks -3, -1, 1, 3, 5 about 0 give below = 1,
  // above = 2 and a holding class, so arm = 2 and count = 5: the classes take entries 1, 2, 3 and
  // 4, and entry 0 stays unused.
  for (std::int64_t j = 0; j < below; ++j) colors.push_back(RGB::fromHex(hex[static_cast<std::size_t>(arm - below + j)]));
  if (holds) colors.push_back(RGB::fromHex(hex[static_cast<std::size_t>(arm)]));
  const std::int64_t first = arm + (holds ? 1 : 0);
  for (std::int64_t j = 0; j < above; ++j) colors.push_back(RGB::fromHex(hex[static_cast<std::size_t>(first + j)]));
  return colors;
}

}  // namespace kestrow::data
