// Panels of one figure share margins: every panel of a fit class gets the
// widest left and right room any member needs, every panel of the figure the
// same top and bottom, and every map the smallest map scale.
#include <algorithm>
#include <cmath>
#include <map>

#include "charts/drawing.h"

namespace kestrow::charts {

namespace {

constexpr int maxPasses = 8;
constexpr int maxAttempts = 8;
constexpr double settled = 0.001;

std::vector<std::vector<std::size_t>> fitClasses(const std::vector<Drawing>& drawings,
                                                 const std::optional<std::vector<std::int64_t>>& columnOf) {
  std::vector<std::vector<std::size_t>> byAxes(2);
  for (std::size_t i = 0; i < drawings.size(); ++i) byAxes[drawings[i].equalAxes() ? 0 : 1].push_back(i);
  std::vector<std::vector<std::size_t>> out;
  for (auto& members : byAxes) {
    if (members.empty()) continue;
    if (!columnOf) {
      out.push_back(std::move(members));
      continue;
    }
    std::map<std::int64_t, std::vector<std::size_t>> perColumn;
    for (const std::size_t i : members) perColumn[i < columnOf->size() ? (*columnOf)[i] : 0].push_back(i);
    for (auto& [_, group] : perColumn) out.push_back(std::move(group));
  }
  return out;
}

void merge(PanelFit& into, const PanelFit& measured) {
  into.left = std::max(into.left, measured.left);
  into.right = std::max(into.right, measured.right);
  into.top = std::max(into.top, measured.top);
  into.bottom = std::max(into.bottom, measured.bottom);
  if (measured.mapScale) into.mapScale = into.mapScale ? std::min(*into.mapScale, *measured.mapScale) : *measured.mapScale;
}

}  // namespace

Drawing::Fits Drawing::panelFits(const std::vector<Drawing>& drawings,
                                 const std::optional<std::vector<std::int64_t>>& columnOf) {
  const auto classes = fitClasses(drawings, columnOf);
  std::vector<PanelFit> current(classes.size());
  std::vector<bool> hasMap(classes.size(), false);
  for (std::size_t k = 0; k < classes.size(); ++k) {
    for (const std::size_t i : classes[k]) hasMap[k] = hasMap[k] || drawings[i].spec.map.has_value();
  }
  for (int pass = 0; pass < maxPasses; ++pass) {
    std::vector<PanelFit> next = current;
    for (std::size_t k = 0; k < classes.size(); ++k) {
      for (const std::size_t i : classes[k]) {
        Drawing probe = drawings[i];
        probe.layoutOnly = true;
        if (probe.panel) probe.panel->fit = current[k];
        probe.drawKind();
        merge(next[k], probe.laidOutFit);
      }
    }
    // The maps of a figure are compared with each other and one bar may
    // stand for them all: every map takes the smallest scale of any, in
    // whichever column it stands. A key drawn in equal units (a grid of
    // classes) is no map and keeps its own.
    double top = 0, bottom = 0;
    std::optional<double> mapScale;
    for (std::size_t k = 0; k < next.size(); ++k) {
      top = std::max(top, next[k].top);
      bottom = std::max(bottom, next[k].bottom);
      if (hasMap[k] && next[k].mapScale) mapScale = mapScale ? std::min(*mapScale, *next[k].mapScale) : *next[k].mapScale;
    }
    for (std::size_t k = 0; k < next.size(); ++k) {
      next[k].top = top;
      next[k].bottom = bottom;
      if (hasMap[k] && next[k].mapScale) next[k].mapScale = mapScale;
    }
    const bool same = next == current;
    current = std::move(next);
    if (same) break;
  }
  Fits out;
  out.fits = std::move(current);
  out.fitOf.assign(drawings.size(), 0);
  for (std::size_t k = classes.size(); k-- > 0;) {
    for (const std::size_t i : classes[k]) out.fitOf[i] = static_cast<std::int64_t>(k);
  }
  return out;
}

void Drawing::stripsApart(std::vector<Drawing>& panels) {
  std::vector<std::string> strips;
  for (const Drawing& d : panels)
    if (d.panel && d.panel->strip) strips.push_back(*d.panel->strip);
  for (Drawing& d : panels)
    if (d.panel && d.panel->strip) d.panel->rivals = strips;
}

std::vector<Frame> Drawing::drawPanels(const std::vector<Drawing>& drawings, SVGDocument& doc,
                                       const std::optional<std::vector<std::int64_t>>& columnOf,
                                       std::vector<LaidOutLegend>* legends, std::vector<LaidOut>* planes) {
  const Fits fits = panelFits(drawings, columnOf);
  if (legends) legends->assign(drawings.size(), LaidOutLegend{});
  if (planes) planes->assign(drawings.size(), LaidOut{});
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    Drawing panel = drawings[i];
    if (panel.panel) panel.panel->fit = fits.fits[static_cast<std::size_t>(fits.fitOf[i])];
    // The figure's document travels through the panels: each appends after the one before.
    panel.doc = std::move(doc);
    struct GiveBack {
      Drawing& from;
      SVGDocument& to;
      ~GiveBack() { to = std::move(from.doc); }
    } giveBack{panel, doc};
    panel.drawKind();
    if (panel.laidOut.frame) frames.push_back(*panel.laidOut.frame);
    if (legends) (*legends)[i] = panel.laidOutLegend;
    if (planes) (*planes)[i] = panel.laidOut;
  }
  return frames;
}

Drawing::Cells Drawing::fittedCells(const std::vector<Drawing>& drawings, const std::vector<std::int64_t>& columnOf,
                                    std::int64_t count, double side) {
  const auto columns = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
  const auto columnOfDrawing = [&](std::size_t i) -> std::size_t {
    const std::int64_t c = i < columnOf.size() ? columnOf[i] : 0;
    return c >= 0 && static_cast<std::size_t>(c) < columns ? static_cast<std::size_t>(c) : 0;
  };
  Cells cells{std::vector<double>(columns, 3 * side), 3 * side};
  const auto alike = [&](const Cells& a, const Cells& b) {
    bool same = std::abs(a.height - b.height) < settled;
    for (std::size_t c = 0; c < columns; ++c) same = same && std::abs(a.widths[c] - b.widths[c]) < settled;
    return same;
  };
  // Each attempt's cells, and whether they held every panel's needs.
  std::vector<std::pair<Cells, bool>> tried;
  std::vector<Drawing> copies = drawings;
  for (int attempt = 0; attempt < maxAttempts; ++attempt) {
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const double w = columns > 0 ? cells.widths[columnOfDrawing(i)] : 0;
      copies[i].region = Frame{0, 0, w, cells.height};
    }
    Fits fits;
    try {
      fits = panelFits(copies, columnOf);
    } catch (const ChartError&) {
      if (attempt == maxAttempts - 1) throw;
      for (double& w : cells.widths) w *= 2;
      cells.height *= 2;
      continue;
    }
    Cells next{std::vector<double>(columns, 0), side};
    if (!fits.fits.empty()) next.height = side + fits.fits.front().top + fits.fits.front().bottom;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      if (columns == 0) break;
      const PanelFit& f = fits.fits[static_cast<std::size_t>(fits.fitOf[i])];
      double& w = next.widths[columnOfDrawing(i)];
      w = std::max(w, side + f.left + f.right);
    }
    const bool same = alike(next, cells);
    bool room = next.height < cells.height + settled;
    for (std::size_t c = 0; c < columns; ++c) room = room && next.widths[c] < cells.widths[c] + settled;
    tried.emplace_back(cells, room);
    cells = std::move(next);
    if (same) return cells;
  }
  // A search that swings between sizes comes back to cells it tried: it
  // would end on whichever it reached last, and one of them gives a panel
  // less than its square. The largest of the swing that holds every panel's
  // needs is kept instead.
  const auto area = [](const Cells& c) {
    double w = 0;
    for (const double x : c.widths) w += x;
    return w * c.height;
  };
  for (std::size_t from = tried.size(); from-- > 0;) {
    if (!alike(tried[from].first, cells)) continue;
    const Cells* best = nullptr;
    for (std::size_t i = from; i < tried.size(); ++i) {
      if (tried[i].second && (!best || area(tried[i].first) > area(*best))) best = &tried[i].first;
    }
    if (best) return *best;
    break;
  }
  return cells;
}

}  // namespace kestrow::charts
