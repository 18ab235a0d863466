/*
 * Tests the reading and checking of the field step's inputs, mostly on tiny tables built in memory
 * and once on the larger Meuse pair. Refusals are compared by error code and by both language
 * texts, so a reworded message must be changed here as well. The last test reads a record first
 * and then passes it to leave_out_unusable_covariates, looking at the record, the returned flag
 * and the logged warnings together.
 */
#include "sd/field_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/loaded_table.h"
#include "sd/sd_test_fixture.h"
#include "stats/na.h"

namespace {

using morvex::make_numeric_column;
using morvex::Params;
using morvex::io::LoadedTable;
using morvex::sd::read_field_input;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Samples whose geometry columns hold no number, so x and y are their
// coordinates; elev exists only in the grid, which also has a field "x".
struct SmallTables {
  LoadedTable samples{"pts",
                      {make_numeric_column(".x", {kNaN, kNaN}), make_numeric_column(".y", {kNaN, kNaN}),
                       make_numeric_column("x", {1, 2}), make_numeric_column("y", {3, 4})}};
  // X and x1 hold a single value throughout, which reading accepts: only
  // leave_out_unusable_covariates asks whether a covariate varies.
  LoadedTable grid{"cells",
                   {make_numeric_column("x", {10, 11, 12}), make_numeric_column("y", {20, 21, 22}),
                    make_numeric_column("elev", {5, morvex::r::na_real(), 7}),
                    make_numeric_column("X", {1, 1, 1}), make_numeric_column("x1", {2, 2, 2})}};
  // Members are initialised in the order they are declared, so the tables must stand before views,
  // and views before inputs.
  morvex_table views[2] = {samples.view(), grid.view()};
  morvex::Inputs inputs{views, 2};
};

// Both arguments are pasted in as raw JSON, so the caller writes the brackets and quotes and can
// also pass a wrong type, such as 5 for the buffers. The table names are fixed and must match
// those in SmallTables.
std::string request(const std::string& covariates, const std::string& buffers) {
  return R"({"samples":"pts","grid":"cells","covariates":)" + covariates + R"(,"buffers":)" + buffers + "}";
}

TEST(ReadFieldInput, RefusesInThePartsOrderWithBothTexts) {
  SmallTables t;
  struct Case {
    std::string params;
    int32_t code;
    const char* en;
    const char* zh;
  };
  // Several requests have more than one fault and show which is reported first. The first lacks
  // covariates and buffers too, yet samples is named; [1000,-5,1000] has a repeat, but the range
  // check runs over the whole list before the check for repeats.
  const Case cases[] = {
      {R"({"grid":"cells"})", 1, "Missing required parameter 'samples'.", "缺少必需的参数 'samples'。"},
      {R"({"samples":"nope","grid":"cells","covariates":["elev"],"buffers":[1]})", 2, "Input 'nope' is missing.",
       "缺少输入“nope”。"},
      {request("[]", "[1]"), 1, "Choose at least one covariate.", "请至少选择一个协变量。"},
      {request(R"(["elev","x"])", "[1]"), 1,
       "The covariates must be different from the coordinates (.x, .y, x, y).", "协变量不能是坐标（.x、.y、x、y）。"},
      {request(R"([".y"])", "[1]"), 1, "The covariates must be different from the coordinates (.x, .y, x, y).",
       "协变量不能是坐标（.x、.y、x、y）。"},
      {request(R"(["elev","elev"])", "[1]"), 1, "The covariate elev is chosen twice.", "协变量 elev 被选了两次。"},
      // Each covariate is tested and read before the next is looked at.
      {request(R"(["zz","x"])", "[1]"), 2, "Field 'zz' not found in 'cells'.", "在“cells”中找不到字段“zz”。"},
      {request(R"(["elev"])", "[]"), 1, "Give at least one buffer radius.", "请至少给出一个缓冲半径。"},
      {request(R"(["elev"])", "5"), 1, "Parameter 'buffers' must be a list of numbers.", "参数 'buffers' 必须是数字列表。"},
      {request(R"(["elev"])", "[1000,-5,1000]"), 1, "Buffer radii must be positive numbers.", "缓冲半径必须是正数。"},
      {request(R"(["elev"])", "[0]"), 1, "Buffer radii must be positive numbers.", "缓冲半径必须是正数。"},
      {request(R"(["elev"])", "[500,500.0]"), 1, "The buffer radius 500 is given twice.", "缓冲半径 500 重复了。"},
      {request(R"(["elev"])", "[0.001,0.0010000000000000002]"), 1, "The buffer radius 0.001 is given twice.",
       "缓冲半径 0.001 重复了。"},
  };
  for (const Case& c : cases) {
    // The request is printed on failure, since all cases share this one line.
    EXPECT_TRUE(morvex::testing::raises([&] { read_field_input(Params::parse(c.params), t.inputs); }, c.code, c.en,
                                        c.zh))
        << c.params;
  }
}

TEST(ReadFieldInput, ReadsCoordinatesCovariatesAndRadii) {
  SmallTables t;
  // Exact names only are coordinates: X and x1 are covariates; elev is not in the samples.
  const auto in = read_field_input(Params::parse(request(R"(["elev","X","x1"])", "[2.5,1]")), t.inputs);
  EXPECT_EQ(in.samples, "pts");
  EXPECT_EQ(in.grid, "cells");
  // These are the values of the samples' x column, taken because .x holds no number.
  EXPECT_EQ(in.sample_x, (std::vector<double>{1, 2}));
  EXPECT_EQ(in.sample_y, (std::vector<double>{3, 4}));
  EXPECT_EQ(in.grid_x, (std::vector<double>{10, 11, 12}));
  EXPECT_EQ(in.covariates, (std::vector<std::string>{"elev", "X", "x1"}));
  // Fatal on a mismatch, because the next line indexes into the vector.
  ASSERT_EQ(in.grid_values.size(), 3u);
  // The missing cell keeps its place, so a covariate's values stay aligned with the grid's
  // coordinates.
  EXPECT_TRUE(morvex::r::is_na(in.grid_values[0][1]));
  // The radii keep the order of the request, here 2.5 before 1; they are not sorted.
  EXPECT_EQ(in.buffers, (std::vector<double>{2.5, 1}));
}

TEST(ReadFieldInput, ReadsTheMeuseTables) {
  morvex::sd::testing::Meuse meuse;
  const auto views = meuse.views();
  // Inputs is given a pointer into views, so views is a named local that outlives it.
  const morvex::Inputs inputs(views.data(), 2);
  const auto in = read_field_input(
      Params::parse(R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15]})"), inputs);
  EXPECT_EQ(in.sample_x.size(), 155u);
  EXPECT_EQ(in.grid_x.size(), 3103u);
  // Compared exactly, not within a tolerance: the coordinate must come through reading unchanged.
  EXPECT_EQ(in.sample_x[0], 5.758536243192);
  EXPECT_EQ(in.grid_values[1].size(), 3103u);
}

TEST(CheckUnique, ColumnsAndNumbersNameTheRepeat) {
  using morvex::sd::check_unique_columns;
  using V = std::vector<std::string>;
  EXPECT_NO_THROW(check_unique_columns(V{"a", "b", "c"}));
  // The repeat stands next to its first use here and apart from it in the next check, so comparing
  // neighbours alone would not pass both.
  EXPECT_TRUE(morvex::testing::raises([] { check_unique_columns(V{"a", "c", "c"}); }, 1,
                                      "The name c would be given to two columns: a covariate and a variable. "
                                      "Rename the covariate.",
                                      "名称 c 会同时用于两列：一个协变量和一个变量。请给协变量改名。"));
  EXPECT_TRUE(morvex::testing::raises(
      [] { check_unique_columns(V{"a", "b", "a"}); }, 1,
      "The name a would be given to two columns: a covariate and a variable. Rename the covariate.",
      "名称 a 会同时用于两列：一个协变量和一个变量。请给协变量改名。"));
  // 0.1 + 1e-17 rounds to the next double above 0.1, so the last two are different numbers that
  // share the label 0.1. The noun in the message is the caller's, here quantile instead of buffer
  // radius.
  const std::vector<double> levels = {0.5, 0.1, 0.1 + 1e-17};
  EXPECT_TRUE(morvex::testing::raises([&] { morvex::sd::check_unique_numbers(levels, "quantile", "分位数"); }, 1,
                                      "The quantile 0.1 is given twice.", "分位数 0.1 重复了。"));
  // Pins the length and both ends of the list; a key added in the middle shows up through the
  // size.
  EXPECT_EQ(morvex::sd::kStepKeys.size(), 13u);
  EXPECT_EQ(morvex::sd::kStepKeys.front(), "step");
  EXPECT_EQ(morvex::sd::kStepKeys.back(), "seed");
}

}  // namespace

namespace {

// The rule of every toolset's first step: a covariate without two different
// values on the grid is left out with its reason, the others keep their
// order and values; none left is refused.
TEST(SdFieldInput, CovariatesWithoutTwoDifferentValuesAreLeftOutWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::string> covariates;
    std::vector<std::string> kept;
    std::vector<std::string> warnings;  // English | Chinese
  };
  // The counts in the text follow from the grid below: lone has a value in one of five cells,
  // while flat has the value 9 in three and none in the other two.
  const std::string lone =
      "The covariate lone was left out: it has a value at only 1 of the 5 grid cells, and a covariate needs two "
      "different values to say anything. The later steps go without it. | 协变量 lone 已去掉：它在 5 个格元中只有 1 "
      "个有值，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它。";
  const std::string flat =
      "The covariate flat was left out: it has the same value at all 3 grid cells that have one, and a covariate "
      "needs two different values to say anything. The later steps go without it. | 协变量 flat 已去掉：它在全部 3 "
      "个有值的格元上取值相同，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它。";
  // The first case makes gap move down over the dropped lone. The second drops nothing and lists
  // gap before elev, the reverse of the grid's columns, to show that the request's order is kept.
  const std::vector<Case> cases = {
      {"both kinds between two that vary", {"elev", "lone", "gap", "flat"}, {"elev", "gap"}, {lone, flat}},
      {"all vary", {"gap", "elev"}, {"gap", "elev"}, {}},
  };
  // Five cells, the fifth without a value in any covariate: the values are
  // counted over all five, the total the later steps count over too.
  const LoadedTable samples{"pts", {make_numeric_column("x", {1, 2}), make_numeric_column("y", {3, 4})}};
  // gap lacks two values but still varies over 1, 3 and 4, so missing cells alone do not make a
  // covariate unusable.
  const LoadedTable grid{"cells",
                         {make_numeric_column("x", {10, 11, 12, 13, 14}), make_numeric_column("y", {20, 21, 22, 23, 24}),
                          make_numeric_column("elev", {5, 6, 7, 8, kNaN}),
                          make_numeric_column("lone", {kNaN, 2, kNaN, kNaN, kNaN}),
                          make_numeric_column("gap", {1, kNaN, 3, 4, kNaN}),
                          make_numeric_column("flat", {9, 9, kNaN, 9, kNaN})}};
  const morvex_table views[2] = {samples.view(), grid.view()};
  const morvex::Inputs inputs{views, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    // Builds the JSON list without its closing bracket, which is added in the call below.
    for (const std::string& n : c.covariates) list += (list.empty() ? "[\"" : ",\"") + n + "\"";
    morvex::sd::FieldInput in = read_field_input(Params::parse(request(list + "]", "[1]")), inputs);
    // A new context for each case keeps the warnings of one out of the next.
    morvex::Context ctx(1, 0, nullptr);
    EXPECT_EQ(morvex::sd::leave_out_unusable_covariates(in, ctx), !c.warnings.empty());
    EXPECT_EQ(in.covariates, c.kept);
    ASSERT_EQ(in.grid_values.size(), c.kept.size());
    for (size_t k = 0; k < c.kept.size(); ++k) {
      EXPECT_EQ(in.grid_values[k].size(), 5u);
      // The first cell tells the two apart, 5 for elev and 1 for gap, so values left under the
      // wrong name would fail here.
      EXPECT_EQ(in.grid_values[k][0], c.kept[k] == "elev" ? 5 : 1);
    }
    std::vector<std::string> said;
    // Each entry becomes one string with both languages, so a single comparison covers the number
    // of warnings, their order and their texts.
    for (const morvex::LogEntry& e : ctx.take_logs()) said.push_back(e.en + " | " + e.zh);
    EXPECT_EQ(said, c.warnings);
  }
  // Both covariates read without error; the refusal comes only once neither is kept.
  morvex::sd::FieldInput none = read_field_input(Params::parse(request(R"(["lone","flat"])", "[1]")), inputs);
  morvex::Context ctx(1, 0, nullptr);
  try {
    morvex::sd::leave_out_unusable_covariates(none, ctx);
    // Reached only if nothing was thrown, which would otherwise let the test pass without checking
    // the error.
    ADD_FAILURE() << "no covariate left must be refused";
  } catch (const morvex::Error& e) {
    // The code is the one for input, not for parameters: the request is well formed, and it is the
    // grid's values that rule the covariates out.
    EXPECT_EQ(e.code(), morvex::MORVEX_E_INVALID_INPUT);
    EXPECT_EQ(e.en(), "None of the chosen covariates has two different values on the grid: choose covariates that vary.");
    EXPECT_EQ(e.zh(), "所选协变量在格网上都没有两个不同的值：请选择有变化的协变量。");
  }
}

}  // namespace
