#pragma once
// The bridge between the loess core and the rest of the worker: one record per
// thread with the core's messages, its tracked allocations and the running
// fit's Context, plus the error exit and the cancellation check the core calls.
// The core's routines know nothing else of the worker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex {
class Context;
}

namespace morvex::r::loess_core {

struct LoessCoreState {
  std::vector<std::string> messages;
  std::vector<void*> blocks;
  Context* context = nullptr;  // not owned; set and cleared by the drivers
};

// This thread's record, created on first use.
LoessCoreState& loess_core_state();

void loess_core_free_all();
// Zeroed block of count x size bytes (0 counts as 1), recorded in blocks.
void* loess_core_calloc(size_t count, size_t size);
// The same with a signed 32-bit element size, sign-extended: a negative size
// is a huge request and fails as out of memory.
void* loess_core_alloc(size_t count, int32_t size);
void loess_core_free(void* block);

// printf-style into 1,024 bytes, trailing newlines removed, appended to messages.
void loess_core_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style, then morvex::Error status 6 with the "loess: " prefixes.
[[noreturn]] void loess_core_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Throws morvex::Cancelled when the running fit's Context was cancelled.
void loess_core_check_cancel();

// The drivers' per-call protocol: frees every block, empties the messages and
// sets the Context on entry; frees every block and clears the Context on every
// exit, an exception's included.
class LoessCoreCall {
 public:
  explicit LoessCoreCall(Context* context);
  ~LoessCoreCall();
  LoessCoreCall(const LoessCoreCall&) = delete;
  LoessCoreCall& operator=(const LoessCoreCall&) = delete;
  // The messages recorded so far; the list is emptied.
  std::vector<std::string> take_messages();
};

}  // namespace morvex::r::loess_core
