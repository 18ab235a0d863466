#include "gos/best_kappa.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "stats/na.h"

namespace morvex::methods::gos {
namespace {

std::string undefined_en(const std::string& list) {
  return "GOS: the mean cross-validation RMSE is NaN for κ = " + list +
         ", so the optimal κ is undefined (geosimilarity's gos_bestkappa() returns NA). In every "
         "repeat some test sample got a NaN prediction: its similarities to all training samples "
         "underflow to 0 (covariate values far outside the others), or the test set is too small. "
         "Remove or check such samples, or use more repeats or another training share.";
}

std::string undefined_zh(const std::string& list) {
  return "GOS：κ = " + list +
         " 的平均交叉验证 RMSE 为 NaN，最优 κ 无定义（geosimilarity 的 gos_bestkappa() 返回 "
         "NA）。每次重复中都有测试样本的预测为 NaN：它与全部训练样本的相似度下溢为 0（协变量取值远离其他"
         "样本），或测试集太小。请删除或检查这些样本，或增加重复次数、调整训练集比例。";
}

TEST(GosBestKappa, FirstMinimumAndUndefinedMeans) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(best_kappa_index({0.8, 0.5, 0.5, 0.9}, {0.01, 0.05, 0.1, 1}), 1);
  EXPECT_EQ(best_kappa_index({0.3}, {0.2}), 0);
  EXPECT_TRUE(morvex::testing::raises(
      [&] { best_kappa_index({r::na_real(), 0.4, nan}, {0.05, 0.1, 0.25}); }, 6,
      undefined_en("0.05, 0.25"), undefined_zh("0.05, 0.25")));
  EXPECT_TRUE(morvex::testing::raises([&] { best_kappa_index({0.2, nan}, {0.1, 1.0 / 3.0}); }, 6,
                                      undefined_en("0.3333333"), undefined_zh("0.3333333")));
  EXPECT_TRUE(morvex::testing::raises([&] { best_kappa_index({nan}, {0.08}); }, 6,
                                      undefined_en("0.08"), undefined_zh("0.08")));
}

}  // namespace
}  // namespace morvex::methods::gos
