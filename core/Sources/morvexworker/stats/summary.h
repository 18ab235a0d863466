#pragma once
// R's sum, mean, colMeans, var, sd, cov and cor (Pearson) on read-only spans, with
// R's missing-value rules. Every test for a missing value is a test for NaN; a
// missing result is R's NA. Sums run in index order in plain double precision,
// so a result may differ from R's (which sums in long double) in the last bits.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvex::r {

// R's `use` argument of cov and cor.
enum class CovUse : int32_t {
  all_obs = 0,
  complete_obs = 1,
  pairwise_complete_obs = 2,
  everything = 3,
  na_or_complete = 4,
};

// Columns of one matrix argument; row k of every column is one observation.
using ColumnList = std::span<const std::span<const double>>;

double sum(std::span<const double> x, bool na_rm);
// R's two-pass mean, which refines the first quotient by the mean residual.
double mean(std::span<const double> x, bool na_rm);
// R's mean(x) as R's x86-64 builds compute it: both passes accumulate in the
// 80-bit long double. Where an ulp of the result decides something R decides
// too (the centre of a random forest's response), only this repeats R.
double mean_long_double(std::span<const double> x);
double mean_int(std::span<const int32_t> x, bool na_rm);
// colMeans: one pass, no refinement.
double col_mean(std::span<const double> x, bool na_rm);
double var(std::span<const double> x, bool na_rm);
double sd(std::span<const double> x, bool na_rm);

// sd_zero, when given, tells whether some entry became NA for a zero standard
// deviation (where R warns); nothing here logs.
double cov(std::span<const double> x, std::span<const double> y, CovUse use);
double cor(std::span<const double> x, std::span<const double> y, CovUse use,
           bool* sd_zero = nullptr);

// Column-major results: entry (i, j) at i + j * ncx.
std::vector<double> cov_matrix(ColumnList x, CovUse use);
std::vector<double> cov_matrix(ColumnList x, ColumnList y, CovUse use);
std::vector<double> cor_matrix(ColumnList x, CovUse use, bool* sd_zero = nullptr);
std::vector<double> cor_matrix(ColumnList x, ColumnList y, CovUse use, bool* sd_zero = nullptr);
std::vector<double> cov_cor(ColumnList x, std::optional<ColumnList> y, CovUse use,
                            bool correlation, bool* sd_zero = nullptr);

// 1 per column holding a missing value among its first n values.
std::vector<int32_t> find_na(int64_t n, ColumnList columns);
// flags[k] = 1 when row k is present in every column of x and y; with na_fail
// the first missing value raises R's "Missing observations" error.
void complete_cases(int64_t n, ColumnList x, std::optional<ColumnList> y,
                    std::span<int32_t> flags, bool na_fail);

}  // namespace morvex::r
