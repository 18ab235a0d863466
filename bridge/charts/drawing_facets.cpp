// Small multiples: one complete panel chart per level of the facet column,
// laid on a grid without gaps, sharing scales, group colours and one legend.
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "charts/chart_stats.h"
#include "charts/drawing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {

namespace {

// The kind is checked before any column is read or any layout is done.
bool facetable(const std::string& kind) {
  return kind == "scatter" || kind == "line" || kind == "bar" || kind == "box" || kind == "histogram" ||
         kind == "heatmap";
}

// A linear scale sets the axis' ends; a band scale is handed over as the axis' category list.
void fix(std::optional<Axis>& axis, const std::optional<Scale>& scale, const std::string& name,
         std::map<std::string, std::vector<std::string>>& bands) {
  if (!scale) return;
  if (const auto* lin = scale->asLinear()) {
    // An axis the spec leaves out is created here, as it has to carry the shared ends.
    if (!axis) axis = Axis();
    axis->min = lin->lo;
    axis->max = lin->hi;
  } else if (const auto* band = scale->asBand()) {
    bands[name] = *band;
  }
}

// Runs after fix, so the panel's own settings win over the shared ones. A minimum or maximum set
// for the panel also drops the shared category list, and the panel then finds its categories from
// its own rows. Other settings, such as a title, leave the list in place.
void mergePanelAxis(std::optional<Axis>& axis, const std::optional<Axis>& over, const std::string& name,
                    std::map<std::string, std::vector<std::string>>& bands) {
  if (!over) return;
  axis = axis.value_or(Axis()).merged(*over);
  if (over->min || over->max) bands.erase(name);
}

}  // namespace

// Lays the whole chart out once as a probe, without drawing it, and takes the shared scales,
// histogram breaks, colour range and legend from it. Each level then becomes a full Drawing with
// its own cut of the data and its own cell of the grid. All panels are prepared before the first
// is drawn, and the one legend comes last.
void Drawing::drawFacets(const FacetOptions& f) {
  if (!facetable(spec.kind)) {
    throw ChartError::key("chartspeccore.svgrenderer.facets_are_not_available_for.465ffe", {{"kind", spec.kind}});
  }
  for (const Series& s : spec.series) {
    if (s.size) throw ChartError::key("chartspeccore.svgrenderer.facets_are_not_available_for.62d14a");
  }
  const Column& by = column(f.by, "facet.by");
  const std::vector<std::string> levels = categories({&by}, f.order);
  // A facet column holding nothing but missing cells gives no level, and so no panel to draw.
  if (levels.empty()) throw ChartError::key("chartspeccore.svgrenderer.the_facet_column_has_no.a258e7", {{"by", f.by}});
  const auto n = static_cast<std::int64_t>(levels.size());
  const auto scales = f.scales.value_or(FacetOptions::Scales::fixed);
  // Freeing one axis keeps the other shared: freeY shares x, and freeX shares y.
  const bool sharedX = scales == FacetOptions::Scales::fixed || scales == FacetOptions::Scales::freeY;
  const bool sharedY = scales == FacetOptions::Scales::fixed || scales == FacetOptions::Scales::freeX;

  ChartSpec whole = spec;
  // Without this the probe would itself be a faceted chart instead of one plot over all rows.
  whole.facet.reset();
  Drawing probe = init(whole, lang);
  probe.layoutOnly = true;
  probe.drawKind();

  // The levels come from the whole data, not from the rows of a panel. Each panel gets the full
  // list through groupOverride, so a group keeps its position where other levels are absent.
  std::map<std::string, std::vector<std::string>> groupLevels;
  for (const Series& s : spec.series) {
    if (!s.group) continue;
    const Column* c = spec.data.column(*s.group);
    if (!c) throw ChartError::key("chartspeccore.svgrenderer.no_column_in_the_chart.950aa3", {{"name", *s.group}});
    groupLevels[*s.group] = categories({c}, std::nullopt);
  }

  // The rows of every level in one pass over the facet column.
  std::vector<std::vector<std::size_t>> levelRows(levels.size());
  {
    std::unordered_map<std::string, std::size_t> levelOf;
    for (std::size_t i = 0; i < levels.size(); ++i) levelOf.emplace(levels[i], i);
    const std::size_t count = std::min(by.count(), rows);
    for (std::size_t r = 0; r < count; ++r) {
      const auto text = by.text(r);
      // Rows with a missing facet cell, or with a text that is not among the levels, end up in no
      // panel.
      if (!text) continue;
      if (const auto it = levelOf.find(*text); it != levelOf.end()) levelRows[it->second].push_back(r);
    }
  }

  // The probe's y scale counts the rows of all panels together and would be too tall. If a bin
  // holds 10 rows of one panel and 2 of another, the probe sees 12, while the tallest bar drawn is
  // 10. So the bars of each panel are counted here and one scale is made from all of them.
  std::optional<Scale> sharedHistogram;
  if (spec.kind == "histogram" && sharedY && !spec.series.empty() && probe.histogramBreaks) {
    const std::vector<double>& xs = numbers(spec.series.front().x, "x");
    // Bins are closed on the right unless the spec names another side.
    const bool right = !(spec.histogram && spec.histogram->closed && *spec.histogram->closed != "right");
    const bool density = spec.histogram && spec.histogram->density == true;
    // The heights come from the bins each panel draws: the probe's breaks when
    // x is shared, else the panel's own, from the chart's breaks or bin count
    // over its own values, so a panel of wider bins is not drawn past its frame.
    const std::optional<std::vector<double>> breaks =
        sharedX ? probe.histogramBreaks : spec.histogram ? spec.histogram->breaks : std::nullopt;
    const std::optional<std::int64_t> bins = sharedX || !spec.histogram ? std::nullopt : spec.histogram->bins;
    std::vector<double> heights;
    std::vector<double> values;
    for (const auto& rs : levelRows) {
      values.clear();
      for (const std::size_t r : rs) values.push_back(valueAt(xs, r));
      const auto h = ChartStats::histogram(values, breaks, bins, right);
      if (density) {
        heights.insert(heights.end(), h.density.begin(), h.density.end());
      } else {
        for (const std::int64_t c : h.counts) heights.push_back(static_cast<double>(c));
      }
    }
    sharedHistogram = linearScale(heights, spec.y, true, true);
  }

  // The titles and the legend are settled first, because the grid below is cut from the room that
  // top, bottom and right leave.
  auto [top, bottom] = titles();
  double right = 0.8 * fs;
  const auto plan = legendPlan(probe.laidOut.legend, probe.laidOut.colorBar, top, bottom, right);

  const std::int64_t c = std::max<std::int64_t>(SVGRenderer::panelColumns(n, f.columns), 1);
  // Rounds up, so a part-filled last row still gets its height: 5 panels in 3 columns give (5 + 2)
  // / 3 = 2 rows.
  const std::int64_t r = (n + c - 1) / c;
  const double w = (region.x1 - right - region.x0) / static_cast<double>(c);
  const double h = (region.y1 - bottom - (region.y0 + top)) / static_cast<double>(r);

  // An outline's rings column holds the outline's own cells, not one per data
  // row, so every panel draws the whole outline from it. A column that filled
  // polygons read as well is cut with the rows when it has one cell per row.
  std::set<std::string> whole_;
  for (const Series& s : spec.series) {
    if (s.outline == true && s.rings) whole_.insert(*s.rings);
  }
  for (const Series& s : spec.series) {
    if (s.outline == true || !s.rings || !whole_.contains(*s.rings)) continue;
    if (const Column* col = spec.data.column(*s.rings); col && col->count() == rows) whole_.erase(*s.rings);
  }

  const auto place = f.label.value_or(FacetOptions::LabelPlace::top);
  std::vector<Drawing> panels;
  panels.reserve(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::string& level = levels[i];
    // Each panel works on its own copy of the spec. Titles, caption and legend are taken out
    // because they belong to the chart as a whole and would otherwise repeat in every panel.
    ChartSpec ps = spec;
    ps.title.reset();
    ps.subtitle.reset();
    ps.caption.reset();
    ps.legend = Legend(Legend::Position::none, std::nullopt);
    ps.facet.reset();
    for (Column& col : ps.data.columns) {
      // All the columns are cut by the same list of rows, which keeps their cells aligned.
      if (!whole_.contains(col.name)) col = col.subset(levelRows[i]);
    }
    if (ps.annotations) {
      // An annotation that names no panel stays in all of them. The name is compared with the
      // level in the data, not with the label shown for it.
      std::erase_if(*ps.annotations, [&](const Annotation& a) { return a.panel && *a.panel != level; });
    }
    LocalizedText label = LocalizedText::same(numberShown(level));
    if (f.labels) {
      if (const auto it = f.labels->find(level); it != f.labels->end()) label = it->second;
    }
    std::optional<std::string> strip;
    // At the top the label becomes a strip; for x and y it replaces the title of that axis. With
    // none it is not shown.
    if (place == FacetOptions::LabelPlace::top) {
      strip = label.render(lang);
    } else if (place == FacetOptions::LabelPlace::x) {
      if (!ps.x) ps.x = Axis();
      ps.x->title = label;
    } else if (place == FacetOptions::LabelPlace::y) {
      if (!ps.y) ps.y = Axis();
      ps.y->title = label;
    }
    std::map<std::string, std::vector<std::string>> bands;
    // The shared ends go in first and the panel's own settings after them. The other way round,
    // the shared scale would overwrite what was set for a single panel.
    if (sharedX) fix(ps.x, probe.laidOut.x, "x", bands);
    if (sharedY) fix(ps.y, sharedHistogram ? sharedHistogram : probe.laidOut.y, "y", bands);
    if (f.panels) {
      if (const auto it = f.panels->find(level); it != f.panels->end()) {
        mergePanelAxis(ps.x, it->second.x, "x", bands);
        mergePanelAxis(ps.y, it->second.y, "y", bands);
      }
    }
    // Panels on a shared x axis draw the same bins, so their bars line up. With a free x each
    // panel finds its own.
    if (probe.histogramBreaks && sharedX) {
      if (!ps.histogram) ps.histogram = HistogramOptions(std::nullopt);
      ps.histogram->breaks = probe.histogramBreaks;
    }
    // The ends of the colour range are fixed to those of the whole chart, so a colour means the
    // same value in every panel.
    if (const auto& bar = probe.laidOut.colorBar) {
      if (spec.kind == "heatmap") {
        if (!ps.heatmap) ps.heatmap = HeatmapOptions();
        ps.heatmap->min = bar->lo;
        ps.heatmap->max = bar->hi;
      } else {
        if (!ps.fillScale) ps.fillScale = FillScale(std::nullopt);
        ps.fillScale->min = bar->lo;
        ps.fillScale->max = bar->hi;
      }
    }
    Drawing d = init(ps, lang);
    const auto col = static_cast<double>(static_cast<std::int64_t>(i) % c);
    const auto row = static_cast<double>(static_cast<std::int64_t>(i) / c);
    // Cells are filled row by row: with 3 columns, panel 4 lands in column 1 of row 1, counting
    // from 0. Neighbours work out their common edge with the same expression, which leaves no gap
    // between them.
    d.region = Frame{region.x0 + col * w, region.y0 + top + row * h, region.x0 + (col + 1) * w,
                     region.y0 + top + (row + 1) * h};
    PanelContext context;
    context.tag = tag(static_cast<std::int64_t>(i), f.tags.value_or(FacetOptions::Tags::none));
    context.strip = strip;
    context.legend = false;
    d.panel = context;
    // The panels go into one document, where ids must differ, so each panel numbers its own from
    // 1.
    d.clipID = "plot-" + std::to_string(i + 1);
    d.idSuffix = "-" + std::to_string(i + 1);
    d.groupOverride = groupLevels;
    d.bandOverride = std::move(bands);
    d.figurePanel = figurePanel;
    d.rowSource = levelRows[i];
    // If this drawing is itself a cut of a larger table, the panel's rows are translated through
    // its list. Rows 2 and 5 become 10 and 13 when the list holds those numbers there; a row past
    // its end keeps its own number.
    if (rowSource) {
      for (std::size_t& r : *d.rowSource) r = r < rowSource->size() ? (*rowSource)[r] : r;
    }
    panels.push_back(std::move(d));
  }
  // Looks at the strips of all the panels together, so it has to wait until the last panel is
  // built and run before drawing.
  stripsApart(panels);

  const std::vector<Frame> frames = drawPanels(panels, doc, std::nullopt);
  if (plan && !frames.empty()) {
    // The legend is placed against the whole grid. The first panel is the top left one and gives
    // that corner; the far edges are the largest over all frames, since the last row may be short.
    Frame all{frames.front().x0, frames.front().y0, frames.front().x1, frames.front().y1};
    for (const Frame& fr : frames) {
      all.x1 = std::max(all.x1, fr.x1);
      all.y1 = std::max(all.y1, fr.y1);
    }
    drawLegend(*plan, probe.laidOut.legend, probe.laidOut.colorBar, all);
  }
}

}  // namespace kestrow::charts
