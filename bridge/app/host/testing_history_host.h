#pragma once
// Runs as the history of a reply lists them, which alerts name them by.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The headings under which a layer's change lists the runs that read it.
inline std::vector<std::string> runsUnderAChange(const std::string& language) {
  return {wording("kestrowbridge.appproject.the_run_computed_before_the_change.b43568", {}, language),
          wording("kestrowbridge.appproject.the_runs_computed_before_the_change.8475a5", {}, language)};
}

// Whether `alert` says runs were computed from data changed since: the
// runs' own alert, or a layer's change with the runs that read it under it.
inline bool tellsRunsOnChangedData(const Reply& alert, const std::string& language) {
  const std::string title = alert.value("title", ""), text = alert.value("text", "");
  const auto titled = [&](const char* one, const char* many) {
    return title == wording(one, {}, language) || title == wording(many, {}, language);
  };
  if (titled("kestrowbridge.appproject.a_run_used_data_that.06dd80", "kestrowbridge.appproject.some_runs_used_data_that.2f8e41"))
    return true;
  if (!titled("kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a",
              "kestrowbridge.appproject.layers_files_changed_since_added.58c0e4"))
    return false;
  const std::vector<std::string> headings = runsUnderAChange(language);
  return std::any_of(headings.begin(), headings.end(),
                     [&](const std::string& h) { return text.find("\n" + h + "\n") != std::string::npos; });
}

// Every alert of `reply` that says so, their texts one after the other.
inline std::string runsOnChangedDataText(const Reply& reply, const std::string& language) {
  std::string text;
  for (const Reply& a : alerts(reply)) {
    if (tellsRunsOnChangedData(a, language)) text += (text.empty() ? "" : "\n\n") + a.value("text", "");
  }
  return text;
}

}  // namespace kestrow::host_testing
