/*
 * Feeds small JSON texts to Params and checks what the typed getters return, or the error code and
 * the English and Chinese messages they raise. A text first passes the blank check, then the JSON
 * parser, then the object check, and the cases follow that order before turning to single members.
 * Wrong kinds run through one table, so that each getter's wording sits beside the input that
 * provokes it. The last tests cover the helpers around the getters: units, geographic inputs,
 * ranges, unknown keys and quoting. The tests share no state.
 */
#include "core/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/morvex.h"

namespace morvex {
namespace {

using testing::raises;

Params P(const char* text) { return Params::parse(text); }

TEST(Params, BlankTextsGiveAnEmptyObject) {
  // The cast gives the null entry the type const char*. A bare nullptr has a type of its own, and
  // the braced list would then have no single element type to deduce.
  for (const char* text : {static_cast<const char*>(nullptr), "", "   ", " \t\r\n "}) {
    Params p = Params::parse(text);
    EXPECT_TRUE(p.value().is_object());
    EXPECT_EQ(p.value().size(), 0u);
    EXPECT_TRUE(raises([&] { p.get_number("alpha"); }, 1, "Missing required parameter 'alpha'.",
                       "缺少必需的参数 'alpha'。"));
    // The same empty object that makes get_number fail just above serves the _or getters, which
    // hand back the fallback because the key is missing.
    EXPECT_EQ(p.get_number_or("alpha", 0.05), 0.05);
    EXPECT_EQ(p.get_string_or("s", "d"), "d");
    EXPECT_EQ(p.get_string_list_or("l", {"x"}), std::vector<std::string>{"x"});
  }
  // Goes through the string_view overload, while the loop above uses the const char* one. Blanks
  // around an object are accepted too.
  Params q = Params::parse(std::string_view(" {\"a\": 1} "));
  EXPECT_EQ(q.get_number("a"), 1.0);
}

TEST(Params, NonBlankTextsGoThroughTheJsonParser) {
  // A vertical tab or form feed is no blank here, and no JSON either.
  for (const char* text : {"\v", "\f", "{", "{\"a\":}"}) {
    try {
      Params::parse(text);
      // Reached only when parse returned without throwing. The failure is not fatal, so the
      // remaining texts are still tried.
      ADD_FAILURE() << "parsed " << text;
    } catch (const Error& e) {
      // Only the code is compared, since the message depends on where the parser stopped.
      EXPECT_EQ(e.code(), 1) << text;
    }
  }
  // These are valid JSON, so they pass the parser and fail on their kind instead. The text null is
  // among them: it is not treated as a blank text, although a null pointer is.
  for (const char* text : {"[1, 2]", "3", "\"x\"", "null", "true"}) {
    EXPECT_TRUE(raises([&] { Params::parse(text); }, 1, "Parameters must be a JSON object.",
                       "参数必须是一个 JSON 对象。"))
        << text;
  }
  // The constructor applies the same object check to a value that was built rather than parsed.
  EXPECT_TRUE(raises([] { Params(Json::array()); }, 1, "Parameters must be a JSON object.",
                     "参数必须是一个 JSON 对象。"));
}

TEST(Params, NullMembersCountAsMissing) {
  // The two keys differ only in case, so a lookup that ignored case would find 2 where a missing
  // member is expected.
  Params p = P(R"({"k": null, "K": 2})");
  EXPECT_FALSE(p.has("k"));
  EXPECT_EQ(p.find("k"), nullptr);
  EXPECT_TRUE(p.has("K"));  // keys are case-sensitive
  EXPECT_FALSE(p.has("k "));
  EXPECT_TRUE(raises([&] { p.require("k"); }, 1, "Missing required parameter 'k'.",
                     "缺少必需的参数 'k'。"));
  // A null reports a missing parameter and not a wrong kind, so get_integer must look for the
  // member before it checks for a number.
  EXPECT_TRUE(raises([&] { p.get_integer("k"); }, 1, "Missing required parameter 'k'.",
                     "缺少必需的参数 'k'。"));
  EXPECT_EQ(p.get_integer_or("k", 7), 7);
  EXPECT_EQ(p.get_bool_or("k", true), true);
  EXPECT_EQ(p.get_choice_or("k", {"a"}, "zzz"), "zzz");  // the default is not checked
}

TEST(Params, GettersReturnTheirValues) {
  // Whole numbers are written in several forms on purpose: 1e3, -0.0 and 5.0 are integers by
  // value, whatever their spelling.
  Params p = P(R"({"n": 0.25, "i": 1e3, "z": -0.0, "b": false, "s": "abc",
                 "nl": [1, 2.5, -3], "il": [4, 5.0], "sl": ["a", "b"], "one": "only",
                 "low": -9223372036854775808, "empty": []})");
  EXPECT_EQ(p.get_number("n"), 0.25);
  EXPECT_EQ(p.get_integer("i"), 1000);
  EXPECT_EQ(p.get_integer("z"), 0);
  // -2^63 is the inclusive lower end of the range and is exact as a double. The upper end, 2^63,
  // is excluded and appears among the wrong kinds below.
  EXPECT_EQ(p.get_integer("low"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(p.get_bool("b"), false);
  EXPECT_EQ(p.get_string("s"), "abc");
  EXPECT_EQ(p.get_number_list("nl"), (std::vector<double>{1, 2.5, -3}));
  EXPECT_EQ(p.get_integer_list("il"), (std::vector<int64_t>{4, 5}));
  EXPECT_EQ(p.get_string_list("sl"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.get_string_list("one"), (std::vector<std::string>{"only"}));
  // An empty list is a given value, not a missing one, so the getter without a fallback returns it
  // and raises nothing.
  EXPECT_TRUE(p.get_number_list("empty").empty());
  // Given values win over defaults.
  EXPECT_EQ(p.get_number_or("n", 9), 0.25);
  EXPECT_EQ(p.get_string_list_or("one", {}), (std::vector<std::string>{"only"}));
}

// One row of the table of wrong kinds: a JSON value, the getter to try on it and the two messages
// expected. The getter's result is dropped, because only the error matters.
struct TypeCase {
  const char* json;  // the value of key "k"
  std::function<void(const Params&)> get;
  const char* en;
  const char* zh;
};

TEST(Params, WrongKindsNameTheExpectedWords) {
  auto num = [](const Params& p) { p.get_number("k"); };
  auto num_or = [](const Params& p) { p.get_number_or("k", 1); };
  auto integer = [](const Params& p) { p.get_integer("k"); };
  auto integer_or = [](const Params& p) { p.get_integer_or("k", 1); };
  auto boolean = [](const Params& p) { p.get_bool("k"); };
  auto str = [](const Params& p) { p.get_string("k"); };
  auto nums = [](const Params& p) { p.get_number_list("k"); };
  // Uses the form with a fallback, so its rows also show that an empty default does not hide a
  // list of the wrong kind.
  auto ints = [](const Params& p) { p.get_integer_list_or("k", {}); };
  auto strs = [](const Params& p) { p.get_string_list("k"); };
  auto choice = [](const Params& p) { p.get_choice("k", {"a", "b"}); };
  const char* kNumEn = "Parameter 'k' must be a number.";
  const char* kNumZh = "参数 'k' 必须是数字。";
  const char* kIntEn = "Parameter 'k' must be an integer.";
  const char* kIntZh = "参数 'k' 必须是整数。";
  // Some rows mark boundaries. 9223372036854775808 is 2^63, the first value past the integer
  // range. A null inside a list is a wrong element and not a missing member. A lone 7 is no list
  // of integers, although a lone string is a list of one. A choice is checked for being a string
  // first and for its spelling second, so 1 and "A" give different messages.
  const std::vector<TypeCase> cases = {
      {"\"1\"", num, kNumEn, kNumZh},
      {"true", num_or, kNumEn, kNumZh},  // a default never repairs a wrong kind
      {"1.5", integer, kIntEn, kIntZh},
      {"9223372036854775808", integer, kIntEn, kIntZh},
      {"-9223372036854777856", integer, kIntEn, kIntZh},  // the double below -2^63
      {"\"3\"", integer_or, kIntEn, kIntZh},
      {"[1]", integer, kIntEn, kIntZh},
      {"1", boolean, "Parameter 'k' must be true or false.", "参数 'k' 必须是true 或 false。"},
      {"\"true\"", boolean, "Parameter 'k' must be true or false.", "参数 'k' 必须是true 或 false。"},
      {"5", str, "Parameter 'k' must be a string.", "参数 'k' 必须是字符串。"},
      {"3", nums, "Parameter 'k' must be a list of numbers.", "参数 'k' 必须是数字列表。"},
      {"[1, \"2\"]", nums, "Parameter 'k' must be a list of numbers.", "参数 'k' 必须是数字列表。"},
      {"[1, null]", nums, "Parameter 'k' must be a list of numbers.", "参数 'k' 必须是数字列表。"},
      {"[1, 2.5]", ints, "Parameter 'k' must be a list of integers.", "参数 'k' 必须是整数列表。"},
      {"7", ints, "Parameter 'k' must be a list of integers.", "参数 'k' 必须是整数列表。"},
      {"[\"a\", 1]", strs, "Parameter 'k' must be a list of strings.", "参数 'k' 必须是字符串列表。"},
      {"{}", strs, "Parameter 'k' must be a list of strings.", "参数 'k' 必须是字符串列表。"},
      {"1", choice, "Parameter 'k' must be a string.", "参数 'k' 必须是字符串。"},
      {"\"A\"", choice, "Parameter 'k' must be one of: a, b (got 'A').",
       "参数 'k' 必须是以下之一：a, b（实际为 'A'）。"},
  };
  for (const TypeCase& c : cases) {
    // Splices the value into an object text, so the row 1.5 is parsed as {"k": 1.5}.
    Params p = Params::parse(std::string("{\"k\": ") + c.json + "}");
    EXPECT_TRUE(raises([&] { c.get(p); }, 1, c.en, c.zh)) << c.json;
  }
}

TEST(Params, MapUnits) {
  EXPECT_EQ(P("{}").map_units(), "");
  EXPECT_EQ(P(R"({"map_units": null})").map_units(), "");
  // An explicit "auto" and an absent key both give the empty text, so a caller cannot tell them
  // apart from the result.
  EXPECT_EQ(P(R"({"map_units": "auto"})").map_units(), "");
  EXPECT_EQ(P(R"({"map_units": "km"})").map_units(), "km");
  EXPECT_EQ(P(R"({"map_units": "degrees"})").map_units(), "degrees");
  // The list in the message includes auto, because it is an accepted input even though it is not
  // returned as such.
  EXPECT_TRUE(raises([] { P(R"({"map_units": "Auto"})").map_units(); }, 1,
                     "Parameter 'map_units' must be one of: auto, degrees, metres, km (got 'Auto').",
                     "参数 'map_units' 必须是以下之一：auto, degrees, metres, km（实际为 'Auto'）。"));
  EXPECT_TRUE(raises([] { P(R"({"map_units": 1})").map_units(); }, 1,
                     "Parameter 'map_units' must be a string.", "参数 'map_units' 必须是字符串。"));
}

TEST(Params, IsGeographic) {
  EXPECT_FALSE(P("{}").is_geographic("points"));
  // The table asked for stands second in the list, so a check of the first entry alone would fail
  // here.
  Params list = P(R"({"_geographic": ["grid", "points"]})");
  EXPECT_TRUE(list.is_geographic("points"));
  EXPECT_FALSE(list.is_geographic("Points"));
  EXPECT_TRUE(P(R"({"_geographic": "points"})").is_geographic("points"));
  // A wrong element is an error even though the question is a yes or no one; it does not simply
  // count as false.
  EXPECT_TRUE(raises([] { P(R"({"_geographic": [1]})").is_geographic("points"); }, 1,
                     "Parameter '_geographic' must be a list of strings.",
                     "参数 '_geographic' 必须是字符串列表。"));
}

TEST(Params, CheckRange) {
  // Both ends belong to the range, so 0 and 1 pass for a range from 0 to 1.
  EXPECT_NO_THROW(check_range("alpha", 0.0, 0.0, 1.0));
  EXPECT_NO_THROW(check_range("alpha", 1.0, 0.0, 1.0));
  EXPECT_TRUE(raises([] { check_range("alpha", 1.5, 0, 1); }, 1,
                     "Parameter 'alpha' must be between 0 and 1 (got 1.5).",
                     "参数 'alpha' 必须在 0 与 1 之间（实际为 1.5）。"));
  // Infinite bounds admit every ordered number, which leaves NaN as the reason for failing. A test
  // written as value < low || value > high would let it through, since both comparisons are false
  // for NaN.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(raises([&] { check_range("k", std::nan(""), -inf, inf); }, 1,
                     "Parameter 'k' must be between -Inf and Inf (got NaN).",
                     "参数 'k' 必须在 -Inf 与 Inf 之间（实际为 NaN）。"));
  // NA is refused like NaN but must keep its own name in the message.
  EXPECT_TRUE(raises([&] { check_range("k", morvex_na_real(), -inf, inf); }, 1,
                     "Parameter 'k' must be between -Inf and Inf (got NA).",
                     "参数 'k' 必须在 -Inf 与 Inf 之间（实际为 NA）。"));
  // Numbers are written with up to 17 significant digits, so a value close to a bound can be told
  // from it. That is why 0.1 shows as 0.10000000000000001 while 1.5 above stays short.
  EXPECT_TRUE(raises([] { check_range("k", 0.1, 0.2, 0.30000000000000004); }, 1,
                     "Parameter 'k' must be between 0.20000000000000001 and 0.30000000000000004 "
                     "(got 0.10000000000000001).",
                     "参数 'k' 必须在 0.20000000000000001 与 0.30000000000000004 之间"
                     "（实际为 0.10000000000000001）。"));
}

TEST(Params, CheckKnown) {
  // A lone underscore is already a private key, so neither "_private" nor "_" has to be in the
  // allowed list.
  Params p = P(R"({"alpha": 1, "_private": 2, "_": 3, "beta": 4})");
  EXPECT_NO_THROW(p.check_known({"alpha", "beta"}));
  EXPECT_TRUE(raises([&] { p.check_known({"alpha"}); }, 1, "Unknown parameter 'beta'.",
                     "未知参数 'beta'。"));
  // Both alpha and beta are unknown here; alpha is named because it comes first in the object.
  EXPECT_TRUE(raises([&] { p.check_known({}); }, 1, "Unknown parameter 'alpha'.",
                     "未知参数 'alpha'。"));
  EXPECT_TRUE(raises([&] { p.check_known({"Alpha", "beta"}); }, 1, "Unknown parameter 'alpha'.",
                     "未知参数 'alpha'。"));
  // The vectors exercise the two span overloads, of strings and of views, while the braced lists
  // take the initializer_list one. The order of the allowed names does not matter.
  const std::vector<std::string> owned = {"beta", "alpha"};
  EXPECT_NO_THROW(p.check_known(owned));
  const std::vector<std::string_view> views = {"alpha"};
  EXPECT_TRUE(raises([&] { p.check_known(views); }, 1, "Unknown parameter 'beta'.",
                     "未知参数 'beta'。"));

  // An empty key has no leading underscore, so it is not private and must be allowed by name like
  // other keys.
  Params empty_key = P(R"({"": 1})");
  EXPECT_TRUE(raises([&] { empty_key.check_known({"a"}); }, 1, "Unknown parameter ''.",
                     "未知参数 ''。"));
  EXPECT_NO_THROW(empty_key.check_known({""}));
  EXPECT_NO_THROW(P(R"({"_only": null})").check_known({}));
  // A member whose value is null counts as not given, so it is not rejected either.
  EXPECT_NO_THROW(P(R"({"gone": null})").check_known({}));
}

TEST(Params, Quoted) {
  EXPECT_EQ(quoted("k"), "'k'");
  EXPECT_EQ(quoted(""), "''");
}

}  // namespace
}  // namespace morvex
