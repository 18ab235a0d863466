/*
 * Pins down what callers of JSONValue may rely on: its canonical text, strict accessors, round
 * trips, and equality that agrees with hashing. The later tests call parseJsonDocument directly
 * and look at the Json it returns, covering the nesting limit, member order and repeated names.
 * The two layers differ on order: Json keeps members as they were read, while JSONValue sorts
 * them.
 */
#include "toolkit/json_value.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

TEST(JSONValueTest, CompactTextSortsKeysAtEveryDepth) {
  JSONValue v = JSONValue::object({{"b", 1},
                                   {"a", JSONValue::object({{"z", true}, {"y", nullptr}})},
                                   {"ab", JSONValue::array({3, "x", JSONValue::array({})})},
                                   {"", JSONValue::object({})}});
  // The pairs were given as b, a, ab and the empty key. The empty key sorts first, and "a" comes
  // before "ab" as its prefix; the inner object is sorted on its own, y before z.
  EXPECT_EQ(v.jsonText(), R"({"":{},"a":{"y":null,"z":true},"ab":[3,"x",[]],"b":1})");
  // Keys compare by code point: a prefix first, uppercase before lowercase, CJK last.
  JSONValue keys = JSONValue::object({{"数", 1}, {"b", 2}, {"B", 3}, {"bb", 4}});
  // As bytes, B is 0x42, b is 0x62 and 数 starts with 0xE6. std::string compares bytes as unsigned,
  // so the last follows ASCII even where char is signed.
  EXPECT_EQ(keys.jsonText(), R"({"B":3,"b":2,"bb":4,"数":1})");
}

TEST(JSONValueTest, NumbersInShortFormAndNonFiniteAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  JSONValue a = JSONValue::array({2, 0.5, -0.0, 0.00001, std::nan(""), inf, -inf, 1e21, 123456789012});
  // Integral doubles carry no ".0", negative zero loses its sign, and very small or large
  // magnitudes switch to an exponent, while 123456789012 is still written out in full.
  EXPECT_EQ(a.jsonText(), "[2,0.5,0,1e-05,null,null,null,1e+21,123456789012]");
}

TEST(JSONValueTest, TextEscapes) {
  std::string s = "q\"b\\t\tn\nr\r";
  s += '\x01';
  s += '\x1f';
  s += '\b';
  s += '\f';
  s += "/数\x7f";
  // Backspace and form feed take the four-digit form, while the slash, the CJK character and 0x7f
  // come out unescaped.
  EXPECT_EQ(JSONValue(s).jsonText(), "\"q\\\"b\\\\t\\tn\\nr\\r\\u0001\\u001f\\u0008\\u000c/数\x7f\"");
  // 0x1b has a letter as its low digit, which fixes the hex digits as lowercase.
  EXPECT_EQ(JSONValue(std::string("\x1b")).jsonText(), "\"\\u001b\"");
}

TEST(JSONValueTest, DecodingOrderAndParse) {
  JSONValue v = JSONValue::parse(R"({"n":1,"t":true,"s":"1","a":[],"o":{},"z":null,"d":[1.5,{"k":[false]}]})");
  EXPECT_EQ(v.member("n")->kind(), JSONValue::Kind::number);
  EXPECT_EQ(v.member("n")->number(), 1.0);
  EXPECT_EQ(v.member("t")->kind(), JSONValue::Kind::bool_);
  EXPECT_EQ(*v.member("s")->string(), "1");
  EXPECT_TRUE(v.member("a")->array()->empty());
  EXPECT_TRUE(v.member("o")->object()->empty());
  EXPECT_TRUE(v.member("z")->isNull());
  // An empty optional does not equal false, so this also proves that the element was decoded as a
  // boolean.
  EXPECT_EQ(v.member("d")->array()->at(1).member("k")->array()->at(0).bool_(), false);
  // The text lists the members sorted, not as they were parsed, yet the trees are equal. This
  // holds because v has no non-finite number, which would come back as null.
  EXPECT_EQ(JSONValue::parse(v.jsonText()), v);
  EXPECT_EQ(JSONValue::parse("7").int_(), 7);
  // The largest unsigned 64-bit integer has no exact double; the parsed value and the literal both
  // round to 2^64.
  EXPECT_EQ(JSONValue::parse("18446744073709551615").number(), 18446744073709551615.0);
  EXPECT_THROW(JSONValue::parse("{"), DecodingError);
  EXPECT_THROW(JSONValue::parse(""), DecodingError);
  // The brackets balance, so depth is the sole reason for refusal: 2000 levels against a limit of
  // 512.
  EXPECT_THROW(JSONValue::parse(std::string(2000, '[') + std::string(2000, ']')), DecodingError);
  // toJSON turns the integer 1 into a float, and fromJSON maps both number types to double, so
  // nothing is lost on the way.
  EXPECT_EQ(JSONValue::fromJSON(v.toJSON()), v);
}

TEST(JSONValueTest, Accessors) {
  EXPECT_EQ(JSONValue(3).int_(), 3);
  EXPECT_EQ(JSONValue(3.5).int_(), std::nullopt);
  EXPECT_EQ(JSONValue(9007199254740992.0).int_(), 9007199254740992LL);
  EXPECT_EQ(JSONValue(-9007199254740992.0).int_(), -9007199254740992LL);
  // This is the next double after 2^53, since 9007199254740993 has none of its own; it marks the
  // first refused value.
  EXPECT_EQ(JSONValue(9007199254740994.0).int_(), std::nullopt);
  EXPECT_EQ(JSONValue(std::nan("")).int_(), std::nullopt);
  EXPECT_EQ(JSONValue("3").int_(), std::nullopt);
  EXPECT_EQ(JSONValue::array({1, 2}).numbers(), (std::vector<double>{1, 2}));
  EXPECT_EQ(JSONValue::array({1, "2"}).numbers(), std::nullopt);
  // An empty array is a valid list of numbers and must differ from nullopt, which means the value
  // is no such list.
  EXPECT_EQ(JSONValue::array({}).numbers(), std::vector<double>{});
  EXPECT_EQ(JSONValue(1).numbers(), std::nullopt);
  EXPECT_EQ(JSONValue::array({"a", "b"}).strings(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(JSONValue::array({"a", 1}).strings(), std::nullopt);
  EXPECT_EQ(JSONValue(1).member("a"), nullptr);
  EXPECT_EQ(JSONValue::object({{"a", 1}}).member("b"), nullptr);
  EXPECT_EQ(JSONValue::object({{"k", 1}, {"k", 2}}).member("k")->number(), 2.0);
  EXPECT_EQ(JSONValue(true).bool_(), true);
  EXPECT_EQ(JSONValue(1).bool_(), std::nullopt);
  EXPECT_TRUE(JSONValue().isNull());
}

TEST(JSONValueTest, EqualityAndHash) {
  JSONValue nan(std::nan(""));
  // Equality compares the doubles inside, so NaN, and with it a tree that holds one, is not equal
  // even to itself.
  EXPECT_NE(nan, nan);
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  EXPECT_EQ(JSONValue(0.0).hashValue(), JSONValue(-0.0).hashValue());
  EXPECT_NE(JSONValue(1), JSONValue("1"));
  // The variant compares the kind before the content, so 1 and true stay distinct although C++
  // would convert one into the other.
  EXPECT_NE(JSONValue(1), JSONValue(true));
  EXPECT_NE(JSONValue::array({1, 2}), JSONValue::array({2, 1}));
  JSONValue ab = JSONValue::object({{"a", 1}, {"b", JSONValue::array({true})}});
  JSONValue ba = JSONValue::object({{"b", JSONValue::array({true})}, {"a", 1}});
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.hashValue(), ba.hashValue());
  std::unordered_set<JSONValue> set{ab, ba, JSONValue(1), JSONValue("1"), JSONValue()};
  // Five values go in, but ab and ba are equal and hash alike, so four remain.
  EXPECT_EQ(set.size(), 4u);
}

}  // namespace
// Checks both sides of the limit for arrays and for objects. The scalar inside the innermost
// container adds no level: objects(512) passes with its 1 inside.
TEST(JSONValueTest, NestingDeeperThan512LevelsIsRefused) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const auto objects = [](std::size_t levels) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += "{\"a\":";
    return s + "1" + std::string(levels, '}');
  };
  EXPECT_NO_THROW(parseJsonDocument(nested(512)));
  EXPECT_THROW(parseJsonDocument(nested(513)), DecodingError);
  EXPECT_NO_THROW(parseJsonDocument(objects(512)));
  EXPECT_THROW(parseJsonDocument(objects(513)), DecodingError);
  // The second argument replaces the default limit of 512: two levels pass and three are refused.
  EXPECT_NO_THROW(parseJsonDocument("[[1]]", 2));
  EXPECT_THROW(parseJsonDocument("[[[1]]]", 2), DecodingError);
}

// Far deeper than any thread's stack would take as a tree.
TEST(JSONValueTest, HostileDepthsAreRefusedWhileReading) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The deep run stands alone, as a member followed by another member, and twice within one array,
  // so the refusal must also work inside a container that is still open.
  for (const std::string& text : {deep, R"({"a":)" + deep + R"(,"b":1})", "[" + deep + "," + deep + "]"}) {
    try {
      parseJsonDocument(text);
      ADD_FAILURE();
    } catch (const DecodingError& e) {
      // A syntax error throws the same type, so the message is checked to prove that depth was the
      // reason.
      EXPECT_NE(std::string(e.what()).find("nested more than 512 levels deep"), std::string::npos) << e.what();
    }
  }
}

// Members keep their order; a repeated one keeps its first place and takes
// the last value, as nlohmann's own reader has it.
TEST(JSONValueTest, ObjectsAreReadMemberByMemberInOnePass) {
  const Json j = parseJsonDocument(R"({"b":1,"a":{"x":[1,{"y":2}]},"b":3,"c":null})");
  // "b" was read as 1 and later as 3: it keeps its place before "a" with the value 3.
  EXPECT_EQ(j.dump(), R"({"b":3,"a":{"x":[1,{"y":2}]},"c":null})");
  EXPECT_EQ(j, Json::parse(R"({"b":1,"a":{"x":[1,{"y":2}]},"b":3,"c":null})"));
  // Containers under a name that the members inside them use too, and a
  // repeated name whose values are containers.
  const std::string nested = R"({"a":{"a":1,"b":[{"a":2},[]],"c":{}},"b":{"c":[3]},"a":[4,{"b":{}}],"d":"e"})";
  // Comparing dumps makes the order of members count as well as their content.
  EXPECT_EQ(parseJsonDocument(nested).dump(), Json::parse(nested).dump());
  EXPECT_EQ(parseJsonDocument(nested).dump(), R"({"a":[4,{"b":{}}],"b":{"c":[3]},"d":"e"})");
  std::string many = "{";
  // With 100000 distinct names, a reader that searched all earlier members before each new one
  // would make about five billion comparisons.
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
  many += "}";
  const Json read = parseJsonDocument(many);
  ASSERT_EQ(read.size(), 100000u);
  EXPECT_EQ(read.begin().key(), "0");
  EXPECT_EQ(read["99999"], 99999);
  EXPECT_EQ(parseJsonDocument("5"), 5);
  EXPECT_EQ(parseJsonDocument(R"("text")"), "text");
}

TEST(JSONValueTest, BracketsInsideTextsAreNoNesting) {
  const std::string brackets(600, '[');
  // 600 brackets would exceed the limit of 512 if those within a text were counted.
  EXPECT_EQ(parseJsonDocument(R"({"a":")" + brackets + R"("})")["a"], brackets);
  // An escaped quote does not end the text; an escaped backslash before the
  // closing quote does not hide it.
  EXPECT_EQ(parseJsonDocument(R"(["\"[[[", "x\\", [1]])", 2)[2][0], 1);
  // The escaped backslash leaves the next quote to close the text, so the brackets after it count
  // and reach a third level. Taking that quote as escaped would hide them.
  EXPECT_THROW(parseJsonDocument(R"(["x\\", [[1]]])", 2), DecodingError);
  // Closing brackets in texts do not make room for deeper containers.
  EXPECT_THROW(parseJsonDocument(R"([["]]]]", [1]]])", 2), DecodingError);
  // Syntax errors are reported before depth.
  try {
    // Wrong in two ways: 600 open brackets exceed the limit, and the x is no JSON. The message has
    // to name the syntax error.
    parseJsonDocument(nlohmann::json::string_t(600, '[') + "x", 512);
    ADD_FAILURE();
  } catch (const DecodingError& e) {
    EXPECT_NE(std::string(e.what()).find("not valid JSON"), std::string::npos) << e.what();
  }
}

}  // namespace kestrow::toolkit
