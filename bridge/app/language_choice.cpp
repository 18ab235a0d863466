#include "app/language_choice.h"

#include <algorithm>
#include <cctype>

#include "toolkit/catalog.h"
#include "toolkit/echoed.h"
#include "toolkit/interface_language.h"
#include "toolkit/settings_store.h"

namespace kestrow::app {

using toolkit::Catalog;
using toolkit::InterfaceLanguage;
using toolkit::Language;

Language LanguageChoice::system() { return Catalog::shared().systemLanguage(InterfaceLanguage::systemPreferred()); }

std::vector<std::optional<std::string>> LanguageChoice::codes() {
  std::vector<std::optional<std::string>> out{std::nullopt};
  for (const auto& language : Language::allCases()) out.emplace_back(language.code());
  return out;
}

std::vector<std::string> LanguageChoice::titles() {
  std::vector<std::string> out{toolkit::L("morvex.appwindows.follow_system.22a71d",
                                          {{"nativeName", system().nativeName()}})(Language::current())};
  for (const auto& language : Language::allCases()) out.push_back(language.nativeName());
  return out;
}

std::int64_t LanguageChoice::storedIndex() {
  auto stored = InterfaceLanguage::stored(toolkit::SettingsStore::standard());
  if (!stored) return 0;
  const auto list = codes();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] && *list[i] == stored->code()) return static_cast<std::int64_t>(i);
  }
  return 0;
}

std::optional<std::string> LanguageChoice::code(std::int64_t index) {
  const auto list = codes();
  if (index < 0 || index >= static_cast<std::int64_t>(list.size())) return std::nullopt;
  return list[static_cast<std::size_t>(index)];
}

Language LanguageChoice::language(std::int64_t index) {
  if (auto c = code(index)) return Language(*c == "zh" ? "zh-Hans" : *c);
  return system();
}

Language LanguageChoice::interfaceLanguage(std::string_view code) {
  return Language(std::string(code));
}

bool LanguageChoice::isLanguageTag(std::string_view code) {
  return !code.empty() && code.size() <= 35 && std::all_of(code.begin(), code.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-';
  });
}

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A tag as its subtags are compared: case is no part of a language tag, and a
// Chinese tag that names a region and no script is written in the script that
// region's Chinese is ("zh-CN", "zh-SG", "zh-MY" Simplified; "zh-TW", "zh-HK",
// "zh-MO" Traditional), as the common tables of likely subtags give it.
std::string comparable(std::string_view code) {
  std::string tag = lowered(code);
  if (tag == "zh") return "zh-hans";
  if (!tag.starts_with("zh-")) return tag;
  const std::size_t end = tag.find('-', 3);
  const std::string region = tag.substr(3, end == std::string::npos ? std::string::npos : end - 3);
  const bool isRegion = region.size() == 2 && std::all_of(region.begin(), region.end(), [](unsigned char c) { return std::isalpha(c); });
  if (!isRegion) return tag;
  const bool traditional = region == "tw" || region == "hk" || region == "mo";
  return std::string("zh-") + (traditional ? "hant-" : "hans-") + tag.substr(3);
}

}  // namespace

LanguageChoice::Selected LanguageChoice::select(std::string_view code) {
  // The code is quoted cut: it may be megabytes long.
  const toolkit::TextArguments quoted{{"lang", toolkit::echoed(code)}};
  if (!isLanguageTag(code)) return {std::nullopt, toolkit::L("kestrowbridge.bridge.is_not_a_language_code.7c2e14", quoted)};
  // A code that narrows a catalogue language to a region ("en-GB",
  // "zh-Hans-CN", "zh-CN") is written as that language is and selects it; one
  // that names another script ("zh-Hant", "zh-TW") is another written language.
  const std::string named = comparable(interfaceLanguage(code).code());
  for (const auto& known : Language::allCases()) {
    const std::string own = lowered(known.code());
    if (named == own || (named.size() > own.size() + 1 && named.starts_with(own) && named[own.size()] == '-')) {
      return {known, std::nullopt};
    }
  }
  return {std::nullopt, toolkit::L("kestrowbridge.bridge.no_texts_in_language.4d1b7e", quoted)};
}

RequestMembers::Position LanguageChoice::index(const toolkit::Json& request) {
  const auto count = static_cast<std::int64_t>(codes().size());
  return RequestMembers::position(request, "index", 0, 0, count - 1);
}

}  // namespace kestrow::app
