#pragma once
// Spatial blocks and cross-validation folds: samples labelled with the square
// block that holds them, folds drawn by block or by sample as R draws them, and
// the column-major row matrices the forests take. Every draw uses a generator
// state of its own, so no call disturbs or depends on another stream.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stats/rng.h"

namespace morvex::gcf {

// "bx<column>_by<row>" of the size x size block counted from the smallest x
// and y. A quotient too large for the block size ends the run with error 1.
std::vector<std::string> spatial_block_ids(std::span<const double> x, std::span<const double> y, double size);

// The distinct labels in order of first occurrence.
std::vector<std::string> unique_in_order(std::span<const std::string> labels);

// R's sample(x, size, replace): the elements at the drawn 1-based positions.
std::vector<std::string> sample_values(r::RngState& state, std::span<const std::string> x, int64_t size,
                                       bool replace);
std::vector<int32_t> sample_values(r::RngState& state, std::span<const int32_t> x, int64_t size, bool replace);

// set.seed(seed); p <- sample(unique(labels)); label p[j] gets fold
// ((j - 1) mod k) + 1; each sample takes its label's fold.
std::vector<int32_t> block_folds(std::span<const std::string> labels, int32_t k, int32_t seed);
// set.seed(seed); sample(rep_len(1:k, n)).
std::vector<int32_t> random_folds(int64_t n, int32_t k, int32_t seed);

// Entry [j * m + r] is columns[j][rows[r]] for m rows.
std::vector<double> gather_rows(std::span<const std::span<const double>> columns, std::span<const int64_t> rows);

}  // namespace morvex::gcf
