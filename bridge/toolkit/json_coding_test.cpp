#include "toolkit/json_coding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property.h"
#include "toolkit/stored_json.h"

namespace kestrow::toolkit {
namespace {

// Member names a pointer must escape, or must not: each pointer finds its
// member as the JSON library resolves pointers, and the reader of stored
// documents names a number kept in its text at the same pointer.
TEST(MemberPointerTest, EveryNameIsFoundAgainByItsPointer) {
  struct Case {
    std::string name, pointer;
  };
  const std::vector<Case> cases{{"a", "/a"},       {"a/b", "/a~1b"},     {"~", "/~0"},   {"~1", "/~01"},
                                {"/~/", "/~1~0~1"}, {"", "/"},            {"数 值", "/数 值"}, {"0", "/0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memberPointer("", c.name), c.pointer);
    EXPECT_EQ(memberPointer("/outer~1x", c.name), "/outer~1x" + c.pointer);
    Json document = {{"outer/x", Json::object()}};
    document["outer/x"][c.name] = 1;
    ASSERT_TRUE(document.contains(Json::json_pointer(memberPointer("/outer~1x", c.name))));
    EXPECT_EQ(document[Json::json_pointer(memberPointer("/outer~1x", c.name))], 1);
    NumberTexts numbers;
    parseStoredJsonDocument("{\"outer/x\": {" + Json(c.name).dump() + ": [1, 0.50]}}", 512, &numbers);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].first, memberPointer("/outer~1x", c.name) + "/1");
  }
}

// A request keeps the text of each number of its members and of their
// elements that the JSON writes otherwise (2.50, 1E2, past 64 bits), at its
// pointer, and no deeper ones; of a request of thousands, the first few.
TEST(RequestDocumentTest, KeepsItsMembersNumbersAsSent) {
  NumberTexts numbers;
  const Json request = parseRequestDocument(
      R"({"a":2.50,"b":[1,1E2,{"c":0.10},[3.0e0]],"d":5,"e":18446744073709551616,"f":"2.50"})", numbers);
  EXPECT_EQ(request["d"], 5);
  EXPECT_EQ(numbers, (NumberTexts{{"/a", "2.50"}, {"/b/1", "1E2"}, {"/e", "18446744073709551616"}}));
  std::string many = "{\"x\":[";
  for (int i = 0; i < 100000; ++i) many += (i ? ",1.50" : "1.50");
  parseRequestDocument(many + "],\"y\":2.50}", numbers);
  ASSERT_FALSE(numbers.empty());
  EXPECT_LT(numbers.size(), 100u);
  EXPECT_EQ(numbers.front(), (std::pair<std::string, std::string>{"/x/0", "1.50"}));
}

// A number too large for a double is still a number the host sent: a
// request of members each an ordinary number, a text or one past a
// double's range (as an exponent, as hundreds of digits, either sign) reads
// whole, each overflowing member as the largest power of ten a double holds
// of its sign, its text kept as sent; the rest read as they would alone,
// and a text that spells such a number stays a text.
KESTROW_PROPERTY(RequestDocumentTest, ANumberPastADoublesRangeReadsAsAHugeOneOfItsSign, 200, ()) {
  // `edge`: many digits and an exponent that together lie either side of a
  // double's range, where only their sum tells whether it is passed.
  enum Kind { ordinary, exponent, digits, text, edge };
  // Fewer members than a request keeps the texts of.
  const auto count = *rc::gen::inRange<std::size_t>(0, 40);
  const auto kinds = *rc::gen::container<std::vector<int>>(count, rc::gen::inRange(0, 5));
  std::string request = "{\"op\":\"version\"";
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const bool negative = *rc::gen::arbitrary<bool>();
    const std::string sign = negative ? "-" : "";
    std::string token;
    switch (kinds[i]) {
      case ordinary:
        token = std::to_string(*rc::gen::inRange(-1000000, 1000000));
        break;
      case exponent:
        token = sign + std::to_string(*rc::gen::inRange(1, 10)) + (*rc::gen::arbitrary<bool>() ? "." + std::to_string(*rc::gen::inRange(0, 1000)) : "") +
                (*rc::gen::arbitrary<bool>() ? "e" : "E+") + std::to_string(*rc::gen::inRange(309, 100000));
        break;
      case digits:
        token = sign + std::to_string(*rc::gen::inRange(1, 10)) + std::string(*rc::gen::inRange<std::size_t>(309, 2000), '0');
        break;
      case edge: {
        const int places = *rc::gen::inRange(1, 400);
        token = sign + std::to_string(*rc::gen::inRange(1, 10)) + std::string(static_cast<std::size_t>(places - 1), '7') +
                (*rc::gen::arbitrary<bool>() ? ".5" : "") + "e" + std::to_string(*rc::gen::inRange(303, 313) - places);
        break;
      }
      default:
        token = "\"" + sign + "1e400\"";
    }
    tokens.push_back(token);
    request += ",\"m" + std::to_string(i) + "\":" + token;
  }
  request += "}";
  NumberTexts numbers;
  const Json read = parseRequestDocument(request, numbers);
  RC_ASSERT(read.size() == kinds.size() + 1);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string name = "m" + std::to_string(i);
    const Json& value = read[name];
    const bool past = kinds[i] == exponent || kinds[i] == digits ||
                      (kinds[i] == edge && std::isinf(std::strtod(tokens[i].c_str(), nullptr)));
    if (kinds[i] == ordinary || (kinds[i] == edge && !past)) {
      RC_ASSERT(value == Json::parse(tokens[i]));
    } else if (kinds[i] == text) {
      RC_ASSERT(value == tokens[i].substr(1, tokens[i].size() - 2));
    } else {
      RC_ASSERT(value.is_number_float());
      RC_ASSERT(value.get<double>() == (tokens[i].front() == '-' ? -1e308 : 1e308));
      const auto kept = std::find(numbers.begin(), numbers.end(), std::pair<std::string, std::string>{"/" + name, tokens[i]});
      RC_ASSERT(kept != numbers.end());
    }
  }
}

// A document of stored results keeps its refusal: its numbers are its
// own, not a host's, and one no double holds is a damaged document.
TEST(RequestDocumentTest, AStoredDocumentStillRefusesANumberPastADoublesRange) {
  EXPECT_THROW(parseStoredJsonDocument(R"({"a":1e400})", 512, nullptr), NumberOutOfRange);
  EXPECT_THROW(parseJsonDocument(R"([-1e999])"), NumberOutOfRange);
  NumberTexts numbers;
  // Past it, a fault is named at the byte it stands at.
  try {
    parseRequestDocument(R"({"a":1e400 x})", numbers);
    ADD_FAILURE() << "read";
  } catch (const JsonSyntaxError& e) {
    EXPECT_EQ(e.byte(), 12u);
  }
}

}  // namespace
}  // namespace kestrow::toolkit
