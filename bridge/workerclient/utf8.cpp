#include "workerclient/utf8.h"

#include <cstddef>
#include <cstdint>

#include "toolkit/text_words.h"

namespace kestrow::workerclient {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

ptrdiff_t sequenceAt(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b = byte(i);
  if (b < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return -static_cast<ptrdiff_t>(k);
    const uint8_t c = byte(i + k);
    const uint8_t low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (c < low || c > high) return -static_cast<ptrdiff_t>(k);
  }
  return static_cast<ptrdiff_t>(len);
}

namespace {

// Length of the well-formed prefix. Texts are mostly ASCII and long ones
// cross to the host in every reply: eight ASCII bytes are passed at a time.
size_t wellFormedPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      // Straight to the first byte that is not ASCII, if the word has one.
      const int ascii = toolkit::words::bytesBefore(toolkit::words::at(s.data() + i) & toolkit::words::kHighs);
      i += static_cast<size_t>(ascii);
      if (ascii == 8) continue;
    }
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const ptrdiff_t n = sequenceAt(s, i);
    if (n < 0) break;
    i += static_cast<size_t>(n);
  }
  return i;
}

}  // namespace

bool isWellFormedUTF8(std::string_view bytes) { return wellFormedPrefix(bytes) == bytes.size(); }

size_t wellFormedLength(std::string_view bytes) { return wellFormedPrefix(bytes); }

std::string utf8Repaired(std::string_view bytes) {
  size_t i = wellFormedPrefix(bytes);
  if (i == bytes.size()) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  while (i < bytes.size()) {
    const ptrdiff_t n = sequenceAt(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

}  // namespace kestrow::workerclient
