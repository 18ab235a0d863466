#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/error_testing.h"
#include "spatial/model_accuracy.h"
#include "spatial/rpart_fit.h"

namespace morvex {
namespace {

r::RpartFit five_node_tree() {
  // Rows hold nodes 1, 2, 3, 6 and 7; rows 2, 4 and 5 are leaves.
  r::RpartFit fit;
  const int32_t nodes[] = {1, 2, 3, 6, 7};
  const double yval[] = {10.0, 4.5, 12.0, 11.25, 13.5};
  for (int i = 0; i < 5; ++i) {
    r::RpartFrameRow row;
    row.node = nodes[i];
    row.var = i == 1 || i >= 3 ? "<leaf>" : "x";
    row.yval = yval[i];
    fit.frame.push_back(row);
  }
  fit.where = {2, 4, 5, 4, 2, 2};
  return fit;
}

TEST(RpartReaders, GatherNodeNumbersAndFittedValues) {
  const r::RpartFit fit = five_node_tree();
  EXPECT_EQ(fit.leaf_nodes(), (std::vector<int32_t>{2, 6, 7, 6, 2, 2}));
  EXPECT_EQ(fit.leaf_values(), (std::vector<double>{4.5, 11.25, 13.5, 11.25, 4.5, 4.5}));
  r::RpartFit empty = fit;
  empty.where.clear();
  EXPECT_TRUE(empty.leaf_nodes().empty());
  EXPECT_EQ(empty.leaf_values().capacity(), 0u);
}

TEST(RpartReaders, PositionsOutsideTheFrameAreRefused) {
  for (int32_t bad : {0, 6, -1}) {
    r::RpartFit fit = five_node_tree();
    fit.where.push_back(bad);
    const char* en = "The tree's leaf positions lie outside its node table.";
    const char* zh = "树的叶节点位置超出了节点表的范围。";
    EXPECT_TRUE(testing::raises([&] { fit.leaf_nodes(); }, 7, en, zh)) << bad;
    EXPECT_TRUE(testing::raises([&] { fit.leaf_values(); }, 7, en, zh)) << bad;
  }
}

TEST(AccuracyReaders, ReturnTheStoredFields) {
  using namespace methods::dsi;
  const double na = std::bit_cast<double>(uint64_t{0x7FF00000000007A2});
  const ModelAccuracy m{12, -std::numeric_limits<double>::infinity(), na, 0.25};
  const AccuracyReader readers[] = {&accuracy_r2, &accuracy_rmse, &accuracy_mae};
  EXPECT_EQ(readers[0](m), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(std::bit_cast<uint64_t>(readers[1](m)), uint64_t{0x7FF00000000007A2});
  EXPECT_EQ(readers[2](m), 0.25);
}

}  // namespace
}  // namespace morvex
