#include "dsi/budget.h"

#include <algorithm>
#include <string>

#include "core/error.h"

namespace morvex::methods::dsi {
namespace {

// Code 1 for n × per entries over the budget, naming the parameter to lower
// and, where one is allowed, its largest value that fits ("(at most F)"; past
// 2^27 points not even the smallest value does).
struct Table {
  const char* opening_en;  // what would hold the entries
  const char* entries_en;  // the entries after the product
  const char* opening_zh;
  const char* entries_zh;  // after the product
  const char* unit_zh;     // after the budget
  const char* parameter;
  int64_t smallest;  // the parameter's smallest allowed value
};

[[noreturn]] void refuse(const Table& t, int64_t n, int64_t per, int64_t budget) {
  const std::string product = std::to_string(n) + " × " + std::to_string(per) + " = " + std::to_string(n * per),
                    b = std::to_string(budget);
  const int64_t fit = budget / n;
  const bool fits = fit >= t.smallest;
  throw_error(MORVEX_E_INVALID_PARAMS,
              std::string(t.opening_en) + product + t.entries_en + ", more than the " + b +
                  " one run can hold; choose a smaller " + t.parameter +
                  (fits ? " (at most " + std::to_string(fit) + ")" : "") + ".",
              std::string(t.opening_zh) + product + t.entries_zh + "，超过一次运行可容纳的 " + b + t.unit_zh +
                  "；请减小 " + t.parameter + (fits ? "（不超过 " + std::to_string(fit) + "）" : "") + "。");
}

}  // namespace

void check_link_budget(int64_t n, int64_t k, int64_t budget) {
  // k < n and n < 2^31 in a run, so the product stays far inside 64 bits.
  if (n <= 0 || k <= budget / n) return;
  refuse({"The neighbour table would hold ", " links", "邻居表将包含 ", " 条连接", " 条", "k", 2}, n, k, budget);
}

void check_window_budget(int64_t n, int64_t local_n, int64_t budget) {
  const int64_t m = std::min(n, local_n);
  if (n <= 0 || m <= budget / n) return;
  refuse({"The local windows would hold ", " points in all", "局部窗口的点数总和将达 ", "", "", "local_n", 10}, n, m,
         budget);
}

void window_budget_error(int64_t budget) {
  const std::string b = std::to_string(budget);
  throw_error(MORVEX_E_INVALID_PARAMS,
              "The local windows would hold more than " + b +
                  " points in all; choose a smaller local_kappa_km (or local_n).",
              "局部窗口的点数总和将超过 " + b + "；请减小 local_kappa_km（或 local_n）。");
}

}  // namespace morvex::methods::dsi
