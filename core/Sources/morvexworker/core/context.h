#pragma once
// The per-run context: thread count and run mode, progress towards the caller,
// cancellation learnt from the caller's answer, the bilingual log and the pool.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread_pool.h"

namespace morvex {

struct LogEntry {
  int32_t level = 0;  // 0 info, 1 warning
  std::string en;
  std::string zh;
};

// Answers true to ask for cancellation; message is null when there is no text.
using ProgressCallback = std::function<bool(double fraction, const char* message)>;

// Active logical processors of this process, at least 1.
int32_t active_processor_count() noexcept;
// Monotonic clock in nanoseconds.
int64_t monotonic_ns() noexcept;
// The thread count a run asks for, resolved against the processor count.
int32_t resolve_threads(int32_t requested, int32_t processors) noexcept;

class Context {
 public:
  Context(int32_t requested_threads, int32_t reference, ProgressCallback callback);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  int32_t threads;
  int32_t reference;

  void progress(double fraction, std::string_view message);
  bool is_cancelled();
  void check_cancelled();
  void info(std::string en, std::string zh);
  void warn(std::string en, std::string zh);
  std::vector<LogEntry> take_logs();
  ThreadPool& pool();
  void send_progress(double fraction, const char* message);

 private:
  ProgressCallback callback_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int64_t> last_send_ns_{0};  // read without the lock by is_cancelled
  std::mutex progress_lock_;
  double last_fraction_ = 0.0;
  std::string last_message_;
  std::mutex log_lock_;
  std::vector<LogEntry> logs_;
  std::unique_ptr<ThreadPool> pool_;
  std::once_flag pool_once_;
};

}  // namespace morvex
