// The shared key of a figure: what its items are and measure, how they flow
// into lines, and the marks keyed panels get when the key is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/renderer_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using toolkit::Language;
using Mark = LegendItem::Mark;
using KeyItem = Drawing::KeyItem;

constexpr double fs = 8;

// Fills in by hand the layout fields that keyItems reads, so a legend can be measured without
// drawing its chart.
Drawing laidOut(std::vector<LegendItem> legend, std::optional<ColorBar> bar, std::optional<std::string> title,
                double width) {
  Drawing d = Drawing::init(testing::scatter(), Language::en());
  d.laidOut.legend = std::move(legend);
  d.laidOut.colorBar = std::move(bar);
  d.laidOutLegend.title = std::move(title);
  d.laidOutLegend.width = width;
  return d;
}

LegendItem entry(Mark m) { return {"a", "#000000", m, false}; }
LegendItem sized(double r) { return {"10", "#737373", LegendItem::Size{r}, false}; }

// Without a key nothing is listed, even with a legend and marks at hand. With one, the order is
// heading, legends, marks.
TEST(DrawingKeyTest, ItemsNeedAKeyAndComeInOrder) {
  const std::vector<Drawing> one{laidOut({entry(Mark::point)}, std::nullopt, std::nullopt, 50)};
  EXPECT_TRUE(Drawing::keyItems(std::nullopt, one, true, Language::en(), fs).empty());
  EXPECT_TRUE(Drawing::keyItems(PanelKey(), {}, false, Language::en(), fs).empty());

  PanelKey key(LocalizedText("Rates", "比率"), std::vector<std::int64_t>{7}, true, true);
  const auto items = Drawing::keyItems(key, one, true, Language::zhHans(), fs);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<KeyItem::Heading>(items[0].kind).text, "比率");
  // The heading is measured with reach in the code, so this also holds reach and width to the same
  // result for this text.
  EXPECT_DOUBLE_EQ(items[0].w, TextMetrics::width("比率", fs));
  EXPECT_DOUBLE_EQ(items[0].h, 1.6 * fs);
  // The key's panel list chooses the legends elsewhere; here every given one shows.
  EXPECT_EQ(std::get<KeyItem::Legend>(items[1].kind).index, 0u);
  // A legend's item is one text size narrower than its laid out width: 50 - 8 = 42.
  EXPECT_DOUBLE_EQ(items[1].w, 50 - fs);
  EXPECT_TRUE(std::holds_alternative<KeyItem::Marks>(items[2].kind));
}

TEST(DrawingKeyTest, LegendHeightsFollowTheirEntries) {
  // The colour function can stay null, since the height depends only on whether there is a bar and
  // whether it has a title.
  const ColorBar bar{std::nullopt, 0, 1, nullptr};
  const ColorBar titledBar{"per 1000", 0, 1, nullptr};
  struct Case {
    const char* what;
    Drawing d;
    double h;
  };
  // In units of fs, two points and a title make 0.8 + 1.3 + 1.3 + 1.3 = 4.7, and a bar makes 0.8 +
  // 9 + 0.6 = 10.4. The legend's title adds nothing to a bar that stands alone, but 1.3 once there
  // are entries. A size swatch takes the larger of 1.3 * 8 = 10.4 and its diameter plus 2.4, so
  // radius 2 gives 10.4 and radius 6 gives 14.4.
  const Case cases[] = {
      {"two points and a title", laidOut({entry(Mark::point), entry(Mark::point)}, std::nullopt, "T", 60), 4.7 * fs},
      {"colour bar and a title", laidOut({}, bar, "T", 60), 10.4 * fs},
      {"titled colour bar and a title", laidOut({}, titledBar, "T", 60), 11 * fs},
      {"colour bar beside entries", laidOut({entry(Mark::box)}, bar, "T", 60), (10.4 + 1.3 + 1.3) * fs},
      {"ring, line, heading", laidOut({entry(Mark::ring), entry(Mark::line), entry(Mark::heading)}, std::nullopt,
                                      std::nullopt, 60), (0.8 + 1.3 + 1.3 + 1.9) * fs},
      {"small size swatch", laidOut({sized(2)}, std::nullopt, std::nullopt, 60), 0.8 * fs + 10.4},
      {"large size swatch", laidOut({sized(6)}, std::nullopt, std::nullopt, 60), 0.8 * fs + 14.4},
  };
  for (const Case& c : cases) {
    const auto items = Drawing::keyItems(PanelKey(), {c.d}, false, Language::en(), fs);
    ASSERT_EQ(items.size(), 1u) << c.what;
    EXPECT_NEAR(items[0].h, c.h, 1e-9) << c.what;
  }
  // A drawing never laid out still gives an item.
  Drawing bare = Drawing::init(testing::scatter(), Language::en());
  const auto items = Drawing::keyItems(PanelKey(), {bare}, false, Language::en(), fs);
  ASSERT_EQ(items.size(), 1u);
  // The laid out width is 0 here, so taking off one text size leaves -8.
  EXPECT_DOUBLE_EQ(items[0].w, -fs);
  EXPECT_DOUBLE_EQ(items[0].h, 0.8 * fs);
}

// No latitude is passed, so the bar's label is empty and the width is that of the bar itself, 9 *
// 8 = 72.
TEST(DrawingKeyTest, MarksTakeTheScaleBarAndArrowTheKeyAsks) {
  PanelKey barOnly(std::nullopt, std::nullopt, std::nullopt, true);
  auto items = Drawing::keyItems(barOnly, {}, true, Language::en(), fs);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_DOUBLE_EQ(items[0].w, 9 * fs);
  EXPECT_DOUBLE_EQ(items[0].h, 0.8 * fs + 5);
  // Both flags absent: an empty block, still placed.
  items = Drawing::keyItems(PanelKey(), {}, true, Language::en(), fs);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_DOUBLE_EQ(items[0].w, 0);
  EXPECT_DOUBLE_EQ(items[0].h, 0);
  items = Drawing::keyItems(PanelKey(std::nullopt, std::nullopt, true, true), {}, true, Language::en(), fs);
  ASSERT_EQ(items.size(), 1u);
  // The arrow must add more than a gap of 0.6 fs to the bar: 72 + 4.8 = 76.8. Its own width is
  // left open.
  EXPECT_GT(items[0].w, 9 * fs + 0.6 * fs);
}

TEST(DrawingKeyTest, FlowKeyFillsLinesAndBreaksAfterHeadings) {
  EXPECT_TRUE(Drawing::flowKey({}, 120, fs).places.empty());
  EXPECT_EQ(Drawing::flowKey({}, 120, fs).height, 0);

  const KeyItem heading{KeyItem::Heading{"K"}, 40, 12};
  const KeyItem item{KeyItem::Legend{0}, 50, 20};
  auto flow = Drawing::flowKey({heading, item, item, item}, 120, fs);
  // The heading ends its line at y = 12 with no gap. The first item moves x to 50 + 12 = 62, and
  // the second fits, as 62 + 50 = 112 is within 120. The third would start at 124, so it drops to
  // 12 + 20 + 6.4 = 38.4, and the height is 38.4 + 20 = 58.4.
  const std::vector<std::pair<double, double>> want{{0, 0}, {0, 12}, {62, 12}, {0, 38.4}};
  ASSERT_EQ(flow.places.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(flow.places[i].first, want[i].first, 1e-9) << i;
    EXPECT_NEAR(flow.places[i].second, want[i].second, 1e-9) << i;
  }
  EXPECT_NEAR(flow.height, 58.4, 1e-9);

  // Too wide for any line: placed at the start of its own, and the next one moves on.
  const KeyItem wide{KeyItem::Legend{0}, 200, 30};
  flow = Drawing::flowKey({wide, item}, 120, fs);
  ASSERT_EQ(flow.places.size(), 2u);
  EXPECT_EQ(flow.places[0], std::make_pair(0.0, 0.0));
  EXPECT_NEAR(flow.places[1].first, 0, 1e-9);
  EXPECT_NEAR(flow.places[1].second, 30 + 0.8 * fs, 1e-9);
  EXPECT_NEAR(flow.height, 30 + 0.8 * fs + 20, 1e-9);
}

TEST(DrawingKeyTest, OwnMarksWritesTheKeyIntoListedMapPanels) {
  ChartSpec map0 = testing::scatter();
  map0.map = MapStyle(std::nullopt, false, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ChartSpec map1 = map0;
  const ChartSpec plain = testing::scatter();
  const std::vector<ChartSpec> panels{map0, map1, plain};

  EXPECT_EQ(SVGRenderer::ownMarks(panels, std::nullopt), panels);
  // Panel 1 is the only listed panel that has a map. Panel 2 has none, and 9 and -1 point outside
  // the list and are passed over without an error.
  PanelKey key(std::nullopt, std::vector<std::int64_t>{1, 2, 9, -1}, true, std::nullopt);
  auto out = SVGRenderer::ownMarks(panels, key);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], map0);
  ASSERT_TRUE(out[1].map);
  EXPECT_EQ(out[1].map->northArrow, true);
  // The key gives no scale bar flag, and the chosen panel ends without one as well.
  EXPECT_EQ(out[1].map->scaleBar, std::nullopt);
  EXPECT_EQ(out[2], plain);

  // Without a list every map panel is chosen.
  out = SVGRenderer::ownMarks(panels, PanelKey(std::nullopt, std::nullopt, false, true));
  for (const std::size_t i : {0u, 1u}) {
    // A false in the key is written like a true, so it can switch a mark off.
    EXPECT_EQ(out[i].map->northArrow, false);
    EXPECT_EQ(out[i].map->scaleBar, true);
  }
  EXPECT_EQ(out[2], plain);
}

}  // namespace
}  // namespace kestrow::charts
