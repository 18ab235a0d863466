// Hit tests on the drawn chart: the category under a point, its tooltip, the
// map features a click selects and the outlines of the selected categories.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/chart_page.h"
#include "charts/chart_stats.h"
#include "charts/display_name.h"
#include "toolkit/num.h"

namespace kestrow::app {

using charts::Column;
using toolkit::L;
using toolkit::Language;

namespace {

// Half the smallest gap between neighbours of positions sorted by x.
double halfGap(const std::vector<ChartPage::Position>& positions) {
  double gap = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < positions.size(); ++i) gap = std::min(gap, positions[i].point.x - positions[i - 1].point.x);
  return gap / 2;
}

// The first row of a text column holding the text.
std::optional<std::size_t> rowOf(const Column& column, const std::string& text) {
  const auto* texts = column.strings();
  if (!texts) return std::nullopt;
  for (std::size_t row = 0; row < texts->size(); ++row) {
    if ((*texts)[row] == text) return row;
  }
  return std::nullopt;
}

// The text a shortened specification draws for a row of a category column.
std::optional<std::string> cutText(const charts::ChartSpec& shortened, const std::string& column, std::size_t row) {
  const Column* cutColumn = shortened.data.column(column);
  const auto* texts = cutColumn ? cutColumn->strings() : nullptr;
  if (!texts || row >= texts->size() || !(*texts)[row]) return std::nullopt;
  return *(*texts)[row];
}

}  // namespace

const std::optional<SVGGeometry>& ChartPage::svgGeometry() {
  if (!geometry && svg) geometry = SVGGeometry::read(*svg);
  return geometry;
}

std::string ChartPage::drawnCategory(const std::string& category, const std::string& column) const {
  if (!charts::DisplayName::longerThan(category, charts::DisplayName::limit) || !spec) return category;
  const Column* full = spec->data.column(column);
  if (!full) return category;
  const auto row = rowOf(*full, category);
  if (!row) return category;
  return cutText(spec->withNamesCut(), column, *row).value_or(category);
}

std::vector<ChartPage::Position> ChartPage::positions() {
  if (!link) return {};
  const auto& g = svgGeometry();
  if (!g) return {};
  if (positionCache) return *positionCache;
  // One pass over the labels: the lowest label of every text, the first of equal ones.
  std::unordered_map<std::string_view, const SVGGeometry::Label*> lowest;
  lowest.reserve(g->labels.size());
  for (const auto& label : g->labels) {
    auto [it, fresh] = lowest.try_emplace(label.text, &label);
    if (!fresh && label.point.y > it->second->point.y) it->second = &label;
  }
  // Long categories are drawn shortened: the names are cut once for all of them,
  // and each finds its first row through one index of the category column.
  std::optional<charts::ChartSpec> shortened;
  std::unordered_map<std::string_view, std::size_t> firstRow;
  const Column* full = spec ? spec->data.column(link->column) : nullptr;
  const auto drawn = [&](const std::string& category) -> std::string {
    if (!charts::DisplayName::longerThan(category, charts::DisplayName::limit) || !full || !full->strings()) {
      return category;
    }
    if (!shortened) {
      shortened = spec->withNamesCut();
      const auto& texts = *full->strings();
      for (std::size_t row = 0; row < texts.size(); ++row) {
        if (texts[row]) firstRow.try_emplace(*texts[row], row);
      }
    }
    const auto row = firstRow.find(category);
    if (row == firstRow.end()) return category;
    return cutText(*shortened, link->column, row->second).value_or(category);
  };
  std::vector<Position> out;
  if (bandPlaces) {
    // A category stands where its band is, whether its label was cut to its
    // room or left out among many: its drawn text is the band's category.
    std::unordered_map<std::string_view, std::size_t> band;
    band.reserve(bandPlaces->categories.size());
    for (std::size_t i = bandPlaces->categories.size(); i-- > 0;) band[bandPlaces->categories[i]] = i;
    for (const std::string& category : link->categories) {
      if (const auto it = band.find(drawn(category)); it != band.end() && it->second < bandPlaces->centres.size()) {
        out.push_back({category, {bandPlaces->centres[it->second], bandPlaces->labelY}});
      }
    }
  } else {
    for (const std::string& category : link->categories) {
      if (const auto it = lowest.find(drawn(category)); it != lowest.end()) out.push_back({category, it->second->point});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Position& a, const Position& b) { return a.point.x < b.point.x; });
  positionCache = out;
  return out;
}

std::optional<std::string> ChartPage::category(SVGGeometry::Point at, double slop) {
  const std::vector<Position> found = positions();
  if (found.empty()) return std::nullopt;
  double maxY = -std::numeric_limits<double>::infinity();
  for (const auto& p : found) maxY = std::max(maxY, p.point.y);
  if (at.y > maxY + slop) return std::nullopt;
  const auto& g = svgGeometry();
  if (!g) return std::nullopt;
  const Position* nearest = nullptr;
  for (const auto& p : found) {
    if (!nearest || std::abs(p.point.x - at.x) < std::abs(nearest->point.x - at.x)) nearest = &p;
  }
  const double allowed = found.size() == 1 ? g->viewBox.width / 2 : halfGap(found);
  if (std::abs(nearest->point.x - at.x) <= allowed) return nearest->category;
  return std::nullopt;
}

void ChartPage::select(const std::string& category, bool adding) {
  if (!link || !link->layer) return;
  const auto content = link->layer->vector();
  if (!content || link->field >= content->fields().size()) return;
  std::set<std::int64_t> selection = adding ? link->layer->selection() : std::set<std::int64_t>{};
  for (std::size_t row = 0; row < content->features().size(); ++row) {
    if (content->text(row, link->field) == category) selection.insert(static_cast<std::int64_t>(row));
  }
  document.setSelection(std::move(selection), link->layer);
}

std::optional<std::string> ChartPage::tooltip(const std::string& category) const {
  if (!link) return std::nullopt;
  if (!spec) return category;
  const Column* column = spec->data.column(link->column);
  if (!column) return category;
  const auto row = rowOf(*column, category);
  if (!row) return category;
  const Language language = Language::current();
  std::string tip = category;
  if (spec->kind == "box") {
    // A box stands for every row of its category: its tip gives the box's own
    // statistics, not the value of the first of those rows.
    const auto& series = spec->series.front();
    const Column* values = series.y ? spec->data.column(*series.y) : nullptr;
    const auto* numbers = values ? values->numbers() : nullptr;
    const auto* texts = column->strings();
    if (numbers && texts) {
      std::vector<double> of;
      for (std::size_t r = 0; r < texts->size() && r < numbers->size(); ++r) {
        if ((*texts)[r] == category) of.push_back((*numbers)[r]);
      }
      const charts::ChartStats::BoxStats box = charts::ChartStats::boxplot(of, 1.5);
      if (box.stats.size() == 5 && box.n > 0) {
        const auto n = [](double v) { return toolkit::Num::short_(toolkit::Num::significant(v, 4)); };
        tip += "\n" + (values->label ? values->label->render(language) : values->name) + "\n" +
               L("morvex.chartpage.box_statistics.7c41e2", {{"n", std::to_string(box.n)},
                                                          {"median", n(box.stats[2])},
                                                          {"lower", n(box.stats[1])},
                                                          {"upper", n(box.stats[3])},
                                                          {"low", n(box.stats[0])},
                                                          {"high", n(box.stats[4])}})(language);
      }
    }
  } else {
    for (const Column& c : spec->data.columns) {
      if (c.name == link->column) continue;
      // A column shorter than the category column has nothing for this row.
      if (*row >= c.count()) continue;
      // Columns the page makes for itself (the counts of a bar chart) carry the
      // label a reader knows them by; field columns are shown by their names.
      if (const auto text = c.text(*row)) tip += "\n" + (c.label ? c.label->render(language) : c.name) + ": " + *text;
    }
  }
  if (const auto content = link->layer ? link->layer->vector() : nullptr; content && link->field < content->fields().size()) {
    std::size_t count = 0;
    for (std::size_t r = 0; r < content->features().size(); ++r) {
      if (content->text(r, link->field) == category) ++count;
    }
    tip += "\n" + L("morvex.chartpage.features_on_the_map.d70b82")(language) + std::to_string(count);
  }
  return tip;
}

std::optional<std::string> ChartPage::cellTooltip(SVGGeometry::Point at) {
  if ((!spec && familyPanels.empty()) || !svg) return std::nullopt;
  const auto& g = svgGeometry();
  if (!g) return std::nullopt;
  // The heat map under the point: the chart itself in its plot frame, or the
  // panel of a figure whose frame holds the point.
  const std::map<std::string, std::array<double, 4>> frames = plotFrames(*svg);
  const charts::ChartSpec* chart = nullptr;
  std::array<double, 4> frame{};
  const auto inside = [&](const std::array<double, 4>& f) {
    return at.x >= f[0] && at.x <= f[0] + f[2] && at.y >= f[1] && at.y <= f[1] + f[3];
  };
  const std::vector<charts::ChartSpec>* panels = spec && spec->panels ? &*spec->panels : spec ? nullptr : &familyPanels;
  if (panels) {
    for (std::size_t i = 0; i < panels->size() && !chart; ++i) {
      const auto it = frames.find("plot-" + std::to_string(i + 1));
      if (it != frames.end() && inside(it->second)) chart = &(*panels)[i], frame = it->second;
    }
  } else if (const auto it = frames.find("plot"); it != frames.end() && inside(it->second)) {
    chart = &*spec, frame = it->second;
  }
  if (!chart || chart->kind != "heatmap" || chart->series.empty() || !chart->series[0].x || !chart->series[0].y) {
    return std::nullopt;
  }
  const std::string& xName = *chart->series[0].x;
  const std::string& yName = *chart->series[0].y;
  const Column* xs = chart->data.column(xName);
  const Column* ys = chart->data.column(yName);
  if (!xs || !ys || !xs->strings() || !ys->strings()) return std::nullopt;
  // Each category stands where its label is drawn: an x label below the
  // frame, a y label left of it; the cell under the point is the nearest of
  // each within half a step. Long names are drawn cut, and are cut once.
  struct Place {
    std::string category;
    double at;
  };
  std::optional<charts::ChartSpec> shortened;
  const auto drawn = [&](const std::string& category, const std::string& column, const Column& full) {
    if (!charts::DisplayName::longerThan(category, charts::DisplayName::limit)) return category;
    const auto row = rowOf(full, category);
    if (!row) return category;
    if (!shortened) shortened = chart->withNamesCut();
    return cutText(*shortened, column, *row).value_or(category);
  };
  const auto places = [&](const Column& full, const std::vector<std::string>& categories, const std::string& column,
                          bool across) {
    std::unordered_map<std::string, std::size_t> wanted;
    for (std::size_t i = 0; i < categories.size(); ++i) wanted.try_emplace(drawn(categories[i], column, full), i);
    std::vector<std::optional<SVGGeometry::Point>> found(categories.size());
    for (const auto& label : g->labels) {
      const auto it = wanted.find(label.text);
      if (it == wanted.end()) continue;
      const bool beside = across ? label.point.y > frame[1] + frame[3] && label.point.x >= frame[0] - 1 &&
                                       label.point.x <= frame[0] + frame[2] + 1
                                 : label.point.x < frame[0] && label.point.y >= frame[1] &&
                                       label.point.y <= frame[1] + frame[3] + 8;
      if (!beside) continue;
      auto& best = found[it->second];
      // The nearest to the frame: a legend or another panel's labels stand farther.
      if (!best || (across ? label.point.y < best->y : label.point.x > best->x)) best = label.point;
    }
    std::vector<Place> out;
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (found[i]) out.push_back({categories[i], across ? found[i]->x : found[i]->y});
    }
    std::sort(out.begin(), out.end(), [](const Place& a, const Place& b) { return a.at < b.at; });
    return out;
  };
  const auto nearest = [](const std::vector<Place>& line, double v) -> const Place* {
    if (line.size() < 2) return line.empty() ? nullptr : &line.front();
    double gap = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < line.size(); ++i) gap = std::min(gap, line[i].at - line[i - 1].at);
    const Place* best = nullptr;
    for (const Place& p : line) {
      if (!best || std::abs(p.at - v) < std::abs(best->at - v)) best = &p;
    }
    return std::abs(best->at - v) <= gap / 2 ? best : nullptr;
  };
  const std::vector<Place> across = places(*xs, axisCategories(chart->x, *xs), xName, true);
  const std::vector<Place> down = places(*ys, axisCategories(chart->y, *ys), yName, false);
  const Place* column = nearest(across, at.x);
  const Place* row = nearest(down, at.y);
  if (!column || !row) return std::nullopt;
  const auto& xt = *xs->strings();
  const auto& yt = *ys->strings();
  for (std::size_t r = 0; r < xt.size() && r < yt.size(); ++r) {
    if (xt[r] != column->category || yt[r] != row->category) continue;
    const Language language = Language::current();
    std::string tip;
    for (const Column& c : chart->data.columns) {
      if (r >= c.count()) continue;
      if (const auto text = c.text(r)) {
        tip += (tip.empty() ? "" : "\n") + (c.label ? c.label->render(language) : c.name) + ": " + *text;
      }
    }
    return tip;
  }
  return std::nullopt;
}

std::map<std::string, std::array<double, 4>> ChartPage::plotFrames(const std::string& svg) {
  std::map<std::string, std::array<double, 4>> out;
  const auto attribute = [](std::string_view element, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = element.find(key);
    if (at == std::string_view::npos) return 0.0;
    return std::strtod(std::string(element.substr(at + key.size(), 32)).c_str(), nullptr);
  };
  for (std::size_t at = svg.find("<clipPath id=\""); at != std::string::npos; at = svg.find("<clipPath id=\"", at + 1)) {
    const std::size_t idStart = at + 14, idEnd = svg.find('"', idStart);
    const std::size_t rect = svg.find("<rect", idEnd), close = svg.find("</clipPath>", idEnd);
    if (idEnd == std::string::npos || rect == std::string::npos || rect > close) continue;
    const std::string_view element = std::string_view(svg).substr(rect, svg.find('>', rect) - rect);
    out[svg.substr(idStart, idEnd - idStart)] = {attribute(element, "x"), attribute(element, "y"),
                                                 attribute(element, "width"), attribute(element, "height")};
  }
  return out;
}

std::vector<std::array<double, 4>> ChartPage::outlines(double slop) {
  std::vector<std::array<double, 4>> out;
  if (!link || !link->layer) return out;
  const auto content = link->layer->vector();
  if (!content || link->field >= content->fields().size()) return out;
  const std::set<std::int64_t>& selection = link->layer->selection();
  if (selection.empty()) return out;
  const auto& g = svgGeometry();
  if (!g) return out;
  const std::vector<Position> found = positions();
  if (found.empty()) return out;
  std::set<std::string> selected;
  for (const std::int64_t row : selection) {
    if (row >= 0 && static_cast<std::size_t>(row) < content->features().size()) {
      selected.insert(content->text(static_cast<std::size_t>(row), link->field));
    }
  }
  const double v = found.size() == 1 ? slop * 20 * 0.25 : halfGap(found);
  std::vector<const SVGGeometry::Rect*> candidates;
  for (const auto& r : g->rects) {
    if (r.width < g->viewBox.width / 2) candidates.push_back(&r);
  }
  for (const Position& p : found) {
    if (!selected.contains(p.category)) continue;
    const auto [x, y] = p.point;
    const SVGGeometry::Rect* smallest = nullptr;
    for (const auto* r : candidates) {
      if (r->x <= x && x <= r->x + r->width && r->y + r->height < y &&
          (!smallest || r->width * r->height < smallest->width * smallest->height)) {
        smallest = r;
      }
    }
    if (smallest) {
      // The outline is the mark's own edge: enlarged by the pointer's slop it
      // would reach over a thin bar's neighbours and seem to select them too.
      out.push_back({smallest->x, smallest->y, smallest->width, smallest->height});
    } else {
      const double top = g->viewBox.y + slop;
      out.push_back({x - v + slop / 2, top, 2 * v - slop, std::max(0.0, (y - slop / 2) - top)});
    }
  }
  return out;
}

}  // namespace kestrow::app
