// A raster's picture: a 256-entry colour table over a stretched value range,
// or one palette colour per distinct value. One pass over the cells with a
// table or hash lookup each.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "data/brewer_palette.h"
#include "data/data_source.h"
#include "charts/chart_palette.h"
#include "data/raster_view.h"
#include "data/symbology.h"
#include "toolkit/num.h"

namespace kestrow::data {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel opaque(const RGB& c) {
  const auto b = c.bytes();
  return {b[0], b[1], b[2], 255};
}

void put(std::vector<std::uint8_t>& px, std::size_t k, const Pixel& p) {
  std::copy(p.begin(), p.end(), px.begin() + static_cast<std::ptrdiff_t>(4 * k));
}

// Percentile p (clamped to 0...100, NaN as 0) of the values, rounding the
// index with halves away from zero. `values` is reordered, not sorted.
double percentileIndex(double p, std::size_t count) {
  const double clamped = std::fmin(std::fmax(p, 0.0), 100.0);
  return std::round(clamped * static_cast<double>(count - 1) / 100.0);
}

std::pair<double, double> percentStretch(std::vector<double>& values, double pLow, double pHigh) {
  const auto lo = static_cast<std::ptrdiff_t>(percentileIndex(pLow, values.size()));
  const auto hi = static_cast<std::ptrdiff_t>(percentileIndex(pHigh, values.size()));
  // Two selections give the same elements a full sort would put there: after
  // the first, everything past `lo` is no smaller and everything before no larger.
  std::nth_element(values.begin(), values.begin() + lo, values.end());
  const double low = values[static_cast<std::size_t>(lo)];
  if (hi > lo) {
    std::nth_element(values.begin() + lo + 1, values.begin() + hi, values.end());
  } else if (hi < lo) {
    std::nth_element(values.begin(), values.begin() + hi, values.begin() + lo);
  }
  return {low, values[static_cast<std::size_t>(hi)]};
}

std::pair<double, double> sdStretch(const std::vector<double>& values, double k) {
  double sum = 0;
  for (double x : values) sum += x;
  const double m = sum / static_cast<double>(values.size());
  double ss = 0;
  for (double x : values) ss += (x - m) * (x - m);
  const double s = std::sqrt(ss / (values.size() > 1 ? static_cast<double>(values.size() - 1) : 1.0));
  return {m - k * s, m + k * s};
}

}  // namespace

namespace {

// The raster's rendering for the style, its classes and stretch fitted to
// its own cells, painting `shown` (w × h pixels of the same band).
Symbology::Result renderShowing(const RasterData& raster, const LayerStyle& style, const std::vector<double>& shown,
                                std::int64_t w, std::int64_t h) {
  using Failure = Symbology::Failure;
  const auto n = static_cast<std::size_t>(raster.gridWidth > 0 ? raster.gridWidth : 0) *
                 static_cast<std::size_t>(raster.gridHeight > 0 ? raster.gridHeight : 0);
  const std::vector<double>& values = raster.values;
  const std::size_t m = static_cast<std::size_t>(std::max<std::int64_t>(w, 0)) * static_cast<std::size_t>(std::max<std::int64_t>(h, 0));
  std::vector<std::uint8_t> px(4 * m, 0);
  const Pixel missing = style.noData ? opaque(*style.noData) : Pixel{0, 0, 0, 0};
  Rendering rendering;
  std::optional<std::pair<double, double>> stretch;

  if (style.renderer == LayerStyle::Renderer::classified) {
    // Classified rasters come in runs of one value: a cell like its left
    // neighbour needs no hashing.
    std::unordered_set<double> distinct;
    double last = std::nan("");
    for (std::size_t k = 0; k < n; ++k) {
      const double v = values[k];
      if (std::isnan(v) || v == last) continue;
      distinct.insert(v);
      last = v;
    }
    std::vector<double> classes(distinct.begin(), distinct.end());
    std::sort(classes.begin(), classes.end());
    // A raster's classes are its distinct values, which no choice makes
    // fewer: the advice is another palette or a ramp.
    if (charts::ChartPalette::find(style.palette)) {
      const std::int64_t most = charts::ChartPalette::maxClasses(style.palette);
      if (most > 0 && most < static_cast<std::int64_t>(classes.size())) {
        throw Failure(toolkit::L("datakit.symbology.the_raster_has_distinct_values.9d3e52",
                                 {{"n", toolkit::Num::grouped(static_cast<std::int64_t>(classes.size()))},
                                  {"palette", style.palette},
                                  {"maxClasses", toolkit::Num::grouped(most)}}));
      }
    }
    const auto colors = Symbology::classColors(style.palette, static_cast<std::int64_t>(classes.size()), style.reverse);
    std::unordered_map<double, Pixel> pixelOf;
    pixelOf.reserve(classes.size());
    for (std::size_t c = 0; c < classes.size() && c < colors.size(); ++c) pixelOf.emplace(classes[c], opaque(colors[c]));
    last = std::nan("");
    Pixel lastPixel{0, 0, 0, 0};
    for (std::size_t k = 0; k < m; ++k) {
      const double v = shown[k];
      if (std::isnan(v)) {
        put(px, k, missing);
        continue;
      }
      if (!(v == last)) {
        const auto it = pixelOf.find(v);
        lastPixel = it != pixelOf.end() ? it->second : Pixel{0, 0, 0, 0};
        last = v;
      }
      put(px, k, lastPixel);
    }
    std::vector<std::string> labels;
    // Each class is a value, named as identify tells a cell of it, unless
    // two would read alike.
    if (!style.decimals && raster.band) {
      for (double x : classes) labels.push_back(raster.band->number(x));
      if (std::adjacent_find(labels.begin(), labels.end()) != labels.end()) labels.clear();
    }
    if (!style.decimals && labels.empty())
      if (auto texts = Symbology::legendNumbers(classes)) labels = std::move(*texts);
    if (labels.empty())
      for (double x : classes) labels.push_back(Symbology::fmt(x, style.decimals));
    // A band's category names are its classes' names.
    for (std::size_t c = 0; c < classes.size() && c < labels.size(); ++c) {
      const double x = classes[c];
      if (x >= 0 && x < static_cast<double>(raster.categories.size()) && x == std::floor(x) &&
          !raster.categories[static_cast<std::size_t>(x)].empty()) {
        labels[c] = raster.categories[static_cast<std::size_t>(x)];
      }
    }
    rendering.legend = Rendering::classLegend(labels, colors);
  } else {
    // Infinities are no basis for a stretch: one would push every finite cell
    // to an end of the table. They still take the end entries below.
    std::vector<double> valid;
    valid.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
      if (std::isfinite(values[k])) valid.push_back(values[k]);
    if (valid.empty()) throw Failure(toolkit::L("datakit.symbology.the_raster_has_no_valid.31f522"));

    double low = 0, high = 0;
    switch (style.stretch) {
      case LayerStyle::Stretch::minMax:
        if (raster.range && std::isfinite(raster.range->first) && std::isfinite(raster.range->second)) {
          std::tie(low, high) = *raster.range;
        } else {
          const auto [lo, hi] = std::minmax_element(valid.begin(), valid.end());
          low = *lo;
          high = *hi;
        }
        break;
      case LayerStyle::Stretch::percent:
        std::tie(low, high) = percentStretch(valid, style.stretchLow, style.stretchHigh);
        break;
      case LayerStyle::Stretch::sd:
        std::tie(low, high) = sdStretch(valid, style.stretchSD);
        break;
    }
    valid = {};
    if (style.domainMin) low = *style.domainMin;
    if (style.domainMax) high = *style.domainMax;

    const auto palette = BrewerPalette::named(style.palette);
    if (!palette) throw Failure(toolkit::L("datakit.symbology.unknown_palette.de7b57", {{"palette", style.palette}}));
    std::array<Pixel, 256> table;
    for (int i = 0; i < 256; ++i) {
      const double t = i / 255.0;
      table[static_cast<std::size_t>(i)] = opaque(palette->ramp(style.reverse ? 1 - t : t));
    }
    // Near the ends of the double range high - low overflows; scaling both
    // keeps the span finite.
    const double sc = std::max(std::fabs(low), std::fabs(high)) > 1e300 ? 1e-10 : 1.0;
    const double base = low * sc;
    const double span = low < high ? high * sc - base : 1.0;
    bool above = false, below = false;
    for (std::size_t k = 0; k < m; ++k) {
      const double v = shown[k];
      if (std::isnan(v)) {
        put(px, k, missing);
        continue;
      }
      const double u = (v * sc - base) / span;
      above = above || v > high;
      below = below || v < low;
      const std::size_t index = !(u > 0) ? 0 : static_cast<std::size_t>(255 * std::min(u, 1.0) + 0.5);
      put(px, k, table[index]);
    }
    std::string lowText, highText;
    if (raster.band) {
      lowText = raster.band->bound(low, false, values, raster.range);
      highText = raster.band->bound(high, true, values, raster.range);
    }
    rendering.ramp = Rendering::Ramp{style.palette, style.reverse, low, high, above, below, lowText, highText};
    stretch = std::pair{low, high};
  }

  CGImageRef image = DataSource::makeImage(std::move(px), w, h);
  if (!image) throw Failure(toolkit::L("datakit.symbology.cannot_build_the_image.ba52fb"));
  return Symbology::Result{style, std::move(rendering), std::move(image), stretch};
}

}  // namespace

Symbology::Result Symbology::render(const RasterData& raster, const LayerStyle& style) {
  return renderShowing(raster, style, raster.values, std::max<std::int64_t>(raster.gridWidth, 0),
                       std::max<std::int64_t>(raster.gridHeight, 0));
}

CGImageRef Symbology::paint(const RasterData& raster, const LayerStyle& style, const std::vector<double>& values,
                            std::int64_t width, std::int64_t height) {
  return renderShowing(raster, style, values, width, height).image;
}

}  // namespace kestrow::data
