// The colour controls of the style editor: the palette rows with their
// swatches, the colour popups with their two colour lists, and the palette
// that suits a renderer and a field.

#include <algorithm>
#include <set>
#include <utility>

#include "app/bridge.h"
#include "app/style_editor.h"
#include "charts/brewer_palettes.h"
#include "charts/chart_palette.h"
#include "data/symbology.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

using charts::BrewerPalette;
using data::Layer;
using data::LayerStyle;
using data::RGB;
using toolkit::L;

namespace {

using Category = BrewerPalette::Category;

// The keys of classes are class counts in ascending order, so the last key is the largest count. A
// palette without classes gives 0.
std::int64_t largestCount(const BrewerPalette& palette) {
  return palette.classes.empty() ? 0 : palette.classes.rbegin()->first;
}

// The scheme's colours for min(its largest count, at most) classes.
std::vector<RGB> schemeColors(const BrewerPalette& palette, std::int64_t atMost) {
  std::vector<RGB> colors;
  if (palette.classes.empty()) return colors;
  // upper_bound finds the first count above the limit, and one step back gives the largest count
  // within it: a 12-colour palette asked for 9 lands on its 9-class entry. When even the smallest
  // count exceeds the limit, the iterator stays on that entry, so the result can hold more colours
  // than asked for.
  auto it = palette.classes.upper_bound(std::min(largestCount(palette), atMost));
  if (it != palette.classes.begin()) --it;
  for (const std::string& hex : it->second) colors.push_back(RGB::fromHex(hex));
  return colors;
}

// Names must match exactly. The result points into the palette list itself and is null for an
// unknown name, which both callers turn into missing choices rather than an error.
const BrewerPalette* scheme(std::string_view name) {
  for (const BrewerPalette& p : charts::brewerPalettes()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::vector<StyleEditor::ColorChoice> choicesOf(std::string_view name, const std::string& prefix) {
  std::vector<StyleEditor::ColorChoice> choices;
  const BrewerPalette* palette = scheme(name);
  if (!palette) return choices;
  const std::vector<RGB> colors = schemeColors(*palette, largestCount(*palette));
  for (std::size_t i = 0; i < colors.size(); ++i) choices.push_back({prefix + std::to_string(i + 1), colors[i]});
  return choices;
}

}  // namespace

const std::vector<StyleEditor::ColorChoice>& StyleEditor::fillChoices() {
  static const std::vector<ColorChoice> choices = [] {
    std::vector<ColorChoice> all;
    // The order of the names fixes each colour's position in the popup. The labels hold palette
    // names and numbers but no translated text, so the list can be kept when the interface
    // language changes.
    for (const char* name : {"Set2", "Paired", "Dark2", "Set1"}) {
      for (ColorChoice& c : choicesOf(name, std::string(name) + " ")) all.push_back(std::move(c));
    }
    return all;
  }();
  return choices;
}

std::vector<StyleEditor::ColorChoice> StyleEditor::outlineChoices() {
  std::vector<ColorChoice> choices{{L("morvex.styleeditor.white.a7aacd").text(), RGB{1, 1, 1}}};
  const BrewerPalette* greys = scheme("Greys");
  if (greys) {
    const std::vector<RGB> colors = schemeColors(*greys, 9);
    for (std::size_t i = 0; i < colors.size(); ++i) choices.push_back({"Greys " + std::to_string(i + 1), colors[i]});
  }
  return choices;
}

// Without a field, or with one the data lacks, the style stays as it is. Otherwise a palette
// marked paletteChosen is kept where it serves the renderer, and any other is replaced by the
// default with the mark cleared, so the next field change may replace it again.
void StyleEditor::fitPalette(LayerStyle& style, const data::VectorData& data) {
  const std::optional<Category> category = charts::ChartPalette::category(style.palette);
  if (!style.field) return;
  const auto index = data.fieldIndex(*style.field);
  if (!index) return;
  if (style.renderer == LayerStyle::Renderer::categories) {
    std::set<std::string> distinct;
    for (std::string& value : data.column(*index)) {
      // Empty texts are not counted as a category: eight names plus empty cells still count as 8.
      if (!value.empty()) distinct.insert(std::move(value));
    }
    const auto count = static_cast<std::int64_t>(distinct.size());
    // A chosen qualitative palette needs a colour per value only up to 12 values. With 10 values a
    // chosen Set2, which has 8 colours, is replaced; with 13 it is kept.
    if (style.paletteChosen && category == Category::qualitative &&
        (count > 12 || charts::ChartPalette::maxClasses(style.palette) >= count)) {
      return;
    }
    style.palette = data::Symbology::defaultPalette(std::nullopt, count);
    style.paletteChosen = false;
    return;
  }
  if (style.paletteChosen && (category == Category::sequential || category == Category::diverging)) return;
  // The program's palette suits the field now shown: diverging only where
  // the field crosses its midpoint (0 unless one is set).
  std::optional<std::vector<double>> numeric = *index < data.numeric().size() ? data.numeric()[*index] : std::nullopt;
  // defaultPalette judges the crossing at zero, so the values are shifted first: 10 to 30 around a
  // midpoint of 20 become -10 to 10. The shift works on a copy, leaving the layer's numbers alone.
  if (numeric && style.midpoint) {
    for (double& v : *numeric) v -= *style.midpoint;
  }
  style.palette = data::Symbology::defaultPalette(numeric, 0);
  style.paletteChosen = false;
}

void StyleEditor::palettePopups(const LayerStyle& style) {
  const bool qualitativeFirst =
      style.renderer == LayerStyle::Renderer::categories || style.renderer == LayerStyle::Renderer::classified;
  std::vector<Category> categories;
  if (qualitativeFirst) categories.push_back(Category::qualitative);
  categories.push_back(Category::sequential);
  categories.push_back(Category::diverging);

  std::vector<std::string> names;
  Node swatches = Node::array();
  for (Category category : categories) {
    std::vector<const BrewerPalette*> offered;
    for (const BrewerPalette& p : charts::brewerPalettes()) {
      if (p.category == category) offered.push_back(&p);
    }
    // std::string compares bytes, which for UTF-8 is code-point order.
    std::stable_sort(offered.begin(), offered.end(), [](const BrewerPalette* a, const BrewerPalette* b) {
      // Colour-blind-safe palettes lead within their category; the names decide between palettes
      // that are equal in this respect.
      if (a->colorblind != b->colorblind) return a->colorblind;
      return a->name < b->name;
    });
    for (const BrewerPalette* p : offered) {
      names.push_back(p->name);
      Node row = Node::array();
      // The colours keep the palette's own order even when the style reverses them.
      for (const RGB& c : schemeColors(*p, 9)) row.push_back(Bridge::hexString(c));
      swatches.push_back(std::move(row));
    }
  }
  // A palette outside the offered categories, such as Set2 under graduated classes, shows item 0
  // selected while the style keeps its own palette.
  std::int64_t selected = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == style.palette) {
      selected = static_cast<std::int64_t>(i);
      break;
    }
  }
  // The action owns a copy of the names because it runs after this function has returned. Setting
  // paletteChosen is what lets fitPalette tell the user's pick from a default.
  Node node = popup(names, selected, {}, editWith<std::int64_t>([names](LayerStyle& s, Layer&, std::int64_t index) {
                      s.palette = names[static_cast<std::size_t>(index)];
                      s.paletteChosen = true;
                    }));
  node["swatches"] = std::move(swatches);
  add(L("morvex.styleeditor.palette.dcb39d").text(), std::move(node));
  add("", ui->checkbox(L("morvex.styleeditor.reverse_colours.36027d").text(), style.reverse, std::nullopt, true,
                       editWith<bool>([](LayerStyle& s, Layer&, bool on) { s.reverse = on; })));
}

// Items, values and swatches grow together, so one index addresses all three. The optional first
// item stands for no colour: it carries an empty value and an empty swatch row, and shifts the
// colours down by one.
Node StyleEditor::colorPopup(const std::vector<ColorChoice>& choices, const std::optional<RGB>& current,
                             const std::optional<std::string>& none,
                             std::function<void(std::optional<RGB>)> action) {
  std::vector<std::string> items;
  std::vector<std::optional<RGB>> values;
  Node swatches = Node::array();
  if (none) {
    items.push_back(*none);
    values.emplace_back();
    swatches.push_back(Node::array());
  }
  for (const ColorChoice& c : choices) {
    items.push_back(c.text);
    values.emplace_back(c.color);
    swatches.push_back(Node::array({Bridge::hexString(c.color)}));
  }
  // The first match wins, and a colour that equals none of the choices shows item 0 without
  // changing the style.
  std::int64_t selected = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Exact fractions: white among the greys is a choice of its own.
    if (values[i].has_value() == current.has_value() && (!current || *values[i] == *current)) {
      selected = static_cast<std::int64_t>(i);
      break;
    }
  }
  Node node = popup(items, selected, {}, [values, action = std::move(action)](std::int64_t index) {
    action(values[static_cast<std::size_t>(index)]);
  });
  node["swatches"] = std::move(swatches);
  return node;
}

}  // namespace kestrow::app
