// What a map figure's shape is judged by in tests: the ground along a
// parallel, against which a bar is true, each map's plotted area, and the
// tallest band of a page, or of a map's plot, that librsvg leaves blank.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "charts/svg_ink_testing.h"

namespace kestrow::charts::testing {

// Kilometres of WGS 84 along the parallel at `lat` over `degrees` of
// longitude: the parallel is a circle of radius N cos φ. (At the equator 20°
// give 2226.390 km, at 62° N 1047.965 km: `geod -I +ellps=WGS84` summed over
// steps of 0.01° along the parallel.)
inline double parallelKm(double lat, double degrees) {
  constexpr double a = 6378137, f = 1 / 298.257223563;
  const double e2 = f * (2 - f), phi = lat * std::numbers::pi / 180;
  return degrees * std::numbers::pi / 180 * a * std::cos(phi) / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi)) /
         1000;
}

// The figure with a black cover laid in each clipped marks group of a map
// panel: drawn under the group's clip, what shows of it is the map's plotted
// area. The ids of the groups covered.
inline std::string withPlotsCovered(const std::string& svg, std::vector<std::string>* ids = nullptr) {
  pugi::xml_document doc;
  if (!doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype)) return svg;
  for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='g'][starts-with(@id,'marks')][@clip-path]")) {
    pugi::xml_node cover = n.node().append_child("rect");
    cover.append_attribute("x") = -1e5;
    cover.append_attribute("y") = -1e5;
    cover.append_attribute("width") = 2e5;
    cover.append_attribute("height") = 2e5;
    cover.append_attribute("fill") = "#000000";
    if (ids) ids->push_back(n.node().attribute("id").value());
  }
  std::ostringstream text;
  doc.save(text, "", pugi::format_raw);
  return text.str();
}

// The tallest band across the whole page, in mm, where librsvg paints
// nothing, from the first painted row down to the foot of the page.
inline double tallestBlankBandMM(const std::string& svg) {
  const InkReader reader(svg);
  if (!reader.ok()) return INFINITY;
  constexpr double zoom = 2;
  const auto pixels = reader.pixels(zoom);
  int run = 0, tallest = 0;
  bool started = false;
  // The page's last row and column of pixels are only partly covered by its
  // white ground, and so read as ink.
  for (int y = 0; y + 1 < pixels.height; ++y) {
    bool inked = false;
    for (int x = 0; x + 1 < pixels.width && !inked; ++x) inked = pixels.inked((x + 0.5) / zoom, (y + 0.5) / zoom);
    if (inked) {
      if (started) tallest = std::max(tallest, run);
      started = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return std::max(tallest, run) / zoom / (72 / 25.4);
}

// The plots of the figure's maps as librsvg paints them (each clipped marks
// group): the tallest of `band`(inked, x0, x1, y0, y1), in mm, where inked(y)
// tells whether pixel row y is painted across the plot's columns x0..x1 and
// y0..y1 are the plot's rows, and row `last` is the lowest it may reach
// (the page's foot, or the top of the next row's plots); `band` answers
// pixel rows, or a negative number for a map that draws no mark, which is no
// map (INFINITY).
template <class Band>
inline double tallestBandOfThePlotsMM(const std::string& svg, const Band& band) {
  std::vector<std::string> ids;
  const InkReader covered(withPlotsCovered(svg, &ids));
  const InkReader reader(svg);
  if (!covered.ok() || !reader.ok() || ids.empty()) return INFINITY;
  constexpr double zoom = 2;
  const auto pixels = reader.pixels(zoom);
  std::vector<InkBox> plots;
  for (const std::string& id : ids) {
    plots.push_back(covered.painted("#" + id, covered.page(), zoom));
    if (plots.back().empty()) return INFINITY;
  }
  int tallest = 0;
  for (const InkBox& plot : plots) {
    // A band under a map ends where the next row's maps begin, though the
    // cell under this one be empty.
    double below = pixels.height - 1;
    for (const InkBox& other : plots) {
      if (other.y0 >= plot.y1) below = std::min(below, other.y0 * zoom);
    }
    // The page's last column and row of pixels are only partly covered by
    // its white ground, and so read as ink.
    const int x0 = static_cast<int>(std::ceil(plot.x0 * zoom)), x1 = std::min(pixels.width - 1, static_cast<int>(plot.x1 * zoom));
    const int y0 = static_cast<int>(std::ceil(plot.y0 * zoom)), y1 = std::min(pixels.height - 1, static_cast<int>(plot.y1 * zoom));
    const auto inked = [&](int y) {
      for (int x = x0; x < x1; ++x)
        if (pixels.inked((x + 0.5) / zoom, (y + 0.5) / zoom)) return true;
      return false;
    };
    const int rows = band(inked, y0, y1, static_cast<int>(below));
    if (rows < 0) return INFINITY;
    tallest = std::max(tallest, rows);
  }
  return tallest / zoom / (72 / 25.4);
}

// The pixel rows a map's plane pads its marks' range with at each end: 4 %
// of that range, whatever the map's height, so a tall map's marks stand
// further from its plot's edges than a low one's. The range is read from the
// rows the marks span, which a mark's radius widens a little.
inline int planePaddingRows(int top, int foot) { return static_cast<int>(0.04 * (foot - top)); }

// The tallest band, in mm, that librsvg paints blank across a map's plot
// from its top edge down or from its foot up, beyond the padding its plane
// gives every range: the room of its plane the map leaves unused above or
// below its marks (gaps between marks are the set's own).
inline double tallestBlankBandInAPlotMM(const std::string& svg) {
  return tallestBandOfThePlotsMM(svg, [](const auto& inked, int y0, int y1, int) {
    int top = y0, foot = y1;
    while (top < y1 && !inked(top)) ++top;
    if (top == y1) return -1;
    while (foot > top && !inked(foot - 1)) --foot;
    return std::max(0, std::max(top - y0, y1 - foot) - planePaddingRows(top, foot));
  });
}

// The tallest band, in mm, that librsvg paints blank under a map's marks
// across its plot's width, down to whatever is painted next below them (the
// next row's strip, the caption, a key) or the page's foot, beyond the
// padding its plane gives every range: the room a panel keeps under its map,
// in the plot or below it, that nothing of it fills.
inline double tallestBlankBandUnderAMapMM(const std::string& svg) {
  return tallestBandOfThePlotsMM(svg, [](const auto& inked, int y0, int y1, int last) {
    int top = y0, foot = y1;
    while (top < y1 && !inked(top)) ++top;
    if (top == y1) return -1;
    while (foot > top && !inked(foot - 1)) --foot;
    int next = foot;
    while (next < last && !inked(next)) ++next;
    return std::max(0, next - foot - planePaddingRows(top, foot));
  });
}

// The blank a map's plot may keep above or below its marks, past its
// padding: a plane widened
// to the least a map is drawn across about a line of points keeps half of it,
// less a mark's radius, each side.
inline constexpr double kPlotBlankMarginMM = 5;
// The blank a panel may keep under its map's marks: that margin, then the
// room a bare map's panel keeps for its strip and gaps (11 mm) down to the
// next row's strip or the caption, and a line more where a key in the cell
// below starts level with the maps, not with their strips.
inline constexpr double kUnderMapBlankMM = kPlotBlankMarginMM + 11 + 2;

}  // namespace kestrow::charts::testing
