/*
 * Builds small results by hand and checks both what the builders store and what validate_result
 * accepts or refuses. Most rules sit in one table of cases, each filling a fresh Result that is
 * validated against a single input of three rows. Several rows hold two faults at once to fix
 * which one is reported. Targets that name no input are tested apart, because they raise code 2
 * and not code 7.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/inputs.h"

namespace morvex {
namespace {

using testing::raises;

// Wraps a detail in the fixed English sentence, so the cases need to state only the part that
// differs; the next helper does the same in Chinese.
std::string invalid_en(const std::string& detail) {
  return "Internal error: invalid method output (" + detail + ").";
}
std::string invalid_zh(const std::string& detail) { return "内部错误：方法输出无效（" + detail + "）。"; }

TEST(Result, BuildersKeepOrderAndKinds) {
  Result r;
  Output& t = r.add_table("summary");
  t.columns.push_back(make_numeric_column("q", {0.5}));
  // Adding this output may move the first one in memory, so t is filled before this call and the
  // first output is read through r.outputs afterwards.
  Output& f = r.add_fields("zones", "points");
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.target, "points");
  r.add_chart("c1", "{}");
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_EQ(r.outputs[0].id, "summary");
  EXPECT_EQ(r.outputs[0].kind, 0);
  EXPECT_TRUE(r.outputs[0].target.empty());
  EXPECT_EQ(r.outputs[0].columns.size(), 1u);
  ASSERT_EQ(r.charts.size(), 1u);
  EXPECT_EQ(r.charts[0].id, "c1");
  EXPECT_EQ(r.charts[0].json, "{}");
}

TEST(Result, ThrowInvalidOutput) {
  EXPECT_TRUE(raises([] { throw_invalid_output("x"); }, 7, invalid_en("x"), invalid_zh("x")));
}

// One validation case. The build function receives an empty Result and adds just what the rule
// needs; detail is the text between the brackets of the message and stays empty when the case
// passes.
struct Case {
  const char* what;
  std::function<void(Result&)> build;
  int32_t code;        // 0: passes
  std::string detail;  // for code 7
};

TEST(Result, Validation) {
  // The table has no columns. Validation needs only its name and its row count of 3, with which
  // fields outputs must agree.
  morvex_table tables[1] = {{"points", nullptr, 0, 3}};
  Inputs inputs(tables, 1);
  const std::vector<Case> cases = {
      {"empty result", [](Result&) {}, 0, ""},
      {"table without columns", [](Result& r) { r.add_table("a"); }, 0, ""},
      {"duplicate output ids",
       [](Result& r) {
         // The ids clash although one output is a table and the other a set of fields: the kind
         // makes no difference to the name space.
         r.add_table("a");
         r.add_fields("a", "points");
       },
       7, "duplicate output id a"},
      {"chart id equals an output id",
       [](Result& r) {
         r.add_table("a");
         r.add_chart("a", "{}");
       },
       7, "duplicate output id a"},
      {"two charts share an id",
       [](Result& r) {
         r.add_chart("c", "{}");
         r.add_chart("c", "[]");
       },
       7, "duplicate output id c"},
      {"same column name in two outputs",
       [](Result& r) {
         // Names and lengths are compared within one output only, so x may appear in both with one
         // row and two rows.
         r.add_table("a").columns.push_back(make_numeric_column("x", {1}));
         r.add_table("b").columns.push_back(make_numeric_column("x", {1, 2}));
       },
       0, ""},
      {"same column name twice in one output",
       [](Result& r) {
         Output& o = r.add_table("a");
         o.columns.push_back(make_numeric_column("x", {1}));
         o.columns.push_back(make_numeric_column("x", {2}));
       },
       7, "duplicate column x in a"},
      {"duplicate name met before a length mismatch",
       [](Result& r) {
         Output& o = r.add_table("a");
         o.columns.push_back(make_numeric_column("x", {1}));
         // This column has a repeated name and a wrong length; the name is tested first and
         // decides the message.
         o.columns.push_back(make_numeric_column("x", {1, 2}));
         o.columns.push_back(make_numeric_column("y", {1, 2, 3}));
       },
       7, "duplicate column x in a"},
      {"length mismatch met before a duplicate name",
       [](Result& r) {
         Output& o = r.add_table("a");
         o.columns.push_back(make_numeric_column("x", {1}));
         // Columns are checked in order, so y fails on its length before the second x is reached.
         o.columns.push_back(make_numeric_column("y", {1, 2}));
         o.columns.push_back(make_numeric_column("x", {1}));
       },
       7, "column y in a has a different length"},
      {"mixed types of equal size",
       [](Result& r) {
         Output& o = r.add_table("a");
         // A missing string and an empty one each take up a row, so this column has length 3 like
         // the numeric one.
         o.columns.push_back(make_string_column("s", {std::string("p"), std::nullopt, std::string()}));
         o.columns.push_back(make_numeric_column("d", {1, 2, 3}));
       },
       0, ""},
      {"categorical code equal to the label count",
       [](Result& r) {
         // Codes are one-based, so 2 is the last valid code for two labels. The missing code is
         // skipped rather than measured against them.
         r.add_table("a").columns.push_back(
             make_categorical_column("z", {1, 2, MORVEX_NA_INTEGER}, {"p", "q"}));
       },
       0, ""},
      {"categorical code above the labels",
       [](Result& r) { r.add_table("a").columns.push_back(make_categorical_column("z", {3}, {"p", "q"})); },
       7, "category code outside labels in z"},
      {"categorical code 0",
       [](Result& r) { r.add_table("a").columns.push_back(make_categorical_column("z", {0}, {"p"})); },
       7, "category code outside labels in z"},
      {"categorical code negative",
       [](Result& r) { r.add_table("a").columns.push_back(make_categorical_column("z", {-3}, {"p"})); },
       7, "category code outside labels in z"},
      {"categorical without labels, all missing",
       [](Result& r) {
         // With no labels every real code would be out of range, but missing codes are passed over
         // first.
         r.add_table("a").columns.push_back(
             make_categorical_column("z", {MORVEX_NA_INTEGER, MORVEX_NA_INTEGER}, {}));
       },
       0, ""},
      {"logical 2 is not checked",
       [](Result& r) { r.add_table("a").columns.push_back(make_logical_column("l", {2})); }, 0, ""},
      {"fields aligned with the input",
       [](Result& r) { r.add_fields("f", "points").columns.push_back(make_numeric_column("v", {1, 2, 3})); },
       0, ""},
      {"fields without columns, target present", [](Result& r) { r.add_fields("f", "points"); }, 0, ""},
      {"fields not aligned",
       [](Result& r) { r.add_fields("f", "points").columns.push_back(make_numeric_column("v", {1, 2})); },
       7, "fields f not aligned with input"},
      {"an unknown kind is checked as a table",
       [](Result& r) {
         Output& o = r.add_table("a");
         // Only kind 1 leads to a lookup of the target, so "nowhere" is not searched for and
         // raises nothing.
         o.kind = 9;
         o.target = "nowhere";
         o.columns.push_back(make_numeric_column("v", {1}));
       },
       0, ""},
  };
  for (const Case& c : cases) {
    // A fresh Result for each case keeps the ids of one from clashing with those of the next.
    Result r;
    c.build(r);
    if (c.code == 0) {
      EXPECT_NO_THROW(validate_result(r, inputs)) << c.what;
    } else {
      // The code is written as 7 because each failing row of the table expects it.
      EXPECT_TRUE(raises([&] { validate_result(r, inputs); }, 7, invalid_en(c.detail),
                         invalid_zh(c.detail)))
          << c.what;
    }
  }
}

TEST(Result, FieldsNamingAMissingInputIsAnInputError) {
  morvex_table tables[1] = {{"points", nullptr, 0, 3}};
  Inputs inputs(tables, 1);
  Result empty_fields;
  // Differs from the input "points" only in case, which shows that table names are matched
  // exactly. The output has no columns, so the error must come from the lookup itself.
  empty_fields.add_fields("f", "Points");
  EXPECT_TRUE(raises([&] { validate_result(empty_fields, inputs); }, 2, "Input 'Points' is missing.",
                     "缺少输入“Points”。"));
  Result with_columns;
  // Three rows would fit the only input, yet the unknown target is still refused.
  with_columns.add_fields("f", "grid").columns.push_back(make_numeric_column("v", {1, 2, 3}));
  EXPECT_TRUE(raises([&] { validate_result(with_columns, inputs); }, 2, "Input 'grid' is missing.",
                     "缺少输入“grid”。"));
}

}  // namespace
}  // namespace morvex
