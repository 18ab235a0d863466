// Linked into every test program: a case that has not ended within its
// deadline fails and ends the program, so a hang is reported as the case
// that hung, whether the program runs whole or ctest runs the case alone.
// KESTROW_CASE_DEADLINE sets the deadline in seconds (0: none, for a
// debugger session).
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing_deadline.h"

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::seconds caseDeadline() {
  const char* set = std::getenv("KESTROW_CASE_DEADLINE");
  if (set && *set) {
    char* end = nullptr;
    const long seconds = std::strtol(set, &end, 10);
    if (*end == '\0' && seconds >= 0) return std::chrono::seconds(seconds);
  }
  // Below ctest's time for a case, so that the case itself is named.
  return std::chrono::seconds(KESTROW_CASE_DEADLINE_SECONDS);
}

// The watcher of the program's cases: one thread, and a state that lives for
// the process, as the thread does (the listener that arms it goes with the
// test framework's own state at exit).
struct Watch {
  explicit Watch(std::chrono::seconds limit) : limit(limit) {
    std::thread([this] { run(); }).detach();
  }
  void arm(bool on) {
    const std::lock_guard<std::mutex> guard(lock);
    due = Clock::now() + limit;
    armed = on;
    changed.notify_all();
  }
  [[noreturn]] void run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      if (!armed) {
        changed.wait(guard);
      } else if (changed.wait_until(guard, due) == std::cv_status::timeout && armed && Clock::now() >= due) {
        kestrow::deadlines::failTheCaseAndEnd("The case did not end within " + std::to_string(limit.count()) + " s");
      }
    }
  }

  const std::chrono::seconds limit;
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  Clock::time_point due;
};

struct Arming : ::testing::EmptyTestEventListener {
  explicit Arming(Watch* watch) : watch(watch) {}
  void OnTestStart(const ::testing::TestInfo&) override { watch->arm(true); }
  void OnTestEnd(const ::testing::TestInfo&) override { watch->arm(false); }
  Watch* watch;
};

const bool kWatched = [] {
  const std::chrono::seconds limit = caseDeadline();
  if (limit.count() > 0) {
    static Watch* const watch = new Watch(limit);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Arming(watch));
  }
  return true;
}();

}  // namespace
