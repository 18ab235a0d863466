#pragma once
// The steps of the automatic variogram fit, internal to this folder: the
// sample variogram with its pair enumerations, the weighted exponential fit
// and its Cholesky factorisation, and the failure wrapper of all of them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
class Context;
}

namespace morvex::methods::lisp::vario {

using Warnings = std::vector<std::pair<std::string, std::string>>;

// The sample variogram: one entry per non-empty bin, in bin order.
struct Ev {
  std::vector<double> np;  // pair count, a whole number
  std::vector<double> dist;
  std::vector<double> gamma;
};

// Points k and j, j < k: their distance and z[k] - z[j].
struct LagPair {
  double distance;
  double difference;
};

// Per-bin sums. Pairs are added in point order and pair order, so every bin's
// sums do not depend on how the pairs were found.
struct BinSums {
  explicit BinSums(size_t bins) : sumdist(bins, 0.0), sumsq(bins, 0.0), count(bins, 0) {}
  void add(size_t bin, const LagPair& pair) noexcept {
    count[bin] += 1;
    sumdist[bin] += pair.distance;
    sumsq[bin] = std::fma(pair.difference, pair.difference, sumsq[bin]);
  }
  Ev result() const;

  std::vector<double> sumdist;
  std::vector<double> sumsq;
  std::vector<uint64_t> count;
};

// The first bin whose upper boundary is at least d; d must not exceed the last.
// The boundaries strictly increase and d is at most the last one, so the first
// bin whose boundary reaches d is the number of boundaries below d; counting
// them has no branch to mispredict.
inline size_t bin_of(std::span<const double> boundaries, double d) noexcept {
  size_t l = 0;
  const size_t last = boundaries.size() - 1;
  for (size_t i = 0; i < last; ++i) l += boundaries[i] < d ? 1 : 0;
  return l;
}

// Pairs of point k with the candidates j < k (increasing) within the cutoff.
void collect_pairs(int64_t k, std::span<const double> x, std::span<const double> y,
                   std::span<const double> z, double cutoff, std::span<const int32_t> candidates,
                   bool planar, std::vector<LagPair>& out);

double great_circle_km(double lon1, double lat1, double lon2, double lat2) noexcept;

// The pair lists of the indexed way stay within about this many bytes.
inline constexpr size_t kPairListBudgetBytes = size_t{256} << 20;

// How the pairs are enumerated: every pair on the calling thread, through the
// grid index on the pool, or whichever of the two the expected pair count
// makes cheaper, where the cheaper of many pairs within the cutoff is every
// pair in blocks on the pool. All give the same bits.
enum class PairWay { exact, indexed, cheaper };

// pair_budget_bytes is for tests, which shrink the blocks with it.
Ev sample_variogram(Context& ctx, std::span<const double> x, std::span<const double> y,
                    std::span<const double> z, std::span<const double> boundaries, PairWay way,
                    bool planar, size_t pair_budget_bytes = kPairListBudgetBytes);

// The share of all point pairs expected within the cutoff, from the points at
// up to 64 evenly spaced positions measured against every point.
double share_of_pairs_within(std::span<const double> x, std::span<const double> y, double cutoff,
                             bool planar);

// Above this share the index saves too few distances to pay for its
// queries: every earlier point is a candidate.
inline constexpr double kExactPairShare = 0.25;

// Points per block of the indexed way: at most 2048, fewer when the block's
// pair lists could pass the budget. start is the block's first point;
// previous_max the longest pair list of the previous block.
int64_t block_points(int64_t start, int64_t n, size_t previous_max,
                     size_t pair_budget_bytes = kPairListBudgetBytes) noexcept;

// The automatic fit's failure for `en` / `zh`, which are its reason too
// unless the reason is given apart.
[[noreturn]] void raise_automap_failure(const std::string& en, const std::string& zh);
[[noreturn]] void raise_automap_failure(const std::string& en, const std::string& zh, const std::string& reason_en,
                                        const std::string& reason_zh);

struct ExponentialFit {
  double nugget;
  double psill;
  double range;
  double sserr;
  bool singular;
  bool converged = true;  // false when any pass stopped at the iteration limit
};

ExponentialFit fit_exponential_variogram(Context& ctx, const Ev& ev, double nugget0,
                                         double psill0, double range0, Warnings& warnings);

// LAPACK dpotrf2, uplo "U": the upper triangle of the column-major n x n
// matrix a becomes U with a = UᵀU. 0, or the order of the first leading minor
// that is not positive.
int32_t cholesky_upper(int32_t n, double* a, int32_t lda);
// LAPACK dpotrs, uplo "U", one right-hand side: b becomes the solution.
void cholesky_solve_upper(int32_t n, const double* u, int32_t ldu, double* b);

std::string format_g6(double x);

}  // namespace morvex::methods::lisp::vario
