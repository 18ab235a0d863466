/*
 * Checks the workspace's lengths, slot contents and failures against numbers worked out by hand.
 * The fixture reads the calling thread's workspace, so a test that builds several must release
 * each one before the next. The cases cover the layout with and without the operator arrays, the
 * effect of degree and dropped squares, and sizes that must fail before anything is allocated.
 */
#include "fitting/loess_workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_testing.h"
#include "fitting/loess_core_state.h"

namespace morvex::r::loess_core {
namespace {

class LoessWorkspaceTest : public ::testing::Test {
 protected:
  // TearDown runs before the fixture's members are destroyed, so the arrays are released while
  // call_ still exists, also when an assertion ends a test early.
  void TearDown() override { loess_core_release_workspace(); }
  LoessCoreCall call_{nullptr};
  LoessWorkspace& ws() { return loess_workspace(); }
  int32_t slot(int32_t s) { return ws().iv[s - 1]; }
};

TEST_F(LoessWorkspaceTest, SizesAndSlotsOfOneHundredPoints) {
  struct Case {
    bool setLf;
    int32_t liv, lv;
  };
  // With d = 1, n = 100, q = 75 and 200 vertices, liv is 50 + 6 * 200 + 2 * 100 = 1450 and lv is
  // 50 + 6 * 200 + 100 + 5 * 75 = 1725. setLf adds 75 * 200 = 15000 and 2 * 75 * 200 = 30000.
  for (const Case c : {Case{false, 1450, 1725}, Case{true, 16450, 31725}}) {
    const int32_t codes[1] = {0};
    loess_core_workspace(1, 100, 0.75, 2, 1, codes, 0, c.setLf);
    EXPECT_EQ(ws().liv, c.liv);
    EXPECT_EQ(ws().lv, c.lv);
    EXPECT_EQ(ws().tau, 3);
    EXPECT_EQ(slot(2), 1);
    EXPECT_EQ(slot(3), 100);
    EXPECT_EQ(slot(4), 2);
    EXPECT_EQ(slot(14), 200);
    EXPECT_EQ(slot(17), 200);
    EXPECT_EQ(slot(19), 75);
    EXPECT_EQ(slot(28), 171);
    EXPECT_EQ(slot(29), 3);
    EXPECT_EQ(slot(33), 1);
    EXPECT_EQ(slot(41), 0);  // the square codes replace the degrees
    EXPECT_EQ(slot(42), 2);
    // The arrays follow one another and the last one ends inside each block.
    EXPECT_EQ(slot(7), 50);
    EXPECT_EQ(slot(8), 250);
    EXPECT_EQ(slot(22), 50 + 200 + 400 + 200 + 200);
    EXPECT_EQ(ws().iv[slot(22) - 1], 1);
    // The last of the 100 entries is 99 past the start, less one for the one-based slot.
    EXPECT_EQ(ws().iv[slot(22) + 98], 100);
    // Without setLf the last slot used is 1449 of 1450, so growing an array without raising liv
    // soon fails here.
    EXPECT_EQ(slot(27) + 100 - 1, 49 + 6 * 200 + 200 + (c.setLf ? 75 * 200 : 0));
    EXPECT_LE(slot(27) + 100 - 1, ws().liv);
    EXPECT_EQ(slot(26) + 75 - 1, 49 + 6 * 200 + 100 + 5 * 75 + (c.setLf ? 2 * 200 * 75 : 0));
    EXPECT_LE(slot(26) + 75 - 1, ws().lv);
    EXPECT_EQ(ws().dv[0], 0.75);
    EXPECT_EQ(ws().dv[1], 0.05);
    EXPECT_EQ(ws().dv[3], 1.0);
    // The two tracked blocks are iv and dv.
    EXPECT_EQ(loess_core_state().blocks.size(), 2u);
    EXPECT_TRUE(loess_core_state().messages.empty());
    loess_core_release_workspace();
    EXPECT_TRUE(loess_core_state().blocks.empty());
    EXPECT_EQ(ws().iv, nullptr);
  }
}

TEST_F(LoessWorkspaceTest, NeighbourhoodSizesDegreesAndDroppedSquares) {
  const int32_t codes[2] = {0, 0};
  loess_core_workspace(1, 3, 0.5, 2, 1, codes, 0, false);
  EXPECT_EQ(slot(19), 1);  // floor(1.5 + 1e-5)
  loess_core_release_workspace();
  loess_core_workspace(1, 250, 0.75, 1, 1, codes, 0, false);
  EXPECT_EQ(slot(14), 250);
  EXPECT_EQ(ws().tau, 2);
  loess_core_release_workspace();
  loess_core_workspace(1, 250, 0.75, 0, 1, codes, 0, false);
  // A constant fit still has tau 2, because tau starts from d + 1 for degrees below 2, while slot
  // 29 holds the true count of 1.
  EXPECT_EQ(ws().tau, 2);
  EXPECT_EQ(slot(29), 1);
  loess_core_release_workspace();
  loess_core_workspace(2, 50, 0.75, 2, 2, codes, 1, false);
  // One dropped square lowers tau from 6 to 5 but leaves slot 29 at 6, since lowesd is not told of
  // it.
  EXPECT_EQ(ws().tau, 5);
  EXPECT_EQ(slot(29), 6);
  loess_core_release_workspace();
  loess_core_workspace(1, 50, 0.75, 3, 1, codes, 0, false);
  // An unsupported degree is recorded, not fatal, so the call returns with its arrays allocated.
  // The assertion must stop the test on an empty list, because the next line reads entry 0.
  ASSERT_EQ(loess_core_state().messages.size(), 1u);
  EXPECT_EQ(loess_core_state().messages[0],
            "only constant, linear, or quadratic local models allowed");
}

TEST_F(LoessWorkspaceTest, FatalSizesFailBeforeAllocating) {
  const int32_t codes[1] = {0};
  // 10 * 0.05 is 0.5, which floors to a neighbourhood of 0 points.
  EXPECT_TRUE(morvex::testing::raises(
      [&] { loess_core_workspace(1, 10, 0.05, 2, 1, codes, 0, false); }, 6,
      "loess: span is too small", "loess 计算失败：span is too small"));
  // Here q is 30000, so the operator rows alone need 2 * 30000 * 40000 = 2400000000 reals; the
  // other 430050 complete the number in the message, which reports the larger of the two lengths.
  EXPECT_TRUE(morvex::testing::raises(
      [&] { loess_core_workspace(1, 40000, 0.75, 2, 1, codes, 0, true); }, 6,
      "loess: workspace required (2400430050) is too large probably because of setting "
      "'se = TRUE'.",
      "loess 计算失败：workspace required (2400430050) is too large probably because of setting "
      "'se = TRUE'."));
  EXPECT_TRUE(loess_core_state().blocks.empty());
  EXPECT_EQ(ws().iv, nullptr);
}

}  // namespace
}  // namespace morvex::r::loess_core
