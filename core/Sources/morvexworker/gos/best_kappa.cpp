#include "gos/best_kappa.h"

#include <string>

#include "core/error.h"
#include "core/number_text.h"

namespace morvex::methods::gos {

int64_t best_kappa_index(const std::vector<double>& mean_rmse, const std::vector<double>& kappas) {
  std::string undefined;
  for (size_t j = 0; j < mean_rmse.size(); ++j) {
    if (mean_rmse[j] == mean_rmse[j]) continue;
    if (!undefined.empty()) undefined += ", ";
    undefined += format_general(kappas[j], 7);
  }
  if (!undefined.empty()) {
    throw_error(
        MORVEX_E_COMPUTATION,
        "GOS: the mean cross-validation RMSE is NaN for κ = " + undefined +
            ", so the optimal κ is undefined (geosimilarity's gos_bestkappa() returns NA). In every "
            "repeat some test sample got a NaN prediction: its similarities to all training samples "
            "underflow to 0 (covariate values far outside the others), or the test set is too small. "
            "Remove or check such samples, or use more repeats or another training share.",
        "GOS：κ = " + undefined +
            " 的平均交叉验证 RMSE 为 NaN，最优 κ 无定义（geosimilarity 的 gos_bestkappa() 返回 "
            "NA）。每次重复中都有测试样本的预测为 NaN：它与全部训练样本的相似度下溢为 0（协变量取值远离"
            "其他样本），或测试集太小。请删除或检查这些样本，或增加重复次数、调整训练集比例。");
  }
  int64_t best = 0;
  for (size_t j = 1; j < mean_rmse.size(); ++j) {
    if (mean_rmse[j] < mean_rmse[static_cast<size_t>(best)]) best = static_cast<int64_t>(j);
  }
  return best;
}

}  // namespace morvex::methods::gos
