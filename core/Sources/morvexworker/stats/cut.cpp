/*
 * Sorts numbers into intervals and names those intervals. Both cut overloads end in cut_code,
 * which needs ascending breaks: a count gets them from cut_breaks, a vector of breaks from
 * sorting. cut_code then rejects equal neighbours, builds the labels and has bincode assign the
 * codes. Invalid arguments leave through throw_error, and no state outlives a call.
 */
#include "stats/cut.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/error.h"
#include "stats/interval.h"
#include "stats/na.h"
#include "stats/order.h"
#include "stats/seq.h"

namespace morvex::r {
namespace {

// printf "%*.*g" with width 1 and precision dig, in the C locale.
std::string general_text(double v, int32_t dig) {
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, dig);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buf, r.ptr);
}

std::string non_finite_text(double v) {
  if (v != v) return is_na(v) ? "NA" : "NaN";
  return v > 0 ? "Inf" : "-Inf";
}

// The break texts at the first precision from dig_lab on that tells adjacent
// breaks apart; empty when none up to 12 digits (or dig_lab) does.
std::vector<std::string> break_texts(const std::vector<double>& breaks, int32_t dig_lab) {
  const size_t nb = breaks.size();
  size_t widest = 0;
  for (double b : breaks) {
    if (!std::isfinite(b)) widest = std::max(widest, non_finite_text(b).size());
  }
  std::vector<std::string> texts(nb);
  // A dig_lab above 12 still gets one attempt, at exactly that precision.
  const int32_t last = std::max(12, dig_lab);
  for (int32_t dig = dig_lab; dig <= last; ++dig) {
    for (size_t i = 0; i < nb; ++i) {
      // Adding 0 prints -0 as 0.
      const double b = breaks[i] + 0.0;
      if (std::isfinite(b)) {
        texts[i] = general_text(b, dig);
      } else {
        const std::string t = non_finite_text(b);
        // Only non-finite texts are padded, to the widest of them: with -Inf and Inf present, Inf
        // becomes " Inf".
        texts[i] = std::string(widest - t.size(), ' ') + t;
      }
    }
    bool distinct = true;
    // Comparing neighbours is enough for ascending breaks. 1 and 1.0001 both print as 1 with 3
    // digits and first differ with 5.
    for (size_t i = 0; i + 1 < nb; ++i) distinct = distinct && texts[i] != texts[i + 1];
    if (nb < 2 || distinct) return texts;
  }
  return {};
}

}  // namespace

std::vector<double> cut_breaks(std::span<const double> x, double intervals) {
  // Breaks number at most 2^31 - 1 (interval codes are 32-bit); more intervals,
  // an infinite count among them, are as invalid as too few.
  if (!(intervals >= 2) || !(intervals + 1 < 2147483648.0)) {
    // NaN lands here too, because both tests are negated comparisons.
    throw_error(MORVEX_E_INVALID_PARAMS, "cut(): invalid number of intervals.",
                "cut()：区间个数无效。");
  }
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (double v : x) {
    if (is_missing(v)) continue;
    if (!any) {
      lo = hi = v;
      any = true;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (!any) {
    throw_error(MORVEX_E_INVALID_INPUT, "cut(): no non-missing values to compute breaks from.",
                "cut()：没有非缺失值，无法计算断点。");
  }
  // The cast truncates: 3.7 intervals means 4.7 breaks, hence 4 breaks and 3 intervals.
  const auto nb = static_cast<int64_t>(intervals + 1);
  const double dx = hi - lo;
  if (dx != 0) {
    std::vector<double> breaks = seq_int(lo, hi, nb);
    // The ends move only after the steps are laid out, so interior breaks still divide the true
    // range. Without the shift the minimum would sit on an open end when right is true.
    breaks.front() = lo - dx / 1000;
    breaks.back() = hi + dx / 1000;
    return breaks;
  }
  // Constant data has no range to divide, so its magnitude sets the width: all 5 with two
  // intervals gives 4.995, 5, 5.005.
  const double e = lo != 0 ? std::fabs(lo) / 1000 : 0.001;
  return seq_int(lo - e, hi + e, nb);
}

std::vector<double> cut_breaks(std::span<const double> x, int32_t intervals) {
  return cut_breaks(x, static_cast<double>(intervals));
}

CutResult cut(std::span<const double> x, std::span<const double> breaks, bool right,
              bool include_lowest, int32_t dig_lab) {
  // The size is tested before missing breaks are dropped, so {3, NA} is a single break at 3 and
  // not a count.
  std::vector<double> b = breaks.size() == 1 ? cut_breaks(x, breaks[0])
                                             : sort(breaks, false, NaLast::remove);
  return cut_code(x, std::move(b), right, include_lowest, dig_lab);
}

CutResult cut(std::span<const double> x, int32_t intervals, bool right, bool include_lowest,
              int32_t dig_lab) {
  return cut_code(x, cut_breaks(x, intervals), right, include_lowest, dig_lab);
}

void check_unique_breaks(std::span<const double> breaks) {
  for (size_t i = 0; i + 1 < breaks.size(); ++i) {
    if (breaks[i] == breaks[i + 1]) {
      throw_error(MORVEX_E_INVALID_PARAMS, "cut(): 'breaks' are not unique.",
                  "cut()：断点（breaks）有重复。");
    }
  }
}

CutResult cut_code(std::span<const double> x, std::vector<double> breaks, bool right,
                   bool include_lowest, int32_t dig_lab) {
  check_unique_breaks(breaks);
  CutResult out;
  const size_t nb = breaks.size();
  const std::vector<std::string> texts = break_texts(breaks, dig_lab);
  for (size_t j = 1; j < nb; ++j) {
    if (texts.empty()) {
      out.labels.push_back("Range_" + std::to_string(j));
    } else {
      out.labels.push_back((right ? "(" : "[") + texts[j - 1] + "," + texts[j] + (right ? "]" : ")"));
    }
  }
  // Closes the outermost bracket on the side that is otherwise open. Range_ labels have no
  // brackets to change, and fewer than two breaks leave no label to touch.
  if (include_lowest && nb >= 2 && !texts.empty()) {
    if (right) {
      out.labels.front().front() = '[';
    } else {
      out.labels.back().back() = ']';
    }
  }
  // Must come before the move below, which gives the breaks away.
  out.codes = bincode(x, breaks, right, include_lowest);
  out.breaks = std::move(breaks);
  return out;
}

}  // namespace morvex::r
