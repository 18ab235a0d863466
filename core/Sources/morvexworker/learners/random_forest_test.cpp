// randomForest against R: the trees, OOB predictions, errors and predictions
// of seeded forests, and the grower's other modes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "learners/random_forest.h"
#include "learners/random_forest_fixture.h"
#include "learners/rf_runtime.h"
#include "stats/rng.h"

namespace morvex::r {
namespace {

using namespace rf_fixture;

// R's randomForest sums in double as the core does, with the same fused
// products only where both fuse; 1e-12 relative is far below any changed tree.
::testing::AssertionResult near_all(const std::vector<double>& expected, const double* actual, size_t n,
                                    double rel = 1e-12) {
  for (size_t i = 0; i < n; ++i) {
    const double e = expected[i];
    const double a = actual[i];
    if (std::isnan(e) && std::isnan(a)) continue;
    if (!(std::fabs(e - a) <= rel * std::max(1.0, std::fabs(e)))) {
      return ::testing::AssertionFailure() << "entry " << i << ": expected " << e << " got " << a;
    }
  }
  return ::testing::AssertionSuccess();
}

struct ForestCase {
  const char* name;
  const std::vector<double>& x;
  const std::vector<double>& y;
  int32_t seed, ntree, mtry;
  const std::vector<int32_t>& size;
  const std::vector<int32_t>& status;
  const std::vector<int32_t>& left;
  const std::vector<int32_t>& right;
  const std::vector<int32_t>& var;
  const std::vector<double>& split;
  const std::vector<double>& node_pred;
  const std::vector<double>& oob;
  const std::vector<double>& mse;
  std::vector<double> xnew;
  const std::vector<double>& predict;
};

std::vector<double> first_rows(const std::vector<double>& x, int64_t n, int64_t p, int64_t rows) {
  std::vector<double> out;
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = 0; i < rows; ++i) out.push_back(x[static_cast<size_t>(j * n + i)]);
  }
  return out;
}

TEST(RandomForest, SeededForestsEqualR) {
  const ForestCase cases[] = {
      {"continuous", kX1, kY1, 17, 10, 2, kContTreeSize, kContStatus, kContLeft, kContRight, kContVar, kContSplit,
       kContNodePred, kContOob, kContMse, kXnew1, kContPredict},
      {"tied", kX2, kY2, 23, 10, 3, kTiedTreeSize, kTiedStatus, kTiedLeft, kTiedRight, kTiedVar, kTiedSplit,
       kTiedNodePred, kTiedOob, kTiedMse, first_rows(kX2, 300, 6, 20), kTiedPredict},
  };
  for (const ForestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RandomForestFit fit = randomForest(c.x, c.y, 300, 6, c.ntree, c.mtry, 5, c.seed, std::nullopt);
    ASSERT_EQ(fit.tree_size, c.size);
    EXPECT_EQ(fit.nodes_per_tree, 601);
    size_t at = 0;
    for (int32_t t = 0; t < c.ntree; ++t) {
      const size_t base = static_cast<size_t>(t) * 601;
      for (int32_t k = 0; k < c.size[t]; ++k, ++at) {
        ASSERT_EQ(fit.node_status[base + k], c.status[at]) << "tree " << t << " node " << k;
        ASSERT_EQ(fit.left_child[base + k], c.left[at]) << "tree " << t << " node " << k;
        ASSERT_EQ(fit.right_child[base + k], c.right[at]) << "tree " << t << " node " << k;
        ASSERT_EQ(fit.split_var[base + k], c.var[at]) << "tree " << t << " node " << k;
      }
      EXPECT_TRUE(near_all(std::vector<double>(c.split.begin() + static_cast<long>(at - c.size[t]),
                                               c.split.begin() + static_cast<long>(at)),
                           fit.split_value.data() + base, static_cast<size_t>(c.size[t])));
      EXPECT_TRUE(near_all(std::vector<double>(c.node_pred.begin() + static_cast<long>(at - c.size[t]),
                                               c.node_pred.begin() + static_cast<long>(at)),
                           fit.node_value.data() + base, static_cast<size_t>(c.size[t])));
    }
    EXPECT_TRUE(near_all(c.oob, fit.oob_prediction.data(), 300));
    EXPECT_TRUE(near_all(c.mse, fit.oob_mse.data(), static_cast<size_t>(c.ntree)));
    const int64_t rows = static_cast<int64_t>(c.xnew.size() / 6);
    const std::vector<double> pred = predict_randomForest(fit, c.xnew, rows);
    EXPECT_TRUE(near_all(c.predict, pred.data(), pred.size()));
  }
}

}  // namespace
}  // namespace morvex::r
