#pragma once
// Whether a label cut to its room keeps the numbers it shows readable: no
// cut ends or resumes inside a number written with an exponent.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kestrow::charts::testing {

// The byte spans of the numbers a text writes with an exponent ("1.11e−08",
// its sign and fraction included).
inline std::vector<std::pair<std::size_t, std::size_t>> exponentNumbers(const std::string& t) {
  const auto digitAt = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  const auto signAt = [&](std::size_t i) -> std::size_t {
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) return 1;
    return t.compare(i, 3, "\u2212") == 0 ? 3 : 0;
  };
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::size_t begin = i;
    std::size_t j = i + signAt(i);
    if (!digitAt(j) || (i > 0 && (digitAt(i - 1) || t[i - 1] == '.'))) continue;
    while (digitAt(j)) ++j;
    if (j + 1 < t.size() && t[j] == '.' && digitAt(j + 1)) {
      for (++j; digitAt(j); ++j) {
      }
    }
    if (j < t.size() && t[j] == 'e') {
      std::size_t k = j + 1;
      k += signAt(k);
      if (digitAt(k)) {
        while (digitAt(k)) ++k;
        out.emplace_back(begin, k);
      }
    }
    i = j;
  }
  return out;
}

// The places where a shown label leaves its name's text out, none inside a
// number written with an exponent: as messages.
inline std::vector<std::string> exponentsCut(const std::string& name, const std::string& shown) {
  std::vector<std::string> out;
  if (shown.find("\u2026") == std::string::npos || shown == name) return out;
  const auto spans = exponentNumbers(name);
  const auto inside = [&](std::size_t at) {
    return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first < at && at < s.second; });
  };
  std::size_t from = 0, pos = 0;
  bool first = true;
  for (;;) {
    const std::size_t at = shown.find("\u2026", from);
    const std::string piece = shown.substr(from, at == std::string::npos ? std::string::npos : at - from);
    const std::size_t found = first ? 0 : name.find(piece, pos);
    if (found == std::string::npos) break;
    if (!first && !piece.empty() && inside(found)) out.push_back(shown + " takes up " + name + " inside a number");
    if (at != std::string::npos && inside(found + piece.size())) out.push_back(shown + " cuts " + name + " inside a number");
    if (at == std::string::npos) break;
    pos = found + piece.size();
    from = at + 3;
    first = false;
  }
  return out;
}

}  // namespace kestrow::charts::testing
