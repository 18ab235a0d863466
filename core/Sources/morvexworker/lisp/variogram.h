#pragma once
// The sample semivariogram of LISP's own exponential fit, over a neighbour
// index instead of a distance matrix. Pairs are generated in parallel, column
// by column; every sum is formed on the calling thread in column and pair
// order, so the result does not depend on the thread count, on the block
// sizes or on whether the pair cache was kept.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lisp/space.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

// One entry per bin that holds pairs, in bin order.
struct Variogram {
  std::vector<double> dist;   // mean pair distance, km
  std::vector<double> gamma;  // mean semivariance
  std::vector<int32_t> np;    // pairs
};

// A bin's pair count as the 32-bit count of a Variogram; above 2147483647
// raises code 6 rather than wrapping.
int32_t bin_pair_count(uint64_t count);

// The bin breaks seq(0, cutoff, length.out = bins + 1), ascending; equal
// neighbours raise the empty-bins error (code 2).
std::vector<double> variogram_breaks(int32_t bins, double cutoff);

// The block of pairs stays within about this many bytes.
inline constexpr size_t kBlockBudgetBytes = size_t{256} << 20;
inline constexpr uint64_t kDefaultCachedPairs = uint64_t{1} << 24;

// block_budget_bytes is for tests, which force the blocks small with it.
Variogram empirical_variogram_fast(Context& ctx, std::span<const double> x,
                                   std::span<const double> y, std::span<const double> z,
                                   int32_t nbins, double cutoff, uint64_t max_cached_pairs,
                                   Space space, size_t block_budget_bytes = kBlockBudgetBytes);

}  // namespace morvex::methods::lisp
