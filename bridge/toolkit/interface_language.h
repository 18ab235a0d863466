#pragma once
// The user's interface-language choice in the settings store, and the
// system's preferred languages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/localized_text.h"
#include "toolkit/settings_store.h"

namespace kestrow::toolkit {

struct InterfaceLanguage {
  static constexpr std::string_view key = "language";
  static constexpr std::string_view appleLanguagesKey = "AppleLanguages";

  // The stored choice when the shared catalogue describes it.
  static std::optional<Language> stored(const SettingsStore& store);
  // The stored choice, else the catalogue language matching the system.
  static Language current(const SettingsStore& store);
  // The argument domain's "AppleLanguages", else the display languages, else
  // the platform's list (LANGUAGE, then LC_ALL / LC_MESSAGES / LANG).
  static std::vector<std::string> systemPreferred(const SettingsStore& store = SettingsStore::standard());
  // On this platform: the languages of the locale environment, or nothing
  // when it names none.
  static std::optional<std::vector<std::string>> windowsDisplayLanguages();
  // The locale environment as language tags ("zh_CN.UTF-8" -> "zh-CN").
  static std::vector<std::string> environmentLanguages();
  // Writes or (with nothing or an unknown code) clears the choice.
  static void store(const std::optional<std::string>& code, SettingsStore& store);
  static bool hasChoice(const SettingsStore& store, std::string_view domain);
  static void adopt(SettingsStore& store, std::string_view domain);
};

}  // namespace kestrow::toolkit
