/*
 * Builds evenly spaced doubles between two ends in two variants that share their argument checks
 * and differ in rounding. Both return early for lengths 0, 1 and 2, which keeps the divisor d at 2
 * or more afterwards. Each interior element is computed from its index, not from its neighbour, so
 * rounding errors do not build up, and a scaled formula takes over when to - from overflows.
 */
#include "stats/seq.h"

#include <cmath>
#include <new>
#include <vector>

#include "core/error.h"

namespace morvex::r {
namespace {

void check_ends(double from, double to) {
  if (!std::isfinite(from)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "seq(): 'from' must be a finite number.",
                "seq()：from 必须是有限数。");
  }
  if (!std::isfinite(to)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "seq(): 'to' must be a finite number.",
                "seq()：to 必须是有限数。");
  }
}

[[noreturn]] void bad_length() {
  throw_error(MORVEX_E_INVALID_PARAMS, "seq(): 'length.out' must be a non-negative number.",
              "seq()：length.out 必须是非负数。");
}

}  // namespace

std::vector<double> seq(double from, double to, double length_out) {
  check_ends(from, to);
  const double count = std::ceil(length_out);
  // NaN fails the comparison and is refused here; 2.1 has already been rounded up to 3.
  if (!(count >= 0) || std::isinf(count)) bad_length();
  // A count no array can hold is a failed allocation, checked before it is cast.
  if (count > static_cast<double>(std::vector<double>().max_size())) throw std::bad_alloc();
  const auto n = static_cast<int64_t>(count);
  if (n == 0) return {};
  if (n == 1) return {from};
  if (n == 2) return {from, to};
  // Filled with from, which sets the first element and is already the answer when both ends are
  // equal.
  std::vector<double> out(static_cast<size_t>(n), from);
  if (from == to) return out;
  const double d = static_cast<double>(n - 1);
  if (std::isfinite(to - from)) {
    const double by = (to - from) / d;
    for (int64_t i = 1; i < n - 1; ++i) {
      const double step = static_cast<double>(i) * by;
      out[static_cast<size_t>(i)] = from + step;
    }
    out[static_cast<size_t>(n - 1)] = to;
  } else {
    // The span overflows; a quarter of it does not.
    const double f = from * 0.25;
    const double by = (to * 0.25 - f) / d;
    out[0] = f * 4;
    for (int64_t i = 1; i < n - 1; ++i) {
      const double step = static_cast<double>(i) * by;
      out[static_cast<size_t>(i)] = (f + step) * 4;
    }
    out[static_cast<size_t>(n - 1)] = (to * 0.25) * 4;
  }
  return out;
}

std::vector<double> seq_int(double from, double to, int64_t count) {
  // A count of 0 returns before the ends are checked, so non-finite ends pass here, while seq
  // refuses them.
  if (count < 0) bad_length();
  if (count == 0) return {};
  check_ends(from, to);
  if (count == 1) return {from};
  if (count == 2) return {from, to};
  std::vector<double> out(static_cast<size_t>(count));
  const double d = static_cast<double>(count - 1);
  out[0] = from;
  if (std::isfinite(to - from)) {
    const double by = (to - from) / d;
    for (int64_t i = 1; i < count - 1; ++i) {
      out[static_cast<size_t>(i)] = std::fma(static_cast<double>(i), by, from);
    }
  } else {
    // d is at least 2, so each quotient is at most half the largest double and their difference
    // stays finite.
    const double by = to / d - from / d;
    for (int64_t i = 1; i < count - 1; ++i) {
      out[static_cast<size_t>(i)] = 4 * std::fma(static_cast<double>(i), by * 0.25, from * 0.25);
    }
  }
  out[static_cast<size_t>(count - 1)] = to;
  return out;
}

}  // namespace morvex::r
