// A new user walking the tutorial that ships with dsi, as a host drives it:
// the page, the example copied and loaded, the step run through the real
// worker to the green self-check in both interface languages, and the saved
// project reopened as the tutorial. The reference tables themselves are
// checked against spdep, rpart and base R here too.
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_tutorial_host.h"
#include "dsi/dsi_local_fixture.h"
#include "dsi/dsi_run_fixture.h"
#include "dsi/meuse_fixture.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "dsi"); }

namespace {

namespace mf = morvex::methods::dsi::meuse_fixture;
namespace rf = morvex::methods::dsi::dsi_run_fixture;
namespace lf = morvex::methods::dsi::dsi_local_fixture;

const std::string kLayer = "Meuse samples and model errors";

// The walk of a new user in one interface language ("en" or "zh-Hans").
void walk(const std::string& lang) {
  const Reply s = openAndLoadTutorial("dsi", lang, {kLayer});
  EXPECT_EQ(selected(withID(nodes(s), "param:y")), "zinc");
  runTutorialToGreen("dsi", lang, s);
}

TEST(KestrowDsiTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInEnglish) { walk("en"); }

TEST(KestrowDsiTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInChinese) { walk("zh-Hans"); }

TEST(KestrowDsiTutorialHostTest, TheSavedExampleReopensAsTheTutorialAndRunsAgain) {
  reopenSavedTutorial("dsi", "meuse models", kLayer);
}

// ---- the reference tables against spdep, rpart and base R ----

// The example's model columns are R's residuals of lm(zinc ~ dist) and
// lm(zinc ~ dist + elev) (meuse_fixture.R and dsi_run_fixture.R), written with
// sprintf("%.17g").
TEST(KestrowDsiTutorialHostTest, TheModelErrorsAreRsResiduals) {
  const auto rows = referenceTable("dsi", "meuse_models.csv");
  ASSERT_EQ(rows.size(), mf::kResidDist.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::stod(rows[i].at("zinc")), mf::kZinc[i]);
    EXPECT_EQ(std::stod(rows[i].at("error_dist")), mf::kResidDist[i]) << i;
    EXPECT_EQ(std::stod(rows[i].at("error_dist_elev")), rf::kResidDistElev[i]) << i;
  }
}

// dsi.csv, delta_eta.csv, accuracy.csv and summary.csv hold the figures of
// dsi_run_fixture.h's tree run (R 4.2.2, spdep 1.2-7, rpart 4.1.19): on the 153
// rows with om, lw <- nb2listw(knn2nb(knearneigh(cbind(lon, lat), 8,
// longlat = TRUE)), style = "W"); moran.test of zinc and of each residual;
// q over the leaves of set.seed(42); rpart(zinc ~ dist + om, control =
// rpart.control(cp = 0.01, xval = 10, ...))$where; eta = (a - b) / a; theta
// min, max and 1 - prod(1 - eta); 1 - sum(e^2) / sum((y - mean(y))^2),
// sqrt(mean(e^2)) and mean(abs(e)).
TEST(KestrowDsiTutorialHostTest, TheGlobalTablesAreRsFigures) {
  const char* columns[] = {"delta0_moran", "deltar_moran", "moran_p_data",        "moran_p_resid",
                           "delta0_q",     "deltar_q",     "eta_autocorrelation", "eta_heterogeneity",
                           "theta_min",    "theta_probable", "theta_max"};
  const char* models[] = {"dist", "dist_elev"};
  const auto dsi = referenceTable("dsi", "dsi.csv");
  const auto deltaEta = referenceTable("dsi", "delta_eta.csv");
  const auto accuracy = referenceTable("dsi", "accuracy.csv");
  ASSERT_EQ(dsi.size(), 2u);
  ASSERT_EQ(deltaEta.size(), 2u);
  ASSERT_EQ(accuracy.size(), 2u);
  for (std::size_t m = 0; m < 2; ++m) {
    const double* r = rf::kTreeRun.data() + m * 14;
    EXPECT_EQ(dsi[m].at("model"), models[m]);
    EXPECT_EQ(deltaEta[m].at("model"), models[m]);
    EXPECT_EQ(accuracy[m].at("model"), models[m]);
    for (std::size_t j = 0; j < std::size(columns); ++j) {
      const std::string what = std::string(models[m]) + " " + columns[j];
      expectNearR(dsi[m].at(columns[j]), r[j], 1e-9, what);
      if (deltaEta[m].contains(columns[j])) expectNearR(deltaEta[m].at(columns[j]), r[j], 1e-9, "delta_eta " + what);
      if (accuracy[m].contains(columns[j])) expectNearR(accuracy[m].at(columns[j]), r[j], 1e-9, "accuracy " + what);
    }
    EXPECT_EQ(deltaEta[m].size(), 7u);
    EXPECT_EQ(accuracy[m].at("n"), "153");
    expectNearR(accuracy[m].at("R2"), r[11], 1e-9, std::string(models[m]) + " R2");
    expectNearR(accuracy[m].at("RMSE"), r[12], 1e-9, std::string(models[m]) + " RMSE");
    expectNearR(accuracy[m].at("MAE"), r[13], 1e-9, std::string(models[m]) + " MAE");
  }

  const auto summary = referenceTable("dsi", "summary.csv");
  ASSERT_EQ(summary.size(), 1u);
  const std::set<int> leaves(rf::kTreeZones.begin(), rf::kTreeZones.end());
  EXPECT_EQ(summary[0].at("n"), std::to_string(rf::kTreeZones.size()));
  EXPECT_EQ(summary[0].at("dropped"), "2");
  EXPECT_EQ(summary[0].at("k"), "8");
  EXPECT_EQ(summary[0].at("strata_method"), "tree");
  EXPECT_EQ(summary[0].at("n_strata"), std::to_string(leaves.size()));
}

// strata.csv's zones are rpart's $where of the tree above, and local.csv's
// values those of dsi_local_fixture.R (base R from the definitions, each
// window's Moran p from spdep's moran.test) over windows of the 50 nearest
// samples; the two rows without om have none.
TEST(KestrowDsiTutorialHostTest, TheZonesAndTheLocalValuesAreRs) {
  const auto strata = referenceTable("dsi", "strata.csv");
  const auto local = referenceTable("dsi", "local.csv");
  ASSERT_EQ(strata.size(), mf::kOm.size());
  ASSERT_EQ(local.size(), mf::kOm.size());
  const struct {
    const char* column;
    const std::vector<double>& r;
  } fields[] = {{"dsi_local_dist", lf::kDsi1},      {"eta_a_local_dist", lf::kEtaA1},
                {"eta_h_local_dist", lf::kEtaH1},   {"dsi_local_dist_elev", lf::kDsi2},
                {"eta_a_local_dist_elev", lf::kEtaA2}, {"eta_h_local_dist_elev", lf::kEtaH2}};
  std::size_t analysed = 0;
  for (std::size_t i = 0; i < strata.size(); ++i) {
    const std::string what = "row " + std::to_string(i + 1);
    EXPECT_EQ(std::stod(strata[i].at("zinc")), mf::kZinc[i]) << what;
    if (std::isnan(mf::kOm[i])) {
      EXPECT_EQ(strata[i].at("dsi_stratum"), "") << what;
      EXPECT_EQ(local[i].at("dsi_window_n"), "") << what;
      for (const auto& f : fields) EXPECT_EQ(local[i].at(f.column), "") << what << " " << f.column;
      continue;
    }
    ASSERT_LT(analysed, rf::kTreeZones.size());
    EXPECT_EQ(strata[i].at("dsi_stratum"), std::to_string(rf::kTreeZones[analysed])) << what;
    EXPECT_EQ(local[i].at("dsi_window_n"), "50") << what;
    for (const auto& f : fields) {
      EXPECT_NEAR(std::stod(local[i].at(f.column)), f.r[analysed], 1e-10) << what << " " << f.column;
    }
    ++analysed;
  }
  EXPECT_EQ(analysed, rf::kTreeZones.size());
}

}  // namespace
}  // namespace kestrow::host_testing
