// The "sdo" method: local outlier statistics of the covariates around each
// target point, its runner and its descriptor.
#include <string>
#include <vector>

#include "core/methods.h"
#include "sd/methods.h"
#include "sd/step.h"
#include "sd/steps.h"

namespace morvex::methods {
namespace {

std::vector<std::vector<double>> generate_for_specs(const std::vector<sd::VariableSpec>&, const sd::FieldInput&,
                                                    Context&, double, double) {
  sd::step_not_implemented(sdo_method(), "field");
}

Result run_field(const Params&, const Inputs&, Context&, const sd::Method& method) {
  sd::step_not_implemented(method, "field");
}

}  // namespace

const sd::Method& sdo_method() {
  static const sd::Method method{"SDO", "sdo", "SDO", "sdo", "X + SDO", false, &generate_for_specs, {}, ""};
  return method;
}

Result run_sdo(const Params& params, const Inputs& inputs, Context& ctx) {
  const std::string step = sd::read_step(params);
  const sd::Method& method = sdo_method();
  if (step == "select") return sd::run_select(params, inputs, ctx, method);
  if (step == "cv") return sd::run_cv(params, inputs, ctx, method);
  return run_field(params, inputs, ctx, method);
}

}  // namespace morvex::methods
