/*
 * Checks the lookups and typed reads over tables built in memory, then the constructors of Column.
 * Results are often compared by address, because a lookup or view has to lead to the request's own
 * memory and not to an equal copy. The indexed lookup is held against the plain scan twice, once
 * on fixed names and once on generated ones, since the two must agree on repeated, empty and null
 * names.
 */
#include "core/inputs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/error_testing.h"
#include "property.h"

namespace morvex {
namespace {

using testing::raises;

// The data pointers start out null, so a test that reads values has to attach its own array.
// Lookup and type tests can leave them null.
morvex_column col(const char* name, int32_t type, int64_t n) {
  morvex_column c{};
  c.name = name;
  c.type = type;
  c.n = n;
  return c;
}

TEST(Inputs, FirstAndTableLookup) {
  std::vector<morvex_table> tables(3);
  tables[0].name = "points";
  tables[1].name = nullptr;
  tables[2].name = "Points";
  // The object points into the vector, so the vector must not be resized or destroyed while it is
  // in use.
  Inputs in(tables.data(), 3);
  EXPECT_EQ(&in.first(), &tables[0]);
  EXPECT_EQ(&in.table("points"), &tables[0]);
  EXPECT_EQ(&in.table("Points"), &tables[2]);
  EXPECT_EQ(&in.table(""), &tables[1]);  // a null name matches the empty text
  EXPECT_TRUE(raises([&] { in.table("POINTS"); }, 2, "Input 'POINTS' is missing.",
                     "缺少输入“POINTS”。"));
  // A prefix of an existing name is no match, just as a difference in case is none.
  EXPECT_TRUE(raises([&] { in.table("point"); }, 2, "Input 'point' is missing.",
                     "缺少输入“point”。"));
}

TEST(Inputs, NoTables) {
  // Without tables even the empty name finds nothing; it matches a null name only where such a
  // table exists.
  Inputs none(nullptr, 0);
  EXPECT_TRUE(raises([&] { none.first(); }, 2, "No input data.", "没有输入数据。"));
  EXPECT_TRUE(raises([&] { none.table(""); }, 2, "Input '' is missing.", "缺少输入“”。"));
}

TEST(Inputs, FieldLookup) {
  double x[2] = {1, 2};
  // The first and third columns share a name and differ in address, so comparing pointers shows
  // which one was found.
  std::vector<morvex_column> cols = {col("x", 0, 2), col("X", 0, 2), col("x", 0, 2)};
  cols[0].values = x;
  morvex_table t{"pts", cols.data(), 3, 2};
  EXPECT_EQ(find_field(t, "x"), &cols[0]);  // the first of two equal names
  EXPECT_EQ(find_field(t, "X"), &cols[1]);
  EXPECT_EQ(find_field(t, "y"), nullptr);
  EXPECT_EQ(&get_field(t, "X"), &cols[1]);
  EXPECT_TRUE(raises([&] { get_field(t, "y"); }, 2, "Field 'y' not found in 'pts'.",
                     "在“pts”中找不到字段“y”。"));
  // The table's null name appears as '' in the message.
  morvex_table unnamed{nullptr, cols.data(), 3, 2};
  EXPECT_TRUE(raises([&] { get_field(unnamed, "y"); }, 2, "Field 'y' not found in ''.",
                     "在“”中找不到字段“y”。"));
}

TEST(Inputs, TheFieldIndexFindsWhatTheScanFinds) {
  double x[2] = {1, 2};
  // The null name comes before the empty one. Both read as the same key, so the lookup of "" has
  // to give column 3, not column 4.
  std::vector<morvex_column> cols = {col("x", 0, 2), col("X", 0, 2), col("x", 0, 2), col(nullptr, 0, 2), col("", 0, 2)};
  cols[0].values = x;
  morvex_table t{"pts", cols.data(), 5, 2};
  // The vector holds a copy of t, so the index refers to tables[0] while the scan below reads t.
  // Both copies share cols, which keeps the column addresses comparable.
  std::vector<morvex_table> tables = {t};
  const Inputs in(tables.data(), 1);
  const FieldIndex& fields = in.fields("pts");
  EXPECT_EQ(&fields.table(), &tables[0]);
  for (const char* name : {"x", "X", "", "y"}) EXPECT_EQ(fields.find(name), find_field(t, name)) << name;
  EXPECT_EQ(fields.find("x"), &cols[0]);  // the first of two equal names
  EXPECT_EQ(fields.find(""), &cols[3]);   // a null name reads as the empty text
  EXPECT_EQ(&fields.get("X"), &cols[1]);
  EXPECT_TRUE(raises([&] { fields.get("y"); }, 2, "Field 'y' not found in 'pts'.", "在“pts”中找不到字段“y”。"));
  EXPECT_TRUE(raises([&] { in.fields("points"); }, 2, "Input 'points' is missing.", "缺少输入“points”。"));
  // A table without columns gives an empty index, and a lookup in it returns null.
  morvex_table none{"empty", nullptr, 0, 0};
  EXPECT_EQ(FieldIndex(none).find("x"), nullptr);
}

// Names of up to two of three letters, so that repeats, the empty name and
// names differing in case alone are common; some columns are unnamed.
KESTROW_PROPERTY(InputsProperty, EveryNameFindsTheColumnTheScanFinds, 200, ()) {
  // The size of 2 bounds the length of each name, not the number of columns.
  const auto name = rc::gen::resize(2, rc::gen::container<std::string>(rc::gen::elementOf(std::string("aAx"))));
  const auto names = *rc::gen::container<std::vector<std::string>>(name);
  // The weights 1 and 5 leave about one column in six without a name.
  const auto unnamed = *rc::gen::container<std::vector<bool>>(names.size(), rc::gen::weightedOneOf<bool>(
                                                                                {{1, rc::gen::just(true)},
                                                                                 {5, rc::gen::just(false)}}));
  std::vector<morvex_column> cols;
  // Each column points at the characters of its string in names, so names must stay unchanged
  // until the last lookup; the list of wanted names is therefore a separate copy.
  for (size_t i = 0; i < names.size(); ++i) cols.push_back(col(unnamed[i] ? nullptr : names[i].c_str(), 0, 0));
  const morvex_table table{"t", cols.data(), static_cast<int32_t>(cols.size()), 0};
  const FieldIndex fields(table);
  std::vector<std::string> asked = names;
  // The fixed names are asked for even when no column was generated. 'y' lies outside the
  // alphabet, so it is always absent and covers the null result.
  asked.insert(asked.end(), {"", "a", "A", "aa", "xA", "y"});
  // Compares pointers, so finding a later column of the same name would fail.
  for (const std::string& n : asked) RC_ASSERT(fields.find(n) == find_field(table, n));
}

TEST(Inputs, TypedViewsPointIntoTheRequest) {
  double v[3] = {1.5, -2, 3};
  // The 0 is a valid logical but lies outside a label table. The views leave contents unchecked,
  // so the same array can serve both columns here.
  int32_t codes[3] = {1, 0, MORVEX_NA_INTEGER};
  const char* texts[3] = {"a", nullptr, "c"};
  const char* labels[2] = {"lo", "hi"};
  morvex_column num = col("num", 0, 3);
  num.values = v;
  morvex_column lgl = col("lgl", 2, 3);
  lgl.ints = codes;
  morvex_column txt = col("txt", 4, 3);
  txt.strings = texts;
  morvex_column cat = col("cat", 3, 3);
  cat.ints = codes;
  cat.labels = labels;
  cat.nlabels = 2;

  EXPECT_EQ(as_numeric(num).data(), v);
  EXPECT_EQ(as_numeric(num).size(), 3u);
  EXPECT_EQ(as_codes(lgl).data(), codes);  // logical passes as codes
  EXPECT_EQ(as_codes(cat).size(), 3u);
  EXPECT_EQ(as_text(txt).data(), texts);
  // A missing text stays a null pointer in the view, so a reader has to test for it before using
  // the entry.
  EXPECT_EQ(as_text(txt)[1], nullptr);
  EXPECT_EQ(as_labels(cat).size(), 2u);
  EXPECT_STREQ(as_labels(cat)[1], "hi");

  // No rows and a null label pointer: the view is empty and no error is raised.
  morvex_column nolabels = col("none", 3, 0);
  EXPECT_TRUE(as_labels(nolabels).empty());
}

// Pairs an actual type code with one of the reads, so a single loop can cover the combinations.
struct TypeErrorCase {
  int32_t type;
  int which;  // 0 as_numeric, 1 as_codes, 2 as_text, 3 as_labels, 4 to_doubles
  const char* en;
  const char* zh;
};

TEST(Inputs, FieldTypeErrorsNameExpectedAndActualTypes) {
  // The last two cases use codes outside 0 to 4, which are shown as '?' in both languages.
  const TypeErrorCase cases[] = {
      {4, 0, "Field 'height' must be numeric (it is string).", "字段“height”必须是数值型（实际为文本）。"},
      {0, 1, "Field 'height' must be integer or categorical (it is double).",
       "字段“height”必须是整数或类别型（实际为数值）。"},
      {4, 1, "Field 'height' must be integer or categorical (it is string).",
       "字段“height”必须是整数或类别型（实际为文本）。"},
      {3, 2, "Field 'height' must be text (it is categorical).", "字段“height”必须是文本型（实际为类别）。"},
      {1, 3, "Field 'height' must be categorical (it is integer).",
       "字段“height”必须是类别型（实际为整数）。"},
      {2, 4, "Field 'height' must be numeric (it is logical).", "字段“height”必须是数值型（实际为逻辑）。"},
      {3, 4, "Field 'height' must be numeric (it is categorical).", "字段“height”必须是数值型（实际为类别）。"},
      {7, 0, "Field 'height' must be numeric (it is ?).", "字段“height”必须是数值型（实际为?）。"},
      {-1, 2, "Field 'height' must be text (it is ?).", "字段“height”必须是文本型（实际为?）。"},
  };
  for (const TypeErrorCase& c : cases) {
    // Zero rows and no data, so the type alone decides the outcome.
    morvex_column f = col("height", c.type, 0);
    auto call = [&] {
      switch (c.which) {
        case 0: as_numeric(f); break;
        case 1: as_codes(f); break;
        case 2: as_text(f); break;
        case 3: as_labels(f); break;
        // Takes which = 4. to_doubles refuses logical and categorical fields even though as_codes
        // accepts them.
        default: to_doubles(f); break;
      }
    };
    EXPECT_TRUE(raises(call, 2, c.en, c.zh)) << "type " << c.type << " read " << c.which;
  }
  morvex_column unnamed = col(nullptr, 4, 0);
  EXPECT_TRUE(raises([&] { as_numeric(unnamed); }, 2, "Field '' must be numeric (it is string).",
                     "字段“”必须是数值型（实际为文本）。"));
}

TEST(Inputs, ToDoublesCopiesAndConvertsMissingIntegers) {
  int32_t ints[3] = {4, MORVEX_NA_INTEGER, -7};
  morvex_column f = col("n", 1, 3);
  f.ints = ints;
  std::vector<double> d = to_doubles(f);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], 4.0);
  // Compared by bits because a NaN is unequal to itself, and because a comparison of values could
  // not tell NA from another NaN.
  EXPECT_EQ(std::bit_cast<uint64_t>(d[1]), UINT64_C(0x7FF00000000007A2));
  EXPECT_EQ(d[2], -7.0);

  double v[2] = {std::numeric_limits<double>::quiet_NaN(), 2.5};
  // Type 0 takes the copying path, where values pass through unconverted.
  morvex_column g = col("g", 0, 2);
  g.values = v;
  std::vector<double> e = to_doubles(g);
  // A different address shows that the result owns its memory, unlike a view.
  EXPECT_NE(e.data(), v);
  EXPECT_EQ(std::bit_cast<uint64_t>(e[0]), std::bit_cast<uint64_t>(v[0]));  // NaN stays NaN, not NA
  EXPECT_EQ(e[1], 2.5);

  // A null pointer with zero rows gives an empty vector.
  morvex_column empty = col("e", 0, 0);
  EXPECT_TRUE(to_doubles(empty).empty());
}

TEST(Column, ConstructorsAndSize) {
  Column n = make_numeric_column("a", {1, 2, 3});
  EXPECT_EQ(n.type, 0);
  EXPECT_EQ(n.size(), 3u);
  // Numeric data does not go into codes, yet size() still reports 3, so the size has to follow the
  // column's type.
  EXPECT_TRUE(n.codes.empty());
  Column i = make_integer_column("b", {1, MORVEX_NA_INTEGER});
  EXPECT_EQ(i.type, 1);
  EXPECT_EQ(i.size(), 2u);
  Column l = make_logical_column("c", {0, 1, 1, 0});
  EXPECT_EQ(l.type, 2);
  EXPECT_EQ(l.size(), 4u);
  // A categorical column's size is its code count, not its label count.
  Column c = make_categorical_column("d", {1, 1}, {"x", "y", "z"});
  // Three labels against two codes, so the two counts cannot be mistaken for each other.
  EXPECT_EQ(c.type, 3);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c.labels.size(), 3u);
  // The missing entry and the empty text are distinct, and both count as rows.
  Column s = make_string_column("e", {std::string("p"), std::nullopt, std::string("")});
  EXPECT_EQ(s.type, 4);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_FALSE(s.strings[1].has_value());
  EXPECT_EQ(s.name, "e");
}

}  // namespace
}  // namespace morvex
