#include "gcf/select_step.h"

#include "core/run_method.h"
#include "gcf/arith.h"

namespace morvex::gcf {

template <class A>
Result select_step(const Params&, const Inputs&, const GcfSetup&, Context&, bool) {
  not_implemented("gcf");
}

template Result select_step<BuiltinArith>(const Params&, const Inputs&, const GcfSetup&, Context&, bool);
template Result select_step<RLinuxArith>(const Params&, const Inputs&, const GcfSetup&, Context&, bool);
template Result select_step<RArm64Arith>(const Params&, const Inputs&, const GcfSetup&, Context&, bool);

}  // namespace morvex::gcf
