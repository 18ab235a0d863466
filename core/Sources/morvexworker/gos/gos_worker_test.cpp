// "gos" through the real worker program, started on three descriptors as the
// bridge starts it, on meuse with and without its grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/morvex.h"
#include "core/worker_process_testing.h"
#include "gos/run_test_tables.h"
#include "stats/test_values.h"

namespace morvex::methods::gos {
namespace {

using Decoded = morvex::testing::DecodedResult;
using D = std::vector<double>;

const std::string kMeuseParams =
    R"({"samples":"meuse","grid":"grid","y":"zinc","x":["dist","ffreq","soil"],"dolog":true})";

std::string run_bytes(const std::string& method_params, const std::vector<morvex_table>& tables,
                      morvex_options options) {
  const morvex::testing::WorkerRun run = morvex::testing::run_request("gos", method_params, tables, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.result;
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

const morvex_table& table_of(const morvex_result* r, const char* id) {
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    if (std::strcmp(r->outputs[o].id, id) == 0) return r->outputs[o].table;
  }
  ADD_FAILURE() << "no output " << id;
  return r->outputs[0].table;
}

D doubles(const morvex_table& t, const char* name) {
  for (int32_t c = 0; c < t.ncol; ++c) {
    if (std::strcmp(t.cols[c].name, name) == 0) return D(t.cols[c].values, t.cols[c].values + t.cols[c].n);
  }
  ADD_FAILURE() << "no column " << name;
  return {};
}

TEST(GosWorker, MeuseWithGridMatchesR) {
  const auto samples = testing::meuse();
  const auto grid = testing::meuse_grid();
  const std::vector<morvex_table> tables = {samples->view(), grid->view()};
  const std::string bytes = run_bytes(kMeuseParams, tables, {2, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  EXPECT_EQ(layout(d.r),
            (std::vector<std::string>{
                "kappa_rmse: kappa/0 cv_rmse/0 optimal/2",
                "kappa_rmse_repeats: kappa/0 repeat/1 rmse/0",
                "accuracy: model/4 kappa/0 mae/0 rmse/0 mae_reduction_pct/0 rmse_reduction_pct/0",
                "prediction: gos_pred/0 gos_pred_original_scale/0 uncertainty90/0 uncertainty95/0 "
                "uncertainty99/0 uncertainty99.5/0 uncertainty99.9/0 uncertainty100/0",
                "summary: mode/4 n_samples/1 n_incomplete/1 n_outliers/1 n_used/1 n_train/1 n_kappa/1 "
                "nrepeat/1 nsplit/0 lambda/0 n_predicted/1 n_grid_incomplete/1 zeta/0 "
                "uncertainty_field/4 y_sd/0"}));
  EXPECT_EQ(d->outputs[3].kind, 1);
  EXPECT_STREQ(d->outputs[3].target, "grid");
  EXPECT_EQ(d->outputs[3].table.cols[0].n, 3103);
  ASSERT_EQ(d->n_charts, 2);
  EXPECT_STREQ(d->charts[0].id, "kappa_rmse_chart");
  EXPECT_STREQ(d->charts[1].id, "predictionplot");

  // make_gos_fixtures.R: the kernel of the base-R script over set.seed(1..3);
  // sample.int(155, 77) on log(zinc), and lm(y ~ dist + ffreq + soil).
  const testing::Fixture cv = testing::read_fixture("run_meuse_cv.csv");
  const morvex_table& repeats = table_of(d.r, "kappa_rmse_repeats");
  EXPECT_TRUE(r::testing::near_values(doubles(repeats, "rmse"), cv.numbers.at("rmse")));
  EXPECT_EQ(doubles(repeats, "kappa"), cv.numbers.at("kappa"));
  D means;
  for (size_t j = 0; j < 6; ++j) {
    const D& v = cv.numbers.at("rmse");
    means.push_back((v[3 * j] + v[3 * j + 1] + v[3 * j + 2]) / 3);
  }
  EXPECT_TRUE(r::testing::near_values(doubles(table_of(d.r, "kappa_rmse"), "cv_rmse"), means));

  const testing::Fixture acc = testing::read_fixture("run_meuse_accuracy.csv");
  const morvex_table& accuracy = table_of(d.r, "accuracy");
  EXPECT_TRUE(r::testing::near_values(doubles(accuracy, "mae"), acc.numbers.at("mae"), 1e-13));
  EXPECT_TRUE(r::testing::near_values(doubles(accuracy, "rmse"), acc.numbers.at("rmse"), 1e-13));
  EXPECT_EQ(doubles(accuracy, "kappa")[0], 0.08);

  const morvex_table& summary = table_of(d.r, "summary");
  EXPECT_EQ(doubles(summary, "lambda"), D{0.08});
  EXPECT_EQ(summary.cols[10].ints[0], 3103);  // n_predicted
  EXPECT_EQ(summary.cols[11].ints[0], 0);     // n_grid_incomplete
  EXPECT_EQ(summary.cols[5].ints[0], 77);     // n_train

  ASSERT_EQ(d->n_logs, 2);
  EXPECT_STREQ(d->logs[0].text_en,
               "GOS: 155 samples used (0 incomplete, 0 outliers removed), 3 covariates, 6 κ values × 3 repeats.");
  EXPECT_STREQ(d->logs[1].text_en, "GOS: κ = 0.08, the κ of the lowest mean cross-validation RMSE; 3103 points of the prediction layer predicted.");
  EXPECT_STREQ(d->logs[1].text_zh, "GOS：κ = 0.08（平均交叉验证 RMSE 最低的 κ）；已预测预测图层的 3103 个点。");
}

TEST(GosWorker, ResultIdenticalForThreadsAndModes) {
  const auto samples = testing::meuse();
  const auto grid = testing::meuse_grid();
  for (const bool with_grid : {true, false}) {
    SCOPED_TRACE(with_grid ? "grid" : "holdout");
    std::vector<morvex_table> tables = {samples->view()};
    std::string params = R"({"samples":"meuse","y":"zinc","x":["dist","ffreq","soil"],"dolog":true)";
    if (with_grid) {
      tables.push_back(grid->view());
      params += R"(,"grid":"grid")";
    }
    params += "}";
    const std::string one = run_bytes(params, tables, {1, 0});
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(run_bytes(params, tables, {8, 0}), one);
    EXPECT_EQ(run_bytes(params, tables, {1, 1}), one);
    EXPECT_EQ(run_bytes(params, tables, {8, 1}), one);
  }
}

TEST(GosWorker, ErrorsWithBothTexts) {
  const auto samples = testing::meuse();
  const auto grid = testing::meuse_grid();
  // 40 samples, row 25 far outside the others in both covariates. It is a test
  // sample of all three splits (set.seed(1..3); sample.int(40, 20) never draws
  // 26), so every repeat has a NaN prediction at every κ.
  std::vector<Column> far_cols;
  {
    D y, a, b;
    for (int i = 0; i < 40; ++i) {
      y.push_back(1 + i % 5);
      a.push_back(i % 4);
      b.push_back((i * 7) % 5);
    }
    a[25] = 1e6;
    b[25] = 1e6;
    far_cols.push_back(make_numeric_column("y", y));
    far_cols.push_back(make_numeric_column("a", a));
    far_cols.push_back(make_numeric_column("b", b));
  }
  const auto far = testing::table_of(std::move(far_cols), "samples");
  std::vector<Column> flat_cols;
  {
    // The response varies, so that the constant covariate c is what fails.
    D y, a;
    for (int i = 0; i < 40; ++i) {
      y.push_back(2.0 + i % 7);
      a.push_back(i);
    }
    flat_cols.push_back(make_numeric_column("y", y));
    flat_cols.push_back(make_numeric_column("a", a));
  }
  flat_cols.push_back(make_numeric_column("c", D(40, 3.0)));
  const auto flat = testing::table_of(std::move(flat_cols), "samples");

  struct Case {
    std::string params;
    std::vector<morvex_table> tables;
    int32_t status;
    std::string en;
    std::string zh;
  };
  const std::vector<Case> cases = {
      {R"({"samples":"meuse","y":"zinc","x":["dist"]})", {samples->view()}, 1,
       "Select at least 2 covariates (other than y): GOS combines them with a minimum operator, so a "
       "single covariate is not a geographical configuration.",
       "请至少选择 2 个协变量（不含 y）：GOS 用最小值算子组合协变量，单个协变量不构成地理配置。"},
      {R"({"samples":"meuse","y":"zinc","x":["dist","soil"],"grid":"cells"})", {samples->view()}, 2,
       "Input 'cells' is missing.", "缺少输入“cells”。"},
      {R"({"samples":"meuse","y":"zinc","x":["dist","soil"],"nrepeat":21})", {samples->view()}, 1,
       "Repeats must be between 1 and 20.", "重复次数必须在 1 到 20 之间。"},
      // R: z <- meuse$zinc; sum(!(z > mean(z) + 0.2 * sd(z) | z < mean(z) - 0.2 * sd(z))) is 15.
      {R"({"samples":"meuse","y":"zinc","x":["dist","soil"],"dooutlier":true,"outcoef":0.2})",
       {samples->view()}, 2, "Only 15 usable samples — at least 30 are needed.",
       "可用样本只有 15 个——至少需要 30 个。"},
      {R"({"samples":"meuse","y":"zinc","x":["dist","elev"],"grid":"grid"})", {samples->view(), grid->view()},
       2, "Field 'elev' not found in 'meuse'.", "在“meuse”中找不到字段“elev”。"},
      {R"({"samples":"meuse","y":"zinc","x":["dist","x"],"grid":"grid"})", {samples->view(), grid->view()},
       2, "The prediction grid is missing these covariates: x.", "预测格网缺少这些协变量：x。"},
      {R"({"samples":"meuse","y":"zinc","x":["dist","soil"],"grid":"grid","map_units":"miles"})",
       {samples->view(), grid->view()}, 1,
       "Parameter 'map_units' must be one of: auto, degrees, metres, km (got 'miles').",
       "参数 'map_units' 必须是以下之一：auto, degrees, metres, km（实际为 'miles'）。"},
      {R"({"y":"y","x":["a","b"]})", {far->view()}, 6,
       "GOS: the mean cross-validation RMSE is NaN for κ = 0.01, 0.03, 0.05, 0.08, 0.2, 1, so the "
       "optimal κ is undefined (geosimilarity's gos_bestkappa() returns NA). In every repeat some "
       "test sample got a NaN prediction: its similarities to all training samples underflow to 0 "
       "(covariate values far outside the others), or the test set is too small. Remove or check "
       "such samples, or use more repeats or another training share.",
       "GOS：κ = 0.01, 0.03, 0.05, 0.08, 0.2, 1 的平均交叉验证 RMSE 为 NaN，最优 κ 无定义（geosimilarity "
       "的 gos_bestkappa() 返回 NA）。每次重复中都有测试样本的预测为 NaN：它与全部训练样本的相似度下溢为 "
       "0（协变量取值远离其他样本），或测试集太小。请删除或检查这些样本，或增加重复次数、调整训练集比例。"},
      // A constant covariate is refused by its name before the work starts.
      {R"({"y":"y","x":["a","c"]})", {flat->view()}, 2,
       "Covariate c takes a single value over the 40 usable samples, so its similarity is undefined. Remove it "
       "from the covariates.",
       "协变量 c 在 40 个可用样本上只有一个取值，因此其相似度无定义。请将其从协变量中移除。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string bytes = run_bytes(c.params, c.tables, {2, 0});
    ASSERT_FALSE(bytes.empty());
    Decoded d(bytes);
    EXPECT_EQ(d->status, c.status) << d->message_en;
    EXPECT_STREQ(d->message_en, c.en.c_str());
    EXPECT_STREQ(d->message_zh, c.zh.c_str());
    EXPECT_EQ(d->n_outputs, 0);
  }
  // Without a grid "map_units" is never read.
  const std::string bytes = run_bytes(R"({"samples":"meuse","y":"zinc","x":["dist","soil"],"map_units":"miles"})",
                                      {samples->view()}, {2, 0});
  Decoded ok(bytes);
  EXPECT_EQ(ok->status, 0) << ok->message_en;
}

}  // namespace
}  // namespace morvex::methods::gos
