/*
 * Checks that both grid routes give the same record and the same reworded errors, and that the
 * input checks run in a fixed order. Small cases worked by hand fix the numbering, and random
 * layouts then compare the routes with each other. The error tests match the status number and
 * both language texts in full, so a change of wording in the statistics shows up here as well.
 */
#include "sie/grid_cells.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "core/error_testing.h"
#include "sie/check_inputs.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using morvex::testing::raises;

// The comparison is exact and includes the NA code, so a point that one route numbers and the
// other leaves out fails.
void expect_same(const GridCells& a, const GridCells& b) {
  EXPECT_EQ(a.cell, b.cell);
  EXPECT_EQ(a.n_cells, b.n_cells);
  EXPECT_EQ(a.x_code, b.x_code);
  EXPECT_EQ(a.y_code, b.y_code);
}

TEST(SieGridCells, HandCases) {
  // Breaks 0, 1, 2: the point on the interior break joins the lower column.
  EXPECT_EQ(axis_codes(std::vector<double>{0, 1, 2}, 2), (std::vector<int32_t>{1, 1, 2}));
  // Two opposite corners of a 10 x 10 grid: two cells, lower left first.
  const std::vector<double> x{5, 0, 5, 0}, y{5, 0, 5, 0};
  for (bool direct : {false, true}) {
    const GridCells g = grid_cells(x, y, 10, direct);
    EXPECT_EQ(g.n_cells, 2);
    // Codes (10, 10) and (1, 1) are the only occupied cells; the lower row takes number 1, and the
    // 98 empty cells take none.
    EXPECT_EQ(g.cell, (std::vector<int32_t>{2, 1, 2, 1}));
    EXPECT_EQ(g.x_code, (std::vector<int32_t>{10, 1, 10, 1}));
    EXPECT_EQ(g.y_code, (std::vector<int32_t>{10, 1, 10, 1}));
  }
  // Cells go by row first: (col 2, row 1) comes before (col 1, row 2).
  for (bool direct : {false, true}) {
    // Breaks 0, 0.5, 1 give columns 1, 2, 1 and rows 2, 1, 1, so the three points stand in three
    // different cells.
    const GridCells rows =
        grid_cells(std::vector<double>{0, 1, 0}, std::vector<double>{1, 0, 0}, 2, direct);
    EXPECT_EQ(rows.cell, (std::vector<int32_t>{3, 2, 1}));
  }
}

TEST(SieGridCells, RoutesAgree) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 40; ++trial) {
    // g runs from 2 to 14 and starts again, while n grows from 1 to 1444, so both sparse and
    // crowded grids occur.
    const int32_t g = 2 + trial % 13;
    const size_t n = 1 + static_cast<size_t>(trial) * 37;
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      // Values on the breaks of a grid of g, repeats, and points in one row.
      x[i] = trial % 3 == 0 ? std::floor(u(rng) * g) : u(rng) * 100;
      // Quarter steps up to 1 under a maximum of 3 leave rows empty: with g = 6 the breaks are 0.5
      // apart and rows 3, 4 and 5 hold no point. Numbering has to skip such gaps alike in both
      // routes.
      y[i] = trial % 4 == 1 ? (i % 2 == 0 ? 1.0 : 3.0) : std::floor(u(rng) * 5) / 4;
    }
    // Fixed end points set the extent. When x holds whole numbers, the range 0 to g puts the
    // breaks on whole numbers too, so repeated values fall exactly on them.
    x[0] = 0;
    x[n - 1] = trial % 3 == 0 ? g : 100;
    y[0] = 0;
    if (n > 1) y[n - 1] = 3;
    if (n == 1) continue;  // one point has no extent
    const GridCells general = grid_cells_general(x, y, g);
    const GridCells direct = grid_cells_direct(x, y, g);
    expect_same(general, direct);
    // Each number from 1 to n_cells must be used by some point, so the numbering has no holes.
    for (int32_t c = 1; c <= general.n_cells; ++c) {
      EXPECT_NE(std::find(general.cell.begin(), general.cell.end(), c), general.cell.end());
    }
  }
}

TEST(SieGridCells, Errors) {
  // In flat the minimum equals the maximum, so all breaks coincide at 3; ramp has the same length,
  // which gets the pair past the length check.
  const std::vector<double> flat{3, 3, 3}, ramp{0, 1, 2};
  const std::string no_extent_en =
      "The coordinates have no extent (or too little) in x or y, so no 5 x 5 grid can be laid "
      "over them (R: 'breaks' are not unique).";
  const std::string no_extent_zh =
      "坐标在 x 或 y 方向没有（或几乎没有）范围，无法铺设 5 × 5 的格网（R:'breaks' are not unique）。";
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> minus_inf{-inf, 1, 2}, plus_inf{0, inf, 2};
  const std::vector<double> with_nan{0, r::na_real(), 2}, empty;
  const std::string from_en = "A coordinate is infinite (R: seq(): 'from' must be a finite number.)";
  const std::string from_zh = "坐标中有无穷大值（R:seq(): 'from' must be a finite number.）";
  for (bool direct : {false, true}) {
    EXPECT_TRUE(raises([&] { grid_cells(flat, ramp, 5, direct); }, 2, no_extent_en, no_extent_zh));
    EXPECT_TRUE(raises([&] { grid_cells(ramp, flat, 5, direct); }, 2, no_extent_en, no_extent_zh));
    // Minus infinity becomes the minimum and fails as 'from'; plus infinity in the next case
    // becomes the maximum and fails as 'to'.
    EXPECT_TRUE(raises([&] { grid_cells(minus_inf, ramp, 4, direct); }, 2, from_en, from_zh));
    EXPECT_TRUE(raises([&] { grid_cells(ramp, plus_inf, 4, direct); }, 2,
                       "A coordinate is infinite (R: seq(): 'to' must be a finite number.)",
                       "坐标中有无穷大值（R:seq(): 'to' must be a finite number.）"));
    // Without the input check, a NaN or no points end as the infinite message.
    EXPECT_TRUE(raises([&] { grid_cells(with_nan, ramp, 4, direct); }, 2,
                       "A coordinate is infinite (R: 'from' must be a finite number)",
                       "坐标中有无穷大值（R:'from' must be a finite number）"));
    // Two empty lists have equal lengths, so the length check passes and the error comes from
    // axis_codes.
    EXPECT_TRUE(raises([&] { grid_cells(empty, empty, 4, direct); }, 2,
                       "A coordinate is infinite (R: 'from' must be a finite number)",
                       "坐标中有无穷大值（R:'from' must be a finite number）"));
    // The lengths are compared before any breaks are made, so the two equal values of the short
    // list are not reported as lacking extent. This text matches neither reworded pattern and
    // comes through unchanged.
    EXPECT_TRUE(raises([&] { grid_cells(ramp, std::span<const double>(flat).first(2), 4, direct); }, 2,
                       "The coordinates have different lengths.", "坐标长度不一致。"));
  }
  EXPECT_TRUE(raises([&] { axis_codes(empty, 3); }, 2, "'from' must be a finite number",
                     "'from' 必须是有限数"));
  EXPECT_TRUE(raises([&] { axis_codes(with_nan, 3); }, 2, "'from' must be a finite number",
                     "'from' 必须是有限数"));
  // The empty result is the signal on which grid_cells_direct turns to the general route.
  EXPECT_TRUE(axis_codes_direct(with_nan, 3).empty());
  // The untranslated error of the routes themselves.
  EXPECT_TRUE(raises([&] { grid_cells_direct(flat, ramp, 5); }, 1,
                     "cut(): 'breaks' are not unique.", "cut()：断点（breaks）有重复。"));
}

// Inputs that break several rules at once show which check comes first: lengths, then missing
// values, then scales.
TEST(SieCheckInputs, ChecksInOrder) {
  const std::string len_en = "`y`, `y_hat` and `coords` must have the same number of observations.";
  const std::string len_zh = "`y`、`y_hat` 与 `coords` 的观测数必须相同。";
  const std::string na_en = "Missing values are not allowed.", na_zh = "不允许有缺失值。";
  const std::string sc_en = "`scales` must contain grid sizes of at least 2.";
  const std::string sc_zh = "`scales` 中的格网尺度都必须至少为 2。";
  const std::vector<double> a{1, 2, 3}, b{1, 2}, nan{1, r::na_real(), 3}, none;
  SieSettings ok;
  SieSettings bad;
  // One size below 2 is enough to reject the list, though the other is valid.
  bad.scales = {2, 1};
  SieSettings empty_scales;
  empty_scales.scales = {};
  SieSettings two;
  two.scales = {2};
  // Lengths first, even with a NaN and bad scales.
  EXPECT_TRUE(raises([&] { check_inputs(nan, b, a, a, bad); }, 2, len_en, len_zh));
  EXPECT_TRUE(raises([&] { check_inputs(a, a, b, a, ok); }, 2, len_en, len_zh));
  EXPECT_TRUE(raises([&] { check_inputs(a, a, a, b, ok); }, 2, len_en, len_zh));
  // Then a NaN in any list, before the scales; one in y names the observed field.
  for (int k = 0; k < 4; ++k) {
    // A fresh copy for each k keeps the NaN in a single list. The bad scales stay in place, so
    // status 2 instead of 1 shows that the missing value is found first.
    std::vector<std::vector<double>> lists(4, a);
    lists[static_cast<size_t>(k)] = nan;
    EXPECT_TRUE(raises([&] { check_inputs(lists[0], lists[1], lists[2], lists[3], bad); }, 2,
                       k == 0 ? "Missing values are not allowed: the observed field 'y' has 1 missing value." : na_en,
                       k == 0 ? "不允许有缺失值：观测字段“y”有 1 个缺失值。" : na_zh));
  }
  SieSettings named;
  named.y_name = "zinc";
  // Two missing values test the count and the plural, and the name set in y_name replaces the
  // default 'y'.
  const std::vector<double> two_missing{r::na_real(), 2, r::na_real()};
  EXPECT_TRUE(raises([&] { check_inputs(two_missing, a, a, a, named); }, 2,
                     "Missing values are not allowed: the observed field 'zinc' has 2 missing values.",
                     "不允许有缺失值：观测字段“zinc”有 2 个缺失值。"));
  EXPECT_TRUE(raises([&] { check_inputs(a, a, a, a, bad); }, 1, sc_en, sc_zh));
  EXPECT_TRUE(raises([&] { check_inputs(a, a, a, a, empty_scales); }, 1, sc_en, sc_zh));
  // With no observations the lengths agree and no value is missing, so the scales are still
  // checked.
  EXPECT_TRUE(raises([&] { check_inputs(none, none, none, none, empty_scales); }, 1, sc_en, sc_zh));
  EXPECT_NO_THROW(check_inputs(a, a, a, a, two));
  // Empty lists pass with the default settings: having no observations is no error at this stage.
  EXPECT_NO_THROW(check_inputs(none, none, none, none, ok));
}

}  // namespace
}  // namespace morvex::methods::sie
