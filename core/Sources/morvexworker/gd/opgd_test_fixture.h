/*
 * Builds a consistent set of factors, detector results and layer geometry that tests can alter
 * before they make tables or a report from it. The constructor fills the factors first and then
 * the output vectors, which are matched to the factors and pairs by index. Response, codes and
 * factor values run over the used rows, while the WKT texts run over the whole layer, and
 * used_rows links the two. The geometry pointers refer to the fixture's own strings, so texts are
 * changed through set_wkt().
 */
#pragma once
// A small hand-made core output for the report tests: six used rows of a seven
// row point layer (row 5 dropped), two discretised factors and one categorical
// one, with every number chosen by hand so the charts can be checked by eye.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/morvex.h"
#include "gd/opgd_core.h"
#include "gd/opgd_report.h"

namespace morvex::opgd::testing {

// Codes are 1-based positions in labels. The stratum count comes from the labels, so a label that
// no code uses still counts.
inline gd::Stratification strata(std::vector<int32_t> codes, std::vector<std::string> labels) {
  gd::Stratification s;
  s.codes = std::move(codes);
  s.labels = std::move(labels);
  s.n_strata = static_cast<int32_t>(s.labels.size());
  return s;
}

struct ReportFixture {
  std::vector<FactorInput> factors;
  Output output;
  std::vector<double> response = {1, 2, 3, 4, 5, 7};
  std::string response_name = "y";
  std::vector<int64_t> used_rows = {0, 1, 2, 3, 4, 6};
  std::vector<std::string> wkt = {"POINT (0 0)", "POINT (1 0.5)", "POINT (2.5 1)", "POINT (3 3)",
                                  "POINT (4 2)", "POINT (5 1)",   "POINT (6 4)"};
  std::vector<const char*> geometry;
  bool fct_sig = true;
  bool gdverse_eco = false;
  bool geographic = false;
  std::string outline;
  std::string map_units;

  // Needs at least one factor, since factors[0] is read below; the hand-set data covers up to
  // three.
  explicit ReportFixture(size_t n_factors = 3) {
    FactorInput dist;
    dist.name = "dist";
    dist.continuous = true;
    dist.values = {0.1, 0.2, 0.3, 0.6, 0.7, 0.9};
    dist.strata = strata({1, 1, 1, 2, 2, 2}, {"[0.1,0.3]", "(0.3,0.9]"});
    FactorInput elev;
    elev.name = "elev";
    elev.continuous = true;
    elev.values = {5, 6, 7, 8, 9, 10};
    elev.strata = strata({1, 2, 2, 3, 3, 3}, {"[5,6]", "(6,8]", "(8,10]"});
    FactorInput soil;
    soil.name = "soil";
    soil.strata = strata({1, 2, 1, 2, 1, 2}, {"1", "2"});
    factors = {dist, elev, soil};
    factors.resize(n_factors);

    gd::OptidiscResult d0;
    d0.methods = {gd::DiscMethod::equal, gd::DiscMethod::quantile};
    d0.interval_counts = {2, 3};
    // Methods are the outer index and counts the inner one: q[2] is quantile with 2 intervals,
    // here a failed candidate.
    d0.q = {0.75, 0.5, morvex_na_real(), 0.25};
    d0.best = 0;
    d0.method = gd::DiscMethod::equal;
    d0.intervals = 2;
    d0.breaks = {0.1, 0.3, 0.9};
    d0.interval_sizes = {3, 3};
    d0.strata = factors[0].strata;
    gd::OptidiscResult d1 = d0;
    d1.q = {0.25, 0.5, 0.5, 0.125};
    // Index 1 is equal with 3 intervals. Index 2 has the same q of 0.5, and the earlier one is the
    // best.
    d1.best = 1;
    d1.intervals = 3;
    d1.breaks = {5, 6, 8, 10};
    d1.interval_sizes = {2, 2, 2};
    d1.strata = factors.size() > 1 ? factors[1].strata : gd::Stratification();

    output.optimised = {0};
    output.optidisc = {d0};
    if (n_factors > 1) {
      output.optimised.push_back(1);
      output.optidisc.push_back(d1);
    }
    for (const FactorInput& f : factors) output.strata.push_back(f.strata);
    output.factor = {{0.75, 0.01}, {0.5, 0.03}, {0.125, 0.5}};
    output.factor.resize(n_factors);
    // Size, mean and sd follow from response: dist's first stratum holds 1, 2, 3, giving mean 2
    // and sd 1. A single row has no sd.
    output.stratum_stats = {{{3, 2, 1}, {3, 16.0 / 3, 1.5275252316519468}},
                            {{1, 1, morvex_na_real()}, {2, 2.5, 0.70710678118654757}, {3, 16.0 / 3, 1.5275252316519468}},
                            {{3, 3, 2}, {3, 13.0 / 3, 2.5166114784235836}}};
    output.stratum_stats.resize(n_factors);
    output.risk = {{{1, 2, -3.0, 3.5, 0.04, 1, false}},
                   {{1, 2, NAN, NAN, morvex_na_real(), 255, true}, {1, 3, -4.0, 2.0, 0.06, 0, false},
                    {2, 3, -2.5, 2.9, 0.09, 0, false}},
                   {{1, 2, -0.8, 3.9, 0.47, 0, false}}};
    output.risk.resize(n_factors);
    output.eco_q = {0.75, 0.5, 0.125};
    output.eco_q.resize(n_factors);
    if (n_factors >= 2) {
      output.pairs = {{0, 1}};
      output.interaction = {{0.75, 0.5, 0.875, 2}};
      output.eco_gd = {0};
      output.eco_gdverse = {{0.5, 0.2, 0}};
    }
    // Replaces the two-factor values whole, since the vectors must keep one entry per pair.
    if (n_factors >= 3) {
      output.pairs = {{0, 1}, {0, 2}, {1, 2}};
      output.interaction = {{0.75, 0.5, 0.875, 2, 0.01}, {0.75, 0.125, 0.9, 4, 0.002}, {0.5, 0.125, 0.9, 5}};
      output.eco_gd = {0, 1, 255};
      output.eco_gdverse = {{0.5, 0.2, 0}, {0.2857142857142857, 0.04, 1}, {0.5714285714285714, 0.3, 255}};
    }
    set_wkt(wkt);
  }
  // A copied geometry would still point into the other fixture's strings.
  ReportFixture(const ReportFixture&) = delete;
  ReportFixture& operator=(const ReportFixture&) = delete;

  // A null entry stands for a missing text.
  void set_wkt(std::vector<std::string> texts, const std::vector<bool>& missing = {}) {
    // The texts are stored before their pointers are taken; changing wkt afterwards can leave
    // geometry dangling.
    wkt = std::move(texts);
    geometry.clear();
    for (size_t i = 0; i < wkt.size(); ++i) {
      // Rows beyond the end of missing count as present.
      geometry.push_back(i < missing.size() && missing[i] ? nullptr : wkt[i].c_str());
    }
  }

  report::ReportInput input() const {
    // Members are matched by position, so swapping the neighbouring bools would still compile.
    return report::ReportInput{factors, output, response, fct_sig, gdverse_eco,
                               geometry, used_rows, geographic, outline, map_units, response_name};
  }
};

}  // namespace morvex::opgd::testing
