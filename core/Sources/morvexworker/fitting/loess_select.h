#pragma once
// Floyd and Rivest's SELECT without its sampling step, over an index array
// whose keys are read through a stride. Which neighbours win ties depends on
// this exact sequence of swaps, so it is kept step for step.
#include <cstdint>

namespace morvex::r::loess_core {

// Reorders index(first..last) (one-based) so that index(k) refers to the k-th
// smallest key among them, no larger key before it and no smaller one after.
// The key of index i is keys((i - 1) * stride + 1).
void partial_select(const int32_t& first, const int32_t& last, const int32_t& k,
                    const int32_t& stride, const double* keys, int32_t* index);

}  // namespace morvex::r::loess_core
