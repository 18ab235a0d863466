#pragma once
// The "gcf" method: which of its three steps a request runs ("field",
// "select", "predict"), the keys each step accepts, the arithmetic flavour it
// runs in, and the hand-over to the step.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/result.h"

namespace morvex::gcf {

extern const std::vector<std::string> kSelectKeys;
inline constexpr std::array<std::string_view, 9> kPredictExtraKeys = {
    "trees", "folds", "partitions", "seedSpatial", "seedRandom", "learnerSeed", "boundary", "map_units",
    "map_colours"};

enum class ArithFlavour : int32_t { native = 0, builtin = 1, r_ldouble = 2, r_arm64 = 3 };

// "arith": "native" (default), "builtin", "r-ldouble" or "r-arm64".
ArithFlavour arith_flavour(const Params& params);

// Calls body.template operator()<A>() with the flavour's arithmetic; "native"
// and "r-arm64" run the same instances.
template <class Body>
decltype(auto) with_flavour(ArithFlavour flavour, Body&& body);

Result run_analysis(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::gcf

#include "gcf/arith.h"

namespace morvex::gcf {

template <class Body>
decltype(auto) with_flavour(ArithFlavour flavour, Body&& body) {
  switch (flavour) {
    case ArithFlavour::builtin:
      return body.template operator()<BuiltinArith>();
    case ArithFlavour::r_ldouble:
      return body.template operator()<RLinuxArith>();
    case ArithFlavour::native:
    case ArithFlavour::r_arm64:
      break;
  }
  return body.template operator()<RArm64Arith>();
}

}  // namespace morvex::gcf
