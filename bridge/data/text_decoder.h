#pragma once
// Legacy text to UTF-8 through glibc's iconv, strictly: an invalid or cut
// sequence fails the whole text. Windows code-page numbers name the encodings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "workerclient/utf8.h"

namespace kestrow::data {

// The iconv name of a Windows code page (54936 GB18030, 2859x ISO-8859-n, ...;
// other numbers "CP" + n); nothing for 65001, which is UTF-8 itself.
std::optional<std::string> iconvName(std::uint32_t codePage);

class TextDecoder {
 public:
  // A decoder for the code page; `valid()` is false when iconv lacks it.
  explicit TextDecoder(std::uint32_t codePage);
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;
  ~TextDecoder();

  // UTF-8 (65001) needs no converter.
  bool valid() const { return codePage_ == 65001 || cd_ != reinterpret_cast<void*>(-1); }
  // The bytes as UTF-8, or nothing when they are not valid in the encoding.
  // ASCII bytes come back unchanged without reaching iconv (except for UTF-16
  // and UTF-32, code pages 1200, 1201, 12000 and 12001).
  std::optional<std::string> decode(std::string_view bytes);
  // Whether decode would give text; reuses one buffer across calls.
  bool accepts(std::string_view bytes);

 private:
  bool convert(std::string_view bytes, std::string& out);

  std::uint32_t codePage_;
  void* cd_;
  std::string buffer_;
};

// The byte-order mark a text begins with: its code page, its length and the
// encoding's name; nothing for UTF-8's mark or none.
struct UnicodeMark {
  std::uint32_t codePage;
  std::size_t length;
  const char* name;
};
std::optional<UnicodeMark> unicodeMark(std::string_view bytes);
// UTF-16 without a byte-order mark, as some programs write it: in its first
// 4 KB nearly every other byte is NUL, the others not (the ASCII letters of a
// table), at odd places for little-endian, at even ones for big-endian. The
// mark's length is 0.
std::optional<UnicodeMark> unmarkedUTF16(std::string_view bytes);

// Well-formed UTF-8 as the Unicode standard defines it: the one check the
// bridge makes of every text it takes in.
using workerclient::isWellFormedUTF8;

inline bool isASCII(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace kestrow::data
