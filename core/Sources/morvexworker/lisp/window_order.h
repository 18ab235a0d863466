#pragma once
// The ascending order of each explanatory variable inside a window, taken from
// one stable order of all points instead of a sort of every window: a window's
// members are ranked by their places in the order of all points.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::methods::lisp {

// Below this size a window's own sorts cost no more than ranking its members.
inline constexpr size_t kRankedWindowsAbove = 128;

class PresortRanks {
 public:
  // Each variable's values over all points; every value finite.
  explicit PresortRanks(const std::vector<std::span<const double>>& xs);

  // The window's positions 0 .. m - 1 in ascending order of variable j, equal
  // values by ascending point index. out is replaced.
  void order_window(size_t j, std::span<const int32_t> window, std::vector<int32_t>& out) const;

 private:
  std::vector<std::vector<uint32_t>> ranks_;  // per variable, each point's place in its order
  int digit_bits_ = 1;  // of the radix passes over the ranks
  int passes_ = 1;
};

}  // namespace morvex::methods::lisp
