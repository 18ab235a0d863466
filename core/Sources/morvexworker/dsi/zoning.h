#pragma once
// The zones the q statistic is measured over: a regression tree of the
// response on the predictors, k-means on the predictors when the tree does not
// split, or k-means on the coordinates when there are no predictors. Every
// call seeds a fresh R stream, so a seeded run repeats R's choices.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "learners/warning.h"

namespace morvex {
class Context;
}

namespace morvex::methods::dsi {

struct Strata {
  std::vector<int32_t> codes;       // 1 .. labels.size(), one per row
  std::vector<std::string> labels;  // distinct leaf or cluster numbers, ascending
  std::string method;               // "tree", "kmeans-predictors" or "kmeans-coords"
  int32_t count = 0;                // leaves of the tree, or centres asked of kmeans
  std::vector<r::Warning> warnings;
};

// reference: rpart cross-validates with R's 10 groups; otherwise no xval.
// Code 7 when rpart drops a row (the caller passes complete rows only).
Strata strata_tree(std::span<const double> y, const std::vector<std::span<const double>>& columns,
                   const std::vector<std::string>& names, int nz, int seed, bool reference,
                   Context* ctx);
Strata kmeans_strata(const std::vector<std::span<const double>>& columns, int64_t n, int nz,
                     int seed, const char* method, Context* ctx);
Strata kmeans_coords(std::span<const double> x, std::span<const double> y, int nz, int seed,
                     Context* ctx);
// Error code 2, in words that name the zoning variables (none: the
// coordinates), when the rows take fewer different values than the centres
// k-means would draw from them.
void check_zones_possible(const std::vector<std::span<const double>>& columns, const std::vector<std::string>& names,
                          int64_t n, int nz);
void codes_from_groups(const std::vector<int32_t>& groups, Strata& strata);

}  // namespace morvex::methods::dsi
