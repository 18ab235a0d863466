// The grid arithmetic of multi-panel figures: column counts, reading-order
// cells with vertical groups, and explicit text layouts.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "charts/renderer_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using PlotFrames::Cell;
using SVGRenderer::PanelPlace;
using testing::refusalOf;

TEST(PanelPlacement, ColumnsForOneToSeventeenPanels) {
  const std::vector<std::int64_t> expected = {1, 2, 3, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5};
  for (std::int64_t n = 1; n <= 17; ++n) {
    EXPECT_EQ(SVGRenderer::panelColumns(n, std::nullopt), expected[static_cast<std::size_t>(n - 1)]) << n;
  }
  EXPECT_EQ(SVGRenderer::panelColumns(3, 5), 3);
  EXPECT_EQ(SVGRenderer::panelColumns(6, 2), 2);
}

TEST(PanelPlacement, ReadingOrderCells) {
  struct Case {
    std::int64_t n;
    std::optional<std::int64_t> columns, groupRows;
    std::vector<Cell> cells;
    std::int64_t cols, rows;
  } cases[] = {
      {0, std::nullopt, std::nullopt, {}, 1, 0},
      {0, 3, 2, {}, 1, 0},
      {5, std::nullopt, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}, 3, 2},
      {7, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}, 3, 3},
      {5, 2, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}, 2, 3},
      {3, 0, std::nullopt, {{0, 0}, {0, 1}, {0, 2}}, 1, 3},
      {3, -2, std::nullopt, {{0, 0}, {0, 1}, {0, 2}}, 1, 3},
      // Group requests below 2 mean no grouping.
      {4, std::nullopt, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 2, 2},
      {4, std::nullopt, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 2, 2},
      {4, std::nullopt, -4, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 2, 2},
      // A group larger than every count is one group holding all panels.
      {3, std::nullopt, std::numeric_limits<std::int64_t>::max(), {{0, 0}, {0, 1}, {0, 2}}, 1, 3},
      {3, std::nullopt, 3, {{0, 0}, {0, 1}, {0, 2}}, 1, 3},
  };
  for (const Case& c : cases) {
    const auto got = SVGRenderer::panelCells(c.n, c.columns, c.groupRows);
    EXPECT_EQ(got.cells, c.cells) << c.n;
    EXPECT_EQ(got.columns, c.cols) << c.n;
    EXPECT_EQ(got.rows, c.rows) << c.n;
  }
}

TEST(PanelPlacement, ValidLayouts) {
  struct Case {
    std::vector<std::string> layout;
    std::int64_t n;
    std::vector<PanelPlace> places;
  } cases[] = {
      {{"a  b", " c c "}, 3, {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 2, 1}}},
      {{"a a b", "a a c"}, 3, {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}}},
      {{". .", ". ."}, 0, {}},
      {{"b a"}, 2, {{1, 0, 1, 1}, {0, 0, 1, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SVGRenderer::panelPlaces(c.layout, c.n), c.places) << c.layout.front();
}

TEST(PanelPlacement, RefusedLayouts) {
  const std::string shape = "chartspeccore.svgrenderer.every_row_of_panellayout_needs.d8e03a";
  const std::string count = "chartspeccore.svgrenderer.panellayout_must_place_each_of.42b0af";
  const std::string rect = "chartspeccore.svgrenderer.panel_of_panellayout_is_not.fe0a4f";
  struct Case {
    std::vector<std::string> layout;
    std::int64_t n;
    std::string key;
    std::map<std::string, std::string> arguments;
  } cases[] = {
      {{"a b", "c"}, 3, shape, {}},
      {{}, 0, shape, {}},
      {{"   "}, 0, shape, {}},
      {{"a\tb", "c d"}, 2, shape, {}},
      {{"a b", "c ."}, 2, count, {{"count", "2"}}},
      {{"a b", "c ."}, 4, count, {{"count", "4"}}},
      {{"a B"}, 2, count, {{"count", "2"}}},
      {{"a bb"}, 2, count, {{"count", "2"}}},
      {{"a b", "b a"}, 2, rect, {{"letter", "a"}}},
      {{"a a", "a b"}, 2, rect, {{"letter", "a"}}},
      {{"a b", "b b"}, 2, rect, {{"letter", "b"}}},
      {{"a"}, 27, count, {{"count", "27"}}},
  };
  for (const Case& c : cases) {
    const auto r = refusalOf([&] { SVGRenderer::panelPlaces(c.layout, c.n); });
    EXPECT_EQ(r.key, c.key) << (c.layout.empty() ? "" : c.layout.front());
    EXPECT_EQ(r.arguments, c.arguments);
    EXPECT_NE(r.en, r.zh);
  }
}

}  // namespace
}  // namespace kestrow::charts
