#pragma once
// The "gos" run's checked parameters, its usable samples and prediction grid, and
// the data summary of the run log. The runner calls these in this order before
// any computation; each raises the first bad parameter or row it finds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/inputs.h"
#include "core/morvex.h"
#include "gos/matrix.h"

namespace morvex {
class Context;
class Inputs;
class Params;
}  // namespace morvex

namespace morvex::methods::gos {

struct GosSettings {
  std::string samples;
  std::string grid;  // empty without a grid
  std::string y;
  std::vector<std::string> covariates;  // without y and repeats, at least two
  bool dolog = false;
  bool dooutlier = false;
  double outcoef = 2.5;
  std::vector<double> kappas;  // ascending, without repeats
  int32_t nrepeat = 3;
  double nsplit = 0.5;
  double zeta = 0.9;
  int64_t zeta_index = 0;  // position of zeta in kZetaLevels
};

struct GosSamples {
  Matrix x;                         // usable samples by covariates, never transformed
  std::vector<double> y;            // after the log when dolog
  std::vector<int64_t> table_rows;  // 0-based, ascending
  int64_t n_total = 0;
  int64_t n_incomplete = 0;
  int64_t n_outliers = 0;
};

struct GosGrid {
  Matrix x;
  std::vector<int64_t> table_rows;
  int64_t n_total = 0;
  int64_t n_incomplete = 0;
};

// At least this many usable samples are needed.
inline constexpr int64_t kMinSamples = 30;

// A double or integer column as doubles (integer NA becomes NA); any other type
// is code 2 naming the field and the table.
std::vector<double> read_numeric(const FieldIndex& fields, std::string_view name);

GosSettings read_settings(const Params& params);
GosSamples read_samples(const GosSettings& settings, const Inputs& inputs);
// Nothing without a grid.
std::optional<GosGrid> read_grid(const GosSettings& settings, const Inputs& inputs);
void log_summary(const GosSettings& settings, const GosSamples& samples, const GosGrid* grid,
                 Context& ctx);

}  // namespace morvex::methods::gos
