// Reading plot frames back out of SVG text and the alignment checks over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/plot_frames.h"

namespace kestrow::charts {
namespace {

using PlotFrames::Cell;
using PlotFrames::Rect;
using Problems = std::vector<std::string>;

// The numbers are passed as text so that a case can spell them oddly, as in "+7" or "007".
std::string clip(const std::string& n, const std::string& x, const std::string& y, const std::string& w,
                 const std::string& h) {
  return "<clipPath id=\"plot-" + n + "\"><rect x=\"" + x + "\" y=\"" + y + "\" width=\"" + w + "\" height=\"" + h +
         "\"/></clipPath>";
}

TEST(PlotFramesParse, PanelOrderSkipsAndFlags) {
  // The clips come in the order 3, 1, x, 4, 2. "x" is no number and panel 4 has no height, so both
  // drop out; the text is cut at each numbered clip, so panel 4 cannot borrow the height of panel
  // 2 behind it.
  const std::string svg = "<svg><defs>" + clip("3", "30", "0", "10", "10") + clip("1", "10.5", "2", "10", "10.25") +
                          "<clipPath id=\"plot-x\"><rect x=\"1\" y=\"1\" width=\"1\" height=\"1\"/></clipPath>" +
                          "<clipPath id=\"plot-4\"><rect x=\"1\" y=\"1\" width=\"1\"/></clipPath>" +
                          clip("2", "20", "1", "10", "10") + "</defs><g id=\"bare-map-3\"/></svg>";
  const auto frames = PlotFrames::parse(svg);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], (Rect{10.5, 2, 10, 10.25}));
  EXPECT_EQ(frames[1], (Rect{20, 1, 10, 10}));
  // The last two values are `inLayout` and `bare`; only panel 3 has a bare-map marker.
  EXPECT_EQ(frames[2], (Rect{30, 0, 10, 10, false, true}));
  EXPECT_TRUE(PlotFrames::parse("<svg/>").empty());
}

TEST(PlotFramesParse, PanelNumbersWithSignsAndZeros) {
  struct Case {
    std::string written, marker;
    bool bare;
  } cases[] = {
      {"7", "bare-map-7", true},    {"7", "bare-map-70", false}, {"70", "bare-map-7", false},
      {"+7", "bare-map-7", true},   {"007", "bare-map-7", true}, {"007", "bare-map-007", false},
  };
  for (const Case& c : cases) {
    // The marker stands outside the clip, since it is looked up in the whole text, and by the
    // parsed number rather than the digits as written.
    const std::string svg = clip(c.written, "1", "2", "3", "4") + "<g id=\"" + c.marker + "\"/>";
    const auto frames = PlotFrames::parse(svg);
    ASSERT_EQ(frames.size(), 1u) << c.written;
    EXPECT_EQ(frames[0].bare, c.bare) << c.written << " " << c.marker;
  }
  const auto layout = PlotFrames::parse(clip("1", "1", "2", "3", "4") + "<g id=\"panel-layout\"/>");
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_TRUE(layout[0].inLayout);
}

TEST(PlotFramesParse, SingleFrame) {
  // The clip path is left unclosed, which does not matter to a reader that goes by text and not by
  // XML structure.
  const auto one = PlotFrames::parseSingle("<clipPath id=\"plot\"><rect x=\"4\" y=\"5.5\" width=\"100\" height=\"90\"/>");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (Rect{4, 5.5, 100, 90}));
  EXPECT_FALSE(PlotFrames::parseSingle("<clipPath id=\"plot\"><rect x=\"4\" y=\"5.5\" width=\"100\"/>"));
  EXPECT_FALSE(PlotFrames::parseSingle("<svg/>"));
}

TEST(PlotFramesProblems, WidthSpreadTolerance) {
  const auto widths = [](std::vector<double> ws) {
    // Square frames at one origin: a spread in width shows in height as well, while the column and
    // row edges agree and add no lines.
    std::vector<Rect> out;
    for (double w : ws) out.push_back(Rect{0, 0, w, w});
    return out;
  };
  EXPECT_EQ(PlotFrames::problems(widths({40, 40.005, 40.01}), 3), Problems{});
  EXPECT_EQ(PlotFrames::problems(widths({40, 40.02}), 2),
            (Problems{"widths 40\u201340.02", "heights 40\u201340.02"}));
  // The centres lie at 20 and 21.25, far enough apart for the row line too.
  EXPECT_EQ(PlotFrames::problems(widths({40, 42.5}), 2, {false, false}),
            (Problems{"charts: widths 40\u201342.5", "charts: heights 40\u201342.5", "row 1 centres differ"}));
  // Here the centres are 20 and 20.01, within 0.022, so the sizes are reported but the row is not.
  EXPECT_EQ(PlotFrames::problems(widths({40, 40.02}), 2, {true, true}),
            (Problems{"maps: widths 40\u201340.02", "maps: heights 40\u201340.02"}));
}

TEST(PlotFramesProblems, GridColumnsRowsAndSquares) {
  // Two columns, two rows; the second column's lower panel sits 1 point right.
  const std::vector<Rect> frames = {{0, 0, 50, 50}, {60, 0, 50, 50}, {0, 60, 50, 50}, {61, 60, 50, 50}};
  // The second column holds x 60 and 61; sizes, rows and the first column agree.
  EXPECT_EQ(PlotFrames::problems(frames, 2), (Problems{"column 2 x0 60\u201361"}));
  // A column count below 1 reads as one column.
  EXPECT_EQ(PlotFrames::problems(frames, 0), (Problems{"column 1 x0 0\u201361"}));
  // All four x values, 0, 60, 0 and 61, fall in one column, and each row holds a single frame,
  // which cannot spread.
  EXPECT_EQ(PlotFrames::problems(frames, 1), (Problems{"column 1 x0 0\u201361"}));
  // Maps first, then charts, then centres; a map is never "not square".
  const std::vector<Rect> mixed = {{0, 0, 50, 40}, {60, 0, 50, 50}, {120, 0, 52, 50}};
  // The lone map has no other map to differ from, but its centre at 20 against 25 for the charts
  // still breaks the row.
  EXPECT_EQ(PlotFrames::problems(mixed, 3, {true, false, false}),
            (Problems{"charts: widths 50\u201352", "chart 3 is not square", "row 1 centres differ"}));
  // Missing flags and cells neither crash nor change the outcome of the first frames.
  EXPECT_EQ(PlotFrames::problems(mixed, std::vector<Cell>{}, {}),
            (Problems{"charts: widths 50\u201352", "charts: heights 40\u201350", "chart 1 is not square",
                      "chart 3 is not square", "row 1 centres differ"}));
  // With no frames, the check for a free layout must not touch the first one.
  EXPECT_EQ(PlotFrames::problems({}, 0, {}), Problems{});
  EXPECT_EQ(PlotFrames::problems({Rect{0, 0, 10, 10}}, 1, {}), Problems{});
  // Squareness needs no second frame to compare with, unlike the spreads: 10 by 12 is reported
  // alone.
  EXPECT_EQ(PlotFrames::problems({Rect{0, 0, 10, 12}}, 1, {false}), (Problems{"chart 1 is not square"}));
  // A bare map stays out of the row centres.
  std::vector<Rect> bare = {{0, 0, 50, 50}, {60, 10, 50, 30, false, true}};
  EXPECT_EQ(PlotFrames::problems(bare, 2, {false, true}), (Problems{}));
}

TEST(PlotFramesProblems, FreeLayout) {
  // A tall chart beside two stacked panels; the stack's bottom 0.02 off is level, a top 0.02 off is not.
  auto layout = [](double topOff, double bottomOff) {
    // The chart spans 0 to 100 and the stack 0 to 45 and 55 to 100, so one panel meets its top
    // edge and the other its bottom.
    std::vector<Rect> f = {{0, 0, 100, 100}, {110, topOff, 45, 45}, {110, 55, 45, 45 + bottomOff}};
    // The flag is what makes `problems` hand over to `layoutProblems`; the direct calls below do
    // not depend on it.
    for (Rect& r : f) r.inLayout = true;
    return f;
  };
  // The lower panel is now 45 by 44.98, which is not square within 0.011, but it passes because it
  // is not among the tallest.
  EXPECT_EQ(PlotFrames::problems(layout(0, -0.02), 2, {false, false, false}), Problems{});
  EXPECT_EQ(PlotFrames::layoutProblems(layout(0.02, 0), {false, false, false}),
            (Problems{"frame 1: its top is level with no other"}));
  // The stack ends at 99.97, and 0.03 is more than the 0.022 allowed for a bottom edge.
  EXPECT_EQ(PlotFrames::layoutProblems(layout(0, -0.03), {false, false, false}),
            (Problems{"frame 1: its bottom is level with no other"}));
  // Shorter chart panels are not checked for squareness; the tallest one is.
  std::vector<Rect> tall = {{0, 0, 100, 100}, {110, 0, 45, 40}};
  // The 45 by 40 chart is too short to be tested for squareness, and as the only shorter neighbour
  // it puts no demand on the edges of the first.
  EXPECT_EQ(PlotFrames::layoutProblems(tall, {false, false}), Problems{});
  tall[0].width = 90;
  EXPECT_EQ(PlotFrames::layoutProblems(tall, {false, false}), (Problems{"chart 1 is not square"}));
  // The same 90 by 100 frame passes once it is flagged as a map.
  EXPECT_EQ(PlotFrames::layoutProblems(tall, {true, false}), Problems{});
  EXPECT_EQ(PlotFrames::layoutProblems({}, {}), Problems{});
}

}  // namespace
}  // namespace kestrow::charts
