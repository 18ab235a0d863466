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

// The fewest decimals that show every value to enough significant digits;
// none for a list without a readable fixed form.
std::optional<std::int64_t> fewestDecimals(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  for (double x : values)
    if (!std::isfinite(x) || std::fabs(x) >= 1e15) return std::nullopt;
  const int p = significantDigits(values);
  std::int64_t e = 0;
  for (double x : values) e = std::max(e, decimalsNeeded(x, p));
  if (e >= 11) return std::nullopt;
  return e;
}

double textValue(const std::string& t) {
  double v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

// x at `decimals`, rounded towards the side that keeps x's values inside.
std::string directed(double x, std::int64_t decimals, bool up) {
  std::string t = plain(x, decimals);
  const double v = textValue(t);
  const double step = std::pow(10.0, -static_cast<double>(decimals));
  if (up && v < x) t = plain(v + step, decimals);
  if (!up && v > x) t = plain(v - step, decimals);
  return t;
}

}  // namespace

std::optional<std::vector<std::string>> Symbology::classBounds(const std::vector<double>& breaks,
                                                               const std::vector<double>& values) {
  const auto fewest = fewestDecimals(breaks);
  if (!fewest) return std::nullopt;
  std::vector<double> sorted;
  sorted.reserve(values.size());
  for (double v : values) {
    if (!std::isnan(v)) sorted.push_back(v);
  }
  std::sort(sorted.begin(), sorted.end());
  // Some value between a break and its text would read as in the wrong class.
  // A value within rounding noise of a break (a quantile a few bits off the
  // value it interpolates, a mean that should be 0) is one no decimal text
  // tells apart: it does not hold the others back.
  double scale = 0;
  for (double b : breaks) scale = std::max(scale, std::fabs(b));
  const double noise = 1e-12 * scale;
  const auto misplaces = [&](std::size_t k, double shown) {
    const double b = breaks[k];
    if (k == 0) {
      const auto at = std::lower_bound(sorted.begin(), sorted.end(), shown);
      return at != sorted.end() && *at < b - noise;
    }
    const auto above = std::upper_bound(sorted.begin(), sorted.end(), b + noise);
    return above != sorted.end() && *above <= shown;
  };
  for (std::int64_t e = *fewest; e <= 10; ++e) {
    std::vector<std::string> texts;
    texts.reserve(breaks.size());
    bool told = true;
    for (std::size_t k = 0; k < breaks.size() && told; ++k) {
      texts.push_back(directed(breaks[k], e, k > 0));
      told = !misplaces(k, textValue(texts.back()));
    }
    if (told && neighboursDiffer(texts)) return texts;
  }
  return legendNumbers(breaks);
}

std::optional<Symbology::Bounds> Symbology::fixedBounds(const std::vector<double>& breaks, std::int64_t decimals) {
  if (breaks.empty()) return std::nullopt;
  for (double b : breaks)
    if (!std::isfinite(b)) return std::nullopt;
  for (std::int64_t e = std::clamp<std::int64_t>(decimals, 0, kMaxDecimals); e <= kMaxDecimals; ++e) {
    std::vector<std::string> texts;
    texts.reserve(breaks.size());
    for (std::size_t k = 0; k < breaks.size(); ++k) {
      if (k == 0) {
        texts.push_back(directed(breaks[k], e, false));
      } else if (k + 1 == breaks.size()) {
        texts.push_back(directed(breaks[k], e, true));
      } else {
        texts.push_back(plain(breaks[k], e));
      }
    }
    if (neighboursDiffer(texts)) return Bounds{std::move(texts), e};
  }
  return std::nullopt;
}

std::vector<std::optional<std::int64_t>> Symbology::placedClasses(const std::vector<double>& values,
                                                                  const std::vector<std::string>& bounds) {
  std::vector<double> b;
  b.reserve(bounds.size());
  for (const std::string& t : bounds) b.push_back(textValue(t));
  std::vector<std::optional<std::int64_t>> out(values.size());
  if (b.size() < 2) return out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (std::isnan(v) || v < b.front() || v > b.back()) continue;
    // The first bound at or above v closes v's class; b0 itself is in the first.
    const auto closing = std::lower_bound(b.begin() + 1, b.end(), v);
    out[i] = static_cast<std::int64_t>(closing - b.begin()) - 1;
  }
  return out;
}

std::optional<std::vector<std::string>> Symbology::legendNumbers(const std::vector<double>& values) {
  const auto fewest = fewestDecimals(values);
  if (!fewest) return std::nullopt;
  for (std::int64_t e = *fewest; e <= 10; ++e) {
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
