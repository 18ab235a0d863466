// The shared library through its two exports, as a host that links none of
// the bridge calls it.
#include <gdal.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <tuple>
#include <utility>

#include "core/locale_testing.h"
#include "property.h"
#include "app/host/testing_host.h"

namespace kestrow::host_testing {
namespace {

// In the form of every other failure: both languages and "text" in the
// session's (the tests' sessions speak English unless they ask otherwise).
const char* kNotAnObject =
    R"({"error":{"en":"The request is not a JSON object.","text":"The request is not a JSON object.","zh":"请求不是 JSON 对象。"},"ok":false})";

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct RequestCase {
  std::string name;
  std::string request;
  // The exact reply, or else the key of a bilingual failure and its
  // arguments, or else the unknown command's name as the reply shows it.
  std::string reply;
  std::string unknownName;
  std::string failureKey = {};
  std::vector<std::pair<std::string, std::string>> failureArguments = {};
};

// Ten megabytes: far beyond any name, a reply that quoted it would be as large.
const std::string kHuge(10u << 20, 'x');
const std::string kHugeShown = std::string(80, 'x') + "\u2026";

const char* kNotUTF8InAText = "kestrowbridge.bridge.request_byte_not_utf8_in_a_text.6d20b4";
const char* kNotUTF8OutsideTexts = "kestrowbridge.bridge.request_byte_not_utf8_outside_texts.b93e17";
const char* kNoTool = "kestrowbridge.bridge.there_is_no_tool.5d0c1e";
const char* kNotJSONAt = "kestrowbridge.bridge.request_byte_not_json.5e21c4";
const char* kEndsEarly = "kestrowbridge.bridge.request_ends_early.8d0f37";
const char* kControlCharacter = "kestrowbridge.bridge.request_control_character.a4c913";
const char* kLoneSurrogate = "kestrowbridge.bridge.request_lone_surrogate.2f6b80";
const char* kTwoValues = "kestrowbridge.bridge.request_two_values.71c5e2";
const char* kTooDeep = "kestrowbridge.bridge.request_too_deep.c03b9d";
const char* kAString = "kestrowbridge.bridge.request_is_a_string.94d1a6";
const char* kNull = "kestrowbridge.bridge.request_is_null.e6a2f8";

std::vector<RequestCase> requestTable() {
  return {
      {"empty text", "", kNotAnObject, ""},
      {"blank text", " \t \r", kNotAnObject, ""},
      {"array", "[]", kNotAnObject, ""},
      {"number", "42", kNotAnObject, ""},
      {"true", "true", kNotAnObject, ""},
      {"truncated object", R"({"op":"version")", "", "", kEndsEarly},
      {"600 levels", R"({"op":"version","deep":)" + nested(599) + "}", "", "", kTooDeep, {{"levels", "512"}}},
      {"200,000 opened", std::string(200000, '['), "", "", kTooDeep, {{"levels", "512"}}},
      {"a bare string", R"("{\"op\":\"version\"}")", "", "", kAString},
      {"null", " null ", "", "", kNull},
      {"two objects", R"({"op":"version"}{"op":"tools"})", "", "", kTwoValues, {{"byte", "17"}}},
      {"an object and a string", R"({"op":"version"} "tools")", "", "", kTwoValues, {{"byte", "18"}}},
      {"an object and a number", "{}\t-5", "", "", kTwoValues, {{"byte", "4"}}},
      {"text after the object", R"({"op":"version"} x)", "", "", kNotJSONAt, {{"byte", "18"}}},
      {"a closing too many", R"({"op":"version"}})", "", "", kNotJSONAt, {{"byte", "17"}}},
      {"a comma before the end", R"({"op":"version",})", "", "", kNotJSONAt, {{"byte", "17"}}},
      // A text, a literal or a number out of place is named by its first byte.
      {"a text where a colon belongs", R"({"op" "version"})", "", "", kNotJSONAt, {{"byte", "7"}}},
      {"a text where a comma belongs", R"({"a":1 "b":2})", "", "", kNotJSONAt, {{"byte", "8"}}},
      {"a text after a text in an array", R"(["a" "b"])", "", "", kNotJSONAt, {{"byte", "6"}}},
      {"true where a colon belongs", R"({"a" true})", "", "", kNotJSONAt, {{"byte", "6"}}},
      {"null where a colon belongs", R"({"a" null})", "", "", kNotJSONAt, {{"byte", "6"}}},
      {"false after true in an array", R"([true false])", "", "", kNotJSONAt, {{"byte", "7"}}},
      {"a number where a comma belongs", R"({"a":1 234})", "", "", kNotJSONAt, {{"byte", "8"}}},
      {"a text after an object member", R"({"a":{} "b"})", "", "", kNotJSONAt, {{"byte", "9"}}},
      {"a Chinese text where a colon belongs", "{\"\u4e2d\" \"x\"}", "", "", kNotJSONAt, {{"byte", "8"}}},
      {"a text out of place after 20 MiB of spaces", std::string(20u << 20, ' ') + R"({"op" "version"})", "", "",
       kNotJSONAt, {{"byte", std::to_string((20u << 20) + 7)}}},
      {"a carriage return in a text", "{\"op\":\"ver\rsion\"}", "", "", kControlCharacter, {{"byte", "11"}}},
      {"a lone high surrogate", R"({"op":"version","x":"ab\ud800"})", "", "", kLoneSurrogate, {{"byte", "24"}}},
      {"a high surrogate before a letter", R"({"op":"version","x":"\uD83D\u0041"})", "", "", kLoneSurrogate,
       {{"byte", "22"}}},
      {"a lone low surrogate", R"({"op":"version","x":"\ud83d\ude00\udc00"})", "", "", kLoneSurrogate, {{"byte", "34"}}},
      {"a high surrogate before a high one", R"({"op":"\ud800\ud800"})", "", "", kLoneSurrogate, {{"byte", "8"}}},
      {"a high surrogate before a letter in the op", R"({"op":"\ud800\u0041"})", "", "", kLoneSurrogate, {{"byte", "8"}}},
      {"a pair then two high surrogates", R"({"x":"\ud83d\ude00\udbff\udbff"})", "", "", kLoneSurrogate,
       {{"byte", "19"}}},
      {"a second text cut short", R"({"op":"version"}"xyz)", "", "", kTwoValues, {{"byte", "17"}}},
      {"a second literal cut short", R"({"op":"version"} tru)", "", "", kTwoValues, {{"byte", "18"}}},
      {"no op", "{}", "", "", "kestrowbridge.bridge.request_has_no_op.61d2a8"},
      {"blank op", R"({"op":" \u3000"})", "", "", "kestrowbridge.bridge.op_is_blank.3c94e7"},
      {"op not a text", R"({"op":5})", "", "", "kestrowbridge.bridge.op_is_not_a_text.7b3e52"},
      {"case matters", R"({"op":"VERSION"})", "", "VERSION"},
      // The first byte that begins no UTF-8 character is named, and whether
      // it stands in a text: a stray byte outside any text was said to be
      // "a text in it".
      {"ill-formed name", "{\"op\":\"\xff\"}", "", "", kNotUTF8InAText, {{"byte", "8"}}},
      {"ill-formed value", "{\"op\":\"version\",\"path\":\"a\xC0\xAF" "b\"}", "", "", kNotUTF8InAText, {{"byte", "26"}}},
      // Its lead byte begins a character: it is cut short, not "no character".
      {"cut-off character", "{\"op\":\"version\",\"x\":\"\xE4\xB8\"}", "", "",
       "kestrowbridge.bridge.request_character_cut_short_in_a_text.4b7e21", {{"byte", "22"}, {"length", "3"}, {"present", "2"}}},
      {"encoded surrogate", "{\"op\":\"version\",\"x\":\"\xED\xA0\x80\"}", "", "", kNotUTF8InAText, {{"byte", "22"}}},
      {"ill-formed after an escaped quote", "{\"op\":\"a\\\"\xff\"}", "", "", kNotUTF8InAText, {{"byte", "11"}}},
      {"ill-formed outside a text", "{\"op\":\"version\"}\xff", "", "", kNotUTF8OutsideTexts, {{"byte", "17"}}},
      {"ill-formed before a value", "{\"op\":\xff\"version\"}", "", "", kNotUTF8OutsideTexts, {{"byte", "7"}}},
      {"ill-formed after a name ending in a backslash", "{\"a\\\\\":\xff}", "", "", kNotUTF8OutsideTexts,
       {{"byte", "8"}}},
      {"near a window command", R"({"op":"run-cancel"})", "", "run-cancel"},
      {"near an application command", R"({"op":"history-select"})", "", "history-select"},
      {"huge unknown command", R"({"op":")" + kHuge + "\"}", "", kHugeShown},
      {"unknown tool", R"({"op":"tool","tool":"nosuch"})", "", "", kNoTool, {{"tool", "nosuch"}}},
      {"unknown tool with a step", R"({"op":"tool","tool":"nosuch.step"})", "", "", kNoTool, {{"tool", "nosuch.step"}}},
      {"huge unknown tool", R"({"op":"tool","tool":")" + kHuge + "\"}", "", "", kNoTool, {{"tool", kHugeShown}}},
  };
}

void expectReply(const RequestCase& c, const std::string& text) {
  SCOPED_TRACE(c.name);
  // Nothing of unbounded size comes back.
  EXPECT_LT(text.size(), 2000u);
  const Reply j = parsedReply(text);
  if (!c.reply.empty()) {
    EXPECT_EQ(text, c.reply);
    return;
  }
  EXPECT_EQ(j["ok"], false);
  if (!c.failureKey.empty()) {
    const std::string en = wording(c.failureKey, c.failureArguments);
    EXPECT_EQ(j["error"]["en"], en) << text;
    EXPECT_EQ(j["error"]["text"], en);
    EXPECT_EQ(j["error"]["zh"], wording(c.failureKey, c.failureArguments, "zh-Hans"));
    return;
  }
  const std::string unknown = wording("kestrowbridge.bridge.unknown_request.d329d7", {{"name", c.unknownName}});
  EXPECT_EQ(j["error"]["en"], unknown);
  EXPECT_EQ(j["error"]["text"], unknown);
  EXPECT_NE(j["error"]["zh"], unknown);
}

TEST(KestrowBridgeLibraryTest, MalformedAndUnknownRequestsGetTheirFailures) {
  const Library& lib = Library::shared();
  char* reply = lib.call(nullptr);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, kNotAnObject);
  lib.release(reply);
  lib.release(nullptr);
  for (const auto& c : requestTable()) expectReply(c, lib.text(c.request));
  // 512 levels are still a request: it reaches the dispatch.
  const Reply deep = parsedReply(lib.text(R"({"op":"version","deep":)" + nested(511) + "}"));
  EXPECT_EQ(deep["ok"], true);
}

// A plain file is named as a file, not as a project folder without its
// document, in both languages.
TEST(KestrowBridgeLibraryTest, OpeningAPlainFileSaysItIsAFile) {
  const Library& lib = Library::shared();
  const fs::path plain = toolsFolder().parent_path() / "plain.kestrow";
  writeFile(plain, "{}");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    lib.text(R"({"op":"set_language","lang":")" + language + "\"}");
    const Reply r = parsedReply(lib.text(Reply{{"op", "open_project"}, {"path", plain.string()}}.dump()));
    EXPECT_EQ(r["ok"], true) << r.dump().substr(0, 300);
    const Reply& shown = r["effects"];
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["alert"]["text"],
              wording("projectcore.project.is_a_file_not_a.93c0d5", {{"name", "plain.kestrow"}}, language));
  }
  lib.text(R"({"op":"set_language","lang":"en"})");
}

// A line that is no request, in a Chinese session: its refusal had no
// "text", unlike every other failure, so a host showing "text" showed none.
// Each cause is said as such: one wording answered them all.
TEST(KestrowBridgeLibraryTest, ARequestThatIsNoObjectIsRefusedInTheSessionsLanguageByItsCause) {
  const Library& lib = Library::shared();
  const struct {
    std::string request;
    std::string key;
    std::vector<std::pair<std::string, std::string>> arguments;
  } cases[] = {
      {R"({"op":"version")", kEndsEarly, {}},
      {std::string(), {}, {}},
      {"[1,2]", {}, {}},
      {R"({"op":"version"}{"op":"tools"})", kTwoValues, {{"byte", "17"}}},
      {nested(100000), kTooDeep, {{"levels", "512"}}},
      {R"("\ud800")", kLoneSurrogate, {{"byte", "2"}}},
      {R"("version")", kAString, {}},
      {"null", kNull, {}},
      {"{\"op\":\"version\",\r\"x\":\"\r\"}", kControlCharacter, {{"byte", "23"}}},
      {R"({"op" "version"})", kNotJSONAt, {{"byte", "7"}}},
      {R"([true false])", kNotJSONAt, {{"byte", "7"}}},
  };
  for (const std::string language : {"zh-Hans", "en"}) {
    SCOPED_TRACE(language);
    lib.text(R"({"op":"set_language","lang":")" + language + "\"}");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.request.substr(0, 40));
      const Reply r = parsedReply(lib.text(c.request));
      EXPECT_EQ(r["ok"], false);
      ASSERT_TRUE(r["error"].contains("text")) << r.dump();
      EXPECT_EQ(r["error"]["text"], r["error"][language == "en" ? "en" : "zh"]);
      const std::string en = c.key.empty() ? "The request is not a JSON object." : wording(c.key, c.arguments, "en");
      const std::string zh = c.key.empty() ? "请求不是 JSON 对象。" : wording(c.key, c.arguments, "zh-Hans");
      EXPECT_EQ(r["error"]["en"], en);
      EXPECT_EQ(r["error"]["zh"], zh);
    }
  }
}

TEST(KestrowBridgeLibraryTest, AMillionLevelsDeepIsRefusedWithoutExhaustingTheStack) {
  for (const std::string& request : {nested(1000000), R"({"a":)" + nested(1000000) + "}"}) {
    const Reply r = parsedReply(Library::shared().text(request));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"]["en"], wording(kTooDeep, {{"levels", "512"}}));
  }
}

TEST(KestrowBridgeLibraryTest, ExportsExactlyTheTwoEntryPoints) {
  FILE* p = popen("nm -D --defined-only '" KESTROW_BRIDGE_LIBRARY "'", "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    names.insert(s.substr(s.rfind(' ') + 1));
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(names, (std::set<std::string>{"kestrow_call", "kestrow_free"}));
}

TEST(KestrowBridgeLibraryTest, VersionHasExactlyItsThreeMembers) {
  const Reply j = parsedReply(Library::shared().text(R"({"op":"version","extra":[1,2]})"));
  ASSERT_TRUE(j.is_object());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "gdal", "ok", "platform"}));
  EXPECT_EQ(j["gdal"], GDALVersionInfo("RELEASE_NAME"));
  // No VERSION file beside the test program: the checkout's.
  std::ifstream version(KESTROW_SOURCE_DIR "/VERSION");
  std::string text;
  version >> text;
  EXPECT_EQ(j["app"], text);
  EXPECT_EQ(j["ok"], true);
  EXPECT_TRUE(j["platform"].get<std::string>().ends_with(" x86_64"));
}

TEST(KestrowBridgeLibraryTest, ToolsHandsOverEachManifestFileAsItStands) {
  const Library& lib = Library::shared();
  const Reply j = parsedReply(lib.text(R"({"op":"tools"})"));
  ASSERT_EQ(j["ok"], true);
  const Reply& tools = j["tools"];
  // gamma's file is no manifest: the catalogue leaves it out.
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["id"], "alpha");
  EXPECT_EQ(tools[0]["tutorial"], true);
  EXPECT_EQ(tools[0]["manifest"]["futureMember"], Reply::parse(R"({"kept":[1,2.5,"x"]})"));
  EXPECT_EQ(tools[0]["manifest"]["params"][0]["default"], 0.25);
  EXPECT_EQ(tools[1]["id"], "beta");
  EXPECT_EQ(tools[1]["tutorial"], false);
  EXPECT_FALSE(tools[1]["manifest"].contains("futureMember"));

  // A tool.json gone after the catalogue was read drops only that tool.
  const fs::path alpha = toolsFolder() / "alpha" / "tool.json";
  const fs::path kept = toolsFolder() / "alpha.json";
  fs::rename(alpha, kept);
  const Reply after = parsedReply(lib.text(R"({"op":"tools"})"));
  fs::rename(kept, alpha);
  ASSERT_EQ(after["tools"].size(), 1u);
  EXPECT_EQ(after["tools"][0]["id"], "beta");
  EXPECT_EQ(after["tools"][0], tools[1]);
}

class KestrowBridgeChartSVGTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrow-chart-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    writeFile(dir_ / "zinc.json",
              R"({"schema":"kestrow.chart/1","kind":"histogram","title":{"en":"Zinc in the Meuse","zh":"默兹河的锌"},)"
              R"("size":{"width":120,"height":90},"data":{"columns":[{"name":"zinc","numbers":)"
              R"([113,150,198,210,250,320,406,553,640,832,1022,1839]}]},"series":[{"x":"zinc"}]})");
    writeFile(dir_ / "undrawable.json",
              R"({"schema":"kestrow.chart/1","kind":"histogram","size":{"width":120,"height":90},)"
              R"("data":{"columns":[{"name":"zinc","numbers":[1,2]}]},"series":[{"x":"lead"}]})");
    writeFile(dir_ / "bad.json", R"({"schema":"kestrow.chart/1","kind":)");
  }
  void TearDown() override { fs::remove_all(dir_); }

  Reply svg(const std::string& file, const std::string& lang) {
    const std::string request = R"({"op":"chart_svg","path":")" + (dir_ / file).string() + "\"" + lang + "}";
    return parsedReply(Library::shared().text(request));
  }
  fs::path dir_;
};

TEST_F(KestrowBridgeChartSVGTest, RendersInTheLanguageAsked) {
  const Reply zh = svg("zinc.json", R"(,"lang":"zh")");
  const Reply en = svg("zinc.json", R"(,"lang":"en")");
  const Reply three = svg("zinc.json", R"(,"lang":3)");
  const Reply none = svg("zinc.json", "");
  for (const auto* r : {&zh, &en, &three, &none}) ASSERT_EQ((*r)["ok"], true) << r->dump();
  EXPECT_NE(zh["svg"].get<std::string>().find("默兹河的锌"), std::string::npos);
  EXPECT_NE(en["svg"].get<std::string>().find("Zinc in the Meuse"), std::string::npos);
  EXPECT_EQ(en["svg"].get<std::string>().find("默兹河的锌"), std::string::npos);
  // The interface language of a fresh process is English; a language that
  // is no text is named as of the wrong type.
  EXPECT_EQ(three["svg"], en["svg"]);
  EXPECT_EQ(three["mistyped"]["members"], Reply::array({"lang"}));
  EXPECT_EQ(none, en);
}

// The worker's feature figure of eight panels comes back as one page.
TEST_F(KestrowBridgeChartSVGTest, APanelFigureRendersAsOnePage) {
  fs::copy_file(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gd/testdata/opgd_feature_3col.json", dir_ / "f.json");
  const Reply r = svg("f.json", R"(,"lang":"zh")");
  ASSERT_EQ(r["ok"], true) << r.dump();
  const std::string page = r["svg"].get<std::string>();
  for (int n = 1; n <= 8; ++n) {
    EXPECT_NE(page.find("<clipPath id=\"plot-" + std::to_string(n) + "\">"), std::string::npos) << n;
  }
  EXPECT_NE(page.find("<g id=\"panel-key\">"), std::string::npos);
  EXPECT_NE(page.find("图 e 的制图要素"), std::string::npos);
}

// The texts a drawn chart holds, markup undone.
std::vector<std::string> textsOf(const std::string& svg) {
  std::vector<std::string> out;
  static const std::regex text("<text[^>]*>([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
    std::string t = (*it)[1];
    for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
      for (std::size_t at = t.find(entity); at != std::string::npos; at = t.find(entity, at + 1)) t.replace(at, std::strlen(entity), c);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The scalars of well-formed UTF-8.
std::u32string scalarsOf(const std::string& t) {
  std::u32string out;
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n && i + k < t.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// A tercile map's key as the worker writes it, its limits given as texts
// ("-0.102"), beside the numbers of every other place a chart prints one.
TEST_F(KestrowBridgeChartSVGTest, EveryNumberDrawnWritesItsMinusAsTheMinusSign) {
  writeFile(dir_ / "terciles.json",
            R"({"schema":"kestrow.chart/1","kind":"scatter","size":{"width":120,"height":90},)"
            R"("data":{"columns":[{"name":"x","numbers":[-3e-7,1e-7,2e-7]},{"name":"y","numbers":[0.4,1.5,2.6]},)"
            R"({"name":"c","numbers":[-1,-2,3]}]},"series":[{"mark":"point","x":"x","y":"y","group":"c"}],)"
            R"("y":{"breaks":[1,2],"labels":["-0.102","0.250"],"min":0,"max":3},"legend":{"position":"right"}})");
  for (const std::string lang : {"en", "zh"}) {
    const Reply r = svg("terciles.json", R"(,"lang":")" + lang + "\"");
    ASSERT_EQ(r["ok"], true) << r.dump();
    const std::vector<std::string> texts = textsOf(r["svg"]);
    for (const std::string& t : texts) EXPECT_FALSE(std::regex_search(t, std::regex("-[0-9]"))) << lang << ": " << t;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "\u22120.102"), texts.end()) << lang;
  }
}

// A summary figure's key that lists some of its 100 classes, at every page
// size: its note wraps with no character alone on a line and no line that
// opens with closing punctuation.
TEST_F(KestrowBridgeChartSVGTest, AKeysNoteOfClassesNotListedLeavesNoCharacterAlone) {
  std::string groups, xs;
  for (int i = 0; i < 100; ++i) {
    groups += std::string(i ? "," : "") + "\"第" + std::to_string(i + 1) + "类\"";
    xs += std::string(i ? "," : "") + std::to_string(i % 10);
  }
  std::size_t notes = 0;
  for (int width = 60; width <= 190; width += 5) {
    for (const int height : {40, 60, 90}) {
      writeFile(dir_ / "classes.json",
                R"({"schema":"kestrow.chart/1","kind":"scatter","size":{"width":)" + std::to_string(width) +
                    R"(,"height":)" + std::to_string(height) + R"(},"data":{"columns":[{"name":"x","numbers":[)" + xs +
                    R"(]},{"name":"g","strings":[)" + groups +
                    R"(]}]},"series":[{"mark":"point","x":"x","y":"x","group":"g"}],"legend":{"position":"right"}})");
      const Reply r = svg("classes.json", R"(,"lang":"zh")");
      ASSERT_EQ(r["ok"], true) << r.dump();
      const std::string page = r["svg"];
      notes += page.find("未列出") != std::string::npos ? 1 : 0;
      for (const std::string& t : textsOf(page)) {
        const std::u32string u = scalarsOf(t);
        EXPECT_FALSE(u.size() == 1 && u[0] >= 0x4E00 && u[0] <= 0x9FFF) << width << " × " << height << ": " << t;
        EXPECT_FALSE(!u.empty() && std::u32string(U"，。、；：！？）」》").find(u[0]) != std::u32string::npos)
            << width << " × " << height << ": " << t;
      }
    }
  }
  EXPECT_GT(notes, 0u) << "some keys list only part of their classes";
}

TEST_F(KestrowBridgeChartSVGTest, FailuresTable) {
  struct Case {
    std::string name, request;
    bool bilingual;
  };
  const std::string dir = dir_.string();
  const std::vector<Case> cases = {
      {"empty path", R"({"op":"chart_svg","path":""})", true},
      {"path not a text", R"({"op":"chart_svg","path":7})", true},
      {"missing file", R"({"op":"chart_svg","path":")" + dir + R"(/none.json"})", true},
      {"a folder", R"({"op":"chart_svg","path":")" + dir + R"("})", true},
      {"bad JSON", R"({"op":"chart_svg","path":")" + dir + R"(/bad.json"})", true},
      {"undrawable", R"({"op":"chart_svg","path":")" + dir + R"(/undrawable.json"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply j = parsedReply(Library::shared().text(c.request));
    EXPECT_EQ(j["ok"], false);
    const Reply& e = j["error"];
    EXPECT_EQ(e["text"], e["en"]);
    EXPECT_EQ(e["zh"] != e["en"], c.bilingual) << e.dump();
    EXPECT_FALSE(e["en"].get<std::string>().empty());
  }
  const Reply empty = parsedReply(Library::shared().text(cases[0].request));
  // A path sent empty is a path of no file, not a member the request lacks.
  EXPECT_EQ(empty["error"]["en"], wording("kestrowbridge.bridge.the_path_is_empty.8c1f20"));
  // Each names its cause and the file as the host sent it, in both languages.
  const struct {
    std::size_t at;
    const char* key;
    const char* argument;
    std::string file;
  } named[] = {
      {2, "runkit.runengine.file_not_found.e3f12e", "path", dir + "/none.json"},
      {3, "toolkit.filefailure.cannot_be_read_a_folder.a19832", "file", dir},
      {4, "kestrowbridge.bridge.is_not_valid_json_chart.ca29f4", "file", dir + "/bad.json"},
  };
  for (const auto& [at, key, argument, file] : named) {
    const Reply e = parsedReply(Library::shared().text(cases[at].request))["error"];
    EXPECT_EQ(e["en"], wording(key, {{argument, file}}, "en")) << cases[at].name;
    EXPECT_EQ(e["zh"], wording(key, {{argument, file}}, "zh-Hans")) << cases[at].name;
  }
  writeFile(dir_ / "shapeless.json", R"({"schema":"kestrow.chart/1","kind":7})");
  const Reply shapeless =
      parsedReply(Library::shared().text(R"({"op":"chart_svg","path":")" + dir + R"(/shapeless.json"})"));
  EXPECT_EQ(shapeless["error"]["zh"], wording("kestrowbridge.bridge.is_not_a_chart_this_version.066ee8",
                                              {{"file", dir + "/shapeless.json"}, {"member", "kind"}}, "zh-Hans"))
      << shapeless.dump();
}

TEST_F(KestrowBridgeChartSVGTest, AHostsCommaDecimalLocaleChangesNoReplyByte) {
  const Library& lib = Library::shared();
  const std::string chart = R"({"op":"chart_svg","path":")" + (dir_ / "zinc.json").string() + "\"}";
  const std::string svgBefore = lib.text(chart);
  const std::string toolsBefore = lib.text(R"({"op":"tools"})");
  morvex::testing::CommaDecimalLocale locale;
  ASSERT_TRUE(locale.active());
  EXPECT_EQ(lib.text(chart), svgBefore);
  EXPECT_EQ(lib.text(R"({"op":"tools"})"), toolsBefore);
}

// One reply a request, whatever the request: a host that counts replies
// never waits for one that does not come.
TEST(KestrowCliTest, SendsEachRequestAndPrintsEachReplyOnALine) {
  const Library& lib = Library::shared();
  std::vector<std::string> args = {KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY};
  std::vector<std::string> expected;
  std::string input;
  std::vector<std::string> piped;
  for (const auto& c : requestTable()) {
    // A line break would make two lines of one request.
    if (c.request.find('\n') != std::string::npos) continue;
    const std::string reply = lib.text(c.request);
    expectReply(c, reply);
    input += c.request + "\n";
    piped.push_back(reply);
    // One argument of a command line holds at most 128 KB.
    if (c.request.size() > 100000) continue;
    args.push_back(c.request);
    expected.push_back(reply);
  }
  ASSERT_GT(piped.size(), expected.size());
  const ProgramRun run = runProgram(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines(run.out), expected);

  // Standard input, one request a line, empty lines included.
  const ProgramRun fromInput = runProgram({KESTROW_CLI}, input + "\n\n");
  EXPECT_EQ(fromInput.status, 1);
  piped.push_back(kNotAnObject);
  piped.push_back(kNotAnObject);
  EXPECT_EQ(lines(fromInput.out), piped);
}

// A NUL inside a line would end the text the library reads there: the line
// is refused whole, with one reply that names the NUL and where it stands,
// and the next line is a request of its own. The refusal has the form of
// every other failure, its "text" in the session's language: it had none.
TEST(KestrowCliTest, ALineHoldingANulIsRefusedWholeWithOneReplyNamingIt) {
  Library::shared();
  using namespace std::string_literals;
  const std::string version = R"({"op":"version"})";
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const std::string input = R"({"op":"set_language","lang":")" + language + "\"}\n" + version + "\0"s +
                              R"({"op":"tools"})" + "\n" + version + "\0\n"s + "\0\n"s + "\0"s + version + "\n" + version + "\n";
    const ProgramRun run = runProgram({KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY}, input);
    const std::vector<std::string> replies = lines(run.out);
    ASSERT_EQ(replies.size(), 6u) << run.out.substr(0, 400);
    const std::size_t at[] = {version.size() + 1, version.size() + 1, 1, 1};
    for (std::size_t i = 0; i < 4; ++i) {
      const Reply refused = parsedReply(replies[i + 1]);
      const std::string en = refused["error"]["en"].get<std::string>();
      const std::string zh = refused["error"]["zh"].get<std::string>();
      EXPECT_EQ(refused["error"].value("text", ""), language == "en" ? en : zh) << replies[i + 1];
      EXPECT_NE(en.find("its byte " + std::to_string(at[i]) + " is a NUL"), std::string::npos) << replies[i + 1];
      EXPECT_NE(zh.find("其第 " + std::to_string(at[i]) + " 个字节是 NUL"), std::string::npos) << replies[i + 1];
      EXPECT_EQ(refused["ok"], false) << replies[i + 1];
    }
    EXPECT_EQ(parsedReply(replies[5])["ok"], true) << replies[5];
    EXPECT_EQ(run.status, 1);
  }
}

// Lines of requests, no requests and NULs anywhere, and languages chosen on
// the way: each line gets one reply, a line holding a NUL names the first
// one's byte in the form of every failure, its "text" in the language the
// session speaks there, and any other line is answered as the library
// answers it.
KESTROW_PROPERTY(KestrowCliProperty, EachLineIsOneRequestAndANulIsNamedWhereItStands, 20,
                 (const std::vector<std::vector<int>>& pieces)) {
  using namespace std::string_literals;
  static const std::vector<std::string> kPieces = {R"({"op":"version"})", R"({"op":"tools"})", R"({"op":"no_such"})",
                                                   "\0"s, "\0"s, "{", "\"", "\xff", " ", "x\0y"s, "[1]",
                                                   R"({"op":"set_language","lang":"zh-Hans"})",
                                                   R"({"op":"set_language","lang":"en"})"};
  const Library& lib = Library::shared();
  std::string input;
  std::vector<std::string> sent;
  for (const auto& line : pieces) {
    std::string text;
    for (int piece : line) text += kPieces[static_cast<std::size_t>(piece) % kPieces.size()];
    sent.push_back(text);
    input += text + "\n";
  }
  RC_PRE(!sent.empty());
  const ProgramRun run = runProgram({KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY}, input);
  const std::vector<std::string> replies = lines(run.out);
  RC_ASSERT(replies.size() == sent.size());
  // This process's session takes the same lines in the same order.
  lib.text(R"({"op":"set_language","lang":"en"})");
  bool chinese = false;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const std::size_t nul = sent[i].find('\0');
    if (nul == std::string::npos) {
      RC_ASSERT(replies[i] == lib.text(sent[i]));
      const Reply answered = parsedReply(replies[i]);
      if (answered.is_object() && answered.value("lang", Reply()).is_string()) chinese = answered["lang"] == "zh-Hans";
      continue;
    }
    const Reply refused = parsedReply(replies[i]);
    RC_ASSERT(refused["ok"] == false);
    const Reply& error = refused["error"];
    RC_ASSERT(error.size() == 3u);
    RC_ASSERT(error["text"] == error[chinese ? "zh" : "en"]);
    RC_ASSERT(error["en"].get<std::string>().find("its byte " + std::to_string(nul + 1) + " is a NUL") != std::string::npos);
    RC_ASSERT(error["zh"].get<std::string>().find("其第 " + std::to_string(nul + 1) + " 个字节是 NUL") != std::string::npos);
  }
  lib.text(R"({"op":"set_language","lang":"en"})");
}

TEST(KestrowCliTest, ExitsZeroWhenEveryReplyIsOKAndTwoOnUsageErrors) {
  Library::shared();
  const fs::path spec = toolsFolder().parent_path() / "chart.json";
  writeFile(spec, R"({"schema":"kestrow.chart/1","kind":"histogram","size":{"width":100,"height":80},)"
                  R"("data":{"columns":[{"name":"v","numbers":[1,2,3,5,8]}]},"series":[{"x":"v"}]})");
  const ProgramRun ok = runProgram({KESTROW_CLI, R"({"op":"version"})", R"({"op":"chart_svg","path":")" + spec.string() + "\"}"});
  EXPECT_EQ(ok.status, 0);
  const auto replies = lines(ok.out);
  ASSERT_EQ(replies.size(), 2u);
  for (const auto& r : replies) EXPECT_EQ(parsedReply(r)["ok"], true);
  // A reply that is not ok counts wherever it stands, the last one included.
  const std::string version = R"({"op":"version"})";
  const std::string unknown = R"({"op":"no_such_command"})";
  for (const auto& requests : std::vector<std::vector<std::string>>{{version, unknown}, {unknown, version}, {unknown}}) {
    std::vector<std::string> args{KESTROW_CLI};
    args.insert(args.end(), requests.begin(), requests.end());
    EXPECT_EQ(runProgram(args).status, 1) << requests.front();
    std::string input;
    for (const std::string& r : requests) input += r + "\n";
    EXPECT_EQ(runProgram({KESTROW_CLI}, input).status, 1) << requests.front();
  }

  EXPECT_EQ(runProgram({KESTROW_CLI, "--bogus"}).status, 2);
  EXPECT_EQ(runProgram({KESTROW_CLI, "--lib"}).status, 2);
  EXPECT_EQ(runProgram({KESTROW_CLI, "--lib", "/nowhere/libKestrowBridge.so", R"({"op":"version"})"}).status, 1);
}

// A library that cannot be loaded was said in the loader's words
// ("…: cannot open shared object file: No such file or directory"): the host
// says in its own, in both languages, which file and why.
TEST(KestrowCliTest, ALibraryThatCannotBeLoadedIsNamedWithWhyInBothLanguages) {
  const fs::path folder = toolsFolder().parent_path() / "unloaded";
  fs::create_directories(folder);
  writeFile(folder / "plain.so", "not a library");
  const std::string missing = (folder / "missing.so").string(), plain = (folder / "plain.so").string();
  for (const auto& [library, en, zh] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {missing, "File not found: “" + missing + "”.", "找不到文件：“" + missing + "”。"},
           {plain, "“" + plain + "” cannot be loaded as the bridge library", "无法把“" + plain + "”作为桥接库加载"}}) {
    const ProgramRun run = runProgram({KESTROW_CLI, "--lib", library, R"({"op":"version"})"}, "", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("kestrow-cli: " + en), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kestrow-cli：" + zh), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("shared object"), std::string::npos) << run.out;
  }
}

// "--lib ''" was taken for the program itself and "--lib ./other.so" said
// "lacks kestrow_call or kestrow_free", in English and the library's own
// symbol names; a path of blanks or with a control character was quoted as
// it was. Each is said in both languages, blanks and control characters shown.
TEST(KestrowCliTest, ALibraryPathThatNamesNoBridgeLibraryIsSaidInBothLanguages) {
  const fs::path folder = toolsFolder().parent_path() / "unnamed";
  fs::create_directories(folder);
  const std::string control = (folder / "a\x01" "b.so").string(), shownControl = (folder / "a\\u0001b.so").string();
  const std::string unseen = (folder / "nolib\u200b.so").string(), shownUnseen = (folder / "nolib\\u200B.so").string();
  const std::string other = KESTROW_NO_ENTRY_LIBRARY;
  for (const auto& [library, en, zh] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"", "the library path after --lib is empty", "--lib 之后的库路径为空"},
           {"   ", "the library path “␣␣␣” is only blank space", "库路径“␣␣␣”只有空白"},
           {control, "File not found: “" + shownControl + "”.", "找不到文件：“" + shownControl + "”。"},
           // A character one cannot see was quoted as it was ("nolib\u200b.so"
           // read "nolib.so"), and a folder was said to be no shared library.
           {unseen, "File not found: “" + shownUnseen + "”.", "找不到文件：“" + shownUnseen + "”。"},
           {folder.string(), "“" + folder.string() + "” is a folder, not the bridge library",
            "“" + folder.string() + "”是文件夹，不是桥接库"},
           {other, "“" + other + "” is a shared library but no bridge library", "“" + other + "”是共享库，但不是桥接库"}}) {
    SCOPED_TRACE(library);
    const ProgramRun run = runProgram({KESTROW_CLI, "--lib", library, R"({"op":"version"})"}, "", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("kestrow-cli: " + en), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kestrow-cli：" + zh), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("kestrow_call"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x01'), std::string::npos) << run.out;
  }
  // A --lib without its path and an option the program lacks were said in
  // English only; a second --lib replaced the first without a word.
  const std::string first = (folder / "first.so").string(), second = (folder / "second.so").string();
  for (const auto& [args, en, zh] : std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
           {{KESTROW_CLI, "--lib"}, "--lib needs the path of the bridge library after it.", "--lib 之后需要桥接库的路径。"},
           {{KESTROW_CLI, "--lib", first, "--lib=" + second},
            "--lib is given twice, as “" + first + "” and as “" + second + "”. Name one bridge library.",
            "--lib 给出了两次：“" + first + "”和“" + second + "”。请只指明一个桥接库。"},
           {{KESTROW_CLI, "--bogus"}, "“--bogus” is no option of this program.", "“--bogus”不是本程序的选项。"}}) {
    SCOPED_TRACE(args.back());
    const ProgramRun run = runProgram(args, "", true);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("kestrow-cli: " + en), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kestrow-cli：" + zh), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("用法：kestrow-cli"), std::string::npos) << run.out;
  }
}

// An unknown option came back whole (a megabyte of it, its invisible
// characters as they are), and "--" was no end of the options: a request
// that began with "--" could not be sent as an argument.
TEST(KestrowCliTest, AnUnknownOptionIsQuotedCutWithItsUnseenCharactersShownAndTwoDashesEndTheOptions) {
  Library::shared();
  for (const auto& [option, shown] : std::vector<std::pair<std::string, std::string>>{
           {"--a\u200bb", "--a\\u200Bb"},
           {"--x\u3000", "--x\\u3000"},
           {"--t\U000E0020", "--t\\U000E0020"},
           {"--" + std::string(100000, 'y'), "--" + std::string(78, 'y') + "…"}}) {
    SCOPED_TRACE(shown);
    const ProgramRun run = runProgram({KESTROW_CLI, option}, "", true);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("kestrow-cli: “" + shown + "” is no option of this program."), std::string::npos) << run.out.substr(0, 400);
    EXPECT_NE(run.out.find("kestrow-cli：“" + shown + "”不是本程序的选项。"), std::string::npos) << run.out.substr(0, 400);
    EXPECT_LT(run.out.size(), 2000u);
  }
  // After "--" every argument is a request, one that looks like an option too.
  const ProgramRun ended = runProgram({KESTROW_CLI, "--", R"({"op":"version"})", "--lib"}, "", true);
  const std::vector<std::string> replies = lines(ended.out);
  ASSERT_EQ(replies.size(), 2u) << ended.out.substr(0, 400);
  EXPECT_EQ(parsedReply(replies[0])["ok"], true);
  EXPECT_EQ(parsedReply(replies[1])["ok"], false);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(runProgram({KESTROW_CLI, "--", R"({"op":"version"})"}).status, 0);
}

// Run from the build tree with no catalogue named, the host's replies were
// their keys ("kestrowbridge.bridge.members_not_read.9e4b21"): the library
// reads its checkout's catalogues.
TEST(KestrowCliTest, TheBuildTreesHostFindsItsWordsWithNoCatalogueNamed) {
  Library::shared();
  const std::string named = std::getenv("MORVEX_I18N") ? std::getenv("MORVEX_I18N") : "";
  unsetenv("MORVEX_I18N");
  const ProgramRun run = runProgram({KESTROW_CLI, R"({"op":"about","x":1})"});
  if (!named.empty()) setenv("MORVEX_I18N", named.c_str(), 1);
  const Reply reply = parsedReply(lines(run.out).at(0));
  EXPECT_EQ(reply["unknown"]["text"],
            wording("kestrowbridge.bridge.member_not_read.7c13e5",
                    {{"command", "about"}, {"names", wording("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", "x"}})}}))
      << run.out;
}

// The command-line host with its input and output as pipes this test holds:
// its input stays open until the test closes it.
struct PipedCli {
  pid_t pid = -1;
  int in = -1;
  int out = -1;

  PipedCli() {
    try {
      const PipedProgram program = startPiped({KESTROW_CLI});
      pid = program.pid;
      in = program.input;
      out = program.output;
    } catch (const std::runtime_error&) {
    }
  }
  ~PipedCli() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    closeInput();
    close(out);
  }
  PipedCli(const PipedCli&) = delete;
  PipedCli& operator=(const PipedCli&) = delete;

  void closeInput() {
    if (in >= 0) close(in);
    in = -1;
  }
  bool send(const std::string& lines) const {
    return write(in, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  }
  // Whatever it prints until it closes its output, or the deadline passes.
  std::string outputUntilClosed(std::chrono::seconds within) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string text;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return text;
      pollfd ready{out, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Its exit status, waited for until the deadline; -1 if it has not ended.
  int status(std::chrono::seconds within) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
};

// Ctrl-C between requests ends the host at once, by its own exit rather than by
// the signal, once it has said what each earlier request answered.
TEST(KestrowCliTest, CtrlCWhileWaitingForARequestEndsTheHost) {
  Library::shared();
  const PipedCli cli;
  ASSERT_GT(cli.pid, 0);
  ASSERT_TRUE(cli.send("{\"op\":\"version\"}\n"));
  // The first reply shows that the host is up and waits for the next line.
  std::string reply;
  char c;
  while (read(cli.out, &c, 1) == 1 && c != '\n') reply += c;
  EXPECT_EQ(parsedReply(reply)["ok"], true);
  kill(cli.pid, SIGINT);
  const int status = cli.status(std::chrono::seconds(60));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

// A host that keeps its pipe open after "quit", as a window that closes does:
// the command-line host answered and then waited for ever for the input to end.
// It ends once "quit" has answered, reading none of the lines after it.
TEST(KestrowCliTest, QuitEndsTheHostThoughItsInputStaysOpen) {
  Library::shared();
  // Members the command does not read leave it a "quit" all the same.
  for (const std::string quit : {R"({"op":"quit"})", R"({"op":"tools","op":"quit"})", R"({"op":"qu\u0069t"})",
                                 R"({"op":"quit","x":1})", R"({"x":1,"op":"quit"})", R"({"op":"quit","save":true})"}) {
    SCOPED_TRACE(quit);
    const PipedCli cli;
    ASSERT_GT(cli.pid, 0);
    ASSERT_TRUE(cli.send("{\"op\":\"version\"}\n" + quit + "\n{\"op\":\"state\"}\n"));
    const std::vector<std::string> replies = lines(cli.outputUntilClosed(std::chrono::seconds(60)));
    const int status = cli.status(std::chrono::seconds(60));
    ASSERT_NE(status, -1) << "still running after quit";
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(parsedReply(replies[1])["ok"], true) << replies[1];
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // As arguments, the requests after it are not sent either, and the host
    // says so on its error output, in both languages (they were dropped
    // without a word).
    const ProgramRun run = runProgram({KESTROW_CLI, R"({"op":"version"})", quit, R"({"op":"state"})"});
    EXPECT_EQ(lines(run.out).size(), 2u) << run.out.substr(0, 300);
    const ProgramRun told = runProgram({KESTROW_CLI, quit, R"({"op":"version"})", R"({"op":"state"})"}, "", true);
    EXPECT_NE(told.out.find("kestrow-cli: “quit” ended the session, so the 2 requests after it were not sent."),
              std::string::npos) << told.out.substr(0, 600);
    EXPECT_NE(told.out.find("kestrow-cli：“quit”已结束会话，因此其后的 2 个请求未发送。"), std::string::npos)
        << told.out.substr(0, 600);
    // On the input the lines after it are said too: they were dropped
    // without a word. A blank line is one of them, as it is one sent and
    // answered before "quit".
    const ProgramRun piped =
        runProgram({KESTROW_CLI}, "{\"op\":\"version\"}\n" + quit + "\n{\"op\":\"state\"}\n\n \n{\"op\":\"tools\"}\n", true);
    EXPECT_NE(piped.out.find("kestrow-cli: “quit” ended the session, so the 4 lines after it were not sent."),
              std::string::npos) << piped.out.substr(0, 600);
    EXPECT_NE(piped.out.find("kestrow-cli：“quit”已结束会话，因此其后的 4 行未发送。"), std::string::npos)
        << piped.out.substr(0, 600);
    const ProgramRun blanks = runProgram({KESTROW_CLI}, "\n" + quit + "\n\n\n", true);
    EXPECT_EQ(lines(blanks.out).size() >= 2u, true) << blanks.out.substr(0, 600);
    EXPECT_NE(blanks.out.find("so the 2 lines after it were not sent."), std::string::npos) << blanks.out.substr(0, 600);
  }
  // Of two "op" members the library takes the last: what it ran decides.
  {
    PipedCli cli;
    ASSERT_TRUE(cli.send("{\"op\":\"quit\",\"op\":\"version\"}\n{\"op\":\"version\"}\n"));
    cli.closeInput();
    EXPECT_EQ(lines(cli.outputUntilClosed(std::chrono::seconds(60))).size(), 2u);
    EXPECT_NE(cli.status(std::chrono::seconds(60)), -1);
  }
  // A request that only names "quit" in a text ends nothing.
  PipedCli cli;
  ASSERT_TRUE(cli.send("{\"op\":\"version\",\"x\":\"quit\"}\n{\"op\":\"version\"}\n"));
  cli.closeInput();
  EXPECT_EQ(lines(cli.outputUntilClosed(std::chrono::seconds(60))).size(), 2u);
  EXPECT_NE(cli.status(std::chrono::seconds(60)), -1);
}

}  // namespace
}  // namespace kestrow::host_testing
