#include "gcf/gcf_runner.h"

#include "gcf/field_step.h"
#include "gcf/learner_params.h"
#include "gcf/predict_step.h"
#include "gcf/select_step.h"
#include "gcf/setup.h"

namespace morvex::gcf {

const std::vector<std::string> kSelectKeys = {"step",      "arith",     "grid",      "covariates", "candidates",
                                              "catalog",   "samples",   "y",         "gridId",     "sampleId",
                                              "aggregate", "blockSize", "B",         "frac",       "pi",
                                              "ktop",      "selectTrees", "seed"};

ArithFlavour arith_flavour(const Params& params) {
  if (!params.has("arith")) return ArithFlavour::native;
  const std::string arith = params.get_choice("arith", {"native", "builtin", "r-ldouble", "r-arm64"});
  if (arith == "r-ldouble") return ArithFlavour::r_ldouble;
  if (arith == "r-arm64") return ArithFlavour::r_arm64;
  if (arith == "builtin") return ArithFlavour::builtin;
  return ArithFlavour::native;
}

Result run_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  std::string step;
  if (params.has("step")) {
    step = params.get_choice("step", {"field", "select", "predict"});
  } else if (params.has("trees") || params.has("folds") || params.has("partitions")) {
    step = "predict";
  } else if (params.has("samples")) {
    step = "select";
  } else {
    step = "field";
  }
  if (step == "field") return run_field_step(params, inputs, ctx);

  if (step == "select") {
    check_known_parameters(params, kSelectKeys);
    const GcfSetup setup = build_setup(params, inputs, ctx);
    const bool fast = ctx.reference != 1;
    return with_flavour(arith_flavour(params),
                        [&]<class A>() { return select_step<A>(params, inputs, setup, ctx, fast); });
  }

  std::vector<std::string> keys = kSelectKeys;
  keys.insert(keys.end(), kPredictExtraKeys.begin(), kPredictExtraKeys.end());
  check_known_parameters(params, keys);
  const GcfSetup setup = build_setup(params, inputs, ctx);
  const bool fast = ctx.reference != 1;
  const CVParams cv = read_cv_params(params);
  const std::vector<std::string> partitions = read_partitions(params);
  const ArithFlavour flavour = arith_flavour(params);
  return predict_step(params, inputs, setup, ctx, cv, partitions, fast, flavour);
}

}  // namespace morvex::gcf
