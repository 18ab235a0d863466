#include "gos/runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/error_testing.h"
#include "core/number_text.h"
#include "gos/run_test_tables.h"
#include "gos/tables.h"
#include "stats/exp.h"
#include "stats/na.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;
using Progress = std::vector<std::pair<double, std::string>>;
using testing::column_named;
using testing::output_named;

// 40 samples with two covariates, y depending on both.
std::unique_ptr<io::LoadedTable> forty() {
  D y, a, b;
  for (int i = 0; i < 40; ++i) {
    a.push_back(i % 8);
    b.push_back((i * 3) % 7 + 0.5 * (i % 2));
    y.push_back(5 + a.back() - 0.5 * b.back() + 0.1 * (i % 3));
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_numeric_column("b", b));
  return testing::table_of(std::move(cols), "samples");
}

TEST(GosRunner, ProgressOfBothModes) {
  const auto samples = forty();
  const testing::Ran fast = testing::run(R"({"y":"y","x":["a","b"]})", {samples.get()}, 2, 0);
  EXPECT_EQ(fast.progress, (Progress{{0.02, "repeat 1"},
                                     {0.02 + 0.6 / 3, "repeat 2"},
                                     {0.02 + 2 * 0.6 / 3, "repeat 3"},
                                     {0.65, "accuracy"},
                                     {0.7, "prediction"},
                                     {1, ""}}));
  const testing::Ran ref = testing::run(R"({"y":"y","x":["a","b"]})", {samples.get()}, 1, 1);
  Progress expected;
  const char* const kappas[] = {"0.01", "0.03", "0.05", "0.08", "0.2", "1"};
  for (int j = 0; j < 6; ++j) expected.emplace_back(0.02 + j * 0.5 / 6, std::string("κ = ") + kappas[j]);
  expected.emplace_back(0.52, "accuracy");
  expected.emplace_back(0.72, "prediction");
  expected.emplace_back(1, "");
  EXPECT_EQ(ref.progress, expected);
}

TEST(GosRunner, HoldoutWithoutGrid) {
  const auto samples = forty();
  const testing::Ran r = testing::run(R"({"y":"y","x":["a","b"],"zeta":0.995})", {samples.get()}, 2, 0);
  ASSERT_EQ(r.result.outputs.size(), 5u);
  const Output& holdout = output_named(r.result, "holdout");
  EXPECT_EQ(holdout.kind, 1);
  EXPECT_EQ(holdout.target, "samples");
  EXPECT_EQ(holdout.columns.front().name, "gos_observed");
  const D& observed = column_named(holdout, "gos_observed").values;
  const D& pred = column_named(holdout, "gos_pred").values;
  ASSERT_EQ(pred.size(), 40u);
  int predicted = 0;
  for (size_t i = 0; i < 40; ++i) {
    if (r::is_na(pred[i])) {
      EXPECT_TRUE(r::is_na(observed[i]));
      EXPECT_TRUE(r::is_na(column_named(holdout, "uncertainty100").values[i]));
      continue;
    }
    ++predicted;
    EXPECT_EQ(observed[i], samples->columns()[0].values[i]);
  }
  EXPECT_EQ(predicted, 20);
  EXPECT_EQ(r.result.charts.size(), 1u);
  EXPECT_EQ(r.result.charts[0].id, "kappa_rmse_chart");
  const Output& summary = output_named(r.result, "summary");
  EXPECT_EQ(column_named(summary, "mode").strings[0], "holdout");
  EXPECT_EQ(column_named(summary, "n_train").codes[0], 20);
  EXPECT_EQ(column_named(summary, "n_predicted").codes[0], 20);
  EXPECT_EQ(column_named(summary, "n_grid_incomplete").codes[0], MORVEX_NA_INTEGER);
  EXPECT_EQ(column_named(summary, "uncertainty_field").strings[0], "uncertainty99.5");
  const std::string lambda = format_general(column_named(summary, "lambda").values[0], 7);
  EXPECT_EQ(r.logs.back().en, "GOS: κ = " + lambda + ", the κ of the lowest mean cross-validation RMSE; 20 held-out samples predicted (no grid given).");
  EXPECT_EQ(r.logs.back().zh, "GOS：κ = " + lambda + "（平均交叉验证 RMSE 最低的 κ）；已预测 20 个留出样本（未提供格网）。");
}

TEST(GosRunner, KappaListsAndSingleCandidate) {
  const auto samples = forty();
  // Two candidates: 1 is appended for the kernel, mean_rmse keeps two values.
  const testing::Ran two = testing::run(R"({"y":"y","x":["a","b"],"kappas":[0.2,0.05]})", {samples.get()});
  EXPECT_EQ(column_named(output_named(two.result, "kappa_rmse"), "kappa").values, (D{0.05, 0.2}));
  EXPECT_EQ(column_named(output_named(two.result, "kappa_rmse_repeats"), "rmse").values.size(), 6u);
  // The same in reference mode, where κ = 1 is a separate model: same numbers.
  const testing::Ran two_ref =
      testing::run(R"({"y":"y","x":["a","b"],"kappas":[0.2,0.05]})", {samples.get()}, 1, 1);
  EXPECT_EQ(column_named(output_named(two.result, "accuracy"), "rmse").values,
            column_named(output_named(two_ref.result, "accuracy"), "rmse").values);
  const testing::Ran single = testing::run(R"({"y":"y","x":["a","b"],"kappas":[0.2,0.2]})", {samples.get()});
  const Output& k = output_named(single.result, "kappa_rmse");
  EXPECT_EQ(k.columns[0].values, D{0.2});
  EXPECT_EQ(k.columns[2].codes, std::vector<int32_t>{1});
}

TEST(GosTables, DerivedColumnsAndReductions) {
  GosSettings s;
  s.samples = "samples";
  s.grid = "cells";
  s.kappas = {0.05, 0.2, 1};
  s.nrepeat = 2;
  s.nsplit = 0.5;
  s.dolog = true;
  s.zeta = 0.99;
  s.zeta_index = 2;
  GosSamples samples;
  samples.y = D(31, 1.0);
  samples.n_total = 35;
  samples.n_incomplete = 3;
  samples.n_outliers = 1;
  GosGrid grid;
  grid.n_total = 5;
  grid.n_incomplete = 2;
  grid.table_rows = {0, 2, 4};
  GosOutput out;
  out.mean_rmse = {0.3, 0.2, 0.4};
  out.rmse = {{0.3, 0.3}, {0.1, 0.3}, {0.4, 0.4}};
  out.best_index = 1;
  out.best_kappa = 0.2;
  // GOS MAE one unit in the last place above the BCS one, as the same errors
  // summed in another order give it (a reduction within rounding of zero, so
  // 0, not -2.2e-14 %), MLR with zero errors (an exact fit: no reduction).
  out.accuracy = {GosAccuracy{0.5, 0.0}, GosAccuracy{std::nextafter(0.5, 0.0), 0.8}, GosAccuracy{0.0, 0.0}};
  out.result.prediction = {std::log(2.0), std::nan(""), 0.0};
  for (size_t l = 0; l < 6; ++l) out.result.uncertainty[l] = {0.1 * static_cast<double>(l), 0.5, 1.0};
  out.table_rows = grid.table_rows;
  const Result r = build_result_tables(s, samples, &grid, out);
  ASSERT_EQ(r.outputs.size(), 5u);

  const Output& k = output_named(r, "kappa_rmse");
  EXPECT_EQ(k.columns[2].codes, (std::vector<int32_t>{0, 1, 0}));
  const Output& rep = output_named(r, "kappa_rmse_repeats");
  EXPECT_EQ(rep.columns[0].values, (D{0.05, 0.05, 0.2, 0.2, 1, 1}));
  EXPECT_EQ(rep.columns[1].codes, (std::vector<int32_t>{1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(rep.columns[2].values, (D{0.3, 0.3, 0.1, 0.3, 0.4, 0.4}));

  const Output& acc = output_named(r, "accuracy");
  EXPECT_EQ(acc.columns[0].strings[2], "MLR");
  EXPECT_TRUE(r::is_na(acc.columns[1].values[2]));
  const D& mae_red = column_named(acc, "mae_reduction_pct").values;
  const D& rmse_red = column_named(acc, "rmse_reduction_pct").values;
  EXPECT_TRUE(r::is_na(mae_red[0]));
  EXPECT_TRUE(r::is_na(rmse_red[0]));
  EXPECT_EQ(mae_red[1], 0.0);
  EXPECT_EQ(rmse_red[1], 100.0);  // (0.8 - 0) / 0.8 * 100
  EXPECT_TRUE(r::is_na(mae_red[2]));
  EXPECT_TRUE(r::is_na(rmse_red[2]));

  const Output& pred = output_named(r, "prediction");
  EXPECT_EQ(pred.target, "cells");
  const D& original = column_named(pred, "gos_pred_original_scale").values;
  ASSERT_EQ(original.size(), 5u);
  EXPECT_EQ(original[0], r::exp(std::log(2.0)));
  EXPECT_TRUE(r::is_na(original[1]));
  EXPECT_TRUE(std::isnan(original[2]) && !r::is_na(original[2]));  // a NaN prediction stays NaN
  EXPECT_EQ(original[4], 1.0);
  EXPECT_EQ(column_named(pred, "uncertainty99.5").values[4], 1.0);
  EXPECT_TRUE(r::is_na(column_named(pred, "uncertainty99.5").values[3]));

  const Output& summary = output_named(r, "summary");
  EXPECT_EQ(column_named(summary, "mode").strings[0], "grid");
  EXPECT_EQ(column_named(summary, "n_used").codes[0], 31);
  EXPECT_EQ(column_named(summary, "n_train").codes[0], 15);
  EXPECT_EQ(column_named(summary, "n_grid_incomplete").codes[0], 2);
  EXPECT_EQ(column_named(summary, "uncertainty_field").strings[0], "uncertainty99");

  // Without the log transform the original-scale column is absent.
  s.dolog = false;
  const Result plain = build_result_tables(s, samples, &grid, out);
  for (const Column& c : output_named(plain, "prediction").columns) {
    EXPECT_NE(c.name, "gos_pred_original_scale");
  }
}

// A baseline's error no larger than 2^-26 of the response's spread, or of the
// largest error beside it, is what rounding leaves of an exact fit: no
// reduction is a share of it. Where every model fits exactly, the response
// alone gives the scale.
TEST(GosTables, NoReductionIsGivenOfABaselineThatFitsExactly) {
  struct Case {
    const char* name;
    double gos, bcs, mlr;  // RMSE and MAE alike
    double y_sd;           // the samples alternate mean ± y_sd
    bool bcs_reduced, mlr_reduced;
  };
  const Case cases[] = {
      {"real errors", 0.2, 0.4, 0.5, 1.0, true, true},
      {"an exact linear fit beside GOS", 0.2, 0.4, 3.1e-16, 1.0, true, false},
      {"every model exact, the errors' own largest is rounding", 2.0e-15, 1.5e-15, 3.1e-16, 1.0, false, false},
      {"a small response whose errors are real", 2.0e-9, 4.0e-9, 5.0e-9, 1.0e-8, true, true},
      {"just above the share of the response", 1.0, 2.0, 1.001 * 0x1p-26 * 1000, 1000, true, true},
      {"at the share of the response", 1.0, 2.0, 0x1p-26 * 1000 * (1 - 1e-9), 1000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GosSettings s;
    s.grid = "";
    s.kappas = {0.5};
    s.nrepeat = 2;
    s.nsplit = 0.5;
    s.zeta_index = 0;
    GosSamples samples;
    for (int i = 0; i < 40; ++i) samples.y.push_back(5 + (i % 2 ? c.y_sd : -c.y_sd) * std::sqrt(39.0 / 40));
    samples.n_total = 40;
    GosOutput out;
    out.mean_rmse = {c.gos};
    out.rmse = {{c.gos, c.gos}};
    out.best_index = 0;
    out.best_kappa = 0.5;
    out.accuracy = {GosAccuracy{c.gos, c.gos}, GosAccuracy{c.bcs, c.bcs}, GosAccuracy{c.mlr, c.mlr}};
    const Result r = build_result_tables(s, samples, nullptr, out);
    const Output& acc = output_named(r, "accuracy");
    for (const char* column : {"mae_reduction_pct", "rmse_reduction_pct"}) {
      const D& reduction = column_named(acc, column).values;
      EXPECT_EQ(!r::is_na(reduction[1]), c.bcs_reduced) << column << " " << reduction[1];
      EXPECT_EQ(!r::is_na(reduction[2]), c.mlr_reduced) << column << " " << reduction[2];
      if (c.mlr_reduced) {
        EXPECT_DOUBLE_EQ(reduction[2], (c.mlr - c.gos) / c.mlr * 100);
      }
    }
  }
}

TEST(GosRunner, AverageAccuracyRemovesNothing) {
  GosOutput out;
  const double nan = std::nan("");
  average_accuracy({std::vector<GosAccuracy>{{1, 2}, {3, 4}}, std::vector<GosAccuracy>{{nan, 1}, {1, 1}},
                    std::vector<GosAccuracy>{}},
                   out);
  EXPECT_EQ(out.accuracy[0].mae, 2);
  EXPECT_EQ(out.accuracy[0].rmse, 3);
  EXPECT_TRUE(std::isnan(out.accuracy[1].mae));
  EXPECT_EQ(out.accuracy[1].rmse, 1);
  EXPECT_TRUE(std::isnan(out.accuracy[2].mae));
}

TEST(GosRunner, CountyPolygonsAsSamplesAndGrid) {
  // The counties are both the samples and the grid; "_geographic" names the
  // grid, so the maps are labelled in longitude and latitude.
  const auto samples = testing::csv_table("nc_grid.csv", "nc");
  const auto cells = testing::csv_table("nc_grid.csv", "counties");
  const testing::Ran r = testing::run(
      R"({"samples":"nc","grid":"counties","y":"BIR74","x":["AREA","PERIMETER"],"dolog":true,)"
      R"("map_units":"degrees","_geographic":["counties"]})",
      {samples.get(), cells.get()}, 2, 0);
  ASSERT_EQ(r.result.charts.size(), 2u);
  EXPECT_EQ(r.result.charts[1].id, "predictionplot");
  const Json figure = Json::parse(r.result.charts[1].json);
  const Json& map = figure.find("panels")->items()[0];
  EXPECT_EQ(map.find("x")->find("title")->dump(), R"({"en":"Longitude","zh":"经度"})");
  EXPECT_EQ(map.find("map")->find("units")->dump(), "\"degrees\"");
  EXPECT_EQ(figure.find("data")->find("columns")->items()[0].find("name")->dump(), "\"units\"");
  EXPECT_EQ(figure.find("data")->find("columns")->items()[0].find("strings")->size(), 100u);
  const Output& pred = output_named(r.result, "prediction");
  EXPECT_EQ(pred.target, "counties");
  EXPECT_EQ(column_named(pred, "gos_pred").values.size(), 100u);
}

}  // namespace
}  // namespace morvex::methods::gos
