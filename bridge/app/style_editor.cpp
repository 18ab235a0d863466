/*
 * Builds the rows that edit the drawing style of one layer and carries the user's edits back to
 * that layer. `show` sets the layer, `describe` turns its current style into controls, and the
 * actions made by `edit` and `editWith` copy the current style, change the copy and pass it to
 * `apply`. `apply` computes and installs the result, or parks the style in `pending` while a
 * graduated style still lacks its field; `current` prefers that parked style, so the next rows and
 * edits build on it. Opacity alone goes straight to the layer, since it needs no computing.
 * Actions hold the editor weakly and look up its layer when they run, so a control that outlives
 * the editor does nothing.
 */
#include "app/style_editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <exception>
#include <utility>

#include "app/attribute_table.h"
#include "app/breaks_progress.h"
#include "app/bridge.h"
#include "app/inspector.h"
#include "app/layer_titles.h"
#include "app/tool_panel.h"
#include "charts/chart_palette.h"
#include "charts/classify.h"
#include "data/field_codes.h"
#include "run/run_chart.h"
#include "data/symbology.h"
#include "toolkit/cancellation.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

using data::GeometryKind;
using data::Layer;
using data::LayerStyle;
using data::RasterData;
using data::RGB;
using data::Symbology;
using data::VectorData;
using toolkit::L;

namespace {

std::string text(std::string key, const toolkit::TextArguments& arguments = {}) {
  return L(std::move(key), arguments).text();
}

// Formats without a fixed count of decimals: the style's own `decimals` setting does not reach the
// numbers shown in the controls.
std::string autoText(double x) { return Symbology::fmt(x, std::nullopt); }

// The popups use this to find the item to select, so their items must stand in the same order as
// the array. A value the array does not hold gives 0, the first item.
template <typename E, std::size_t N>
std::int64_t indexOf(const std::array<E, N>& all, E value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (all[i] == value) return static_cast<std::int64_t>(i);
  }
  return 0;
}

// The size is checked first because the index comes from the field list, and a missing column must
// read as "no numbers" rather than be indexed.
bool hasNumbers(const VectorData& data, std::size_t field) {
  return field < data.numeric().size() && data.numeric()[field].has_value();
}

std::optional<std::string> firstNumericField(const VectorData& data) {
  for (std::size_t i = 0; i < data.fields().size(); ++i) {
    if (hasNumbers(data, i)) return data.fields()[i].name;
  }
  return std::nullopt;
}

// The equal-interval breaks of a field's numbers; none when it has no
// numbers or they cannot be classified.
std::vector<double> equalBreaks(const VectorData& data, const std::optional<std::string>& field,
                                std::int64_t classes) {
  if (!field) return {};
  const auto index = data.fieldIndex(*field);
  if (!index || !hasNumbers(data, *index)) return {};
  // A control's change runs before `apply` enters its own try block, so an exception let out here
  // would leave the action instead of ending as a status text. The empty list stands for "no
  // breaks" in its place.
  try {
    return charts::Classify::breaks(*data.numeric()[*index], classes, charts::Classify::Method::equal);
  } catch (const std::exception&) {
    return {};
  }
}

// The stored radius as the spin's whole number: a radius that is no number
// or lies outside the spin's range never reaches an integer conversion.
std::int64_t spinRadius(double radius) {
  // Written as a negated comparison so that NaN, for which `>=` is false, also ends at 1.
  // Examples: 0.4 gives 1, 7.9 gives 7 and 12.5 gives 12.
  if (!(radius >= 1)) return 1;
  if (radius >= 12) return 12;
  return static_cast<std::int64_t>(std::trunc(radius));
}

// Graduated classes are left without a field until the user chooses one:
// natural breaks of a large layer take long, and the first numeric field is
// seldom the one wanted.
void repairField(LayerStyle& style, const VectorData& data) {
  // Called after the renderer was switched, to make the field suit the new one. Coming from
  // categories on a text field, a colour ramp gets the first numeric field, while graduated
  // classes end with no field and wait for a choice.
  const bool categories = style.renderer == LayerStyle::Renderer::categories;
  if (style.field && !categories) {
    const auto index = data.fieldIndex(*style.field);
    // A field that is known but holds no numbers is dropped and replaced below. A name the data
    // does not know is kept as it is; for graduated classes `awaitsField` then treats it as not
    // chosen.
    if (index && !hasNumbers(data, *index)) style.field.reset();
    else return;
  } else if (style.field) {
    // Categories can be made of any field, so one already chosen stays.
    return;
  }
  // Reached only with no field set. A layer without fields leaves it empty.
  if (categories) {
    style.field = data.fields().empty() ? std::nullopt : std::optional<std::string>(data.fields().front().name);
  } else if (style.renderer != LayerStyle::Renderer::graduated) {
    style.field = firstNumericField(data);
  }
}

// A graduated style whose field is not yet chosen, on a layer that has
// fields to choose from: it waits in the panel and nothing is computed.
bool awaitsField(const LayerStyle& style, const Layer& layer) {
  // A layer with no eligible field does not wait, since there would be nothing to choose; its
  // style goes on to be computed. A field that is set but not eligible counts as not chosen.
  if (style.renderer != LayerStyle::Renderer::graduated) return false;
  const auto vector = layer.vector();
  if (!vector) return false;
  const std::vector<std::string> eligible = StyleEditor::eligibleFields(style.renderer, *vector);
  if (eligible.empty()) return false;
  return !style.field || std::find(eligible.begin(), eligible.end(), *style.field) == eligible.end();
}

}  // namespace

std::shared_ptr<StyleEditor> StyleEditor::make(data::MapDocument& document) {
  // The actions rely on `weak_from_this`, which yields an empty pointer for an object no
  // `shared_ptr` owns. An editor made any other way would show controls that do nothing.
  return std::make_shared<StyleEditor>(Key{}, document);
}

void StyleEditor::show(std::shared_ptr<Layer> shown) {
  // Showing the same layer again keeps its status text and parked style, so a refresh does not
  // lose a half-made choice. Another layer must not inherit either, as `current` would offer the
  // parked style for it.
  if (!layer || layer != shown) {
    statusText.clear();
    pending.reset();
  }
  layer = std::move(shown);
}

// Needs a layer when nothing is parked; callers check for one first.
LayerStyle StyleEditor::current() const { return pending ? *pending : layer->style(); }

// Starts afresh at every call and returns no rows without a layer. The row helpers append to
// `view` and draw on the builder stored in `ui` here, so they are meant to run from within this
// call.
std::vector<Node> StyleEditor::describe(const UI& builder) {
  ui.reset();
  ui.emplace(builder);
  view.clear();
  if (!layer) return view;
  const LayerStyle style = current();
  if (auto raster = layer->raster()) {
    // A composite takes its colours from its own bands, so it gets no renderer or palette rows,
    // and `commonRows` stops after the opacity.
    if (raster->isRGB) {
      note(text("morvex.styleeditor.rgb_composite_shown_with_its.9cbd06"));
      commonRows(style, true);
    } else {
      rasterRows(style);
      commonRows(style, false);
    }
  } else if (auto vector = layer->vector()) {
    vectorRows(style, *vector);
    commonRows(style, false);
  }
  // The status row comes last and is added even when its text is empty.
  view.push_back(ui->label(statusText, statusStyle, false, std::nullopt, "style-status"));
  return view;
}

void StyleEditor::apply(const LayerStyle& style, const std::shared_ptr<Layer>& target) {
  // Checked before anything is computed or the layer touched: the map keeps the rendering it has
  // while the panel shows the parked style.
  if (awaitsField(style, *target)) {
    pending = style;
    statusText = L("morvex.styleeditor.choose_the_field_whose_values.5d2e71");
    statusStyle = "note";
    return;
  }
  // Natural breaks over a large layer take long: the host sees their progress
  // and its stop answer cancels them, leaving the layer as it was.
  const Symbology::Cancelled cancelled = breaksProgress(*target, style);
  // Computing comes before installing, so a cancellation or an error thrown by it reaches the
  // handlers with the layer still unchanged. The parked style is cleared only at the end: after a
  // failure an earlier parked style is still there to be edited, and without one the panel falls
  // back to the layer's own style.
  try {
    const Symbology::Result result = Symbology::compute(target->content(), style, cancelled);
    Symbology::install(result, *target);
    document.styleDidChange(target);
    statusText.clear();
    pending.reset();
  } catch (const toolkit::CancellationError&) {
    statusText = L("morvex.styleeditor.the_class_breaks_were_cancelled.8d41f0");
  } catch (const std::exception& error) {
    statusText = describedError(error);
    statusStyle = "red";
  }
}

// Names keep the order of the data's fields. The field popup turns a chosen index back into a name
// through this list, so its items must be built from the same one.
std::vector<std::string> StyleEditor::eligibleFields(LayerStyle::Renderer renderer, const VectorData& data) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < data.fields().size(); ++i) {
    if (renderer == LayerStyle::Renderer::categories || hasNumbers(data, i)) names.push_back(data.fields()[i].name);
  }
  return names;
}

// Example: with `shown` {"0.3333", "0.6667"} and `stored` {0.33333333, 0.66666667}, typing
// "0.3333, 0.7" gives {0.33333333, 0.7}. The first break keeps its full precision and the second
// is read as typed. A piece that is no number is left out.
std::vector<double> StyleEditor::readBreaks(std::string_view text, const std::vector<std::string>& shown,
                                            const std::vector<double>& stored) {
  std::vector<double> breaks;
  std::size_t position = 0;
  std::size_t start = 0;
  const auto piece = [&](std::string_view p) {
    // A comma followed by a space yields an empty piece between them. It returns before `position`
    // is raised, so places count numbers and not separators.
    if (p.empty()) return;
    const std::size_t at = position++;
    // The shown texts are rounded to four digits: one the user left alone
    // keeps the break it stands for, preferably the one at its own place.
    std::optional<std::size_t> match;
    // The own place goes first because two breaks can look alike: 0.12346 and 0.12354 may both
    // show as "0.1235". Left untouched, each must return its own value, not the first one twice.
    if (at < shown.size() && at < stored.size() && shown[at] == p) {
      match = at;
    } else {
      // Deleting or inserting a number shifts the later ones. With "1", "2", "3" shown and "2, 3"
      // typed, "2" now stands at place 0 and is found again at place 1.
      for (std::size_t i = 0; i < shown.size() && i < stored.size(); ++i) {
        if (shown[i] == p) {
          match = i;
          break;
        }
      }
    }
    if (match) {
      breaks.push_back(stored[*match]);
    } else if (auto number = ToolPanel::decimal(p)) {
      breaks.push_back(*number);
    }
  };
  // Runs one step past the last character so that the final piece is closed without a trailing
  // separator. The size test must come first, as it keeps `text[i]` from being read there.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == ' ' || text[i] == '\n') {
      piece(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return breaks;
}

void StyleEditor::add(const std::string& label, Node control) { view.push_back(UI::field(label, std::move(control))); }

void StyleEditor::note(const std::string& noteText) {
  Node n = Node::object();
  n["k"] = "label";
  n["text"] = noteText;
  n["style"] = "note";
  view.push_back(std::move(n));
}

Node StyleEditor::popup(const std::vector<std::string>& items, std::int64_t selected,
                        const std::vector<std::optional<std::string>>& tips, std::function<void(std::int64_t)> action) {
  std::optional<std::vector<std::optional<std::string>>> tipList;
  // No tips at all are passed on as an absent list, not as an empty one.
  if (!tips.empty()) tipList = tips;
  // The builder's popup ignores an index outside the items, negative ones too.
  return ui->popup(items, selected, tipList, true, std::nullopt, std::move(action));
}

Node StyleEditor::number(double value, std::function<void(double)> action) {
  return ui->text(autoText(value), 52.0, std::nullopt, std::nullopt, false,
                  [action = std::move(action)](const std::string& typed) {
                    // Text that is no number never reaches the action, so the style stays as it
                    // was and nothing is recomputed.
                    if (auto x = ToolPanel::decimal(typed)) action(*x);
                  });
}

// The layer and style are read when the action runs, not when the row was built, so edits made one
// after another from the same rows add up. `target` keeps that layer alive and fixed through the
// change and the computing, even if the editor is given another one meanwhile.
std::function<void()> StyleEditor::edit(Change change) {
  return [self = weak_from_this(), change = std::move(change)] {
    auto editor = self.lock();
    if (!editor || !editor->layer) return;
    const std::shared_ptr<Layer> target = editor->layer;
    LayerStyle style = editor->current();
    change(style, *target);
    editor->apply(style, target);
  };
}

// Works as `edit` does, with the control's new value handed to the change as its last argument.
template <typename T>
std::function<void(T)> StyleEditor::editWith(std::function<void(LayerStyle&, Layer&, T)> change) {
  return [self = weak_from_this(), change = std::move(change)](T value) {
    auto editor = self.lock();
    if (!editor || !editor->layer) return;
    const std::shared_ptr<Layer> target = editor->layer;
    LayerStyle style = editor->current();
    change(style, *target, std::move(value));
    editor->apply(style, target);
  };
}

std::vector<double> StyleEditor::startingBreaks(const LayerStyle& style, const VectorData& data,
                                                bool sameField) const {
  if (sameField) {
    // Breaks set by hand earlier win over those of the current rendering. The latter let a switch
    // from natural breaks to manual start with the numbers already on the map. Equal intervals are
    // the last resort, and the only source for a different field.
    if (!style.manualBreaks.empty()) return style.manualBreaks;
    if (layer) {
      const auto& breaks = layer->rendering().breaks;
      if (breaks && !breaks->empty()) return *breaks;
    }
  }
  return equalBreaks(data, style.field, style.classes);
}

void StyleEditor::rasterRows(const LayerStyle& style) {
  using R = LayerStyle::Renderer;
  add(text("morvex.styleeditor.renderer.602716"),
      popup({text("morvex.styleeditor.colour_ramp.a93582"), text("morvex.styleeditor.classified.1a620f")},
            style.renderer == R::classified ? 1 : 0, {},
            editWith<std::int64_t>([](LayerStyle& s, Layer&, std::int64_t index) {
              s.renderer = index == 1 ? R::classified : R::ramp;
              // A ramp needs a palette that runs in an order, classes one of distinct colours. The
              // palette changes only when it is of the wrong kind: "Set2" becomes "YlGnBu" on
              // switching to a ramp, while a fitting choice is kept.
              const auto category = charts::ChartPalette::category(s.palette);
              const bool qualitative = category == charts::ChartPalette::Category::qualitative;
              if (s.renderer == R::ramp && qualitative) s.palette = "YlGnBu";
              if (s.renderer == R::classified && !qualitative) s.palette = "Set2";
            })));
  if (style.renderer == R::ramp) {
    using S = LayerStyle::Stretch;
    add(text("morvex.inspector.stretch.d2b513"),
        popup({text("morvex.styleeditor.minimum_maximum.17af9f"), text("morvex.styleeditor.percent_clip.91f560"),
               text("morvex.styleeditor.mean_sd.4cd44e")},
              indexOf(LayerStyle::allStretches, style.stretch), {},
              editWith<std::int64_t>([](LayerStyle& s, Layer&, std::int64_t index) {
                // The index is used without a range check, so the popup must offer exactly as many
                // items as `allStretches` has, in its order.
                s.stretch = LayerStyle::allStretches[static_cast<std::size_t>(index)];
              })));
    if (style.stretch == S::sd) {
      add(text("morvex.styleeditor.sds.a4bef0"),
          UI::row({number(style.stretchSD, editWith<double>([](LayerStyle& s, Layer&, double x) { s.stretchSD = x; })),
                   UI::spacer()},
                  8));
    }
    if (style.stretch == S::percent) {
      add(text("morvex.styleeditor.percentiles.b5e3a5"),
          UI::row({number(style.stretchLow, editWith<double>([](LayerStyle& s, Layer&, double x) { s.stretchLow = x; })),
                   ui->label("\u2013", "body"),
                   number(style.stretchHigh,
                          editWith<double>([](LayerStyle& s, Layer&, double x) { s.stretchHigh = x; })),
                   ui->label("%", "body"), UI::spacer()},
                  8));
    }
    // In the digits of the sheet's stretch row, so the two never disagree;
    // a layer the display system shows nothing of is stretched over nothing,
    // and so is one whose file no longer holds the bytes the stretch was
    // taken of: nothing of it is drawn, and the sheet gives no stretch.
    if (const auto changed = undrawnOfLayer(document.layers(), *layer)) {
      // A changed file is tested first, as it rules out any statement about the stretch. If there
      // are no stretch ends either, no note is written.
      note(text("morvex.styleeditor.nothing_drawn_file_changed.2d7e94", {{"why", changed->text()}}));
    } else if (const auto ends = Inspector::stretchEnds(*layer)) {
      const std::optional<data::CRS> display = document.displayCRS();
      // The label is read only for a layer outside the display system, so that branch counts on
      // `display` being set.
      note(layer->outside(display)
               ? text("morvex.styleeditor.nothing_drawn_nothing_stretched.e41c7a", {{"crs", display->label()}})
               : text("morvex.styleeditor.stretched_over_the_display_grid.95cde8", {{"lo", ends->first}, {"hi", ends->second}}));
    }
  }
  palettePopups(style);
}

void StyleEditor::vectorRows(const LayerStyle& style, const VectorData& data) {
  using R = LayerStyle::Renderer;
  const bool cells = data.drawsCells(style);
  // Points drawn as grid cells do not count as points here: they get no size rows, and their
  // outline is the separate cell stroke.
  const bool points = data.kind() == GeometryKind::point && !cells;
  const bool polygon = data.kind() == GeometryKind::polygon;

  if (data.pointGrid) {
    add(text("morvex.styleeditor.display_as.7e5900"),
        popup({text("morvex.styleeditor.grid_cells.82cab8"), text("morvex.styleeditor.points.cc7ffd")},
              indexOf(LayerStyle::allPointDisplays, style.pointDisplay), {},
              editWith<std::int64_t>([](LayerStyle& s, Layer&, std::int64_t index) {
                s.pointDisplay = LayerStyle::allPointDisplays[static_cast<std::size_t>(index)];
              })));
    const data::PointGrid& grid = *data.pointGrid;
    note(text("morvex.styleeditor.recognised_as_a_regular_grid.3014f5",
              {{"cols", std::to_string(grid.cols)},
               {"rows", std::to_string(grid.rows)},
               {"dx", autoText(grid.dx)},
               {"dy", autoText(grid.dy)}}));
  }

  // The order must match the popup's items, because the action below indexes this same array. A
  // renderer not among these four shows as the first item.
  static constexpr std::array<R, 4> renderers{R::single, R::categories, R::graduated, R::ramp};
  std::int64_t rendererIndex = 0;
  for (std::size_t i = 0; i < renderers.size(); ++i) {
    if (renderers[i] == style.renderer) rendererIndex = static_cast<std::int64_t>(i);
  }
  add(text("morvex.styleeditor.renderer.602716"),
      popup({text("morvex.styleeditor.single_symbol.24412a"), text("morvex.styleeditor.categories.f137ec"),
             text("morvex.styleeditor.graduated.bf2e18"), text("morvex.styleeditor.colour_ramp.a93582")},
            rendererIndex, {}, editWith<std::int64_t>([](LayerStyle& s, Layer& l, std::int64_t index) {
              s.renderer = renderers[static_cast<std::size_t>(index)];
              if (auto v = l.vector()) {
                // The field is settled before the palette is fitted, so that `fitPalette` sees the
                // style with the field it will be drawn by.
                repairField(s, *v);
                fitPalette(s, *v);
              }
            })));

  if (style.renderer != R::single) {
    const std::vector<std::string> eligible = eligibleFields(style.renderer, data);
    const std::map<std::string, std::string> codes =
        layer ? run::RunChart::layerFieldCodes(*layer) : data::fieldCodes(data);
    // A style whose field is still to be chosen shows a first item that asks
    // for one: a field shown as chosen could not be chosen.
    const bool asks = std::find(eligible.begin(), eligible.end(), style.field.value_or("")) == eligible.end() &&
                      style.renderer == R::graduated && !eligible.empty();
    // Shifts the items by the asking one. With fields "a" and "b" and the asking item present,
    // index 2 stands for `eligible[1]`, "b"; without it, index 1 does.
    const std::size_t first = asks ? 1 : 0;
    std::vector<std::string> items;
    std::vector<std::optional<std::string>> tips;
    if (asks) {
      items.push_back(text("morvex.styleeditor.choose_a_field.e93b0c"));
      tips.emplace_back();
    }
    std::int64_t selected = -1;
    for (std::size_t i = 0; i < eligible.size(); ++i) {
      items.push_back(data::fieldCode(codes, eligible[i]));
      // The tip gives the full name wherever the item shows a different, coded one.
      tips.push_back(items.back() != eligible[i] ? std::optional<std::string>(eligible[i]) : std::nullopt);
      // Stays at -1 when no field matches; the popup then gets 0, which is the asking item if
      // there is one and the first field otherwise.
      if (selected < 0 && style.field == eligible[i]) selected = static_cast<std::int64_t>(i + first);
    }
    // Every item gets a tip entry, empty where the name is shown in full.
    Node fieldPopup = ui->popup(
        items, selected < 0 ? 0 : selected, tips, true, std::nullopt,
        editWith<std::int64_t>([eligible, first](LayerStyle& s, Layer& l, std::int64_t index) {
          // Choosing the asking item changes nothing. `apply` still runs, finds the field missing
          // and parks the same style again.
          if (static_cast<std::size_t>(index) < first) return;
          s.field = eligible[static_cast<std::size_t>(index) - first];
          auto v = l.vector();
          if (!v) return;
          fitPalette(s, *v);
          // Manual breaks are values of the old field and would mean nothing on the new one's
          // scale, so equal intervals of the new field replace them.
          if (s.method == LayerStyle::Method::manual) s.manualBreaks = equalBreaks(*v, s.field, s.classes);
        }));
    add(text("morvex.styleeditor.field.febc4e"), std::move(fieldPopup));

    if (style.renderer == R::graduated) {
      add(text("morvex.styleeditor.method.e77b42"),
          popup({text("morvex.styleeditor.equal_interval.3a160e"), text("morvex.styleeditor.natural_breaks_jenks.c1fa42"),
                 text("morvex.styleeditor.quantile.9437ed"), text("morvex.styleeditor.standard_deviation.203a0e"),
                 text("morvex.styleeditor.manual.0a74fc")},
                indexOf(LayerStyle::allMethods, style.method), {},
                editWith<std::int64_t>([self = weak_from_this()](LayerStyle& s, Layer& l, std::int64_t index) {
                  s.method = LayerStyle::allMethods[static_cast<std::size_t>(index)];
                  auto editor = self.lock();
                  auto v = l.vector();
                  // The breaks are filled in at the switch, so the text box opens with numbers to
                  // edit. The editor is needed because the layer's current rendering is one of
                  // their sources.
                  if (s.method == LayerStyle::Method::manual && editor && v) {
                    s.manualBreaks = editor->startingBreaks(s, *v, true);
                  }
                })));
      if (style.method == LayerStyle::Method::manual) {
        std::vector<std::string> shown;
        std::string joined;
        for (double b : style.manualBreaks) {
          shown.push_back(autoText(b));
          if (!joined.empty()) joined += ", ";
          joined += shown.back();
        }
        Node breaks = ui->text(
            joined, 0.0, text("morvex.styleeditor.breaks_e_g_0_0.a706b0"), std::nullopt, true,
            editWith<std::string>([shown, stored = style.manualBreaks](LayerStyle& s, Layer&, std::string typed) {
              // `shown` and `stored` are copies taken when the row was built and match place by
              // place. Typed text is thus compared with what the box displayed, not with a style
              // changed since.
              s.manualBreaks = readBreaks(typed, shown, stored);
            }));
        breaks["tip"] = text("morvex.styleeditor.edit_the_numbers_separated_by.4c5251");
        breaks["height"] = 58;
        add(text("morvex.styleeditor.breaks.204222"), std::move(breaks));
      } else {
        add(text("morvex.styleeditor.classes.edc3b8"),
            ui->spin(style.classes, LayerStyle::fewestClasses, LayerStyle::mostClasses,
                     editWith<std::int64_t>([](LayerStyle& s, Layer&, std::int64_t n) { s.classes = n; })));
      }
      if (points) {
        add("", ui->checkbox(text("morvex.styleeditor.classes_by_point_size.8391eb"), style.sizeByClass, std::nullopt,
                             true, editWith<bool>([](LayerStyle& s, Layer&, bool on) { s.sizeByClass = on; })));
      }
    }
  }

  // When size tells the classes apart, they share one colour: the single colour picker takes the
  // place of the palettes, and the row for one common point size is left out.
  const bool sizedClasses = style.renderer == R::graduated && style.sizeByClass && points;
  if (!(polygon && style.noFill)) {
    if (style.renderer == R::single || sizedClasses) {
      add(text("morvex.styleeditor.colour.eb9733"),
          colorPopup(fillChoices(), style.fill, std::nullopt,
                     editWith<std::optional<RGB>>([](LayerStyle& s, Layer&, std::optional<RGB> c) {
                       // This picker offers no "none" item, and an empty answer leaves the fill as
                       // it was.
                       if (c) s.fill = *c;
                     })));
    } else {
      palettePopups(style);
    }
  }
  if (polygon) {
    add("", ui->checkbox(text("morvex.styleeditor.outline_only_no_fill.d20cef"), style.noFill, std::nullopt, true,
                         editWith<bool>([](LayerStyle& s, Layer&, bool on) { s.setOutlineOnly(on); })));
  }
  // Lines have no outline of their own. For the other kinds an empty colour is a valid answer and
  // means no outline.
  if (data.kind() != GeometryKind::line) {
    add(text("morvex.styleeditor.outline.48bc7c"),
        colorPopup(outlineChoices(), cells ? style.cellStroke : style.stroke, text("morvex.styleeditor.none.5e01cf"),
                   editWith<std::optional<RGB>>([cells](LayerStyle& s, Layer&, std::optional<RGB> c) {
                     (cells ? s.cellStroke : s.stroke) = c;
                   })));
    if (points && !sizedClasses) {
      // Rounding affects the display alone: a stored radius of 2.5 shows as 2 and stays 2.5 until
      // the spin is used.
      add(text("morvex.styleeditor.point_size.122224"),
          ui->spin(spinRadius(style.pointRadius), 1, 12, editWith<std::int64_t>([](LayerStyle& s, Layer&, std::int64_t n) {
                     s.pointRadius = static_cast<double>(n);
                   })));
    }
  }
}

void StyleEditor::commonRows(const LayerStyle& style, bool rgb) {
  // The slider runs on a scale of 100 and the style on a scale of 1: 0.35 shows as 35 and is
  // divided back when stored.
  add(text("morvex.styleeditor.opacity.9ce01b"),
      ui->slider(style.opacity * 100, [self = weak_from_this()](double value) {
        auto editor = self.lock();
        if (!editor || !editor->layer) return;
        // Opacity changes no colour: the rendering stays, only the drawing changes.
        editor->layer->updateStyle([value](LayerStyle& s) { s.opacity = value / 100; });
        editor->document.styleDidChange(editor->layer);
      }));
  if (rgb) return;
  add(text("morvex.styleeditor.no_data.d90b05"),
      colorPopup(outlineChoices(), style.noData, text("morvex.styleeditor.not_drawn.bc6595"),
                 editWith<std::optional<RGB>>([](LayerStyle& s, Layer&, std::optional<RGB> c) { s.noData = c; })));
  // The placeholder names what the legend is about while no title is set: the field, or the layer
  // when the style has none.
  const std::string placeholder = style.field ? *style.field : layer->name();
  add(text("morvex.styleeditor.legend_title.7ce173"),
      ui->text(style.legendTitle.value_or(""), 0.0, placeholder, std::nullopt, false,
               editWith<std::string>([](LayerStyle& s, Layer&, std::string typed) {
                 std::string trimmed = trimmedFilterText(typed);
                 // A title of blanks alone is stored as no title, not as an empty one, so clearing
                 // the box brings the placeholder back.
                 s.legendTitle = trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
               })));
  // Item 0 is "auto" and the counts follow one place later, which keeps "no setting" apart from
  // zero decimals. Two decimals select item 3, and choosing item 3 stores 2.
  add(text("morvex.styleeditor.decimals.84b0a2"),
      popup({text("morvex.styleeditor.auto.ce78e7"), "0", "1", "2", "3", "4"},
            style.decimals ? *style.decimals + 1 : 0, {},
            editWith<std::int64_t>([](LayerStyle& s, Layer&, std::int64_t index) {
              s.decimals = index == 0 ? std::nullopt : std::optional<std::int64_t>(index - 1);
            })));
}

}  // namespace kestrow::app
