/*
 * Runs the settings store and the language lookup against a temporary configuration folder and a
 * cleared locale environment. The fixture sets both up before each test and undoes them after it,
 * so the results don't depend on the machine's own locale. The tests cover the store's file, the
 * order in which language sources win, and reading another domain's choice.
 */
#include "toolkit/interface_language.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "toolkit/catalog.h"

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME and the locale variables at test values and puts
// them back afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "toolkit-settings-XXXXXX").string();
    home_ = mkdtemp(tmpl.data());
    for (const char* name : {"XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(name);
      // An unset variable is saved as nothing, not as an empty string, so that TearDown can unset
      // it again instead of leaving it defined.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    // Set after the loop, which has just unset this same variable.
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, v] : saved_) {
      if (v) {
        setenv(name.c_str(), v->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // With an error code, a folder that can't be removed doesn't throw out of the teardown.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SettingsTest, StoreWritesAtomicallyAndReadsBack) {
  fs::path file = SettingsStore::configHome() / "kestrow" / "settings.json";
  EXPECT_EQ(file.parent_path().parent_path(), home_);
  {
    // The block ends this store before the file is opened again, so the values checked below come
    // from disk and not from its memory.
    SettingsStore store(file);
    EXPECT_FALSE(store.string("language"));
    EXPECT_TRUE(store.set("threads", 4));
    EXPECT_TRUE(store.set("welcomeShown", true));
    EXPECT_TRUE(store.set("language", "zh-Hans"));
    EXPECT_TRUE(store.remove("welcomeShown"));
    EXPECT_TRUE(store.synchronize());
  }
  SettingsStore again(file);
  EXPECT_EQ(again.integer("threads"), 4);
  EXPECT_EQ(again.string("language"), "zh-Hans");
  EXPECT_FALSE(again.boolean("welcomeShown"));
  // No temporary files are left beside the store.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path())) entries += e.path().filename() == "settings.json" ? 0 : 1;
  EXPECT_EQ(entries, 0);
  struct stat st {};
  ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A damaged file reads as an empty store.
  std::ofstream(file) << "{ damaged";
  EXPECT_FALSE(SettingsStore(file).integer("threads"));
}

TEST_F(SettingsTest, StoredChoiceAndSystemLanguage) {
  SettingsStore store(home_ / "kestrow" / "settings.json");
  // "zh" is not the catalogue's own code; the lookup resolves it, and the resolved code is what
  // gets stored.
  InterfaceLanguage::store(std::string("zh"), store);
  EXPECT_EQ(store.string("language"), "zh-Hans");
  EXPECT_EQ(store.stringArray("AppleLanguages"), Catalog::shared().info(Language::zhHans())->appleLanguages);
  EXPECT_EQ(InterfaceLanguage::stored(store), Language::zhHans());
  EXPECT_EQ(InterfaceLanguage::current(store), Language::zhHans());

  // An unknown code clears both keys, including the list the previous call wrote.
  InterfaceLanguage::store(std::string("fr"), store);
  EXPECT_FALSE(store.value("language"));
  EXPECT_FALSE(store.value("AppleLanguages"));
  // Setting the key directly skips the catalogue check in InterfaceLanguage::store, so "fr" really
  // is in the store and stored() has to refuse it on reading.
  store.set("language", "fr");
  EXPECT_EQ(InterfaceLanguage::stored(store), std::nullopt);
  InterfaceLanguage::store(std::nullopt, store);
  EXPECT_FALSE(store.value("language"));

  // With nothing stored, the system's first preference decides.
  setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_EQ(InterfaceLanguage::environmentLanguages(), std::vector<std::string>{"zh-CN"});
  EXPECT_EQ(InterfaceLanguage::current(store), Language::zhHans());
  setenv("LANGUAGE", "ja_JP:de", 1);
  // LANG still holds zh_CN here, yet zh-CN is missing from the result: LC_ALL is found first and
  // ends the search, leaving only the two LANGUAGE entries.
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(InterfaceLanguage::environmentLanguages(), (std::vector<std::string>{"ja-JP", "de"}));
  EXPECT_EQ(InterfaceLanguage::current(store), Language("ja"));
  unsetenv("LANGUAGE");
  // LC_ALL=C.UTF-8 is still set and hides LANG, so the list is empty and the language falls back
  // to English.
  EXPECT_TRUE(InterfaceLanguage::environmentLanguages().empty());
  EXPECT_EQ(InterfaceLanguage::windowsDisplayLanguages(), std::nullopt);
  EXPECT_EQ(InterfaceLanguage::current(store), Language::en());
  // Languages given on the command line come first.
  store.setArgument("AppleLanguages", JSONValue::array({"de-AT"}));
  EXPECT_EQ(InterfaceLanguage::systemPreferred(store), std::vector<std::string>{"de-AT"});
  // The catalogue matches the regional tag de-AT to its plain "de".
  EXPECT_EQ(InterfaceLanguage::current(store), Language("de"));
}

TEST_F(SettingsTest, PersistentDomainsAndAdoption) {
  SettingsStore store(home_ / "kestrow" / "settings.json");
  EXPECT_FALSE(InterfaceLanguage::hasChoice(store, "legacy"));
  fs::create_directories(home_ / "legacy");
  // The list ["x"] differs from the catalogue's for "zh"; were they equal, adopt would return
  // early and write nothing.
  std::ofstream(home_ / "legacy" / "settings.json") << R"({"language":"zh","AppleLanguages":["x"]})";
  EXPECT_TRUE(InterfaceLanguage::hasChoice(store, "legacy"));
  // A domain name with a path step in it yields no choice.
  EXPECT_FALSE(InterfaceLanguage::hasChoice(store, "../legacy"));
  InterfaceLanguage::adopt(store, "legacy");
  EXPECT_EQ(store.stringArray("AppleLanguages"), Catalog::shared().info(Language::zhHans())->appleLanguages);
  // Adoption leaves the store's own language key unset.
  EXPECT_FALSE(store.value("language"));
}

}  // namespace
}  // namespace kestrow::toolkit
