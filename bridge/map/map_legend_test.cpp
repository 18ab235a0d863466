// The legend's plan, measures and layouts, and its drawing in overlay and
// page mode on a recording surface, on small hand-made documents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/distinct_cut.h"
#include "data/brewer_palette.h"
#include "data/map_document.h"
#include "data/testing_data.h"
#include "map/layout_renderer.h"
#include "map/map_renderer.h"
#include "map/testing_surface.h"
#include "toolkit/unicode.h"

// Layer specifications name only the members a case sets; GCC 12 warns about
// the rest although each has its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrow::map {
namespace {

using data::LegendEntry;
using toolkit::Language;
using data::Layer;
using data::LayerStyle;
using data::RGB;
using Renderer = LayerStyle::Renderer;
using Lines = MapRenderer::LegendLines;
using testing::components;
using testing::RecordingSurface;

constexpr double kGreatest = std::numeric_limits<double>::max();

struct LayerSpec {
  std::string field = "zinc";
  Renderer renderer = Renderer::graduated;
  std::vector<LegendEntry> legend;
  std::optional<data::Rendering::Ramp> ramp;
  std::optional<toolkit::LocalizedText> note;
};

std::shared_ptr<Layer> layerOf(data::MapDocument& document, const LayerSpec& spec) {
  std::vector<data::Feature> features(1);
  features[0].parts = {{CGPoint{0, 0}}};
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                               std::move(features), std::vector<std::vector<std::string>>(1),
                                               std::vector<std::optional<std::vector<double>>>{});
  auto layer = Layer::make("layer", "/tmp/layer.csv", std::nullopt, "CSV", std::nullopt, vd, CGRect{0, 0, 1, 1});
  document.add(layer, false);
  LayerStyle style;
  style.renderer = spec.renderer;
  style.field = spec.field;
  layer->setStyle(style);
  data::Rendering r;
  r.legend = spec.legend;
  r.ramp = spec.ramp;
  r.legendNote = spec.note;
  layer->setRendering(r);
  return layer;
}

std::vector<LegendEntry> patches(int n, const std::string& prefix = "class ") {
  std::vector<LegendEntry> out;
  for (int i = 0; i < n; ++i) out.push_back(LegendEntry{prefix + std::to_string(i + 1), RGB{0.1 * (i % 10), 0.5, 0.5}});
  return out;
}

MapRenderer::LegendLine entry(const std::string& label) {
  MapRenderer::LegendLine l;
  l.entry = LegendEntry{label, RGB{0, 0, 0}};
  return l;
}
MapRenderer::LegendLine title(const std::string& text) {
  MapRenderer::LegendLine l;
  l.title = text;
  return l;
}
MapRenderer::LegendLine rampLine() {
  MapRenderer::LegendLine l;
  l.ramp = data::Rendering::Ramp{"YlGnBu", false, 0, 1};
  return l;
}

std::vector<std::size_t> sizes(const std::vector<Lines>& cols) {
  std::vector<std::size_t> out;
  for (const auto& c : cols) out.push_back(c.size());
  return out;
}

TEST(MapLegendTest, PlanAndSize) {
  data::MapDocument document;
  layerOf(document, {.legend = {LegendEntry{"low", RGB{1, 0, 0}}, LegendEntry{"middle values", RGB{0, 1, 0}},
                                LegendEntry{"high", RGB{0, 0, 1}}}});
  MapRenderer renderer;
  const auto plan = renderer.legendPlan(document, 100);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->lines.size(), 4u);
  EXPECT_EQ(plan->lines[0].title, "zinc");
  EXPECT_EQ(plan->height, 64);
  // Texts are measured as the fallback sans draws them.
  const double expected =
      std::max(NSFont::boldSystemFont(11)->drawnWidth("zinc"), 24 + NSFont::systemFont(11)->drawnWidth("middle values"));
  EXPECT_EQ(plan->width, expected);
  EXPECT_EQ(renderer.legendSize(document, false), (CGSize{expected, 64}));
  EXPECT_EQ(renderer.legendSize(document, true), (CGSize{expected + 16, 80}));

  // Twice the font size, twice every length; a ramp is 280 wide and 56 high.
  renderer.legendFontSize = 22;
  data::MapDocument ramped;
  layerOf(ramped, {.field = "x", .renderer = Renderer::ramp, .ramp = data::Rendering::Ramp{"YlGnBu", false, 0, 1}});
  const auto big = renderer.legendPlan(ramped, 100);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->k, 2);
  EXPECT_EQ(big->height, 32 + 56);
  EXPECT_EQ(big->width, 280);
  EXPECT_EQ(renderer.legendPlan(document, 100)->height, 128);

  // The title: the legend title, else the field, else the layer's name.
  auto layer = document.layers().front();
  layer->updateStyle([](LayerStyle& s) { s.legendTitle = "Zinc (ppm)"; });
  EXPECT_EQ(renderer.legendPlan(document, 100)->lines[0].title, "Zinc (ppm)");
  layer->updateStyle([](LayerStyle& s) {
    s.legendTitle.reset();
    s.field.reset();
  });
  EXPECT_EQ(renderer.legendPlan(document, 100)->lines[0].title, "layer");

  // A named legend font and its bold face.
  renderer.legendFont = "Noto Serif";
  const auto named = renderer.legendPlan(document, 100);
  EXPECT_EQ(named->font->familyName(), "Noto Serif");
  EXPECT_FALSE(named->font->isBold());
  EXPECT_EQ(named->bold->familyName(), "Noto Serif");
  EXPECT_TRUE(named->bold->isBold());
}

TEST(MapLegendTest, NoLegendFromEveryOperation) {
  struct Case {
    const char* name;
    Renderer renderer;
    double fontSize;
    bool visible;
  };
  const Case cases[] = {
      {"single", Renderer::single, 11, true},
      {"rgb", Renderer::rgb, 11, true},
      {"hidden", Renderer::graduated, 11, false},
      {"font size 0", Renderer::graduated, 0, true},
      {"negative font size", Renderer::graduated, -3, true},
      {"NaN font size", Renderer::graduated, std::numeric_limits<double>::quiet_NaN(), true},
      {"infinite font size", Renderer::graduated, std::numeric_limits<double>::infinity(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data::MapDocument document;
    auto layer = layerOf(document, {.renderer = c.renderer, .legend = patches(3)});
    layer->setVisible(c.visible);
    MapRenderer renderer;
    renderer.clip = {0, 0, 400, 300};
    renderer.legendFontSize = c.fontSize;
    EXPECT_FALSE(renderer.legendPlan(document, 100));
    EXPECT_FALSE(renderer.legendSize(document, true));
    EXPECT_FALSE(renderer.legendColumnsWidth(document, 300));
    EXPECT_FALSE(renderer.legendListing(document, 300));
    EXPECT_FALSE(renderer.pageLegendListing(document, 300, 300));
    RecordingSurface s;
    EXPECT_FALSE(renderer.drawLegend(document, s, std::nullopt, kGreatest, kGreatest));
    EXPECT_FALSE(renderer.drawLegend(document, s, CGPoint{0, 300}, 300, 300));
    EXPECT_TRUE(s.calls.empty());
  }
  // A ramp takes part whatever the renderer.
  data::MapDocument document;
  layerOf(document, {.renderer = Renderer::single, .ramp = data::Rendering::Ramp{"YlGnBu", false, 0, 1}});
  EXPECT_TRUE(MapRenderer().legendPlan(document, 100));
}

TEST(MapLegendTest, RowCapAndAndMore) {
  data::MapDocument document;
  layerOf(document, {.legend = patches(150)});
  MapRenderer renderer;
  const auto plan = renderer.legendPlan(document, 100);
  ASSERT_EQ(plan->lines.size(), 102u);
  EXPECT_TRUE(plan->lines[100].entry);
  EXPECT_EQ(plan->lines[101].notListed, 50);
  EXPECT_EQ(plan->lines[101].note, "… and 50 more");
  EXPECT_EQ(MapRenderer::moreRows(7, true).note, "… and 7 more rows that do not fit on the page");
  {
    const Language saved = Language::current();
    Language::setCurrent(Language::zhHans());
    EXPECT_EQ(MapRenderer::moreRows(7, false).note, "……另有 7 项");
    EXPECT_EQ(MapRenderer::moreRows(7, true).note, "……另有 7 行未能排入本页");
    Language::setCurrent(saved);
  }
  // In columns the and-more line leaves and the footer counts what it stood for.
  renderer.legendFontSize = 11;
  const auto withCap = *renderer.legendPlan(document, 100);
  const auto layout = renderer.legendColumns(withCap, 2000, 16 * 40);
  for (const auto& c : layout.columns) {
    for (const auto& l : c) EXPECT_EQ(l.notListed, 0);
  }
  ASSERT_TRUE(layout.footText);
  EXPECT_NE(layout.footText->find("50"), std::string::npos);
  // Listings: one column of 10 rows lists 9 and the and-more line; the page
  // (cap 1000) lists all 150 in wide columns.
  const auto listing = renderer.legendListing(document, 160);
  EXPECT_EQ(listing->rows, 8);
  EXPECT_EQ(listing->notes, (std::vector<std::string>{"… and 142 more"}));
  const auto page = renderer.pageLegendListing(document, 5000, 16 * 31);
  EXPECT_EQ(page->rows, 150);
  EXPECT_EQ(page->columns, 5);
  EXPECT_TRUE(page->notes.empty());
}

TEST(MapLegendTest, FittedColumnsAndWidthLimit) {
  Lines ten;
  for (int i = 0; i < 10; ++i) ten.push_back(entry("e" + std::to_string(i)));
  struct Fit {
    double room;
    std::size_t kept;
    std::int64_t more;
  };
  for (const auto& f : {Fit{48, 2, 8}, Fit{47.9, 1, 9}, Fit{160, 10, 0}, Fit{15, 0, 10}}) {
    SCOPED_TRACE(f.room);
    const auto out = MapRenderer::fitted(ten, f.room, 16, 12);
    ASSERT_EQ(out.size(), f.kept + (f.more > 0));
    if (f.more > 0) {
      EXPECT_EQ(out.back().notListed, f.more);
    }
  }
  // A cut and-more line passes its count on; cut titles count nothing.
  Lines mixed = {title("a"), entry("x"), MapRenderer::moreRows(40, false), title("b"), entry("y")};
  auto out = MapRenderer::fitted(mixed, 32, 16, 12);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].notListed, 42);
  EXPECT_TRUE(MapRenderer::fitted({}, 100, 16, 12).empty());
  EXPECT_TRUE(MapRenderer::fitted({title("a"), title("b")}, 16, 16, 12).empty());

  // A title never ends a column when a line follows it.
  EXPECT_EQ(sizes(MapRenderer::columns({entry("1"), entry("2"), title("t"), entry("3")}, 48, 16, 12)),
            (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(sizes(MapRenderer::columns({entry("1"), entry("2"), title("t")}, 48, 16, 12)),
            (std::vector<std::size_t>{3}));
  // A ramp taller than the room ends the layout.
  EXPECT_EQ(sizes(MapRenderer::columns({title("t"), rampLine(), entry("1")}, 20, 16, 12)),
            (std::vector<std::size_t>{1}));
  // A column that goes on with the layer titled atop the one before starts a
  // row lower, so that its first class does not stand on the title's line;
  // one headed by a title of its own does not.
  {
    const auto cols = MapRenderer::columns({title("t"), rampLine(), entry("1")}, 44, 16, 12);
    ASSERT_EQ(sizes(cols), (std::vector<std::size_t>{2, 2}));
    EXPECT_TRUE(cols[1].front().besideTitle);
    EXPECT_TRUE(cols[1].back().entry);
    EXPECT_EQ(sizes(MapRenderer::columns({title("t"), entry("1"), entry("2"), title("u"), entry("3")}, 48, 16, 12)),
              (std::vector<std::size_t>{3, 2}));
    EXPECT_TRUE(MapRenderer::columns({title("t"), rampLine(), entry("1")}, 30, 16, 12).size() == 1);
  }
  EXPECT_TRUE(MapRenderer::columns({entry("1")}, 10, 16, 12).empty());

  EXPECT_EQ(MapRenderer::widthLimit({50, 100, 300}, 300), 150);
  EXPECT_EQ(MapRenderer::widthLimit({300, 50, 100}, 300), 150);
  EXPECT_EQ(MapRenderer::widthLimit({200, 200}, 300), 150);
  EXPECT_EQ(MapRenderer::widthLimit({50, 100}, 200), kGreatest);
  EXPECT_EQ(MapRenderer::widthLimit({}, 0), kGreatest);

  // The head: the first title, with a layer's note after it.
  MapRenderer::LegendLine note;
  note.note = "colours repeat";
  auto [head, rest] = MapRenderer::heading({title("t"), note, entry("1")});
  EXPECT_EQ(head.size(), 2u);
  EXPECT_EQ(rest.size(), 1u);
  std::tie(head, rest) = MapRenderer::heading({title("t"), MapRenderer::moreRows(3, false)});
  EXPECT_EQ(head.size(), 1u);
  std::tie(head, rest) = MapRenderer::heading({entry("1"), title("t")});
  EXPECT_TRUE(head.empty());
  EXPECT_EQ(rest.size(), 2u);
}

TEST(MapLegendTest, ColumnLayout) {
  MapRenderer renderer;
  data::MapDocument document;
  // Labels of about 60 points: "class 1" … in 11-point type plus the 24-point indent.
  layerOf(document, {.legend = patches(30)});
  const auto plan = *renderer.legendPlan(document, 1000);
  const double colW = MapRenderer::width({entry("class 10")}, *plan.font, *plan.bold, 1);

  // Wide enough: three columns of ten under the title, no footer.
  auto layout = renderer.legendColumns(plan, 1000, 16 * 11);
  EXPECT_EQ(layout.head.size(), 1u);
  EXPECT_EQ(sizes(layout.columns), (std::vector<std::size_t>{10, 10, 10}));
  EXPECT_EQ(layout.widths[0], colW);
  EXPECT_EQ(layout.gap, 12);
  EXPECT_TRUE(layout.foot.empty());
  EXPECT_FALSE(layout.footText);
  // The last column keeps a gap to the edge as the others keep one between them.
  EXPECT_EQ(renderer.legendColumnsWidth(document, 16 * 11), 3 * colW + 24 + 12);

  // Too narrow for two columns of 48: columns are dropped from the right
  // and the footer reports their rows in the short line. The room left for
  // the footer is taken by the wrapped line for all 30 rows.
  layout = renderer.legendColumns(plan, 100, 16 * 11);
  ASSERT_EQ(layout.columns.size(), 1u);
  // The footer wraps in the room it is drawn in, measured as drawn.
  const auto footRows =
      LayoutRenderer::wrap(*MapRenderer::moreRows(30, false).note, *plan.font, 100 - 12).size();
  EXPECT_EQ(layout.columns[0].size(), 10 - footRows);
  ASSERT_TRUE(layout.footText);
  EXPECT_EQ(*layout.footText, "… and " + std::to_string(30 - layout.columns[0].size()) + " more");
  EXPECT_FALSE(layout.foot.empty());
  EXPECT_EQ(layout.widths.size(), 1u);
  const auto page = renderer.pageLegendListing(document, 100, 16 * 11);
  EXPECT_EQ(page->rows, static_cast<std::int64_t>(layout.columns[0].size()));
  EXPECT_EQ(page->notes.back(), *layout.footText);

  // No room for even one row: an empty layout.
  layout = renderer.legendColumns(plan, 1000, 15.9);
  EXPECT_TRUE(layout.head.empty() && layout.columns.empty() && layout.foot.empty());
  EXPECT_EQ(layout.gap, 12);

  // A height that holds no column keeps footer lines, then head lines: at 40
  // points two rows, the footer's one line and the title.
  layout = renderer.legendColumns(plan, 300, 40);
  EXPECT_TRUE(layout.columns.empty());
  EXPECT_EQ(layout.foot.size(), 1u);
  EXPECT_EQ(layout.head.size(), 1u);
  layout = renderer.legendColumns(plan, 300, 20);
  EXPECT_EQ(layout.foot.size(), 1u);
  EXPECT_TRUE(layout.head.empty());

  // A footer that would report 0 rows is left out: titles alone, in a room
  // whose footer would leave no column.
  data::MapDocument titles;
  for (int i = 0; i < 3; ++i) layerOf(titles, {.field = "a rather long title " + std::to_string(i)});
  const auto titlePlan = *renderer.legendPlan(titles, 1000);
  layout = renderer.legendColumns(titlePlan, 60, 32);
  EXPECT_TRUE(layout.foot.empty());
  EXPECT_FALSE(layout.footText);

  // The application's greatest finite limits and huge heights stay defined.
  for (double h : {kGreatest, 1e300, std::numeric_limits<double>::infinity()}) {
    layout = renderer.legendColumns(plan, kGreatest, h);
    EXPECT_EQ(sizes(layout.columns), (std::vector<std::size_t>{30}));
    layout = renderer.legendColumns(plan, 10, h);
    EXPECT_EQ(layout.columns.size(), 1u);
  }
}

TEST(MapLegendTest, OverlayBox) {
  data::MapDocument document;
  layerOf(document, {.legend = patches(3)});
  MapRenderer renderer;
  renderer.clip = {0, 0, 400, 300};
  const auto plan = *renderer.legendPlan(document, 100);
  RecordingSurface s;
  const auto box = renderer.drawLegend(document, s, std::nullopt, kGreatest, kGreatest);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (CGRect{10, 10, plan.width + 16, 80}));
  EXPECT_EQ(s.ops(), (std::vector<std::string>{"save", "draw", "clip", "text", "rect", "text", "rect", "text", "rect",
                                               "text", "restore"}));
  // The rounded background: screen colours, the background at alpha 0.88.
  EXPECT_EQ(s.calls[1].fill, components(NSColor::textBackgroundColor()->withAlphaComponent(0.88)->cgColor()));
  EXPECT_EQ(s.calls[1].stroke, components(NSColor::separatorColor()->cgColor()));
  EXPECT_EQ(s.calls[1].width, 1);
  EXPECT_FALSE(s.calls[1].evenOdd);
  EXPECT_EQ(s.calls[1].path.elements, CGPath::roundedRect(*box, 6, 6)->elements);
  // Rows' bottoms at 66, 50, 34 and 18, texts 2 above them; labels 24 in.
  const auto texts = s.only("text");
  const double ys[] = {68, 52, 36, 20};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(texts[i].at.y, ys[i]);
  EXPECT_EQ(texts[0].at.x, 18);
  EXPECT_TRUE(texts[0].font->isBold());
  EXPECT_EQ(texts[1].at.x, 18 + 24);
  EXPECT_EQ(texts[1].fill, components(NSColor::labelColor()->cgColor()));
  const auto rects = s.only("rect");
  EXPECT_EQ(rects[0].rect, (CGRect{18, 52, 18, 12}));
  EXPECT_EQ(rects[0].stroke, components(NSColor::separatorColor()->cgColor()));

  // For print: black text, grey frame, white background.
  renderer.forPrint = true;
  RecordingSurface p;
  renderer.drawLegend(document, p, std::nullopt, kGreatest, kGreatest);
  EXPECT_EQ(p.calls[1].fill, (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_EQ(p.calls[1].stroke, (std::array<double, 4>{150 / 255.0, 150 / 255.0, 150 / 255.0, 1}));
  EXPECT_EQ(p.only("text")[0].fill, (std::array<double, 4>{0, 0, 0, 1}));

  // A 200 × 60 clip: a box 40 high with 24 for lines keeps one line alone,
  // and of more lines only the and-more line.
  renderer.clip = {0, 0, 200, 60};
  RecordingSurface small;
  EXPECT_EQ(renderer.drawLegend(document, small, std::nullopt, kGreatest, kGreatest)->height, 40);
  auto texts2 = small.only("text");
  ASSERT_EQ(texts2.size(), 1u);
  EXPECT_EQ(texts2[0].text, "… and 3 more");
  data::MapDocument one;
  layerOf(one, {.renderer = Renderer::categories});
  RecordingSurface single;
  renderer.drawLegend(one, single, std::nullopt, kGreatest, kGreatest);
  texts2 = single.only("text");
  ASSERT_EQ(texts2.size(), 1u);
  EXPECT_EQ(texts2[0].text, "zinc");
}

// A ramp whose values pass an end writes that end "≥" or "≤": the key
// spans every value the map draws.
TEST(MapLegendTest, ARampsEndsSayWhereValuesPassThem) {
  struct Case {
    bool above, below;
    std::string low, high;
  };
  for (const Case& c : std::vector<Case>{{false, false, "0.5", "1235"}, {true, false, "0.5", "\u22651235"},
                                         {false, true, "\u22640.5", "1235"}, {true, true, "\u22640.5", "\u22651235"}}) {
    data::MapDocument document;
    layerOf(document, {.ramp = data::Rendering::Ramp{"YlGnBu", false, 0.5, 1234.5678, c.above, c.below}});
    MapRenderer renderer;
    renderer.forPrint = true;
    RecordingSurface s;
    ASSERT_TRUE(renderer.drawLegend(document, s, CGPoint{50, 700}, 400, 400));
    const auto texts = s.only("text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, c.low);
    EXPECT_EQ(texts[2].text, c.high);
  }
}

TEST(MapLegendTest, PageBlockSymbolsAndRamps) {
  data::MapDocument document;
  layerOf(document, {.legend = {LegendEntry{"small", RGB{1, 0, 0}, LegendEntry::PointSymbol{4.5}},
                                LegendEntry{"large", RGB{0, 0, 1}, LegendEntry::PointSymbol{20}},
                                LegendEntry{"road", RGB{0, 1, 0}, LegendEntry::Line{}}},
                     .ramp = data::Rendering::Ramp{"YlGnBu", true, 0.5, 1234.5678}});
  MapRenderer renderer;
  renderer.forPrint = true;
  RecordingSurface s;
  const auto box = renderer.drawLegend(document, s, CGPoint{50, 700}, 400, 400);
  ASSERT_TRUE(box);
  // Title 16, ramp 28, three entries 48.
  EXPECT_EQ(box->maxY(), 700);
  EXPECT_EQ(box->height, 92);
  EXPECT_EQ(box->minX(), 50);
  ASSERT_EQ(s.calls[0].op, "save");
  ASSERT_EQ(s.calls[1].op, "clip");
  EXPECT_EQ(s.calls[1].path.elements, CGPath::rect(box->insetBy(-1, -1))->elements);
  EXPECT_EQ(s.calls.back().op, "restore");

  const auto rects = s.only("rect");
  ASSERT_EQ(rects.size(), 65u);
  // The reversed ramp: the first slice at t = 1, the last at 0; bar at 3 above row 684 - 16.
  const auto palette = data::BrewerPalette::named("YlGnBu");
  const RGB first = palette->ramp(1), last = palette->ramp(0);
  EXPECT_EQ(rects[0].fill, (std::array<double, 4>{first.r, first.g, first.b, 1}));
  EXPECT_EQ(rects[63].fill, (std::array<double, 4>{last.r, last.g, last.b, 1}));
  EXPECT_EQ(rects[0].rect, (CGRect{50, 671, 140.0 / 64 + 0.5, 10}));
  EXPECT_EQ(rects[63].rect.x, 50 + 140.0 * 63 / 64);
  EXPECT_FALSE(rects[0].stroke);
  const auto texts = s.only("text");
  ASSERT_EQ(texts.size(), 6u);
  // End labels 12 below the bar's row; the high one flush with the bar's right edge.
  EXPECT_EQ(texts[1].at, (CGPoint{50, 658}));
  const NSFontRef font = NSFont::systemFont(11);
  EXPECT_EQ(texts[2].at.x + font->width(texts[2].text), 190);
  EXPECT_EQ(texts[2].at.y, 658);
  // The next row starts 28 below the ramp's.
  EXPECT_EQ(texts[3].at.y, 700 - 16 - 28 - 16 + 2);
  const auto circles = s.only("ellipse");
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[0].rect.width, 7);
  EXPECT_EQ(circles[1].rect.width, 14);
  EXPECT_EQ(circles[0].rect.midX(), 59);
  EXPECT_FALSE(circles[0].stroke);
  EXPECT_EQ(rects[64].rect, (CGRect{50, 700 - 92 + 2 + 6 - 1, 18, 2}));

  // A palette nobody has leaves its 28 points empty.
  document.layers().front()->updateRendering([](data::Rendering& r) { r.ramp->palette = "NoSuchPalette"; });
  RecordingSurface gap;
  renderer.drawLegend(document, gap, CGPoint{50, 700}, 400, 400);
  EXPECT_EQ(gap.only("rect").size(), 1u);
  const auto t2 = gap.only("text");
  ASSERT_EQ(t2.size(), 4u);
  // The entries follow the title directly; the gap is left at the bottom.
  EXPECT_EQ(t2[1].at.y, 700 - 16 - 16 + 2);
  EXPECT_EQ(renderer.drawLegend(document, gap, CGPoint{50, 700}, 400, 400)->height, 92);
}

TEST(MapLegendTest, TitlesCutToTheBlock) {
  const NSFontRef bold = NSFont::boldSystemFont(11);
  const std::string text = "Concentration of zinc";
  const double full = bold->width(text);
  // Within 0.01 of the width the text stays whole.
  EXPECT_EQ(MapRenderer::fit(text, *bold, full - 0.009), text);
  // A little narrower: characters leave one at a time until it fits with "…".
  const std::string cut = MapRenderer::fit(text, *bold, full - 0.02);
  EXPECT_LT(cut.size(), text.size() + 3);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  EXPECT_EQ(MapRenderer::fit(text, *bold, 1), "…");
  for (double w = 0; w < full; w += 0.37) {
    const std::string got = MapRenderer::fit(text, *bold, w);
    // The reference: the Part's one character at a time.
    std::string ref = text;
    std::string expected = "…";
    while (!ref.empty()) {
      if (bold->width(ref + "…") <= w) {
        expected = ref + "…";
        break;
      }
      ref.pop_back();
    }
    ASSERT_EQ(got, expected) << w;
  }
}


// A room of fewer rows than the page's footer wraps into says what it
// leaves out in the short line, whole; a layer's note that cannot be kept
// whole gives way to it, and its heading stays alone.
TEST(MapLegendTest, AShortRoomSaysWhatItLeavesOutInOneLine) {
  MapRenderer renderer;
  data::MapDocument document;
  layerOf(document, {.legend = patches(30), .note = toolkit::LocalizedText::same("There are 30 values but only 12 colours, so the map repeats its colours.")});
  const auto plan = *renderer.legendPlan(document, 1000);
  // 120 points wrap the long footer into more than one line, the short one into one.
  ASSERT_GT(LayoutRenderer::wrap(*MapRenderer::moreRows(30, true).note, *plan.font, 120 - 12).size(), 1u);
  ASSERT_EQ(MapRenderer::moreRowsLines(plan, 30, 120), 1);
  auto layout = renderer.legendColumns(plan, 120, 16);
  ASSERT_EQ(layout.foot.size(), 1u);
  EXPECT_EQ(*layout.foot[0].note, "\xE2\x80\xA6 and 30 more");
  EXPECT_EQ(layout.footText, "\xE2\x80\xA6 and 30 more");
  EXPECT_TRUE(layout.head.empty());
  // Two rows: the footer and the heading, never the note's first line alone.
  layout = renderer.legendColumns(plan, 120, 32);
  ASSERT_EQ(layout.head.size(), 1u);
  EXPECT_TRUE(layout.head[0].title);
  EXPECT_EQ(renderer.pageLegendListing(document, 120, 32)->notes.back(), "\xE2\x80\xA6 and 30 more");
  // Room for the long footer and two more rows: the heading, not the note's first line.
  ASSERT_GT(renderer.legendColumns(plan, 120, 1000).head.size(), 2u);
  const auto footLines = static_cast<double>(renderer.legendColumns(plan, 120, 16 * 8).foot.size());
  layout = renderer.legendColumns(plan, 120, 16 * (footLines + 2));
  EXPECT_EQ(static_cast<double>(layout.foot.size()), footLines);
  ASSERT_EQ(layout.head.size(), 1u);
  EXPECT_TRUE(layout.head[0].title);
}

// Cases the legend's read-alike property found, shrunk: each row the legend
// cuts reads as its own name only where some cut of whole words that fits
// its reach does so.
TEST(MapLegendTest, RowsThatACutOfWholeWordsTellsApartReadApart) {
  struct Case {
    std::vector<std::string> names;
    double size, room, reach;
  };
  std::vector<Case> cases(1);
  // Two places each Alpha or Bravo, the second after the one-letter word
  // "o": "…Alpha…o Alpha…" tells the first apart, where keeping more of the
  // start before the first place does not fit.
  for (const char* second : {"Alpha", "Bravo"})
    for (const char* first : {"Alpha", "Bravo"})
      cases[0].names.push_back(std::string("Lower Rivers ") + first + " iverside Township Mill o " + second +
                               " e Township Mill of the regional network Lower Riverside Township Mill of the regional n");
  cases[0].size = 16, cases[0].room = 144.087, cases[0].reach = 181.444;
  // `length` characters of `base` over and over, from its `from`th on.
  const auto run = [](std::string_view base, std::size_t from, std::size_t length) {
    const std::vector<std::string_view> characters = toolkit::graphemeClusters(base);
    std::string out;
    for (std::size_t k = 0; k < length; ++k) out += characters[(from + k) % characters.size()];
    return out;
  };
  // Names of a thousand characters parting only in "Mill 1i1e" beside
  // "Mill 11i1e" and "Mill 1i2e": the "e" after a digit writes no power of
  // ten, so "…Mill 1i1e…" is cut as any name is.
  cases.emplace_back();
  for (int second = 1; second <= 2; ++second)
    for (int first = 1; first <= 11; ++first)
      cases.back().names.push_back(run("Lower Riverside Township Mill of the regional network ", 0, 300) +
                                   std::to_string(first) + "i" + std::to_string(second) +
                                   run("Lower Riverside Township Mill of the regional network ", 14, 700));
  cases.back().size = 8, cases.back().room = 48.936697, cases.back().reach = 64.18325;
  // Chinese names with no place's unit, parting at two numbers between the
  // dictionary's words: "…要1…综1水…" parts a word at its characters.
  cases.emplace_back();
  for (int second = 1; second <= 11; ++second)
    for (int first = 1; first <= 2; ++first)
      cases.back().names.push_back(run("长江流域上游干流及其主要支流水文水质综合监测网络", 0, 12) + std::to_string(first) +
                                   run("长江流域上游干流及其主要支流水文水质综合监测网络", 7, 12) + std::to_string(second) +
                                   run("长江流域上游干流及其主要支流水文水质综合监测网络", 14, 48));
  cases.back().size = 9.72, cases.back().room = 55.124899, cases.back().reach = 72.336034;
  // Names parting only in the letter before their closing blanks, shown by
  // their sign: "…a␣␣␣" keeps the letter, where "…␣" alone names nothing.
  cases.push_back({{std::string(200, 'X') + "a\u2423\u2423\u2423", std::string(200, 'X') + "b\u2423\u2423\u2423"},
                   8, 130, 140});
  for (const Case& c : cases) {
    const NSFontRef font = NSFont::named("Helvetica", c.size);
    ASSERT_NE(font, nullptr);
    const std::vector<std::string_view> others(c.names.begin() + 1, c.names.end());
    const MapRenderer::RowsCut cut = MapRenderer::cutRows({{c.names.front(), c.room, c.reach}}, others, *font);
    ASSERT_EQ(cut.labels.size(), 1u);
    SCOPED_TRACE(cut.labels.front());
    EXPECT_FALSE(cut.alike);
    EXPECT_LE(font->drawnWidth(cut.labels.front()), c.reach + 0.01);
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(charts::readsAs(cut.labels.front(), c.names[i]), i == 0);
  }
}

// Rows cut again from what they were cut from before (a map panel dragged,
// a page drawn again) are the rows a fresh cut gives; a row whose room,
// reach, name, rivals or font changed is cut anew for it.
TEST(MapLegendTest, RowsCutAgainFromTheSameThingsAreTheRowsAFreshCutGives) {
  std::vector<std::string> names;
  for (const char* river : {"渭河", "汾河", "洛河", "大汶河", "金堤河"})
    names.push_back(std::string("黄河中下游流域各县市水资源监测站") + river + "段长期观测年均径流量统计区");
  const NSFontRef font = NSFont::named("Helvetica", 14.4), bigger = NSFont::named("Helvetica", 16);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(bigger, nullptr);
  const std::vector<std::string_view> others(names.begin() + 2, names.end());
  const auto same = [](const MapRenderer::RowsCut& a, const MapRenderer::RowsCut& b) {
    return a.labels == b.labels && a.alike == b.alike;
  };
  for (const double reach : {60.0, 79.5, 120.0, 400.0}) {
    SCOPED_TRACE(reach);
    const std::vector<MapRenderer::RowRoom> rows{{names[0], reach - 10, reach}, {names[1], reach - 10, reach}};
    const MapRenderer::RowsCut first = MapRenderer::cutRows(rows, others, *font);
    EXPECT_TRUE(same(first, MapRenderer::cutRowsAnew(rows, others, *font)));
    EXPECT_TRUE(same(MapRenderer::cutRows(rows, others, *font), first));
    EXPECT_TRUE(same(MapRenderer::cutRows(rows, others, *bigger), MapRenderer::cutRowsAnew(rows, others, *bigger)));
    const std::vector<std::string_view> fewer(others.begin(), others.end() - 1);
    EXPECT_TRUE(same(MapRenderer::cutRows(rows, fewer, *font), MapRenderer::cutRowsAnew(rows, fewer, *font)));
    const std::vector<MapRenderer::RowRoom> swapped{{names[3], reach - 10, reach}, {names[1], reach - 10, reach}};
    EXPECT_TRUE(same(MapRenderer::cutRows(swapped, others, *font), MapRenderer::cutRowsAnew(swapped, others, *font)));
  }
}

}  // namespace
}  // namespace kestrow::map
