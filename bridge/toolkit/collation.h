#pragma once
// The order in which lists of texts are shown to people: ICU's "en_US"
// collation with numeric ordering at secondary strength, so letter case is
// ignored and runs of digits compare by their value (item2 before item10).

#include <string>
#include <string_view>

namespace kestrow::toolkit {

struct NaturalOrder {
  // A byte string whose plain byte order is the collation order: compare many
  // texts through their keys instead of calling the collator per comparison.
  // Texts equal under the collation (such as "item" and "Item") get equal keys.
  // When ICU cannot build its collator, the key is the text itself.
  static std::string key(std::string_view text);
  // The key of `text` appended to `out`; what `key` gives, without a string
  // of its own per text, for building the keys of many texts into one buffer.
  static void appendKey(std::string_view text, std::string& out);
  // -1, 0 or 1 as `a` sorts before, with or after `b`.
  static int compare(std::string_view a, std::string_view b);
};

}  // namespace kestrow::toolkit
