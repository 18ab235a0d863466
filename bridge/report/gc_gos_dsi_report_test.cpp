// The GC, GOS and DSI reports over tables and layers written in the test.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/report_builder.h"
#include "report/testing_sources.h"

namespace kestrow::report {
namespace {

using namespace testing;

std::string tool(const std::string& id, const std::string& params = "[]") {
  return R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id + R"(","title":{"en":"T"},)" +
         R"("engine":{"kind":"morvexcore","entry":")" + id + R"("},"params":)" + params + "}";
}

struct Blocks {
  std::vector<std::string> bullets, notes;
  std::vector<const Report::Table*> tables;
};

Blocks blocksOf(const Report& r) {
  Blocks b;
  for (const auto& block : r.results) {
    if (const auto* x = std::get_if<Report::Bullet>(&block)) b.bullets.push_back(x->text);
    if (const auto* x = std::get_if<Report::Note>(&block)) b.notes.push_back(x->text);
    if (const auto* x = std::get_if<Report::Table>(&block)) b.tables.push_back(x);
  }
  return b;
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ReportError& e) {
    return e.message();
  }
  return "no error";
}

// A gc run whose derived layer holds the given attribute CSV (with x and y).
ReportRun gcRun(RunFolders& folders, const std::string& csv, const std::string& params) {
  auto r = folders.run("gc", {}, "", params, RunRecord::Status::ok,
                       {OutputRecord("gc", OutputType::field, "outputs/gc.gpkg", std::nullopt)});
  writeFile(r.folder / "outputs/gc.csv", csv);
  const auto c = run("ogr2ogr -f GPKG " + quoted(r.folder / "outputs/gc.gpkg") + " " + quoted(r.folder / "outputs/gc.csv") +
                     " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -oo AUTODETECT_TYPE=YES -a_srs EPSG:28992");
  EXPECT_EQ(c.status, 0) << c.output;
  return r;
}

TEST(GcReportTest, VariablesSummaryAndBullets) {
  RunFolders folders;
  const auto build = [&](const std::string& csv, const std::string& params) {
    return ReportBuilder::build(sources(manifest(tool("gc")), {gcRun(folders, csv, params)}));
  };
  const struct {
    const char* csv;
    const char* params;
    std::vector<std::vector<std::string>> rows;
    const char* bullet;
  } cases[] = {
      // Values 1-4; "vars" naming a missing column is left out.
      {"x,y,GC_a,GC_b\n0,0,1,5\n1,0,2,5\n2,0,3,5\n3,0,4,5\n", R"({"vars":["zz","a"],"k":6})",
       {{"a", "2.500", "2.500", "1.000", "4.000"}},
       "High GC marks locations that differ from their neighbourhood. Mean GC of a is 2.500."},
      // Every name missing: all GC_ columns in header order, and kept in it:
      // each is scaled on its own, so a mean ranks nothing across variables.
      {"x,y,GC_a,v,GC_b,GC_c\n0,0,1,9,5,5\n1,0,2,9,5,\n2,0,3,9,5,5\n", R"({"vars":["zz"]})",
       {{"a", "2.000", "2.000", "1.000", "3.000"}, {"b", "5.000", "5.000", "5.000", "5.000"},
        {"c", "5.000", "5.000", "5.000", "5.000"}},
       "High GC marks locations that differ from their neighbourhood. Mean GC is 2.000 for a, 5.000 for b and 5.000 "
       "for c, each on its variable’s own 0\u20131 scale."},
      // Equal means; a column without numbers stays in the table, in the order given.
      {"x,y,GC_a,GC_b,GC_c\n0,0,1,2,\n1,0,2,1,\n", R"({"vars":["c","a","b"]})",
       {{"c", "\u2013", "\u2013", "\u2013", "\u2013"}, {"a", "1.500", "1.500", "1.000", "2.000"},
        {"b", "1.500", "1.500", "1.000", "2.000"}},
       "High GC marks locations that differ from their neighbourhood. Mean GC is 1.500 for every variable."},
      // Means that print alike are one mean, not a list of equal figures.
      {"x,y,GC_a,GC_b\n0,0,0.4121,0.41249\n", R"({"vars":["a","b"]})",
       {{"a", "0.412", "0.412", "0.412", "0.412"}, {"b", "0.412", "0.412", "0.412", "0.412"}},
       "High GC marks locations that differ from their neighbourhood. Mean GC is 0.412 for every variable."},
  };
  for (const auto& c : cases) {
    const auto r = build(c.csv, c.params);
    const auto b = blocksOf(r);
    ASSERT_EQ(b.tables.size(), 1u) << c.csv;
    EXPECT_EQ(b.tables[0]->rows, c.rows) << c.csv;
    ASSERT_EQ(b.bullets.size(), 2u);
    EXPECT_EQ(b.bullets[0], c.bullet);
  }
  const auto noK = build("x,y,GC_a\n0,0,1\n", "{}");
  EXPECT_EQ(noK.steps[1], "Neighbours: k = \u2013 nearest neighbours of each point.");
  EXPECT_EQ(noK.title, "GC report");
  const auto withK = build("x,y,GC_a\n0,0,1\n", R"({"k":6})");
  EXPECT_EQ(withK.steps[1], "Neighbours: k = 6 nearest neighbours of each point.");
  const auto empty = build("x,y,GC_a\n0,0,\n", "{}");
  EXPECT_EQ(blocksOf(empty).bullets[0],
            "High GC marks locations that differ from their neighbourhood. No GC value could be computed.");

  EXPECT_EQ(errorOf([&] { build("x,y,v\n0,0,1\n", R"({"vars":["v"]})"); }), "The run wrote no GC field.");
  EXPECT_EQ(errorOf([&] { ReportBuilder::build(sources(manifest(tool("gc")), {folders.run("gc", {})})); }),
            "The run wrote no GC field.");
  EXPECT_EQ(errorOf([&] { ReportBuilder::build(sources(manifest(tool("gc")), {})); }),
            "“gc” has no finished run to report on. Run the tool first.");
}

// λ is called the lowest only below every other κ's lowest split, as the
// κ–RMSE panel marks it; within another κ's range the report says so.
TEST(GosReportTest, LambdaIsTheOptimumOnlyBelowEveryOtherKappasSplits) {
  RunFolders folders;
  const std::string accuracy = "model,kappa,mae,rmse,mae_reduction_pct,rmse_reduction_pct\nGOS,0.1,1,2,,\n";
  const std::string kappa = "kappa,cv_rmse,optimal\n0.05,2.1,FALSE\n0.1,2,TRUE\n0.5,2.6,FALSE\n";
  const std::string lowest = "The cross-validation RMSE is lowest at κ = 0.10 (2.000).";
  const struct {
    std::string repeats;  // kappa,repeat,rmse; empty: no table of repeats
    std::string bullet;
  } cases[] = {
      {"", lowest},
      {"0.05,1,2.05\n0.05,2,2.15\n0.1,1,1.5\n0.1,2,2.5\n0.5,1,2.2\n0.5,2,3\n", lowest},
      // κ = 0.05's lowest split lies below λ's mean.
      {"0.05,1,1.9\n0.05,2,2.3\n0.1,1,1.95\n0.1,2,2.05\n0.5,1,2.2\n0.5,2,3\n",
       "The mean cross-validation RMSE is lowest at κ = 0.10 (2.000), but within the range of the splits at κ = "
       "0.05 (lowest 1.900): no κ stands out as the optimum; the prediction uses κ = 0.10."},
      // Two reach it: each is named, with its lowest split.
      {"0.05,1,1.9\n0.05,2,2.3\n0.1,1,1.95\n0.1,2,2.05\n0.5,1,1.7\n0.5,2,3.5\n",
       "The mean cross-validation RMSE is lowest at κ = 0.10 (2.000), but within the range of the splits at each of 2 "
       "other values of κ, κ = 0.05 (lowest 1.900) and κ = 0.50 (lowest 1.700): no κ stands out as the optimum; the "
       "prediction uses κ = 0.10."},
      // A split equal to λ's mean reaches it.
      {"0.05,1,2\n0.05,2,2.2\n0.1,1,1.95\n0.1,2,2.05\n0.5,1,2.2\n0.5,2,3\n",
       "The mean cross-validation RMSE is lowest at κ = 0.10 (2.000), but within the range of the splits at κ = "
       "0.05 (lowest 2.000): no κ stands out as the optimum; the prediction uses κ = 0.10."},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> tables = {{"accuracy", accuracy}, {"kappa_rmse", kappa}};
    if (!c.repeats.empty()) tables["kappa_rmse_repeats"] = "kappa,repeat,rmse\n" + c.repeats;
    const auto report = ReportBuilder::build(sources(manifest(tool("gos")), {folders.run("gos", tables, "", "{}")}));
    const auto b = blocksOf(report);
    ASSERT_FALSE(b.bullets.empty());
    EXPECT_EQ(b.bullets.front(), c.bullet) << c.repeats;
  }
}

// A baseline whose RMSE lies within the range of λ's own splits is no
// reduction, whatever the percentage (κ = 1 on noise: 0.6 % against the
// regression, the splits spanning 0.95 to 1.06).
TEST(GosReportTest, NoReductionWithinTheSpreadOfLambdasSplits) {
  RunFolders folders;
  const std::string accuracy = "model,kappa,mae,rmse,mae_reduction_pct,rmse_reduction_pct\n"
                               "GOS,1,0.8,1.002,,\nBCS,1,0.8,1.002,0,0\nMLR,,0.81,1.008,0.5,0.6\n";
  const auto blocks = [&](const std::string& repeats) {
    return blocksOf(ReportBuilder::build(sources(
        manifest(tool("gos")),
        {folders.run("gos", {{"accuracy", accuracy}, {"kappa_rmse_repeats", "kappa,repeat,rmse\n" + repeats}}, "",
                     "{}")})));
  };
  const auto bullets = [&](const std::string& repeats) { return blocks(repeats).bullets; };
  const auto wide = bullets("0.2,1,0.9\n1,1,0.95\n1,2,1.06\n");
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(wide.front(), "GOS gives the same RMSE as BCS and differs from linear regression by 0.6% of RMSE, "
                          "within the spread of its own splits.");
  for (const auto& b : wide) EXPECT_EQ(b.find("reduc"), std::string::npos) << b;
  // The range the table's "within the spread of the splits" rests on is
  // printed beside it.
  const std::string range = "GOS’s RMSE over its splits at κ = 1.00 ranges from 0.950 to 1.060. A reduction no "
                            "larger than that range, taken in percent of the baseline’s own error, is within the "
                            "spread of the splits: the splits alone could give it.";
  const auto wideNotes = blocks("0.2,1,0.9\n1,1,0.95\n1,2,1.06\n").notes;
  EXPECT_NE(std::find(wideNotes.begin(), wideNotes.end(), range), wideNotes.end());
  // Splits narrower than the difference keep the reduction, and need no range.
  EXPECT_EQ(bullets("1,1,1.001\n1,2,1.003\n").front(),
            "GOS gives the same RMSE as BCS and reduces it by 0.6% against linear regression.");
  for (const auto& note : blocks("1,1,1.001\n1,2,1.003\n").notes)
    EXPECT_EQ(note.find("ranges from"), std::string::npos) << note;
}

// A baseline outside the range of κ's own splits is still no reduction where
// the gap is smaller than that range: GOS's splits span 4.0% of the
// regression's RMSE, and a gap of 3.0% is one the splits alone give. The MAE
// cell, whose errors both print 0.800, says no change.
TEST(GosReportTest, AReductionSmallerThanTheSplitsRangeIsNoReductionInEveryCell) {
  RunFolders folders;
  const std::string accuracy = "model,kappa,mae,rmse,mae_reduction_pct,rmse_reduction_pct\n"
                               "GOS,0.5,0.8,0.97,,\nMLR,,0.7997,1,-0.04,3\n";
  const auto report = [&](const std::string& repeats) {
    return ReportBuilder::build(sources(
        manifest(tool("gos")),
        {folders.run("gos", {{"accuracy", accuracy}, {"kappa_rmse_repeats", "kappa,repeat,rmse\n" + repeats}}, "",
                     "{}")}));
  };
  const Report wideReport = report("0.5,1,0.95\n0.5,2,0.99\n");
  const auto wide = blocksOf(wideReport);
  ASSERT_FALSE(wide.bullets.empty());
  EXPECT_EQ(wide.bullets.front(),
            "GOS differs from linear regression by 3.0% of RMSE, within the spread of its own splits.");
  for (const auto& b : wide.bullets) EXPECT_EQ(b.find("reduc"), std::string::npos) << b;
  ASSERT_EQ(wide.tables.size(), 1u);
  ASSERT_EQ(wide.tables[0]->rows.size(), 2u);
  EXPECT_EQ(wide.tables[0]->rows[1][4], "no change");
  EXPECT_EQ(wide.tables[0]->rows[1][5], "3.0, within the spread of the splits");
  // Splits spanning less than the gap keep the reduction, in the cell and the sentence.
  const Report narrowReport = report("0.5,1,0.96\n0.5,2,0.98\n");
  const auto narrow = blocksOf(narrowReport);
  EXPECT_EQ(narrow.bullets.front(), "GOS reduces RMSE by 3.0% against linear regression.");
  EXPECT_EQ(narrow.tables[0]->rows[1][5], "3.0");
}

// GOS near κ = 1 is nearly BCS: errors of 0.4116 and 0.4124 both print
// 0.412, and the 0.2 % between them was printed in the table and said as a
// reduction. Errors that print alike are no change in every cell and
// sentence; those that print apart keep their figures.
TEST(GosReportTest, ErrorsThatPrintAlikeAreNoChangeInTheTableAndTheSentence) {
  RunFolders folders;
  const std::string accuracy = "model,kappa,mae,rmse,mae_reduction_pct,rmse_reduction_pct\n"
                               "GOS,0.95,0.3101,0.4116,,\nBCS,,0.3104,0.4124,0.1,0.19\nMLR,,0.3265,0.4337,5,5.1\n";
  // The blocks point into the report: it outlives them.
  const Report report = ReportBuilder::build(sources(
      manifest(tool("gos")),
      {folders.run("gos", {{"accuracy", accuracy}, {"kappa_rmse_repeats", "kappa,repeat,rmse\n0.95,1,0.41\n0.95,2,0.413\n"}},
                   "", "{}")}));
  const auto b = blocksOf(report);
  ASSERT_FALSE(b.bullets.empty());
  EXPECT_EQ(b.bullets.front(), "GOS gives the same RMSE as BCS and reduces it by 5.1% against linear regression.");
  ASSERT_EQ(b.tables.size(), 1u);
  ASSERT_EQ(b.tables[0]->rows.size(), 3u);
  EXPECT_EQ(b.tables[0]->rows[1], (std::vector<std::string>{"BCS", "\u2013", "0.310", "0.412", "no change", "no change"}));
  EXPECT_EQ(b.tables[0]->rows[2], (std::vector<std::string>{"MLR", "\u2013", "0.327", "0.434", "5.0", "5.1"}));
  for (const auto& bullet : b.bullets) EXPECT_EQ(bullet.find("0.2%"), std::string::npos) << bullet;
}

// Where every model fits exactly, the largest error of the table is rounding
// too: beside it the others printed their last bits ("0.00000000000000189").
// The run's response spread tells them exact; without it the table's own
// errors are all the scale there is.
TEST(GosReportTest, ErrorsAllAtTheNoiseFloorOfTheResponsePrintAsExactFits) {
  RunFolders folders;
  const std::string accuracy = "model,kappa,mae,rmse,mae_reduction_pct,rmse_reduction_pct\n"
                               "GOS,0.1,1.6e-15,1.89e-15,,\nBCS,,1.2e-15,1.5e-15,NA,NA\nMLR,,2.1e-16,3.1e-16,NA,NA\n";
  const struct {
    const char* name;
    std::string summary;  // empty: a run that wrote none
    std::vector<std::string> gos, mlr;
  } cases[] = {
      {"the response's spread of 0.42", "mode,y_sd\nholdout,0.42\n",
       {"GOS", "0.10", "0.000", "0.000", "\u2013", "\u2013"}, {"MLR", "\u2013", "0.000", "0.000", "\u2013", "\u2013"}},
      {"a response of a spread as small as its errors", "mode,y_sd\nholdout,3e-15\n",
       {"GOS", "0.10", "0.00000000000000160", "0.00000000000000189", "\u2013", "\u2013"},
       {"MLR", "\u2013", "0.000000000000000210", "0.000000000000000310", "\u2013", "\u2013"}},
      {"no spread recorded", "", {"GOS", "0.10", "0.00000000000000160", "0.00000000000000189", "\u2013", "\u2013"},
       {"MLR", "\u2013", "0.000000000000000210", "0.000000000000000310", "\u2013", "\u2013"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> tables = {{"accuracy", accuracy}};
    if (!c.summary.empty()) tables["summary"] = c.summary;
    const auto report = ReportBuilder::build(sources(manifest(tool("gos")), {folders.run("gos", tables, "", "{}")}));
    const auto b = blocksOf(report);
    ASSERT_EQ(b.tables.size(), 1u);
    ASSERT_EQ(b.tables[0]->rows.size(), 3u);
    EXPECT_EQ(b.tables[0]->rows[0], c.gos);
    EXPECT_EQ(b.tables[0]->rows[2], c.mlr);
  }
}

TEST(GosReportTest, BaselinesKappaAndResponse) {
  RunFolders folders;
  const auto build = [&](const std::string& accuracy, const std::string& kappa, const std::string& params) {
    std::map<std::string, std::string> tables = {{"accuracy", accuracy}};
    if (!kappa.empty()) tables["kappa_rmse"] = kappa;
    return ReportBuilder::build(sources(manifest(tool("gos")), {folders.run("gos", tables, "", params)}));
  };
  const std::string head = "model,kappa,mae,rmse,mae_reduction_pct,rmse_reduction_pct\n";
  const struct {
    std::string rows;
    const char* bullet;  // empty: no baseline bullet
    bool reduced = true;  // GOS lowered some baseline's RMSE
  } cases[] = {
      {"GOS,0.1,1,2,,\nBCS,,1.111,2.273,10,12\nMLR,,1.031,2.105,3,5\n",
       "GOS reduces RMSE by 12.0% against BCS and 5.0% against linear regression."},
      {"GOS,0.1,1,2,,\nBCS,,1.111,1.942,10,-3\nMLR,,1.031,2.083,3,4\n",
       "GOS increases RMSE by 3.0% against BCS and reduces it by 4.0% against linear regression."},
      // Nothing reduced: no sentence about how the reductions were measured.
      {"GOS,0.1,1,2,,\nBCS,,1.111,1.942,10,-3\nMLR,,1.031,1.923,3,-4\n",
       "GOS increases RMSE by 3.0% against BCS and 4.0% against linear regression.", false},
      // A change that rounds to 0.0 % is no change.
      {"GOS,0.1,1,2,,\nBCS,,1.111,2,10,0\nMLR,,1.031,1.980,3,-1\n",
       "GOS gives the same RMSE as BCS and increases it by 1.0% against linear regression.", false},
      {"GOS,0.1,1,2,,\nBCS,,1.111,2.083,10,4\nMLR,,1.031,1.9992,3,-0.04\n",
       "GOS reduces RMSE by 4.0% against BCS and gives the same RMSE as linear regression."},
      {"GOS,0.1,1,2,,\nBCS,,1.111,2.00098,10,0.049\nMLR,,1.031,1.9998,3,-0.01\n",
       "GOS gives the same RMSE as BCS and linear regression.", false},
      // Errors that print alike are no change, whatever the percentage
      // between them prints as (0.4116 against 0.4124: 0.2 %).
      {"GOS,0.1,1,0.4116,,\nBCS,,1.111,0.4124,10,0.19\nMLR,,1.031,0.4337,3,5.1\n",
       "GOS gives the same RMSE as BCS and reduces it by 5.1% against linear regression."},
      // Without GOS's own error there is nothing to compare a baseline's with.
      {"BCS,,1.111,2.273,10,12\n", ""},
      {"GOS,0.1,1,2,,\nMLR,,1.031,2.105,3,5\n", "GOS reduces RMSE by 5.0% against linear regression."},
      {"GOS,0.1,1,2,,\nBCS,,1,2,3,\n", ""},
      // A baseline that fits exactly leaves no base for a percentage: said in words.
      {"GOS,0.1,1,2,,\nBCS,,1,2.4,10,16.7\nMLR,,0,0,-Inf,-Inf\n",
       "GOS reduces RMSE by 16.7% against BCS and cannot be compared in percent with linear regression, whose "
       "RMSE is zero or at the level of rounding (an exact fit)."},
      {"GOS,0.1,1,2,,\nBCS,,1,2.4,10,16.7\nMLR,,1.1e-13,1.4e-13,-909090909090.9,-1427717.4\n",
       "GOS reduces RMSE by 16.7% against BCS and cannot be compared in percent with linear regression, whose "
       "RMSE is zero or at the level of rounding (an exact fit)."},
      {"GOS,0.1,1,2,,\nMLR,,1.1e-13,1.4e-13,-909090909090.9,-1427717.4\n",
       "GOS cannot be compared in percent with linear regression, whose RMSE is zero or at the level of rounding "
       "(an exact fit).", false},
      {"GOS,0.1,1,2,,\nMLR,,0,0,-Inf,-Inf\nBCS,,1,1.6,-10,-25\n",
       "GOS increases RMSE by 25.0% against BCS and cannot be compared in percent with linear regression, whose "
       "RMSE is zero or at the level of rounding (an exact fit).", false},
      // A small error that is no rounding keeps its percentage.
      {"GOS,0.1,1,2,,\nMLR,,0.4,0.5,-150,-300\n",
       "GOS increases RMSE by 300.0% against linear regression.", false},
  };
  for (const auto& c : cases) {
    const auto b = blocksOf(build(head + c.rows, "", "{}"));
    std::vector<std::string> expected;
    if (*c.bullet) expected.push_back(c.bullet);
    if (*c.bullet && c.reduced) {
      expected.push_back("These reductions are measured on the same splits that chose κ, which flatters GOS: the "
                         "choice and the measure share their luck, so fresh splits give a fairer measure of the gain.");
    }
    expected.push_back("The uncertainty map shows where the samples are least similar to the location predicted.");
    EXPECT_EQ(b.bullets, expected) << c.rows;
  }

  // The table gives no percentage against a zero or rounding-level error either.
  const struct {
    std::string mlr;
    std::vector<std::string> cells;
  } exact[] = {
      {"MLR,,0,0,-Inf,-Inf\n", {"MLR", "\u2013", "0.000", "0.000", "\u2013", "\u2013"}},
      // An exact fit's error beside GOS's is the nought it is, not the last
      // bits of its rounding at twenty decimals.
      {"MLR,,1.1e-13,1.4e-13,-909090909090.9,-1427717.4\n", {"MLR", "\u2013", "0.000", "0.000", "\u2013", "\u2013"}},
      {"MLR,,1.1e-13,0.5,-909090909090.9,-300\n", {"MLR", "\u2013", "0.000", "0.500", "\u2013", "-300.0"}},
      // A small error that is no exact fit keeps three significant digits.
      {"MLR,,2.84e-8,0.5,-99.9,-300\n", {"MLR", "\u2013", "0.0000000284", "0.500", "-99.9", "-300.0"}},
      {"MLR,,0.4,0.5,-150,-300\n", {"MLR", "\u2013", "0.400", "0.500", "-150.0", "-300.0"}},
  };
  for (const auto& c : exact) {
    const auto report = build(head + "GOS,0.1,1,2,,\n" + c.mlr, "", "{}");
    const auto b = blocksOf(report);
    ASSERT_EQ(b.tables.size(), 1u);
    ASSERT_EQ(b.tables[0]->rows.size(), 2u);
    EXPECT_EQ(b.tables[0]->rows[1], c.cells) << c.mlr;
  }

  const auto r = build(head + "GOS,0.14,1.23456,2.5,,\nBCS,,1.372,2.843,10.04,12.06\n",
                       "optimal,kappa,cv_rmse\ntrue,0.05,9\nFALSE,0.1,2\nTRUE,0.25,1.5\nTRUE,0.5,1.4\n",
                       R"({"y":"zinc","dolog":true,"kappas":[0.1,0.5,1],"zeta":1e-05,"nrepeat":10,"x":["dist","soil"]})");
  const auto b = blocksOf(r);
  ASSERT_EQ(b.tables.size(), 1u);
  EXPECT_EQ(b.tables[0]->rows[0], (std::vector<std::string>{"GOS", "0.14", "1.235", "2.500", "\u2013", "\u2013"}));
  EXPECT_EQ(b.tables[0]->rows[1], (std::vector<std::string>{"BCS", "\u2013", "1.372", "2.843", "10.0", "12.1"}));
  EXPECT_EQ(b.bullets.front(), "The cross-validation RMSE is lowest at κ = 0.25 (1.500).");
  EXPECT_EQ(r.steps[2], "κ and validation: candidates 0.1, 0.5, 1; 10 repeats of a training split of \u2013; ζ = 1e-05.");
  EXPECT_EQ(r.info[2], (std::pair<std::string, std::string>{"Response (y)", "zinc (log)"}));
  EXPECT_EQ(r.info[3], (std::pair<std::string, std::string>{"Covariates", "dist, soil"}));
  EXPECT_EQ(r.info.size(), 4u);  // no seed row and no data without inputs

  const auto plain = build(head + "GOS,0.1,1,2,,\n", "optimal,kappa,cv_rmse\ntrue,0.1,1\n", R"({"y":"zinc","dolog":false})");
  EXPECT_EQ(plain.info[2].second, "zinc");
  EXPECT_EQ(blocksOf(plain).bullets.size(), 1u);  // "true" does not mark the optimum

  EXPECT_EQ(errorOf([&] { build(head, "", "{}"); }), "The run wrote no accuracy table, or one without rows.");
  EXPECT_EQ(errorOf([&] { ReportBuilder::build(sources(manifest(tool("gos")), {})); }),
            "“gos” has no finished run to report on. Run the tool first.");
}

// The Boston trial's figures: MEDV's θ₂ of 1.00045 prints 1.000 and is not
// said to be above 1, though its residual Moran's I is here made
// significantly negative; at 1.0123 it is. Its residual I of −0.00025 prints
// without a sign, and a model whose θ₃ reads below its θ₂ is named so.
TEST(DsiReportTest, AClaimOnAPrintedThetaHoldsAtItsDigits) {
  RunFolders folders;
  const std::string head = "model,theta_min,theta_probable,theta_max,R2,RMSE,MAE\n";
  const auto build = [&](const std::string& medvTheta2) {
    const std::string dsi = "model,delta0_moran,deltar_moran,moran_p_data,moran_p_resid,delta0_q,deltar_q,"
                            "eta_autocorrelation,eta_heterogeneity\n"
                            "MEDV,0.548,-0.00025,0.0001,0.9999,0.743,0.003," + medvTheta2 + ",0.99584\n"
                            "LSTAT,0.548,0.604,0.0001,0.0001,0.743,0.696,-0.102,0.062\n";
    return ReportBuilder::build(sources(manifest(tool("dsi")),
                                        {folders.run("dsi",
                                                     {{"accuracy", head + "MEDV,0.99584," + medvTheta2 +
                                                                       ",1.0000019,0.997,0.507,0.052\n"
                                                                       "LSTAT,-0.102,0.062,-0.033,-2.916,18.153,14.534\n"},
                                                      {"dsi", dsi}},
                                                     "", "{}")}));
  };
  for (const std::string theta2 : {"1.00045", "1.0123"}) {
    SCOPED_TRACE(theta2);
    const Report report = build(theta2);
    const auto b = blocksOf(report);
    ASSERT_FALSE(b.notes.empty());
    // At 1.0123 MEDV's θ₃ (1.000) reads below its θ₂ too.
    const std::string named = theta2 == "1.0123" ? "MEDV and LSTAT" : "LSTAT";
    EXPECT_NE(b.notes[0].find(" For " + named + ", θ₃ lies below θ₂"), std::string::npos) << b.notes[0];
    const bool overshoots = std::any_of(b.bullets.begin(), b.bullets.end(),
                                        [](const std::string& t) { return t.rfind("MEDV overshoots", 0) == 0; });
    EXPECT_EQ(overshoots, theta2 == "1.0123");
    ASSERT_EQ(b.tables.size(), 2u);
    EXPECT_EQ(b.tables[1]->rows[0][2], "0.000");
  }
}

// A new user's Boston run: q3, q4 and q1 lead q2 by R² (0.642 each against
// 0.253), and the report said they "have R² that three decimals do not tell
// apart" without saying they are the highest.
// A new user's three models whose θ₃ differ in the seventh digit (0.98495510,
// 0.98495485, 0.98495522): the report said "All the models remove the same
// share of spatial structure (θ₃ = 0.985)" where the R² sentence beside it
// says values printed alike only may be the same. Only values within
// rounding of each other are said to be one share.
TEST(DsiReportTest, ThetasAreOneShareOnlyWithinRoundingAndMayBeOneWhereTheyPrintAlike) {
  RunFolders folders;
  const std::string head = "model,theta_min,theta_probable,theta_max,R2,RMSE,MAE\n";
  const auto ulps = [](double x, int n) {
    for (; n > 0; --n) x = std::nextafter(x, 2.0);
    return x;
  };
  const auto text = [](double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string(buf);
  };
  const std::string mayBe =
      ": a printed value may be off by up to half a unit of its last decimal, so values printed alike or one unit "
      "apart may be the same.";
  struct Case {
    const char* what;
    std::vector<double> theta;
    // θ₂ of the first model: above 1 its θ₃ is no share removed.
    double theta2;
    std::string said;
  };
  const Case cases[] = {
      {"apart in the seventh digit", {0.98495510, 0.98495485, 0.98495522}, 0.9,
       "All the models remove shares of spatial structure that three decimals do not tell apart (θ₃ = 0.985)" + mayBe},
      {"exactly equal", {0.98495510, 0.98495510, 0.98495510}, 0.9,
       "All the models remove the same share of spatial structure (θ₃ = 0.985)."},
      {"a few ulps apart", {0.98495510, ulps(0.98495510, 3), ulps(0.98495510, 7)}, 0.9,
       "All the models remove the same share of spatial structure (θ₃ = 0.985)."},
      {"1e-12 apart", {0.98495510, 0.98495510 + 1e-12, 0.98495510 - 1e-12}, 0.9,
       "All the models remove shares of spatial structure that three decimals do not tell apart (θ₃ = 0.985)" + mayBe},
      {"far apart", {0.9, 0.5, 0.2}, 0.9, "a removes the most spatial structure (θ₃ = 0.900); c the least (0.200)."},
      {"no share, in the seventh digit", {0.98495510, 0.98495485, 0.98495522}, 1.2,
       "All the models have θ₃ that three decimals do not tell apart (0.985)" + mayBe},
      {"no share, exactly equal", {0.98495510, 0.98495510, 0.98495510}, 1.2, "All the models have the same θ₃ (0.985)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string accuracy = head + "a,0.85," + text(c.theta2) + "," + text(c.theta[0]) + ",0.7,1,1\n" +
                                 "b,0.85,0.9," + text(c.theta[1]) + ",0.8,1,1\n" + "c,0.85,0.9," + text(c.theta[2]) +
                                 ",0.6,1,1\n";
    const auto b = blocksOf(ReportBuilder::build(
        sources(manifest(tool("dsi")), {folders.run("dsi", {{"accuracy", accuracy}}, "", "{}")})));
    ASSERT_FALSE(b.bullets.empty());
    EXPECT_EQ(b.bullets[0], c.said);
  }
}

// θ₃ and R² that both print alike: each sentence says its figures are not
// told apart, and the reason (a printed value may lie half a unit from its
// digits) is given once, by the first; the trial's report ended both with it.
TEST(DsiReportTest, ThetasAndRSquaredThatPrintAlikeGiveTheReasonOnce) {
  RunFolders folders;
  const std::string accuracy = "model,theta_min,theta_probable,theta_max,R2,RMSE,MAE\n"
                               "a,0.85,0.9,0.98495510,0.7123400,1,1\n"
                               "b,0.85,0.9,0.98495485,0.7123401,1,1\n"
                               "c,0.85,0.9,0.98495522,0.7123399,1,1\n";
  const auto b = blocksOf(
      ReportBuilder::build(sources(manifest(tool("dsi")), {folders.run("dsi", {{"accuracy", accuracy}}, "", "{}")})));
  EXPECT_EQ(b.bullets, (std::vector<std::string>{
                           "All the models remove shares of spatial structure that three decimals do not tell apart "
                           "(θ₃ = 0.985): a printed value may be off by up to half a unit of its last decimal, so "
                           "values printed alike or one unit apart may be the same.",
                           "a, b and c have R² that three decimals do not tell apart (0.712)."}));
}

TEST(DsiReportTest, TopR2ThatPrintsAlikeIsSaidToBeTheHighest) {
  RunFolders folders;
  const std::string accuracy =
      "model,n,R2,RMSE,MAE,theta_min,theta_probable,theta_max,R2_paired_p,other_kind,theta_rank\n"
      "q2,506,0.25334242147683206,7.9264144512736454,6.1782351778656119,0.66457313449164857,0.8595579822285353,0.95289197419324945,1.832741650658661e-20,0,1\n"
      "q3,506,0.64243408390728862,5.4852205586535074,3.9210276679841902,0.23400208505238748,0.74901284816670777,0.80774436501705837,0.25273868404177496,0,2\n"
      "q4,506,0.64245360267518647,5.4850708433097273,3.920942687747035,0.234027063957714,0.74899874358744556,0.80773983067537303,NA,0,2\n"
      "q1,506,0.64183722729266024,5.4897966730888772,3.9035395256916998,0.22818030193350081,0.7357700561321997,0.79606212450382641,0.69650424693543267,0,4\n";
  const std::string dsi =
      "model,delta0_moran,deltar_moran,moran_p_data,moran_p_resid,delta0_q,deltar_q,eta_autocorrelation,eta_heterogeneity,theta_min,theta_probable,theta_max\n"
      "q2,0.56098352159457165,0.1881689442503037,4.6668993534696784e-163,2.2720639332668077e-20,0.79198482353699595,0.11122794666191316,0.66457313449164857,0.8595579822285353,0.66457313449164857,0.8595579822285353,0.95289197419324945\n"
      "q3,0.56098352159457165,0.42971220786141084,4.6668993534696784e-163,2.7559860000740802e-97,0.79198482353699595,0.19877801515474314,0.23400208505238748,0.74901284816670777,0.23400208505238748,0.74901284816670777,0.80774436501705837\n"
      "q4,0.56098352159457165,0.42969819510713519,4.6668993534696784e-163,2.7956282987809657e-97,0.79198482353699595,0.19878918576746119,0.234027063957714,0.74899874358744556,0.234027063957714,0.74899874358744556,0.80773983067537303\n"
      "q1,0.56098352159457165,0.43297813225740373,4.6668993534696784e-163,1.001332023175011e-98,0.79198482353699595,0.20926610546733015,0.22818030193350081,0.7357700561321997,0.22818030193350081,0.7357700561321997,0.79606212450382641\n";
  const auto bullets =
      blocksOf(ReportBuilder::build(sources(manifest(tool("dsi")), {folders.run("dsi", {{"accuracy", accuracy}, {"dsi", dsi}}, "", "{}")})))
          .bullets;
  const auto said = std::find_if(bullets.begin(), bullets.end(), [](const std::string& b) { return b.find("three decimals") != std::string::npos; });
  ASSERT_NE(said, bullets.end()) << ::testing::PrintToString(bullets);
  EXPECT_EQ(*said, "The highest R² values, 0.642 for each of q3, q4 and q1, are not told apart by three decimals: a printed "
                   "value may be off by up to half a unit of its last decimal, so values printed alike or one unit apart "
                   "may be the same.");
}

TEST(DsiReportTest, RankingBulletsModelsAndDecomposition) {
  RunFolders folders;
  const std::string head = "model,theta_min,theta_probable,theta_max,R2,RMSE,MAE\n";
  const std::string seed = R"([{"id":"seed","type":"seed","label":{"en":"Seed"}}])";
  const auto build = [&](const std::map<std::string, std::string>& tables, const std::string& params) {
    return ReportBuilder::build(sources(manifest(tool("dsi", seed)), {folders.run("dsi", tables, "", params)}));
  };

  const auto one = build({{"accuracy", head + "rf,0.1,0.2,0.3,0.8,1,2\n"}}, "{}");
  auto b = blocksOf(one);
  EXPECT_EQ(b.bullets, std::vector<std::string>{"rf is the only model (θ₃ = 0.300, R² = 0.800)."});
  // No decomposition table at all: only the note on what the θ columns hold.
  ASSERT_EQ(b.notes.size(), 1u);
  EXPECT_EQ(b.notes[0].rfind("θ₁, θ₂ and θ₃ are the run’s columns theta_min, theta_probable and theta_max", 0), 0u);
  EXPECT_EQ(one.steps[3], "Neighbours: k = \u2013 nearest neighbours, with distances as chosen.");
  // θ₃ combines the two shares; with one negative or above 1 it can be below
  // θ₂ or above 1, so the method does not call it the largest.
  ASSERT_EQ(one.method.size(), 1u);
  EXPECT_NE(one.method[0].find("θ₃ = 1 − (1 − η₁)(1 − η₂)"), std::string::npos) << one.method[0];
  EXPECT_NE(one.method[0].find("it can fall below θ₂ or rise above 1"), std::string::npos) << one.method[0];
  EXPECT_EQ(one.method[0].find("largest"), std::string::npos) << one.method[0];

  const auto tie = build({{"accuracy", head + "a,0,0,0.5,0.7,1,1\nb,0,0,0.5,0.8,1,1\n"},
                          {"delta_eta", "model,delta0_moran\n"},
                          {"dsi", "model,delta0_moran\na,1\n"}},
                         R"({"k":"6","distance":"greatcircle"})");
  b = blocksOf(tie);
  EXPECT_EQ(b.bullets, (std::vector<std::string>{"All the models remove the same share of spatial structure (θ₃ = 0.500).",
                                                 "b has the highest R² (0.800) and ranks 2 of 2 by θ₃."}));
  ASSERT_EQ(b.tables.size(), 1u);  // delta_eta without rows: no table, but its note
  EXPECT_EQ(b.notes.size(), 2u);
  EXPECT_EQ(tie.steps[3], "Neighbours: k = \u2013 nearest neighbours, with great-circle distances.");

  const auto four = build({{"accuracy", head + "m1,0,0,0.9,0.1,1,1\nm2,0,0,0.9,0.2,1,1\nm3,0,0,0.5,0.9,1,1\n"
                                               "m4,0,0,0.1,0.3,1,1\n"},
                           {"dsi", "model,delta0_moran,deltar_moran,delta0_q,deltar_q,eta_autocorrelation,"
                                   "eta_heterogeneity\nm1,0.1,0.2,0.3,0.4,0.5,0.6\n"},
                           {"summary", "strata_method\nkmeans\n"}},
                          R"({"k":6,"distance":"albers3577","seed":42,"models":["res_m4","m3","x_m2","m1"],
                              "predictors":["dist","om"],"model_input":"predictions","y":"zinc"})");
  b = blocksOf(four);
  EXPECT_EQ(b.bullets, (std::vector<std::string>{
                           "m1 and m2 remove the most spatial structure (θ₃ = 0.900); m4 the least (0.100).",
                           "m3 has the highest R² (0.900) and ranks 3 of 4 by θ₃."}));
  ASSERT_EQ(b.tables.size(), 2u);
  EXPECT_EQ(b.tables[0]->rows[2][0], "m3");
  EXPECT_EQ(b.tables[1]->rows[0], (std::vector<std::string>{"m1", "0.100", "0.200", "0.300", "0.400", "0.500", "0.600"}));
  EXPECT_EQ(b.notes.size(), 2u);
  EXPECT_EQ(four.info.back(), (std::pair<std::string, std::string>{"Random seed", "Seed = 42"}));
  EXPECT_EQ(four.info[3], (std::pair<std::string, std::string>{"Models", "m4, m3, m2, m1"}));
  EXPECT_EQ(four.steps[0], "Data: choose the response and the prediction of each model.");
  EXPECT_EQ(four.steps[2], "Strata: build strata from the predictors with a regression tree.");
  EXPECT_EQ(four.steps[3], "Neighbours: k = 6 nearest neighbours, with distances in EPSG:3577 (Australian Albers).");

  // One removing model; two models tied on R²; a model list with an entry that matches nothing.
  const auto two = build({{"accuracy", head + "a,0,0,0.9,0.5,1,1\nb,0,0,0.2,0.5,1,1\n"}},
                         R"({"models":["b","zz"],"seed":1})");
  b = blocksOf(two);
  EXPECT_EQ(b.bullets, (std::vector<std::string>{
                           "a removes the most spatial structure (θ₃ = 0.900); b the least (0.200).",
                           "a and b have the highest R² (0.500): accuracy does not tell them apart."}));
  EXPECT_EQ(two.info[2], (std::pair<std::string, std::string>{"Models", "a, b"}));
  EXPECT_EQ(two.steps[2], "Strata: build strata by k-means clustering of the coordinates.");

  // The strata the run made, against the number asked for.
  struct Strata {
    std::string summary;
    std::string params;
    std::optional<std::string> shown;
  };
  const std::vector<Strata> strata = {
      {"strata_method,n_strata\ntree,11\n", R"({"n_strata":12})", "11 of the 12 asked for"},
      {"strata_method,n_strata\nkmeans,4\n", R"({"n_strata":4})", "4"},
      {"strata_method,n_strata\ntree,4\n", "{}", "4"},
      {"strata_method,n_strata\ntree,NA\n", R"({"n_strata":12})", std::nullopt},
      {"strata_method\nkmeans\n", R"({"n_strata":12})", std::nullopt},
  };
  for (const auto& c : strata) {
    SCOPED_TRACE(c.summary);
    const auto r = build({{"accuracy", head + "a,0,0,0.9,0.5,1,1\n"}, {"summary", c.summary}}, c.params);
    const auto row = std::find_if(r.info.begin(), r.info.end(), [](const auto& x) { return x.first == "Strata"; });
    EXPECT_EQ(row == r.info.end() ? std::nullopt : std::optional<std::string>(row->second), c.shown);
  }

  EXPECT_EQ(errorOf([&] { build({{"accuracy", head}}, "{}"); }), "The run wrote no accuracy table, or one without rows.");
  EXPECT_EQ(errorOf([&] { ReportBuilder::build(sources(manifest(tool("dsi")), {})); }),
            "“dsi” has no finished run to report on. Run the tool first.");
}

}  // namespace
}  // namespace kestrow::report
