/*
 * Exercises the run context through a recording callback: thread counts, the values the callback
 * receives, the 100 ms resend, cancellation and the log, on one thread and then from pool threads.
 */
#include "core/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/error.h"

namespace morvex {
namespace {

TEST(Context, ThreadCountResolution) {
  // {12, 4, 8} shows the floor of 8 on the cap, {5, 0, 5} a processor count of 0 treated as 1.
  struct Case {
    int32_t requested, processors, expected;
  } cases[] = {{0, 16, 16}, {-3, 16, 16}, {3, 16, 3}, {32, 16, 16}, {12, 4, 8}, {0, 0, 1}, {5, 0, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_threads(c.requested, c.processors), c.expected) << c.requested << " " << c.processors;
  }
  Context ctx(0, 0, nullptr);
  EXPECT_EQ(ctx.threads, active_processor_count());
}

// Plays the caller's part. The lambda keeps a pointer to this object, so a Recorder has to be
// declared before, and so outlive, the Context that uses it.
struct Recorder {
  std::vector<double> fractions;
  std::vector<bool> null_text;
  bool answer = false;
  ProgressCallback callback() {
    return [this](double f, const char* m) {
      fractions.push_back(f);
      null_text.push_back(m == nullptr);
      return answer;
    };
  }
};

TEST(Context, ProgressClampsAndSendsNullForEmptyText) {
  Recorder r;
  Context ctx(1, 0, r.callback());
  ctx.progress(1.5, "a");
  ctx.progress(-0.2, "b");
  ctx.progress(std::numeric_limits<double>::quiet_NaN(), "");
  ASSERT_EQ(r.fractions.size(), 3u);
  EXPECT_EQ(r.fractions[0], 1.0);
  EXPECT_EQ(r.fractions[1], 0.0);
  EXPECT_EQ(r.fractions[2], 0.0);
  EXPECT_FALSE(r.null_text[0]);
  EXPECT_TRUE(r.null_text[2]);
}

TEST(Context, ResendsAtMostEveryHundredMilliseconds) {
  Recorder r;
  Context ctx(1, 0, r.callback());
  EXPECT_FALSE(ctx.is_cancelled());  // last send time 0: resends fraction 0 with no text
  // This call comes within 100 ms of the last send, so the count stays at 1.
  EXPECT_FALSE(ctx.is_cancelled());
  ASSERT_EQ(r.fractions.size(), 1u);
  EXPECT_TRUE(r.null_text[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  EXPECT_FALSE(ctx.is_cancelled());
  EXPECT_EQ(r.fractions.size(), 2u);
}

TEST(Context, CancellingCallbackRaisesFromProgress) {
  Recorder r;
  r.answer = true;
  Context ctx(1, 0, r.callback());
  EXPECT_THROW(ctx.progress(0.5, "x"), Cancelled);
  EXPECT_EQ(r.fractions.size(), 1u);
  // cancelled_ is set by now, so this throws without another call to the callback.
  EXPECT_THROW(ctx.check_cancelled(), Cancelled);
}

TEST(Context, WithoutCallbackNeverCancelled) {
  Context ctx(1, 0, nullptr);
  EXPECT_FALSE(ctx.is_cancelled());
  EXPECT_NO_THROW(ctx.progress(0.3, "x"));
}

TEST(Context, LogsKeepOrderAndTakeEmpties) {
  Context ctx(1, 0, nullptr);
  ctx.info("a", "甲");
  ctx.warn("b", "乙");
  auto logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].level, 0);
  EXPECT_EQ(logs[1].level, 1);
  EXPECT_EQ(logs[1].zh, "乙");
  EXPECT_TRUE(ctx.take_logs().empty());
}

TEST(ConcurrencyContext, LogsAndProgressFromPoolThreads) {
  std::atomic<int> calls{0};
  Context ctx(8, 0, [&](double, const char*) {
    calls++;
    return false;
  });
  parallel_for(ctx, 200, 1, [&](int64_t b, int64_t) {
    ctx.info("i" + std::to_string(b), "i");
    ctx.progress(static_cast<double>(b) / 200.0, "p");
  });
  EXPECT_EQ(ctx.take_logs().size(), 200u);
  // progress sends once per item, and its closing check may resend when 100 ms have passed, so the
  // count can exceed 200.
  EXPECT_GE(calls.load(), 200);
}

}  // namespace
}  // namespace morvex
