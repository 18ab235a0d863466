#include "app/request_members.h"

#include <gtest/gtest.h>

namespace kestrow::app {
namespace {

using toolkit::Json;

TEST(RequestMembersTest, IntegersAreJSONIntegersThatFitSixtyFourBits) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {R"({"n":3})", 3},
      {R"({"n":-1})", -1},
      {R"({"n":0})", 0},
      {R"({"n":9223372036854775807})", INT64_MAX},
      {R"({"n":-9223372036854775808})", INT64_MIN},
      {R"({"n":9223372036854775808})", std::nullopt},
      {R"({"n":18446744073709551616})", std::nullopt},
      {R"({"n":3.0})", std::nullopt},
      {R"({"n":1e2})", std::nullopt},
      {R"({"n":"3"})", std::nullopt},
      {R"({"n":true})", std::nullopt},
      {R"({"n":null})", std::nullopt},
      {R"({"m":3})", std::nullopt},
      {R"([3])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestMembers::integer(Json::parse(c.json), "n"), c.value) << c.json;
}

TEST(RequestMembersTest, BooleansAndStringsTakeOnlyTheirOwnType) {
  EXPECT_EQ(RequestMembers::boolean(Json::parse(R"({"b":true})"), "b"), true);
  EXPECT_EQ(RequestMembers::boolean(Json::parse(R"({"b":false})"), "b"), false);
  for (const char* json : {R"({"b":1})", R"({"b":"true"})", R"({"b":null})", R"({})", R"("b")"}) {
    EXPECT_EQ(RequestMembers::boolean(Json::parse(json), "b"), std::nullopt) << json;
  }
  EXPECT_EQ(RequestMembers::string(Json::parse(R"({"s":""})"), "s"), "");
  EXPECT_EQ(RequestMembers::string(Json::parse(R"({"s":"zh"})"), "s"), "zh");
  for (const char* json : {R"({"s":1})", R"({"s":["a"]})", R"({"s":null})", R"({})"}) {
    EXPECT_EQ(RequestMembers::string(Json::parse(json), "s"), std::nullopt) << json;
  }
}

}  // namespace
}  // namespace kestrow::app
