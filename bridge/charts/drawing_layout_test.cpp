// Free layouts: columns from the panels' sizes, square plots kept square,
// the shrink toward the maximum width, and what the page carries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/plot_frames.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;
using Numbers = std::vector<double>;

// Points per millimetre, about 2.835. Panel sizes and the page width are in millimetres while the
// plot frames read from the SVG are in points, so a bound of 100 mm on a frame is 283.46.
constexpr double k = 72 / 25.4;

// Leaves `square` unset, which the layout takes as true, so a panel is square unless a test says
// otherwise or its axes make it a map. The column names are parameters because they alone can turn
// the same three points into a map.
ChartSpec panelOf(double w, double h, std::string xName = "x", std::string yName = "y") {
  ChartSpec s = testing::scatter({Column(xName, Numbers{0, 1, 2}), Column(yName, Numbers{0, 2, 1})},
                                 {Series(std::nullopt, xName, yName)});
  s.size = ChartSize(w, h);
  s.font = ChartFont(std::nullopt, 8);
  return s;
}

// The page width in millimetres.
double pageWidth(const std::string& svg) {
  // Takes the first width in the text, so the page's own must come before that of any shape. The 7
  // skips `width="`, and stod stops at the first character that is not part of the number.
  const auto at = svg.find("width=\"");
  return std::stod(svg.substr(at + 7));
}

// The checks here do not stop the test, so callers assert the number of frames before they index
// into them.
std::vector<PlotFrames::Rect> framesOf(const std::string& svg) {
  expectSoundSVG(svg);
  EXPECT_NE(svg.find("<g id=\"panel-layout\"/>"), std::string::npos);
  return PlotFrames::parse(svg);
}

TEST(DrawingLayoutTest, SquarePanelKeepsItsPlotSquare) {
  const std::string svg = Drawing::laidOutPage({panelOf(80, 60)}, {"a"}, std::nullopt, std::nullopt, std::nullopt,
                                               Language::en());
  const auto frames = framesOf(svg);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NEAR(frames[0].width, frames[0].height, 0.02);
  // The specified 80 mm plays no part: the column follows the square plot of a 60 mm row.
  EXPECT_LT(pageWidth(svg), 79);
}

TEST(DrawingLayoutTest, FixedAndMapPanelsKeepTheirWidths) {
  ChartSpec fixed = panelOf(100, 60);
  fixed.square = false;
  const std::string svg = Drawing::laidOutPage({fixed, panelOf(60, 60)}, {"a b"}, std::nullopt, std::nullopt,
                                               std::nullopt, Language::en());
  const auto frames = framesOf(svg);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NEAR(frames[1].width, frames[1].height, 0.02);
  // The first column stays at 100 mm, or 283.46 points, so the second panel's plot can only start
  // to the right of that.
  EXPECT_GT(frames[1].x, 100 * k - 0.01);

  // Known as a map only by its longitude and latitude columns.
  const std::string map = Drawing::laidOutPage({panelOf(100, 60, "lon", "lat")}, {"a"}, std::nullopt, std::nullopt,
                                               std::nullopt, Language::en());
  // `square` is unset here too, yet the width stays as specified: equal axes take a panel out of
  // the square ones.
  EXPECT_NEAR(pageWidth(map), 100, 0.01);
}

// The cap works by lowering the rows, which narrows only square plots. With three in a row of 170
// points and an excess of 60, the rows are scaled by 1 - 60 / 3 / 170, about 0.88, so each plot
// gives up about 20 points.
TEST(DrawingLayoutTest, MaxWidthShrinksRowsOnlyWithSquarePanels) {
  const std::vector<ChartSpec> three{panelOf(60, 60), panelOf(60, 60), panelOf(60, 60)};
  const std::string free = Drawing::laidOutPage(three, {"a b c"}, std::nullopt, std::nullopt, std::nullopt,
                                                Language::en());
  const std::string capped = Drawing::laidOutPage(three, {"a b c"}, std::nullopt, std::nullopt, 120.0, Language::en());
  EXPECT_LT(pageWidth(capped), pageWidth(free));
  // The width nears the cap over a fixed number of passes, hence the half millimetre of slack.
  EXPECT_LT(pageWidth(capped), 120.5);
  const auto frames = framesOf(capped);
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) EXPECT_NEAR(f.width, f.height, 0.02);

  ChartSpec a = panelOf(100, 60), b = panelOf(100, 60);
  a.square = false;
  b.square = false;
  // Without a square plot there is nothing to shrink, so the cap of 50 mm is passed over and the
  // page stays 100 + 100 mm wide.
  const std::string wide = Drawing::laidOutPage({a, b}, {"a b"}, std::nullopt, std::nullopt, 50.0, Language::en());
  EXPECT_NEAR(pageWidth(wide), 200, 0.01);
}

TEST(DrawingLayoutTest, ASpanningPanelHasAWidthClassOfItsOwn) {
  ChartSpec wide = panelOf(100, 60), left = panelOf(60, 60), right = panelOf(60, 60);
  // Fixed widths keep the sums below exact; square panels would set their columns from the row
  // heights instead.
  for (ChartSpec* s : {&wide, &left, &right}) s->square = false;
  // Long tick labels give the left panel below a wide margin; the spanning
  // panel, of another width, keeps its own.
  left.data = ChartData({Column("x", Numbers{0, 1, 2}), Column("y", Numbers{0, 2e6, 1e6})});
  const std::string svg = Drawing::laidOutPage({wide, left, right}, {"a a", "b c"}, std::nullopt, std::nullopt,
                                               std::nullopt, Language::en());
  const auto frames = framesOf(svg);
  ASSERT_EQ(frames.size(), 3u);
  // Both plots start in the first column, so the difference in x is the difference of their left
  // margins alone.
  EXPECT_LT(frames[0].x + 1, frames[1].x);
  // Spread evenly over both columns of 60 mm: the spanning panel's cell is 120 mm wide.
  EXPECT_NEAR(pageWidth(svg), 120, 0.01);
  // The spanning plot reaches past the left edge of the second column's plot, so it does cross
  // both columns.
  EXPECT_GT(frames[0].x + frames[0].width, frames[2].x);

  // Panels of one width share their side margins, one above the other.
  const std::string stacked = Drawing::laidOutPage({left, right}, {"a", "b"}, std::nullopt, std::nullopt,
                                                   std::nullopt, Language::en());
  const auto two = framesOf(stacked);
  ASSERT_EQ(two.size(), 2u);
  // Only the left panel has long tick labels, so equal x here means the other one took over its
  // wider margin.
  EXPECT_NEAR(two[0].x, two[1].x, 0.01);
  EXPECT_NEAR(two[0].width, two[1].width, 0.01);
}

TEST(DrawingLayoutTest, TagsStripsCaptionsAndIds) {
  ChartSpec one = panelOf(60, 60);
  one.title = LocalizedText::same("First strip");
  one.subtitle = LocalizedText::same("Never shown");
  one.caption = LocalizedText::same("Own caption");
  const std::vector<ChartSpec> panels{one, panelOf(60, 60)};
  std::string svg = Drawing::laidOutPage(panels, {"a", "b"}, std::nullopt, std::nullopt, std::nullopt, Language::en());
  // Called for its checks only; the frames are not needed.
  framesOf(svg);
  for (const char* s : {"First strip", "Own caption", "clip-path=\"url(#plot-1)\"", "clip-path=\"url(#plot-2)\""}) {
    EXPECT_NE(svg.find(s), std::string::npos) << s;
  }
  EXPECT_EQ(svg.find("Never shown"), std::string::npos);
  // The marker element must be written before the panels.
  EXPECT_LT(svg.find("<g id=\"panel-layout\"/>"), svg.find("url(#plot-1)"));

  // With a caption for the whole figure, the panels' own captions are dropped.
  svg = Drawing::laidOutPage(panels, {"a", "b"}, LocalizedText::same("Figure"), LocalizedText::same("Shared"),
                             std::nullopt, Language::en());
  framesOf(svg);
  EXPECT_EQ(svg.find("Own caption"), std::string::npos);
  EXPECT_NE(svg.find("Shared"), std::string::npos);
}

TEST(DrawingLayoutTest, PanelErrorsFailTheFigure) {
  ChartSpec bad = panelOf(60, 60);
  // The bad panel comes second, so a sound first panel must not be enough to get a page.
  bad.palette = PaletteRef("NoSuchPalette");
  EXPECT_FALSE(refusalOf([&] {
                 Drawing::laidOutPage({panelOf(60, 60), bad}, {"a b"}, std::nullopt, std::nullopt, std::nullopt,
                                      Language::en());
               }).key.empty());
  // The layout names a panel "b" but only one panel is given.
  EXPECT_FALSE(refusalOf([&] {
                 Drawing::laidOutPage({panelOf(60, 60)}, {"a b"}, std::nullopt, std::nullopt, std::nullopt,
                                      Language::en());
               }).key.empty());
}

}  // namespace
}  // namespace kestrow::charts
