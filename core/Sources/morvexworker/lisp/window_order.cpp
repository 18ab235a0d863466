/*
 * Sorts each variable once over all points and reuses that order in the windows. The constructor
 * inverts the order, which counts points from 1, into a rank per point and picks a digit width for
 * the longest variable. order_window packs rank and window position into one 64-bit key, sorts by
 * the rank's digits and reads the positions back.
 */
#include "lisp/window_order.h"

#include <algorithm>
#include <bit>

#include "stats/order.h"

namespace morvex::methods::lisp {

namespace {

constexpr int kMostDigitBits = 11;

}  // namespace

PresortRanks::PresortRanks(const std::vector<std::span<const double>>& xs) {
  ranks_.reserve(xs.size());
  size_t n = 0;
  for (const std::span<const double> x : xs) {
    const std::vector<int32_t> order = r::order(x);
    std::vector<uint32_t> rank(x.size());
    for (size_t place = 0; place < order.size(); ++place) {
      rank[static_cast<size_t>(order[place]) - 1] = static_cast<uint32_t>(place);
    }
    ranks_.push_back(std::move(rank));
    n = std::max(n, x.size());
  }
  // For 5,000 points the top rank 4,999 needs 13 bits: two passes of 7. Up to 2,048 points need
  // one pass. At least one bit is assumed, so passes can't be 0 in the division below.
  const int bits = std::max(1, static_cast<int>(std::bit_width(n > 0 ? n - 1 : 0)));
  const int passes = (bits + kMostDigitBits - 1) / kMostDigitBits;
  digit_bits_ = (bits + passes - 1) / passes;
  passes_ = passes;
}

// Ranks are distinct and below n: a least-significant-digit radix sort of the
// few bits they use, in a pass or two over the window, with no comparisons.
void PresortRanks::order_window(size_t j, std::span<const int32_t> window,
                                std::vector<int32_t>& out) const {
  const std::vector<uint32_t>& rank = ranks_[j];
  const size_t m = window.size();
  thread_local std::vector<uint64_t> keyed, spare;  // rank above, window position below
  keyed.resize(m);
  spare.resize(m);
  for (size_t k = 0; k < m; ++k) {
    keyed[k] = static_cast<uint64_t>(rank[static_cast<size_t>(window[k])]) << 32 | k;
  }
  const uint64_t mask = (uint64_t{1} << digit_bits_) - 1;
  thread_local std::vector<uint32_t> counts;
  for (int pass = 0; pass < passes_; ++pass) {
    const int shift = 32 + pass * digit_bits_;
    counts.assign(static_cast<size_t>(mask) + 1, 0);
    for (const uint64_t v : keyed) ++counts[(v >> shift) & mask];
    uint32_t start = 0;
    for (uint32_t& c : counts) {
      const uint32_t count = c;
      c = start;
      start += count;
    }
    // Filling from the front keeps keys with equal digits in their order, without which a later
    // pass would undo the earlier one.
    for (const uint64_t v : keyed) spare[counts[(v >> shift) & mask]++] = v;
    keyed.swap(spare);
  }
  out.resize(m);
  for (size_t k = 0; k < m; ++k) out[k] = static_cast<int32_t>(keyed[k] & 0xffffffffu);
}

}  // namespace morvex::methods::lisp
