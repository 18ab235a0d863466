// Hit tests on the drawn chart: the category under a point, its tooltip, the
// map features a click selects and the outlines of the selected categories.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "app/chart_page.h"
#include "app/inspector.h"
#include "charts/chart_stats.h"
#include "charts/display_name.h"
#include "charts/drawing_values.h"
#include "data/symbology.h"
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

// Whether a point lies inside rings by the even-odd rule: holes are rings too.
bool insideRings(const std::vector<std::vector<charts::SVGDocument::Point>>& rings, SVGGeometry::Point at) {
  bool inside = false;
  for (const auto& ring : rings) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const auto [xi, yi] = ring[i];
      const auto [xj, yj] = ring[j];
      if ((yi > at.y) != (yj > at.y) && at.x < (xj - xi) * (at.y - yi) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

std::string columnName(const Column& c, const Language& language) {
  return c.label ? c.label->render(language) : c.name;
}

// A tip's label joined to its value as the language joins them: "：" in Chinese.
std::string labelledValue(const std::string& label, const std::string& value, const Language& language) {
  return L("engine.compose.label_value.000000", {{"label", label}, {"value", value}})(language);
}

// A number as the panel shows it (four significant digits below 1000, whole
// from there on), a negative one with the minus sign the axes write; the
// infinities and NaN by their short texts, either zero as 0.
std::string rounded(double v) {
  if (!std::isfinite(v) || v == 0) return toolkit::Num::short_(v);
  return toolkit::Num::minusSign(Inspector::num(v));
}

// The column a chart's key stands for: a series' group; a surface drawn as
// lines keys its lines by their y level.
std::optional<std::string> keyedColumn(const charts::ChartSpec& chart) {
  if (chart.series.empty()) return std::nullopt;
  if (chart.kind == "surface" && !(chart.surface && chart.surface->view == charts::SurfaceOptions::View::tiles)) {
    return chart.series.front().y;
  }
  for (const charts::Series& s : chart.series) {
    if (s.group) return s.group;
  }
  return std::nullopt;
}

// Whether a column of a map holds its features' coordinates: it places the
// marks of a series, or, as the positions a polygon map carries beside its
// rings, it bears the title of the map's axis along which it runs.
bool holdsCoordinates(const charts::ChartSpec& chart, const Column& column) {
  if (std::any_of(chart.series.begin(), chart.series.end(),
                  [&](const charts::Series& s) { return s.x == column.name || s.y == column.name; })) {
    return true;
  }
  if (!column.label) return false;
  return std::any_of(chart.series.begin(), chart.series.end(), [](const charts::Series& s) { return s.rings.has_value(); }) &&
         ((chart.x && chart.x->title == column.label) || (chart.y && chart.y->title == column.label));
}

// The decimals that tell neighbouring features of a map apart, as the map's
// pointer writes its coordinates: a tenth of a metre, in degrees five
// decimals. None for a column that holds no coordinates of a map.
std::optional<int> coordinateDecimals(const charts::ChartSpec& chart, const Column& column) {
  if (!chart.map || !holdsCoordinates(chart, column)) return std::nullopt;
  switch (chart.map->units.value_or(charts::MapStyle::Units::metres)) {
    case charts::MapStyle::Units::degrees: return 5;
    case charts::MapStyle::Units::km: return 4;
    case charts::MapStyle::Units::metres: break;
  }
  return 1;
}

// The words of a two-way key for a class: a panel of squares, one per class,
// along two axes whose labelled breaks are the limits between classes. Each
// axis gives a line, its title and the class's range between its limits (a
// value on a limit belongs to the lower class). None when no such key draws
// the class.
std::optional<std::string> gridKeyWords(const charts::ChartSpec& key, const std::string& column, const std::string& value,
                                        const Language& language) {
  if (!key.x || !key.y) return std::nullopt;
  for (const charts::Series& s : key.series) {
    if (!s.rings || s.group != column) continue;
    const Column* classes = key.data.column(column);
    const Column* squares = key.data.column(*s.rings);
    const auto row = classes ? rowOf(*classes, value) : std::nullopt;
    const auto ring = row && squares && *row < squares->count() ? squares->text(*row) : std::nullopt;
    if (!ring) continue;
    const charts::PolygonRows placed = charts::PolygonRows::fromCells({ring});
    if (placed.bounds.empty()) continue;
    std::string words;
    for (const auto& [axis, lo, hi] : {std::tuple{&*key.x, placed.bounds.x0, placed.bounds.x1},
                                       std::tuple{&*key.y, placed.bounds.y0, placed.bounds.y1}}) {
      if (!axis->title || !axis->breaks || !axis->labels || axis->labels->size() != axis->breaks->size()) {
        return std::nullopt;
      }
      std::optional<std::string> from, to;
      for (std::size_t i = 0; i < axis->breaks->size(); ++i) {
        if ((*axis->breaks)[i] == lo) from = (*axis->labels)[i];
        if ((*axis->breaks)[i] == hi) to = (*axis->labels)[i];
      }
      std::string range;
      if (from && to) {
        range = *from + " \u2013 " + *to;
      } else if (to) {
        range = L("morvex.chartpage.at_most_limit.3b8e51", {{"limit", *to}})(language);
      } else if (from) {
        range = L("morvex.chartpage.above_limit.9c27d4", {{"limit", *from}})(language);
      } else {
        return std::nullopt;
      }
      words += (words.empty() ? "" : "\n") + labelledValue(axis->title->render(language), range, language);
    }
    return words;
  }
  return std::nullopt;
}

const charts::Axis* axisOf(const charts::ChartSpec& chart, const std::string& column);

// How a chart names its cells to a reader: the column its key stands for by
// the key's title and its values by the key's words (a two-way key of the
// figure by its axes, a value the key cannot colour as the key says of its
// grey); a map's coordinates with the digits of the map's pointer; every
// other number as the panel writes it.
class Reading {
 public:
  Reading(const charts::ChartSpec& chart, const charts::ChartSpec* figure, const Language& language)
      : chart(chart), figure(figure), language(language), keyed(keyedColumn(chart)) {}

  std::string name(const Column& c) const {
    if (keyed == c.name && chart.legend && chart.legend->title &&
        chart.legend->position != charts::Legend::Position::none) {
      return chart.legend->title->render(language);
    }
    return columnName(c, language);
  }

  // The cell's text, or none when the cell is missing.
  std::optional<std::string> cell(const Column& c, std::size_t row) const {
    if (const auto* numbers = c.numbers()) {
      if (row >= numbers->size() || std::isnan((*numbers)[row])) return std::nullopt;
      const double v = (*numbers)[row];
      if (const auto decimals = coordinateDecimals(chart, c); decimals && std::isfinite(v)) {
        return toolkit::Num::minusSign(toolkit::Num::printfFixed(v, *decimals));
      }
      return rounded(v);
    }
    std::optional<std::string> text = row < c.count() ? c.text(row) : std::nullopt;
    if (!text) return text;
    return shown(c, *text);
  }

  // A text of a column as the chart shows it: by the key's words for the
  // keyed column, by its axis's words for a category the axis names, else
  // as the map's legend shows a category. Whole: the tip is where a name
  // cut on the chart is read in full.
  std::string shown(const Column& c, const std::string& text) const {
    if (keyed == c.name && chart.legend && chart.legend->labels) {
      if (const auto it = chart.legend->labels->find(text); it != chart.legend->labels->end()) {
        return it->second.render(language);
      }
    }
    if (const charts::Axis* axis = axisOf(chart, c.name); axis && axis->categoryLabels) {
      if (const auto it = axis->categoryLabels->find(text); it != axis->categoryLabels->end()) {
        return it->second.render(language);
      }
    }
    return data::Symbology::shownCategory(text);
  }

  // The lines a cell of the keyed column gives where a two-way key draws its
  // class, or where the palette has no colour for it: none otherwise.
  std::optional<std::string> keyLines(const Column& c, std::size_t row) const {
    if (keyed != c.name || row >= c.count()) return std::nullopt;
    const std::optional<std::string> text = c.text(row);
    if (!text) return std::nullopt;
    std::vector<const charts::ChartSpec*> keys{&chart};
    if (figure && figure->panels) {
      for (const charts::ChartSpec& p : *figure->panels) keys.push_back(&p);
    }
    for (const charts::ChartSpec* key : keys) {
      if (auto words = gridKeyWords(*key, c.name, *text, language)) return words;
    }
    const std::vector<std::string>* levels =
        chart.palette && chart.palette->levels ? &*chart.palette->levels : nullptr;
    const bool labelled = chart.legend && chart.legend->labels && chart.legend->labels->contains(*text);
    if (levels && !levels->empty() && !labelled && std::find(levels->begin(), levels->end(), *text) == levels->end()) {
      return labelledValue(name(c), greyWords(), language);
    }
    return std::nullopt;
  }

  // What the key says of a grey mark: its entry for a missing value, else
  // that there is none.
  std::string greyWords() const {
    if (chart.legend && chart.legend->labels) {
      if (const auto it = chart.legend->labels->find("NA"); it != chart.legend->labels->end()) {
        return it->second.render(language);
      }
    }
    return L("chartspeccore.svgrenderer.no_value.4fd027")(language);
  }

  // The line of a fill the key cannot colour: the key's words, under the
  // column's name unless the words begin with the key's own name for it
  // ("F infinite: …" under a key titled F).
  std::string greyLine(const std::string& name) const {
    const std::string words = greyWords();
    std::optional<std::string> title;
    if (chart.heatmap && chart.heatmap->legendTitle) {
      title = chart.heatmap->legendTitle->render(language);
    } else if (chart.legend && chart.legend->title) {
      title = chart.legend->title->render(language);
    }
    if (title && !title->empty() && words.starts_with(*title + " ")) return words;
    return labelledValue(name, words, language);
  }

 private:
  const charts::ChartSpec& chart;
  const charts::ChartSpec* figure;
  const Language& language;
  std::optional<std::string> keyed;
};

// The axis a series of the chart draws the column along, if any.
const charts::Axis* axisOf(const charts::ChartSpec& chart, const std::string& column) {
  for (const charts::Series& s : chart.series) {
    if (s.x == column && chart.x) return &*chart.x;
    if ((s.y == column || s.yUpper == column) && chart.y) return &*chart.y;
  }
  return nullptr;
}

// The label an axis writes at a place: a number column drawn along an axis
// that names its breaks holds places, not values, and the reader knows the
// place by the name of the nearest break.
std::optional<std::string> placeName(const charts::Axis& axis, double at) {
  if (!axis.breaks || !axis.labels || axis.breaks->size() != axis.labels->size() || axis.breaks->empty()) {
    return std::nullopt;
  }
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < axis.breaks->size(); ++i) {
    if (std::abs((*axis.breaks)[i] - at) < std::abs((*axis.breaks)[nearest] - at)) nearest = i;
  }
  return (*axis.labels)[nearest];
}

// The rows of the interval (a capped line) of a series through a row: the
// row's neighbours with both ends placed, in the row's group.
std::vector<std::size_t> intervalRows(const charts::ChartSpec& chart, const charts::Series& s, std::size_t row) {
  const Column* xs = s.x ? chart.data.column(*s.x) : nullptr;
  const Column* ys = s.y ? chart.data.column(*s.y) : nullptr;
  const Column* group = s.group ? chart.data.column(*s.group) : nullptr;
  const auto* xn = xs ? xs->numbers() : nullptr;
  const auto* yn = ys ? ys->numbers() : nullptr;
  const auto placed = [&](std::size_t r) {
    return (!xn || (r < xn->size() && std::isfinite((*xn)[r]))) && (!yn || (r < yn->size() && std::isfinite((*yn)[r]))) &&
           (xn || yn) && (!group || group->text(r) == group->text(row));
  };
  std::vector<std::size_t> out;
  if (!placed(row)) return out;
  std::size_t first = row;
  while (first > 0 && placed(first - 1)) --first;
  for (std::size_t r = first; placed(r); ++r) out.push_back(r);
  return out;
}

// The statistics of the box drawn for the rows: the value's name, then the
// median, quartiles and whiskers; none when the rows hold no value.
std::optional<std::string> boxLines(const charts::ChartSpec& chart, const std::vector<std::size_t>& rows,
                                    const Language& language) {
  if (chart.series.empty()) return std::nullopt;
  const auto& series = chart.series.front();
  const Column* values = series.y ? chart.data.column(*series.y) : nullptr;
  const auto* numbers = values ? values->numbers() : nullptr;
  if (!numbers) return std::nullopt;
  std::vector<double> of;
  for (const std::size_t r : rows) {
    if (r < numbers->size()) of.push_back((*numbers)[r]);
  }
  const charts::ChartStats::BoxStats box = charts::ChartStats::boxplot(of, 1.5);
  if (box.stats.size() != 5 || box.n < 1) return std::nullopt;
  return columnName(*values, language) + "\n" +
         L("morvex.chartpage.box_statistics.7c41e2", {{"n", std::to_string(box.n)},
                                                     {"median", rounded(box.stats[2])},
                                                     {"lower", rounded(box.stats[1])},
                                                     {"upper", rounded(box.stats[3])},
                                                     {"low", rounded(box.stats[0])},
                                                     {"high", rounded(box.stats[4])}})(language);
}

// What a drawn mark stands for, in the chart's full names: a bin its range
// and count, a box its category and statistics, any other mark every cell of
// its row that its series or a series at the same places draws, and the
// cells no series draws, each named as the chart names it (polygon rings
// left out). A panel of a figure also draws from the figure's own columns,
// `shared`.
std::optional<std::string> markTip(const charts::ChartSpec& chart, const charts::ChartSpec* figure,
                                   const charts::SVGDocument::Hit& hit, const Language& language) {
  const charts::Series* first = chart.series.empty() ? nullptr : &chart.series.front();
  const Reading reading(chart, figure, language);
  if (hit.bin) {
    const auto& [lo, hi, count] = *hit.bin;
    const Column* x = first && first->x ? chart.data.column(*first->x) : nullptr;
    const std::string span = rounded(lo) + " \u2013 " + rounded(hi);
    std::string tip = x ? labelledValue(reading.name(*x), span, language) : span;
    if (std::isfinite(count)) {
      tip += "\n" + labelledValue(L("chartspeccore.svgrenderer.frequency.9de6b1")(language), toolkit::Num::short_(count), language);
    }
    return tip;
  }
  if (hit.rows.empty()) return std::nullopt;
  const std::size_t row = hit.rows.front();
  if (chart.kind == "box") {
    std::string tip;
    if (const Column* x = first && first->x ? chart.data.column(*first->x) : nullptr; x && row < x->count()) {
      tip = reading.cell(*x, row).value_or("");
    }
    if (const auto lines = boxLines(chart, hit.rows, language)) tip += (tip.empty() ? "" : "\n") + *lines;
    return tip.empty() ? std::nullopt : std::optional(tip);
  }
  std::set<std::string> rings;
  for (const charts::Series& s : chart.series) {
    if (s.rings) rings.insert(*s.rings);
  }
  if (figure && figure->panels) {
    for (const charts::ChartSpec& p : *figure->panels) {
      for (const charts::Series& s : p.series) {
        if (s.rings) rings.insert(*s.rings);
      }
    }
  }
  // The columns of the series that stand elsewhere: a row of theirs shares
  // only its number with the mark's row.
  std::set<std::string> elsewhere, here;
  if (!hit.along.empty()) {
    for (const charts::Series& s : chart.series) {
      const std::array<const std::optional<std::string>*, 4> places{&s.x, &s.y, &s.yUpper, &s.rings};
      const bool same = std::any_of(places.begin(), places.end(), [&](const std::optional<std::string>* c) {
        return *c && std::find(hit.along.begin(), hit.along.end(), **c) != hit.along.end();
      });
      for (const auto& c : {s.x, s.y, s.yUpper, s.group, s.error, s.xError, s.fill, s.size, s.text}) {
        if (c) (same ? here : elsewhere).insert(*c);
      }
    }
  }
  // The rows each column speaks of: the mark's own, and for the columns a
  // capped line draws through the mark, that interval's, so a point on an
  // interval gives both its ends.
  std::map<std::string, std::vector<std::size_t>> spoken;
  for (const charts::Series& s : chart.series) {
    if (s.caps != true || hit.rows.size() != 1) continue;
    const std::vector<std::size_t> interval = intervalRows(chart, s, row);
    if (interval.size() < 2) continue;
    for (const auto& drawn : {s.x, s.y}) {
      if (drawn) spoken[*drawn] = interval;
    }
  }
  std::string tip;
  std::set<std::string> named, lines;
  const auto line = [&](const std::string& text) {
    if (lines.insert(text).second) tip += (tip.empty() ? "" : "\n") + text;
  };
  // A column the chart makes for its own drawing (a name starting with ".",
  // as a map's projected position, whether the chart names it so or labels
  // it so) means nothing to a reader by that name: it is named by the title
  // of the axis it stands on, and left out when that axis has none a reader
  // knows.
  const auto shownName = [&](const Column& c) -> std::optional<std::string> {
    std::string name = reading.name(c);
    if (!name.starts_with('.')) return name;
    const charts::Axis* axis = axisOf(chart, c.name);
    if (!axis || !axis->title) return std::nullopt;
    name = axis->title->render(language);
    return name.starts_with('.') ? std::nullopt : std::optional(name);
  };
  const auto isFill = [&](const Column& c) {
    return std::any_of(chart.series.begin(), chart.series.end(), [&](const charts::Series& s) { return s.fill == c.name; });
  };
  const auto add = [&](const Column& c, const charts::ChartSpec& owner) {
    if (rings.contains(c.name) || row >= c.count() || !named.insert(c.name).second) return;
    if (&owner == &chart && elsewhere.contains(c.name) && !here.contains(c.name)) return;
    const auto name = shownName(c);
    if (!name) return;
    if (&owner == &chart) {
      if (const auto words = reading.keyLines(c, row)) {
        line(*words);
        return;
      }
    }
    const auto it = spoken.find(c.name);
    const std::vector<std::size_t>& rows = it != spoken.end() ? it->second : hit.rows;
    const charts::Axis* axis = c.numbers() ? axisOf(owner, c.name) : nullptr;
    std::vector<std::string> texts;
    for (const std::size_t r : rows) {
      std::optional<std::string> text = reading.cell(c, r);
      if (text && axis) {
        if (const auto place = placeName(*axis, (*c.numbers())[r])) text = place;
      }
      if (text && std::find(texts.begin(), texts.end(), *text) == texts.end()) texts.push_back(*text);
    }
    if (texts.empty()) {
      if (&owner == &chart && isFill(c)) line(reading.greyLine(*name));
      return;
    }
    std::string joined;
    for (const std::string& t : texts) joined += (joined.empty() ? "" : ", ") + t;
    line(labelledValue(*name, joined, language));
  };
  for (const Column& c : chart.data.columns) add(c, chart);
  if (figure) {
    for (const Column& c : figure->data.columns) add(c, *figure);
  }
  return tip.empty() ? std::nullopt : std::optional(tip);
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
  const data::Symbology::FieldClasses* classes = linkClasses();
  if (!classes) return;
  std::set<std::int64_t> selection = adding ? link->layer->selection() : std::set<std::int64_t>{};
  for (const std::size_t row : categoryRows(*classes, category)) selection.insert(static_cast<std::int64_t>(row));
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
  const Reading reading(*spec, nullptr, language);
  std::string tip = reading.shown(*column, category);
  if (spec->kind == "box") {
    // A box stands for every row of its category: its tip gives the box's own
    // statistics, not the value of the first of those rows.
    const auto* texts = column->strings();
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; texts && r < texts->size(); ++r) {
      if ((*texts)[r] == category) rows.push_back(r);
    }
    if (const auto lines = boxLines(*spec, rows, language)) tip += "\n" + *lines;
  } else {
    for (const Column& c : spec->data.columns) {
      if (c.name == link->column) continue;
      // A column shorter than the category column has nothing for this row.
      if (*row >= c.count()) continue;
      // Columns the page makes for itself (the counts of a bar chart) carry the
      // label a reader knows them by; field columns are shown by their names.
      if (const auto text = reading.cell(c, *row)) tip += "\n" + labelledValue(reading.name(c), *text, language);
    }
  }
  if (const data::Symbology::FieldClasses* classes = linkClasses()) {
    const std::size_t count = categoryRows(*classes, category).size();
    tip += "\n" + L("morvex.chartpage.features_on_the_map.d70b82")(language) + std::to_string(count);
  }
  return tip;
}

std::optional<std::string> ChartPage::markTooltip(SVGGeometry::Point at) const {
  // The smallest mark holding the point: a box's outlier or a point drawn over
  // a bar is the one a reader points at; of marks alike in size, the last
  // drawn, which lies over the others there.
  const charts::SVGDocument::Hit* under = nullptr;
  for (const auto& h : hits) {
    if (at.x < h.x || at.x > h.x + h.w || at.y < h.y || at.y > h.y + h.h) continue;
    if (!h.rings.empty() && !insideRings(h.rings, at)) continue;
    if (!under || h.w * h.h <= under->w * under->h) under = &h;
  }
  if (!under) return std::nullopt;
  const std::vector<charts::ChartSpec>* panels = spec && spec->panels ? &*spec->panels : spec ? nullptr : &familyPanels;
  const charts::ChartSpec* chart = nullptr;
  if (under->panel) {
    if (panels && *under->panel < panels->size()) chart = &(*panels)[*under->panel];
  } else if (spec && !panels) {
    chart = &*spec;
  }
  if (!chart) return std::nullopt;
  return markTip(*chart, under->panel && spec && spec->panels ? &*spec : nullptr, *under, Language::current());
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
