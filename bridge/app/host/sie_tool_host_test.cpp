// A host running the shipped "sie" tool as a user would: the Meuse samples
// with three linear models of zinc and five folds put on the map through the
// CSV-points tool, the form filled control by control, the real worker run
// with "panel_run", then the run folder, its table against R's numbers, the
// derived layer and its style, every chart through "chart_svg" and both
// reports, the DOCX through LibreOffice and the LaTeX through pdflatex. Each
// test is a process of its own with fresh XDG folders.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  fs::create_directories(tools / "sie");
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "tools/sie/tool.json", tools / "sie/tool.json");
}

namespace {

std::string text(const std::string& key) { return wording("tools.sie." + key); }

// core/Sources/morvexworker/sie/testdata/make_meuse_sie.R: the models m1 to
// m3 of zinc (m3 misses the two rows without om) and five folds, scored by R
// with 5 bins over the grids 3, 5 and 4 and tau 1 (E does not depend on the
// order of the grids): model, E, E_se, R2, R2_se, R2_pooled.
const std::vector<std::pair<std::string, std::vector<double>>> kRFolds = {
    {"m1", {0.21309944088685914, 0.028773150999876491, 0.50205503858383882, 0.037596351607471185, 0.50532804133531162}},
    {"m2", {0.25942795247864392, 0.036752937711049795, 0.40933189915743551, 0.052285698233464586, 0.41470579250828898}},
    {"m3", {0.19020105434331341, 0.068817822039025339, 0.55750142547497361, 0.026584432112179739, 0.56708923487185725}},
};

// The samples in the Dutch national grid.
Reply samplesOnMap() {
  return csvOnMap(fs::path(KESTROW_SOURCE_DIR) / "core/Sources/morvexworker/sie/testdata/meuse_sie.csv", "x", "y",
                  "EPSG:28992");
}

// The sie form: zinc against m1 to m3 with the folds, the coordinates those
// of the points, 5 bins over the grids 3, 4 and 5 among the advanced settings.
Reply sieFilled() {
  Reply s = send({{"op", "tool"}, {"tool", "sie"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_sie_points"));
  // The coordinates default to the points' own.
  EXPECT_EQ(selected(withID(nodes(s), "param:coord_x")), wording("toolkitcore.manifest.geometry_x.194267"));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  setBoxes(text("pred.1a2814"), {"m1", "m2", "m3 (2 missing)"}, true);
  s = send({{"op", "state"}});
  const Reply* fold = withID(nodes(s), "param:fold");
  s = act(action(fold), indexOf(fold, "fold"));
  s = act(action(withID(nodes(s), "advanced")));
  act(action(withID(nodes(s), "param:nbins")), std::string("5"));
  setBoxes(text("scales.7f4ff4"), {"3", "5"}, true);
  setBoxes(text("scales.7f4ff4"), {"6", "8", "10"}, false);
  return send({{"op", "state"}});
}

TEST(KestrowSieToolHostTest, ThreeModelsRunFromTheFormToTheirTablesLayerChartsAndReports) {
  samplesOnMap();
  const Reply done = runFrom(sieFilled());
  ASSERT_EQ(withID(nodes(done), "status")->value("style", ""), "note") << withID(nodes(done), "status")->dump();

  const fs::path run = onlyRunWith("sie", {"sie", "profile", "folds", "local", "sier2", "localmaps"});
  ASSERT_FALSE(run.empty());
  const nlohmann::json record = readJSON(run / "run.json");
  EXPECT_EQ(record["tool"]["version"], "1.0.0");
  const nlohmann::json& params = record["params"];
  EXPECT_EQ(params["pred"], nlohmann::json({"m1", "m2", "m3"}));
  EXPECT_EQ(params["coord_x"], ".x");
  EXPECT_EQ(params["coord_y"], ".y");
  EXPECT_EQ(params["scales"], nlohmann::json({3, 4, 5}));
  EXPECT_EQ(params["nbins"], 5);
  EXPECT_EQ(params["fold"], "fold");

  // E with its fold standard error and the fold R²: R's numbers.
  const auto sie = outputRows(run, "sie");
  ASSERT_EQ(sie.size(), kRFolds.size() + 1);
  ASSERT_EQ(sie[0], (std::vector<std::string>{"model", "E", "E_se", "R2", "R2_se", "R2_pooled"}));
  for (std::size_t i = 0; i < kRFolds.size(); ++i) {
    EXPECT_EQ(sie[i + 1][0], kRFolds[i].first);
    for (std::size_t c = 0; c < 5; ++c) {
      const double want = kRFolds[i].second[c];
      EXPECT_NEAR(std::stod(sie[i + 1][c + 1]), want, 1e-12 * std::fabs(want)) << sie[0][c + 1] << " " << i;
    }
  }
  // Three grids per model, five folds per model.
  EXPECT_EQ(outputRows(run, "profile").size(), 10u);
  EXPECT_EQ(outputRows(run, "folds").size(), 16u);

  // The derived layer: the samples with the local SIE of each model, drawn
  // from 0 to 1 in the maps' palette.
  const Reply saved = savedLayer(testFolder("project") / "sie.kestrow", derivedLayer("meuse_sie_points"));
  EXPECT_EQ(saved["style"]["field"], "sie_local_m1") << saved.dump();
  EXPECT_EQ(saved["style"]["palette"], "Spectral") << saved.dump();

  const std::map<std::string, std::string> svgs = chartSVGs(run);
  EXPECT_EQ(svgs.size(), 2u);
  ASSERT_TRUE(svgs.contains("sier2"));
  ASSERT_TRUE(svgs.contains("localmaps"));
  EXPECT_NE(svgs.at("sier2").find("SIE of the prediction models"), std::string::npos);
  EXPECT_NE(svgs.at("localmaps").find("Maps of the local SIE"), std::string::npos);

  // Both reports, read back from what LibreOffice and pdflatex make of them.
  expectBothReports("Kestrow-report-SIE", {"sie/sier2"},
                    {"SIE report", "Spatial information explained by prediction models", "m2"});
}

// Every bound the worker checks is one of the form's: a value outside it
// stops the run at the form with the checks' own message.
TEST(KestrowSieToolHostTest, ValuesOutsideTheWorkersRangesStopAtTheFormsChecks) {
  samplesOnMap();
  sieFilled();
  expectTypedRefused("sie", "nbins", "1", text("nbins.3f1d8e"), kBelowMinimum, {{"x", "1"}, {"lo", "2"}});
  expectTypedRefused("sie", "nbins", "1001", text("nbins.3f1d8e"), kAboveMaximum, {{"x", "1001"}, {"hi", "1000"}});
  expectTypedRefused("sie", "nbins", "2.5", text("nbins.3f1d8e"),
                     "toolkitcore.validation.expected_a_whole_number.9c895b", {});
  expectTypedRefused("sie", "tau", "0", text("tau.b7dcfb"), kBelowMinimum, {{"x", "0"}, {"lo", "0.001"}});
  // No grid at all.
  setBoxes(text("scales.7f4ff4"), {"3", "4", "5"}, false);
  expectFormRefuses("sie", wording("toolkitcore.validation.is_required.05fc07", {{"label", text("scales.7f4ff4")}}));
}

}  // namespace
}  // namespace kestrow::host_testing
