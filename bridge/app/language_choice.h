#pragma once
// The interface languages offered in the welcome and settings windows:
// position 0 follows the system, position i >= 1 is the catalogue's (i-1)-th
// language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/request_members.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

struct LanguageChoice {
  static std::vector<std::string> titles();
  static std::vector<std::optional<std::string>> codes();
  // The position of the stored language in the standard store; 0 when none.
  static std::int64_t storedIndex();
  // The language of a position; position 0 and positions outside the list
  // give the system's language.
  static toolkit::Language language(std::int64_t index);
  // The code of a position, none for position 0 and outside the list.
  static std::optional<std::string> code(std::int64_t index);
  // The catalogue language best matching the system's preferred languages.
  static toolkit::Language system();
  // A language code as a host sends it: "zh" reads "zh-Hans", any other code
  // is kept, so an output language such as "zh-Hant" still picks its own
  // fonts while the catalogue renders its texts in English.
  static toolkit::Language interfaceLanguage(std::string_view code);
  // Whether a code a host sends has the shape of a language tag ("en",
  // "zh-Hans", "pt-BR"): only such a code goes into later replies.
  static bool isLanguageTag(std::string_view code);
  // The language a host's code selects for the session: the catalogue
  // language the tag is or narrows to a region ("en-GB" is "en",
  // "zh-Hans-CN" "zh-Hans"), else none and why ("zh-Hant" is another
  // script), in which case the language stays as it was.
  struct Selected {
    std::optional<toolkit::Language> language;
    std::optional<toolkit::LocalizedText> refusal;
  };
  static Selected select(std::string_view code);
  // The entry of the list a request's "index" names, read as every command
  // reads a position; one outside it, or none, changes nothing, and the
  // note says why.
  static RequestMembers::Position index(const toolkit::Json& request);
};

}  // namespace kestrow::app
