// The layer chart: its choices kept valid against the map, the pop-ups that
// change them, the chart built from them, and the tie between a chart's
// categories and a map layer's features.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/chart_page.h"
#include "app/layer_titles.h"
#include "charts/display_name.h"
#include "data/brewer_palette.h"
#include "data/field_codes.h"
#include "run/run_chart.h"
#include "toolkit/collation.h"
#include "data/symbology.h"
#include "toolkit/echoed.h"

namespace kestrow::app {

using charts::Axis;
using charts::ChartData;
using charts::ChartSpec;
using charts::Column;
using charts::Series;
using toolkit::L;
using toolkit::Language;

namespace {

// Keeps the layer, kind and field choices of a layer chart valid against the map's vector layers,
// offers them as pop-ups, and turns them into a ChartSpec. The controls first resolve the choices
// and then list them; a pop-up action changes the page's members and renders again, while the spec
// builder only reads those members and gives nothing when one no longer resolves. In the other
// direction, the categories of the chart being shown are traced to a layer and field of the map,
// and the outcome is kept until the question or the map changes. Class texts from data::Symbology
// tie both directions together, serving as axis categories and as the key back to feature rows.
struct Kind {
  const char* id;
  const char* label;
};
// The order here is the order of the kind pop-up, and a picked index is turned back into an id by
// position. The ids are compared as plain strings elsewhere, and layerSpec draws an id it has no
// branch for as a histogram.
constexpr Kind kKinds[] = {{"histogram", "morvex.chartpage.histogram.3e53a4"},
                           {"scatter", "morvex.chartpage.scatter_fit.9445ab"},
                           {"box", "morvex.chartpage.box_plot.c5b4e8"},
                           {"bar", "morvex.chartpage.bar_counts.ecaf57"}};

// Map order is kept, but an index into this list is not an index into document.layers(), because
// layers without vector content are left out. findLink therefore collects document indices of its
// own.
std::vector<std::shared_ptr<data::Layer>> vectorLayers(const data::MapDocument& document) {
  std::vector<std::shared_ptr<data::Layer>> out;
  for (const auto& layer : document.layers()) {
    if (layer->vector()) out.push_back(layer);
  }
  return out;
}

// A field beyond the end of numeric() counts as text rather than being read out of range.
bool isNumeric(const data::VectorData& content, std::size_t field) {
  return field < content.numeric().size() && content.numeric()[field].has_value();
}

// Numeric and text fields of a layer, each in field order.
struct FieldLists {
  std::vector<std::string> numeric;
  std::vector<std::string> text;
  // Gives the fields that may stand on the x axis for a kind. A histogram or scatter takes the
  // numeric fields; a box or bar takes the text fields first, then the numeric fields holding only
  // whole numbers, which can serve as categories.
  std::vector<std::string> x(const data::VectorData& content, const std::string& kind) const {
    if (kind != "box" && kind != "bar") return numeric;
    std::vector<std::string> out = text;
    for (const std::string& name : numeric) {
      const auto index = content.fieldIndex(name);
      if (!index) continue;
      const auto& values = *content.numeric()[*index];
      // NaN marks a cell without a value and must not rule a field out: 1, 2, NaN is offered as
      // categories, 1, 2.5 is not. A field with nothing but NaN passes too.
      if (std::all_of(values.begin(), values.end(), [](double v) { return std::isnan(v) || v == std::round(v); })) {
        out.push_back(name);
      }
    }
    return out;
  }
};

FieldLists fieldLists(const data::VectorData& content) {
  FieldLists lists;
  for (std::size_t i = 0; i < content.fields().size(); ++i) {
    (isNumeric(content, i) ? lists.numeric : lists.text).push_back(content.fields()[i].name);
  }
  return lists;
}

// An absent or unknown item falls back to 0, so the result is not proof that the item is in the
// list; with an empty list it is 0 as well.
std::int64_t position(const std::vector<std::string>& list, const std::optional<std::string>& item) {
  if (!item) return 0;
  const auto it = std::find(list.begin(), list.end(), *item);
  return it == list.end() ? 0 : static_cast<std::int64_t>(it - list.begin());
}

// The axis's words for each category a reader would not see as it is
// ("Forest " as "Forest␣", "a\u0001b" as "a\\u0001b"), as the map's legend
// shows it, and the features with no value as the legend names them; the
// category itself stays the key of tips and selection.
std::optional<std::map<std::string, toolkit::LocalizedText>> shownCategories(const std::vector<std::string>& categories,
                                                                             const std::optional<std::string>& missing) {
  // Only categories whose shown form differs from their key get an entry, so a category absent
  // from the map is shown under its own text.
  std::map<std::string, toolkit::LocalizedText> shown;
  for (const std::string& c : categories) {
    // Named so whatever its key, where a class of that name is named quoted.
    if (missing && c == *missing) {
      shown.emplace(c, toolkit::LocalizedText::same(std::string(data::Symbology::missingLabel)));
      continue;
    }
    if (std::string s = data::Symbology::shownCategory(c, missing.has_value()); s != c)
      shown.emplace(c, toolkit::LocalizedText::same(std::move(s)));
  }
  if (shown.empty()) return std::nullopt;
  return shown;
}

// The field's cells as a data column: numbers as they are unless text is
// wanted, else one text per feature, its class as the legend lists it, and
// no data where the feature has no value.
Column fieldColumn(const data::VectorData& content, const std::string& name, std::size_t field, bool asText) {
  // Numbers are copied whole, NaN included, which keeps one cell per feature in step with any
  // other column of the same chart.
  if (!asText && isNumeric(content, field)) return Column(name, *content.numeric()[field]);
  const data::Symbology::FieldClasses classes = data::Symbology::fieldClasses(content, field);
  Column::Values::Strings texts;
  texts.reserve(classes.of.size());
  // Each feature's class number is looked up in the class texts: with texts A, B and classes 1,
  // none, 0 the column reads B, no data, A. The empty cell holds the row's place, so that a second
  // column still lines up.
  for (const std::int64_t c : classes.of) {
    if (c == data::Symbology::FieldClasses::none) texts.emplace_back(std::nullopt);
    else texts.emplace_back(classes.texts[static_cast<std::size_t>(c)]);
  }
  return Column(name, std::move(texts));
}

}  // namespace

// Replaces choices that no longer fit and leaves valid ones alone. The order matters: the layer
// decides which fields exist, the kind decides which of them suit x, and y is picked with x
// already settled.
void ChartPage::resolveLayerChoices() {
  const Choice* choice = selectedChoice();
  if (!choice || !std::holds_alternative<LayerChoice>(*choice)) return;
  const auto candidates = vectorLayers(document);
  const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const auto& layer) { return layerID && layer->idText() == *layerID; });
  // A layer that has left the map, or was never chosen, gives way to the first vector layer, or to
  // no choice when the map has none.
  if (chosen == candidates.end()) {
    layerID = candidates.empty() ? std::nullopt : std::optional<std::string>(candidates.front()->idText());
  }
  std::shared_ptr<data::Layer> layer;
  for (const auto& c : candidates) {
    if (layerID && c->idText() == *layerID) layer = c;
  }
  if (!layer) return;
  const data::VectorData& content = *layer->vector();
  const FieldLists lists = fieldLists(content);
  const std::vector<std::string> xs = lists.x(content, kind);
  // A field can become unfit through a change of kind alone: a numeric field with fractions suits
  // a histogram but not a bar, and is then replaced by the first field offered.
  if (!xField || std::find(xs.begin(), xs.end(), *xField) == xs.end()) {
    xField = xs.empty() ? std::nullopt : std::optional<std::string>(xs.front());
  }
  // For the other kinds yField is left as it was, so it is still there when the user goes back to
  // a scatter or box.
  if (kind == "scatter" || kind == "box") {
    const auto& numeric = lists.numeric;
    if (!yField || std::find(numeric.begin(), numeric.end(), *yField) == numeric.end()) {
      yField.reset();
      for (const std::string& name : numeric) {
        // Prefers a y other than x, so that a fresh scatter does not draw a field against itself.
        // With numeric fields a, b and x set to a, y becomes b.
        if (name != xField) {
          yField = name;
          break;
        }
      }
      // When x is the only numeric field it has to serve as y too, since both kinds need a number
      // there.
      if (!yField && !numeric.empty()) yField = numeric.front();
    }
  }
}

// Builds the pop-ups for the layer choice and nothing for any other choice. It is not a plain
// read: resolving first may change layerID, xField and yField, and the selected positions below
// rely on that.
std::vector<Node> ChartPage::controls(const UI& ui) {
  std::vector<Node> out;
  const Choice* choice = selectedChoice();
  if (!choice || !std::holds_alternative<LayerChoice>(*choice)) return out;
  resolveLayerChoices();
  const Language language = Language::current();
  const auto candidates = vectorLayers(document);
  // These bare pointers are valid only while candidates holds the layers, so they must not be
  // captured by an action; the actions take ids instead.
  std::vector<const data::Layer*> offered;
  std::vector<std::string> ids;
  std::shared_ptr<data::Layer> layer;
  std::int64_t shown = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    offered.push_back(candidates[i].get());
    ids.push_back(candidates[i]->idText());
    if (layerID && ids.back() == *layerID) {
      layer = candidates[i];
      shown = static_cast<std::int64_t>(i);
    }
  }
  // The action carries its own copy of the ids, so a picked index means the entry the pop-up was
  // built with, even if the map's layers have changed since.
  out.push_back(ui.popup(layerTitlesApart(offered), shown, std::nullopt, true, std::nullopt,
                         weakly<std::int64_t>([ids](ChartPage& page, std::int64_t i) {
                           if (i < 0 || i >= static_cast<std::int64_t>(ids.size())) return;
                           page.layerID = ids[static_cast<std::size_t>(i)];
                           // Field names belong to the layer just left. Clearing them makes the
                           // next resolve start from the new layer's first suitable fields instead
                           // of keeping a field that happens to share a name.
                           page.xField.reset();
                           page.yField.reset();
                           page.chartlessRun.reset();
                           page.rebuildVariables(0);
                           page.render();
                         })));
  std::vector<std::string> kinds;
  std::int64_t kindShown = 0;
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    kinds.push_back(L(kKinds[i].label)(language));
    if (kind == kKinds[i].id) kindShown = static_cast<std::int64_t>(i);
  }
  // Unlike a change of layer, a change of kind keeps the fields; resolving then replaces only
  // those the new kind cannot use.
  out.push_back(ui.popup(kinds, kindShown, std::nullopt, true, std::nullopt,
                         weakly<std::int64_t>([](ChartPage& page, std::int64_t i) {
                           if (i < 0 || i >= static_cast<std::int64_t>(std::size(kKinds))) return;
                           page.kind = kKinds[static_cast<std::size_t>(i)].id;
                           page.chartlessRun.reset();
                           page.rebuildVariables(0);
                           page.render();
                         })));
  // Without a vector layer there are no fields to offer, so only the layer and kind pop-ups are
  // returned.
  if (!layer) return out;
  const data::VectorData& content = *layer->vector();
  const FieldLists lists = fieldLists(content);
  const std::map<std::string, std::string> codes = run::RunChart::layerFieldCodes(*layer);
  const std::vector<std::string> xs = lists.x(content, kind);
  out.push_back(ui.label("x", "body"));
  // The fields on offer depend on the layer and the kind, not on x or y, so picking a field only
  // needs a render.
  out.push_back(cut(ui, codes, xs, position(xs, xField), weakly<std::int64_t>([xs](ChartPage& page, std::int64_t i) {
                      if (i < 0 || i >= static_cast<std::int64_t>(xs.size())) return;
                      page.xField = xs[static_cast<std::size_t>(i)];
                      page.render();
                    })));
  if (kind == "scatter" || kind == "box") {
    const std::vector<std::string> ys = lists.numeric;
    out.push_back(ui.label("y", "body"));
    out.push_back(cut(ui, codes, ys, position(ys, yField), weakly<std::int64_t>([ys](ChartPage& page, std::int64_t i) {
                        if (i < 0 || i >= static_cast<std::int64_t>(ys.size())) return;
                        page.yField = ys[static_cast<std::size_t>(i)];
                        page.render();
                      })));
  }
  return out;
}

// Builds a field pop-up that shows each field's code. The tips run parallel to the items, one per
// name, and carry the full name only where the item shows something else.
Node ChartPage::cut(const UI& ui, const std::map<std::string, std::string>& codes,
                    const std::vector<std::string>& names, std::int64_t selected,
                    std::function<void(std::int64_t)> action) {
  std::vector<std::string> items;
  std::vector<std::optional<std::string>> tips;
  for (const std::string& name : names) {
    items.push_back(data::fieldCode(codes, name));
    tips.emplace_back(items.back() != name ? name : std::string());
  }
  return ui.popup(items, selected, tips, true, std::nullopt, std::move(action));
}

// The texts come in class order and hold no entry for features without a value, which is why a box
// chart's axis has no place for them.
std::vector<std::string> ChartPage::categoryOrder(const data::VectorData& content, std::size_t field) {
  return data::Symbology::fieldClasses(content, field).texts;
}

// Wraps the label in parentheses until no class is written the same: if both the label and its
// form in one pair are taken, the result has two pairs. Each round lengthens the key, so the loop
// ends. Chart building and row lookup both call this, so they agree on the key.
std::string ChartPage::missingCategory(const data::Symbology::FieldClasses& classes) {
  // Under the legend's name unless a class of the field is written so.
  std::string key(data::Symbology::missingLabel);
  while (std::find(classes.texts.begin(), classes.texts.end(), key) != classes.texts.end()) key = "(" + key + ")";
  return key;
}

// Returns the classes of the linked field, or null without a linked layer or with a field index
// out of range. The pointer leads into linkedClasses_, so it must not be kept across a later call,
// which may replace that value.
const data::Symbology::FieldClasses* ChartPage::linkClasses() const {
  if (!link || !link->layer) return nullptr;
  const auto content = link->layer->vector();
  if (!content || link->field >= content->fields().size()) return nullptr;
  const auto& kept = linkedClasses_;
  // The kept classes hold for one content serial, one feature count and one field; a difference in
  // any of them recomputes, since the class numbers are per feature row.
  if (!kept || kept->content != content->serial() || kept->features != content->features().size() ||
      kept->field != link->field) {
    linkedClasses_ = LinkedClasses{content->serial(), content->features().size(), link->field,
                                   data::Symbology::fieldClasses(*content, link->field)};
  }
  return &linkedClasses_->classes;
}

// Finds the feature rows behind a category, in rising order. With text A and classes 0, none, 0,
// category A gives rows 0 and 2, and the missing category gives row 1.
std::vector<std::size_t> ChartPage::categoryRows(const data::Symbology::FieldClasses& classes,
                                                 const std::string& category) {
  // This start value is also the answer for the missing category: the first branch replaces it for
  // a real class text, the second returns for an unknown category, and otherwise it stays and
  // matches the features without a class.
  std::int64_t wanted = data::Symbology::FieldClasses::none;
  if (const auto it = std::find(classes.texts.begin(), classes.texts.end(), category); it != classes.texts.end()) {
    wanted = static_cast<std::int64_t>(it - classes.texts.begin());
  } else if (classes.missing == 0 || category != missingCategory(classes)) {
    return {};
  }
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < classes.of.size(); ++row) {
    if (classes.of[row] == wanted) rows.push_back(row);
  }
  return rows;
}

// Explains why the chosen layer cannot give the chosen kind of chart, naming the layer. No message
// means either that the needed fields are there or that no layer is chosen, so it does not by
// itself promise a chart.
std::optional<toolkit::LocalizedText> ChartPage::layerChartGap() const {
  std::shared_ptr<data::Layer> layer;
  for (const auto& c : vectorLayers(document)) {
    if (layerID && c->idText() == *layerID) layer = c;
  }
  if (!layer) return std::nullopt;
  const data::VectorData& content = *layer->vector();
  const FieldLists lists = fieldLists(content);
  const toolkit::TextArguments named = {{"layer", layer->name()}};
  // A box groups and a bar counts by a field of categories; every kind but
  // the bar draws the numbers of a field.
  if (lists.x(content, kind).empty()) {
    if (kind == "box") return L("kestrowbridge.chartpage.a_box_plot_needs_a.b5c2e9", named);
    if (kind == "bar") return L("kestrowbridge.chartpage.a_bar_chart_needs_a.7a3f60", named);
    return L("kestrowbridge.chartpage.this_chart_needs_a_number.c18d54", named);
  }
  // A scatter takes x from the numeric list, so the check above has already caught it when that
  // list is empty. What is left here is a box that has categories but no number to draw.
  if ((kind == "scatter" || kind == "box") && lists.numeric.empty()) {
    return L("kestrowbridge.chartpage.this_chart_needs_a_number.c18d54", named);
  }
  return std::nullopt;
}

// Builds the chart from the current choices without correcting them: a missing layer or a name the
// layer no longer has gives no spec. Choices must therefore be resolved beforehand for a chart to
// appear.
std::optional<ChartSpec> ChartPage::layerSpec() const {
  if (!layerID) return std::nullopt;
  std::shared_ptr<data::Layer> layer;
  for (const auto& candidate : vectorLayers(document)) {
    if (candidate->idText() == *layerID) {
      layer = candidate;
      break;
    }
  }
  if (!layer || !xField) return std::nullopt;
  const data::VectorData& content = *layer->vector();
  const auto x = content.fieldIndex(*xField);
  if (!x) return std::nullopt;
  const auto yIndex = [&]() -> std::optional<std::size_t> { return yField ? content.fieldIndex(*yField) : std::nullopt; };

  std::optional<ChartSpec> spec;
  if (kind == "scatter") {
    const auto y = yIndex();
    if (!y) return std::nullopt;
    spec.emplace("scatter", charts::ChartSize::single,
                 ChartData({fieldColumn(content, *xField, *x, false), fieldColumn(content, *yField, *y, false)}),
                 std::vector<Series>{Series(Series::Mark::point, *xField, *yField)});
    spec->fit = charts::FitOptions(charts::FitOptions::Method::lm, true);
  } else if (kind == "box") {
    const auto y = yIndex();
    if (!y) return std::nullopt;
    // x is asked for as text, so a field of whole numbers groups by its values instead of being a
    // numeric column, and its cells match the class texts used as the axis order.
    spec.emplace("box", charts::ChartSize::single,
                 ChartData({fieldColumn(content, *xField, *x, true), fieldColumn(content, *yField, *y, false)}),
                 std::vector<Series>{Series(Series::Mark::box, *xField, *yField)});
    spec->x = Axis(std::nullopt, std::nullopt);
    spec->x->order = categoryOrder(content, *x);
    spec->x->categoryLabels = shownCategories(*spec->x->order, std::nullopt);
  } else if (kind == "bar") {
    // Every feature on one bar: those with no value on a bar of their own, last, as in the legend.
    const data::Symbology::FieldClasses classes = data::Symbology::fieldClasses(content, *x);
    std::vector<std::string> categories = classes.texts;
    std::optional<std::string> missing;
    // The key for features without a value is remembered in missing and added last in one step.
    // Its place at the end is what the counting below relies on.
    if (classes.missing > 0) categories.push_back(*(missing = missingCategory(classes)));
    std::vector<double> counts(categories.size(), 0.0);
    for (const std::int64_t c : classes.of) {
      // A feature without a class goes to the last slot, which is the missing category's because
      // such features make classes.missing positive. With texts A, B and classes 0, 1, none, 0 the
      // counts are 2, 1, 1.
      counts[c == data::Symbology::FieldClasses::none ? categories.size() - 1 : static_cast<std::size_t>(c)] += 1;
    }
    Column::Values::Strings labels(categories.begin(), categories.end());
    // The counts take a name the category field does not have, so a field
    // named "n" is not read as its own counts.
    std::string countName = "n";
    while (countName == *xField) countName += "_";
    spec.emplace("bar", charts::ChartSize::single,
                 ChartData({Column(*xField, std::move(labels)),
                            Column(countName, std::move(counts), L("morvex.chartpage.count.aeadd0"))}),
                 std::vector<Series>{Series(Series::Mark::bar, *xField, countName)});
    spec->x = Axis(std::nullopt, std::nullopt);
    spec->x->categoryLabels = shownCategories(categories, missing);
    // The categories are moved away here, so the column labels and the shown names have to be made
    // from them before this point.
    spec->x->order = std::move(categories);
    spec->y = Axis(L("morvex.chartpage.count.aeadd0"), std::nullopt);
    spec->y->counts = true;
    spec->y->zero = true;
  } else {
    spec.emplace("histogram", charts::ChartSize::single, ChartData({fieldColumn(content, *xField, *x, false)}),
                 std::vector<Series>{Series(std::nullopt, *xField)});
  }
  spec->palette = charts::PaletteRef("Set2");
  spec->title = toolkit::LocalizedText(layer->name(), layer->name());
  // Its fields are named as the forms and the pop-ups name them, decided over
  // every field of the layer, not over the few the chart draws.
  spec->fieldCodes = run::RunChart::layerFieldCodes(*layer);
  return spec;
}

// Tells whether the map still matches the marks of an earlier search, layer by layer in the same
// order. Order counts because the stored answer is a pair of indices, which would point elsewhere
// after a reorder.
bool ChartPage::sameMap(const std::vector<LinkSearch::Mark>& marks) const {
  const auto& layers = document.layers();
  if (layers.size() != marks.size()) return false;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const data::Layer& layer = *layers[i];
    const LinkSearch::Mark& mark = marks[i];
    // Held weakly, a layer keeps its place in the memory: another layer
    // cannot take its address while the mark lives.
    if (mark.layer.owner_before(layers[i]) || layers[i].owner_before(mark.layer)) return false;
    const auto* content = std::get_if<std::shared_ptr<data::VectorData>>(&layer.content());
    // A layer without vector content has no serial, which matches a mark that also has none; a
    // layer that gained or lost its vector content differs.
    const std::optional<std::uint64_t> serial =
        content && *content ? std::optional<std::uint64_t>((*content)->serial()) : std::nullopt;
    if (serial != mark.content) return false;
    // The run a layer derives from takes part because findLink tries the layers of the chart's own
    // run first, so a change there can change the answer.
    if (layer.derived.has_value() != mark.run.has_value() || (layer.derived && layer.derived->run != *mark.run)) {
      return false;
    }
  }
  return true;
}

// An explicit axis order wins, even over what the data holds. Otherwise the distinct texts are
// taken in order of first appearance, so B, A, no data, B gives B, A. A column without texts and
// without an order gives an empty list.
std::vector<std::string> ChartPage::axisCategories(const std::optional<charts::Axis>& axis, const Column& data) {
  if (axis && axis->order) return *axis->order;
  std::vector<std::string> categories;
  if (const auto* texts = data.strings()) {
    std::unordered_set<std::string> seen;
    for (const auto& t : *texts) {
      if (t && seen.insert(*t).second) categories.push_back(*t);
    }
  }
  return categories;
}

// Gives the categories of the shown chart's first series, for bar and box charts only. The link
// has no layer yet, and its field number 0 means nothing until linkTarget supplies one.
std::optional<ChartPage::Link> ChartPage::ownCategories() const {
  if (!spec || spec->series.empty() || !spec->series[0].x) return std::nullopt;
  const std::string& column = *spec->series[0].x;
  const Column* data = spec->data.column(column);
  if (!data || (spec->kind != "bar" && spec->kind != "box")) return std::nullopt;
  std::vector<std::string> categories = axisCategories(spec->x, *data);
  if (categories.empty()) return std::nullopt;
  return Link{std::move(categories), nullptr, 0, column};
}

// Finds the map layer and field that the chart's categories stand for, or nothing when the chart
// has no categories or no field matches.
std::optional<ChartPage::Link> ChartPage::linkTarget() const {
  const std::optional<Link> own = ownCategories();
  if (!own) return std::nullopt;
  const std::string& column = own->column;
  const std::vector<std::string>& categories = own->categories;

  // The same question of the same map finds what it found before; a long map
  // is then walked once, for its marks, not field by field.
  const std::optional<Single> one = single();
  std::optional<std::string> run;
  if (one) run = one->run;
  std::optional<std::pair<std::string, std::string>> chosen;
  // The chosen layer and field steer the search only when no single run is given, so only then are
  // they part of the question that is compared.
  if (!one && layerID && xField) chosen.emplace(*layerID, *xField);
  // Only indices are stored, so the layer is fetched from the document anew each time. That is
  // valid only when the map is the one searched, as sameMap or a fresh search ensures.
  const auto linked = [&](const std::optional<std::pair<std::size_t, std::size_t>>& found) -> std::optional<Link> {
    if (!found) return std::nullopt;
    return Link{categories, document.layers()[found->first], found->second, column};
  };
  // A search that found nothing is kept as well, so a chart with no counterpart on the map does
  // not cause the whole search to run again.
  if (linkSearch_ && linkSearch_->categories == categories && linkSearch_->column == column && linkSearch_->run == run &&
      linkSearch_->chosen == chosen && sameMap(linkSearch_->map)) {
    return linked(linkSearch_->found);
  }
  LinkSearch search;
  search.map.reserve(document.layers().size());
  for (const auto& layer : document.layers()) {
    const auto content = layer->vector();
    search.map.push_back({layer, content ? std::optional<std::uint64_t>(content->serial()) : std::nullopt,
                          layer->derived ? std::optional<std::string>(layer->derived->run) : std::nullopt});
  }
  // The run is passed from one, not from the local copy, which is moved into the stored search
  // just below.
  search.found = findLink(categories, one ? &one->run : nullptr);
  search.categories = categories;
  search.column = column;
  search.run = std::move(run);
  search.chosen = std::move(chosen);
  linkSearch_ = std::move(search);
  return linked(linkSearch_->found);
}

// Returns the layer's index in document.layers() and the field's index. The chosen layer and field
// are taken at once, without comparing texts; otherwise the first field wins whose non-empty texts
// are all categories and cover at least half of them.
std::optional<std::pair<std::size_t, std::size_t>> ChartPage::findLink(const std::vector<std::string>& categories,
                                                                      const std::string* run) const {
  const std::unordered_set<std::string> known(categories.begin(), categories.end());
  // One bit per category hash: most fields' first texts miss every bit, and
  // are told apart without a lookup of their text.
  std::uint64_t bits = 0;
  // The low six bits of a hash pick one of 64 bits. A clear bit proves a text is no category,
  // while a set bit may be a collision and still needs the lookup in known. The cached hashes must
  // come from the same hash function.
  for (const std::string& c : categories) bits |= std::uint64_t{1} << (std::hash<std::string_view>()(c) & 63);

  // The vector layers by their place on the map.
  const auto& layers = document.layers();
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i]->vector()) candidates.push_back(i);
  }
  if (run) {
    // Layers of the run come first, each group keeping its map order. The others stay in the list,
    // so a run without a matching layer can still link to one of them.
    std::stable_partition(candidates.begin(), candidates.end(), [&](std::size_t i) {
      return layers[i]->derived && layers[i]->derived->run == *run;
    });
  } else if (layerID && xField) {
    for (const std::size_t i : candidates) {
      if (layers[i]->idText() != *layerID) continue;
      if (const auto field = layers[i]->vector()->fieldIndex(*xField)) return std::pair(i, *field);
      // The chosen layer is there but lacks the field, so looking further for its id is pointless
      // and the general search takes over.
      break;
    }
  }
  // Most fields fail on their first text; a long map asks every field of
  // every layer on each search, so those first texts are kept per content.
  if (firstTexts_.size() > 2 * candidates.size() + 16) firstTexts_.clear();
  for (const std::size_t i : candidates) {
    const data::VectorData& content = *layers[i]->vector();
    auto [cached, added] = firstTexts_.try_emplace(content.serial());
    FirstTexts& firsts = cached->second;
    // An entry is filled once, when its serial is first met. A field whose texts are all empty
    // keeps no first text and is passed over below.
    if (added) {
      firsts.texts.resize(content.fields().size());
      firsts.hashes.resize(content.fields().size());
      for (std::size_t field = 0; field < content.fields().size(); ++field) {
        for (std::size_t row = 0; row < content.features().size(); ++row) {
          if (std::string text = content.text(row, field); !text.empty()) {
            firsts.hashes[field] = std::hash<std::string_view>()(text);
            firsts.texts[field] = std::move(text);
            break;
          }
        }
      }
    }
    for (std::size_t field = 0; field < content.fields().size(); ++field) {
      const std::optional<std::string>& first = firsts.texts[field];
      if (!first || !(bits >> (firsts.hashes[field] & 63) & 1) || !known.contains(*first)) continue;
      std::unordered_set<std::string> texts;
      bool outside = false;
      // Reading stops at the first text that is not a category, since one such text already rules
      // the field out. Empty texts neither match nor count against it.
      for (std::size_t row = 0; row < content.features().size() && !outside; ++row) {
        std::string text = content.text(row, field);
        if (text.empty()) continue;
        if (!known.contains(text)) outside = true;
        texts.insert(std::move(text));
      }
      // Requires the field to cover half the categories, so a field with one or two common values
      // does not claim a large chart: for 5 categories, 3 distinct texts pass and 2 do not.
      if (!outside && !texts.empty() && texts.size() * 2 >= categories.size()) return std::pair(i, field);
    }
  }
  return std::nullopt;
}

// Gives a bar chart the palette of the linked map layer, with the levels in the map's class order.
// Nothing is returned unless the chart is a single unfaceted series over the linked column,
// ungrouped or grouped by that same column.
std::optional<charts::PaletteRef> ChartPage::mapPaletteOf(const std::optional<ChartSpec>& spec, const Link& link) {
  if (!spec || spec->kind != "bar" || spec->facet || spec->series.size() != 1) return std::nullopt;
  const Series& series = spec->series[0];
  if (series.x != link.column || (series.group && series.group != series.x)) return std::nullopt;
  if (!link.layer) return std::nullopt;
  const auto content = link.layer->vector();
  if (!content || link.field >= content->fields().size()) return std::nullopt;
  const data::LayerStyle& style = link.layer->style();
  // The map must colour by categories of the very field the chart is linked to; colours given for
  // another field would say nothing about these bars.
  if (style.renderer != data::LayerStyle::Renderer::categories || style.field != content->fields()[link.field].name) {
    return std::nullopt;
  }
  const auto& classOf = link.layer->rendering().classOf;
  const std::size_t features = content->features().size();
  // Class numbers are read row by row beside the features, so a list of another length cannot be
  // matched to them.
  if (!classOf || classOf->size() != features) return std::nullopt;
  std::int64_t top = -1;
  for (const auto& c : *classOf) {
    if (!c) continue;
    // A class beyond the feature count cannot have a feature of its own.
    if (*c < 0 || *c >= static_cast<std::int64_t>(features)) return std::nullopt;
    top = std::max(top, *c);
  }
  // Classes count from 0, so 2, 0, none, 1 gives a top of 2 and three classes. When no feature has
  // a class, top stays -1 and there is no palette to give.
  const std::size_t k = static_cast<std::size_t>(top + 1);
  if (k < 1) return std::nullopt;
  std::vector<std::optional<std::string>> labels(k);
  for (std::size_t row = 0; row < features; ++row) {
    const auto& c = (*classOf)[row];
    // The first feature of a class supplies its text.
    if (c && !labels[static_cast<std::size_t>(*c)]) labels[static_cast<std::size_t>(*c)] = content->text(row, link.field);
  }
  std::vector<std::string> levels;
  for (auto& label : labels) {
    // Levels are matched to classes by position, so a gap cannot be skipped: with only classes 0
    // and 2 in use, class 1 has no text and the whole palette is given up.
    if (!label) return std::nullopt;
    levels.push_back(std::move(*label));
  }
  const auto scheme = data::BrewerPalette::named(style.palette);
  // For a palette name without a known scheme the class count stands in, so the last argument
  // stays unset. It is set only when there are more classes than the scheme's maximum, such as 10
  // classes against 8.
  const std::int64_t colours = scheme ? scheme->maxClasses() : static_cast<std::int64_t>(k);
  return charts::PaletteRef(style.palette, std::nullopt, style.reverse ? std::optional<bool>(true) : std::nullopt,
                            std::move(levels), std::nullopt,
                            colours < static_cast<std::int64_t>(k) ? std::optional<bool>(true) : std::nullopt);
}

}  // namespace kestrow::app
