/*
 * Makes version 4 UUIDs from getrandom and converts their 16 bytes to text and back. Both text
 * forms share one formatter and differ in the digit table they hand it. Parsing is strict on
 * length and dashes but takes digits of either case, even mixed.
 */
#include "data/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

namespace kestrow::data {

UUID UUID::random() {
  UUID u;
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked, so the loop asks again for the rest; an interrupted
  // call is repeated with `got` unchanged.
  while (got < u.bytes.size()) {
    ssize_t n = ::getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a random source ids could repeat; nothing sensible remains.
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<std::size_t>(n);
  }
  // The version goes into the high half of byte 6 and the variant into the top two bits of byte 8:
  // 0xFF becomes 0x4F and 0xBF.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

namespace {
std::string formatted(const std::array<std::uint8_t, 16>& b, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0xF]);
  }
  return out;
}
}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
  // 32 digits and 4 dashes make exactly 36, so `at` cannot pass the end below and no trailing text
  // is left unread.
  if (text.size() != 36) return std::nullopt;
  UUID u;
  std::size_t at = 0;
  for (std::size_t i = 0; i < u.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[at++] != '-') return std::nullopt;
    }
    int byte = 0;
    for (int half = 0; half < 2; ++half) {
      const char c = text[at++];
      int v = 0;
      if (c >= '0' && c <= '9') {
        v = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else {
        return std::nullopt;
      }
      byte = byte * 16 + v;
    }
    u.bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return u;
}

std::string UUID::text() const { return formatted(bytes, "0123456789ABCDEF"); }
std::string UUID::lowercaseText() const { return formatted(bytes, "0123456789abcdef"); }

}  // namespace kestrow::data
