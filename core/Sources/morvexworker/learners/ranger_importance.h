#pragma once
// The worker's way into the ranger forest: one regression forest with fixed
// settings, its trees grown on threads of this driver, and for every
// predictor the mean over the trees of its impurity decreases. Each tree
// keeps its own list of decreases and the lists are summed in tree order, so
// the result is bit-identical for any thread count.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "learners/ranger_forest.h"

namespace morvex::forest {

class OrderedForest final : public ranger::ForestRegression {
 public:
  ~OrderedForest() override;
};

std::vector<double> ranger_importance(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                                      int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                                      const std::function<bool()>& should_stop);

// The same with x's value index given (SortedColumns::index of its rows),
// for many forests on subsets of one table's rows.
std::vector<double> ranger_importance(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                                      int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                                      const std::function<bool()>& should_stop, ValueIndex index);

// Test seams: called before a growth thread starts (t = 1 .. T - 1) and before
// a tree grows; either may throw to stand for a failure there.
struct RangerHooks {
  std::function<void(int32_t thread)> before_thread_start;
  std::function<void(uint64_t tree)> before_tree;
};
std::vector<double> ranger_importance(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                                      int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                                      const std::function<bool()>& should_stop, const RangerHooks& hooks);

}  // namespace morvex::forest
