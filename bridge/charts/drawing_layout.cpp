// Free layouts: panels placed by layout rows, each asking for its own size.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "charts/drawing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {

namespace {

constexpr double k = 72 / 25.4;
constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";

double sum(const std::vector<double>& v, std::int64_t from, std::int64_t count) {
  return std::accumulate(v.begin() + from, v.begin() + from + count, 0.0);
}

Frame cellOf(const SVGRenderer::PanelPlace& p, const std::vector<double>& widths, const std::vector<double>& heights,
             double x, double y) {
  const double x0 = x + sum(widths, 0, p.column);
  const double y0 = y + sum(heights, 0, p.row);
  return {x0, y0, x0 + sum(widths, p.column, p.columnSpan), y0 + sum(heights, p.row, p.rowSpan)};
}

}  // namespace

std::string Drawing::laidOutPage(const std::vector<ChartSpec>& panels, const std::vector<std::string>& layout,
                             const std::optional<LocalizedText>& title, const std::optional<LocalizedText>& caption,
                             std::optional<double> maxWidth, const Language& language,
                             std::vector<SVGDocument::Hit>* hits, const std::optional<std::string>& tagPrefix) {
  const auto places = SVGRenderer::panelPlaces(layout, static_cast<std::int64_t>(panels.size()));
  std::int64_t columns = 1, rows = 1;
  for (const auto& p : places) {
    columns = std::max(columns, p.column + p.columnSpan);
    rows = std::max(rows, p.row + p.rowSpan);
  }
  std::vector<double> widths(static_cast<std::size_t>(columns), 0.0);
  std::vector<double> heights(static_cast<std::size_t>(rows), 0.0);
  std::vector<double> needs(places.size(), 0.0);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto& p = places[i];
    // A bare map's panel is no taller than its map drawn across the panel
    // at its own shape: a height reckoned before the map was converted (a
    // band in degrees drawn as a ring in a polar plane) would leave the
    // room under it empty.
    double height = panels[i].size.height;
    if (panels[i].map && panels[i].map->bare == true) {
      const Drawing d = init(panels[i], language);
      const LaidOutLegend& own = d.laidOutLegend;
      const bool beside = own.shown && own.position == Legend::Position::right;
      if (const auto need = d.bareMapPanelHeight(panels[i].size.width - (beside ? own.width / k : 0)))
        height = std::min(height + d.marksRoom(), *need);
    }
    for (std::int64_t c = p.column; c < p.column + p.columnSpan; ++c) {
      widths[c] = std::max(widths[c], panels[i].size.width * k / p.columnSpan);
    }
    needs[i] = height * k;
  }
  // Rows take their heights from the panels of one row first; a panel across
  // rows adds only what those rows lack, shared among them. Each row as tall
  // as its share of the tallest panel across it left a key beside a thin map
  // standing on a band of blank as tall as half the map.
  for (const bool spanning : {false, true}) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      const auto& p = places[i];
      if ((p.rowSpan > 1) != spanning) continue;
      const double short_ = needs[i] - sum(heights, p.row, p.rowSpan);
      if (!(short_ > 0)) continue;
      for (std::int64_t r = p.row; r < p.row + p.rowSpan; ++r) heights[r] += short_ / static_cast<double>(p.rowSpan);
    }
  }
  // Panels of equal width (to the hundredth of a point) share their side margins.
  std::vector<std::int64_t> widthClass(places.size());
  {
    std::vector<double> rounded(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      rounded[i] = std::round(sum(widths, places[i].column, places[i].columnSpan) * 100);
      widthClass[i] = std::find(rounded.begin(), rounded.begin() + static_cast<std::ptrdiff_t>(i), rounded[i]) -
                      rounded.begin();
    }
  }

  std::vector<Drawing> drawings;
  drawings.reserve(panels.size());
  for (std::size_t i = 0; i < panels.size(); ++i) {
    ChartSpec spec = panels[i];
    spec.title.reset();
    spec.subtitle.reset();
    spec.caption.reset();
    Drawing d = init(spec, language);
    PanelContext ctx;
    ctx.tag = tagPrefix ? *tagPrefix + std::to_string(i + 1)
              : i < letters.size() ? std::string(1, letters[i])
                                   : std::to_string(i + 1);
    if (panels[i].title) ctx.strip = panels[i].title->render(language);
    ctx.legend = true;
    if (!caption && panels[i].caption) ctx.caption = panels[i].caption->render(language);
    ctx.gap = places[i].row > 0 ? d.fs : 0;
    d.panel = std::move(ctx);
    d.clipID = "plot-" + std::to_string(i + 1);
    d.idSuffix = "-" + std::to_string(i + 1);
    d.figurePanel = i;
    drawings.push_back(std::move(d));
  }
  stripsApart(drawings);
  std::vector<bool> square(panels.size());
  std::vector<double> fixed(widths.size(), 0.0);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const bool mapLike = drawings[i].equalAxes();
    square[i] = !mapLike && panels[i].square.value_or(true);
    if (square[i]) continue;
    const auto& p = places[i];
    for (std::int64_t c = p.column; c < p.column + p.columnSpan; ++c) {
      fixed[c] = std::max(fixed[c], panels[i].size.width * k / p.columnSpan);
    }
  }

  // A fixed number of passes: square widths follow the rows and fits, the fits follow the cells.
  for (int pass = 0; pass < 10; ++pass) {
    for (std::size_t i = 0; i < drawings.size(); ++i) drawings[i].region = cellOf(places[i], widths, heights, 0, 0);
    const Fits fits = panelFits(drawings, widthClass);
    std::vector<double> next = fixed;
    std::optional<std::pair<double, double>> largest;  // (plot side, H) of the largest square plot
    std::map<std::int64_t, std::int64_t> squaresInRow;
    for (std::size_t i = 0; i < drawings.size(); ++i) {
      if (!square[i]) continue;
      const auto& p = places[i];
      const PanelFit& f = fits.fits[static_cast<std::size_t>(fits.fitOf[i])];
      const double H = sum(heights, p.row, p.rowSpan);
      const double side = H - f.top - f.bottom;
      if (!largest || side > largest->first) largest = std::make_pair(side, H);
      ++squaresInRow[p.row];
      for (std::int64_t c = p.column; c < p.column + p.columnSpan; ++c) {
        next[c] = std::max(next[c], (f.left + side + f.right) / p.columnSpan);
      }
    }
    widths = std::move(next);
    if (maxWidth && largest) {
      const double excess = sum(widths, 0, columns) - *maxWidth * k;
      if (excess > 0.001) {
        std::int64_t n = 1;
        for (const auto& [row, count] : squaresInRow) n = std::max(n, count);
        const double factor = std::max(0.2, 1 - excess / static_cast<double>(n) / largest->second);
        for (double& h : heights) h *= factor;
      }
    }
  }

  ChartSpec page("scatter", ChartSize(sum(widths, 0, columns) / k, sum(heights, 0, rows) / k), ChartData(), {});
  page.schema = std::string(ChartSpec::schemaID);
  page.title = title;
  page.caption = caption;
  page.font = panels.front().font;
  page.legend = Legend(Legend::Position::none, std::nullopt);
  const auto [top0, bottom0] = init(page, language).titles();
  page.size.height += (top0 + bottom0) / k;
  Drawing figure = init(page, language);
  const double top = figure.titles().first;

  for (std::size_t i = 0; i < drawings.size(); ++i) {
    drawings[i].region = cellOf(places[i], widths, heights, figure.region.x0, figure.region.y0 + top);
  }
  figure.doc.element("g", {{"id", "panel-layout"}});
  drawPanels(drawings, figure.doc, widthClass);
  if (hits) *hits = figure.doc.hits();
  return figure.doc.render(title ? std::optional<std::string>(title->render(language)) : std::nullopt, figure.family);
}

}  // namespace kestrow::charts
