#pragma once
// The descriptor of one SD method: everything by which "sda" and "sdo" differ
// outside their field steps, so the later steps are written once for both.
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/outline.h"
#include "gcf/report_blocks.h"
#include "sd/catalog.h"
#include "sd/field_input.h"

namespace morvex::sd {

// Values of the chosen variables at the field input's samples (the target
// points), one list per requested variable in request order, reporting
// progress over [from, to].
using GenerateFn = std::function<std::vector<std::vector<double>>(
    const std::vector<VariableSpec>& specs, const FieldInput& input, Context& ctx, double from,
    double to)>;
// One chart specification of the selected variables, or the empty text;
// `picked_none` when the resamples picked none of them out, which its title
// says as the selection's tables do.
using DescribeFn = std::function<std::string(
    const std::vector<VariableSpec>& specs, const std::vector<std::vector<double>>& values,
    const FieldInput& input, const charts::MapOutline* outline, const std::string& map_unit, bool picked_none,
    Context& ctx)>;

struct Method {
  std::string name;          // "SDA": messages and the selection label
  std::string id;            // "sda": inside the cv step's column names
  std::string report_label;  // in report chart titles
  std::string chart_prefix;  // ids of the GCF report charts
  std::string model_label;   // "X + SDA"
  bool geographic = false;   // lon/lat degrees and km, variables carry tau
  GenerateFn generate;
  DescribeFn describe;            // may be empty
  std::string describe_chart_id;  // not empty when describe is set
};

// The labels the GCF report builders take; a geographic method's buffers are in km.
gcf::ReportLabels report_labels(const Method& method);

}  // namespace morvex::sd
