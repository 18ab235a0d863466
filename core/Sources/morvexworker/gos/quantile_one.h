#pragma once
// R's type 7 quantile at one probability by selection: the kernel needs one
// threshold per κ for every row, and a sort per threshold would dominate its cost.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::methods::gos {

// Reorders `values` (pass a scratch copy); the probability is clamped to [0, 1];
// no values gives NA. Equal to morvex::r::quantile bit for bit on values
// without NaN.
double quantile_one(std::vector<double>& values, double prob);

// The type 7 value at `prob` of values whose 1-based positions from `first` on
// hold their sorted values (`sorted_tail` starts at position `first`); n is the
// count of all values. The uncertainty reads its six levels this way.
double quantile_sorted_tail(const double* sorted_tail, int64_t first, int64_t n, double prob);

// The type 7 quantiles of n values at several probabilities from one
// selection: each position is placed inside the range its neighbours left, so
// the ranges shrink and a row's κ thresholds cost about n log(count) instead of
// one copy and one selection of all n per κ.
class QuantilePlan {
 public:
  // Probabilities in any order, repeats allowed, each clamped to [0, 1].
  QuantilePlan(int64_t n, std::span<const double> probs);

  // values: the n values, without NaN, reordered; out: one quantile per
  // probability, in order, each equal bit for bit to quantile_one of a copy.
  void evaluate(std::vector<double>& values, std::span<double> out) const;

 private:
  struct Probability {
    double index = 0;  // 1 + (n - 1) p
    double lo = 0;
    size_t slot = 0;     // into positions_
    bool valid = false;  // no values, or a NaN probability: NA
    bool next = false;   // interpolates with the next order statistic
  };
  void place(std::vector<double>& values, size_t first_slot, size_t last_slot, size_t begin, size_t end) const;

  int64_t n_;
  std::vector<Probability> probs_;
  std::vector<size_t> positions_;  // distinct 0-based order statistics, ascending
};

}  // namespace morvex::methods::gos
