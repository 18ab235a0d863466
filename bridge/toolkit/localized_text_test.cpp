/*
 * Exercises localised texts, interface languages and bilingual errors against a small catalogue
 * folder written for the run. A global GoogleTest environment builds that folder from the
 * project's English and Chinese files plus test keys, a Japanese and a German file, then points
 * MORVEX_I18N at it before the first test starts. The expected strings below therefore depend on
 * which wordings each language file holds and which it leaves out. The current language is shared
 * by the whole process, so the test that switches it puts English back before it ends.
 */
#include "toolkit/localized_text.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "toolkit/catalog.h"
#include "toolkit/testing_catalogue.h"
#include "property.h"

namespace kestrow::toolkit {
namespace testing {
namespace {

// A file that can't be opened or parsed, or whose top level isn't an object, gives an empty
// object, so the callers can add keys to the result without checking it.
nlohmann::json readProjectCatalogue(const char* name) {
  std::ifstream in(std::filesystem::path(KESTROW_SOURCE_DIR) / "Resources" / "i18n" / name);
  // The `false` turns parse exceptions off: bad or empty input comes back as a discarded value,
  // which the next line replaces.
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) doc = nlohmann::json::object();
  return doc;
}

void writeFile(const std::filesystem::path& file, const nlohmann::json& doc) {
  std::ofstream out(file);
  out << doc.dump(2);
}

// Test keys use the "test." prefix so that the project's key scan skips them.
void makeCatalogue(const std::filesystem::path& folder) {
  // Starting from the project's own wordings keeps them at hand for texts the toolkit builds
  // itself, such as the "and n more" of a shortened list; the test keys are added on top.
  nlohmann::json en = readProjectCatalogue("en.json");
  nlohmann::json zh = readProjectCatalogue("zh-Hans.json");
  en["language"] = {{"code", "en"}, {"name", "English"}, {"order", 1}};
  // The file says "zh" while the tests ask for "zh-Hans"; the two meet because Language reads the
  // first as the second. The `order` numbers decide the sequence that allCases is checked for.
  zh["language"] = {{"code", "zh"}, {"name", "简体中文"}, {"order", 2}};
  auto& es = en["strings"];
  auto& zs = zh["strings"];
  es["test.demo.hello.000001"] = "Hello";
  zs["test.demo.hello.000001"] = "你好";
  es["test.demo.greeting.000002"] = "Hello {name}, {name}!";
  zs["test.demo.greeting.000002"] = "你好，{name}！";
  es["test.demo.two_places.000003"] = "{a} and {b}";
  zs["test.demo.two_places.000003"] = "{a}和{b}";
  es["test.demo.english_only.000004"] = "Only in English";
  // An empty translation, unlike a missing key, checks that a blank Chinese wording also falls
  // back on English.
  zs["test.demo.english_only.000004"] = "";
  // Only whitespace, and no Chinese entry: the wording exists but must not count as complete.
  es["test.demo.blank.000005"] = "  \n ";
  es["test.demo.layer.000006"] = "Layer {layer}";
  zs["test.demo.layer.000006"] = "图层 {layer}";
  // Worker messages known to the mapping, with their translations below.
  es["engine.test.file_not_found.000101"] = "File not found.";
  es["engine.test.rows_dropped.000102"] = "{n} rows were dropped.";
  es["engine.test.field_missing.000103"] = "The field {field} is missing.";
  es["engine.test.bad_value.000104"] = "Bad value";
  es["engine.test.step.000105"] = "Step {k} of {n}";
  es["engine.test.step_done.000106"] = "Step {k} of {n} done";
  es["engine.test.whole.000107"] = "Check {what}";
  es["engine.test.sentence_a.000108"] = "Check inputs.";
  es["engine.test.untranslated.000109"] = "Known but not in Japanese.";
  es["engine.test.braces.000110"] = "Use {a b} here {x}.";
  en["strings"]["engine.compose.label_value.000000"] = "{label}: {value}";
  writeFile(folder / "en.json", en);
  writeFile(folder / "zh-Hans.json", zh);

  // Japanese has the greeting "Hello" but not most other demo keys, nor the message ending in
  // 000109, so both a direct hit and a fallback on English can be provoked. Its wording for 000101
  // is what a worker's English sentence is expected to turn into.
  nlohmann::json ja = {{"language", {{"code", "ja"}, {"name", "日本語"}, {"order", 3}, {"match", {"ja"}}}},
                       {"strings",
                        {{"engine.compose.label_value.000000", "{label}：{value}"},
                         {"engine.test.file_not_found.000101", "ファイルが見つかりません。"},
                         {"engine.test.rows_dropped.000102", "{n} 行が削除されました。"},
                         {"engine.test.field_missing.000103", "フィールド {field} がありません。"},
                         {"engine.test.bad_value.000104", "不正な値"},
                         {"engine.test.step.000105", "ステップ {k}/{n}"},
                         {"engine.test.step_done.000106", "ステップ {k}/{n} 完了"},
                         {"engine.test.whole.000107", "確認: {what}"},
                         {"engine.test.sentence_a.000108", "入力を確認してください。"},
                         {"engine.test.braces.000110", "ここで {a b} を使う {x}。"},
                         {"test.demo.hello.000001", "こんにちは"}}}};
  writeFile(folder / "ja.json", ja);
  // German gives no `order`, which puts it last among the languages, and has no wording for
  // "Hello", which the test of `map` relies on.
  nlohmann::json de = {{"language", {{"code", "de"}, {"name", "Deutsch"}}},
                       {"strings",
                        {{"engine.compose.label_value.000000", "{label}: {value}"},
                         {"engine.test.file_not_found.000101", "Datei nicht gefunden."},
                         {"engine.test.rows_dropped.000102", "{n} Zeilen wurden verworfen."},
                         {"engine.test.bad_value.000104", "Ungültiger Wert"}}}};
  writeFile(folder / "de.json", de);
  // Neither a file of another type nor a malformed JSON file may add a language or stop the others
  // from loading; the list of codes expected of allCases holds just the four good files.
  std::ofstream(folder / "notes.txt") << "not a catalogue";
  std::ofstream(folder / "broken.json") << "{ not json";
}

// GoogleTest calls SetUp once before the first test and TearDown once after the last, so all tests
// share one folder.
class CatalogueEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp needs the six trailing X's and overwrites them in place with the name it picked,
    // which is why the template is a modifiable string and not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "toolkit-i18n-XXXXXX").string();
    folder_ = mkdtemp(tmpl.data());
    makeCatalogue(folder_);
    // Set only after the files are written, so nobody following the variable finds a half-filled
    // folder. The last argument replaces a value inherited from the shell, which would otherwise
    // decide what the tests read.
    setenv("MORVEX_I18N", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code doesn't throw, so a folder that can't be removed doesn't
    // fail a run whose tests have passed.
    std::filesystem::remove_all(folder_, ec);
  }
  // Static, so that catalogueFolder can reach it without the environment object; it stays empty
  // until SetUp has run.
  static std::filesystem::path folder_;
};

std::filesystem::path CatalogueEnvironment::folder_;

// Registration happens while globals are initialised, before main can start the tests. GoogleTest
// takes ownership of the object and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new CatalogueEnvironment);

}  // namespace

// Stands outside the unnamed namespace so that other test sources can link to it. Call it from
// inside a test: during static initialisation the path is still empty.
const std::filesystem::path& catalogueFolder() { return CatalogueEnvironment::folder_; }

}  // namespace testing

namespace {

const Language ja("ja");
// No file in the folder has this code, so French stands for a language the catalogue doesn't know.
const Language fr("fr");

// A list that names its first few: every item up to the few (all of them
// where only one more would be counted) named, in its order, none after;
// the others counted, in both languages.
KESTROW_PROPERTY(LocalizedTextProperty, AListNamesItsFirstFewAndCountsTheRest, 100, ()) {
  // The upper bound of inRange is exclusive: 0 to 39 items, of which 1 to 7 are to be named. Empty
  // lists and lists shorter than the limit are thus covered too.
  const auto count = *rc::gen::inRange<std::size_t>(0, 40);
  const auto named = *rc::gen::inRange<std::size_t>(1, 8);
  std::vector<std::string> items;
  // The angle brackets keep one item from being found inside another: "1" occurs in "12", but
  // "<1>" doesn't occur in "<12>".
  for (std::size_t i = 0; i < count; ++i) items.push_back("<" + std::to_string(i) + ">");
  const LocalizedText text = LocalizedText::inWordsFirst(items, named);
  // With `named` 3, a list of 4 is shown whole, since only one item would be left to count; a list
  // of 5 shows 3 and counts 2.
  const std::size_t shown = count <= named + 1 ? count : named;
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    const std::string said = text(language);
    std::size_t after = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = said.find(items[i]);
      // Checks both directions at once: a named item must appear and a counted one must not.
      RC_ASSERT((at != std::string::npos) == (i < shown));
      if (i < shown) {
        // Each named item must be found no earlier than the one before it, which proves the order
        // without fixing the words between them.
        RC_ASSERT(at >= after);
        after = at;
      }
    }
    // When everything is shown this looks for the phrase with a count of 0, which must then be
    // absent.
    const bool counted = said.find(LocalizedText::andMore(count - shown)(language)) != std::string::npos;
    RC_ASSERT(counted == (shown < count));
  }
}

// The order of fallback is the wording of the language asked for, then the English one, then the
// key itself.
TEST(LocalizedTextTest, KeyTextsRenderWithFallbacks) {
  EXPECT_EQ(L("test.demo.hello.000001")(Language::en()), "Hello");
  EXPECT_EQ(L("test.demo.hello.000001")(Language::zhHans()), "你好");
  EXPECT_EQ(L("test.demo.hello.000001")(ja), "こんにちは");
  // Unknown language, then empty wording, fall back on English.
  EXPECT_EQ(L("test.demo.hello.000001")(fr), "Hello");
  EXPECT_EQ(L("test.demo.english_only.000004").zh(), "Only in English");
  // A key missing everywhere renders as itself, arguments or not.
  EXPECT_EQ(L("test.demo.nowhere.0000ff", {{"x", "1"}}).en(), "test.demo.nowhere.0000ff");
}

TEST(LocalizedTextTest, ArgumentsFillPlaceholders) {
  LocalizedText layer = L("test.demo.layer.000006", {{"layer", "wells"}});
  EXPECT_EQ(layer.en(), "Layer wells");
  EXPECT_EQ(layer.zh(), "图层 wells");
  // A text argument renders in the language asked for; a string reads the same.
  LocalizedText nested = L("test.demo.greeting.000002", {{"name", L("test.demo.hello.000001")}});
  // The placeholder occurs twice in the wording and both places are filled. The argument is itself
  // a key text, so the Chinese rendering below takes the Chinese greeting and not the English one.
  EXPECT_EQ(nested.en(), "Hello Hello, Hello!");
  EXPECT_EQ(nested.zh(), "你好，你好！");
  // Only the first placeholder has an argument: the second stays as written.
  EXPECT_EQ(L("test.demo.two_places.000003", {{"a", "x"}}).en(), "x and {b}");
}

TEST(LocalizedTextTest, PairSameListAndTable) {
  LocalizedText pair("File not found.", "找不到文件。");
  EXPECT_EQ(pair.en(), "File not found.");
  EXPECT_EQ(pair.zh(), "找不到文件。");
  // A pair holds no Japanese. Its English sentence is matched with the catalogue's message 000101,
  // whose Japanese wording is then used; the next check shows a sentence the catalogue doesn't
  // know staying in English.
  EXPECT_EQ(pair(ja), "ファイルが見つかりません。");
  EXPECT_EQ(LocalizedText("Unknown worker words.", "未知")(ja), "Unknown worker words.");
  EXPECT_EQ(LocalizedText("Only English", "").zh(), "Only English");
  // The fallback runs one way only: missing Chinese is replaced by English, but missing English
  // stays empty.
  EXPECT_EQ(LocalizedText("", "中文").en(), "");

  EXPECT_EQ(LocalizedText::same("a/b 1.5")(ja), "a/b 1.5");
  // The separator is a text as well, so it changes with the language along with the elements.
  LocalizedText list = LocalizedText::list({L("test.demo.hello.000001"), LocalizedText::same("x")},
                                           LocalizedText(" / ", "／"));
  EXPECT_EQ(list.en(), "Hello / x");
  EXPECT_EQ(list.zh(), "你好／x");
  EXPECT_EQ(LocalizedText::list({}, LocalizedText::same(",")).en(), "");

  LocalizedText table = LocalizedText::table({{"en", "E"}, {"zh-Hans", "Z"}});
  // A table without the language asked for gives its "en" entry; without that one either, as in
  // the last check, it gives an empty string.
  EXPECT_EQ(table(ja), "E");
  EXPECT_EQ(table.zh(), "Z");
  EXPECT_EQ(LocalizedText::table({{"zh-Hans", "Z"}}).en(), "");
}

TEST(LocalizedTextTest, MapMakesATableOfRenderings) {
  LocalizedText upper = L("test.demo.hello.000001").map([](const std::string& s) { return "[" + s + "]"; });
  EXPECT_EQ(upper.textCase(), LocalizedText::Case::table);
  EXPECT_EQ(upper.en(), "[Hello]");
  EXPECT_EQ(upper.zh(), "[你好]");
  EXPECT_EQ(upper(ja), "[こんにちは]");
  // The function gets the text as German would show it, which is the English "Hello" as that file
  // has no wording, so the table holds "[Hello]" for German as well.
  EXPECT_EQ(upper(Language("de")), "[Hello]");
  // A text that reads the same everywhere needs no table: the function is applied to its one
  // string.
  LocalizedText same = LocalizedText::same("a").map([](const std::string& s) { return s + s; });
  EXPECT_EQ(same.textCase(), LocalizedText::Case::same);
  EXPECT_EQ(same.en(), "aa");
}

TEST(LocalizedTextTest, CompletenessByCase) {
  EXPECT_TRUE(L("test.demo.hello.000001").isComplete());
  EXPECT_FALSE(L("test.demo.blank.000005").isComplete());
  // Rendering an unknown key gives the key, which isn't blank, yet the text is incomplete:
  // completeness asks for a real English wording.
  EXPECT_FALSE(L("test.demo.nowhere.0000ff").isComplete());
  EXPECT_TRUE(LocalizedText("x", "").isComplete());
  EXPECT_FALSE(LocalizedText(" \t", "中").isComplete());
  EXPECT_FALSE(LocalizedText::same("\n").isComplete());
  // An empty list renders as an empty string but has no incomplete element, so it counts as
  // complete; in the next check one blank element is enough to make the list incomplete.
  EXPECT_TRUE(LocalizedText::list({}, LocalizedText::same("")).isComplete());
  EXPECT_FALSE(LocalizedText::list({LocalizedText::same("a"), LocalizedText::same(" ")}, LocalizedText()).isComplete());
  EXPECT_FALSE(LocalizedText::table({{"zh-Hans", "Z"}}).isComplete());
}

TEST(LocalizedTextTest, EqualityAndHashFollowTheTwoRenderings) {
  LocalizedText key = L("test.demo.hello.000001");
  LocalizedText pair("Hello", "你好");
  EXPECT_EQ(key, pair);
  // Equality ignores how a text was made, so hashes must agree across cases too. If they differed,
  // the set below could keep both the key text and the pair and hold 3 elements instead of 2.
  EXPECT_EQ(key.hashValue(), pair.hashValue());
  EXPECT_NE(key, LocalizedText("Hello", "您好"));
  std::unordered_set<LocalizedText> set{key, pair, LocalizedText::same("x")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(LocalizedTextTest, JsonFormWritesRenderingsAndReadsKeysOrPairs) {
  LocalizedText key = L("test.demo.layer.000006", {{"layer", "a"}});
  // Writing keeps the two renderings and drops key and arguments, so the text read back is a pair.
  // It still equals the original, because only the renderings are compared.
  EXPECT_EQ(key.toJSON().dump(), R"({"en":"Layer a","zh":"图层 a"})");
  LocalizedText back = LocalizedText::fromJSON(key.toJSON());
  EXPECT_EQ(back.textCase(), LocalizedText::Case::pair);
  EXPECT_EQ(back, key);

  // An "id" wins over any "en" beside it.
  LocalizedText withId = LocalizedText::fromJSON(Json::parse(R"({"id":"test.demo.hello.000001","en":"ignored"})"));
  EXPECT_EQ(withId.id(), "test.demo.hello.000001");
  EXPECT_EQ(withId.en(), "Hello");
  EXPECT_EQ(LocalizedText::fromJSON(Json::parse(R"({"en":"E"})")).zh(), "E");
  // English is required and must be a string, and the whole value must be an object; only "zh" may
  // be left out.
  EXPECT_THROW(LocalizedText::fromJSON(Json::parse(R"({"zh":"Z"})")), DecodingError);
  EXPECT_THROW(LocalizedText::fromJSON(Json::parse(R"({"en":3})")), DecodingError);
  EXPECT_THROW(LocalizedText::fromJSON(Json::parse(R"("text")")), DecodingError);
}

TEST(LanguageTest, CodesJsonAndCatalogueNames) {
  EXPECT_EQ(Language("zh"), Language::zhHans());
  EXPECT_EQ(Language::zh().code(), "zh-Hans");
  // Codes aren't trimmed: the leading blank stays.
  EXPECT_EQ(Language(" en").code(), " en");
  EXPECT_EQ(Language::zhHans().toJSON().dump(), "\"zh\"");
  EXPECT_EQ(Language::fromJSON(Json("zh")), Language::zhHans());
  EXPECT_EQ(Language("ja").toJSON().dump(), "\"ja\"");
  EXPECT_EQ(Language::zhHans().nativeName(), "简体中文");
  EXPECT_EQ(Language("fr").nativeName(), "fr");
  std::vector<std::string> codes;
  for (const auto& l : Language::allCases()) codes.push_back(l.code());
  // Orders 1, 2, 3, then "de" with the default order 1000.
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "zh-Hans", "ja", "de"}));
}

TEST(LanguageTest, CurrentLanguageDrivesTextAndErrors) {
  // Made while English is current. The later checks separate its three wordings: errorDescription
  // follows the current language, description is English, and what() keeps the string built here.
  BilingualError error(L("test.demo.hello.000001"));
  Language::setCurrent(Language::zhHans());
  EXPECT_EQ(BilingualText::language(), Language::zhHans());
  EXPECT_EQ(L("test.demo.hello.000001").text(), "你好");
  EXPECT_EQ(error.errorDescription(), "你好");
  EXPECT_EQ(error.description(), "Hello");
  EXPECT_STREQ(error.what(), "Hello");
  // Back to English for the tests that run after this one in the same process; going through
  // BilingualText also shows that both names set one value.
  BilingualText::setLanguage(Language::en());
  EXPECT_EQ(Language::current(), Language::en());
  EXPECT_EQ(error.errorDescription(), "Hello");
}

// English says "an" before a vowel sound, which an initialism takes from
// its first letter's name; Chinese names the format bare. The names are
// GDAL's formats (their long names) and the product's own.
TEST(LocalizedTextTest, AFormatsNameTakesTheArticleOfItsFirstSound) {
  // The first letter doesn't settle the article. "SQLite" takes "an" but "Shapefile" takes "a";
  // "USGS", "Unix" and "European" start with a vowel letter but a "y" sound; "hourly" has a silent
  // h, and "8-bit" is read "eight".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"ESRI Shapefile", "an"},   {"ESRI FileGDB", "an"},  {"ESRIJSON", "an"},
      {"SQLite / Spatialite", "an"}, {"In Memory Raster", "an"}, {"HDF5", "an"},
      {"Erdas Imagine Images (.img)", "an"}, {"MBTiles", "an"}, {"Network Common Data Format", "a"},
      {"OpenStreetMap XML and PBF", "an"}, {"XPlane", "an"}, {"FlatGeobuf", "a"},
      {"GeoPackage", "a"},        {"GeoTIFF", "a"},        {"GeoJSON", "a"},
      {"CSV", "a"},               {"Comma Separated Value (.csv)", "a"}, {"Shapefile", "a"},
      {"Virtual Raster", "a"},    {"TopoJSON", "a"},       {"USGS DOQ", "a"},
      {"Unix shell archive", "a"}, {"European grid", "a"}, {"hourly grid", "an"},
      {"8-bit raster", "an"},     {"Cloud optimized GeoTIFF generator", "a"}};
  for (const auto& [name, article] : cases) {
    // Adds the format's name to a failure message, since all cases share the same two checks.
    SCOPED_TRACE(name);
    const LocalizedText said = withIndefiniteArticle(name);
    EXPECT_EQ(said.en(), article + " " + name);
    EXPECT_EQ(said.zh(), name);
  }
}

}  // namespace
}  // namespace kestrow::toolkit
