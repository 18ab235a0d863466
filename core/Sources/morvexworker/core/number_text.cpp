#include "core/number_text.h"

#include <locale.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace morvex {
namespace {

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_blanks(std::string_view s) noexcept {
  size_t b = 0;
  while (b < s.size() && is_blank(s[b])) ++b;
  size_t e = s.size();
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool equals_ascii_nocase(std::string_view s, std::string_view lower) noexcept {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

using u128 = unsigned __int128;

// |x| rounded to 17 significant digits, exactly as printf's "%.17g" rounds
// (halves to even), as the integer digits and the decimal exponent of the
// first digit. Works in 128-bit integers, which hold the scaled value for
// magnitudes from 1e-6 to 1e17; false elsewhere.
bool seventeen_digits(double ax, uint64_t& digits, int& exponent) {
  int e2 = 0;
  const double frac = std::frexp(ax, &e2);  // ax = frac * 2^e2, frac in [0.5, 1)
  const auto m = static_cast<uint64_t>(std::ldexp(frac, 53));
  const int e = e2 - 53;  // ax = m * 2^e exactly
  int x10 = static_cast<int>(std::floor(std::log10(ax)));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int p = 16 - x10;  // digits = round(ax * 10^p)
    if (p < 0 || p > 22 || e >= 64 || e < -127) return false;
    u128 num = m;
    for (int i = 0; i < p; ++i) num *= 10;  // m * 10^22 < 2^127
    u128 n = 0;
    bool up = false;
    if (e >= 0) {
      if (num >> (127 - e) != 0) return false;
      n = num << e;
    } else {
      const int shift = -e;
      n = num >> shift;
      const u128 rest = num - (n << shift);
      const u128 half = u128{1} << (shift - 1);
      up = rest > half || (rest == half && (n & 1) != 0);
    }
    // The exponent is right when the truncated value has 17 digits; rounding
    // up may then carry into an 18th.
    constexpr uint64_t kLow = 10000000000000000ull;  // 10^16
    if (n < kLow) {
      --x10;
    } else if (n >= u128{kLow} * 10) {
      ++x10;
    } else {
      n += up ? 1 : 0;
      exponent = x10;
      if (n == u128{kLow} * 10) {
        n = kLow;
        ++exponent;
      }
      digits = static_cast<uint64_t>(n);
      return true;
    }
  }
  return false;
}

// printf's "%.17g" layout of the digits: fixed notation for exponents -4 to
// 16, scientific otherwise, trailing zeros and a bare point dropped.
char* write_g17(char* out, bool negative, uint64_t digits, int exponent) {
  char d[17];
  for (int i = 16; i >= 0; --i) {
    d[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int used = 17;
  while (used > 1 && d[used - 1] == '0') --used;
  if (negative) *out++ = '-';
  if (exponent >= -4 && exponent < 17) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
      for (int i = 0; i < used; ++i) *out++ = d[i];
    } else {
      for (int i = 0; i <= exponent; ++i) *out++ = d[i];
      if (used > exponent + 1) {
        *out++ = '.';
        for (int i = exponent + 1; i < used; ++i) *out++ = d[i];
      }
    }
    return out;
  }
  *out++ = d[0];
  if (used > 1) {
    *out++ = '.';
    for (int i = 1; i < used; ++i) *out++ = d[i];
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int a = exponent < 0 ? -exponent : exponent;
  if (a >= 100) *out++ = static_cast<char>('0' + a / 100);
  *out++ = static_cast<char>('0' + a / 10 % 10);
  *out++ = static_cast<char>('0' + a % 10);
  return out;
}

}  // namespace

// The C library's answer in the C locale whatever locale the host has set:
// infinity on overflow, zero or a subnormal on underflow.
double strtod_c_locale(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

void append_number(double x, std::string& out) {
  if (std::isnan(x)) {
    out += (std::bit_cast<uint64_t>(x) & 0xFFFFFFFFu) == 1954u ? "NA" : "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "Inf" : "-Inf";
    return;
  }
  char buf[32];
  uint64_t digits = 0;
  int exponent = 0;
  // Every number of a result document goes through here, so the common
  // magnitudes take an exact integer path; to_chars with a precision in
  // general format (printf's "%.17g" in the C locale, but several times
  // slower) takes the rest.
  if (x != 0 && seventeen_digits(std::fabs(x), digits, exponent)) {
    out.append(buf, write_g17(buf, std::signbit(x), digits, exponent));
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
  out.append(buf, r.ptr);
}

std::string format_significant(double x) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_pos = text.find('e');
  int exponent = 0;
  const char* exp_begin = text.data() + e_pos + 1;
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, text.data() + text.size(), exponent);
  int digits = 0;
  for (size_t i = 0; i < e_pos; ++i) digits += text[i] >= '0' && text[i] <= '9';
  int significant = digits;
  for (size_t i = e_pos; significant > 1 && text[i - 1] == '0'; --i) --significant;
  const int negative = x < 0 ? 1 : 0;
  const int decimals = significant - 1 - exponent;
  const int fixed_width =
      (exponent > 0 ? exponent : 0) + 1 + negative + (decimals > 0 ? decimals + 1 : 0);
  const int scientific_width = (significant > 1 ? significant + 1 : 1) + 4 + negative +
                               (exponent >= 100 || exponent <= -100 ? 1 : 0);
  if (fixed_width > scientific_width) {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, significant - 1);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed,
                      decimals > 0 ? decimals : 0);
  }
  return std::string(buf, r.ptr);
}

std::string format_number(double x) {
  std::string out;
  append_number(x, out);
  return out;
}

bool parse_double(std::string_view text, double& out) {
  std::string_view s = trim_blanks(text);
  if (s.empty()) return false;
  if (s == "NA") {
    out = std::bit_cast<double>(UINT64_C(0x7FF00000000007A2));
    return true;
  }
  bool negative = false;
  std::string_view rest = s;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return false;
  if (equals_ascii_nocase(rest, "inf") || equals_ascii_nocase(rest, "infinity")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (equals_ascii_nocase(rest, "nan")) {
    out = std::bit_cast<double>(UINT64_C(0x7FF8000000000000));
    return true;
  }
  if (!((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.')) return false;
  // from_chars takes a leading '-' but not '+': keep the minus, drop the plus.
  std::string_view number = negative ? s : rest;
  double value = 0.0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (r.ptr != number.data() + number.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    value = strtod_c_locale(std::string(number));
  } else if (r.ec != std::errc()) {
    return false;
  }
  out = value;
  return true;
}

std::optional<int32_t> parse_int(std::string_view text) {
  std::string_view s = trim_blanks(text);
  if (s.empty()) return std::nullopt;
  if (s == "NA") return std::numeric_limits<int32_t>::min();
  if (s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int32_t value = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (value == std::numeric_limits<int32_t>::min()) return std::nullopt;
  return value;
}

}  // namespace morvex

namespace morvex {

std::string format_general(double x, int digits) {
  char buf[400];
  // to_chars in general format with a precision is printf's %g in the C locale.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
  return std::string(buf, r.ptr);
}

std::string distance_text(double x, std::string_view unit_suffix) {
  std::string out = format_significant(x);
  // A reader of a radius wants "100000 m", not R's shorter "1e+05 m"; only
  // what no plain decimal can show briefly keeps its exponent.
  const double magnitude = std::fabs(x);
  if (out.find('e') != std::string::npos && magnitude >= 1e-4 && magnitude < 1e15) {
    char buf[64];
    const double shown = std::strtod(out.c_str(), nullptr);
    const auto r = std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed);
    out.assign(buf, r.ptr);
  }
  out += unit_suffix;
  return out;
}

std::string count_text(int64_t n, std::string_view one, std::string_view many) {
  std::string out = std::to_string(n);
  out += ' ';
  out += n == 1 ? one : many;
  return out;
}

}  // namespace morvex
