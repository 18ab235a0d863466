// Hidden methods that exercise the worker's own machinery: progress, cancellation,
// abnormal ends, pool load and the inherited descriptors.
#include <signal.h>
#include <time.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/methods.h"
#include "core/params.h"
#include "core/platform.h"
#include "core/result.h"
#include "core/thread_pool.h"

namespace morvex::methods {

namespace {

double seconds_since(int64_t start) { return static_cast<double>(monotonic_ns() - start) / 1e9; }

// Splits the time as nanosleep requires, so 20 ms becomes 0 s and 20,000,000 ns. When a signal
// interrupts the sleep, the remaining time is written back into ts and the loop sleeps just that.
void sleep_ms(int64_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Keeps one core busy for a millisecond; the counter lives in memory so the loop is real work.
void spin_one_ms() {
  volatile uint64_t counter = 0;
  const int64_t begin = monotonic_ns();
  while (monotonic_ns() - begin < 1'000'000) counter = counter + 1;
}

}  // namespace

// The end test comes before the division, so zero or negative seconds finish at once and the
// reported fraction stays below 1: at 2.5 of 10 seconds it is 0.25.
Result run_test_sleep(const Params& params, const Inputs&, Context& ctx) {
  const double seconds = params.get_number_or("seconds", 10);
  const int64_t start = monotonic_ns();
  for (;;) {
    const double elapsed = seconds_since(start);
    if (seconds <= elapsed) break;
    ctx.progress(elapsed / seconds, "sleeping");
    // Short naps bound the time between two progress reports, and with it the delay before a
    // cancellation can be noticed.
    sleep_ms(20);
  }
  ctx.info("Slept.", "休眠结束。");
  Result result;
  result.add_table("slept").columns.push_back(make_numeric_column("seconds", {seconds}));
  return result;
}

Result run_test_crash(const Params& params, const Inputs&, Context& ctx) {
  const std::string mode =
      params.get_choice_or("mode", {"abort", "segv", "exit", "throw", "bad_alloc"}, "abort");
  // Logged before the failure, so the modes that throw leave a line for the error path to keep or
  // drop.
  ctx.info("About to crash: " + mode, "即将崩溃：" + mode);
  if (mode == "abort") std::abort();
  if (mode == "segv") {
    // Restoring the default action keeps an earlier handler from catching the signal raised next.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  }
  if (mode == "exit") platform::immediate_exit(3);
  if (mode == "throw") throw std::runtime_error("deliberate failure");
  throw std::bad_alloc();
}

Result run_test_busy(const Params& params, const Inputs&, Context& ctx) {
  const double seconds = params.get_number_or("seconds", 10);
  const bool parallel = params.get_bool_or("parallel", false);
  const int64_t start = monotonic_ns();
  if (!parallel) {
    while (seconds > seconds_since(start)) {
      spin_one_ms();
      ctx.check_cancelled();
    }
  } else {
    // One chunk stands for one millisecond on one thread: 0.2 seconds gives 200 per thread, or 800
    // for four threads. Converting a double beyond the int64_t range is undefined, so large values
    // are capped before the cast, and negative ones become 0.
    const double chunks = seconds * 1000.0;
    // Beyond the 64-bit range the wait is as good as endless; cap instead of overflowing.
    const int64_t per_thread = chunks >= 9.2e18 ? INT64_MAX / 1024 : chunks > 0 ? static_cast<int64_t>(chunks) : 0;
    // Dividing first tests for overflow without causing it; the thread count must be at least 1.
    const int64_t n = per_thread > INT64_MAX / ctx.threads ? INT64_MAX : per_thread * ctx.threads;
    parallel_for(ctx, n, 1, [&](int64_t, int64_t) {
      // The chunk count is only an upper bound. Once the time is up, the remaining chunks return
      // without spinning, so slow chunks do not stretch the run.
      if (seconds_since(start) >= seconds) return;
      spin_one_ms();
      ctx.check_cancelled();
    });
  }
  const double measured = seconds_since(start);
  Result result;
  result.add_table("busy").columns.push_back(make_numeric_column("seconds", {measured}));
  return result;
}

Result run_test_fds(const Params&, const Inputs&, Context&) {
  std::vector<int32_t> open;
  // Probes a fixed range in ascending order, so descriptors from 4096 upwards are not listed.
  for (int fd = 0; fd < 4096; ++fd) {
    if (platform::descriptor_is_open(fd)) open.push_back(fd);
  }
  Result result;
  result.add_table("fds").columns.push_back(make_integer_column("fd", std::move(open)));
  return result;
}

}  // namespace morvex::methods
