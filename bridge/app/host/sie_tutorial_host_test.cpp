// A new user walking the tutorial that ships with sie, as a host drives it:
// the page, the example copied and loaded, every step run through the real
// worker to the green self-check in both interface languages, and the saved
// project reopened as the tutorial. The reference tables themselves are
// checked against base R here too.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "sie"); }

namespace {

TEST(KestrowSieTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInEnglish) {
  runTutorialToGreen("sie", "en", openAndLoadTutorial("sie", "en", {"Meuse samples with three models"}));
  const nlohmann::json record = readJSON(runFolders("sie").back() / "run.json");
  EXPECT_EQ(record["params"]["scales"], nlohmann::json({3, 4, 5}));
  EXPECT_EQ(record["params"]["nbins"], 5);
  EXPECT_EQ(record["params"]["fold"], "fold");
}

TEST(KestrowSieTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInChinese) {
  runTutorialToGreen("sie", "zh-Hans",
                     openAndLoadTutorial("sie", "zh-Hans", {"Meuse samples with three models"}));
}

TEST(KestrowSieTutorialHostTest, TheSavedExampleReopensAsTheTutorialAndRunsAgain) {
  reopenSavedTutorial("sie", "meuse models", "Meuse samples with three models");
}

// ---- the reference tables against base R ----

// The tutorial's meuse.csv is the data of the worker's SIE fixtures, written
// by sie/testdata/make_meuse_sie.R from the shared meuse data set: m1 to m3
// are fitted(lm(zinc ~ dist + elev)), fitted(lm(zinc ~ dist)) and
// predict(lm(zinc ~ dist + om)), the folds sample(rep(1:5, length.out = 155))
// after set.seed(1). The same script scores the example's run in base R,
// run_sie(d, c("m1", "m2", "m3"), d$fold, 5, c(3, 5, 4), 1), into
// meuse_run_fold_sie.csv, _profile.csv and _folds.csv: every reference table
// is checked against R's, row by row on its keys.
const fs::path kRData = fs::path(KESTROW_SOURCE_DIR) / "core/Sources/morvexworker/sie/testdata";

void expectAgreesWithR(const std::string& file, const std::string& rFile, const std::vector<std::string>& key) {
  SCOPED_TRACE(file);
  const auto ours = referenceTable("sie", file);
  const auto rows = csvRows(kRData / rFile);
  ASSERT_EQ(ours.size() + 1, rows.size());
  std::map<std::string, std::vector<std::string>> byKey;
  const auto keyOf = [&](const auto& cell) {
    std::string k;
    for (const std::string& name : key) k += cell(name) + "|";
    return k;
  };
  const std::vector<std::string>& header = rows[0];
  for (std::size_t r = 1; r < rows.size(); ++r) {
    byKey[keyOf([&](const std::string& name) {
      return rows[r][std::find(header.begin(), header.end(), name) - header.begin()];
    })] = rows[r];
  }
  for (const auto& row : ours) {
    const std::string k = keyOf([&](const std::string& name) { return row.at(name); });
    ASSERT_TRUE(byKey.count(k)) << k;
    ASSERT_EQ(row.size(), header.size()) << k;
    for (std::size_t c = 0; c < header.size(); ++c) {
      const std::string& want = byKey[k][c];
      if (std::find(key.begin(), key.end(), header[c]) != key.end()) continue;
      const double r = std::stod(want);
      expectClose(row.at(header[c]), r, k + " " + header[c]);
    }
  }
}

TEST(KestrowSieTutorialHostTest, TheReferenceTablesAgreeWithBaseR) {
  EXPECT_EQ(readText(tutorialFolder("sie") / "meuse.csv"), readText(kRData / "meuse_sie.csv"));
  expectAgreesWithR("sie.csv", "meuse_run_fold_sie.csv", {"model"});
  expectAgreesWithR("profile.csv", "meuse_run_fold_profile.csv", {"model", "n_grid"});
  expectAgreesWithR("folds.csv", "meuse_run_fold_folds.csv", {"model", "fold"});
}

}  // namespace
}  // namespace kestrow::host_testing
