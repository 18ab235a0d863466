// A new user walking the tutorial that ships with lisp, as a host drives it:
// the page, the example copied and loaded, every step run through the real
// worker to the green self-check in both interface languages, and the saved
// project reopened as the tutorial. The reference tables themselves are
// checked against R here too.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_tutorial_host.h"
#include "lisp/lisp_run_fixture.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "lisp"); }

namespace {

namespace rf = morvex::methods::lisp::lisp_run_fixture;

TEST(KestrowLispTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInEnglish) {
  runTutorialToGreen("lisp", "en", openAndLoadTutorial("lisp", "en", {"Meuse samples"}));
  // The local extent typed in the form is the tutorial's.
  const nlohmann::json record = readJSON(runFolders("lisp").back() / "run.json");
  EXPECT_EQ(record["params"]["kappa_km"], 1.4208);
  EXPECT_EQ(record["params"]["variogram_fit"], "calculator");
}

TEST(KestrowLispTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInChinese) {
  runTutorialToGreen("lisp", "zh-Hans",
                     openAndLoadTutorial("lisp", "zh-Hans", {"Meuse samples"}));
}

TEST(KestrowLispTutorialHostTest, TheSavedExampleReopensAsTheTutorialAndRunsAgain) {
  reopenSavedTutorial("lisp", "meuse local power", "Meuse samples");
}

// ---- the reference tables against R ----

// The tutorial's meuse.csv holds the columns lon, lat, zinc, elev, dist and om
// of dsi/testdata/meuse_lonlat.csv, the file lisp_run_fixture.R computed its
// numbers from (R 4.2.2, rpart 4.1.19, sp). The fixture's local extent is
// 1.4207873026848368 km, more than 1 m from every pair distance: the
// tutorial's 1.4208 km lies 1.3 cm from it and gives the same windows, so the
// fixture's local and global values are the tutorial's. The regression-tree
// zones of omega0 are rpart's with the same settings.
TEST(KestrowLispTutorialHostTest, TheReferenceTablesAgreeWithR) {
  const auto comparison = referenceTable("lisp", "comparison.csv");
  ASSERT_EQ(comparison.size(), rf::kGroups.size());
  const char* columns[] = {"local_mean", "local_min", "local_max", "sig_percent", "global_q", "global_sig"};
  for (std::size_t i = 0; i < comparison.size(); ++i) {
    EXPECT_EQ(comparison[i].at("group"), rf::kGroups[i]);
    EXPECT_EQ(comparison[i].at("variable"), rf::kVariables[i]);
    for (std::size_t c = 0; c < std::size(columns); ++c) {
      expectClose(comparison[i].at(columns[c]), rf::kComparison[i][c], rf::kVariables[i] + " " + columns[c]);
    }
  }

  // The pairs join the variable of the largest mean local q, dist, with each
  // of the next ones, om and elev, in that order.
  const auto pairs = referenceTable("lisp", "pairs.csv");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].at("label"), "dist ∩ om");
  EXPECT_EQ(pairs[1].at("label"), "dist ∩ elev");

  // The fit: the grid fit of the fixture, its cutoff max / 4, and the window
  // sizes of rowSums(D <= 1.4208) with D from spDists(longlat = TRUE):
  // min 32, median 83, max 105; max(D) = 4.440692063547532.
  const auto fit = referenceTable("lisp", "fit.csv");
  ASSERT_EQ(fit.size(), 1u);
  const auto& f = fit[0];
  EXPECT_EQ(f.at("n_used"), "153");
  EXPECT_EQ(f.at("n_dropped"), "2");
  EXPECT_EQ(f.at("variogram_fit"), "calculator");
  EXPECT_EQ(f.at("crs"), rf::kCrs);
  EXPECT_EQ(f.at("diagonal"), "NA");
  expectNearR(f.at("max_dist"), 4.440692063547532, 1e-12, "max_dist");
  expectClose(f.at("max_dist_projected"), rf::kMaxDistProjected, "max_dist_projected");
  expectClose(f.at("cutoff"), rf::kMaxDistProjected / 4, "cutoff");
  expectClose(f.at("c0"), rf::kFitC0, "c0");
  expectClose(f.at("c"), rf::kFitC, "c");
  expectClose(f.at("sill"), rf::kFitC0 + rf::kFitC, "sill");
  expectClose(f.at("a_par"), rf::kFitA, "a_par");
  expectClose(f.at("range"), 3 * rf::kFitA, "range");
  expectClose(f.at("rss"), rf::kFitRss, "rss");
  EXPECT_EQ(std::stod(f.at("kappa")), 1.4208);
  EXPECT_EQ(f.at("window_min"), "32");
  EXPECT_EQ(std::stod(f.at("window_median")), 83);
  EXPECT_EQ(f.at("window_max"), "105");

  const auto variogram = referenceTable("lisp", "variogram.csv");
  ASSERT_EQ(variogram.size(), rf::kVarioDist.size());
  for (std::size_t i = 0; i < variogram.size(); ++i) {
    expectClose(variogram[i].at("dist"), rf::kVarioDist[i], "bin " + std::to_string(i));
    expectClose(variogram[i].at("gamma"), rf::kVarioGamma[i], "bin " + std::to_string(i));
    EXPECT_EQ(variogram[i].at("np"), std::to_string(rf::kVarioNp[i]));
  }

  // The fitted model at seq(0, max(kVarioDist), length.out = 200).
  const auto curve = referenceTable("lisp", "curve.csv");
  ASSERT_EQ(curve.size(), 200u);
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const double h = rf::kVarioDist.back() * static_cast<double>(i) / 199;
    expectClose(curve[i].at("dist"), h, "curve " + std::to_string(i));
    expectClose(curve[i].at("gamma"), rf::kFitC0 + rf::kFitC * (1 - std::exp(-h / rf::kFitA)), "curve " + std::to_string(i));
  }

  // The map classes: unique(quantile(v, seq(0, 1, by = 0.2), names = FALSE))
  // of the fixture's local q pooled, c(kQDist, kQElev, kQOm), and of omega0
  // with the pairs' local q, c(kOmega0, kOmega1, kOmega2).
  const std::vector<std::pair<std::string, std::vector<double>>> breaks = {
      {"q", {0.12295404483541106, 0.39225036369709654, 0.44660472475102819, 0.52350852120652558,
             0.59169706943109124, 0.79044318194955454}},
      {"omega", {0.27927894491505167, 0.68476674909425639, 0.72373666784528823, 0.74654437442099331,
                 0.76343983964305329, 0.85761646482368847}},
  };
  const auto classes = referenceTable("lisp", "classes.csv");
  ASSERT_EQ(classes.size(), 10u);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const auto& [figure, b] = breaks[i / 5];
    const std::size_t k = i % 5;
    EXPECT_EQ(classes[i].at("figure"), figure);
    EXPECT_EQ(classes[i].at("class"), std::to_string(k + 1));
    expectClose(classes[i].at("lower"), b[k], figure + " class " + std::to_string(k + 1));
    expectClose(classes[i].at("upper"), b[k + 1], figure + " class " + std::to_string(k + 1));
  }
}

}  // namespace
}  // namespace kestrow::host_testing
