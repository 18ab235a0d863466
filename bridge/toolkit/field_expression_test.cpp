/*
 * Tests how expression text becomes a tree, an error or a list of field names; it never calls
 * evaluate. Constructing a FieldExpression does all the work, so a bad text throws from the
 * constructor and a good one is then inspected through root(), source(), fieldNames() and
 * firstPosition(). Trees are compared as the text treeText prints, errors through errorView plus
 * their English and Chinese sentences. Positions are zero-based offsets in characters, not UTF-8
 * bytes: in "面积 * 2" the star is at 3.
 */
#include "toolkit/field_expression.h"

#include <gtest/gtest.h>

#include "toolkit/testing_catalogue.h"
#include "toolkit/testing_expression.h"

namespace kestrow::toolkit {
namespace {

using testing::errorView;
using testing::treeText;

// Adds nothing between the copies, and the expected positions depend on that: 64 copies of "not "
// take 256 characters, so the next one starts at 256. Zero or a negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// In the tree notation, name@n is a field at offset n, (op ...)@n a unary or binary node, [...] a
// chain with an offset on each operator, and name@n(...) a call. Numbers carry no offset, since
// Expr::number takes none.
struct TreeRow {
  std::string text;
  std::string tree;
};

TEST(FieldExpressionTest, TreesFollowRsPrecedence) {
  // "-2^2" negates the power, because ^ binds tighter than a minus before it, yet "2^-1" takes a
  // minus on the right of ^. "2^3^2" groups to the right, while a run of one level, such as + and
  // -, becomes one flat chain read left to right. "!a < b" negates the whole comparison.
  // Backquotes turn a reserved word into a field: NA is a number, `NA` a name.
  const TreeRow rows[] = {
      {"a", "a@0"},
      {"-2^2", "(- (^ 2 2)@2)@0"},
      {"2^3^2", "(^ 2 (^ 3 2)@3)@1"},
      {"2^-1", "(^ 2 (- 1)@2)@1"},
      {"a * -b", "[a@0 *@2 (- b@5)@4]"},
      {"a - -b", "[a@0 -@2 (- b@5)@4]"},
      {"+a", "(+ a@1)@0"},
      {"!a & b", "[(! a@1)@0 &@3 b@5]"},
      {"not not x", "(! (! x@8)@4)@0"},
      {"!a < b", "(! (< a@1 b@5)@3)@0"},
      {"a + b * c - d / e", "[a@0 +@2 [b@4 *@6 c@8] -@10 [d@12 /@14 e@16]]"},
      {"x or y", "[x@0 |@2 y@5]"},
      {"x | y", "[x@0 |@2 y@4]"},
      {"x || y", "[x@0 |@2 y@5]"},
      {"x and y && z & w", "[x@0 &@2 y@6 &@8 z@11 &@13 w@15]"},
      {"a | b & c", "[a@0 |@2 [b@4 &@6 c@8]]"},
      {"(a < b) == c", "(== (< a@1 b@5)@3 c@11)@8"},
      {"a <= b", "(<= a@0 b@5)@2"},
      {"NA + TRUE - FALSE * pi", "[NA +@3 1 -@10 [0 *@18 3.1415926535897931]]"},
      {"`NA` + T + Inf + true", "[NA@0 +@5 T@7 +@9 Inf@11 +@15 true@17]"},
      {"`or` | `and`", "[or@0 |@5 and@7]"},
      {"log (x, 2)", "log@0(x@5, 2)"},
      {"ifelse(is.na(b), 0, log(a) * 2 + b) > c",
       "(> ifelse@0(is.na@7(b@13), 0, [[log@20(a@24) *@27 2] +@31 b@33]) c@38)@36"},
      {"min(a)", "min@0(a@4)"},
      {"round(x)", "round@0(x@6)"},
      {"((a))", "a@2"},
      {"面积 * 2", "[面积@0 *@3 2]"},
      {" a ", "a@1"},
  };
  for (const auto& row : rows) {
    // root() refers into the temporary FieldExpression, which lives until the end of this
    // statement; keeping that reference for a later line would leave it dangling.
    EXPECT_EQ(treeText(FieldExpression(row.text).root()), row.tree) << row.text;
  }
  // The three spellings of or and of and give one tree.
  EXPECT_EQ(FieldExpression("x or y").root(), FieldExpression("x || y").root());
  // The second text has an extra blank so that y stands at 6 in both. Link equality compares
  // positions too, so the spellings must line up before the trees can be equal.
  EXPECT_EQ(FieldExpression("x and y").root(), FieldExpression("x &&  y").root());
  // Again the extra blank puts y at 6 in both texts, which leaves the operator as the only
  // difference.
  EXPECT_FALSE(FieldExpression("x and y").root() == FieldExpression("x or  y").root());
  // Comparing the values as doubles would fail here, because a NaN is unequal to itself.
  EXPECT_EQ(FieldExpression("NA").root(), FieldExpression("NA").root());
}

TEST(FieldExpressionTest, SourceIsKeptAsGiven) {
  // Trimming the source would shift the reported columns: in " a " the field is at 1, counted from
  // the untrimmed start.
  EXPECT_EQ(FieldExpression("  a + 1\t").source(), "  a + 1\t");
}

// Here position is zero-based, whereas a column quoted inside a message is one-based: "a * (b c)"
// fails at 7, and its argument pos is 5 for the "(" at offset 4.
struct ErrorRow {
  std::string text;
  std::string key;
  std::map<std::string, std::string> arguments;
  std::int64_t position;
  std::string en;
  std::string zh;
};

TEST(FieldExpressionTest, ParseErrorsWithKeyPositionAndBothRenderings) {
  // Alphabetical, although arity() is an unordered_map with no fixed iteration order; the message
  // needs a sorted list to match.
  const std::string known = "abs, exp, ifelse, is_na, log, log10, max, min, round, sqrt";
  // 64 copies and a final 1 make 65 arguments, one above the maximum. Arguments add no nesting, so
  // the count is what fails, not the depth.
  const std::string min65 = "min(" + repeat("1, ", 64) + "1)";
  // An unexpected token is reported at its start, and a text that ends too early at its length, so
  // "a +" gives 3. A wrong argument count or unknown function points at the function's name: 4 in
  // "1 + sqrt(a, b)". A blank text gives 0, however many blanks it holds.
  const ErrorRow rows[] = {
      {"", "toolkitcore.expression.the_expression_is_empty.1dfb02", {}, 0, "The expression is empty.", "表达式为空。"},
      {" \t ", "toolkitcore.expression.the_expression_is_empty.1dfb02", {}, 0, "The expression is empty.", "表达式为空。"},
      // The whole text is lexed first: its lexer error wins.
      {"a b %", "toolkitcore.expression.unexpected_character.886d7c", {{"ch", "%"}}, 4, "Unexpected character “%”.", "意外的字符“%”。"},
      {"a b", "toolkitcore.expression.unexpected.03826c", {{"n", "b"}}, 2, "Unexpected name “b”.", "意外的名称“b”。"},
      {"a `b c`", "toolkitcore.expression.unexpected.03826c", {{"n", "b c"}}, 2, "Unexpected name “b c”.", "意外的名称“b c”。"},
      {"a 2.5", "toolkitcore.expression.unexpected_number.df0596", {{"x", "2.5"}}, 2, "Unexpected number 2.5.", "意外的数字 2.5。"},
      {"2x", "toolkitcore.expression.unexpected.03826c", {{"n", "x"}}, 1, "Unexpected name “x”.", "意外的名称“x”。"},
      {"a +", "toolkitcore.expression.the_expression_ends_too_early.1dd022", {}, 3, "The expression ends too early.", "表达式过早结束。"},
      {"a,b", "toolkitcore.expression.unexpected.df3b81", {}, 1, "Unexpected “,”.", "意外的“,”。"},
      {")", "toolkitcore.expression.unexpected.3d965c", {}, 0, "Unexpected “)”.", "意外的“)”。"},
      // A name before "(" is a call, even with a space between.
      {"a (b)", "toolkitcore.expressioneval.unknown_function_available.5a8893", {{"name", "a"}, {"known", known}}, 0, "Unknown function “a”. Available functions: " + known + ".", "未知函数“a”。可用的函数：" + known + "。"},
      {"(a + b", "toolkitcore.expression.missing_for_the_at_column.a54c17", {{"pos", "1"}}, 6, "Missing “)” for the “(” at column 1.", "缺少与第 1 列的“(”配对的“)”。"},
      {"a * (b c)", "toolkitcore.expression.missing_for_the_at_column.a54c17", {{"pos", "5"}}, 7, "Missing “)” for the “(” at column 5.", "缺少与第 5 列的“(”配对的“)”。"},
      {"f(a, b", "toolkitcore.expression.expected_or_in_the_call.351210", {{"n", "f"}}, 6, "Expected “,” or “)” in the call of f.", "调用 f 时此处应为“,”或“)”。"},
      {"a < b < c", "toolkitcore.expression.comparisons_cannot_be_chained_use.257970", {}, 6, "Comparisons cannot be chained; use & to combine them, as in a < b & b < c.", "比较不能连写；请用 & 连接，例如 a < b & b < c。"},
      {"a == b == c", "toolkitcore.expression.comparisons_cannot_be_chained_use.257970", {}, 7, "Comparisons cannot be chained; use & to combine them, as in a < b & b < c.", "比较不能连写；请用 & 连接，例如 a < b & b < c。"},
      {"a == !b", "toolkitcore.expression.unexpected.2b8942", {{"o", "!"}}, 5, "Unexpected operator “!”.", "意外的运算符“!”。"},
      {"a <> b", "toolkitcore.expression.unexpected.2b8942", {{"o", ">"}}, 3, "Unexpected operator “>”.", "意外的运算符“>”。"},
      {"x OR y", "toolkitcore.expression.unexpected.03826c", {{"n", "OR"}}, 2, "Unexpected name “OR”.", "意外的名称“OR”。"},
      {"a + and", "toolkitcore.expression.unexpected.03826c", {{"n", "and"}}, 4, "Unexpected name “and”.", "意外的名称“and”。"},
      {"pi(2)", "toolkitcore.expression.unexpected.610d85", {}, 2, "Unexpected “(”.", "意外的“(”。"},
      {"log()", "toolkitcore.expressioneval.takes_or_arguments_not.994cd5", {{"name", "log"}, {"lo", "1"}, {"hi", "2"}, {"n", "0"}}, 0, "log() takes 1 or 2 arguments, not 0.", "log() 需要 1 或 2 个参数，而不是 0 个。"},
      {"1 + sqrt(a, b)", "toolkitcore.expressioneval.takes_argument_not.9fe8f3", {{"name", "sqrt"}, {"lo", "1"}, {"n", "2"}}, 4, "sqrt() takes 1 argument, not 2.", "sqrt() 需要 1 个参数，而不是 2 个。"},
      {"ifelse(a, b)", "toolkitcore.expressioneval.takes_arguments_not.5e65f2", {{"name", "ifelse"}, {"lo", "3"}, {"n", "2"}}, 0, "ifelse() takes 3 arguments, not 2.", "ifelse() 需要 3 个参数，而不是 2 个。"},
      {"min()", "toolkitcore.expressioneval.takes_at_least_arguments_not.40d4f6", {{"name", "min"}, {"lo", "1"}, {"n", "0"}}, 0, "min() takes at least 1 and at most 64 arguments, not 0.", "min() 需要至少 1 个、至多 64 个参数，而不是 0 个。"},
      {min65, "toolkitcore.expressioneval.takes_at_least_arguments_not.40d4f6", {{"name", "min"}, {"lo", "1"}, {"n", "65"}}, 0, "min() takes at least 1 and at most 64 arguments, not 65.", "min() 需要至少 1 个、至多 64 个参数，而不是 65 个。"},
      {"Log(x)", "toolkitcore.expressioneval.unknown_function_available.5a8893", {{"name", "Log"}, {"known", known}}, 0, "Unknown function “Log”. Available functions: " + known + ".", "未知函数“Log”。可用的函数：" + known + "。"},
      {"a + foo(1)", "toolkitcore.expressioneval.unknown_function_available.5a8893", {{"name", "foo"}, {"known", known}}, 4, "Unknown function “foo”. Available functions: " + known + ".", "未知函数“foo”。可用的函数：" + known + "。"},
      // The missing ")" of a call is found before the name is checked.
      {"foo(a, b", "toolkitcore.expression.expected_or_in_the_call.351210", {{"n", "foo"}}, 8, "Expected “,” or “)” in the call of foo.", "调用 foo 时此处应为“,”或“)”。"},
      {repeat("(", 65) + "a" + repeat(")", 65), "toolkitcore.expression.the_expression_is_nested_too.ccac87", {{"maxDepth", "64"}}, 64, "The expression is nested too deeply (at most 64 levels).", "表达式嵌套过深（最多 64 层）。"},
      {repeat("-", 65) + "a", "toolkitcore.expression.the_expression_is_nested_too.ccac87", {{"maxDepth", "64"}}, 64, "The expression is nested too deeply (at most 64 levels).", "表达式嵌套过深（最多 64 层）。"},
  };
  for (const auto& row : rows) {
    try {
      FieldExpression e(row.text);
      // Records a failure without leaving the test, so the rows after it still run.
      ADD_FAILURE() << row.text << " was accepted as " << treeText(e.root());
    } catch (const ExpressionError& e) {
      auto v = errorView(e);
      EXPECT_EQ(v.key, row.key) << row.text;
      EXPECT_EQ(v.arguments, row.arguments) << row.text;
      EXPECT_EQ(v.position, row.position) << row.text;
      EXPECT_EQ(e.message().en(), row.en) << row.text;
      EXPECT_EQ(e.message().zh(), row.zh) << row.text;
      // Only text() adds the column prefix; message() is the bare sentence. Offset 4 of "a b %" is
      // shown as column 5.
      const std::string column = std::to_string(row.position + 1);
      EXPECT_EQ(e.text(Language::en()), "Column " + column + ": " + row.en) << row.text;
      EXPECT_EQ(e.text(Language::zhHans()), "第 " + column + " 列：" + row.zh) << row.text;
    }
  }
}

TEST(FieldExpressionTest, SixtyFourLevelsOfEachNestingParseAndSixtyFiveFail) {
  // Each row pairs a text at the limit with one a single level deeper, so a limit that is off by
  // one in either direction fails.
  struct Row {
    std::string text;
    std::int64_t failsAt;  // position of the 65th raising token in the deeper text
    std::string deeper;
  };
  // For "a^a^a..." the nth ^ stands at 2n - 1, so the 65th is at 129. In the mixed row "(", "!",
  // "-" and "abs(" raise the depth by four, and 16 copies reach 64 over 112 characters; the "(" of
  // "(a)" is then the 65th level, at 112.
  const Row rows[] = {
      {repeat("(", 64) + "a" + repeat(")", 64), 64, repeat("(", 65) + "a" + repeat(")", 65)},
      {repeat("-", 64) + "a", 64, repeat("-", 65) + "a"},
      {repeat("!", 64) + "a", 64, repeat("!", 65) + "a"},
      {repeat("not ", 64) + "a", 256, repeat("not ", 65) + "a"},
      {"a" + repeat("^a", 64), 129, "a" + repeat("^a", 65)},
      // The arguments of a call count one level together; the error is at the name.
      {repeat("abs(", 64) + "a" + repeat(")", 64), 256, repeat("abs(", 65) + "a" + repeat(")", 65)},
      {repeat("max(1, ", 64) + "a" + repeat(")", 64), 448, repeat("max(1, ", 65) + "a" + repeat(")", 65)},
      // Mixed kinds each count one level.
      {repeat("(!-abs(", 16) + "a" + repeat("))", 16), 112, repeat("(!-abs(", 16) + "(a)" + repeat("))", 16)},
  };
  for (const auto& row : rows) {
    // The text is cut to 40 characters in failure messages because these rows run to hundreds.
    EXPECT_NO_THROW(FieldExpression{row.text}) << row.text.substr(0, 40);
    try {
      FieldExpression e(row.deeper);
      ADD_FAILURE() << "accepted " << row.deeper.substr(0, 40);
    } catch (const ExpressionError& e) {
      EXPECT_EQ(errorView(e).key, "toolkitcore.expression.the_expression_is_nested_too.ccac87") << row.deeper.substr(0, 40);
      EXPECT_EQ(e.position(), row.failsAt) << row.deeper.substr(0, 40);
    }
  }
}

TEST(FieldExpressionTest, FieldNamesInWalkOrderOnceEach) {
  // Repeats of b and a must not add names, and fields inside call arguments and parentheses count
  // in reading order. The function name max is no field.
  FieldExpression e("b + a * b + `c d` - max(e, a, `f`) + (g < b)");
  EXPECT_EQ(e.fieldNames(), (std::vector<std::string>{"b", "a", "c d", "e", "f", "g"}));
  EXPECT_EQ(e.firstPosition("b"), 0);
  EXPECT_EQ(e.firstPosition("a"), 4);
  // A backquoted field is located at its opening backquote, not at the first letter of its name.
  EXPECT_EQ(e.firstPosition("c d"), 12);
  EXPECT_EQ(e.firstPosition("f"), 30);
  EXPECT_EQ(e.firstPosition("zz"), std::nullopt);
  EXPECT_TRUE(FieldExpression("1 + pi * NA").fieldNames().empty());
  // A copy is independent of the original.
  FieldExpression copy = e;
  // The copy must keep answering after e is replaced. nameIndex_ holds indexes rather than
  // pointers into fieldNames_, so a copied map stays valid for the copied vectors.
  e = FieldExpression("z");
  EXPECT_EQ(copy.firstPosition("f"), 30);
  EXPECT_EQ(e.fieldNames(), std::vector<std::string>{"z"});
}

TEST(FieldExpressionTest, OperatorsFromTheirRawTexts) {
  // Must follow the order of Expr::BinaryOp, since the loop casts the index to the enum: index 5
  // is "<" and lt. A new operator needs the same place in both.
  const char* binary[] = {"+", "-", "*", "/", "^", "<", "<=", ">", ">=", "==", "!=", "&", "|"};
  for (std::size_t i = 0; i < std::size(binary); ++i) {
    EXPECT_EQ(Expr::binaryOp(binary[i]), static_cast<Expr::BinaryOp>(i));
    EXPECT_EQ(Expr::rawValue(static_cast<Expr::BinaryOp>(i)), binary[i]);
  }
  EXPECT_EQ(Expr::unaryOp("!"), Expr::UnaryOp::not_);
  EXPECT_EQ(Expr::unaryOp("-"), Expr::UnaryOp::negate);
  // Each operator has one raw text. "&&" and "not" still parse, giving the same nodes as "&" and
  // "!", so those spellings are resolved outside these lookups.
  EXPECT_EQ(Expr::binaryOp("&&"), std::nullopt);
  EXPECT_EQ(Expr::unaryOp("not"), std::nullopt);
}

}  // namespace
}  // namespace kestrow::toolkit
