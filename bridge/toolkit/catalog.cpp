/*
 * Loads interface wordings from a folder of JSON catalogues and looks them up by key and language.
 * The constructor reads the usable files into a list of languages and a table of strings, which
 * the other methods only read. Placeholders in a wording are written {name} and replaced by fill.
 * Finished English messages can be translated as well: engineText tries the whole message and its
 * sentences through engineSentence, which finds the English wording that could have produced the
 * text, recovers the values and fills the target language's wording. The patterns for this are
 * built once, on first use, under a lock.
 */
#include "toolkit/catalog.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "toolkit/library_lifetime.h"
#include "toolkit/paths.h"
#include "toolkit/source_checkout.h"
#include "toolkit/unicode.h"

namespace fs = std::filesystem;

namespace kestrow::toolkit {

namespace {

// Whether a character is set in a full em, as Chinese is (East Asian Wide
// or Fullwidth: ideographs, their punctuation, fullwidth forms).
bool wide(std::string_view character) {
  if (character.empty()) return false;
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(firstScalar(character)), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// The last character of a text, whole.
std::string_view lastCharacter(std::string_view text) {
  // Steps back over continuation bytes, 10xxxxxx in binary, to just after the lead byte: a final
  // three-byte character in a six-byte text leaves start at 4, and the result begins at 3.
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  return text.substr(start == 0 ? 0 : start - 1);
}

// Catalogue files are small; anything far larger is not one of ours.
constexpr std::size_t kMaxCatalogueBytes = 32u << 20;

// Wordings are stored under this key and looked up by Language::code(), so a file that says zh
// serves zh-Hans.
std::string codeAsLanguage(const std::string& code) { return code == "zh" ? "zh-Hans" : code; }

void addCandidates(std::vector<fs::path>& out, const fs::path& programFile) {
  // For a program /a/b/bin/p this gives /a/b/bin/i18n, /a/b/Resources/i18n, then /a/b/i18n,
  // /a/i18n and /i18n. The parent of the root is the root, so the remaining rounds repeat the last
  // one.
  fs::path d = programFile.parent_path();
  out.push_back(d / "i18n");
  fs::path up = d.parent_path();
  out.push_back(up / "Resources" / "i18n");
  for (int i = 0; i < 6; ++i) {
    out.push_back(up / "i18n");
    up = up.parent_path();
  }
}

bool holdsEnglish(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "en.json", ec);
}

std::vector<std::string> stringList(const nlohmann::json* j) {
  std::vector<std::string> out;
  if (!j || !j->is_array()) return out;
  for (const auto& e : *j) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Literal text escaped for the regular-expression engine: ASCII punctuation
// gets a backslash; letters, digits and other characters stand for themselves.
std::string escapedLiteral(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    bool punct = u < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (punct && u > 0x20) out.push_back('\\');
    if (u < 0x20) {
      // Control characters as \x{hh} so that nothing reads them as syntax.
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x{";
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 0xF]);
      out.push_back('}');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<fs::path> Catalog::directory() {
  std::vector<fs::path> candidates;
  // Set means tried, even when empty: an empty path is the working directory.
  if (const char* env = std::getenv("MORVEX_I18N")) candidates.emplace_back(env);
  if (auto exe = executableFile()) addCandidates(candidates, *exe);
  // A host that is not ours (a script interpreter, a test harness) keeps the
  // library apart from its program: look beside the library too.
  if (auto lib = libraryFile()) {
    auto exe = executableFile();
    if (!exe || exe->parent_path() != lib->parent_path()) addCandidates(candidates, *lib);
  }
  // A library of the build tree reads its checkout's catalogues last, from
  // whatever folder it runs: without them every text would be its key.
  if (const auto& checkout = SourceCheckout::root()) candidates.push_back(*checkout / "Resources" / "i18n");
  // The first folder with an en.json wins, so the order of the candidates above is their priority.
  for (const auto& c : candidates) {
    if (holdsEnglish(c)) return c;
  }
  return std::nullopt;
}

Catalog::Catalog(const std::optional<fs::path>& directory) {
  std::vector<fs::path> files;
  if (directory) {
    std::error_code ec;
    // An error ends the walk without throwing; the files found so far are still loaded.
    for (fs::directory_iterator it(*directory, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".json") files.push_back(it->path());
    }
  }
  for (const auto& file : files) {
    auto bytes = readRegularFile(file, kMaxCatalogueBytes);
    if (!bytes) continue;
    // The false turns parse errors into a discarded value, so one broken file is skipped and the
    // rest still load.
    nlohmann::json doc = nlohmann::json::parse(*bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) continue;
    auto lang = doc.find("language");
    if (lang == doc.end() || !lang->is_object()) continue;
    auto code = lang->find("code");
    if (code == lang->end() || !code->is_string()) continue;
    std::string written = code->get<std::string>();
    // Defaults for what the file leaves out: its code serves as name and as match, and 1000 sorts
    // it after files with a smaller order.
    Info info{Language(written), written, 1000, {written}, {written}};
    if (auto n = lang->find("name"); n != lang->end() && n->is_string()) info.name = n->get<std::string>();
    if (auto o = lang->find("order"); o != lang->end() && o->is_number_integer()) info.order = o->get<std::int64_t>();
    if (auto m = lang->find("match"); m != lang->end() && m->is_array()) {
      bool allText = std::all_of(m->begin(), m->end(), [](const auto& e) { return e.is_string(); });
      if (allText) info.match = stringList(&*m);
    }
    if (auto a = lang->find("appleLanguages"); a != lang->end() && a->is_array()) {
      bool allText = std::all_of(a->begin(), a->end(), [](const auto& e) { return e.is_string(); });
      if (allText) info.appleLanguages = stringList(&*a);
    }
    std::map<std::string, std::string, std::less<>> wording;
    bool hasWording = false;
    if (auto s = doc.find("strings"); s != doc.end() && s->is_object()) {
      hasWording = true;
      for (auto it = s->begin(); it != s->end(); ++it) {
        if (!it->is_string()) {
          // One entry that is not text makes the whole table unusable.
          hasWording = false;
          break;
        }
        wording.emplace(it.key(), it->get<std::string>());
      }
    }
    std::string key = codeAsLanguage(written);
    languages_.push_back(std::move(info));
    // Where two files give the same code, the one read last decides, even by removing the strings
    // of the other.
    if (hasWording) {
      strings_[key] = std::move(wording);
    } else {
      strings_.erase(key);
    }
  }
  bool hasEnglish = std::any_of(languages_.begin(), languages_.end(),
                                [](const Info& i) { return i.language.code() == "en"; });
  // English is listed even if no file could be read, though it then has no strings.
  if (!hasEnglish) languages_.push_back(Info{Language::en(), "English", 1, {"en"}, {"en"}});
  std::stable_sort(languages_.begin(), languages_.end(), [](const Info& a, const Info& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.language.code() < b.language.code();
  });
}

Catalog::~Catalog() = default;

const Catalog& Catalog::shared() {
  // A local static is initialised once, even when several threads call this first.
  static const Catalog* catalog = LibraryLifetime::held(new Catalog(directory()));
  return *catalog;
}

const Catalog::Info* Catalog::info(const Language& language) const {
  for (const auto& i : languages_) {
    if (i.language == language) return &i;
  }
  return nullptr;
}

const std::map<std::string, std::string, std::less<>>* Catalog::strings(const Language& language) const {
  auto it = strings_.find(language.code());
  return it == strings_.end() ? nullptr : &it->second;
}

std::optional<std::string> Catalog::text(std::string_view key, const Language& language) const {
  const auto* s = strings(language);
  if (!s) return std::nullopt;
  auto it = s->find(key);
  // An empty wording counts as untranslated. Nothing falls back to English here; the caller sees
  // the gap.
  if (it == s->end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::set<std::string> Catalog::ids(const Language& language) const {
  std::set<std::string> out;
  if (const auto* s = strings(language)) {
    // Keys with an empty wording are listed too, unlike in text().
    for (const auto& [k, v] : *s) out.insert(k);
  }
  return out;
}

// Replaces each {name} found in values. Inserted values are not scanned again, so braces inside
// them stay as they are.
std::string Catalog::fill(std::string_view wording, const std::map<std::string, std::string>& values) {
  if (wording.find('{') == std::string_view::npos) return std::string(wording);
  auto chars = graphemeClusters(wording);
  std::string out;
  out.reserve(wording.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    if (chars[i] != "{") {
      out.append(chars[i]);
      ++i;
      continue;
    }
    std::size_t close = i + 1;
    while (close < chars.size() && chars[close] != "}") ++close;
    if (close == chars.size()) {
      out.append(chars[i]);
      ++i;
      continue;
    }
    std::string name;
    for (std::size_t k = i + 1; k < close; ++k) name.append(chars[k]);
    auto v = values.find(name);
    if (v != values.end()) {
      // A space the wording sets between itself and a value, as a Chinese
      // wording does around Latin text ("转换到 EPSG:4326"), is none between
      // two wide characters ("转换到地理坐标系（自定义）").
      const std::string& value = v->second;
      if (!value.empty() && out.size() >= 2 && out.back() == ' ' && wide(value) &&
          wide(lastCharacter(std::string_view(out).substr(0, out.size() - 1)))) {
        out.pop_back();
      }
      out += value;
      i = close + 1;
      // The space after a value is skipped only before a wide character of the wording. Before
      // another placeholder it is copied, and that value's own turn decides about it.
      if (!value.empty() && i + 1 < chars.size() && chars[i] == " " && wide(chars[i + 1]) && wide(lastCharacter(value))) ++i;
    } else {
      // An unknown name copies just the brace and goes on behind it: in "{x {n}" the name "x {n"
      // is unknown, yet {n} is still filled.
      out.append(chars[i]);
      ++i;
    }
  }
  return out;
}

Language Catalog::systemLanguage(const std::vector<std::string>& preferred) const {
  // Later preferences are not consulted; without a match for the first, the answer is English.
  if (preferred.empty()) return Language::en();
  const std::string& p = preferred.front();
  const Info* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& info : languages_) {
    for (const auto& m : info.match) {
      // A match must end at a hyphen or at the end: "zh-Hans-CN" fits "zh-Hans" and "zh", but
      // "zho" does not fit "zh". The longest match wins, and among equals the language listed
      // first.
      bool hit = p == m || (p.size() > m.size() && p.compare(0, m.size(), m) == 0 && p[m.size()] == '-');
      if (hit && (!best || m.size() > bestLength)) {
        best = &info;
        bestLength = m.size();
      }
    }
  }
  return best ? best->language : Language::en();
}

// Cuts a wording at its placeholders, with always one literal more than names: "Layer {a} has {n}
// rows" gives "Layer ", " has ", " rows" and a, n. Braces that hold nothing, or anything but
// letters, digits and underscores, stay literal.
Catalog::Split Catalog::placeholderSplit(std::string_view wording) {
  Split split;
  auto chars = graphemeClusters(wording);
  std::string literal;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (chars[i] == "{") {
      std::size_t close = i + 1;
      while (close < chars.size() && chars[close] != "}") ++close;
      if (close < chars.size() && close > i + 1) {
        bool isName = true;
        std::string name;
        for (std::size_t k = i + 1; k < close; ++k) {
          char32_t c = firstScalar(chars[k]);
          bool ok = chars[k] == "_" || (characterCount(chars[k]) == 1 && chars[k].size() > 0 &&
                                        (isLetterScalar(c) || isDigitScalar(c)));
          if (!ok) {
            isName = false;
            break;
          }
          name.append(chars[k]);
        }
        if (isName) {
          split.literals.push_back(std::move(literal));
          literal.clear();
          split.names.push_back(std::move(name));
          i = close + 1;
          continue;
        }
      }
    }
    literal.append(chars[i]);
    ++i;
  }
  split.literals.push_back(std::move(literal));
  return split;
}

std::vector<std::string> Catalog::sentences(std::string_view text) {
  std::vector<std::string> out;
  auto chars = graphemeClusters(text);
  std::string current;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    current.append(chars[i]);
    bool end = chars[i] == "." || chars[i] == "!" || chars[i] == "?";
    if (end && i + 1 < chars.size() && chars[i + 1] == " ") {
      out.push_back(std::move(current));
      current.clear();
      ++i;  // the one space after the sentence is dropped
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

const Catalog::EngineIndex& Catalog::engineIndexBuilt() const {
  // The lock covers the check and the build. The reference may outlive it because a finished index
  // is not replaced.
  std::lock_guard<std::mutex> guard(lock_);
  if (engineIndex_) return *engineIndex_;
  auto index = std::make_unique<EngineIndex>();
  if (const auto* english = strings(Language::en())) {
    for (const auto& [key, wording] : *english) {
      // The label wording is left out because engineText applies it itself, after splitting at a
      // colon.
      if (key.compare(0, enginePrefix.size(), enginePrefix) != 0 || key == labelValueKey) continue;
      Split split = placeholderSplit(wording);
      if (split.names.empty()) {
        index->exact[wording] = key;
        continue;
      }
      // "Layer {a} of {b}" becomes "^Layer (.*?) of (.*?)$": group k + 1 holds the value of
      // names[k], and the anchors keep it from matching inside a longer text.
      std::string source = "^";
      for (std::size_t k = 0; k < split.literals.size(); ++k) {
        if (k > 0) source += "(.*?)";
        source += escapedLiteral(split.literals[k]);
      }
      source += "$";
      UErrorCode status = U_ZERO_ERROR;
      UParseError pe;
      std::unique_ptr<icu::RegexPattern> re(
          icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), UREGEX_DOTALL, pe, status));
      if (U_FAILURE(status) || !re) continue;
      std::size_t length = characterCount(source);
      index->patterns.push_back(Pattern{key, std::move(source), length, std::move(re), std::move(split.names)});
    }
  }
  // engineSentence takes the first fitting pattern, so long sources, which tend to fix more of the
  // text, come before short ones that fit nearly anything. The id makes the order of equal lengths
  // definite.
  std::stable_sort(index->patterns.begin(), index->patterns.end(), [](const Pattern& a, const Pattern& b) {
    if (a.sourceLength != b.sourceLength) return a.sourceLength > b.sourceLength;
    return a.id > b.id;
  });
  engineIndex_ = std::move(index);
  return *engineIndex_;
}

std::optional<std::string> Catalog::engineSentence(std::string_view text, const Language& language,
                                                   bool valuesInOneSentence) const {
  const EngineIndex& index = engineIndexBuilt();
  // An exact hit settles the matter: without a wording in the target language the answer is
  // nothing, and no pattern is tried.
  if (auto it = index.exact.find(text); it != index.exact.end()) return this->text(it->second, language);
  icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (const auto& pattern : index.patterns) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.regex->matcher(subject, status));
    if (U_FAILURE(status) || !m || !m->find(status) || U_FAILURE(status)) continue;
    auto wording = this->text(pattern.id, language);
    // A pattern untranslated in this language gives way to the next.
    if (!wording) continue;
    std::map<std::string, std::string> values;
    for (std::size_t k = 0; k < pattern.names.size(); ++k) {
      auto group = static_cast<int32_t>(k + 1);
      if (m->start(group, status) < 0 || U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        continue;
      }
      values[pattern.names[k]] = toUtf8(m->group(group, status));
    }
    // A value of two sentences suggests that a placeholder ran past a sentence end: "Cannot read
    // {f}." on "Cannot read a. Try b." captures "a. Try b", and such a match is refused.
    if (valuesInOneSentence) {
      bool split = std::any_of(values.begin(), values.end(),
                               [](const auto& v) { return sentences(v.second).size() >= 2; });
      if (split) continue;
    }
    return fill(*wording, values);
  }
  return std::nullopt;
}

// Goes from the strictest reading to the loosest: the whole message with values of one sentence,
// all its sentences, the whole with any values, a mix of translated and English sentences, and for
// a single sentence a label before a colon. The order matters, since a loose whole match tried
// early would hide sentences that translate on their own.
std::optional<std::string> Catalog::engineText(std::string_view message, const Language& language) const {
  if (auto whole = engineSentence(message, language, true)) return whole;
  const std::string separator = (language.code() == "zh-Hant" || language.code() == "ja") ? "" : " ";
  auto join = [&](const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += separator;
      out += parts[i];
    }
    return out;
  };
  std::vector<std::string> parts = sentences(message);
  std::vector<std::optional<std::string>> translated;
  if (parts.size() >= 2) {
    for (const auto& s : parts) translated.push_back(engineSentence(s, language, false));
    bool all = std::all_of(translated.begin(), translated.end(), [](const auto& t) { return t.has_value(); });
    if (all) {
      std::vector<std::string> done;
      for (const auto& t : translated) done.push_back(*t);
      return join(done);
    }
  }
  if (auto whole = engineSentence(message, language, false)) return whole;
  if (parts.size() >= 2) {
    bool any = std::any_of(translated.begin(), translated.end(), [](const auto& t) { return t.has_value(); });
    if (!any) return std::nullopt;
    std::vector<std::string> mixed;
    for (std::size_t i = 0; i < parts.size(); ++i) mixed.push_back(translated[i] ? *translated[i] : parts[i]);
    return join(mixed);
  }
  // The last ": " splits, so "a: b: c" has the label "a: b" and the value c, which is inserted
  // untranslated.
  std::size_t cut = message.rfind(": ");
  if (cut == std::string_view::npos) return std::nullopt;
  auto label = engineSentence(message.substr(0, cut), language, false);
  if (!label) return std::nullopt;
  auto wording = text(labelValueKey, language);
  if (!wording) return std::nullopt;
  return fill(*wording, {{"label", *label}, {"value", std::string(message.substr(cut + 2))}});
}

}  // namespace kestrow::toolkit
