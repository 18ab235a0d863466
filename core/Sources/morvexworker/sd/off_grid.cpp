#include "sd/off_grid.h"

#include "core/error.h"

namespace morvex::sd {

void report_off_grid(int64_t located, int64_t inside, const std::string& reach, const std::string& label,
                     Context& ctx) {
  if (inside == located) return;
  const std::string total = std::to_string(located), found = std::to_string(inside),
                    outside = std::to_string(located - inside);
  if (inside == 0) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "None of the " + total + " samples lies on the grid or within " + reach +
                    " of it: the samples lie outside the grid. Check that the samples and the grid cover the "
                    "same area.",
                total + " 个样本都不在格网上，也不在格网 " + reach +
                    " 范围内：样本位于格网之外。请检查样本与格网是否覆盖同一区域。");
  }
  ctx.warn(outside + " of " + total + " samples lie outside the grid (farther than " + reach + " from it): they have no " +
               label + " values. " + found + " samples lie on the grid.",
           total + " 个样本中有 " + outside + " 个位于格网之外（距格网超过 " + reach + "），没有 " + label +
               " 变量值；位于格网上的样本有 " + found + " 个。");
}

}  // namespace morvex::sd
