/*
 * Spreads numbered tasks over a fixed set of threads and waits until all of them have finished.
 * run publishes a task under the state lock, raises the generation to wake the workers and then
 * claims indices alongside them from one shared counter. Each worker reports back through pending,
 * and only then may the caller's task go out of scope. parallel_for sits on top, turning an index
 * range into chunks and checking for cancellation before each.
 */
#include "core/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "core/context.h"

namespace morvex {

namespace {
// Set while a thread is claiming tasks, so that a nested run takes the serial path. Without it,
// the calling thread would lock run_lock a second time and hang.
thread_local bool t_in_task = false;
constexpr int64_t kNoFailure = std::numeric_limits<int64_t>::max();
}  // namespace

struct ThreadPool::State {
  std::vector<std::thread> workers;
  std::mutex run_lock;
  std::mutex state_lock;
  std::condition_variable work_signal;
  std::condition_variable done_signal;
  uint64_t generation = 0;
  bool stop = false;
  const std::function<void(int64_t)>* task = nullptr;
  int64_t count = 0;
  std::atomic<int64_t> next{0};
  std::atomic<int64_t> lowest_failed{kNoFailure};
  std::atomic<int32_t> participants{0};
  int32_t pending = 0;
  std::exception_ptr error;

  void claim_loop() {
    t_in_task = true;
    bool took_part = false;
    for (;;) {
      const int64_t k = next.fetch_add(1);
      if (k >= count) break;
      if (!took_part) {
        took_part = true;
        participants.fetch_add(1, std::memory_order_relaxed);
      }
      // Indices are claimed in ascending order, so those below a failure are already taken and
      // still run; only higher ones are skipped. If 7 fails while 3 is running, 3 can still fail
      // and replace it.
      if (lowest_failed.load() < k) continue;
      try {
        (*task)(k);
      } catch (...) {
        std::lock_guard<std::mutex> g(state_lock);
        // Checked again under the lock, because two tasks can fail at the same time and the lower
        // index must win.
        if (k < lowest_failed.load()) {
          lowest_failed.store(k);
          error = std::current_exception();
        }
      }
    }
    t_in_task = false;
  }

  void worker_loop() {
    std::unique_lock<std::mutex> lk(state_lock);
    if (stop) return;
    // A run may be published before this thread first gets the lock; generation 1 then already
    // differs from 0 and the worker joins without waiting for a signal.
    uint64_t seen = 0;
    for (;;) {
      while (generation == seen) {
        work_signal.wait(lk);
        if (stop) return;
      }
      const uint64_t noted = generation;
      lk.unlock();
      claim_loop();
      lk.lock();
      if (--pending == 0) done_signal.notify_one();
      lk.unlock();
      lk.lock();
      if (stop) return;
      // Stores the generation just served, not the current one. A new run can start while the lock
      // is briefly released above, and the difference makes the worker join it although it missed
      // the signal.
      seen = noted;
    }
  }

  void shut_down() {
    {
      std::lock_guard<std::mutex> g(state_lock);
      stop = true;
    }
    work_signal.notify_all();
    for (auto& t : workers) {
      if (t.joinable()) t.join();
    }
  }
};

ThreadPool::ThreadPool(int32_t threads)
    : state_(std::make_shared<State>()), thread_count_(threads < 1 ? 1 : threads) {
  try {
    state_->workers.reserve(static_cast<size_t>(thread_count_ - 1));
    for (int32_t i = 1; i < thread_count_; ++i) {
      state_->workers.emplace_back([s = state_.get()] { s->worker_loop(); });
    }
  } catch (...) {
    // Threads already started must be stopped and joined before the error leaves.
    state_->shut_down();
    throw;
  }
}

ThreadPool::~ThreadPool() { state_->shut_down(); }

void ThreadPool::run(int64_t count, const std::function<void(int64_t)>& task) {
  if (count < 1) return;
  if (t_in_task || count == 1 || thread_count_ == 1) {
    for (int64_t k = 0; k < count; ++k) task(k);
    return;
  }
  State& s = *state_;
  // There is one task slot, so runs started from different threads take turns.
  std::lock_guard<std::mutex> run_guard(s.run_lock);
  {
    std::lock_guard<std::mutex> g(s.state_lock);
    s.task = &task;
    s.count = count;
    s.next.store(0);
    s.lowest_failed.store(kNoFailure);
    s.participants.store(0, std::memory_order_relaxed);
    s.error = nullptr;
    // Counts every worker, even when there are fewer tasks than workers, because each one wakes
    // and may still read the task pointer.
    s.pending = static_cast<int32_t>(s.workers.size());
    ++s.generation;
  }
  s.work_signal.notify_all();
  s.claim_loop();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lk(s.state_lock);
    s.done_signal.wait(lk, [&] { return s.pending == 0; });
    error = std::move(s.error);
    s.error = nullptr;
    s.task = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

int32_t ThreadPool::threads_in_last_run() const noexcept {
  return state_->participants.load(std::memory_order_relaxed);
}

int64_t chunk_count(int64_t n, int64_t grain) noexcept {
  if (n < 1) return 0;
  const int64_t g = grain < 1 ? 1 : grain;
  // Rounds up without adding to n, which could overflow: 10 items at grain 4 give 2 + 1 = 3
  // chunks.
  return n / g + (n % g != 0 ? 1 : 0);
}

std::pair<int64_t, int64_t> chunk_range(int64_t n, int64_t grain, int64_t k) noexcept {
  const int64_t g = grain < 1 ? 1 : grain;
  const int64_t begin = k * g;
  const int64_t end = begin + g < n ? begin + g : n;
  return {begin, end};
}

void parallel_for(Context& ctx, int64_t n, int64_t grain,
                  const std::function<void(int64_t, int64_t)>& body) {
  const int64_t chunks = chunk_count(n, grain);
  // Fetched even for zero chunks, so an empty loop still brings the pool into being.
  ThreadPool& pool = ctx.pool();
  pool.run(chunks, [&](int64_t k) {
    ctx.check_cancelled();
    const auto [begin, end] = chunk_range(n, grain, k);
    body(begin, end);
  });
}

}  // namespace morvex
