// What the host's progress callback hears during a run: the product's own
// words in the session's language, whatever stage the worker reports, for
// every shipped tool, each run through the real worker on its tutorial's
// small example.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_tutorial_host.h"
#include "property.h"

namespace kestrow::host_testing {

const std::vector<std::string> kTools = {"opgd", "gc", "dsi", "gcf", "sda", "sdo", "lisp", "sie", "gos"};

void writeHostTools(const fs::path& tools) {
  for (const std::string& tool : kTools) copyProjectTutorial(tools, tool);
}

namespace {

// Whether `text` is `wording` with each placeholder filled by some
// non-empty text.
bool fills(std::string_view text, const std::string& wording) {
  std::vector<std::string> literals{""};
  for (std::size_t at = 0; at < wording.size(); ++at) {
    const std::size_t close = wording[at] == '{' ? wording.find('}', at) : std::string::npos;
    const bool name = close != std::string::npos && close > at + 1 &&
                      wording.find_first_of("{ ", at + 1) > close;
    if (name) {
      literals.emplace_back();
      at = close;
    } else {
      literals.back() += wording[at];
    }
  }
  if (literals.size() == 1) return text == literals[0];
  if (!text.starts_with(literals.front()) || !text.ends_with(literals.back())) return false;
  if (text.size() < literals.front().size() + literals.back().size() + literals.size() - 1) return false;
  std::size_t at = literals.front().size() + 1;
  const std::size_t end = text.size() - literals.back().size();
  for (std::size_t i = 1; i + 1 < literals.size(); ++i) {
    const std::size_t found = text.find(literals[i], at);
    if (found == std::string_view::npos || found + literals[i].size() >= end) return false;
    at = found + literals[i].size() + 1;
  }
  return at <= end + 1;
}

// The key whose wording in `language` the text fills; none when no
// catalogue text of that language reads so.
std::string keyOf(const std::string& text, const std::string& language) {
  for (const auto& [key, wordingOf] : catalogue(language).items()) {
    if (wordingOf.is_string() && fills(text, wordingOf.get<std::string>())) return key;
  }
  return "";
}

bool holdsHan(std::string_view text) {
  // The lead bytes of U+3400 to U+9FFF in UTF-8.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xE3 && lead <= 0xE9) return true;
  }
  return false;
}

// Every text the callback is handed while the tutorial's tool panel runs
// each of its steps.
int heard(void* texts, double, const char* message) {
  if (message && *message) static_cast<std::set<std::string>*>(texts)->insert(message);
  return 0;
}
std::set<std::string> progressTextsOfEveryStep(Reply s) {
  std::set<std::string> texts;
  for (std::size_t guard = 0; guard < 20; ++guard) {
    if (withID(nodes(s), "run")) {
      const Reply prepared = act(action(withID(nodes(s), "run")));
      EXPECT_EQ(prepared.value("run", false), true) << nodes(prepared).dump().substr(0, 600);
      s = RunHost::shared().send({{"op", "panel_run"}}, &heard, &texts);
      const Reply* status = withID(nodes(s), "status");
      EXPECT_TRUE(status && (*status)["style"] == "note") << (status ? status->dump() : std::string("no status"));
    }
    const Reply* next = withID(nodes(s), "next");
    if (!next) break;
    s = act(action(next));
  }
  return texts;
}

std::set<std::string> runTutorial(const std::string& tool, const std::string& language) {
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  s = act(action(withID(nodes(s), "load-example")));
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  return progressTextsOfEveryStep(s);
}

// A Chinese user's gc run: the callback heard "k-nearest neighbours",
// "GC of rain" and "done", the worker's own English. Its last report,
// "done", is the one every run relays whatever the timing.
TEST(ProgressTextsHostTest, AChineseSessionHearsARunsProgressInChinese) {
  const std::set<std::string> texts = runTutorial("gc", "zh-Hans");
  EXPECT_TRUE(texts.contains(wording("runkit.runprogress.computed_storing_the_results.c05d93", {}, "zh-Hans")))
      << nlohmann::json(texts).dump();
  for (const std::string& text : texts) {
    for (const std::string_view english : {"k-nearest neighbours", "GC of ", "done"}) {
      EXPECT_EQ(text.find(english), std::string::npos) << text;
    }
    EXPECT_TRUE(holdsHan(text)) << text;
    EXPECT_NE(keyOf(text, "zh-Hans"), "") << text;
  }
}

// Every call of a run's computation with its share, as heard.
struct Calls {
  std::vector<std::pair<double, std::string>> heard;
  std::size_t withoutWords = 0;
};
int counted(void* calls, double fraction, const char* message) {
  auto& c = *static_cast<Calls*>(calls);
  // The calls that only ask for the stop carry no share and say nothing.
  if (std::isnan(fraction)) return 0;
  if (message && *message) {
    c.heard.emplace_back(fraction, message);
  } else {
    ++c.withoutWords;
  }
  return 0;
}

// sie's computation said nothing: its calls carried a share and no words,
// so a host showed a bar without a stage. Each stage it reports now has
// its words, in the session's language, as every other tool's; its share
// never goes back within a run (its models, computed side by side, told
// theirs as each finished: 1.0 before 0.5), and the models' stage is said
// in every run, even one whose models all finish at once.
TEST(ProgressTextsHostTest, ASieRunNamesItsStages) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
    Reply s = send({{"op", "tutorial"}, {"tool", "sie"}});
    s = act(action(withID(nodes(s), "load-example")));
    ASSERT_TRUE(alerts(s).empty()) << s["effects"].dump();
    Calls calls;
    std::size_t runs = 0;
    for (std::size_t guard = 0; guard < 20; ++guard) {
      if (withID(nodes(s), "run")) {
        ASSERT_EQ(act(action(withID(nodes(s), "run"))).value("run", false), true);
        Calls run;
        s = RunHost::shared().send({{"op", "panel_run"}}, &counted, &run);
        ++runs;
        SCOPED_TRACE(runs);
        const std::string models = catalogue(language)["runkit.runprogress.computing_the_sie_of_each_model.b47e3c"];
        const std::string model = catalogue(language)["runkit.runprogress.computing_the_sie_of.3c95a2"];
        const std::string observations = catalogue(language)["runkit.runprogress.preparing_the_observations.6d2f81"];
        std::vector<double> shares;
        std::vector<std::string> stages;
        for (const auto& [fraction, text] : run.heard) {
          shares.push_back(fraction);
          const std::string stage = text == models || fills(text, model) ? models : text;
          if (stages.empty() || stages.back() != stage) stages.push_back(stage);
        }
        // Each group of models prepares its observations, then computes its
        // models: every preparation is followed by the models' stage.
        std::size_t prepared = 0, computed = 0;
        for (std::size_t i = 0; i < stages.size(); ++i) {
          if (stages[i] != observations) continue;
          ++prepared;
          if (i + 1 < stages.size() && stages[i + 1] == models) ++computed;
        }
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << nlohmann::json(run.heard).dump();
        EXPECT_GT(prepared, 0u) << nlohmann::json(run.heard).dump();
        EXPECT_EQ(computed, prepared) << nlohmann::json(run.heard).dump();
        calls.heard.insert(calls.heard.end(), run.heard.begin(), run.heard.end());
        calls.withoutWords += run.withoutWords;
      }
      const Reply* next = withID(nodes(s), "next");
      if (!next) break;
      s = act(action(next));
    }
    ASSERT_GT(runs, 0u);
    EXPECT_EQ(calls.withoutWords, 0u);
    ASSERT_FALSE(calls.heard.empty());
    for (const auto& [fraction, text] : calls.heard) {
      EXPECT_NE(keyOf(text, language), "") << fraction << " " << text;
      EXPECT_NE(keyOf(text, language), "runkit.runprogress.working.a0d5f6") << fraction << " " << text;
      if (language != "en") {
        EXPECT_TRUE(holdsHan(text)) << text;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(ProgressTextsHostTest, AWordingIsReadWithItsPlaceholdersFilled) {
  struct Case {
    std::string text, wording;
    bool fills;
  };
  const std::vector<Case> cases = {
      {"正在计算“rain”的地理复杂性…", "正在计算“{variable}”的地理复杂性…", true},
      {"正在计算“”的地理复杂性…", "正在计算“{variable}”的地理复杂性…", false},
      {"GC of rain", "正在计算“{variable}”的地理复杂性…", false},
      {"Working…", "Working…", true},
      {"Working… now", "Working…", false},
      {"a 1 b 2 c", "a {x} b {y} c", true},
      {"a 1 c", "a {x} b {y} c", false},
      {"Use {a b} here", "Use {a b} here", true},
  };
  for (const Case& c : cases) EXPECT_EQ(fills(c.text, c.wording), c.fills) << c.text << " / " << c.wording;
}

// Whatever tool runs, in either language, every text the progress callback
// is handed is a catalogue text of the session's language with its values
// filled in: no stage of the worker reaches the host in its own English.
KESTROW_PROPERTY(ProgressTextsHostProperty, EveryProgressTextIsTheCataloguesInTheSessionsLanguage, 6, ()) {
  const std::string tool = *rc::gen::elementOf(kTools);
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::set<std::string> texts = runTutorial(tool, language);
  RC_LOG() << tool << " " << language << ": " << nlohmann::json(texts).dump() << "\n";
  for (const std::string& text : texts) {
    RC_ASSERT(keyOf(text, language) != "");
    if (language != "en") RC_ASSERT(holdsHan(text));
  }
}

}  // namespace
}  // namespace kestrow::host_testing
