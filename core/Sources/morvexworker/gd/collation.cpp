/*
 * Orders labels by computed keys instead of by bytes or locale. collation_key decodes the UTF-8
 * text into weights with case flags, and label_less_keyed compares two such keys in stages,
 * falling back on the bytes themselves. label_less builds both keys on each call, while a long
 * sort can build them once and call the keyed form.
 */
#include "gd/collation.h"

#include <array>
#include <cstring>

namespace morvex::gd {

namespace {

// Weights 1..74 in this order; uppercase letters share the weights of lowercase.
constexpr char kOrder[] =
    "\t\n\v\f\r"
    " "
    "_-,;:!?.'\""
    "()[]{}"
    "@*/\\&#%`^+"
    "<=>|~$"
    "0123456789"
    "abcdefghijklmnopqrstuvwxyz";
// The terminating NUL is not counted. Adding or dropping a character would shift the weights after
// it, and this stops the build.
static_assert(sizeof(kOrder) - 1 == 74);

const std::array<int32_t, 128>& weight_table() {
  static const std::array<int32_t, 128> table = [] {
    std::array<int32_t, 128> t{};
    // -1 marks ASCII characters without a place in kOrder, such as most control characters.
    t.fill(-1);
    for (size_t i = 0; i + 1 < sizeof(kOrder); ++i) {
      t[static_cast<unsigned char>(kOrder[i])] = static_cast<int32_t>(i) + 1;
    }
    // Must follow the loop above, which sets the lowercase weights copied here.
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = t[static_cast<size_t>(c - 'A' + 'a')];
    return t;
  }();
  return table;
}

// The code must be below 128. Adding 1000 puts unlisted characters after the 74 listed ones.
std::pair<int32_t, int32_t> ascii_pair(uint32_t code) {
  const int32_t w = weight_table()[code];
  if (w == -1) return {static_cast<int32_t>(code) + 1000, 0};
  return {w, code >= 'A' && code <= 'Z' ? 1 : 0};
}

}  // namespace

CollationKey collation_key(const std::string& text) {
  CollationKey key;
  key.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      key.push_back(ascii_pair(b));
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    }
    if (len == 0 || i + len > n) {
      // A stray continuation byte, 0xF8..0xFF or a truncated sequence weighs as itself.
      key.emplace_back(static_cast<int32_t>(b) + 1000, 0);
      ++i;
      continue;
    }
    // Continuation bytes are taken as they are, without validation.
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3Fu);
    // An overlong sequence can decode to ASCII: C1 81 gives 0x41, which is weighed as "A".
    if (cp < 128) {
      key.push_back(ascii_pair(cp));
    } else {
      key.emplace_back(static_cast<int32_t>(cp) + 1000, 0);
    }
    i += len;
  }
  return key;
}

bool label_less_keyed(const std::string& a, const CollationKey& ka, const std::string& b,
                      const CollationKey& kb) {
  // ka and kb must be the keys of a and b. Weights decide first, then the number of characters,
  // and case only after that, so "ab" < "aB" < "Ab" < "b".
  if (a == b) return false;
  const size_t common = ka.size() < kb.size() ? ka.size() : kb.size();
  for (size_t i = 0; i < common; ++i) {
    if (ka[i].first != kb[i].first) return ka[i].first < kb[i].first;
  }
  if (ka.size() != kb.size()) return ka.size() < kb.size();
  for (size_t i = 0; i < common; ++i) {
    if (ka[i].second != kb[i].second) return ka[i].second < kb[i].second;
  }
  // Reached when different bytes give equal keys, such as "A" and its overlong form; comparing
  // bytes keeps distinct texts from tying.
  const size_t bytes = a.size() < b.size() ? a.size() : b.size();
  const int c = bytes == 0 ? 0 : std::memcmp(a.data(), b.data(), bytes);
  if (c != 0) return c < 0;
  return a.size() < b.size();
}

bool label_less(const std::string& a, const std::string& b) {
  if (a == b) return false;
  return label_less_keyed(a, collation_key(a), b, collation_key(b));
}

}  // namespace morvex::gd
