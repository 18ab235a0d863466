/*
 * Keeps one record per thread for the loess core: messages, allocated blocks and the Context to
 * ask about cancellation. Allocations pass through tracked_zeroed, which lists each block, so that
 * blocks can be freed together when an exception leaves the core midway. LoessCoreCall brackets a
 * driver's call, clearing the record at the start and freeing the blocks at the end.
 */
#include "fitting/loess_core_state.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "core/context.h"
#include "core/error.h"

namespace morvex::r::loess_core {
namespace {

// Numbers in the core's texts never follow a locale the host may have set.
class CNumericLocale {
 public:
  // uselocale affects the calling thread alone, so other threads keep their number format. If
  // newlocale fails, formatting goes on in the current locale.
  CNumericLocale() {
    c_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c_ != static_cast<locale_t>(0)) previous_ = uselocale(c_);
  }
  ~CNumericLocale() {
    if (c_ != static_cast<locale_t>(0)) {
      // The previous locale goes back first, because freeing one still in use is undefined.
      uselocale(previous_);
      freelocale(c_);
    }
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t c_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

std::string format_bounded(const char* format, va_list args) {
  char buffer[1024];
  int written;
  {
    CNumericLocale c;
    written = std::vsnprintf(buffer, sizeof buffer, format, args);
  }
  // Text that is too long is cut to 1,023 bytes and is no failure; a negative result is, and
  // yields an empty string.
  if (written < 0) buffer[0] = '\0';
  return std::string(buffer);
}

[[noreturn]] void out_of_memory() {
  throw_error(MORVEX_E_COMPUTATION, "loess: out of memory.", "loess：内存不足。");
}

void* tracked_zeroed(size_t count, size_t size) {
  if (count == 0) count = 1;
  if (size == 0) size = 1;
  // No object may exceed PTRDIFF_MAX bytes; asking the allocator for more is
  // refused here so that the failure is ours and never a wrapped small block.
  constexpr auto largest = static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());
  // Dividing avoids a product that wraps: 2^62 elements of 8 bytes would come out as 0.
  if (count > largest / size) out_of_memory();
  LoessCoreState& state = loess_core_state();
  state.blocks.reserve(state.blocks.size() + 1);  // may throw before anything is allocated
  void* block = std::calloc(count, size);
  if (block == nullptr) out_of_memory();
  state.blocks.push_back(block);
  return block;
}

}  // namespace

LoessCoreState& loess_core_state() {
  thread_local LoessCoreState state;
  return state;
}

void loess_core_free_all() {
  LoessCoreState& state = loess_core_state();
  for (void* block : state.blocks) std::free(block);
  state.blocks.clear();
}

void* loess_core_calloc(size_t count, size_t size) { return tracked_zeroed(count, size); }

void* loess_core_alloc(size_t count, int32_t size) {
  // Sign extension first: -1 becomes SIZE_MAX, which no block can hold.
  const auto extended = static_cast<size_t>(static_cast<int64_t>(size));
  return tracked_zeroed(count, extended);
}

void loess_core_free(void* block) {
  if (block == nullptr) return;
  std::vector<void*>& blocks = loess_core_state().blocks;
  const auto found = std::find(blocks.rbegin(), blocks.rend(), block);
  // base() of a reverse iterator points one past its element, so stepping on by one first gives
  // the forward iterator of the match itself.
  if (found != blocks.rend()) blocks.erase(std::next(found).base());
  std::free(block);
}

void loess_core_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_bounded(format, args);
  va_end(args);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  loess_core_state().messages.push_back(std::move(text));
}

void loess_core_fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_bounded(format, args);
  va_end(args);
  throw_error(MORVEX_E_COMPUTATION, "loess: " + text, "loess 计算失败：" + text);
}

void loess_core_check_cancel() {
  Context* context = loess_core_state().context;
  if (context != nullptr && context->is_cancelled()) throw Cancelled();
}

// A second guard on the same thread frees the first one's blocks, so an outer call's pointers do
// not survive a nested one.
LoessCoreCall::LoessCoreCall(Context* context) {
  loess_core_free_all();
  LoessCoreState& state = loess_core_state();
  state.messages.clear();
  state.context = context;
}

LoessCoreCall::~LoessCoreCall() {
  // The messages stay, so they can be read until the next call starts.
  loess_core_free_all();
  loess_core_state().context = nullptr;
}

std::vector<std::string> LoessCoreCall::take_messages() {
  std::vector<std::string> taken;
  taken.swap(loess_core_state().messages);
  return taken;
}

}  // namespace morvex::r::loess_core
