/*
 * Checks the chunk arithmetic and then the promises of the parallel loops built on it: full
 * coverage, serial nesting, the choice of error, cancellation and fold order. Most cases build a
 * Context with a chosen thread count and pass a body that records where or how often it ran.
 * Several repeat the same work with one thread and with many, since the outcome must not depend on
 * scheduling.
 */
#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace morvex {
namespace {

TEST(ConcurrencyChunks, CountAndRange) {
  EXPECT_EQ(chunk_count(0, 4), 0);
  EXPECT_EQ(chunk_count(-5, 4), 0);
  EXPECT_EQ(chunk_count(10, 4), 3);
  // A grain of zero or less counts as 1, so ten items give ten chunks.
  EXPECT_EQ(chunk_count(10, 0), 10);
  EXPECT_EQ(chunk_count(10, -3), 10);
  EXPECT_EQ(chunk_range(10, 4, 0), (std::pair<int64_t, int64_t>{0, 4}));
  EXPECT_EQ(chunk_range(10, 4, 2), (std::pair<int64_t, int64_t>{8, 10}));
}

TEST(ConcurrencyParallelFor, CoversEveryIndexOnceForEveryThreadCount) {
  for (int threads : {1, 2, 8, 16}) {
    Context ctx(threads, 0, nullptr);
    std::vector<std::atomic<int>> hits(1001);
    // 1001 is 143 times 7, so all chunks are full here. The counters are atomic because a faulty
    // split could let two threads hit the same index.
    parallel_for(ctx, 1001, 7, [&](int64_t b, int64_t e) {
      for (int64_t i = b; i < e; ++i) hits[static_cast<size_t>(i)]++;
    });
    for (auto& h : hits) ASSERT_EQ(h.load(), 1) << threads;
  }
}

TEST(ConcurrencyParallelFor, EmptyRangeRunsNothingButMakesThePool) {
  Context ctx(4, 0, nullptr);
  bool ran = false;
  parallel_for(ctx, 0, 1, [&](int64_t, int64_t) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(ctx.pool().thread_count(), ctx.threads);
}

TEST(ConcurrencyParallelFor, OneThreadRunsChunksInOrderOnTheCaller) {
  Context ctx(1, 0, nullptr);
  std::vector<int64_t> begins;
  const auto caller = std::this_thread::get_id();
  parallel_for(ctx, 10, 4, [&](int64_t b, int64_t) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    // An unguarded vector is enough, as a single thread runs the chunks one after another on the
    // caller.
    begins.push_back(b);
  });
  EXPECT_EQ(begins, (std::vector<int64_t>{0, 4, 8}));
}

// The short sleep lets chunk 7 fail first when many threads run, yet the error of chunk 3 must
// come out. With one thread, chunk 3 ends the loop before 7 is reached. The repetitions give
// different interleavings a chance to occur.
TEST(ConcurrencyParallelFor, LowestFailingChunkWins) {
  for (int threads : {1, 16}) {
    for (int rep = 0; rep < 20; ++rep) {
      Context ctx(threads, 0, nullptr);
      std::vector<std::atomic<int>> ran(10);
      try {
        parallel_for(ctx, 10, 1, [&](int64_t b, int64_t) {
          ran[static_cast<size_t>(b)] = 1;
          if (b == 7) throw_error(6, "seven", "七");
          if (b == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            throw_error(6, "three", "三");
          }
        });
        FAIL() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.en(), "three");
      }
      // Chunks 0 to 2 lie below both failures, so they must have run whichever failed first.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(ran[static_cast<size_t>(k)].load(), 1);
    }
  }
}

// The inner loop must stay on the thread that runs the outer chunk; one inner chunk elsewhere
// would raise the counter.
TEST(ConcurrencyParallelFor, NestedLoopRunsSeriallyOnTheChunkThread) {
  Context ctx(8, 0, nullptr);
  std::atomic<int> mismatches{0};
  parallel_for(ctx, 16, 1, [&](int64_t, int64_t) {
    const auto me = std::this_thread::get_id();
    parallel_for(ctx, 50, 1, [&](int64_t, int64_t) {
      if (std::this_thread::get_id() != me) mismatches++;
    });
  });
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(ConcurrencyParallelFor, UsesEveryPoolThread) {
  Context ctx(4, 0, nullptr);
  std::mutex m;
  std::set<std::thread::id> seen;
  std::atomic<int> arrived{0};
  parallel_for(ctx, 4, 1, [&](int64_t, int64_t) {
    {
      std::lock_guard<std::mutex> g(m);
      seen.insert(std::this_thread::get_id());
    }
    // Hold every chunk until all four have started, so each sits on its own thread.
    arrived++;
    // A thread waiting inside its chunk cannot claim another, so four chunks need four threads.
    // The deadline turns a missing thread into a failed check instead of a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (arrived.load() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  EXPECT_EQ(seen.size(), 4u);
}

TEST(ConcurrencyParallelFor, CancellationSeenAtChunkStarts) {
  // Cancelled before the loop: every chunk start raises, so no body runs.
  {
    Context ctx(4, 0, [](double, const char*) { return true; });
    EXPECT_TRUE(ctx.is_cancelled());
    std::atomic<int> chunks{0};
    EXPECT_THROW(parallel_for(ctx, 1000, 1, [&](int64_t, int64_t) { chunks++; }), Cancelled);
    EXPECT_EQ(chunks.load(), 0);
  }
  // Cancelled during the loop: chunks that start while the answer is pending may
  // still run, later ones do not, and the loop raises once all threads stop.
  {
    std::atomic<int> chunks{0};
    // The callback reads chunks by reference, so the counter is declared before the context and
    // outlives it.
    Context ctx(4, 0, [&](double, const char*) { return chunks.load() >= 10; });
    ctx.progress(0, "");
    EXPECT_THROW(parallel_for(ctx, 100000, 1,
                              [&](int64_t b, int64_t) {
                                chunks++;
                                if (b == 10) ctx.progress(0.5, "half");
                              }),
                 Cancelled);
    // The bound is loose because the number of chunks that start before the cancellation is seen
    // depends on scheduling.
    EXPECT_LT(chunks.load(), 100000);
    EXPECT_TRUE(ctx.is_cancelled());
  }
}

TEST(ConcurrencyParallelReduce, FoldsInChunkOrder) {
  for (int threads : {1, 8}) {
    Context ctx(threads, 0, nullptr);
    // Maximum keeping the earlier on ties: the pair (value, chunk begin) of the first chunk.
    using P = std::pair<int, int64_t>;
    // All ten chunks yield the value 5, so only the order decides. {5, 0} replaces the start value
    // {-1, -1}, and {5, 10} and later ones tie and are refused by the strict comparison, leaving
    // chunk begin 0.
    P best = parallel_reduce(
        ctx, 100, 10, P{-1, -1}, [](int64_t b, int64_t) { return P{b < 50 ? 5 : 5, b}; },
        [](P a, P b) { return b.first > a.first ? b : a; });
    EXPECT_EQ(best.second, 0);
    // The grain does not divide the range: 30 chunks of 33 cover 990 indices and a last one covers
    // 990 to 999. The start value goes into the fold, so it has to be neutral, as 0 is for a sum.
    long sum = parallel_reduce(
        ctx, 1000, 33, 0L,
        [](int64_t b, int64_t e) {
          long s = 0;
          for (int64_t i = b; i < e; ++i) s += i;
          return s;
        },
        [](long a, long b) { return a + b; });
    EXPECT_EQ(sum, 999L * 1000 / 2);
  }
}

}  // namespace
}  // namespace morvex
