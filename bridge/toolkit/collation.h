#pragma once
// The orders in which texts are shown to people, the same in both interface
// languages: ICU's Chinese (pinyin) collation with the scripts in their root
// order, so Latin letters keep their English order, Chinese characters follow
// by their reading (甲 before 乙) rather than by code point, and letter case
// decides only between texts that differ in nothing else (lowercase first).

#include <string>
#include <string_view>

namespace kestrow::toolkit {

// Runs of digits compare by their value (item2 before item10). Texts the
// collation holds equal ("0" and "00", a letter and its decomposed form) are
// told apart by the texts themselves, the shorter first ("1" before "01"),
// then by code point: one total order, in which only equal texts tie.
struct NaturalOrder {
  // A byte string whose plain byte order is the order: compare many texts
  // through their keys instead of calling the collator per comparison. Only
  // equal texts get equal keys.
  // When ICU cannot build its collator, the key is the text itself.
  static std::string key(std::string_view text);
  // The key of `text` appended to `out`; what `key` gives, without a string
  // of its own per text, for building the keys of many texts into one buffer.
  static void appendKey(std::string_view text, std::string& out);
  // -1, 0 or 1 as `a` sorts before, with or after `b`.
  static int compare(std::string_view a, std::string_view b);
};

// Digits compare character by character ("10" before "9"), as category
// labels are listed.
struct LabelOrder {
  static int compare(std::string_view a, std::string_view b);
};

}  // namespace kestrow::toolkit
