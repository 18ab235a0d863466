// A new user walking the tutorial that ships with gos, as a host drives it:
// the page, the example's samples and grid copied and loaded, every step run
// through the real worker to the green self-check in both interface
// languages, and the saved project reopened as the tutorial. The reference
// tables themselves are checked against base R here too.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "gos"); }

namespace {

TEST(KestrowGosTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInEnglish) {
  runTutorialToGreen("gos", "en", openAndLoadTutorial("gos", "en", {"Meuse grid (80 m)", "Meuse samples"}));
  const nlohmann::json record = readJSON(runFolders("gos").back() / "run.json");
  EXPECT_EQ(record["params"]["dolog"], true);
  EXPECT_EQ(record["params"]["x"], nlohmann::json({"dist", "ffreq", "soil"}));
}

TEST(KestrowGosTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInChinese) {
  runTutorialToGreen("gos", "zh-Hans",
                     openAndLoadTutorial("gos", "zh-Hans", {"Meuse grid (80 m)", "Meuse samples"}));
}

TEST(KestrowGosTutorialHostTest, TheSavedExampleReopensAsTheTutorialAndRunsAgain) {
  reopenSavedTutorial("gos", "meuse zinc map", "Meuse samples");
}

// ---- the reference tables against base R ----

// The tutorial's meuse.csv is the worker's GOS fixture meuse_gos.csv, written
// by gos/testdata/make_gos_fixtures.R from the shared meuse data set; its
// grid.csv holds the cells of the shared meuse grid on an 80 m lattice
// (x and y both 60 modulo 80). The same script runs the example in base R: y =
// log(zinc), covariates dist, ffreq and soil, the default κ values, the splits
// set.seed(r); sample.int(155, 77) for r = 1 to 3, the GOS kernel written from
// the method's formulas and lm(y ~ dist + ffreq + soil) as the baseline; it
// wrote run_meuse_cv.csv (the RMSE of every κ and repeat) and
// run_meuse_accuracy.csv. prediction.csv was written by R itself with the
// same kernel, all 155 samples and κ = 0.08 over the grid:
//   r <- gos_kernel(X, log(s$zinc), G, 0.08)
//   data.frame(x = g$x, y = g$y, gos_pred = r[, 1],
//              gos_pred_original_scale = exp(r[, 1]), uncertainty90 = r[, 2])
const fs::path kRData = fs::path(KESTROW_SOURCE_DIR) / "core/Sources/morvexworker/gos/testdata";

TEST(KestrowGosTutorialHostTest, TheReferenceTablesAgreeWithBaseR) {
  EXPECT_EQ(readText(tutorialFolder("gos") / "meuse.csv"), readText(kRData / "meuse_gos.csv"));

  const auto cv = csvRows(kRData / "run_meuse_cv.csv");
  const auto repeats = referenceTable("gos", "kappa_rmse_repeats.csv");
  ASSERT_EQ(repeats.size() + 1, cv.size());
  std::map<double, std::vector<double>> byKappa;
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    EXPECT_EQ(std::stod(repeats[i].at("kappa")), std::stod(cv[i + 1][0]));
    EXPECT_EQ(repeats[i].at("repeat"), cv[i + 1][1]);
    expectClose(repeats[i].at("rmse"), std::stod(cv[i + 1][2]), "rmse " + std::to_string(i));
    byKappa[std::stod(cv[i + 1][0])].push_back(std::stod(cv[i + 1][2]));
  }

  // tapply(cv$rmse, cv$kappa, mean); λ = kappas[which.min(...)] = 0.08.
  const auto kappas = referenceTable("gos", "kappa_rmse.csv");
  ASSERT_EQ(kappas.size(), byKappa.size());
  double best = INFINITY, lambda = 0;
  for (const auto& [kappa, rmse] : byKappa) {
    const double mean = (rmse[0] + rmse[1] + rmse[2]) / 3;
    if (mean < best) {
      best = mean;
      lambda = kappa;
    }
  }
  EXPECT_EQ(lambda, 0.08);
  for (const auto& row : kappas) {
    const double kappa = std::stod(row.at("kappa"));
    ASSERT_TRUE(byKappa.count(kappa)) << kappa;
    const auto& rmse = byKappa[kappa];
    expectClose(row.at("cv_rmse"), (rmse[0] + rmse[1] + rmse[2]) / 3, "cv_rmse " + row.at("kappa"));
    EXPECT_EQ(row.at("optimal"), kappa == lambda ? "TRUE" : "FALSE");
  }

  // GOS at λ, GOS at κ = 1 and lm; the reductions are GOS's against each.
  const auto r = csvRows(kRData / "run_meuse_accuracy.csv");
  const auto accuracy = referenceTable("gos", "accuracy.csv");
  ASSERT_EQ(accuracy.size(), 3u);
  const double gosMae = std::stod(r[1][1]), gosRmse = std::stod(r[1][2]);
  const char* kappaOf[] = {"0.080000000000000002", "1", "NA"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = accuracy[i];
    EXPECT_EQ(row.at("model"), r[i + 1][0]);
    EXPECT_EQ(row.at("kappa"), kappaOf[i]);
    expectClose(row.at("mae"), std::stod(r[i + 1][1]), r[i + 1][0]);
    expectClose(row.at("rmse"), std::stod(r[i + 1][2]), r[i + 1][0]);
    if (i == 0) continue;
    expectClose(row.at("mae_reduction_pct"), 100 * (1 - gosMae / std::stod(r[i + 1][1])), r[i + 1][0]);
    expectClose(row.at("rmse_reduction_pct"), 100 * (1 - gosRmse / std::stod(r[i + 1][2])), r[i + 1][0]);
  }

  // The run's counts: 155 samples, training halves of floor(0.5 * 155) = 77,
  // λ, and every one of the grid's cells predicted.
  const auto summary = referenceTable("gos", "summary.csv");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].at("n_used"), "155");
  EXPECT_EQ(summary[0].at("n_train"), "77");
  EXPECT_EQ(std::stod(summary[0].at("lambda")), lambda);
  EXPECT_EQ(summary[0].at("n_predicted"), std::to_string(csvRows(tutorialFolder("gos") / "grid.csv").size() - 1));
}

}  // namespace
}  // namespace kestrow::host_testing
