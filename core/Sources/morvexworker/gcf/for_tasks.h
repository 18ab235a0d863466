#pragma once
// One body call per item, the items spread over the run's pool one per chunk
// or run in order on the calling thread; either way each call is preceded by a
// cancellation check.
#include <cstdint>

#include "core/context.h"
#include "core/thread_pool.h"

namespace morvex::gcf {

template <class Body>
void for_tasks(Context& ctx, int64_t n, bool parallel, Body&& body) {
  if (parallel) {
    // parallel_for checks for cancellation at the start of every chunk.
    parallel_for(ctx, n, 1, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) body(i);
    });
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    ctx.check_cancelled();
    body(i);
  }
}

}  // namespace morvex::gcf
