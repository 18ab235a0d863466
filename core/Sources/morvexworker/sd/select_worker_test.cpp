// The "select" step of "sda" and "sdo" after their field step, through the
// real worker, on the meuse samples with the field variables appended.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/number_text.h"
#include "core/run_method.h"
#include "core/worker_process_testing.h"
#include "sd/sd_test_fixture.h"

namespace {

using morvex::testing::DecodedResult;

std::string stored_csv(const morvex_table& t) {
  auto quote = [](const char* s) { return std::string("\"") + s + "\""; };
  std::string text;
  for (int32_t c = 0; c < t.ncol; ++c) text += (c ? "," : "") + quote(t.cols[c].name);
  text += "\n";
  for (int64_t r = 0; r < t.nrow; ++r) {
    for (int32_t c = 0; c < t.ncol; ++c) {
      const morvex_column& col = t.cols[c];
      if (c) text += ",";
      if (col.type == 4) {
        if (col.strings[r]) text += quote(col.strings[r]);
      } else if (col.values[r] == col.values[r]) {
        text += morvex::format_number(col.values[r]);
      }
    }
    text += "\n";
  }
  return text;
}

std::vector<std::string> names(const morvex_table& t) {
  std::vector<std::string> out;
  for (int32_t c = 0; c < t.ncol; ++c) out.emplace_back(t.cols[c].name);
  return out;
}

// The field step run in process: its catalogue stored as a file and its
// variables appended to a copy of the samples table, as the host does.
struct AfterField {
  std::unique_ptr<morvex::sd::testing::TempFile> catalog;
  std::unique_ptr<morvex::io::LoadedTable> samples;
  std::vector<std::string> generated;  // catalogue order
  std::vector<morvex_table> views;

  AfterField(const char* method, const std::string& field_params, const morvex::io::LoadedTable& base,
             const morvex::io::LoadedTable& grid) {
    const std::vector<morvex_table> tables = {base.view(), grid.view()};
    const morvex_options options{4, 0};
    morvex_result* r = morvex::run_method(method, field_params.c_str(), tables.data(), 2, &options, nullptr, nullptr);
    EXPECT_EQ(r->status, 0) << r->message_en;
    const morvex_table& vars = r->outputs[0].table;
    const morvex_table& cat = r->outputs[1].table;
    catalog = std::make_unique<morvex::sd::testing::TempFile>(stored_csv(cat));
    for (int64_t row = 0; row < cat.nrow; ++row) {
      if (std::string(cat.cols[2].strings[row]) != "X") generated.emplace_back(cat.cols[0].strings[row]);
    }
    std::vector<morvex::Column> cols(base.columns().begin(), base.columns().end());
    for (int32_t c = 0; c < vars.ncol; ++c) {
      bool present = false;
      for (const auto& have : cols) present = present || have.name == vars.cols[c].name;
      if (present) continue;
      cols.push_back(morvex::make_numeric_column(vars.cols[c].name,
                                                 std::vector<double>(vars.cols[c].values, vars.cols[c].values + vars.cols[c].n)));
    }
    morvex_free_result(r);
    samples = std::make_unique<morvex::io::LoadedTable>("samples", std::move(cols));
    views = {samples->view(), grid.view()};
  }

  std::string list() const {
    std::string s = "[";
    for (size_t i = 0; i < generated.size(); ++i) s += (i ? ",\"" : "\"") + generated[i] + "\"";
    return s + "]";
  }
};

std::string run_bytes(const std::string& method, const std::string& params, const std::vector<morvex_table>& tables,
                      morvex_options options) {
  const morvex::testing::WorkerRun r = morvex::testing::run_request(method, params, tables, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.result;
}

// The meuse tables with RD metres as x and y.
std::unique_ptr<morvex::io::LoadedTable> metres(const morvex::io::LoadedTable& t) {
  std::vector<morvex::Column> cols;
  for (const auto& c : t.columns()) {
    morvex::Column copy = c;
    if (c.name == "x" || c.name == "y") continue;
    if (c.name == "rd_x") copy.name = "x";
    if (c.name == "rd_y") copy.name = "y";
    cols.push_back(std::move(copy));
  }
  return std::make_unique<morvex::io::LoadedTable>(t.name(), std::move(cols));
}

void check_select(const char* method, const AfterField& f, const std::string& block_size, const char* kind) {
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":)" + block_size + R"(,"B":20})";
  const std::string bytes = run_bytes(method, params, f.views, {8, 0});
  DecodedResult d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  ASSERT_GE(d->n_outputs, 2);
  EXPECT_STREQ(d->outputs[0].id, "selection");
  EXPECT_EQ(d->outputs[0].kind, 0);
  EXPECT_EQ(names(d->outputs[0].table), (std::vector<std::string>{"variable", "category", "group", "selected",
                                                                   "frequency", "group_fire"}));
  EXPECT_EQ(d->outputs[0].table.nrow, static_cast<int64_t>(1 + f.generated.size()));
  EXPECT_STREQ(d->outputs[0].table.cols[0].strings[0], "dist");
  EXPECT_STREQ(d->outputs[1].id, "selected_vars");
  const std::vector<std::string> geo = {"variable", "covariate", "buffer", "tau", "r"};
  const std::vector<std::string> planar = {"variable", "covariate", "sign", "buffer", "r"};
  EXPECT_EQ(names(d->outputs[1].table), std::string(kind) == "tau" ? geo : planar);
  // The chart comes only with a selected generated variable.
  ASSERT_EQ(d->n_charts, d->outputs[1].table.nrow > 0 ? 1 : 0);
  if (d->n_charts) {
    EXPECT_STREQ(d->charts[0].id, "selectedplot");
  }
  EXPECT_EQ(run_bytes(method, params, f.views, {1, 0}), bytes);
  EXPECT_EQ(run_bytes(method, params, f.views, {8, 1}), bytes);
  EXPECT_EQ(run_bytes(method, params, f.views, {1, 1}), bytes);
}

TEST(SdaSelect, SelectsOverAlbersBlocksInKilometres) {
  morvex::sd::testing::Meuse meuse;
  AfterField f("sda",
               R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3],)"
               R"("quantiles":[0,0.1,0.5,0.9,1]})",
               *meuse.samples, *meuse.grid);
  check_select("sda", f, "0.5", "tau");
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":0.5,"B":20})";
  DecodedResult d(run_bytes("sda", params, f.views, {2, 0}));
  ASSERT_EQ(d->status, 0);
  ASSERT_GE(d->n_logs, 3);
  EXPECT_STREQ(d->logs[0].text_en, "155 samples from 155 records (0 without y, 0 without a location).");
  EXPECT_STREQ(d->logs[0].text_zh, "共 155 条记录,使用 155 个样本(0 条缺 y,0 条缺位置)。");
  const std::string blocks = d->logs[1].text_en;
  EXPECT_EQ(blocks.rfind("Spatial blocks of 0.5 km on +proj=aea ", 0), 0u) << blocks;
}

TEST(SdoSelect, SelectsOverBlocksInCoordinateUnits) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400]})",
               *samples, *grid);
  check_select("sdo", f, "500", "sign");
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":500,"B":20})";
  DecodedResult d(run_bytes("sdo", params, f.views, {2, 0}));
  ASSERT_EQ(d->status, 0);
  for (int32_t i = 0; i < d->n_logs; ++i)
    EXPECT_EQ(std::string(d->logs[i].text_en).rfind("Spatial blocks of", 0), std::string::npos);
}

}  // namespace
