#include "toolkit/num.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

void appendExponent(std::string& out, int e) {
  out.push_back(e < 0 ? '-' : '+');
  int a = std::abs(e);
  if (a < 10) out.push_back('0');
  out += std::to_string(a);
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
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  double a = std::fabs(x);
  std::string out;
  if (negative) out.push_back('-');
  if (a < 1e-4 || a > 18014398509481984.0 /* 2^54 */) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    appendExponent(out, exponent);
    return out;
  }
  auto n = static_cast<int>(digits.size());
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1), std::string::npos);
  }
  return out;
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

}  // namespace kestrow::toolkit
