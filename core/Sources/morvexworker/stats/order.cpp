/*
 * Orders, sorts, ranks and partially sorts numeric arrays, placing missing values where the caller
 * asks. A full sort maps each value to an unsigned 64-bit key that already encodes direction and
 * missing-value placement, then runs one stable sort over keys paired with a payload, which is a
 * position for ordering and the value itself for sorting. Ordering by several keys repeats that
 * sort once per key, and ranking works from the positions that ordering returns. Partial sorting
 * takes a separate path that compares doubles in place and settles just the requested positions.
 */
#include "stats/order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "core/error.h"
#include "stats/na.h"
#include "stats/sort_keys.h"

namespace morvex::r {
namespace {

// The largest 1-based position equals the length, so this limit keeps every cast to int32_t in
// range.
constexpr uint64_t kMaxElements = UINT64_C(2147483647);

void check_length(size_t n) {
  if (n > kMaxElements) {
    throw_error(MORVEX_E_INVALID_INPUT, "Vector too long (2^31 elements or more).",
                "向量过长（不少于 2^31 个元素）。");
  }
}

template <class T>
bool missing(T v) {
  if constexpr (std::is_same_v<T, double>) {
    return v != v;
  } else {
    return v == kNaInteger;
  }
}

// Key of one value under the comparison rule: numbers ascending (descending
// when decreasing), missing values at the end that na_last asks for.
template <class T>
uint64_t order_key(T v, NaLast na_last, bool decreasing) {
  // Missing values are handled before the complement below, so decreasing never moves them to the
  // other end. NaLast::keep shares the last-place key.
  if (missing(v)) return na_last == NaLast::first ? kMissingFirstKey : kMissingLastKey;
  const uint64_t k = number_key(v);
  // Complementing the key reverses the order of values while equal values still have equal keys,
  // so ties stay in input order; reversing a finished ascending sort would flip them.
  return decreasing ? ~k : k;
}

constexpr int kDigitBits = 11;
constexpr size_t kBuckets = size_t{1} << kDigitBits;
// Rounded up: 74 / 11 gives 6 digits, the last holding the 9 bits left above bit 55.
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;

// One key with what it sorts (a position or the value itself), moved together
// by each radix pass.
template <class Payload>
struct __attribute__((packed)) Keyed {
  uint64_t key;
  Payload payload;
};

// Stable sort by key: least significant digit first, every pass stable, so
// ties keep their input order; a digit shared by every key is skipped.
template <class Payload>
void radix_sort(std::vector<Keyed<Payload>>& items) {
  const size_t n = items.size();
  if (n < 2) return;
  if (n < 512) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Keyed<Payload>& a, const Keyed<Payload>& b) { return a.key < b.key; });
    return;
  }
  // One scan can fill the histograms of all digits, because a pass reorders the items without
  // changing how often a digit value occurs.
  std::vector<std::array<size_t, kBuckets>> counts(kDigits);
  for (auto& c : counts) c.fill(0);
  for (const auto& item : items) {
    for (int d = 0; d < kDigits; ++d) ++counts[static_cast<size_t>(d)][(item.key >> (d * kDigitBits)) & (kBuckets - 1)];
  }
  std::vector<Keyed<Payload>> to(n);
  for (int d = 0; d < kDigits; ++d) {
    auto& c = counts[static_cast<size_t>(d)];
    if (c[(items[0].key >> (d * kDigitBits)) & (kBuckets - 1)] == n) continue;
    // Counts become the first output index of each bucket: 2, 0, 3 turn into 0, 2, 2. The scatter
    // loop then advances each index as it places items in input order, which is what makes the
    // pass stable.
    size_t start = 0;
    for (auto& slot : c) {
      const size_t count = slot;
      slot = start;
      start += count;
    }
    for (const auto& item : items) to[c[(item.key >> (d * kDigitBits)) & (kBuckets - 1)]++] = item;
    items.swap(to);
  }
}

template <class T, class Payload, class MakePayload>
std::vector<Keyed<Payload>> keyed_items(std::span<const T> x, NaLast na_last, bool decreasing,
                                        MakePayload make) {
  check_length(x.size());
  std::vector<Keyed<Payload>> items;
  items.reserve(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const T v = x[i];
    if (na_last == NaLast::remove && missing(v)) continue;
    // The index passed to make is that of the unfiltered input, so positions stay valid when
    // missing values are dropped.
    items.push_back({order_key(v, na_last, decreasing), make(i, v)});
  }
  radix_sort(items);
  return items;
}

template <class T>
std::vector<int32_t> order_one(std::span<const T> x, NaLast na_last, bool decreasing) {
  const auto items = keyed_items<T, int32_t>(x, na_last, decreasing,
                                             [](size_t i, T) { return static_cast<int32_t>(i + 1); });
  std::vector<int32_t> out(items.size());
  for (size_t i = 0; i < items.size(); ++i) out[i] = items[i].payload;
  return out;
}

// Select the middle of [lo, hi] and recurse on each side with its positions.
void select_range(double* x, int64_t lo, int64_t hi, const int64_t* p, size_t k) {
  if (k == 0 || hi - lo < 1) return;
  const size_t t = k / 2;
  const int64_t z = p[t];
  std::nth_element(x + lo, x + z, x + hi + 1);
  select_range(x, lo, z - 1, p, t);
  select_range(x, z + 1, hi, p + t + 1, k - t - 1);
}

// R's partial sorting, on the range lo..hi with ascending 1-based positions.
bool before(double a, double b) { return a == a && (b != b || a < b); }

void select_r(double* x, int64_t lo, int64_t hi, int64_t s) {
  int64_t left = lo;
  int64_t right = hi;
  while (left < right) {
    // The pivot is copied because the swaps may move x[s]. Both scans stop at values equal to it,
    // which keeps them inside the range.
    const double v = x[s];
    int64_t i = left;
    int64_t j = right;
    while (i <= j) {
      while (before(x[i], v)) ++i;
      while (before(v, x[j])) --j;
      if (i <= j) {
        std::swap(x[i], x[j]);
        ++i;
        --j;
      }
    }
    // The target stays in the part that contains s. When j < s < i both bounds move and cross,
    // which ends the loop with x[s] in place.
    if (j < s) left = i;
    if (s < i) right = j;
  }
}

void partition_r(double* x, int64_t lo, int64_t hi, const int64_t* p, size_t k) {
  if (k < 1 || hi - lo < 1) return;
  if (k == 1) {
    select_r(x, lo, hi, p[0] - 1);
    return;
  }
  const int64_t mid = (lo + hi) / 2;
  size_t t = 0;
  // Picks the last position at or below the middle, or the first if there is none. With lo = 0, hi
  // = 9 and positions 2, 5, 9, mid is 4 and 5 is chosen, leaving 2 for the lower side and 9 for
  // the upper.
  for (size_t i = 0; i < k; ++i) {
    if (p[i] - 1 <= mid) t = i;
  }
  const int64_t z = p[t] - 1;
  select_r(x, lo, hi, z);
  partition_r(x, lo, z - 1, p, t);
  partition_r(x, z + 1, hi, p + t + 1, k - t - 1);
}

}  // namespace

// Reorders both vectors in step; keys needs an entry for each element of idx. Ties keep their
// incoming order, which order_multi depends on.
void stable_sort_by_key(std::vector<uint64_t>& keys, std::vector<int32_t>& idx) {
  std::vector<Keyed<int32_t>> items(idx.size());
  for (size_t i = 0; i < idx.size(); ++i) items[i] = {keys[i], idx[i]};
  radix_sort(items);
  for (size_t i = 0; i < idx.size(); ++i) {
    keys[i] = items[i].key;
    idx[i] = items[i].payload;
  }
}

std::vector<int32_t> order(std::span<const double> x, NaLast na_last, bool decreasing) {
  return order_one(x, na_last, decreasing);
}

std::vector<int32_t> order(std::span<const int32_t> x, NaLast na_last, bool decreasing) {
  return order_one(x, na_last, decreasing);
}

std::vector<int32_t> order_multi(std::span<const std::span<const double>> keys, NaLast na_last,
                                 bool decreasing) {
  if (keys.empty()) return {};
  const size_t n = keys[0].size();
  for (const auto& key : keys) {
    if (key.size() != n) {
      throw_error(MORVEX_E_INVALID_INPUT, "order(): argument lengths differ.",
                  "order()：参数长度不同。");
    }
  }
  check_length(n);
  std::vector<int32_t> idx;
  idx.reserve(n);
  // idx holds 0-based rows until the final increment. With NaLast::remove, a row missing in any
  // key is dropped.
  for (size_t i = 0; i < n; ++i) {
    bool any_missing = false;
    if (na_last == NaLast::remove) {
      for (const auto& key : keys) any_missing = any_missing || missing(key[i]);
    }
    if (!any_missing) idx.push_back(static_cast<int32_t>(i));
  }
  // Stable sorts by the least significant key first give the order over all keys.
  std::vector<uint64_t> sort_keys(idx.size());
  // Keys are gathered again through idx in each round, since the previous round moved the rows.
  // For keys {2, 1, 2} and {5, 9, 4}, the second key gives rows 2, 0, 1, then the first gives 1,
  // 2, 0, returned as 2, 3, 1.
  for (size_t k = keys.size(); k-- > 0;) {
    for (size_t i = 0; i < idx.size(); ++i) {
      sort_keys[i] = order_key(keys[k][static_cast<size_t>(idx[i])], na_last, decreasing);
    }
    stable_sort_by_key(sort_keys, idx);
  }
  for (auto& i : idx) ++i;
  return idx;
}

std::vector<double> sort(std::span<const double> x, bool decreasing, NaLast na_last) {
  if (na_last == NaLast::keep) na_last = NaLast::remove;
  // The values travel with their keys, so no gather through positions follows.
  const auto items = keyed_items<double, double>(x, na_last, decreasing, [](size_t, double v) { return v; });
  std::vector<double> out(items.size());
  for (size_t i = 0; i < items.size(); ++i) out[i] = items[i].payload;
  return out;
}

void sort_partial(std::vector<double>& x, std::vector<int64_t> positions) {
  const auto n = static_cast<int64_t>(x.size());
  for (int64_t p : positions) {
    if (p < 1 || p > n) {
      throw_error(MORVEX_E_INVALID_PARAMS, "sort(): 'partial' index outside bounds.",
                  "sort()：partial 下标越界。");
    }
  }
  // A full sort satisfies any set of positions, so many of them need no partitioning.
  if (positions.size() > 10) {
    std::sort(x.begin(), x.end());
    return;
  }
  std::sort(positions.begin(), positions.end());
  partition_r(x.data(), 0, n - 1, positions.data(), positions.size());
}

void select_positions(std::vector<double>& x, std::vector<int64_t> positions) {
  std::sort(positions.begin(), positions.end());
  // Duplicates must go: select_range excludes a settled position from both sides, so a repeat
  // would fall outside its subrange.
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (auto& p : positions) --p;
  select_range(x.data(), 0, static_cast<int64_t>(x.size()) - 1, positions.data(),
               positions.size());
}

std::vector<double> rank(std::span<const double> x, Ties ties, NaLast na_last) {
  check_length(x.size());
  std::vector<double> y;
  y.reserve(x.size());
  for (double v : x) {
    if (!missing(v)) y.push_back(v);
  }
  const size_t o = y.size();
  std::vector<double> ranks(o);
  if (ties == Ties::first || ties == Ties::last) {
    // For Ties::last, a stable decreasing order reversed is ascending with ties in reverse input
    // order. {5, 5} gives positions 1, 2, reversed to 2, 1, so the later element gets rank 1.
    std::vector<int32_t> r = order(y, NaLast::last, ties == Ties::last);
    if (ties == Ties::last) std::reverse(r.begin(), r.end());
    for (size_t k = 0; k < o; ++k) ranks[static_cast<size_t>(r[k] - 1)] = static_cast<double>(k + 1);
  } else {
    const std::vector<int32_t> r = order(y, NaLast::last, false);
    size_t v = 0;
    while (v < o) {
      // v..e is a run of equal values holding ranks v + 1 to e + 1. In {10, 20, 20, 30} the
      // twenties have v = 1 and e = 2: min 2, max 3, average 5 / 2 = 2.5.
      size_t e = v;
      while (e + 1 < o && y[static_cast<size_t>(r[e + 1] - 1)] == y[static_cast<size_t>(r[v] - 1)]) ++e;
      double value = 0.0;
      switch (ties) {
        case Ties::max: value = static_cast<double>(e + 1); break;
        case Ties::min: value = static_cast<double>(v + 1); break;
        default: value = static_cast<double>(v + e + 2) / 2.0; break;
      }
      for (size_t k = v; k <= e; ++k) ranks[static_cast<size_t>(r[k] - 1)] = value;
      v = e + 1;
    }
  }
  if (o == x.size() || na_last == NaLast::remove) return ranks;
  const size_t m = x.size() - o;
  std::vector<double> out(x.size());
  size_t next_rank = 0;
  size_t next_missing = 0;
  // ranks follows the input order of the non-missing values, so one cursor merges it back. Missing
  // values get distinct ranks in input order whatever the ties rule: {NA, 3, NA, 1} gives {1, 4,
  // 2, 3} with NaLast::first and {3, 2, 4, 1} with NaLast::last.
  for (size_t i = 0; i < x.size(); ++i) {
    if (!missing(x[i])) {
      out[i] = ranks[next_rank++] + (na_last == NaLast::first ? static_cast<double>(m) : 0.0);
    } else if (na_last == NaLast::keep) {
      out[i] = na_real();
    } else {
      ++next_missing;
      out[i] = static_cast<double>(na_last == NaLast::first ? next_missing : o + next_missing);
    }
  }
  return out;
}

}  // namespace morvex::r
