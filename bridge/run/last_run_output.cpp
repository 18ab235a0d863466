/*
 * Finds the file a tool's newest successful run left for a given output. The first overload reads
 * the records under the runs folder and hands pointers to them to the second, which filters by
 * tool and status, sorts, and takes the first usable path. Both turn a failure into an empty
 * result, so a form can call them without a handler.
 */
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
      fs::path folder;
      project::RunRecord record;
    };
    std::vector<Run> runs;
    // With the error code the walk does not throw: a folder that cannot be listed ends the loop,
    // and the runs read so far are still used.
    std::error_code e;
    for (fs::directory_iterator it(in, e), end; !e && it != end; it.increment(e)) {
      const fs::path folder = in / it->path().filename();
      try {
        runs.push_back(Run{folder, bundle.readRun(folder)});
      } catch (...) {
        // A folder without a readable record is no run.
      }
    }
    // These entries point into `runs`, so they are built only once it has stopped growing; a later
    // push_back could move the elements and leave the pointers dangling.
    std::vector<StoredRun> stored;
    stored.reserve(runs.size());
    for (const Run& run : runs) stored.push_back({&run.folder, &run.record});
    return lastRunOutput(stored, tool, output);
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<toolkit::JSONValue> lastRunOutput(const std::vector<StoredRun>& runs, std::string_view tool,
                                                std::string_view output) {
  try {
    std::vector<StoredRun> ok;
    for (const StoredRun& run : runs) {
      if (run.record->tool.id == tool && run.record->status == project::RunRecord::Status::ok) ok.push_back(run);
    }
    // The newest start first; of equal starts, the later folder name.
    std::sort(ok.begin(), ok.end(), [](const StoredRun& a, const StoredRun& b) {
      if (a.record->started != b.record->started) return a.record->started > b.record->started;
      return a.folder->filename() > b.folder->filename();
    });
    for (const StoredRun& run : ok) {
      const auto it = std::find_if(run.record->outputs.begin(), run.record->outputs.end(),
                                   [&](const project::OutputRecord& o) { return o.id == output; });
      // A newer run without this output, or with no path for it, does not end the search: the next
      // older run is tried.
      if (it == run.record->outputs.end() || !it->path) continue;
      try {
        return toolkit::JSONValue(project::ProjectBundle::runFilePath(*run.folder, *it->path));
      } catch (...) {
        continue;  // a stored path outside its run folder counts as none
      }
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace kestrow::run
