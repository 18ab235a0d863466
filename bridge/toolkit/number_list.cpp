/*
 * Turns typed text into a list of doubles and back. parse cuts the text into items at separators,
 * reads each as a number or hands its three parts to seq, and throws at the first bad item. format
 * goes the other way by guessing a range and keeping it only if seq reproduces the values exactly,
 * so a change to seq's arithmetic also changes which lists are written as ranges.
 */
#include "toolkit/number_list.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>

#include "toolkit/num.h"
#include "toolkit/unicode.h"

namespace kestrow::toolkit {
namespace {

locale_t cLocale() {
  // Made once at first use and kept until the process ends, so it is not passed to freelocale.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

std::optional<double> readNumber(std::string_view part) {
  std::size_t b = 0, e = part.size();
  while (b < e && (part[b] == ' ' || part[b] == '\t')) ++b;
  while (e > b && (part[e - 1] == ' ' || part[e - 1] == '\t')) --e;
  std::string s(part.substr(b, e - b));
  if (s.empty()) return std::nullopt;
  // strtod also accepts "inf", "nan" and hexadecimal; letting through only these characters shuts
  // them out.
  if (s.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
  // strtod under the C locale: a comma-decimal host locale must not matter.
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(s.c_str(), &end, cLocale());
  // strtod stops at the first character it cannot use, so "1-2" would read as 1 without this
  // check.
  if (end != s.c_str() + s.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

[[noreturn]] void fail(std::int64_t position, const char* key, const TextArguments& args = {}) {
  throw NumberList::ParseError(position, L(key, args));
}

}  // namespace

std::vector<double> NumberList::seq(double from, double to, double by) {
  const double span = to - from;
  const double n = span / by;
  // Infinite or NaN, as from a zero step. Only 0/0 with equal ends is a valid list, of one value.
  if (!std::isfinite(n)) {
    if (by == 0 && span == 0) return {from};
    fail(0, "toolkitcore.numberlist.invalid_step_to_from_by.fe0ab8");
  }
  if (n < 0) fail(0, "toolkitcore.numberlist.the_step_has_the_wrong.d7a3be");
  if (n > static_cast<double>(maxCount)) {
    fail(0, "toolkitcore.numberlist.the_step_is_too_small.a257d0", {{"maxCount", std::to_string(maxCount)}});
  }
  if (span == 0) return {from};
  if (std::fabs(span) / std::max(std::fabs(from), std::fabs(to)) < 2.220446049250313e-14) return {from};
  // The slack saves a last value lost to rounding: 0.3 / 0.1 is 2.9999999999999996, which would
  // floor to 2 and drop 0.3.
  auto count = static_cast<std::int64_t>(std::floor(n + 1e-10)) + 1;
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    double v = from + by * static_cast<double>(i);
    // The slack can also overshoot: 0.1 * 3 is 0.30000000000000004 and is set back to 0.3.
    if (by > 0 && v > to) v = to;
    if (by < 0 && v <= to) v = to;
    out.push_back(v);
  }
  return out;
}

std::vector<double> NumberList::parse(std::string_view text) {
  std::vector<double> out;
  auto chars = graphemeClusters(text);
  auto isSeparator = [](std::string_view c) { return c == "," || c == ";" || isWhitespaceCharacter(c); };
  std::size_t i = 0;
  while (i < chars.size()) {
    if (isSeparator(chars[i])) {
      ++i;
      continue;
    }
    const auto position = static_cast<std::int64_t>(i);
    std::string item;
    while (i < chars.size() && !isSeparator(chars[i])) item.append(chars[i++]);
    std::vector<std::string_view> parts;
    std::string_view rest(item);
    for (;;) {
      std::size_t colon = rest.find(':');
      parts.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (parts.size() == 1) {
      auto v = readNumber(parts[0]);
      if (!v) fail(position, "toolkitcore.numberlist.is_not_a_number.6a57ac", {{"item", item}});
      out.push_back(*v);
    } else if (parts.size() == 3) {
      auto a = readNumber(parts[0]), b = readNumber(parts[1]), s = readNumber(parts[2]);
      if (!a || !b || !s) fail(position, "toolkitcore.numberlist.must_be_from_to_by.9931c5", {{"item", item}});
      try {
        auto values = seq(*a, *b, *s);
        out.insert(out.end(), values.begin(), values.end());
      } catch (const ParseError& e) {
        // seq knows nothing of the text and reports position 0, so the item's own is substituted.
        throw ParseError(position, e.message());
      }
    } else {
      fail(position, "toolkitcore.numberlist.must_be_a_number_or.4be934", {{"item", item}});
    }
    if (static_cast<std::int64_t>(out.size()) > maxCount) {
      fail(position, "toolkitcore.numberlist.more_than_numbers.a07c1a", {{"maxCount", std::to_string(maxCount)}});
    }
  }
  return out;
}

std::string NumberList::format(const std::vector<double>& values) {
  if (values.size() >= 3) {
    // Subtracting neighbours leaves noise in the last digits; 12 significant digits recover the
    // step as it was probably typed. If that guess is wrong, the comparison with seq fails and the
    // values are listed.
    double step = Num::significant(values[1] - values[0], 12);
    if (step != 0) {
      try {
        if (seq(values.front(), values.back(), step) == values) {
          return Num::short_(values.front()) + ":" + Num::short_(values.back()) + ":" + Num::short_(step);
        }
      } catch (const ParseError&) {
      }
    }
  }
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += Num::short_(values[i]);
  }
  return out;
}

}  // namespace kestrow::toolkit
