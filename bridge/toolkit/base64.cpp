/*
 * Turns bytes into Base64 text and strict Base64 text back into bytes. Encoding hands the input to
 * OpenSSL in large chunks that write into one preallocated string. Decoding works without OpenSSL,
 * looking up each character in a table built at compile time, four characters to three bytes, with
 * a padded last group handled apart.
 */
#include "toolkit/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace kestrow::toolkit {

std::string base64(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock takes an int length; chunks of a multiple of 3 bytes join
  // without padding in between.
  constexpr std::size_t chunk = 3 * (std::size_t{1} << 24);
  std::string out;
  // Four characters for each started group of three bytes. EVP_EncodeBlock also writes a null byte
  // after its output; the next chunk overwrites it, and the last one falls on the string's own
  // terminator.
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t n = std::min(chunk, bytes.size() - at);
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written), bytes.data() + at,
                                    static_cast<int>(n));
    written += static_cast<std::size_t>(len);
  }
  out.resize(written);
  return out;
}

namespace {

constexpr std::array<std::int8_t, 256> decodingTable() {
  std::array<std::int8_t, 256> table{};
  // -1 marks characters outside the alphabet. '=' is one of them, so padding anywhere but the end
  // is refused by the lookup.
  table.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

}  // namespace

std::optional<std::string> base64Decoded(std::string_view text) {
  static constexpr std::array<std::int8_t, 256> table = decodingTable();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  // The length is checked before the allocation: the output is exactly this.
  std::string out;
  out.resize(text.size() / 4 * 3 - padding);
  std::size_t written = 0;
  // A padded last group is left out here: "Zm9vYg==" has a body of 4.
  const std::size_t body = text.size() - (padding ? 4 : 0);
  for (std::size_t at = 0; at < body; at += 4) {
    std::uint32_t quad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int8_t v = table[static_cast<unsigned char>(text[at + k])];
      if (v < 0) return std::nullopt;
      quad = quad << 6 | static_cast<std::uint32_t>(v);
    }
    out[written++] = static_cast<char>(quad >> 16);
    out[written++] = static_cast<char>(quad >> 8 & 0xff);
    out[written++] = static_cast<char>(quad & 0xff);
  }
  if (padding) {
    const std::size_t at = body;
    const std::size_t digits = 4 - padding;
    std::uint32_t quad = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const std::int8_t v = table[static_cast<unsigned char>(text[at + k])];
      if (v < 0) return std::nullopt;
      quad = quad << 6 | static_cast<std::uint32_t>(v);
    }
    // "Zg==" gives 25 and 32, shifted to 0x660000, which is the byte 0x66 with zeros under it;
    // "Zh==" gives 0x661000 and is refused.
    quad <<= 6 * padding;
    // Bits under the padding must be zero, so every byte string has one text.
    if ((padding == 2 && (quad & 0xffff) != 0) || (padding == 1 && (quad & 0xff) != 0)) return std::nullopt;
    out[written++] = static_cast<char>(quad >> 16);
    if (padding == 1) out[written++] = static_cast<char>(quad >> 8 & 0xff);
  }
  return out;
}

}  // namespace kestrow::toolkit
