/*
 * Takes the first finite value as the yardstick and compares each later finite value with it
 * exactly, without a tolerance. The caller's words complete both messages.
 */
#include "core/response_check.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/number_text.h"

namespace morvex {

void check_response_varies(std::span<const double> y, const std::string& field, const ConstantResponseWords& words) {
  const auto first = std::find_if(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
  // {NaN, 5, Inf} is refused, as one finite value counts as constant; {NaN} and {5, 5.001} return
  // here.
  if (first == y.end() || !std::all_of(first, y.end(), [&](double v) { return !std::isfinite(v) || v == *first; })) {
    return;
  }
  // Negative zero equals 0 too, so it is also written as "0".
  const std::string value = *first == 0 ? "0" : format_significant(*first);
  throw_error(MORVEX_E_INVALID_INPUT,
              "The response '" + field + "' has the same value, " + value + ", at every sample " +
                  std::string(words.scope_en) + ": " + std::string(words.loss_en) +
                  ". Choose a response that varies between the samples.",
              "响应变量“" + field + "”在" + std::string(words.scope_zh) + "每个样本上取值都相同（" + value +
                  "）：" + std::string(words.loss_zh) + "。请选择在样本之间有变化的响应变量。");
}

}  // namespace morvex
