#include "stats/interval.h"

#include "core/error.h"
#include "stats/na.h"

namespace morvex::r {

std::vector<int32_t> bincode(std::span<const double> x, std::span<const double> breaks,
                             bool right, bool include_lowest) {
  const size_t nb = breaks.size();
  if (nb > 2147483647u) throw_error(MORVEX_E_INVALID_PARAMS, "Too many breaks.", "断点过多。");
  for (size_t i = 0; i + 1 < nb; ++i) {
    if (breaks[i] > breaks[i + 1]) {
      throw_error(MORVEX_E_INVALID_PARAMS, "'breaks' is not sorted.", "断点（breaks）未排序。");
    }
  }
  if (nb == 0) return std::vector<int32_t>(x.size(), kNaInteger);
  const double first = breaks[0];
  const double last = breaks[nb - 1];
  // Few ordered breaks, as every discretisation has: a value's code is one
  // plus the number of inner breaks it passes, counted a break at a time over
  // all values, which vectorises and has no branch to mispredict. The search
  // below finds the same code; a missing break makes the order partial, so it
  // keeps the search.
  constexpr size_t kCountedBreaks = 34;
  bool ordered = true;
  for (const double b : breaks) ordered = ordered && b == b;
  if (nb <= kCountedBreaks && ordered) {
    const size_t n = x.size();
    std::vector<int32_t> codes(n, 1);
    int32_t* c = codes.data();
    const double* v = x.data();
    for (size_t k = 1; k + 1 < nb; ++k) {
      const double b = breaks[k];
      if (right) {
        for (size_t i = 0; i < n; ++i) c[i] += v[i] > b ? 1 : 0;
      } else {
        for (size_t i = 0; i < n; ++i) c[i] += v[i] >= b ? 1 : 0;
      }
    }
    const double closed_end = right ? first : last;
    for (size_t i = 0; i < n; ++i) {
      const bool inside = v[i] >= first && v[i] <= last && (include_lowest || v[i] != closed_end);
      c[i] = inside ? c[i] : kNaInteger;
    }
    return codes;
  }
  std::vector<int32_t> codes(x.size(), kNaInteger);
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = x[i];
    if (v != v || v < first || v > last) continue;
    if (v == (right ? first : last) && !include_lowest) continue;
    size_t lo = 0;
    size_t hi = nb - 1;
    while (hi - lo >= 2) {
      const size_t mid = (lo + hi) / 2;
      if (v > breaks[mid] || (!right && v == breaks[mid])) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    codes[i] = static_cast<int32_t>(lo + 1);
  }
  return codes;
}

std::vector<int32_t> find_interval(std::span<const double> x, std::span<const double> vec,
                                   bool rightmost_closed, bool all_inside, bool left_open) {
  const size_t n = vec.size();
  if (n > 2147483647u) {
    throw_error(MORVEX_E_INVALID_PARAMS, "findInterval(): 'vec' too long.",
                "findInterval()：vec 过长。");
  }
  for (size_t i = 0; i < n; ++i) {
    if (vec[i] != vec[i] || (i > 0 && vec[i] < vec[i - 1])) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "findInterval(): 'vec' must be sorted non-decreasingly and not contain NAs.",
                  "findInterval()：vec 必须非降序排列且不含缺失值。");
    }
  }
  std::vector<int32_t> out(x.size());
  // Elements of vec before which the value lies: not greater than it, or
  // smaller than it when left_open.
  auto below = [&](size_t k, double v) { return left_open ? vec[k] < v : vec[k] <= v; };
  size_t hint = 0;  // the previous value's count, where the search starts
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = x[i];
    if (v != v) {
      out[i] = kNaInteger;
      hint = 0;
      continue;
    }
    if (n == 0) {
      out[i] = 0;
      continue;
    }
    // Gallop from the previous count until this count is bracketed in
    // [lo, hi] (below holds for every element before lo and fails at hi, or
    // hi is n), then bisect.
    size_t lo = 0;
    size_t hi = n;
    size_t step = 1;
    if (hint > 0 && !below(hint - 1, v)) {
      hi = hint - 1;
      for (;;) {
        if (step > hi) {
          lo = 0;
          break;
        }
        const size_t probe = hi - step;
        if (below(probe, v)) {
          lo = probe + 1;
          break;
        }
        hi = probe;
        step *= 2;
      }
    } else {
      lo = hint;
      for (;;) {
        const size_t probe = lo + step - 1;
        if (probe >= n) {
          hi = n;
          break;
        }
        if (!below(probe, v)) {
          hi = probe;
          break;
        }
        lo = probe + 1;
        step *= 2;
      }
    }
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (below(mid, v)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const size_t count = lo;
    hint = count;
    int32_t r;
    if (count == 0) {
      r = all_inside || (rightmost_closed && v == vec[0]) ? 1 : 0;
    } else if (count == n) {
      r = all_inside || (rightmost_closed && v == vec[n - 1]) ? static_cast<int32_t>(n - 1)
                                                              : static_cast<int32_t>(n);
    } else {
      r = static_cast<int32_t>(count);
    }
    out[i] = r;
  }
  return out;
}

}  // namespace morvex::r
