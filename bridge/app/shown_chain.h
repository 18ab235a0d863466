#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/workspace.h"
#include "toolkit/manifest.h"

namespace kestrow::app {

// The runs of a method's steps that show the results of one run of them:
// that run, the runs it was made on, and each later step's run made on those
// (`ToolManifest::shownWith`). The step bar marks them, the forms show their
// values and a report covers them, so the three never tell different runs.
struct ShownChain {
  // Holds the records `entries` and `history` point into.
  Workspace::RunList list;
  // The method's runs, newest first, with the shown run in its place (first
  // where the listing does not hold it yet).
  std::vector<const Workspace::RunEntry*> entries;
  std::vector<toolkit::HistoryRun> history;
  // The shown run's place; `entries.size()` without one.
  std::size_t place = 0;
  toolkit::ChosenRuns chosen;
  std::set<std::string> outOfDate;

  // `keep` passes over listed runs that are none of the shown results' (an
  // earlier project's among the session's); none passes every run.
  static ShownChain of(const toolkit::ToolManifest& method, Workspace::RunList listed, const Workspace::RunEntry* shown,
                       const std::function<bool(const Workspace::RunEntry&)>& keep = {});

 private:
  std::shared_ptr<const Workspace::RunEntry> unlisted_;
};

}  // namespace kestrow::app
