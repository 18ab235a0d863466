#include "sd/off_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/number_text.h"
#include "spatial/grid_reach.h"

namespace morvex::sd {
namespace {

// Too few samples on the grid stop the selection with both counts said in
// words that agree with them: one sample lies, one has none.
TEST(OffGridTest, TooFewOnTheGridAreCountedInWordsThatAgreeWithTheCounts) {
  const spatial::GridReach reach{0.3, "0.3 km", false, ""};
  const double kFar = 1.0, kNear = 0.1;
  const struct {
    std::vector<double> nearest;
    std::string en, zh;
  } cases[] = {
      {{kNear, kFar, kFar, kFar},
       "Only 1 of 4 samples lies on the grid, with a grid cell that has a value within 0.3 km; the other 3 have none "
       "within that reach (records 2, 3, 4).",
       "4 个样本中只有 1 个位于格网上（0.3 km 内有有值的格元），其余 3 个在该范围内没有有值的格元（记录 2、3、4）。"},
      {{kNear, kNear, kFar},
       "Only 2 of 3 samples lie on the grid, with a grid cell that has a value within 0.3 km; the other 1 has none "
       "within that reach (record 3).",
       "3 个样本中只有 2 个位于格网上（0.3 km 内有有值的格元），其余 1 个在该范围内没有有值的格元（记录 3）。"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> located(c.nearest.size(), 1);
    const spatial::OnGrid on = spatial::on_grid(c.nearest, located, reach);
    EXPECT_TRUE(testing::raises([&] { refuse_few_on_grid(on, reach); }, MORVEX_E_INVALID_INPUT,
                                c.en +
                                    " The selection and the prediction need at least 10 samples on the grid. Check "
                                    "that the samples and the grid cover the same area, in the same coordinate "
                                    "system, or use a larger buffer radius.",
                                c.zh + "变量选择和预测至少需要格网上的 10 个样本。请检查样本与格网是否覆盖同一区域、"
                                       "坐标系是否一致，或增大缓冲半径。"));
  }
}

// A suggested radius is typed back from its text, and a cell at exactly x is
// out of reach: the text read back lies past x, by less than a unit of its
// third digit. 1.9 (a sample 0.1 from an empty column, its third cell 1.9
// away) was once written "1.9", which holds two cells.
TEST(OffGridTest, ARadiusRoundedPastXReadsBackPastIt) {
  for (const double x : {1.9, 1.8999999999999999, 1.9000000000000001, 27.56, 88.28363381737297, 0.0276, 0.3, 1000.0,
                         999.95, 2.675, 0.1 + 0.2, 337.0, 1e-7, 123456.0}) {
    SCOPED_TRACE(format_number(x));
    const std::string text = format_significant(rounded_past(x));
    const double back = std::strtod(text.c_str(), nullptr);
    EXPECT_GT(back, x) << text;
    EXPECT_LE(back, x * 1.011) << text;
  }
  // A distance that is none has no radius past it, and the search ends.
  for (const double x : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan(""),
                         std::numeric_limits<double>::denorm_min()}) {
    EXPECT_TRUE(std::isnan(rounded_past(x))) << x;
  }
}

}  // namespace
}  // namespace morvex::sd
