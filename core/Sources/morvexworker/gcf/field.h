#pragma once
// The multi-scale GCF field computation: from the locations and covariates of a
// prediction grid to the values of every GCF variable and, on request, the full
// per-radius sweep.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "gcf/cell_index.h"
#include "gcf/field_params.h"
#include "gcf/variables.h"

namespace morvex::gcf {

struct ImputedCovariate {
  std::string name;
  int64_t count = 0;
};

struct FieldResult {
  int64_t n_locations = 0;
  std::vector<std::string> covariates;
  std::vector<std::string> dropped;
  std::vector<ImputedCovariate> imputed;
  // Kept covariates whose MAD over the locations is 0: their MAD outlier
  // variables would divide by the tolerance alone.
  std::vector<std::string> without_spread;
  std::vector<std::string> variables;
  std::vector<VariableEntry> catalog;
  // Column-major: variable v at location i is element v·n + i.
  std::vector<double> values;
  std::vector<std::string> sweep_names;
  std::vector<double> sweep_values;
  FieldParams params;
};

struct Lattice;
struct LatticeWindow;
struct VariogramGrid;

// What the window stage reads; only result.values and result.sweep_values are
// written, each location its own elements.
struct WindowContext {
  int64_t n = 0;
  int64_t p = 0;
  int32_t B = 0;
  int32_t Q = 0;
  int32_t V = 0;
  std::array<int32_t, 12> column_offsets{};
  const CellIndex* cell_index = nullptr;
  double max_radius = 0;
  double theta = 2;
  int32_t bins = 10;
  const FieldParams* params = nullptr;
  const std::vector<double>* probs = nullptr;
  const std::vector<double>* vario_radii = nullptr;
  // The lag breaks 0, t/4, t/2, 3t/4, t of each variogram radius t.
  const std::vector<std::array<double, 5>>* vario_breaks = nullptr;
  // The regular grid under the locations and its window at max_radius, or
  // nothing; the variogram pairs of that window, or nothing.
  const Lattice* lattice = nullptr;
  const LatticeWindow* lattice_window = nullptr;
  const VariogramGrid* vario_grid = nullptr;
  const std::vector<std::vector<double>>* columns = nullptr;
  const std::vector<std::vector<double>>* raw_columns = nullptr;
  const std::vector<double>* local_z = nullptr;
  const std::vector<std::vector<uint8_t>>* bin_codes = nullptr;
  const std::vector<double>* variances = nullptr;
  const std::vector<double>* tolerances = nullptr;
  const std::vector<std::vector<double>>* geocomplexity = nullptr;
  const std::vector<std::vector<double>>* scale_variance = nullptr;
  const std::vector<VariableRecipe>* recipes = nullptr;
  FieldResult* result = nullptr;
  bool sweep = false;
  bool parallel = true;
  Context* context = nullptr;
};

// Finite coordinates whose extent is itself finite, else the status-2 error.
void check_coordinates(const std::vector<double>& x, const std::vector<double>& y);
// At least 3 locations, then check_coordinates.
void check_locations(const std::vector<double>& x, const std::vector<double>& y);

template <class A>
FieldResult compute_field(const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<std::vector<double>>& covariates, const std::vector<std::string>& names,
                          FieldParams params, bool sweep, bool parallel, Context& context);

// 1.4826 × the median absolute deviation from the median; NaN for no values.
// scratch holds at least 2·values.size() doubles; nothing is allocated.
template <class A>
double mad(const double* values, size_t m, double* scratch);

// The median of an ascending list by the flavour's even-count rule; NaN when empty.
template <class A>
double sorted_median(const double* s, size_t m);

// The entropy bin of each value by its average rank over n: 1..bins, a rank
// on level k in bin k, 0 outside the levels (seq(0, 1, length.out = bins + 1)).
std::vector<uint8_t> quantile_bin_codes(const std::vector<double>& column, const std::vector<double>& levels);

// Bytes the full sweep would take, and its refusal above 6e9 (error 1).
double sweep_memory_bytes(int64_t p, int64_t B, int64_t Q, int64_t S, int64_t n);
void check_sweep_memory(double bytes);

// Peak bytes of a call without the sweep: the five p·n working blocks, the bin
// codes, the neighbour lists, the values and the caller's copy of the candidate
// columns. Refused above the sweep's limit (error 1).
double field_memory_bytes(int64_t n, int64_t p, int64_t candidates, int64_t variables, int64_t k);
void check_field_memory(double bytes);

}  // namespace morvex::gcf
