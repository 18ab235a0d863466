#pragma once
// The largest pairwise distance of a point set, exactly: all pairs for small
// sets, otherwise farthest-point sweeps for a lower bound, box bounds over a
// median-split partition to discard points that cannot end a longer pair, and
// all pairs of the remaining candidates.
#include <cstdint>
#include <span>

#include "lisp/space.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

// Sets up to this size compare every pair.
inline constexpr int64_t kAllPairsLimit = 3000;

// x and y have one length. 0 for fewer than two points.
double max_dist_fast(Context& ctx, std::span<const double> x, std::span<const double> y,
                     Space space);

// The largest distance over the pairs of candidates, at least 0.
double exact_max(Context& ctx, std::span<const double> x, std::span<const double> y,
                 std::span<const int32_t> candidates, Space space);

// For the benchmarks: how many points the box tests keep (n for small sets).
int64_t max_dist_candidates(Context& ctx, std::span<const double> x, std::span<const double> y,
                            Space space);

}  // namespace morvex::methods::lisp
