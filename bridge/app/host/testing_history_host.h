#pragma once
// Runs as the history of a reply lists them, which alerts name them by.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// How the history of `state` (any reply that carries it) lists the run made
// in `folder`, as alerts name it: with its tool, its start and its place
// among that tool's runs, newest first.
inline std::string runAsListed(const Reply& state, const std::string& folder, const std::string& language) {
  std::map<std::string, std::size_t> seen;
  for (const Reply& group : state["history"])
    for (const Reply& run : group["runs"]) {
      const std::string title = run.value("title", ""), date = run.value("date", "");
      // "✓ SDA variables": the mark, then the tool; "2027-01-03 11:59 · 3.2 s".
      const std::string tool = title.substr(title.find(' ') + 1);
      const std::size_t place = ++seen[tool];
      if (fs::path(run.value("folder", "")).filename() != fs::path(folder).filename()) continue;
      return wording("kestrowbridge.appproject.run_as_the_history_lists_it.6b1e4d",
                     {{"tool", tool}, {"date", date.substr(0, date.find(" \u00B7"))}, {"place", std::to_string(place)}},
                     language);
    }
  ADD_FAILURE() << folder << " is not in the history: " << state["history"].dump();
  return "";
}

}  // namespace kestrow::host_testing
