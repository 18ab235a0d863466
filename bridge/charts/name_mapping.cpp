// The walk over the names of a chart specification, in the order the
// shortening of long names relies on.
#include <map>

#include "charts/chart_spec.h"
#include "charts/display_name.h"

namespace kestrow::charts {
namespace {

struct Walk {
  const ChartSpec::TextTransform& text;
  const ChartSpec::CategoryTransform& category;

  void onText(std::optional<LocalizedText>& t) const {
    if (t) t = text(*t);
  }
  void onCategories(std::optional<std::vector<std::string>>& list) const {
    if (!list) return;
    for (auto& e : *list) e = category(e);
  }
  // Keys first, then values; of two entries arriving at one key the first stays.
  void rebuilt(std::optional<std::map<std::string, LocalizedText>>& m) const {
    if (!m) return;
    std::map<std::string, LocalizedText> fresh;
    for (const auto& [k, v] : *m) {
      std::string key = category(k);
      LocalizedText value = text(v);
      fresh.emplace(std::move(key), std::move(value));
    }
    *m = std::move(fresh);
  }
  void axis(std::optional<Axis>& a) const {
    if (!a) return;
    onText(a->title);
    onCategories(a->order);
    onCategories(a->labels);
    rebuilt(a->categoryLabels);
  }
  void palette(std::optional<PaletteRef>& p) const {
    if (p) onCategories(p->levels);
  }
};

}  // namespace

void ChartSpec::mapNames(const TextTransform& text, const CategoryTransform& category,
                         const std::set<std::string>& columns) {
  mapNames(text, category, columns, 0);
}

void ChartSpec::mapNames(const TextTransform& textTransform, const CategoryTransform& category,
                         const std::set<std::string>& columns, int depth) {
  const Walk w{textTransform, category};
  // A panel titled by one name alone (a map of a variable) has it drawn as
  // its strip, fitted to the panel's own width and cut there keeping its end,
  // so it is not shortened with the names.
  if (depth == 0 || !ChartSpec::titleIsOneName(title)) w.onText(title);
  w.onText(subtitle);
  w.onText(caption);
  w.axis(x);
  w.axis(y);
  w.palette(palette);
  if (legend) {
    w.onText(legend->title);
    w.rebuilt(legend->labels);
    if (legend->sections) {
      for (auto& section : *legend->sections) {
        w.onText(section.title);
        for (auto& item : section.items) item.label = textTransform(item.label);
      }
    }
  }
  for (auto& s : series) {
    w.onText(s.label);
    w.palette(s.palette);
  }
  if (heatmap) w.onText(heatmap->legendTitle);
  if (fillScale) {
    w.onText(fillScale->title);
    w.palette(fillScale->palette);
  }
  if (sizeScale) w.onText(sizeScale->title);
  if (facet) {
    w.onCategories(facet->order);
    w.rebuilt(facet->labels);
    if (facet->panels) {
      std::map<std::string, FacetPanel> fresh;
      for (auto [k, panel] : *facet->panels) {
        w.axis(panel.x);
        w.axis(panel.y);
        fresh.emplace(category(k), std::move(panel));
      }
      *facet->panels = std::move(fresh);
    }
  }
  if (annotations) {
    for (auto& a : *annotations) {
      w.onText(a.text);
      if (a.panel) a.panel = category(*a.panel);
    }
  }
  if (panelKey) w.onText(panelKey->title);

  for (auto& c : data.columns) {
    const bool listed = columns.count(c.name) > 0;
    if (c.label) {
      c.label = textTransform(*c.label);
    } else if (listed || (DisplayName::longerThan(c.name, DisplayName::limit) && referenced(c.name))) {
      const LocalizedText plain = LocalizedText::same(c.name);
      LocalizedText labelled = textTransform(plain);
      if (!(labelled == plain)) c.label = std::move(labelled);
    }
    if (listed && c.strings()) {
      // Values are rewritten into a new list only once one of them changes,
      // so a column without long values keeps its shared storage.
      const auto& old = *c.strings();
      std::optional<Column::Values::Strings> rewritten;
      for (std::size_t i = 0; i < old.size(); ++i) {
        if (!old[i]) continue;
        std::string v = category(*old[i]);
        if (!rewritten && v == *old[i]) continue;
        if (!rewritten) rewritten.emplace(old.begin(), old.end());
        (*rewritten)[i] = std::move(v);
      }
      if (rewritten) c.values = Column::Values::strings(std::move(*rewritten));
    }
  }
  if (panels && depth < maxPanelDepth) {
    for (auto& p : *panels) p.mapNames(textTransform, category, columns, depth + 1);
  }
}

bool ChartSpec::referenced(std::string_view name) const { return referenced(name, 0); }

bool ChartSpec::referenced(std::string_view name, int depth) const {
  for (const auto& s : series) {
    for (const auto* ref : {&s.fill, &s.size, &s.error, &s.xError, &s.yUpper}) {
      if (*ref && **ref == name) return true;
    }
  }
  if (!panels || depth >= maxPanelDepth) return false;
  for (const auto& p : *panels) {
    if (p.referenced(name, depth + 1)) return true;
  }
  return false;
}

std::set<std::string> ChartSpec::labelColumns() const {
  std::set<std::string> out;
  addLabelColumns(out, 0);
  return out;
}

void ChartSpec::addLabelColumns(std::set<std::string>& out, int depth) const {
  for (const auto& s : series) {
    for (const auto* ref : {&s.x, &s.y, &s.group, &s.text}) {
      if (*ref) out.insert(**ref);
    }
  }
  if (facet) out.insert(facet->by);
  if (!panels || depth >= maxPanelDepth) return;
  for (const auto& p : *panels) p.addLabelColumns(out, depth + 1);
}

}  // namespace kestrow::charts
