/*
 * Drives the style panel as a user would: it builds the nodes, finds a control by its label, fires
 * its action and checks the layer's style, revision, rendering and status text. StyleEditorTest
 * works on an editor and its layers directly, StyleEditorPalettes calls fitPalette on small tables
 * made in memory, and StyleEditorSession sends JSON commands to the process's shared session.
 * Nodes describe the panel at the moment they were built, so the tests build them again after a
 * change before looking for new rows. The interface language is shared as well, so tests that
 * switch it go back to English.
 */
#include "app/style_editor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bridge.h"
#include "app/testing_layers.h"
#include "charts/brewer_palettes.h"
#include "data/brewer_palette.h"
#include "data/symbology.h"
#include "toolkit/notification_center.h"

namespace kestrow::app {
namespace {

using data::LayerStyle;
using data::RGB;
using testing::formControl;
using testing::items;
using testing::nodeWithText;
using testing::text;
using toolkit::JSONValue;
using R = LayerStyle::Renderer;
namespace fs = std::filesystem;

class StyleEditorTest : public testing::LayerViewTest {
 protected:
  // The layer's style changed in place, and its rendering with it.
  void restyle(const std::shared_ptr<data::Layer>& layer, const std::function<void(LayerStyle&)>& change) {
    // This path goes round the editor, so no pending style or status text comes into play. The
    // rendering is computed before anything is installed; a style that compute refuses throws and
    // leaves the layer untouched.
    LayerStyle style = layer->style();
    change(style);
    data::Symbology::install(data::Symbology::compute(layer->content(), style), *layer);
  }
  std::vector<std::string> kinds(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (const Node& n : nodes) out.push_back(n.value("k", ""));
    return out;
  }
};

// With no layer shown, the empty result also proves that the status line is left out.
TEST_F(StyleEditorTest, WithoutALayerThePanelIsEmpty) {
  actions.removeAll();
  EXPECT_TRUE(editor().describe(UI{actions}).empty());
}

TEST_F(StyleEditorTest, RastersShowTheirOwnRows) {
  auto rgb = addRaster("rgb", 3, [](int b, int c, int r) { return 40.0 * b + c + r; });
  std::vector<Node> nodes = buildEditor(rgb);
  // An RGB composite has just a note, the opacity and the status line. The count is asserted
  // because the checks below index into the nodes.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]["text"], text("morvex.styleeditor.rgb_composite_shown_with_its.9cbd06"));
  EXPECT_EQ(nodes[0]["style"], "note");
  EXPECT_EQ(formControl({nodes[1]}, text("morvex.styleeditor.opacity.9ce01b"))->value("k", ""), "slider");
  EXPECT_EQ(nodes[2]["id"], "style-status");

  // The remainder gives the cells three distinct values, 0, 1 and 2, few enough for classes with a
  // qualitative palette.
  auto grey = addRaster("grey", 1, [](int, int c, int r) { return (c + r) % 3; });
  ASSERT_EQ(grey->style().palette, "YlGnBu");
  nodes = buildEditor(grey);
  EXPECT_NE(formControl(nodes, text("morvex.inspector.stretch.d2b513")), nullptr);
  EXPECT_NE(formControl(nodes, text("morvex.styleeditor.percentiles.b5e3a5")), nullptr);

  // Classified wants a qualitative palette, and the ramp gives it back.
  act(grey, "morvex.styleeditor.renderer.602716", 1);
  EXPECT_EQ(grey->style().renderer, R::classified);
  EXPECT_EQ(grey->style().palette, "Set2");
  nodes = buildEditor(grey);
  EXPECT_EQ(formControl(nodes, text("morvex.inspector.stretch.d2b513")), nullptr);
  EXPECT_EQ(formControl(nodes, text("morvex.styleeditor.percentiles.b5e3a5")), nullptr);
  EXPECT_EQ(nodes.size(), 8u);  // renderer, palette, reverse, opacity, no data, legend, decimals, status
  // Under classified the qualitative palettes come first, and Dark2 is the first colour-blind-safe
  // one among them by name.
  EXPECT_EQ(items(*formControl(nodes, text("morvex.styleeditor.palette.dcb39d"))).front(), "Dark2");
  act(grey, "morvex.styleeditor.renderer.602716", 0);
  EXPECT_EQ(grey->style().renderer, R::ramp);
  EXPECT_EQ(grey->style().palette, "YlGnBu");

  // A sequential palette chosen under classified survives the way back to the ramp.
  act(grey, "morvex.styleeditor.renderer.602716", 1);
  nodes = buildEditor(grey);
  const Node* palette = formControl(nodes, text("morvex.styleeditor.palette.dcb39d"));
  const std::vector<std::string> names = items(*palette);
  // The position is looked up by name because the order of the list depends on the renderer.
  const auto greens = std::find(names.begin(), names.end(), "Greens") - names.begin();
  fire(*palette, static_cast<double>(greens));
  ASSERT_EQ(grey->style().palette, "Greens");
  act(grey, "morvex.styleeditor.renderer.602716", 0);
  // Picking Greens in the popup marked it as chosen, and a sequential palette serves a ramp too.
  // The Set2 above came from the program, so it gave way to YlGnBu on the same step.
  EXPECT_EQ(grey->style().palette, "Greens");

  // The stretch rows follow the stretch.
  act(grey, "morvex.inspector.stretch.d2b513", 2);
  nodes = buildEditor(grey);
  EXPECT_EQ(formControl(nodes, text("morvex.styleeditor.percentiles.b5e3a5")), nullptr);
  const Node* sds = formControl(nodes, text("morvex.styleeditor.sds.a4bef0"));
  ASSERT_NE(sds, nullptr);
  // Only finite decimal literals reach the style.
  for (const char* typed : {"inf", "1e999", "nan", " 3", "0x1p1", "abc"}) fire((*sds)["items"][0], typed);
  EXPECT_EQ(grey->style().stretchSD, 2.0);
  fire((*sds)["items"][0], "1.5");
  EXPECT_EQ(grey->style().stretchSD, 1.5);
}

TEST_F(StyleEditorTest, VectorRowsFollowTheRendererAndTheField) {
  auto meuse = addMeuse();
  // Renderers set elsewhere show the first item with the field and palette rows.
  for (R renderer : {R::classified, R::rgb}) {
    LayerStyle style = meuse->style();
    style.renderer = renderer;
    style.field = "zinc";
    meuse->setStyle(style);
    const std::vector<Node> nodes = buildEditor(meuse);
    EXPECT_EQ((*formControl(nodes, text("morvex.styleeditor.renderer.602716")))["selected"], 0);
    EXPECT_EQ(items(*formControl(nodes, text("morvex.styleeditor.field.febc4e"))).front(), "x");
    EXPECT_NE(formControl(nodes, text("morvex.styleeditor.palette.dcb39d")), nullptr);
  }
  restyle(meuse, [](LayerStyle& s) {
    s = LayerStyle{};
    s.fill = RGB{0.4, 0.76, 0.65};
  });

  // Graduated waits for the user's field: the layer keeps its style, the
  // panel shows the classes with a first field item that asks for one.
  const std::int64_t revision = meuse->revision();
  act(meuse, "morvex.styleeditor.renderer.602716", 2);
  EXPECT_EQ(meuse->style().renderer, R::single);
  EXPECT_EQ(meuse->revision(), revision);
  EXPECT_EQ(editor().statusText, text("morvex.styleeditor.choose_the_field_whose_values.5d2e71"));
  // These nodes describe the pending style: the popup shows item 2, graduated, while the layer
  // itself is still drawn with a single symbol.
  std::vector<Node> nodes = buildEditor(meuse);
  EXPECT_EQ((*formControl(nodes, text("morvex.styleeditor.renderer.602716")))["selected"], 2);
  const std::vector<std::string> fieldItems = items(*formControl(nodes, text("morvex.styleeditor.field.febc4e")));
  EXPECT_EQ(fieldItems.front(), text("morvex.styleeditor.choose_a_field.e93b0c"));
  EXPECT_EQ((*formControl(nodes, text("morvex.styleeditor.field.febc4e")))["selected"], 0);
  // Item 0 is the prompt and not a field, so choosing it must leave the style pending. Item 1 is
  // then the first real field, x, and completes the style so that it is applied.
  act(meuse, "morvex.styleeditor.field.febc4e", 0);
  EXPECT_EQ(meuse->style().renderer, R::single);
  act(meuse, "morvex.styleeditor.field.febc4e", 1);
  EXPECT_EQ(meuse->style().renderer, R::graduated);
  EXPECT_EQ(meuse->style().field, "x");
  EXPECT_TRUE(editor().statusText.empty());
  nodes = buildEditor(meuse);
  // Once a field is set the prompt is gone and the positions move up by one: x is now item 0 and
  // zinc item 5.
  EXPECT_EQ(items(*formControl(nodes, text("morvex.styleeditor.field.febc4e")))[5], "zinc");
  EXPECT_NE(formControl(nodes, text("morvex.styleeditor.classes.edc3b8")), nullptr);
  EXPECT_NE(nodeWithText(nodes, "checkbox", text("morvex.styleeditor.classes_by_point_size.8391eb")), nullptr);
  EXPECT_NE(formControl(nodes, text("morvex.styleeditor.point_size.122224")), nullptr);

  // Classes by point size: one fill colour instead of the palette, no point size.
  fire(*nodeWithText(nodes, "checkbox", text("morvex.styleeditor.classes_by_point_size.8391eb")), true);
  // Size now tells the classes apart, so a single fill colour replaces the palette, and the point
  // size row goes because the classes set the sizes.
  EXPECT_TRUE(meuse->style().sizeByClass);
  nodes = buildEditor(meuse);
  EXPECT_NE(formControl(nodes, text("morvex.styleeditor.colour.eb9733")), nullptr);
  EXPECT_EQ(formControl(nodes, text("morvex.styleeditor.palette.dcb39d")), nullptr);
  EXPECT_EQ(formControl(nodes, text("morvex.styleeditor.point_size.122224")), nullptr);

  // Categories of a text field, then single: the field stays for categories
  // and a text field gives way to a numeric one otherwise.
  act(meuse, "morvex.styleeditor.renderer.602716", 1);
  // Positions refer to the field list of the current renderer. Categories list every field, text
  // included, which is how landuse can be item 12.
  act(meuse, "morvex.styleeditor.field.febc4e", 12);
  ASSERT_EQ(meuse->style().field, "landuse");
  // This renderer lists only fields with numbers. Since landuse is not among them, the first one
  // that is, x, takes its place.
  act(meuse, "morvex.styleeditor.renderer.602716", 3);
  EXPECT_EQ(meuse->style().field, "x");
}

TEST_F(StyleEditorTest, PointGridsChooseCellsOrPoints) {
  // The file is copied to the test's temporary folder and loaded from there, so the checkout's
  // data is not the layer's source.
  const fs::path file = home_.path() / "meuse_grid.csv";
  fs::copy_file(kData / "meuse_grid.csv", file);
  auto grid = data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  app_->document.add(grid, false);
  // Asserted rather than expected, because the grid is dereferenced below. Recognising the grid
  // also makes cells the initial display.
  ASSERT_TRUE(grid->vector()->pointGrid);
  ASSERT_EQ(grid->style().pointDisplay, LayerStyle::PointDisplay::cells);
  std::vector<Node> nodes = buildEditor(grid);
  const data::PointGrid& g = *grid->vector()->pointGrid;
  EXPECT_NE(nodeWithText(nodes, "label",
                         text("morvex.styleeditor.recognised_as_a_regular_grid.3014f5",
                              {{"cols", std::to_string(g.cols)}, {"rows", std::to_string(g.rows)},
                               {"dx", "40"}, {"dy", "40"}})),
            nullptr);
  // Cells have no point size, and their outline is the cells' own.
  EXPECT_EQ(formControl(nodes, text("morvex.styleeditor.point_size.122224")), nullptr);
  const std::optional<RGB> stroke = grid->style().stroke;
  // None is item 0 and white item 1, so item 2 is the first grey, which is outlineChoices()[1].
  // While cells are displayed the choice goes to cellStroke, and the stroke saved above must stay
  // the same.
  fire(*formControl(nodes, text("morvex.styleeditor.outline.48bc7c")), 2);
  EXPECT_EQ(grid->style().cellStroke, StyleEditor::outlineChoices()[1].color);
  EXPECT_EQ(grid->style().stroke, stroke);

  act(grid, "morvex.styleeditor.display_as.7e5900", 1);
  EXPECT_EQ(grid->style().pointDisplay, LayerStyle::PointDisplay::points);
  nodes = buildEditor(grid);
  EXPECT_NE(formControl(nodes, text("morvex.styleeditor.point_size.122224")), nullptr);
  // With points displayed the same popup writes to stroke. Item 0 clears it, while the cells keep
  // the grey chosen before, so switching the display loses neither outline.
  fire(*formControl(nodes, text("morvex.styleeditor.outline.48bc7c")), 0);
  EXPECT_EQ(grid->style().stroke, std::nullopt);
  EXPECT_EQ(grid->style().cellStroke, StyleEditor::outlineChoices()[1].color);
}

// Switching to manual looks for starting breaks in three places in turn: those stored in the
// style, those of the current rendering, and equal intervals over the field. Each step below
// removes one source to reach the next.
TEST_F(StyleEditorTest, ManualBreaksStartFromWhatTheLayerHas) {
  auto meuse = addMeuse();
  restyle(meuse, [](LayerStyle& s) {
    s.renderer = R::graduated;
    s.field = "zinc";
    s.manualBreaks = {100, 500, 2000};
  });
  // Item 4 is the manual method. The stored breaks win although the rendering has breaks of its
  // own.
  act(meuse, "morvex.styleeditor.method.e77b42", 4);
  EXPECT_EQ(meuse->style().method, LayerStyle::Method::manual);
  EXPECT_EQ(meuse->style().manualBreaks, (std::vector<double>{100, 500, 2000}));

  // Without stored breaks: the current rendering's.
  restyle(meuse, [](LayerStyle& s) {
    s.method = LayerStyle::Method::quantile;
    s.manualBreaks.clear();
  });
  // Copied before the action, because applying the manual style installs a new rendering in place
  // of this one.
  const std::vector<double> rendered = *meuse->rendering().breaks;
  act(meuse, "morvex.styleeditor.method.e77b42", 4);
  EXPECT_EQ(meuse->style().manualBreaks, rendered);

  // Without either: equal intervals, seq(113, 1839, length.out = 6) in R.
  restyle(meuse, [](LayerStyle& s) {
    s.method = LayerStyle::Method::equal;
    s.manualBreaks.clear();
  });
  // An empty rendering takes away the second source, leaving the field's own range.
  meuse->setRendering(data::Rendering{});
  act(meuse, "morvex.styleeditor.method.e77b42", 4);
  // Five classes need six breaks: the step is (1839 - 113) / 5 = 345.2, so the second break is
  // 458.2 and the third 803.4. The comparison allows 1e-9 for rounding in the additions.
  const std::vector<double> zinc{113, 458.2, 803.4, 1148.6, 1493.8, 1839};
  ASSERT_EQ(meuse->style().manualBreaks.size(), zinc.size());
  for (std::size_t i = 0; i < zinc.size(); ++i) EXPECT_NEAR(meuse->style().manualBreaks[i], zinc[i], 1e-9);

  // A new field brings its own: seq(14, 128, length.out = 6) for copper.
  act(meuse, "morvex.styleeditor.field.febc4e", 3);
  ASSERT_EQ(meuse->style().field, "copper");
  const std::vector<double> copper{14, 36.8, 59.6, 82.4, 105.2, 128};
  ASSERT_EQ(meuse->style().manualBreaks.size(), copper.size());
  for (std::size_t i = 0; i < copper.size(); ++i) EXPECT_NEAR(meuse->style().manualBreaks[i], copper[i], 1e-9);
}

TEST_F(StyleEditorTest, TheBreaksTextKeepsUntouchedBreaksInFull) {
  struct Case {
    std::string text;
    std::vector<double> breaks;
  };
  // The two lists go together by position: the text 1.235 is what the panel showed for 1.23456. A
  // piece equal to a shown text takes the stored value, so typing 1.235 gives back 1.23456.
  const std::vector<std::string> shown{"0", "1.235", "10"};
  const std::vector<double> stored{0, 1.23456, 10};
  // The cases cover the separators, pieces that are no finite decimal, a shown piece kept beside a
  // new one, runs of separators with nothing between them, and an empty text. In the fourth, -2e1
  // is read as -20.
  const std::vector<Case> cases{
      {"0, 10 20\n30", {0, 10, 20, 30}},
      {"0, abc, inf, 1e999, nan, 0x10, 5", {0, 5}},
      {"0, 1.235, 20", {0, 1.23456, 20}},
      {"1.235,,  ,\n-2e1", {1.23456, -20}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(StyleEditor::readBreaks(c.text, shown, stored), c.breaks) << c.text;

  auto meuse = addMeuse();
  restyle(meuse, [](LayerStyle& s) {
    s.renderer = R::graduated;
    s.field = "zinc";
    s.method = LayerStyle::Method::manual;
    s.manualBreaks = {100, 500.123456, 2000};
  });
  std::vector<Node> nodes = buildEditor(meuse);
  const Node* field = formControl(nodes, text("morvex.styleeditor.breaks.204222"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ((*field)["text"], "100, 500.1, 2000");
  EXPECT_EQ((*field)["height"], 58);
  EXPECT_EQ((*field)["multiline"], true);
  const std::int64_t revision = meuse->revision();
  // Sending back the text just as it was shown must not count as a change. Parsing it plainly
  // would turn 500.123456 into 500.1 and install a new style.
  fire(*field, "100, 500.1, 2000");
  EXPECT_EQ(meuse->revision(), revision);
  // Only 1000 is new here. The piece 500.1 still stands for 500.123456, and the line feed
  // separates breaks just as the comma does.
  fire(*field, "100, 500.1, 1000\n2000");
  EXPECT_EQ(meuse->style().manualBreaks, (std::vector<double>{100, 500.123456, 1000, 2000}));
}

TEST_F(StyleEditorTest, SettingsChangeAtOnce) {
  auto nc = addNC();
  // Outline only: a white or missing outline turns black, grey stays.
  struct Outline {
    std::optional<RGB> before;
    std::optional<RGB> after;
  };
  for (const Outline& o : std::vector<Outline>{{RGB{1, 1, 1}, RGB{0, 0, 0}},
                                               {std::nullopt, RGB{0, 0, 0}},
                                               {RGB{0.5, 0.5, 0.5}, RGB{0.5, 0.5, 0.5}}}) {
    // Each round switches the fill back on first, because the round before left the layer with
    // outlines only and the checkbox has to act on a filled layer.
    restyle(nc, [&](LayerStyle& s) {
      s.noFill = false;
      s.stroke = o.before;
    });
    const std::vector<Node> nodes = buildEditor(nc);
    fire(*nodeWithText(nodes, "checkbox", text("morvex.styleeditor.outline_only_no_fill.d20cef")), true);
    EXPECT_TRUE(nc->style().noFill);
    EXPECT_EQ(nc->style().stroke, o.after);
  }
  // No fill colour row while only outlines are drawn.
  std::vector<Node> nodes = buildEditor(nc);
  EXPECT_EQ(formControl(nodes, text("morvex.styleeditor.colour.eb9733")), nullptr);

  // Legend title: spaces clear it; the placeholder is the field, else the name.
  act(nc, "morvex.styleeditor.legend_title.7ce173", "  Counties\t");
  EXPECT_EQ(nc->style().legendTitle, "Counties");
  act(nc, "morvex.styleeditor.legend_title.7ce173", " \u3000 ");
  EXPECT_EQ(nc->style().legendTitle, std::nullopt);
  nodes = buildEditor(nc);
  EXPECT_EQ((*formControl(nodes, text("morvex.styleeditor.legend_title.7ce173")))["placeholder"], nc->name());
  // The placeholder follows the style's field as soon as one is set, and the layer's name is used
  // only without a field.
  restyle(nc, [](LayerStyle& s) { s.field = "AREA"; });
  nodes = buildEditor(nc);
  EXPECT_EQ((*formControl(nodes, text("morvex.styleeditor.legend_title.7ce173")))["placeholder"], "AREA");

  // Decimals: item 0 is automatic, item 3 two decimals; outside items nothing.
  act(nc, "morvex.styleeditor.decimals.84b0a2", 3);
  EXPECT_EQ(nc->style().decimals, 2);
  act(nc, "morvex.styleeditor.decimals.84b0a2", 0);
  EXPECT_EQ(nc->style().decimals, std::nullopt);
  const std::int64_t revision = nc->revision();
  // The popup has items 0 to 5, so -1 and 6 lie just outside. 1e300 does not fit a 64-bit integer
  // at all and must be turned away before any conversion, which would be undefined in C++.
  for (double index : {-1.0, 6.0, 1e300}) act(nc, "morvex.styleeditor.decimals.84b0a2", index);
  EXPECT_EQ(nc->revision(), revision);

  // Opacity: one step of the revision and one notice, the rendering kept.
  int notices = 0;
  // The observer is attached after the earlier changes, so it counts the opacity change alone.
  toolkit::ScopedObserver observer(data::MapDocument::styleChanged, [&](const toolkit::Notification&) { ++notices; });
  const auto classes = nc->rendering().featureColors;
  // The slider counts in percent and the style in fractions, so 35 is stored as 0.35. The revision
  // is compared with the value read before the ignored decimals, which did not move it.
  act(nc, "morvex.styleeditor.opacity.9ce01b", 35);
  EXPECT_EQ(nc->style().opacity, 0.35);
  EXPECT_EQ(nc->revision(), revision + 1);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(nc->rendering().featureColors, classes);
}

TEST_F(StyleEditorTest, PointRadiusAndOutlineShowWhatIsStored) {
  auto meuse = addMeuse();
  struct Radius {
    double stored;
    std::int64_t shown;
  };
  // The control shows whole sizes from 1 to 12: fractions are cut off, so 3.9 shows 3, and values
  // outside are brought to the nearer end. NaN has no nearer end and shows 1. setStyle stores
  // these odd radii without computing a rendering from them.
  for (const Radius& r : std::vector<Radius>{{3.9, 3}, {0.2, 1}, {40, 12}, {NAN, 1}, {INFINITY, 12}, {-1e300, 1}}) {
    LayerStyle style = meuse->style();
    style.pointRadius = r.stored;
    meuse->setStyle(style);
    const std::vector<Node> nodes = buildEditor(meuse);
    EXPECT_EQ((*formControl(nodes, text("morvex.styleeditor.point_size.122224")))["value"], r.shown) << r.stored;
  }
  // The radius goes back to an ordinary 3 before a rendering is computed. The stroke is a colour
  // that none of the choices has, so the popup falls back to item 0, None, although an outline is
  // stored.
  restyle(meuse, [](LayerStyle& s) {
    s.pointRadius = 3;
    s.stroke = RGB{0.3, 0.2, 0.1};
  });
  std::vector<Node> nodes = buildEditor(meuse);
  const Node* outline = formControl(nodes, text("morvex.styleeditor.outline.48bc7c"));
  EXPECT_EQ((*outline)["selected"], 0);
  EXPECT_EQ((*outline)["items"][0], text("morvex.styleeditor.none.5e01cf"));
  // None takes position 0, so white is item 1.
  fire(*outline, 1);
  EXPECT_EQ(meuse->style().stroke, (RGB{1, 1, 1}));
  nodes = buildEditor(meuse);
  // White is its own item, before the first grey, which is white too.
  EXPECT_EQ((*formControl(nodes, text("morvex.styleeditor.outline.48bc7c")))["selected"], 1);
  fire(*formControl(nodes, text("morvex.styleeditor.outline.48bc7c")), 0);
  EXPECT_EQ(meuse->style().stroke, std::nullopt);
  act(meuse, "morvex.styleeditor.point_size.122224", 7);
  EXPECT_EQ(meuse->style().pointRadius, 7.0);
}

TEST_F(StyleEditorTest, ARefusedStyleIsExplainedAndChangesNothing) {
  // Two points whose one property is text: there is no field with numbers, so graduated classes
  // cannot be made.
  auto names = addGeoJSON("names", R"({"type":"Feature","properties":{"name":"a"},"geometry":{"type":"Point","coordinates":[0,0]}},
      {"type":"Feature","properties":{"name":"b"},"geometry":{"type":"Point","coordinates":[1,1]}})");
  LayerStyle refused = names->style();
  refused.renderer = R::graduated;
  std::optional<toolkit::LocalizedText> message;
  // The expected message is taken from the refusal itself, so the test does not depend on its
  // wording. The assertion below fails if compute accepts the style after all.
  try {
    data::Symbology::compute(names->content(), refused);
  } catch (const data::Symbology::Failure& failure) {
    message = failure.message();
  }
  ASSERT_TRUE(message);
  const LayerStyle before = names->style();
  const auto colors = names->rendering().featureColors;
  // The refusal is provoked once in each language, and the status line must show it in the one
  // then current. The style and the colours are compared each time to prove that nothing was half
  // installed.
  for (const auto& language : {toolkit::Language::en(), toolkit::Language::zh()}) {
    toolkit::Language::setCurrent(language);
    act(names, "morvex.styleeditor.renderer.602716", 2);
    std::vector<Node> nodes = buildEditor(names);
    EXPECT_EQ(nodes.back()["text"], message->render(language));
    EXPECT_EQ(nodes.back()["style"], "red");
    EXPECT_EQ(names->style(), before);
    EXPECT_EQ(names->rendering().featureColors, colors);
  }
  toolkit::Language::setCurrent(toolkit::Language::en());
  // The same layer keeps the refusal; another layer clears it.
  editor().show(names);
  EXPECT_FALSE(editor().statusText.empty());
  editor().show(addMeuse());
  EXPECT_TRUE(editor().statusText.empty());
  // Changing the layer empties the text but leaves the style name, so a cleared status line can
  // still say red.
  EXPECT_EQ(editor().statusStyle, "red");
}

// ---- palettes and colours ----

TEST_F(StyleEditorTest, PaletteRowsDependOnTheRenderer) {
  auto meuse = addMeuse();
  // Returns the whole palette, not just its category, as the checks also need its colour-blind
  // flag and classes. An unknown name gives an empty palette.
  const auto categoryOf = [](const std::string& name) {
    for (const auto& p : charts::brewerPalettes()) {
      if (p.name == name) return p;
    }
    return charts::BrewerPalette{};
  };
  using C = charts::BrewerPalette::Category;
  struct Case {
    R renderer;
    std::vector<C> order;
  };
  for (const Case& c : std::vector<Case>{{R::graduated, {C::sequential, C::diverging}},
                                         {R::ramp, {C::sequential, C::diverging}},
                                         {R::categories, {C::qualitative, C::sequential, C::diverging}}}) {
    // Field and palette are chosen to suit each renderer, so the palette is among the offered ones
    // and the selected item can be compared with it.
    restyle(meuse, [&](LayerStyle& s) {
      s.renderer = c.renderer;
      s.field = c.renderer == R::categories ? "landuse" : "zinc";
      s.palette = c.renderer == R::categories ? "Set2" : "YlGnBu";
    });
    const std::vector<Node> nodes = buildEditor(meuse);
    const Node* popup = formControl(nodes, text("morvex.styleeditor.palette.dcb39d"));
    ASSERT_NE(popup, nullptr);
    const std::vector<std::string> names = items(*popup);
    ASSERT_EQ(names.size(), (*popup)["swatches"].size());
    std::vector<C> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto p = categoryOf(names[i]);
      // Only changes of category are recorded. A category split into two runs would therefore
      // appear twice in seen and fail the comparison with the expected order.
      if (seen.empty() || seen.back() != p.category) seen.push_back(p.category);
      if (i + 1 < names.size()) {
        const auto q = categoryOf(names[i + 1]);
        // Colour-blind-safe first, then code-point order.
        if (p.category == q.category && p.colorblind == q.colorblind) {
          // Strictly less, so a palette listed twice in a row fails as well.
          EXPECT_LT(names[i], names[i + 1]);
        }
        if (p.category == q.category) {
          // The flags compare as 1 and 0: a safe palette may be followed by an unsafe one within a
          // category, but not the other way round.
          EXPECT_GE(p.colorblind, q.colorblind);
        }
      }
      const auto& swatches = (*popup)["swatches"][i];
      // A palette shows as many swatches as its largest class count, but at most 9: 8 for one that
      // ends at 8 and 9 for one with 12.
      EXPECT_EQ(swatches.size(), std::min<std::size_t>(p.classes.rbegin()->first, 9)) << names[i];
    }
    EXPECT_EQ(seen, c.order);
    EXPECT_EQ(names[(*popup)["selected"].get<std::size_t>()], meuse->style().palette);
    // A prefix comes before the longer name.
    const auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // PuBu and PuBuGn share their first four letters, so this pair checks how the order treats a
    // name that ends earlier.
    EXPECT_LT(at("PuBu"), at("PuBuGn"));
  }

  // 12 colours give 9 swatches; reversing keeps the palette's own order.
  restyle(meuse, [](LayerStyle& s) {
    s.palette = "Paired";
    s.reverse = true;
  });
  const std::vector<Node> nodes = buildEditor(meuse);
  const Node* popup = formControl(nodes, text("morvex.styleeditor.palette.dcb39d"));
  const auto paired = (*popup)["swatches"][(*popup)["selected"].get<std::size_t>()];
  EXPECT_EQ(paired, Node::array({"#a6cee3", "#1f78b4", "#b2df8a", "#33a02c", "#fb9a99", "#e31a1c", "#fdbf6f",
                                 "#ff7f00", "#cab2d6"}));
  EXPECT_TRUE((*nodeWithText(nodes, "checkbox", text("morvex.styleeditor.reverse_colours.36027d")))["on"]);
  // Components outside 0 to 1 are clamped before they become bytes: 1.2 gives ff and -0.1 gives
  // 00. The middle one is rounded, 0.5 * 255 = 127.5 becoming 128, or 80.
  EXPECT_EQ(Bridge::hexString(RGB{1.2, 0.5, -0.1}), "#ff8000");
}

TEST_F(StyleEditorTest, ColourListsAndTheFillPopup) {
  const auto& fills = StyleEditor::fillChoices();
  // The total is 8 colours of Set2, 12 of Paired, 8 of Dark2 and 9 of Set1. Paired therefore
  // starts at index 8, and the last entry is the ninth of Set1.
  ASSERT_EQ(fills.size(), 37u);
  EXPECT_EQ(fills.front().text, "Set2 1");
  EXPECT_EQ(Bridge::hexString(fills.front().color), "#66c2a5");
  EXPECT_EQ(fills[8].text, "Paired 1");
  EXPECT_EQ(fills.back().text, "Set1 9");
  // The same address on a second call shows that the list is built once and then shared.
  EXPECT_EQ(&StyleEditor::fillChoices(), &fills);

  const auto outlines = StyleEditor::outlineChoices();
  ASSERT_EQ(outlines.size(), 10u);
  EXPECT_EQ(outlines[0].text, text("morvex.styleeditor.white.a7aacd"));
  EXPECT_EQ(outlines[0].color, (RGB{1, 1, 1}));
  EXPECT_EQ(outlines[1].text, "Greys 1");
  EXPECT_EQ(Bridge::hexString(outlines[1].color), "#ffffff");
  EXPECT_EQ(outlines[9].text, "Greys 9");
  EXPECT_EQ(Bridge::hexString(outlines[9].color), "#000000");
  // The outline list is made anew at each call, so its first text must follow the switch. English
  // is restored because the language outlives this test.
  toolkit::Language::setCurrent(toolkit::Language::zh());
  EXPECT_EQ(StyleEditor::outlineChoices()[0].text, text("morvex.styleeditor.white.a7aacd"));
  toolkit::Language::setCurrent(toolkit::Language::en());

  auto meuse = addMeuse();
  // Index 10 is the third colour of Paired, after the eight of Set2. The fill popup has no item
  // for no colour, so its positions equal those in fillChoices.
  restyle(meuse, [&](LayerStyle& s) { s.fill = fills[10].color; });
  std::vector<Node> nodes = buildEditor(meuse);
  const Node* fill = formControl(nodes, text("morvex.styleeditor.colour.eb9733"));
  EXPECT_EQ(items(*fill).front(), "Set2 1");  // no item for no colour
  EXPECT_EQ((*fill)["selected"], 10);
  EXPECT_EQ((*fill)["swatches"][10], Node::array({Bridge::hexString(fills[10].color)}));
  fire(*fill, 36);
  EXPECT_EQ(meuse->style().fill, fills[36].color);
}

TEST(StyleEditorPalettes, FitPaletteFollowsTheFieldsValues) {
  using data::Field;
  // Builds a table with a text column, kind, and a number column, n. The numeric lists run
  // parallel to the fields, with an empty entry for the text column, and fitPalette reads the
  // numbers from there and not from the row texts.
  const auto layer = [](const std::vector<std::string>& texts) {
    std::vector<data::Feature> features(texts.size());
    std::vector<std::vector<std::string>> rows;
    std::vector<double> numbers;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      rows.push_back({texts[i], std::to_string(i)});
      // The numbers start at -2: five rows give -2 to 2, which crosses zero, while two rows give
      // -2 and -1, which stay on one side of it.
      numbers.push_back(static_cast<double>(i) - 2);
    }
    return data::VectorData(data::GeometryKind::point, {Field{"kind", Field::Kind::string}, Field{"n", Field::Kind::integer}},
                            features, rows, {std::nullopt, numbers});
  };
  // No midpoint is set, so the crossing is judged at 0. The palette counts as the program's own
  // unless chosen is passed.
  const auto fit = [](const data::VectorData& data, R renderer, const std::string& field, const std::string& palette,
                      bool chosen = false) {
    LayerStyle style;
    style.renderer = renderer;
    style.field = field;
    style.palette = palette;
    style.paletteChosen = chosen;
    StyleEditor::fitPalette(style, data);
    return style.palette;
  };
  // The optional empty text adds a row without adding a category.
  const auto distinct = [](int n, bool withEmpty) {
    std::vector<std::string> t;
    for (int i = 0; i < n; ++i) t.push_back("c" + std::to_string(i));
    if (withEmpty) t.push_back("");
    return t;
  };
  // The program's own choice is made again for each field.
  EXPECT_EQ(fit(layer(distinct(10, false)), R::categories, "kind", "Set2"), "Paired");
  EXPECT_EQ(fit(layer(distinct(13, false)), R::categories, "kind", "Set2"), "Paired");
  EXPECT_EQ(fit(layer(distinct(8, true)), R::categories, "kind", "Set2"), "Set2");
  EXPECT_EQ(fit(layer(distinct(5, false)), R::categories, "kind", "YlGnBu"), "Set2");
  EXPECT_EQ(fit(layer(distinct(5, false)), R::categories, "kind", "nonesuch"), "Set2");
  // Numbers from -2 up cross zero: the diverging default; from 0 up they do not.
  EXPECT_EQ(fit(layer(distinct(5, false)), R::graduated, "n", "Set2"), "RdBu");
  EXPECT_EQ(fit(layer(distinct(2, false)), R::graduated, "n", "Set2"), "YlGnBu");
  EXPECT_EQ(fit(layer(distinct(2, false)), R::graduated, "n", "RdBu"), "YlGnBu");
  // PuOr is diverging and would serve, but it is not marked as chosen, so the default RdBu
  // replaces it.
  EXPECT_EQ(fit(layer(distinct(5, false)), R::graduated, "n", "PuOr"), "RdBu");
  EXPECT_EQ(fit(layer(distinct(5, false)), R::graduated, "kind", "Set2"), "Set2");
  // A field the data lacks ends fitPalette early, so the palette comes back as it went in. With
  // kind, one line above, the default is worked out without numbers.
  EXPECT_EQ(fit(layer(distinct(5, false)), R::graduated, "missing", "Set2"), "Set2");
  // The user's choice is kept where it serves the renderer.
  EXPECT_EQ(fit(layer(distinct(5, false)), R::graduated, "n", "PuOr", true), "PuOr");
  // A chosen diverging palette stays even though the two values do not cross zero.
  EXPECT_EQ(fit(layer(distinct(2, false)), R::graduated, "n", "RdBu", true), "RdBu");
  EXPECT_EQ(fit(layer(distinct(13, false)), R::categories, "kind", "Set2", true), "Set2");
  EXPECT_EQ(fit(layer(distinct(5, false)), R::categories, "kind", "Dark2", true), "Dark2");
  // Being chosen does not save a palette of the wrong kind: sequential Blues gives way under
  // categories, and qualitative Set1 under graduated classes.
  EXPECT_EQ(fit(layer(distinct(5, false)), R::categories, "kind", "Blues", true), "Set2");
  EXPECT_EQ(fit(layer(distinct(5, false)), R::graduated, "n", "Set1", true), "RdBu");
}

// ---- through the session's commands ----

// A copy of meuse on the session's map, styled by `restyle` and shown in the
// inspector; taken off the map again at the end.
class StyleEditorSession : public ::testing::Test {
 protected:
  void show(const std::function<void(LayerStyle&)>& restyle = {}) {
    testing::useCheckoutCatalogue();
    toolkit::Language::setCurrent(toolkit::Language::en());
    meuse = testing::meuseCopy(home.path() / "meuse.csv");
    // The session is shared by the whole process, so its lock is held while the test touches the
    // app directly. It is released when this function returns, before any command is sent.
    std::lock_guard<std::mutex> hold(Bridge::session().lock());
    App& app = Bridge::session().app();
    app.document.add(meuse, false);
    if (restyle) {
      LayerStyle style = meuse->style();
      restyle(style);
      data::Symbology::install(data::Symbology::compute(meuse->content(), style), *meuse);
    }
    // Shown last, so that the inspector starts from the layer in its final style.
    app.inspector->show(meuse, app.document.displayCRS());
  }
  void TearDown() override {
    // Without a layer there is nothing to take off the map. That also makes a second call harmless
    // once a test has cleaned up by hand and reset the pointer.
    if (!meuse) return;
    std::lock_guard<std::mutex> hold(Bridge::session().lock());
    App& app = Bridge::session().app();
    app.document.remove(*meuse);
    app.inspector->showNothing();
  }
  // Declared before the layer and so destroyed after it: the folder with the layer's file outlasts
  // the fixture's hold on the layer.
  project::testing::TempFolder home;
  std::shared_ptr<data::Layer> meuse;
};

TEST_F(StyleEditorSession, StateAndActReachTheEditor) {
  show();
  const Json state = Json::parse(testing::call(R"({"op":"state"})"));
  ASSERT_EQ(state["inspector"]["kind"], "layer");
  const std::vector<Node> nodes(state["inspector"]["nodes"].begin(), state["inspector"]["nodes"].end());
  const Node* renderer = formControl(nodes, text("morvex.styleeditor.renderer.602716"));
  ASSERT_NE(renderer, nullptr);
  // The action's identifier comes from the state just read. The reply to the command carries the
  // inspector again, so the new selection is checked without another state request.
  const Json reply = Json::parse(testing::call(
      Json{{"op", "act"}, {"action", (*renderer)["action"]}, {"value", 1}}.dump()));
  EXPECT_EQ(meuse->style().renderer, R::categories);
  const std::vector<Node> after(reply["inspector"]["nodes"].begin(), reply["inspector"]["nodes"].end());
  EXPECT_EQ((*formControl(after, text("morvex.styleeditor.renderer.602716")))["selected"], 1);
}

// Natural breaks report their progress through the command that asked for
// them, and a stop from the host ends them at once, the layer unchanged.
TEST_F(StyleEditorSession, NaturalBreaksReportProgressAndStopWhenTheHostSaysSo) {
  // Starts from equal intervals, so choosing natural breaks is a real change, and a stopped one
  // can be recognised by the method still being equal.
  show([](LayerStyle& style) {
    style.renderer = R::graduated;
    style.field = "zinc";
    style.method = LayerStyle::Method::equal;
  });
  struct Reports {
    std::vector<double> fractions;
    std::vector<std::string> messages;
    bool stop = false;
  };
  // The lambda captures nothing, so it converts to a plain function pointer, and the Reports
  // object travels through the context argument. Returning 1 asks for a stop. A null message is
  // replaced first, since a std::string cannot be built from a null pointer.
  const kestrow_progress record = [](void* context, double fraction, const char* message) -> std::int32_t {
    auto* r = static_cast<Reports*>(context);
    r->fractions.push_back(fraction);
    r->messages.push_back(message ? message : "");
    return r->stop ? 1 : 0;
  };
  const auto chooseNatural = [&](Reports& reports) {
    const Json state = Json::parse(testing::call(R"({"op":"state"})"));
    const std::vector<Node> nodes(state["inspector"]["nodes"].begin(), state["inspector"]["nodes"].end());
    const Node* method = formControl(nodes, text("morvex.styleeditor.method.e77b42"));
    EXPECT_NE(method, nullptr);
    // An assertion that ends the test needs a function returning void, so this lambda records the
    // failure and returns an empty reply instead.
    if (!method) return Json();
    const std::string request = Json{{"op", "act"}, {"action", (*method)["action"]}, {"value", 1}}.dump();
    return Json::parse(testing::call(request.c_str(), record, &reports));
  };

  // Stopped at the first report: nothing further is computed or asked.
  Reports stopped;
  stopped.stop = true;
  const Json reply = chooseNatural(stopped);
  // A stop is not a failed command: the reply is still ok, and the cancellation appears as a label
  // in the panel.
  EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  // One report in all proves that the first stop was obeyed and the callback not asked again.
  ASSERT_EQ(stopped.fractions.size(), 1u);
  EXPECT_EQ(stopped.messages[0], text("morvex.styleeditor.computing_the_class_breaks_of.3c9e52", {{"field", "zinc"}}));
  EXPECT_EQ(meuse->style().method, LayerStyle::Method::equal);
  const std::vector<Node> after(reply["inspector"]["nodes"].begin(), reply["inspector"]["nodes"].end());
  EXPECT_NE(nodeWithText(after, "label", text("morvex.styleeditor.the_class_breaks_were_cancelled.8d41f0")), nullptr);

  // Left to run, the fractions climb to the end and the breaks are installed.
  Reports ran;
  // The same request without a stop. Only the order and the end of the fractions are checked, not
  // how many there are.
  chooseNatural(ran);
  EXPECT_EQ(meuse->style().method, LayerStyle::Method::natural);
  ASSERT_FALSE(ran.fractions.empty());
  EXPECT_TRUE(std::is_sorted(ran.fractions.begin(), ran.fractions.end()));
  EXPECT_GT(ran.fractions.back(), 0.8);
  EXPECT_LE(ran.fractions.back(), 1.0);

  // The same values, method and classes again (after another method): the
  // breaks are remembered, not computed, so nothing is reported.
  ASSERT_TRUE(meuse->rendering().breaks);
  // Copied before the method changes, because switching to equal intervals replaces the rendering
  // these breaks belong to.
  const std::vector<double> breaks = *meuse->rendering().breaks;
  {
    const Json state = Json::parse(testing::call(R"({"op":"state"})"));
    const std::vector<Node> nodes(state["inspector"]["nodes"].begin(), state["inspector"]["nodes"].end());
    const Node* method = formControl(nodes, text("morvex.styleeditor.method.e77b42"));
    ASSERT_NE(method, nullptr);
    // Item 0 is equal intervals. This detour makes the next choice of natural breaks a change of
    // style again.
    testing::call(Json{{"op", "act"}, {"action", (*method)["action"]}, {"value", 0}}.dump());
    ASSERT_EQ(meuse->style().method, LayerStyle::Method::equal);
  }
  Reports again;
  chooseNatural(again);
  EXPECT_EQ(meuse->style().method, LayerStyle::Method::natural);
  EXPECT_TRUE(again.fractions.empty());
  EXPECT_EQ(*meuse->rendering().breaks, breaks);
}

// Every control of a natural-breaks style that computes the breaks again
// reports through the command that changed it, and a stop ends it there: the
// method, the field (first chosen, then another) and the number of classes.
TEST_F(StyleEditorSession, EveryControlThatComputesNaturalBreaksReportsAndStops) {
  using Act = std::pair<std::string, std::int64_t>;
  struct Case {
    std::string name;
    R renderer;
    std::optional<std::string> field;
    LayerStyle::Method method;
    std::vector<Act> before;  // acted on first, without a stop
    Act act;
  };
  const std::string renderer = "morvex.styleeditor.renderer.602716";
  const std::string method = "morvex.styleeditor.method.e77b42";
  const std::string field = "morvex.styleeditor.field.febc4e";
  // Each case names a starting style, any actions to run first and the one action that must
  // compute breaks. In the third the layer already has a field, so its list has no prompt and item
  // 0 is a real field.
  const std::vector<Case> cases = {
      {"method", R::graduated, "zinc", LayerStyle::Method::equal, {}, {method, 1}},
      // Graduated classes wait for a field; the field list's first item asks
      // for one, the second is the first field.
      {"a field first chosen", R::single, std::nullopt, LayerStyle::Method::equal, {{renderer, 2}, {method, 1}},
       {field, 1}},
      {"another field", R::graduated, "elev", LayerStyle::Method::natural, {}, {field, 0}},
      {"classes", R::graduated, "zinc", LayerStyle::Method::natural, {}, {"morvex.styleeditor.classes.edc3b8", 3}},
  };
  struct Reports {
    std::vector<std::string> messages;
  };
  // Asks for a stop at every report, so a computation that ignored the answer would leave more
  // than one message.
  const kestrow_progress stop = [](void* context, double, const char* message) -> std::int32_t {
    static_cast<Reports*>(context)->messages.push_back(message ? message : "");
    return 1;
  };
  const auto request = [&](const Act& a) {
    const Json state = Json::parse(testing::call(R"({"op":"state"})"));
    const std::vector<Node> nodes(state["inspector"]["nodes"].begin(), state["inspector"]["nodes"].end());
    const Node* control = formControl(nodes, text(a.first));
    EXPECT_NE(control, nullptr) << a.first;
    // The control is looked up in a fresh state each time, since an earlier action may have
    // changed the panel. The empty request is for a missing control, which the line above has
    // already recorded as a failure.
    return control ? Json{{"op", "act"}, {"action", (*control)["action"]}, {"value", a.second}}.dump() : std::string();
  };
  for (const Case& c : cases) {
    show([&](LayerStyle& style) {
      style.renderer = c.renderer;
      style.field = c.field;
      style.method = c.method;
    });
    for (const Act& a : c.before) testing::call(request(a).c_str());
    // Taken after the preparing actions. In the case of a field first chosen, graduated classes
    // are still pending at this point, so the layer is on the single renderer and must be so again
    // after the stop.
    const LayerStyle before = meuse->style();
    Reports reports;
    const Json reply = Json::parse(testing::call(request(c.act).c_str(), stop, &reports));
    EXPECT_EQ(reply.value("ok", false), true) << c.name << ": " << reply.dump();
    ASSERT_EQ(reports.messages.size(), 1u) << c.name;
    // The message can be compared with English text because show sets the language to English.
    EXPECT_EQ(reports.messages[0].find("Computing the class breaks of"), 0u) << c.name << ": " << reports.messages[0];
    EXPECT_EQ(meuse->style().renderer, before.renderer) << c.name;
    EXPECT_EQ(meuse->style().field, before.field) << c.name;
    EXPECT_EQ(meuse->style().method, before.method) << c.name;
    EXPECT_EQ(meuse->style().classes, before.classes) << c.name;
    const std::vector<Node> after(reply["inspector"]["nodes"].begin(), reply["inspector"]["nodes"].end());
    EXPECT_NE(nodeWithText(after, "label", text("morvex.styleeditor.the_class_breaks_were_cancelled.8d41f0")), nullptr)
        << c.name;
    // Each round puts its own copy of the layer on the map, so this one is taken off by hand.
    // Resetting the pointer then lets the framework's own TearDown return at once after the last
    // round.
    TearDown();
    meuse.reset();
  }
}

// Every state reply carries every layer's swatch; a ramp's is kept per
// palette, and must follow the layer's style when it changes.
TEST_F(StyleEditorSession, RampSwatchesFollowTheStyle) {
  show([](LayerStyle& style) {
    style.renderer = R::ramp;
    style.field = "zinc";
    style.palette = "YlOrRd";
  });
  // Finds the layer by its identifier rather than its position, as the shared session's list may
  // hold others.
  const auto swatch = [&] {
    const Json state = Json::parse(testing::call(R"({"op":"state"})"));
    for (const auto& layer : state["layers"]) {
      if (layer["id"] == meuse->idText()) return layer["swatch"];
    }
    return Json();
  };
  const auto expected = [](const std::string& name, bool reverse) {
    const auto palette = data::BrewerPalette::named(name);
    Json bands = Json::array();
    // Sixteen bands sample the ramp from 0 to 1 with both ends included. Band 3 lies at 3 / 15 =
    // 0.2, or at 0.8 when the ramp is reversed.
    for (int i = 0; i <= 15; ++i) {
      const double t = i / 15.0;
      bands.push_back(Bridge::hexString(palette->ramp(reverse ? 1 - t : t)));
    }
    return Json{{"bands", bands}};
  };
  EXPECT_EQ(swatch(), expected("YlOrRd", false));
  // Changes the layer directly and not through a command, so the next state reply has to notice
  // the new style by itself.
  const auto restyle = [&](const std::function<void(LayerStyle&)>& change) {
    std::lock_guard<std::mutex> hold(Bridge::session().lock());
    LayerStyle style = meuse->style();
    change(style);
    data::Symbology::install(data::Symbology::compute(meuse->content(), style), *meuse);
  };
  restyle([](LayerStyle& s) { s.palette = "Blues"; });
  EXPECT_EQ(swatch(), expected("Blues", false));
  // The palette's name stays Blues here, so a swatch kept by name alone would show the old
  // direction.
  restyle([](LayerStyle& s) { s.reverse = true; });
  EXPECT_EQ(swatch(), expected("Blues", true));
  // Makes sure the comparison before it means something: for a palette that reads the same both
  // ways it would pass without any reversal.
  EXPECT_NE(expected("Blues", true), expected("Blues", false));
  // No longer a ramp: the class colours of its legend.
  restyle([](LayerStyle& s) {
    s.renderer = R::graduated;
    s.method = LayerStyle::Method::equal;
    s.palette = "Greens";
    s.reverse = false;
  });
  Json classes = Json::array();
  // The expected bands come from the legend just computed, one per entry, so the number of classes
  // does not matter here.
  for (const auto& e : meuse->rendering().legend) classes.push_back(Bridge::hexString(e.color));
  EXPECT_EQ(swatch(), (Json{{"bands", classes}}));
}

}  // namespace
}  // namespace kestrow::app
