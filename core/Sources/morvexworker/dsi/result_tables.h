#pragma once
// The global outputs of a "dsi" run: the tables "dsi", "delta_eta",
// "accuracy", "diagnostics" and "summary" and the zone field "strata", with
// the diagnostic warnings and the summary note they bring to the log.
#include <string>

#include "dsi/global.h"
#include "dsi/input.h"

namespace morvex {
class Context;
class Result;
}  // namespace morvex

namespace morvex::methods::dsi {

// target names the input table the zone field extends.
void add_global_outputs(Result& result, const DsiSettings& settings, const DsiData& data,
                        const GlobalDsi& global, const std::string& target, Context& ctx);

}  // namespace morvex::methods::dsi
