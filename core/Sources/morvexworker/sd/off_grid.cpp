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

void refuse_degrees(const Params& params, const std::string& table, const std::string& label) {
  if (!params.is_geographic(table)) return;
  throw_error(MORVEX_E_INVALID_INPUT,
              "Layer " + table + " is in longitude and latitude: " + label +
                  " measures its radii, blocks and outliers in the coordinates' own unit, which would be degrees, and "
                  "a degree of longitude is shorter than one of latitude away from the equator. Reproject the layers "
                  "to a projected coordinate system and run again.",
              "图层 " + table + " 使用经纬度:" + label +
                  " 以坐标自身的单位度量半径、空间块和异常值,这里会是度,而离开赤道后经度一度比纬度一度短。请先将图层重投影到投影坐标系,再重新运行。");
}

}  // namespace morvex::sd
