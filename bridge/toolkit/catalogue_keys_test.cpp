// The project's catalogues hold wording for every key the bridge's code uses,
// in English and Chinese, with the same placeholders in both.

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include "toolkit/catalog.h"
#include "toolkit/panel_text.h"

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

const fs::path kSource(KESTROW_SOURCE_DIR);

// Keys written as string literals in the bridge's sources (tests excluded:
// they build catalogues of their own).
std::map<std::string, std::string> keysInCode() {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  std::unique_ptr<icu::RegexPattern> re(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(
          "\"((?:toolkitcore|datakit|chartspeccore|morvexbridgecore|kestrowbridge|runkit|projectcore|mapcanvas|report|morvex)"
          "\\.[a-z0-9_]+\\.[a-z0-9_]+\\.[0-9a-f]{6}|engine\\.[A-Za-z0-9_.]+)\""),
      0, pe, status));
  EXPECT_TRUE(U_SUCCESS(status));
  std::map<std::string, std::string> keys;  // key -> first file using it
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "bridge")) {
    const fs::path& p = entry.path();
    std::string name = p.filename().string();
    if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    if (name.size() > 9 && name.substr(name.size() - 9) == "_test.cpp") continue;
    if (name.rfind("testing_", 0) == 0 || name.rfind("test_", 0) == 0) continue;
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text.str());
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(source, status));
    while (m->find(status)) {
      std::string key;
      m->group(1, status).toUTF8String(key);
      keys.emplace(key, fs::relative(p, kSource).string());
    }
  }
  return keys;
}

// The text of the argument at `skip` (0 the first) of the call whose
// parenthesis opens just before `at`: up to its comma or the call's close,
// brackets and literals kept whole. Empty where the call has no such one.
std::string argumentOf(const std::string& text, std::size_t at, int skip) {
  int depth = 0;
  std::size_t from = at;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i) i += text[i] == '\\';
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']' || (c == ',' && depth == 0)) {
      if (depth-- > 0) continue;
      if (skip-- == 0) return text.substr(from, i - from);
      if (c != ',') return {};
      depth = 0;
      from = i + 1;
    }
  }
  return {};
}

// The keys the bridge's code gives as the title of an alert or a dialog:
// the first argument of `alert` and `tell`, the second of `tellCounted`
// (its first is the count), and a "title" member an effect is built with;
// both keys of a form counted are titles.
std::set<std::string> titleKeysInCode() {
  const std::regex call(R"~((?:^|[^A-Za-z0-9_])(alert|tell|tellCounted|tellRuns)\(|\{"title",)~");
  const std::regex key(R"~("([a-z]+\.[a-z0-9_]+\.[a-z0-9_]+\.[0-9a-f]{6})")~");
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "bridge")) {
    const fs::path& p = entry.path();
    const std::string name = p.filename().string();
    if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    if (name.ends_with("_test.cpp") || name.starts_with("testing_") || name.starts_with("test_")) continue;
    std::ifstream in(p);
    std::stringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    for (auto m = std::sregex_iterator(text.begin(), text.end(), call); m != std::sregex_iterator(); ++m) {
      const std::size_t at = static_cast<std::size_t>(m->position(0) + m->length(0));
      // The helpers that count what they tell take the count, or the runs, first.
      const bool counted = (*m)[1] == "tellCounted" || (*m)[1] == "tellRuns";
      const std::string title = argumentOf(text, at, counted ? 1 : 0);
      for (auto k = std::sregex_iterator(title.begin(), title.end(), key); k != std::sregex_iterator(); ++k)
        keys.insert((*k)[1]);
    }
  }
  return keys;
}

// The names used; a translation may repeat one where its grammar wants it.
std::set<std::string> placeholders(const std::string& wording) {
  auto names = Catalog::placeholderSplit(wording).names;
  return {names.begin(), names.end()};
}

TEST(CatalogueKeysTest, EveryKeyInCodeHasEnglishAndChineseWording) {
  Catalog catalogue(kSource / "Resources" / "i18n");
  const auto* en = catalogue.strings(Language::en());
  const auto* zh = catalogue.strings(Language::zhHans());
  ASSERT_NE(en, nullptr);
  ASSERT_NE(zh, nullptr);
  auto keys = keysInCode();
  EXPECT_TRUE(keys.count("toolkitcore.numberlist.is_not_a_number.6a57ac"));
  for (const auto& [key, file] : keys) {
    EXPECT_TRUE(catalogue.text(key, Language::en())) << key << " (used in " << file << ") has no English wording";
    EXPECT_TRUE(catalogue.text(key, Language::zhHans())) << key << " (used in " << file << ") has no Chinese wording";
  }
}

TEST(CatalogueKeysTest, BothWordingsHoldTheSamePlaceholders) {
  Catalog catalogue(kSource / "Resources" / "i18n");
  const auto* en = catalogue.strings(Language::en());
  const auto* zh = catalogue.strings(Language::zhHans());
  ASSERT_NE(en, nullptr);
  ASSERT_NE(zh, nullptr);
  for (const auto& [key, wording] : *en) {
    auto it = zh->find(key);
    if (it == zh->end()) continue;
    EXPECT_EQ(placeholders(wording), placeholders(it->second)) << key;
  }
  for (const auto& [key, wording] : *zh) {
    EXPECT_TRUE(en->count(key)) << key << " is worded in Chinese only";
  }
  EXPECT_EQ(catalogue.info(Language::en())->name, "English");
  EXPECT_EQ(catalogue.info(Language::zhHans())->name, "简体中文");
}

// Every title of an alert or a dialog has one form in both languages: a
// heading, without the full stop a sentence ends with ("A layer could not
// be loaded" beside "A run could not be read"); what follows the title is
// the sentence.
TEST(CatalogueKeysTest, TitlesEndWithoutAFullStop) {
  EXPECT_EQ(argumentOf(R"~(x, "a,(b)", f(c, d)) e)~", 0, 1), R"~( "a,(b)")~");
  EXPECT_EQ(argumentOf(R"~(x, "a,(b)", f(c, d)) e)~", 0, 2), " f(c, d)");
  EXPECT_EQ(argumentOf("x)", 0, 1), "");
  Catalog catalogue(kSource / "Resources" / "i18n");
  const std::set<std::string> titles = titleKeysInCode();
  for (const char* title : {"kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53",
                            "morvex.mainwindow.some_layers_could_not_be.c2e64c",
                            "kestrowbridge.appproject.a_run_could_not_be_read.b27f14",
                            "morvex.mainwindow.a_tool_is_running.0aceb8"})
    EXPECT_TRUE(titles.contains(title)) << title;
  EXPECT_GE(titles.size(), 40u);
  for (const std::string& key : titles) {
    for (const auto& [language, stop] : {std::pair{Language::en(), "."}, std::pair{Language::zhHans(), "。"}}) {
      const std::optional<std::string> worded = catalogue.text(key, language);
      ASSERT_TRUE(worded) << key;
      EXPECT_FALSE(worded->ends_with(stop)) << key << ": " << *worded;
    }
  }
}

// A tool's words mean the same in every tool: a label or help text one tool
// shares with another in English is worded alike in Chinese ("Response Y"
// is the same 因变量 in every form).
TEST(CatalogueKeysTest, TheToolsWordTheSameEnglishAlikeInChinese) {
  Catalog catalogue(kSource / "Resources" / "i18n");
  const auto* en = catalogue.strings(Language::en());
  const auto* zh = catalogue.strings(Language::zhHans());
  ASSERT_NE(en, nullptr);
  ASSERT_NE(zh, nullptr);
  std::map<std::string, std::pair<std::string, std::string>> first;  // English -> key, Chinese
  for (const auto& [key, wording] : *en) {
    const auto chinese = zh->find(key);
    if (key.rfind("tools.", 0) != 0 || chinese == zh->end()) continue;
    const auto [seen, fresh] = first.emplace(wording, std::pair{key, chinese->second});
    if (!fresh) {
      EXPECT_EQ(chinese->second, seen->second.second) << key << " and " << seen->second.first << ": " << wording;
    }
  }
  EXPECT_EQ(zh->at("tools.sda.y.b4aaf5"), zh->at("tools.opgd.y.b4aaf5"));
}

// Half-width punctuation set in Chinese text: a ":", "," or ";" beside a
// Chinese character, or parentheses round Chinese words (brackets of a range
// such as "[下限, 上限]" are notation, and a character quoted alone such as
// "“(”" is the character a message names: both stay as written).
bool halfWidthInChinese(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  static const std::unique_ptr<icu::RegexPattern> beside(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8("\\p{Han}[:,;]|[:,;]\\p{Han}|\\([^()]*\\p{Han}[^()]*\\)"), 0, pe, status));
  static const std::unique_ptr<icu::RegexPattern> range(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\\[[^\\]]*\\]|\u201c.\u201d"), 0, pe, status));
  EXPECT_TRUE(U_SUCCESS(status));
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::RegexMatcher> ranges(range->matcher(u, status));
  u = ranges->replaceAll(icu::UnicodeString::fromUTF8(" "), status);
  std::unique_ptr<icu::RegexMatcher> found(beside->matcher(u, status));
  return found->find(status) && U_SUCCESS(status);
}

TEST(CatalogueKeysTest, ChineseWordingUsesFullWidthPunctuation) {
  const std::pair<const char*, bool> cases[] = {
      {"入选的候选变量:{of}", true},        {"边长 {blockSize} 的空间分块,重抽样", true},
      {"带有响应观测值的点;每个点", true},   {"无法读取计算进程的数据(已损坏或不完整)。", true},
      {"入选的候选变量：{of}（{were}）", false}, {"必须是 [下限, 上限]", false},
      {"GOS 的 MAE 降幅（%）", false},         {"{name}() 需要 {lo} 个参数", false},
      {"意外的“)”。", false},                  {"缺少与第 {pos} 列的“(”配对的“)”。", false},
      {"数据“(”不完整(已损坏)", true},
  };
  for (const auto& [text, bad] : cases) EXPECT_EQ(halfWidthInChinese(text), bad) << text;

  Catalog catalogue(kSource / "Resources" / "i18n");
  const auto* zh = catalogue.strings(Language::zhHans());
  ASSERT_NE(zh, nullptr);
  for (const auto& [key, wording] : *zh) EXPECT_FALSE(halfWidthInChinese(wording)) << key << ": " << wording;
}

// Every message that names a file, in both languages, with its paths written
// as a user's folders are (spaces, Chinese names, both separators) and a
// second path inside its reason: shortening leaves every path's last
// component and every word between the paths.
TEST(CatalogueKeysTest, ShorteningPathsKeepsTheWordsOfEveryMessage) {
  Catalog catalogue(kSource / "Resources" / "i18n");
  const std::set<std::string> pathNames = {"file", "lastPathComponent", "path", "fileName", "folder"};
  const std::set<std::string> reasonNames = {"why", "reason", "message", "error"};
  struct Form {
    std::string folder;
    char separator;
  };
  const std::vector<Form> forms = {{"/home/demo/旧 数据/2020", '/'}, {"C:\\Users\\demo\\my maps", '\\'}};
  int checked = 0;
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    const auto* strings = catalogue.strings(language);
    ASSERT_NE(strings, nullptr);
    const bool zh = language == Language::zhHans();
    for (const auto& [key, wording] : *strings) {
      const auto names = placeholders(wording);
      if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return pathNames.count(n); })) continue;
      for (const Form& form : forms) {
        std::map<std::string, std::string> given, shortened;
        int k = 0;
        for (const std::string& name : names) {
          const std::string leaf = "t" + std::to_string(++k) + ".csv";
          if (pathNames.count(name)) {
            given[name] = form.folder + form.separator + leaf;
            shortened[name] = leaf;
          } else if (reasonNames.count(name)) {
            const std::string path = form.folder + form.separator + "gone" + form.separator + leaf;
            given[name] = zh ? "文件夹“" + path + "”不存在。" : "the folder “" + path + "” does not exist.";
            shortened[name] = zh ? "文件夹“" + leaf + "”不存在。" : "the folder “" + leaf + "” does not exist.";
          } else {
            given[name] = shortened[name] = "v" + std::to_string(k);
          }
        }
        EXPECT_EQ(PanelText::scrub(Catalog::fill(wording, given)), Catalog::fill(wording, shortened))
            << key << " (" << language.code() << ", " << form.separator << ")";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace kestrow::toolkit
