#pragma once
// Runs as the history of a reply lists them, which alerts name them by.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// A run as a user finds it in the history: the tool its title names, the
// name it is listed under (a toolset's, whichever step), its start, and
// its place from the top among the rows of its group listed under that
// name.
struct ListedRun {
  std::string tool, under, date;
  std::size_t place = 0;
};

// The run made in `folder` as the history of `state` (any reply that
// carries it) lists it, read from the rows alone.
inline std::optional<ListedRun> listedRun(const Reply& state, const std::string& folder) {
  for (const Reply& group : state["history"]) {
    std::map<std::string, std::size_t> seen;
    for (const Reply& run : group["runs"]) {
      const std::string title = run.value("title", ""), date = run.value("date", "");
      // "✓ sda · SDA variables": the mark, then the tool; "2027-01-03 11:59 · 3.2 s".
      const std::string tool = title.substr(title.find(' ') + 1);
      const std::string under = tool.substr(0, tool.find(" \u00B7 "));
      const std::size_t place = ++seen[under];
      if (fs::path(run.value("folder", "")).filename() != fs::path(folder).filename()) continue;
      return ListedRun{tool, under, date.substr(0, date.find(" \u00B7")), place};
    }
  }
  return std::nullopt;
}

inline ListedRun requireListed(const Reply& state, const std::string& folder) {
  const std::optional<ListedRun> listed = listedRun(state, folder);
  if (!listed) ADD_FAILURE() << folder << " is not in the history: " << state["history"].dump();
  return listed.value_or(ListedRun{});
}

// How alerts name the run made in `folder`, as the history of `state` lists it.
inline std::string runAsListed(const Reply& state, const std::string& folder, const std::string& language) {
  const ListedRun run = requireListed(state, folder);
  return wording("kestrowbridge.appproject.run_as_the_history_lists_it.6b1e4d",
                 {{"tool", run.tool}, {"date", run.date}, {"place", std::to_string(run.place)}, {"under", run.under}},
                 language);
}

// How a step's remedy names the run of step `at` made in `folder`, as the
// history of `state` lists it.
inline std::string stepRunAsListed(const Reply& state, const std::string& folder, int at, const std::string& language) {
  const ListedRun run = requireListed(state, folder);
  return wording("morvex.toolpanel.run_in_the_history.5a1c3e",
                 {{"at", std::to_string(at)}, {"date", run.date}, {"place", std::to_string(run.place)}, {"under", run.under}},
                 language);
}

}  // namespace kestrow::host_testing
