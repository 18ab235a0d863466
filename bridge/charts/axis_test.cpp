// Merging a panel's axis over the chart's: field by field, nothing combined inside a field.
#include <gtest/gtest.h>

#include "charts/axis.h"

namespace kestrow::charts {
namespace {

TEST(AxisTest, MergedTakesEachPresentFieldOfTheOverridingAxis) {
  Axis base(LocalizedText("Zinc", "锌"), Axis::Scale::linear);
  base.min = 0;
  base.zero = true;
  base.breaks = std::vector<double>{0, 1, 2};
  base.categoryLabels = std::map<std::string, LocalizedText>{{"a", LocalizedText("A", "甲")}};
  Axis over;
  over.max = 10;
  over.zero = false;
  over.breaks = std::vector<double>{5};
  over.categoryLabels = std::map<std::string, LocalizedText>{{"b", LocalizedText("B", "乙")}};

  const Axis m = base.merged(over);
  EXPECT_EQ(m.title, base.title);
  EXPECT_EQ(m.scale, Axis::Scale::linear);
  EXPECT_EQ(m.min, 0);
  EXPECT_EQ(m.max, 10);
  EXPECT_EQ(m.zero, false);  // false is a present value
  EXPECT_EQ(m.breaks, (std::vector<double>{5}));
  EXPECT_EQ(m.categoryLabels->size(), 1u);
  EXPECT_TRUE(m.categoryLabels->count("b"));
  EXPECT_FALSE(m.order || m.labels || m.verticalLabels);

  EXPECT_EQ(base.merged(Axis()), base);
  EXPECT_EQ(Axis().merged(over), over);
  EXPECT_EQ(base.min, 0);  // neither axis changes
  EXPECT_FALSE(over.min);
}

}  // namespace
}  // namespace kestrow::charts
