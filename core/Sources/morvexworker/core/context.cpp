/*
 * Carries progress out through one callback and brings cancellation back as that callback's
 * answer, with the log and the thread pool kept alongside. Once the callback has answered true,
 * cancelled_ stays true, and progress and check_cancelled throw Cancelled from then on. Threads
 * may share a Context: one lock covers the callback and the last message, another the log.
 */
#include "core/context.h"

#include <sched.h>
#include <time.h>

#include "core/error.h"

namespace morvex {

namespace {
constexpr int64_t kResendNs = 100'000'000;
}

int32_t active_processor_count() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

int64_t monotonic_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A request may exceed the processors up to 8, so 12 on 4 processors gives 8, while 32 on 16 gives
// 16.
int32_t resolve_threads(int32_t requested, int32_t processors) noexcept {
  const int32_t n = processors > 0 ? processors : 1;
  if (requested <= 0) return n;
  const int32_t cap = n > 8 ? n : 8;
  return requested < cap ? requested : cap;
}

Context::Context(int32_t requested_threads, int32_t reference_flag, ProgressCallback callback)
    : threads(resolve_threads(requested_threads, active_processor_count())),
      reference(reference_flag),
      callback_(std::move(callback)) {}

Context::~Context() {
  // The pool goes first, while the log, the locks and the callback its tasks use still exist.
  pool_.reset();
  logs_.clear();
}

void Context::progress(double fraction, std::string_view message) {
  if (callback_) {
    std::lock_guard<std::mutex> g(progress_lock_);
    double f = fraction >= 0.0 ? fraction : 0.0;  // NaN fails the test and becomes 0
    if (f > 1.0) f = 1.0;
    last_fraction_ = f;
    last_message_.assign(message);
    last_send_ns_.store(monotonic_ns(), std::memory_order_relaxed);
    if (callback_(f, last_message_.empty() ? nullptr : last_message_.c_str())) {
      cancelled_.store(true);
    }
  }
  // Runs after the lock is released: is_cancelled may try the same mutex, which a thread must not
  // do while it holds it.
  if (is_cancelled()) throw Cancelled();
}

bool Context::is_cancelled() {
  if (cancelled_.load()) return true;
  if (!callback_) return false;
  // A stale read is harmless here: the time is checked again under the lock.
  if (monotonic_ns() - last_send_ns_.load(std::memory_order_relaxed) < kResendNs) return false;
  // Whoever holds the lock is in the middle of a send or of this same check, so waiting would only
  // stall the work.
  std::unique_lock<std::mutex> lk(progress_lock_, std::try_to_lock);
  if (!lk.owns_lock()) return false;
  const int64_t now = monotonic_ns();
  if (now - last_send_ns_.load(std::memory_order_relaxed) >= kResendNs) {
    last_send_ns_.store(now, std::memory_order_relaxed);
    if (callback_(last_fraction_, last_message_.empty() ? nullptr : last_message_.c_str())) {
      cancelled_.store(true);
    }
  }
  return cancelled_.load();
}

void Context::check_cancelled() {
  if (is_cancelled()) throw Cancelled();
}

void Context::info(std::string en, std::string zh) {
  std::lock_guard<std::mutex> g(log_lock_);
  logs_.push_back(LogEntry{0, std::move(en), std::move(zh)});
}

void Context::warn(std::string en, std::string zh) {
  std::lock_guard<std::mutex> g(log_lock_);
  logs_.push_back(LogEntry{1, std::move(en), std::move(zh)});
}

std::vector<LogEntry> Context::take_logs() {
  std::lock_guard<std::mutex> g(log_lock_);
  std::vector<LogEntry> out = std::move(logs_);
  logs_.clear();
  return out;
}

ThreadPool& Context::pool() {
  std::call_once(pool_once_, [this] { pool_ = std::make_unique<ThreadPool>(threads); });
  return *pool_;
}

// Unlike progress, passes the fraction unclamped, does not keep it for resending and does not
// throw; a true answer shows at the next cancellation check.
void Context::send_progress(double fraction, const char* message) {
  std::lock_guard<std::mutex> g(progress_lock_);
  last_send_ns_.store(monotonic_ns(), std::memory_order_relaxed);
  if (callback_ && callback_(fraction, message)) cancelled_.store(true);
}

}  // namespace morvex
