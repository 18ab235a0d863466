/*
 * Picks out the covariates that show a single finite value at the samples but several on the grid,
 * then sends at most one warning through the context, worded for one name or for a list.
 */
#include "spatial/constant_at_samples.h"

#include "spatial/grid_reach.h"

namespace morvex::spatial {

void tell_constant_at_samples(const std::vector<CovariateSpread>& covariates, Context& ctx) {
  std::vector<std::string> constant;
  for (const CovariateSpread& c : covariates) {
    // Values that are not finite are skipped, so samples 5, NaN, 5 count as constant, and so does
    // an empty list.
    if (!all_equal(c.at_samples.size(), [&](size_t i) { return c.at_samples[i]; })) continue;
    // A covariate that is also constant on the grid is left out, even if its grid value differs
    // from the one at the samples.
    if (all_equal(c.on_grid.size(), [&](size_t i) { return c.on_grid[i]; })) continue;
    constant.push_back(c.name);
  }
  if (constant.empty()) return;
  if (constant.size() == 1) {
    ctx.warn("The covariate “" + constant[0] + "” is constant at the samples but varies on the grid: the model "
                 "cannot learn from it what the grid's values of it mean.",
             "协变量“" + constant[0] + "”在样本上为常数，但在格网上有变化：模型无法从样本中学到它在格网上的取值意味着什么。");
    return;
  }
  const std::string k = std::to_string(constant.size()), total = std::to_string(covariates.size());
  ctx.warn(k + " of " + total + " covariates are constant at the samples but vary on the grid (" +
               name_list(constant, Language::en) + "): the model cannot learn from them what the grid's values of them mean.",
           "共 " + total + " 个协变量中，有 " + k + " 个在样本上为常数，但在格网上有变化（" + name_list(constant, Language::zh) +
               "）：模型无法从样本中学到它们在格网上的取值意味着什么。");
}

}  // namespace morvex::spatial
