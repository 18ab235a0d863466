#include "workerclient/bridge_result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "workerclient/test_support.h"

namespace kestrow::workerclient {
namespace {

using testing::argumentsOf;
using testing::keyOf;

TEST(BridgeStatus, CodesAndSymbols) {
  ASSERT_EQ(kAllBridgeStatuses.size(), 10u);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(rawValue(kAllBridgeStatuses[static_cast<size_t>(i)]), i);
    EXPECT_EQ(bridgeStatusFromRaw(i), kAllBridgeStatuses[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(bridgeStatusFromRaw(9), BridgeStatus::worker);
  EXPECT_FALSE(bridgeStatusFromRaw(10).has_value());
  EXPECT_FALSE(bridgeStatusFromRaw(-1).has_value());
  EXPECT_STREQ(symbol(BridgeStatus::ok), "MORVEX_OK");
  EXPECT_STREQ(symbol(BridgeStatus::internalError), "MORVEX_E_INTERNAL");
  EXPECT_STREQ(symbol(BridgeStatus::workerCrashed), "MORVEX_E_WORKER_CRASHED");
  EXPECT_STREQ(symbol(BridgeStatus::worker), "MORVEX_E_WORKER");
}

TEST(BridgeResult, StatusFollowsTheCode) {
  const struct {
    int32_t code;
    BridgeStatus status;
  } cases[] = {{0, BridgeStatus::ok},
               {5, BridgeStatus::cancelled},
               {9, BridgeStatus::worker},
               {10, BridgeStatus::internalError},
               {255, BridgeStatus::internalError},
               {-1, BridgeStatus::internalError},
               {INT32_MIN, BridgeStatus::internalError}};
  for (const auto& c : cases) {
    const BridgeResult r(c.code);
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_EQ(r.statusCode, c.code);
    EXPECT_EQ(r.isOK(), c.code == 0);
    EXPECT_FALSE(r.error.has_value());
  }
}

TEST(BridgeResult, LookupsReturnTheFirstMatch) {
  BridgeResult::Output first{"o", BridgeResult::OutputKind::table, "", BridgeTable("first", {})};
  BridgeResult::Output second{"o", BridgeResult::OutputKind::fields, "in", BridgeTable("second", {})};
  const BridgeResult r(0, std::nullopt, {first, second}, {{"c", "{}"}, {"c", "[]"}});
  ASSERT_TRUE(r.output("o").has_value());
  EXPECT_EQ(r.output("o")->table.name, "first");
  EXPECT_FALSE(r.output("O").has_value());
  EXPECT_EQ(r.chart("c")->json, "{}");
  EXPECT_FALSE(r.chart("d").has_value());
}

TEST(BridgeOptions, EqualityAndRawValues) {
  const BridgeOptions a(4, BridgeOptions::Mode::fast), b(4, BridgeOptions::Mode::reference);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, BridgeOptions(4, BridgeOptions::Mode::fast));
  EXPECT_EQ(std::unordered_set<BridgeOptions>({a, b, a}).size(), 2u);
  EXPECT_EQ(BridgeOptions::modeFromRaw(1), BridgeOptions::Mode::reference);
  EXPECT_FALSE(BridgeOptions::modeFromRaw(2).has_value());
  EXPECT_EQ(BridgeResult::outputKindFromRaw(1), BridgeResult::OutputKind::fields);
  EXPECT_FALSE(BridgeResult::outputKindFromRaw(7).has_value());
  EXPECT_EQ(BridgeResult::Log::levelFromRaw(0), BridgeResult::Log::Level::info);
  EXPECT_FALSE(BridgeResult::Log::levelFromRaw(3).has_value());
}

// A stand-in for the chart model's specification type.
struct ToySpec {
  std::string text;
  static ToySpec decode(std::string_view json) {
    if (json.empty() || json.front() != '{') throw std::runtime_error("not a JSON object");
    if (json == "{\"bilingual\"}") throw BridgeError("bilingual reason", "双语原因");
    return ToySpec{std::string(json)};
  }
};

TEST(BridgeResult, ChartSpecFailuresNameTheChart) {
  const BridgeResult::Chart ok{"c1", "{\"schema\":\"kestrow.chart/1\"}"};
  EXPECT_EQ(ok.spec<ToySpec>().text, ok.json);
  const struct {
    std::string json, reason;
  } cases[] = {{"", "not a JSON object"}, {"nope", "not a JSON object"}, {"{\"bilingual\"}", "bilingual reason"}};
  for (const auto& c : cases) {
    const BridgeResult::Chart bad{"c2", c.json};
    try {
      bad.spec<ToySpec>();
      ADD_FAILURE() << c.json;
    } catch (const BridgeError& e) {
      EXPECT_EQ(keyOf(e.message()), "morvexbridgecore.bridgeresult.chart_is_not_a_valid.6b80bd");
      EXPECT_EQ(argumentsOf(e.message()), (std::map<std::string, std::string>{{"id", "c2"}, {"error", c.reason}}));
    }
  }
}

}  // namespace
}  // namespace kestrow::workerclient

namespace kestrow::workerclient {

// The worker's notes name fields as it was given them: what cannot be seen
// in a name, or would turn the line, shows by its sign, line by line; the
// English straight marks are curly, and a Chinese note quotes each name
// with “…”, as every Chinese sentence of the product does.
TEST(BridgeResultTest, AWorkersNoteShowsNamesByTheirSignsWithCurlyMarks) {
  struct Case {
    std::string en, zh, wantEn, wantZh;
  };
  const std::vector<Case> cases = {
      {"No curve for 'm\u200bz': R's loess.", "变量“m\u200bz”没有曲线。", "No curve for \u2018m\\u200Bz\u2019: R\u2019s loess.",
       "变量“m\\u200Bz”没有曲线。"},
      {"Factor 'a\u202ebc' and 'd'.\nSecond 'line'.", "因子 'a\u202ebc'\n第二行", "Factor \u2018a\\u202Ebc\u2019 and \u2018d\u2019.\nSecond \u2018line\u2019.",
       "因子 “a\\u202Ebc”\n第二行"},
      // A name's own apostrophe is its own character, straight or curly: it
      // was curled, and O'Brien read as O’Brien, another name.
      {"(\u2014'x') 'it's'", "x", "(\u2014\u2018x\u2019) \u2018it's\u2019", "x"},
      {"No curve for 'O'Brien': R's loess.", "变量“O'Brien”没有曲线。",
       "No curve for \u2018O'Brien\u2019: R\u2019s loess.", "变量“O'Brien”没有曲线。"},
      {"Field 'o\u2019neil' left out.", "字段 'o\u2019neil' 被排除。", "Field \u2018o\u2019neil\u2019 left out.",
       "字段 “o\u2019neil” 被排除。"},
      // A Chinese note quoting a name straight, its own apostrophe kept.
      {"Factor 'O'Neil': no q.", "因子 'O'Neil'：没有 q，q('O'Neil') 为 NA。", "Factor \u2018O'Neil\u2019: no q.",
       "因子 “O'Neil”：没有 q，q(“O'Neil”) 为 NA。"},
      // Only names are signed: the worker's own tab and leading blank are
      // no characters of a name, and showed as signs.
      {"\tStep 1:  'a\tb' kept.", " 因子\t'a\tb'", "\tStep 1:  \u2018a\u21E5b\u2019 kept.", " 因子\t“a\u21E5b”"},
  };
  for (const Case& c : cases) {
    const auto log = BridgeResult::Log::fromWorker(BridgeResult::Log::Level::warning, c.en, c.zh);
    EXPECT_EQ(log.text.render(toolkit::Language::en()), c.wantEn);
    EXPECT_EQ(log.text.render(toolkit::Language::zh()), c.wantZh);
  }
}

}  // namespace kestrow::workerclient
