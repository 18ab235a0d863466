/*
 * Runs settings, data preparation and the global stage in sequence on the Meuse columns and
 * compares the result with figures computed in R. A test describes its run as JSON text, and
 * run_global turns that into a table, a Context and a GlobalDsi. The figures are held to a
 * relative tolerance against R, while runs that differ just in thread count or reference mode must
 * agree bit for bit. The extreme cases, a model that explains nothing and one that leaves no
 * residual, check exact zeros and NaN.
 */
#include "dsi/global.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "dsi/dsi_run_fixture.h"
#include "dsi/input.h"
#include "dsi/meuse_fixture.h"

namespace morvex::methods::dsi {
namespace {

namespace mf = meuse_fixture;
namespace rf = dsi_run_fixture;

struct GlobalRun {
  DsiData data;
  GlobalDsi global;
  std::vector<LogEntry> logs;
};

// Loads the same ten columns for every test, so the JSON alone decides which of them take part.
// Inputs is given the address of view, which is why table and view stay in scope until the data
// have been read.
GlobalRun run_global(const std::string& params, int32_t threads, int32_t reference) {
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", mf::kLon));
  cols.push_back(make_numeric_column("lat", mf::kLat));
  cols.push_back(make_numeric_column("zinc", mf::kZinc));
  cols.push_back(make_numeric_column("dist", mf::kDist));
  cols.push_back(make_numeric_column("om", mf::kOm));
  cols.push_back(make_numeric_column("residual_dist", mf::kResidDist));
  cols.push_back(make_numeric_column("residual_dist_elev", rf::kResidDistElev));
  cols.push_back(make_numeric_column("pred_dist", rf::kPredDist));
  cols.push_back(make_numeric_column("pred_dist_elev", rf::kPredDistElev));
  // The response under a second name: read_dsi_settings refuses a model that has the name of y, so
  // a model equal to the response needs its own column.
  cols.push_back(make_numeric_column("zinc_copy", mf::kZinc));
  io::LoadedTable table("meuse", std::move(cols));
  const morvex_table view = table.view();
  const Inputs inputs(&view, 1);
  Context ctx(threads, reference, nullptr);
  const DsiSettings settings = read_dsi_settings(Params::parse(params));
  GlobalRun r;
  r.data = read_dsi_data(settings, inputs, ctx);
  r.global = compute_global(settings, r.data, ctx);
  r.logs = ctx.take_logs();
  return r;
}

// These texts leave out the closing brace, so a test can append kTree, which begins with a comma,
// before it adds the brace.
const std::string kErrors =
    R"({"lon":"lon","lat":"lat","y":"zinc","models":["residual_dist","residual_dist_elev"])";
const std::string kPredictions =
    R"({"lon":"lon","lat":"lat","y":"zinc","models":["pred_dist","pred_dist_elev"],)"
    R"("model_input":"predictions")";
const std::string kTree = R"(,"predictors":["dist","om"])";

void expect_near(double got, double want, const char* what) {
  SCOPED_TRACE(what);
  if (std::isnan(want)) {
    // NaN compares unequal to itself, so an expected NaN needs its own branch.
    EXPECT_TRUE(std::isnan(got));
  } else {
    // The tolerance is relative: 2e-10 for an expected 200. For an expected 0 it shrinks to
    // 1e-312, which in effect asks for an exact zero.
    EXPECT_NEAR(got, want, 1e-12 * std::max(1e-300, std::fabs(want)));
  }
}

// Fourteen R figures per model, as dsi_run_fixture.R writes them.
void expect_r_figures(const GlobalDsi& g, const std::vector<double>& r) {
  // Stops this helper before r is indexed past its end; two models need 28 figures.
  ASSERT_EQ(g.rows.size() * 14, r.size());
  for (size_t m = 0; m < g.rows.size(); ++m) {
    SCOPED_TRACE(g.rows[m].name);
    const ModelRow& row = g.rows[m];
    const Accuracy& a = g.accuracy[m];
    // The order must follow the fixture's: eleven figures from the row, then three from the
    // accuracy. The second model's r2 (j = 11) is compared with r[25].
    const double got[14] = {row.delta0_moran,        row.deltar_moran,      row.moran_p_data,
                            row.moran_p_resid,       row.delta0_q,          row.deltar_q,
                            row.eta_autocorrelation, row.eta_heterogeneity, row.theta_min,
                            row.theta_probable,      row.theta_max,         a.r2,
                            a.rmse,                  a.mae};
    for (size_t j = 0; j < 14; ++j) expect_near(got[j], r[m * 14 + j], std::to_string(j).c_str());
  }
}

// Without predictors the zones come from k-means on the coordinates, and 12 is the default
// n_strata.
TEST(DsiGlobal, CoordinateZonesMatchR) {
  const GlobalRun r = run_global(kErrors + "}", 2, 0);
  EXPECT_EQ(r.global.strata.method, "kmeans-coords");
  EXPECT_EQ(r.global.strata.count, 12);
  EXPECT_EQ(r.global.strata.codes, rf::kCoordsZones);
  expect_r_figures(r.global, rf::kCoordsRun);
  EXPECT_EQ(r.global.rows[0].name, "dist");
  EXPECT_EQ(r.global.rows[1].name, "dist_elev");
  for (const Accuracy& a : r.global.accuracy) EXPECT_EQ(a.n, 155);
  // theta_max 0.616 (dist) above 0.352 (dist + elev).
  EXPECT_EQ(r.global.order.order, (std::vector<int64_t>{0, 1}));
  // order holds model indices from 0, while rank holds places from 1.
  EXPECT_EQ(r.global.order.rank, (std::vector<int32_t>{1, 2}));
}

// The predictors have missing cells in two of the 155 rows. A row must be complete in every
// selected field, so all figures here rest on 153 rows, not just the zones.
TEST(DsiGlobal, TreeZonesOnCompleteRowsMatchR) {
  const GlobalRun r = run_global(kErrors + kTree + "}", 2, 0);
  EXPECT_EQ(r.data.n(), 153);
  EXPECT_EQ(r.global.strata.method, "tree");
  ASSERT_EQ(r.global.strata.codes.size(), rf::kTreeZones.size());
  // Leaf numbers become codes 1.. in ascending leaf order.
  for (size_t i = 0; i < rf::kTreeZones.size(); ++i) {
    // Codes start at 1 and labels at 0, hence the minus 1. The label is the leaf number as text,
    // so the comparison goes through the label instead of the code.
    EXPECT_EQ(r.global.strata.labels[static_cast<size_t>(r.global.strata.codes[i] - 1)],
              std::to_string(rf::kTreeZones[i]));
  }
  expect_r_figures(r.global, rf::kTreeRun);
}

// zinc minus a prediction column must give back the matching residual column, so the R figures of
// the errors run apply unchanged. The labels also come out the same, whichever prefix the column
// had.
TEST(DsiGlobal, PredictionsModeGivesTheSameFigures) {
  const GlobalRun r = run_global(kPredictions + "}", 1, 0);
  EXPECT_EQ(r.global.rows[0].name, "dist");
  EXPECT_EQ(r.global.rows[1].name, "dist_elev");
  expect_r_figures(r.global, rf::kCoordsRun);
}

TEST(DsiGlobal, ModelRepeatingTheResponseOrPredictingItExactly) {
  // Errors mode with the response as the residual: nothing explained.
  const GlobalRun same =
      run_global(R"({"lon":"lon","lat":"lat","y":"zinc","models":["zinc_copy"]})", 1, 0);
  const ModelRow& s = same.global.rows[0];
  EXPECT_EQ(s.eta_autocorrelation, 0.0);
  EXPECT_EQ(s.eta_heterogeneity, 0.0);
  EXPECT_EQ(s.theta_min, 0.0);
  EXPECT_EQ(s.theta_probable, 0.0);
  EXPECT_EQ(s.theta_max, 0.0);
  EXPECT_EQ(same.global.order.order, (std::vector<int64_t>{0}));
  // Predictions mode with the response as the prediction: a residual of 0 has no
  // Moran's I and no q, so neither share nor θ.
  const GlobalRun exact = run_global(
      R"({"lon":"lon","lat":"lat","y":"zinc","models":["zinc_copy"],"model_input":"predictions"})",
      1, 0);
  const ModelRow& e = exact.global.rows[0];
  EXPECT_TRUE(std::isnan(e.deltar_moran));
  EXPECT_TRUE(std::isnan(e.moran_p_resid));
  EXPECT_TRUE(std::isnan(e.deltar_q));
  EXPECT_TRUE(std::isnan(e.theta_max));
}

// Stricter than ==, since it tells -0.0 from 0.0, yet it accepts two NaN with the same bits, which
// == would reject.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const GlobalDsi& a, const GlobalDsi& b) {
  ASSERT_EQ(a.rows.size(), b.rows.size());
  EXPECT_EQ(a.strata.codes, b.strata.codes);
  EXPECT_EQ(a.order.order, b.order.order);
  EXPECT_EQ(a.order.rank, b.order.rank);
  for (size_t m = 0; m < a.rows.size(); ++m) {
    const ModelRow& x = a.rows[m];
    const ModelRow& y = b.rows[m];
    // The first element spells out std::pair and so fixes the type of the list; the bare braces
    // after it convert to that type.
    for (auto [p, q] : {std::pair{x.delta0_moran, y.delta0_moran},
                        {x.deltar_moran, y.deltar_moran}, {x.moran_p_data, y.moran_p_data},
                        {x.moran_p_resid, y.moran_p_resid}, {x.delta0_q, y.delta0_q},
                        {x.deltar_q, y.deltar_q}, {x.theta_max, y.theta_max}}) {
      EXPECT_TRUE(same_bits(p, q)) << p << " " << q;
    }
  }
}

TEST(DsiGlobal, SameBitsAcrossThreadsAndRunModes) {
  // The empty text runs the coordinate zones and kTree the tree zones, so both ways of zoning are
  // compared with 8 threads and with reference mode.
  for (const std::string& extra : {std::string(), kTree}) {
    SCOPED_TRACE(extra);
    const GlobalRun one = run_global(kErrors + extra + "}", 1, 0);
    expect_same(one.global, run_global(kErrors + extra + "}", 8, 0).global);
    expect_same(one.global, run_global(kErrors + extra + "}", 1, 1).global);
  }
}

}  // namespace
}  // namespace morvex::methods::dsi
