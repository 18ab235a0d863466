#include "core/charts_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvex::charts {
namespace {

TEST(ChartLayout, AspectRatioIsLimited) {
  EXPECT_EQ(aspect_ratio({}, std::vector<double>{1.0}), 0.5);
  EXPECT_EQ(aspect_ratio(std::vector<double>{2, 2, 2}, std::vector<double>{0, 5, 9}), 0.5);  // vertical line
  EXPECT_EQ(aspect_ratio(std::vector<double>{0, 5, 9}, std::vector<double>{3, 3, 3}), 0.15);  // horizontal line
  EXPECT_EQ(aspect_ratio(std::vector<double>{0, 1}, std::vector<double>{0, 100}), 1.5);        // tall and narrow
  EXPECT_EQ(aspect_ratio(std::vector<double>{0, 4, 2}, std::vector<double>{1, 2, 4}), 0.75);
}

TEST(ChartLayout, GridColumnsAndPanelWidths) {
  const std::vector<std::pair<int32_t, int32_t>> columns = {{0, 0}, {1, 1}, {3, 3}, {4, 2}, {5, 3},
                                                            {9, 3}, {10, 4}, {16, 4}, {17, 5}, {1000000, 1000}};
  for (auto [n, c] : columns) EXPECT_EQ(grid_columns(n), c) << n;
  EXPECT_EQ(panel_width(0, 100), 100);
  EXPECT_EQ(panel_width(1, 250), 190);
  EXPECT_EQ(panel_width(4, 100), 47.5);
  EXPECT_EQ(panel_width(2, 90), 90);
  EXPECT_EQ(axis_map_height(90, 0.5), 67);
  EXPECT_EQ(bare_map_height(90, 0.5), 56);
}

// A map far wider than tall keeps the least a map is drawn across, and its
// bare panel is then the smallest figure the renderer draws: gc's three maps
// of a strip (48.33 mm across at the least aspect) were 18.25 mm panels that
// could not be drawn, and at a floor of 20 mm they stood 31 mm tall about a
// line of points.
TEST(ChartLayout, AThinMapsPanelIsTheSmallestFigure) {
  struct Case {
    double width, aspect, bare, axis;
  };
  for (const Case& c : {Case{48.33, 0.15, 20, 31}, Case{10, 0, 20, 31}, Case{50, 0.15, 20, 31}, Case{100, 0.5, 61, 72}}) {
    EXPECT_EQ(bare_map_height(c.width, c.aspect), c.bare) << c.width << " " << c.aspect;
    EXPECT_EQ(axis_map_height(c.width, c.aspect), c.axis) << c.width << " " << c.aspect;
  }
  EXPECT_EQ(kMinMapHeight + kBareMapRoom, kMinFigureSide);
}

TEST(ChartLayout, TextWidthCountsLeadBytes) {
  EXPECT_EQ(text_width(""), 0);
  EXPECT_EQ(text_width("ab"), 1.5522222222222222 + 1.5522222222222222);
  EXPECT_EQ(text_width("中"), 2.822222222222222);
  EXPECT_EQ(text_width("é"), 1.6933333333333331);
  EXPECT_EQ(text_width("\xE2\x80\x94"), 1.6933333333333331);  // em dash, lead byte below 0xE3
  EXPECT_EQ(text_width("\xF0\x9F\x98\x80"), 2.822222222222222);
}

TEST(GridLevels, FindsTheStepWithinTolerance) {
  auto g = grid_levels(std::vector<double>{0, 1, 2.004});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->levels, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(g->count, 3);

  g = grid_levels(std::vector<double>{30, 10, 10, 0});  // a missing level (20) still counts
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->levels, (std::vector<int64_t>{3, 1, 1, 0}));
  EXPECT_EQ(g->count, 4);

  EXPECT_FALSE(grid_levels(std::vector<double>{0, 1, 2.02}));
  EXPECT_FALSE(grid_levels(std::vector<double>{5, 5, 5}));
  EXPECT_FALSE(grid_levels(std::vector<double>{}));
  EXPECT_FALSE(grid_levels(std::vector<double>{0, 1, NAN}));
  EXPECT_FALSE(grid_levels(std::vector<double>{0, 1, INFINITY}));
}

TEST(IsLattice, NeedsDistinctCellsAndDensity) {
  using V = std::vector<double>;
  EXPECT_FALSE(is_lattice(V{1}, V{1}));
  EXPECT_FALSE(is_lattice(V{0, 1, 1, 0}, V{0, 1, 1, 1}));  // two points in one cell
  EXPECT_FALSE(is_lattice(V{0, 1, 3}, V{0, 1, 3}));        // 3 < 0.25 x 4 x 4
  EXPECT_TRUE(is_lattice(V{0, 1, 2, 3}, V{0, 1, 2, 3}));   // 4 >= 4
  EXPECT_TRUE(is_lattice(V{0, 1, 0, 1}, V{0, 0, 1, 1}));
  EXPECT_FALSE(is_lattice(V{0, 1, 0, 1}, V{0, 0, 1}));     // lengths differ
}

}  // namespace
}  // namespace morvex::charts
