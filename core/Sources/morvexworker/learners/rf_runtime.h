#pragma once
// The per-thread runtime under the randomForest core: a guard that runs a body
// and turns the core's error routine into a failure result, the uniform-number
// hook, two tracked allocators whose blocks the guard releases, and R's index
// quicksort. Every field lives per thread; nothing is locked.
#include <cstddef>
#include <cstdint>

namespace morvex::r {

struct RfBlockList {
  int64_t count = 0;
  int64_t capacity = 0;
  void** blocks = nullptr;
};

struct RfJumpTarget;

struct morvex_rf_context {
  double (*rng_callback)(void*) = nullptr;
  void* rng_user_data = nullptr;
  char message[256] = {};
  RfJumpTarget* jump_target = nullptr;
  RfBlockList scratch_blocks;
  RfBlockList owned_blocks;
};

// The calling thread's context.
morvex_rf_context& morvex_rf_thread_context();

void morvex_rf_set_rng(double (*callback)(void*), void* user_data);
double morvex_rf_unif_rand();
[[noreturn]] void morvex_rf_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void morvex_rf_rng_begin();
void morvex_rf_rng_end();
[[noreturn]] void morvex_rf_find_interval(const double* sums, int32_t count, double value, int32_t flag1,
                                          int32_t flag2, int32_t flag3);

// Zeroed blocks; a count below 2 (scratch) or of 0 (calloc) gives one element.
// A size that does not fit, or a failed allocation, raises "out of memory".
void* morvex_rf_scratch_alloc(int64_t count, int64_t size);
void* morvex_rf_calloc(uint64_t count, uint64_t size);
void morvex_rf_free(void* block);

// 0 when the body returned, 1 when it failed through the error routine (the
// message is then copied to the buffer). Every tracked block of the thread is
// released in both cases, and also when the body throws anything else.
int32_t morvex_rf_guard(void (*body)(void*), void* user_data, char* message, int32_t length);

// Sorts v[i..j] (1-based, inclusive) ascending, applying every move to idx.
void morvex_rf_qsort_index(double* v, int32_t* idx, int32_t i, int32_t j);

// Error 6 with the core's message.
[[noreturn]] void rf_raise_core_error(const char* message);

}  // namespace morvex::r
