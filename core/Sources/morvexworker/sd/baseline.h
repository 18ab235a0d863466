#pragma once
// The covariates themselves as the baseline of the SD variables: a catalogue
// entry of category "X" each, and for a covariate the samples lack, the value
// of the nearest grid cell that has one.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/inputs.h"
#include "sd/catalog.h"
#include "sd/field_input.h"

namespace morvex::sd {

struct Baseline {
  std::vector<CatalogEntry> entries;  // one per covariate, in order
  std::vector<Column> columns;        // one per covariate the samples lack
};

// Distance from sample i to grid cell j; called from several threads at once
// when fast.
using DistanceFn = std::function<double(int64_t sample, int64_t cell)>;

// For one sample, the nearest cell of each listed grid column that holds a
// value, or -1 where none is at a finite distance: the lowest cell index wins
// a tie, and a NaN distance never counts. grids.size() cells are written.
// Called from several threads at once when fast.
using NearestFn =
    std::function<void(int64_t sample, const std::vector<const std::vector<double>*>& grids, int64_t* cells)>;

// Every cell measured once per sample and compared for every listed column.
NearestFn nearest_by_scan(int64_t cells, DistanceFn distance);

// A sample takes a value only from a cell nearer than the largest buffer
// radius (any cell without radii): a sample farther off lies outside the grid.
Baseline make_baseline(const FieldInput& input, const Inputs& inputs, bool fast, const NearestFn& nearest,
                       const DistanceFn& distance, Context& ctx);

}  // namespace morvex::sd
