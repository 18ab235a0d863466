// Class and category colours come from the chart model's palette table, so a
// map and a chart of the same scheme show the same colours.

#include <algorithm>
#include <cmath>
#include <string>

#include "charts/chart_palette.h"
#include "data/symbology.h"

namespace kestrow::data {

Symbology::Failure::Failure(toolkit::LocalizedText message)
    : message_(std::move(message)), what_(message_.en()) {}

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
    if (static_cast<std::int64_t>(colors.size()) >= n) break;
    colors.push_back(RGB::fromHex(hex));
  }
  if (reverse) std::reverse(colors.begin(), colors.end());
  return colors;
}

Symbology::CategoryColors Symbology::categoryColors(const std::string& palette, std::int64_t n, bool reverse) {
  if (charts::ChartPalette::find(palette)) {
    const std::int64_t max = charts::ChartPalette::maxClasses(palette);
    if (max < n) {
      const auto base = classColors(palette, max, reverse);
      CategoryColors result;
      if (!base.empty())
        for (std::int64_t k = 0; k < n; ++k) result.colors.push_back(base[static_cast<std::size_t>(k) % base.size()]);
      result.note = toolkit::L("datakit.symbology.colours_repeat_values_colours.4280da",
                               {{"n", std::to_string(n)}, {"count", std::to_string(base.size())}});
      return result;
    }
  }
  return CategoryColors{classColors(palette, n, reverse), std::nullopt};
}

std::string Symbology::defaultPalette(const std::optional<std::vector<double>>& numeric, std::int64_t categories) {
  if (!numeric) return categories >= 9 ? "Paired" : "Set2";
  bool below = false, above = false;
  for (double x : *numeric) {
    if (!std::isfinite(x)) continue;
    below = below || x < 0;
    above = above || x > 0;
  }
  return below && above ? "RdBu" : "YlGnBu";
}

}  // namespace kestrow::data
