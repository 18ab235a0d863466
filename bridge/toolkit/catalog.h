#pragma once
// The localisation catalogue: the wording of every key in every interface
// language, read from one JSON file per language in the catalogue folder, and
// the mapping of English worker messages into further languages through the
// "engine." keys of the English file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/regex.h>

#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

class Catalog {
 public:
  struct Info {
    Language language;
    std::string name;
    std::int64_t order = 1000;
    std::vector<std::string> match;
    std::vector<std::string> appleLanguages;
    friend bool operator==(const Info&, const Info&) = default;
  };

  // A compiled "engine." wording with placeholders.
  struct Pattern {
    std::string id;
    std::string source;
    std::size_t sourceLength = 0;  // in characters
    std::unique_ptr<icu::RegexPattern> regex;
    std::vector<std::string> names;  // name k belongs to capture group k + 1
  };
  struct EngineIndex {
    std::map<std::string, std::string, std::less<>> exact;  // English wording -> key
    std::vector<Pattern> patterns;                          // in matching order
  };

  // The first candidate folder holding "en.json": MORVEX_I18N, then i18n
  // beside the running program, Resources/i18n in the folder above it, i18n
  // in the six folders above it; then the same below the library's own folder.
  static std::optional<std::filesystem::path> directory();

  // Loads every "*.json" of the folder; nothing gives the built-in English only.
  explicit Catalog(const std::optional<std::filesystem::path>& directory);
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // The catalogue of the process, made once from directory().
  static const Catalog& shared();

  const std::vector<Info>& languages() const { return languages_; }
  const Info* info(const Language& language) const;
  // The wording of the key, or nothing (absent language or key, or empty).
  std::optional<std::string> text(std::string_view key, const Language& language) const;
  // Every key of the language's wording, empty ones included.
  std::set<std::string> ids(const Language& language) const;
  // The wording map of a language, or nullptr.
  const std::map<std::string, std::string, std::less<>>* strings(const Language& language) const;

  // Placeholders "{name}" with a value are replaced; everything else stays.
  static std::string fill(std::string_view wording, const std::map<std::string, std::string>& values);

  // The language whose match entries fit the first preferred tag best.
  Language systemLanguage(const std::vector<std::string>& preferred) const;

  // An English worker message in `language`, or nothing.
  std::optional<std::string> engineText(std::string_view message, const Language& language) const;
  std::optional<std::string> engineSentence(std::string_view text, const Language& language,
                                            bool valuesInOneSentence) const;
  const EngineIndex& engineIndexBuilt() const;

  struct Split {
    std::vector<std::string> literals;  // always one more than names
    std::vector<std::string> names;
  };
  static Split placeholderSplit(std::string_view wording);
  static std::vector<std::string> sentences(std::string_view text);

  static constexpr std::string_view enginePrefix = "engine.";
  static constexpr std::string_view labelValueKey = "engine.compose.label_value.000000";

 private:
  std::vector<Info> languages_;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> strings_;
  mutable std::mutex lock_;
  mutable std::unique_ptr<EngineIndex> engineIndex_;
};

}  // namespace kestrow::toolkit
