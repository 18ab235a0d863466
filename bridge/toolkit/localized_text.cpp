/*
 * Holds texts that are turned into words only when a language is asked for, and the process-wide
 * current language. A text is a catalogue key with arguments, an English and Chinese pair, one
 * wording for all languages, a list, or a table by language code, kept in a shared constant
 * source. `render` resolves each form, going down into arguments and list elements, and falls back
 * to English where a wording is lacking. Equality, hashing, JSON and `map` work on rendered
 * wordings, so they do not tell apart forms that read the same.
 */
#include "toolkit/localized_text.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <initializer_list>
#include <string_view>

#include "toolkit/hashing.h"
#include "toolkit/catalog.h"
#include "toolkit/library_lifetime.h"
#include "toolkit/num.h"
#include "toolkit/unicode.h"

namespace kestrow::toolkit {
namespace {

// `mutex` guards `code`: a string must not be read while another thread assigns it.
struct CurrentLanguage {
  std::mutex mutex;
  std::string code = "en";
};

// Held by the library's lifetime rather than as a plain static, so that calls arriving while the
// process exits still find it.
CurrentLanguage& currentLanguage() {
  static CurrentLanguage* c = LibraryLifetime::held(new CurrentLanguage());
  return *c;
}


}  // namespace

// ---- Language ---------------------------------------------------------------

Language::Language(std::string code) : code_(code == "zh" ? std::string("zh-Hans") : std::move(code)) {}

Language Language::en() { return Language("en"); }
Language Language::zhHans() { return Language("zh-Hans"); }

// Returns a copy made under the lock; a later `setCurrent` does not change it.
Language Language::current() {
  auto& c = currentLanguage();
  std::lock_guard<std::mutex> g(c.mutex);
  return Language(c.code);
}

void Language::setCurrent(const Language& language) {
  auto& c = currentLanguage();
  std::lock_guard<std::mutex> g(c.mutex);
  c.code = language.code();
}

std::vector<Language> Language::allCases() {
  std::vector<Language> out;
  for (const auto& info : Catalog::shared().languages()) out.push_back(info.language);
  return out;
}

// A language the catalogue does not list is named by its code.
std::string Language::nativeName() const {
  const auto* info = Catalog::shared().info(*this);
  return info ? info->name : code_;
}

// JSON says "zh" where the code is "zh-Hans". The constructor turns "zh" back into "zh-Hans", so a
// language survives writing and reading.
Json Language::toJSON() const { return Json(code_ == "zh-Hans" ? std::string("zh") : code_); }

Language Language::fromJSON(const Json& j, const CodingPath& path) { return Language(coding::readString(j, path)); }

// ---- TextArgument -----------------------------------------------------------

TextArgument::TextArgument(std::string s) : plain_(std::move(s)) {}
TextArgument::TextArgument(const char* s) : plain_(s) {}
TextArgument::TextArgument(const LocalizedText& t) : text_(std::make_shared<LocalizedText>(t)) {}

// A text argument follows the language of the wording it is put into; a plain one reads the same
// in all of them.
std::string TextArgument::argumentText(const Language& language) const {
  return text_ ? text_->render(language) : plain_;
}

// ---- LocalizedText ----------------------------------------------------------

LocalizedText::LocalizedText() : source_(std::make_shared<const Source>(SameText{})) {}

LocalizedText::LocalizedText(std::string en, std::string zh)
    : source_(std::make_shared<const Source>(PairText{std::move(en), std::move(zh)})) {}

// Looks nothing up: the wording is found at rendering, so an unknown key goes unnoticed here.
// Plain arguments become `same` texts, which lets `render` treat all arguments alike; should a
// name come twice, the later value wins.
LocalizedText LocalizedText::key(std::string key, const TextArguments& arguments) {
  KeyText k{std::move(key), {}};
  for (const auto& [name, arg] : arguments) {
    k.arguments.insert_or_assign(name, arg.isText() ? *arg.text() : same(arg.plain()));
  }
  return LocalizedText(std::make_shared<const Source>(std::move(k)));
}

LocalizedText LocalizedText::same(std::string text) {
  return LocalizedText(std::make_shared<const Source>(SameText{std::move(text)}));
}

// The separator is stored as the single element of a container, which `render` reads with front().
LocalizedText LocalizedText::list(std::vector<LocalizedText> elements, LocalizedText separator) {
  return LocalizedText(std::make_shared<const Source>(ListText{std::move(elements), {std::move(separator)}}));
}

// Folds from the left: for a, b, c the first step joins a and b with the "next" wording, the
// second joins that and c with the "last" one. Two items use the "last" wording at once, one item
// is returned as it is, and none give an empty text.
LocalizedText LocalizedText::inWords(const std::vector<LocalizedText>& items) {
  if (items.empty()) return {};
  LocalizedText text = items.front();
  for (std::size_t i = 1; i < items.size(); ++i)
    text = key(i + 1 == items.size() ? "toolkitcore.localizedtext.list_last.591486" : "toolkitcore.localizedtext.list_next.d49912",
               {{"first", text}, {"next", items[i]}});
  return text;
}

LocalizedText LocalizedText::inWords(const std::vector<std::string>& items) {
  std::vector<LocalizedText> texts;
  texts.reserve(items.size());
  for (const std::string& item : items) texts.push_back(same(item));
  return inWords(texts);
}

// With five items and named = 3, three names are followed by the count of the other 2. With four,
// all are named through `inWords`.
LocalizedText LocalizedText::inWordsFirst(const std::vector<std::string>& items, std::size_t named) {
  // One more is named rather than counted: "and 1 more" says no less.
  if (items.size() <= named + 1) return inWords(items);
  std::vector<LocalizedText> texts;
  texts.reserve(named + 1);
  for (std::size_t i = 0; i < named; ++i) texts.push_back(same(items[i]));
  // The count is the innermost text and the names are wrapped around it from the last to the
  // first, so they still read in their given order.
  LocalizedText text = andMore(items.size() - named);
  // The count follows the names as one more of them, never after an "and".
  for (auto it = texts.rbegin(); it != texts.rend(); ++it)
    text = key("toolkitcore.localizedtext.list_next.d49912", {{"first", *it}, {"next", text}});
  return text;
}

LocalizedText LocalizedText::andMore(std::size_t n) {
  return key("toolkitcore.localizedtext.and_more.e7c2a4", {{"n", Num::grouped(static_cast<std::int64_t>(n))}});
}

LocalizedText LocalizedText::table(std::map<std::string, std::string> renderings) {
  return LocalizedText(std::make_shared<const Source>(TableText{std::move(renderings)}));
}

// Rests on `Case` listing its values in the order of the alternatives of `Source`; reordering
// either one alone gives wrong cases.
LocalizedText::Case LocalizedText::textCase() const { return static_cast<Case>(source_->index()); }

std::string LocalizedText::render(const Language& language) const {
  const Catalog& catalog = Catalog::shared();
  return std::visit(
      [&](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, KeyText>) {
          // The wording is sought in the language, then in English; failing both, the key itself
          // is shown, so a gap in the catalogue is visible instead of blank.
          std::string wording;
          if (auto w = catalog.text(s.key, language)) {
            wording = std::move(*w);
          } else if (auto e = catalog.text(s.key, Language::en())) {
            wording = std::move(*e);
          } else {
            wording = s.key;
          }
          // Without arguments the wording is returned untouched, placeholders included.
          if (s.arguments.empty()) return wording;
          std::map<std::string, std::string> values;
          // Arguments are rendered in the language asked for even when the wording around them
          // fell back to English.
          for (const auto& [name, arg] : s.arguments) values.emplace(name, arg.render(language));
          return Catalog::fill(wording, values);
        } else if constexpr (std::is_same_v<T, PairText>) {
          if (language.code() == "en") return s.en;
          // An empty Chinese half means that none was given, and English stands in.
          if (language.code() == "zh-Hans") return s.zh.empty() ? s.en : s.zh;
          // A pair holds no third language, so the catalogue is asked for a translation by the
          // English wording itself.
          if (auto mapped = catalog.engineText(s.en, language)) return *mapped;
          return s.en;
        } else if constexpr (std::is_same_v<T, SameText>) {
          return s.text;
        } else if constexpr (std::is_same_v<T, ListText>) {
          std::string out;
          // An empty list is empty text, and its separator is not rendered.
          if (s.elements.empty()) return out;
          std::string separator = s.separator.front().render(language);
          for (std::size_t i = 0; i < s.elements.size(); ++i) {
            if (i > 0) out += separator;
            out += s.elements[i].render(language);
          }
          return out;
        } else {
          // The exact code first, then English; a table with neither gives empty text.
          if (auto it = s.renderings.find(language.code()); it != s.renderings.end()) return it->second;
          if (auto it = s.renderings.find("en"); it != s.renderings.end()) return it->second;
          return std::string();
        }
      },
      *source_);
}

std::string LocalizedText::text() const { return render(Language::current()); }
std::string LocalizedText::en() const { return render(Language::en()); }
std::string LocalizedText::zh() const { return render(Language::zhHans()); }

std::optional<std::string> LocalizedText::id() const {
  if (const auto* k = std::get_if<KeyText>(source_.get())) return k->key;
  return std::nullopt;
}

// The pointer leads into the shared source and stays valid only while some text holds that source.
// Null means the text is not a key; a key without arguments gives an empty map.
const std::map<std::string, LocalizedText>* LocalizedText::arguments() const {
  if (const auto* k = std::get_if<KeyText>(source_.get())) return &k->arguments;
  return nullptr;
}

const std::vector<LocalizedText>* LocalizedText::elements() const {
  if (const auto* l = std::get_if<ListText>(source_.get())) return &l->elements;
  return nullptr;
}

// Judged by English alone; a missing Chinese wording does not count against a text.
bool LocalizedText::isComplete() const {
  return std::visit(
      [](const auto& s) -> bool {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, KeyText>) {
          // Asks the catalogue directly, since `render` would return the key for a missing wording
          // and so hide the gap. The arguments are not looked at.
          auto w = Catalog::shared().text(s.key, Language::en());
          return w && !isBlank(*w);
        } else if constexpr (std::is_same_v<T, PairText>) {
          return !isBlank(s.en);
        } else if constexpr (std::is_same_v<T, SameText>) {
          return !isBlank(s.text);
        } else if constexpr (std::is_same_v<T, ListText>) {
          // A list is complete when its elements are, so an empty one is; its separator is not
          // checked.
          for (const auto& e : s.elements) {
            if (!e.isComplete()) return false;
          }
          return true;
        } else {
          auto it = s.renderings.find("en");
          return it != s.renderings.end() && !isBlank(it->second);
        }
      },
      *source_);
}

// Calls `f` at once for each language, on the finished wording with its arguments filled in.
// Except for a `same` text, the result is a table: it has no `id` or arguments any more, and a
// language the catalogue did not list at this time reads as English.
LocalizedText LocalizedText::map(const std::function<std::string(const std::string&)>& f) const {
  if (const auto* s = std::get_if<SameText>(source_.get())) return same(f(s->text));
  // These two are rendered whether or not the catalogue lists them, as `en()`, `zh()` and equality
  // depend on them; the search below keeps them from being added twice.
  std::vector<std::string> codes{"en", "zh-Hans"};
  for (const auto& l : Language::allCases()) {
    if (std::find(codes.begin(), codes.end(), l.code()) == codes.end()) codes.push_back(l.code());
  }
  std::map<std::string, std::string> renderings;
  for (const auto& c : codes) renderings.emplace(c, f(render(Language(c))));
  return table(std::move(renderings));
}

// Writes the rendered wordings, not the form: a key text is read back as a pair, without its key
// and arguments.
Json LocalizedText::toJSON() const {
  Json j = Json::object();
  j["en"] = en();
  j["zh"] = zh();
  return j;
}

LocalizedText LocalizedText::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  // An "id" settles the matter: "en" and "zh" are not read beside it, and the key gets no
  // arguments. Without it "en" is required, while an absent "zh" becomes empty and so shows
  // English.
  if (auto id = r.optional("id", coding::readString)) return key(*id);
  std::string en = r.required("en", coding::readString);
  std::string zh = r.optional("zh", coding::readString).value_or(std::string());
  return LocalizedText(std::move(en), std::move(zh));
}

// Texts sharing a source are equal without rendering. Otherwise English and Chinese decide, so a
// key equals a pair with the same two wordings, and a difference in a third language goes unseen.
bool operator==(const LocalizedText& a, const LocalizedText& b) {
  if (a.source_ == b.source_) return true;
  return a.en() == b.en() && a.zh() == b.zh();
}

// Mixes the same two wordings that equality compares, so equal texts hash alike. They come from
// the catalogue for a key, so the hash holds only while its wordings do.
std::size_t LocalizedText::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, std::hash<std::string>{}(en()));
  hashMix(seed, std::hash<std::string>{}(zh()));
  return seed;
}

// ---- BilingualError ---------------------------------------------------------

BilingualError::BilingualError(LocalizedText message) : message_(std::move(message)), what_(message_.en()) {}

// Follows the language current at the call, whereas `description` is in English and `what_` keeps
// the English taken at construction.
std::string BilingualError::errorDescription() const { return message_.text(); }
std::string BilingualError::description() const { return message_.en(); }

namespace {

// Whether English says "an" before `name`: before a vowel sound, which an
// initialism ("ESRI", "SQLite", "HDF5") takes from its first letter's name
// and a word from its first letters.
bool anBefore(std::string_view name) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lowerCase = [](char c) { return c >= 'a' && c <= 'z'; };
  if (name.empty()) return false;
  // A capital not followed by a small letter begins an initialism, said
  // letter by letter.
  if (upper(name[0]) && (name.size() == 1 || !lowerCase(name[1]))) {
    // The letters whose names open with a vowel sound: "ESRI" and "SQLite" take "an", "GPKG" takes
    // "a". "GeoJSON" does not come here, as its second letter is small.
    return std::string_view("AEFHILMNORSX").find(name[0]) != std::string_view::npos;
  }
  // "8" is said "eight"; a name opening with another digit ends up with an empty `word` below and
  // takes "a".
  if (name[0] == '8') return true;
  std::string word;
  for (const char c : name) {
    if (!upper(c) && !lowerCase(c)) break;
    // ASCII capitals lie 32 below their small letters; only such letters reach this line.
    word += static_cast<char>(upper(c) ? c + 32 : c);
  }
  // Also guards word[0] at the end, for names that open with a digit, a sign or a non-ASCII
  // character.
  if (word.empty()) return false;
  const auto begins = [&](std::initializer_list<std::string_view> starts) {
    for (const std::string_view s : starts) {
      if (std::string_view(word).starts_with(s)) return true;
    }
    return false;
  };
  // Vowels said as consonants ("a unit", "a European", "a one-off"), and
  // the silent h ("an hour").
  if (begins({"uni", "use", "usu", "uti", "ure", "uro", "eu", "one", "once"})) return false;
  if (begins({"hour", "honest", "honor", "honour", "heir"})) return true;
  // Must come after the exceptions: "unit" has already been answered by "uni", while "image" and
  // "umbrella" get "an" here.
  return std::string_view("aeiou").find(word[0]) != std::string_view::npos;
}

}  // namespace

// English sound picks between the two keys whatever language is rendered later, so a catalogue
// language needs a wording under both.
LocalizedText withIndefiniteArticle(const std::string& name) {
  return L(anBefore(name) ? "toolkitcore.words.an_name.b8e04a" : "toolkitcore.words.a_name.5d17c2", {{"name", name}});
}

}  // namespace kestrow::toolkit
