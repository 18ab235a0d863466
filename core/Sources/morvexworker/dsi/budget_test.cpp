/*
 * Checks the two size limits with small budgets passed in place of the defaults, so no table is
 * built. Calls exactly at a limit must pass. Calls just over it must raise code 1 with the full
 * English and Chinese texts, including the largest value that would fit.
 */
#include "dsi/budget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error_testing.h"

namespace morvex::methods::dsi {
namespace {

// The limits are inclusive; the remedy names the largest value that fits, and
// is left out where not even the smallest allowed value would.
TEST(DsiBudget, LimitsAndRemedies) {
  // 100000 / 1000 = 100 is the largest k allowed, and k equals it.
  EXPECT_NO_THROW(check_link_budget(1000, 100, 100000));
  EXPECT_NO_THROW(check_window_budget(1000, 100, 100000));
  EXPECT_NO_THROW(check_window_budget(300, 100000, 90000));  // windows of n points: n^2
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string en, zh;
  };
  // The remedy is the budget divided by n, rounded down: 100000 / 1000 = 100 and 89999 / 300 =
  // 299. It is dropped when it falls below the parameter's minimum, as 1999 / 1000 = 1 does for k
  // (2) and 9999 / 1000 = 9 for local_n (10).
  const std::vector<Case> cases = {
      {"one link over", [] { check_link_budget(1000, 101, 100000); },
       "The neighbour table would hold 1000 × 101 = 101000 links, more than the 100000 one run can hold; choose a "
       "smaller k (at most 100).",
       "邻居表将包含 1000 × 101 = 101000 条连接，超过一次运行可容纳的 100000 条；请减小 k（不超过 100）。"},
      {"no k fits", [] { check_link_budget(1000, 2, 1999); },
       "The neighbour table would hold 1000 × 2 = 2000 links, more than the 1999 one run can hold; choose a smaller "
       "k.",
       "邻居表将包含 1000 × 2 = 2000 条连接，超过一次运行可容纳的 1999 条；请减小 k。"},
      {"windows of local_n", [] { check_window_budget(1000, 101, 100000); },
       "The local windows would hold 1000 × 101 = 101000 points in all, more than the 100000 one run can hold; "
       "choose a smaller local_n (at most 100).",
       "局部窗口的点数总和将达 1000 × 101 = 101000，超过一次运行可容纳的 100000；请减小 local_n（不超过 100）。"},
      {"windows of all points", [] { check_window_budget(300, 100000, 89999); },
       "The local windows would hold 300 × 300 = 90000 points in all, more than the 89999 one run can hold; choose "
       "a smaller local_n (at most 299).",
       "局部窗口的点数总和将达 300 × 300 = 90000，超过一次运行可容纳的 89999；请减小 local_n（不超过 299）。"},
      {"no local_n fits", [] { check_window_budget(1000, 10, 9999); },
       "The local windows would hold 1000 × 10 = 10000 points in all, more than the 9999 one run can hold; choose a "
       "smaller local_n.",
       "局部窗口的点数总和将达 1000 × 10 = 10000，超过一次运行可容纳的 9999；请减小 local_n。"},
  };
  for (const Case& c : cases) EXPECT_TRUE(morvex::testing::raises(c.call, 1, c.en, c.zh)) << c.what;
}

}  // namespace
}  // namespace morvex::methods::dsi
