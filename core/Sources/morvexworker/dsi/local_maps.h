#pragma once
// The maps of the local stage: one map of the local DSI per model on a shared
// 0-1 scale ("localmaps"), and the bivariate map of the two local shares with
// its 3 x 3 key ("localbivariate").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/morvex.h"
#include "dsi/local.h"

namespace morvex {
class Context;
class Inputs;
class Params;
class Result;
}  // namespace morvex

namespace morvex::methods::dsi {

inline constexpr int64_t kMaxLocalMapRows = 100000;

struct LocalMapInput {
  const morvex_table* table = nullptr;  // the run's input table
  std::span<const int64_t> rows;        // its complete rows
  std::span<const double> x, y;         // degrees, on the complete rows
  const std::vector<std::string>* labels = nullptr;
  const std::vector<LocalDsi>* local = nullptr;
  int32_t local_n = 50;
  double kappa_km = 0;
};

// Adds "localmaps" and, when it can be formed, "localbivariate"; neither above
// 100000 rows, without a note.
void add_local_maps(Result& result, const LocalMapInput& in, const Params& params, const Inputs& inputs,
                    Context& ctx);

// The quantiles 0, 1/3, 2/3 and 1 of every finite value of one share over all
// models; empty below three values.
std::vector<double> share_terciles(const std::vector<LocalDsi>& local, bool autocorrelation);

// The figure's JSON text, or empty when either share has fewer than three
// finite values.
std::string local_bivariate_map(const std::vector<std::string>& labels, const std::vector<LocalDsi>& local,
                                std::span<const double> x, std::span<const double> y,
                                const std::vector<std::optional<std::string>>& unit_paths,
                                const std::string& units, const std::string& outline);

}  // namespace morvex::methods::dsi
