/*
 * Draws samples numbered from 1, with equal chances through sample and with weights through
 * sample_prob. Each entry point checks its arguments first and then picks an algorithm by
 * population size, sample size and replacement. The choice is part of the result: the algorithms
 * use up the random stream differently, so moving a threshold changes the sample a given seed
 * yields. The weighted helpers rely on sample_prob having checked and normalised the weights, and
 * two of them change the vector they are given.
 */
#include "stats/sample.h"

#include <cmath>
#include <limits>
#include <memory>

#include "core/error.h"
#include "stats/flat_hash.h"

namespace morvex::r {
namespace {

constexpr double kIntMax = 2147483647.0;

[[noreturn]] void invalid_n() {
  throw_error(MORVEX_E_INVALID_PARAMS, "sample(): invalid first argument (population size).",
              "sample()：第一个参数（总体大小）无效。");
}
[[noreturn]] void invalid_size() {
  throw_error(MORVEX_E_INVALID_PARAMS, "sample(): invalid 'size' argument.",
              "sample()：size 参数无效。");
}
[[noreturn]] void too_large() {
  throw_error(MORVEX_E_INVALID_PARAMS,
              "sample(): cannot take a sample larger than the population when 'replace = FALSE'.",
              "sample()：不放回抽样时样本量不能大于总体大小。");
}

// R's revsort: heap sort of (p, id) into descending p. Ties land where the heap
// puts them, which decides R's draws, so the steps are R's to the letter.
void revsort(double* pa, int32_t* ida, int32_t m) {
  if (m <= 1) return;
  // The steps count from 1, so these accessors shift to the arrays' 0-based positions.
  auto p = [pa](int32_t k) -> double& { return pa[k - 1]; };
  auto id = [ida](int32_t k) -> int32_t& { return ida[k - 1]; };
  int32_t l = m / 2 + 1;
  int32_t r = m;
  for (;;) {
    double x;
    int32_t t;
    // While l is above 1 the heap is still being built from the middle down. After that, each pass
    // moves the root behind the shrinking heap and sinks the element that stood there.
    if (l > 1) {
      l = l - 1;
      x = p(l);
      t = id(l);
    } else {
      x = p(r);
      t = id(r);
      p(r) = p(1);
      id(r) = id(1);
      r = r - 1;
      if (r == 1) {
        p(1) = x;
        id(1) = t;
        return;
      }
    }
    int32_t i = l;
    int32_t j = 2 * l;
    while (j <= r) {
      // Choosing the smaller child keeps the smallest weight at the root. Roots go to the back one
      // by one, which leaves the array in descending order.
      if (j < r && p(j) > p(j + 1)) ++j;
      if (x > p(j)) {
        p(i) = p(j);
        id(i) = id(j);
        i = j;
        j = 2 * j;
      } else {
        // Puts j past the end to stop the loop: x has found its place at i.
        j = r + 1;
      }
    }
    p(i) = x;
    id(i) = t;
  }
}

// Walks the running sums of the sorted weights until one reaches the uniform. With weights 0.5,
// 0.3 and 0.2 the sums are 0.5, 0.8 and 1.0, so u = 0.6 picks the second. Sorting first keeps the
// walk short, as likely items come early.
void prob_replace_inversion(RngState& state, std::vector<double>& p, int32_t m,
                            std::vector<int64_t>& out) {
  std::vector<int32_t> ids(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) ids[static_cast<size_t>(i)] = i + 1;
  revsort(p.data(), ids.data(), m);
  for (int32_t i = 1; i < m; ++i) p[static_cast<size_t>(i)] += p[static_cast<size_t>(i - 1)];
  for (auto& e : out) {
    const double u = unif_rand(state);
    int32_t j = 0;
    // Stops before the last item, which is taken by default, so a final sum slightly under 1
    // through rounding cannot run past the end.
    for (; j < m - 1; ++j) {
      if (u <= p[static_cast<size_t>(j)]) break;
    }
    e = ids[static_cast<size_t>(j)];
  }
}

// Alias method: after the set-up, each draw costs one index and one uniform whatever m is. Weights
// 0.25 and 0.75 scale to 0.5 and 1.5; the first cell keeps its own item for u below 0.5 and
// otherwise gives item 2, so item 1 comes up with chance 0.5 * 0.5 = 0.25.
void prob_replace_walker(RngState& state, const std::vector<double>& p, int32_t m,
                         std::vector<int64_t>& out) {
  const auto um = static_cast<size_t>(m);
  std::vector<double> q(um);
  std::vector<int32_t> alias(um, 0);
  std::vector<int32_t> work(um);
  size_t small_end = 0;  // next free slot from the front
  size_t large = um;     // last slot filled from the back
  for (int32_t i = 0; i < m; ++i) {
    const auto ui = static_cast<size_t>(i);
    // Scaled so that the average cell holds 1; items below that are filled from the front of work
    // and the rest from the back.
    q[ui] = p[ui] * m;
    if (q[ui] < 1.0) {
      work[small_end++] = i;
    } else {
      work[--large] = i;
    }
  }
  if (small_end > 0 && large < um) {
    for (int32_t k = 0; k < m - 1; ++k) {
      const auto i = static_cast<size_t>(work[static_cast<size_t>(k)]);
      const int32_t j = work[large];
      alias[i] = j;
      // Item j gives up what cell i lacks, 1 - q[i]. The terms are grouped this way on purpose,
      // since another order could round differently.
      q[static_cast<size_t>(j)] = (q[i] - 1.0) + q[static_cast<size_t>(j)];
      // Once j itself falls below 1, moving the boundary leaves it among the short items, where k
      // reaches it later.
      if (q[static_cast<size_t>(j)] < 1.0) ++large;
      if (large >= um) break;
    }
  }
  // Adding the cell number lets the draw compare u + k with a single table entry.
  for (int32_t i = 0; i < m; ++i) q[static_cast<size_t>(i)] += i;
  for (auto& e : out) {
    const auto k = static_cast<int32_t>(unif_index(state, m));
    const double u = unif_rand(state);
    e = u + k < q[static_cast<size_t>(k)] ? k + 1 : alias[static_cast<size_t>(k)] + 1;
  }
}

// Draws one item at a time against the weight that is left, then removes it. The caller must
// ensure size <= m, which keeps top from going below 0 during a draw.
void prob_no_replace(RngState& state, std::vector<double>& p, int32_t m,
                     std::vector<int64_t>& out) {
  std::vector<int32_t> ids(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) ids[static_cast<size_t>(i)] = i + 1;
  revsort(p.data(), ids.data(), m);
  double total = 1.0;
  int32_t top = m - 1;
  for (auto& e : out) {
    const double rt = total * unif_rand(state);
    double mass = 0.0;
    int32_t j = 0;
    // The last remaining item is taken without a comparison, which absorbs the rounding collected
    // in total.
    for (; j < top; ++j) {
      mass += p[static_cast<size_t>(j)];
      if (rt <= mass) break;
    }
    e = ids[static_cast<size_t>(j)];
    total -= p[static_cast<size_t>(j)];
    // Closes the gap by shifting instead of swapping in the last item, so the weights stay in
    // descending order for the next search.
    for (int32_t k = j; k < top; ++k) {
      p[static_cast<size_t>(k)] = p[static_cast<size_t>(k + 1)];
      ids[static_cast<size_t>(k)] = ids[static_cast<size_t>(k + 1)];
    }
    --top;
  }
}

}  // namespace

std::vector<int64_t> sample(RngState& state, double n, int64_t size, bool replace) {
  if (std::isnan(n)) invalid_n();
  // A negative size asks for as many items as the population holds, with the fraction of n cut
  // off.
  if (size < 0) {
    if (n < 0.0 || std::isinf(n)) invalid_size();
    // The size taken from n must be representable before it is converted.
    if (n > 4.5e15) invalid_n();
    size = static_cast<int64_t>(n);
  }
  if (n < 0.0 || std::isinf(n) || n > 4.5e15 || (n == 0.0 && size > 0)) invalid_n();
  // Used when a pool of the whole population would be large and at most half of it is wanted, so
  // repeated values stay rare enough to redraw.
  const bool hashed = n > 1e7 && !replace && n * 0.5 >= static_cast<double>(size);
  if (!replace && !hashed) {
    if (static_cast<double>(size) > n) too_large();
    if (n > kIntMax || size > INT64_C(2147483647)) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "sample() without replacement from more than 2^31 - 1 items is only supported "
                  "for size <= n/2.",
                  "从超过 2^31 - 1 个元素中不放回抽样时，仅支持样本量不超过总体的一半。");
    }
  }
  std::vector<int64_t> out(static_cast<size_t>(size));
  if (size == 0) return out;
  if (hashed) {
    // Each position takes the first of up to 100 draws not drawn before. Every
    // position still to fill takes at least one more draw, so that many draws
    // can be made ahead without drawing more than the answer uses, and their
    // slots in the set loaded while earlier ones are looked up.
    constexpr size_t kAhead = 16;
    FlatHashMap64 drawn(static_cast<size_t>(size));
    int64_t ahead[kAhead];
    size_t head = 0, queued = 0;
    int tries = 0;
    for (size_t filled = 0; filled < out.size();) {
      while (queued < kAhead && queued < out.size() - filled) {
        const auto v = static_cast<int64_t>(unif_index(state, n)) + 1;
        drawn.prefetch(static_cast<uint64_t>(v));
        ahead[(head + queued++) % kAhead] = v;
      }
      const int64_t v = ahead[head];
      head = (head + 1) % kAhead;
      --queued;
      out[filled] = v;
      // The counter moves only when the value was already drawn, because || stops at a successful
      // insertion. The 100th repeat in a row for one position is accepted, so a duplicate is
      // possible in principle. A rejected value is simply overwritten on the next round.
      if (drawn.try_emplace(static_cast<uint64_t>(v), 0).second || ++tries == 100) {
        ++filled;
        tries = 0;
      }
    }
    return out;
  }
  // Only sampling with replacement gets this far with such sizes, as the other case was hashed or
  // refused above. It stays apart because n may not fit the int32_t below.
  if (n > kIntMax || size > INT64_C(2147483647)) {
    for (auto& e : out) e = static_cast<int64_t>(unif_index(state, n)) + 1;
    return out;
  }
  auto m = static_cast<int32_t>(n);
  // A single draw cannot repeat itself, so it needs no pool even without replacement.
  if (replace || size < 2) {
    for (auto& e : out) e = static_cast<int64_t>(unif_index(state, m)) + 1;
    return out;
  }
  std::unique_ptr<int32_t[]> pool(new int32_t[static_cast<size_t>(m)]);
  for (int32_t i = 0; i < m; ++i) pool[static_cast<size_t>(i)] = i;
  // The last live entry fills the hole left by each draw. From a pool of 0 to 4, k = 1 yields 2,
  // then 4 moves into slot 1 and the next draw picks among 4 entries.
  for (auto& e : out) {
    const auto k = static_cast<size_t>(unif_index(state, m));
    e = pool[k] + 1;
    --m;
    pool[k] = pool[static_cast<size_t>(m)];
  }
  return out;
}

std::vector<int64_t> sample_prob(RngState& state, double n, int64_t size, bool replace,
                                 std::span<const double> prob) {
  if (std::isnan(n) || n < 0.0 || n > kIntMax) invalid_n();
  const auto m = static_cast<int32_t>(n);
  if (size < 0) size = m;
  if (size > INT64_C(2147483647)) invalid_size();
  if (size >= 1 && m == 0) invalid_n();
  if (!replace && m < size) too_large();
  if (prob.size() != static_cast<size_t>(m)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "sample(): incorrect number of probabilities.",
                "sample()：概率向量的长度不正确。");
  }
  // A copy, because the samplers sort and change the weights while the caller's span must stay as
  // it was.
  std::vector<double> p(prob.begin(), prob.end());
  int64_t positive = 0;
  double total = 0.0;
  for (double v : p) {
    if (!std::isfinite(v)) {
      throw_error(MORVEX_E_INVALID_PARAMS, "sample(): NA in probability vector.",
                  "sample()：概率向量中有缺失值。");
    }
    if (v < 0.0) {
      throw_error(MORVEX_E_INVALID_PARAMS, "sample(): negative probability.",
                  "sample()：概率为负。");
    }
    if (v > 0.0) {
      ++positive;
      total += v;
    }
  }
  // Items of weight 0 cannot fill a sample without replacement, so the positive ones alone must
  // cover size. This also rules out dividing by a zero total below.
  if (positive == 0 || (!replace && positive < size)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "sample(): too few positive probabilities.",
                "sample()：正概率的个数太少。");
  }
  for (double& v : p) v /= total;
  std::vector<int64_t> out(static_cast<size_t>(size));
  if (size == 0) return out;
  if (replace) {
    int64_t noticeable = 0;
    // Counts the items expected more than 0.1 times in m draws. With 300 equal weights m * v is
    // about 1 for each, so the count is 300 and the alias method is used; 200 equal weights stay
    // with inversion.
    for (double v : p) noticeable += m * v > 0.1 ? 1 : 0;
    if (noticeable > 200) {
      prob_replace_walker(state, p, m, out);
    } else {
      prob_replace_inversion(state, p, m, out);
    }
  } else {
    prob_no_replace(state, p, m, out);
  }
  return out;
}

}  // namespace morvex::r
