#pragma once
// The GCF variable catalogue: the CSV file named by "catalog" that gives every
// variable its group (the covariate it belongs to), its category ("X" for a raw
// covariate) and its attributes. It turns a choice of covariates and candidates
// into the model's variables, refuses missing predictor values, and describes
// the variables a selection chose.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/csv.h"
#include "core/params.h"
#include "gcf/selection.h"

namespace morvex::gcf {

using CatalogRows = std::vector<io::CsvRow>;

struct CatalogVariables {
  std::vector<std::string> features;
  std::vector<std::string> groups;
  std::vector<std::string> categories;
  // The file's rows they were checked against, carried to the step that
  // describes them: the file is parsed once. Null when the names alone
  // made the catalogue.
  std::shared_ptr<const CatalogRows> rows{};
};

struct SelectedVariable {
  std::string variable;
  std::string covariate;
  std::string category;
  std::string op;
  std::string scale;
  std::string sign;
  double buffer = 0;  // NA when the cell is empty or absent
  double tau = 0;
  double r = 0;
  std::string copy_of{};  // a raw covariate or an earlier entry it nearly copies at the samples (|r| >= 0.99), or empty
  bool copies_covariate = false;  // copy_of is a raw covariate every model takes
  double copy_r = 0;              // r between it and copy_of at the samples
};

struct SelectedCatalog {
  std::vector<SelectedVariable> entries;
  std::vector<double> buffers;          // distinct finite buffers of the generated variables, ascending
  std::vector<std::string> covariates;  // distinct groups, first appearance
  // The top count took in every candidate that ranked: what was kept is no
  // pick of the resamples, and the figures' titles say so as the tables do.
  bool picked_none = false;
};

// Variable name to column name to cell text; "NA" cells are never stored.
using CatalogLookup = std::map<std::string, std::map<std::string, std::string>>;

// The chosen variables in catalogue order. Without "catalog" the groups and
// categories come from the names (<covariate>_P_... or <covariate>_D_...).
// A response among the predictors: error 1, with the reason every step
// gives that meets it.
[[noreturn]] void refuse_response_among_predictors(const std::string& y);

CatalogVariables check_catalog(const Params& params, std::span<const std::string> covariates,
                               std::span<const std::string> candidates, const std::string& label);

// The rows of the file named by "catalog", header first, read once for a step
// that asks more of the catalogue than its variables.
CatalogRows read_catalog_rows(const Params& params);
// The same choice checked against those rows (the names' catalogue without
// them).
CatalogVariables check_catalog(const Params& params, const CatalogRows* rows, std::span<const std::string> covariates,
                               std::span<const std::string> candidates, const std::string& label);

// A non-finite value of a predictor at a sample (or, with check_grid, anywhere
// in its column) is error code 2 naming the predictor and the count.
void check_missing_predictors(std::span<const std::string> features, std::span<const std::vector<double>> values,
                              std::span<const int64_t> rows, bool check_grid, std::string_view noun_en,
                              std::string_view noun_zh);

// values has one column per entry of variables.features; rows and y give the
// samples. The catalogue is the one `variables` carries, else the file
// named by "catalog".
SelectedCatalog read_catalog(const Params& params, const SelectionResult& selection,
                             const CatalogVariables& variables, std::span<const std::vector<double>> values,
                             std::span<const int64_t> rows, std::span<const double> y);

// The cell, or an empty text when the variable or the column is absent.
std::string catalog_value(const CatalogLookup& lookup, const std::string& variable, const std::string& column);

}  // namespace morvex::gcf
