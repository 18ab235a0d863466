#pragma once
// The learner settings of GCF selection and validation as the request gives
// them, and the parameter checks the GCF steps and the SD methods share. Each
// reader checks in a fixed order, so the first failing setting names the error.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"

namespace morvex::gcf {

struct SelectParams {
  int32_t B = 80;
  double frac = 0.7;
  double pi = 0.6;
  int32_t ktop = 20;
  int32_t select_trees = 200;
  int32_t seed = 1;
  // The family of the variables in the selection's messages; the SD methods set
  // their own after reading.
  std::string label = "GCF";
  // The field step left out every generated variable it made: the raw
  // covariates alone are then the selection, where no candidate is refused.
  bool all_left_out = false;
};

struct CVParams {
  int32_t folds = 5;
  int32_t seed_spatial = 36;
  int32_t seed_random = 1;
  int32_t trees = 500;
  int32_t learner_seed = 1;
};

// The integer parameter (fallback when missing or null) within [lo, hi].
int32_t read_bounded_integer(const Params& params, std::string_view key, int32_t fallback, int32_t lo,
                             int32_t hi);

// Refuses the first parameter, in request order, that is not private ("_"),
// not null-valued and not among keys. Its Chinese text quotes the key with
// curly quotes, unlike the core's own check.
void check_known_parameters(const Params& params, std::span<const std::string> keys);

// The block size is required ("blockSize"), positive and finite; it is written
// to block_size before it is checked.
SelectParams read_select_params(const Params& params, double& block_size);
CVParams read_cv_params(const Params& params);
// The first entry that repeats an earlier one, or nullptr when all differ.
const std::string* first_repeat(const std::vector<std::string>& list);
// "partitions": "spatial" and "random" in the given order, each at most once,
// at least one.
std::vector<std::string> read_partitions(const Params& params);

}  // namespace morvex::gcf
