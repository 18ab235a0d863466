/*
 * Decides whether a reply is well-formed JSON whose top-level object has "ok" set to true. A
 * single cursor moves forward through the caller's text; a loop with a stack of open brackets
 * handles the structure and hands strings, numbers and words to small readers. Each reader starts
 * at the first byte of its item and leaves the cursor just past it, or returns false, which ends
 * the scan with false. Malformed text and a missing or untrue "ok" therefore give the same answer.
 */
#include "reply_check.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/text_words.h"

namespace kestrow::cli {
namespace {

// One pass over the text without building anything: a state reply of a long
// project is hundreds of kilobytes, and a host script waits for each. It
// accepts what nlohmann's parser accepts, which the tests hold it to.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool replyIsOK() {
    // A byte order mark may open the text, as the parser allows.
    if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
    // What may come next. keyOrEnd and valueOrEnd hold only just after an opening bracket; after a
    // comma the state is key or value, which is why {"a":1,} and [1,] are refused.
    enum class Want { value, keyOrEnd, key, valueOrEnd, commaOrEnd };
    // The open brackets, innermost last. Nesting grows this vector instead of the call stack, so
    // deep input cannot exhaust the latter.
    std::vector<char> open;
    Want want = Want::value;
    bool ok = false;
    // Whether the value about to be read is a top-level "ok".
    bool atOK = false;
    for (;;) {
      skipSpace();
      // The outermost value is complete, and only space may follow it. This test must precede the
      // next one, which takes the end of the text as a cut-off reply.
      if (open.empty() && want == Want::commaOrEnd) return p_ == end_ && ok;
      if (p_ == end_) return false;
      const char c = *p_;
      switch (want) {
        case Want::value:
          // The first letter is enough here, because scalar() below refuses anything but a full
          // "true". Each top-level "ok" overwrites the last, so {"ok":true,"ok":false} gives
          // false.
          if (atOK) ok = c == 't';
          atOK = false;
          if (c == '{' || c == '[') {
            open.push_back(c);
            ++p_;
            want = c == '{' ? Want::keyOrEnd : Want::valueOrEnd;
            continue;
          }
          if (!scalar()) return false;
          want = Want::commaOrEnd;
          continue;
        case Want::keyOrEnd:
          if (c == '}') {
            open.pop_back();
            ++p_;
            want = Want::commaOrEnd;
            continue;
          }
          [[fallthrough]];
        case Want::key: {
          if (c != '"') return false;
          // Only a top-level key is read out: whether it is "ok".
          std::string key;
          if (!text(open.size() == 1 ? &key : nullptr)) return false;
          skipSpace();
          if (p_ == end_ || *p_ != ':') return false;
          ++p_;
          atOK = open.size() == 1 && key == "ok";
          want = Want::value;
          continue;
        }
        case Want::valueOrEnd:
          if (c == ']') {
            open.pop_back();
            ++p_;
            want = Want::commaOrEnd;
            continue;
          }
          // The cursor stays put: the same character is looked at again as the start of a value.
          want = Want::value;
          continue;
        case Want::commaOrEnd:
          if (c == ',') {
            ++p_;
            // `open` cannot be empty here, as the test at the top of the loop has returned in that
            // case.
            want = open.back() == '{' ? Want::key : Want::value;
            continue;
          }
          if (c != (open.back() == '{' ? '}' : ']')) return false;
          open.pop_back();
          ++p_;
          continue;
      }
    }
  }

 private:
  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Needs at least one byte left, which the main loop has checked. Anything unknown goes to
  // number(), which refuses it.
  bool scalar() {
    switch (*p_) {
      case '"': return text(nullptr);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  std::size_t digits() {
    const char* from = p_;
    while (p_ < end_ && digit(*p_)) ++p_;
    return static_cast<std::size_t>(p_ - from);
  }

  bool number() {
    const char* from = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    // Counts digits before the point. The largest double has 309 of them, so without an exponent
    // up to 300 digits are finite and need no conversion.
    std::size_t whole = 1;
    if (*p_ == '0') {
      // A leading zero stands alone: in 01 the number ends after the 0, and the main loop then
      // refuses the 1.
      ++p_;
    } else if (digit(*p_)) {
      whole = digits();
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (digits() == 0) return false;
    }
    bool exponent = false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) return false;
    }
    // Only these can pass the largest double, which the parser refuses.
    if (exponent || whole > 300) return finite(std::string(from, p_));
    return true;
  }

  static bool finite(const std::string& number) {
    // The "C" locale keeps '.' as the decimal point whatever locale the host program has set. It
    // is created once and kept for the life of the process.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // 1e400 becomes infinite and is refused; 1e-400 shrinks to 0, which is finite and accepted.
    return std::isfinite(strtod_l(number.c_str(), nullptr, c));
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u".
  bool unit(std::uint32_t& u) {
    if (end_ - p_ < 4) return false;
    u = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(p_[i]);
      if (h < 0) return false;
      u = u * 16 + static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // Writes a code point as UTF-8: 0xE9 becomes C3 A9.
  static void append(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool escape(std::string* out) {
    if (p_ == end_) return false;
    const char c = *p_++;
    std::uint32_t cp = 0;
    switch (c) {
      case '"': cp = '"'; break;
      case '\\': cp = '\\'; break;
      case '/': cp = '/'; break;
      case 'b': cp = '\b'; break;
      case 'f': cp = '\f'; break;
      case 'n': cp = '\n'; break;
      case 'r': cp = '\r'; break;
      case 't': cp = '\t'; break;
      case 'u': {
        if (!unit(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, which the next branch
        // consumes.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
          // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        break;
      }
      default: return false;
    }
    if (out) append(*out, cp);
    return true;
  }

  // One UTF-8 sequence of two to four bytes, as RFC 3629 bounds them.
  bool sequence(std::string* out) {
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const unsigned char b = byte(0);
    int more = 0;
    // Bounds for the second byte only, narrowed below for four lead bytes: E0 and F0 would
    // otherwise allow overlong forms, ED surrogates, and F4 values above 10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Must come before the bytes after the first are read: the sequence needs more + 1 of them.
    if (end_ - p_ <= more) return false;
    if (byte(1) < low || byte(1) > high) return false;
    for (int i = 2; i <= more; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
    }
    if (out) out->append(p_, static_cast<std::size_t>(more + 1));
    p_ += more + 1;
    return true;
  }

  // A string from its opening quote; its text goes to `out` when asked.
  bool text(std::string* out) {
    ++p_;
    for (;;) {
      const char* from = p_;
      // Skips plain text eight bytes at a time. The byte loop below then handles the last few
      // bytes and finds the exact stop.
      while (end_ - p_ >= 8) {
        const int plain = toolkit::words::plainBytes(toolkit::words::at(p_));
        p_ += plain;
        if (plain < 8) break;
      }
      while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      if (out) out->append(from, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return false;
      } else if (!sequence(out)) {
        return false;
      }
    }
  }

  // Both point into the caller's text, which must outlive the scanner. p_ never passes end_.
  const char* p_;
  const char* end_;
};

}  // namespace

bool replyIsOK(std::string_view reply) { return Scanner(reply).replyIsOK(); }

}  // namespace kestrow::cli
