#pragma once
// The samples of the select and predict steps attached to grid cells (by ID or
// by the nearest cell centre), merged to one response per cell and packaged
// with the candidate variables as the learners' training set.
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "gcf/learner_params.h"
#include "gcf/model_data.h"
#include "gcf/setup.h"
#include "spatial/grid_reach.h"

namespace morvex::gcf {

struct CellSamples {
  std::vector<int64_t> cells;  // grid rows, ascending
  std::vector<double> y;
  int64_t records = 0;
  int64_t matched = 0;
  int64_t unmatched = 0;
  int64_t without_y = 0;
  int64_t multi = 0;
  // Records with y on a cell in a gap of a candidate, and those cells: left
  // out before the summary counts the cells the models use.
  int64_t gap_records = 0;
  int64_t gap_cells = 0;
  std::vector<int64_t> cell_of;  // per record, -1 for none
  std::vector<int64_t> no_y;     // records on a cell without a value of y, ascending
  std::string y_name;
  // The records merged into each cell of several, by their first records, and
  // how they were merged.
  std::vector<std::vector<int64_t>> merged;
  bool median = false;
  // Matching by position: the records on the grid by the grid-reach test.
  bool by_position = false;
  spatial::OnGrid on_grid;
  spatial::GridReach reach;
  std::optional<int32_t> folds;  // the last step's, as the settings give them; none when not given

  // The summary note, the records merged and those left out, then error code
  // 2 below 10 sampled cells.
  // `named_before`: an earlier step named the records left out, and this
  // one refers to that naming instead of listing them again.
  void report(Context& ctx, bool named_before = false) const;
};

template <class A>
struct SampleSet {
  std::vector<int64_t> cells;
  std::vector<double> y;
  int64_t records = 0;
  int64_t matched = 0;
  int64_t unmatched = 0;
  int64_t without_y = 0;
  int64_t multi = 0;
  ModelData<A> model;
  std::vector<std::string> blocks;
  std::vector<int64_t> rows;
};

// " m" or " km" after a distance in the coordinates' own unit, when the
// bridge named that unit ("_units"); empty otherwise.
std::string unit_suffix(const Params& params);

// The canonical decimal text of a finite number written in decimal ("-0012.50e1"
// gives "-125"); empty when the text is not such a number.
std::string canonical_decimal(std::string_view text);

// One key per row; the empty key matches nothing. Finite numbers, whether
// stored as numbers or as text, meet by their canonical decimal text, so 7,
// "007", "7.0" and " 7 " share a key while distinct long IDs stay apart.
std::vector<std::string> id_keys(const morvex_table& table, const std::string& field);

// Matching and merging without the flavour's even median (mean of lo, hi).
template <class A>
CellSamples match_samples(const Params& params, const Inputs& inputs, const GcfSetup& setup);

template <class A>
SampleSet<A> prepare_samples(const Params& params, const Inputs& inputs, const GcfSetup& setup, Context& ctx,
                             bool named_before = false);

}  // namespace morvex::gcf
