#pragma once
// The "dsi" run's checked parameters and its prepared data: the complete rows
// of the selected fields, one residual column per model, the model labels and
// the effective number of neighbours. Everything is read and checked on the
// calling thread before any computation; the first bad parameter or row ends
// the run.
#include <cstdint>
#include <string>
#include <vector>

#include "dsi/neighbours.h"

namespace morvex {
class Context;
class Inputs;
class Params;
}  // namespace morvex

namespace morvex::methods::dsi {

struct DsiSettings {
  std::string layer;  // empty: the first input table
  std::string lon;
  std::string lat;
  std::string y;
  std::vector<std::string> models;      // as given, duplicates kept
  std::vector<std::string> predictors;  // without the other fields and repeats
  bool predictions = false;             // model_input is "predictions"
  int64_t k_requested = 8;
  std::string distance_text = "greatcircle_spdep";
  Distance distance = Distance::GreatCircleSpdep;
  int32_t n_strata = 12;
  int32_t seed = 42;
  int32_t local_n = 50;
  double local_kappa_km = 0;  // 0: no radius
};

struct DsiData {
  std::string table_name;         // of the input table; empty when it has none
  int64_t n_total = 0;            // rows of the input table
  std::vector<int64_t> rows;      // complete rows, ascending
  std::vector<std::string> fields;  // lon, lat, y, models, predictors
  // One per field, complete rows only: 0 longitude, 1 latitude, 2 response,
  // 3 .. 2 + M the model columns, then the predictors.
  std::vector<std::vector<double>> columns;
  std::vector<std::vector<double>> residuals;  // one per model
  std::vector<std::string> labels;             // one per model
  std::vector<std::string> wrong_kind;  // labels of the models whose columns look like the other kind
  int32_t k = 8;                               // brought into [2, n - 1]

  int64_t n() const noexcept { return static_cast<int64_t>(rows.size()); }
  int64_t dropped() const noexcept { return n_total - n(); }
};

inline constexpr int64_t kMinCompleteRows = 30;

DsiSettings read_dsi_settings(const Params& params);
// Notes the dropped rows and a changed k on ctx.
DsiData read_dsi_data(const DsiSettings& settings, const Inputs& inputs, Context& ctx);

}  // namespace morvex::methods::dsi
