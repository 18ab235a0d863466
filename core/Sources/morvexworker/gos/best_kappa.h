#pragma once
// The optimal κ: the candidate with the smallest mean cross-validation RMSE.
#include <cstdint>
#include <vector>

namespace morvex::methods::gos {

// The first smallest mean on ties; a NaN mean is error code 6 naming every κ
// whose mean is NaN. kappas is at least as long as mean_rmse.
int64_t best_kappa_index(const std::vector<double>& mean_rmse, const std::vector<double>& kappas);

}  // namespace morvex::methods::gos
