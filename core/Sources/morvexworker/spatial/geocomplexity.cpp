/*
 * Gives each region a value built from its own value, those of its neighbours, and those of the
 * neighbours it shares with each neighbour. One form takes a table with k neighbours for every
 * region, the other lists of varying length with weights. Both add up a direct part and a shared
 * part and scale them by minus one over the number of neighbours. Shared neighbours are found by
 * marking j's list and then walking i's.
 */
#include "spatial/geocomplexity.h"

#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "core/error.h"

namespace morvex::gc {

namespace {

constexpr int64_t kCancelStride = 256;

// Membership marks without clearing: a slot belongs to the current round when
// it holds the round's number.
class Marks {
 public:
  // The slots and round_ both start at -1, so every slot looks marked until next_round has been
  // called once.
  explicit Marks(size_t n) : round_of_(n, -1) {}
  // Starting a new round makes all old marks stale at once, which spares a pass over n slots for
  // every neighbour pair.
  int64_t next_round() noexcept { return ++round_; }
  void mark(int32_t i) noexcept { round_of_[static_cast<size_t>(i)] = round_; }
  bool marked(int32_t i) const noexcept { return round_of_[static_cast<size_t>(i)] == round_; }

 private:
  std::vector<int64_t> round_of_;
  int64_t round_ = -1;
};

// The weight region a gives b, 0 when b is not among a's (ascending) neighbours.
double weight_of(const spatial::WeightsList& lw, int32_t a, int32_t b) noexcept {
  // The binary search relies on the ascending order. neighbours and weights run in parallel, so
  // the position found in one indexes the other.
  const auto first = lw.neighbours.begin() + lw.offsets[static_cast<size_t>(a)];
  const auto last = lw.neighbours.begin() + lw.offsets[static_cast<size_t>(a) + 1];
  const auto it = std::lower_bound(first, last, b);
  if (it == last || *it != b) return 0.0;
  return lw.weights[static_cast<size_t>(it - lw.neighbours.begin())];
}

}  // namespace

std::vector<double> geocomplexity_knn(std::span<const double> x,
                                      const spatial::KnnResult& neighbours, Context* ctx) {
  if (static_cast<int64_t>(x.size()) != neighbours.n) {
    throw_error(MORVEX_E_INVALID_INPUT, "The variable and the neighbours differ in length.",
                "变量与邻居表的长度不一致。");
  }
  spatial::check_knn_result(neighbours);
  const int64_t n = neighbours.n;
  const size_t k = static_cast<size_t>(neighbours.k);
  const double f = -1.0 / static_cast<double>(neighbours.k);
  std::vector<double> result(static_cast<size_t>(n));
  Marks in_j(static_cast<size_t>(n));
  std::vector<double> shared;
  shared.reserve(k);
  for (int64_t i = 0; i < n; ++i) {
    if (ctx != nullptr && i % kCancelStride == 0) ctx->check_cancelled();
    // The table is stored row by row: with k = 3, the neighbours of region 2 are entries 6 to 8.
    const int32_t* row = neighbours.index.data() + static_cast<size_t>(i) * k;
    double d = 0.0;
    for (size_t c = 0; c < k; ++c) d += x[static_cast<size_t>(row[c])];
    double s = 0.0;
    for (size_t c = 0; c < k; ++c) {
      const int32_t j = row[c];
      const int32_t* row_j = neighbours.index.data() + static_cast<size_t>(j) * k;
      in_j.next_round();
      for (size_t e = 0; e < k; ++e) in_j.mark(row_j[e]);
      shared.clear();
      for (size_t e = 0; e < k; ++e) {
        // If i has neighbours 1, 2, 3 and region 1 has 0, 2, 3, the shared ones are 2 and 3, and
        // their mean is multiplied by the value of region 1.
        if (in_j.marked(row[e])) shared.push_back(x[static_cast<size_t>(row[e])]);
      }
      if (!shared.empty()) s = s + x[static_cast<size_t>(j)] * spatial::two_pass_mean(shared);
    }
    // With k = 2, an own value of 3 and neighbours of values 1 and 2 that also list each other, f
    // is -0.5, d is 3 and s is 1 * 2 + 2 * 1 = 4, so the result is -4.5 - 2 = -6.5.
    result[static_cast<size_t>(i)] = (f * x[static_cast<size_t>(i)]) * d + f * s;
  }
  return result;
}

std::vector<double> geocomplexity_listw(std::span<const double> x, const spatial::WeightsList& lw,
                                        Context* ctx) {
  spatial::check_weights_list(lw);
  if (static_cast<int64_t>(x.size()) != lw.regions()) {
    throw_error(MORVEX_E_INVALID_INPUT, "The variable and the weights differ in length.",
                "变量与权重的长度不一致。");
  }
  const int64_t n = lw.regions();
  std::vector<double> result(static_cast<size_t>(n));
  Marks in_j(static_cast<size_t>(n));
  Marks taken(static_cast<size_t>(n));
  std::vector<int32_t> m_i;
  std::vector<double> products;
  for (int64_t i = 0; i < n; ++i) {
    if (ctx != nullptr && i % kCancelStride == 0) ctx->check_cancelled();
    const int32_t ri = static_cast<int32_t>(i);
    // Neighbours of weight exactly 0 take no part; a NaN weight does.
    m_i.clear();
    for (int64_t e = lw.offsets[i]; e < lw.offsets[i + 1]; ++e) {
      if (!(lw.weights[e] == 0.0)) m_i.push_back(lw.neighbours[e]);
    }
    double u = 0.0;
    for (int32_t j : m_i) {
      const double p = weight_of(lw, ri, j) * x[static_cast<size_t>(j)];
      // A NaN product is left out of the sum, but its neighbour still counts in the size of m_i
      // that sets f below.
      if (!std::isnan(p)) u += p;
    }
    double acc = 0.0;
    for (int32_t j : m_i) {
      in_j.next_round();
      for (int64_t e = lw.offsets[j]; e < lw.offsets[j + 1]; ++e) {
        if (!(lw.weights[e] == 0.0)) in_j.mark(lw.neighbours[e]);
      }
      // The shared set in the order of i's list, each region once.
      taken.next_round();
      products.clear();
      bool any = false;
      for (int32_t t : m_i) {
        if (!in_j.marked(t) || taken.marked(t)) continue;
        taken.mark(t);
        any = true;
        // Region t is weighted twice, once as seen from j and once as seen from i.
        const double p = weight_of(lw, j, t) * (weight_of(lw, ri, t) * x[static_cast<size_t>(t)]);
        if (!std::isnan(p)) products.push_back(p);
      }
      // any is also true when every shared product was NaN; the mean is then taken of an empty
      // list rather than skipped.
      if (any) acc = std::fma(spatial::two_pass_mean(products), x[static_cast<size_t>(j)], acc);
    }
    // A region without nonzero weights has size 0, so f is minus infinity; multiplied by the zero
    // sums it makes the result NaN.
    const double f = -1.0 / static_cast<double>(m_i.size());
    result[static_cast<size_t>(i)] = std::fma(f, acc, (x[static_cast<size_t>(i)] * f) * u);
  }
  return result;
}

}  // namespace morvex::gc
