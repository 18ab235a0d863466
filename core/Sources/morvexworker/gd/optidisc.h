#pragma once
// The optimal discretisation of one continuous variable: every pairing of a
// method with a number of intervals is tried, and the first candidate with the
// largest q is kept.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gd/discretize.h"
#include "gd/stratification.h"

namespace morvex {
class Context;
}

namespace morvex::gd {

struct JenksTable;

struct OptidiscOptions {
  // A failing candidate gets NA and is listed instead of ending the search
  // (never for cancellation or an internal error).
  bool tolerate_candidate_errors = false;
};

struct CandidateFailure {
  uint64_t candidate = 0;
  std::string en;
  std::string zh;
};

struct OptidiscResult {
  std::vector<DiscMethod> methods;
  std::vector<int32_t> interval_counts;
  std::vector<double> q;  // method-major: candidate c at c; NA where none
  uint64_t best = 0;
  DiscMethod method = DiscMethod::equal;
  int32_t intervals = 0;
  std::vector<double> breaks;
  std::vector<int32_t> interval_sizes;
  Stratification strata;
  std::vector<CandidateFailure> failures;  // ascending by candidate
};

OptidiscResult optidisc(std::span<const double> y, std::span<const double> x,
                        std::span<const DiscMethod> methods, std::span<const int32_t> interval_counts,
                        Context& context, const OptidiscOptions& options);

// y_variance: var(y) when the caller has it (see q_statistic).
double candidate_q(std::span<const double> y, std::span<const double> x, DiscMethod method,
                   int32_t intervals, const JenksTable* table, Context& context,
                   const double* y_variance = nullptr);

// The non-NaN values in order; infinities stay.
std::vector<double> drop_missing(std::span<const double> x);
// Values per interval of the breaks (right-closed, lowest closed below).
std::vector<int32_t> interval_sizes(std::span<const double> values, std::span<const double> breaks);

}  // namespace morvex::gd
