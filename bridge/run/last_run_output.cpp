#include "run/last_run_output.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "project/project_bundle.h"
#include "toolkit/paths.h"

namespace kestrow::run {

namespace fs = std::filesystem;

std::optional<toolkit::JSONValue> lastRunOutput(const fs::path& in, std::string_view tool, std::string_view output) {
  try {
    const project::ProjectBundle bundle(toolkit::standardizedFile(in).parent_path());
    struct Run {
      std::string name;
      project::RunRecord record;
    };
    std::vector<Run> runs;
    std::error_code e;
    for (fs::directory_iterator it(in, e), end; !e && it != end; it.increment(e)) {
      auto name = it->path().filename().string();
      try {
        runs.push_back(Run{name, bundle.readRun(in / name)});
      } catch (...) {
        // A folder without a readable record is no run.
      }
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
      if (a.record.started != b.record.started) return a.record.started > b.record.started;
      return a.name > b.name;
    });
    for (const auto& run : runs) {
      if (run.record.tool.id != tool || run.record.status != project::RunRecord::Status::ok) continue;
      const auto it = std::find_if(run.record.outputs.begin(), run.record.outputs.end(),
                                   [&](const project::OutputRecord& o) { return o.id == output; });
      if (it == run.record.outputs.end() || !it->path) continue;
      try {
        return toolkit::JSONValue(project::ProjectBundle::runFilePath(in / run.name, *it->path));
      } catch (...) {
        continue;  // a stored path outside its run folder counts as none
      }
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace kestrow::run
