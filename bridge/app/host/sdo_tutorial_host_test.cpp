// A new user walking the tutorial that ships with sdo, and its reference
// tables against R.
#define KESTROW_SD_TUTORIAL "sdo"
#define KESTROW_SD_TUTORIAL_SUITE KestrowSdoTutorialHostTest
#include "app/host/testing_sd_tutorial_host.h"
#include "app/host/testing_changed_tutorial_host.h"

namespace kestrow::host_testing {
namespace {

using namespace sd_tutorial;

// Rscript bridge/app/host/testdata/sd_tutorial_oracle.R sdo (R 4.2.2,
// randomForest 4.7-1.1) recomputes from their definitions, in
// testdata/sdo_tutorial/:
// - variables.csv: at each sample, of dist and part.a over the grid cells
//   strictly within 200 and 400 m (RD metres) with a value, at least 10 with
//   a positive sd, the sum of z = (v - mean(v)) / sd(v) over the cells with
//   z > 1.5 and over those with z < -1.5, and part.a of the nearest grid cell;
// - oof.csv: the folds, set.seed(36) and sample(unique(blocks)) for the
//   spatial ones, set.seed(1) and sample(rep_len(1:5, 155)) for the random
//   ones, and each fold's out-of-fold predictions of
//   set.seed(1); randomForest(X[train, vars], logzinc[train], ntree = 100,
//   mtry = 1, nodesize = 5), vars the raw covariates or the fold's selection;
// - folds.csv and cv.csv: R², RMSE, their means and sds over the folds, the
//   improvements and the pooled values from those predictions;
// - grid_variables.csv: the selected variables at every grid cell;
// - prediction.csv: both forests fitted on all samples, predicting the grid.
// The block labels and the variables selected in each fold and over all
// samples come from the tutorial's own tables: the frequencies of its
// selection.csv, its fold_selections.csv and catalog.csv only guard against
// change. Forests agree bit for bit; sums of z, means and sds to rounding, as
// R sums in long double.
// Step 1 with a z threshold of 2 instead of 1.5: the selection and the
// cross-validation read the variables it derived, so neither can match the
// reference tables, and neither says it failed.
TEST(KestrowSdoTutorialHostTest, AChangedFirstStepLeadsEveryStepToTheNeutralNoteNeverToAFailure) {
  expectChangedFirstStepNeverFails(openedAndLoaded(), "s", "2", "1.5");
}

TEST(KestrowSdoTutorialHostTest, TheReferenceTablesAgreeWithR) {
  expectAgreeWithR(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/host/testdata/sdo_tutorial",
                   {{"variables.csv", 1e-12}, {"oof.csv", 0}, {"folds.csv", 1e-12}, {"cv.csv", 1e-12},
                    {"grid_variables.csv", 1e-12}, {"prediction.csv", 0}});
}

// The negative outliers of dist within 200 m rank among the top 3 in every
// resample and its positive ones in 13 of 20; no part.a variable ever does.
TEST(KestrowSdoTutorialHostTest, TheSelectionTablesFollowTheSelectionRule) {
  expectSelectionRule(20, 0.6, {"dist", "part.a"}, {"dist_n_b200", "dist_p_b200"});
}

}  // namespace
}  // namespace kestrow::host_testing
