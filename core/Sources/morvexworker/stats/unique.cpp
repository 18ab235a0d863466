/*
 * Implements the four functions on one idea: each value is turned into a 64-bit key such that two
 * values are equal for R exactly when their keys are, and a hash map works on the keys. The
 * templates serve doubles and integers alike, and table is built by chaining unique, match and
 * tabulate.
 */
#include "stats/unique.h"

#include <algorithm>
#include <bit>

#include "stats/flat_hash.h"
#include "stats/na.h"

namespace morvex::r {
namespace {

// R's identity of doubles: NA apart from every other NaN, all other NaNs one
// value, -0 and 0 one value.
uint64_t identity_key(double x) {
  if (x != x) return is_na(x) ? kNaRealBits : kNanBits;
  // The two zeros differ in their sign bit, so without this line they would get different keys.
  if (x == 0.0) return 0;
  return std::bit_cast<uint64_t>(x);
}

uint64_t identity_key(int32_t x) { return static_cast<uint32_t>(x); }

template <class T>
std::vector<T> unique_of(std::span<const T> x) {
  std::vector<T> out;
  FlatHashMap64 seen(std::min<size_t>(x.size(), 1u << 16));
  for (T v : x) {
    // Only the first occurrence is inserted, so the result keeps the order of first appearance.
    if (seen.try_emplace(identity_key(v), 0).second) out.push_back(v);
  }
  return out;
}

template <class T>
std::vector<int32_t> match_of(std::span<const T> x, std::span<const T> table) {
  FlatHashMap64 first(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    // A repeated key leaves the earlier entry in place: in {5, 3, 5} the value 5 stays at position
    // 1.
    first.try_emplace(identity_key(table[i]), static_cast<int64_t>(i) + 1);
  }
  std::vector<int32_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    out[i] = static_cast<int32_t>(first.find(identity_key(x[i]), kNaInteger));
  }
  return out;
}

}  // namespace

std::vector<double> unique(std::span<const double> x) { return unique_of(x); }
std::vector<int32_t> unique(std::span<const int32_t> x) { return unique_of(x); }

std::vector<int32_t> match(std::span<const double> x, std::span<const double> table) {
  return match_of(x, table);
}
std::vector<int32_t> match(std::span<const int32_t> x, std::span<const int32_t> table) {
  return match_of(x, table);
}

std::vector<int32_t> tabulate(std::span<const int32_t> bin, int32_t nbins) {
  if (nbins < 0) {
    // Starting at 1 gives an empty bin one zero count.
    nbins = 1;
    for (int32_t v : bin) nbins = std::max(nbins, v);  // the integer NA is the smallest value
  }
  std::vector<int32_t> counts(static_cast<size_t>(nbins), 0);
  for (int32_t v : bin) {
    if (v >= 1 && v <= nbins) ++counts[static_cast<size_t>(v - 1)];
  }
  return counts;
}

IntTable table(std::span<const int32_t> x) {
  IntTable t;
  t.values = unique(x);
  t.values.erase(std::remove(t.values.begin(), t.values.end(), kNaInteger), t.values.end());
  std::sort(t.values.begin(), t.values.end());
  const std::vector<int32_t> positions = match(x, std::span<const int32_t>(t.values));
  // For x = {3, NA, 1, 3} the values are {1, 3}, the positions {2, NA, 1, 2} and the counts {1,
  // 2}; tabulate skips the NA. Without values, nbins is 0 and the counts stay empty too.
  t.counts = tabulate(positions, static_cast<int32_t>(t.values.size()));
  return t;
}

}  // namespace morvex::r
