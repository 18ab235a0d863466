// The layout renderer's geometry on small documents: fitting extents, the
// strip negotiated with the legend, the room the legend gets, scale bars,
// the north arrow and the graticule, on a recording surface.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "data/crs.h"
#include "data/data_source.h"
#include "data/map_display.h"
#include "data/map_document.h"
#include "data/reprojector.h"
#include "charts/svg_check_testing.h"
#include "data/testing_data.h"
#include "map/layout_renderer.h"
#include "map/testing_surface.h"
#include "property.h"

namespace kestrow::map {
namespace {

using data::Layer;
using data::LayerStyle;
using data::LegendEntry;
using data::RGB;
using testing::Call;
using testing::RecordingSurface;

// A square of `side` map units at the origin, styled by categories with n entries.
std::shared_ptr<Layer> addSquare(data::MapDocument& document, const char* crs, double side, int entries,
                                 double x0 = 0, double y0 = 0) {
  std::vector<data::Feature> features(1);
  features[0].parts = {{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}};
  features[0].bbox = {x0, y0, side, side};
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::polygon, std::vector<data::Field>{},
                                               std::move(features), std::vector<std::vector<std::string>>(1),
                                               std::vector<std::optional<std::vector<double>>>{});
  std::optional<data::CRS> system;
  if (crs) system = data::CRS::fromUserInput(crs);
  auto layer = Layer::make("squares", "/tmp/sq.gpkg", std::nullopt, "GPKG", system, vd, CGRect{x0, y0, side, side});
  document.add(layer, false);
  LayerStyle style;
  style.renderer = entries > 0 ? LayerStyle::Renderer::categories : LayerStyle::Renderer::single;
  style.field = "class";
  layer->setStyle(style);
  data::Rendering r;
  for (int i = 0; i < entries; ++i) r.legend.push_back(LegendEntry{"class " + std::to_string(i + 1), RGB{0.2, 0.4, 0.6}});
  layer->setRendering(r);
  return layer;
}

CGRect pageOf(const Layout& l) { return {0, 0, l.pageSize().width, l.pageSize().height}; }

TEST(LayoutRendererTest, Fit) {
  const CGRect frame{0, 0, 200, 200};
  EXPECT_NEAR(LayoutRenderer::fit({0, 50, 10, 20}, frame, true).aspect, 0.5, 1e-12);
  EXPECT_EQ(LayoutRenderer::fit({0, 79, 10, 20}, frame, true).aspect, 0.1);
  EXPECT_EQ(LayoutRenderer::fit({0, 1e6, 10, 20}, frame, false).aspect, 1);
  EXPECT_EQ(LayoutRenderer::fit({0, 0, 100, 50}, frame, false).upp, 0.5 / 0.97);
  EXPECT_EQ(LayoutRenderer::fit({0, 0, 50, 100}, frame, false).upp, 0.5 / 0.97);
}

TEST(LayoutRendererTest, StripNegotiation) {
  data::MapDocument document;
  addSquare(document, "EPSG:28992", 1000, 5);
  LayoutRenderer r;
  Layout plain;
  plain.legend = false;
  r.frames(plain, document, pageOf(plain));
  EXPECT_EQ(r.layoutFramesCalls(), 1);
  // The configured map renderer: print, no highlights, the layout's font (clamped).
  EXPECT_FALSE(r.map.drawsHighlights);
  EXPECT_TRUE(r.map.forPrint);
  EXPECT_EQ(r.map.legendFont, "Helvetica");
  plain.fontSize = 0;
  r.frames(plain, document, pageOf(plain));
  EXPECT_EQ(r.map.legendFontSize, 5);

  // A short legend fits at once: one call for the panels' width without
  // it, which the legend leaves them three quarters of, and one pass.
  LayoutRenderer one;
  Layout l;
  one.frames(l, document, pageOf(l));
  EXPECT_EQ(one.layoutFramesCalls(), 2);

  // However tall the legend, a bounded number of calls: the page without
  // it (two), five layouts and a trial of each widening. The strip widens for columns only while the map
  // keeps three quarters of the width it has beside one column, which a
  // legend of 3,000 rows would take from it on A4.
  data::MapDocument tall;
  addSquare(tall, "EPSG:28992", 1000, 3000);
  LayoutRenderer many;
  const auto frames = many.frames(l, tall, pageOf(l));
  EXPECT_LE(many.layoutFramesCalls(), 11);
  EXPECT_GT(many.layoutFramesCalls(), 1);
  const auto oneColumn = l.frames(pageOf(l), 0, 0);
  EXPECT_GE(frames.panels.front().width, 0.75 * oneColumn.panels.front().width - 1e-9);
  // A legend whose columns leave the map that much widens the strip.
  data::MapDocument some;
  addSquare(some, "EPSG:28992", 1000, 150);
  LayoutRenderer columns;
  const auto widened = columns.frames(l, some, pageOf(l));
  EXPECT_GT(widened.strip.width, oneColumn.strip.width);
  EXPECT_GE(widened.panels.front().width, 0.75 * oneColumn.panels.front().width - 1e-9);

  // Charts only: no legend is measured and the strip never widens.
  Layout charts;
  charts.templ = Layout::Template::oneByTwo;
  charts.panels = {Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "a"},
                   Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "b"}};
  LayoutRenderer c;
  EXPECT_EQ(c.frames(charts, tall, pageOf(charts)), charts.frames(pageOf(charts), 0, 0));
  EXPECT_EQ(c.layoutFramesCalls(), 1);
  // A missing second slot counts as a map: the legend is measured.
  charts.panels.pop_back();
  LayoutRenderer m;
  EXPECT_NE(m.frames(charts, tall, pageOf(charts)), charts.frames(pageOf(charts), 0, 0));
}

TEST(LayoutRendererTest, LegendRoom) {
  // A 90 × 60 mm page whose strip cannot hold arrow, bar and legend stacked.
  Layout l;
  l.widthMM = 90;
  l.heightMM = 60;
  const CGRect page = pageOf(l);
  data::MapDocument document;
  addSquare(document, "EPSG:28992", 1000, 8);
  LayoutRenderer r;
  const auto frames = r.frames(l, document, page);
  const double fs = 8;
  const NSFontRef body = NSFont::named("Helvetica", fs), bold = NSFont::named("Helvetica-Bold", fs);
  const double s = body->lineHeight() + 6.5;
  const double n = LayoutRenderer::northArrowSize(*bold).height;
  const double stacked = frames.strip.height - (n + fs) - (fs + s);
  ASSERT_LT(stacked, r.map.legendPlan(document, 100)->height);
  EXPECT_NEAR(r.legendRoom(l, document, frames, page), frames.strip.height - (fs + std::max(s, n)), 1e-9);

  // Without a display system neither the bar nor the arrow reserves room:
  // the legend has the strip.
  data::MapDocument bare;
  addSquare(bare, nullptr, 1000, 8);
  const auto bareFrames = r.frames(l, bare, page);
  EXPECT_NEAR(r.legendRoom(l, bare, bareFrames, page), bareFrames.strip.height, 1e-9);

  // A title of three lines takes 3 × 1.15 × 1.25 × fs + fs from the room.
  Layout titled;
  titled.northArrow = false;
  titled.scaleBar = false;
  LayoutRenderer t;
  const auto f0 = t.frames(titled, document, pageOf(titled));
  const double without = t.legendRoom(titled, document, f0, pageOf(titled));
  titled.title = "Zinc concentration in the topsoil of the Meuse floodplain near Stein in 1989, sampled by the university";
  const LayoutRenderer::TitleLines title = LayoutRenderer::fitTitle(titled.title, titled.font, fs, f0.strip.width, 1e6);
  ASSERT_EQ(title.lines.size(), 3u);
  ASSERT_EQ(title.font->pointSize(), 1.25 * fs);
  EXPECT_NEAR(t.legendRoom(titled, document, f0, pageOf(titled)), without - 3 * 1.15 * 1.25 * fs - fs, 1e-9);
}

// The room negotiated is the room drawn: the legend's listed rows at the
// strip's legend room are the rows the page draws, over layouts that share
// one scale or not, with and without an arrow, and with tall legends.
TEST(LayoutRendererTest, NegotiatedRoomIsTheDrawnRoom) {
  struct Case {
    const char* name;
    Layout::Template templ;
    bool arrow;
    int entries;
    bool zoomed;
  };
  const Case cases[] = {
      {"single, short", Layout::Template::single, true, 5, false},
      {"single, tall", Layout::Template::single, true, 400, false},
      {"single, tall, no arrow", Layout::Template::single, false, 400, false},
      {"two shared, tall", Layout::Template::oneByTwo, true, 250, false},
      {"two zoomed, tall", Layout::Template::oneByTwo, true, 250, true},
      {"four zoomed", Layout::Template::twoByTwo, false, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data::MapDocument document;
    addSquare(document, "EPSG:28992", 1000, c.entries);
    Layout l;
    l.templ = c.templ;
    l.northArrow = c.arrow;
    l.panels.assign(static_cast<std::size_t>(l.panelCount()), Layout::Panel{});
    if (c.zoomed) l.panels[0].extent = std::vector<double>{0, 0, 100, 100};
    const CGRect page = pageOf(l);
    LayoutRenderer r;
    RecordingSurface s;
    r.draw(l, document, s, page);
    const auto frames = r.frames(l, document, page);
    const double room = r.legendRoom(l, document, frames, page);
    const auto listing = r.map.pageLegendListing(document, frames.strip.width, room);
    std::int64_t swatches = 0;
    for (const auto& call : s.only("rect")) {
      swatches += call.stroke && (*call.stroke)[0] == 150 / 255.0 && call.width == 1;
    }
    EXPECT_EQ(swatches, listing->rows);
    // A bar in the strip only when the scales are shared; else one per map panel.
    std::int64_t bars = 0;
    for (const auto& call : s.only("rect")) bars += call.rect.height == 2.5 && call.stroke.has_value();
    EXPECT_EQ(bars, c.zoomed ? static_cast<std::int64_t>(l.panelCount()) : 1);
  }
}

// The texts of a default page, without its legend, of a square of `side`
// map units in `crs` (none: no system) near 500 km east and 4000 km north.
std::vector<Call> squarePageTexts(const char* crs, double side, bool arrow, bool bar) {
  data::MapDocument document;
  addSquare(document, crs, side, 0, 500000, 4000000);
  Layout l;
  l.northArrow = arrow;
  l.scaleBar = bar;
  l.legend = false;
  LayoutRenderer r;
  RecordingSurface s;
  r.draw(l, document, s, pageOf(l));
  return s.only("text");
}

// Four panels of a set in Web Mercator, each zoomed to its own scale so
// that each carries a bar true along its parallels, drawn twice and at every
// font size the page tries: the display system is converted to degrees once
// for them all, and again only for a map in another system (World Mercator).
TEST(LayoutRendererTest, OneConversionToDegreesServesEveryPanelsBar) {
  data::MapDocument document;
  addSquare(document, "EPSG:3857", 2e6, 0, 1e6, 5e6);
  Layout l;
  l.templ = Layout::Template::twoByTwo;
  for (std::size_t i = 0; i < l.panels.size(); ++i) {
    const double half = 1e6 / static_cast<double>(i + 1);
    l.panels[i].extent = std::vector<double>{2e6 - half, 6e6 - half, 2e6 + half, 6e6 + half};
  }
  LayoutRenderer r;
  const std::string page = r.svg(l, document);
  EXPECT_NE(page.find(" km"), std::string::npos) << "no panel carries a bar";
  EXPECT_EQ(r.svg(l, document), page);
  EXPECT_EQ(r.degreeConversions(), 1);
  data::MapDocument other;
  addSquare(other, "EPSG:3395", 2e6, 0, 1e6, 5e6);
  EXPECT_NE(r.svg(l, other).find(" km"), std::string::npos);
  EXPECT_EQ(r.degreeConversions(), 2);
}

// A page's drawing asks for its home extent at every font size it tries,
// for every panel and for the strip: it is measured once for the document
// as it stands, and again only once a layer is added. Two squares either
// side of 180° are framed carried whole, 178° to 182°.
TEST(LayoutRendererTest, TheHomeExtentIsMeasuredOnceForTheDocumentAsItStands) {
  data::MapDocument document;
  addSquare(document, "EPSG:4326", 2, 0, 178, 50);
  addSquare(document, "EPSG:4326", 2, 0, -180, 51);
  LayoutRenderer r;
  Layout l;
  const std::string first = r.svg(l, document);
  EXPECT_EQ(r.homeComputations(), 1);
  const CGRect home = r.homeExtent(document);
  EXPECT_EQ(home, (CGRect{178, 50, 4, 3}));
  EXPECT_EQ(r.svg(l, document), first);
  EXPECT_EQ(r.homeComputations(), 1);
  addSquare(document, "EPSG:4326", 2, 0, -178, 52);
  EXPECT_EQ(r.homeExtent(document), (CGRect{178, 50, 6, 4}));
  EXPECT_EQ(r.homeComputations(), 2);
}

TEST(LayoutRendererTest, ScaleBars) {
  // Geographic: 0.01 degree per point in a 400-point frame, from the page
  // drawing of one panel; L = 80, 89056 m, so 50 km over 44.92 points.
  data::MapDocument document;
  addSquare(document, "EPSG:4326", 3.88, 0, 10, -2);
  Layout l;
  l.templ = Layout::Template::oneByTwo;
  l.northArrow = false;
  l.legend = false;
  l.panels = {Layout::Panel{}, Layout::Panel{Layout::Panel::Kind::map, std::vector<double>{10, -2, 11, -1}, std::nullopt}};
  l.widthMM = 1000;
  // A page 400 / 0.9 points high: 5 % margins leave a 400-point panel.
  l.heightMM = 400 / 0.9 / Layout::pointsPerMM;
  LayoutRenderer r;
  const CGRect page = pageOf(l);
  RecordingSurface s;
  r.draw(l, document, s, page);
  const auto frames = r.frames(l, document, page);
  // The square, at its latitudes, is a hair taller than wide on paper, and
  // its frame takes that shape.
  ASSERT_NEAR(frames.panels[0].height, 400, 1e-6);
  ASSERT_NEAR(frames.panels[0].width, 400, 1e-3);
  std::vector<Call> texts;
  for (const auto& t : s.only("text")) texts.push_back(t);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].text, "50 km");
  const auto outlines = s.only("rect");
  bool found = false;
  for (const auto& c : outlines) {
    if (c.rect.height == 2.5 && c.stroke && std::abs(c.rect.width - 50000 / 1113.2) < 1e-6) {
      found = true;
      EXPECT_NEAR(c.rect.maxX(), frames.panels[0].maxX() - 6, 1e-9);
      EXPECT_NEAR(c.rect.y, frames.panels[0].minY() + 8, 1e-9);
    }
  }
  EXPECT_TRUE(found);
  // The graticule raises the panel's bar by one body line.
  l.graticule = true;
  RecordingSurface g;
  r.draw(l, document, g, page);
  for (const auto& c : g.only("rect")) {
    if (c.rect.height == 2.5 && c.stroke && std::abs(c.rect.width - 50000 / 1113.2) < 1e-6) {
      EXPECT_NEAR(c.rect.y, frames.panels[0].minY() + 8 + NSFont::named("Helvetica", 8)->lineHeight(), 1e-9);
    }
  }

  // Projected labels: 1000 m reads 1 km, 500 m reads 500 m.
  struct Label {
    double side;
    const char* text;
  };
  // The strip bar of a 538.58-point panel is 134.6 points long at most.
  for (const auto& c : {Label{7000, "1 km"}, Label{3500, "500 m"}}) {
    const auto t = squarePageTexts("EPSG:32631", c.side, false, true);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, c.text);
  }
}

// The north arrow, like the scale bar, stands only on a map whose coordinate
// system says where north is.
TEST(LayoutRendererTest, NoNorthArrowWithoutACoordinateSystem) {
  for (const char* crs : {"EPSG:32631", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(crs ? crs : "none");
    std::size_t arrows = 0;
    for (const auto& t : squarePageTexts(crs, 7000, true, false)) arrows += t.text == "N";
    EXPECT_EQ(arrows, crs ? 1u : 0u);
  }
}

TEST(LayoutRendererTest, NorthArrowAndGraticule) {
  const NSFontRef font = NSFont::systemFont(10);
  const CGSize size = LayoutRenderer::northArrowSize(*font);
  EXPECT_EQ(size.width, 16);
  EXPECT_NEAR(size.height, 36.3, 1e-12);
  LayoutRenderer r;
  RecordingSurface s;
  r.drawNorthArrow(s, 100, 200, *font);
  ASSERT_EQ(s.ops(), (std::vector<std::string>{"draw", "text"}));
  const auto& e = s.calls[0].path.elements;
  ASSERT_EQ(e.size(), 5u);
  auto near = [](CGPoint p, double x, double y) { return std::abs(p.x - x) < 1e-9 && std::abs(p.y - y) < 1e-9; };
  EXPECT_TRUE(near(e[0].points[0], 108, 187.7));
  EXPECT_TRUE(near(e[1].points[0], 116, 163.7));
  EXPECT_TRUE(near(e[2].points[0], 108, 170.1));
  EXPECT_TRUE(near(e[3].points[0], 100, 163.7));
  EXPECT_EQ(s.calls[0].fill, (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_FALSE(s.calls[0].stroke);
  EXPECT_EQ(s.calls[1].text, "N");
  EXPECT_NEAR(s.calls[1].at.y, 188.5, 1e-9);
  EXPECT_NEAR(s.calls[1].at.x + font->width("N") / 2, 108, 1e-9);

  // Longitudes -10.5 to 20.5, latitudes -34 to -26 over a 310 × 80 frame.
  // R: pretty(c(-10.5, 20.5), 4) is -20 to 30 by 10; pretty(c(-34, -26), 4) is -34 to -26 by 2.
  const CGRect frame{0, 0, 310, 80};
  const CGAffineTransform t{10, 0, 0, 10, 105, 340};
  RecordingSurface g;
  r.drawGraticule(g, frame, t, *font);
  std::vector<std::string> labels;
  for (const auto& c : g.only("text")) labels.push_back(c.text);
  EXPECT_EQ(labels, (std::vector<std::string>{"10\xC2\xB0W", "0\xC2\xB0", "10\xC2\xB0" "E", "20\xC2\xB0" "E",
                                              "32\xC2\xB0S", "30\xC2\xB0S", "28\xC2\xB0S"}));
  const auto lines = g.only("draw");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].path.elements[0].points[0], (CGPoint{5, 0}));
  EXPECT_EQ(lines[0].width, 0.25);
  EXPECT_EQ(lines[0].stroke, (std::array<double, 4>{189 / 255.0, 189 / 255.0, 189 / 255.0, 1}));
  EXPECT_EQ(g.only("text")[0].at, (CGPoint{6, 1}));
  EXPECT_EQ(g.only("text")[5].at, (CGPoint{1, 41}));
  EXPECT_EQ(g.ops()[0], "draw");
  // Each label over a clear band of its width.
  EXPECT_EQ(g.ops()[1], "rect");
  EXPECT_EQ(g.ops()[2], "text");
  const auto bands = g.only("rect");
  ASSERT_EQ(bands.size(), 7u);
  EXPECT_EQ(bands[0].rect.x, 5.5);
  EXPECT_NEAR(bands[0].rect.width, std::max(font->width("10\xC2\xB0W"), font->drawnWidth("10\xC2\xB0W")) + 1, 1e-9);
  // Lines near the frame's right and top edges: their labels turn to the
  // line's other side rather than past the frame that clips them.
  // Longitudes -10.5 to 20.2, latitudes -34 to -26.3: 20 E at x 305, 28 S at y 60.
  const CGAffineTransform edge{10, 0, 0, 10, 105, 340};
  RecordingSurface edged;
  r.drawGraticule(edged, {0, 0, 307, 63}, edge, *font);
  for (const auto& c : edged.only("text")) {
    EXPECT_GE(c.at.x, 0) << c.text;
    EXPECT_LE(c.at.x + font->width(c.text), 307) << c.text;
    EXPECT_LE(c.at.y + font->pointSize(), 63) << c.text;
    EXPECT_GE(c.at.y, 0) << c.text;
  }
  // No pretty value strictly inside: nothing in that direction.
  RecordingSurface none;
  r.drawGraticule(none, {0, 0, 0, 0}, t, *font);
  EXPECT_TRUE(none.calls.empty());
}

}  // namespace
}  // namespace kestrow::map

namespace kestrow::map {
namespace {

// Values from a layout file never reach a length unchecked.
TEST(LayoutRendererTest, StoredValuesThatCannotBeDrawn) {
  data::MapDocument document;
  addSquare(document, "EPSG:28992", 1000, 5);
  const std::string reference = LayoutRenderer().svg(Layout(), document);
  for (double size : {0.0, -8.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(size);
    Layout l;
    l.fontSize = size;
    LayoutRenderer r;
    const std::string svg = r.svg(l, document);
    charts::testing::expectSoundSVG(svg);
    EXPECT_EQ(r.map.legendFontSize, Layout::clampedFontSize(size));
    EXPECT_TRUE(r.map.legendPlan(document, 100));
  }
  // An extent with a non-finite number shows the full extent.
  Layout nan;
  nan.panels[0].extent = std::vector<double>{0, std::numeric_limits<double>::quiet_NaN(), 10, 10};
  EXPECT_EQ(LayoutRenderer().svg(nan, document), reference);
  // An extent too large for its ground length: no bar anywhere, never a NaN.
  Layout huge;
  huge.legend = false;
  huge.northArrow = false;
  huge.panels[0].extent = std::vector<double>{-1e308, -1e308, 1e308, 1e308};
  RecordingSurface s;
  LayoutRenderer r;
  r.draw(huge, document, s, pageOf(huge));
  for (const auto& c : s.only("rect")) EXPECT_NE(c.rect.height, 2.5);
  EXPECT_TRUE(s.only("text").empty());
  charts::testing::expectSoundSVG(r.svg(huge, document));
}

}  // namespace
}  // namespace kestrow::map

namespace kestrow::map {
namespace {

TEST(LayoutRendererTest, EmptyDocument) {
  data::MapDocument empty;
  for (auto templ : Layout::allTemplates) {
    Layout l;
    l.templ = templ;
    l.title = "Nothing yet";
    l.graticule = true;
    l.panels.assign(static_cast<std::size_t>(l.panelCount()), Layout::Panel{});
    LayoutRenderer r;
    RecordingSurface s;
    r.draw(l, empty, s, pageOf(l));
    // Frames and, with several panels, letters; the strip carries the title only.
    std::vector<std::string> texts;
    for (const auto& c : s.only("text")) texts.push_back(c.text);
    EXPECT_EQ(texts.back(), "Nothing yet");
    EXPECT_EQ(texts.size(), l.templ == Layout::Template::single ? 1u : 1u + static_cast<std::size_t>(l.panelCount()));
    EXPECT_TRUE(s.only("draw").empty());
    EXPECT_EQ(r.layoutFramesCalls(), 1);
    charts::testing::expectSoundSVG(r.svg(l, empty));
  }
}

// A box in degrees and points along its middle, stored from `west` (past
// 180° or short of −180° where it reaches across), shown in `display`.
struct WorldCase {
  double west = 0, width = 0, south = 0, height = 0;
  bool across = false;
  std::string display;
};

std::ostream& operator<<(std::ostream& out, const WorldCase& c) {
  return out << c.display << " box " << c.west << "+" << c.width << " × " << c.south << "+" << c.height
             << (c.across ? " across 180°" : "");
}

rc::Gen<WorldCase> worldCases() {
  return rc::gen::exec([] {
    WorldCase c;
    c.across = *rc::gen::arbitrary<bool>();
    const int tenths = *rc::gen::inRange(10, 601);
    c.width = tenths / 10.0;
    if (c.across) {
      // Half a degree and more either side of 180°, stored past it or short of −180°.
      c.west = 180 - *rc::gen::inRange(5, tenths - 4) / 10.0;
      if (*rc::gen::arbitrary<bool>()) c.west -= 360;
    } else {
      c.west = *rc::gen::inRange(-1795, 1795 - tenths) / 10.0;
    }
    const int high = *rc::gen::inRange(5, 301);
    c.height = high / 10.0;
    c.south = *rc::gen::inRange(-600, 601 - high) / 10.0;
    c.display = *rc::gen::element<std::string>("ESRI:54030", "ESRI:54009", "EPSG:8857", "ESRI:54042", "ESRI:54008",
                                               "ESRI:54001", "EPSG:3857", "EPSG:4326");
    return c;
  });
}

std::string lonLat(double lon, double lat) { return "[" + std::to_string(lon) + "," + std::to_string(lat) + "]"; }

// The print layout frames data where they lie on the Earth. A set of a few
// degrees across a world map's seam is framed whole where a turn carries it
// round (degrees, cylinders); where the map's width changes with latitude
// (Robinson, Mollweide, Equal Earth, Winkel Tripel, the sinusoidal) it is
// framed on the part reaching farther from the seam, and the split is told
// with the meridian a system centred on the set takes. Either way the frame
// is no world-wide strip: less than half the map wide; and it cuts no piece
// of the data: each lies inside it (a turn on, where carried) or wholly
// beyond it.
void expectFramedWhereTheyLie(const WorldCase& c) {
  const data::testing::TempDir dir;
  const double east = c.west + c.width, north = c.south + c.height, middle = c.south + c.height / 2;
  {
    std::ofstream box(dir / "box.geojson");
    box << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon",)"
        << R"("coordinates":[[)" << lonLat(c.west, c.south) << "," << lonLat(east, c.south) << "," << lonLat(east, north)
        << "," << lonLat(c.west, north) << "," << lonLat(c.west, c.south) << "]]}}]}";
    std::ofstream points(dir / "points.geojson");
    points << R"({"type":"FeatureCollection","features":[)";
    for (int k = 1; k <= 5; ++k) {
      points << (k > 1 ? "," : "") << R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":)"
             << lonLat(c.west + c.width * k / 6, middle) << "}}";
    }
    points << "]}";
  }
  const auto display = data::CRS::fromUserInput(c.display);
  const auto degrees = data::CRS::fromUserInput("EPSG:4326");
  RC_ASSERT(display && degrees);
  data::MapDocument document;
  document.presetDisplayCRS(display);
  for (const char* file : {"box.geojson", "points.geojson"}) {
    auto layer = data::DataSource::loadVector(dir / file, std::nullopt, display);
    RC_ASSERT(layer != nullptr);
    document.add(layer, false);
  }
  // The map's width along the equator, from its seam's one side to the other.
  double mapWidth = 360;
  if (!display->isGeographic) {
    const auto fromDegrees = data::Reprojector::make(*degrees, *display);
    RC_ASSERT(fromDegrees != nullptr);
    std::vector<double> xs{-180 + 1e-9, 180 - 1e-9}, ys{0, 0};
    fromDegrees->transform(xs, ys);
    mapWidth = xs[1] - xs[0];
  }
  RC_ASSERT(mapWidth > 0);
  const LayoutRenderer renderer;
  const CGRect home = renderer.homeExtent(document);
  RC_ASSERT(home.width > 0);
  RC_ASSERT(home.width < mapWidth / 2);
  const std::optional<data::MapDisplay::Turn> turn =
      display->isGeographic ? std::optional(data::MapDisplay::Turn{0, 360}) : data::MapDisplay::turnOf(*display);
  const double slack = 1e-7 * mapWidth;
  std::size_t inside = 0;
  for (const auto& layer : document.layers()) {
    for (const data::Feature& feature : layer->vector()->features()) {
      for (const auto& part : feature.parts) {
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (const data::Point& p : part) {
          x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
          y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        RC_ASSERT(x0 <= x1);
        bool within = false, uncut = true;
        for (const double shift : {0.0, turn ? turn->width : 0.0}) {
          const bool in = x0 + shift >= home.minX() - slack && x1 + shift <= home.maxX() + slack &&
                          y0 >= home.minY() - slack && y1 <= home.maxY() + slack;
          const bool out = x0 + shift >= home.maxX() - slack || x1 + shift <= home.minX() + slack;
          within = within || in;
          uncut = uncut && (in || out);
        }
        RC_ASSERT(uncut);
        inside += within;
      }
    }
  }
  RC_ASSERT(inside > 0u);
  const std::optional<double> split = renderer.splitAtTheSeam(document);
  RC_ASSERT(split.has_value() == (c.across && !turn));
  if (split) {
    RC_ASSERT(std::fabs(std::remainder(*split - (c.west + c.width / 2), 360.0)) <= c.width / 2 + 1e-6);
    // The part framed reaches the farther from the seam.
    const double eastEdgeReach = 180 - (c.west - 360 * std::floor((c.west + 180) / 360));
    const double westEdgeReach = c.width - eastEdgeReach;
    if (std::fabs(eastEdgeReach - westEdgeReach) > 0.01) RC_ASSERT((home.midX() > 0) == (eastEdgeReach > westEdgeReach));
  }
}

KESTROW_PROPERTY(LayoutRendererProperty, DataAreFramedWhereTheyLieOnTheEarth, 40, ()) {
  const WorldCase c = *worldCases();
  RC_TAG(c.display, c.across);
  expectFramedWhereTheyLie(c);
}

// The property's first case found (a set half a degree either side of 180°
// in Mollweide framed as the whole world) and the trial's box from 170° E to
// 190° in Robinson and Equal Earth, stored past 180° and short of −180°.
TEST(LayoutRendererTest, DataAcrossAWorldMapsEdgeAreFramedWhereTheyLie) {
  const std::vector<WorldCase> cases{
      {.west = 179.5, .width = 1, .south = -60, .height = 0.5, .across = true, .display = "ESRI:54009"},
      {.west = 170, .width = 20, .south = -10, .height = 20, .across = true, .display = "ESRI:54030"},
      {.west = -190, .width = 20, .south = -10, .height = 20, .across = true, .display = "EPSG:8857"},
  };
  for (const WorldCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    try {
      expectFramedWhereTheyLie(c);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << result.description;
    }
  }
}

}  // namespace
}  // namespace kestrow::map
