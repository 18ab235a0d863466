/*
 * Checks that a fit's readers turn the 1-based row positions in where into node numbers and fitted
 * values, and refuse positions outside the node table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/error_testing.h"
#include "learners/rpart.h"

namespace morvex {
namespace {

r::RpartFit five_node_tree() {
  // Rows hold nodes 1, 2, 3, 6 and 7; rows 2, 4 and 5 are leaves.
  r::RpartFit fit;
  const int32_t nodes[] = {1, 2, 3, 6, 7};
  const double yval[] = {10.0, 4.5, 12.0, 11.25, 13.5};
  for (int i = 0; i < 5; ++i) {
    r::RpartNode row;
    row.node = nodes[i];
    row.var = i == 1 || i >= 3 ? "<leaf>" : "x";
    row.yval = yval[i];
    fit.nodes.push_back(row);
  }
  // Position 4 is the row of node 6, so it reads back as node 6 and value 11.25.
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
  // A capacity of 0 shows that an empty where reserves nothing.
  EXPECT_EQ(empty.leaf_values().capacity(), 0u);
}

TEST(RpartReaders, PositionsOutsideTheNodeTableAreRefused) {
  // The table has rows 1 to 5, so 0 and 6 lie just past its two ends.
  for (int32_t bad : {0, 6, -1}) {
    r::RpartFit fit = five_node_tree();
    fit.where.push_back(bad);
    const char* en = "The tree's leaf positions lie outside its node table.";
    const char* zh = "树的叶节点位置超出了节点表的范围。";
    EXPECT_TRUE(testing::raises([&] { fit.leaf_nodes(); }, 7, en, zh)) << bad;
    EXPECT_TRUE(testing::raises([&] { fit.leaf_values(); }, 7, en, zh)) << bad;
  }
}

}  // namespace
}  // namespace morvex
