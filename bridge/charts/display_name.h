#pragma once
// The one rule for showing long names in little room: at most 20 characters,
// unique within a set of names and the same every time for the same list. A
// name shown shorter says so: it ends with "…", or, where names share their
// first characters, with its number.
// Every length is in user-perceived characters (grapheme clusters).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::charts {

struct DisplayName {
  static constexpr std::size_t limit = 20;

  // The name's first 20 characters; nothing is appended. No screen shows it:
  // a name cut without a mark reads as a typing error.
  static std::string cut(std::string_view name);
  // A long name as it is shown when no other name shares its first
  // characters: its first 19 characters and "…"; a name within the limit is
  // itself.
  static std::string abbreviated(std::string_view name);
  // Every distinct name to its display name: short names to themselves, a
  // long name to its abbreviation, or numbered under its 16-character stem
  // where abbreviations collide or a short name is its abbreviation or its
  // first 20 characters.
  static std::map<std::string, std::string> shown(const std::vector<std::string>& names);
  // Words between delimiters and white space, trailing full stops removed.
  static std::vector<std::string> words(std::string_view text);
  // Names written in letters inside Chinese text: maximal runs of ASCII
  // letters, digits, "-", "." and "_" and of the letters and accents of the
  // alphabetic scripts, with the ideographs a low line joins them to;
  // trailing full stops removed.
  static std::vector<std::string> identifiers(std::string_view text);

  // The chart model's scanners: words of at least 20 characters that do not
  // read as a number, and texts that are one long name (spaces allowed).
  static std::vector<std::string> candidates(const std::vector<std::string>& words);
  static bool isWhole(std::string_view text);
  // The whole text converts to a double in the C locale, white space first not allowed.
  static bool readsAsNumber(std::string_view text);
  // The number `readsAsNumber` accepts; none for any other text.
  static std::optional<double> number(std::string_view text);
  static bool isDelimiter(std::string_view character);
  // More than n characters; a text of at most n bytes is not cut into clusters.
  static bool longerThan(std::string_view text, std::size_t n);
};

}  // namespace kestrow::charts
