// The shared view of a selection toolset's three runs, on run folders written
// by the test: partitions and accuracy rows, the sentences on the selection
// and the change of R², the folds, the distance unit, the data text, the
// settings and the errors.

#include "report/selection_steps.h"

#include <gtest/gtest.h>

#include "report/testing_selection.h"

namespace kestrow::report {
namespace {

using namespace testing;
using Rows = std::vector<std::vector<std::string>>;

const std::string kDash = "\u2013";

const char* kCVHeader = "partition,R2_base,R2_base_sd,R2_gcf,R2_gcf_sd,RMSE_base,RMSE_gcf,R2_imp\n";

TEST(SelectionStepsTest, AccuracyRowsAndTheChangeOfR2) {
  struct Case {
    std::string name;
    std::string cv;
    std::vector<std::string> partitions;
    std::optional<std::string> r2;
    Rows rows;
    std::optional<std::string> change;
    std::vector<std::string> absolute = {};
  };
  // The change is relative to a positive baseline, in percent; over a baseline
  // that is not positive it is the difference, as the R² charts label it:
  // (0.6 / 0.5 - 1) * 100 = +20.0%, 0.3 - 0 = +0.300, 0.034 - (-0.028) = +0.062.
  const std::vector<Case> cases = {
      {"only random rows", std::string(kCVHeader) + "random,0.5,0.05,0.6,0.04,120.5,110.25,0.1\n", {"random"},
       "R2_gcf", Rows{{"random", "0.500 ± 0.050", "0.600 ± 0.040", "120.500 ± " + kDash, "110.250 ± " + kDash, "+20.0%", "-8.5%"}},
       "Under random folds, R² changes from 0.500 to 0.600."},
      // The rows in file order [random, spatial] are shown spatial first; a
      // negative change keeps its minus sign.
      {"both kinds and the signs",
       std::string(kCVHeader) + "random,0,0.1,0.3,0.1,100,90,\nspatial,0.4,0.1,0.32,0.1,101,99,\n",
       {"spatial", "random"}, "R2_gcf",
       Rows{{"spatial", "0.400 ± 0.100", "0.320 ± 0.100", "101.000 ± " + kDash, "99.000 ± " + kDash, "-20.0%", "-2.0%"},
            {"random", "0.000 ± 0.100", "0.300 ± 0.100", "100.000 ± " + kDash, "90.000 ± " + kDash, "+0.300", "-10.0%"}},
       "Under spatial block folds, R² changes from 0.400 to 0.320; under random folds, from 0.000 to 0.300.",
       {"random folds"}},
      // The example's spatial folds: a relative change would read -219.5 although R² rose.
      {"a negative baseline",
       std::string(kCVHeader) + "spatial,-0.028227464318737652,0.61,0.033736414423430269,0.61,301.6,290.7,-219.5\n"
                                "random,-0.5,0.1,-0.6,0.1,300,310,\n",
       {"spatial", "random"}, "R2_gcf",
       Rows{{"spatial", "-0.028 ± 0.610", "0.034 ± 0.610", "301.600 ± " + kDash, "290.700 ± " + kDash, "+0.062", "-3.6%"},
            {"random", "-0.500 ± 0.100", "-0.600 ± 0.100", "300.000 ± " + kDash, "310.000 ± " + kDash, "-0.100", "+3.3%"}},
       "Under spatial block folds, R² changes from -0.028 to 0.034; under random folds, from -0.500 to -0.600.",
       {"spatial block folds", "random folds"}},
      {"an undefined R²", std::string(kCVHeader) + "spatial,-0.2,0.1,-Inf,0.1,300,310,\n", {"spatial"}, "R2_gcf",
       Rows{{"spatial", "-0.200 ± 0.100", kDash + " ± 0.100", "300.000 ± " + kDash, "310.000 ± " + kDash, kDash, "+3.3%"}},
       "Under spatial block folds, R² changes from -0.200 to " + kDash + "."},
      {"no qualifying R² column",
       "partition,R2_base,R2_base_sd,R2_imp,R2_gcf_sd,RMSE_base\nspatial,-0.4,0.1,0.2,0.1,101\n", {"spatial"},
       std::nullopt, Rows{{"spatial", "-0.400 ± 0.100", kDash, "101.000 ± " + kDash, kDash, kDash, kDash}}, std::nullopt},
      // The change the run's own R2_imp gives, ((0.73227225 - 0.6415) / 0.6415)
      // * 100 = 14.150000000000002 in R, "+14.2%" as its charts print it; a
      // ratio less one would give 14.149999999999995 and "+14.1%" beside them.
      {"on a rounding boundary", std::string(kCVHeader) + "spatial,0.6415,0.05,0.73227225,0.04,120.5,110.25,14.150000000000002\n",
       {"spatial"}, "R2_gcf", Rows{{"spatial", "0.641 ± 0.050", "0.732 ± 0.040", "120.500 ± " + kDash, "110.250 ± " + kDash, "+14.2%", "-8.5%"}},
       "Under spatial block folds, R² changes from 0.641 to 0.732."},
      // The first qualifying name wins; its RMSE twin replaces every "R2".
      {"the RMSE twin", "partition,R2_base,R2_x_R2,R2_x_R2_sd,RMSE_x_RMSE,R2_base_sd,RMSE_base\nspatial,0.5,0.55,,7,,8\n",
       {"spatial"}, "R2_x_R2", Rows{{"spatial", "0.500 ± " + kDash, "0.550 ± " + kDash, "8.000 ± " + kDash, "7.000 ± " + kDash, "+10.0%", "-12.5%"}},
       "Under spatial block folds, R² changes from 0.500 to 0.550."},
      // Equal at the shown rounding is no change: the line says the model
      // adds nothing, under the first kind or a later one, and the column
      // beside the two R² says so too, not the +0.1% between them.
      {"equal to the baseline", std::string(kCVHeader) + "spatial,0.4121,0.1,0.41249,0.1,10,10,\nrandom,0.5,0.1,0.6,0.1,9,8,\n",
       {"spatial", "random"}, "R2_gcf",
       Rows{{"spatial", "0.412 ± 0.100", "0.412 ± 0.100", "10.000 ± " + kDash, "10.000 ± " + kDash, "no change", "no change"},
            {"random", "0.500 ± 0.100", "0.600 ± 0.100", "9.000 ± " + kDash, "8.000 ± " + kDash, "+20.0%", "-11.1%"}},
       "Under spatial block folds, R² with the selected variables equals the baseline’s 0.412: they add nothing to "
       "the model; under random folds, from 0.500 to 0.600."},
      {"equal under the later kind", std::string(kCVHeader) + "spatial,0.4,0.1,0.5,0.1,10,10,\nrandom,-0.2,0.1,-0.2,0.1,9,9,\n",
       {"spatial", "random"}, "R2_gcf",
       Rows{{"spatial", "0.400 ± 0.100", "0.500 ± 0.100", "10.000 ± " + kDash, "10.000 ± " + kDash, "+25.0%", "no change"},
            {"random", "-0.200 ± 0.100", "-0.200 ± 0.100", "9.000 ± " + kDash, "9.000 ± " + kDash, "no change", "no change"}},
       "Under spatial block folds, R² changes from 0.400 to 0.500; under random folds, R² equals the baseline’s "
       "-0.200: the selected variables add nothing.",
       // Its cell shows no change: the table's note names no difference there.
       {}},
      // Over a baseline at or below 0 the change is a difference, which can
      // print as a digit (+0.001) beside two R² that both print 0.000: no
      // change there either.
      {"a difference beside figures that print alike",
       std::string(kCVHeader) + "spatial,-0.0004,0.1,0.0004,0.1,10,10,\nrandom,0.2,0.1,0.2004,0.1,9,9,\n",
       {"spatial", "random"}, "R2_gcf",
       Rows{{"spatial", "0.000 ± 0.100", "0.000 ± 0.100", "10.000 ± " + kDash, "10.000 ± " + kDash, "no change", "no change"},
            {"random", "0.200 ± 0.100", "0.200 ± 0.100", "9.000 ± " + kDash, "9.000 ± " + kDash, "no change", "no change"}},
       "Under spatial block folds, R² with the selected variables equals the baseline’s 0.000: they add nothing to "
       "the model; under random folds, R² equals the baseline’s 0.200: the selected variables add nothing.",
       // The table's note names no fold kind whose cell shows no change.
       {}},
      // Two R² a few units in the last place apart are one value, though
      // they straddle a printed digit: no change in the cell and the line.
      {"one value either side of a printed digit",
       std::string(kCVHeader) + "spatial,0.0005,0.1,0.00049999999999999990,0.1,10,10,\n", {"spatial"}, "R2_gcf",
       Rows{{"spatial", "0.001 ± 0.100", "0.000 ± 0.100", "10.000 ± " + kDash, "10.000 ± " + kDash, "no change",
             "no change"}},
       "Under spatial block folds, R² with the selected variables equals the baseline’s 0.001: they add nothing to "
       "the model."},
      // A change that prints as nought shows no move: it has no sign.
      {"changes that print as nought",
       std::string(kCVHeader) + "spatial,0.8006,0.1,0.8004,0.1,56.196,56.2,\nrandom,-0.1234,0.1,-0.1236,0.1,9,9,\n",
       {"spatial", "random"}, "R2_gcf",
       Rows{{"spatial", "0.801 ± 0.100", "0.800 ± 0.100", "56.196 ± " + kDash, "56.200 ± " + kDash, "0.0%", "0.0%"},
            {"random", "-0.123 ± 0.100", "-0.124 ± 0.100", "9.000 ± " + kDash, "9.000 ± " + kDash, "0.000", "no change"}},
       "Under spatial block folds, R² changes from 0.801 to 0.800; under random folds, from -0.123 to -0.124.",
       {"random folds"}},
      {"rows of neither kind", std::string(kCVHeader) + "pooled,-0.5,0.05,0.6,0.04,1,1,\n,0.1,0,0,0,0,0,\n", {},
       "R2_gcf", Rows{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SelectionRuns runs;
    runs.last.tables["cv"] = c.cv;
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    EXPECT_EQ(steps.partitions(), c.partitions) << c.name;
    EXPECT_EQ(steps.r2, c.r2) << c.name;
    EXPECT_EQ(steps.cvRows(), c.rows) << c.name;
    EXPECT_EQ(steps.changeLine(), c.change) << c.name;
    EXPECT_EQ(steps.absoluteChanges(), c.absolute) << c.name;
    if (c.absolute.empty()) {
      EXPECT_EQ(steps.absoluteChangesNote(false), std::nullopt) << c.name;
    } else {
      const std::string names = Fmt::and_(c.absolute);
      EXPECT_EQ(steps.absoluteChangesNote(false),
                "An R² change without a percent sign (" + names +
                    ") is the difference of the two R² values: a change relative to a baseline R² that is not "
                    "positive has no meaning.")
          << c.name;
      EXPECT_EQ(steps.absoluteChangesNote(true), " R² change labels without a percent sign (" + names +
                                                     ") give the difference of the two R² values, since a change "
                                                     "relative to a baseline R² that is not positive has no meaning.")
          << c.name;
    }
    if (!steps.cv.empty()) {
      EXPECT_EQ(ReportBuilder::Steps::r2MeanSD(steps.cv.front(), std::nullopt), kDash);
      EXPECT_EQ(ReportBuilder::Steps::errorMeanSD(steps.cv.front(), std::nullopt, 1), kDash);
    }
  }
}

// An error's spread over the folds is rounding at its own mean's size, not
// at the row's largest error: a real SD of 1e-7 about a mean of 0.5 printed
// "0.000" beside a baseline of 100. Where both models fit exactly, the
// larger error is rounding too, and the response's spread over the samples
// (the out-of-fold table's y) tells both exact.
TEST(SelectionStepsTest, AnErrorsSpreadIsJudgedAtItsOwnMeanAndExactFitsAtTheResponses) {
  const std::string head = "partition,R2_base,R2_base_sd,R2_sda,R2_sda_sd,RMSE_base,RMSE_base_sd,RMSE_sda,RMSE_sda_sd,R2_imp,RMSE_imp\n";
  const std::string oof = "y,fold_random\n1.5,1\n2.5,2\n3.5,3\n";  // sd 1
  struct Case {
    std::string name;
    std::string cv, oof;
    std::string base, model;  // the RMSE cells
  };
  const std::vector<Case> cases = {
      {"a small real spread beside a large baseline", head + "random,0.5,0.1,0.99,0.01,100,2,0.5,1e-7,98,99.5\n", "",
       "100.000 ± 2.000", "0.500 ± 0.000000100"},
      {"a spread at the floor of its own mean", head + "random,0.5,0.1,0.99,0.01,100,2,0.5,1e-10,98,99.5\n", "",
       "100.000 ± 2.000", "0.500 ± 0.000"},
      {"both exact beside the response's spread", head + "random,1,0,1,0,1.5e-15,4e-16,3.1e-16,1e-16,0,79.3\n", oof,
       "0.000 ± 0.000", "0.000 ± 0.000"},
      {"both exact, no response recorded", head + "random,1,0,1,0,1.5e-15,4e-16,3.1e-16,1e-16,0,79.3\n", "",
       "0.00000000000000150 ± 0.000000000000000400", "0.000000000000000310 ± 0.000000000000000100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionRuns runs;
    runs.id = "sda";
    runs.last.params = R"({"folds":3,"partitions":["random"]})";
    runs.last.tables["cv"] = c.cv;
    if (!c.oof.empty()) runs.last.tables["oof"] = c.oof;
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    const Rows rows = steps.cvRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], c.base);
    EXPECT_EQ(rows[0][4], c.model);
  }
}

// The notes beneath the accuracy table. An RMSE change in percent is the
// RMSE's own (a fall is negative): a note says how its sign reads. A
// partition with some
// folds not computed has its count said; one with none computed has no
// others and no mean, and its note said "0 of 5 folds computed. Each of the
// others has ...". Errors of a response in small units print three
// significant digits, so that a fall of 1.5 % shows in the cells: it read
// "0.00028 ± 0.000051", "0.00028 ± 0.000055" and "no change".
TEST(SelectionStepsTest, TheNotesBeneathTheAccuracyTable) {
  const std::string cvHeader = "partition,R2_base,R2_base_sd,R2_sda,R2_sda_sd,RMSE_base,RMSE_base_sd,RMSE_sda,RMSE_sda_sd,R2_imp,RMSE_imp\n";
  const std::string sign =
      "In “RMSE change”, the change is the RMSE’s own, in percent of the baseline’s: a fall of the RMSE (a gain in "
      "accuracy) is negative.";
  struct Case {
    std::string name;
    std::string cv;
    std::string folds;  // the last run's table "folds"
    Rows rows;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"small units, a fall of 1.5 %",
       cvHeader + "spatial,0.595,0.25,0.602,0.269,0.000284,0.000051,0.0002797,0.000055,1.1,1.514\n",
       "partition,fold\nspatial,1\nspatial,2\nspatial,3\nspatial,4\nspatial,5\n",
       Rows{{"spatial", "0.595 ± 0.250", "0.602 ± 0.269", "0.000284 ± 0.0000510", "0.000280 ± 0.0000550", "+1.2%",
             "-1.5%"}},
       {sign}},
      {"no RMSE change in percent: no sign note",
       cvHeader + "spatial,0.5,0.1,0.6,0.1,10,1,10,1,20,0\n",
       "partition,fold\nspatial,1\nspatial,2\nspatial,3\nspatial,4\nspatial,5\n",
       Rows{{"spatial", "0.500 ± 0.100", "0.600 ± 0.100", "10.000 ± 1.000", "10.000 ± 1.000", "+20.0%", "no change"}},
       {}},
      {"some folds computed",
       cvHeader + "spatial,0.5,0.1,0.6,0.1,10,1,9,1,20,10\nrandom,0.5,0.1,0.6,0.1,10,1,9,1,20,10\n",
       "partition,fold\nspatial,1\nspatial,2\nrandom,1\nrandom,2\nrandom,3\nrandom,4\nrandom,5\n",
       Rows{{"spatial", "0.500 ± 0.100", "0.600 ± 0.100", "10.000 ± 1.000", "9.000 ± 1.000", "+20.0%", "-10.0%"},
            {"random", "0.500 ± 0.100", "0.600 ± 0.100", "10.000 ± 1.000", "9.000 ± 1.000", "+20.0%", "-10.0%"}},
       {sign,
        "Partition spatial: 2 of 5 folds computed. Each of the others has fewer than 10 training samples or no test "
        "sample, so the row’s mean ± SD is over the computed folds only."}},
      {"no fold computed",
       cvHeader + "spatial,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA\nrandom,0.5,0.1,0.6,0.1,10,1,9,1,20,10\n",
       "partition,fold\nrandom,1\nrandom,2\nrandom,3\nrandom,4\nrandom,5\n",
       Rows{{"spatial", kDash + " ± " + kDash, kDash + " ± " + kDash, kDash + " ± " + kDash, kDash + " ± " + kDash,
             kDash, kDash},
            {"random", "0.500 ± 0.100", "0.600 ± 0.100", "10.000 ± 1.000", "9.000 ± 1.000", "+20.0%", "-10.0%"}},
       {sign,
        "Partition spatial: none of its 5 folds could be computed, as each has fewer than 10 training samples or no "
        "test sample, so the row has no mean ± SD."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionRuns runs;
    runs.id = "sda";
    runs.last.params = R"({"folds":5,"partitions":["spatial","random"]})";
    runs.last.tables["cv"] = c.cv;
    runs.last.tables["folds"] = c.folds;
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    EXPECT_EQ(steps.cvRows(), c.rows);
    EXPECT_EQ(steps.accuracyNotes(), c.notes);
  }
}

// No variable selected, but each fold selected again on its own samples: an
// R² equal to the baseline's is said of the folds' variables, not of selected
// ones there are none of.
TEST(SelectionStepsTest, AChangeLineWithNoneSelectedSaysSo) {
  SelectionRuns runs;
  runs.select.tables["selected_vars"] = "variable,r\n";
  runs.last.tables["foldSelections"] = "partition,fold,variable\nspatial,1,f1\nrandom,1,f2\n";
  runs.last.tables["cv"] = std::string(kCVHeader) + "spatial,0.8261,0.1,0.826,0.1,10,10,\nrandom,0.5,0.1,0.5,0.1,9,9,\n";
  const auto s = runs.sources();
  const ReportBuilder::Steps steps(s);
  ASSERT_TRUE(steps.noneSelected());
  ASSERT_FALSE(steps.modelIsBaseline());
  EXPECT_EQ(steps.changeLine(),
            "Under spatial block folds, no variable was selected, and R² with the variables its folds selected "
            "equals the baseline’s 0.826: they add nothing to the model; under random folds, R² equals the "
            "baseline’s 0.500: no variable was selected, and those its folds selected add nothing.");
}

TEST(SelectionStepsTest, SelectedLine) {
  struct Case {
    std::string name;
    std::optional<std::string> selected;  // the selected_vars table
    std::optional<std::string> catalog;   // the field run's catalog table
    std::string line;
    std::string covariates = "[]";  // the selection's, as its run record holds them
  };
  const std::string head = "variable,r\n";
  std::string rows25 = "feature\n";
  for (int i = 0; i < 25; ++i) rows25 += "f" + std::to_string(i) + "\n";
  // The raw covariates head the catalogue under category X; only the others are candidates.
  const std::string withRaw = "feature,group,category\ndist,dist,X\npart.a,part.a,X\ndist_p_b200,dist,SDO_p\n"
                              "dist_n_b200,dist,SDO_n\npart.a_p_b200,part.a,SDO_p\nodd,odd,\nx,x,XX\n";
  const std::string kDistLeftPartKept =
      "feature,group,category,left_out\ndist,dist,X,\npart.a,part.a,X,\ndist_q0_b9,dist,SDA,constant at every sample\n"
      "dist_q5_b9,dist,SDA,constant at every sample\npart.a_q5_b9,part.a,SDA,\n";
  const std::vector<Case> cases = {
      {"no selection, no catalog", std::nullopt, std::nullopt,
       "No variable was selected, so there is nothing to add to the model."},
      {"no rows of 25", head, rows25,
       "No variable was selected from the 25 candidates, so there is nothing to add to the model."},
      {"no rows of the one candidate", head, std::string("feature\nf0\n"),
       "No variable was selected from the only candidate, so there is nothing to add to the model."},
      {"no rows of 5 beside two raw covariates", head, withRaw,
       "No variable was selected from the 5 candidates, so there is nothing to add to the model."},
      {"one of 25", head + "a_P_med,-0.52\n", rows25,
       "1 of the 25 candidate variables was selected; it is a_P_med, and its correlation with y is r = -0.520."},
      {"two of 5 beside two raw covariates", head + "dist_n_b200,0.62\ndist_p_b200,-0.15\n", withRaw,
       "2 of the 5 candidate variables were selected; the strongest correlation with y is that of dist_n_b200 (r = 0.620)."},
      {"one without a catalog", head + "a_P_med,0.52\n", std::nullopt,
       "1 candidate variable was selected; it is a_P_med, and its correlation with y is r = 0.520."},
      {"a tie at ±0.41", head + "a,0.41\nb,0.2\n,-0.41\n", "feature\nf0\nf1\nf2\n",
       "3 of the 3 candidate variables were selected; the strongest correlations with y are those of a and " + kDash +
           " (|r| = 0.410)."},
      {"empty and odd r cells", head + "a,\nb,Inf\nc,x\n", std::nullopt, "3 candidate variables were selected."},
      // The first step left out every generated variable of the selection's
      // covariates: no SDA variable was selected, and the line says why, with
      // the count and the reasons, never as a finding that none would add to
      // the model.
      {"every one left out as constant", head,
       "feature,group,category,left_out\ns1,s1,X,\ns1_q0_b100,s1,SDA,constant at every sample\n"
       "s1_q5_b100,s1,SDA,constant at every sample\n",
       "No SDA variable was selected: the first step left out all 2 SDA variables (2 constant at every sample), so "
       "the selection was made among the raw covariates alone and cannot tell whether any SDA variable would add to "
       "the model.",
       R"(["s1"])"},
      {"every one left out for several reasons", head,
       "feature,group,category,left_out\nd,d,X,NA\nd_p_b9,d,SDO_p,constant at every sample\n"
       "d_n_b9,d,SDO_n,zero at every sample\nd_p_b1,d,SDO_p,empty radius\nd_n_b1,d,SDO_n,constant over the grid\n"
       "d_n_b2,d,SDO_n,zero at every sample\n",
       "No SDO variable was selected: the first step left out all 5 SDO variables (1 for samples without a grid cell "
       "with a value within their radius, 2 zero at every sample, 1 constant at every sample and 1 constant over "
       "the grid cells), so the selection was made among the raw covariates alone and cannot tell whether any SDO "
       "variable would add to the model.",
       R"(["d"])"},
      // A reason in words the field step does not write (a later version's,
      // a hand's) is counted apart, in the order the worker and the form
      // count them, never as a ground to give up the sentence.
      {"every one left out, one for a reason in other words", head,
       "feature,group,category,left_out\nd,d,X,NA\nd_n_b9,d,SDO_n,zero at every sample\n"
       "d_p_b1,d,SDO_p,too few cells\nd_n_b1,d,SDO_n,empty radius\n",
       "No SDO variable was selected: the first step left out all 3 SDO variables (1 for samples without a grid cell "
       "with a value within their radius, 1 zero at every sample and 1 for a reason this version does not know), so "
       "the selection was made among the raw covariates alone and cannot tell whether any SDO variable would add to "
       "the model.",
       R"(["d"])"},
      {"the one left out", head, "feature,group,category,left_out\ns1,s1,X,\ns1_q5_b100,s1,SDA,zero at every sample\n",
       "No SDA variable was selected: the first step left out the one SDA variable it made (1 zero at every sample), "
       "so the selection was made among the raw covariates alone and cannot tell whether that variable would add to "
       "the model.",
       R"(["s1"])"},
      {"one kept beside those left out", head,
       "feature,group,category,left_out\ns1,s1,X,\ns1_q0_b100,s1,SDA,constant at every sample\n"
       "s1_q5_b100,s1,SDA,\ns1_q9_b100,s1,SDA,NA\n",
       "No variable was selected from the 2 candidates, so there is nothing to add to the model.", R"(["s1"])"},
      // Only the covariates the selection was given count: one unticked
      // takes its kept variables with it, and one of no generated variable
      // leaves nothing out.
      {"the kept covariate unticked", head, kDistLeftPartKept,
       "No SDA variable was selected: the first step left out all 2 SDA variables (2 constant at every sample), so "
       "the selection was made among the raw covariates alone and cannot tell whether any SDA variable would add to "
       "the model.",
       R"(["dist"])"},
      {"the kept covariate ticked", head, kDistLeftPartKept,
       "No variable was selected from the only candidate, so there is nothing to add to the model.",
       R"(["dist", "part.a"])"},
      {"a covariate of no generated variable", head, kDistLeftPartKept,
       "No variable was selected from the only candidate, so there is nothing to add to the model.", R"(["ffreq"])"},
  };
  for (const auto& c : cases) {
    SelectionRuns runs;
    runs.last.tables["cv"] = std::string(kCVHeader) + "spatial,0.5,0.05,0.6,0.04,1,1,\n";
    if (c.selected) runs.select.tables["selected_vars"] = *c.selected;
    if (c.catalog) runs.field.tables["catalog"] = *c.catalog;
    runs.select.params = R"({"covariates": )" + c.covariates + "}";
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    EXPECT_EQ(steps.selectedLine(), c.line) << c.name;
  }
}

// The selection as the resamples made it: a top count that marks every
// candidate that ranks at all keeps them all and is no finding, and no
// candidate ranking in any resample is no finding that nothing helps.
TEST(SelectionStepsTest, SelectedLineMakesNoClaimTheResamplesCannotGive) {
  struct Case {
    std::string name;
    std::string selected, selection, params;
    std::string catalog;
    std::string line;
  };
  const std::string selectionHead = "variable,category,group,selected,frequency,group_fire\ndist,X,dist,TRUE,NA,NA\n";
  const std::string catalog = "feature,category,left_out\ndist,X,\na,SDA,\nb,SDA,NA\nc,SDA,\nd,SDA,empty radius\n";
  const std::string allOne = selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,TRUE,1,1\nc,SDA,c,FALSE,0,0\n";
  const std::vector<Case> cases = {
      {"two at frequency 1 under ktop 20", "variable,r\na,0.5\nb,0.3\n", allOne, "{}", catalog,
       "2 of the 3 candidate variables were selected; but each of the 2 candidates that ranked at all ranked among the "
       "top 20 in every resample, so the selection kept them all and picked none out: this is no finding about "
       "them. For one, choose a number of top variables per resample below 2."},
      {"the same under ktop 1 picks them out", "variable,r\na,0.5\nb,0.3\n", allOne, R"({"ktop":1})", catalog,
       "2 of the 3 candidate variables were selected; the strongest correlation with y is that of a (r = 0.500)."},
      // A top count that takes in every candidate that ranks marks whatever
      // the forest split on, whether or not in every resample.
      {"one below frequency 1 under ktop 20", "variable,r\na,0.5\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,FALSE,0.4,0.4\n", "{}", catalog,
       "1 of the 3 candidate variables was kept; but the top 20 of each resample take in all 2 candidates that ranked at "
       "all, so a resample marks whatever the forest split on and ranks none above another: the resamples picked "
       "none out, and this is no finding about them. For one, choose a number of top variables per resample below 2."},
      {"one below frequency 1 under ktop 1", "variable,r\na,0.5\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,FALSE,0.4,0.4\n", R"({"ktop":1})", catalog,
       "1 of the 3 candidate variables was selected; it is a, and its correlation with y is r = 0.500."},
      // Two radii of one covariate at one frequency: the kept one was taken
      // by order; it holds the table's largest |r|, so no other is the
      // strongest.
      {"a tie in a group is no finding", "variable,r\na1,0.7\nc,0.4\n",
       selectionHead + "a1,SDA,a,TRUE,0.9,1\na2,SDA,a,FALSE,0.9,1\nc,SDA,c,TRUE,1,1\nd,SDA,d,FALSE,0.3,0.3\n",
       R"({"ktop":2})", catalog,
       "2 of the 3 candidate variables were selected. a1 tied "
       "in the resamples with another candidate of its covariate and was kept by its order among the candidates, not "
       "by the resamples, so it is not reported as a finding."},
      {"every kept one tied in its group", "variable,r\na1,0.7\nc1,0.4\n",
       selectionHead + "a1,SDA,a,TRUE,0.9,1\na2,SDA,a,FALSE,0.9,1\nc1,SDA,c,TRUE,0.6,1\nc2,SDA,c,FALSE,0.6,1\n",
       R"({"ktop":2})", catalog,
       "2 of the 3 candidate variables were selected. a1 and c1 each tied in the resamples with another candidate of their "
       "covariate and were kept by their order among the candidates, not by the resamples, so they are not reported "
       "as findings."},
      {"none ranked", "variable,r\n", selectionHead + "a,SDA,a,FALSE,0,0\nb,SDA,b,FALSE,0,0\n", "{}", catalog,
       "No variable was selected from the 3 candidates: none of them ranked among the top in any resample, as a "
       "candidate constant at every sample never does (buffer radii wider than the grid make them so), so the "
       "selection cannot tell whether any of them would add to the model."},
      // The strongest is the table's strongest row; when it is one of a pair
      // of near-copies, the pair is said as one signal, once, and neither is
      // the strongest alone.
      // Two kept that are one pair of near-copies: one signal, with nothing
      // beside it to be the strongest of.
      {"two kept near-copies are one signal, never the strongest", "variable,r,copy_of\na,0.5,\nb,0.52,a\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,TRUE,0.8,0.8\n", R"({"ktop":1})", catalog,
       "2 of the 3 candidate variables were selected; a and b are near-copies at the samples (|r| ≥ 0.99 between them; r "
       "with y = 0.500 and 0.520): the selection keeps one signal under each of their names."},
      {"the weaker of two kept near-copies is named with the other", "variable,r,copy_of\na,0.52,\nb,0.5,a\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,TRUE,0.8,0.8\n", R"({"ktop":1})", catalog,
       "2 of the 3 candidate variables were selected; a and b are near-copies at the samples (|r| ≥ 0.99 between them; r "
       "with y = 0.520 and 0.500): the selection keeps one signal under each of their names."},
      {"a pair of near-copies beside another kept is the strongest signal",
       "variable,r,copy_of\na,0.5,\nb,0.52,a\nc,0.2,\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,TRUE,0.8,0.8\nc,SDA,c,TRUE,0.7,0.7\n", R"({"ktop":1})", catalog,
       "3 of the 3 candidate variables were selected; the strongest correlation with y is that of the near-copies a and b "
       "(r with y = 0.500 and 0.520), which move together at the samples (|r| ≥ 0.99 between them): the two carry one "
       "signal, which the selection keeps twice."},
      {"one kept that copies a raw covariate is said to, without a superlative", "variable,r,copy_of\ns1_b80,0.61,s1\n",
       selectionHead + "s1_b80,SDA,s1,TRUE,1,1\nc,SDA,c,FALSE,0.8,0.8\n", R"({"ktop":1})", catalog,
       "1 of the 3 candidate variables was selected; it is s1_b80 (r with y = 0.610), a near-copy of s1 at the samples "
       "(|r| ≥ 0.99 between them): s1 is a covariate the model holds already, so s1_b80 adds no signal of its own."},
      {"two kept at one |r| correlate alike", "variable,r\na,0.4\nb,-0.4\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,TRUE,0.8,0.8\nc,SDA,c,FALSE,0.3,0.3\n", R"({"ktop":1})", catalog,
       "2 of the 3 candidate variables were selected; a and b correlate with y alike (|r| = 0.400)."},
      // One candidate that ranks is kept by any top count: no smaller count
      // would pick it out, so none is advised.
      {"the only candidate that ranked, in every resample", "variable,r\na,0.5\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb,SDA,b,FALSE,0,0\n", "{}", catalog,
       "1 of the 3 candidate variables was kept; but it is the only candidate that ranked at all, so any number of top "
       "variables per resample keeps it and the resamples picked none out: with no other candidate to rank it against, "
       "this is no finding about it."},
      {"the only candidate that ranked, in some resamples", "variable,r\na,0.5\n",
       selectionHead + "a,SDA,a,TRUE,0.6,0.6\nb,SDA,b,FALSE,0,0\n", "{}", catalog,
       "1 of the 3 candidate variables was kept; but it is the only candidate that ranked at all, so any number of top "
       "variables per resample keeps it and the resamples picked none out: with no other candidate to rank it against, "
       "this is no finding about it."},
      // The ten-times property's shrunk case (gcf, 25 samples, ktop 2): the
      // strongest kept variable copies s1, a raw covariate of the model that
      // the table does not list: the pair is named, never the copy alone.
      {"a strongest copy of a raw covariate is said with it", "variable,r,copy_of\ns1_b80,0.61,s1\nc,0.3,\n",
       selectionHead + "s1_b80,SDA,s1,TRUE,1,1\nc,SDA,c,TRUE,0.8,0.8\nd,SDA,d,FALSE,0.2,0.2\n", R"({"ktop":2})",
       catalog,
       "2 of the 3 candidate variables were selected; the strongest correlation with y is that of the near-copies s1_b80 "
       "and s1 (r of s1_b80 with y = 0.610), which move together at the samples (|r| ≥ 0.99 between them): s1 is a "
       "covariate the model holds already, so s1_b80 adds no signal of its own."},
      // The next shrunk case (sda, ktop 20): the two strongest both copy s1,
      // which the table does not list: each is said to copy it.
      {"two strongest copies of a raw covariate are said to copy it",
       "variable,r,copy_of\ns1_b1,0.802,s1\ns5_b2,0.816,s1\nc,0.3,\n",
       selectionHead + "s1_b1,SDA,s1,TRUE,1,1\ns5_b2,SDA,s5,TRUE,0.9,0.9\nc,SDA,c,TRUE,0.8,0.8\nd,SDA,d,FALSE,0.2,0.2\n",
       R"({"ktop":2})", catalog,
       "3 of the 3 candidate variables were selected; the strongest correlation with y is that of the near-copies s1_b1 "
       "and s5_b2 (r with y = 0.802 and 0.816), which move together at the samples (|r| ≥ 0.99 between them): the two "
       "carry one signal, which the selection keeps twice. s1_b1 and s5_b2 are near-copies of s1 at the samples "
       "(|r| ≥ 0.99): the selection keeps them all, though they carry one signal."},
      // gcf's radii of one raw covariate, kept beside a stronger variable:
      // s1 is said once, with all its copies.
      {"copies of one raw covariate are said in one sentence",
       "variable,r,copy_of\na,0.7,\nb1,0.3,s1\nb2,0.31,s1\nb3,0.32,s1\n",
       selectionHead + "a,SDA,a,TRUE,1,1\nb1,SDA,b1,TRUE,0.8,0.8\nb2,SDA,b2,TRUE,0.7,0.7\nb3,SDA,b3,TRUE,0.6,0.6\n",
       R"({"ktop":1})", "feature,category,left_out\ndist,X,\na,SDA,\nb1,SDA,\nb2,SDA,\nb3,SDA,\nd,SDA,\n",
       "4 of the 5 candidate variables were selected; the strongest correlation with y is that of a (r = 0.700). b1, b2 "
       "and b3 are near-copies of s1 at the samples (|r| ≥ 0.99): the selection keeps them all, though they carry one "
       "signal."},
      {"a near-copy is named when every candidate is kept", "variable,r,copy_of\na,0.5,\nb,0.52,a\n", allOne, "{}",
       catalog,
       "2 of the 3 candidate variables were selected; but each of the 2 candidates that ranked at all ranked among the "
       "top 20 in every resample, so the selection kept them all and picked none out: this is no finding about "
       "them. For one, choose a number of top variables per resample below 2. b is a near-copy of a at the samples "
       "(|r| ≥ 0.99): the selection keeps both, though they carry one signal."},
      {"ranked, none kept", "variable,r\n", selectionHead + "a,SDA,a,FALSE,0.3,0.3\nb,SDA,b,FALSE,0,0\n", "{}",
       catalog, "No variable was selected from the 3 candidates, so there is nothing to add to the model."},
      // One per group kept of candidates all tied at frequency 1: the tie was
      // broken by their order, and the line must not call them selected.
      {"one of two tied, kept by order", "variable,r\na,0.5\n", allOne, "{}", catalog,
       "1 of the 3 candidate variables was kept, taken by their order among the candidates, not by the resamples; each "
       "of the 2 candidates that ranked at all ranked among the top 20 in every resample, so the resamples picked "
       "none out: this is no finding about them. For one, choose a number of top variables per resample below 2."},
  };
  for (const auto& c : cases) {
    SelectionRuns runs;
    runs.last.tables["cv"] = std::string(kCVHeader) + "spatial,0.5,0.05,0.6,0.04,1,1,\n";
    runs.select.tables["selected_vars"] = c.selected;
    runs.select.tables["selection"] = c.selection;
    runs.select.params = c.params;
    runs.field.tables["catalog"] = c.catalog;
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    EXPECT_EQ(steps.selectedLine(), c.line) << c.name;
    // The table and figure of what was kept call it selected only when the
    // resamples picked it out.
    const bool none = c.line.find("picked none out") != std::string::npos;
    EXPECT_EQ(steps.selectedTableCaption(),
              none ? "Variables kept (the resamples picked none out)" : "Selected variables") << c.name;
    EXPECT_EQ(steps.selectedFigureCaption(),
              none ? "Variables kept, which the resamples picked none out of, and their correlation with y."
                   : "Selected variables and their correlation with y.") << c.name;
    EXPECT_EQ(steps.selectedOutlierCaption(),
              none ? "Outlier maps of the kept variables, which the resamples picked none out of."
                   : "Outlier maps of the selected variables.") << c.name;
  }
}

// The strongest is the table's largest |r|, and only where it exceeds what
// chance gives at the samples' count: |r| at the 0.05 level for 120 samples
// is 0.1793 (R: t <- qt(0.975, 118); t / sqrt(118 + t^2)), for 12 samples
// 0.5760 (t <- qt(0.975, 10); t / sqrt(10 + t^2)).
// The critical |r| is Student's t quantile turned into a correlation, as R
// gives it:
//   for (n in c(3, 4, 5, 12, 30, 120, 1000)) { df <- n - 2; t <- qt(0.975, df);
//     cat(n, sprintf("%.17g", t / sqrt(df + t^2)), "\n") }
TEST(SelectionStepsTest, TheCriticalCorrelationIsRsFromTheTQuantile) {
  const std::vector<std::pair<std::int64_t, double>> r = {
      {3, 0.99691733373312796}, {4, 0.94999999999999996},  {5, 0.87833944815980514},   {12, 0.57598298644226387},
      {30, 0.36100690773323302}, {120, 0.1793431492950589}, {1000, 0.061997415383375332}};
  for (const auto& [n, expected] : r) EXPECT_NEAR(criticalR(n), expected, 1e-13 * expected) << n;
}

TEST(SelectionStepsTest, TheStrongestIsTheTablesAndBeyondChance) {
  struct Case {
    std::string name, selected, log, line;
  };
  const std::string head = "variable,r\n";
  const std::string noise = head + "copy_b1t0.5,-0.143\nnoise_b1t0,-0.064\nmiss_b1t0.5,-0.148\nsmooth_b3t0.5,-0.137\n";
  const std::vector<Case> cases = {
      {"pure noise at 120 samples", noise, "120 samples from 120 records (0 without y, 0 without a location)\n",
       "4 of the 4 candidate variables were selected; none of their correlations with y stands out beyond chance: the "
       "largest, |r| = 0.148, is below 0.179, which |r| exceeds by chance with probability 0.05 at 120 samples."},
      {"the table's largest without a count", noise, "",
       "4 of the 4 candidate variables were selected; the strongest correlation with y is that of miss_b1t0.5 (r = "
       "-0.148)."},
      {"just beyond chance at 120", head + "a,0.1\nb,-0.18\n",
       "120 samples from 120 records (0 without y, 0 without a location)\n",
       "2 of the 4 candidate variables were selected; the strongest correlation with y is that of b (r = -0.180)."},
      {"just below at 12", head + "a,0.575\n", "12 samples from 12 records (0 without y, 0 without a location)\n",
       "1 of the 4 candidate variables was selected; its correlation with y does not stand out beyond chance: |r| = "
       "0.575 is below 0.576, which |r| exceeds by chance with probability 0.05 at 12 samples."},
      {"just beyond at 12", head + "a,0.577\n", "12 samples from 12 records (0 without y, 0 without a location)\n",
       "1 of the 4 candidate variables was selected; it is a, and its correlation with y is r = 0.577."},
  };
  for (const auto& c : cases) {
    SelectionRuns runs;
    runs.last.tables["cv"] = std::string(kCVHeader) + "spatial,0.5,0.05,0.6,0.04,1,1,\n";
    runs.select.tables["selected_vars"] = c.selected;
    runs.select.log = c.log;
    runs.field.tables["catalog"] = "feature\nf0\nf1\nf2\nf3\n";
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    EXPECT_EQ(steps.selectedLine(), c.line) << c.name;
  }
}

TEST(SelectionStepsTest, FoldsUnitDataAndSettings) {
  // The phrase follows the prediction run's "partitions" exactly.
  for (const auto& [partitions, phrase] : std::vector<std::pair<std::string, std::string>>{
           {R"(["spatial"])", "spatial block folds"},
           {R"(["random"])", "random folds"},
           {R"(["random","spatial"])", "spatial block and random folds"},
           {R"([])", "spatial block and random folds"}}) {
    SelectionRuns runs;
    runs.last.params = R"({"partitions":)" + partitions + "}";
    const auto s = runs.sources();
    EXPECT_EQ(ReportBuilder::Steps(s).foldsPhrase(), phrase) << partitions;
  }

  struct Unit {
    std::string name;
    std::string computeCRS;  // JSON value, or empty for none
    std::string mapUnits;
    std::optional<std::string> gridUnit;
    bool inputs;
    std::string unit;
  };
  const std::vector<Unit> units = {
      {"projected in metres", R"("EPSG:28992")", R"("km")", "degrees", true, "m"},
      {"geographic", R"("EPSG:4326")", "", std::nullopt, true, "degrees"},
      // US survey feet fall through to the map units.
      {"projected in feet", R"("EPSG:2229")", R"("km")", std::nullopt, true, "km"},
      {"a file path is no system", R"("/etc/passwd")", R"("metres")", std::nullopt, true, "m"},
      {"map units in degrees", "", R"("degrees")", "m", true, "degrees"},
      {"other map units", R"("")", R"("feet")", "km", true, "km"},
      {"nothing known", "", "", std::nullopt, true, "coordinate units"},
      {"a field run without inputs", "", "", "km", false, "coordinate units"},
  };
  for (const auto& u : units) {
    SelectionRuns runs;
    if (!u.computeCRS.empty()) runs.field.params = R"({"compute_crs":)" + u.computeCRS + "}";
    if (!u.mapUnits.empty()) runs.last.params = R"({"map_units":)" + u.mapUnits + "}";
    // The grid is found by its param, whatever the order of the inputs.
    if (u.inputs) runs.field.inputs = {inputOf("samples", "meuse"), inputOf("grid", "meuse_grid")};
    runs.facts["samples"] = InputFacts("meuse", 155, std::nullopt, "weird");
    runs.facts["grid"] = InputFacts("meuse_grid", 3103, std::nullopt, u.gridUnit);
    const auto s = runs.sources();
    EXPECT_EQ(ReportBuilder::Steps(s).unit(s), u.unit) << u.name;
  }

  // Samples counted by the selection run, the grid given only to the
  // selection run, blanked grid cells counted by the prediction run, and a
  // boundary without a name.
  {
    SelectionRuns runs;
    runs.select.inputs = {inputOf("grid", "meuse_grid"), inputOf("samples", "meuse")};
    runs.select.log =
        "155 sampled cells from 160 records (3 unmatched, 2 without y, 0 cells with several records)\n";
    runs.select.params = R"({"blockSize":500,"B":10,"y":"zinc"})";
    runs.last.inputs = {inputOf("boundary", std::nullopt)};
    runs.last.log = "WARNING 12 of 3103 grid cells have a missing value and are left blank.\n";
    runs.facts["samples"] = InputFacts("meuse", 160);
    runs.facts["grid"] = InputFacts("meuse_grid", 3103);
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    EXPECT_EQ(ReportBuilder::data(s, steps),
              "meuse (160 rows; 155 grid cells used, 2 dropped because of missing values, 3 not on the grid); "
              "meuse_grid (3103 rows; 3091 used, 12 dropped because of missing values); ");
    EXPECT_EQ(ReportBuilder::selectionSettings(steps, "m"), "spatial blocks of 500 m and 10 resamples");
  }
  // The SD model input: samples off the grid and samples in a gap of a raw
  // covariate, both left out after and before the used count was written;
  // the samples off the grid as this version says them and as runs of
  // earlier versions did.
  for (const std::string off : {"have no grid cell with a value within 400 m",
                                "lie outside the grid, with no grid cell that has a value within 400 m"}) {
    SCOPED_TRACE(off);
    SelectionRuns runs;
    runs.select.inputs = {inputOf("samples", "meuse")};
    runs.select.log =
        "150 samples from 160 records (2 without y, 3 without a location).\n"
        "WARNING 5 of 155 samples " + off +
        " (records 1, 2, 3, 4, 5): they have no SDO values. They are left out of the models; 150 samples lie on the grid.\n"
        "WARNING 2 samples have no value of dist and were left out (records 40, 41).\n";
    runs.facts["samples"] = InputFacts("meuse", 160);
    const auto s = runs.sources();
    EXPECT_EQ(ReportBuilder::data(s, ReportBuilder::Steps(s)),
              "meuse (160 rows; 148 used, 7 dropped because of missing values, 5 not on the grid)");
  }
  {
    SelectionRuns runs;
    runs.last.inputs = {inputOf("boundary", std::nullopt)};
    runs.select.params = R"({"blockSize":"500"})";
    const auto s = runs.sources();
    const ReportBuilder::Steps steps(s);
    EXPECT_EQ(ReportBuilder::data(s, steps), "");
    EXPECT_EQ(ReportBuilder::selectionSettings(steps, "km"), "spatial blocks of " + kDash + " km and " + kDash +
                                                                 " resamples");
  }
  {
    // A named boundary: the facts' name first, else the record's.
    SelectionRuns runs;
    runs.last.inputs = {inputOf("boundary", "Outline")};
    runs.field.inputs = {inputOf("grid", "meuse_grid")};
    const auto s = runs.sources();
    EXPECT_EQ(ReportBuilder::data(s, ReportBuilder::Steps(s)), "meuse_grid; Outline");
  }
}

// The information's covariates are those the run used: one the field step
// left out for want of two values on the grid is not listed, whatever step
// of the toolset repeats that it is left out; and when the samples and the
// grid are one layer, each description says which input it is.
TEST(SelectionStepsTest, InformationNamesTheCovariatesUsedAndTheRoleOfEachInput) {
  const struct {
    const char* name;
    std::string fieldLog;
    const char* covariates;
    std::string expected;
  } cases[] = {
      {"none left out", "155 samples, 3103 grid cells, 2 covariates \u2192 8 SDO variables.\n", R"(["dist","elev"])",
       "dist, elev"},
      {"one left out",
       "WARNING The covariate onecell was left out: it has a value at only 1 of the 3103 grid cells, and a covariate "
       "needs two different values to say anything. The later steps go without it.\n"
       "155 samples, 3103 grid cells, 1 covariate \u2192 4 SDO variables.\n",
       R"(["dist","onecell"])", "dist"},
      {"two left out",
       "WARNING The covariate flat was left out: it has the same value at all 3103 grid cells that have one, and a "
       "covariate needs two different values to say anything. The later steps go without it.\n"
       "WARNING The covariate gone was left out: it has no value at any of the 3103 grid cells, and a covariate "
       "needs two different values to say anything. The later steps go without it.\n",
       R"(["flat","dist","gone","elev"])", "dist, elev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionRuns runs;
    runs.field.log = c.fieldLog;
    runs.field.params = std::string(R"({"covariates":)") + c.covariates + "}";
    const auto s = runs.sources();
    const auto rows = ReportBuilder::selectionInfo(s, ReportBuilder::Steps(s));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"Covariates", c.expected}));
  }

  // The prediction's count of cells it could not predict, in either number.
  const struct {
    const char* name;
    std::optional<std::string> samples, grid;
    std::string lastLog, expected;
  } layers[] = {
      {"two layers", "meuse", "meuse_grid", "", "meuse (155 rows); meuse_grid (3103 rows)"},
      {"one layer", "meuse", "meuse", "", "samples: meuse (155 rows); grid: meuse (155 rows)"},
      {"one cell not predicted", "meuse", "meuse_grid",
       "WARNING 1 of 3103 grid cells has a missing value of a model variable and is not predicted (grid row 3).\n",
       "meuse (155 rows); meuse_grid (3103 rows; 3102 used, 1 dropped because of missing values)"},
      {"cells not predicted", "meuse", "meuse_grid",
       "WARNING 2 of 3103 grid cells have a missing value of a model variable and are not predicted (grid rows 3, "
       "9).\n",
       "meuse (155 rows); meuse_grid (3103 rows; 3101 used, 2 dropped because of missing values)"},
  };
  for (const auto& c : layers) {
    SCOPED_TRACE(c.name);
    SelectionRuns runs;
    runs.last.log = c.lastLog;
    runs.field.inputs = {inputOf("samples", c.samples), inputOf("grid", c.grid)};
    runs.facts["samples"] = InputFacts(*c.samples, 155);
    runs.facts["grid"] = InputFacts(*c.grid, *c.grid == "meuse" ? 155 : 3103);
    const auto s = runs.sources();
    EXPECT_EQ(ReportBuilder::data(s, ReportBuilder::Steps(s)), c.expected);
  }
}

TEST(SelectionStepsTest, ErrorsNameTheMethodOrTheFirstMissingRun) {
  for (const int members : {2, 4}) {
    SelectionRuns runs;
    runs.members = members;
    const auto s = runs.sources();
    EXPECT_EQ(reportError([&] { ReportBuilder::Steps{s}; }), "gcf is not a toolset of three tools.") << members;
  }
  {
    SelectionRuns runs;
    runs.select.present = false;
    runs.last.present = false;
    const auto s = runs.sources();
    EXPECT_EQ(reportError([&] { ReportBuilder::Steps{s}; }),
              "“gcf.select” has no finished run to report on. Run the tool first.");
  }
  // Missing tables are no error.
  SelectionRuns runs;
  const auto s = runs.sources();
  const ReportBuilder::Steps steps(s);
  EXPECT_TRUE(steps.selected.empty());
  EXPECT_FALSE(steps.candidates);
  EXPECT_TRUE(steps.cv.empty());
  EXPECT_FALSE(steps.r2);
}

}  // namespace
}  // namespace kestrow::report
