// A new user walking the tutorial that ships with sda, and its reference
// tables against R.
#define KESTROW_SD_TUTORIAL "sda"
#define KESTROW_SD_TUTORIAL_SUITE KestrowSdaTutorialHostTest
#include <set>
#include <tuple>

#include "app/host/testing_sd_tutorial_host.h"

namespace kestrow::host_testing {
namespace {

using namespace sd_tutorial;

const fs::path kR = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/host/testdata/sda_tutorial";

// testdata/sd_tutorial_oracle.R sda (R 4.2.2, randomForest 4.7-1.1) recomputes
// from their definitions, in testdata/sda_tutorial/:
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
// The block labels, the variables selected in each fold and over all samples
// come from the tutorial's own tables: its catalog.csv, selection.csv,
// selected_vars.csv and fold_selections.csv only guard against change.
// Forests and quantiles are bit for bit; means and sds of a few values agree
// to rounding, as R sums in long double.
TEST(KestrowSdaTutorialHostTest, TheReferenceTablesAgreeWithR) {
  struct Check {
    const char* file;
    double relative;
  };
  for (const Check& c : {Check{"variables.csv", 0}, Check{"oof.csv", 0}, Check{"folds.csv", 1e-12},
                         Check{"cv.csv", 1e-12}, Check{"grid_variables.csv", 0}, Check{"prediction.csv", 0}}) {
    const Table ours = reference(c.file);
    const Table r = table(kR / c.file);
    ASSERT_EQ(ours.size(), r.size()) << c.file;
    ASSERT_FALSE(r.empty()) << c.file;
    for (std::size_t i = 0; i < r.size(); ++i) {
      for (const auto& [column, value] : r[i]) {
        const std::string what = std::string(c.file) + " row " + std::to_string(i + 1) + " " + column;
        ASSERT_TRUE(ours[i].contains(column)) << what;
        if (column == "partition" || column == "block") {
          EXPECT_EQ(ours[i].at(column), value) << what;
        } else {
          expectNear(ours[i].at(column), value, c.relative, what);
        }
      }
    }
  }
}

// The selection keeps the raw covariates and, of every group of variables
// (covariate and category) marked among the top 5 in at least 60 % of the 20
// resamples, the member marked most often (the first in the catalogue on a
// tie); each fold's selection starts with the raw covariates too.
TEST(KestrowSdaTutorialHostTest, TheSelectionTablesFollowTheSelectionRule) {
  const Table selection = reference("selection.csv");
  ASSERT_EQ(selection.size(), 22u);
  std::map<std::string, std::size_t> order;
  for (const auto& row : reference("catalog.csv")) order.emplace(row.at("feature"), order.size());
  // group key -> (best frequency, catalogue position, name), and its group frequency
  std::map<std::string, std::tuple<double, std::size_t, std::string>> best;
  std::map<std::string, double> fire;
  std::set<std::string> marked;
  for (const auto& row : selection) {
    const std::string& name = row.at("variable");
    if (row.at("category") == "X") {
      EXPECT_EQ(row.at("selected"), "TRUE") << name;
      continue;
    }
    const double frequency = std::stod(row.at("frequency"));
    EXPECT_NEAR(frequency * 20, std::round(frequency * 20), 1e-9) << name;
    const std::string key = row.at("group") + " " + row.at("category");
    fire[key] = std::stod(row.at("group_fire"));
    EXPECT_GE(fire[key], frequency) << name;
    ASSERT_TRUE(order.contains(name)) << name;
    const auto candidate = std::make_tuple(frequency, order.size() - order.at(name), name);
    if (!best.contains(key) || candidate > best[key]) best[key] = candidate;
    if (row.at("selected") == "TRUE") marked.insert(name);
  }
  std::set<std::string> kept;
  for (const auto& [key, member] : best) {
    if (fire.at(key) >= 0.6) kept.insert(std::get<2>(member));
  }
  EXPECT_EQ(marked, kept);
  EXPECT_EQ(kept, std::set<std::string>{"dist_b0.15t0.5"});
  std::set<std::string> listed;
  for (const auto& row : reference("selected_vars.csv")) listed.insert(row.at("variable"));
  EXPECT_EQ(listed, kept);

  std::map<std::string, std::vector<std::string>> perFold;
  for (const auto& row : reference("fold_selections.csv")) perFold[row.at("partition") + row.at("fold")].push_back(row.at("variable"));
  for (const auto& row : reference("folds.csv")) {
    const auto& vars = perFold[row.at("partition") + row.at("fold")];
    EXPECT_EQ(std::to_string(vars.size()), row.at("n_selected"));
    ASSERT_GE(vars.size(), 2u);
    EXPECT_EQ(vars[0], "dist");
    EXPECT_EQ(vars[1], "part.a");
  }
}

}  // namespace
}  // namespace kestrow::host_testing
