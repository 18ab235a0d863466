// A response with one value at every sample, sent to the real worker program
// as the bridge sends it: every tool whose figures need its variation refuses
// it before any work with the same reason, missing values or not, and a
// response that varies still runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/error.h"
#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/worker_process_testing.h"

namespace morvex {
namespace {

enum class Response { kConstant, kConstantWithMissing, kVarying };

// 40 points a few hundred metres apart near Maastricht, so that every tool
// has enough complete rows; "cat" has four levels, "cont" and "m1" vary.
std::string samples_csv(Response response) {
  std::string csv = "lon,lat,resp,cont,cat,m1\n";
  for (int i = 0; i < 40; ++i) {
    std::string resp;
    if (response == Response::kVarying) {
      // 17 shares no factor with 40, so i * 17 % 40 takes each value from 0 to 39 once. Row 0
      // gives 10, row 1 gives 10 + 5.1 + 2 = 17.1, row 2 gives 10 + 10.2 + 4 = 24.2.
      resp = std::to_string(10 + (i * 17 % 40) * 0.3 + (i % 4) * 2);
    } else if (response == Response::kConstantWithMissing && (i == 3 || i == 20)) {
      // An unquoted empty cell is read as a missing value, so 38 rows still hold 7.5 and the
      // response stays constant over the rows that have one.
      resp = "";
    } else {
      resp = "7.5";
    }
    // The multipliers 7, 13 and 11 share no factor with 40 either, so lat, cont and m1 each take
    // 40 different values in their own order: cont from 0.5 to 39.5, m1 from -2 to 1.9.
    csv += std::to_string(5.7 + 0.001 * i) + "," + std::to_string(50.9 + 0.0007 * (i * 7 % 40)) + "," + resp + "," +
           std::to_string(i * 13 % 40 + 0.5) + "," + std::string(1, "abcd"[i % 4]) + "," +
           std::to_string((i * 11 % 40) * 0.1 - 2) + "\n";
  }
  return csv;
}

std::unique_ptr<io::LoadedTable> samples_table(Response response) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/morvex-constant-response-XXXXXX";
  EXPECT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/samples.csv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path) << samples_csv(response);
  // Only cat is listed, as categorical; the other columns turn numeric because each of their cells
  // is a number or empty. The table name matches the "samples" entry in the gos parameters.
  const io::LoadedTable read(io::read_csv_table(path, "samples", {{}, {"cat"}, {}}));
  std::filesystem::remove_all(folder);
  return std::make_unique<io::LoadedTable>(read.name(), read.columns());
}

struct Tool {
  const char* name;
  const char* method;
  const char* params;
  const char* loss_en;  // what follows "at every sample the analysis would use: "
  const char* loss_zh;
};

const Tool kTools[] = {
    {"opgd_categorical", "opgd", R"({"y":"resp","cat":["cat"]})",
     "there is nothing for the factors to explain, and every q value would be undefined",
     "没有可供因子解释的变化，q 值也无定义"},
    {"opgd_continuous", "opgd", R"({"y":"resp","cont":["cont"]})",
     "there is nothing for the factors to explain, and every q value would be undefined",
     "没有可供因子解释的变化，q 值也无定义"},
    {"dsi", "dsi", R"({"lon":"lon","lat":"lat","y":"resp","models":["m1"]})",
     "there is nothing for the models to explain, and their R² and the similarity indices would be undefined",
     "没有可供模型解释的变化，R² 与相似性指数也无定义"},
    {"gos", "gos", R"({"samples":"samples","y":"resp","x":["cont","m1"]})",
     "there is nothing for the covariates to explain, and the accuracy figures (R², RMSE) would be undefined",
     "没有可供协变量解释的变化，精度指标（R²、RMSE）也无定义"},
    {"sie", "sie", R"({"y":"resp","pred":["m1"],"coord_x":"lon","coord_y":"lat","nbins":5})",
     "its quantile bins cannot be told apart, and E would be undefined", "无法划分其分位数分箱，E 也无定义"},
    {"lisp", "lisp", R"({"lon":"lon","lat":"lat","y":"resp","x":["cont","m1"]})",
     "no window has anything for the explanatory variables to explain, and every local q would be 0 with p 1",
     "任何窗口都没有可供解释变量解释的变化，每个局部 q 都会是 0、p 都会是 1"},
};

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types.
void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }
void PrintTo(Response response, std::ostream* os) {
  *os << (response == Response::kConstant ? "constant" : response == Response::kVarying ? "varying" : "with missing");
}

testing::WorkerRun run(const Tool& tool, Response response) {
  // The records behind view() point into this table, so it has to live until run_request returns.
  const auto table = samples_table(response);
  return testing::run_request(tool.method, tool.params, {table->view()}, {2, 0});
}

class ConstantResponse : public ::testing::TestWithParam<std::tuple<Tool, Response>> {};

TEST_P(ConstantResponse, IsRefusedNamingTheFieldAndItsValue) {
  const auto& [tool, response] = GetParam();
  const testing::WorkerRun worker = run(tool, response);
  // A refusal is an ordinary answer: the worker still ends with 0 and the error is in the result's
  // status.
  ASSERT_EQ(worker.exit_code, 0) << worker.err;
  const testing::DecodedResult result(worker.result);
  ASSERT_NE(result.r, nullptr);
  EXPECT_EQ(result->status, MORVEX_E_INVALID_INPUT) << result->message_en;
  EXPECT_EQ(std::string(result->message_en),
            std::string("The response 'resp' has the same value, 7.5, at every sample the analysis would use: ") +
                tool.loss_en + ". Choose a response that varies between the samples.");
  EXPECT_EQ(std::string(result->message_zh), std::string("响应变量“resp”在分析要使用的每个样本上取值都相同（7.5）：") +
                                                 tool.loss_zh + "。请选择在样本之间有变化的响应变量。");
  EXPECT_EQ(result->n_outputs, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, ConstantResponse,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(Response::kConstant, Response::kConstantWithMissing)),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, as in dsi_constant and dsi_with_missing.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Response::kConstant ? "_constant" : "_with_missing");
                         });

class VaryingResponse : public ::testing::TestWithParam<Tool> {};

// The counterpart of the refusals: with the same parameters and columns but a varying response,
// each tool must succeed, so a check that refused everything would fail here.
TEST_P(VaryingResponse, StillRuns) {
  const testing::WorkerRun worker = run(GetParam(), Response::kVarying);
  ASSERT_EQ(worker.exit_code, 0) << worker.err;
  const testing::DecodedResult result(worker.result);
  ASSERT_NE(result.r, nullptr);
  EXPECT_EQ(result->status, 0) << result->message_en;
  EXPECT_GT(result->n_outputs, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, VaryingResponse, ::testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex
