/*
 * Drives run_dsi_analysis end to end on two kinds of input: the Meuse fixture columns, checked
 * against stored reference values, and a generated grid whose size and missing rows each test
 * picks. Both helpers build a one-table Inputs, run the analysis and hand back the Result with the
 * log taken from the Context. The tests then look outputs and columns up by name, or flatten a
 * whole run into one string to compare thread counts and run modes. Several checks rely on the
 * position of log lines, so a new log entry in the run can break them.
 */
#include "dsi/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/error_testing.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "dsi/dsi_run_fixture.h"
#include "dsi/meuse_fixture.h"

namespace morvex::methods::dsi {
namespace {

namespace mf = meuse_fixture;
namespace rf = dsi_run_fixture;

// The log is kept beside the result because it lives in the Context, which is gone once the helper
// returns.
struct RunOutput {
  Result result;
  std::vector<LogEntry> logs;
};

// Runs on all 155 Meuse rows, with both residual columns and both predictors loaded whatever
// params selects. Rows are dropped only for missing values in the selected fields, so the two rows
// without om count only when om is a predictor.
RunOutput run(const std::string& params, int32_t threads = 2, int32_t reference = 0) {
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", mf::kLon));
  cols.push_back(make_numeric_column("lat", mf::kLat));
  cols.push_back(make_numeric_column("zinc", mf::kZinc));
  cols.push_back(make_numeric_column("dist", mf::kDist));
  cols.push_back(make_numeric_column("om", mf::kOm));
  cols.push_back(make_numeric_column("residual_dist", mf::kResidDist));
  cols.push_back(make_numeric_column("residual_dist_elev", rf::kResidDistElev));
  io::LoadedTable table("meuse", std::move(cols));
  // The view and Inputs are built on top of table, so table has to stay in scope until the
  // analysis is done.
  const morvex_table view = table.view();
  const Inputs inputs(&view, 1);
  Context ctx(threads, reference, nullptr);
  RunOutput out;
  out.result = run_dsi_analysis(Params::parse(params), inputs, ctx);
  out.logs = ctx.take_logs();
  return out;
}

// Throws when the id is absent, so a missing output fails the test with its name instead of
// reading past the list. The reference points into r, which must outlive it.
const Output& output(const Result& r, const std::string& id) {
  for (const Output& o : r.outputs) {
    if (o.id == id) return o;
  }
  throw std::runtime_error("no output " + id);
}

const Column& column(const Output& o, const std::string& name) {
  for (const Column& c : o.columns) {
    if (c.name == name) return c;
  }
  throw std::runtime_error("no column " + name);
}

// Gives each column as name:type, for example n:1, so that a single vector comparison covers the
// names, their types and their order.
std::vector<std::string> names(const Output& o) {
  std::vector<std::string> v;
  for (const Column& c : o.columns) v.push_back(c.name + ":" + std::to_string(c.type));
  return v;
}

const std::string kTreeRun =
    R"({"lon":"lon","lat":"lat","y":"zinc","models":["residual_dist","residual_dist_elev"],)"
    R"("predictors":["dist","om"]})";

// Pins the public shape of a run: a renamed, reordered or retyped column in the tables listed here
// fails. The local output is checked only for its id and kind, and the charts for their ids, with
// a look into the JSON of the first two.
TEST(DsiRunner, OutputsColumnsAndTypes) {
  const RunOutput r = run(kTreeRun);
  std::vector<std::string> ids;
  for (const Output& o : r.result.outputs) ids.push_back(o.id + ":" + std::to_string(o.kind));
  EXPECT_EQ(ids, (std::vector<std::string>{"dsi:0", "delta_eta:0", "accuracy:0", "diagnostics:0",
                                           "summary:0", "strata:1", "local:1"}));
  EXPECT_EQ(names(output(r.result, "dsi")),
            (std::vector<std::string>{"model:4", "delta0_moran:0", "deltar_moran:0",
                                      "moran_p_data:0", "moran_p_resid:0", "delta0_q:0",
                                      "deltar_q:0", "eta_autocorrelation:0",
                                      "eta_heterogeneity:0", "theta_min:0", "theta_probable:0",
                                      "theta_max:0"}));
  EXPECT_EQ(names(output(r.result, "delta_eta")),
            (std::vector<std::string>{"model:4", "delta0_moran:0", "deltar_moran:0", "delta0_q:0",
                                      "deltar_q:0", "eta_autocorrelation:0",
                                      "eta_heterogeneity:0"}));
  EXPECT_EQ(names(output(r.result, "accuracy")),
            (std::vector<std::string>{"model:4", "n:1", "R2:0", "RMSE:0", "MAE:0", "theta_min:0",
                                      "theta_probable:0", "theta_max:0", "R2_paired_p:0",
                                      "other_kind:1", "theta_rank:1"}));
  EXPECT_EQ(names(output(r.result, "diagnostics")),
            (std::vector<std::string>{"flag:4", "models:4", "en:4", "zh:4"}));
  EXPECT_EQ(names(output(r.result, "summary")),
            (std::vector<std::string>{"n:1", "dropped:1", "k:1", "distance:4", "strata_method:4",
                                      "n_strata:1"}));
  EXPECT_EQ(output(r.result, "strata").target, "meuse");
  ASSERT_EQ(r.result.charts.size(), 4u);
  EXPECT_EQ(r.result.charts[0].id, "theta");
  EXPECT_EQ(r.result.charts[1].id, "comparison");
  EXPECT_EQ(r.result.charts[2].id, "localmaps");
  EXPECT_EQ(r.result.charts[3].id, "localbivariate");
  EXPECT_NE(r.result.charts[0].json.find(R"("id":"dsi-theta")"), std::string::npos);
  EXPECT_NE(r.result.charts[1].json.find(R"("id":"dsi-accuracy")"), std::string::npos);
}

TEST(DsiRunner, TreeRunOnMeuseAgainstR) {
  const RunOutput r = run(kTreeRun);
  // Ranked by theta_max: dist (0.763) before dist + elev (0.700).
  const Output& dsi = output(r.result, "dsi");
  EXPECT_EQ(column(dsi, "model").strings[0], "dist");
  EXPECT_EQ(column(dsi, "model").strings[1], "dist_elev");
  const char* cols[] = {"delta0_moran", "deltar_moran",        "moran_p_data",
                        "moran_p_resid", "delta0_q",           "deltar_q",
                        "eta_autocorrelation", "eta_heterogeneity", "theta_min",
                        "theta_probable", "theta_max"};
  // The fixture holds 14 numbers per model, and the first 11 follow the order of cols. For the
  // second model (m = 1), theta_max (j = 10) is therefore entry 24. The tolerance is relative, so
  // small p-values are held to the same number of digits as large shares.
  for (size_t m = 0; m < 2; ++m) {
    for (size_t j = 0; j < 11; ++j) {
      const double want = rf::kTreeRun[m * 14 + j];
      EXPECT_NEAR(column(dsi, cols[j]).values[m], want, 1e-12 * std::fabs(want)) << cols[j];
    }
  }
  const Output& acc = output(r.result, "accuracy");
  EXPECT_EQ(column(acc, "n").codes, (std::vector<int32_t>{153, 153}));
  // Past the 11 table values, offset 11 holds R2 and offset 13 holds MAE: entry 25 is the second
  // model's R2, entry 13 the first model's MAE.
  EXPECT_NEAR(column(acc, "R2").values[1], rf::kTreeRun[14 + 11], 1e-12);
  EXPECT_NEAR(column(acc, "MAE").values[0], rf::kTreeRun[13], 1e-12 * rf::kTreeRun[13]);

  const Output& summary = output(r.result, "summary");
  EXPECT_EQ(column(summary, "n").codes, std::vector<int32_t>{153});
  EXPECT_EQ(column(summary, "dropped").codes, std::vector<int32_t>{2});
  EXPECT_EQ(column(summary, "k").codes, std::vector<int32_t>{8});
  EXPECT_EQ(column(summary, "distance").strings[0], "greatcircle_spdep");
  EXPECT_EQ(column(summary, "strata_method").strings[0], "tree");
  EXPECT_EQ(column(summary, "n_strata").codes, std::vector<int32_t>{4});

  const Column& stratum = column(output(r.result, "strata"), "dsi_stratum");
  ASSERT_EQ(stratum.codes.size(), 155u);
  // The labels are the tree's node numbers in ascending order, and the codes are 1-based positions
  // in that list: code 3 stands for node 6.
  EXPECT_EQ(stratum.labels, (std::vector<std::string>{"3", "4", "6", "7"}));
  // j counts kept rows only, while row counts all 155. The fixture has no entry for a dropped row,
  // so j must not advance on one; the check after the loop proves that every fixture entry was
  // used.
  size_t j = 0;
  for (size_t row = 0; row < 155; ++row) {
    if (std::isnan(mf::kOm[row])) {
      // A dropped row keeps its place in the zone field and carries the smallest int32 as its
      // missing code, which is why codes has 155 entries and not 153.
      EXPECT_EQ(stratum.codes[row], std::numeric_limits<int32_t>::min());
      continue;
    }
    EXPECT_EQ(stratum.labels[static_cast<size_t>(stratum.codes[row] - 1)],
              std::to_string(rf::kTreeZones[j++]));
  }
  EXPECT_EQ(j, rf::kTreeZones.size());

  // Dropped rows, diagnostic warnings, the summary note, then the local stage's note.
  ASSERT_GE(r.logs.size(), 3u);
  EXPECT_EQ(r.logs.front().en, "Dropped 2 rows with missing values in the selected fields.");
  const Output& diag = output(r.result, "diagnostics");
  std::vector<std::string> warned;
  // Skips the dropped-rows line at the front and the last two notes. With 6 log lines this visits
  // 1, 2 and 3. Adding 2 to i, rather than subtracting from the unsigned size, keeps a short log
  // from wrapping round.
  for (size_t i = 1; i + 2 < r.logs.size(); ++i) {
    EXPECT_EQ(r.logs[i].level, 1);
    warned.push_back(r.logs[i].en);
  }
  std::vector<std::string> flagged;
  // Every flag other than none must have been logged once, in table order and with the same
  // English text. The en cell is optional and is dereferenced only for such flags.
  for (size_t i = 0; i < column(diag, "flag").strings.size(); ++i) {
    if (column(diag, "flag").strings[i] != "none") flagged.push_back(*column(diag, "en").strings[i]);
  }
  EXPECT_EQ(warned, flagged);
  const LogEntry& summary_note = r.logs[r.logs.size() - 2];
  EXPECT_EQ(summary_note.en,
            "Computed: 153 points (2 dropped), k = 8, greatcircle_spdep distances, strata = tree "
            "(4 strata).");
  EXPECT_EQ(summary_note.zh,
            "已计算：153 个点（删除 2 个），k = 8，greatcircle_spdep 距离，分层 = tree（4 层）。");
}

// Without predictors the zones come from k-means on the coordinates. No row is dropped, since om
// is not selected, and 155 points give min(12, max(2, 15)) = 12 centres.
TEST(DsiRunner, CoordinateZonesAndOneModel) {
  const RunOutput r = run(R"({"lon":"lon","lat":"lat","y":"zinc","models":["residual_dist"]})");
  for (const char* id : {"dsi", "delta_eta", "accuracy"}) {
    EXPECT_EQ(output(r.result, id).columns[0].strings.size(), 1u) << id;
  }
  const Output& diag = output(r.result, "diagnostics");
  ASSERT_GE(column(diag, "flag").strings.size(), 1u);
  for (size_t i = 0; i < column(diag, "flag").strings.size(); ++i) {
    // A "none" record names no model.
    if (column(diag, "flag").strings[i] == "none") {
      EXPECT_FALSE(column(diag, "models").strings[i].has_value());
    }
  }
  const Output& summary = output(r.result, "summary");
  EXPECT_EQ(column(summary, "strata_method").strings[0], "kmeans-coords");
  EXPECT_EQ(column(summary, "n_strata").codes, std::vector<int32_t>{12});
  const Column& stratum = column(output(r.result, "strata"), "dsi_stratum");
  // With no dropped rows the codes can be compared with the fixture directly, cluster numbers
  // included, so a change in the random draws or in the cluster numbering shows up here.
  EXPECT_EQ(stratum.codes, rf::kCoordsZones);
  EXPECT_EQ(stratum.labels.size(), 12u);
  ASSERT_GE(r.logs.size(), 2u);
  EXPECT_EQ(r.logs[r.logs.size() - 2].en,
            "Computed: 155 points (0 dropped), k = 8, greatcircle_spdep distances, strata = "
            "kmeans-coords (12 strata).");
}

// Every output cell, chart text and log line, bit for bit.
std::string fingerprint(const RunOutput& r) {
  // Names, separators and line ends keep neighbouring fields apart, so a value that moves to
  // another column changes the string. Column types and output kinds are not part of it.
  std::string s;
  for (const Output& o : r.result.outputs) {
    s += o.id + "|" + o.target + "\n";
    for (const Column& c : o.columns) {
      s += c.name + ":";
      for (double v : c.values) {
        // The raw bytes are appended rather than printed digits: rounding in text would hide a
        // last-bit difference, and NaN cells, which never compare equal as doubles, match here
        // when their bits do.
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
      for (int32_t v : c.codes) s += std::to_string(v) + ",";
      for (const auto& v : c.strings) s += (v ? *v : "<NA>") + ",";
      for (const auto& v : c.labels) s += v + ",";
      s += "\n";
    }
  }
  for (const ChartEntry& c : r.result.charts) s += c.id + c.json + "\n";
  for (const LogEntry& l : r.logs) s += std::to_string(l.level) + l.en + l.zh + "\n";
  return s;
}

// One thread in the normal mode is the baseline for 8 threads and for the reference mode on 1 and
// 8. The two parameter sets cover both ways of drawing zones, the tree on the predictors and
// k-means on the coordinates.
TEST(DsiRunner, SameResultAcrossThreadsAndRunModes) {
  for (const std::string& params :
       {kTreeRun, std::string(R"({"lon":"lon","lat":"lat","y":"zinc",)"
                              R"("models":["residual_dist","residual_dist_elev"]})")}) {
    SCOPED_TRACE(params);
    const std::string one = fingerprint(run(params, 1, 0));
    EXPECT_EQ(one, fingerprint(run(params, 8, 0)));
    EXPECT_EQ(one, fingerprint(run(params, 1, 1)));
    EXPECT_EQ(one, fingerprint(run(params, 8, 1)));
  }
}

// Every other point a neighbour (k = n - 1): each window member's lag reads a
// whole row of the table and every link runs both ways; the local values are
// the same bits on one thread, on four and in the reference mode.
TEST(DsiRunner, AllOtherPointsAsNeighboursOnAnyThreads) {
  // No predictors are named, so the rows without om stay in: n is 155 and k = 154 is the largest
  // possible neighbour count.
  const std::string params = R"({"lon":"lon","lat":"lat","y":"zinc","k":154,)"
                             R"("models":["residual_dist","residual_dist_elev"]})";
  const RunOutput one = run(params, 1, 0);
  EXPECT_EQ(column(output(one.result, "summary"), "k").codes, std::vector<int32_t>{154});
  const Output& local = output(one.result, "local");
  for (const char* name : {"eta_h_local_dist", "dsi_local_dist", "eta_h_local_dist_elev", "dsi_local_dist_elev"}) {
    const std::vector<double>& v = column(local, name).values;
    // Guards the comparisons below: columns holding nothing but NaN could match across modes
    // without any local value having been computed.
    EXPECT_GT(std::count_if(v.begin(), v.end(), [](double x) { return !std::isnan(x); }), 0) << name;
  }
  const std::string bits = fingerprint(one);
  EXPECT_EQ(bits, fingerprint(run(params, 4, 0)));
  EXPECT_EQ(bits, fingerprint(run(params, 1, 1)));
}

// n points on a skewed grid with a smooth response and one residual, NA in
// the residual's first `missing` rows.
RunOutput run_synthetic(int n, int missing, const std::string& extra, int32_t reference = 0,
                        ProgressCallback progress = nullptr) {
  // Lays 17 points to a grid row. Point 17 starts the second row at lon 10.0051 and lat 45.0132,
  // where the small terms in i shift it away from point 0 at (10, 45).
  std::vector<double> lon, lat, y, e;
  for (int i = 0; i < n; ++i) {
    lon.push_back(10 + 0.01 * (i % 17) + 0.0003 * i);
    lat.push_back(45 + 0.013 * (i / 17) + 0.0001 * (i % 5));
    y.push_back(std::sin(lon.back() * 40) + lat.back());
    e.push_back(i < missing ? std::nan("") : std::cos(i * 0.7));
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", lon));
  cols.push_back(make_numeric_column("lat", lat));
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("e", e));
  io::LoadedTable table("", std::move(cols));
  const morvex_table view = table.view();
  const Inputs inputs(&view, 1);
  Context ctx(2, reference, std::move(progress));
  RunOutput out;
  // The text in extra goes straight after the models array, so it must be empty or start with a
  // comma, as in ,"n_strata":12.
  out.result = run_dsi_analysis(
      Params::parse(R"({"lon":"lon","lat":"lat","y":"y","models":["e"])" + extra + "}"), inputs,
      ctx);
  out.logs = ctx.take_logs();
  return out;
}

// Follows the dropped rows through the summary, the zone field and the log, then checks the zone
// count at both of its limits.
TEST(DsiRunner, DroppedRowsAndZoneCounts) {
  const RunOutput r = run_synthetic(40, 5, "");
  const Output& summary = output(r.result, "summary");
  EXPECT_EQ(column(summary, "n").codes, std::vector<int32_t>{35});
  EXPECT_EQ(column(summary, "dropped").codes, std::vector<int32_t>{5});
  // min(max(floor(35 / 10), 2), 12) centres.
  EXPECT_EQ(column(summary, "n_strata").codes, std::vector<int32_t>{3});
  const Output& strata = output(r.result, "strata");
  EXPECT_EQ(strata.target, "");
  const Column& stratum = column(strata, "dsi_stratum");
  ASSERT_EQ(stratum.codes.size(), 40u);
  for (size_t i = 0; i < 40; ++i) {
    // Comparing the two conditions tests both directions at once: the first 5 rows must be missing
    // and the other 35 must not be.
    EXPECT_EQ(stratum.codes[i] == std::numeric_limits<int32_t>::min(), i < 5) << i;
  }
  ASSERT_GE(r.logs.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the note free.
  EXPECT_EQ(r.logs[r.logs.size() - 2].en.rfind("Computed: 35 points (5 dropped)", 0), 0u);

  // 200 points allow 200 / 10 = 20 centres. A cap of 12 is below that and wins; a cap of 30 is
  // above it, so 20 remain.
  for (auto [n_strata, count] : {std::pair{12, 12}, std::pair{30, 20}}) {
    const RunOutput big = run_synthetic(200, 0, R"(,"n_strata":)" + std::to_string(n_strata));
    const Output& s = output(big.result, "summary");
    EXPECT_EQ(column(s, "strata_method").strings[0], "kmeans-coords");
    EXPECT_EQ(column(s, "n_strata").codes, std::vector<int32_t>{count});
  }
}

// A neighbour table or windows too large for one run are refused from n and
// the parameters alone: the run ends before its first progress report, before
// any neighbour is searched.
TEST(DsiRunner, TablesTooLargeAreRefusedBeforeTheGlobalStage) {
  // 16385 points: n (n - 1) passes 2^27 links and n^2 passes 2^28 window points.
  struct Case {
    const char* extra;
    std::string en, zh;
  };
  // 16385 is the smallest n whose square passes 2^28, as 16384 squared equals it. The oversized k
  // and local_n are cut to n - 1 and n, which gives the products in the messages. The suggested
  // limits are the budgets divided by n and rounded down: 134217728 / 16385 gives 8191, and
  // 268435456 / 16385 gives 16383.
  const std::vector<Case> cases = {
      {R"(,"k":100000)",
       "The neighbour table would hold 16385 × 16384 = 268451840 links, more than the 134217728 one run can hold; "
       "choose a smaller k (at most 8191).",
       "邻居表将包含 16385 × 16384 = 268451840 条连接，超过一次运行可容纳的 134217728 条；请减小 k（不超过 8191）。"},
      {R"(,"local_n":100000,"local_kappa_km":5)",
       "The local windows would hold 16385 × 16385 = 268468225 points in all, more than the 268435456 one run can "
       "hold; choose a smaller local_n (at most 16383).",
       "局部窗口的点数总和将达 16385 × 16385 = 268468225，超过一次运行可容纳的 268435456；请减小 local_n（不超过 16383）。"},
  };
  for (const Case& c : cases) {
    for (int32_t reference : {0, 1}) {
      SCOPED_TRACE(c.extra);
      std::vector<std::string> reports;
      // Collects each progress message and skips null ones. The list is new for every case and
      // mode, so an empty list after the error shows that this very run reported no stage.
      const ProgressCallback note = [&](double, const char* message) {
        if (message != nullptr) reports.emplace_back(message);
        return false;
      };
      EXPECT_TRUE(morvex::testing::raises([&] { run_synthetic(16385, 0, c.extra, reference, note); }, 1, c.en, c.zh));
      EXPECT_EQ(reports, std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace morvex::methods::dsi
