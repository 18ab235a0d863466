#pragma once
// What a run's neighbour table and local windows will hold. Both sizes follow
// from n and the parameters alone, so they are checked before any table is
// built: a run the machine cannot hold is refused at once, naming the
// parameter to change, instead of after its global stage or by the system.
#include <cstdint>

namespace morvex::methods::dsi {

// Links of the global table: 12 bytes each (index and distance) while it is
// searched, 1.5 GiB at the limit.
inline constexpr int64_t kLinkBudget = int64_t{1} << 27;
// Point indices of all local windows together, 4 bytes each: 1 GiB.
inline constexpr int64_t kWindowBudget = int64_t{1} << 28;

// Code 1 naming k when n · k links exceed the budget.
void check_link_budget(int64_t n, int64_t k, int64_t budget = kLinkBudget);
// Code 1 naming local_n when the windows, min(n, local_n) points each at
// least, exceed the budget. Radius windows may hold more; their total is
// known only as they are found (window_budget_error).
void check_window_budget(int64_t n, int64_t local_n, int64_t budget = kWindowBudget);
// Code 1 naming local_kappa_km: the radius windows found so far hold more
// than the budget.
[[noreturn]] void window_budget_error(int64_t budget);

}  // namespace morvex::methods::dsi
