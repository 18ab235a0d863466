#pragma once
// Small rules the tree's files share: level sets, ordered columns and the
// variance rule's decrease.
#include <cmath>
#include <cstdint>

#include "learners/ranger_data.h"

namespace ranger::tree_internal {

// Bit (code - 1) of a partition set; codes outside 1 .. 64 name no bit.
inline bool levelInSet(double x, double set) {
  const double code = std::floor(x);
  if (!(code >= 1 && code <= 64)) return false;
  const uint64_t bits = static_cast<uint64_t>(std::floor(set));
  return (bits >> (static_cast<uint64_t>(code) - 1)) & 1;
}

inline bool orderedColumn(const Data* d, uint64_t col) {
  const uint64_t u = d->unpermutedColumn(col);
  return u >= d->isOrdered.size() || d->isOrdered[u];
}

inline double decreaseOf(double sumLeft, uint64_t nLeft, double sumNode, uint64_t n) {
  const double sumRight = sumNode - sumLeft;
  const uint64_t nRight = n - nLeft;
  return sumLeft * sumLeft / static_cast<double>(nLeft) + sumRight * sumRight / static_cast<double>(nRight);
}

}  // namespace ranger::tree_internal
