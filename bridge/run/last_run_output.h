#pragma once
// The path of an output of a tool's newest successful run in a project, for
// filling a parameter from an earlier run. Run records are outside input: an
// output path that would leave its run folder is passed over.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "project/run_record.h"
#include "toolkit/json_value.h"

namespace kestrow::run {

// `in` is the project's "runs" folder. A JSON string of the file's path, or
// nothing; never fails.
std::optional<toolkit::JSONValue> lastRunOutput(const std::filesystem::path& in, std::string_view tool,
                                                std::string_view output);

// A run whose record is read already: its folder and its record.
struct StoredRun {
  const std::filesystem::path* folder;
  const project::RunRecord* record;
};
// The same from the runs of a project's listing, read once and kept: a form
// resolves its values on every reply, and reading every record of a long
// history each time was most of what such a reply cost.
std::optional<toolkit::JSONValue> lastRunOutput(const std::vector<StoredRun>& runs, std::string_view tool,
                                                std::string_view output);

}  // namespace kestrow::run
