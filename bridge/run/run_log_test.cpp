#include "run/run_log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property.h"
#include "workerclient/bridge_result.h"

namespace kestrow::run {
namespace {

using toolkit::Language;

// A note as one of the tools words it about a field, in both languages, the
// name marked as the worker marks names: '…' in English, “…” in Chinese.
struct Wording {
  std::string en, zh;
};

std::vector<Wording> wordingsOf(const std::string& name) {
  return {
      // lisp
      {"Variable '" + name + "': it takes a single value over all samples, so it cannot be cut into classes and its "
                             "global q is NA.",
       "变量“" + name + "”在全部样点上只有一个取值，因此无法分类，其全局 q 为 NA。"},
      {"'" + name + " \u2229 b': local q could not be computed in 3 of 9 windows.",
       "“" + name + " \u2229 b”：9 个窗口中有 3 个窗口无法计算局部 q。"},
      // sie
      {"Model '" + name + "': 2 row(s) with a missing prediction dropped; 153 used.",
       "模型“" + name + "”：去掉 2 行缺少预测值的数据；使用 153 行。"},
      // opgd, beside a word of the product's own with an apostrophe
      {"Factor '" + name + "': No discretization candidate gives a q value (GD's loop would not terminate).",
       "因子“" + name + "”：没有任何离散化方案能给出 q 值。"},
      // gc and dsi refusals
      {"Variable '" + name + "' is constant; its geocomplexity is undefined.",
       "变量“" + name + "”为常数，其地理复杂性没有定义。"},
      {"The response '" + name + "' has the same value, 5, at every sample.",
       "响应变量“" + name + "”在每个样本上取值都相同（5）。"},
  };
}

std::string storedEntry(const toolkit::LocalizedText& text) {
  return "WARNING " + text.render(Language::en()) + "\n" + text.render(Language::zh()) + "\n";
}

// The text without its first `name`: what the product itself wrote.
std::string around(std::string text, const std::string& name) {
  const std::size_t at = text.find(name);
  if (at != std::string::npos) text.erase(at, name.size());
  return text;
}

// A name's own apostrophes, straight or curly, its quotes and its Chinese
// are its own: shown marked as the language marks names, the product's own
// apostrophes curled, and a stored log, in the form written now or in the
// straight form of before, shows as the run did.
void expectShownWithTheName(const std::string& name) {
  for (const Wording& w : wordingsOf(name)) {
    const toolkit::LocalizedText shown = workerclient::shownWorkerText(w.en, w.zh);
    const std::string en = shown.render(Language::en()), zh = shown.render(Language::zh());
    RC_ASSERT(en.find("\u2018" + name + (w.en[0] == '\'' ? " \u2229 b" : "") + "\u2019") != std::string::npos);
    RC_ASSERT(zh.find("\u201C" + name) != std::string::npos);
    RC_ASSERT(around(en, name).find('\'') == std::string::npos);
    const auto stored = RunLog::entries(storedEntry(shown));
    RC_ASSERT(stored.size() == 1u);
    RC_ASSERT(stored[0].render(Language::en()) == en);
    RC_ASSERT(stored[0].render(Language::zh()) == zh);
    // Before, the Chinese notes quoted names straight as the English did,
    // a mark or a blank after the name (因子 'soil'：…).
    if (w.zh.find("\u201D\uFF1A") == std::string::npos) continue;
    std::string before = w.zh;
    for (const std::string mark : {"\u201C", "\u201D"}) {
      for (std::size_t at = before.find(mark); at != std::string::npos; at = before.find(mark))
        before.replace(at, mark.size(), "'");
    }
    if (name.find("\u201C") == std::string::npos) {
      const auto old = RunLog::entries("WARNING " + w.en + "\n" + before + "\n");
      RC_ASSERT(old.size() == 1u);
      RC_ASSERT(old[0].render(Language::zh()).find("\u201C" + name) != std::string::npos);
    }
  }
}

TEST(RunLogTest, ANameFromTheTrialKeepsItsOwnApostropheInEveryToolsNote) {
  for (const std::string name : {"\u5E38'\u6570", "it's", "\u5355\u2019\u503C", "x\u2019s", "O'Neil \"a\"",
                                 "\u201C\u571F\u201D",
                                 // The property's: a straight apostrophe after a curly one, read again.
                                 "\u5E38\u2019'5", "\u5E38\u2019\u2019'a"}) {
    SCOPED_TRACE(name);
    for (const Wording& w : wordingsOf(name)) {
      const toolkit::LocalizedText shown = workerclient::shownWorkerText(w.en, w.zh);
      EXPECT_NE(shown.render(Language::en()).find("\u2018" + name), std::string::npos) << shown.render(Language::en());
      EXPECT_EQ(around(shown.render(Language::en()), name).find('\''), std::string::npos) << shown.render(Language::en());
      EXPECT_NE(shown.render(Language::zh()).find("\u201C" + name), std::string::npos) << shown.render(Language::zh());
      const auto stored = RunLog::entries(storedEntry(shown));
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].render(Language::en()), shown.render(Language::en()));
      EXPECT_EQ(stored[0].render(Language::zh()), shown.render(Language::zh()));
    }
  }
}

// A name of letters, digits, Chinese, blanks, straight and curly quotes and
// apostrophes. A straight apostrophe stands before a letter or digit, as in
// every name that holds one (O'Brien, it's): one before a blank or a mark
// reads as the quote closing the name.
rc::Gen<std::string> names() {
  return rc::gen::exec([] {
    const std::vector<std::string> pool = {"a", "b", "z", "0", "7", "\u5E38", "\u6570", "\u571F", "\u5730",
                                           " ", "\"", "\u201C", "\u2019", "'"};
    const std::vector<std::string> word = {"a", "z", "5", "\u5E38", "\u571F"};
    const int length = *rc::gen::inRange(1, 9);
    std::string name = *rc::gen::elementOf(word);
    for (int i = 1; i < length; ++i) {
      const std::string next = *rc::gen::elementOf(pool);
      name += next;
      if (next == "'" || next == " ") name += *rc::gen::elementOf(word);
    }
    return name;
  });
}

KESTROW_PROPERTY(RunLogProperty, ANamesCharactersAreShownAsTheFileHasThemInEveryToolsNote, 200, ()) {
  expectShownWithTheName(*names());
}

}  // namespace
}  // namespace kestrow::run
