/*
 * Picks the interface language from a settings store and, when that holds no choice the catalogue
 * describes, from a ranked list of preferred tags: launch arguments first, then the locale
 * environment. Both functions that write a language list take it from the catalogue's record, so
 * it matches the chosen language. Nothing is cached here, so a change to the store or the
 * environment shows at the next call.
 */
#include "toolkit/interface_language.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/catalog.h"

namespace kestrow::toolkit {
namespace {

// "zh_CN.UTF-8@euro" -> "zh-CN"; "C" and "POSIX" name no language.
std::optional<std::string> localeTag(std::string_view locale) {
  // The cut comes before the comparison, so "C.UTF-8" shrinks to "C" and is turned away as well; a
  // locale with neither mark is kept whole.
  std::string_view s = locale.substr(0, locale.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  std::string tag(s);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

std::optional<Language> InterfaceLanguage::stored(const SettingsStore& store) {
  auto code = store.string(key);
  if (!code) return std::nullopt;
  Language language(*code);
  // A code the catalogue has no record of counts as no choice but stays in the store.
  if (!Catalog::shared().info(language)) return std::nullopt;
  return language;
}

Language InterfaceLanguage::current(const SettingsStore& store) {
  if (auto s = stored(store)) return *s;
  return Catalog::shared().systemLanguage(systemPreferred(store));
}

std::vector<std::string> InterfaceLanguage::environmentLanguages() {
  std::vector<std::string> out;
  auto add = [&](std::string_view locale) {
    // Only identical tags are dropped: LANGUAGE=de:fr with LANG=fr_FR.UTF-8 gives de, fr, fr-FR.
    if (auto tag = localeTag(locale); tag && std::find(out.begin(), out.end(), *tag) == out.end()) {
      out.push_back(*tag);
    }
  };
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string_view list(language);
    while (!list.empty()) {
      std::size_t colon = list.find(':');
      add(list.substr(0, colon));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // The first non-empty variable ends the search even if it names no language: LC_ALL=C.UTF-8
    // adds nothing and still hides LANG.
    if (v && *v) {
      add(v);
      break;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> InterfaceLanguage::windowsDisplayLanguages() {
  auto list = environmentLanguages();
  if (list.empty()) return std::nullopt;
  return list;
}

std::vector<std::string> InterfaceLanguage::systemPreferred(const SettingsStore& store) {
  JSONObject arguments = store.argumentDomain();
  if (auto it = arguments.find(appleLanguagesKey); it != arguments.end()) {
    if (auto list = it->second.strings(); list && !list->empty()) return *list;
  }
  if (auto display = windowsDisplayLanguages(); display && !display->empty()) return *display;
  return environmentLanguages();
}

void InterfaceLanguage::store(const std::optional<std::string>& code, SettingsStore& store) {
  const Catalog::Info* info = code ? Catalog::shared().info(Language(*code)) : nullptr;
  if (!info) {
    store.remove(key);
    store.remove(appleLanguagesKey);
    return;
  }
  JSONValue::Array list;
  for (const auto& a : info->appleLanguages) list.emplace_back(a);
  // The catalogue's code is written rather than the caller's, so "zh" is kept as "zh-Hans".
  store.set(key, JSONValue(info->language.code()));
  store.set(appleLanguagesKey, JSONValue(std::move(list)));
}

bool InterfaceLanguage::hasChoice(const SettingsStore& store, std::string_view domain) {
  auto d = store.persistentDomain(domain);
  if (!d) return false;
  auto it = d->find(key);
  return it != d->end() && it->second.string();
}

// Takes the language from the named domain but writes only the matching list, and into `store`;
// the language code is not copied. Nothing is written when the domain's own list already equals
// the catalogue's.
void InterfaceLanguage::adopt(SettingsStore& store, std::string_view domain) {
  auto d = store.persistentDomain(domain);
  if (!d) return;
  auto it = d->find(key);
  if (it == d->end() || !it->second.string()) return;
  const Catalog::Info* info = Catalog::shared().info(Language(*it->second.string()));
  if (!info) return;
  if (auto current = d->find(appleLanguagesKey); current != d->end()) {
    if (auto list = current->second.strings(); list && *list == info->appleLanguages) return;
  }
  JSONValue::Array list;
  for (const auto& a : info->appleLanguages) list.emplace_back(a);
  store.set(appleLanguagesKey, JSONValue(std::move(list)));
}

}  // namespace kestrow::toolkit
