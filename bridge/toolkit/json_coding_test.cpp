#include "toolkit/json_coding.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrow::toolkit
