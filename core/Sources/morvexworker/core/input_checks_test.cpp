/*
 * Drives validate_inputs with hand-built tables, from the list as a whole through names and shape
 * to single columns, and ends with the order in which problems are reported. Failures are stated
 * as error code 2 with the full English and Chinese texts, so a change of wording in either
 * language has to be made here as well. The col helper supplies a plausible column of the wanted
 * type, and a case then breaks one thing in it.
 */
#include "core/input_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"

namespace morvex {
namespace {

using testing::raises;

// NaN and infinity are ordinary values to the check, which looks at a double column's pointer and
// row count but not at its contents.
double kValues[3] = {1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()};
// The null entry is a missing text and the last one an empty text; both have to pass in a string
// column.
const char* kTexts[3] = {"a", nullptr, ""};
const char* kLabels[3] = {"lo", "mid", "hi"};

// Doubles, texts and labels are filled in by type, but ints stays null unless passed. That is how
// the null data cases for types 1, 2 and 3 arise: col("f", 2, 1) is a logical column with one row
// and no data. The shared arrays hold three entries, so n should not exceed 3 where the data is
// read.
morvex_column col(const char* name, int32_t type, int64_t n, const int32_t* ints = nullptr) {
  morvex_column c{};
  c.name = name;
  c.type = type;
  c.n = n;
  c.ints = ints;
  if (type == 0) c.values = kValues;
  if (type == 4) c.strings = kTexts;
  if (type == 3) {
    c.labels = kLabels;
    c.nlabels = 3;
  }
  return c;
}

// Both helpers fix the field as 'f' and the table as 't', so a case using them must keep those
// names.
std::string field_en(const char* end) { return std::string("Field 'f' of 't'") + end; }
std::string field_zh(const char* end) { return std::string("“t”的字段“f”") + end; }

TEST(InputChecks, TableList) {
  EXPECT_NO_THROW(validate_inputs(nullptr, 0));
  EXPECT_TRUE(raises([] { validate_inputs(nullptr, 1); }, 2, "Invalid input table list.",
                     "输入表列表无效。"));
  // The pointer is valid here, so the negative count alone causes the error.
  morvex_table t{"t", nullptr, 0, 0};
  EXPECT_TRUE(raises([&] { validate_inputs(&t, -1); }, 2, "Invalid input table list.",
                     "输入表列表无效。"));
}

TEST(InputChecks, TableNames) {
  // A single unnamed table is accepted, since names are compared only from two tables on.
  morvex_table one{nullptr, nullptr, 0, 0};
  EXPECT_NO_THROW(validate_inputs(&one, 1));
  // An empty and a null name count as the same name, and the message shows it as ''.
  morvex_table empty_and_null[2] = {{"", nullptr, 0, 0}, {nullptr, nullptr, 0, 0}};
  EXPECT_TRUE(raises([&] { validate_inputs(empty_and_null, 2); }, 2, "Two inputs are both named ''.",
                     "有两个输入都名为“”。"));
  morvex_table nulls[2] = {{nullptr, nullptr, 0, 0}, {nullptr, nullptr, 0, 0}};
  EXPECT_TRUE(raises([&] { validate_inputs(nulls, 2); }, 2, "Two inputs are both named ''.",
                     "有两个输入都名为“”。"));
  // The comparison is by exact case: 'a' and 'A' may stand together, and it is the third table
  // that repeats a name.
  morvex_table cased[3] = {{"a", nullptr, 0, 0}, {"A", nullptr, 0, 0}, {"a", nullptr, 0, 0}};
  EXPECT_TRUE(raises([&] { validate_inputs(cased, 3); }, 2, "Two inputs are both named 'a'.",
                     "有两个输入都名为“a”。"));
  // The same array cut to its first two tables passes, which shows that the repeated 'a' was the
  // cause.
  EXPECT_NO_THROW(validate_inputs(cased, 2));
}

TEST(InputChecks, TableShape) {
  morvex_column c = col("f", 0, 0);
  // One fault each: a negative column count, a negative row count with a real column behind it,
  // and one announced column with a null column pointer.
  const morvex_table bad[] = {{"t", nullptr, -1, 0}, {"t", &c, 1, -1}, {"t", nullptr, 1, 0}};
  for (const morvex_table& t : bad) {
    EXPECT_TRUE(raises([&] { validate_inputs(&t, 1); }, 2, "Input 't' is malformed.",
                       "输入“t”格式错误。"));
  }
  // Rows without columns are well formed; the null column pointer is acceptable because ncol is 0.
  morvex_table no_cols{"t", nullptr, 0, 5};
  EXPECT_NO_THROW(validate_inputs(&no_cols, 1));
}

// The row count is kept apart from the column's own n so that a case can make the two disagree, as
// in a column of 2 rows in a table of 3.
struct ColumnCase {
  const char* what;
  morvex_column column;
  int64_t nrow;
  const char* en_end;  // null: passes
  const char* zh_end;
};

TEST(InputChecks, Columns) {
  // Static storage lets the lambdas in the case list use such arrays without a capture, and keeps
  // them alive while the columns point at them.
  static const int32_t logical_ok[3] = {0, 1, MORVEX_NA_INTEGER};
  static const int32_t logical_two[3] = {0, 2, 1};
  static const int32_t logical_minus[1] = {-1};
  static const int32_t codes_ok[3] = {3, 1, MORVEX_NA_INTEGER};
  static const int32_t codes_zero[2] = {1, 0};
  // One above the three labels that col supplies, so it sits just outside the upper bound.
  static const int32_t codes_four[1] = {4};
  static const int32_t missing[1] = {MORVEX_NA_INTEGER};
  static const int32_t one[1] = {1};
  // Values that would fail as logicals or as category codes, used to show that plain integers are
  // not restricted.
  static const int32_t any_ints[3] = {-5, 0, INT32_MAX};
  static const char* null_label[2] = {"x", nullptr};
  static const char* empty_label[1] = {""};

  const char* kNoData = " has no data.";
  const char* kNoDataZh = "没有数据。";
  // Several cases sit on a boundary: code 3 of 3 labels passes while 0 and 4 fail, and an empty
  // label text passes while a null label fails. Cases with two possible faults fix the order of
  // the checks, such as type 5 with 2 rows against 3, which reports the row count.
  std::vector<ColumnCase> cases = {
      {"double with NaN, Inf and NA passes", col("f", 0, 3), 3, nullptr, nullptr},
      {"no name", col(nullptr, 0, 3), 3, " has no name.", "没有名称。"},
      {"one row short", col("f", 0, 2), 3, " has a different number of rows.", "的行数不一致。"},
      {"zero rows, null data", [] { auto c = col("f", 0, 0); c.values = nullptr; return c; }(), 0,
       nullptr, nullptr},
      {"one row, null doubles", [] { auto c = col("f", 0, 1); c.values = nullptr; return c; }(), 1,
       kNoData, kNoDataZh},
      {"one row, null integers", col("f", 1, 1), 1, kNoData, kNoDataZh},
      {"integer codes are not checked", col("f", 1, 3, any_ints), 3, nullptr, nullptr},
      {"logical 0/1/NA", col("f", 2, 3, logical_ok), 3, nullptr, nullptr},
      {"logical null data", col("f", 2, 1), 1, kNoData, kNoDataZh},
      {"logical 2", col("f", 2, 3, logical_two), 3, " has a logical value other than TRUE/FALSE/NA.",
       "含有 TRUE/FALSE/NA 以外的逻辑值。"},
      {"logical -1", col("f", 2, 1, logical_minus), 1,
       " has a logical value other than TRUE/FALSE/NA.", "含有 TRUE/FALSE/NA 以外的逻辑值。"},
      {"categorical codes up to the label count", col("f", 3, 3, codes_ok), 3, nullptr, nullptr},
      {"categorical code 0", col("f", 3, 2, codes_zero), 2,
       " has a category code outside its label table.", "的类别编码超出标签表范围。"},
      {"categorical code above the labels", col("f", 3, 1, codes_four), 1,
       " has a category code outside its label table.", "的类别编码超出标签表范围。"},
      {"categorical null codes", col("f", 3, 1), 1, kNoData, kNoDataZh},
      {"categorical negative label count, no rows",
       [] { auto c = col("f", 3, 0); c.nlabels = -1; return c; }(), 0,
       " has an invalid label table.", "的标签表无效。"},
      {"categorical labels missing",
       [] { auto c = col("f", 3, 1, one); c.labels = nullptr; return c; }(), 1,
       " has an invalid label table.", "的标签表无效。"},
      {"categorical null label",
       [] { auto c = col("f", 3, 1, one); c.labels = null_label; c.nlabels = 2; return c; }(), 1,
       " has an empty label.", "有空标签。"},
      {"categorical empty label text passes",
       [] { auto c = col("f", 3, 1, one); c.labels = empty_label; c.nlabels = 1; return c; }(), 1,
       nullptr, nullptr},
      {"categorical no labels, no rows",
       [] { auto c = col("f", 3, 0); c.labels = nullptr; c.nlabels = 0; return c; }(), 0, nullptr,
       nullptr},
      {"categorical no labels, one missing row",
       [] { auto c = col("f", 3, 1, missing); c.labels = nullptr; c.nlabels = 0; return c; }(), 1,
       nullptr, nullptr},
      {"categorical no labels, one coded row",
       [] { auto c = col("f", 3, 1, one); c.labels = nullptr; c.nlabels = 0; return c; }(), 1,
       " has a category code outside its label table.", "的类别编码超出标签表范围。"},
      {"string with missing entries", col("f", 4, 3), 3, nullptr, nullptr},
      {"string null data", [] { auto c = col("f", 4, 1); c.strings = nullptr; return c; }(), 1,
       kNoData, kNoDataZh},
      {"type 5", col("f", 5, 3), 3, " has an unknown type.", "的类型未知。"},
      {"type -1", col("f", -1, 3), 3, " has an unknown type.", "的类型未知。"},
      {"type 5 checks rows first", col("f", 5, 2), 3, " has a different number of rows.",
       "的行数不一致。"},
  };
  for (const ColumnCase& c : cases) {
    morvex_table t{"t", &c.column, 1, c.nrow};
    if (c.en_end == nullptr) {
      EXPECT_NO_THROW(validate_inputs(&t, 1)) << c.what;
    } else if (c.column.name == nullptr) {
      // A null field name is printed as empty text, so the expected message is built here instead
      // of with the helpers, which say 'f'.
      EXPECT_TRUE(raises([&] { validate_inputs(&t, 1); }, 2, std::string("Field '' of 't'") + c.en_end,
                         std::string("“t”的字段“”") + c.zh_end))
          << c.what;
    } else {
      EXPECT_TRUE(raises([&] { validate_inputs(&t, 1); }, 2, field_en(c.en_end), field_zh(c.zh_end)))
          << c.what;
    }
  }
}

TEST(InputChecks, TablesAreCheckedOneAfterTheOther) {
  // The second column of the first table is bad and a later table repeats the
  // first table's name: the column error comes first.
  std::vector<morvex_column> cols = {col("a", 0, 3), col("b", 0, 2)};
  // The second table shares the name 't' but has no columns, so the duplicate name is its only
  // fault.
  morvex_table tables[2] = {{"t", cols.data(), 2, 3}, {"t", nullptr, 0, 0}};
  EXPECT_TRUE(raises([&] { validate_inputs(tables, 2); }, 2,
                     "Field 'b' of 't' has a different number of rows.", "“t”的字段“b”的行数不一致。"));
  // With the row count mended the first table passes whole, and the duplicate name behind it comes
  // to light.
  cols[1].n = 3;
  EXPECT_TRUE(raises([&] { validate_inputs(tables, 2); }, 2, "Two inputs are both named 't'.",
                     "有两个输入都名为“t”。"));
}

}  // namespace
}  // namespace morvex
