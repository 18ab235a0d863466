/*
 * Maps code page numbers to iconv names, recognises UTF-16 and UTF-32 by their first bytes, and
 * converts text to UTF-8. The detectors report a code page number of the kind TextDecoder's
 * constructor takes. A decoder opens its converter once and keeps it until destroyed; decode and
 * accepts both run through convert, which resets it first, so one text leaves no state for the
 * next. Since calls share that converter, a decoder must not be used from two threads at once.
 */
#include "data/text_decoder.h"

#include <algorithm>
#include <iconv.h>

#include <cerrno>
#include <vector>

namespace kestrow::data {

std::optional<std::string> iconvName(std::uint32_t cp) {
  switch (cp) {
    // UTF-8 needs no converter; convert checks and copies it directly.
    case 65001: return std::nullopt;
    case 54936: return "GB18030";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 51932: return "EUC-JP-MS";
    case 51949: return "EUC-KR";
    case 20127: return "ASCII";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    default: break;
  }
  // The part number is the distance from 28590, so 28605 gives ISO-8859-15.
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

namespace {
// iconv_open returns this value, not null, when it fails.
void* const kNoConverter = reinterpret_cast<void*>(-1);

// UTF-16 and UTF-32: their ASCII letters come with NUL bytes.
bool isWide(std::uint32_t cp) { return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001; }
}  // namespace

std::optional<UnicodeMark> unicodeMark(std::string_view bytes) {
  // UTF-32's little-endian mark begins with UTF-16's.
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return UnicodeMark{12000, 4, "UTF-32"};
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return UnicodeMark{12001, 4, "UTF-32"};
  if (bytes.starts_with("\xFF\xFE")) return UnicodeMark{1200, 2, "UTF-16"};
  if (bytes.starts_with("\xFE\xFF")) return UnicodeMark{1201, 2, "UTF-16"};
  return std::nullopt;
}

std::optional<UnicodeMark> unmarkedUTF16(std::string_view bytes) {
  // Only the first 4096 bytes are sampled, and fewer than two whole pairs are too little to judge
  // by.
  const std::size_t pairs = std::min<std::size_t>(bytes.size(), 4096) / 2;
  if (pairs < 2) return std::nullopt;
  std::size_t little = 0, big = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const bool first = bytes[2 * i] == '\0', second = bytes[2 * i + 1] == '\0';
    little += !first && second;
    big += first && !second;
  }
  // All but one pair in twenty: a few letters beyond Latin-1 have no NUL.
  if (little * 20 >= pairs * 19) return UnicodeMark{1200, 0, "UTF-16"};
  if (big * 20 >= pairs * 19) return UnicodeMark{1201, 0, "UTF-16"};
  return std::nullopt;
}

TextDecoder::TextDecoder(std::uint32_t codePage) : codePage_(codePage), cd_(kNoConverter) {
  if (auto name = iconvName(codePage)) cd_ = ::iconv_open("UTF-8", name->c_str());
}

TextDecoder::~TextDecoder() {
  if (cd_ != kNoConverter) ::iconv_close(static_cast<iconv_t>(cd_));
}

std::optional<std::string> TextDecoder::decode(std::string_view bytes) {
  std::string out;
  if (!convert(bytes, out)) return std::nullopt;
  return out;
}

// Converts into buffer_, whose storage is reused from call to call.
bool TextDecoder::accepts(std::string_view bytes) { return convert(bytes, buffer_); }

bool TextDecoder::convert(std::string_view bytes, std::string& out) {
  // Plain ASCII is copied as it is, except for the wide sets: "A" in UTF-16LE is the bytes 41 00,
  // both ASCII values but a single character.
  if ((isASCII(bytes) && !isWide(codePage_)) || codePage_ == 65001) {
    if (codePage_ == 65001 && !isWellFormedUTF8(bytes)) return false;
    out.assign(bytes);
    return true;
  }
  if (cd_ == kNoConverter) return false;
  auto* cd = static_cast<iconv_t>(cd_);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
  // Four UTF-8 bytes per input byte cover every single-byte and double-byte set.
  out.resize(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (::iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        const std::size_t used = static_cast<std::size_t>(o - out.data());
        out.resize(out.size() * 2);
        // The resize may move the storage, so the write position is rebuilt from its offset. iconv
        // has already advanced in and inLeft, and the loop resumes there.
        o = out.data() + used;
        outLeft = out.size() - used;
        continue;
      }
      return false;  // EILSEQ or EINVAL: invalid or incomplete
    }
  }
  // With no input, iconv writes out whatever a stateful set still holds back; without this call
  // the last character could be lost.
  if (::iconv(cd, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1)) return false;
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace kestrow::data
