// Legend numbers are printed through std::to_chars, which follows printf's
// "%.Nf" and "%.Ng" rules without reading the locale a host may have set.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "data/symbology.h"

namespace kestrow::data {
namespace {

constexpr std::int64_t kMaxDecimals = 15;

std::string print(double x, std::chars_format format, int precision) {
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, format, precision);
  return std::string(buf, r.ptr);
}

std::string fixedText(double x, std::int64_t decimals) {
  return print(x, std::chars_format::fixed, static_cast<int>(std::clamp<std::int64_t>(decimals, 0, kMaxDecimals)));
}

// A negative number that rounds to zero shows as zero, never as "-0.00".
std::string plain(double x, std::int64_t decimals) {
  std::string t = fixedText(x, decimals);
  if (!t.empty() && t.front() == '-' &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return c == '0' || c == '.'; }))
    t.erase(0, 1);
  return t;
}

bool neighboursDiffer(const std::vector<std::string>& texts) {
  return std::adjacent_find(texts.begin(), texts.end()) == texts.end();
}

int significantDigits(const std::vector<double>& values) {
  if (values.size() == 1) return 3;
  for (int p = 3; p <= 11; ++p) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (double x : values) texts.push_back(print(x, std::chars_format::general, p));
    if (neighboursDiffer(texts)) return p;
  }
  return 12;
}

std::int64_t decimalsNeeded(double x, int p) {
  if (x == 0) return 0;
  const std::int64_t d = p - 1 - static_cast<std::int64_t>(std::floor(std::log10(std::fabs(x))));
  if (d <= 0) return 0;
  const std::string t = plain(x, d);
  const auto point = t.find('.');
  if (point == std::string::npos) return 0;
  std::string digits = t.substr(point + 1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return static_cast<std::int64_t>(digits.size());
}

}  // namespace

std::optional<std::vector<std::string>> Symbology::legendNumbers(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  for (double x : values)
    if (!std::isfinite(x) || std::fabs(x) >= 1e15) return std::nullopt;
  const int p = significantDigits(values);
  std::int64_t e = 0;
  for (double x : values) e = std::max(e, decimalsNeeded(x, p));
  if (e >= 11) return std::nullopt;
  for (; e <= 10; ++e) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (double x : values) texts.push_back(plain(x, e));
    if (neighboursDiffer(texts)) return texts;
  }
  return std::nullopt;
}

std::string Symbology::fmt(double x, std::optional<std::int64_t> decimals) {
  if (!decimals) return print(x, std::chars_format::general, 4);
  return fixedText(x, *decimals);
}

}  // namespace kestrow::data
