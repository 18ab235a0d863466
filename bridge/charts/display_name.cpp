#include "charts/display_name.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "charts/distinct_cut.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

using toolkit::graphemeClusters;

// The first `n` characters of the text.
std::string firstCharacters(std::string_view text, std::size_t n) {
  if (text.size() <= n) return std::string(text);  // n bytes hold at most n characters
  const auto clusters = graphemeClusters(text);
  if (clusters.size() <= n) return std::string(text);
  return std::string(text.substr(0, static_cast<std::size_t>(clusters[n].data() - text.data())));
}

bool singleScalar(std::string_view c) {
  const auto b = static_cast<unsigned char>(c[0]);
  const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return len == c.size();
}

// Bytes of the scalar starting at `at`: 1 for a byte that starts none.
std::size_t scalarLength(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  const std::size_t length = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  return length;
}

// A scalar of a name written in letters among Chinese text: the ASCII name
// characters, and the letters and combining accents of the alphabetic
// scripts, so that "précipitation_…" is one name and not "pr" and
// "cipitation_…". The ideographic scripts and the fullwidth forms from
// U+2E80 on separate, as Chinese words stand against a name without a space.
bool identifierScalar(std::string_view scalar) {
  if (scalar.size() == 1) {
    const char ch = scalar[0];
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '.' || ch == '_';
  }
  const char32_t c = toolkit::firstScalar(scalar);
  if (c >= 0x2E80) return false;
  return (c >= 0x0300 && c <= 0x036F) || toolkit::isLetterScalar(c);
}

void dropTrailingStops(std::string& word) {
  while (!word.empty() && word.back() == '.') word.pop_back();
}

}  // namespace

bool DisplayName::longerThan(std::string_view text, std::size_t n) {
  return text.size() > n && toolkit::characterCount(text) > n;
}

bool DisplayName::isDelimiter(std::string_view character) {
  static const std::set<std::string_view> delimiters = {
      " ", "\t", "\r", "\n", "\r\n", ",", ";", ":", "(", ")", "[", "]", "{", "}", "<", ">", "=", "&", "+", "*",
      "/", "|", "\"", "'", "\u201C", "\u201D", "\u2018", "\u2019", "\u3001", "\u3002", "\u300A", "\u300B",
      "\u00D7", "\u2229", "\u2192", "\u2014", "\u2013", "\u2026", "!", "?", "~", "\u00B7", "%"};
  return delimiters.count(character) > 0;
}

bool DisplayName::readsAsNumber(std::string_view text) { return number(text).has_value(); }

std::optional<double> DisplayName::number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
  // Plain decimal texts, the common case, go through from_chars, which rounds
  // exactly as strtod does; what it leaves (a leading "+", hexadecimal,
  // values out of range) goes to strtod under the C locale.
  double fast = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), fast);
  if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) return fast;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string s(text);
  char* end = nullptr;
  const double value = strtod_l(s.c_str(), &end, c);
  if (end != s.c_str() + s.size() || end == s.c_str()) return std::nullopt;
  return value;
}

std::string DisplayName::cut(std::string_view name) { return firstCharacters(name, limit); }

std::string DisplayName::abbreviated(std::string_view name) {
  if (!longerThan(name, limit)) return std::string(name);
  return firstCharacters(name, limit - 1).append(kEllipsis);
}

std::map<std::string, std::string> DisplayName::shown(const std::vector<std::string>& names) {
  std::vector<const std::string*> distinct;
  {
    std::set<std::string_view> seen;
    for (const auto& n : names) {
      if (seen.insert(n).second) distinct.push_back(&n);
    }
  }
  std::map<std::string, std::string> result;
  std::set<std::string> used;
  std::unordered_map<std::string, std::vector<std::size_t>> byPrefix;
  std::vector<std::string> prefixes;
  std::vector<std::string> prefixOf(distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    const std::string& name = *distinct[i];
    if (!longerThan(name, limit)) {
      result[name] = name;
      used.insert(name);
      continue;
    }
    prefixOf[i] = abbreviated(name);
    auto [it, fresh] = byPrefix.try_emplace(prefixOf[i]);
    if (fresh) prefixes.push_back(prefixOf[i]);
    it->second.push_back(i);
  }
  std::vector<char> numbered(distinct.size(), 0);
  for (const auto& prefix : prefixes) {
    const auto& filed = byPrefix[prefix];
    // A short name that is the long one's first 20 characters would read as
    // its whole: the long one is numbered, as where two share a prefix.
    if (filed.size() == 1 && !used.count(prefix) && !used.count(cut(*distinct[filed[0]]))) {
      result[*distinct[filed[0]]] = prefix;
      used.insert(prefix);
    } else {
      for (std::size_t i : filed) numbered[i] = 1;
    }
  }
  std::unordered_map<std::string, std::int64_t> counters;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (!numbered[i]) continue;
    const std::string stem = firstCharacters(*distinct[i], 16);
    auto [counter, fresh] = counters.try_emplace(stem, 1);
    for (;;) {
      std::string number = std::to_string(counter->second);
      if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
      const std::size_t keep = number.size() < 19 ? 19 - number.size() : 0;
      std::string candidate = firstCharacters(stem, keep) + "_" + number;
      ++counter->second;
      if (used.insert(candidate).second) {
        result[*distinct[i]] = std::move(candidate);
        break;
      }
    }
  }
  return result;
}

std::vector<std::string> DisplayName::words(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  bool inPiece = false;
  auto finish = [&] {
    if (!inPiece) return;
    dropTrailingStops(piece);
    out.push_back(std::move(piece));
    piece.clear();
    inPiece = false;
  };
  for (std::string_view c : graphemeClusters(text)) {
    // A separator is a whole character: a comma carrying a combining mark is part of a word.
    if (isDelimiter(c) || (singleScalar(c) && toolkit::isWhitespaceCharacter(c))) {
      finish();
    } else {
      piece.append(c);
      inPiece = true;
    }
  }
  finish();
  return out;
}

std::vector<std::string> DisplayName::identifiers(std::string_view text) {
  // Runs of one class: 'a' a name's letters, 'c' the other letters (CJK,
  // fullwidth), ' ' anything else.
  struct Run {
    char kind;
    std::string text;
  };
  std::vector<Run> runs;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = scalarLength(text, at);
    const std::string_view scalar = text.substr(at, length);
    const char kind = identifierScalar(scalar) ? 'a'
                      : (length > 1 && toolkit::isLetterScalar(toolkit::firstScalar(scalar))) ? 'c'
                                                                                              : ' ';
    if (runs.empty() || runs.back().kind != kind) runs.push_back({kind, std::string()});
    runs.back().text.append(scalar);
    at += length;
  }
  // A name runs on across other letters where a low line joins them
  // ("降水量年平均_p_b150", "mean_水"): it is one token with them; elsewhere
  // those letters end it, as Chinese words stand against a name.
  const auto joins = [](const Run& a, const Run& b) {
    return (a.kind == 'a' && b.kind == 'c' && a.text.back() == '_') ||
           (a.kind == 'c' && b.kind == 'a' && b.text.front() == '_');
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < runs.size();) {
    std::size_t end = i + 1;
    while (end < runs.size() && joins(runs[end - 1], runs[end])) ++end;
    std::string token;
    bool named = false;
    for (std::size_t k = i; k < end; ++k) {
      token += runs[k].text;
      named = named || runs[k].kind == 'a';
    }
    if (named) {
      dropTrailingStops(token);
      out.push_back(std::move(token));
    }
    i = end;
  }
  return out;
}

std::vector<std::string> DisplayName::candidates(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) {
    if (longerThan(w, limit - 1) && !readsAsNumber(w)) out.push_back(w);
  }
  return out;
}

bool DisplayName::isWhole(std::string_view text) {
  if (!longerThan(text, limit - 1) || readsAsNumber(text)) return false;
  for (std::string_view c : graphemeClusters(text)) {
    if (c != " " && isDelimiter(c)) return false;
  }
  return true;
}

}  // namespace kestrow::charts
