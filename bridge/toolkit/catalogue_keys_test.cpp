// The project's catalogues hold wording for every key the bridge's code uses,
// in English and Chinese, with the same placeholders in both.

#include <fstream>
#include <map>
#include <memory>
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
