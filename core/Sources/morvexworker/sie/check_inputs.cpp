/*
 * Screens one model's data and the grid scales, raising at the first failure. Both entry points
 * run the same sequence: lengths, missing values, then scales. Lengths come first, so the later
 * scans cover lists of equal size.
 */
#include "sie/check_inputs.h"

#include <algorithm>
#include <string>

#include "core/error.h"

namespace morvex::methods::sie {

void check_observations(std::span<const double> y, std::span<const double> coord_x,
                        std::span<const double> coord_y, const SieSettings& settings) {
  // Passing y as its own y_hat makes the y_hat tests repeat those on y, so just the coordinates
  // and scales add conditions.
  check_inputs(y, y, coord_x, coord_y, settings);
}

void check_inputs(std::span<const double> y, std::span<const double> y_hat,
                  std::span<const double> coord_x, std::span<const double> coord_y,
                  const SieSettings& settings) {
  const size_t n = y.size();
  if (y_hat.size() != n || coord_x.size() != n || coord_y.size() != n) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "`y`, `y_hat` and `coords` must have the same number of observations.",
                "`y`、`y_hat` 与 `coords` 的观测数必须相同。");
  }
  // NaN is the one double that differs from itself, so infinities do not count as missing.
  const auto missing = [](double v) { return v != v; };
  // The observed field is the user's: its name and count tell where to look.
  if (const auto k = std::count_if(y.begin(), y.end(), missing); k > 0) {
    const std::string count = std::to_string(k);
    throw_error(MORVEX_E_INVALID_INPUT,
                "Missing values are not allowed: the observed field '" + settings.y_name + "' has " + count +
                    (k == 1 ? " missing value." : " missing values."),
                "不允许有缺失值：观测字段“" + settings.y_name + "”有 " + count + " 个缺失值。");
  }
  for (std::span<const double> list : {y_hat, coord_x, coord_y}) {
    if (std::any_of(list.begin(), list.end(), missing)) {
      throw_error(MORVEX_E_INVALID_INPUT, "Missing values are not allowed.", "不允许有缺失值。");
    }
  }
  const auto& scales = settings.scales;
  // The empty test is needed because any_of is false on an empty list; {4, 1} fails on its 1.
  if (scales.empty() || std::any_of(scales.begin(), scales.end(), [](int32_t g) { return g < 2; })) {
    throw_error(MORVEX_E_INVALID_PARAMS, "`scales` must contain grid sizes of at least 2.",
                "`scales` 中的格网尺度都必须至少为 2。");
  }
}

}  // namespace morvex::methods::sie
