/*
 * Pins how columns store and read back missing values, how categorical text becomes 1-based codes,
 * and which tables the constructor accepts. The tests build values through the public factories
 * and constructors, then open the variant with std::get, so the stored form is checked as well as
 * what reads back. Lists of cases print the case name on failure. A refused table is recognised by
 * the key and arguments of its BridgeError message, not by its wording.
 */
#include "workerclient/bridge_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "workerclient/test_support.h"

namespace kestrow::workerclient {
namespace {

using testing::argumentsOf;
using testing::keyOf;
using Texts = std::vector<std::optional<std::string>>;

TEST(RNA, IsOneParticularNaN) {
  // Bits are compared because a NaN is unequal even to itself, so comparing the doubles would fail
  // for the right value too.
  EXPECT_EQ(std::bit_cast<uint64_t>(RNA::real()), 0x7FF00000000007A2ull);
  EXPECT_TRUE(RNA::isNA(RNA::real()));
  EXPECT_FALSE(RNA::isNA(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(RNA::isNA(0.0));
  // These are the low bits of the NA pattern with a zero exponent, which is a tiny ordinary
  // number. The low word alone must not be enough for isNA.
  EXPECT_FALSE(RNA::isNA(std::bit_cast<double>(uint64_t{0x00000000000007A2})));
  // Written as a subtraction because 2147483648 does not fit an int32_t literal.
  EXPECT_EQ(RNA::integer, -2147483647 - 1);
}

TEST(BridgeColumn, ConstructorsStoreMissingValuesAsR) {
  const auto num = BridgeColumn::numeric("x", {1.5, std::nullopt, std::nan("")});
  // std::get throws when the variant holds another payload, so this also checks the kind.
  const auto& v = std::get<BridgeColumn::Doubles>(num.data).values;
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(std::bit_cast<uint64_t>(v[1]), RNA::realBits);
  EXPECT_FALSE(RNA::isNA(v[2]));  // a NaN made by arithmetic stays what it is
  // ... yet both read back as absent.
  EXPECT_EQ(num.doubleValues(), (std::vector<std::optional<double>>{1.5, std::nullopt, std::nullopt}));

  const auto ints = BridgeColumn::integers("i", {7, std::nullopt});
  EXPECT_EQ(std::get<BridgeColumn::Ints>(ints.data).values, (std::vector<int32_t>{7, RNA::integer}));
  EXPECT_EQ(ints.doubleValues(), (std::vector<std::optional<double>>{7.0, std::nullopt}));

  const auto lgl = BridgeColumn::logical("l", {true, false, std::nullopt});
  EXPECT_EQ(std::get<BridgeColumn::Logical>(lgl.data).values, (std::vector<int32_t>{1, 0, RNA::integer}));
  EXPECT_EQ(lgl.kind(), BridgeColumn::Kind::logical);

  const auto str = BridgeColumn::strings("s", {"a", std::nullopt, ""});
  EXPECT_EQ(std::get<BridgeColumn::Strings>(str.data).values, (Texts{"a", std::nullopt, ""}));
  EXPECT_EQ(str.count(), 3);
  // Not applicable is not the same as empty.
  EXPECT_FALSE(str.doubleValues().has_value());
  // An absent outer optional means the column kind has no such reading, while an absent element
  // means one missing value.
  EXPECT_FALSE(num.categoryValues().has_value());
}

// One encoding case: values and optional labels go in, codes and stored labels must come out.
struct CategoricalCase {
  const char* name;
  Texts values;
  // Absent means the labels are derived from the values. A given list must be stored as it is,
  // with its order and duplicates.
  std::optional<std::vector<std::string>> labels;
  std::vector<int32_t> codes;
  std::vector<std::string> storedLabels;
};

TEST(BridgeColumn, CategoricalEncoding) {
  const int32_t NA = RNA::integer;
  // Two spellings that look the same: é as one code point, or e followed by a combining accent.
  // They first differ at the fourth byte, where e (0x65) sorts before 0xC3, so the decomposed text
  // gets code 1 and the precomposed one code 2.
  const std::string precomposed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
  // Worked through for the third case: B is 0x42, a is 0x61 and b is 0x62, so the labels are B, a,
  // b and the values b, B, a become 3, 1, 2.
  const std::vector<CategoricalCase> cases = {
      {"sorted distinct values", {"b", "a", std::nullopt, "b"}, std::nullopt, {2, 1, NA, 2}, {"a", "b"}},
      {"given labels with a duplicate", {"a", "q"}, std::vector<std::string>{"x", "a", "a"}, {2, NA}, {"x", "a", "a"}},
      {"byte order, not case order", {"b", "B", "a"}, std::nullopt, {3, 1, 2}, {"B", "a", "b"}},
      {"no normalisation", {precomposed, decomposed}, std::nullopt, {2, 1}, {decomposed, precomposed}},
      {"first duplicate label wins", {"a"}, std::vector<std::string>{"a", "b", "a"}, {1}, {"a", "b", "a"}},
      {"proper prefix first", {"ab", "a", "\xE4\xB8\xAD"}, std::nullopt, {2, 1, 3}, {"a", "ab", "\xE4\xB8\xAD"}},
      {"no values", {}, std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    const auto col = BridgeColumn::categorical("f", c.values, c.labels);
    const auto& d = std::get<BridgeColumn::Categorical>(col.data);
    EXPECT_EQ(d.codes, c.codes) << c.name;
    EXPECT_EQ(d.labels, c.storedLabels) << c.name;
  }
}

TEST(BridgeColumn, CategoryValuesReadCodesBack) {
  // The plain constructor stores the codes unchecked, which lets the test hold codes that no
  // encoding yields. With two labels only 1 and 2 name one; 0, -1, 3 and the missing code must
  // read as absent.
  BridgeColumn col("f", BridgeColumn::Categorical{{1, 2, 0, -1, 3, RNA::integer}, {"x", "y"}});
  EXPECT_EQ(col.categoryValues(), (Texts{"x", "y", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(col.doubleValues().has_value());
}

TEST(BridgeTable, RowCountAndLookup) {
  const BridgeTable empty("t", {});
  EXPECT_EQ(empty.rowCount, 0);
  // With no column to compare against, a given count stands as it is.
  const BridgeTable noColumns("t", {}, 5);
  EXPECT_EQ(noColumns.rowCount, 5);
  const BridgeTable t("t", {BridgeColumn::integers("a", {1}), BridgeColumn::integers("a", {2})});
  EXPECT_EQ(t.rowCount, 1);
  // ASSERT, because the next statement follows the pointer.
  ASSERT_NE(t.column("a"), nullptr);
  EXPECT_EQ(std::get<BridgeColumn::Ints>(t.column("a")->data).values[0], 1);
  EXPECT_EQ(t.column("b"), nullptr);
}

struct CheckCase {
  const char* name;
  std::vector<BridgeColumn> columns;
  // When absent, the first column's count applies, so in the case with a short second column the
  // expected n is 3.
  std::optional<int64_t> rowCount;
  std::string key;  // "" when the table passes
  std::map<std::string, std::string> arguments;
};

TEST(BridgeTable, CheckReportsTheFirstFault) {
  // Uses the plain constructor because categorical() turns unknown text into a missing code and so
  // cannot produce a code outside the labels.
  const auto cat = [](std::vector<int32_t> codes) {
    return BridgeColumn("c", BridgeColumn::Categorical{std::move(codes), {"x", "y"}});
  };
  const std::string negative = "morvexbridgecore.bridgetable.a_table_has_a_negative.5a671e";
  const std::string length = "morvexbridgecore.bridgetable.column_has_values_expected.dea2c7";
  const std::string code = "morvexbridgecore.bridgetable.column_has_code_outside_its.ce23ac";
  const std::vector<CheckCase> cases = {
      {"negative rows", {}, -1, negative, {}},
      {"second column short",
       {BridgeColumn::integers("a", {1, 2, 3}), BridgeColumn::integers("b", {1, 2})},
       std::nullopt,
       length,
       {{"name", "b"}, {"count", "2"}, {"n", "3"}}},
      {"code 0", {cat({1, 0})}, std::nullopt, code, {{"name", "c"}, {"bad", "0"}, {"count", "2"}}},
      {"code past the labels", {cat({3})}, std::nullopt, code, {{"name", "c"}, {"bad", "3"}, {"count", "2"}}},
      {"negative code", {cat({-5})}, std::nullopt, code, {{"name", "c"}, {"bad", "-5"}, {"count", "2"}}},
      {"missing code passes", {cat({RNA::integer, 2})}, std::nullopt, "", {}},
      {"length before codes",
       {BridgeColumn::integers("a", {1}), cat({9, 9})},
       2,
       length,
       {{"name", "a"}, {"count", "1"}, {"n", "2"}}},
  };
  // The constructor runs the check. A case that is accepted must have an empty key, so a refusal
  // that fails to happen is reported too.
  for (const auto& c : cases) {
    try {
      BridgeTable t("t", c.columns, c.rowCount);
      EXPECT_EQ(c.key, "") << c.name;
    } catch (const BridgeError& e) {
      EXPECT_EQ(keyOf(e.message()), c.key) << c.name;
      EXPECT_EQ(argumentsOf(e.message()), c.arguments) << c.name;
    }
  }
}

TEST(BridgeTable, EqualityAndHashAreByValueAndBitForBit) {
  // The {} in the string column is an absent value, not an empty text.
  const BridgeTable a("t", {BridgeColumn::numeric("x", {1.0, std::nullopt}), BridgeColumn::strings("s", {"a", {}})});
  const BridgeTable b = a;
  EXPECT_EQ(a, b);  // missing values included
  EXPECT_EQ(a.hashValue(), b.hashValue());
  const BridgeTable c("t", {BridgeColumn::numeric("x", {1.0, std::nan("")}), BridgeColumn::strings("s", {"a", {}})});
  EXPECT_NE(a, c);  // NA and another NaN are different values
  // Same payload, other kind.
  EXPECT_NE(BridgeColumn("x", BridgeColumn::Ints{{1}}), BridgeColumn("x", BridgeColumn::Logical{{1}}));
  // The set needs hash and equality to agree: b falls together with a, while c stays apart by the
  // bits of its NaN, leaving two.
  std::unordered_set<BridgeTable> set = {a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace kestrow::workerclient
