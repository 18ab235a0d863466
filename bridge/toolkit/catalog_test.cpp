#include "toolkit/catalog.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property.h"
#include "toolkit/testing_catalogue.h"

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

const Language ja("ja");
const Language de("de");

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "toolkit-cat-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name) << text;
  }

 private:
  fs::path path_;
};

TEST(CatalogTest, SharedCatalogueComesFromMorvexI18n) {
  ASSERT_EQ(Catalog::directory(), testing::catalogueFolder());
  const Catalog& c = Catalog::shared();
  EXPECT_EQ(c.text("test.demo.hello.000001", Language::zhHans()), "你好");
  EXPECT_EQ(c.text("test.demo.english_only.000004", Language::zhHans()), std::nullopt);
  EXPECT_TRUE(c.ids(Language::zhHans()).count("test.demo.english_only.000004"));
  EXPECT_EQ(c.text("test.demo.hello.000001", Language("fr")), std::nullopt);
  ASSERT_NE(c.info(Language::zhHans()), nullptr);
  // The Chinese file is written with the code "zh".
  EXPECT_EQ(c.info(Language::zhHans())->match, std::vector<std::string>{"zh"});
  EXPECT_EQ(c.info(de)->order, 1000);
  EXPECT_EQ(c.info(de)->name, "Deutsch");
}

TEST(CatalogTest, FolderWithoutEnglishIsPassedOver) {
  TempFolder noEnglish;
  noEnglish.write("zh-Hans.json", R"({"language":{"code":"zh-Hans"}})");
  const char* before = std::getenv("MORVEX_I18N");
  std::string saved = before ? before : "";
  setenv("MORVEX_I18N", noEnglish.path().c_str(), 1);
  auto found = Catalog::directory();
  setenv("MORVEX_I18N", saved.c_str(), 1);
  EXPECT_NE(found, noEnglish.path());
}

TEST(CatalogTest, EmptyMorvexI18nIsTheWorkingDirectory) {
  TempFolder here;
  here.write("en.json", R"({"language":{"code":"en"},"strings":{}})");
  const char* before = std::getenv("MORVEX_I18N");
  const std::string saved = before ? before : "";
  const fs::path cwd = fs::current_path();
  fs::current_path(here.path());
  setenv("MORVEX_I18N", "", 1);
  const auto found = Catalog::directory();
  fs::current_path(cwd);
  setenv("MORVEX_I18N", saved.c_str(), 1);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, fs::path(""));
}

TEST(CatalogTest, LoadingDefaultsSortingAndBuiltInEnglish) {
  TempFolder folder;
  folder.write("zh-Hans.json", R"({"language":{"code":"zh","order":5},"strings":{"k":"中"}})");
  folder.write("xx.json", R"({"language":{"code":"xx","order":0,"name":7,"match":"x"},"strings":{"k":1}})");
  folder.write("aa.json", R"({"language":{"code":"aa","order":5}})");
  folder.write("nolang.json", R"({"strings":{"k":"v"}})");
  folder.write("array.json", R"([1,2])");
  Catalog c(folder.path());
  std::vector<std::string> codes;
  for (const auto& i : c.languages()) codes.push_back(i.language.code());
  // xx (order 0) before the built-in English (order 1); equal orders by code.
  EXPECT_EQ(codes, (std::vector<std::string>{"xx", "en", "aa", "zh-Hans"}));
  const Catalog::Info* en = c.info(Language::en());
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(en->name, "English");
  EXPECT_EQ(en->order, 1);
  EXPECT_EQ(en->match, std::vector<std::string>{"en"});
  EXPECT_EQ(en->appleLanguages, std::vector<std::string>{"en"});
  EXPECT_EQ(c.strings(Language::en()), nullptr);
  // Members of the wrong type take their defaults; non-text wording means none.
  const Catalog::Info* xx = c.info(Language("xx"));
  EXPECT_EQ(xx->name, "xx");
  EXPECT_EQ(xx->match, std::vector<std::string>{"xx"});
  EXPECT_EQ(c.strings(Language("xx")), nullptr);
  const Catalog::Info* zh = c.info(Language::zhHans());
  EXPECT_EQ(zh->name, "zh");
  EXPECT_EQ(zh->appleLanguages, std::vector<std::string>{"zh"});
  EXPECT_EQ(c.text("k", Language::zhHans()), "中");

  Catalog none(std::nullopt);
  ASSERT_EQ(none.languages().size(), 1u);
  EXPECT_EQ(none.languages()[0].language, Language::en());
}

TEST(CatalogTest, FillReplacesOnlyKnownPlaceholders) {
  std::map<std::string, std::string> v{{"a", "1"}, {"b", "{a}"}, {"", "E"}, {"x y", "S"}};
  EXPECT_EQ(Catalog::fill("{a}{b}", v), "1{a}");
  EXPECT_EQ(Catalog::fill("{c} and {a", v), "{c} and {a");
  EXPECT_EQ(Catalog::fill("} { {} {x y}", v), "} { E S");
  EXPECT_EQ(Catalog::fill("no braces", v), "no braces");
  EXPECT_EQ(Catalog::fill("{{a}}", v), "{1}");
}

// A Chinese wording spaces a value of Latin text off ("转换到 EPSG:4326"),
// and set no space between its own characters and a value in Chinese:
// "转换到 地理坐标系（自定义）" had one.
TEST(CatalogTest, FillSetsNoSpaceBetweenChineseAndAChineseValue) {
  const struct {
    const char* wording;
    const char* value;
    const char* filled;
  } cases[] = {
      {"无法将“土”转换到 {label}。", "地理坐标系（自定义）", "无法将“土”转换到地理坐标系（自定义）。"},
      {"无法将“土”转换到 {label}。", "EPSG:4326 WGS 84", "无法将“土”转换到 EPSG:4326 WGS 84。"},
      {"Kestrow 将以 {label} 重新启动。", "简体中文", "Kestrow 将以简体中文重新启动。"},
      {"Kestrow 将以 {label} 重新启动。", "English", "Kestrow 将以 English 重新启动。"},
      {"将以 {label} 重新启动", "English 中文", "将以 English 中文重新启动"},
      {"将以 {label} 重新启动", "中文 English", "将以中文 English 重新启动"},
      {"Cannot transform to {label}.", "地理坐标系", "Cannot transform to 地理坐标系."},
      {"共 {label} 个", "12", "共 12 个"},
      {"到 {label} 为止", "", "到  为止"},
      {"{label} 个", "五", "五个"},
      {"共 {label}", "五", "共五"},
  };
  for (const auto& c : cases) EXPECT_EQ(Catalog::fill(c.wording, {{"label", c.value}}), c.filled) << c.wording << " " << c.value;
}

// Wordings and values of Chinese, Latin text, digits and spaces: where a
// value meets the wording, a space stands between two characters exactly
// when either of them is not wide; everything else is the plain filling.
KESTROW_PROPERTY(CatalogProperty, AValueMeetsChineseWithoutASpaceAndLatinWithOne, 300, ()) {
  static const std::vector<std::string> pieces = {"到", "（", "）", "。", "a", "E", "1", "“", "土壤", "坐标系"};
  const auto text = [](const std::vector<std::size_t>& picks) {
    std::string out;
    for (const std::size_t p : picks) out += pieces[p];
    return out;
  };
  const auto pick = rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, pieces.size()));
  const std::string before = text(*pick), after = text(*pick), value = text(*pick);
  const bool spaceBefore = *rc::gen::arbitrary<bool>(), spaceAfter = *rc::gen::arbitrary<bool>();
  const std::string wording = before + (spaceBefore ? " " : "") + "{v}" + (spaceAfter ? " " : "") + after;
  const std::string filled = Catalog::fill(wording, {{"v", value}});
  // The first and last piece of a text decide: every piece's characters are
  // all wide or all not.
  const auto wideEnd = [](const std::string& t, bool last) {
    for (const std::string& p : pieces) {
      const bool at = last ? t.size() >= p.size() && t.compare(t.size() - p.size(), p.size(), p) == 0 : t.rfind(p, 0) == 0;
      // "“" is of ambiguous width, set narrow in Latin text.
      if (at) return p != "a" && p != "E" && p != "1" && p != "\u201c";
    }
    return false;
  };
  const bool dropBefore = spaceBefore && !value.empty() && wideEnd(before, true) && wideEnd(value, false);
  const bool dropAfter = spaceAfter && !value.empty() && !after.empty() && wideEnd(value, true) && wideEnd(after, false);
  const std::string expected = before + (spaceBefore && !dropBefore ? " " : "") + value + (spaceAfter && !dropAfter ? " " : "") + after;
  RC_ASSERT(filled == expected);
}

TEST(CatalogTest, SystemLanguageMatchesTheFirstTagOnly) {
  const Catalog& c = Catalog::shared();
  EXPECT_EQ(c.systemLanguage({"zh-CN", "en-US"}), Language::zhHans());
  EXPECT_EQ(c.systemLanguage({"zh-Hans-CN"}), Language::zhHans());
  EXPECT_EQ(c.systemLanguage({"fr-FR", "zh-CN"}), Language::en());
  EXPECT_EQ(c.systemLanguage({"ja-JP"}), ja);
  EXPECT_EQ(c.systemLanguage({"zhx"}), Language::en());
  EXPECT_EQ(c.systemLanguage({"ZH-cn"}), Language::en());
  EXPECT_EQ(c.systemLanguage({}), Language::en());

  TempFolder folder;
  folder.write("en.json", R"({"language":{"code":"en","order":1}})");
  folder.write("a.json", R"({"language":{"code":"zh-Hans","order":2,"match":["zh"]}})");
  folder.write("b.json", R"({"language":{"code":"zh-Hant","order":3,"match":["zh-Hant","zh-TW"]}})");
  Catalog two(folder.path());
  EXPECT_EQ(two.systemLanguage({"zh-Hant-TW"}), Language("zh-Hant"));
  EXPECT_EQ(two.systemLanguage({"zh-CN"}), Language::zhHans());
}

TEST(CatalogTest, PlaceholderSplitAndSentences) {
  auto s = Catalog::placeholderSplit("{n} rows of {table_1}{x}.");
  EXPECT_EQ(s.names, (std::vector<std::string>{"n", "table_1", "x"}));
  EXPECT_EQ(s.literals, (std::vector<std::string>{"", " rows of ", "", "."}));
  auto plain = Catalog::placeholderSplit("{a b} {} {");
  EXPECT_TRUE(plain.names.empty());
  EXPECT_EQ(plain.literals, std::vector<std::string>{"{a b} {} {"});
  EXPECT_EQ(Catalog::placeholderSplit("{名称}").names, std::vector<std::string>{"名称"});

  EXPECT_EQ(Catalog::sentences("One. Two!  Three? 3.5 four."),
            (std::vector<std::string>{"One.", "Two!", " Three?", "3.5 four."}));
  EXPECT_TRUE(Catalog::sentences("").empty());
  EXPECT_EQ(Catalog::sentences("End. "), (std::vector<std::string>{"End."}));
}

TEST(CatalogTest, WorkerMessagesTranslateWholeBySentenceAndAsLabelValue) {
  const Catalog& c = Catalog::shared();
  // Whole messages, exact and with captured values.
  EXPECT_EQ(c.engineText("File not found.", ja), "ファイルが見つかりません。");
  EXPECT_EQ(c.engineText("12 rows were dropped.", de), "12 Zeilen wurden verworfen.");
  EXPECT_EQ(c.engineText("The field soil type is missing.", ja), "フィールド soil type がありません。");
  // The longer of two matching patterns wins.
  EXPECT_EQ(c.engineText("Step 1 of 2 done", ja), "ステップ 1/2 完了");
  EXPECT_EQ(c.engineText("Step 1 of 2", ja), "ステップ 1/2");
  // Sentence by sentence; "ja" joins without a space, "de" with one.
  EXPECT_EQ(c.engineText("File not found. 3 rows were dropped.", ja),
            "ファイルが見つかりません。3 行が削除されました。");
  EXPECT_EQ(c.engineText("File not found. 3 rows were dropped.", de),
            "Datei nicht gefunden. 3 Zeilen wurden verworfen.");
  // A pattern that would capture two sentences is used only when not every
  // sentence is known: here both sentences are, so they are translated apart.
  EXPECT_EQ(c.engineText("Check inputs. File not found.", ja), "入力を確認してください。ファイルが見つかりません。");
  // Only the second sentence known, nothing matching the whole: mixed.
  EXPECT_EQ(c.engineText("Something odd. File not found.", de), "Something odd. Datei nicht gefunden.");
  EXPECT_EQ(c.engineText("Something odd. Other.", de), std::nullopt);
  // With the second sentence unknown, the whole-message pattern takes over.
  EXPECT_EQ(c.engineText("Check x. Something odd.", ja), "確認: x. Something odd.");
  // Label: value, split at the last ": ".
  EXPECT_EQ(c.engineText("Bad value: 7", ja), "不正な値：7");
  EXPECT_EQ(c.engineText("Bad value: a: b", ja), std::nullopt);
  EXPECT_EQ(c.engineText("Bad value: 7", de), "Ungültiger Wert: 7");
  EXPECT_EQ(c.engineText("Unknown label: 7", de), std::nullopt);
  // A key with no wording in the language gives nothing for that unit.
  EXPECT_EQ(c.engineText("Known but not in Japanese.", ja), std::nullopt);
  // Braces around something other than a name are matched as plain text.
  EXPECT_EQ(c.engineText("Use {a b} here now.", ja), "ここで {a b} を使う now。");
  EXPECT_EQ(c.engineText("Use {a  b} here now.", ja), std::nullopt);
  // Regex syntax in the English wording is literal text.
  EXPECT_EQ(c.engineText("File not found!", ja), std::nullopt);
}

TEST(CatalogTest, CatalogueWithoutEnglishWordingTranslatesNothing) {
  TempFolder folder;
  folder.write("ja.json", R"({"language":{"code":"ja"},"strings":{"engine.x.a.000001":"ア"}})");
  Catalog c(folder.path());
  EXPECT_EQ(c.engineText("A", ja), std::nullopt);
  EXPECT_TRUE(c.engineIndexBuilt().patterns.empty());
}

}  // namespace
}  // namespace kestrow::toolkit
