#include <gtest/gtest.h>

#include "core/context.h"
#include "core/inputs.h"
#include "core/methods.h"
#include "core/params.h"
#include "core/result.h"

namespace morvex {
namespace {

TEST(TestMethods, BusyParallelRunsItsChunksOnSeveralPoolThreads) {
  // What shows the pool at work is which threads ran chunks, not CPU time, which
  // a loaded machine lowers.
  Context ctx(4, 0, nullptr);
  ASSERT_EQ(ctx.threads, 4);
  methods::run_test_busy(Params::parse(R"({"seconds": 0.2, "parallel": true})"), Inputs(), ctx);
  EXPECT_GE(ctx.pool().threads_in_last_run(), 2);
  EXPECT_LE(ctx.pool().threads_in_last_run(), 4);
}

}  // namespace
}  // namespace morvex
