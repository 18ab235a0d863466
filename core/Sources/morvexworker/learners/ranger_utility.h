#pragma once
// The general routines of the ranger family: the generator's bounded and
// uniform draws, the candidate-predictor draws, shuffles, and small helpers.
// The draws take the generator as a template parameter (std::mt19937_64 in
// the trees, a scripted source in tests) and turn its outputs into numbers by
// the rules written here, never through std::uniform_*_distribution,
// std::shuffle or std::sample, whose algorithms are the library's own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ranger {

// An unsigned value in [lo, hi]: no output when the range holds one value,
// one output for the full 64-bit range, else the lowest w bits of outputs
// (w the bit length of hi - lo) until one is in range.
template <class Gen>
uint64_t uniformIndex(Gen& gen, uint64_t lo, uint64_t hi) {
  const uint64_t range = hi - lo + 1;
  if (range == 1) return lo;
  if (range == 0) return gen();
  const int w = 64 - __builtin_clzll(range - 1);
  const uint64_t mask = w >= 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
  while (true) {
    const uint64_t v = static_cast<uint64_t>(gen()) & mask;
    if (v < range) return lo + v;
  }
}

template <class Gen>
uint64_t boundedDraw(Gen& gen, uint64_t lo, uint64_t hi) {
  return uniformIndex(gen, lo, hi);
}

// u = (output rounded to double) x 2^-64, so 0 <= u <= 1; u is 1 exactly when
// the output rounds up to 2^64.
template <class Gen>
double uniformUnit(Gen& gen) {
  const auto v = static_cast<uint64_t>(gen());
  // The halves convert exactly and their sum rounds once, to the double the
  // direct conversion gives, without its branch on the top bit (taken for
  // half the outputs, so mispredicted as often).
  const double value = static_cast<double>(static_cast<uint32_t>(v >> 32)) * 0x1p32 +
                       static_cast<double>(static_cast<uint32_t>(v));
  return value * 0x1p-64;
}

// trunc(u (span) + offset) with one rounding, kept below offset + span: u = 1
// would otherwise give one past the last index.
inline uint64_t shuffleTarget(double u, uint64_t span, uint64_t offset) {
  const uint64_t j = static_cast<uint64_t>(std::fma(u, static_cast<double>(span), static_cast<double>(offset)));
  return j >= offset + span ? offset + span - 1 : j;
}

template <class Gen>
void sampleIndicesByRejection(std::vector<uint64_t>& result, Gen& gen, uint64_t count, uint64_t take) {
  result.reserve(result.size() + take);
  std::vector<bool> marks(count, false);
  for (uint64_t i = 0; i < take; ++i) {
    uint64_t d;
    do {
      d = uniformIndex(gen, 0, count - 1);
    } while (marks[d]);
    marks[d] = true;
    result.push_back(d);
  }
}

template <class Gen>
void sampleIndicesByShuffle(std::vector<uint64_t>& result, Gen& gen, uint64_t count, uint64_t take) {
  result.resize(count);
  for (uint64_t i = 0; i < count; ++i) result[i] = i;
  for (uint64_t i = 0; i < take; ++i) {
    const uint64_t j = shuffleTarget(uniformUnit(gen), count - i, i);
    std::swap(result[i], result[j]);
  }
  result.resize(take);
}

// The shuffle's draw on a pool holding 0 .. count - 1 in order, which it
// leaves so: the swaps are undone in reverse (a position is not touched after
// its own swap), so a caller drawing again and again pays for take
// positions, not count.
template <class Gen>
void sampleIndicesFromPool(std::vector<uint64_t>& result, Gen& gen, std::vector<uint64_t>& pool, uint64_t take) {
  const uint64_t count = pool.size();
  // The targets first, then the drawn indices in their place.
  result.resize(take);
  for (uint64_t i = 0; i < take; ++i) {
    const uint64_t j = shuffleTarget(uniformUnit(gen), count - i, i);
    std::swap(pool[i], pool[j]);
    result[i] = j;
  }
  for (uint64_t i = take; i-- > 0;) {
    const uint64_t j = result[i];
    result[i] = pool[i];
    std::swap(pool[i], pool[j]);
  }
}

// take distinct indices of 0 .. count - 1, in draw order; result starts
// empty. With pool (kept by the caller between draws) the shuffle runs on it.
template <class Gen>
void sampleIndices(std::vector<uint64_t>& result, Gen& gen, uint64_t count, uint64_t take,
                   std::vector<uint64_t>* pool = nullptr) {
  if (take < count / 10) {
    sampleIndicesByRejection(result, gen, count, take);
  } else if (pool != nullptr) {
    if (pool->size() != count) {
      pool->resize(count);
      for (uint64_t i = 0; i < count; ++i) (*pool)[i] = i;
    }
    sampleIndicesFromPool(result, gen, *pool, take);
  } else {
    sampleIndicesByShuffle(result, gen, count, take);
  }
}

template <class Gen>
void drawDistinct(std::vector<uint64_t>& result, Gen& gen, uint64_t max, uint64_t count) {
  sampleIndices(result, gen, max, count);
}

// As drawDistinct over 0 .. max - 1 without the ascending list skip.
template <class Gen>
void drawDistinctSkipping(std::vector<uint64_t>& result, Gen& gen, uint64_t max, const std::vector<uint64_t>& skip,
                          uint64_t count) {
  const uint64_t s = skip.size();
  if (count < max / 10) {
    result.reserve(result.size() + count);
    std::vector<bool> marks(max, false);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t d;
      do {
        d = uniformIndex(gen, 0, max - 1 - s);
        for (uint64_t k : skip) {
          if (d >= k) ++d;
        }
      } while (marks[d]);
      marks[d] = true;
      result.push_back(d);
    }
    return;
  }
  result.resize(max);
  for (uint64_t i = 0; i < max; ++i) result[i] = i;
  for (auto it = skip.rbegin(); it != skip.rend(); ++it) result.erase(result.begin() + static_cast<std::ptrdiff_t>(*it));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t j = shuffleTarget(uniformUnit(gen), max - s - i, i);
    std::swap(result[i], result[j]);
  }
  result.resize(count);
}

// The number of running sums (of the normalised weights, all but the last)
// that are at most u.
inline uint64_t weightedIndex(const std::vector<double>& running, double u) {
  uint64_t k = 0;
  while (k < running.size() && running[k] <= u) ++k;
  return k;
}

inline std::vector<double> runningWeightSums(const std::vector<double>& weights) {
  double total = 0;
  for (double w : weights) total += w;
  std::vector<double> running;
  double acc = 0;
  for (size_t i = 0; i + 1 < weights.size(); ++i) {
    acc += weights[i] / total;
    running.push_back(acc);
  }
  return running;
}

// count distinct indices, each drawn with probability proportional to its weight.
template <class Gen>
void drawDistinctWeighted(std::vector<uint64_t>& result, Gen& gen, uint64_t maxIndex, uint64_t count,
                          const std::vector<double>& weights) {
  result.reserve(result.size() + count);
  std::vector<bool> marks(maxIndex + 1, false);
  const std::vector<double> running = runningWeightSums(weights);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t d;
    do {
      d = weightedIndex(running, uniformUnit(gen));
    } while (marks[d]);
    marks[d] = true;
    result.push_back(d);
  }
}

// The standard shuffle: for p = 0 .. n - 2, j = uniformIndex(0, n - 1 - p),
// swap p and p + j when j != 0.
template <class Gen, class T>
void standardShuffle(std::vector<T>& list, Gen& gen) {
  const uint64_t n = list.size();
  if (n < 2) return;
  for (uint64_t p = 0; p + 1 < n; ++p) {
    const uint64_t j = uniformIndex(gen, 0, n - 1 - p);
    if (j != 0) std::swap(list[p], list[p + j]);
  }
}

// 0 .. total - 1 shuffled; positions firstCount .. total - 1 move to rest.
template <class Gen>
void shuffleSplit(std::vector<uint64_t>& first, std::vector<uint64_t>& rest, uint64_t total, uint64_t firstCount,
                  Gen& gen) {
  first.resize(total);
  for (uint64_t i = 0; i < total; ++i) first[i] = i;
  standardShuffle(first, gen);
  rest.assign(first.begin() + static_cast<std::ptrdiff_t>(firstCount), first.end());
  first.resize(firstCount);
}

// The second form: the shuffled positions mapped through samples and appended.
template <class Gen>
void shuffleSplitAppend(std::vector<uint64_t>& first, std::vector<uint64_t>& rest,
                        const std::vector<uint64_t>& samples, uint64_t firstCount, Gen& gen) {
  std::vector<uint64_t> order(samples.size());
  for (uint64_t i = 0; i < order.size(); ++i) order[i] = i;
  standardShuffle(order, gen);
  for (uint64_t i = 0; i < order.size(); ++i) (i < firstCount ? first : rest).push_back(samples[order[i]]);
}

// Among equally frequent values one is picked with a bounded draw over their
// positions in the table's order.
template <class Gen>
double mostFrequentValue(const std::map<double, uint64_t>& counts, Gen& gen) {
  std::vector<double> modes;
  uint64_t best = 0;
  for (const auto& [value, count] : counts) {
    if (count > best) {
      best = count;
      modes.assign(1, value);
    } else if (count == best) {
      modes.push_back(value);
    }
  }
  if (modes.empty()) return 0;
  return modes[uniformIndex(gen, 0, modes.size() - 1)];
}

uint64_t roundUpToMultiple(uint64_t value, uint64_t multiple);
// Appends the boundaries that cut start .. end (inclusive) into parts
// contiguous ranges: part k is boundary[k] up to boundary[k + 1]. The array is
// not cleared first.
void splitEvenly(std::vector<uint32_t>& result, uint64_t start, uint64_t end, uint64_t parts);
// "2 days, 1 hour, 1 minute, 5 seconds" and shorter forms.
std::string formatDuration(uint32_t seconds);
// The log density of a beta distribution of the given mean and precision at
// y, with y, the mean and phi kept off the ends of their ranges.
double betaLogLikelihood(double y, double mean, double phi);
std::string uintToString(uint64_t number);
std::vector<std::string> splitString(const std::string& text, char delimiter);
std::vector<double> splitStringToDoubles(const std::string& text, char delimiter);
// The first problem of the named unordered predictors (more than 63 levels,
// a level not a positive integer, or above 63), or an empty text.
std::string checkUnorderedVariables(const std::vector<std::string>& names, const std::vector<uint64_t>& columns,
                                    const std::vector<std::vector<double>>& values);
bool checkPositiveIntegers(const std::vector<double>& values);
// Harrell's concordance of predictions with survival times and statuses.
double computeConcordanceIndex(const std::vector<double>& time, const std::vector<double>& status,
                               const std::vector<double>& prediction, std::vector<double>* casewise);
// Numbers of the first line of a file; fails with "Could not open file: " + name.
void loadDoubleVectorFromFile(std::vector<double>& result, const std::string& filename);
// A double from a stream; a failure on a subnormal value is cleared.
std::istream& readNumber(std::istream& stream, double& value);

}  // namespace ranger
