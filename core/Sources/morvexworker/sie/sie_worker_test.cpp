// "sie" through the real worker program, started on three descriptors as the
// bridge starts it, on the meuse fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/morvex.h"
#include "core/worker_process_testing.h"
#include "sie/sie_test_tables.h"

namespace morvex::methods::sie {
namespace {

using Decoded = morvex::testing::DecodedResult;

std::string run_worker(const std::string& params, const morvex_table& table,
                       morvex_options options) {
  const morvex::testing::WorkerRun run =
      morvex::testing::run_request("sie", params, {table}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.exit_code == 0 ? run.result : std::string();
}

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

TEST(SieWorker, MeuseWithFoldsAndAMissingModel) {
  const auto meuse = testing::table_of(testing::meuse_columns());
  const std::string params = R"({"y":"zinc","pred":["m1","m2","m3"],"coord_x":"x","coord_y":"y",
                                 "fold":"fold","nbins":5,"scales":[3,5,4]})";
  const std::string bytes = run_worker(params, meuse->view(), {1, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  EXPECT_EQ(layout(d.r), (std::vector<std::string>{
                             "sie: model/4 E/0 E_se/0 R2/0 R2_se/0 R2_pooled/0",
                             "profile: model/4 n_grid/1 cells/1 I_Y_S/0 I_e_S/0 E_r/0 bias/0 weight/0",
                             "folds: model/4 fold/4 n/1 E/0 R2/0",
                             "local: sie_local_m1/0 sie_local_m2/0 sie_local_m3/0"}));
  ASSERT_EQ(d->n_logs, 5);
  EXPECT_EQ(d->logs[0].level, 1);
  EXPECT_STREQ(d->logs[0].text_en, "Model 'm3': 2 row(s) with a missing prediction dropped; 153 used.");
  EXPECT_STREQ(d->logs[0].text_zh, "模型“m3”:删除了 2 个预测值缺失的观测,使用 153 个。");
  EXPECT_EQ(d->outputs[0].table.cols[0].n, 3);
  EXPECT_EQ(d->outputs[2].table.cols[0].n, 15);
  // One result file for every thread count and both run modes.
  for (morvex_options o : {morvex_options{8, 0}, morvex_options{1, 1}, morvex_options{8, 1}}) {
    EXPECT_EQ(run_worker(params, meuse->view(), o), bytes) << o.threads << " " << o.mode;
  }
}

TEST(SieWorker, EqualResidualsFailLabelledInBothModes) {
  const auto meuse = testing::table_of(testing::meuse_columns());
  const std::string params = R"({"y":"zinc","pred":["m1","zinc"],"coord_x":"x","coord_y":"y"})";
  for (int32_t mode : {0, 1}) {
    const std::string bytes = run_worker(params, meuse->view(), {4, mode});
    ASSERT_FALSE(bytes.empty());
    Decoded d(bytes);
    EXPECT_EQ(d->status, 2);
    EXPECT_EQ(d->n_outputs, 0);
    EXPECT_EQ(std::string(d->message_en).rfind("Model 'zinc': The residuals y − prediction", 0), 0u)
        << d->message_en;
  }
}

}  // namespace
}  // namespace morvex::methods::sie
