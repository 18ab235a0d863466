/*
 * Checks the evaluator against hand-written tables and against results recorded from R. The table
 * tests parse an expression, evaluate it over small columns and compare through sameValue, which
 * tells 0 from -0 but treats every NaN as the same missing value. The R test reads its cases with
 * oracleRows, groups them by expression and evaluates each case twice: as one row of whole
 * columns, and again with its numbers written into the text as constants. That way both the vector
 * loops and the scalar path must agree with R, apart from two named exceptions.
 */
#include "toolkit/expression_evaluator.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "toolkit/r_math.h"
#include "toolkit/testing_catalogue.h"
#include "toolkit/testing_expression.h"

namespace kestrow::toolkit {
namespace {

using testing::errorView;

constexpr double NA = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Equal bits, or both missing (any NaN is missing).
bool sameValue(double a, double b) {
  // Comes first because NaNs may differ in their bits, and which NaN comes out of a calculation is
  // of no interest here.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Compares bits because == would accept 0 for -0, and rows such as "-0" and "log(a, b)" expect
  // the negative zero.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Marks negative zero explicitly, so that a failure over the sign of a zero can be read from the
// message.
std::string show(const std::vector<double>& v) {
  std::string s;
  for (double x : v) s += (s.empty() ? "" : " ") + testing::numberText(x) + (x == 0 && std::signbit(x) ? "(-0)" : "");
  return s;
}

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  // Also guards the loop, which indexes b by the length of a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameValue(a[i], b[i])) return false;
  }
  return true;
}

// One value is expected per row of the columns, so a constant expression lists its result three
// times.
struct Row {
  std::string text;
  std::vector<double> expected;
};

// Row by row, a and b hold (4, 0), (-1, 2) and (NA, 1), so most expressions over them meet a zero,
// a negative and a missing value. For example, log(a, b) is log(4) / log(0) in the first row, a
// positive number over -Inf, hence -0. In the is.na sum the factors 1, 10 and 100 show which term
// counted: 11 means NA and 0/0 are missing and 1/0 is not.
TEST(ExpressionEvaluatorTest, ThePartsCasesOverThreeRows) {
  // The column "unused" has one value instead of three: a column the expression does not name must
  // not cause a length error.
  const ExpressionColumns columns = {{"a", {4, -1, NA}}, {"b", {0, 2, 1}}, {"unused", {9}}};
  const double pi = 3.141592653589793;
  const Row rows[] = {
      {"1 + 2", {3, 3, 3}},
      {"pi", {pi, pi, pi}},
      {"a + 1", {5, 0, NA}},
      {"NA + 1", {NA, NA, NA}},
      {"NA > 1", {NA, NA, NA}},
      {"not NA", {NA, NA, NA}},
      {"NA and FALSE", {0, 0, 0}},
      {"FALSE & NA", {0, 0, 0}},
      {"NA or TRUE", {1, 1, 1}},
      {"TRUE | NA", {1, 1, 1}},
      {"NA & TRUE", {NA, NA, NA}},
      {"NA | FALSE", {NA, NA, NA}},
      {"is.na(NA) + is_na(0/0) * 10 + is.na(1/0) * 100", {11, 11, 11}},
      {"1/0", {Inf, Inf, Inf}},
      {"-1/0", {-Inf, -Inf, -Inf}},
      {"0/0", {NA, NA, NA}},
      {"-2^2", {-4, -4, -4}},
      {"(-8)^(1/3)", {NA, NA, NA}},
      {"0^-1", {Inf, Inf, Inf}},
      {"1^NA", {1, 1, 1}},
      {"NA^0", {1, 1, 1}},
      {"(-3)^3", {-27, -27, -27}},
      {"log(0)", {-Inf, -Inf, -Inf}},
      {"log(-1)", {NA, NA, NA}},
      {"log(100, 10)", {2, 2, 2}},
      {"log(8, 2)", {3, 3, 3}},
      {"log10(1000)", {3, 3, 3}},
      {"sqrt(-4)", {NA, NA, NA}},
      {"abs(-0)", {0, 0, 0}},
      {"-0", {-0.0, -0.0, -0.0}},
      {"round(2.5)", {2, 2, 2}},
      {"round(0.5)", {0, 0, 0}},
      {"round(-2.5)", {-2, -2, -2}},
      {"round(3.5)", {4, 4, 4}},
      {"round(0.15, 1)", {0.1, 0.1, 0.1}},
      {"round(2.675, 2)", {2.67, 2.67, 2.67}},
      {"round(2.345, 2)", {2.35, 2.35, 2.35}},
      {"round(0.125, 2)", {0.12, 0.12, 0.12}},
      {"round(1250, -2)", {1200, 1200, 1200}},
      {"round(1350, -2)", {1400, 1400, 1400}},
      {"round(1.46, 0.6)", {1.5, 1.5, 1.5}},
      {"round(16, -0.6)", {20, 20, 20}},
      {"round(15, -0.6)", {20, 20, 20}},
      {"round(25, -0.6)", {20, 20, 20}},
      {"max(a, b)", {4, 2, NA}},
      {"min(a, b)", {0, -1, NA}},
      {"min(a)", {4, -1, NA}},
      {"max(1, 2)", {2, 2, 2}},
      {"max(1, a, 3)", {4, 3, NA}},
      {"ifelse(a > 0, a, 0)", {4, 0, NA}},
      {"ifelse(NA, 1, 2)", {NA, NA, NA}},
      {"ifelse(b, a, 7)", {7, -1, NA}},
      {"ifelse(1, 2, 3)", {2, 2, 2}},
      {"a / b", {Inf, -0.5, NA}},
      {"-a", {-4, 1, NA}},
      {"+a", {4, -1, NA}},
      {"!b", {1, 0, 0}},
      {"a ^ b", {1, 1, NA}},
      {"log(a, b)", {-0.0, NA, NA}},
      {"round(a / 3, b)", {1, -0.33, NA}},
      {"a < b", {0, 1, NA}},
      {"a >= b", {1, 0, NA}},
      {"a == 4", {1, 0, NA}},
      {"a != 4", {0, 1, NA}},
      {"a <= -1 | b == 0", {1, 1, NA}},
      {"a > 0 & b > 0", {0, 0, NA}},
      {"ifelse(is.na(b), 0, log(a) * 2 + b) > -5", {1, NA, NA}},
      {"a - b - 1 * 2 / 4", {3.5, -3.5, NA}},
  };
  for (const auto& row : rows) {
    const auto got = FieldExpression(row.text).evaluate(columns, 3);
    EXPECT_TRUE(sameValues(got, row.expected)) << row.text << ": " << show(got) << " expected " << show(row.expected);
  }
}

// Covers constants, which toVector spreads over zero rows, as well as empty columns going through
// map, combine and ifelse.
TEST(ExpressionEvaluatorTest, NoRowsGiveNoValues) {
  const ExpressionColumns columns = {{"a", {}}, {"b", {}}};
  for (const char* text : {"1 + 2", "a + 1", "ifelse(a > 0, 1, 2)", "min(a, 1)", "-a", "pi"}) {
    EXPECT_TRUE(FieldExpression(text).evaluate(columns, 0).empty()) << text;
  }
}

TEST(ExpressionEvaluatorTest, ColumnsAreNeitherChangedNorCopiedIntoTheAnswerOfAnother) {
  ExpressionColumns columns = {{"a", {1, 2, 3}}};
  // Remembered so the test can tell that the column still has the same storage, not just equal
  // values.
  const double* before = columns["a"].data();
  FieldExpression e("-a * 2 + a");
  // Negation has to allocate, as a is borrowed; the product and the sum can then reuse that
  // buffer. The last step reads a again, so the first row gives -1 * 2 + 1 = -1 only if the column
  // was left alone.
  EXPECT_TRUE(sameValues(e.evaluate(columns, 3), {-1, -2, -3}));
  EXPECT_EQ(columns["a"], (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(columns["a"].data(), before);
  // A bare field gives its own copy, not the caller's buffer.
  auto values = FieldExpression("a").evaluate(columns, 3);
  // Evaluating a lone field performs no operation, so the copy made in toVector is all that
  // separates the answer from the column.
  EXPECT_NE(values.data(), before);
}

// The position counts from 0 within the expression text, while the full message shows it as a
// column counted from 1.
struct ColumnErrorRow {
  std::string text;
  ExpressionColumns columns;
  std::int64_t rowCount;
  std::string key;
  std::map<std::string, std::string> arguments;
  std::int64_t position;
  std::string en;
  std::string zh;
};

// In "b * 2 + a" both columns have the wrong length, yet b is reported, at position 0, because it
// is named first. In "2 * a + b + a" the field a occurs twice and its first occurrence, at 4,
// counts.
TEST(ExpressionEvaluatorTest, ColumnErrorsAtTheFieldsFirstPosition) {
  const std::string unknown = "toolkitcore.expressioneval.unknown_field.77ac64";
  const std::string size = "toolkitcore.expressioneval.field_has_values_expected.caf51a";
  const ColumnErrorRow rows[] = {
      {"1 + `面积`", {}, 2, unknown, {{"name", "面积"}}, 4, "Unknown field “面积”.", "未知字段“面积”。"},
      {"b * 2 + a", {{"b", {1, 2, 3, 4}}, {"a", {1, 2, 3, 4, 5}}}, 5, size, {{"name", "b"}, {"count", "4"}, {"rowCount", "5"}}, 0,
       "Field “b” has 4 values; expected 5.", "字段“b”有 4 个值，应有 5 个。"},
      // The field named first decides.
      {"2 * a + b + a", {{"b", {1}}}, 2, unknown, {{"name", "a"}}, 4, "Unknown field “a”.", "未知字段“a”。"},
      {"2 * b + a", {{"b", {1}}}, 2, size, {{"name", "b"}, {"count", "1"}, {"rowCount", "2"}}, 4,
       "Field “b” has 1 values; expected 2.", "字段“b”有 1 个值，应有 2 个。"},
      {"max(1, c)", {{"c", {}}}, 1, size, {{"name", "c"}, {"count", "0"}, {"rowCount", "1"}}, 7,
       "Field “c” has 0 values; expected 1.", "字段“c”有 0 个值，应有 1 个。"},
  };
  for (const auto& row : rows) {
    try {
      FieldExpression(row.text).evaluate(row.columns, row.rowCount);
      // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
      ADD_FAILURE() << row.text << " evaluated";
    } catch (const ExpressionError& e) {
      auto v = errorView(e);
      EXPECT_EQ(v.key, row.key) << row.text;
      EXPECT_EQ(v.arguments, row.arguments) << row.text;
      EXPECT_EQ(v.position, row.position) << row.text;
      EXPECT_EQ(e.message().en(), row.en) << row.text;
      EXPECT_EQ(e.message().zh(), row.zh) << row.text;
      // Position 4 must read "Column 5: " followed by the English message.
      EXPECT_EQ(e.text(Language::en()), "Column " + std::to_string(row.position + 1) + ": " + row.en);
    }
  }
}

// The attribute filter keeps a row only when its value is exactly 1.
TEST(ExpressionEvaluatorTest, OnlyExactlyOneSelectsARow) {
  // 1.0000000000000002 is the next double above 1, so a comparison with any tolerance would
  // wrongly select row 1. In row 6 flag is 1 but v is missing.
  const ExpressionColumns columns = {{"flag", {1, 1.0000000000000002, 2, NA, 0, -1, 1}},
                                     {"v", {5, 5, 5, 5, 5, 5, NA}}};
  auto selected = [&](const std::string& text) {
    std::vector<int> rows;
    const auto values = FieldExpression(text).evaluate(columns, 7);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Missing values drop out here by themselves, since NaN == 1 is false. For "flag > 0 & v >
      // 1" row 6 is 1 & NA, which is missing, so it is not selected.
      if (values[i] == 1) rows.push_back(static_cast<int>(i));
    }
    return rows;
  };
  EXPECT_EQ(selected("flag"), (std::vector<int>{0, 6}));
  EXPECT_EQ(selected("flag > 0"), (std::vector<int>{0, 1, 2, 6}));
  EXPECT_EQ(selected("flag > 0 & v > 1"), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(selected("is.na(flag) | is.na(v)"), (std::vector<int>{3, 6}));
  EXPECT_EQ(selected("!flag"), (std::vector<int>{4}));
}

// Calls the table entries directly, which evaluating expressions does not do, as zip2 has its own
// switch. The index i stands for the operator, so a swapped pair in the table shows up as a wrong
// row. The last two columns catch the asymmetric cases: NA ^ 0 is 1 but 0 ^ NA is missing, while
// "and" gives 0 both ways.
TEST(ExpressionEvaluatorTest, ElementOperationsInTheOrderOfTheOperators) {
  const double expected[][4] = {
      // f(6, 3), f(3, 6), f(NA, 0), f(0, NA)
      {9, 9, NA, NA}, {3, -3, NA, NA}, {18, 18, NA, NA}, {2, 0.5, NA, NA}, {216, 729, 1, NA},
      {0, 1, NA, NA}, {0, 1, NA, NA},  {1, 0, NA, NA},   {1, 0, NA, NA},  {0, 0, NA, NA},
      {1, 1, NA, NA}, {1, 1, 0, 0},    {1, 1, NA, NA},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    auto f = Evaluator::binary(static_cast<Expr::BinaryOp>(i));
    const double got[4] = {f(6, 3), f(3, 6), f(NA, 0), f(0, NA)};
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(sameValue(got[k], expected[i][k])) << i << "," << k;
  }
}

TEST(ExpressionEvaluatorTest, RMathEdgesTheRulesName) {
  // 10^308 by repeated squaring is not the double nearest 1e308.
  EXPECT_EQ(RMath::powDi(10, 308), 1.0000000000000006e308);
  EXPECT_EQ(RMath::powDi(2, -2), 0.25);
  EXPECT_EQ(RMath::powDi(-2, 3), -8);
  EXPECT_EQ(RMath::powDi(3, 0), 1);
  // Unlike the expression NA^0, which gives 1, the integer power keeps a missing base missing even
  // for exponent 0.
  EXPECT_TRUE(std::isnan(RMath::powDi(NA, 0)));
  EXPECT_EQ(RMath::powDi(-Inf, 3), -Inf);
  // The smallest int64 has no positive counterpart, so its sign cannot simply be flipped to get
  // the exponent of the reciprocal; the result still has to underflow to 0.
  EXPECT_EQ(RMath::powDi(2, std::numeric_limits<std::int64_t>::min()), 0);
  EXPECT_TRUE(std::isnan(RMath::pow(NA, 2)));
  EXPECT_EQ(RMath::pow(-Inf, 2), Inf);
  // Digit counts far beyond any integer type: a huge positive one leaves the number unchanged, and
  // a huge negative one, as in the next line, rounds it to 0.
  EXPECT_EQ(RMath::round(1e300, 1e300), 1e300);
  EXPECT_EQ(RMath::round(123.456, -1e300), 0);
  EXPECT_TRUE(std::isnan(RMath::round(1.5, NA)));
  EXPECT_EQ(RMath::round(5e-324, 323), 0);
  // Below 1e-308 the scale goes in two steps; R 4.2.2: round(1.5e-310, 310)
  // is 0x0.024d116e1cc56p-1022 and round(2.5e-310, 310) 0x0.03739a252b281p-1022.
  EXPECT_EQ(RMath::round(1.5e-310, 310), std::strtod("0x0.024d116e1cc56p-1022", nullptr));
  EXPECT_EQ(RMath::round(2.5e-310, 310), std::strtod("0x0.03739a252b281p-1022", nullptr));
}

// ---------------------------------------------------------------------------
// R 4.2.2 as the oracle: testdata/expression_r_oracle.tsv, written by
// testdata/expression_r_oracle.R.

double parseValue(const std::string& s) {
  // Both spellings become the same NaN, in line with sameValue, which does not tell them apart.
  if (s == "NA" || s == "NaN") return NA;
  if (s == "Inf") return Inf;
  if (s == "-Inf") return -Inf;
  return std::strtod(s.c_str(), nullptr);
}

// The shortest text that reads back as v, in the field language.
std::string literal(double v) {
  if (std::isnan(v)) return "NA";
  // The field language is given infinities as divisions here, in brackets so that a neighbouring
  // operator cannot split them.
  if (std::isinf(v)) return v > 0 ? "(1/0)" : "(-1/0)";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v));
  std::string s(buf, end);
  // The brackets keep the sign with the number: -2 put into "x ^ 2" must read (-2) ^ 2, which is
  // 4, whereas -2 ^ 2 is -4. Testing signbit instead of v < 0 also preserves -0.
  return std::signbit(v) ? "(-" + s + ")" : s;
}

// The template with x, y and z replaced by literals.
std::string substituted(const std::string& expr, const double* values) {
  std::string out;
  for (std::size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    // A letter counts as a variable only when no other letter touches it, which leaves the x in
    // "max" and "exp" alone. With x = -1 and y = 2, "max(x, y)" becomes "max((-1), 2)".
    const bool alone = (i == 0 || !std::isalpha(static_cast<unsigned char>(expr[i - 1]))) &&
                       (i + 1 == expr.size() || !std::isalpha(static_cast<unsigned char>(expr[i + 1])) || expr[i + 1] == '(');
    if (alone && (c == 'x' || c == 'y' || c == 'z') && (i + 1 == expr.size() || expr[i + 1] != '(')) {
      // x, y and z select elements 0, 1 and 2, so values must point at three numbers even when the
      // template uses fewer.
      out += literal(values[c - 'x']);
    } else {
      out += c;
    }
  }
  return out;
}

// The entries of v and has stand for x, y and z in that order. Where has is false the row gives no
// such argument and v holds a placeholder 0.
struct OracleRow {
  std::string expr, rcall;
  double v[3];
  bool has[3];
  double result;
};

// Reads tab-separated cells in the order expression, R call, x, y, z, result, passing over blank
// lines, # comments and the header. Short rows are padded to six cells, because getline yields no
// last cell for a line that ends in a tab. A file that cannot be opened gives an empty list, not
// an error.
std::vector<OracleRow> oracleRows() {
  std::ifstream in(std::string(KESTROW_SOURCE_DIR) + "/bridge/toolkit/testdata/expression_r_oracle.tsv");
  std::vector<OracleRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("expr\t", 0) == 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    while (cells.size() < 6) cells.emplace_back();
    OracleRow r;
    r.expr = cells[0];
    r.rcall = cells[1];
    for (int k = 0; k < 3; ++k) {
      r.has[k] = !cells[2 + k].empty();
      r.v[k] = r.has[k] ? parseValue(cells[2 + k]) : 0;
    }
    r.result = parseValue(cells[5]);
    rows.push_back(r);
  }
  return rows;
}

// x^3 and x^4 for |x| <= 11 are plain products, as the rules say; Debian's R
// computes them with the library's pow, so they may differ in the last bits.
bool isPlainProductPower(const OracleRow& r) {
  // y is compared exactly, so x ^ 3.5 still has to match R to the bit.
  return r.expr == "x ^ y" && std::isfinite(r.v[0]) && std::fabs(r.v[0]) <= 11 && (r.v[1] == 3 || r.v[1] == 4);
}

// On equal values max takes the later argument, so max(0, -0) is -0, while
// R's pmax keeps the earlier one; the two zeros are otherwise the same value.
bool isZeroTieOfMax(const OracleRow& r, double got) {
  // Both comparisons with 0 hold for -0 too, so this accepts either zero on either side, but no
  // other difference.
  return r.expr.rfind("max(", 0) == 0 && got == 0 && r.result == 0;
}

// Counts the representable doubles between a and b. For finite values of one sign, the bits read
// as an integer grow with the magnitude and neighbours differ by 1, so 1 and 1.0000000000000002
// are one step apart. Different signs are refused, as their bit patterns are not comparable this
// way.
bool withinUlps(double a, double b, std::int64_t ulps) {
  if (sameValue(a, b)) return true;
  if (!std::isfinite(a) || !std::isfinite(b) || std::signbit(a) != std::signbit(b)) return false;
  const auto ia = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(std::fabs(a)));
  const auto ib = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(std::fabs(b)));
  return std::llabs(ia - ib) <= ulps;
}

TEST(ExpressionEvaluatorTest, MatchesRRowByRowAndOverWholeColumns) {
  const auto rows = oracleRows();
  // Stops here if the data file was not found or was cut short; with no rows, the loops below
  // would check nothing.
  ASSERT_GT(rows.size(), 10000u);
  std::map<std::string, std::vector<const OracleRow*>> groups;
  int productPowers = 0;
  int zeroTies = 0;
  // The groups hold pointers into rows, which is const and outlives them. Within a group the
  // file's order is kept, so got[i] belongs to members[i].
  for (const auto& r : rows) groups[r.expr].push_back(&r);
  // Runs twice for each row, once per path, so both counters count evaluations, not rows of the
  // file.
  auto check = [&](const OracleRow& r, double got, const std::string& how) {
    if (isPlainProductPower(r)) {
      ++productPowers;
      EXPECT_TRUE(withinUlps(got, r.result, 2)) << how << " " << r.rcall;
    } else if (isZeroTieOfMax(r, got)) {
      ++zeroTies;
    } else {
      EXPECT_TRUE(sameValue(got, r.result)) << how << " " << r.rcall << " x=" << literal(r.v[0]) << " y=" << literal(r.v[1])
                                            << " z=" << literal(r.v[2]) << ": " << literal(got) << " R " << literal(r.result);
    }
  };
  for (const auto& [expr, members] : groups) {
    // Whole columns at once.
    ExpressionColumns columns;
    for (int k = 0; k < 3; ++k) {
      // The first member decides for the whole group which of x, y and z exist; rows with the same
      // expression are expected to fill the same cells.
      if (!members.front()->has[k]) continue;
      auto& col = columns[std::string(1, static_cast<char>('x' + k))];
      for (const OracleRow* r : members) col.push_back(r->v[k]);
    }
    const auto got = FieldExpression(expr).evaluate(columns, static_cast<std::int64_t>(members.size()));
    ASSERT_EQ(got.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) check(*members[i], got[i], expr + " (columns)");
    // Each row as constants, through the scalar path.
    for (const OracleRow* r : members) {
      const std::string text = substituted(expr, r->v);
      // No columns are needed, since every variable has become a constant; the single row asked
      // for makes toVector return one element.
      const auto one = FieldExpression(text).evaluate({}, 1);
      check(*r, one.at(0), text);
    }
  }
  // Lower bounds on the exceptions, so that a change in the data or in the expression's spelling,
  // say "x^y" for "x ^ y", cannot leave the two special rules unused without notice.
  EXPECT_GT(productPowers, 4000);
  EXPECT_GT(zeroTies, 0);
}

}  // namespace
}  // namespace kestrow::toolkit
