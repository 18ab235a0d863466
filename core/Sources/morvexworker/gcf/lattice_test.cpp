// Which point sets are taken for a lattice, with which columns, rows and
// order, and which are refused: points off their lines, two in one cell, a
// table out of any row or column order, cells far more than the points.
#include "gcf/lattice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace morvex::gcf {
namespace {

struct Case {
  std::string name;
  std::vector<double> x, y;
  bool lattice = false;
  int64_t columns = 0;
  int64_t rows = 0;
  bool row_major = true;
  int32_t column_sign = 1;
  int32_t row_sign = 1;
};

// columns x rows cells 40 apart from (178460, 329620); cell (c, r) is listed
// when keep(c, r); by row (else by column), y descending when `down`; each
// coordinate moved by nudge(c, r) spacings.
template <class Keep, class Nudge>
Case cells(std::string name, int columns, int rows, bool row_major, bool down, Keep keep, Nudge nudge) {
  Case k;
  k.name = std::move(name);
  const int outer = row_major ? rows : columns;
  const int inner = row_major ? columns : rows;
  for (int a = 0; a < outer; ++a) {
    for (int b = 0; b < inner; ++b) {
      const int c = row_major ? b : a;
      const int r0 = row_major ? a : b;
      const int r = down ? rows - 1 - r0 : r0;
      if (!keep(c, r)) continue;
      k.x.push_back(178460.0 + 40.0 * (c + nudge(c, r)));
      k.y.push_back(329620.0 + 40.0 * r);
    }
  }
  return k;
}

std::vector<Case> cases() {
  const auto all = [](int, int) { return true; };
  const auto none = [](int, int) { return 0.0; };
  std::vector<Case> out;
  Case k = cells("raster rows, top first", 5, 4, true, true, all, none);
  k.lattice = true, k.columns = 5, k.rows = 4, k.row_sign = -1;
  out.push_back(k);
  k = cells("columns, bottom first", 4, 6, false, false, all, none);
  k.lattice = true, k.columns = 4, k.rows = 6, k.row_major = false;
  out.push_back(k);
  // Column 2 has no cell at all and row 1 only one: the lines stay 40 apart.
  k = cells("absent column and cells", 6, 5, true, true, [](int c, int r) { return c != 2 && (r != 1 || c == 4); },
            none);
  k.lattice = true, k.columns = 6, k.rows = 5, k.row_sign = -1;
  out.push_back(k);
  // Text with a few digits fewer than a double's: a ten-thousandth of a cell.
  k = cells("written with fewer digits", 5, 5, true, false, all, [](int c, int) { return 1e-4 * (c % 3 - 1); });
  k.lattice = true, k.columns = 5, k.rows = 5;
  out.push_back(k);
  k = cells("off its line by a hundredth", 5, 5, true, false, all,
            [](int c, int r) { return c == 3 && r == 2 ? 0.01 : 0.0; });
  k.lattice = false;
  out.push_back(k);
  k = cells("two in one cell", 4, 4, true, false, all, none);
  k.x.push_back(k.x[5]);
  k.y.push_back(k.y[5]);
  k.lattice = false;
  out.push_back(k);
  k = cells("rows out of order", 4, 4, true, false, all, none);
  std::swap(k.y[0], k.y[4]);
  k.lattice = false;
  out.push_back(k);
  k = Case{"far more cells than points", {0, 40, 80, 120, 400000}, {0, 0, 0, 0, 0}, false};
  out.push_back(k);
  return out;
}

TEST(Lattice, RecognisedFromSpacingAndOrigin) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    Lattice l;
    ASSERT_EQ(recognise_lattice(k.x, k.y, l), k.lattice);
    if (!k.lattice) continue;
    EXPECT_EQ(l.columns.count, k.columns);
    EXPECT_EQ(l.rows.count, k.rows);
    EXPECT_NEAR(l.columns.spacing, 40.0, 0.01);
    EXPECT_NEAR(l.rows.spacing, 40.0, 0.01);
    EXPECT_EQ(l.row_major, k.row_major);
    EXPECT_EQ(l.column_sign, k.column_sign);
    EXPECT_EQ(l.row_sign, k.row_sign);
    int64_t listed = 0;
    for (size_t i = 0; i < k.x.size(); ++i) {
      const int64_t c = l.columns.line[i];
      const int64_t r = l.rows.line[i];
      EXPECT_EQ(c, std::lround((k.x[i] - 178460.0) / 40.0)) << i;
      EXPECT_EQ(r, std::lround((k.y[i] - 329620.0) / 40.0)) << i;
      EXPECT_EQ(l.at[static_cast<size_t>(r * l.columns.count + c)], static_cast<int32_t>(i));
    }
    for (int32_t at : l.at) listed += at >= 0 ? 1 : 0;
    EXPECT_EQ(listed, static_cast<int64_t>(k.x.size()));
  }
}

}  // namespace
}  // namespace morvex::gcf
