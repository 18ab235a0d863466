/*
 * Checks ProgressStage::words in two ways. A table of stages pins the key and the rendered Chinese
 * text of each, including near misses that must fall back to work in progress. A property then
 * joins known beginnings to arbitrary text and checks that the key stays in the stages' own group
 * and that the rendered text stays short.
 */
#include "run/progress_stage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property.h"
#include "toolkit/echoed.h"

namespace kestrow::run {
namespace {

using toolkit::Language;

// A text without a key becomes an empty string, which fails the property's starts_with check.
std::string key(const std::string& stage) { return ProgressStage::words(stage).id().value_or(""); }

TEST(ProgressStageTest, EachStageHasItsWordsAndAnUnknownOneIsWorkInProgress) {
  struct Case {
    std::string stage, key, zh;
  };
  const std::vector<Case> cases = {
      {"Writing results", "runkit.runprogress.writing_the_results.4d1a7e", "正在写入结果…"},
      {"Optimising discretisation: rain", "runkit.runprogress.finding_the_best_discretisation.2e7f90",
       "正在寻找“rain”的最优离散化…"},
      // A name holding the separator is still one name.
      {"Optimising discretisation: a: b", "runkit.runprogress.finding_the_best_discretisation.2e7f90",
       "正在寻找“a: b”的最优离散化…"},
      {"GC of 降水", "runkit.runprogress.computing_the_geocomplexity_of.64b1da", "正在计算“降水”的地理复杂性…"},
      {"repeat 3", "runkit.runprogress.repeat_of_the_search.9a3c57", "正在搜索 κ：第 3 次重复…"},
      {"κ = 0.05", "runkit.runprogress.trying.c41e08", "正在试算 κ = 0.05…"},
      {"semivariogram (automap)", "runkit.runprogress.fitting_the_semivariogram.e02d46", "正在拟合半变异函数…"},
      {"SIE observations", "runkit.runprogress.preparing_the_observations.6d2f81", "正在准备观测值…"},
      {"SIE models", "runkit.runprogress.computing_the_sie_of_each_model.b47e3c", "正在计算各模型的 SIE…"},
      {"SIE of model p_b", "runkit.runprogress.computing_the_sie_of.3c95a2", "正在计算“p_b”的 SIE…"},
      {"SIE of model ", "runkit.runprogress.working.a0d5f6", "正在计算…"},
      // What no method says is work in progress, never the worker's words.
      {"repeat x", "runkit.runprogress.working.a0d5f6", "正在计算…"},
      {"GC of ", "runkit.runprogress.working.a0d5f6", "正在计算…"},
      {"sleeping", "runkit.runprogress.working.a0d5f6", "正在计算…"},
      {"Writing results ", "runkit.runprogress.working.a0d5f6", "正在计算…"},
      {"", "runkit.runprogress.working.a0d5f6", "正在计算…"},
  };
  for (const Case& c : cases) {
    const toolkit::LocalizedText words = ProgressStage::words(c.stage);
    EXPECT_EQ(words.id().value_or(""), c.key) << c.stage;
    // Rendering also shows that the value reached its placeholder, which the key alone would not.
    EXPECT_EQ(words.render(Language::zhHans()), c.zh) << c.stage;
  }
}

// Whatever a worker reports, the host hears one of the stages' keys, and a
// name is quoted cut as every quoted name is.
KESTROW_PROPERTY(ProgressStageProperty, AnyStageIsSaidInTheProductsWordsWithItsNameCut, 200, (std::string rest)) {
  // The empty choice lets the arbitrary text be the whole stage, and "local DSI" is known only
  // when nothing follows it. "κ = " is exempt from the last check because its Chinese wording
  // contains the same characters.
  const std::string prefix =
      *rc::gen::element<std::string>("", "Optimising discretisation: ", "GC of ", "repeat ", "κ = ", "local DSI",
                                   "SIE of model ");
  const std::string stage = prefix + rest;
  RC_ASSERT(key(stage).starts_with("runkit.runprogress."));
  const std::string zh = ProgressStage::words(stage).render(Language::zhHans());
  // Sizes are in bytes, and a Chinese character takes three in UTF-8, so 64 leaves about 21
  // characters for the sentence around the name. The name counts at its echoed size, however long
  // the original is.
  RC_ASSERT(zh.size() <= toolkit::echoed(rest).size() + 64);
  // The worker's English words are not among them.
  if (prefix != "κ = " && !prefix.empty())
    RC_ASSERT(zh.find(prefix) == std::string::npos || rest.find(prefix) != std::string::npos);
}

}  // namespace
}  // namespace kestrow::run
