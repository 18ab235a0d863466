#pragma once
// The statistics of one local window: the q of one variable and of a pair of
// variables over their quantile classes, with the p value of the detector.
// A q that cannot be computed in a window is 0 with p 1, never missing.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gd/q_statistic.h"
#include "stats/na.h"

namespace morvex::methods::lisp {

class PresortRanks;

// The values at a window's points, in the window's order; each task keeps one
// and refills it from point to point so its buffers are reused.
struct WindowData {
  std::vector<double> y;
  std::vector<std::vector<double>> xs;
  // Per variable, the window's positions in ascending order of its values;
  // empty where the window sorts its values itself.
  std::vector<std::vector<int32_t>> orders;
};

// With ranks, a window of more than kRankedWindowsAbove points also gets the
// orders of its variables from them; any other window gets none.
void gather_window(std::span<const double> y, const std::vector<std::span<const double>>& xs,
                   std::span<const int32_t> window, WindowData& out,
                   const PresortRanks* ranks = nullptr);

// Variable j's order in the window, or none.
std::span<const int32_t> order_of(const WindowData& w, size_t j);

// q and p when q is finite, else both NA: a q that could not be computed.
gd::FactorQ finite_q_p(gd::FactorQ qp);
// Whether two strata or more hold two rows or more: what a window's q needs.
bool compares_strata(std::span<const int32_t> codes, int32_t count);
// q and p of a window's strata; NA where fewer than two strata hold two rows.
gd::FactorQ window_q(std::span<const double> y, std::span<const int32_t> codes, int32_t count);

gd::FactorQ local_q_single(std::span<const double> y, std::span<const double> x, int32_t k);
gd::FactorQ local_q_pair(std::span<const double> y, std::span<const double> x_a,
                         std::span<const double> x_b, int32_t k);

// A variable's quantile classes in one window, formed once for every pair it
// is in; ok is false when it cannot be classed.
struct WindowClasses {
  bool ok = false;
  std::vector<int32_t> codes;
  int32_t count = 0;
  std::vector<double> breaks;  // ascending; what the codes were cut at
};

// order: x's positions in ascending order of x when known, else empty.
void window_classes(std::span<const double> x, int32_t k, WindowClasses& out,
                    std::span<const int32_t> order = {});
// The classes of x at breaks window_classes found for the same values before;
// no breaks (they could not be classed) give none.
void window_classes_at(std::span<const double> x, std::span<const double> breaks,
                       WindowClasses& out);
// local_q_single of the variable whose classes these are.
gd::FactorQ local_q_single(std::span<const double> y, const WindowClasses& c);
// local_q_pair of the two variables whose classes these are.
gd::FactorQ local_q_pair(std::span<const double> y, const WindowClasses& a,
                         const WindowClasses& b);

// The local values of one statistic summarised beside its global benchmark.
struct ComparisonRow {
  std::string group;     // "variable", "pair" or "all"
  std::string variable;  // the variable, the pair's label or "omega0"
  double local_mean = 0.0;
  double local_min = 0.0;
  double local_max = 0.0;
  double sig_percent = 0.0;  // share of windows with p strictly below alpha, in percent
  double global_q = 0.0;     // NA when the benchmark cannot be computed
  double global_sig = 0.0;
  size_t undefined = 0;  // windows whose q could not be computed (NA)
  size_t windows = 0;
  // A pair's global q12 judged as an interaction is: the chance level of its
  // cells and the rows it rests on, and what it adds to its stronger variable
  // on those rows (the gain, its chance level and its test). NA elsewhere.
  double chance12 = r::na_real();
  double n12 = r::na_real();
  double gain12 = r::na_real();
  double gain_chance12 = r::na_real();
  double gain_p12 = r::na_real();
  // Its place in its group where the windows' test ranks it against every
  // other member (1 the highest); 0 where some member cannot be told from it.
  size_t rank = 0;
};

ComparisonRow make_comparison_row(std::string group, std::string variable,
                                  const std::vector<double>& local_q,
                                  const std::vector<double>& local_p, gd::FactorQ global,
                                  double alpha);

}  // namespace morvex::methods::lisp
