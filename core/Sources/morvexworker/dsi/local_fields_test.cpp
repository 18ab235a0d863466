#include "dsi/local_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "dsi/local.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

// A model's local values in 40 windows: `above` of them above 1, the first
// `beyond` of them overshooting, one at exactly 1 and one missing.
LocalDsi modelOf(int above, int beyond) {
  LocalDsi l;
  l.eta_a.assign(40, 0.5);
  l.dsi.assign(40, 0.5);
  l.overshoots.assign(40, 0);
  for (int d = 0; d < above; ++d) l.eta_a[static_cast<size_t>(d)] = l.dsi[static_cast<size_t>(d)] = share_a(0.4, -0.1);
  for (int d = 0; d < beyond; ++d) l.overshoots[static_cast<size_t>(d)] = 1;
  l.dsi[39] = 1.0;
  l.dsi[38] = r::na_real();
  return l;
}

// The notes of models so named, over 40 windows of 2 points.
std::vector<LogEntry> notesOf(const std::vector<std::string>& labels, const std::vector<LocalDsi>& models) {
  const Windows windows(40, std::vector<int32_t>{0, 1});
  Context ctx(1, 0, nullptr);
  add_above_one_note(ctx, labels, windows, models);
  return ctx.take_logs();
}

// Windows whose errors are negatively autocorrelated give a local DSI above 1
// (share_a of a negative Moran's I); they are counted per model, missing values
// and a DSI of exactly 1 not among them. Random errors put the residuals'
// window test significantly below its expectation in some windows by
// themselves: 40 windows of 2 points amount to 20 apart, on which m2's one
// window is no whole independent one (no note), and m1's 10 windows are 5,
// which chance gives with 1 − pbinom(4, 20, 0.025) = 0.00011 (a note).
TEST(DsiLocalNotes, WindowsAboveOneAreSaidOnlyBeyondWhatRandomErrorsGive) {
  const std::vector<LogEntry> logs = notesOf({"m1", "m2", "m3"}, {modelOf(12, 10), modelOf(12, 1), modelOf(0, 0)});
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, 0);
  EXPECT_EQ(logs[0].en,
            "Local DSI of 'm1': above 1 in 12 of 40 windows; in 10 of them its errors are negatively autocorrelated "
            "beyond what random errors give (their Moran's I lies significantly below its expectation by the "
            "window's own test), more windows than chance alone gives: the model overshoots the response's pattern "
            "there, it does not explain more than all of it.");
}

// Models whose windows give the same counts (a model and its copy alike but
// for the last bits) are said in one sentence, each name in it, in both
// languages; another model of other counts keeps its own.
TEST(DsiLocalNotes, ModelsOfTheSameCountsAreSaidOnceTogether) {
  const std::vector<LogEntry> logs =
      notesOf({"base", "copy1", "other"}, {modelOf(12, 10), modelOf(12, 10), modelOf(14, 11)});
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].en,
            "Local DSI of 'base' and 'copy1': above 1 in 12 of 40 windows each; in 10 of them their errors are "
            "negatively autocorrelated beyond what random errors give (their Moran's I lies significantly below its "
            "expectation by the window's own test), more windows than chance alone gives: the models overshoot the "
            "response's pattern there, they do not explain more than all of it.");
  EXPECT_EQ(logs[0].zh.rfind("“base”、“copy1”的局部 DSI：各自在 40 个窗口中有 12 个大于 1，其中 10 个", 0), 0u) << logs[0].zh;
  EXPECT_NE(logs[0].zh.find("：这些模型在那里矫枉过正"), std::string::npos) << logs[0].zh;
  EXPECT_EQ(logs[1].en.rfind("Local DSI of 'other': above 1 in 14 of 40 windows; in 11 of them its errors", 0), 0u)
      << logs[1].en;
}

}  // namespace
}  // namespace morvex::methods::dsi
