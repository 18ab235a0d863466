#pragma once
// The compact texts of large JSON values written on the thread pool, byte for
// byte as Json::dump() writes them. Long arrays (a chart's data columns) are
// cut into runs of elements written side by side, so one large value keeps
// every thread busy; the rest is written in order on the calling thread.
#include <span>
#include <string>
#include <vector>

#include "core/json.h"

namespace morvex {

class Context;

std::vector<std::string> dump_on_pool(std::span<const Json* const> values, Context& ctx);
std::string dump_on_pool(const Json& value, Context& ctx);

}  // namespace morvex
