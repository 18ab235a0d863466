#pragma once
// Small rules the tree's files share: level sets, ordered columns and the
// variance rule's decrease.
#include <cmath>
#include <cstdint>
#include <immintrin.h>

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

// decreaseOf for a list of splits, given the left sides' running sums and
// counts (counts as doubles, exact below 2^53, so n - nLeft is the same
// number either way). Four splits a lane each: every lane performs the scalar
// operations in their order, each rounded once, so the decreases are the
// scalar ones bit for bit.
inline void decreasesOf(const double* leftSums, const double* leftCounts, uint64_t count, double sumNode, double n,
                        double* out) {
  uint64_t i = 0;
  const __m256d node = _mm256_set1_pd(sumNode);
  const __m256d rows = _mm256_set1_pd(n);
  for (; i + 4 <= count; i += 4) {
    const __m256d sumLeft = _mm256_loadu_pd(leftSums + i);
    const __m256d nLeft = _mm256_loadu_pd(leftCounts + i);
    const __m256d sumRight = _mm256_sub_pd(node, sumLeft);
    const __m256d nRight = _mm256_sub_pd(rows, nLeft);
    const __m256d left = _mm256_div_pd(_mm256_mul_pd(sumLeft, sumLeft), nLeft);
    const __m256d right = _mm256_div_pd(_mm256_mul_pd(sumRight, sumRight), nRight);
    _mm256_storeu_pd(out + i, _mm256_add_pd(left, right));
  }
  for (; i < count; ++i) {
    const double sumRight = sumNode - leftSums[i];
    out[i] = leftSums[i] * leftSums[i] / leftCounts[i] + sumRight * sumRight / (n - leftCounts[i]);
  }
}

}  // namespace ranger::tree_internal
