#pragma once
// The one door through which a chart specification becomes SVG text, with the
// process-wide registry by which embedding code adds or rewrites chart kinds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_error.h"
#include "charts/chart_spec.h"
#include "charts/plot_frames.h"
#include "charts/svg_document.h"

namespace kestrow::charts::SVGRenderer {

using Transform = std::function<ChartSpec(const ChartSpec&)>;
using Renderer = std::function<std::string(const ChartSpec&, const Language&)>;

// The SVG text, or the first error; registered functions' errors pass unchanged.
std::string render(const ChartSpec& spec, const Language& language);

// Where a chart of one plot drew the categories of its axis across: each
// category as its data holds it once names are cut to their limit
// (`ChartSpec::withNamesCut`), the centre of its band, and the baseline of the
// labels under the bands. Whatever the labels show (cut to their room, one in
// several written), a point over a band finds its category.
struct BandPlaces {
  std::vector<std::string> categories;
  std::vector<double> centres;
  double labelY = 0;
};
// The SVG text as `render` gives it, and the band places when the chart has
// a band axis across (none for panels, custom kinds and other axes); `hits`,
// when given, receives where every data mark was drawn (none for custom kinds).
std::string render(const ChartSpec& spec, const Language& language, std::optional<BandPlaces>& places,
                   std::vector<SVGDocument::Hit>* hits = nullptr);
// Store, replacing an earlier one; later renders of the kind see it.
void register_(const std::string& kind, Transform transform);
void register_(const std::string& kind, Renderer renderer);
// The figure of a "panels" specification.
std::string renderPanels(const ChartSpec& spec, const Language& language,
                         std::vector<SVGDocument::Hit>* hits = nullptr);
// Independent charts side by side on one page; custom-rendered kinds and
// faceted charts cannot stand in it.
std::string render(const std::vector<ChartSpec>& grid, const std::optional<LocalizedText>& title,
                   std::optional<std::int64_t> columns, const Language& language,
                   std::vector<SVGDocument::Hit>* hits = nullptr);
// The panels with the key's north arrow and scale bar written into the keyed
// map panels, for a figure drawn without its key (for the panel entry only).
std::vector<ChartSpec> ownMarks(const std::vector<ChartSpec>& panels, const std::optional<PanelKey>& key);
// Columns of a grid of n panels: the request, else about the square root of n.
std::int64_t panelColumns(std::int64_t n, std::optional<std::int64_t> requested);

// The cells of n panels in reading order, in vertical groups of `groupRows`
// panels stacked in one column when that is 2 or more.
struct PanelCells {
  std::vector<PlotFrames::Cell> cells;
  std::int64_t columns = 1;
  std::int64_t rows = 0;
};
PanelCells panelCells(std::int64_t n, std::optional<std::int64_t> columns, std::optional<std::int64_t> groupRows);

// The rectangle of cells one panel covers in an explicit layout.
struct PanelPlace {
  std::int64_t column = 0, row = 0, columnSpan = 1, rowSpan = 1;
  friend bool operator==(const PanelPlace&, const PanelPlace&) = default;
};
// One place per panel, read from rows of space-separated letters ("a" is the
// first panel, "." an empty cell); throws when the text is no layout of n panels.
std::vector<PanelPlace> panelPlaces(const std::vector<std::string>& layout, std::int64_t n);

}  // namespace kestrow::charts::SVGRenderer
