#include "toolkit/num.h"
#include "toolkit/number_shown.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace kestrow::toolkit {
namespace {

const std::array<double, 23>& powerTable() {
  static const std::array<double, 23> table = [] {
    std::array<double, 23> t{};
    double p = 1.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = p;
      p *= 10.0;
    }
    return t;
  }();
  return table;
}

void appendUnsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

double Num::pow10(std::int64_t p) {
  if (p >= 0 && p <= 22) return powerTable()[static_cast<std::size_t>(p)];
  if (p < 0 && p >= -22) return 1.0 / powerTable()[static_cast<std::size_t>(-p)];
  return std::pow(10.0, static_cast<double>(p));
}

std::string Num::short_(double x) {
  if (std::isnan(x)) return "NA";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == 0) return "0";
  // Shortest digits in scientific form, then laid out by our own rules.
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int n = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  ++p;  // 'e'
  const bool negativeExponent = *p == '-';
  ++p;  // sign
  for (; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;

  char out[64];
  int k = 0;
  if (negative) out[k++] = '-';
  const double a = std::fabs(x);
  if (a < 1e-4 || a > 18014398509481984.0 /* 2^54 */) {
    out[k++] = digits[0];
    if (n > 1) {
      out[k++] = '.';
      for (int i = 1; i < n; ++i) out[k++] = digits[i];
    }
    out[k++] = 'e';
    out[k++] = exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (e >= 100) out[k++] = static_cast<char>('0' + e / 100);
    out[k++] = static_cast<char>('0' + (e / 10) % 10);
    out[k++] = static_cast<char>('0' + e % 10);
  } else if (exponent < 0) {
    out[k++] = '0';
    out[k++] = '.';
    for (int i = 0; i < -exponent - 1; ++i) out[k++] = '0';
    for (int i = 0; i < n; ++i) out[k++] = digits[i];
  } else if (exponent + 1 >= n) {
    for (int i = 0; i < n; ++i) out[k++] = digits[i];
    for (int i = n; i < exponent + 1; ++i) out[k++] = '0';
  } else {
    for (int i = 0; i <= exponent; ++i) out[k++] = digits[i];
    out[k++] = '.';
    for (int i = exponent + 1; i < n; ++i) out[k++] = digits[i];
  }
  return std::string(out, static_cast<std::size_t>(k));
}

std::string Num::fixed(double x, std::int64_t digits, bool trim) {
  if (!std::isfinite(x)) return short_(x);
  std::int64_t d = digits < 0 ? 0 : (digits > 15 ? 15 : digits);
  // nearbyint follows the current rounding mode: ties to even.
  double r = std::nearbyint(pow10(d) * x);
  if (std::fabs(r) >= 9e15) return short_(x);
  std::string body;
  appendUnsigned(body, static_cast<std::uint64_t>(std::fabs(r)));
  if (digits >= 1) {
    auto dd = static_cast<std::size_t>(d);
    if (body.size() <= dd) body.insert(0, dd + 1 - body.size(), '0');
    body.insert(body.size() - dd, 1, '.');
    if (trim) {
      while (!body.empty() && body.back() == '0') body.pop_back();
      if (!body.empty() && body.back() == '.') body.pop_back();
    }
  }
  return r < 0 ? "-" + body : body;
}

double Num::significant(double x, std::int64_t digits) {
  if (x == 0 || !std::isfinite(x)) return x;
  std::int64_t k = digits < 1 ? 1 : (digits > 17 ? 17 : digits);
  double a = std::fabs(x);
  auto e = static_cast<std::int64_t>(std::floor(std::log10(a)));
  std::int64_t g = 0;
  double m = 0;
  auto scale = [&] {
    g = e - k + 1;
    double h = g >= 0 ? a / pow10(g) : a * pow10(-g);
    m = std::round(h);
  };
  scale();
  if (m >= pow10(k)) {
    ++e;
    scale();
  }
  if (!(m < 9e18)) return x;
  std::string text;
  if (x < 0) text.push_back('-');
  appendUnsigned(text, static_cast<std::uint64_t>(m));
  text.push_back('e');
  text += std::to_string(g);
  double out = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return x;
  return out;
}

// Built forward rather than by inserting into the digits: GCC 12 reads the
// inserts, inlined under ThreadSanitizer, as copies that may overlap, and
// stops the build.
std::string Num::grouped(std::int64_t n) {
  const std::string digits = std::to_string(n);
  const std::size_t sign = digits[0] == '-' ? 1 : 0;
  const std::size_t count = digits.size() - sign;
  std::string out = digits.substr(0, sign);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[sign + i]);
  }
  return out;
}

std::string Num::general(double x, int digits) {
  // to_chars with a precision is printf's %g in the C locale, without
  // touching the thread's locale.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
  return std::string(buf, r.ptr);
}

std::string Num::printfFixed(double x, int digits) {
  // Large enough for DBL_MAX with the widest precision printf is asked for here.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, std::clamp(digits, 0, 60));
  if (r.ec != std::errc()) return {};
  return std::string(buf, r.ptr);
}

std::string Num::minusSign(std::string text) {
  // The sign, and the sign of an exponent after the digits: 1e−05 reads as 10 to the −5th.
  for (std::size_t i = text.size(); i-- > 0;) {
    const bool exponent = i >= 2 && (text[i - 1] == 'e' || text[i - 1] == 'E') &&
                          std::isdigit(static_cast<unsigned char>(text[i - 2])) != 0;
    if (text[i] == '-' && (i == 0 || exponent)) text.replace(i, 1, "\u2212");
  }
  return text;
}

bool readsAsNumber(std::string_view text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

std::string numberShown(std::string text) {
  if (readsAsNumber(text)) return Num::minusSign(std::move(text));
  // An interval: an opening bracket, two numbers parted by a comma (and a
  // space, as a user's decimals write it), a closing bracket.
  if (text.size() < 5 || (text.front() != '[' && text.front() != '(') || (text.back() != ']' && text.back() != ')'))
    return text;
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return text;
  const std::string_view inner(text);
  const std::string_view lower = inner.substr(1, comma - 1);
  std::string_view upper = inner.substr(comma + 1, inner.size() - comma - 2);
  const bool spaced = !upper.empty() && upper.front() == ' ';
  if (spaced) upper.remove_prefix(1);
  if (!readsAsNumber(lower) || !readsAsNumber(upper)) return text;
  std::string out(1, text.front());
  out.append(Num::minusSign(std::string(lower)));
  out.append(spaced ? ", " : ",");
  out.append(Num::minusSign(std::string(upper)));
  out.push_back(text.back());
  return out;
}

std::optional<double> Num::literal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  const bool negative = n > 0 && text[0] == '-';
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t mantissaStart = i;
  const std::size_t whole = digits();
  std::size_t point = i, fraction = 0;
  if (i < n && text[i] == '.') {
    ++i;
    point = i;
    fraction = digits();
  }
  if (whole + fraction == 0) return std::nullopt;
  const std::size_t mantissaEnd = i;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool down = i < n && text[i] == '-';
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t from = i;
    if (digits() == 0) return std::nullopt;
    // Saturated: an exponent of a million digits is as far past the range
    // as one of ten thousand.
    for (std::size_t k = from; k < i; ++k) exponent = std::min<std::int64_t>(exponent * 10 + (text[k] - '0'), 100000);
    if (down) exponent = -exponent;
  }
  if (i != n) return std::nullopt;
  // from_chars takes no plus sign; the rest of the literal is its own syntax.
  double value = 0;
  const auto r = std::from_chars(text.data() + mantissaStart, text.data() + n, value, std::chars_format::general);
  if (r.ptr != text.data() + n) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Past the range one way or the other: the place of its first digit
    // that is not zero tells which.
    std::int64_t place = 0;
    bool found = false;
    for (std::size_t k = mantissaStart; k < mantissaEnd && !found; ++k) {
      if (text[k] == '.' || text[k] == '0') continue;
      found = true;
      place = k < mantissaStart + whole ? static_cast<std::int64_t>(mantissaStart + whole - k) - 1
                                        : -static_cast<std::int64_t>(k - point) - 1;
    }
    value = found && place + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace kestrow::toolkit
