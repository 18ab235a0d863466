#include "app/language_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/testing_app.h"
#include "project/testing_project.h"
#include "toolkit/interface_language.h"
#include "toolkit/settings_store.h"

namespace kestrow::app {
namespace {

using toolkit::Language;

class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("LANGUAGE", "zh_CN", 1);
    testing::useCheckoutCatalogue();
  }
  void TearDown() override { toolkit::InterfaceLanguage::store(std::nullopt, toolkit::SettingsStore::standard()); }
  project::testing::TempFolder home_;
};

TEST_F(LanguageChoiceTest, PositionsCodesAndTheSystemsLanguage) {
  const std::vector<std::optional<std::string>> codes{std::nullopt, "en", "zh-Hans"};
  EXPECT_EQ(LanguageChoice::codes(), codes);
  EXPECT_EQ(LanguageChoice::system().code(), "zh-Hans");
  for (std::int64_t index : {std::int64_t{0}, std::int64_t{3}, std::int64_t{-1}, INT64_MAX}) {
    EXPECT_EQ(LanguageChoice::language(index).code(), "zh-Hans") << index;
    EXPECT_EQ(LanguageChoice::code(index), std::nullopt) << index;
  }
  EXPECT_EQ(LanguageChoice::language(1).code(), "en");
  EXPECT_EQ(LanguageChoice::language(2).code(), "zh-Hans");

  Language::setCurrent(Language::en());
  const auto titles = LanguageChoice::titles();
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_NE(titles[0].find(Language::zhHans().nativeName()), std::string::npos) << titles[0];
  EXPECT_EQ(titles[1], Language::en().nativeName());
  EXPECT_EQ(titles[2], Language::zhHans().nativeName());
}

TEST_F(LanguageChoiceTest, StoredIndexFollowsTheStoredCode) {
  auto& store = toolkit::SettingsStore::standard();
  EXPECT_EQ(LanguageChoice::storedIndex(), 0);
  toolkit::InterfaceLanguage::store("zh", store);
  EXPECT_EQ(LanguageChoice::storedIndex(), 2);
  toolkit::InterfaceLanguage::store("en", store);
  EXPECT_EQ(LanguageChoice::storedIndex(), 1);
  // A code the catalogue does not know reads as nothing stored.
  store.set("language", toolkit::JSONValue("fr"));
  EXPECT_EQ(LanguageChoice::storedIndex(), 0);
}

TEST_F(LanguageChoiceTest, HostCodesAreKeptButZh) {
  const std::pair<const char*, const char*> cases[] = {{"zh", "zh-Hans"}, {"zh-Hans", "zh-Hans"}, {"en", "en"},
                                                       {"fr", "fr"},      {"zh-Hant", "zh-Hant"}, {"ZH", "ZH"}};
  for (const auto& [code, language] : cases)
    EXPECT_EQ(LanguageChoice::interfaceLanguage(code).code(), language) << code;
}

}  // namespace
}  // namespace kestrow::app
