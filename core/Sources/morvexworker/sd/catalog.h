#pragma once
// The SD variable catalogue: where every variable of a field step comes from
// and how to make it again. The field step writes it as the table "catalog";
// the bridge stores that as CSV, and the later steps read specs back from it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "core/result.h"
#include "gcf/catalog.h"

namespace morvex::sd {

struct Method;

struct CatalogEntry {
  std::string feature;
  std::string group;
  std::string category;  // "X", "SDA", "SDO_p", "SDO_n"
  std::string op;        // column "operator"
  std::string scale;     // empty: missing
  double buffer = 0;     // NA when none
  double tau = 0;
  std::string sign;  // empty: missing
  std::string description;
  std::string description_zh;
  double s = 0;
  double min_cells = 0;
  std::string left_out;                  // empty: kept for the later steps
  std::vector<int64_t> left_out_records;  // 0-based samples that left it out
};

struct VariableSpec {
  std::string name;
  std::string group;
  double buffer = 0;
  double tau = 0;     // methods with tau only
  std::string sign;   // the others: sign, operator, s and min_cells
  std::string op;
  double s = 0;
  int64_t min_cells = 0;
  std::string left_out;  // the field step's reason, empty when kept
  std::vector<int64_t> left_out_records;
};

// Nine columns with tau ("sda"), eleven with sign, s and min_cells ("sdo"),
// then what the field step left out of the later steps and the samples why,
// and the response whose samples it judged that by (missing when none was
// given, when every record on the grid counted).
// With `levels_as_named`, each tau is written as its variable's name gives it
// (0.3 for the level R's seq(0, 1, 0.1) holds as 0.30000000000000004): the
// reader is then told to take such a tau back as the level it names.
void add_catalog_table(Result& result, std::span<const CatalogEntry> entries, bool with_tau,
                       const std::string& response, bool levels_as_named = false);

// sda's quantile levels when none are given: i × 0.1 for i = 0 … 10 in
// doubles, as R's seq(0, 1, 0.1) makes them (the fourth is 3 × 0.1, not the
// double nearest 0.3).
std::vector<double> default_quantile_levels();

// The levels a catalogue's tau is read back as by name: sda's defaults where
// the bridge says ("_default_quantiles") that the field step made them.
std::vector<double> named_levels(const Params& params, const Method& method);

// One spec per name, in order, from the file named by "catalog", its levels
// read back as named_levels says. Every value is checked against what the
// method's generator can compute.
std::vector<VariableSpec> read_variable_specs(const Params& params, std::span<const std::string> names,
                                              const Method& method);
// The same from the catalogue's rows as a step read them. A tau that reads
// as one of `named_levels` reads (the catalogue wrote the levels as named) is
// taken as that level, so the variable is computed again as it was made.
std::vector<VariableSpec> read_variable_specs(const gcf::CatalogRows& rows, std::span<const std::string> names,
                                              const Method& method, std::span<const double> named_levels = {});

// What the field step recorded for the later steps, read in one walk over
// the catalogue's rows (a catalogue of an earlier version, without the
// columns "left_out" and "left_out_records", left out none).
struct FieldRecord {
  // Every generated variable (category other than "X"), in catalogue order,
  // with its covariate (`group`), the field step's reason for leaving it out
  // (empty where it kept it) and the samples why: what the field step made,
  // whichever covariates and variables a later step is given.
  std::vector<VariableSpec> generated;
  // Whether the catalogue names the covariates at all: without "group" no
  // variable is known to be of any covariate.
  bool grouped = false;
  // The radii of every generated variable: the reach the field step told.
  std::vector<double> radii;
  // The response it judged the samples by, empty when it was given none or
  // the catalogue is of a version that did not record it.
  std::string response;
};
FieldRecord read_field_record(const gcf::CatalogRows& rows);

// The generated variables of those covariates that the field step left out,
// for whichever reason, in catalogue order: the forms offer them to no later
// step, which names them all the same.
std::vector<std::string> left_out_of(const FieldRecord& record, std::span<const std::string> covariates);
// Whether the field step made generated variables of those covariates and
// left every one of them out: the later steps then select among the raw
// covariates alone.
bool every_generated_left_out(const FieldRecord& record, std::span<const std::string> covariates);

}  // namespace morvex::sd
