// "dsi" through the real worker program on meuse: the outputs against R, the
// same result bytes whatever the threads and run mode, and the parameter and
// data errors with both texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/comparisons.h"
#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/worker_process_testing.h"
#include "dsi/dsi_local_fixture.h"
#include "dsi/dsi_run_fixture.h"
#include "dsi/meuse_fixture.h"
#include "property.h"
#include "stats/summary.h"

namespace morvex::methods::dsi {
namespace {

namespace mf = meuse_fixture;
namespace rf = dsi_run_fixture;
namespace lf = dsi_local_fixture;
using Decoded = morvex::testing::DecodedResult;

// Builds the table the tests run on, cut to its first `rows` rows so that a case can fall below
// the number of rows the analysis needs. `rows` must not exceed the length of the fixture vectors,
// since head() copies up to begin() + rows without checking.
io::LoadedTable meuse_table(int rows = 155) {
  auto head = [rows](const std::vector<double>& v) {
    return std::vector<double>(v.begin(), v.begin() + rows);
  };
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", head(mf::kLon)));
  cols.push_back(make_numeric_column("lat", head(mf::kLat)));
  cols.push_back(make_numeric_column("zinc", head(mf::kZinc)));
  cols.push_back(make_numeric_column("dist", head(mf::kDist)));
  cols.push_back(make_numeric_column("om", head(mf::kOm)));
  cols.push_back(make_numeric_column("residual_dist", head(mf::kResidDist)));
  cols.push_back(make_numeric_column("residual_dist_elev", head(rf::kResidDistElev)));
  cols.push_back(make_numeric_column("pred_dist", head(rf::kPredDist)));
  cols.push_back(make_numeric_column("pred_dist_elev", head(rf::kPredDistElev)));
  // A text column and a logical column, both fully filled, are there for the error case that
  // selects them as a model and a predictor and expects both to be refused as not numeric.
  std::vector<std::optional<std::string>> s(static_cast<size_t>(rows), std::string("t"));
  cols.push_back(make_string_column("kind", s));
  cols.push_back(make_logical_column("flag", std::vector<int32_t>(static_cast<size_t>(rows), 1)));
  return io::LoadedTable("meuse", std::move(cols));
}

// Runs one request through the worker process and returns the raw result bytes, which callers
// either decode or compare as they are. A refused request still has to exit with 0: the error
// cases below also pass through here and find the refusal in the result's status, not in the exit
// code.
std::string run_bytes(const std::string& params, const io::LoadedTable& table,
                      morvex_options options) {
  const morvex::testing::WorkerRun run =
      morvex::testing::run_request("dsi", params, {table.view()}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.result;
}

// ADD_FAILURE records the failure but does not leave the function, so a reference has to be
// returned even when the id is not found. The first output serves for that, which needs a result
// with at least one output; callers therefore assert status 0 first. The reference points into the
// decoded result and must not be used after it.
const morvex_table& table_of(const morvex_result* r, const char* id) {
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    if (std::strcmp(r->outputs[o].id, id) == 0) return r->outputs[o].table;
  }
  ADD_FAILURE() << "no output " << id;
  return r->outputs[0].table;
}

// Falls back to the first column for the same reason as table_of: the test is already marked as
// failed, and the caller still gets something to read.
const morvex_column& col(const morvex_table& t, const char* name) {
  for (int32_t c = 0; c < t.ncol; ++c) {
    if (std::strcmp(t.cols[c].name, name) == 0) return t.cols[c];
  }
  ADD_FAILURE() << "no column " << name;
  return t.cols[0];
}

// Other tests splice extra keys into this text, one after its opening brace and one before its
// closing brace, so it must stay a single JSON object without surrounding blanks. It sets neither
// local_n nor local_kappa_km, which leaves the local windows at their defaults.
const std::string kTree =
    R"({"lon":"lon","lat":"lat","y":"zinc","models":["residual_dist","residual_dist_elev"],)"
    R"("predictors":["dist","om"]})";

TEST(DsiWorker, MeuseTreeRunMatchesR) {
  const io::LoadedTable t = meuse_table();
  const std::string bytes = run_bytes(kTree, t, {2, 0});
  const Decoded d(bytes);
  // A fatal assertion, because everything below indexes into outputs that a failed run need not
  // have. The worker's own message is printed, as the status alone would not tell what was
  // refused.
  ASSERT_EQ(d.r->status, 0) << (d.r->message_en ? d.r->message_en : "");
  std::vector<std::string> ids;
  for (int32_t o = 0; o < d.r->n_outputs; ++o) ids.push_back(d.r->outputs[o].id);
  EXPECT_EQ(ids, (std::vector<std::string>{"dsi", "delta_eta", "accuracy", "diagnostics",
                                           "summary", "strata", "local"}));
  ASSERT_EQ(d.r->n_charts, 4);
  EXPECT_STREQ(d.r->charts[0].id, "theta");
  EXPECT_STREQ(d.r->charts[1].id, "comparison");
  EXPECT_STREQ(d.r->charts[2].id, "localmaps");
  EXPECT_STREQ(d.r->charts[3].id, "localbivariate");
  const morvex_table& dsi = table_of(d.r, "dsi");
  const char* names[] = {"delta0_moran", "deltar_moran", "moran_p_data", "moran_p_resid",
                         "delta0_q",     "deltar_q",     "eta_autocorrelation",
                         "eta_heterogeneity", "theta_min", "theta_probable", "theta_max"};
  for (int m = 0; m < 2; ++m) {
    for (int j = 0; j < 11; ++j) {
      // The fixture holds 14 numbers for each model, one model after the other, and the 11 names
      // above are the first 11 of them in the same order. For the second model theta_max is m = 1,
      // j = 10, so entry 24. The tolerance is relative, so an expected 0 would have to be met
      // exactly.
      const double want = rf::kTreeRun[static_cast<size_t>(m * 14 + j)];
      EXPECT_NEAR(col(dsi, names[j]).values[m], want, 1e-12 * std::fabs(want)) << names[j];
    }
  }
  const morvex_column& stratum = col(table_of(d.r, "strata"), "dsi_stratum");
  EXPECT_EQ(stratum.type, 3);
  // The column has a value for each of the 155 table rows, not just for the 153 analysed ones: a
  // row left out keeps its place and holds the smallest int32 as its missing value. Row 40 is
  // checked as the neighbour that must still have a zone.
  ASSERT_EQ(stratum.n, 155);
  // om is NA in rows 41 and 42.
  EXPECT_EQ(stratum.ints[41], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(stratum.ints[42], std::numeric_limits<int32_t>::min());
  EXPECT_NE(stratum.ints[40], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(stratum.nlabels, 4);
}

// Windows asked of more points than the data hold are all the points, and
// the note says so rather than "windows of 200 points or more".
TEST(DsiWorker, WindowsLargerThanTheDataAreSaidToHoldEveryPoint) {
  const io::LoadedTable t = meuse_table();
  // substr(1) drops the opening brace of kTree, so the new key goes in front of the existing ones.
  // The 153 points in the expected note are the 155 rows less the two where the predictor om is
  // missing.
  const Decoded d(run_bytes(R"({"local_n":200,)" + kTree.substr(1), t, {2, 0}));
  ASSERT_EQ(d.r->status, 0) << (d.r->message_en ? d.r->message_en : "");
  const morvex_log& note = d.r->logs[d.r->n_logs - 1];
  // rfind with position 0 can match only at the start of the text, so this checks the beginning of
  // the note and leaves its count of missing values open.
  EXPECT_EQ(std::string(note.text_en).rfind("Local DSI: every window holds all 153 points, fewer than the 200 asked; ", 0),
            0u)
      << note.text_en;
  EXPECT_EQ(std::string(note.text_zh).rfind("局部 DSI：每个窗口都包含全部 153 个点，少于所要求的 200 个；", 0), 0u)
      << note.text_zh;
}

TEST(DsiWorker, MeuseLocalFieldsAndNote) {
  const io::LoadedTable t = meuse_table();
  const Decoded d(run_bytes(kTree, t, {2, 0}));
  ASSERT_EQ(d.r->status, 0) << (d.r->message_en ? d.r->message_en : "");
  const morvex_table& local = table_of(d.r, "local");
  const char* names[] = {"dsi_window_n",     "dsi_local_dist",      "eta_a_local_dist",
                         "eta_h_local_dist", "dsi_local_dist_elev", "eta_a_local_dist_elev",
                         "eta_h_local_dist_elev"};
  ASSERT_EQ(local.ncol, 7);
  for (int c = 0; c < 7; ++c) EXPECT_STREQ(local.cols[c].name, names[c]);
  EXPECT_EQ(local.cols[0].type, 1);
  ASSERT_EQ(local.nrow, 155);
  // The order must follow the local columns 1 to 6: local DSI, η of autocorrelation and η of
  // heterogeneity for the first model, then the same three for the second. Column 0, the window
  // size, has no fixture.
  const std::vector<const std::vector<double>*> want = {&lf::kDsi1, &lf::kEtaA1, &lf::kEtaH1,
                                                        &lf::kDsi2, &lf::kEtaA2, &lf::kEtaH2};
  // The fixtures hold analysed points only, while the table also has the two rows left out. The
  // index therefore moves on only past the `continue`: table row 40 reads entry 40, and row 43
  // reads entry 41.
  size_t a = 0;  // analysed point
  for (int64_t r = 0; r < 155; ++r) {
    if (r == 41 || r == 42) {
      EXPECT_EQ(local.cols[0].ints[r], std::numeric_limits<int32_t>::min());
      for (int c = 1; c < 7; ++c) EXPECT_TRUE(std::isnan(local.cols[c].values[r]));
      continue;
    }
    EXPECT_EQ(local.cols[0].ints[r], 50);
    for (int c = 1; c < 7; ++c) {
      const double w = (*want[static_cast<size_t>(c - 1)])[a];
      // The tolerance is absolute for expected values up to 1 in size and relative above that, so
      // that shares close to 0 are not held to a vanishing bound.
      EXPECT_NEAR(local.cols[c].values[r], w, 1e-10 * std::max(1.0, std::fabs(w))) << names[c] << " " << r;
    }
    ++a;
  }
  const morvex_log& note = d.r->logs[d.r->n_logs - 1];
  EXPECT_EQ(note.level, 0);
  // 306 is 153 analysed points times 2 models: a point counts once for each model, not once for
  // each of its three columns.
  EXPECT_EQ(std::string(note.text_en), "Local DSI: windows of 50 points or more; " + std::to_string(lf::kMissing) +
                                           " of 306 local values are missing (nothing to explain in the window).");
  EXPECT_EQ(std::string(note.text_zh), "局部 DSI：窗口不少于 50 个点；306 个局部值中有 " + std::to_string(lf::kMissing) +
                                           " 个缺失（窗口内没有可解释的格局）。");
}

TEST(DsiWorker, SameBytesForThreadsAndRunModes) {
  const io::LoadedTable t = meuse_table();
  // The closing brace is cut off to append the two keys, so that windows with a set distance are
  // covered as well as the default ones.
  const std::string radius = kTree.substr(0, kTree.size() - 1) + R"(,"local_kappa_km":0.4,"local_n":20})";
  for (const std::string& params : {kTree, radius}) {
    SCOPED_TRACE(params);
    // One thread in run mode 0 is the yardstick. The comparison is of whole bytes, without a
    // tolerance, so even a sum added up in another order, differing in its last bit, would fail.
    const std::string one = run_bytes(params, t, {1, 0});
    EXPECT_EQ(one, run_bytes(params, t, {8, 0}));
    EXPECT_EQ(one, run_bytes(params, t, {1, 1}));
    EXPECT_EQ(one, run_bytes(params, t, {8, 1}));
  }
}

TEST(DsiWorker, PredictionsModeRepeatsTheErrorsRun) {
  const io::LoadedTable t = meuse_table();
  // No predictors are given, so the zones are drawn from the coordinates and the expected values
  // come from kCoordsRun, not kTreeRun. The model names are expected without the "pred_" of their
  // columns.
  const Decoded d(run_bytes(
      R"({"lon":"lon","lat":"lat","y":"zinc","models":["pred_dist","pred_dist_elev"],)"
      R"("model_input":"predictions"})",
      t, {2, 0}));
  ASSERT_EQ(d.r->status, 0);
  const morvex_table& dsi = table_of(d.r, "dsi");
  EXPECT_STREQ(col(dsi, "model").strings[0], "dist");
  EXPECT_STREQ(col(dsi, "model").strings[1], "dist_elev");
  for (int m = 0; m < 2; ++m) {
    // Entry 10 of each model's 14 is theta_max, as in kTreeRun. The bound below uses `want`
    // without fabs, so it holds only for expected values above 0.
    const double want = rf::kCoordsRun[static_cast<size_t>(m * 14 + 10)];
    EXPECT_NEAR(col(dsi, "theta_max").values[m], want, 1e-12 * want);
  }
}

// Generated responses (meuse zinc, permuted, or centred on 0) with one
// column of predictions-like values and one of errors-like values, read as
// either kind: the run warns of a column exactly where the one criterion of
// the form reads it as the other kind, and on a centred response, where the
// means cannot tell the two apart, never.
KESTROW_PROPERTY(DsiWorkerProperty, AColumnOfTheOtherKindIsWarnedOfByTheOneCriterion, 12,
                 (bool centred, bool predictions, std::uint8_t scale)) {
  const int rows = 60;
  std::vector<double> y(mf::kZinc.begin(), mf::kZinc.begin() + rows);
  // The indices may repeat. Each one only names a partner for a swap, so y stays a rearrangement
  // of the same 60 values whatever is drawn.
  const std::vector<int> order = *rc::gen::container<std::vector<int>>(
      static_cast<std::size_t>(rows), rc::gen::inRange(0, rows));
  for (int i = 0; i < rows; ++i) std::swap(y[static_cast<size_t>(i)], y[static_cast<size_t>(order[static_cast<size_t>(i)])]);
  if (centred) {
    const double m = r::mean(y, false);
    for (double& v : y) v -= m;
  }
  // The noise reaches from 0.1 to 1.0 standard deviations of y: a scale of 37 gives 0.1 + 7 / 10 =
  // 0.8.
  const double spread = r::sd(y, false) * (0.1 + scale % 10 / 10.0);
  std::vector<double> like_predictions(y.size()), like_errors(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const double noise = spread * (*rc::gen::inRange(-1000, 1001) / 1000.0);
    // Both columns describe the same model: y minus the first is the second. One model_input is
    // sent for the two, so they are read as the same kind although they hold different things.
    like_predictions[i] = y[i] - noise;
    like_errors[i] = noise;
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", std::vector<double>(mf::kLon.begin(), mf::kLon.begin() + rows)));
  cols.push_back(make_numeric_column("lat", std::vector<double>(mf::kLat.begin(), mf::kLat.begin() + rows)));
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("p", like_predictions));
  cols.push_back(make_numeric_column("e", like_errors));
  const io::LoadedTable t("generated", std::move(cols));
  const Decoded d(run_bytes(std::string(R"({"lon":"lon","lat":"lat","y":"y","models":["p","e"],"model_input":")") +
                                (predictions ? "predictions" : "errors") + "\"}",
                            t, {2, 0}));
  RC_ASSERT(d->status == 0);
  const cmp::ColumnKind wrong = predictions ? cmp::ColumnKind::kLikeErrors : cmp::ColumnKind::kLikePredictions;
  for (const auto& [name, column] : {std::pair<std::string, const std::vector<double>*>{"p", &like_predictions},
                                     std::pair<std::string, const std::vector<double>*>{"e", &like_errors}}) {
    bool warned = false;
    for (int32_t k = 0; k < d->n_logs; ++k) {
      warned = warned || std::string(d->logs[k].text_en).rfind("Model column '" + name + "' looks like", 0) == 0;
    }
    // The criterion is given the same means and standard deviation that the run can work out
    // itself, as no row has a missing value and all 60 are analysed.
    const bool other = cmp::model_column_kind(r::mean(y, false), r::sd(y, false), r::mean(*column, false)) == wrong;
    RC_ASSERT(warned == other);
    if (centred) RC_ASSERT(!warned);
  }
}

TEST(DsiWorker, ParameterAndDataErrors) {
  const io::LoadedTable t = meuse_table();
  // One row short of the 30 the analysis asks for.
  const io::LoadedTable t29 = meuse_table(29);
  // Left without its closing brace, so that a case can add a key or simply close the object.
  const std::string base = R"({"lon":"lon","lat":"lat","y":"zinc","models":["residual_dist"])";
  struct Case {
    std::string params;
    const io::LoadedTable* table;
    int32_t status;
    std::string en;
    std::string zh;
  };
  // Status 1 stands for a refused parameter or choice of columns, status 2 for data that cannot be
  // used.
  const std::vector<Case> cases = {
      {base + R"(,"K":1})", &t, 1, "Unknown parameter 'K'.", "未知参数 'K'。"},
      {base + R"(,"local_kappa_km":-5})", &t, 1,
       "The distance of the local windows must be above 0 km.", "局部窗口的距离必须大于 0 km。"},
      {R"({"lon":"lon","lat":"lat","y":"zinc","models":["kind"],"predictors":["flag"]})", &t, 2,
       "Selected columns not numeric: kind, flag", "所选字段不是数值型：kind, flag"},
      {base + "}", &t29, 2, "Only 29 complete rows — at least 30 are needed for a meaningful DSI.",
       "只有 29 行完整数据——计算有意义的 DSI 至少需要 30 行。"},
      {base + R"(,"local_n":9})", &t, 1, "Parameter 'local_n' must be between 10 and 100000 (got 9).",
       "参数 'local_n' 必须在 10 与 100000 之间（实际为 9）。"},
      {base + R"(,"local_kappa_km":0})", &t, 1,
       "The distance of the local windows must be above 0 km.", "局部窗口的距离必须大于 0 km。"},
      {R"({"lon":"lon","lat":"lat","y":"lon","models":["residual_dist"]})", &t, 1,
       "Longitude, latitude and the dependent variable must be three different columns.",
       "经度、纬度和因变量必须是三个不同的字段。"},
      {R"({"lon":"lon","lat":"lat","y":"zinc","models":["zinc"]})", &t, 1,
       "The error columns must be different from location and dependent variable.",
       "误差字段必须与位置字段和因变量不同。"},
      {R"({"lon":"lon","lat":"residual_dist","y":"zinc","models":["residual_dist_elev"]})", &t, 2,
       "Location values outside valid degree ranges — are these projected coordinates? This tool "
       "expects WGS84 degrees.",
       "位置值超出经纬度的有效范围——是否为投影坐标？本工具需要 WGS84 经纬度（度）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string bytes = run_bytes(c.params, *c.table, {2, 0});
    const Decoded d(bytes);
    EXPECT_EQ(d.r->status, c.status);
    // A missing message is read as empty text, so a run that wrongly succeeds shows up as a
    // mismatch instead of building a string from a null pointer.
    EXPECT_EQ(std::string(d.r->message_en ? d.r->message_en : ""), c.en);
    EXPECT_EQ(std::string(d.r->message_zh ? d.r->message_zh : ""), c.zh);
  }
}

}  // namespace
}  // namespace morvex::methods::dsi
