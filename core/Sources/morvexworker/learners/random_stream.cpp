/*
 * Wraps the shared sampler in a callable holding the caller's state by reference.
 */
#include "learners/random_stream.h"

#include "stats/sample.h"

namespace morvex::r {

RandomStream random_stream(RngState& state) {
  return RandomStream{[&state](int64_t n, int64_t size) {
    return sample(state, static_cast<double>(n), size, false);
  }};
}

}  // namespace morvex::r
