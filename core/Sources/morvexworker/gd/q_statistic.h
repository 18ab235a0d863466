#pragma once
// The q statistic of the geographical detector: how much of the response's
// variance the strata explain, 1 - (within-strata sum of squares) / (total sum of
// squares), with its p value from the non-central F distribution. Three variants
// serve different callers; undefined results are NA or NaN, never errors.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "gd/stratification.h"

namespace morvex::gd {

struct FactorQ {
  double q = 0.0;
  double p = 0.0;
};

// Interaction detector of one pair of factors; type 5 means undecided.
struct InteractionQ {
  double q1 = 0.0;
  double q2 = 0.0;
  double q12 = 0.0;
  uint8_t type = 5;
  // q12's own test, the one a single factor's q gets, on the overlay's cells:
  // a type reached by a q12 that is not significant is no finding.
  double p12 = std::numeric_limits<double>::quiet_NaN();
};

// The response and codes once the rows of single-row strata are dropped.
struct ReducedSample {
  std::vector<double> values;
  std::vector<int32_t> codes;  // renumbered; kNaCode kept
  int32_t n_strata = 0;
  std::vector<int32_t> sizes;
};

// Error code 2 unless there is one code per response value.
void check_stratified_length(std::span<const double> y, std::span<const int32_t> codes);
// The responses of each stratum in row order, in one buffer: group h holds y[i]
// for every row i whose code is h + 1 (codes outside 1 .. n_strata are left out).
struct StrataGroups {
  std::vector<double> values;
  std::vector<size_t> offsets;  // group h is values[offsets[h] .. offsets[h + 1])
  size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::span<const double> operator[](size_t h) const {
    return std::span<const double>(values).subspan(offsets[h], offsets[h + 1] - offsets[h]);
  }
};

StrataGroups group_by_stratum(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata);
ReducedSample drop_singletons(std::span<const double> y, std::span<const int32_t> codes,
                              int32_t n_strata, std::span<const int32_t> sizes);
// Sum of squared deviations from R's mean, without NA removal; 0 for no value.
double sum_of_squares(std::span<const double> x);

// The q statistic of the OPGD core and the discretisation search.
// y_variance, when given, is var(y) (NA included): it serves every call on the same
// y in which no single-row stratum is dropped.
FactorQ q_statistic(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata,
                    const double* y_variance = nullptr);
// The same statistic with stricter guards: empty strata never make q NA.
FactorQ factor_detector(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata);
// q alone from sums of squares over the rows with a finite response and a stratum.
double q_value(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata);

// 0 weaken nonlinear, 1 weaken uni-, 2 enhance bi-, 3 independent,
// 4 enhance nonlinear, 5 undecided (some q is NaN or NA). q values within
// rounding of each other (and of q1 + q2) compare equal.
uint8_t interaction_type(double q1, double q2, double q12);
InteractionQ interaction_detector(std::span<const double> y, const Stratification& a,
                                  const Stratification& b, const Stratification& ab);

// q leaves out strata of a single row, so the overlay of two factors, whose
// cells are smaller, can rest on fewer rows than either factor; its q12 is
// then not comparable with their q. These are the rows q12 keeps and the q of
// each factor taken again on them, which the interaction is judged against.
struct SharedRows {
  int64_t rows = 0;     // rows of the three stratifications
  int64_t cells = 0;    // single-row cells of the overlay
  int64_t kept = 0;     // rows q12 rests on
  int64_t strata = 0;   // cells of the overlay holding those rows
  int64_t kept_a = 0;   // rows q1 rests on
  int64_t kept_b = 0;   // rows q2 rests on
  double q1 = 0.0;      // factor a on the kept rows (its own q when kept_a == kept)
  double q2 = 0.0;
  int64_t strata_a = 0; // strata of factor a holding kept rows
  int64_t strata_b = 0;
  bool differ() const { return kept < kept_a || kept < kept_b; }
};
SharedRows shared_rows(std::span<const double> y, const Stratification& a, const Stratification& b,
                       const Stratification& ab, double q1, double q2);
// The interaction type of q12 against the factors' q on the rows q12 rests on.
uint8_t shared_interaction_type(const SharedRows& rows, double q12);

// What the overlay adds to its stronger factor on the rows q12 rests on: the
// gain q12 - max(q1, q2), the q its extra cells add by chance alone,
// (1 - q of the stronger) * (cells - Ls) / (rows - Ls) with Ls the stronger
// factor's strata, and the test of the gain,
// the F test of q applied to the variance the extra cells explain beyond the
// stronger factor's strata: F = (gain / (cells - Ls)) / ((1 - q12) / (rows -
// cells)) on (cells - Ls, rows - cells) degrees of freedom. A pair whose cells
// are the stronger factor's strata adds nothing: its p is NaN.
struct PairGain {
  double gain = std::numeric_limits<double>::quiet_NaN();
  double chance = std::numeric_limits<double>::quiet_NaN();
  double p = std::numeric_limits<double>::quiet_NaN();
};
PairGain pair_gain(const SharedRows& rows, double q12);

}  // namespace morvex::gd
