#pragma once
// The path of an output of a tool's newest successful run in a project, for
// filling a parameter from an earlier run. Run records are outside input: an
// output path that would leave its run folder is passed over.

#include <filesystem>
#include <optional>
#include <string_view>

#include "toolkit/json_value.h"

namespace kestrow::run {

// `in` is the project's "runs" folder. A JSON string of the file's path, or
// nothing; never fails.
std::optional<toolkit::JSONValue> lastRunOutput(const std::filesystem::path& in, std::string_view tool,
                                                std::string_view output);

}  // namespace kestrow::run
