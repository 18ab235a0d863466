// The stand-in host's reading of a reply against nlohmann's parser: a text
// passes when the parser takes it whole, as an object whose "ok" is true.
#include "reply_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using kestrow::cli::replyIsOK;

bool parsedOK(const std::string& text) {
  try {
    const nlohmann::json reply = nlohmann::json::parse(text);
    return reply.is_object() && reply.contains("ok") && reply["ok"] == true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// A reply with what the bridge's replies hold: nesting, escapes, texts in
// Chinese and beyond the basic plane, numbers of every form.
std::string sample() {
  nlohmann::json reply = {
      {"chart", {{"bar", {{{"items", {"opgd 07:46 · q", "风险 \"均值\"", "tab\there", "😀"}}}}}}},
      {"layers", {{{"extent", {-1.5e-7, 2.25, 1e300, 0}}, {"id", 7}, {"name", "a/b\\c"}, {"quiet", nullptr}}}},
      {"ok", true},
      {"zh", "中文\n"}};
  return reply.dump();
}

TEST(ReplyCheckTest, ReadsTheTopLevelFlagAsTheParserDoes) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"ok":true})", true},
      {" \t\r\n{ \"ok\" : true } \n", true},
      {"\xEF\xBB\xBF{\"ok\":true}", true},
      {R"({"ok":false})", false},
      {R"({"ok":1})", false},
      {R"({"ok":"true"})", false},
      {R"({"ok":null})", false},
      {R"({"ok":{}})", false},
      {R"({})", false},
      {R"([{"ok":true}])", false},
      {R"("ok")", false},
      {R"(true)", false},
      // The later of two wins, either way.
      {R"({"ok":true,"ok":false})", false},
      {R"({"ok":false,"ok":true})", true},
      // Only the top level counts; a text that reads "ok" is no member.
      {R"({"a":{"ok":true}})", false},
      {R"({"a":{"ok":false},"ok":true})", true},
      {R"({"a":"\"ok\":true","ok":false})", false},
      {R"({"\u006fk":true})", true},
      {R"({"ok ":true})", false},
      // Well-formed everywhere else too.
      {R"({"ok":true})" "x", false},
      {R"({"ok":true}{})", false},
      {R"({"ok":true)", false},
      {R"({"ok":true,})", false},
      {R"({"ok":true,"a":[1,]})", false},
      {R"({"ok":true,"a":[1 2]})", false},
      {R"({"ok":true,"a":tru})", false},
      {R"({"ok":true,"a":01})", false},
      {R"({"ok":true,"a":-})", false},
      {R"({"ok":true,"a":1.})", false},
      {R"({"ok":true,"a":1e})", false},
      {R"({"ok":true,"a":.5})", false},
      {R"({"ok":true,"a":+1})", false},
      {R"({"ok":true,"a":-0.5E+3})", true},
      {R"({"ok":true,"a":1e400})", false},
      {R"({"ok":true,"a":1e-400})", true},
      {R"({"ok":true,"a":"\x"})", false},
      {R"({"ok":true,"a":"\u12"})", false},
      {R"({"ok":true,"a":"\ud83d\ude00"})", true},
      {R"({"ok":true,"a":"\ud83d"})", false},
      {R"({"ok":true,"a":"\ude00"})", false},
      {"{\"ok\":true,\"a\":\"\x01\"}", false},
      {"{\"ok\":true,\"a\":\"\xC3\xA9\"}", true},
      {"{\"ok\":true,\"a\":\"\xC3\"}", false},
      {"{\"ok\":true,\"a\":\"\xC0\xAF\"}", false},
      {"{\"ok\":true,\"a\":\"\xED\xA0\x80\"}", false},
      {"{\"ok\":true,\"a\":\"\xF4\x90\x80\x80\"}", false},
      {"{\"ok\":true,\"a\":\"\xFF\"}", false},
      {"", false},
      {"   ", false},
      {sample(), true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parsedOK(c.text), c.ok) << "the table is wrong: " << c.text;
    EXPECT_EQ(replyIsOK(c.text), c.ok) << c.text;
  }
}

// Every cut and every byte put in the place of another in a real-sized reply
// is judged as the parser judges it.
TEST(ReplyCheckTest, EveryDamageToAReplyIsFoundAsTheParserFindsIt) {
  const std::string reply = sample();
  int refused = 0;
  for (std::size_t cut = 0; cut < reply.size(); ++cut) {
    const std::string shorter = reply.substr(0, cut);
    ASSERT_EQ(replyIsOK(shorter), parsedOK(shorter)) << shorter;
  }
  const std::string bytes = "\"\\{}[],:x1e.-+ \x01\x7F\xC3\xA9\xED\xF0\xFF";
  for (std::size_t at = 0; at < reply.size(); ++at) {
    for (const char b : bytes) {
      std::string damaged = reply;
      damaged[at] = b;
      const bool expected = parsedOK(damaged);
      refused += expected ? 0 : 1;
      ASSERT_EQ(replyIsOK(damaged), expected) << "byte " << at << " made " << static_cast<int>(b) << ": " << damaged;
    }
  }
  EXPECT_GT(refused, static_cast<int>(reply.size()));
}

}  // namespace
