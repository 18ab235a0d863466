/*
 * Narrows first..last around position k, partitioning by the key found there, until the range is
 * empty or a single element.
 */
#include "fitting/loess_select.h"

#include <utility>

namespace morvex::r::loess_core {

void partial_select(const int32_t& first, const int32_t& last, const int32_t& k,
                    const int32_t& stride, const double* keys, int32_t* index) {
  auto I = [&](int32_t i) -> int32_t& { return index[i - 1]; };
  auto key = [&](int32_t i) { return keys[static_cast<int64_t>(I(i) - 1) * stride]; };
  int32_t l = first;
  int32_t r = last;
  while (l < r) {
    const double t = key(k);
    int32_t i = l;
    int32_t j = r;
    // These swaps, with the loop's first one, leave key(l) <= t <= key(r), which stops both scans
    // inside the range.
    std::swap(I(l), I(k));
    if (t < key(r)) std::swap(I(l), I(r));
    while (i < j) {
      std::swap(I(i), I(j));
      ++i;
      --j;
      while (key(i) < t) ++i;
      while (t < key(j)) --j;
    }
    if (key(l) == t) {
      std::swap(I(l), I(j));
    } else {
      ++j;
      std::swap(I(r), I(j));
    }
    // When j equals k both bounds move, ending the loop.
    if (j <= k) l = j + 1;
    if (k <= j) r = j - 1;
  }
}

}  // namespace morvex::r::loess_core
