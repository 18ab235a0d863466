// Palette and colour choice for series, groups and levels.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "charts/chart_palette.h"
#include "charts/drawing.h"

namespace kestrow::charts {

namespace {

// Turns the chart's palette settings into hex colours. paletteName chooses the scheme,
// seriesColors makes a run of colours from it, and seriesColor takes one of that run by index.
// groupColors matches groups to listed levels where there are any, goes through levelColors for a
// colour grid or picks, and otherwise colours by position. The methods read the spec and change
// nothing, and counts above maxColors are refused before any colours are made.
[[noreturn]] void tooMany() { throw ChartError::key("chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34"); }

bool qualitative(std::string_view name) {
  return ChartPalette::category(name) == BrewerPalette::Category::qualitative;
}

// Moves each Lab channel the fraction f of the way to white: 0 keeps the colour and 1 gives white.
// A channel at 40 whose white value is 100 becomes 70 at f = 0.5.
RGB towardsWhite(const RGB& c, double f) {
  const auto lab = c.lab();
  const auto white = RGB(1, 1, 1).lab();
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = lab[i] + f * (white[i] - lab[i]);
  return RGB::fromLab(out);
}

}  // namespace

std::string Drawing::paletteName() const {
  if (spec.palette) return spec.palette->name;
  // RdBu diverges from a pale middle, which suits a scale with a midpoint; YlOrRd runs in one
  // direction from light to dark.
  if (spec.kind == "heatmap") return spec.heatmap && spec.heatmap->midpoint ? "RdBu" : "YlOrRd";
  if (spec.kind == "surface") {
    return spec.surface && spec.surface->view == SurfaceOptions::View::tiles ? "YlGnBu" : "Set2";
  }
  return "Set2";
}

std::vector<std::string> Drawing::seriesColors(std::int64_t n) const {
  n = std::max<std::int64_t>(n, 0);
  const PaletteRef* p = spec.palette ? &*spec.palette : nullptr;
  const std::string name = paletteName();
  const std::int64_t maxN = ChartPalette::maxClasses(name);
  std::int64_t most = n;
  // classes and skip are held to the same limit as n, because the class counts requested below are
  // formed from them.
  if (p && p->classes) most = std::max(most, *p->classes);
  if (p && p->skip) most = std::max(most, *p->skip);
  if (most > maxColors) tooMany();
  const bool reverse = p && p->reverse == true;

  if (p && p->skip && *p->skip > 0) {
    const std::int64_t s = *p->skip;
    std::vector<std::string> colors;
    if (maxN >= n + s) {
      // Skipping asks for s extra classes and drops the first s: n = 3 and s = 2 make five classes
      // and keep the last three.
      colors = ChartPalette::classColors(name, n + s, false);
      colors.erase(colors.begin(), colors.begin() + std::min<std::int64_t>(s, static_cast<std::int64_t>(colors.size())));
    } else {
      // Too few classes, so the colours are read off the continuous ramp, starting where the
      // skipped classes end. With maxN = 9, s = 4 and n = 6, t0 is 0.5 and t runs 0.5, 0.6 and so
      // on to 1. A single colour takes t = 1, which avoids dividing by n - 1 = 0.
      const double t0 = maxN > 1 ? static_cast<double>(s) / static_cast<double>(maxN - 1) : 0.0;
      colors.reserve(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) {
        const double t = n == 1 ? 1.0 : t0 + static_cast<double>(i) * (1 - t0) / static_cast<double>(n - 1);
        colors.push_back(ChartPalette::ramp(name, t, false));
      }
    }
    // Reversed last, so that skip counts from the start of the scheme in its normal direction.
    if (reverse && colors.size() >= 2) std::reverse(colors.begin(), colors.end());
    return colors;
  }
  // A qualitative scheme that runs out starts again: the figure still draws,
  // and its key says that its entries share colours. A chart never stands
  // as an error line for want of colours.
  if (maxN < n && maxN > 0 && qualitative(name)) {
    const auto base = ChartPalette::classColors(name, maxN, reverse);
    std::vector<std::string> colors;
    colors.reserve(static_cast<std::size_t>(n));
    // With 8 base colours, entries 8 and 9 repeat colours 0 and 1. The maxN > 0 test above keeps
    // the remainder from dividing by zero.
    for (std::int64_t i = 0; i < n; ++i) colors.push_back(base[static_cast<std::size_t>(i % maxN)]);
    return colors;
  }
  // classes can ask for more colours than n, which spaces the shades as in the larger set.
  // groupColors therefore cuts the result to its own number of groups.
  const std::int64_t k = p && p->classes ? std::max(*p->classes, n) : n;
  return ChartPalette::classColors(name, k, reverse);
}

std::string Drawing::seriesColor(std::int64_t c) const {
  // Refused before c + 1 is formed, so no index near the top of the range overflows.
  if (c < 0 || c >= maxColors) tooMany();
  // Index c needs c + 1 colours: c = 2 asks for three and takes the third.
  auto colors = seriesColors(c + 1);
  if (colors.size() <= static_cast<std::size_t>(c)) {
    throw ChartError::key("chartspeccore.svgrenderer.is_not_an_rcolorbrewer_palette.4abc63", {{"name", paletteName()}});
  }
  return std::move(colors[static_cast<std::size_t>(c)]);
}

std::vector<std::string> Drawing::groupColors(const std::vector<std::optional<std::string>>& groups) const {
  // With listed levels a colour belongs to the level, not to the group's position. If the levels
  // are j and k and just k occurs, it still gets the second colour.
  if (spec.palette && spec.palette->levels && !spec.palette->levels->empty()) {
    const auto& levels = *spec.palette->levels;
    const auto colors = levelColors(levels);
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < levels.size(); ++i) position.emplace(levels[i], i);
    std::vector<std::string> out;
    out.reserve(groups.size());
    for (const auto& g : groups) {
      const auto it = g ? position.find(*g) : position.end();
      // An unnamed or unlisted group turns grey, so the result keeps one entry per group in the
      // same order.
      out.push_back(it != position.end() && it->second < colors.size() ? colors[it->second] : Ink::greys()[2]);
    }
    return out;
  }
  if (spec.palette && (spec.palette->cross || spec.palette->picks)) {
    // Without a level list the groups themselves are the levels of the grid or the picks.
    std::vector<std::string> levels;
    levels.reserve(groups.size());
    // An unnamed group still takes up a level, since levelColors checks the number of levels
    // against the grid or the picks.
    for (const auto& g : groups) levels.push_back(g.value_or(""));
    return levelColors(levels);
  }
  auto colors = seriesColors(std::max<std::int64_t>(static_cast<std::int64_t>(groups.size()), 1));
  // At least one colour is requested even for no groups; the spare is removed here and in the next
  // line.
  colors.resize(std::max<std::size_t>(groups.size(), 1));
  if (groups.empty()) colors.clear();
  return colors;
}

std::vector<std::string> Drawing::levelColors(const std::vector<std::string>& levels) const {
  const auto n = static_cast<std::int64_t>(levels.size());
  if (n > maxColors) tooMany();
  if (!spec.palette) return seriesColors(n);
  const PaletteRef& p = *spec.palette;
  const std::string name = paletteName();
  if (p.cross) {
    // The levels must fill a square of at least 2 by 2. Nine levels give k = 3; eight also round
    // to 3, but 3 * 3 is not 8, so they are refused.
    const auto k = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(n))));
    if (k < 2 || k * k != n || !ChartPalette::find(*p.cross)) {
      throw ChartError::key("chartspeccore.svgrenderer.palette_cross_needs_a_square.5b1d0e");
    }
    // ColorBrewer schemes start at three classes, so a 2 by 2 grid asks for three and uses the
    // first two.
    const auto rowHex = ChartPalette::classColors(name, std::max<std::int64_t>(k, 3), false);
    const auto colHex = ChartPalette::classColors(*p.cross, std::max<std::int64_t>(k, 3), false);
    if (static_cast<std::int64_t>(rowHex.size()) < k || static_cast<std::int64_t>(colHex.size()) < k) {
      throw ChartError::key("chartspeccore.svgrenderer.palette_cross_needs_a_square.5b1d0e");
    }
    std::vector<RGB> rowRGB, colRGB;
    for (std::int64_t i = 0; i < k; ++i) {
      rowRGB.push_back(RGB::fromHex(rowHex[static_cast<std::size_t>(i)]));
      colRGB.push_back(RGB::fromHex(colHex[static_cast<std::size_t>(i)]));
    }
    // The mix below multiplies channels and so can only darken; lightening the first row and
    // column keeps the low end of the grid pale.
    rowRGB[0] = towardsWhite(rowRGB[0], 0.5);
    colRGB[0] = towardsWhite(colRGB[0], 0.5);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      // Levels are listed row by row: with k = 3, level 5 is row 1, column 2.
      const std::int64_t r = i / k, c = i % k;
      const RGB& a = rowRGB[static_cast<std::size_t>(r)];
      const RGB& b = colRGB[static_cast<std::size_t>(c)];
      // Channels run from 0 to 1, so 0.8 times 0.5 gives 0.4, and a white factor leaves the other
      // colour as it is.
      RGB mix(a.r * b.r, a.g * b.g, a.b * b.b);
      // These are the two corners where one scale is at its end and the other at its start: levels
      // 2 and 6 when k = 3.
      if ((r == k - 1 && c == 0) || (r == 0 && c == k - 1)) mix = towardsWhite(mix, 0.12);
      out.push_back(mix.hex());
    }
    return out;
  }
  if (p.picks) {
    const std::int64_t m = ChartPalette::maxClasses(name);
    // Picks count from 0 in the palette's largest set, so a pick means the same colour however
    // many levels there are. reverse is not applied to them.
    const auto colors = ChartPalette::classColors(name, m, false);
    const auto count = static_cast<std::int64_t>(colors.size());
    // There must be exactly one pick per level, each inside the set; the same place may be picked
    // twice. The error names count - 1, the highest place allowed.
    bool fits = static_cast<std::int64_t>(p.picks->size()) == n;
    for (std::int64_t pick : *p.picks) fits = fits && pick >= 0 && pick < count;
    if (!fits) {
      throw ChartError::key("chartspeccore.svgrenderer.palette_picks_needs_one_place.cf87f4",
                            {{"paletteName", p.name}, {"count", std::to_string(count - 1)}});
    }
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t pick : *p.picks) out.push_back(colors[static_cast<std::size_t>(pick)]);
    return out;
  }
  return seriesColors(n);
}

}  // namespace kestrow::charts
