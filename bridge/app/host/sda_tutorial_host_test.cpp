// A new user walking the tutorial that ships with sda, and its reference
// tables against R.
#define KESTROW_SD_TUTORIAL "sda"
#define KESTROW_SD_TUTORIAL_SUITE KestrowSdaTutorialHostTest
#include "app/host/testing_sd_tutorial_host.h"
#include "app/host/testing_changed_tutorial_host.h"

namespace kestrow::host_testing {
namespace {

using namespace sd_tutorial;

// Rscript bridge/app/host/testdata/sd_tutorial_oracle.R sda (R 4.2.2,
// randomForest 4.7-1.1) recomputes from their definitions, in
// testdata/sda_tutorial/:
// - variables.csv: at each sample the type-7 quantile of dist and part.a over
//   the grid cells strictly within 0.15 and 0.3 km (great circle on cs2cs's
//   longitude and latitude), and part.a of the nearest grid cell;
// - oof.csv: the folds, set.seed(36) and sample(unique(blocks)) for the
//   spatial ones, set.seed(1) and sample(rep_len(1:5, 155)) for the random
//   ones, and each fold's out-of-fold predictions of
//   set.seed(1); randomForest(X[train, vars], logzinc[train], ntree = 100,
//   mtry = 1, nodesize = 5), vars the raw covariates or the fold's selection;
// - folds.csv and cv.csv: R², RMSE, their means and sds over the folds, the
//   improvements and the pooled values from those predictions;
// - grid_variables.csv: the selected variable at every grid cell;
// - prediction.csv: both forests fitted on all samples, predicting the grid.
// The block labels and the variables selected in each fold and over all
// samples come from the tutorial's own tables: the frequencies of its
// selection.csv, its fold_selections.csv and catalog.csv only guard against
// change. Forests and quantiles agree bit for bit; means and sds of a few
// values to rounding, as R sums in long double.
// Step 1 with a second radius of 0.4 instead of 0.3: the selection and the
// cross-validation read the variables it derived, so neither can match the
// reference tables, and neither says it failed.
TEST(KestrowSdaTutorialHostTest, AChangedFirstStepLeadsEveryStepToTheNeutralNoteNeverToAFailure) {
  expectChangedFirstStepNeverFails(openedAndLoaded(), "buffers", "0.15, 0.4", "0.15, 0.3");
}

TEST(KestrowSdaTutorialHostTest, TheReferenceTablesAgreeWithR) {
  expectAgreeWithR(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/host/testdata/sda_tutorial",
                   {{"variables.csv", 0}, {"oof.csv", 0}, {"folds.csv", 1e-12}, {"cv.csv", 1e-12},
                    {"grid_variables.csv", 0}, {"prediction.csv", 0}});
}

// Some dist variable ranks among the top 5 in every resample and the median
// within 0.15 km most often; no part.a variable ever does.
TEST(KestrowSdaTutorialHostTest, TheSelectionTablesFollowTheSelectionRule) {
  expectSelectionRule(20, 0.6, {"dist", "part.a"}, {"dist_b0.15t0.5"});
}

}  // namespace
}  // namespace kestrow::host_testing
