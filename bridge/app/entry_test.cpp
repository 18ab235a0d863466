// The boundary between host and commands, on the real session with commands of
// the tests' own: failures of every kind, results JSON cannot carry, progress.
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/reply.h"
#include "app/testing_app.h"

namespace kestrow::app {
namespace {

using testing::call;
using toolkit::L;
using toolkit::LocalizedText;

struct ProgressLog {
  std::vector<std::pair<double, std::string>> calls;
  int answer = 0;
};

int32_t recordProgress(void* context, double fraction, const char* message) {
  auto* log = static_cast<ProgressLog*>(context);
  log->calls.emplace_back(fraction, message);
  return log->answer;
}

// What the slow and fast commands saw of each other; the commands are the
// session's for the whole program, so each case that sends them starts it anew.
struct Overlap {
  std::atomic<int> active{0};
  std::atomic<int> mostActive{0};
  std::atomic<bool> slowStarted{false};
  std::atomic<bool> fastSent{false};
  std::vector<std::string> order;  // written under the session lock only

  void reset() {
    active = 0;
    mostActive = 0;
    slowStarted = false;
    fastSent = false;
    order.clear();
  }
};
Overlap overlap;

void enter(const char* who) {
  const int now = ++overlap.active;
  int seen = overlap.mostActive.load();
  while (now > seen && !overlap.mostActive.compare_exchange_weak(seen, now)) {
  }
  overlap.order.push_back(who);
}

void installCommands() {
  static std::once_flag once;
  std::call_once(once, [] {
    testing::useCheckoutCatalogue();
    Bridge::addForTesting("test.bilingual", [](const Json&, const Progress&) -> Json {
      throw Bridge::Failure(L("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", "x"}}));
    });
    Bridge::addForTesting("test.runtime", [](const Json&, const Progress&) -> Json {
      throw std::runtime_error("bad byte \xff here");
    });
    Bridge::addForTesting("test.int", [](const Json&, const Progress&) -> Json { throw 42; });
    Bridge::addForTesting("test.bad_alloc", [](const Json&, const Progress&) -> Json { throw std::bad_alloc(); });
    Bridge::addForTesting("test.result", [](const Json& request, const Progress&) -> Json {
      Json r = Json::object();
      r["ok"] = false;
      r["nan"] = std::nan("");
      r["list"] = Json::array({1.5, HUGE_VAL, -HUGE_VAL, "t"});
      r["z"] = Json::object({{"b", 1}, {"a", "ill\xc3"}});
      r["echo"] = request.value("value", Json());
      return r;
    });
    Bridge::addForTesting("test.binary", [](const Json& request, const Progress&) -> Json {
      Json r = Json::object();
      r["value"] = Json::binary({1, 2, 3});
      if (request.contains("op2")) r["op"] = request["op2"];
      return r;
    });
    Bridge::addForTesting("test.progress", [](const Json& request, const Progress& progress) -> Json {
      Json r = Json::object();
      r["a"] = progress(0.25, std::string("quarter"));
      r["b"] = progress(-3.0, std::nullopt);
      r["c"] = progress(request.value("f", 2.0), std::string("\xe9t\xc3\xa9"));
      r["d"] = progress(1.0, std::string("done"));
      return r;
    });
    // The stop listened for before and after a share was told.
    Bridge::addForTesting("test.listen", [](const Json&, const Progress&) -> Json {
      Json r = Json::object();
      const Bridge::Session& s = Bridge::session();
      r["before"] = s.stopAsked();
      s.report(0.5, std::string("half"));
      r["after"] = s.stopAsked();
      return r;
    });
    Bridge::addForTesting("test.slow", [](const Json&, const Progress&) -> Json {
      enter("slow");
      overlap.slowStarted = true;
      // Gives the fast request every chance to overlap, were the lock not held.
      for (int i = 0; i < 200 && !overlap.fastSent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      overlap.order.push_back("slow end");
      --overlap.active;
      return Json::object();
    });
    Bridge::addForTesting("test.fast", [](const Json&, const Progress&) -> Json {
      enter("fast");
      overlap.order.push_back("fast end");
      --overlap.active;
      return Json::object();
    });
  });
}

class KestrowBridgeEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { installCommands(); }
};

TEST_F(KestrowBridgeEntryTest, FailuresOfEveryKind) {
  const auto failure = [](const std::string& text, const std::string& en, const std::string& zh) {
    return R"({"error":{"en":")" + en + R"(","text":")" + text + R"(","zh":")" + zh + R"("},"ok":false})";
  };
  EXPECT_EQ(call(R"({"op":"test.bilingual"})"),
            failure("The request has no “x”.", "The request has no “x”.", "请求缺少“x”。"));
  const std::string repaired = "bad byte \xEF\xBF\xBD here";
  EXPECT_EQ(call(R"({"op":"test.runtime"})"), failure(repaired, repaired, repaired));
  const std::string unknown = "An error of an unknown kind occurred.";
  EXPECT_EQ(call(R"({"op":"test.int"})"), failure(unknown, unknown, unknown));
  // Memory running out is said in the user's words, never the library's "std::bad_alloc".
  EXPECT_EQ(call(R"({"op":"test.bad_alloc"})"), failure("Out of memory.", "Out of memory.", "内存不足。"));
}

TEST_F(KestrowBridgeEntryTest, ResultsAreCleanedSortedAndMarkedOK) {
  EXPECT_EQ(call("{\"op\":\"test.result\",\"value\":{\"y\":[true,1,\"\xEF\xBF\xBD\"],\"x\":null}}"),
            "{\"echo\":{\"x\":null,\"y\":[true,1,\"\xEF\xBF\xBD\"]},\"list\":[1.5,null,null,\"t\"],\"nan\":null,"
            "\"ok\":true,\"z\":{\"a\":\"ill\xEF\xBF\xBD\",\"b\":1}}");
  // A request's own bytes are not repaired: the command would act on a text
  // the host never sent.
  for (const auto& [request, byte] : std::vector<std::pair<const char*, const char*>>{
           {"{\"op\":\"test.result\",\"value\":{\"y\":[true,1,\"\xff\"],\"x\":null}}", "43"}}) {
    const Json reply = Json::parse(call(request));
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"]["en"], L("kestrowbridge.bridge.request_byte_not_utf8_in_a_text.6d20b4", {{"byte", byte}}).en());
  }
  // A character cut short begins one: it is said to be cut short.
  const Json cut = Json::parse(call("{\"op\":\"test.result\",\"value\":\"\xE4\xB8\"}"));
  EXPECT_EQ(cut["error"]["en"], L("kestrowbridge.bridge.request_character_cut_short_in_a_text.4b7e21",
                                  {{"byte", "30"}, {"length", "3"}, {"present", "2"}})
                                    .en());
}

TEST_F(KestrowBridgeEntryTest, AResultJSONCannotCarryGetsTheFallbackText) {
  EXPECT_EQ(call(R"({"op":"test.binary"})"),
            R"({"ok":false,"error":{"en":"The answer could not be written as JSON ([\"ok\", \"value\"]).",)"
            R"("zh":"无法把应答写成 JSON（[\"ok\", \"value\"]）。"}})");
  // With an "op" member the fallback names it; quotes and backslashes escaped.
  EXPECT_EQ(call(R"({"op":"test.binary","op2":"say \"hi\" \\ now"})"),
            R"({"ok":false,"error":{"en":"The answer could not be written as JSON (say \"hi\" \\ now).",)"
            R"("zh":"无法把应答写成 JSON（say \"hi\" \\ now）。"}})");
}

TEST_F(KestrowBridgeEntryTest, ProgressReachesTheHostWithItsContext) {
  ProgressLog log;
  char* reply = kestrow_call(R"({"op":"test.progress","f":1e300})", recordProgress, &log);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, R"({"a":false,"b":false,"c":false,"d":false,"ok":true})");
  kestrow_free(reply);
  ASSERT_EQ(log.calls.size(), 4u);
  EXPECT_EQ(log.calls[0], std::make_pair(0.25, std::string("quarter")));
  // Neither clamped nor checked; an absent message is the empty text.
  EXPECT_EQ(log.calls[1], std::make_pair(-3.0, std::string()));
  // Ill-formed bytes of a message reach the host repaired.
  EXPECT_EQ(log.calls[2], std::make_pair(1e300, std::string("\xEF\xBF\xBDt\xc3\xa9")));
  EXPECT_EQ(log.calls[3], std::make_pair(1.0, std::string("done")));

  for (int answer : {1, -1}) {
    ProgressLog stop;
    stop.answer = answer;
    EXPECT_EQ(call(R"({"op":"test.progress"})", recordProgress, &stop), R"({"a":true,"b":true,"c":true,"d":true,"ok":true})");
  }
  EXPECT_EQ(call(R"({"op":"test.progress"})", nullptr, &log), R"({"a":false,"b":false,"c":false,"d":false,"ok":true})");
  EXPECT_EQ(log.calls.size(), 4u);
  // 0 means go on.
  ProgressLog goOn;
  EXPECT_EQ(call(R"({"op":"test.progress"})", recordProgress, &goOn), R"({"a":false,"b":false,"c":false,"d":false,"ok":true})");
  EXPECT_EQ(goOn.calls.size(), 4u);
}

// A stop asked for before anything was told shows no bar: the host gets a
// share that is not a number, and its answer; once a share was told it is
// told again, so the bar stays where it stood. A later command starts
// without a bar again.
TEST_F(KestrowBridgeEntryTest, AStopListenedForBeforeAnyProgressShowsNoBar) {
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    for (int command = 0; command < 2; ++command) {
      ProgressLog log;
      log.answer = answer;
      const Json reply = Json::parse(call(R"({"op":"test.listen"})", recordProgress, &log));
      EXPECT_EQ(reply["before"], answer != 0);
      EXPECT_EQ(reply["after"], answer != 0);
      ASSERT_EQ(log.calls.size(), 3u);
      EXPECT_TRUE(std::isnan(log.calls[0].first)) << log.calls[0].first;
      EXPECT_EQ(log.calls[0].second, "");
      EXPECT_EQ(log.calls[1], std::make_pair(0.5, std::string("half")));
      EXPECT_EQ(log.calls[2], std::make_pair(0.5, std::string("half")));
    }
  }
}

TEST_F(KestrowBridgeEntryTest, TheLockIsFreeAfterAFailure) {
  for (const char* op : {R"({"op":"test.int"})", R"({"op":"test.bilingual"})", R"({"op":"nope"})"}) {
    call(op);
    std::mutex& lock = Bridge::session().lock();
    ASSERT_TRUE(lock.try_lock()) << op;
    lock.unlock();
  }
}

TEST_F(KestrowBridgeEntryTest, TwoThreadsNeverOverlap) {
  overlap.reset();
  std::thread slow([] { call(R"({"op":"test.slow"})"); });
  while (!overlap.slowStarted) std::this_thread::yield();
  std::thread fast([] {
    overlap.fastSent = true;
    call(R"({"op":"test.fast"})");
  });
  slow.join();
  fast.join();
  EXPECT_EQ(overlap.mostActive.load(), 1);
  EXPECT_EQ(overlap.order, (std::vector<std::string>{"slow", "slow end", "fast", "fast end"}));
}

TEST(KestrowBridgeReplyTest, JsonSafeKeepsShapeAndEveryFiniteNumber) {
  const double tiny = 4.9406564584124654e-324;
  const Json in = Json::parse(R"({"a":[1,2.5,{"b":-0.0}],"c":"x","d":null,"e":true})");
  EXPECT_EQ(jsonSafe(in), in);
  Json odd = Json::array({tiny, 1.7976931348623157e308, std::nan(""), -HUGE_VAL, Json::binary({1})});
  const Json safe = jsonSafe(odd);
  EXPECT_EQ(safe[0], tiny);
  EXPECT_EQ(safe[1], 1.7976931348623157e308);
  EXPECT_TRUE(safe[2].is_null());
  EXPECT_TRUE(safe[3].is_null());
  EXPECT_TRUE(safe[4].is_binary());
}

// The expected text is Python's json.dumps(value, sort_keys=True,
// separators=(",", ":"), ensure_ascii=False), ill-formed bytes read as
// bytes.decode("utf-8", "replace") and NaN given as None.
TEST(KestrowBridgeReplyTest, RepliesAreCompactSortedAndRepaired) {
  Json in = Json::object();
  in["b"] = Json::array({1, 2.5, -0.0, std::nan(""), true, std::uint64_t{18446744073709551615u}, -7});
  in["a"] = Json{{"z", "tab\there \"q\" back\\ \x01 \x7f \u4E2D\u6587"}, {"y", Json::object()}};
  // Both names repair to U+FFFD: the later member holds it.
  in["\xFF"] = "earlier";
  in["\xFE"] = "later";
  in["bad"] = "a\xFF" "b";
  in["c"] = Json::array();
  in["ab"] = nullptr;
  EXPECT_EQ(replyText(in), R"({"a":{"y":{},"z":"tab\there \"q\" back\\ \u0001 )"
                           "\x7F \u4E2D\u6587"
                           R"("},"ab":null,"b":[1,2.5,-0.0,null,true,18446744073709551615,-7],"bad":"a)"
                           "\uFFFD"
                           R"(b","c":[],")"
                           "\uFFFD"
                           R"(":"later"})");
}

// Objects of many members out of order, members that are objects inside
// arrays inside objects, and siblings at one depth: the text is nlohmann's own
// writer's over the same value held in std::map objects, which sort members.
TEST(KestrowBridgeReplyTest, LargeAndNestedObjectsAreWrittenAsTheSortingWriterWritesThem) {
  Json in = Json::object();
  for (int i = 0; i < 20; ++i) {
    const int n = i * 7 % 20;
    in[(n < 10 ? "n0" : "n") + std::to_string(n)] =
        Json{{"z", i}, {"a", Json{{"y", Json::array({i, Json{{"c", 1}, {"b", 2}}})}, {"x", "t"}}}};
  }
  in["\u00E9"] = Json::array({Json{{"q", Json{{"s", Json::object()}, {"r", Json::array()}}}}, Json{{"p", 0}}});
  in["N"] = nullptr;
  const std::string text = replyText(in);
  EXPECT_EQ(text, nlohmann::json::parse(in.dump()).dump());
  EXPECT_EQ(text.substr(0, 66), R"({"N":null,"n00":{"a":{"x":"t","y":[0,{"b":2,"c":1}]},"z":0},"n01":)");

  // A value JSON cannot carry deep inside gives the fallback, not a part.
  in["n05"]["a"]["y"][1]["b"] = Json::binary({1});
  EXPECT_EQ(replyText(in).find("\"ok\":false"), 1u) << replyText(in);
}

// A value written once stands in a reply as the value would: the same text
// wherever it is placed, repairs, sorting and non-finite numbers included,
// and so does a list of values written at once.
// A binary value of any other kind, and a written value that holds one, still
// give the fallback.
TEST(KestrowBridgeReplyTest, AValueWrittenOnceIsWrittenAsTheValueWouldBe) {
  Json entry = Json::object();
  entry["z"] = Json::array({1.5, std::nan(""), -0.0, "a\xFF" "b"});
  entry["\xFE"] = "later";
  entry["a"] = Json{{"y", Json::object()}, {"x", "tab\t\"q\" \u4E2D"}};
  const Json values[] = {entry, Json::array({entry, entry}), Json("text"), Json(), Json(-7), Json::object()};
  for (const Json& value : values) {
    SCOPED_TRACE(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    const Json written = writtenValue(value);
    for (const auto& [once, fresh] :
         {std::pair{Json::array({written, 3, written}), Json::array({value, 3, value})},
          std::pair{Json{{"b", written}, {"a", Json{{"c", written}}}}, Json{{"b", value}, {"a", Json{{"c", value}}}}}}) {
      EXPECT_EQ(replyText(once), replyText(fresh));
      EXPECT_EQ(replyText(once).find("\"ok\":false"), std::string::npos) << replyText(once);
    }
    const Json joined = writtenArray({&written, &value, &written});
    EXPECT_TRUE(joined.is_binary());
    EXPECT_EQ(replyText(Json{{"a", joined}}), replyText(Json{{"a", Json::array({value, value, value})}}));
  }
  EXPECT_EQ(replyText(Json{{"a", writtenArray({})}}), R"({"a":[]})");
  EXPECT_EQ(replyText(Json{{"a", writtenValue(entry)}}),
            "{\"a\":{\"a\":{\"x\":\"tab\\t\\\"q\\\" \u4E2D\",\"y\":{}},\"z\":[1.5,null,-0.0,\"a\uFFFDb\"],"
            "\"\uFFFD\":\"later\"}}");

  Json other = Json::binary({'1'}, 7);
  Json holding = Json{{"a", Json::binary({1})}};
  const Json text("text");
  for (const Json& refused : {other, writtenValue(holding), Json::binary({'1'}), writtenArray({&text, &holding})}) {
    EXPECT_EQ(replyText(Json{{"v", refused}}).find("\"ok\":false"), 1u);
  }
}

// Texts are looked at eight bytes at a time: a byte that needs an escape is
// escaped at every place of a long text, as nlohmann's writer escapes it.
TEST(KestrowBridgeReplyTest, EveryByteThatNeedsAnEscapeIsEscapedWhereverItStands) {
  const std::string plain = "abcdefghijklmnopqrstuvw\u00B7";
  for (const char special : {'"', '\\', '\x01', '\x1F', '\n', '\0'}) {
    for (std::size_t at = 0; at + 2 <= plain.size(); ++at) {
      const std::string text = plain.substr(0, at) + special + plain.substr(at);
      nlohmann::json expected = nlohmann::json::object();
      expected["t"] = text;
      EXPECT_EQ(replyText(Json{{"t", text}}), expected.dump()) << at << " " << int(special);
    }
  }
  for (const char near : {' ', '!', '#', '[', ']', '\x7F'}) {
    const std::string text = plain + near + plain;
    EXPECT_EQ(replyText(Json{{"t", text}}), "{\"t\":\"" + text + "\"}");
  }
}

// The chart list keeps each base title written and appends its number: the
// pieces must read as the whole title written at once, whatever the base holds.
TEST(KestrowBridgeReplyTest, ATextWrittenFromItsWrittenOpeningReadsAsTheWholeText) {
  for (const std::string& base : {std::string("opgd 16:50 \u00B7 Factor detector"), std::string("say \"q\"\\ \t\x01"),
                                 std::string("\u56E0\u5B50\u63A2\u6D4B"), std::string("cut \xE5\x9B"), std::string()}) {
    for (const std::string& number : {std::string(), std::string(" (2)"), std::string(" (300)")}) {
      const Json pieces = asWritten(writtenOpening(base) + number + '"');
      EXPECT_EQ(replyText(Json{{"t", pieces}}), replyText(Json{{"t", base + number}})) << base << number;
    }
  }
}

TEST(KestrowBridgeReplyTest, DecodingHostValues) {
  using toolkit::JSONValue;
  EXPECT_EQ(decodeFromJSONObject(Json(true)), JSONValue(true));
  EXPECT_EQ(decodeFromJSONObject(Json(1)), JSONValue(1.0));
  EXPECT_EQ(decodeFromJSONObject(Json(std::uint64_t{18446744073709551615u})), JSONValue(18446744073709551615.0));
  EXPECT_EQ(decodeFromJSONObject(Json::binary({1, 2})), JSONValue());
  EXPECT_EQ(decodeFromJSONObject(Json(Json::value_t::discarded)), JSONValue());
  EXPECT_EQ(decodeFromJSONObject(Json::parse(R"({"a":[null,"s",false,{"b":2}]})")),
            JSONValue::parse(R"({"a":[null,"s",false,{"b":2}]})"));
  EXPECT_EQ(decodeFromJSONObject(Json::array({Json::binary({1}), 3})), JSONValue::parse("[null,3]"));
}

}  // namespace
}  // namespace kestrow::app
