#include "gcf/predict_step.h"

#include "core/run_method.h"

namespace morvex::gcf {

Result predict_step(const Params&, const Inputs&, const GcfSetup&, Context&, const CVParams&,
                    const std::vector<std::string>&, bool, ArithFlavour) {
  not_implemented("gcf");
}

}  // namespace morvex::gcf
