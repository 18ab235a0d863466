#include "dsi/local_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "dsi/local.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

// Windows whose errors are negatively autocorrelated give a local DSI above 1
// (share_a of a negative Moran's I); they are counted per model, missing values
// and a DSI of exactly 1 not among them.
TEST(DsiLocalNotes, WindowsAboveOneAreCountedPerModel) {
  LocalDsi overshoots, within;
  overshoots.dsi = {share_a(0.4, -0.1), 0.7, 1.0, r::na_real(), share_a(0.5, -0.25)};
  within.dsi = {0.2, 1.0, r::na_real()};
  Context ctx(1, 0, nullptr);
  add_above_one_note(ctx, {"m1", "m2"}, {overshoots, within});
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, 0);
  EXPECT_EQ(logs[0].en,
            "Local DSI of 'm1': above 1 in 2 of 5 windows, where its errors are negatively autocorrelated (their "
            "Moran's I is below 0): the model overshoots the response's pattern there, it does not explain more than "
            "all of it.");
}

}  // namespace
}  // namespace morvex::methods::dsi
