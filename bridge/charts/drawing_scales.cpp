// Axis scales, ticks, tick labels and texts cut to their room.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "charts/chart_stats.h"
#include "charts/distinct_cut.h"
#include "charts/drawing.h"
#include "toolkit/number_shown.h"
#include "toolkit/num.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {

namespace {

using toolkit::Num;
constexpr double biggest = std::numeric_limits<double>::max();

// The mantissa with d decimals and an exponent of at least two digits, as
// printf's "%.de" writes it; to_chars does not look at the host locale.
std::string scientific(double v, int d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, d);
  return std::string(buf, r.ptr);
}

std::optional<double> readBack(const std::string& s) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Scale Drawing::linearScale(std::span<const double> values, const std::optional<Axis>& axis, bool zero, bool pad) {
  const bool log = axis && axis->scale == Axis::Scale::log10;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v) || (log && !(v > 0))) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    any = true;
  }
  // A logarithmic axis cannot hold zero: the request is ignored there.
  const bool addZero = !log && (zero || (axis && axis->zero == true));
  if (addZero) {
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    any = true;
  }
  if (!any) {
    lo = log ? 1 : 0;
    hi = log ? 10 : 1;
  }
  if (log) {
    lo = std::log10(lo);
    hi = std::log10(hi);
  }
  if (lo == hi) {
    lo = lo == 0 ? lo - 1 : lo - 0.1 * std::fabs(lo);
    hi = hi == 0 ? hi + 1 : hi + 0.1 * std::fabs(hi);
  }
  if (pad) {
    double p = 0.04 * (hi - lo);
    if (!std::isfinite(p)) p = 0.08 * (0.5 * hi - 0.5 * lo);
    if (!(zero && !log && lo == 0)) lo = std::max(lo - p, -biggest);
    hi = std::min(hi + p, biggest);
  }
  if (log) {
    lo = std::pow(10.0, lo);
    hi = std::pow(10.0, hi);
  }
  // The unpadded ends can still step past the largest double (lo = hi near it).
  lo = std::clamp(lo, -biggest, biggest);
  hi = std::clamp(hi, -biggest, biggest);
  if (axis) {
    // Limits not above zero cannot be shown on a logarithmic axis.
    if (axis->min && (!log || *axis->min > 0)) lo = *axis->min;
    if (axis->max && (!log || *axis->max > 0)) hi = *axis->max;
  }
  return Scale::linear(lo, hi, log);
}

std::vector<Drawing::Tick> Drawing::ticks(const Scale& scale, const std::optional<Axis>& axis) {
  const auto* s = scale.asLinear();
  if (!s) return {};
  const double lo = s->lo, hi = s->hi;
  double eps = (hi - lo) * 1e-9;
  if (!std::isfinite(eps)) eps = (0.5 * hi - 0.5 * lo) * 2e-9;
  const auto onAxis = [&](double v) { return lo - eps <= v && v <= hi + eps; };
  std::vector<double> values;
  std::vector<std::string> labels;

  if (axis && axis->breaks) {
    const auto& breaks = *axis->breaks;
    const std::vector<std::string>* given = axis->labels ? &*axis->labels : nullptr;
    // Breaks beyond the given labels (an axis built in code) take computed labels.
    std::vector<std::size_t> unlabelled;
    for (std::size_t i = 0; i < breaks.size(); ++i) {
      if (!onAxis(breaks[i])) continue;
      values.push_back(breaks[i]);
      if (given && i < given->size()) {
        labels.push_back(numberShown((*given)[i]));
      } else {
        labels.emplace_back();
        unlabelled.push_back(labels.size() - 1);
      }
    }
    std::vector<double> rest;
    for (std::size_t j : unlabelled) rest.push_back(values[j]);
    const auto restLabels = tickLabels(rest);
    for (std::size_t j = 0; j < unlabelled.size(); ++j) labels[unlabelled[j]] = restLabels[j];
  } else if (s->log) {
    if (!(lo > 0) || !(hi > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return {};
    const auto a = static_cast<std::int64_t>(std::ceil(std::log10(lo) - 1e-9));
    const auto b = static_cast<std::int64_t>(std::floor(std::log10(hi) + 1e-9));
    if (b < a) {
      values = {lo, hi};
    } else {
      for (std::int64_t k = a; k <= b; ++k) values.push_back(Num::significant(std::pow(10.0, static_cast<double>(k)), 15));
    }
    for (double v : values) labels.push_back(Num::minusSign(Num::short_(v)));
  } else if (std::isfinite(hi - lo)) {
    for (double v : ChartStats::pretty(lo, hi, 5)) {
      if (onAxis(v)) values.push_back(v);
    }
    // A count has no half: where the round steps fall below one, every
    // whole number on the axis is a tick, and none below nought.
    if (axis && axis->counts == true) {
      if (std::any_of(values.begin(), values.end(), [](double v) { return v != std::floor(v); })) {
        values.clear();
        for (double v = std::ceil(lo); v <= hi + eps; ++v) values.push_back(v);
      }
      std::erase_if(values, [](double v) { return v < 0; });
    }
    labels = tickLabels(values);
  } else {
    // A span past the largest double: pretty falls back on evenly cut values
    // there, none of them round. The ticks of half the range, doubled, are
    // round and stay finite where they lie on the axis.
    for (double v : ChartStats::pretty(0.5 * lo, 0.5 * hi, 5)) {
      if (std::isfinite(2 * v) && onAxis(2 * v)) values.push_back(2 * v);
    }
    labels = tickLabels(values);
  }
  std::vector<Tick> out;
  const std::size_t n = std::min(values.size(), labels.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({values[i], std::move(labels[i])});
  return out;
}

std::vector<std::string> Drawing::tickLabels(std::span<const double> values) {
  std::vector<std::string> shorts;
  shorts.reserve(values.size());
  bool exponent = false;
  std::size_t d = 0;
  for (double v : values) {
    shorts.push_back(Num::short_(Num::significant(v, 10)));
    const std::string& s = shorts.back();
    if (s.find('e') != std::string::npos) exponent = true;
    if (const auto dot = s.find('.'); dot != std::string::npos) d = std::max(d, s.size() - dot - 1);
  }
  std::vector<std::string> plain;
  if (exponent) {
    plain = shorts;
  } else {
    for (double v : values) plain.push_back(Num::fixed(v, static_cast<std::int64_t>(d), false));
  }
  std::vector<std::string> sci;
  for (int digits = 0; digits <= 6; ++digits) {
    sci.clear();
    bool exact = true;
    for (double v : values) {
      sci.push_back(scientific(v, digits));
      const auto back = readBack(sci.back());
      exact = exact && back && *back == Num::significant(v, 7);
    }
    if (exact) break;
  }
  const auto longest = [](const std::vector<std::string>& labels) {
    std::size_t m = 0;
    for (const auto& l : labels) m = std::max(m, toolkit::characterCount(l));
    return m;
  };
  std::vector<std::string> chosen = longest(sci) < longest(plain) ? std::move(sci) : std::move(plain);
  for (auto& l : chosen) l = Num::minusSign(std::move(l));
  return chosen;
}

std::string Drawing::numberShown(std::string text) {
  return toolkit::numberShown(std::move(text));
}

std::string Drawing::shortened(std::string_view text, double room, double size) {
  if (toolkit::characterCount(text) <= 20 || TextMetrics::reach(text, size) <= room) return std::string(text);
  return endCut(text, room, [size](std::string_view t) { return TextMetrics::reach(t, size); });
}

}  // namespace kestrow::charts
