#pragma once
// The step an SD runner takes: "field" unless "step" says "select" or "cv".
#include <string>

#include "core/params.h"

namespace morvex::sd {

std::string read_step(const Params& params);

}  // namespace morvex::sd
