// "sie" through the real worker program, started on three descriptors as the
// bridge starts it, on the meuse fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/morvex.h"
#include "core/worker_process_testing.h"
#include "sie/sie_test_tables.h"

namespace morvex::methods::sie {
namespace {

using Decoded = morvex::testing::DecodedResult;

// Sends one table to the "sie" method and hands back the encoded result. A non-zero exit is
// recorded as a failure with the worker's error text and gives an empty string. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value, so a caller that
// needs the bytes has to stop by itself.
std::string run_worker(const std::string& params, const morvex_table& table,
                       morvex_options options) {
  const morvex::testing::WorkerRun run =
      morvex::testing::run_request("sie", params, {table}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.exit_code == 0 ? run.result : std::string();
}

// Flattens the outputs to one line each, "id: name/type name/type", so that a single comparison
// pins the order of outputs and columns, their names and their type codes. A text column "model"
// (type 4) followed by a numeric "E" (type 0) reads "model/4 E/0".
std::vector<std::string> layout(const morvex_result* r) {
  std::vector<std::string> out;
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    std::string s = std::string(r->outputs[o].id) + ":";
    const morvex_table& t = r->outputs[o].table;
    for (int32_t c = 0; c < t.ncol; ++c) {
      s += " " + std::string(t.cols[c].name) + "/" + std::to_string(t.cols[c].type);
    }
    out.push_back(s);
  }
  return out;
}

// A polygon around the meuse points, as the bridge hands a boundary layer over.
std::unique_ptr<io::LoadedTable> boundary_table() {
  std::vector<Column> cols;
  // One row with the polygon as WKT. The ring repeats its first vertex, 178000 329000, at the end,
  // as WKT polygons must.
  cols.push_back(make_string_column(
      ".geom", {std::string("POLYGON ((178000 329000, 182000 329000, 182000 334000, 178000 334000, "
                            "178000 329000))")}));
  return testing::table_of(std::move(cols), "area");
}

TEST(SieWorker, MeuseReport) {
  // "fold" is an integer column, so its cells live in codes and a missing one is the NA integer,
  // not a NaN. The three rows set here reappear as the count in the last log.
  auto cols = testing::meuse_columns();
  // Three rows without a fold value.
  for (size_t i : {10u, 20u, 30u}) testing::column_named(cols, "fold").codes[i] = MORVEX_NA_INTEGER;
  const auto meuse = testing::table_of(std::move(cols));
  const auto area = boundary_table();
  const std::vector<morvex_table> tables = {meuse->view(), area->view()};
  // "boundary" refers to the second table by its name, "area"; the columns are looked for in the
  // first.
  const std::string params = R"({"y":"zinc","pred":["m1","m2","m3"],"coord_x":"x","coord_y":"y",
                                 "fold":"fold","nbins":5,"scales":[3,5,4],"boundary":"area"})";
  // Tables and parameters are captured, so two calls differ in nothing but threads and mode, and
  // their bytes can be compared directly.
  const auto run_with = [&](morvex_options o) {
    const morvex::testing::WorkerRun run = morvex::testing::run_request("sie", params, tables, o);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.result;
  };
  // One thread in mode 0 is the reference for the comparisons at the end.
  const std::string bytes = run_with({1, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  EXPECT_EQ(layout(d.r), (std::vector<std::string>{
                             "sie: model/4 E/0 E_se/0 R2/0 R2_se/0 R2_pooled/0 E_chance/0",
                             "profile: model/4 n_grid/1 cells/1 I_Y_S/0 I_e_S/0 E_r/0 bias/0 weight/0",
                             "folds: model/4 fold/4 n/1 E/0 R2/0",
                             "local: sie_local_m1/0 sie_local_m2/0 sie_local_m3/0"}));
  // One row per model here, then 3 models × 5 folds = 15 rows. The rows without a fold add no
  // sixth group.
  EXPECT_EQ(d->outputs[0].table.cols[0].n, 3);
  EXPECT_EQ(d->outputs[2].table.cols[0].n, 15);
  EXPECT_EQ(d->outputs[3].kind, 1);
  EXPECT_STREQ(d->outputs[3].target, "meuse");
  // The local table keeps a row for each of the 155 observations, although m3 has no prediction on
  // two of them.
  EXPECT_EQ(d->outputs[3].table.cols[0].n, 155);
  ASSERT_EQ(d->n_charts, 2);
  EXPECT_STREQ(d->charts[0].id, "sier2");
  EXPECT_STREQ(d->charts[1].id, "localmaps");
  // Shows that the polygon table reached the map and was not just accepted as a parameter.
  EXPECT_NE(std::string(d->charts[1].json).find(R"("rings":"boundary")"), std::string::npos);
  // Group warning, the local notes, the summary, the fold warning.
  std::vector<std::string> en, zh;
  // The level is put in front of the English text, so one string checks both: 1 on the warnings, 0
  // on the notes and the summary.
  for (int32_t i = 0; i < d->n_logs; ++i) {
    en.push_back(std::to_string(d->logs[i].level) + " " + d->logs[i].text_en);
    zh.push_back(d->logs[i].text_zh);
  }
  // Has to stop the test on a mismatch, since the lines below index up to en[5].
  ASSERT_EQ(en.size(), 6u);
  EXPECT_EQ(en[0], "1 Model 'm3': 2 rows with a missing prediction dropped; 153 used.");
  for (int m = 0; m < 3; ++m) {
    // rfind with position 0 is a "starts with" test: the chosen scale after "g = " is left open.
    EXPECT_EQ(en[static_cast<size_t>(1 + m)].rfind("0 Local SIE of 'm" + std::to_string(m + 1) + "': scale g = ", 0), 0u);
  }
  EXPECT_EQ(en[4], "0 SIE of 3 models on 155 observations; n_b = 5, 3 scales, 5 folds.");
  EXPECT_EQ(zh[4], "已对 155 个观测计算 3 个模型的 SIE；n_b = 5，3 个尺度，5 折。");
  EXPECT_EQ(en[5], "1 3 observations have no fold: they count in E but in no fold.");
  EXPECT_EQ(zh[5], "3 个观测没有折号：参与总体 E 的计算，但不属于任何一折。");
  // One result file for every thread count and both run modes.
  for (morvex_options o : {morvex_options{8, 0}, morvex_options{1, 1}, morvex_options{8, 1}}) {
    // Whole results are compared byte for byte, so a sum whose order depended on the thread count
    // would show in the last bits of a double.
    EXPECT_EQ(run_with(o), bytes) << o.threads << " " << o.mode;
  }
}

// Leaves out fold, nbins and scales. The summary then pins the defaults, 20 bins and 4 scales, and
// the output count drops from four to three because there is no folds table.
TEST(SieWorker, SummaryWithoutFolds) {
  const auto meuse = testing::table_of(testing::meuse_columns());
  const std::string bytes = run_worker(
      R"({"y":"zinc","pred":["m1","m2"],"coord_x":"x","coord_y":"y"})", meuse->view(), {2, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  EXPECT_EQ(d->n_outputs, 3);
  // The local notes, the warning that 20 bins on 155 rows make the bias pass
  // the spatial information, the summary.
  ASSERT_EQ(d->n_logs, 4);
  EXPECT_EQ(std::string(d->logs[0].text_en).rfind("E says little on these data: at the 10 × 10 grid", 0), 0u)
      << d->logs[0].text_en;
  EXPECT_STREQ(d->logs[3].text_en,
               "SIE of 2 models on 155 observations; n_b = 20, 4 scales; no fold field, so no "
               "fold standard errors.");
  EXPECT_STREQ(d->logs[3].text_zh,
               "已对 155 个观测计算 2 个模型的 SIE；n_b = 20，4 个尺度；未指定折号字段，因此没有折标准误。");
}

// The summary counts its models and scales in words, one of each singular
// (it said "1 model(s)" and "1 scale(s)").
TEST(SieWorker, TheSummaryCountsItsModelsAndScalesInWords) {
  const auto meuse = testing::table_of(testing::meuse_columns());
  struct Case {
    const char* params;
    const char* en;
  };
  const Case cases[] = {
      {R"({"y":"zinc","pred":["m1"],"coord_x":"x","coord_y":"y","nbins":5,"scales":[4]})",
       "SIE of 1 model on 155 observations; n_b = 5, 1 scale; no fold field, so no fold standard errors."},
      {R"({"y":"zinc","pred":["m1","m2"],"coord_x":"x","coord_y":"y","nbins":5,"scales":[4,6]})",
       "SIE of 2 models on 155 observations; n_b = 5, 2 scales; no fold field, so no fold standard errors."},
  };
  // The summary is searched for among the logs, not read at a fixed index, because the number of
  // notes before it changes with the models. The "(s)" check covers each log, not just the
  // summary.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Decoded d(run_worker(c.params, meuse->view(), {2, 0}));
    ASSERT_EQ(d->status, 0) << d->message_en;
    bool said = false;
    for (int32_t i = 0; i < d->n_logs; ++i) {
      said = said || std::string(d->logs[i].text_en) == c.en;
      EXPECT_EQ(std::string(d->logs[i].text_en).find("(s)"), std::string::npos) << d->logs[i].text_en;
    }
    EXPECT_TRUE(said) << c.en;
  }
}

// With zinc as its own prediction, y − prediction is exactly 0 on each row. That model has to be
// reported once, while the run still succeeds and m1 keeps its outputs, in both modes.
TEST(SieWorker, EqualResidualsAreNAAndTheOtherModelsRun) {
  const auto meuse = testing::table_of(testing::meuse_columns());
  const std::string params = R"({"y":"zinc","pred":["m1","zinc"],"coord_x":"x","coord_y":"y"})";
  for (int32_t mode : {0, 1}) {
    const std::string bytes = run_worker(params, meuse->view(), {4, mode});
    ASSERT_FALSE(bytes.empty());
    Decoded d(bytes);
    ASSERT_EQ(d->status, 0) << d->message_en;
    EXPECT_EQ(d->n_outputs, 3);
    int named = 0;
    for (int32_t i = 0; i < d->n_logs; ++i)
      named += std::string(d->logs[i].text_en).rfind("Model 'zinc': its residuals y − prediction", 0) == 0;
    EXPECT_EQ(named, 1);
  }
}

}  // namespace
}  // namespace morvex::methods::sie
