// Capacity errors of the loess core: each is recorded and the routine stays
// within its fixed buffers.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "fitting/loess_core_state.h"
#include "fitting/loess_interpolate.h"
#include "fitting/loess_local_fit.h"
#include "fitting/loess_vertex_fits.h"

namespace morvex::r::loess_core {
namespace {

// Holds a LoessCoreCall for the length of each test, so the routines under test can be called
// directly, without loess(). messages() returns a reference to the live list in the core's state,
// which lets a test clear it between two cases.
class LoessCapacityTest : public ::testing::Test {
 protected:
  LoessCoreCall call_{nullptr};
  std::vector<std::string>& messages() { return loess_core_state().messages; }
};

// Five predictors at degree 2 need 1 constant, 5 linear and 15 second-order columns, 21 in all,
// while the work arrays below have room for 15. l2fit must report the width in k, zero the
// coefficients and leave the work arrays alone.
TEST_F(LoessCapacityTest, DesignWiderThanFifteenColumnsIsNotFitted) {
  const int32_t n = 40, d = 5, q = 30, od = 5, tdeg = 2;
  std::vector<double> x(n * d), y(n, 1.0), weights(n, 1.0), dist(n), eta(q), w(q);
  // A fixed pattern spreads the coordinates over 0 to 10 without a random generator: i = 1 gives
  // 3.7, i = 3 gives 1.0.
  for (int32_t i = 0; i < n * d; ++i) x[i] = (i * 37 % 101) / 10.0;
  const std::vector<int32_t> cdeg(d, 2);
  std::vector<int32_t> order(n);
  // The row indices handed to l2fit are one-based, 1 to 40.
  std::iota(order.begin(), order.end(), 1);
  int32_t k = 1;
  ASSERT_EQ(local_fit_columns(d, tdeg, cdeg.data()), 21);
  // The design matrix has room for all 21 columns, so only the 15-wide arrays are too small.
  std::vector<double> design(static_cast<size_t>(q) * 21);
  double sigma[15], U[225], V[225], gamma[15], qraux[15], work[15];
  // Marker values: 7 in U, 9 in the coefficients and -1 in tol differ from what the test expects
  // to be written, so a stray or a missing write shows up.
  std::fill(std::begin(U), std::end(U), 7.0);
  std::vector<double> coef(od + 1, 9.0);
  double rcond = 1.0, tol = -1.0;
  int32_t sing = 0;
  const double point[d] = {1, 2, 3, 4, 5};
  l2fit(point, n, d, q, 0.75, x.data(), order.data(), y.data(), weights.data(), 1, k, dist.data(),
        eta.data(), design.data(), od, w.data(), rcond, sing, sigma, U, V, gamma, qraux, work, tol,
        d, tdeg, cdeg.data(), coef.data());
  EXPECT_EQ(k, 21);
  for (double c : coef) EXPECT_EQ(c, 0.0);
  for (double u : U) EXPECT_EQ(u, 7.0);
  EXPECT_EQ(tol, -1.0);
}

TEST_F(LoessCapacityTest, DeepDescentRecordsAtEveryLevelFromTheTwentieth) {
  // A chain of 22 cuts whose upper side is always the next cut.
  constexpr int32_t inner = 22, ncmax = 2 * inner + 1, nvmax = 2;
  std::vector<int32_t> cut_dim(ncmax, 0), lo(ncmax, 0), hi(ncmax, 0), corners(2 * ncmax, 0);
  std::vector<double> cut_value(ncmax, 0.0);
  // Nodes are numbered from 1: the cuts are 1 to 22, their lower leaves 23 to 44, and the last
  // upper side is leaf 45. As z = 100 exceeds each cut value, the descent visits 1, 2, up to 22
  // and then 45.
  for (int32_t p = 1; p <= inner; ++p) {
    cut_dim[p - 1] = 1;
    cut_value[p - 1] = p;
    lo[p - 1] = inner + p;
    hi[p - 1] = p < inner ? p + 1 : ncmax;
  }
  // The leaves share the same two vertices, so the value does not depend on which leaf is reached.
  for (int32_t c = inner + 1; c <= ncmax; ++c) {
    corners[2 * (c - 1)] = 1;
    corners[2 * (c - 1) + 1] = 2;
  }
  const double coords[2] = {0, 200};
  const double values[4] = {1, 0, 3, 0};
  const double z = 100;
  const double v = eval(&z, 1, ncmax, 2, cut_dim.data(), cut_value.data(), lo.data(), hi.data(),
                        corners.data(), coords, nvmax, values);
  // z lies halfway between the vertices at 0 and 200, whose values are 1 and 3 with zero slopes,
  // so the blend gives 2. The messages do not stop the evaluation.
  EXPECT_DOUBLE_EQ(v, 2.0);
  ASSERT_EQ(messages().size(), 4u);  // depths 20, 21, 22 and 23
  for (const auto& m : messages()) EXPECT_EQ(m, "nt>20 in eval.");
}

TEST_F(LoessCapacityTest, VleafOverflowsAreRecordedAndDropped) {
  int32_t leaves[kVleafLeafCapacity + 1];
  // The extra slot past the capacity holds a marker that a write beyond the limit would destroy.
  leaves[kVleafLeafCapacity] = -77;
  {  // 22 cuts at the point, each lower side the next cut: 22 pending branches
    constexpr int32_t inner = 22, ncmax = 2 * inner + 1;
    std::vector<int32_t> cut_dim(ncmax, 0), lo(ncmax, 0), hi(ncmax, 0);
    std::vector<double> cut_value(ncmax, 5.0);
    for (int32_t p = 1; p <= inner; ++p) {
      cut_dim[p - 1] = 1;
      lo[p - 1] = p < inner ? p + 1 : ncmax;
      hi[p - 1] = inner + p;
    }
    const double z = 5.0;
    // The tree has 23 leaves: 22 upper ones and the end of the lower chain. Two pending branches
    // do not fit, each leaves a message, and 21 leaves are returned.
    EXPECT_EQ(vleaf(&z, cut_dim.data(), cut_value.data(), lo.data(), hi.data(), leaves), 21);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "insufficient stack space");
  }
  // The second case counts messages from zero.
  messages().clear();
  {  // a complete tree of depth 9, every cut through the point: 512 leaves
    constexpr int32_t cells = 1023;
    std::vector<int32_t> cut_dim(cells, 0), lo(cells, 0), hi(cells, 0);
    std::vector<double> cut_value(cells, 5.0);
    // Heap numbering: node p has children 2p and 2p + 1, so nodes 1 to 511 are cuts and 512 to
    // 1023 are leaves.
    for (int32_t p = 1; p <= 511; ++p) {
      cut_dim[p - 1] = 1;
      lo[p - 1] = 2 * p;
      hi[p - 1] = 2 * p + 1;
    }
    const double z = 5.0;
    EXPECT_EQ(vleaf(&z, cut_dim.data(), cut_value.data(), lo.data(), hi.data(), leaves),
              kVleafLeafCapacity);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "trouble descending to leaf in vleaf.");
    // Taking the lower side nine times doubles the index from 1 to 512, so that leaf must be
    // stored first.
    EXPECT_EQ(leaves[0], 512);  // lower before upper
    EXPECT_EQ(leaves[kVleafLeafCapacity], -77);
  }
}

}  // namespace
}  // namespace morvex::r::loess_core
