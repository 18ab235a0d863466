#include "dsi/budget.h"

#include <algorithm>
#include <string>

#include "core/error.h"

namespace morvex::methods::dsi {
namespace {

// "(at most F)" when some allowed value fits, else nothing: past 2^27 points
// not even the smallest value does.
std::string at_most_en(int64_t fit, int64_t smallest) {
  return fit >= smallest ? " (at most " + std::to_string(fit) + ")" : "";
}
std::string at_most_zh(int64_t fit, int64_t smallest) {
  return fit >= smallest ? "(不超过 " + std::to_string(fit) + ")" : "";
}

}  // namespace

void check_link_budget(int64_t n, int64_t k, int64_t budget) {
  // k < n and n < 2^31 in a run, so the product stays far inside 64 bits.
  if (n <= 0 || k <= budget / n) return;
  const std::string ns = std::to_string(n), ks = std::to_string(k), total = std::to_string(n * k),
                    b = std::to_string(budget);
  const int64_t fit = budget / n;
  throw_error(MORVEX_E_INVALID_PARAMS,
              "The neighbour table would hold " + ns + " × " + ks + " = " + total + " links, more than the " + b +
                  " one run can hold; choose a smaller k" + at_most_en(fit, 2) + ".",
              "邻居表将包含 " + ns + " × " + ks + " = " + total + " 条连接,超过一次运行可容纳的 " + b +
                  " 条;请减小 k" + at_most_zh(fit, 2) + "。");
}

void check_window_budget(int64_t n, int64_t local_n, int64_t budget) {
  const int64_t m = std::min(n, local_n);
  if (n <= 0 || m <= budget / n) return;
  const std::string ns = std::to_string(n), ms = std::to_string(m), total = std::to_string(n * m),
                    b = std::to_string(budget);
  const int64_t fit = budget / n;
  throw_error(MORVEX_E_INVALID_PARAMS,
              "The local windows would hold " + ns + " × " + ms + " = " + total + " points in all, more than the " +
                  b + " one run can hold; choose a smaller local_n" + at_most_en(fit, 10) + ".",
              "局部窗口的点数总和将达 " + ns + " × " + ms + " = " + total + ",超过一次运行可容纳的 " + b +
                  ";请减小 local_n" + at_most_zh(fit, 10) + "。");
}

void window_budget_error(int64_t budget) {
  const std::string b = std::to_string(budget);
  throw_error(MORVEX_E_INVALID_PARAMS,
              "The local windows would hold more than " + b +
                  " points in all; choose a smaller local_kappa_km (or local_n).",
              "局部窗口的点数总和将超过 " + b + ";请减小 local_kappa_km(或 local_n)。");
}

}  // namespace morvex::methods::dsi
