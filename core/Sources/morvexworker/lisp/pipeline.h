#pragma once
// Everything "lisp" computes: the largest distance, the projected sample
// variogram and its exponential model, the local extent, the windows, the local
// q of every variable, pair and of all variables together at every point, and
// the global benchmark. Run mode 1 takes the serial reference paths over full
// distance matrices; any other mode the parallel paths that hold nothing n x n.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lisp/exponential_grid_fit.h"
#include "lisp/input.h"
#include "lisp/window_stats.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

struct Pair {
  int32_t a = 0;  // 0-based positions in the explanatory list
  int32_t b = 0;
  std::string label;
};

// Distances in km; per-point vectors in the order of the input spans.
struct LispResult {
  bool kappa_by_hand = false;
  double max_dist = 0.0;
  double cutoff = 0.0;
  double kappa = 0.0;
  double diagonal = 0.0;            // automap; NA for the calculator
  double max_dist_projected = 0.0;  // calculator; NA for automap
  std::string crs;
  std::vector<double> dist;
  std::vector<double> gamma;
  std::vector<int32_t> np;
  ExponentialFit model;
  // Why the automap fit's range is no fitted scale (its first warning, English
  // and Chinese); empty when the fit converged to a regular model.
  std::pair<std::string, std::string> fit_failure;
  // The automap fit stopped at its iteration limit (else a failure above is
  // a singular model).
  bool fit_converged = true;
  std::vector<int32_t> n_window;
  std::vector<std::vector<double>> q;
  std::vector<std::vector<double>> sig;
  std::vector<Pair> pairs;
  std::vector<std::vector<double>> omega;
  std::vector<std::vector<double>> sig_omega;
  std::vector<double> omega0;
  std::vector<double> sig_omega0;
  std::vector<ComparisonRow> comparison;
  // The pairs (indices into `pairs`) in the one order every table, map and
  // chart lists them in: that of their comparison rows.
  std::vector<size_t> pair_order;
  // Per variable, the windows where it takes a single value (warned as found).
  std::vector<int64_t> unclassed;
  // Whether a warning of the run has said what a window without a local q
  // leaves in the means: said once, each later warning only counts.
  bool undefined_told = false;
};

// The reference mode measures every pair of points several times on one
// thread; beyond this many points that takes hours.
inline constexpr int64_t kReferencePointLimit = 100000;

// Code 7 naming the run mode for a point count the reference mode cannot
// finish, before any pair is measured.
void check_reference_size(int64_t n);

// The pairs in the order of their comparison rows; in the order built where
// no order was decided.
std::vector<size_t> listed_pairs(const LispResult& lisp);

LispResult run_lisp_pipeline(Context& ctx, std::span<const double> lon,
                             std::span<const double> lat, std::span<const double> y,
                             const std::vector<std::span<const double>>& xs,
                             const std::vector<std::string>& names, const Settings& settings);

}  // namespace morvex::methods::lisp
