// The print layout's page geometry against its worked numbers, and its JSON
// form read, padded, refused and written; mutated and cut files only ever
// fail with a decoding error.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/chart_json.h"
#include "map/layout.h"

namespace kestrow::map {
namespace {

using toolkit::DecodingError;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectRect(const CGRect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.x, x, 1e-4);
  EXPECT_NEAR(r.y, y, 1e-4);
  EXPECT_NEAR(r.width, w, 1e-4);
  EXPECT_NEAR(r.height, h, 1e-4);
}

CGRect pageOf(const Layout& l) { return {0, 0, l.pageSize().width, l.pageSize().height}; }

Layout read(const std::string& text) { return Layout::fromJSON(toolkit::parseJsonDocument(text)); }

// A 90 × 210 mm sheet (the narrowest preset width at the A4 height): the
// strip beside would leave the map 146 points wide (70.87 of strip), below
// it the map takes the whole width between the 12.76-point margins, and the
// strip the rest down to the bottom margin. By hand: side = 255.118 − 2m,
// strip top = page top − m − side − m.
TEST(LayoutTest, ATallNarrowPageHasItsStripBelowThePanels) {
  Layout tall;
  tall.widthMM = 90;
  tall.heightMM = 210;
  const CGRect page = pageOf(tall);
  EXPECT_NEAR(Layout::margin(page), 12.7559, 1e-4);
  for (double strip : {0.0, 200.0}) {
    const auto f = tall.frames(page, strip, 0);
    ASSERT_EQ(f.panels.size(), 1u);
    expectRect(f.panels[0], 12.7559, 352.9134, 229.6063, 229.6063);
    expectRect(f.strip, 12.7559, 12.7559, 229.6063, 327.4016);
  }
  // A map 1.4 times as tall as wide grows down into the strip's room, which
  // keeps at least a quarter of the page height (148.82 points).
  auto f = tall.frames(page, 0, 0, 1.4);
  expectRect(f.panels[0], 12.7559, 261.0709, 229.6063, 321.4488);
  expectRect(f.strip, 12.7559, 12.7559, 229.6063, 235.5591);
  // A map 100 times as tall as wide gains nothing from a strip below, which
  // would only shorten it: it keeps the height between the margins
  // (595.2756 − 2m), a hundredth of that wide, with the strip beside it.
  f = tall.frames(page, 0, 0, 100);
  EXPECT_NEAR(f.panels[0].height, 569.7638, 1e-3);
  EXPECT_NEAR(f.panels[0].width, 5.697638, 1e-5);
  EXPECT_GT(f.strip.minX(), f.panels[0].maxX());
  // Two panels take the map's shape too: 110.5512 wide, 1.4 times as tall
  // (154.7717), from the top margin down (595.2756 − m − 154.7717).
  tall.templ = Layout::Template::oneByTwo;
  f = tall.frames(page, 0, 0, 1.4);
  ASSERT_EQ(f.panels.size(), 2u);
  expectRect(f.panels[0], 12.7559, 427.748, 110.5512, 154.7717);
  expectRect(f.panels[1], 131.811, 427.748, 110.5512, 154.7717);
}

// On a 90 × 60 mm page whose legend asks for more than the strip may take
// (0.6 × 221.1 = 132.66 points), one map panel 88.44 points wide grows to
// 1.4 × that for a tall map; a map taller than the 147.4 points between the
// margins allow at that width (3:1) keeps its shape, 147.4 / 3 = 49.13
// points wide, and gives the strip the width it leaves (221.10 − 49.13); a
// wide map gives its blank half back (half as tall for a 2:1 map); the grid
// stays centred. A strip beside a short grid grows about its middle for what
// it wants, up to the height between the margins.
TEST(LayoutTest, ANarrowMapPanelGrowsTowardsATallMap) {
  Layout small;
  small.widthMM = 90;
  small.heightMM = 60;
  const CGRect page = pageOf(small);
  struct Case {
    double tallness, width, height;
  };
  for (const Case c : {Case{1.4, 88.4409, 123.8173}, Case{3, 49.1339, 147.4016}, Case{0.5, 88.4409, 44.2205},
                       Case{kNaN, 88.4409, 88.4409}}) {
    const auto f = small.frames(page, 200, 0, c.tallness);
    expectRect(f.panels[0], 11.3386, 85.0394 - c.height / 2, c.width, c.height);
    EXPECT_NEAR(f.strip.height, c.height, 1e-4) << c.tallness;
    EXPECT_NEAR(f.strip.width, 221.1024 - c.width, 1e-4) << c.tallness;
    const auto grown = small.frames(page, 200, 0, c.tallness, {0, 120});
    EXPECT_EQ(grown.panels, f.panels);
    expectRect(grown.strip, f.strip.x, 85.0394 - std::max(60.0, c.height / 2), 221.1024 - c.width, std::max(120.0, c.height));
  }
  expectRect(small.frames(page, 200, 0, 1, {0, 1000}).strip, 111.1181, 11.3386, 132.6614, 147.4016);
  // A 2:1 world on a portrait A4 sheet: its frame is the page's width and
  // half as tall, and the strip below takes the rest.
  Layout portrait;
  portrait.widthMM = 210;
  portrait.heightMM = 297;
  const auto world = portrait.frames(pageOf(portrait), 0, 0, 0.5);
  expectRect(world.panels[0], 28.3465, 544.252, 538.5827, 269.2913);
  expectRect(world.strip, 28.3465, 28.3465, 538.5827, 487.5591);
  // The default page's panel is held by the page height: a map twice as
  // tall as wide keeps that height and is half as wide, never a square half
  // blank.
  const Layout def;
  expectRect(def.frames(pageOf(def), 0, 0, 2).panels[0], 28.3465, 28.3465, 269.2913, 538.5827);
}

// A strip held back for the panels: what it asks beyond the room it takes
// when nothing asks for any (a quarter of the page's width beside, of its
// height below) gives way where the panels would be narrower than they are
// to keep. A4 landscape by hand: usable width a = 841.8898 − 3m = 756.8504;
// the lone panel keeps 0.75 × 538.5827 = 403.937, so the strip is a − 403.937
// = 352.9134 and no longer the 0.6 × a = 454.1102 it asks; two panels keep
// 0.75 × 268.937 = 201.7028 each, the strip a − gap − 2 × 201.7028 = 344.9409. A width
// kept that the strip leaves anyway changes nothing, and one wider than the
// panels have without it leaves the strip its quarter of the page. On A4
// portrait a strip below asking 600 points of height (0.6 × 756.8504 at
// most) keeps 756.8504 − 403.937 = 352.9134, and the panel standing over it
// is 403.937 wide where, without it held back, the strip would stand beside
// a panel of 361.4173. The frames say whether they held the strip back, the
// one judge of whether a legend may widen it: a map twice as tall as wide
// (269.2913 wide on A4 landscape, whatever the strip) keeps three quarters
// of that beside the widest strip, and no more than it has.
TEST(LayoutTest, AStripHeldBackKeepsThePanelsTheWidthTheyAreToKeep) {
  Layout landscape, two, portrait;
  two.templ = Layout::Template::oneByTwo;
  portrait.widthMM = 210;
  portrait.heightMM = 297;
  struct Case {
    const Layout* layout;
    double asked;
    Layout::StripHeights heights;
    double keep, panelX, panelY, side;
    double stripX, stripY, stripW, stripH;
    bool heldBack;
  };
  const Case cases[] = {
      {&landscape, 1000, {}, 403.937, 28.3465, 95.6693, 403.937, 460.6299, 95.6693, 352.9134, 403.937, true},
      // Two panels a strip beside them would narrow past what they keep take
      // the page's width above it: the strip below, 148.8189 high (a
      // quarter of the page), leaves them b = 595.2756 - 3m - 148.8189 =
      // 361.4173 high, and their cells (841.8898 - 2m - g) / 2 = 388.3465
      // wide; centred, the row starts (785.1969 - 731.3385) / 2 past the
      // margin. The strip that row leaves them is not held back for them.
      {&two, 1000, {}, 201.7028, 55.2756, 205.5118, 361.4173, 28.3465, 28.3465, 785.1969, 148.8189, false},
      {&landscape, 400, {}, 300, 28.3465, 119.2126, 356.8504, 413.5434, 119.2126, 400, 356.8504, false},
      {&landscape, 1000, {}, 600, 28.3465, 28.3465, 538.5827, 595.2756, 28.3465, 218.2677, 538.5827, true},
      {&portrait, 0, {600, 0}, 403.937, 95.6693, 409.6063, 403.937, 28.3465, 28.3465, 538.5827, 352.9134, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout->widthMM << " x " << c.layout->heightMM << " mm, asking " << c.asked
                                    << ", keeping " << c.keep);
    const auto f = c.layout->frames(pageOf(*c.layout), c.asked, 0, 1, c.heights, c.keep);
    expectRect(f.panels[0], c.panelX, c.panelY, c.side, c.side);
    expectRect(f.strip, c.stripX, c.stripY, c.stripW, c.stripH);
    EXPECT_EQ(f.stripHeldBack, c.heldBack);
  }
  EXPECT_NEAR(portrait.frames(pageOf(portrait), 0, 0, 1, {600, 0}).panels[0].width, 361.4173, 1e-4);
  const auto tall = [&](double keep) { return landscape.frames(pageOf(landscape), 1000, 0, 2, {}, keep); };
  EXPECT_NEAR(tall(0).panels[0].width, 269.2913, 1e-4);
  EXPECT_FALSE(tall(0.75 * 269.2913).stripHeldBack);
  EXPECT_NEAR(tall(0.75 * 269.2913).panels[0].width, 269.2913, 1e-4);
  EXPECT_TRUE(tall(300).stripHeldBack);
}

TEST(LayoutTest, PageGeometry) {
  const Layout def;
  EXPECT_NEAR(def.pageSize().width, 841.8897637795277, 1e-9);
  EXPECT_NEAR(def.pageSize().height, 595.2755905511812, 1e-9);
  EXPECT_NEAR(Layout::margin(pageOf(def)), 28.34645669291339, 1e-12);
  auto f = def.frames(pageOf(def), 0, 0);
  ASSERT_EQ(f.panels.size(), 1u);
  expectRect(f.panels[0], 28.3465, 28.3465, 538.5827, 538.5827);
  expectRect(f.strip, 595.2756, 28.3465, 218.2677, 538.5827);

  f = def.frames(pageOf(def), 400, 0);
  EXPECT_NEAR(f.strip.width, 400, 1e-9);
  EXPECT_NEAR(f.panels[0].width, 356.8504, 1e-4);
  EXPECT_NEAR(f.panels[0].y, 119.2126, 1e-4);

  Layout two;
  two.templ = Layout::Template::oneByTwo;
  f = two.frames(pageOf(two), 0, 0);
  ASSERT_EQ(f.panels.size(), 2u);
  expectRect(f.panels[0], 28.3465, 163.1693, 268.937, 268.937);
  expectRect(f.panels[1], 305.7874, 163.1693, 268.937, 268.937);
  expectRect(f.strip, 603.0709, 163.1693, 210.4724, 268.937);

  Layout four;
  four.templ = Layout::Template::twoByTwo;
  f = four.frames(pageOf(four), 0, 0);
  ASSERT_EQ(f.panels.size(), 4u);
  const double xs[] = {28.3465, 301.8898, 28.3465, 301.8898}, ys[] = {301.8898, 301.8898, 28.3465, 28.3465};
  for (std::size_t i = 0; i < 4; ++i) expectRect(f.panels[i], xs[i], ys[i], 265.0394, 265.0394);
  expectRect(f.strip, 595.2756, 28.3465, 218.2677, 538.5827);

  Layout chart;
  chart.panels = {Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "c1"}};
  f = chart.frames(pageOf(chart), 300, 20);
  expectRect(f.panels[0], 28.3465, 28.3465, 785.1969, 510.0787);
  expectRect(f.strip, 28.3465, 546.9291, 785.1969, 20);
  f = chart.frames(pageOf(chart), 300, 0);
  expectRect(f.panels[0], 28.3465, 28.3465, 785.1969, 538.5827);
  expectRect(f.strip, 28.3465, 566.9291, 0, 0);

  struct Size {
    double w, h, pw, ph;
  };
  for (const auto& s : {Size{90, 60, 255.1181102362205, 170.07874015748033}, Size{10, 2000, 85.03937007874016, 2834.645669291339},
                        Size{kNaN, 30, 538.5826771653544, 85.03937007874016},
                        Size{std::numeric_limits<double>::infinity(), -5, 538.5826771653544, 85.03937007874016}}) {
    Layout l;
    l.widthMM = s.w;
    l.heightMM = s.h;
    EXPECT_NEAR(l.pageSize().width, s.pw, 1e-9) << s.w;
    EXPECT_NEAR(l.pageSize().height, s.ph, 1e-9) << s.h;
  }
  Layout small;
  small.widthMM = 90;
  small.heightMM = 60;
  EXPECT_EQ(Layout::margin(pageOf(small)), 11.338582677165356);

  EXPECT_EQ(def.panelCount(), 1);
  EXPECT_EQ(two.panelCount(), 2);
  EXPECT_EQ(four.panelCount(), 4);
  EXPECT_EQ(Layout::clampedFontSize(kNaN), 5);
  EXPECT_EQ(Layout::clampedFontSize(4), 5);
  EXPECT_EQ(Layout::clampedFontSize(30), 24);
  EXPECT_EQ(Layout::clampedFontSize(-std::numeric_limits<double>::infinity()), 5);
  EXPECT_EQ(Layout::clampedFontSize(9.5), 9.5);
}

TEST(LayoutTest, ReadingAndPadding) {
  EXPECT_EQ(read("{}"), Layout());
  EXPECT_EQ(read("{\"title\": null, \"panels\": null, \"unknown\": [1]}"), Layout());

  Layout l = read("{\"template\": \"twoByTwo\"}");
  ASSERT_EQ(l.panels.size(), 4u);
  for (const auto& p : l.panels) EXPECT_EQ(p, Layout::Panel());

  l = read("{\"template\": \"oneByTwo\", \"panels\": [{\"kind\": \"chart\", \"chart\": \"hist\"}]}");
  ASSERT_EQ(l.panels.size(), 2u);
  EXPECT_EQ(l.panels[0].kind, Layout::Panel::Kind::chart);
  EXPECT_EQ(l.panels[0].chart, "hist");
  EXPECT_EQ(l.panels[1], Layout::Panel());

  l = read("{\"panels\": [{}, {}, {}, {\"kind\": null}, {\"extent\": [1, 2, 3]}], \"widthMM\": 5}");
  EXPECT_EQ(l.panels.size(), 5u);
  EXPECT_EQ(l.panels[4].extent, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(l.widthMM, 5);

  struct Bad {
    const char* text;
    DecodingError::Kind kind;
    const char* path;
  };
  const Bad bad[] = {
      {"{\"template\": \"threeByThree\"}", DecodingError::Kind::dataCorrupted, "template"},
      {"{\"widthMM\": \"wide\"}", DecodingError::Kind::typeMismatch, "widthMM"},
      {"{\"labels\": 1}", DecodingError::Kind::typeMismatch, "labels"},
      {"{\"title\": 3}", DecodingError::Kind::typeMismatch, "title"},
      {"{\"panels\": {\"kind\": \"map\"}}", DecodingError::Kind::typeMismatch, "panels"},
      {"{\"panels\": [{}, 7]}", DecodingError::Kind::typeMismatch, "panels[1]"},
      {"{\"panels\": [{}, {\"kind\": \"table\"}]}", DecodingError::Kind::dataCorrupted, "panels[1].kind"},
      {"{\"panels\": [{\"extent\": [1, \"2\"]}]}", DecodingError::Kind::typeMismatch, "panels[0].extent[1]"},
      {"{\"panels\": [{\"chart\": false}]}", DecodingError::Kind::typeMismatch, "panels[0].chart"},
      {"[]", DecodingError::Kind::typeMismatch, ""},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      read(b.text);
      ADD_FAILURE() << "read";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), b.kind);
      EXPECT_EQ(toolkit::codingPathText(e.codingPath()), b.path);
    }
  }
}

TEST(LayoutTest, Writing) {
  Layout l;
  const std::string text = l.jsonText();
  EXPECT_EQ(text,
            "{\"widthMM\":297,\"heightMM\":210,\"template\":\"single\",\"title\":\"\",\"font\":\"Helvetica\","
            "\"fontSize\":8,\"panels\":[{\"kind\":\"map\"}],\"labels\":true,\"legend\":true,\"scaleBar\":true,"
            "\"northArrow\":true,\"graticule\":false}");
  l.templ = Layout::Template::twoByTwo;
  l.title = "Sudden infant deaths, 1974";
  l.panels = {Layout::Panel{Layout::Panel::Kind::map, std::vector<double>{-84.5, 33.5, -75.25, 36.75}, std::nullopt},
              Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "zinc_hist"}, Layout::Panel{}, Layout::Panel{}};
  l.graticule = true;
  l.fontSize = 9.5;
  EXPECT_EQ(read(l.jsonText()), l);
  EXPECT_EQ(Layout::fromJSON(l.toJSON()), l);

  for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    Layout n;
    n.fontSize = bad;
    EXPECT_THROW(n.jsonText(), charts::EncodingError);
    n = Layout();
    n.panels[0].extent = std::vector<double>{0, 0, bad, 1};
    try {
      n.jsonText();
      ADD_FAILURE();
    } catch (const charts::EncodingError& e) {
      EXPECT_EQ(toolkit::codingPathText(e.codingPath()), "panels[0].extent[2]");
    }
  }
}

TEST(LayoutTest, MutatedAndCutFilesFailCleanly) {
  Layout l;
  l.templ = Layout::Template::twoByTwo;
  l.title = "Zinc \xE5\x9C\xB0";
  l.panels[0].extent = std::vector<double>{1, 2, 3, 4};
  l.panels.push_back(Layout::Panel{Layout::Panel::Kind::chart, std::nullopt, "c"});
  const std::string text = l.jsonText();
  auto attempt = [](const std::string& bytes) {
    try {
      const Layout got = Layout::fromJSON(toolkit::parseJsonDocument(bytes));
      EXPECT_GE(static_cast<std::int64_t>(got.panels.size()), got.panelCount());
    } catch (const DecodingError&) {
    }
  };
  for (std::size_t n = 0; n <= text.size(); ++n) attempt(text.substr(0, n));
  const char replacements[] = {'"', '{', '}', '[', ']', ',', ':', '0', '-', 'n', '\\', '\xFF', ' '};
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (char c : replacements) {
      std::string m = text;
      m[i] = c;
      attempt(m);
    }
  }
}

}  // namespace
}  // namespace kestrow::map
