/*
 * Checks the loess entries against values from R and against small cases worked by hand. CarsFit
 * runs a fit on the 50 cars observations and keeps the outputs, so a test can compare modes or
 * feed an exported tree back into prediction. The fixture's guard gives each test an empty message
 * list and no tracked blocks, and the tests look at both afterwards to see that the entries
 * reported nothing unexpected and released their memory.
 */
#include "fitting/loess_core_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/loess_core_state.h"
#include "fitting/loess_testing.h"
#include "fitting/loess_workspace.h"

namespace morvex::r::loess_core {
namespace {

using namespace morvex::r::loess_core::testing;

// The tolerance scales with want, so a want of 0 would demand an exact match. A NaN in got fails,
// because comparisons with NaN are false.
void expect_rel(double got, double want, double tol, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << what << ": " << got << " vs " << want;
}

// Outputs start at -1 so that a test can tell an untouched array from a written one. The tree
// arrays are larger than needed: this fit stores 19 cells and 22 vertex values.
struct CarsFit {
  std::vector<double> surface = std::vector<double>(50, -1.0);
  std::vector<double> diagonal = std::vector<double>(50, -1.0);
  std::vector<int32_t> params = std::vector<int32_t>(kKdParams, -1);
  std::vector<int32_t> cut_dims = std::vector<int32_t>(200, -1);
  std::vector<double> cut_values = std::vector<double>(200, -1.0);
  std::vector<double> box = std::vector<double>(2, -1.0);
  std::vector<double> vertex_values = std::vector<double>(400, -1.0);
  double trL = -1, delta1 = -1, delta2 = -1;
  void run(const char* mode, int32_t setLf = 0) {
    // The same unit weights go in as weights and as robust, so modes that read different arrays
    // still fit the same model and their surfaces can be compared.
    const std::vector<double> w(50, 1.0);
    const int32_t codes[1] = {2};
    loess_core_fit(kDist, kSpeed, w.data(), w.data(), 1, 50, 0.75, 2, 1, codes, 0, 0.75 * 0.2,
                   mode, surface.data(), params.data(), cut_dims.data(), cut_values.data(),
                   box.data(), vertex_values.data(), diagonal.data(), trL, delta1, delta2, setLf);
  }
};

class LoessCoreEntryTest : public ::testing::Test {
 protected:
  // Built anew for each test with no Context, so cancellation checks pass; its destructor frees
  // whatever the test left.
  LoessCoreCall call_{nullptr};
  std::vector<std::string>& messages() { return loess_core_state().messages; }
};

// fit <- loess(dist ~ speed, cars, ...): c(fit$trace.hat, fit$one.delta, fit$two.delta)
TEST_F(LoessCoreEntryTest, ModesEqualR) {
  struct Case {
    const char* mode;
    double trL, delta1, delta2;
  };
  const Case cases[] = {
      // default (interpolate, approximate statistics, exact trace)
      {"interpolate/1.approx", 5.2387806128773269, 44.301543082570483, 43.987427819289742},
      // control = loess.control(trace.hat = "approximate")
      {"interpolate/2.approx", 4.3950000000000005, 45.24716910125457, 44.960698836243225},
      // statistics = "exact"
      {"interpolate/exact", 5.2387806128773207, 44.349256644104841, 43.949949276963899},
      // surface = "direct"
      {"direct/approximate", 5.3007824330991262, 44.232366148091174, 43.916157578634625},
      // surface = "direct", statistics = "exact"
      {"direct/exact", 5.3007824330991236, 44.305852875704105, 43.968830368216935},
  };
  for (const Case& c : cases) {
    CarsFit fit;
    fit.run(c.mode);
    expect_rel(fit.trL, c.trL, 1e-12, std::string(c.mode) + " trL");
    expect_rel(fit.delta1, c.delta1, 1e-12, std::string(c.mode) + " delta1");
    expect_rel(fit.delta2, c.delta2, 1e-12, std::string(c.mode) + " delta2");
    EXPECT_TRUE(messages().empty()) << c.mode;
    // A null iv shows that the entry gave its workspace back before returning.
    EXPECT_EQ(loess_workspace().iv, nullptr);
  }
  // The surface modes without statistics: the same fitted values, no trace.
  CarsFit none, approx;
  none.run("interpolate/none");
  approx.run("interpolate/1.approx");
  // trL was reset to 0, while the diagonal still holds its starting -1 because this mode does not
  // request it.
  EXPECT_EQ(none.trL, 0.0);
  EXPECT_EQ(none.diagonal[0], -1.0);
  // Exact equality is intended: asking for the diagonal must not alter a single bit of the
  // surface.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(none.surface[i], approx.surface[i]);
  // In one dimension 9 cuts give 19 cells, 10 of them leaves, and the leaves share 11 end points
  // as vertices.
  EXPECT_EQ(none.params, (std::vector<int32_t>{1, 50, 2, 19, 11, 1049, 849}));
  EXPECT_EQ(none.box, (std::vector<double>{3.895, 25.105}));
  EXPECT_EQ(none.cut_dims[0], 1);
  EXPECT_EQ(none.cut_values[0], 15.0);
}

TEST_F(LoessCoreEntryTest, UnknownModeRunsNothingAndReImportGivesTheSurface) {
  CarsFit unknown;
  // The trailing blank makes the string differ from the valid mode, since modes are compared in
  // full.
  unknown.run("interpolate/none ");
  EXPECT_EQ(unknown.trL, 0.0);
  EXPECT_EQ(unknown.surface[0], -1.0);
  EXPECT_TRUE(loess_core_state().blocks.empty());

  CarsFit fit;
  fit.run("interpolate/none");
  std::vector<double> again(50);
  loess_core_interpolate_predict(fit.params.data(), fit.cut_dims.data(), fit.cut_values.data(),
                                 fit.box.data(), fit.vertex_values.data(), 50, kSpeed,
                                 again.data());
  // The rebuilt tree must give the same bits as the fit, so the exported arrays have to carry all
  // that evaluation needs.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(again[i], fit.surface[i]) << i;
  EXPECT_TRUE(messages().empty());

  // Stored arrays that do not form a tree are not evaluated.
  std::vector<int32_t> bad = fit.cut_dims;
  // The data have one dimension, so a cut on dimension 3 cannot belong to the tree.
  bad[0] = 3;
  double out = 0;
  const double z = 10;
  loess_core_interpolate_predict(fit.params.data(), bad.data(), fit.cut_values.data(),
                                 fit.box.data(), fit.vertex_values.data(), 1, &z, &out);
  EXPECT_TRUE(std::isnan(out));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "workspace in loread appears to be corrupted");
  std::vector<int32_t> params = fit.params;
  // The compact integer layout for this tree needs 49 + 5 * 19 = 144 entries, so 60 must be
  // refused before anything is allocated.
  params[5] = 60;  // liv far below the compact layout
  loess_core_interpolate_predict(params.data(), fit.cut_dims.data(), fit.cut_values.data(),
                                 fit.box.data(), fit.vertex_values.data(), 1, &z, &out);
  EXPECT_TRUE(std::isnan(out));
  EXPECT_TRUE(loess_core_state().blocks.empty());
}

TEST_F(LoessCoreEntryTest, PredictionEntries) {
  const std::vector<double> w(50, 1.0);
  const int32_t codes[1] = {2};
  const double at[3] = {4, 10.5, 25};
  double fit[3];
  loess_core_direct_predict(kDist, kSpeed, at, w.data(), 0.75, 2, 1, codes, 0, 1, 50, 3, fit);
  // predict(loess(dist ~ speed, cars, surface = "direct"), 4): the direct fit at the data point
  expect_rel(fit[0], 5.8870567519925441, 1e-12, "direct at 4");
  // One row per prediction point and one column per observation, stored by columns.
  std::vector<double> L(3 * 50);
  loess_core_interpolate_operator(kDist, kSpeed, at, w.data(), 0.75, 2, 1, codes, 0, 0.15, 1, 50,
                                  3, fit, L.data());
  // predict(loess(dist ~ speed, cars), c(4, 10.5, 25))
  const double want[3] = {5.8936279902916553, 23.643324050326790, 95.324047436889501};
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    // Multiplying a row by the responses turns the operator into a fitted value, which must agree
    // with the ordinary prediction.
    for (int j = 0; j < 50; ++j) v += L[i + j * 3] * kDist[j];
    expect_rel(v, want[i], 1e-12, "operator row");
  }
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(loess_core_state().blocks.empty());
}

TEST_F(LoessCoreEntryTest, RobustnessWeightsAndPseudovalues) {
  const double residuals[4] = {1, -2, 3, -4};
  double rw[4];
  int32_t work[4];
  loess_core_robustness_weights(residuals, 4, rw, work);
  for (int i = 0; i < 4; ++i) {
    const double r = std::fabs(residuals[i]) / 15.0;  // cmad = 3 * (3 + 2)
    EXPECT_DOUBLE_EQ(rw[i], (1 - r * r) * (1 - r * r)) << i;
    EXPECT_GT(rw[i], 0.0);
  }
  const double zeros[5] = {0, 0, 0, 0, 0};
  double ones[5];
  int32_t work5[5];
  loess_core_robustness_weights(zeros, 5, ones, work5);
  // A zero median takes the early return, which gives all points full weight.
  for (double v : ones) EXPECT_EQ(v, 1.0);
  // A residual beyond six median absolute residuals weighs nothing.
  const double outlier[5] = {1, -1, 1, -1, 100};
  loess_core_robustness_weights(outlier, 5, ones, work5);
  // The median absolute residual is 1, so the cutoff is 6: the 100 falls beyond it, and the others
  // get (1 - 1/36)^2.
  EXPECT_EQ(ones[4], 0.0);
  EXPECT_DOUBLE_EQ(ones[0], (1 - 1 / 36.0) * (1 - 1 / 36.0));

  // Pseudovalues by hand: y - yhat = (1, -2, 3, -4), prior weights 1, robustness 1.
  const double y[4] = {2, 0, 6, 0}, yhat[4] = {1, 2, 3, 4}, pw[4] = {1, 1, 1, 1};
  double pseudo[4];
  loess_core_pseudovalues(4, y, yhat, pw, pw, work, pseudo);
  // The absolute residuals 1, 2, 3, 4 have median 2.5, so c = 225 / 5 = 45.
  const double mad = 2.5, c = (6 * mad) * (6 * mad) / 5;
  double s = 0;
  // Added from the last term down, in the order the routine uses. s is 10/3, so the factor is 1.2
  // and the results are 2.2, -0.4, 6.6 and -0.8.
  for (int i = 3; i >= 0; --i) s += 1 - (y[i] - yhat[i]) * (y[i] - yhat[i]) / c;
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(pseudo[i], yhat[i] + (4 / s) * (y[i] - yhat[i]));
}

}  // namespace
}  // namespace morvex::r::loess_core
