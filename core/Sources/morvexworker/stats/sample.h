#pragma once
// R's sample.int (R 3.6 and later, sample.kind "Rejection") on an RngState:
// 1-based positions from a population of n, with R's argument checks and its
// choice of algorithm by size. Every check runs before the first draw.
#include <cstdint>
#include <span>
#include <vector>

#include "stats/rng.h"

namespace morvex::r {

// A negative size means size = n. n is a double as in R: populations beyond
// 2^31 - 1 are drawn with replacement, or without it through hashed draws when
// size <= n / 2.
std::vector<int64_t> sample(RngState& state, double n, int64_t size, bool replace);

// With probabilities (normalised here): inversion over the descending order, or
// Walker's alias method when more than 200 values carry noticeable weight.
std::vector<int64_t> sample_prob(RngState& state, double n, int64_t size, bool replace,
                                 std::span<const double> prob);

}  // namespace morvex::r
