/*
 * Pins down the parser, the writer and the sharing of storage between copies. Tables of inputs fix
 * the exact error offset and both message texts, and the compact form that valid input takes when
 * dumped. The remaining tests build values by hand and check that changing one copy leaves the
 * others as they were, also across threads.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/number_text.h"

namespace morvex {
namespace {

// The two texts are only the middle part of each message; the test adds the wording around them
// that the parser's fail() adds.
struct ParseFailure {
  std::string text;
  size_t byte;
  std::string en;
  std::string zh;
};

// The brackets come first, so with n arrays the inner text starts at byte n and, if it is a value,
// at depth n.
std::string nested_arrays(int n, const std::string& inner) {
  return std::string(static_cast<size_t>(n), '[') + inner + std::string(static_cast<size_t>(n), ']');
}

TEST(JsonParse, FailuresGiveTheFaultyByteAndBothTexts) {
  const std::vector<ParseFailure> cases = {
      {"", 0, "unexpected end of input", "输入意外结束"},
      {"   ", 3, "unexpected end of input", "输入意外结束"},
      {"[1,", 3, "unexpected end of input", "输入意外结束"},
      {"{}x", 2, "unexpected text after the JSON value", "JSON 值之后有多余内容"},
      {"012", 1, "unexpected text after the JSON value", "JSON 值之后有多余内容"},
      {"nullx", 4, "unexpected text after the JSON value", "JSON 值之后有多余内容"},
      {"1 2", 2, "unexpected text after the JSON value", "JSON 值之后有多余内容"},
      {"\xEF\xBB\xBF{}", 0, "invalid value", "无效的值"},
      {"\v1", 0, "invalid value", "无效的值"},
      {"[1,]", 3, "invalid value", "无效的值"},
      {"-", 1, "invalid value", "无效的值"},
      {"-x", 1, "invalid value", "无效的值"},
      {"+1", 0, "invalid value", "无效的值"},
      {".5", 0, "invalid value", "无效的值"},
      {"NaN", 0, "invalid value", "无效的值"},
      {"Infinity", 0, "invalid value", "无效的值"},
      {"1.", 2, "invalid number", "无效的数字"},
      {"1.e5", 2, "invalid number", "无效的数字"},
      {"1e+", 3, "invalid number", "无效的数字"},
      {"1E-x", 3, "invalid number", "无效的数字"},
      {"tru", 0, "invalid literal", "无效的字面量"},
      {"[nul]", 1, "invalid literal", "无效的字面量"},
      {"falsE", 0, "invalid literal", "无效的字面量"},
      {"[nullx]", 5, "expected ',' or ']'", "此处应为 ',' 或 ']'"},
      {"[1 2]", 3, "expected ',' or ']'", "此处应为 ',' 或 ']'"},
      {"[1", 2, "expected ',' or ']'", "此处应为 ',' 或 ']'"},
      {"{\"a\":1,}", 7, "expected a member name", "此处应为成员名"},
      {"{1:2}", 1, "expected a member name", "此处应为成员名"},
      {"{\"a\":1, ", 8, "expected a member name", "此处应为成员名"},
      {"{\"a\" 1}", 5, "expected ':'", "此处应为 ':'"},
      {"{\"a\"", 4, "expected ':'", "此处应为 ':'"},
      {"{\"a\":1 \"b\"", 7, "expected ',' or '}'", "此处应为 ',' 或 '}'"},
      {"{\"a\":1", 6, "expected ',' or '}'", "此处应为 ',' 或 '}'"},
      {"{\"a\":1,\"a\":2}", 10, "duplicate member \"a\"", "成员“a”重复"},
      {"{\"k\\u0041\":1,\"kA\" :2}", 17, "duplicate member \"kA\"", "成员“kA”重复"},
      {"\"a\tb\"", 3, "control character in string", "字符串中有控制字符"},
      {"\"\x01\"", 2, "control character in string", "字符串中有控制字符"},
      {"\"\\x\"", 3, "invalid escape", "无效的转义"},
      {"\"\\'\"", 3, "invalid escape", "无效的转义"},
      {"\"abc", 4, "unterminated string", "字符串未结束"},
      {"\"ab\\", 4, "unterminated string", "字符串未结束"},
      {"\"\\u12\"", 3, "truncated \\u escape", "\\u 转义不完整"},
      {"\"\\u", 3, "truncated \\u escape", "\\u 转义不完整"},
      {"\"\\u12g4\"", 6, "invalid \\u escape", "无效的 \\u 转义"},
      {"\"\\uDE00\"", 7, "unpaired surrogate", "代理项未配对"},
      {"\"\\uD83D\"", 7, "unpaired surrogate", "代理项未配对"},
      {"\"\\uD83Dx\\uDE00\"", 7, "unpaired surrogate", "代理项未配对"},
      {"\"\\uD83D\\u0041\"", 13, "unpaired surrogate", "代理项未配对"},
      {"\"\\uD83D\\uDE0", 9, "truncated \\u escape", "\\u 转义不完整"},
      {nested_arrays(201, "1"), 201, "nesting too deep", "嵌套层数过多"},
      {nested_arrays(200, "[ 1]"), 202, "nesting too deep", "嵌套层数过多"},
      {nested_arrays(200, "{\"a\": 1}"), 205, "nesting too deep", "嵌套层数过多"},
  };
  for (const ParseFailure& c : cases) {
    // Shortens the label, as the nesting rows are hundreds of brackets long.
    SCOPED_TRACE(c.text.size() > 60 ? c.text.substr(0, 60) + "..." : c.text);
    try {
      Json::parse(c.text);
      // Reached only if parse() returns. It records the failure and lets the remaining rows run.
      ADD_FAILURE() << "parsed";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), MORVEX_E_INVALID_PARAMS);
      const std::string n = std::to_string(c.byte);
      EXPECT_EQ(e.en(), "Invalid parameter JSON at byte " + n + ": " + c.en + ".");
      EXPECT_EQ(e.zh(), "参数 JSON 在第 " + n + " 字节处无效：" + c.zh + "。");
    }
  }
}

TEST(JsonParse, ValidTextsRoundTripToCompactForm) {
  // Some rows do not come back as written. 1e999 overflows to infinity and so dumps as null,
  // 1e-400 underflows to 0, and 0.1 is printed with 17 significant digits. The bytes 80 FF C3 are
  // not valid UTF-8 yet pass through unchanged. The final row holds 201 arrays, one more than the
  // row before, and parses because the innermost has no element.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" {} ", "{}"},
      {"\t[ ]\r\n", "[]"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"-0", "-0"},
      {"1e999", "null"},
      {"-1e999", "null"},
      {"0.1", "0.10000000000000001"},
      {"1E2", "100"},
      {"1e21", "1e+21"},
      {"4.9e-324", "4.9406564584124654e-324"},
      {"1e-400", "0"},
      {"[1, 2.5 ,\"x\"]", "[1,2.5,\"x\"]"},
      {"{\"b\" : [ {} , [ ] ], \"a\":null}", "{\"b\":[{},[]],\"a\":null}"},
      {"\"\\u00e9\\u4e2d\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\xC3\xA9\xE4\xB8\xAD/\\b\\f\\n\\r\\t\\\"\\\\\""},
      {"\"\\u0000\"", "\"\\u0000\""},
      {"\"\x80\xFF\xC3\"", "\"\x80\xFF\xC3\""},
      {nested_arrays(200, "1"), nested_arrays(200, "1")},
      {nested_arrays(201, ""), nested_arrays(201, "")},
  };
  for (const auto& [text, dumped] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(Json::parse(text).dump(), dumped);
  }
}

TEST(JsonParse, ValuesCarryTheirKindAndBytes) {
  Json v = Json::parse("{\"s\":\"\\uD83D\\uDE00\",\"n\":-0,\"z\":\"a\\u0000b\",\"t\":true}");
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v.find("s")->text, "\xF0\x9F\x98\x80");
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(v.find("n")->number));
  // The length is given because a plain literal would end at the zero byte.
  EXPECT_EQ(v.find("z")->text, std::string("a\0b", 3));
  EXPECT_EQ(v.find("t")->boolean, 1);
  EXPECT_EQ(v.find("S"), nullptr);
  EXPECT_EQ(Json(3.0).find("s"), nullptr);
  // Members keep the order of the text, so the third is "z".
  EXPECT_EQ(v.members()[2].first, "z");
}

TEST(JsonWrite, EscapesExactlyTheBytesThatNeedIt) {
  // Of these five bytes the quote, the backslash and 0x01 are escaped; the slash and 0x7F are
  // written as they are.
  Json s(std::string("\"\\/\x01\x7F", 5));
  EXPECT_EQ(s.dump(), "\"\\\"\\\\/\\u0001\x7F\"");
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Json(all).dump(),
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c"
            "\\u001d\\u001e\\u001f\"");
}

TEST(JsonWrite, NonFiniteNumbersBecomeNull) {
  // Built from its bits so that this exact NaN is kept. format_number() tells it apart and writes
  // NA, while dump() writes null for it as for any other NaN.
  const double na = std::bit_cast<double>(UINT64_C(0x7FF00000000007A2));
  Json a = Json::array({Json(na), Json(std::nan("")), Json(HUGE_VAL), Json(-HUGE_VAL), Json(2)});
  EXPECT_EQ(a.dump(), "[null,null,null,null,2]");
  EXPECT_EQ(format_number(na), "NA");
  // The cast selects the constructor taking a C string, which turns a null pointer into JSON null.
  EXPECT_EQ(Json(static_cast<const char*>(nullptr)).dump(), "null");
}

TEST(JsonBuild, SetReplacesInPlaceAndCopiesStayIndependent) {
  Json o = Json::object({{"a", 1}, {"b", "x"}});
  // "a" keeps its first place although its value changes, and "c" goes to the end.
  o.set("a", 2).set("c", Json());
  EXPECT_EQ(o.dump(), "{\"a\":2,\"b\":\"x\",\"c\":null}");

  Json copy = o;
  // Both values share one member list until this call, which gives the copy a list of its own
  // before writing.
  copy.set("b", false);
  EXPECT_EQ(o.dump(), "{\"a\":2,\"b\":\"x\",\"c\":null}");
  EXPECT_EQ(copy.dump(), "{\"a\":2,\"b\":false,\"c\":null}");

  Json arr = Json::array();
  Json arr2 = arr;
  // Empty arrays share storage too. This push moves arr to a new vector, leaving arr2 as sole
  // owner, so the next push works in place.
  arr.push(1);
  arr2.push("y");
  EXPECT_EQ(arr.dump(), "[1]");
  EXPECT_EQ(arr2.dump(), "[\"y\"]");

  // The copy is one level deep: a nested value changes apart once it is set anew.
  Json outer = Json::object({{"inner", Json::array({1})}});
  Json outer2 = outer;
  // Copies the nested array out, which still shares its elements with outer and outer2. The push
  // then separates it, and outer2 sees the change only once it is set back.
  Json inner = *outer2.find("inner");
  inner.push(2);
  outer2.set("inner", inner);
  EXPECT_EQ(outer.dump(), "{\"inner\":[1]}");
  EXPECT_EQ(outer2.dump(), "{\"inner\":[1,2]}");

  // On a temporary, set() and push() return an rvalue, so the chain ends by moving the result into
  // the variable before the temporary is destroyed.
  Json chained = Json::object().set("x", 1).set("y", Json::array().push(1).push(2));
  EXPECT_EQ(chained.dump(), "{\"x\":1,\"y\":[1,2]}");

  Json moved = std::move(chained);
  // The move constructor resets its source to null, so reading it here is well defined.
  EXPECT_TRUE(chained.is_null());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.size(), 2u);
}

TEST(JsonBuild, CopiesMayBeDroppedOnOtherThreads) {
  Json shared = Json::parse("{\"a\":[1,2,3],\"b\":{\"c\":\"d\"}}");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Captured by value, so each thread holds its own Json pointing at the common storage. Only
    // the reference count is changed from several threads at once.
    threads.emplace_back([shared] {
      for (int i = 0; i < 1000; ++i) {
        Json c = shared;
        // The captured value still holds the storage, so this call clones the member list and the
        // common one is never written.
        c.set("i", i);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.dump(), "{\"a\":[1,2,3],\"b\":{\"c\":\"d\"}}");
}

}  // namespace
}  // namespace morvex
