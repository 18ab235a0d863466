#pragma once
// Localised texts, interface languages and bilingual errors.
//
// Every user-visible text of the bridge is a LocalizedText rendered only when
// shown: a catalogue key with named arguments, an English/Chinese pair from the
// worker, a text that reads the same in every language, a list joined by a
// separator, or a table of ready renderings per language.

#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/json_coding.h"

namespace kestrow::toolkit {

// An interface language, identified by its code ("en", "zh-Hans", ...).
class Language {
 public:
  // "zh" reads as "zh-Hans"; every other code is kept as given.
  explicit Language(std::string code);

  static Language en();
  static Language zhHans();
  static Language zh() { return zhHans(); }

  // The process-wide language in which texts are shown when none is named.
  // Starts as English. Host commands never overlap (they run under the
  // session lock), so this is a single shared setting.
  static Language current();
  static void setCurrent(const Language& language);

  // The languages of the shared catalogue, in catalogue order.
  static std::vector<Language> allCases();

  const std::string& code() const { return code_; }
  const std::string& rawValue() const { return code_; }
  const std::string& description() const { return code_; }
  // The catalogue's display name for the language, else the code.
  std::string nativeName() const;

  // JSON form: a single string; "zh-Hans" is written as "zh".
  Json toJSON() const;
  static Language fromJSON(const Json& j, const CodingPath& path = {});

  friend bool operator==(const Language& a, const Language& b) { return a.code_ == b.code_; }
  friend bool operator<(const Language& a, const Language& b) { return a.code_ < b.code_; }

 private:
  std::string code_;
};

// Another name for the current language, used by the data layers and maps.
struct BilingualText {
  static Language language() { return Language::current(); }
  static void setLanguage(const Language& l) { Language::setCurrent(l); }
};

class LocalizedText;

// An argument of a key text: a plain string (the same in every language) or a
// text rendered in the language asked for.
class TextArgument {
 public:
  TextArgument(std::string s);
  TextArgument(const char* s);
  TextArgument(const LocalizedText& t);
  std::string argumentText(const Language& language) const;
  bool isText() const { return text_ != nullptr; }
  const LocalizedText* text() const { return text_.get(); }
  const std::string& plain() const { return plain_; }

 private:
  std::string plain_;
  std::shared_ptr<const LocalizedText> text_;
};

using TextArguments = std::vector<std::pair<std::string, TextArgument>>;

class LocalizedText {
 public:
  enum class Case { id, pair, same, list, table };

  // The empty `same` text.
  LocalizedText();
  // A pair from the worker: English and Chinese.
  LocalizedText(std::string en, std::string zh);

  // A key text. String arguments are stored as `same` texts (rendered once in
  // English); text arguments are kept and rendered in the language asked for.
  static LocalizedText key(std::string key, const TextArguments& arguments = {});
  static LocalizedText pair(std::string en, std::string zh) { return LocalizedText(std::move(en), std::move(zh)); }
  static LocalizedText same(std::string text);
  static LocalizedText list(std::vector<LocalizedText> elements, LocalizedText separator);
  // Items as a sentence lists them ("a, b and c"; "a、b、c"), joined as
  // keys, so a list said in one language is said wholly in the other after
  // a switch.
  static LocalizedText inWords(const std::vector<LocalizedText>& items);
  static LocalizedText inWords(const std::vector<std::string>& items);
  // The first `named` of `items` in words and the rest counted ("a, b, … and
  // 3 more"), or all of them where only one would be counted: a list of
  // thousands in a message is read, not searched.
  static LocalizedText inWordsFirst(const std::vector<std::string>& items, std::size_t named);
  // "… and n more": what a list that names only its first items says of the
  // others.
  static LocalizedText andMore(std::size_t n);
  static LocalizedText table(std::map<std::string, std::string> renderings);

  // A table holding f of this text's rendering in "en", "zh-Hans" and every
  // catalogue language, computed now; a `same` text stays `same`.
  LocalizedText map(const std::function<std::string(const std::string&)>& f) const;

  std::string operator()(const Language& language) const { return render(language); }
  std::string operator[](const Language& language) const { return render(language); }
  std::string argumentText(const Language& language) const { return render(language); }
  std::string render(const Language& language) const;
  std::string text() const;
  std::string en() const;
  std::string zh() const;

  Case textCase() const;
  // The key of a key text.
  std::optional<std::string> id() const;
  // Non-blank English wording (see the rules per case).
  bool isComplete() const;

  // Payload access by case.
  const std::map<std::string, LocalizedText>* arguments() const;
  const std::vector<LocalizedText>* elements() const;

  // JSON form: {"en": ..., "zh": ...} on writing; on reading an "id" string
  // gives a key text (nothing else read), else "en" (required) and "zh".
  Json toJSON() const;
  static LocalizedText fromJSON(const Json& j, const CodingPath& path = {});

  // Equal when the English and the "zh-Hans" renderings are equal.
  friend bool operator==(const LocalizedText& a, const LocalizedText& b);
  std::size_t hashValue() const;

 private:
  struct KeyText {
    std::string key;
    std::map<std::string, LocalizedText> arguments;
  };
  struct PairText {
    std::string en, zh;
  };
  struct SameText {
    std::string text;
  };
  struct ListText {
    std::vector<LocalizedText> elements;
    std::vector<LocalizedText> separator;  // exactly one element
  };
  struct TableText {
    std::map<std::string, std::string> renderings;
  };
  using Source = std::variant<KeyText, PairText, SameText, ListText, TableText>;
  explicit LocalizedText(std::shared_ptr<const Source> s) : source_(std::move(s)) {}
  std::shared_ptr<const Source> source_;
};

// Shorthand for LocalizedText::key.
inline LocalizedText L(std::string key, const TextArguments& arguments = {}) {
  return LocalizedText::key(std::move(key), arguments);
}

// `name` (a format's, a program's) with the indefinite article English gives
// it by the sound it begins with: "a GeoPackage", "an ESRI Shapefile", "an
// SQLite / Spatialite", "a CSV"; bare in Chinese, which has none.
LocalizedText withIndefiniteArticle(const std::string& name);

// The base of every error of the bridge: it carries one LocalizedText.
class BilingualError : public std::exception {
 public:
  explicit BilingualError(LocalizedText message);
  const LocalizedText& message() const noexcept { return message_; }
  // The message in the current language.
  virtual std::string errorDescription() const;
  // The message in English, whatever the current language.
  virtual std::string description() const;
  // The English rendering made when the error was made.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  LocalizedText message_;
  std::string what_;
};

}  // namespace kestrow::toolkit

template <>
struct std::hash<kestrow::toolkit::Language> {
  std::size_t operator()(const kestrow::toolkit::Language& l) const { return std::hash<std::string>{}(l.code()); }
};
template <>
struct std::hash<kestrow::toolkit::LocalizedText> {
  std::size_t operator()(const kestrow::toolkit::LocalizedText& t) const { return t.hashValue(); }
};
