// The settings panel of the print layout page: page size, template, texts,
// page elements, the selected panel's content, the symbology of one layer and
// the export buttons. Every change goes straight into the layout and its file.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <tuple>
#include <utility>

#include "app/layer_titles.h"
#include "app/layout_page.h"
#include "app/tool_panel.h"
#include "data/data_source.h"
#include "data/symbology.h"
#include "toolkit/echoed.h"

namespace kestrow::app {

using map::Layout;
using toolkit::L;
using toolkit::Language;

namespace {

constexpr double kSpacing = 8;

struct Element {
  const char* key;
  bool Layout::*flag;
};
constexpr std::array<Element, 5> kElements{{
    {"morvex.layoutpage.panel_labels_a_b_c.95ab0e", &Layout::labels},
    {"morvex.layoutpage.legend.8c8c99", &Layout::legend},
    {"morvex.layoutpage.scale_bar.2a5c9b", &Layout::scaleBar},
    {"morvex.layoutpage.north_arrow.ab7685", &Layout::northArrow},
    {"morvex.layoutpage.graticule_lon_lat_maps.1f287c", &Layout::graticule},
}};

struct ExportChoice {
  const char* text;
  const char* format;
  double dpi;
};
constexpr std::array<std::array<ExportChoice, 2>, 3> kExports{{
    {{{"PDF", "pdf", 300}, {"SVG", "svg", 300}}},
    {{{"PNG 300 dpi", "png", 300}, {"PNG 600 dpi", "png", 600}}},
    {{{"TIFF 300 dpi", "tiff", 300}, {"TIFF 600 dpi", "tiff", 600}}},
}};

// Clamped to [low, high]; a value that is not a number takes the low end.
double clamped(double value, double low, double high) {
  if (std::isnan(value)) return low;
  return std::clamp(value, low, high);
}

std::string text(const char* key) { return L(key)(Language::current()); }

// The name each note gives its field, with the unit the field is typed in.
constexpr std::array<const char*, 3> kFieldNames{
    "morvex.layoutpage.width_mm.2c7d90",
    "morvex.layoutpage.height_mm.9e13b6",
    "morvex.layoutpage.font_size_pt.51fa3d",
};

std::string shownNumber(double v) { return data::Symbology::fmt(v, std::nullopt); }

}  // namespace

Node LayoutController::number(const UI& ui, NumberField field, double value, double low, double high,
                              std::function<void(Layout&, double)> setter) {
  return ui.text(shownNumber(value), 60.0, std::nullopt, std::nullopt, false,
                 weakly<const std::string&>([field, value, low, high, setter = std::move(setter)](
                                                LayoutController& c, const std::string& typed) {
                   const char* name = kFieldNames[static_cast<std::size_t>(field)];
                   // Only a finite decimal literal, whole: " 297", "abc" and
                   // "inf" keep the value, and the field says why.
                   const std::optional<double> x = ToolPanel::decimal(typed);
                   if (!x) {
                     c.noteOf(field) = L("morvex.layoutpage.value_not_a_number.b05e27",
                                         {{"field", L(name)}, {"value", toolkit::echoed(typed)}, {"kept", shownNumber(value)}});
                     return;
                   }
                   const double used = clamped(*x, low, high);
                   c.updateLayout([&](Layout& l) { setter(l, used); });
                   c.noteOf(field).reset();
                   if (used != *x) {
                     c.noteOf(field) = L("morvex.layoutpage.value_clamped.3f8a61", {{"field", L(name)},
                                                                                   {"value", shownNumber(*x)},
                                                                                   {"low", shownNumber(low)},
                                                                                   {"high", shownNumber(high)},
                                                                                   {"used", shownNumber(used)}});
                   }
                 }));
}

std::vector<Node> LayoutController::settings(const UI& ui) {
  std::vector<Node> out;
  const Layout current = layout;
  const auto group = [&](const std::string& title) { out.push_back(ui.label(title, "group")); };

  // 1. The page size.
  std::int64_t pageItem = 4;
  if (current.widthMM == 297 && current.heightMM == 210) {
    pageItem = 0;
  } else {
    for (std::size_t i = 0; i < Layout::widths().size(); ++i) {
      if (Layout::widths()[i].second == current.widthMM) {
        pageItem = static_cast<std::int64_t>(i) + 1;
        break;
      }
    }
  }
  std::vector<std::string> pages{text("morvex.layoutpage.a4_landscape.db5951")};
  for (const auto& w : Layout::widths()) pages.emplace_back(w.first);
  pages.push_back(text("morvex.layoutpage.custom.715409"));
  out.push_back(UI::field(text("morvex.layoutpage.page.7a8f22"),
                          ui.popup(pages, pageItem, std::nullopt, true, std::nullopt,
                                   weakly<std::int64_t>([](LayoutController& c, std::int64_t i) {
                                     if (i == 0) {
                                       c.updateLayout([](Layout& l) {
                                         l.widthMM = 297;
                                         l.heightMM = 210;
                                       });
                                     } else if (i >= 1 && i <= 3) {
                                       const double width = Layout::widths()[static_cast<std::size_t>(i - 1)].second;
                                       c.updateLayout([width](Layout& l) { l.widthMM = width; });
                                     }
                                   }))));

  // 2. Width × height.
  const auto [low, high] = Layout::sizeRangeMM;
  const auto fieldNote = [&](NumberField field) {
    if (const auto& said = noteOf(field)) out.push_back(UI::field("", ui.label((*said)(Language::current()), "note")));
  };
  out.push_back(UI::field(
      text("morvex.layoutpage.size_mm.6ca74f"),
      UI::row({number(ui, NumberField::width, current.widthMM, low, high, [](Layout& l, double v) { l.widthMM = v; }),
               ui.label("\u00D7", "body"),
               number(ui, NumberField::height, current.heightMM, low, high, [](Layout& l, double v) { l.heightMM = v; }),
               UI::spacer()},
              kSpacing)));
  fieldNote(NumberField::width);
  fieldNote(NumberField::height);

  // 3. The template.
  std::int64_t templateItem = 0;
  for (std::size_t i = 0; i < Layout::allTemplates.size(); ++i) {
    if (Layout::allTemplates[i] == current.templ) templateItem = static_cast<std::int64_t>(i);
  }
  out.push_back(UI::field(
      text("morvex.layoutpage.template.78398a"),
      ui.popup({text("morvex.layoutpage.single_map.afe6d2"), "1 \u00D7 2", "2 \u00D7 2"}, templateItem, std::nullopt,
               true, std::nullopt, weakly<std::int64_t>([](LayoutController& c, std::int64_t i) {
                 if (i < 0 || i >= static_cast<std::int64_t>(Layout::allTemplates.size())) return;
                 c.updateLayout([i](Layout& l) { l.templ = Layout::allTemplates[static_cast<std::size_t>(i)]; });
               }))));

  // 4. The title, taken as typed.
  out.push_back(UI::field(text("morvex.layoutpage.title.321fa9"),
                          ui.text(current.title, 0.0, std::nullopt, std::nullopt, false,
                                  weakly<const std::string&>([](LayoutController& c, const std::string& typed) {
                                    c.updateLayout([&](Layout& l) { l.title = typed; });
                                  }))));

  // 5. The font size.
  out.push_back(UI::field(text("morvex.layoutpage.font_size.bfdc2b"),
                          UI::row({number(ui, NumberField::fontSize, current.fontSize, 5, 24,
                                          [](Layout& l, double v) { l.fontSize = v; }),
                                   UI::spacer()},
                                  kSpacing)));
  fieldNote(NumberField::fontSize);
  // Where the page holds its texts only smaller, it says at what size; so
  // too where its panel letters are smaller still, each kept to a corner of
  // its panel, and where its title is smaller than its quarter larger size.
  {
    const auto size = current.pageSize();
    const map::CGRect page{0, 0, size.width, size.height};
    const double drawn = renderer.pageFontSize(current, document, page);
    const double asked = Layout::clampedFontSize(current.fontSize);
    const std::optional<double> letters = renderer.panelLetterSize(current, document, page);
    // A size as a reader reads it, to a tenth of a point; one that rounds to
    // the size asked for is not said to differ from it.
    const auto shown = [](double pt) {
      char buf[32];
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::round(pt * 10) / 10, std::chars_format::fixed, 1);
      std::string text(buf, ec == std::errc{} ? end : buf);
      if (text.ends_with(".0")) text.resize(text.size() - 2);
      return text;
    };
    const auto note = [&](const char* key, double at, double wanted) {
      out.push_back(
          UI::field("", ui.label(L(key, {{"size", shown(at)}, {"asked", shown(wanted)}})(Language::current()), "note")));
    };
    const auto smaller = [&](double at, double than) { return at < than && shown(at) != shown(than); };
    if (smaller(drawn, asked)) note("morvex.layoutpage.texts_drawn_smaller.7e41c2", drawn, current.fontSize);
    if (letters && smaller(*letters, drawn)) note("morvex.layoutpage.letters_drawn_smaller.3c9e5a", *letters, current.fontSize);
    // A title is drawn a quarter larger than the texts; a long one only as
    // large as its lines fit.
    // Rows that no cut fitting the legend's room tells apart are drawn
    // alike; the reader learns it here rather than take one class for
    // another. What the drawing the reply carries found, where the page was
    // just drawn.
    if (!std::exchange(drawnJustNow_, false)) renderer.svg(current, document);
    // One note for one cause: a title smaller only as the page's texts are
    // is told by theirs, and one cut says so, at the size it is drawn.
    const std::optional<double> title = renderer.titleSize(current, document, page);
    if (title && renderer.titleCut())
      note("morvex.layoutpage.title_cut.6a2f5c", *title, 1.25 * drawn);
    else if (title && smaller(*title, 1.25 * drawn))
      note("morvex.layoutpage.title_drawn_smaller.8b1f04", *title, 1.25 * drawn);
    // A title of one word too long for the legend is cut inside it, and
    // the note says so rather than of whole words.
    if (renderer.legendTitleCut())
      out.push_back(UI::field("", ui.label(L(renderer.legendTitleCutInsideWord() ? "morvex.layoutpage.legend_title_cut_inside_word.9a4f16"
                                                                                  : "morvex.layoutpage.legend_title_cut.1c8e4b")(
                                               Language::current()),
                                           "note")));
    // A raster whose file changed is left off the page as off the map, and
    // said in the words the map says it.
    for (const LeftOutRaster& left : rastersLeftOut(document.layers(), document.displayCRS()))
      out.push_back(UI::field("", ui.label(left.said.text(), "note")));
    if (renderer.legendRowsReadAlike())
      out.push_back(UI::field("", ui.label(L("morvex.layoutpage.legend_rows_read_alike.5d2e81")(Language::current()), "note")));
    // A bar shorter than its label reads as a tick, so the page leaves it out and says so.
    if (current.scaleBar && renderer.scaleBarLeftOut())
      out.push_back(UI::field("", ui.label(L("morvex.layoutpage.scale_bar_left_out.5b7d3e")(Language::current()), "note")));
    // A map whose graticule has no room for one label draws none of it.
    if (current.graticule && renderer.graticuleLeftOut())
      out.push_back(UI::field("", ui.label(L("morvex.layoutpage.graticule_left_out.4d9b27")(Language::current()), "note")));
    // Data the world map's edge parts are framed on one part; the page
    // says where the rest went and which system shows them whole.
    if (const auto split = renderer.splitAtTheSeamShown()) {
      const std::string near = data::DataSource::placeInDegrees(data::Rect{std::round(split->centre), 0, 0, 0}).west;
      const char* key =
          split->tie ? "morvex.layoutpage.data_split_at_the_edge.e94b1d" : "morvex.layoutpage.data_split_at_the_edge.c41e7a";
      out.push_back(UI::field("", ui.label(L(key, {{"centre", near}})(Language::current()), "note")));
    }
    // A bar left out for the map's shape, not for want of room, says so.
    if (current.scaleBar && renderer.scaleBarLeftOutForItsScale())
      out.push_back(UI::field("", ui.label(L("morvex.layoutpage.scale_bar_left_out.7b3d42")(Language::current()), "note")));
    // Of a page of several panels, each panel's half graticule is told by
    // its letter: one panel's parallels left out tell nothing of another's
    // meridians.
    using Left = map::LayoutRenderer::GraticuleLeftOut;
    if (current.graticule && current.panelCount() == 1 && renderer.graticuleHalfLeftOut() != Left::none) {
      const char* key = renderer.graticuleHalfLeftOut() == Left::meridians ? "morvex.layoutpage.meridians_left_out.3e9a51"
                                                                           : "morvex.layoutpage.parallels_left_out.b74c02";
      out.push_back(UI::field("", ui.label(L(key)(Language::current()), "note")));
    } else if (current.graticule) {
      const std::vector<Left>& left = renderer.graticuleLeftOutByPanel();
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != Left::meridians && left[i] != Left::parallels) continue;
        const char* key = left[i] == Left::meridians ? "morvex.layoutpage.panel_meridians_left_out.6d1e08"
                                                     : "morvex.layoutpage.panel_parallels_left_out.f2a93c";
        out.push_back(UI::field(
            "", ui.label(L(key, {{"panel", std::string(1, static_cast<char>('a' + i))}})(Language::current()), "note")));
      }
    }
    // A chart's note a panel cuts short is said by the panel's letter: the
    // page alone would not show that words are missing.
    const std::vector<map::LayoutRenderer::NoteShown>& notes = renderer.chartNotesShown();
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (notes[i] != map::LayoutRenderer::NoteShown::cut) continue;
      out.push_back(UI::field("", ui.label(L("morvex.layoutpage.chart_note_cut.41d4d8",
                                             {{"panel", std::string(1, static_cast<char>('a' + i))}})(Language::current()),
                                           "note")));
    }
  }

  // 6. The page elements.
  for (const Element& element : kElements) {
    out.push_back(UI::field("", ui.checkbox(text(element.key), current.*element.flag, std::nullopt, true,
                                            weakly<bool>([flag = element.flag](LayoutController& c, bool on) {
                                              c.updateLayout([&](Layout& l) { l.*flag = on; });
                                            }))));
  }

  // 7. The display coordinate system, where the application offers its menu.
  if (displayControl) {
    out.push_back(
        UI::field(text("morvex.layoutpage.coordinates.b81745"), UI::row({displayControl(ui), UI::spacer()}, kSpacing)));
  }

  // 8. The selected panel, by its letter.
  const std::int64_t at = selected;
  group(L("morvex.layoutpage.panel.43b592", {{"i", std::string(1, static_cast<char>('a' + at))}})(Language::current()));

  // 9. What the panel shows.
  const std::size_t shownIndex =
      static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(current.panels.size()) - 1));
  const Layout::Panel& shown = current.panels[shownIndex];
  const bool chart = shown.kind == Layout::Panel::Kind::chart;
  out.push_back(UI::field(
      text("morvex.layoutpage.shows.608b6b"),
      ui.popup({text("morvex.layoutpage.map.b3dfc6"), text("morvex.layoutpage.chart.0bd112")}, chart ? 1 : 0,
               std::nullopt, true, std::nullopt, weakly<std::int64_t>([at](LayoutController& c, std::int64_t i) {
                 c.updateLayout([&](Layout& l) {
                   if (at < 0 || at >= static_cast<std::int64_t>(l.panels.size())) return;
                   l.panels[static_cast<std::size_t>(at)].kind =
                       i == 0 ? Layout::Panel::Kind::map : Layout::Panel::Kind::chart;
                 });
               }))));

  // 10. The panel's content.
  if (!chart) {
    out.push_back(UI::field(
        "", UI::row({ui.button(text("morvex.layoutpage.use_current_map_view.3bf440"), "small", true, false,
                               std::nullopt, std::nullopt, weakly<>([at](LayoutController& c) {
                                 if (!c.currentMapExtent || c.currentMapExtent->isNull()) return;
                                 const data::Rect r = *c.currentMapExtent;
                                 c.updateLayout([&](Layout& l) {
                                   if (at < 0 || at >= static_cast<std::int64_t>(l.panels.size())) return;
                                   l.panels[static_cast<std::size_t>(at)].extent =
                                       std::vector<double>{r.minX(), r.minY(), r.maxX(), r.maxY()};
                                 });
                               })),
                     UI::spacer()},
                    kSpacing)));
  } else {
    const auto list = charts();
    std::vector<std::string> items{text("morvex.datatoolpanel.choose.9d0be9")};
    std::int64_t chosen = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      items.push_back(list[i].first);
      if (chosen == 0 && shown.chart && *shown.chart == list[i].second) chosen = static_cast<std::int64_t>(i) + 1;
    }
    out.push_back(UI::field(text("morvex.layoutpage.chart.0bd112"),
                            ui.popup(items, chosen, std::nullopt, true, std::nullopt,
                                     weakly<std::int64_t>([at, list](LayoutController& c, std::int64_t i) {
                                       if (i < 0 || i > static_cast<std::int64_t>(list.size())) return;
                                       c.updateLayout([&](Layout& l) {
                                         if (at < 0 || at >= static_cast<std::int64_t>(l.panels.size())) return;
                                         auto& target = l.panels[static_cast<std::size_t>(at)].chart;
                                         if (i == 0) {
                                           target.reset();
                                         } else {
                                           target = list[static_cast<std::size_t>(i - 1)].second;
                                         }
                                       });
                                     }))));
  }

  // 11. How the map panels move.
  out.push_back(ui.label(text("morvex.layoutpage.drag_inside_a_map_panel.4a161e"), "tertiary"));

  // 12. The symbology of one layer.
  if (const std::shared_ptr<data::Layer> layer = styleLayer()) {
    group(text("morvex.layoutpage.symbology.80b7c1"));
    const auto& layers = document.layers();
    if (layers.size() >= 2) {
      std::vector<std::string> names;
      std::vector<data::UUID> ids;
      std::int64_t index = 0;
      for (std::size_t i = 0; i < layers.size(); ++i) {
        names.push_back(layers[i]->name());
        ids.push_back(layers[i]->id());
        if (layers[i] == layer) index = static_cast<std::int64_t>(i);
      }
      out.push_back(UI::field(text("morvex.datatoolpanel.layer.ae5e58"),
                              ui.popup(names, index, std::nullopt, true, std::nullopt,
                                       weakly<std::int64_t>([ids](LayoutController& c, std::int64_t i) {
                                         if (i < 0 || i >= static_cast<std::int64_t>(ids.size())) return;
                                         c.styleLayerID = ids[static_cast<std::size_t>(i)];
                                       }))));
    }
    StyleEditor& editor = styleEditor();
    editor.show(layer);
    for (Node& node : editor.describe(ui)) out.push_back(std::move(node));
  }

  // 13.-15. The exports, with the large-map note on the vector formats.
  group(text("morvex.layoutpage.export.5d8c46"));
  std::optional<std::string> note;
  if (const auto n = largeMapNote()) note = (*n)(Language::current());
  for (const auto& row : kExports) {
    std::vector<Node> buttons;
    for (const ExportChoice& choice : row) {
      const std::string format = choice.format;
      const double dpi = choice.dpi;
      Node button = ui.fileButton(choice.text, true, "figure." + (format == "tiff" ? std::string("tif") : format), {},
                                  false, weakly<const std::string&>([format, dpi](LayoutController& c, const std::string& path) {
                                    c.export_(format, dpi, path);
                                  }));
      if (note && (format == "svg" || format == "pdf")) button["message"] = *note;
      buttons.push_back(std::move(button));
    }
    buttons.push_back(UI::spacer());
    out.push_back(UI::row(std::move(buttons), kSpacing));
  }
  return out;
}

}  // namespace kestrow::app
