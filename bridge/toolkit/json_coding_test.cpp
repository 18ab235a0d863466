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

}  // namespace
}  // namespace kestrow::toolkit
