#include "sie/quantile_bins.h"

#include <algorithm>
#include <string>

#include "core/error.h"
#include "stats/interval.h"
#include "stats/quantile.h"
#include "stats/seq.h"

namespace morvex::methods::sie {
namespace {

// Two breaks count as the same when equal or both NaN; sorting the finite ones
// finds a repeated pair as the pairwise comparison would, in n log n.
bool breaks_repeat(std::vector<double> breaks) {
  const auto nan_end =
      std::partition(breaks.begin(), breaks.end(), [](double b) { return b != b; });
  if (nan_end - breaks.begin() >= 2) return true;
  std::sort(nan_end, breaks.end());
  return std::adjacent_find(nan_end, breaks.end()) != breaks.end();
}

}  // namespace

std::vector<int32_t> quantile_bins(std::span<const double> values, int32_t n_bins,
                                   std::string_view what_en, std::string_view what_zh) {
  const std::vector<double> probs = r::seq(0, 1, static_cast<double>(n_bins) + 1);
  std::vector<double> breaks = r::quantile(values, probs, true);
  if (breaks_repeat(breaks)) {
    const std::string nb = std::to_string(n_bins);
    throw_error(MORVEX_E_INVALID_INPUT,
                "Quantile breaks are not unique: there are too many tied values in " + std::string(what_en) +
                    " for " + nb + " equal-frequency bins. Reduce Bins.",
                "分位数断点不唯一：" + std::string(what_zh) + "中的重复值太多，无法分成 " + nb +
                    " 个等频分箱。请减少“分箱数”。");
  }
  // cut sorts its breaks and leaves a missing one out; its labels are not needed.
  breaks.erase(std::remove_if(breaks.begin(), breaks.end(), [](double b) { return b != b; }),
               breaks.end());
  std::sort(breaks.begin(), breaks.end());
  return r::bincode(values, breaks, true, true);
}

}  // namespace morvex::methods::sie
