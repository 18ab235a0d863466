#pragma once
// The R random stream a learner driver draws from: R's sample.int(n, size)
// without replacement, 1-based, on the caller's seeded R state. An empty
// callable means the caller supplied no stream.
#include <cstdint>
#include <functional>
#include <vector>

#include "stats/rng.h"

namespace morvex::r {

struct RandomStream {
  std::function<std::vector<int64_t>(int64_t n, int64_t size)> sample_int;
};

// A stream over `state`, which must outlive it.
RandomStream random_stream(RngState& state);

}  // namespace morvex::r
