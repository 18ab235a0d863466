/*
 * Checks the lexer through two tables, one of accepted texts with their tokens and one of refused
 * texts with their errors. Token lists are flattened to a single string by tokensText, so that one
 * comparison covers kinds, contents, positions and the closing end token. Errors are taken apart
 * by errorView and also rendered in English and Chinese, with and without the column prefix. A
 * last test settles when two errors count as equal.
 */
#include "toolkit/expression_lexer.h"

#include <gtest/gtest.h>

#include "toolkit/testing_catalogue.h"
#include "toolkit/testing_expression.h"

namespace kestrow::toolkit {
namespace {

using testing::errorView;
using testing::tokensText;

// The expected tokens are written as kind:content@position, with brackets and commas standing for
// themselves. For "a<=b" the operator takes characters 1 and 2, so b is at 3 and the end at 4.
struct TokenRow {
  std::string text;
  std::string tokens;
};

// The rows pin the cases where the lexer has to choose: an "e" that is or is not an exponent, a
// dot that begins a number or a name, adjacent operators, and characters of several bytes. The
// words "and", "or" and "not" would come out as plain names, as "and" does here, because giving
// them meaning is left to the parser.
TEST(ExpressionLexerTest, TokensAndTheirCharacterPositions) {
  // Four hundred nines overflow a double without any exponent, so the infinite result is reached
  // by sheer length, and the end token sits at 400.
  const std::string digits400(400, '9');
  const TokenRow rows[] = {
      {"", "end@0"},
      {"  \t\n", "end@4"},
      {"a<=b", "name:a@0 op:<=@1 name:b@3 end@4"},
      {"a <> b", "name:a@0 op:<@2 op:>@3 name:b@5 end@6"},
      {"x && y || !z != w", "name:x@0 op:&&@2 name:y@5 op:||@7 op:!@10 name:z@11 op:!=@13 name:w@16 end@17"},
      {"x & y | z", "name:x@0 op:&@2 name:y@4 op:|@6 name:z@8 end@9"},
      {"x and y", "name:x@0 name:and@2 name:y@6 end@7"},
      {"a+b-c*d/e^f>g", "name:a@0 op:+@1 name:b@2 op:-@3 name:c@4 op:*@5 name:d@6 op:/@7 name:e@8 op:^@9 name:f@10 op:>@11 name:g@12 end@13"},
      {"f(a, b)", "name:f@0 (@1 name:a@2 ,@3 name:b@5 )@6 end@7"},
      {"1e5", "num:100000@0 end@3"},
      {"1e+5 1E-5", "num:100000@0 num:1.0000000000000001e-05@5 end@9"},
      {"1e+", "num:1@0 name:e@1 op:+@2 end@3"},
      {"2e", "num:2@0 name:e@1 end@2"},
      {"1e5e", "num:100000@0 name:e@3 end@4"},
      {".5", "num:0.5@0 end@2"},
      {"5.", "num:5@0 end@2"},
      {"2x", "num:2@0 name:x@1 end@2"},
      {"-3", "op:-@0 num:3@1 end@2"},
      {"`a + b`", "quoted:a + b@0 end@7"},
      {"`NA` + `or`", "quoted:NA@0 op:+@5 quoted:or@7 end@11"},
      {"is.na(x_2) + log10(.tmp) - a.b + .", "name:is.na@0 (@5 name:x_2@6 )@9 op:+@11 name:log10@13 (@18 name:.tmp@19 )@23 op:-@25 name:a.b@27 op:+@31 name:.@33 end@34"},
      // Characters, not bytes: a two-character Chinese name.
      {"面积 > 1", "name:面积@0 op:>@3 num:1@5 end@6"},
      {"`人口 密度` * 2", "quoted:人口 密度@0 op:*@8 num:2@10 end@11"},
      // e followed by a combining acute accent is one character.
      {"e\xCC\x81x + 1", "name:e\xCC\x81x@0 op:+@3 num:1@5 end@6"},
      // A full-width digit and a superscript two continue a name.
      {"x\xEF\xBC\x91 + x\xC2\xB2", "name:x\xEF\xBC\x91@0 op:+@3 name:x\xC2\xB2@5 end@7"},
      // Alphabetic though not a letter: the circled capital A.
      {"\xE2\x92\xB6 + 1", "name:\xE2\x92\xB6@0 op:+@2 num:1@4 end@5"},
      // CR LF is one character; a no-break space is white space.
      {"\r\n a\xC2\xA0+b", "name:a@2 op:+@4 name:b@5 end@6"},
      // Beyond the range of a double, as R reads it: +Inf, 0 and a subnormal.
      {"1e999", "num:inf@0 end@5"},
      {digits400, "num:inf@0 end@400"},
      {"1e-400", "num:0@0 end@6"},
      {"4.9e-324", "num:4.9406564584124654e-324@0 end@8"},
      {"2.2250738585072014e-308", "num:2.2250738585072014e-308@0 end@23"},
  };
  // The text is added to a failure so that the row can be told from the others.
  for (const auto& row : rows) {
    EXPECT_EQ(tokensText(ExpressionLexer::tokens(row.text)), row.tokens) << row.text;
  }
}

// One refused text. The key is given without its shared prefix, and en and zh are the messages
// before the column is put in front. The position counts characters from 0, as the lexer does: in
// "a + 1..2" the bad literal starts at 4.
struct ErrorRow {
  std::string text;
  std::string key;
  std::map<std::string, std::string> arguments;
  std::int64_t position;
  std::string en;
  std::string zh;
};

// Put before each row's key, which keeps the table narrow while the full key is still compared.
const std::string kPrefix = "toolkitcore.expression.";

// The position is that of the character where the refused piece begins, which is not where the
// scan stopped: for "a + `" it is the opening backtick at 4, although the missing one is noticed
// at the end. In the row with ill-formed bytes between backticks, these count as two characters
// and are accepted, so the semicolon is refused at 5.
TEST(ExpressionLexerTest, RefusedCharactersWithKeyPositionAndBothRenderings) {
  const ErrorRow rows[] = {
      {"1.2.3", "is_not_a_number.d6e311", {{"s", "1.2.3"}}, 0, "“1.2.3” is not a number.", "“1.2.3”不是数字。"},
      {"a + 1..2", "is_not_a_number.d6e311", {{"s", "1..2"}}, 4, "“1..2” is not a number.", "“1..2”不是数字。"},
      {"a < = b", "use_to_compare.d23a4f", {}, 4, "Use == to compare.", "比较请使用 ==。"},
      {"a => b", "use_to_compare.d23a4f", {}, 2, "Use == to compare.", "比较请使用 ==。"},
      {"`ab", "missing_closing_for_the_field.1d6c40", {}, 0, "Missing the closing ` of the field name.", "字段名缺少结尾的 `。"},
      {"a + `", "missing_closing_for_the_field.1d6c40", {}, 4, "Missing the closing ` of the field name.", "字段名缺少结尾的 `。"},
      {"`` + 1", "empty_field_name.1b6d4d", {}, 0, "Empty field name: write the name between the backticks.", "字段名为空：请在两个反引号之间写字段名。"},
      {"x[1]", "quote_field_names_with_backticks.5a37d3", {}, 1, "Quote field names with backticks (`field name`), not brackets.", "字段名请用反引号括起（`字段名`），不要用方括号。"},
      {"\"a\"", "text_values_are_not_supported.85df85", {}, 0, "Text values are not supported; write field names between backticks (`field name`).", "不支持文本值；字段名请写在反引号之间（`字段名`）。"},
      {"b == 'a'", "text_values_are_not_supported.85df85", {}, 5, "Text values are not supported; write field names between backticks (`field name`).", "不支持文本值；字段名请写在反引号之间（`字段名`）。"},
      {"a % b", "unexpected_character.886d7c", {{"ch", "%"}}, 2, "Unexpected character “%”.", "意外的字符“%”。"},
      {"a;b", "unexpected_character.886d7c", {{"ch", ";"}}, 1, "Unexpected character “;”.", "意外的字符“;”。"},
      {"面积 : 2", "unexpected_character.886d7c", {{"ch", ":"}}, 3, "Unexpected character “:”.", "意外的字符“:”。"},
      {"\xC2\xB2", "unexpected_character.886d7c", {{"ch", "\xC2\xB2"}}, 0, "Unexpected character “\xC2\xB2”.", "意外的字符“\xC2\xB2”。"},
      // Each ill-formed byte is one character, shown as U+FFFD.
      {"`\xFF\xFE` ; 1", "unexpected_character.886d7c", {{"ch", ";"}}, 5, "Unexpected character “;”.", "意外的字符“;”。"},
      {"a + \xFF\xFE", "unexpected_character.886d7c", {{"ch", "\xEF\xBF\xBD"}}, 4, "Unexpected character “\xEF\xBF\xBD”.", "意外的字符“\xEF\xBF\xBD”。"},
      {"=", "use_to_compare.d23a4f", {}, 0, "Use == to compare.", "比较请使用 ==。"},
  };
  for (const auto& row : rows) {
    try {
      ExpressionLexer::tokens(row.text);
      // Without this line a text that lexed without error would let its row pass unnoticed.
      ADD_FAILURE() << row.text << " was accepted";
    } catch (const ExpressionError& e) {
      auto v = errorView(e);
      EXPECT_EQ(v.key, kPrefix + row.key) << row.text;
      EXPECT_EQ(v.arguments, row.arguments) << row.text;
      EXPECT_EQ(v.position, row.position) << row.text;
      EXPECT_EQ(e.message().en(), row.en) << row.text;
      EXPECT_EQ(e.message().zh(), row.zh) << row.text;
      // Positions count from 0 but people read columns from 1, so position 4 is shown as column 5.
      const std::string column = std::to_string(row.position + 1);
      EXPECT_EQ(e.text(Language::en()), "Column " + column + ": " + row.en) << row.text;
      EXPECT_EQ(e.text(Language::zhHans()), "第 " + column + " 列：" + row.zh) << row.text;
    }
  }
}

// Equality looks at the position and what the reader would see, not at how the message was made. A
// changed position or a changed argument makes two errors differ, while the message key takes no
// part: the last check compares a catalogue message with a plain pair of the same two texts.
TEST(ExpressionLexerTest, ErrorsAreEqualByPositionAndBothRenderings) {
  const ExpressionError a(3, L("toolkitcore.expression.unexpected_character.886d7c", {{"ch", "%"}}));
  EXPECT_EQ(a, ExpressionError(3, L("toolkitcore.expression.unexpected_character.886d7c", {{"ch", "%"}})));
  EXPECT_FALSE(a == ExpressionError(4, L("toolkitcore.expression.unexpected_character.886d7c", {{"ch", "%"}})));
  EXPECT_FALSE(a == ExpressionError(3, L("toolkitcore.expression.unexpected_character.886d7c", {{"ch", ";"}})));
  // The same texts under another form of message are still equal.
  EXPECT_EQ(a, ExpressionError(3, LocalizedText::pair("Unexpected character “%”.", "意外的字符“%”。")));
}

}  // namespace
}  // namespace kestrow::toolkit
