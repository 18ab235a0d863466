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

struct VectorBest {
  double decrease;
  uint64_t at;
};

// The first of the highest decreases above `above` among the first `count`
// (a multiple of four) splits of a scan, given each split's running
// {left sum, left count} pair, or at = count when none is above; splits with
// a side below minBucket rows are passed over. Four splits a lane each: every
// lane performs decreaseOf's operations in their order, each rounded once, so
// the decreases are the scalar ones bit for bit, and each lane keeps the first
// of its own highest, which the lanes' positions then order.
inline VectorBest bestOfSplits(const double* leftPairs, uint64_t count, double sumNode, double n, double minBucket,
                               double above) {
  const __m256d node = _mm256_set1_pd(sumNode);
  const __m256d rows = _mm256_set1_pd(n);
  const __m256d minB = _mm256_set1_pd(minBucket);
  const __m256d four = _mm256_set1_pd(4);
  __m256d best = _mm256_set1_pd(above);
  __m256d bestAt = _mm256_set1_pd(-1);
  // Unpacking four pairs leaves splits i, i + 2, i + 1 and i + 3 in the lanes.
  __m256d at = _mm256_setr_pd(0, 2, 1, 3);
  for (uint64_t i = 0; i < count; i += 4) {
    const __m256d a = _mm256_loadu_pd(leftPairs + 2 * i);
    const __m256d b = _mm256_loadu_pd(leftPairs + 2 * i + 4);
    const __m256d sumLeft = _mm256_unpacklo_pd(a, b);
    const __m256d nLeft = _mm256_unpackhi_pd(a, b);
    const __m256d sumRight = _mm256_sub_pd(node, sumLeft);
    const __m256d nRight = _mm256_sub_pd(rows, nLeft);
    const __m256d d = _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(sumLeft, sumLeft), nLeft),
                                    _mm256_div_pd(_mm256_mul_pd(sumRight, sumRight), nRight));
    const __m256d admissible =
        _mm256_and_pd(_mm256_cmp_pd(nLeft, minB, _CMP_GE_OQ), _mm256_cmp_pd(nRight, minB, _CMP_GE_OQ));
    const __m256d better = _mm256_and_pd(admissible, _mm256_cmp_pd(d, best, _CMP_GT_OQ));
    best = _mm256_blendv_pd(best, d, better);
    bestAt = _mm256_blendv_pd(bestAt, at, better);
    at = _mm256_add_pd(at, four);
  }
  alignas(32) double value[4];
  alignas(32) double position[4];
  _mm256_store_pd(value, best);
  _mm256_store_pd(position, bestAt);
  VectorBest out{above, count};
  for (int lane = 0; lane < 4; ++lane) {
    if (position[lane] < 0) continue;
    const auto p = static_cast<uint64_t>(position[lane]);
    if (out.at == count || value[lane] > out.decrease || (value[lane] == out.decrease && p < out.at)) {
      out = {value[lane], p};
    }
  }
  return out;
}

}  // namespace ranger::tree_internal
