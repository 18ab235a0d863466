/*
 * Strips a known prefix from each column name, then numbers the repeats this leaves, so the result
 * holds one distinct name per column, in column order. A separate comparison ranks bytes through a
 * table and lets case decide only between names that are otherwise equal. The prefix lists and the
 * table are built on first use and never change.
 */
#include "dsi/model_names.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace morvex::methods::dsi {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

const std::vector<std::string>& error_prefixes() {
  static const std::vector<std::string> prefixes{"error", "residual"};
  return prefixes;
}

const std::vector<std::string>& prediction_prefixes() {
  static const std::vector<std::string> prefixes{"pred", "prediction", "predicted"};
  return prefixes;
}

// Matching uses a lower-cased copy, but the result is cut from the original, so Residual_RF gives
// RF. An underscore must follow the prefix directly: prediction_gbm fails against pred and matches
// prediction, whatever the list order.
std::string short_name(const std::string& column, const std::vector<std::string>& prefixes) {
  std::string lower(column);
  for (char& c : lower) c = ascii_lower(c);
  for (const std::string& p : prefixes) {
    if (lower == p) return "model";
  }
  for (const std::string& p : prefixes) {
    if (lower.size() > p.size() && lower.compare(0, p.size(), p) == 0 && lower[p.size()] == '_') {
      return column.substr(p.size() + 1);
    }
  }
  return column;
}

constexpr std::string_view kPunctuation = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

// Punctuation ranks 0 to 32 by its place in kPunctuation and digits 200 to 209. Both a and A get
// 300, up to 325 for z and Z, and bytes from 128 start at 1128.
const std::array<int, 256>& ranks() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int c = 0; c < 256; ++c) {
      if (c >= 128) {
        t[c] = c + 1000;
      } else if (c >= '0' && c <= '9') {
        t[c] = c + 152;
      } else if (c >= 'a' && c <= 'z') {
        t[c] = c + 203;
      } else if (c >= 'A' && c <= 'Z') {
        t[c] = c + 235;
      } else {
        const size_t at = kPunctuation.find(static_cast<char>(c));
        t[c] = at != std::string_view::npos ? static_cast<int>(at) : c + 100;
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

std::vector<std::string> make_unique(const std::vector<std::string>& names) {
  std::unordered_set<std::string> all(names.begin(), names.end());
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, int64_t> counters;
  std::vector<std::string> out(names);
  for (std::string& name : out) {
    if (seen.insert(name).second) continue;
    int64_t& counter = counters.try_emplace(name, 1).first->second;
    std::string candidate = name + "." + std::to_string(counter);
    // Input names count as taken too: for a, a, a.1 the second a skips a.1 and becomes a.2, so the
    // later a.1 keeps its name.
    while (all.count(candidate) != 0) {
      ++counter;
      candidate = name + "." + std::to_string(counter);
    }
    ++counter;
    all.insert(candidate);
    name = std::move(candidate);
  }
  return out;
}

std::vector<std::string> model_names(const std::vector<std::string>& columns, bool predictions) {
  const std::vector<std::string>& prefixes = predictions ? prediction_prefixes() : error_prefixes();
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const std::string& c : columns) names.push_back(short_name(c, prefixes));
  return make_unique(names);
}

bool collate_less(const std::string& a, const std::string& b) {
  const std::array<int, 256>& rank = ranks();
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int ra = rank[static_cast<unsigned char>(a[i])];
    const int rb = rank[static_cast<unsigned char>(b[i])];
    if (ra != rb) return ra < rb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Equal ranks at equal length leave only case differences, and the first one decides. Identical
  // strings reach memcmp and give false, as a sort needs.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const bool la = ascii_is_lower(static_cast<unsigned char>(a[i]));
    const bool lb = ascii_is_lower(static_cast<unsigned char>(b[i]));
    if (la != lb) return la;
    break;
  }
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

}  // namespace morvex::methods::dsi
