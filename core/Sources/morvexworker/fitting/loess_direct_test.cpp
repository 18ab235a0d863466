/*
 * Checks the direct fit and the interpolated operator on the 50 rows of the cars data, against
 * reference numbers from R and against each other. Each test sets up the shared workspace, runs
 * the fitting calls in order and reads back results, status slots and recorded messages. The
 * operator checks rest on one identity: multiplying L by the observed distances must give the
 * fitted values.
 */
#include "fitting/loess_direct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/loess_core_state.h"
#include "fitting/loess_surface.h"
#include "fitting/loess_testing.h"
#include "fitting/loess_workspace.h"

namespace morvex::r::loess_core {
namespace {

using namespace morvex::r::loess_core::testing;

class LoessDirectTest : public ::testing::Test {
 protected:
  // The workspace is shared state outside the fixture, so it is released after each test to keep
  // its arrays from reaching the next one.
  void TearDown() override { loess_core_release_workspace(); }
  LoessCoreCall call_{nullptr};
  std::vector<std::string>& messages() { return loess_core_state().messages; }
  int32_t* iv() { return loess_workspace().iv; }
  double* dv() { return loess_workspace().dv; }
  const std::vector<double> w_ = std::vector<double>(50, 1.0);
};

// The tolerance scales with the expected value: 1e-12 at 95.3 allows about 9.5e-11. An expected
// value of zero would demand an exact match.
void expect_rel(double got, double want, double tol) {
  EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << got << " vs " << want;
}

// fit <- loess(dist ~ speed, cars, surface = "direct"); fitted(fit)[c(1, 3, 10, 25, 50)];
// fit$trace.hat
TEST_F(LoessDirectTest, DirectFitDiagonalAndRowsEqualR) {
  const int32_t codes[1] = {2};
  const int32_t picks[5] = {1, 3, 10, 25, 50};
  const double fitted[5] = {5.8870567519925441, 12.442423803030749, 25.713412874214576,
                            41.205226197755991, 95.30052251287303};
  // The last argument leaves out the operator arrays. The direct fit computes its operator from
  // each local fit and does not need them.
  loess_core_workspace(1, 50, 0.75, 2, 1, codes, 0, false);
  std::vector<double> s(50), diag(50);
  lowesf(kSpeed, kDist, w_.data(), iv(), dv(), 50, kSpeed, diag.data(), 1, s.data());
  for (int i = 0; i < 5; ++i) expect_rel(s[picks[i] - 1], fitted[i], 1e-12);
  double trace = 0;
  for (double v : diag) trace += v;
  expect_rel(trace, 5.3007824330991262, 1e-12);
  EXPECT_EQ(iv()[28 - 1], 172);
  EXPECT_TRUE(messages().empty());

  // Rows of L: each sums to 1, reproduces the fit and holds the diagonal.
  std::vector<double> L(50 * 50, 7.0), s2(50);
  lowesf(kSpeed, kDist, w_.data(), iv(), dv(), 50, kSpeed, L.data(), 2, s2.data());
  for (int i = 0; i < 50; ++i) {
    double sum = 0, value = 0;
    for (int j = 0; j < 50; ++j) {
      sum += L[i + j * 50];
      value += L[i + j * 50] * kDist[j];
    }
    // A local polynomial with a constant term reproduces constant data exactly, so the
    // coefficients of each row must add up to 1.
    EXPECT_NEAR(sum, 1.0, 1e-12) << i;
    EXPECT_NEAR(value, s2[i], 1e-10) << i;
    EXPECT_NEAR(L[i + i * 50], diag[i], 1e-13) << i;
  }
  // The diagonal at points that are not the data records error 123.
  double one = 0, s1 = 0;
  const double z = 10.5;
  // One point against 50 observations breaks the m = n condition. Only the first message is
  // compared, since the search for the point's own row may record another.
  lowesf(kSpeed, kDist, w_.data(), iv(), dv(), 1, &z, &one, 1, &s1);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages()[0], "ihat=1 (diag L) in l2fit only makes sense if z=x (eval=data).");
}

TEST_F(LoessDirectTest, InterpolatedOperatorReproducesTheSurface) {
  const int32_t codes[1] = {2};
  loess_core_workspace(1, 50, 0.75, 2, 1, codes, 0, true);
  dv()[1] = 0.75 * 0.2;
  std::vector<double> diag(50), s(50);
  lowesb(kSpeed, kDist, w_.data(), diag.data(), 0, iv(), dv());
  lowese(iv(), dv(), 50, kSpeed, s.data());
  std::vector<double> L(50 * 50, 7.0);
  // lowesl needs the vertex fits from lowesb and status 173. The empty message list at the end of
  // this part confirms that the calls ran in an accepted order.
  lowesl(iv(), dv(), 50, kSpeed, L.data());
  double trace = 0;
  for (int i = 0; i < 50; ++i) {
    double value = 0;
    for (int j = 0; j < 50; ++j) value += L[i + j * 50] * kDist[j];
    EXPECT_NEAR(value, s[i], 1e-10 * s[i]) << i;
    trace += L[i + i * 50];
  }
  // fit$trace.hat of loess(dist ~ speed, cars)
  expect_rel(trace, 5.2387806128773269, 1e-12);
  EXPECT_TRUE(messages().empty());
  // The same test sets up a second workspace, so the first is released here instead of waiting for
  // TearDown.
  loess_core_release_workspace();

  // Without the operator arrays nothing is read or written.
  loess_core_workspace(1, 50, 0.75, 2, 1, codes, 0, false);
  dv()[1] = 0.75 * 0.2;
  lowesb(kSpeed, kDist, w_.data(), diag.data(), 0, iv(), dv());
  // Refilled so that any write by the refused call would show up as a changed cell.
  std::fill(L.begin(), L.end(), 7.0);
  lowesl(iv(), dv(), 50, kSpeed, L.data());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "need setLf=.true. for lowesl.");
  for (double v : L) ASSERT_EQ(v, 7.0);
}

}  // namespace
}  // namespace morvex::r::loess_core
