/*
 * Pins how raw columns become labelled strata, from the text of a single double to the errors for
 * unusable factors. The column builders make a Column that owns its storage, code() runs
 * code_categorical on the chosen rows, and the tests compare the labels, 1-based codes and
 * truncated integer codes with literal values. The record passed on holds raw pointers, so it has
 * to come from a Column that is alive during the call.
 */
#include "gd/categorical.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.h"
#include "gd/opgd_core.h"

namespace morvex::opgd {
namespace {

using gd::kNaCode;

// The narrower notation wins: 100000 takes six characters against five for 1e+05, while 123456
// stays fixed because 1.23456e+05 is wider. A tie goes to fixed, as for -0.000123, where both
// forms take nine characters. Both signs of zero give "0".
TEST(NumberLabel, MatchesRAsCharacter) {
  // Rscript -e 'cat(as.character(c(0.1, -2.5, 123456, 1/3, 100000, 0.0001, 1+2^-52, 3e9,
  //   1e15, 123456789012345678, 0.1+0.2, -1/7, 1e-300, 2^60, 1.5e-5, 1234.5678, 99999,
  //   1e5+1, 5e-324, 1.7976931348623157e308, -0.000123, 12345678.9)), sep="\n")'  (R 4.2.2)
  const std::vector<std::pair<double, const char*>> cases = {
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123456, "123456"},
      {1.0 / 3.0, "0.333333333333333"},
      {100000, "1e+05"},
      {0.0001, "1e-04"},
      {1 + std::ldexp(1.0, -52), "1"},
      {3e9, "3e+09"},
      {1e15, "1e+15"},
      {123456789012345678.0, "123456789012345680"},
      {0.1 + 0.2, "0.3"},
      {-1.0 / 7.0, "-0.142857142857143"},
      {1e-300, "1e-300"},
      {std::ldexp(1.0, 60), "1152921504606846976"},
      {1.5e-5, "1.5e-05"},
      {1234.5678, "1234.5678"},
      {99999, "99999"},
      {100001, "100001"},
      {5e-324, "4.94065645841247e-324"},
      {1.7976931348623157e308, "1.79769313486232e+308"},
      {-0.000123, "-0.000123"},
      {12345678.9, "12345678.9"},
      {0.0, "0"},
      {-0.0, "0"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(gd::number_label(x), text) << x;
}

// Owns the values of one input column; the record points into them on each use,
// so copies stay valid.
struct Column {
  morvex_column col{};
  std::vector<double> doubles;
  std::vector<int32_t> ints;
  std::vector<const char*> strings;
  std::vector<const char*> labels;

  // A copied Column has new vector buffers while its col still holds the source's addresses, so
  // the four pointers are set again here. Type, length, name and label count come from the builder
  // and survive a copy unchanged.
  const morvex_column& record() {
    col.values = doubles.data();
    col.ints = ints.data();
    col.strings = strings.data();
    col.labels = labels.data();
    return col;
  }
};

Column double_column(std::vector<double> v) {
  Column c;
  c.doubles = std::move(v);
  c.col.name = "f";
  c.col.type = MORVEX_COL_DOUBLE;
  c.col.n = static_cast<int64_t>(c.doubles.size());
  c.col.values = c.doubles.data();
  return c;
}

// Integer, logical and categorical columns all keep their values in ints. For a categorical column
// the values are 1-based positions in labels; the other two leave labels empty.
Column int_column(int32_t type, std::vector<int32_t> v, std::vector<const char*> labels = {}) {
  Column c;
  c.ints = std::move(v);
  c.labels = std::move(labels);
  c.col.name = "f";
  c.col.type = type;
  c.col.n = static_cast<int64_t>(c.ints.size());
  c.col.ints = c.ints.data();
  c.col.labels = c.labels.data();
  c.col.nlabels = static_cast<int32_t>(c.labels.size());
  return c;
}

Column string_column(std::vector<const char*> v) {
  Column c;
  c.strings = std::move(v);
  c.col.name = "f";
  c.col.type = MORVEX_COL_STRING;
  c.col.n = static_cast<int64_t>(c.strings.size());
  c.col.strings = c.strings.data();
  return c;
}

// Row numbers count from 0, unlike the category codes, which start at 1.
std::vector<int64_t> all_rows(const Column& c) {
  std::vector<int64_t> rows(static_cast<size_t>(c.col.n));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(i);
  return rows;
}

// Taking the column by value gives a modifiable copy, which record() needs, and keeps its buffers
// alive until the coding has returned.
FactorInput code(Column c, std::vector<int64_t> rows) {
  FactorInput f;
  code_categorical(c.record(), rows, "f", f);
  return f;
}

TEST(CategoricalCoding, TableOfColumnTypes) {
  struct Case {
    const char* what;
    Column column;
    std::vector<int64_t> rows;
    std::vector<std::string> labels;
    std::vector<int32_t> codes;
  };
  std::vector<Case> cases;
  {
    // Strata follow numeric order, -1, 0, 9.5, 10, so the first value 10 gets code 4. The two
    // zeros share the label "0" and therefore code 2.
    Column c = double_column({10, 9.5, -1, 10, -0.0, 0.0});
    cases.push_back({"double", c, all_rows(c), {"-1", "0", "9.5", "10"}, {4, 3, 1, 4, 2, 2}});
  }
  {
    // The second value differs from 1 only in its last bit and prints as "1" at 15 digits, so two
    // distinct doubles fall into one stratum.
    Column c = double_column({1, 1 + std::ldexp(1.0, -52), 2});
    cases.push_back({"equal labels join", c, all_rows(c), {"1", "2"}, {1, 1, 2}});
  }
  {
    // As text "10" would come before "9"; the expected order shows that integers are ranked by
    // value.
    Column c = int_column(MORVEX_COL_INTEGER, {10, 9, -1, 9});
    cases.push_back({"integer in numeric order", c, all_rows(c), {"-1", "9", "10"}, {3, 2, 1, 2}});
  }
  {
    // FALSE is stratum 1 although the first row is TRUE: the order comes from the value, not from
    // first appearance.
    Column c = int_column(MORVEX_COL_LOGICAL, {1, 0, 1});
    cases.push_back({"logical", c, all_rows(c), {"FALSE", "TRUE"}, {2, 1, 2}});
  }
  {
    Column c = int_column(MORVEX_COL_CATEGORICAL, {3, 1, 3, 2}, {"z", "b", "a"});
    // Label "b" occurs only in the dropped row 3; the column's own order stays.
    cases.push_back({"categorical", c, {0, 1, 2}, {"z", "a"}, {2, 1, 2}});
  }
  {
    // Strings follow the label collation: "b" before "B", and "item10" before "item9" because the
    // digit 1 precedes 9.
    Column c = string_column({"b", "B", "a", "b", "item10", "item9"});
    cases.push_back({"string", c, all_rows(c), {"a", "b", "B", "item10", "item9"}, {2, 3, 1, 2, 4, 5}});
  }
  for (const auto& k : cases) {
    const FactorInput f = code(k.column, k.rows);
    EXPECT_EQ(f.strata.labels, k.labels) << k.what;
    EXPECT_EQ(f.strata.codes, k.codes) << k.what;
    EXPECT_EQ(f.strata.n_strata, static_cast<int32_t>(k.labels.size())) << k.what;
    // Only double columns get truncated integer codes; the other types must leave int_codes empty
    // and int_levels at 0.
    if (k.column.col.type != MORVEX_COL_DOUBLE) {
      EXPECT_TRUE(f.int_codes.empty()) << k.what;
      EXPECT_EQ(f.int_levels, 0) << k.what;
    }
  }
}

TEST(CategoricalCoding, TruncatedIntegerCodes) {
  // The strata keep the untruncated values, so 3.2 and 3.7 are two strata but share one integer
  // code. 3e9 is above the int32 maximum of 2147483647, which makes its integer code missing
  // although its stratum exists. Six strata thus stand beside four integer levels.
  const Column c = double_column({3.2, 3.7, -1.5, 3e9, 7, -0.5});
  const FactorInput f = code(c, all_rows(c));
  EXPECT_EQ(f.strata.labels, (std::vector<std::string>{"-1.5", "-0.5", "3.2", "3.7", "7", "3e+09"}));
  // trunc: 3, 3, -1, missing, 7, 0 -> ranks among -1, 0, 3, 7.
  EXPECT_EQ(f.int_codes, (std::vector<int32_t>{3, 3, 1, kNaCode, 4, 2}));
  EXPECT_EQ(f.int_levels, 4);
}

TEST(CategoricalCoding, Errors) {
  // Every case here expects error code 2 and the exact English text, so rewording a message breaks
  // this test.
  auto expect_error = [](const Column& c, std::vector<int64_t> rows, const std::string& en) {
    try {
      code(c, std::move(rows));
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), 2);
      EXPECT_EQ(e.en(), en);
    }
  };
  const std::string single =
      "The categorical factor 'f' has a single category in the rows used; the risk detector needs at "
      "least two.";
  const double inf = std::numeric_limits<double>::infinity();
  const Column with_inf = double_column({1, 2, inf});
  expect_error(with_inf, all_rows(with_inf), "The categorical factor 'f' contains infinite values.");
  const Column all_true = int_column(MORVEX_COL_LOGICAL, {1, 1, 1});
  expect_error(all_true, all_rows(all_true), single);
  // Rows 0 and 2 both refer to "a". The column declares two labels and row 1 uses "b", but only
  // the rows used count, so one category is left.
  const Column one_left = int_column(MORVEX_COL_CATEGORICAL, {1, 2, 1}, {"a", "b"});
  expect_error(one_left, {0, 2}, single);
  const Column constant = string_column({"x", "x"});
  expect_error(constant, all_rows(constant), single);
}

TEST(CategoricalCoding, CompactClosesUpCodes) {
  gd::Stratification s;
  // Code 2 is never referred to, so "b" goes and code 3 moves down to 2, leaving no gap in the
  // numbering.
  compact_stratification({"a", "b", "c"}, std::vector<int32_t>{1, 3, 3, 1}, s);
  EXPECT_EQ(s.labels, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(s.codes, (std::vector<int32_t>{1, 2, 2, 1}));
  EXPECT_EQ(s.n_strata, 2);
}

}  // namespace
}  // namespace morvex::opgd
