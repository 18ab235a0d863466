#pragma once
// The computation of the optimal parameters-based geographical detector: the
// optimal discretisation of every continuous factor, then the factor, risk,
// interaction and ecological detectors over the final strata of all factors.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gd/discretize.h"
#include "gd/optidisc.h"
#include "gd/q_statistic.h"
#include "gd/risk.h"
#include "gd/stratification.h"

namespace morvex {
class Context;
}

namespace morvex::opgd {

struct FactorInput {
  std::string name;
  bool continuous = false;
  std::vector<double> values;  // continuous factors: one per used row
  gd::Stratification strata;   // replaced by the core for continuous factors
  std::vector<int32_t> int_codes;  // categorical factors from a real-valued column
  int32_t int_levels = 0;
};

struct Settings {
  std::vector<gd::DiscMethod> methods;
  std::vector<int32_t> interval_counts;
};

struct StratumStat {
  int32_t n = 0;
  double mean = 0.0;  // NA for an empty stratum
  double sd = 0.0;    // NA when n < 2
};

struct Output {
  std::vector<uint64_t> optimised;
  std::vector<gd::OptidiscResult> optidisc;
  std::vector<gd::Stratification> strata;
  std::vector<gd::FactorQ> factor;
  std::vector<std::vector<StratumStat>> stratum_stats;
  std::vector<std::vector<gd::RiskPair>> risk;
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  std::vector<gd::InteractionQ> interaction;
  std::vector<gd::SharedRows> interaction_rows;  // per pair: the rows q12 rests on
  std::vector<uint8_t> eco_gd;
  std::vector<double> eco_q;
  std::vector<gd::EcoTest> eco_gdverse;
};

// The methods of a search none of whose candidates gave a q though none
// failed: their breaks were not distinct for any number of intervals asked,
// or left an interval of one row, as tied values do.
std::vector<size_t> methods_without_q(const gd::OptidiscResult& r);
// The same test for each candidate: per method, the interval counts whose
// candidate gave no q though it did not fail. methods_without_q holds the
// methods where that is every count.
std::vector<std::vector<int32_t>> candidates_without_q(const gd::OptidiscResult& r);
// The distinct values of a factor, missing values left out.
size_t distinct_values(std::span<const double> values);

// y: the response of the used rows, without missing values. The continuous
// factors named by continuous_indices get their optimal stratification in place.
Output run_core(std::span<const double> y, std::vector<FactorInput>& factors,
                const std::vector<uint64_t>& continuous_indices, const Settings& settings,
                Context& ctx);

}  // namespace morvex::opgd
