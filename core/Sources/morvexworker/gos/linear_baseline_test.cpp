/*
 * Checks the baseline against stored results of R's lm and predict on the meuse data, and against
 * a plane whose answer is known by hand. The first test also follows the log of one shared
 * context: silent for a full-rank fit, one warning once a covariate is doubled.
 */
#include "gos/linear_baseline.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/context.h"
#include "gos/test_fixture.h"
#include "stats/test_values.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;
using r::testing::near_values;

TEST(GosLinearBaseline, MeuseAgainstLmAndPredict) {
  // make_gos_fixtures.R: lm(zinc ~ dist + ffreq + soil) on meuse rows 1..100,
  // predict() on rows 101..150; then with dist given twice (rank 4 of 5). One
  // prediction is about -3.2, a cancellation of terms near 300, hence 1e-12.
  const testing::Fixture m = testing::read_fixture("meuse_gos.csv");
  const testing::Fixture want = testing::read_fixture("lm_meuse.csv");
  const D& dist = m.numbers.at("dist");
  const std::vector<D> cols = {dist, m.numbers.at("ffreq"), m.numbers.at("soil")};
  const D& zinc = m.numbers.at("zinc");
  // Only the first 100 responses are passed, matching the training rows; the remaining 50 rows are
  // there to be predicted.
  const D y(zinc.begin(), zinc.begin() + 100);

  Context ctx(1, 0, nullptr);
  const D full = linear_regression_predict(testing::rows_between(cols, 0, 100), y,
                                           testing::rows_between(cols, 100, 150), ctx);
  EXPECT_TRUE(near_values(full, want.numbers.at("full"), 1e-12));
  // A full-rank fit must not warn; this also shows that the warning counted below comes from the
  // doubled covariate.
  EXPECT_TRUE(ctx.take_logs().empty());

  const std::vector<D> doubled = {dist, dist, m.numbers.at("ffreq"), m.numbers.at("soil")};
  const D dup = linear_regression_predict(testing::rows_between(doubled, 0, 100), y,
                                          testing::rows_between(doubled, 100, 150), ctx);
  EXPECT_TRUE(near_values(dup, want.numbers.at("duplicated"), 1e-12));
  const auto logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, 1);
  EXPECT_EQ(logs[0].en, "Linear regression: prediction from a rank-deficient fit (collinear covariates).");
  EXPECT_EQ(logs[0].zh, "线性回归：模型秩亏（协变量共线），预测可能不可靠。");

  // Predicting zero rows still runs the fit and returns an empty vector.
  EXPECT_TRUE(linear_regression_predict(testing::rows_between(cols, 0, 100), y,
                                        testing::rows_between(cols, 0, 0), ctx)
                  .empty());
}

TEST(GosLinearBaseline, ExactFitIsInterceptPlusSlopes) {
  // y = 2 + 3 a - b exactly: the prediction is the plane itself.
  const Matrix train = testing::matrix_of({{0, 1, 2, 3, 4}, {1, 0, 2, 5, 3}});
  D y;
  for (int i = 0; i < 5; ++i) y.push_back(2 + 3 * train.at(i, 0) - train.at(i, 1));
  Context ctx(1, 0, nullptr);
  // Each inner list is one covariate, so this is a single row with a = 10 and b = -2: 2 + 30 + 2 =
  // 34.
  const D got = linear_regression_predict(train, y, testing::matrix_of({{10}, {-2}}), ctx);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0], 34, 1e-12);
}

}  // namespace
}  // namespace morvex::methods::gos
