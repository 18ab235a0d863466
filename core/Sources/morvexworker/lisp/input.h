#pragma once
// The "lisp" run's parameters, its input checks and its prepared data: the
// complete rows of the selected fields, checked to be WGS84 degrees and finite,
// and the settings handed to the pipeline. The first failing check ends the run.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/morvex.h"

namespace morvex {
class Context;
class Inputs;
class Params;
}  // namespace morvex

namespace morvex::methods::lisp {

struct Settings {
  bool automap = true;  // false: the "calculator" bins and grid fit
  int32_t vario_bins = 12;
  int32_t vario_cutoff = 4;
  double multiplier = 2.0;
  double kappa_km = 0.0;  // 0: derived from the variogram
  int32_t discnum = 4;
  int32_t n_pairs = 3;
  int32_t n_strata = 5;
  int32_t min_window = 10;
  double alpha = 0.05;
};

// Owned by the runner for the whole run; the spans view the matrix columns.
struct PreparedData {
  const morvex_table* table = nullptr;
  int64_t n = 0;  // rows of the point table
  std::vector<std::string> names;
  std::string response;  // the response field as the user named it
  std::vector<int64_t> rows;  // complete rows, 0-based, ascending
  std::vector<double> lon, lat, y;
  std::vector<std::vector<double>> x;
  std::vector<std::span<const double>> x_spans;

  int64_t m() const noexcept { return static_cast<int64_t>(rows.size()); }
};

struct LispInput {
  Settings settings;
  PreparedData data;
};

inline constexpr int64_t kMinCompleteRows = 30;

// Notes the dropped rows on ctx once every check has passed.
LispInput prepare_lisp_input(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::methods::lisp
