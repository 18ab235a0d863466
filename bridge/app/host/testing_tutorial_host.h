#pragma once
// Test support for hosts that walk a tutorial that ships in the tools folder:
// its document and step texts, the self-check and the frames of the tool
// panel, the reference tables as rows, and the example saved and reopened.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// A text of a tutorial document in the language ("en" or "zh").
inline std::string shown(const nlohmann::json& text, const std::string& language) { return text[language]; }

// The self-check of the shown results, which must be green; answers its style.
inline std::string selfCheck(const Reply& state) {
  const Reply* check = withID(nodes(state), "self-check");
  EXPECT_NE(check, nullptr) << nodes(state).dump().substr(0, 3000);
  if (check && check->value("style", "") != "green") ADD_FAILURE() << check->value("text", "");
  return check ? check->value("style", "") : "";
}

// The frames round controls that step notes point at.
inline std::size_t framedBoxes(const Reply& nodes) {
  std::size_t n = 0;
  if (nodes.is_array()) {
    for (const Reply& node : nodes) n += framedBoxes(node);
  } else if (nodes.is_object() && nodes.value("k", "") != "popup") {
    n += nodes.value("k", "") == "box" && nodes.value("style", "") == "framed";
    if (nodes.contains("items")) n += framedBoxes(nodes["items"]);
  }
  return n;
}

// A CSV table, such as a reference table, as rows of named cells.
using NamedRows = std::vector<std::map<std::string, std::string>>;
inline NamedRows namedRows(const fs::path& file) {
  const auto rows = csvRows(file);
  NamedRows out;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) row[rows[0][c]] = rows[r][c];
    out.push_back(std::move(row));
  }
  return out;
}

// The tool's tutorial opened, its example loaded and run by `run`, the
// project saved under that name and opened again after a new project;
// answers the reopened state, which shows the tutorial with its example
// loaded.
inline Reply savedAndReopened(const std::string& tool, const std::string& name,
                              const std::function<Reply(Reply)>& run) {
  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  s = run(act(action(withID(nodes(s), "load-example"))));
  const fs::path bundle = testFolder("saved") / (name + ".kestrow");
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});

  s = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_EQ(s["inspector"]["kind"], "tutorial");
  const Reply* button = withID(nodes(s), "load-example");
  EXPECT_NE(button, nullptr) << nodes(s).dump().substr(0, 2000);
  if (button) {
    EXPECT_FALSE(button->value("enabled", true)) << "the example is the project's";
  }
  return s;
}

}  // namespace kestrow::host_testing
