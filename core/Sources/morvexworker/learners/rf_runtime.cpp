/*
 * Gives the randomForest core its random numbers, tracked memory, error exit and index sort, all
 * through one context per thread. A caller sets the number callback with morvex_rf_set_rng, then
 * runs its work through morvex_rf_guard on the same thread. Blocks allocated by that work are
 * listed in the context, and an error writes its text there and throws to the innermost guard,
 * which returns 1. However the work ends, by return or exception, the guard frees both block
 * lists, so no block pointer may be kept past it; the callback stays set.
 */
#include "learners/rf_runtime.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/error.h"

namespace morvex::r {

// The error routine leaves the core by this exception, which only a guard
// catches: a long jump over C++ frames would skip their destructors.
struct RfJumpTarget {
  int32_t depth;
};

namespace {

// The address of the guard's own stack variable identifies the guard that the failure is meant
// for.
struct RfFailure {
  RfJumpTarget* target;
};

thread_local morvex_rf_context t_context;

// Takes ownership of the block even on failure: it is not listed yet, so no guard could free it.
// The old array survives a failed realloc and stays listed. Capacity runs 64, 128, 256.
void list_append(RfBlockList& list, void* block) {
  if (list.count == list.capacity) {
    const int64_t capacity = list.capacity == 0 ? 64 : list.capacity * 2;
    void* grown = std::realloc(list.blocks, static_cast<size_t>(capacity) * sizeof(void*));
    if (grown == nullptr) {
      std::free(block);
      morvex_rf_error("out of memory");
    }
    list.blocks = static_cast<void**>(grown);
    list.capacity = capacity;
  }
  list.blocks[list.count++] = block;
}

void list_release(RfBlockList& list) {
  for (int64_t i = 0; i < list.count; ++i) std::free(list.blocks[i]);
  list.count = 0;
  std::free(list.blocks);
  list.blocks = nullptr;
  list.capacity = 0;
}

void* zeroed(uint64_t count, uint64_t size) {
  if (size == 0) size = 1;
  // Dividing the limit avoids the overflow that multiplying count by size could cause; a size of 0
  // was raised to 1 first, as it would divide by zero.
  if (count > std::numeric_limits<size_t>::max() / size) morvex_rf_error("out of memory");
  void* block = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
  if (block == nullptr) morvex_rf_error("out of memory");
  return block;
}

}  // namespace

morvex_rf_context& morvex_rf_thread_context() { return t_context; }

void morvex_rf_set_rng(double (*callback)(void*), void* user_data) {
  t_context.rng_callback = callback;
  t_context.rng_user_data = user_data;
}

double morvex_rf_unif_rand() {
  if (t_context.rng_callback == nullptr) morvex_rf_error("randomForest: no random number generator set");
  return t_context.rng_callback(t_context.rng_user_data);
}

void morvex_rf_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_context.message, sizeof t_context.message, format, args);
  va_end(args);
  // Without an active guard nothing would catch the exception, so the text goes to stderr and the
  // process aborts. Neither way returns to the caller.
  if (t_context.jump_target != nullptr) throw RfFailure{t_context.jump_target};
  std::fprintf(stderr, "randomForest error outside morvex_rf_guard: %s\n", t_context.message);
  std::abort();
}

void morvex_rf_rng_begin() {}
void morvex_rf_rng_end() {}

void morvex_rf_find_interval(const double*, int32_t, double, int32_t, int32_t, int32_t) {
  morvex_rf_error("findInterval (weighted sampling) is not supported");
}

void* morvex_rf_scratch_alloc(int64_t count, int64_t size) {
  // Raising zero and negative values to 1 before the casts keeps them from turning into huge
  // unsigned counts.
  if (count < 2) count = 1;
  if (size < 1) size = 1;
  void* block = zeroed(static_cast<uint64_t>(count), static_cast<uint64_t>(size));
  list_append(t_context.scratch_blocks, block);
  return block;
}

void* morvex_rf_calloc(uint64_t count, uint64_t size) {
  if (count == 0) count = 1;
  void* block = zeroed(count, size);
  list_append(t_context.owned_blocks, block);
  return block;
}

// Meant for blocks from morvex_rf_calloc only: a scratch block would stay in its own list and be
// freed again when the guard ends. The last entry fills the gap, so list order is not kept.
void morvex_rf_free(void* block) {
  if (block == nullptr) return;
  RfBlockList& list = t_context.owned_blocks;
  for (int64_t i = list.count - 1; i >= 0; --i) {
    if (list.blocks[i] == block) {
      list.blocks[i] = list.blocks[list.count - 1];
      --list.count;
      break;
    }
  }
  std::free(block);
}

int32_t morvex_rf_guard(void (*body)(void*), void* user_data, char* message, int32_t length) {
  RfJumpTarget* saved = t_context.jump_target;
  RfJumpTarget target{saved == nullptr ? 1 : saved->depth + 1};
  t_context.jump_target = &target;
  int32_t result = 0;
  auto release = [&] {
    t_context.jump_target = saved;
    list_release(t_context.owned_blocks);
    list_release(t_context.scratch_blocks);
  };
  try {
    body(user_data);
  } catch (const RfFailure& failure) {
    if (failure.target != &target) {
      // Raised for an enclosing guard: this one only cleans up on the way.
      release();
      throw;
    }
    result = 1;
    if (message != nullptr && length > 0) std::snprintf(message, static_cast<size_t>(length), "%s", t_context.message);
  } catch (...) {
    // Exceptions other than RfFailure, such as one from the number callback, pass through
    // unchanged once the blocks are freed.
    release();
    throw;
  }
  release();
  return result;
}

// Singleton's quicksort (ACM algorithm 347) with R's constants. Equal values
// leave in the order these steps give, which fixes the order in which the
// split search sums the responses.
void morvex_rf_qsort_index(double* v, int32_t* idx, int32_t i, int32_t j) {
  // Both bounds are inclusive and count from 1, so sorting n entries whole takes i = 1 and j = n.
  --v;  // 1-based
  --idx;
  auto swap = [&](int32_t a, int32_t b) {
    const double tv = v[a];
    v[a] = v[b];
    v[b] = tv;
    const int32_t ti = idx[a];
    idx[a] = idx[b];
    idx[b] = ti;
  };
  double r = 0.375;
  int32_t il[40];
  int32_t iu[40];
  int32_t m = 0;
  const int32_t i0 = i;
  int32_t k;
  int32_t l;
  double t;
step1:
  if (i >= j) goto step5;
  if (r < 0.5898437) {
    r += 0.0390625;
  } else {
    r -= 0.21875;
  }
step2: {
  k = i;
  // On the first pass r is 0.4140625, so bounds 1 and 21 give 1 + trunc(8.28) = 9 as the pivot
  // position.
  const int32_t ij = i + static_cast<int32_t>((j - i) * r);
  t = v[ij];
  if (v[i] > t) {
    swap(i, ij);
    t = v[ij];
  }
  l = j;
  if (v[j] < t) {
    swap(j, ij);
    t = v[ij];
    if (v[i] > t) {
      swap(i, ij);
      t = v[ij];
    }
  }
  // The ends were ordered around the pivot value above, so v[i] and v[j] stop the two scans
  // without bounds checks.
  for (;;) {
    do --l;
    while (v[l] > t);
    do ++k;
    while (v[k] < t);
    if (k > l) break;
    swap(k, l);
  }
  // The longer part is stacked and the shorter one sorted first, which at least halves the range
  // each time and keeps the depth within the 40 slots.
  if (l - i > j - k) {
    il[m] = i;
    iu[m] = l;
    i = k;
  } else {
    il[m] = k;
    iu[m] = j;
    j = l;
  }
  ++m;
  goto step6;
}
step5:
  if (m == 0) return;
  --m;
  i = il[m];
  j = iu[m];
step6:
  if (j - i > 10) goto step2;
  // The leftmost segment has no entry before it to act as sentinel, so it is partitioned down to
  // single entries instead.
  if (i == i0) goto step1;
  // Straight insertion; v[i - 1] is a sentinel no larger than any entry here.
  for (int32_t p = i; p < j; ++p) {
    if (v[p] > v[p + 1]) {
      const double tv = v[p + 1];
      const int32_t ti = idx[p + 1];
      int32_t q = p;
      do {
        v[q + 1] = v[q];
        idx[q + 1] = idx[q];
        --q;
      } while (v[q] > tv);
      v[q + 1] = tv;
      idx[q + 1] = ti;
    }
  }
  goto step5;
}

void rf_raise_core_error(const char* message) {
  // The two texts differ only in the space after the colon: "x" gives "randomForest: x" and
  // "randomForest:x".
  throw_error(MORVEX_E_COMPUTATION, std::string("randomForest: ") + message, std::string("randomForest:") + message);
}

}  // namespace morvex::r
