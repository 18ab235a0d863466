#pragma once
// The runner of the "opgd" method (morvex::methods::run_opgd, in the method
// table): parameters, the rows and values it analyses, the core, the tables and
// the report.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/morvex.h"

namespace morvex {
class Context;
class Inputs;
class Params;
class Result;
}  // namespace morvex

namespace morvex::opgd {

// The whole run behind morvex::methods::run_opgd.
Result run_analysis(const Params& params, const Inputs& inputs, Context& ctx);

// The numeric column's values at the used rows; an infinite value is error code
// 2 naming the column with its role ("The response", "The continuous factor").
std::vector<double> values_at_rows(std::span<const int64_t> used_rows, const morvex_column& column,
                                   std::string_view role_en, std::string_view role_zh);

}  // namespace morvex::opgd
