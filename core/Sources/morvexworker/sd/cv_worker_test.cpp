// The "cv" step of "sda" and "sdo" after their field and select steps, through
// the real worker, on the meuse samples and grid.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/worker_process_testing.h"
#include "sd/sd_test_fixture.h"
#include "sd/step_testing.h"
#include "stats/na.h"

namespace {

using morvex::sd::testing::AfterField;
using morvex::sd::testing::blanked;
using morvex::sd::testing::metres;
using morvex::sd::testing::run_bytes;
using morvex::testing::DecodedResult;

// "name:type" of every column, in order (0 double, 1 integer, 2 logical, 4 text).
std::vector<std::string> signature(const morvex_table& t) {
  std::vector<std::string> out;
  for (int32_t c = 0; c < t.ncol; ++c) out.push_back(std::string(t.cols[c].name) + ":" + std::to_string(t.cols[c].type));
  return out;
}

std::vector<std::string> chart_ids(const DecodedResult& d) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < d->n_charts; ++i) out.emplace_back(d->charts[i].id);
  return out;
}

const morvex_output* output(const DecodedResult& d, const std::string& id) {
  for (int32_t i = 0; i < d->n_outputs; ++i) {
    if (id == d->outputs[i].id) return &d->outputs[i];
  }
  return nullptr;
}

const morvex_column* column(const morvex_table& t, const std::string& name) {
  for (int32_t c = 0; c < t.ncol; ++c) {
    if (name == t.cols[c].name) return &t.cols[c];
  }
  return nullptr;
}

std::string select_params(const AfterField& f, const std::string& block_size) {
  return R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],"candidates":)" + f.list() +
         R"(,"catalog":")" + f.catalog->path + R"(","blockSize":)" + block_size + R"(,"B":20})";
}

// 5 folds, 100 trees; the forests of the selection kept small.
std::string cv_params(const AfterField& f, const std::string& block_size, const std::string& more = "",
                      const std::string& trees = "100") {
  return R"({"step":"cv","samples":"samples","grid":"grid","y":"zinc","covariates":["dist"],"candidates":)" +
         f.list() + R"(,"catalog":")" + f.catalog->path + R"(","blockSize":)" + block_size +
         R"(,"B":20,"selectTrees":50,"folds":5,"trees":)" + trees + more + "}";
}

// The outputs every cv run writes, for the method id and both partitions.
void expect_cv_outputs(const DecodedResult& d, const std::string& id, const std::vector<std::string>& generated) {
  ASSERT_EQ(d->status, 0) << d->message_en;
  ASSERT_EQ(d->n_outputs, 7);
  const std::vector<std::string> ids = {"prediction", "selection", "gridVariables", "cv", "folds", "foldSelections",
                                        "oof"};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(d->outputs[i].id, ids[static_cast<size_t>(i)]);
    EXPECT_EQ(d->outputs[i].kind, i == 0 ? 1 : 0);
  }
  EXPECT_STREQ(d->outputs[0].target, "grid");
  EXPECT_EQ(signature(d->outputs[0].table),
            (std::vector<std::string>{"pred_base:0", "pred_" + id + ":0", "pred_diff:0"}));
  EXPECT_EQ(signature(d->outputs[1].table), (std::vector<std::string>{"variable:4", "category:4", "group:4",
                                                                       "selected:2", "frequency:0", "group_fire:0"}));
  EXPECT_EQ(d->outputs[1].table.nrow, static_cast<int64_t>(1 + generated.size()));
  std::vector<std::string> grid_columns = {"cell_row:1"};
  const morvex_table& gv = d->outputs[2].table;
  for (int32_t c = 1; c < gv.ncol; ++c) grid_columns.push_back(std::string(gv.cols[c].name) + ":0");
  EXPECT_EQ(signature(gv), grid_columns);
  EXPECT_EQ(gv.nrow, 3103);
  EXPECT_EQ(gv.cols[0].ints[0], 1);
  EXPECT_EQ(gv.cols[0].ints[3102], 3103);
  EXPECT_EQ(signature(d->outputs[3].table),
            (std::vector<std::string>{"partition:4", "R2_base:0", "R2_base_sd:0", "R2_" + id + ":0",
                                      "R2_" + id + "_sd:0", "RMSE_base:0", "RMSE_base_sd:0", "RMSE_" + id + ":0",
                                      "RMSE_" + id + "_sd:0", "R2_imp:0", "RMSE_imp:0", "pooled_R2_base:0",
                                      "pooled_R2_" + id + ":0", "pooled_RMSE_base:0", "pooled_RMSE_" + id + ":0"}));
  EXPECT_EQ(d->outputs[3].table.nrow, 2);
  EXPECT_EQ(signature(d->outputs[4].table),
            (std::vector<std::string>{"partition:4", "fold:1", "n_test:1", "n_selected:1", "R2_base:0",
                                      "R2_" + id + ":0", "RMSE_base:0", "RMSE_" + id + ":0"}));
  EXPECT_EQ(d->outputs[4].table.nrow, 10);
  EXPECT_EQ(signature(d->outputs[5].table), (std::vector<std::string>{"partition:4", "fold:1", "variable:4"}));
  EXPECT_EQ(signature(d->outputs[6].table),
            (std::vector<std::string>{"sample_row:1", "y:0", "block:4", "fold_spatial:1", "oof_base_spatial:0",
                                      "oof_" + id + "_spatial:0", "fold_random:1", "oof_base_random:0",
                                      "oof_" + id + "_random:0"}));
  EXPECT_EQ(d->outputs[6].table.nrow, 155);
  EXPECT_EQ(d->outputs[6].table.cols[0].ints[154], 155);
  // The difference is the model's prediction less the baseline's, cell by cell.
  const morvex_table& p = d->outputs[0].table;
  for (int64_t c = 0; c < p.nrow; ++c) EXPECT_EQ(p.cols[2].values[c], p.cols[1].values[c] - p.cols[0].values[c]);
}

// The selected generated variables of a run, in spec order.
std::vector<std::string> grid_variable_names(const DecodedResult& d) {
  std::vector<std::string> out;
  const morvex_table& gv = output(d, "gridVariables")->table;
  for (int32_t c = 1; c < gv.ncol; ++c) out.emplace_back(gv.cols[c].name);
  return out;
}

// The fixture's grid values and both forests' predictions at its cells.
void expect_fixture_grid(const DecodedResult& d, const std::string& file) {
  const auto rows = morvex::io::parse_csv(morvex::io::read_file(std::string(SD_TESTDATA) + "/" + file));
  ASSERT_EQ(rows.size(), 102u);
  std::vector<std::string> fixture_vars;
  for (size_t c = 1; c + 2 < rows[0].size(); ++c) fixture_vars.push_back(rows[0][c].text);
  ASSERT_EQ(grid_variable_names(d), fixture_vars);
  const morvex_table& gv = output(d, "gridVariables")->table;
  const morvex_table& pred = output(d, "prediction")->table;
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto cell = static_cast<int64_t>(std::stoll(rows[r][0].text));
    for (size_t v = 0; v < fixture_vars.size(); ++v) {
      EXPECT_EQ(gv.cols[v + 1].values[cell], std::stod(rows[r][v + 1].text)) << fixture_vars[v] << " cell " << cell;
    }
    const double base = std::stod(rows[r][rows[r].size() - 2].text);
    const double model = std::stod(rows[r][rows[r].size() - 1].text);
    EXPECT_NEAR(pred.cols[0].values[cell], base, 1e-12 * std::fabs(base)) << "cell " << cell;
    EXPECT_NEAR(pred.cols[1].values[cell], model, 1e-12 * std::fabs(model)) << "cell " << cell;
  }
}

// With fewer trees: the thread count and the run mode change nothing either way.
void expect_same_bytes(const std::string& method, std::string params, const std::vector<morvex_table>& views) {
  params.replace(params.find(R"("trees":100)"), 12, R"("trees":20)");
  const std::string bytes = run_bytes(method, params, views, {8, 0});
  EXPECT_EQ(run_bytes(method, params, views, {1, 0}), bytes);
  EXPECT_EQ(run_bytes(method, params, views, {8, 1}), bytes);
}

// The sdo field step with count statistics at radii that no distance between
// meuse points (integer metres) can equal, as testdata/cv_meuse_fixture.R takes them.
struct SdoMeuse {
  morvex::sd::testing::Meuse meuse;
  std::unique_ptr<morvex::io::LoadedTable> samples = metres(*meuse.samples);
  std::unique_ptr<morvex::io::LoadedTable> grid = metres(*meuse.grid);
  AfterField f{"sdo",
               R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[230.5,450.5],)"
               R"("statistic":"count"})",
               *samples, *grid};
};

// The samples with "lzinc", log(zinc), beside their columns.
std::unique_ptr<morvex::io::LoadedTable> with_log_zinc(const morvex::io::LoadedTable& t) {
  std::vector<morvex::Column> cols(t.columns().begin(), t.columns().end());
  for (const auto& c : t.columns()) {
    if (c.name != "zinc") continue;
    std::vector<double> v;
    for (size_t r = 0; r < c.size(); ++r) v.push_back(std::log(c.type == 0 ? c.values[r] : c.codes[r]));
    cols.push_back(morvex::make_numeric_column("lzinc", std::move(v)));
  }
  return std::make_unique<morvex::io::LoadedTable>(t.name(), std::move(cols));
}

TEST(SdoCv, ThreeStepsEndToEndMatchRsForests) {
  SdoMeuse m;
  DecodedResult selected(run_bytes("sdo", select_params(m.f, "500"), m.f.views, {4, 0}));
  ASSERT_EQ(selected->status, 0) << selected->message_en;
  EXPECT_STREQ(selected->outputs[0].id, "selection");
  EXPECT_STREQ(selected->outputs[1].id, "selected_vars");

  const auto samples = with_log_zinc(*m.f.samples);
  const std::vector<morvex_table> views = {samples->view(), m.grid->view()};
  std::string params = cv_params(m.f, "500");
  params.replace(params.find(R"("y":"zinc")"), 10, R"("y":"lzinc")");
  DecodedResult d(run_bytes("sdo", params, views, {4, 0}));
  expect_cv_outputs(d, "sdo", m.f.generated);
  EXPECT_EQ(chart_ids(d), (std::vector<std::string>{"outliermaps", "predictionplot", "cvplot", "scatter"}));
  ASSERT_EQ(d->n_logs, 5);
  EXPECT_STREQ(d->logs[0].text_en, "155 samples from 155 records (0 without a location, 0 not on the grid, 0 without y, 0 without a covariate's value within the radius; each record under the first of these that applies).");
  EXPECT_STREQ(d->logs[1].text_en, "Selected 5 variables (1 raw + 4 SDO) using 25 spatial blocks.");
  // The default ktop 20 marks all 8 candidates of positive importance.
  EXPECT_EQ(d->logs[2].level, 1);
  EXPECT_EQ(std::string(d->logs[2].text_en).rfind("Top variables per resample (20) is not below the number of candidates (8)", 0),
            0u);
  EXPECT_EQ(std::string(d->logs[3].text_en).rfind("Spatial-block CV: R² ", 0), 0u);
  EXPECT_EQ(std::string(d->logs[4].text_en).rfind("Random CV: R² ", 0), 0u);

  // testdata/cv_meuse_fixture.R: the grid values and both forests at every 31st cell.
  expect_fixture_grid(d, "cv_meuse_sdo.csv");
  expect_same_bytes("sdo", params, views);
}

TEST(SdaCv, ThreeStepsEndToEndOnAlbersBlocksMatchRsForests) {
  morvex::sd::testing::Meuse meuse;
  AfterField f("sda",
               R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3],)"
               R"("quantiles":[0,1]})",
               *meuse.samples, *meuse.grid);
  DecodedResult selected(run_bytes("sda", select_params(f, "0.5"), f.views, {4, 0}));
  ASSERT_EQ(selected->status, 0) << selected->message_en;

  const auto samples = with_log_zinc(*f.samples);
  const std::vector<morvex_table> views = {samples->view(), meuse.grid->view()};
  std::string params = cv_params(f, "0.5");
  params.replace(params.find(R"("y":"zinc")"), 10, R"("y":"lzinc")");
  DecodedResult d(run_bytes("sda", params, views, {4, 0}));
  expect_cv_outputs(d, "sda", f.generated);
  EXPECT_EQ(chart_ids(d), (std::vector<std::string>{"predictionplot", "cvplot", "scatter"}));
  ASSERT_GE(d->n_logs, 3);
  // testdata/meuse_albers_km.csv: cs2cs's kilometres under the logged projection.
  const auto rows = morvex::io::parse_csv(morvex::io::read_file(std::string(SD_TESTDATA) + "/meuse_albers_km.csv"));
  EXPECT_EQ(std::string(d->logs[1].text_en),
            "Spatial blocks of 0.5 km on " + morvex::sd::testing::albers_named(rows[0][0].text, false) + ".");
  EXPECT_EQ(std::string(d->logs[1].text_zh),
            "空间块边长 0.5 km，投影为 " + morvex::sd::testing::albers_named(rows[0][0].text, true) + "。");
  double min_x = INFINITY, min_y = INFINITY;
  for (size_t r = 1; r < rows.size(); ++r) {
    min_x = std::min(min_x, std::stod(rows[r][0].text));
    min_y = std::min(min_y, std::stod(rows[r][1].text));
  }
  const morvex_column* block = column(output(d, "oof")->table, "block");
  ASSERT_NE(block, nullptr);
  for (size_t r = 1; r < rows.size(); ++r) {
    const double bx = (std::stod(rows[r][0].text) - min_x) / 0.5, by = (std::stod(rows[r][1].text) - min_y) / 0.5;
    // The westmost and southmost points start their blocks' rows.
    ASSERT_TRUE(bx == 0 || std::fabs(bx - std::round(bx)) > 1e-9) << bx;
    ASSERT_TRUE(by == 0 || std::fabs(by - std::round(by)) > 1e-9) << by;
    EXPECT_EQ(std::string(block->strings[r - 1]),
              "bx" + std::to_string(static_cast<int>(bx)) + "_by" + std::to_string(static_cast<int>(by)));
  }
  // testdata/cv_meuse_sda_fixture.R: the grid values and both forests at every 31st cell.
  expect_fixture_grid(d, "cv_meuse_sda.csv");
  expect_same_bytes("sda", params, views);
}

// A copy of a table under its own name with columns dropped or edited.
std::unique_ptr<morvex::io::LoadedTable> edited(const morvex::io::LoadedTable& t, const std::string& drop,
                                                const std::string& edit,
                                                const std::function<void(std::vector<double>&)>& change) {
  std::vector<morvex::Column> cols;
  for (const auto& c : t.columns()) {
    if (c.name == drop) continue;
    morvex::Column copy = c;
    if (c.name == edit) {
      std::vector<double> v = c.values;
      change(v);
      copy = morvex::make_numeric_column(c.name, std::move(v));
    }
    cols.push_back(std::move(copy));
  }
  return std::make_unique<morvex::io::LoadedTable>(t.name(), std::move(cols));
}

TEST(SdCv, RefusesInTheStepsOrder) {
  SdoMeuse m;
  const AfterField& f = m.f;
  const std::string cat = R"(,"catalog":")" + f.catalog->path + R"(")";
  auto params = [&](const std::string& candidates, const std::string& catalog, const std::string& more = "") {
    return R"({"step":"cv","samples":"samples","grid":"grid","y":"zinc","covariates":["dist"],"candidates":)" +
           candidates + catalog + R"(,"blockSize":500,"B":20,"selectTrees":20,"trees":20)" + more + "}";
  };
  const auto few = blanked(*f.samples, {"zinc"}, [](int64_t r) { return r >= 9; });
  // So many samples in a gap of a raw covariate that too few are left.
  const auto raw_missing = blanked(*f.samples, {"dist"}, [](int64_t r) { return r >= 9; });
  const auto all_out = morvex::sd::testing::staggered(*f.samples, f.generated);
  const auto huge_y = edited(*f.samples, "", "zinc", [](std::vector<double>& v) {
    v[3] = 1e308;
    v[40] = -1e308;
  });
  const auto no_part_a = edited(*m.grid, "part.a", "", {});
  const auto no_dist = edited(*m.grid, "", "dist", [](std::vector<double>& v) {
    for (double& x : v) x = NAN;
  });
  // A repeated feature: its first row, which the specs read, names a covariate
  // the grid lacks; its last row, which the model reads, the real one.
  std::string text = morvex::io::read_file(f.catalog->path);
  const std::string header = text.substr(0, text.find('\n') + 1);
  std::string selected_row;
  for (size_t at = header.size(); at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    if (line.rfind("\"dist_p_b230.5\",", 0) == 0) selected_row = line;
    at = end + 1;
  }
  ASSERT_FALSE(selected_row.empty());
  std::string moved = selected_row;
  moved.replace(moved.find("\"dist\""), 6, "\"nosuch\"");
  morvex::sd::testing::TempFile repeated(header + moved + text.substr(header.size()));
  const std::string dir = std::filesystem::temp_directory_path() / ("kestrow-sd-cv-dir-" + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir + "/none.csv";

  struct Case {
    std::string params;
    const morvex::io::LoadedTable* samples;
    const morvex::io::LoadedTable* grid;
    int32_t status;
    std::string en, zh;
  };
  const auto* s = f.samples.get();
  const auto* g = m.grid.get();
  const std::vector<Case> cases = {
      {params(f.list(), ""), s, g, 1,
       "Give the variable catalogue of the SDO variables step (which covariate each SDO variable belongs to).",
       "请提供“SDO 变量”一步的变量目录（每个 SDO 变量属于哪个协变量）。"},
      {params("[]", cat), s, g, 1, "Choose the SDO variables.", "请选择 SDO 变量。"},
      {params(f.list(), cat), few.get(), g, 2,
       // The field step given y refuses these with the same reason.
       "With 9 samples, the cross-validation of the last step cannot run, because each fold needs at least "
       "10 training samples and a test sample: it needs at least 11 samples. Add samples.",
       "有 9 个样本时，最后一步的交叉验证无法进行，因为每折至少需要 10 个训练样本和测试样本：至少需要 11 个样本。请增加样本。"},
      // Grown on these, the forests predicted NaN everywhere without a word.
      {params(f.list(), cat), huge_y.get(), g, 2,
       "The response 'zinc' has values too large for the forest (their standard deviation overflows); rescale it, "
       "e.g. divide by a power of ten.",
       "响应变量“zinc”的数值过大，随机森林无法处理（标准差溢出）；请先缩放，例如除以 10 的幂。"},
      {params(f.list(), cat), all_out.get(), g, 2,
       // Each variable is missing at one of the first eight samples.
       "All 8 SDO variables have missing values, their neighbourhoods being empty at 8 samples (records 1, 2, 3, 4, "
       "5, 6, 7, 8): use larger buffer radii.",
       "全部 8 个 SDO 变量在 8 个样本（记录 1、2、3、4、5、6、7、8）处邻域为空，都有缺失值：请增大缓冲半径。"},
      {params(f.list(), cat), raw_missing.get(), g, 2,
       // Not the gap but the 9 left without it are why the run cannot go on.
       "With 9 samples, the cross-validation of the last step cannot run, because each fold needs at least "
       "10 training samples and a test sample: it needs at least 11 samples. Add samples.",
       "有 9 个样本时，最后一步的交叉验证无法进行，因为每折至少需要 10 个训练样本和测试样本：至少需要 11 个样本。请增加样本。"},
      {params(R"(["dist"])", cat), s, g, 2, "The catalogue lists no SDO variables to select from.",
       "变量目录中没有可供选择的 SDO 变量。"},
      {R"({"step":"cv","samples":"samples","grid":"grid","y":"zinc","covariates":["dist"],"candidates":)" + f.list() +
           cat + R"(,"blockSize":1e7,"B":20})",
       s, g, 2, "Too few spatial blocks (1) for the stability resampling — use a smaller block size.",
       "空间块太少（1 个），无法做稳定性重抽样——请减小块大小。"},
      // Before any sample is read: the samples named here do not exist.
      {R"({"step":"cv","samples":"nowhere","grid":"grid","partitions":[]})", s, g, 1,
       "Choose at least one kind of cross-validation.", "请至少选择一种交叉验证。"},
      {params(f.list(), cat), s, no_part_a.get(), 2,
       "The grid grid has no field part.a: the prediction needs every covariate on the grid.",
       "格网 grid 没有字段 part.a：预测需要格网上有全部协变量。"},
      {params(f.list(), cat), s, no_dist.get(), 2,
       "No grid cell has a value of every variable of the model, so nothing can be predicted.",
       "没有格元同时具备模型全部变量的值，无法预测。"},
      {params(f.list(), R"(,"catalog":")" + repeated.path + R"(")"), s, g, 2,
       "The grid grid has no field nosuch: the prediction needs every covariate on the grid.",
       "格网 grid 没有字段 nosuch：预测需要格网上有全部协变量。"},
      {params(f.list(), R"(,"catalog":")" + dir + R"(")"), s, g, 2, "Cannot open file '" + dir + "'.",
       "无法打开文件“" + dir + "”。"},
      {params(f.list(), R"(,"catalog":")" + fifo + R"(")"), s, g, 2, "Cannot open file '" + fifo + "'.",
       "无法打开文件“" + fifo + "”。"},
      {params(f.list(), R"(,"catalog":")" + missing + R"(")"), s, g, 2, "Cannot open file '" + missing + "'.",
       "无法打开文件“" + missing + "”。"},
  };
  for (const Case& c : cases) {
    const std::vector<morvex_table> views = {c.samples->view(), c.grid->view()};
    DecodedResult d(run_bytes("sdo", c.params, views, {2, 0}));
    EXPECT_EQ(d->status, c.status) << c.params;
    EXPECT_EQ(std::string(d->message_en ? d->message_en : ""), c.en) << c.params;
    EXPECT_EQ(std::string(d->message_zh ? d->message_zh : ""), c.zh) << c.params;
    EXPECT_EQ(d->n_outputs, 0);
  }
  std::filesystem::remove_all(dir);
}

// The field step finds the variables the grid cells hold constant and writes
// them into the catalogue; the selection reads them there, so the variables
// it keeps are the model's, its table and the grid's columns alike.
TEST(SdoCv, TheSelectionLeavesOutWhatTheFieldStepRecordedAsTheModelDoes) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f{"sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[60,80,400]})",
               *samples, *grid};
  const std::string catalog = morvex::io::read_file(f.catalog->path);
  for (const char* gone : {"dist_n_b80", "part.a_p_b80", "part.a_n_b80"}) {
    const size_t at = catalog.find(std::string("\n\"") + gone + "\",");
    ASSERT_NE(at, std::string::npos) << gone;
    EXPECT_NE(catalog.substr(at, catalog.find('\n', at + 1) - at).find("constant over the grid"), std::string::npos)
        << gone;
  }
  const std::vector<morvex_table> views = {f.samples->view(), grid->view()};
  std::string select = select_params(f, "500");
  select.insert(select.size() - 1, R"(,"selectTrees":50)");
  DecodedResult selected(run_bytes("sdo", select, views, {2, 0}));
  ASSERT_EQ(selected->status, 0) << selected->message_en;
  std::string note;
  for (int32_t i = 0; i < selected->n_logs; ++i) {
    const std::string text = selected->logs[i].text_en;
    if (text.find("constant over the grid cells") != std::string::npos) note = text;
  }
  // The first step named them; the selection counts them with the 5 zero at
  // every sample, each reason with its own count.
  EXPECT_EQ(note, "8 of 12 SDO variables were left out, as the first step named them: 5 zero at every sample and 3 "
                  "constant over the grid cells while they vary at the samples.");
  const morvex_table& selection = output(selected, "selection")->table;
  for (int64_t r = 0; r < selection.nrow; ++r) {
    const std::string variable(selection.cols[0].strings[r]);
    for (const char* gone : {"dist_n_b80", "part.a_p_b80", "part.a_n_b80"}) EXPECT_NE(variable, gone);
  }
  DecodedResult d(run_bytes("sdo", cv_params(f, "500", "", "20"), views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  const morvex_table& kept = output(selected, "selected_vars")->table;
  const morvex_table& cells = output(d, "gridVariables")->table;
  std::vector<std::string> chosen, fitted;
  for (int64_t r = 0; r < kept.nrow; ++r) chosen.emplace_back(kept.cols[0].strings[r]);
  for (int32_t c = 1; c < cells.ncol; ++c) fitted.emplace_back(cells.cols[c].name);
  EXPECT_FALSE(chosen.empty());
  EXPECT_EQ(chosen, fitted);
}

// On meuse's 40 m lattice a grid cell's circle of 80 m holds too few cells
// for some outlier strengths: those variables are 0 at every grid cell while
// off the lattice, at the samples, they vary. They are left out of the model
// with a note; those of 400 m stay. The variables of 60 m and dist_p_b80 are
// 0 at every sample: the first step left them out, so no step counts them
// among the candidates, and they are never selected.
TEST(SdoCv, AVariableConstantOverTheGridCellsIsLeftOutOfTheModel) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f{"sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[60,80,400]})",
               *samples, *grid};
  const std::vector<morvex_table> views = {f.samples->view(), grid->view()};
  DecodedResult d(run_bytes("sdo", cv_params(f, "500", "", "20"), views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  std::string note, noteZh, ktop;
  for (int32_t i = 0; i < d->n_logs; ++i) {
    const std::string text = d->logs[i].text_en;
    if (text.find("constant over the grid cells") != std::string::npos) {
      note = text;
      noteZh = d->logs[i].text_zh;
    }
    if (text.rfind("Top variables per resample (", 0) == 0) ktop = text;
  }
  EXPECT_EQ(note, "8 of 12 SDO variables were left out, as the first step named them: 5 zero at every sample and 3 "
                  "constant over the grid cells while they vary at the samples.");
  EXPECT_EQ(noteZh, "共 12 个 SDO 变量中，有 8 个未使用，第 1 步已列出这些变量：5 个在所有样本上都为 0，3 个在所有格元上为常数而在样本上有变化。");
  // The 12 less the 3 constant over the grid cells and the 5 zero at every
  // sample.
  EXPECT_EQ(ktop.rfind("Top variables per resample (20) is not below the number of candidates (4): ", 0), 0u) << ktop;
  const morvex_table& selection = output(d, "selection")->table;
  for (int64_t r = 0; r < selection.nrow; ++r) {
    const char* name = selection.cols[0].strings[r];
    ASSERT_NE(name, nullptr);
    const std::string variable(name);
    for (const char* gone : {"dist_n_b80", "part.a_p_b80", "part.a_n_b80"}) {
      EXPECT_NE(variable, gone) << "left out of the model";
    }
    if (variable.find("_b60") != std::string::npos) {
      EXPECT_EQ(selection.cols[3].ints[r], 0) << variable << " is constant at the samples";
    }
  }
}

TEST(SdCv, OneUnusableCellIsLeftUnpredictedWithAWarning) {
  SdoMeuse m;
  const auto grid = edited(*m.grid, "", "dist", [](std::vector<double>& v) { v[17] = NAN; });
  const std::vector<morvex_table> views = {m.f.samples->view(), grid->view()};
  DecodedResult d(run_bytes("sdo", cv_params(m.f, "500", "", "20"), views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  bool warned = false;
  for (int32_t i = 0; i < d->n_logs; ++i) {
    if (d->logs[i].level != 1 || std::string(d->logs[i].text_en).rfind("Top variables per resample (", 0) == 0) {
      continue;
    }
    warned = true;
    EXPECT_STREQ(d->logs[i].text_en,
                 "1 of 3103 grid cells has a missing value of a model variable and is not predicted (grid row 18).");
    EXPECT_STREQ(d->logs[i].text_zh, "共 3103 个格元中，有 1 个缺少模型变量的值，未作预测（格网行 18）。");
  }
  EXPECT_TRUE(warned);
  const morvex_table& p = output(d, "prediction")->table;
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_TRUE(morvex::r::is_na(p.cols[c].values[17])) << c;
    EXPECT_FALSE(std::isnan(p.cols[c].values[16])) << c;
  }
}

// Thirteen samples are enough for five random folds, but in one spatial
// block of 100 km they make one fold that leaves nothing to train on: the
// step computed nothing to validate and must not end as done.
TEST(SdCv, PartitionsWithoutAComputableFoldFailTheStep) {
  SdoMeuse m;
  const auto twelve = blanked(*m.f.samples, {"zinc"}, [](int64_t r) { return r >= 13; });
  const std::vector<morvex_table> views = {twelve->view(), m.grid->view()};
  DecodedResult d(run_bytes("sdo", cv_params(m.f, "100000", R"(,"partitions":["spatial"])", "20"), views, {2, 0}));
  ASSERT_NE(d->status, 0);
  EXPECT_STREQ(d->message_en,
               "No fold of the cross-validation could be computed, because each needs at least 10 training samples "
               "and a test sample. Add samples or use fewer folds.");
  EXPECT_STREQ(d->message_zh, "交叉验证没有一折能够计算，因为每折至少需要 10 个训练样本和测试样本。请增加样本或减少折数。");
}

TEST(SdCv, NineLeftOutVariablesWarnWithEveryName) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[230.5,450.5,650.5]})",
               *samples, *grid);
  ASSERT_EQ(f.generated.size(), 12u);
  const std::vector<std::string> out(f.generated.begin(), f.generated.begin() + 9);
  const auto some_out = blanked(*f.samples, out, [](int64_t r) { return r == 7; });
  const std::vector<morvex_table> views = {some_out->view(), grid->view()};
  DecodedResult d(run_bytes("sdo", cv_params(f, "500", "", "20"), views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  // Every one of the nine is named, none cut off after the eighth.
  std::string list, list_zh;
  for (size_t i = 0; i < out.size(); ++i) {
    list += (i ? ", " : "") + out[i];
    list_zh += (i ? "、" : "") + out[i];
  }
  ASSERT_GE(d->n_logs, 2);
  EXPECT_EQ(d->logs[1].level, 1);
  EXPECT_EQ(std::string(d->logs[1].text_en),
            "9 of 12 SDO variables were left out because they have missing values, their neighbourhoods being "
            "empty at 1 sample (record 8): " + list + ".");
  EXPECT_EQ(std::string(d->logs[1].text_zh),
            "共 12 个 SDO 变量中，有 9 个在 1 个样本（记录 8）处邻域为空、有缺失值，已去掉：" + list_zh + "。");
}

// Covariates constant at the samples but varying on the grid are told by the
// last step as one sentence naming each, with their count, as the earlier
// steps give their lists: several are never one warning apiece.
TEST(SdCv, CovariatesConstantAtTheSamplesAreToldOnceAsOneList) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f{"sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a","smooth"],"buffers":[230.5,450.5]})",
               *samples, *grid};
  struct Case {
    std::vector<std::string> constant;
    std::string en, zh;
  };
  const std::string why_many = ": the model cannot learn from them what the grid's values of them mean.",
                    why_many_zh = "：模型无法从样本中学到它们在格网上的取值意味着什么。";
  const Case cases[] = {
      {{"part.a"},
       "The covariate “part.a” is constant at the samples but varies on the grid: the model cannot learn from it what "
       "the grid's values of it mean.",
       "协变量“part.a”在样本上为常数，但在格网上有变化：模型无法从样本中学到它在格网上的取值意味着什么。"},
      {{"dist", "smooth"},
       "2 of 3 covariates are constant at the samples but vary on the grid (dist, smooth)" + why_many,
       "共 3 个协变量中，有 2 个在样本上为常数，但在格网上有变化（dist、smooth）" + why_many_zh},
      {{"dist", "part.a", "smooth"},
       "3 of 3 covariates are constant at the samples but vary on the grid (dist, part.a, smooth)" + why_many,
       "共 3 个协变量中，有 3 个在样本上为常数，但在格网上有变化（dist、part.a、smooth）" + why_many_zh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    std::unique_ptr<morvex::io::LoadedTable> flat = edited(*f.samples, "", "", {});
    for (const std::string& name : c.constant)
      flat = edited(*flat, "", name, [](std::vector<double>& v) { std::fill(v.begin(), v.end(), 0.25); });
    std::string params = cv_params(f, "500", "", "20");
    const std::string one = R"("covariates":["dist"])";
    params.replace(params.find(one), one.size(), R"("covariates":["dist","part.a","smooth"])");
    const std::vector<morvex_table> views = {flat->view(), grid->view()};
    DecodedResult d(run_bytes("sdo", params, views, {2, 0}));
    ASSERT_EQ(d->status, 0) << d->message_en;
    std::vector<std::string> told, told_zh;
    for (int32_t i = 0; i < d->n_logs; ++i) {
      const std::string en = d->logs[i].text_en;
      if (en.find("constant at the samples but var") == std::string::npos) continue;
      told.push_back(en);
      told_zh.emplace_back(d->logs[i].text_zh);
    }
    EXPECT_EQ(told, std::vector<std::string>{c.en});
    EXPECT_EQ(told_zh, std::vector<std::string>{c.zh});
  }
}

TEST(SdCv, RandomPartitionAloneGivesSixOofColumns) {
  SdoMeuse m;
  DecodedResult d(run_bytes("sdo", cv_params(m.f, "500", R"(,"partitions":["random"])", "20"),
                            m.f.views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  EXPECT_EQ(signature(output(d, "oof")->table),
            (std::vector<std::string>{"sample_row:1", "y:0", "block:4", "fold_random:1", "oof_base_random:0",
                                      "oof_sdo_random:0"}));
  EXPECT_EQ(output(d, "cv")->table.nrow, 1);
}

// The cv step selects again on every sample and repeats the selection step's
// lines; sda's repeated "Selected 3 variables …" but left out the warning
// beside it that a kept variable nearly copies a covariate of the model
// ("dist_b0.03t0 nearly copies dist (r = 0.9980)"), and the raw covariates'
// near-copies likewise. Every line of the selection step is in the cv
// step's log, in its order and in both languages.
TEST(SdCv, TheCvLogCarriesEveryLineOfTheSelectionItRepeats) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = morvex::sd::testing::with_rescaled(*metres(*meuse.samples), "dist", "distc");
  const auto grid = morvex::sd::testing::with_rescaled(*metres(*meuse.grid), "dist", "distc");
  struct Case {
    std::string method;
    std::string field;       // the field step's parameters
    std::string covariates;  // as a JSON list
    std::string block_size;
    const morvex::io::LoadedTable* samples;
    const morvex::io::LoadedTable* grid;
    std::string said;  // the warning the selection step gives
  };
  const std::vector<Case> cases = {
      {"sda",
       R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.03,0.5],"quantiles":[0,1]})",
       R"(["dist","part.a"])", "0.5", meuse.samples.get(), meuse.grid.get(), "dist_b0.03t0 nearly copies dist (r = "},
      {"sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","distc","smooth"],"buffers":[200,400]})",
       R"(["dist","distc","smooth"])", "500", samples.get(), grid.get(), "distc nearly copies dist (r = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const AfterField f(c.method.c_str(), c.field, *c.samples, *c.grid);
    const std::string common = R"("samples":"samples","y":"zinc","covariates":)" + c.covariates +
                               R"(,"candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                               R"(","blockSize":)" + c.block_size + R"(,"B":5,"selectTrees":20)";
    DecodedResult selected(run_bytes(c.method.c_str(), R"({"step":"select",)" + common + "}", f.views, {2, 0}));
    ASSERT_EQ(selected->status, 0) << selected->message_en;
    DecodedResult cv(run_bytes(c.method.c_str(), R"({"step":"cv","grid":"grid",)" + common + R"(,"folds":5,"trees":50})",
                               f.views, {2, 0}));
    ASSERT_EQ(cv->status, 0) << cv->message_en;
    bool warned = false;
    for (int32_t i = 0; i < selected->n_logs; ++i)
      warned = warned || std::string(selected->logs[i].text_en).find(c.said) != std::string::npos;
    ASSERT_TRUE(warned) << c.said;
    int32_t at = 0;
    for (int32_t i = 0; i < selected->n_logs; ++i) {
      const morvex_log& line = selected->logs[i];
      while (at < cv->n_logs && !(cv->logs[at].level == line.level && std::string(cv->logs[at].text_en) == line.text_en &&
                                  std::string(cv->logs[at].text_zh) == line.text_zh))
        ++at;
      EXPECT_LT(at, cv->n_logs) << "not in the cv log after the lines before it: " << line.text_en;
      if (at == cv->n_logs) break;
      ++at;
    }
  }
}

}  // namespace
