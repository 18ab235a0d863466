/*
 * Reads the learner settings from the request's parameters, with the defaults of SelectParams and
 * CVParams as fallbacks, and refuses values outside their limits. Whole numbers go through
 * checked_integer, which narrows them only after the range check. The order of reads and checks
 * decides which error a request with several bad settings gets, so moving a line can change the
 * message.
 */
#include "gcf/learner_params.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"

namespace morvex::gcf {

namespace {

constexpr int32_t kSeedMax = 2147483647;
// R's missing integer is -2^31, so a seed stops one above it.
constexpr int32_t kSeedMin = -2147483647;

// Read as a 64-bit whole number, checked, then narrowed.
int32_t checked_integer(std::string_view key, int64_t value, int32_t lo, int32_t hi) {
  // Narrowing first could let a bad value through: 4294967297 would become 1. The 32-bit bounds
  // are exact as doubles, so the conversion cannot move a value across them.
  check_range(key, static_cast<double>(value), lo, hi);
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t read_bounded_integer(const Params& params, std::string_view key, int32_t fallback, int32_t lo,
                             int32_t hi) {
  return checked_integer(key, params.get_integer_or(key, fallback), lo, hi);
}

void check_known_parameters(const Params& params, std::span<const std::string> keys) {
  for (const Json::Member& m : params.value().members()) {
    const std::string& key = m.first;
    // front() must not be called on an empty key, hence the test before it. An empty key does not
    // count as private and is refused unless keys lists it or its value is null.
    if ((!key.empty() && key.front() == '_') || m.second.is_null()) continue;
    bool known = false;
    for (const std::string& k : keys) {
      if (k == key) {
        known = true;
        break;
      }
    }
    if (!known) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Unknown parameter '" + key + "'.", "未知参数“" + key + "”。");
    }
  }
}

// frac and pi are read early but checked only after ktop, selectTrees and the reading of seed:
// with frac = 2 and ktop = 0, the error names ktop.
SelectParams read_select_params(const Params& params, double& block_size) {
  SelectParams out;
  out.B = read_bounded_integer(params, "B", out.B, 1, 10000);
  const double frac = params.get_number_or("frac", out.frac);
  const double pi = params.get_number_or("pi", out.pi);
  out.ktop = read_bounded_integer(params, "ktop", out.ktop, 1, 1000000);
  out.select_trees = read_bounded_integer(params, "selectTrees", out.select_trees, 1, 100000);
  const int64_t seed = params.get_integer_or("seed", out.seed);
  check_range("frac", frac, 1e-9, 1);
  check_range("pi", pi, 0, 1);
  out.frac = frac;
  out.pi = pi;
  out.seed = checked_integer("seed", seed, 1, kSeedMax);
  block_size = params.get_number("blockSize");
  // The first test catches zero, negatives and NaN, the second infinity.
  if (!(block_size > 0) || !std::isfinite(block_size)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The spatial block size must be a positive number.",
                "空间块大小必须是正数。");
  }
  return out;
}

CVParams read_cv_params(const Params& params) {
  CVParams out;
  out.folds = read_bounded_integer(params, "folds", out.folds, 2, 100);
  out.trees = read_bounded_integer(params, "trees", out.trees, 1, 100000);
  // These seeds may be zero or negative, unlike the selection's seed, which starts at 1.
  out.seed_spatial = read_bounded_integer(params, "seedSpatial", out.seed_spatial, kSeedMin, kSeedMax);
  out.seed_random = read_bounded_integer(params, "seedRandom", out.seed_random, kSeedMin, kSeedMax);
  out.learner_seed = read_bounded_integer(params, "learnerSeed", out.learner_seed, kSeedMin, kSeedMax);
  return out;
}

// Searches only the entries before the current one, so {a, b, a} yields the third. The pointer
// leads into list and is valid only while list exists unchanged.
const std::string* first_repeat(const std::vector<std::string>& list) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (std::find(list.begin(), it, *it) != it) return &*it;
  }
  return nullptr;
}

std::vector<std::string> read_partitions(const Params& params) {
  // Both partitions are the fallback. Names are checked before repeats, so a list with both faults
  // gets the message about names.
  std::vector<std::string> list = params.get_string_list_or("partitions", {"spatial", "random"});
  for (const std::string& p : list) {
    if (p != "spatial" && p != "random") {
      throw_error(MORVEX_E_INVALID_PARAMS, "Cross-validation partitions are 'spatial' and 'random'.",
                  "交叉验证的划分只能是 spatial 和 random。");
    }
  }
  // Without a partition nothing is cross-validated: the run would end with an
  // empty table and no word.
  if (list.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Choose at least one kind of cross-validation.",
                "请至少选择一种交叉验证。");
  }
  // Each partition names its own result columns: a repeat would clash only
  // after the whole cross-validation had run.
  if (const std::string* repeat = first_repeat(list)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The partition '" + *repeat + "' is listed twice in 'partitions'.",
                "划分“" + *repeat + "”在 partitions 中列出了两次。");
  }
  return list;
}

}  // namespace morvex::gcf
