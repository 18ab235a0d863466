#pragma once
// What a field step's variable catalogue says of the generated variables the
// later steps of its toolset may be given: one reading of its rows for the
// form, the run and the report, by the rule the worker applies to it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "run/csv_table.h"

namespace kestrow::run {

// Whether the field step left the variable of catalogue row `row` out of
// the later steps: its "left_out" cell gives a reason, any text but an
// empty cell or the NA a missing text is stored as (a quoted "NA" is words
// of a reason, as the worker reads the cell). The one test of a reason for
// the form, the run and the report.
bool leftOutAt(const CSVTable& catalogue, std::size_t row);

// The rows of the generated variables the field step made of `covariates`
// (those not of category X whose group is one of them), in catalogue order,
// where there is at least one and the field step left out every one of them:
// the selection is then made among those covariates alone, with no candidate.
// Nothing where one of them was kept (an empty or NA reason) or none was made;
// a catalogue without "feature" or "group" makes none.
std::optional<std::vector<std::size_t>> everyGeneratedLeftOut(const CSVTable& catalogue,
                                                              std::span<const std::string> covariates);

// The family the field step's variables are named by ("SDA", "SDO"): the
// category of its first generated row, less sdo's outliers' sign ("SDO_p");
// empty in a catalogue without categories.
std::string generatedFamily(const CSVTable& catalogue);

}  // namespace kestrow::run
