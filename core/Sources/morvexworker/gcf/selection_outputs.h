#pragma once
// What a selection and a cross-validation hand back: the tables "selection",
// "selected_vars", "cv", "folds" and "foldSelections", whose ids and column
// names the bridge's report reads back, and bilingual notes in the run's log.
#include <limits>
#include <span>
#include <string>

#include "core/context.h"
#include "core/result.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"
#include "gcf/selection.h"

namespace morvex::gcf {

void selection_summary_note(const SelectionResult& selection, Context& context, const std::string& label);
void selection_table(Result& result, const SelectionResult& selection, const CatalogVariables& variables);
// kind "sign", "tau" or anything else (the GCF runner's "op") picks the middle columns.
// Each kept variable that nearly copies an earlier kept one at the samples
// (|r| of at least 0.99) is said once, so the log names the pair the table
// marks.
void near_copy_note(const std::vector<SelectedVariable>& records, Context& context);
// The raw covariates are in every model: each that nearly copies an earlier
// one at the samples (rows of `values`, |r| of at least 0.99) is said once
// where the selection is made, with its r, as the selection cannot keep the
// model from taking the one signal twice.
void raw_near_copy_note(const CatalogVariables& variables, std::span<const std::vector<double>> values,
                        std::span<const int64_t> rows, Context& context);
// The lines that tell a selection, in the step that makes it and in every
// later step that makes it again, so that each log says all of them: the
// raw covariates' near-copies, the summary and the kept variables'
// near-copies. Answers the kept variables with their catalogue records.
SelectedCatalog tell_selection(const Params& params, const SelectionResult& selection,
                               const CatalogVariables& variables, std::span<const std::vector<double>> values,
                               std::span<const int64_t> rows, std::span<const double> y, Context& context,
                               const std::string& label);
void selected_variables_table(Result& result, const std::vector<SelectedVariable>& records, const std::string& kind);
// One note per partition that has a baseline RMSE. `response_sd`, the
// response's spread over the samples (NaN where none is known), is the scale
// an exact fit is told by where both models' errors are rounding.
void cv_summary_notes(const CVResult& cv, double response_sd, Context& context);
inline constexpr double kNoResponseSpread = std::numeric_limits<double>::quiet_NaN();
// key names the family's columns: "R2_<key>", "RMSE_<key>_sd", ...
void cv_results_table(Result& result, const CVResult& cv, const std::string& key);

}  // namespace morvex::gcf
